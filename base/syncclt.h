// The sync-client interface every data source offers the sync engine, the
// records that travel through it, anchor types and data type codes. Stands on
// the object model, StrBuf and the stream interface of the base library.
#pragma once
#include <stdint.h>
#include <stddef.h>
#include "base/qelobj.h"
#include "base/strbuf.h"

QEL_BEGIN_DECLS

typedef struct AbsFile AbsFile;           // base stream; items travel in a MemBuf
typedef struct VcfFieldList VcfFieldList; // a store's contact fields and lengths

// Anchors and identifiers: at most 254 characters plus the terminator.
enum { SYNC_TEXT_SIZE = 255 };

// Change-log actions; the engine treats both deletions alike, and an added
// item (the "A" lines some phones' IrMC change logs carry) as a change.
enum { SYNC_ACT_CHANGED = 1, SYNC_ACT_HARD_DELETED = 2, SYNC_ACT_DELETED = 3, SYNC_ACT_ADDED = 4 };

// Anchor types, also the bits of SyncInfoLog.anchorTypes.
enum {
    SYNC_ANCH_CC = 1, // decimal change counter
    SYNC_ANCH_TS = 2  // time stamp compared byte by byte
};

// Object type codes of the data type names.
enum { SYNC_OBJ_VCALENDAR = 1, SYNC_OBJ_VCARD = 2, SYNC_OBJ_VTODO = 4, SYNC_OBJ_VEVENT = 8 };

// One change-log entry as it travels through the sink of getChangeLog:
// fixed 516 bytes, one after the other, no header or count.
typedef struct SyncChangeRec {
    int32_t action;              // little-endian SYNC_ACT_*
    char anchor[SYNC_TEXT_SIZE]; // NUL-terminated, rest zero
    char uid[SYNC_TEXT_SIZE];
    char zero[2];
} SyncChangeRec;

// Identity of a client's data source; sn keys every stored pairing.
typedef struct SyncDevInfo {
    char manufacture[SYNC_TEXT_SIZE];
    char model[SYNC_TEXT_SIZE];
    char sn[SYNC_TEXT_SIZE];
} SyncDevInfo;

// Change-log capacity report; the engine reads only anchorTypes.
typedef struct SyncInfoLog {
    int32_t maxRecords;  // -1 for no limit
    int32_t usedRecords; // entries or items now held
    int32_t anchorTypes; // SYNC_ANCH_* bits
} SyncInfoLog;

// value > 0 announces the steps of the work that follows; <= 0 one step done.
typedef void (*SyncProgressFn)(void *user, int value);

// Eighteen operations in this fixed order; a client leaves what it lacks null.
// Item buffers are MemBuf streams belonging to the caller.
typedef struct SyncClt SyncClt;
struct SyncClt {
    void *impl;
    int (*open)(SyncClt *c);
    int (*close)(SyncClt *c);
    int (*setDataType)(SyncClt *c, const char *typeName);
    int (*setAnchorType)(SyncClt *c, int anchorType);
    int (*getInfoLog)(SyncClt *c, SyncInfoLog *info);
    int (*getChangeLog)(SyncClt *c, const char *sinceAnchor, StrBuf *sn, StrBuf *did, int *maxRecords, int *usedRecords,
                        int *complete, AbsFile *sink);
    int (*getAnchor)(SyncClt *c, StrBuf *anchor);
    int (*getDevInfo)(SyncClt *c, SyncDevInfo *info);
    int (*list)(SyncClt *c, StrBuf *uid, AbsFile *item, int first);
    int (*clear)(SyncClt *c);
    int (*read)(SyncClt *c, const char *uid, AbsFile *item);
    int (*write)(SyncClt *c, const char *uid, int maxCc, AbsFile *item, StrBuf *newAnchor, StrBuf *newUid);
    int (*remove)(SyncClt *c, const char *uid, int maxCc, StrBuf *newAnchor);
    int (*insert)(SyncClt *c, AbsFile *item, StrBuf *newUid, StrBuf *newAnchor);
    int (*setProgressCallback)(SyncClt *c, void *user, SyncProgressFn cb);
    int (*getFieldInfo)(SyncClt *c, VcfFieldList **list);
    int (*setNullItemTemplate)(SyncClt *c, VcfFieldList *list);
    int (*chooseFolders)(SyncClt *c);
};

// Object type code of a type name, ignoring case; 0 for an unknown name.
QEL_EXPORT int SyncClt_typeCode(const char *typeName);
// Type name of a code: "vCalendar", "vCard", "vTodo", "vEvent" or "Unknown".
QEL_EXPORT const char *SyncClt_typeName(int code);
// A change counter's value: decimal digits up to the first other character.
QEL_EXPORT long long SyncClt_anchorValue(const char *anchor);
// A change counter a log is asked to hand out changes since, read whole:
// ERR_OK and its value for decimal digits alone (the empty text is 0),
// ERR_ARG for any other text (a sign, a blank, "1x"), ERR_RANGE for a value
// beyond 63 bits. A log never reads such a text as the number it starts with.
QEL_EXPORT int SyncClt_anchorParse(const char *anchor, long long *value);
// 1 when anchor a is newer than b under the anchor type, 0 when not newer,
// -1 for an anchor type that has no order.
QEL_EXPORT int SyncClt_anchorNewer(const char *a, const char *b, int anchorType);
// Fills a record; texts longer than 254 characters are refused with -36.
QEL_EXPORT int SyncChangeRec_set(SyncChangeRec *rec, int action, const char *anchor, const char *uid);

QEL_END_DECLS

#ifdef __cplusplus
#include <string>
// The whole text of an item stream; the stream's position is kept.
std::string SyncClt_itemText(AbsFile *item);
#endif

#ifdef __cplusplus
static_assert(sizeof(SyncChangeRec) == 516, "SyncChangeRec layout");
static_assert(offsetof(SyncChangeRec, anchor) == 4, "SyncChangeRec anchor");
static_assert(offsetof(SyncChangeRec, uid) == 259, "SyncChangeRec uid");
static_assert(offsetof(SyncChangeRec, zero) == 514, "SyncChangeRec tail");
static_assert(sizeof(SyncDevInfo) == 765, "SyncDevInfo layout");
static_assert(offsetof(SyncDevInfo, sn) == 510, "SyncDevInfo serial");
static_assert(sizeof(SyncInfoLog) == 12, "SyncInfoLog layout");
static_assert(sizeof(SyncClt) == 19 * sizeof(void *), "SyncClt block: back-pointer and eighteen slots");
static_assert(offsetof(SyncClt, list) == 9 * sizeof(void *), "SyncClt list slot");
static_assert(offsetof(SyncClt, insert) == 14 * sizeof(void *), "SyncClt insert slot");
static_assert(offsetof(SyncClt, chooseFolders) == 18 * sizeof(void *), "SyncClt chooseFolders slot");
#endif
