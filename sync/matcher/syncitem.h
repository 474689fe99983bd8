// Items of a sync parsed once for comparing: the fields the equality test
// looks at, the test itself, and the match keys that equal items always share.
// Stands on the vCard reader, the vCard/vCalendar property codec and the
// stores' field records.
#pragma once
#include "base/absfile.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// A parsed contact or calendar entry.
typedef struct SyncItem SyncItem;
typedef struct VcfFieldList VcfFieldList; // a store's contact fields and lengths

// How alike two items are (SyncItem_match).
enum {
    SYNCITEM_DIFFERENT = 0,
    // The same contact by a rule that allows for what a store keeps of a
    // name: a given name cut to its field, an initial, a '?' for a letter
    // the phone lacks, one name where the other has more.
    SYNCITEM_RELAXED = 1,
    SYNCITEM_EXACT = 2 // the same, names and all
};

// Parses the one vCard or vCalendar object in af for the data type typeName
// ("vCard" or "vCalendar", compared ignoring case); af's position is kept.
// An item that does not parse still makes an object: it is different from
// every item and has no keys. NULL for another type name, a NULL stream or
// no memory.
QEL_EXPORT SyncItem *SyncItem_new(const char *typeName, AbsFile *af);
// The same for an item of a store with the field list fields (may be NULL):
// a name part exactly as long as the store's field for it may have been cut
// there.
QEL_EXPORT SyncItem *SyncItem_newIn(const char *typeName, AbsFile *af, const VcfFieldList *fields);
QEL_EXPORT void SyncItem_delete(SyncItem *item);

// 0 when the two items describe the same contact or entry, 1 when they
// differ (also for NULL or items of two data types): the answer and log
// lines of the comparer SyncDataUtil_getItf hands out for the same texts.
QEL_EXPORT int SyncItem_compare(const SyncItem *a, const SyncItem *b);
// The same test with how alike: SYNCITEM_DIFFERENT where SyncItem_compare
// answers 1, else SYNCITEM_RELAXED or SYNCITEM_EXACT. Logs as SyncItem_compare.
QEL_EXPORT int SyncItem_match(const SyncItem *a, const SyncItem *b);

// The names alone, by the rules SyncItem_match holds them to (numbers and
// e-mail addresses not looked at): SYNCITEM_DIFFERENT, SYNCITEM_RELAXED or
// SYNCITEM_EXACT. SYNCITEM_DIFFERENT for NULL or items that are no contacts.
QEL_EXPORT int SyncItem_nameMatch(const SyncItem *a, const SyncItem *b);

// How two contacts' numbers and e-mail addresses (as SyncItem_match
// compares them) stand to each other.
enum {
    SYNCITEM_SHARE_NONE = 0, // b holds none of a's and a none of b's
    SYNCITEM_SHARE_SOME = 1,
    SYNCITEM_SHARE_ALL = 2 // the same numbers and the same addresses (also none at all)
};
QEL_EXPORT int SyncItem_shared(const SyncItem *a, const SyncItem *b);

// Match keys: two items that compare as the same share at least one key, so
// a pairing needs to compare an item only with the items that share one of
// its keys. Items without keys are the same as nothing. Keys are texts that
// live as long as the item.
QEL_EXPORT int SyncItem_keyCount(const SyncItem *item);
QEL_EXPORT const char *SyncItem_key(const SyncItem *item, int i);

QEL_END_DECLS
