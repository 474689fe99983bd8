// McMsInfo: the phone-information interface MsInfo (15) of a phone reached
// only through its IrMC service, read from its device information.
// Stands on the IrMC client, the interface manager and the handset records.
#pragma once
#include <stdint.h>
#include "base/itfmng.h"
#include "base/obex/mcclt.h"
#include "base/obex/mcdevinfo.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

enum { MCMSINFO_MAGIC = 0x4D634D69 }; // "McMi"

typedef struct McMsInfo {
    uint32_t magic;
    int16_t own;
    ItfMng *itfMng;
    int32_t itfId; // -1 without an interface manager
    Sock *sock;    // not owned
    int32_t linkShared;
    McClt *clt;
    int32_t opened;
    int32_t loaded; // devInfo holds the phone's answer
    McDevInfo devInfo;
    MsInfo info;
} McMsInfo;

// obj: caller memory (cleared) or NULL to allocate. An IrMC client of 208/208
// bytes over sock; with linkShared 0 the object connects and disconnects the
// socket itself. Registers its enter and leave with itfMng (when given).
QEL_EXPORT McMsInfo *McMsInfo_new(void *obj, ItfMng *itfMng, Sock *sock, int linkShared);
QEL_EXPORT int McMsInfo_delete(McMsInfo *obj);
// Reads the device information unless it is loaded and force is 0: 0 or < 0.
QEL_EXPORT int McMsInfo_getAll(McMsInfo *obj, int force);
QEL_EXPORT MsInfo *McMsInfo_toMsInfo(McMsInfo *obj);

QEL_END_DECLS
