// Pairing of two item lists in a full comparison by what the data type's
// comparer says of two items, on the matcher's scale: the same item sharing
// a person's own number or e-mail first, then one alike by a relaxed rule and
// its own, then the same name alone where nothing says otherwise; each one
// to one. Stands on the stream interface, the matcher's scale and the
// standard containers.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/absfile.h"
#include "sync/matcher/syncitem.h" // the scale: SYNCITEM_DIFFERENT, _RELAXED, _EXACT, _OWN

typedef struct VcfFieldList VcfFieldList; // a store's contact fields and lengths

// How items of one data type are told apart: every answer is a level of
// the matcher's scale (SYNCITEM_DIFFERENT, SYNCITEM_RELAXED, SYNCITEM_EXACT)
// with SYNCITEM_OWN added where the two share what one person holds as their
// own. SYNCITEM_RELAXED without SYNCITEM_OWN: names nothing tells apart (a
// store's cut copy sharing a household's line), which pair no two items by
// themselves, only a copy left over (below). compare is also the engine's
// test of whether two items are alike at all (above SYNCITEM_DIFFERENT), so
// the library's compare never answers it; compareParsed may. compare alone
// is enough; a comparer that also parses and names match
// keys lets the pairing parse every item once and look only at candidates
// sharing a key, which keeps large stores close to linear. A parse reads the
// item from where its stream stands and depends on nothing else (and its
// side): items of one side with the same bytes, read from their start,
// share one parsed form. Items alike at any level must share at least one
// key; an item that names no key is a candidate for every item of the other
// side.
struct SyncPairOps {
    void *ctx = nullptr;
    // a from side aSide (0 the engine's local client, 1 its remote, -1 not
    // known), b from the other.
    int (*compare)(void *ctx, AbsFile *a, AbsFile *b, int aSide) = nullptr;
    void *(*parse)(void *ctx, AbsFile *item) = nullptr; // null: unparsable
    void (*release)(void *ctx, void *parsed) = nullptr;
    int (*compareParsed)(void *ctx, const void *a, const void *b) = nullptr;
    void (*keys)(void *ctx, const void *parsed, std::vector<std::string> &out) = nullptr;
    void (*done)(void *ctx) = nullptr; // releases ctx when the ops are dropped
    // Optional, for the engine rather than the pairing: whether a (from side
    // aSide) and b, paired before, still agree in what they hold (1 or 0);
    // without it, whether compare calls them alike at all.
    int (*agree)(void *ctx, AbsFile *a, AbsFile *b, int aSide) = nullptr;
    // Optional: the field list of side's store (null: none known), and parse
    // for an item of that store, allowing for what it keeps of a text. parse
    // stands for it where the side is not known.
    void (*setFields)(void *ctx, int side, const VcfFieldList *fields) = nullptr;
    void *(*parseIn)(void *ctx, AbsFile *item, int side) = nullptr;
    // Optional, with parse: the numbers a parsed item holds, and telling a
    // parsed item that another item of its side holds one of them too (a
    // household's line, a switchboard: no one's own). The pairing counts
    // them on each side before it compares.
    void (*numbers)(void *ctx, const void *parsed, std::vector<std::string> &out) = nullptr;
    void (*shareNumber)(void *ctx, void *parsed, const std::string &number) = nullptr;
    // The comparer calls a parsed item without keys different from every
    // item, so such items need no comparison at all.
    bool keylessNeverSame = false;

    bool parsed() const { return parse && release && compareParsed; }
    bool indexed() const { return parsed() && keys; }
};

// Items of each side that take no part in a pairing (paired before) but
// whose numbers count all the same: one they hold is not another item's own.
// [0] beside the first list, [1] beside the second.
struct SyncPairOthers {
    std::vector<AbsFile *> side[2];
};

// For each local item the index of its remote partner, -1 for none; the
// result is the same with the index and without it (every item against
// every other); a comparer that does not parse cannot be told which
// numbers a side shares. afterEach runs once per local item (progress). Items
// with the same bytes are copies: one kind of item. In three rounds, each on
// what the rounds before left unmatched, the items of a kind pair with
// those of the one kind they fit best, and only when that kind fits no
// other kind as well (equally good candidates: a tie keeps two, a double can
// be mended, a merge loses an item); copies pair in list order, the first
// with the first, the ones left stay alone:
// 1. exact and sharing an own number or e-mail;
// 2. alike by a relaxed rule and sharing an own one, where nothing fits
//    better;
// 3. exact without an own one (a number added on one side): between items
//    neither of which met an item sharing its own number or e-mail;
// 4. a copy left over where another copy of its kind paired, with the one
//    kind left that it fits at any level, names nothing tells apart
//    included, where that kind fits no other kind left either (and, no copy
//    of a paired kind itself, met no item sharing its own): equal entries
//    are separate items, each pairing with one or staying alone, never read
//    as one; so a full comparison adds no copy of what both sides hold.
// localSide: the side (as for parseIn) the first list comes from; the second
// list comes from the other. others: the sides' items paired before, whose
// numbers count too (null: none).
std::vector<int> SyncPair_match(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                                const SyncPairOps &ops, const std::function<void()> &afterEach,
                                int localSide = 0, const SyncPairOthers *others = nullptr);
