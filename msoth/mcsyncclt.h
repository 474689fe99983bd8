// McSyncClt: the sync-client interface (interface 51) over a phone's own IrMC
// level-4 service: the phone keeps the change log, counters and LUIDs.
// Stands on the IrMC client, McInfo, the vCard reader, ItfMng and the sync-client contract.
#pragma once
#include <stdint.h>
#include "base/itfmng.h"
#include "base/obex/mcclt.h"
#include "base/qelobj.h"
#include "base/syncclt.h"
#include "msoth/mcinfo.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

enum {
    MCSYNCCLT_MAGIC = 0x4D635363, // "McSc"
    MCSYNCCLT_FIELDS = 32         // field rows kept from the store's info.log
};

typedef struct McSyncClt {
    uint32_t magic;
    int16_t own;
    SyncClt itf;
    ItfMng *itfMng;
    int32_t itfId; // -1 without an interface manager
    Sock *sock;    // not owned
    McClt *clt;
    int32_t linkShared; // 1: the socket is opened and closed by someone else
    int32_t opened;     // 1 between open and close
    int32_t linkUp;     // 1 while this client holds the IrMC connection
    int32_t store;      // MCCLT_PB..MCCLT_NT; -1 until a data type is set
    int32_t anchorType; // SYNC_ANCH_*; 0 until set
    SyncInfoLog infoLog;
    McInfo *info;
    VcfFieldList fieldList;
    int32_t infoStore; // the store whose info.log info holds; -1 none yet
    int32_t dropped; // items of the running listing passed over for want of a usable X-IRMC-LUID
} McSyncClt;

// obj: caller memory (cleared) or NULL to allocate. The Symbian plug-in
// passes OBEX sizes 200/200. NULL when out of memory.
QEL_EXPORT McSyncClt *McSyncClt_new(void *obj, ItfMng *itfMng, Sock *sock, int linkShared, int mru, int mtu);
QEL_EXPORT void McSyncClt_delete(McSyncClt *obj);
QEL_EXPORT SyncClt *McSyncClt_toSyncClt(McSyncClt *obj);

// Decodes an IrMC change log (text of len bytes) into 516-byte change
// records written to sink, one per change line that names a LUID; the
// record's anchor is the line's counter (anchorType 1) or time stamp (2).
// complete is 0 when the log does not reach back to the anchor asked for,
// or when a line's LUID or anchor is too long to be carried whole (such a
// line gives no record: a cut LUID could name another item). 0 or the
// sink's error.
QEL_EXPORT int McSyncClt_decodeLog(const char *text, int len, int anchorType, StrBuf *sn, StrBuf *did, int *maxRecords,
                                   int *usedRecords, int *complete, AbsFile *sink);

QEL_END_DECLS
