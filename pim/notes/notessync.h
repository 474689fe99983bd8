// NotesSyncClt: the sync connector that serves the user's Notes contacts
// ("vCard") or appointments and tasks ("vCalendar") to the sync engine as a
// SyncClt, keeping its own change log of them in "Database/plug_db.qdb".
// Stands on the Notes connection and conversions, the change-log store and
// the export template.
#pragma once
#include "pim/common/pimitf.h"
#include "base/syncclt.h"

QEL_BEGIN_DECLS

// A client for "vCard" or "vCalendar" (any case): 0, -94 another type, -51
// when the change-log database cannot be prepared or another process has
// this connector loaded. *out is null after every failure.
QEL_EXPORT int PimSyncItf_new(const char *dataType, SyncClt **out);
// Closes, releases and compacts the change-log database; ignores what is not one of its clients.
QEL_EXPORT void PimSyncItf_delete(SyncClt *itf);
QEL_EXPORT int PimSyncItf_getVer(int *major, int *minor, int *build);
QEL_EXPORT int PimSyncItf_isPimInstalled(void);
QEL_EXPORT int PimSyncItf_getPimInfo(PimInfo *out);

QEL_END_DECLS
