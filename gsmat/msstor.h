// AT storage names (+CPBS, +CPMS, +CMTI) and the storage codes the record
// stores report for them. Stands on the C library only.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// 1 "SM", 2 "ME", then the other memories of 3GPP TS 27.005 and 27.007 in a
// fixed order; the name is compared without regard to case. 0 for a name
// outside the table (or NULL).
QEL_EXPORT int MsStor_nameToType(const char *name);
// The name of a storage code; NULL for a code outside the table.
QEL_EXPORT const char *MsStor_typeToName(int type);

QEL_END_DECLS
