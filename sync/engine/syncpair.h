// Pairing of two item lists in a full comparison: each local item pairs with
// the first unmatched remote item, in list order, that the data type's comparer
// calls the same; items only alike by a relaxed rule pair after that, and
// only one to one. Stands on the stream interface and the standard containers.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/absfile.h"

typedef struct VcfFieldList VcfFieldList; // a store's contact fields and lengths

// The comparers' answers.
enum {
    SYNCPAIR_SAME = 0,
    SYNCPAIR_DIFFERENT = 1,
    // The same by a rule that allows for what a store keeps (a name cut to
    // its field, an initial): it may fit more than one item.
    SYNCPAIR_RELAXED = 2
};

// How items of one data type are told apart. compare alone is enough; a
// comparer that also parses and names match keys lets the pairing parse every
// item once and look only at candidates sharing a key, which keeps large
// stores close to linear. A parse reads the item from where its stream
// stands and depends on nothing else (and its side): items of one side with
// the same bytes, read from their start, share one parsed form. Equal items (also relaxed ones) must share at least
// one key; an item that names no key is a candidate for every item of the
// other side.
struct SyncPairOps {
    void *ctx = nullptr;
    int (*compare)(void *ctx, AbsFile *a, AbsFile *b) = nullptr; // SYNCPAIR_*
    void *(*parse)(void *ctx, AbsFile *item) = nullptr;          // null: unparsable
    void (*release)(void *ctx, void *parsed) = nullptr;
    int (*compareParsed)(void *ctx, const void *a, const void *b) = nullptr; // SYNCPAIR_*
    void (*keys)(void *ctx, const void *parsed, std::vector<std::string> &out) = nullptr;
    void (*done)(void *ctx) = nullptr; // releases ctx when the ops are dropped
    // Optional: the field list of side's store (0 the engine's local client,
    // 1 its remote; null: none known), and parse for an item of that store,
    // allowing for what it keeps of a text. parse stands for it where the
    // side is not known.
    void (*setFields)(void *ctx, int side, const VcfFieldList *fields) = nullptr;
    void *(*parseIn)(void *ctx, AbsFile *item, int side) = nullptr;
    // The comparer calls a parsed item without keys different from every
    // item, so such items need no comparison at all.
    bool keylessNeverSame = false;

    bool indexed() const { return parse && release && compareParsed && keys; }
};

// For each local item the index of its remote partner, -1 for none; the
// result is the same with or without the indexed path. afterEach runs once
// per local item (progress). Items the comparer calls the same pair first,
// each local item in list order with the first unmatched remote one. Then
// an unmatched item that is the same by a relaxed rule as exactly one
// unmatched item of the other side, and that one as no other, pairs with
// it; where it fits more than one, neither pairs: a double can be mended,
// a merge loses an item. localSide: the side (as for parseIn) the first
// list comes from; the second list comes from the other.
std::vector<int> SyncPair_match(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                                const SyncPairOps &ops, const std::function<void()> &afterEach,
                                int localSide = 0);
