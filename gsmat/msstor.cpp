// AT storage names (+CPBS, +CPMS, +CMTI) and the storage codes the record
// stores report for them. Stands on the C library only.
#include "gsmat/msstor.h"

#include "base/strutil.h"

namespace {

// Index = storage code. SIM and phone memory first: every store reports
// them as 1 and 2; the rest are the message and phonebook memories of
// 3GPP TS 27.005 and 27.007 and the in/out boxes some phones add.
const char *const kNames[] = {nullptr, "SM", "ME", "MT", "SR", "BM", "TA", "DC", "EN",
                              "FD",    "LD", "MC", "ON", "RC", "IM", "OM", "AP", "SN"};
const int kCount = (int)(sizeof kNames / sizeof kNames[0]);

} // namespace

QEL_BEGIN_DECLS

int MsStor_nameToType(const char *name) {
    if (!name) return 0;
    for (int i = 1; i < kCount; i++)
        if (StrUtil_stricmp(name, kNames[i]) == 0) return i;
    return 0;
}

const char *MsStor_typeToName(int type) { return type > 0 && type < kCount ? kNames[type] : nullptr; }

QEL_END_DECLS
