// Pairing by comparison: the plain all-against-all walk, and the same walk
// narrowed to candidates that share a match key, settled by one set of
// rounds. Stands on the standard containers and the sync-client item helpers.
#include "sync/engine/syncpair.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/syncclt.h"

namespace {

constexpr int kOwnExact = SYNCITEM_EXACT | SYNCITEM_OWN, kOwnRelaxed = SYNCITEM_RELAXED | SYNCITEM_OWN;

// The answers some round pairs by.
bool mayPair(int verdict) { return verdict == kOwnExact || verdict == kOwnRelaxed || verdict == SYNCITEM_EXACT; }

// The items of one side by kind: items of one kind have the same candidates
// and the same answers, so each kind is parsed and compared once.
struct Kinds {
    std::vector<int> of;    // per item
    std::vector<int> first; // per kind: its first item
    int count = 0;

    int add(size_t item) {
        first.push_back(static_cast<int>(item));
        return count++;
    }
    // Every item a kind of its own.
    static Kinds each(size_t n) {
        Kinds k;
        for (size_t i = 0; i < n; ++i) k.of.push_back(k.add(i));
        return k;
    }
    // Copies by their bytes: a store full of copies of one entry (a phone's
    // doubles, an address book imported twice) is read once, not once per
    // copy. A parse reads on from where the stream stands: only items read
    // from their start are copies by their bytes.
    static Kinds byBytes(const std::vector<AbsFile *> &list) {
        Kinds k;
        std::vector<std::string> texts(list.size());
        std::unordered_map<std::string_view, int> seen;
        seen.reserve(list.size());
        k.of.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            if (AbsFile_tell(list[i]) != 0) {
                k.of.push_back(k.add(i));
                continue;
            }
            texts[i] = SyncClt_itemText(list[i]);
            auto [it, fresh] = seen.try_emplace(texts[i], k.count);
            k.of.push_back(fresh ? k.add(i) : it->second);
        }
        return k;
    }
};

// Positions in ascending order, with the matched ones skipped in
// near-constant time: next[p] leads to the first unmatched place at or after p.
struct Posting {
    std::vector<int> pos;
    std::vector<int> next;
    void seal() {
        next.resize(pos.size() + 1);
        for (size_t p = 0; p < next.size(); ++p) next[p] = static_cast<int>(p);
    }
    int find(int p) {
        while (next[p] != p) {
            next[p] = next[next[p]];
            p = next[p];
        }
        return p;
    }
    bool end(int p) const { return p >= static_cast<int>(pos.size()); }
    void drop(int p) { next[p] = p + 1; }
};

// What the comparer said of a local kind and a remote kind that some round
// may pair.
struct Edge {
    int kind; // remote
    int verdict;
};

// The three rounds of SyncPair_match over the answers of each local kind.
std::vector<int> settle(const Kinds &lk, const Kinds &rk, const std::vector<std::vector<Edge>> &edges) {
    const size_t nl = lk.of.size(), nr = rk.of.size();
    std::vector<int> out(nl, -1);
    std::vector<Posting> items(static_cast<size_t>(rk.count)); // each remote kind's items
    std::vector<int> place(nr), leftR(static_cast<size_t>(rk.count), 0), leftL(static_cast<size_t>(lk.count), 0);
    for (size_t j = 0; j < nr; ++j) {
        Posting &p = items[static_cast<size_t>(rk.of[j])];
        place[j] = static_cast<int>(p.pos.size());
        p.pos.push_back(static_cast<int>(j));
        ++leftR[static_cast<size_t>(rk.of[j])];
    }
    for (Posting &p : items) p.seal();
    for (size_t i = 0; i < nl; ++i) ++leftL[static_cast<size_t>(lk.of[i])];
    auto take = [&](size_t i, int j) {
        out[i] = j;
        const size_t k = static_cast<size_t>(rk.of[static_cast<size_t>(j)]);
        items[k].drop(place[static_cast<size_t>(j)]);
        --leftR[k];
        --leftL[static_cast<size_t>(lk.of[i])];
    };
    auto firstLeft = [&](int kind) {
        Posting &p = items[static_cast<size_t>(kind)];
        const int at = p.find(0);
        return p.end(at) ? -1 : p.pos[static_cast<size_t>(at)];
    };
    // The first unmatched remote item, in list order, of the kinds local
    // item i has an answer ok for.
    auto firstOf = [&](size_t i, auto &&ok) {
        int best = -1;
        for (const Edge &e : edges[static_cast<size_t>(lk.of[i])]) {
            if (!ok(e)) continue;
            const int j = firstLeft(e.kind);
            if (j >= 0 && (best < 0 || j < best)) best = j;
        }
        return best;
    };

    for (size_t i = 0; i < nl; ++i) {
        const int j = firstOf(i, [](const Edge &e) { return e.verdict == kOwnExact; });
        if (j >= 0) take(i, j);
    }

    // Decided on what the first round left, so no relaxed pair takes
    // another's place.
    std::vector<std::vector<int>> relaxedTo(static_cast<size_t>(rk.count)); // remote kind: local kinds
    for (size_t k = 0; k < edges.size(); ++k)
        for (const Edge &e : edges[k])
            if (e.verdict == kOwnRelaxed) relaxedTo[static_cast<size_t>(e.kind)].push_back(static_cast<int>(k));
    std::vector<std::pair<size_t, int>> found;
    for (size_t i = 0; i < nl; ++i) {
        if (out[i] >= 0) continue;
        int fits = 0, only = -1;
        for (const Edge &e : edges[static_cast<size_t>(lk.of[i])])
            if (e.verdict == kOwnRelaxed && leftR[static_cast<size_t>(e.kind)] > 0)
                fits += leftR[static_cast<size_t>(e.kind)], only = e.kind;
        if (fits != 1) continue;
        int back = 0;
        for (int k : relaxedTo[static_cast<size_t>(only)]) back += leftL[static_cast<size_t>(k)];
        if (back == 1) found.push_back({i, firstLeft(only)});
    }
    for (auto [i, j] : found) take(i, j);

    // Items that met someone sharing their own number or e-mail are in doubt.
    std::vector<char> ownL(static_cast<size_t>(lk.count), 0), ownR(static_cast<size_t>(rk.count), 0);
    for (size_t k = 0; k < edges.size(); ++k)
        for (const Edge &e : edges[k])
            if (e.verdict & SYNCITEM_OWN) ownL[k] = ownR[static_cast<size_t>(e.kind)] = 1;
    for (size_t i = 0; i < nl; ++i) {
        if (out[i] >= 0 || ownL[static_cast<size_t>(lk.of[i])]) continue;
        const int j = firstOf(i, [&](const Edge &e) {
            return e.verdict == SYNCITEM_EXACT && !ownR[static_cast<size_t>(e.kind)];
        });
        if (j >= 0) take(i, j);
    }
    return out;
}

