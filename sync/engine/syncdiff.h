// SyncDiff: what one side of a pair changed since the pair last agreed (its
// base), worked out in that side's own form, and only that carried onto the
// other side's item as it stands; a field both sides changed to different
// values is a conflict the caller's policy settles for that field alone.
// Stands on the card items and their fit into a store's field rows.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "msoth/msitf.h"
#include "pim/common/vcfitems.h"

using SyncDiffCard = std::vector<VcfItem>;

// A side's base as the map keeps it: a digest of each field the side's store
// keeps of the card (the items its field rows take, each as far as its row
// holds it; every item but the card's frame and extensions when it has no
// rows), a name word by word, numbers and e-mail addresses by value. A few
// bytes a field; never empty.
std::string SyncDiff_base(const SyncDiffCard &card, const VcfFieldList *fields);
// Whether bytes are a base SyncDiff_base made; whether such a base holds a
// field of a conflict that was skipped.
bool SyncDiff_isBase(const std::string &bytes);
bool SyncDiff_inConflict(const std::string &bytes);

// The base of a pair found again by content, which never agreed: it holds
// no field, so each side's every field is its own (see SyncDiff_merge);
// whether bytes are that base.
std::string SyncDiff_foundBase();
bool SyncDiff_isFound(const std::string &bytes);

// One side of a pair.
struct SyncDiffSide {
    std::string base;                     // its base
    SyncDiffCard now;                     // its item now, as its store keeps it
    const VcfFieldList *fields = nullptr; // its store's field rows (null: every field as given)
    // Whether its log says it changed since: a side that did not may differ
    // from its base in its store's form only, and only a field of a skipped
    // conflict counts as its change then.
    bool changed = true;
};

// Who keeps a field both sides changed to different values.
enum { SYNCDIFF_SKIP = 0, SYNCDIFF_SOURCE = 1, SYNCDIFF_TARGET = 2 };

struct SyncDiffResult {
    SyncDiffCard card;     // the target's item with the source's change
    bool changed = false;  // card is not the target's item now
    int conflicts = 0;     // fields both sides changed to different values
    // The pair's bases once card is written: each side's item, but a field
    // of a skipped conflict keeps its old base on both sides, so that the
    // next run still sees both changes.
    std::string srcBase, dstBase;
};

// The source's change (its base against its item now) applied to the
// target's item now:
// - a number or e-mail address changed from X to Y replaces X wherever the
//   target holds X, in that slot; one added is added with its kind (unless
//   the target holds it); one removed is removed where the target holds it;
// - a name is changed word by word: words kept keep their fields, a changed
//   word replaces the word it replaced (a change of accents or case only
//   where the target holds the word as the source held it), an added word
//   joins the field of the word before it (a suffix goes to its own field
//   where the target's store has one), a removed word goes;
// - any other field (by its kind, type bits and place among its like) takes
//   the source's value, or goes when the source removed it;
// - what the source's base does not hold stays as the target holds it.
// A field the target changed too, to another value, is a conflict: decide
// answers SYNCDIFF_* for it (the source's value is applied only for
// SYNCDIFF_SOURCE). A side whose base is no base counts as unchanged. Only
// what the target's store keeps of the card counts as a change of it.
// Against the found base on both sides, neither item is a change of the
// other: a field only the source holds is added where the target's store
// has room for it without pushing out a field of the target's own; a field
// both hold with values their stores do not keep alike (or one that would
// push the target's out) is a conflict; a name is the same name in each
// store's form (the comparison found them alike) and only fills a target
// without one. A skipped conflict's field is in both new bases as a value
// neither side holds, so each side's value stays its change until asked.
SyncDiffResult SyncDiff_merge(const SyncDiffSide &src, const SyncDiffSide &dst, const std::function<int()> &decide);
