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

// How alike two items are: the one scale of the matcher's answers, the
// pairing's comparers and the exported comparer (which answers 0, the same,
// for every level above SYNCITEM_DIFFERENT).
enum {
    SYNCITEM_DIFFERENT = 0,
    // May be the same contact by a rule that allows for what a store keeps
    // of a name: a given name cut to its field, an initial, a '?' for a
    // letter the phone lacks, one name where the other has more. Two whole
    // contacts are alike so only when a number or an e-mail of one person's
    // own agrees and neither holds an own one that the other lacks.
    SYNCITEM_RELAXED = 1,
    // The same name (two contacts: also when their numbers differ, unless
    // each holds an own number or e-mail the other lacks and they share
    // none; two contacts without any name: when they hold the same numbers
    // and e-mails, at least one of them), the same calendar entry.
    SYNCITEM_EXACT = 2,
    // Added to a level above SYNCITEM_DIFFERENT by SyncItem_weigh: the two
    // share what one person holds as their own: an e-mail, or a number that
    // is a mobile on either side or that neither side types as a landline
    // (home, business, fax, pager), and that no other contact of either
    // side holds (SyncItem_shareNumber). Among the items a name allows, the
    // one holding this person's own pairs first.
    SYNCITEM_OWN = 4
};

// Parses the one vCard or vCalendar object in af for the data type typeName
// ("vCard" or "vCalendar", compared ignoring case); af's position is kept.
// An item that does not parse still makes an object: it is different from
// every item and has no keys. NULL for another type name, a NULL stream or
// no memory.
QEL_EXPORT SyncItem *SyncItem_new(const char *typeName, AbsFile *af);
// The same for an item of a store with the field list fields (may be NULL):
// a name part exactly as long as the store's field for it may have been cut
// there; a store whose numbers have no kind (a SIM) says nothing of whether
// a number is a mobile; what a store cannot hold (more numbers, e-mails) is
// not missing from its item.
QEL_EXPORT SyncItem *SyncItem_newIn(const char *typeName, AbsFile *af, const VcfFieldList *fields);
QEL_EXPORT void SyncItem_delete(SyncItem *item);

// 0 when the two items may describe the same contact or entry
// (SyncItem_match above SYNCITEM_DIFFERENT), 1 when they differ (also for
// NULL or items of two data types): the answer and log lines of the
// comparer SyncDataUtil_getItf hands out for the same texts.
QEL_EXPORT int SyncItem_compare(const SyncItem *a, const SyncItem *b);
// The same test with how alike, on the scale above: SYNCITEM_DIFFERENT,
// SYNCITEM_RELAXED or SYNCITEM_EXACT. Logs as SyncItem_compare.
QEL_EXPORT int SyncItem_match(const SyncItem *a, const SyncItem *b);
// SyncItem_match's level, with SYNCITEM_OWN added where the two share a
// person's own number or e-mail. Logs as SyncItem_compare.
QEL_EXPORT int SyncItem_weigh(const SyncItem *a, const SyncItem *b);
// SyncItem_weigh's answer, save that two contacts whose names are alike by
// a relaxed rule, that share a number or an e-mail though none of one
// person's own (a household's line), and whose own ones do not contradict
// it (each holding one the other lacks), answer SYNCITEM_RELAXED without
// SYNCITEM_OWN: nothing says they are two, nothing that they are one. Two
// contacts without a name never answer so. Logs as SyncItem_compare.
QEL_EXPORT int SyncItem_weighLoose(const SyncItem *a, const SyncItem *b);
// Whether two items paired earlier still agree in what they hold: contacts
// whose names are alike at any level and that share a number or an e-mail,
// or of which neither holds a number; the same calendar entry. 1 or 0.
// (Two contacts may be one person, SyncItem_match, and yet one side's edit
// of a number makes them disagree.) Logs nothing.
QEL_EXPORT int SyncItem_agree(const SyncItem *a, const SyncItem *b);

// The names alone, by the rules SyncItem_match holds them to (numbers and
// e-mail addresses not looked at): SYNCITEM_DIFFERENT, SYNCITEM_RELAXED (a
// name a store may have kept so of the other) or SYNCITEM_EXACT; two
// contacts without any name are exact. SYNCITEM_DIFFERENT for NULL or items
// that are no contacts. Logs nothing.
QEL_EXPORT int SyncItem_nameMatch(const SyncItem *a, const SyncItem *b);
// Whether a's name says something b's does not: a word of a's that is
// none of b's words nor what a store keeps of one (its initial, the word
// cut where a's field ends, a '?' for a letter the phone lacks), nor the
// whole of a word b's store cut where its field ends. 1 or 0; 0 for NULL
// or items that are no contacts. Two names SyncItem_nameMatch holds the
// same person's may still differ so: "Novak;Jan" says more than "Novak;J.",
// "Schmidt;Paul;;;Jr." more than "Schmidt;Paul". Logs nothing.
QEL_EXPORT int SyncItem_nameAdds(const SyncItem *a, const SyncItem *b);

// How two contacts' numbers and e-mail addresses (as SyncItem_match
// compares them) stand to each other.
enum {
    SYNCITEM_SHARE_NONE = 0, // b holds none of a's and a none of b's
    SYNCITEM_SHARE_SOME = 1,
    SYNCITEM_SHARE_ALL = 2 // the same numbers and the same addresses (also none at all)
};
QEL_EXPORT int SyncItem_shared(const SyncItem *a, const SyncItem *b);

// The numbers of a contact as the matcher compares them; 0 and NULL past
// the last. A number another contact of the item's own side holds too
// (household's line, a switchboard) tells no one's own: SyncItem_shareNumber
// marks it so in item (a number item does not hold changes nothing).
QEL_EXPORT int SyncItem_numberCount(const SyncItem *item);
QEL_EXPORT const char *SyncItem_number(const SyncItem *item, int i);
QEL_EXPORT void SyncItem_shareNumber(SyncItem *item, const char *number);

// Match keys: two items that compare as the same share at least one key, so
// a pairing needs to compare an item only with the items that share one of
// its keys. Items without keys are the same as nothing. Keys are texts that
// live as long as the item.
QEL_EXPORT int SyncItem_keyCount(const SyncItem *item);
QEL_EXPORT const char *SyncItem_key(const SyncItem *item, int i);

QEL_END_DECLS
