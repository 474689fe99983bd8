// QelSyncClt: a phone's record store (a plug-in's phonebook) as a sync
// client, keeping the snapshot, change log and change-log identity the phone
// lacks in "Database/plug_db.qdb". Stands on the record-store interface, the
// sync-client interface, the change-log database helpers, the vCard merge
// and the item comparison library.
#pragma once
#include "base/absfile.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"
#include "base/syncclt.h"

QEL_BEGIN_DECLS

// Items handed in instead of reading the phone, and out of the snapshot at
// close: arrays of capacity MemBuf handles, entry i for phone index first + i.
// Both belong to the caller; an entry that is NULL or empty is a free slot.
typedef struct QelSyncCltParam {
    AbsFile **itemsIn;
    AbsFile **itemsOut;
} QelSyncCltParam;

// A client over the store (which must be able to read or list its items) for
// the device dev (its serial keys the tables). NULL for a null argument, a
// database file that cannot be made, or a store that cannot read.
QEL_EXPORT SyncClt *QelSyncClt_new(MsRecItf *store, const SyncDevInfo *dev);
// Keeps itemsIn and itemsOut (either may be NULL). 0, -24 for a foreign
// handle, -81 for a null parameter.
QEL_EXPORT int QelSyncClt_setParam(SyncClt *clt, const QelSyncCltParam *param);
// Frees the client and compacts the database file.
QEL_EXPORT void QelSyncClt_delete(SyncClt *clt);

// The serial as it keys the tables: within its first 254 characters every
// blank, tab or '-' followed (after further blanks and tabs) by another
// character is dropped with those blanks and tabs. out holds 255 bytes.
void QelSyncClt_normSerial(const char *sn, char out[SYNC_TEXT_SIZE]);

// The exports as a host resolves them by name.
typedef SyncClt *(*QelSyncCltNewFn)(MsRecItf *store, const SyncDevInfo *dev);
typedef int (*QelSyncCltSetParamFn)(SyncClt *clt, const QelSyncCltParam *param);
typedef void (*QelSyncCltDeleteFn)(SyncClt *clt);

QEL_END_DECLS
