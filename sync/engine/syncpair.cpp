// Pairing by comparison: the plain all-against-all walk, and the same walk
// narrowed to candidates that share a match key. Stands on the standard containers
// and the sync-client item helpers.
#include "sync/engine/syncpair.h"

#include <algorithm>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/syncclt.h"

namespace {

// After the pairs of items the comparer calls the same: an unmatched local
// item that saw relaxed answers (loose) gets the unmatched remote items the
// comparer calls the same by a relaxed rule (relaxedOf); it pairs where it
// has one such item and that item has no other. Decided on what the same
// items left, so no relaxed pair takes another's place. The lists stay
// relaxedOf's until the end.
void settleRelaxed(std::vector<int> &out, size_t remoteCount, const std::vector<char> &loose,
                   const std::function<const std::vector<int> *(size_t)> &relaxedOf) {
    std::vector<const std::vector<int> *> lists(out.size(), nullptr);
    std::vector<int> fits(remoteCount, 0);
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] >= 0 || !loose[i]) continue;
        lists[i] = relaxedOf(i);
        for (int j : *lists[i]) ++fits[static_cast<size_t>(j)];
    }
    for (size_t i = 0; i < out.size(); ++i)
        if (lists[i] && lists[i]->size() == 1 && fits[static_cast<size_t>(lists[i]->front())] == 1)
            out[i] = lists[i]->front();
}

std::vector<int> matchPlain(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                            const SyncPairOps &ops, const std::function<void()> &afterEach) {
    std::vector<int> out(local.size(), -1);
    std::vector<char> taken(remote.size(), 0), loose(local.size(), 0);
    for (size_t i = 0; i < local.size(); ++i) {
        for (size_t j = 0; j < remote.size(); ++j) {
            if (taken[j]) continue;
            const int verdict = ops.compare(ops.ctx, local[i], remote[j]);
            if (verdict == SYNCPAIR_SAME) {
                taken[j] = 1;
                out[i] = static_cast<int>(j);
                break;
            }
            if (verdict == SYNCPAIR_RELAXED) loose[i] = 1;
        }
        if (afterEach) afterEach();
    }
    std::vector<std::vector<int>> relaxed(local.size());
    settleRelaxed(out, remote.size(), loose, [&](size_t i) {
        for (size_t j = 0; j < remote.size(); ++j)
            if (!taken[j] && ops.compare(ops.ctx, local[i], remote[j]) == SYNCPAIR_RELAXED)
                relaxed[i].push_back(static_cast<int>(j));
        return &relaxed[i];
    });
    return out;
}

// The items of one side by their bytes: items with the same bytes are of
// one kind, numbered in the order each kind first appears.
struct Kinds {
    std::vector<int> of; // per item
    int count = 0;
    explicit Kinds(const std::vector<AbsFile *> &list) {
        std::vector<std::string> texts(list.size());
        std::unordered_map<std::string_view, int> seen;
        seen.reserve(list.size());
        of.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            texts[i] = SyncClt_itemText(list[i]);
            of.push_back(seen.try_emplace(texts[i], count).first->second);
            if (of.back() == count) ++count;
        }
    }
};

// Parsed forms of one side, released together. Items of one kind share
// one: a store full of copies of one entry (a phone's doubles, an address
// book imported twice) is read once, not once per copy.
struct Parsed {
    const SyncPairOps &ops;
    std::vector<void *> items; // per item
    std::vector<void *> own;   // each parsed form once
    Parsed(const SyncPairOps &o, const std::vector<AbsFile *> &list, const Kinds &kinds, int side) : ops(o) {
        items.reserve(list.size());
        std::vector<void *> shared(static_cast<size_t>(kinds.count), nullptr);
        std::vector<char> read(static_cast<size_t>(kinds.count), 0);
        for (size_t i = 0; i < list.size(); ++i) {
            AbsFile *af = list[i];
            const size_t k = static_cast<size_t>(kinds.of[i]);
            // A parse reads on from where the stream stands: only items read
            // from their start are copies by their bytes.
            const bool atStart = AbsFile_tell(af) == 0;
            if (atStart && read[k]) {
                items.push_back(shared[k]);
                continue;
            }
            void *p = ops.parseIn ? ops.parseIn(ops.ctx, af, side) : ops.parse(ops.ctx, af);
            if (p) own.push_back(p);
            if (atStart) shared[k] = p, read[k] = 1;
            items.push_back(p);
        }
    }
    ~Parsed() {
        for (void *p : own) ops.release(ops.ctx, p);
    }
};

// Remote positions in ascending order, with the matched ones skipped in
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
    // The first unmatched place holding a remote position >= from.
    int firstFrom(int from) {
        return find(static_cast<int>(std::lower_bound(pos.begin(), pos.end(), from) - pos.begin()));
    }
    bool end(int p) const { return p >= static_cast<int>(pos.size()); }
    void drop(int p) { next[p] = p + 1; }
};

