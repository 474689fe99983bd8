// The ItemMatcher library's export: the equality test for two vCards or two
// vCalendar items, handed out by data type name. Stands on the parsed sync items.
#include "sync/matcher/syncdata.h"

#include <strings.h>

#include "base/qelerr.h"
#include "base/stdout.h"
#include "sync/matcher/syncitem.h"

namespace {

int compareAs(const char *type, AbsFile *a, AbsFile *b) {
    SyncItem *x = SyncItem_new(type, a);
    SyncItem *y = x ? SyncItem_new(type, b) : nullptr;
    int r = SyncItem_compare(x, y); // never an error: no item is different
    SyncItem_delete(x);
    SyncItem_delete(y);
    return r;
}

int compareContacts(AbsFile *a, AbsFile *b) {
    if (!a || !b) return 1;
    return compareAs("vCard", a, b);
}

int compareCalendar(AbsFile *a, AbsFile *b) {
    if (!a || !b) {
        Stdout_printf("VCalSyncData Compare :\n");
        Stdout_printf("Bad Parameter: Not Equal\n");
        return 1;
    }
    return compareAs("vCalendar", a, b);
}

SyncDataItf g_calendar = {compareCalendar};
SyncDataItf g_contacts = {compareContacts};

// Searched in order, names compared ignoring case.
const struct {
    const char *name;
    SyncDataItf *itf;
} kComparers[] = {
    {"vCalendar", &g_calendar},
    {"vCard", &g_contacts},
};

} // namespace

int SyncDataUtil_getItf(const char *typeName, SyncDataItf **itf) {
    if (!itf) return ERR_ARG;
    for (const auto &row : kComparers) {
        if (typeName && strcasecmp(row.name, typeName) == 0) {
            *itf = row.itf;
            return ERR_OK;
        }
    }
    return ERR_NOTSUPP;
}
