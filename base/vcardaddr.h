// The structured ADR (address) value of vCard 2.1 as a record: splitting,
// joining and display forms. Stands on the field splitter.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct VcardAddr {
    char pobox[128];
    char extended[128];
    char street[128];
    char locality[64];
    char region[64];
    char postalCode[16];
    char country[32];
} VcardAddr;

QEL_EXPORT int VcardAddr_dec(VcardAddr *addr, const char *text);
QEL_EXPORT int VcardAddr_toStr(const VcardAddr *addr, char *buf, int size);
// post office box, extended, street, locality, region, country (eastern: the
// reverse), then " (postal code)" when there is one. The length.
QEL_EXPORT int VcardAddr_fmt(const VcardAddr *addr, char *buf, int size, const char *separator, int eastern);
QEL_EXPORT void VcardAddr_clear(VcardAddr *addr);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(VcardAddr) == 560, "VcardAddr layout");
#endif
