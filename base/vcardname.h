// The structured N (name) value of vCard 2.1 as a record: splitting, joining
// and display forms. Stands on the field splitter.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct VcardName {
    char family[80];
    char given[80];
    char additional[32];
    char prefix[32];
    char suffix[32];
} VcardName;

// The N value split into the record (each field cut to its width - 1). 0.
QEL_EXPORT int VcardName_dec(VcardName *name, const char *text);
// The five fields joined by ";" (";" and "\" inside a field escaped). The length.
QEL_EXPORT int VcardName_toStr(const VcardName *name, char *buf, int size);
// The non-empty fields with separator between them: prefix, given,
// additional, family, suffix; eastern: suffix, family, given, additional, prefix. 0.
QEL_EXPORT int VcardName_fmt(const VcardName *name, char *buf, int size, const char *separator, int eastern);
QEL_EXPORT void VcardName_clear(VcardName *name);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(VcardName) == 256, "VcardName layout");
#endif
