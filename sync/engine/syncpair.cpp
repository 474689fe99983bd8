// Pairing by comparison: the plain all-against-all walk, and the same walk
// narrowed to candidates that share a match key, settled by one set of
// rounds. Stands on the standard containers and the sync-client item helpers.
#include "sync/engine/syncpair.h"

#include <algorithm>
#include <span>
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

// What the comparer said of a local kind and a remote kind that some round
// may pair.
struct Edge {
    int kind; // remote
    int verdict;
};

// Each local kind's answers: a run of one array.
struct Answers {
    std::vector<Edge> edges;
    std::vector<std::pair<size_t, size_t>> of; // per local kind: from, to
    explicit Answers(int kinds) : of(static_cast<size_t>(kinds), {0, 0}) {}
    std::span<const Edge> at(int kind) const {
        const auto [from, to] = of[static_cast<size_t>(kind)];
        return std::span<const Edge>(edges).subspan(from, to - from);
    }
};

// The remote items of each kind in list order, as one array, with the
// matched ones skipped in near-constant time: next[p] leads to the first
// unmatched place at or after p.
struct Remaining {
    std::vector<int> item;  // remote items by kind, then position
    std::vector<int> start; // per kind: where its items begin; one more at the end
    std::vector<int> place; // per remote item: where it stands in item
    std::vector<int> next;
    std::vector<int> left; // per kind: how many are unmatched
    explicit Remaining(const Kinds &k) : start(static_cast<size_t>(k.count) + 1, 0), left(static_cast<size_t>(k.count), 0) {
        for (int kind : k.of) ++left[static_cast<size_t>(kind)];
        for (int c = 0; c < k.count; ++c) start[static_cast<size_t>(c) + 1] = start[static_cast<size_t>(c)] + left[static_cast<size_t>(c)];
        std::vector<int> fillAt(start.begin(), start.end() - 1);
        item.resize(k.of.size());
        place.resize(k.of.size());
        for (size_t j = 0; j < k.of.size(); ++j) {
            const int at = fillAt[static_cast<size_t>(k.of[j])]++;
            item[static_cast<size_t>(at)] = static_cast<int>(j);
            place[j] = at;
        }
        next.resize(item.size() + 1);
        for (size_t p = 0; p < next.size(); ++p) next[p] = static_cast<int>(p);
    }
    int find(int p) {
        while (next[static_cast<size_t>(p)] != p) {
            next[static_cast<size_t>(p)] = next[static_cast<size_t>(next[static_cast<size_t>(p)])];
            p = next[static_cast<size_t>(p)];
        }
        return p;
    }
    // The first unmatched remote item of a kind, -1 for none.
    int first(int kind) {
        const int p = find(start[static_cast<size_t>(kind)]);
        return p < start[static_cast<size_t>(kind) + 1] ? item[static_cast<size_t>(p)] : -1;
    }
    void take(int j, int kind) {
        next[static_cast<size_t>(place[static_cast<size_t>(j)])] = place[static_cast<size_t>(j)] + 1;
        --left[static_cast<size_t>(kind)];
    }
};