std::vector<int> matchPlain(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                            const SyncPairOps &ops, const std::function<void()> &afterEach, int localSide) {
    const Kinds lk = Kinds::each(local.size()), rk = Kinds::each(remote.size());
    std::vector<std::vector<Edge>> edges(local.size());
    for (size_t i = 0; i < local.size(); ++i) {
        for (size_t j = 0; j < remote.size(); ++j) {
            const int v = ops.compare(ops.ctx, local[i], remote[j], localSide);
            if (mayPair(v)) edges[i].push_back({static_cast<int>(j), v});
        }
        if (afterEach) afterEach();
    }
    return settle(lk, rk, edges);
}

// Parsed forms of one side, one per kind, released together.
struct Parsed {
    const SyncPairOps &ops;
    std::vector<void *> of; // per kind; null: unparsable
    Parsed(const SyncPairOps &o, const std::vector<AbsFile *> &list, const Kinds &kinds, int side) : ops(o) {
        of.reserve(static_cast<size_t>(kinds.count));
        for (int item : kinds.first) {
            AbsFile *af = list[static_cast<size_t>(item)];
            of.push_back(ops.parseIn ? ops.parseIn(ops.ctx, af, side) : ops.parse(ops.ctx, af));
        }
    }
    ~Parsed() {
        for (void *p : of)
            if (p) ops.release(ops.ctx, p);
    }
};

std::vector<int> matchIndexed(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                              const SyncPairOps &ops, const std::function<void()> &afterEach, int localSide) {
    const Kinds lk = Kinds::byBytes(local), rk = Kinds::byBytes(remote);
    const Parsed lp(ops, local, lk, localSide), rp(ops, remote, rk, 1 - localSide);

    // The remote kinds naming each key; "everywhere" holds the remote kinds
    // without keys (or that did not parse), which are candidates for every
    // keyed item.
    std::unordered_map<std::string, std::vector<int>> byKey;
    std::vector<int> everywhere;
    std::vector<std::string> keys;
    for (int k = 0; k < rk.count; ++k) {
        keys.clear();
        void *p = rp.of[static_cast<size_t>(k)];
        if (p) ops.keys(ops.ctx, p, keys);
        if (keys.empty()) {
            if (!(p && ops.keylessNeverSame)) everywhere.push_back(k);
            continue;
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (std::string &key : keys) byKey[std::move(key)].push_back(k);
    }

    auto verdict = [&](int l, int r) {
        const void *a = lp.of[static_cast<size_t>(l)], *b = rp.of[static_cast<size_t>(r)];
        if (a && b) return ops.compareParsed(ops.ctx, a, b);
        // An item the fast path could not read is judged as the plain walk would.
        return ops.compare(ops.ctx, local[static_cast<size_t>(lk.first[static_cast<size_t>(l)])],
                           remote[static_cast<size_t>(rk.first[static_cast<size_t>(r)])], localSide);
    };
    std::vector<std::vector<Edge>> edges(static_cast<size_t>(lk.count));
    std::vector<char> done(static_cast<size_t>(lk.count), 0);
    std::vector<int> seen(static_cast<size_t>(rk.count), -1);
    auto judge = [&](int l, int r) {
        if (seen[static_cast<size_t>(r)] == l) return;
        seen[static_cast<size_t>(r)] = l;
        const int v = verdict(l, r);
        if (mayPair(v)) edges[static_cast<size_t>(l)].push_back({r, v});
    };
    for (size_t i = 0; i < local.size(); ++i) {
        const int l = lk.of[i];
        if (!done[static_cast<size_t>(l)]) {
            done[static_cast<size_t>(l)] = 1;
            keys.clear();
            void *p = lp.of[static_cast<size_t>(l)];
            if (p) ops.keys(ops.ctx, p, keys);
            if (keys.empty() && !(p && ops.keylessNeverSame)) {
                for (int r = 0; r < rk.count; ++r) judge(l, r);
            } else if (!keys.empty()) {
                for (const std::string &key : keys) {
                    auto it = byKey.find(key);
                    if (it != byKey.end())
                        for (int r : it->second) judge(l, r);
                }
                for (int r : everywhere) judge(l, r);
            }
        }
        if (afterEach) afterEach();
    }
    return settle(lk, rk, edges);
}

} // namespace

std::vector<int> SyncPair_match(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                                const SyncPairOps &ops, const std::function<void()> &afterEach, int localSide) {
    if (ops.indexed()) return matchIndexed(local, remote, ops, afterEach, localSide);
    if (!ops.compare) return std::vector<int>(local.size(), -1);
    return matchPlain(local, remote, ops, afterEach, localSide);
}