std::vector<int> matchIndexed(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                              const SyncPairOps &ops, const std::function<void()> &afterEach, int localSide) {
    std::vector<int> out(local.size(), -1);
    const Kinds lk(local), rk(remote);
    Parsed lp(ops, local, lk, localSide), rp(ops, remote, rk, 1 - localSide);
    const int nr = static_cast<int>(remote.size());

    // One list per key; "everywhere" holds the remote items without keys (or
    // that did not parse), which are candidates for every keyed item; "all"
    // serves local items that name no key.
    std::vector<Posting> lists(2);
    const int kEverywhere = 0, kAll = 1;
    std::unordered_map<std::string, int> byKey;
    // Where each remote item stands in the lists, to drop it once matched.
    std::vector<std::vector<std::pair<int, int>>> places(remote.size());
    std::vector<std::string> keys;
    auto place = [&](int list, int j) {
        places[j].emplace_back(list, static_cast<int>(lists[list].pos.size()));
        lists[list].pos.push_back(j);
    };
    for (int j = 0; j < nr; ++j) {
        place(kAll, j);
        keys.clear();
        if (rp.items[j]) ops.keys(ops.ctx, rp.items[j], keys);
        if (keys.empty()) {
            if (!(rp.items[j] && ops.keylessNeverSame)) place(kEverywhere, j);
            continue;
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (std::string &k : keys) {
            auto [it, fresh] = byKey.emplace(std::move(k), static_cast<int>(lists.size()));
            if (fresh) lists.emplace_back();
            place(it->second, j);
        }
    }
    for (Posting &p : lists) p.seal();

    auto verdict = [&](size_t i, size_t j) {
        if (lp.items[i] && rp.items[j]) return ops.compareParsed(ops.ctx, lp.items[i], rp.items[j]);
        // An item the fast path could not read is judged as the library would.
        return ops.compare(ops.ctx, local[i], remote[j]);
    };

    // The lists local item i looks in.
    std::vector<int> mine;
    auto listsOf = [&](size_t i) {
        keys.clear();
        if (lp.items[i]) ops.keys(ops.ctx, lp.items[i], keys);
        mine.clear();
        if (keys.empty() && lp.items[i] && ops.keylessNeverSame) return; // nothing can be the same
        if (keys.empty()) {
            mine.push_back(kAll);
            return;
        }
        for (const std::string &k : keys) {
            auto it = byKey.find(k);
            if (it != byKey.end()) mine.push_back(it->second);
        }
        mine.push_back(kEverywhere);
        std::sort(mine.begin(), mine.end());
        mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    };
    // Each unmatched candidate of local item i from remote position from on,
    // once and in ascending order, until take says stop.
    using Head = std::pair<int, int>; // remote position, list
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::vector<int> at;
    auto walk = [&](size_t i, int from, auto &&take) {
        listsOf(i);
        at.assign(mine.size(), 0);
        heads = {};
        for (size_t m = 0; m < mine.size(); ++m) {
            Posting &p = lists[mine[m]];
            at[m] = p.firstFrom(from);
            if (!p.end(at[m])) heads.emplace(p.pos[at[m]], static_cast<int>(m));
        }
        while (!heads.empty()) {
            const int j = heads.top().first;
            // Advance every list standing on j, then judge j once.
            while (!heads.empty() && heads.top().first == j) {
                int m = heads.top().second;
                heads.pop();
                Posting &p = lists[mine[m]];
                at[m] = p.find(at[m] + 1);
                if (!p.end(at[m])) heads.emplace(p.pos[at[m]], m);
            }
            if (take(j)) return;
        }
    };

    // Local items of one kind have the same candidates and the same
    // answers, so each resumes where the previous one of its kind stopped:
    // every remote item before that point is matched or not the same. Many
    // copies of one contact thus cost one walk, not one walk each. A kind
    // that met relaxed answers keeps that for its later copies.
    struct Resume {
        int from = 0;
        bool loose = false;
    };
    std::vector<Resume> resume(static_cast<size_t>(lk.count));

    std::vector<char> loose(local.size(), 0);
    for (size_t i = 0; i < local.size(); ++i) {
        Resume &memo = resume[static_cast<size_t>(lk.of[i])];
        int found = -1;
        bool sawLoose = memo.loose;
        walk(i, memo.from, [&](int j) {
            const int v = verdict(i, static_cast<size_t>(j));
            if (v == SYNCPAIR_RELAXED) sawLoose = true;
            if (v != SYNCPAIR_SAME) return false;
            found = j;
            return true;
        });
        if (found >= 0) {
            out[i] = found;
            for (auto [list, p] : places[found]) lists[list].drop(p);
        }
        memo.from = found >= 0 ? found + 1 : nr;
        memo.loose = loose[i] = sawLoose;
        if (afterEach) afterEach();
    }

    // Copies of one item have the same relaxed candidates.
    std::vector<std::vector<int>> relaxed(static_cast<size_t>(lk.count));
    std::vector<char> walked(static_cast<size_t>(lk.count), 0);
    settleRelaxed(out, remote.size(), loose, [&](size_t i) {
        const size_t k = static_cast<size_t>(lk.of[i]);
        if (!walked[k]) {
            walked[k] = 1;
            walk(i, 0, [&](int j) {
                if (verdict(i, static_cast<size_t>(j)) == SYNCPAIR_RELAXED) relaxed[k].push_back(j);
                return false;
            });
        }
        return &relaxed[k];
    });
    return out;
}

} // namespace

std::vector<int> SyncPair_match(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                                const SyncPairOps &ops, const std::function<void()> &afterEach, int localSide) {
    if (ops.indexed()) return matchIndexed(local, remote, ops, afterEach, localSide);
    if (!ops.compare) return std::vector<int>(local.size(), -1);
    return matchPlain(local, remote, ops, afterEach);
}
