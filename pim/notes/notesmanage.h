// NotesManage: the manage connector that lets the host list, read, replace,
// add and delete the contacts of the user's Notes address book by row number.
// Stands on the Notes connection (its manage build) and conversions and the
// export template.
#pragma once
#include "pim/common/pimitf.h"

QEL_BEGIN_DECLS

// A client ("vCard"; other types are refused by open): 0, -9 while another
// exists in this process, -51. *out is null after every failure.
QEL_EXPORT int PimMngItf_new(const char *dataType, PimMngItf **out);
// Ignores what is not one of its clients.
QEL_EXPORT void PimMngItf_delete(PimMngItf *itf);
QEL_EXPORT int PimMngItf_getVer(int *major, int *minor, int *build);
QEL_EXPORT int PimMngItf_isPimInstalled(void);
QEL_EXPORT int PimMngItf_getPimInfo(PimInfo *out);

QEL_END_DECLS
