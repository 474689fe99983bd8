// OutlookManage: the manage connector that lets the host list, replace,
// create and delete the Outlook contacts of one folder by row number.
// Stands on the Outlook connection and conversions and the export template.
#pragma once
#include "pim/common/pimitf.h"

QEL_BEGIN_DECLS

// A client for "vCard" (any case): 0, -94 another type, -9 while another
// manage client exists in this process, -51 while another process has this
// connector loaded. *out is null after every failure. When Outlook fails to
// answer for a contact (its class), getRowInfo, listNext and write answer -51
// and remove 0: the row stays alive and no second contact is made for it.
QEL_EXPORT int PimMngItf_new(const char *dataType, PimMngItf **out);
QEL_EXPORT void PimMngItf_delete(PimMngItf *itf);
QEL_EXPORT int PimMngItf_getVer(int *major, int *minor, int *build);
QEL_EXPORT int PimMngItf_isPimInstalled(void);
QEL_EXPORT int PimMngItf_getPimInfo(PimInfo *out);

QEL_END_DECLS
