// Pairing of two item lists in a full comparison: each local item pairs with
// the first unmatched remote item, in list order, that the data type's comparer
// calls the same. Stands on the stream interface and the standard containers.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/absfile.h"

// How items of one data type are told apart. compare alone is enough; a
// comparer that also parses and names match keys lets the pairing parse every
// item once and look only at candidates sharing a key, which keeps large
// stores close to linear. Equal items must share at least one key; an item
// that names no key is a candidate for every item of the other side.
struct SyncPairOps {
    void *ctx = nullptr;
    int (*compare)(void *ctx, AbsFile *a, AbsFile *b) = nullptr; // 0 same
    void *(*parse)(void *ctx, AbsFile *item) = nullptr;          // null: unparsable
    void (*release)(void *ctx, void *parsed) = nullptr;
    int (*compareParsed)(void *ctx, const void *a, const void *b) = nullptr; // 0 same
    void (*keys)(void *ctx, const void *parsed, std::vector<std::string> &out) = nullptr;
    void (*done)(void *ctx) = nullptr; // releases ctx when the ops are dropped
    // The comparer calls a parsed item without keys different from every
    // item, so such items need no comparison at all.
    bool keylessNeverSame = false;

    bool indexed() const { return parse && release && compareParsed && keys; }
};

// For each local item the index of its remote partner, -1 for none; the
// result is the same with or without the indexed path. afterEach runs once
// per local item (progress).
std::vector<int> SyncPair_match(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                                const SyncPairOps &ops, const std::function<void()> &afterEach);
