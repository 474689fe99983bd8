// The ItemMatcher library's export: the equality test for two vCards or two
// vCalendar items, handed out by data type name. Stands on the parsed sync items.
#pragma once
#include "base/absfile.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// One operation, no back-pointer word: 0 when the two items (one vCard or
// one vCalendar object each) are the same, 1 when they differ. It never
// fails: bad input counts as different. Its 0 is every level of the
// matcher's scale above SYNCITEM_DIFFERENT (syncitem.h), exact or relaxed.
typedef struct SyncDataItf {
    int (*compare)(AbsFile *a, AbsFile *b);
} SyncDataItf;

// The comparer for "vCalendar" or "vCard" (any case) into *itf: 0, or -94
// (ERR_NOTSUPP) for any other name, -81 (ERR_ARG) without itf. The table
// stays valid while the library is loaded.
QEL_EXPORT int SyncDataUtil_getItf(const char *typeName, SyncDataItf **itf);

QEL_END_DECLS

static inline int SyncDataItf_compare(SyncDataItf *itf, AbsFile *a, AbsFile *b) { return itf->compare(a, b); }

#ifdef __cplusplus
static_assert(sizeof(SyncDataItf) == sizeof(void *), "SyncDataItf is one slot");
#endif
