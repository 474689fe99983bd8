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

std::vector<int> matchPlain(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                            const SyncPairOps &ops, const std::function<void()> &afterEach) {
    std::vector<int> out(local.size(), -1);
    std::vector<char> taken(remote.size(), 0);
    for (size_t i = 0; i < local.size(); ++i) {
        for (size_t j = 0; j < remote.size(); ++j) {
            if (taken[j]) continue;
            if (ops.compare(ops.ctx, local[i], remote[j]) == 0) {
                taken[j] = 1;
                out[i] = static_cast<int>(j);
                break;
            }
        }
        if (afterEach) afterEach();
    }
    return out;
}

// Parsed forms of one side, released together.
struct Parsed {
    const SyncPairOps &ops;
    std::vector<void *> items;
    Parsed(const SyncPairOps &o, const std::vector<AbsFile *> &list) : ops(o) {
        items.reserve(list.size());
        for (AbsFile *af : list) items.push_back(ops.parse(ops.ctx, af));
    }
    ~Parsed() {
        for (void *p : items)
            if (p) ops.release(ops.ctx, p);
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
                              const SyncPairOps &ops, const std::function<void()> &afterEach) {
    std::vector<int> out(local.size(), -1);
    Parsed lp(ops, local), rp(ops, remote);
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

    auto same = [&](size_t i, size_t j) {
        if (lp.items[i] && rp.items[j]) return ops.compareParsed(ops.ctx, lp.items[i], rp.items[j]) == 0;
        // An item the fast path could not read is judged as the library would.
        return ops.compare(ops.ctx, local[i], remote[j]) == 0;
    };

    // Local items with the same bytes have the same candidates and the same
    // answers, so each resumes where the previous one of its kind stopped:
    // every remote item before that point is matched or not the same. Many
    // copies of one contact thus cost one walk, not one walk each.
    std::vector<std::string> ltext(local.size());
    std::unordered_map<std::string_view, int> resume;
    for (size_t i = 0; i < local.size(); ++i) ltext[i] = SyncClt_itemText(local[i]);

    // Candidates in ascending remote order across the item's lists.
    using Head = std::pair<int, int>; // remote position, list
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::vector<int> mine, at;
    for (size_t i = 0; i < local.size(); ++i) {
        keys.clear();
        if (lp.items[i]) ops.keys(ops.ctx, lp.items[i], keys);
        mine.clear();
        if (keys.empty() && lp.items[i] && ops.keylessNeverSame) {
            // nothing can be the same as this item
        } else if (keys.empty()) {
            mine.push_back(kAll);
        } else {
            for (const std::string &k : keys) {
                auto it = byKey.find(k);
                if (it != byKey.end()) mine.push_back(it->second);
            }
            mine.push_back(kEverywhere);
            std::sort(mine.begin(), mine.end());
            mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
        }
        auto memo = resume.emplace(ltext[i], 0).first;
        const int from = memo->second;
        at.assign(mine.size(), 0);
        heads = {};
        for (size_t m = 0; m < mine.size(); ++m) {
            Posting &p = lists[mine[m]];
            at[m] = p.firstFrom(from);
            if (!p.end(at[m])) heads.emplace(p.pos[at[m]], static_cast<int>(m));
        }
        int found = -1;
        while (!heads.empty() && found < 0) {
            const int j = heads.top().first;
            // Advance every list standing on j, then judge j once.
            while (!heads.empty() && heads.top().first == j) {
                int m = heads.top().second;
                heads.pop();
                Posting &p = lists[mine[m]];
                at[m] = p.find(at[m] + 1);
                if (!p.end(at[m])) heads.emplace(p.pos[at[m]], m);
            }
            if (same(i, static_cast<size_t>(j))) found = j;
        }
        if (found >= 0) {
            out[i] = found;
            for (auto [list, p] : places[found]) lists[list].drop(p);
        }
        memo->second = found >= 0 ? found + 1 : nr;
        if (afterEach) afterEach();
    }
    return out;
}

} // namespace

std::vector<int> SyncPair_match(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                                const SyncPairOps &ops, const std::function<void()> &afterEach) {
    if (ops.indexed()) return matchIndexed(local, remote, ops, afterEach);
    if (!ops.compare) return std::vector<int>(local.size(), -1);
    return matchPlain(local, remote, ops, afterEach);
}
