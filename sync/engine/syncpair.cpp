// Pairing by comparison: the plain all-against-all walk, and the same walk
// narrowed to candidates that share a match key. Stands on the standard containers.
#include "sync/engine/syncpair.h"

#include <algorithm>
#include <unordered_map>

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

std::vector<int> matchIndexed(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                              const SyncPairOps &ops, const std::function<void()> &afterEach) {
    std::vector<int> out(local.size(), -1);
    std::vector<char> taken(remote.size(), 0);
    Parsed lp(ops, local), rp(ops, remote);

    // Remote positions per key, ascending; items without keys (or that did
    // not parse) are candidates everywhere.
    std::unordered_map<std::string, std::vector<int>> byKey;
    std::vector<int> everywhere;
    std::vector<std::string> keys;
    for (size_t j = 0; j < remote.size(); ++j) {
        keys.clear();
        if (rp.items[j]) ops.keys(ops.ctx, rp.items[j], keys);
        if (keys.empty()) {
            if (!(rp.items[j] && ops.keylessNeverSame)) everywhere.push_back(static_cast<int>(j));
            continue;
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (std::string &k : keys) byKey[std::move(k)].push_back(static_cast<int>(j));
    }

    auto same = [&](size_t i, size_t j) {
        if (lp.items[i] && rp.items[j]) return ops.compareParsed(ops.ctx, lp.items[i], rp.items[j]) == 0;
        // An item the fast path could not read is judged as the library would.
        return ops.compare(ops.ctx, local[i], remote[j]) == 0;
    };

    std::vector<int> cand;
    for (size_t i = 0; i < local.size(); ++i) {
        keys.clear();
        if (lp.items[i]) ops.keys(ops.ctx, lp.items[i], keys);
        cand.clear();
        if (keys.empty() && lp.items[i] && ops.keylessNeverSame) {
            // nothing can be the same as this item
        } else if (keys.empty()) {
            for (size_t j = 0; j < remote.size(); ++j) cand.push_back(static_cast<int>(j));
        } else {
            for (const std::string &k : keys) {
                auto it = byKey.find(k);
                if (it == byKey.end()) continue;
                std::vector<int> &post = it->second;
                // Matched items leave the posting list so a busy key stays short.
                post.erase(std::remove_if(post.begin(), post.end(), [&](int j) { return taken[j] != 0; }), post.end());
                cand.insert(cand.end(), post.begin(), post.end());
            }
            cand.insert(cand.end(), everywhere.begin(), everywhere.end());
            std::sort(cand.begin(), cand.end());
            cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
        }
        for (int j : cand) {
            if (taken[j]) continue;
            if (same(i, j)) {
                taken[j] = 1;
                out[i] = j;
                break;
            }
        }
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