// The three rounds of SyncPair_match over the answers of each local kind.
std::vector<int> settle(const Kinds &lk, const Kinds &rk, const Answers &answers) {
    const size_t nl = lk.of.size();
    std::vector<int> out(nl, -1);
    Remaining remote(rk);
    std::vector<int> leftL(static_cast<size_t>(lk.count), 0);
    for (int kind : lk.of) ++leftL[static_cast<size_t>(kind)];
    auto take = [&](size_t i, int j) {
        out[i] = j;
        remote.take(j, rk.of[static_cast<size_t>(j)]);
        --leftL[static_cast<size_t>(lk.of[i])];
    };
    // The first unmatched remote item, in list order, of the kinds local
    // item i has an answer ok for.
    auto firstOf = [&](size_t i, auto &&ok) {
        int best = -1;
        for (const Edge &e : answers.at(lk.of[i])) {
            if (!ok(e)) continue;
            const int j = remote.first(e.kind);
            if (j >= 0 && (best < 0 || j < best)) best = j;
        }
        return best;
    };

    for (size_t i = 0; i < nl; ++i) {
        const int j = firstOf(i, [](const Edge &e) { return e.verdict == kOwnExact; });
        if (j >= 0) take(i, j);
    }

    // Decided on what the first round left, so no relaxed pair takes
    // another's place: an item with one relaxed candidate left, which has
    // no other.
    std::vector<int> relaxedLeft(static_cast<size_t>(rk.count), 0); // per remote kind: unmatched local items
    for (int l = 0; l < lk.count; ++l)
        for (const Edge &e : answers.at(l))
            if (e.verdict == kOwnRelaxed) relaxedLeft[static_cast<size_t>(e.kind)] += leftL[static_cast<size_t>(l)];
    std::vector<std::pair<size_t, int>> found;
    for (size_t i = 0; i < nl; ++i) {
        if (out[i] >= 0) continue;
        int fits = 0, only = -1;
        for (const Edge &e : answers.at(lk.of[i]))
            if (e.verdict == kOwnRelaxed && remote.left[static_cast<size_t>(e.kind)] > 0)
                fits += remote.left[static_cast<size_t>(e.kind)], only = e.kind;
        if (fits == 1 && relaxedLeft[static_cast<size_t>(only)] == 1) found.push_back({i, remote.first(only)});
    }
    for (auto [i, j] : found) take(i, j);

    // Items that met someone sharing their own number or e-mail are in doubt.
    std::vector<char> ownL(static_cast<size_t>(lk.count), 0), ownR(static_cast<size_t>(rk.count), 0);
    for (int l = 0; l < lk.count; ++l)
        for (const Edge &e : answers.at(l))
            if (e.verdict & SYNCITEM_OWN) ownL[static_cast<size_t>(l)] = ownR[static_cast<size_t>(e.kind)] = 1;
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
    Answers answers(lk.count);
    for (size_t i = 0; i < local.size(); ++i) {
        answers.of[i].first = answers.edges.size();
        for (size_t j = 0; j < remote.size(); ++j) {
            const int v = ops.compare(ops.ctx, local[i], remote[j], localSide);
            if (mayPair(v)) answers.edges.push_back({static_cast<int>(j), v});
        }
        answers.of[i].second = answers.edges.size();
        if (afterEach) afterEach();
    }
    return settle(lk, rk, answers);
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
    // (Each key's kinds are one run of an array: key number, kind pairs
    // sorted.)
    std::unordered_map<std::string, int> keyNumber;
    std::vector<std::pair<int, int>> named; // key number, remote kind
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
        for (std::string &key : keys)
            named.push_back({keyNumber.try_emplace(std::move(key), static_cast<int>(keyNumber.size())).first->second, k});
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    std::vector<size_t> keyStart(keyNumber.size() + 1, named.size());
    for (size_t i = named.size(); i-- > 0;) keyStart[static_cast<size_t>(named[i].first)] = i;
    auto kindsOf = [&](const std::string &key) {
        auto it = keyNumber.find(key);
        if (it == keyNumber.end()) return std::span<const std::pair<int, int>>();
        const size_t k = static_cast<size_t>(it->second);
        return std::span<const std::pair<int, int>>(named).subspan(keyStart[k], keyStart[k + 1] - keyStart[k]);
    };

    auto verdict = [&](int l, int r) {
        const void *a = lp.of[static_cast<size_t>(l)], *b = rp.of[static_cast<size_t>(r)];
        if (a && b) return ops.compareParsed(ops.ctx, a, b);
        // An item the fast path could not read is judged as the plain walk would.
        return ops.compare(ops.ctx, local[static_cast<size_t>(lk.first[static_cast<size_t>(l)])],
                           remote[static_cast<size_t>(rk.first[static_cast<size_t>(r)])], localSide);
    };
    Answers answers(lk.count);
    answers.edges.reserve(local.size());
    std::vector<char> done(static_cast<size_t>(lk.count), 0);
    std::vector<int> seen(static_cast<size_t>(rk.count), -1);
    auto judge = [&](int l, int r) {
        if (seen[static_cast<size_t>(r)] == l) return;
        seen[static_cast<size_t>(r)] = l;
        const int v = verdict(l, r);
        if (mayPair(v)) answers.edges.push_back({r, v});
    };
    for (size_t i = 0; i < local.size(); ++i) {
        const int l = lk.of[i];
        if (!done[static_cast<size_t>(l)]) {
            done[static_cast<size_t>(l)] = 1;
            answers.of[static_cast<size_t>(l)].first = answers.edges.size();
            keys.clear();
            void *p = lp.of[static_cast<size_t>(l)];
            if (p) ops.keys(ops.ctx, p, keys);
            if (keys.empty() && !(p && ops.keylessNeverSame)) {
                for (int r = 0; r < rk.count; ++r) judge(l, r);
            } else if (!keys.empty()) {
                for (const std::string &key : keys)
                    for (auto [number, r] : kindsOf(key)) judge(l, r);
                for (int r : everywhere) judge(l, r);
            }
            answers.of[static_cast<size_t>(l)].second = answers.edges.size();
        }
        if (afterEach) afterEach();
    }
    return settle(lk, rk, answers);
}

} // namespace

std::vector<int> SyncPair_match(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                                const SyncPairOps &ops, const std::function<void()> &afterEach, int localSide) {
    if (ops.indexed()) return matchIndexed(local, remote, ops, afterEach, localSide);
    if (!ops.compare) return std::vector<int>(local.size(), -1);
    return matchPlain(local, remote, ops, afterEach, localSide);
}
