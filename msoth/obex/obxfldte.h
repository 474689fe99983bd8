// ObxFldTe: the file-folder interface MsFld (31) over OBEX folder browsing, with
// the hooks plug-ins adapt it by (name converters, rename, folder information).
// Stands on ObxClt, the folder clients, the listing decoder, MemBuf and ItfMng.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/obex/obxclt.h"
#include "base/obex/obxflddec.h"
#include "base/qelobj.h"
#include "msoth/msfld.h"

QEL_BEGIN_DECLS

enum {
    OBXFLDTE_MAGIC = 0x4F466C64, // "OFld"
    OBXFLDTE_TARGET = 64,        // longest Target value kept
    OBXFLDTE_NAME = 768,         // a converted whole name, terminator included
    OBXFLDTE_PART = 256,         // a converted path component
    OBXFLDTE_LISTMAX = 8 << 20,  // longest folder listing read (-201 beyond)
    OBXFLDTE_LISTBUF = 2048      // the listing buffer kept between listings
};

// Converts one name (UTF-8 of the suite to the phone's names or back) into
// dst of dstSize bytes; < 0 when it cannot.
typedef int (*ObxNameCvt)(const char *src, char *dst, int dstSize);
// Renames on the phone over the terminal's client; 0 or an error.
typedef int (*ObxRenHook)(ObxClt *obx, const char *from, const char *to);
// Fills the folder information of MsFld_getInfo; 0 or an error.
typedef int (*ObxInfoHook)(ObxClt *obx, int32_t *capacity, int32_t *used, int32_t *free, int32_t *items);

typedef struct ObxFldTe {
    uint32_t magic;
    int16_t own;
    ItfMng *itfMng;
    int32_t itfId; // -1 without an interface manager
    MsFld fld;
    ObxClt *obx;
    Sock *sock; // not owned
    int32_t linkShared;
    int32_t opened;
    uint8_t target[OBXFLDTE_TARGET];
    int32_t targetLen;
    int32_t keepConnId;
    AbsFile *listBuf;
    ObxFldDec *dec;
    char cvtBuf[OBXFLDTE_NAME];
    // A rename converts two paths: each has a buffer of its own.
    char renFrom[OBXFLDTE_NAME];
    char renTo[OBXFLDTE_NAME];
    ObxNameCvt toPhone;
    ObxNameCvt fromPhone;
    ObxInfoHook infoHook;
    ObxRenHook renHook;
    int32_t depth; // folders entered below the one the connection started in
} ObxFldTe;

// obj: caller memory (cleared) or NULL to allocate. target NULL: the Folder
// Browsing service. Registers its connect and disconnect as the enter and
// leave of itfMng (when given). NULL when out of memory.
QEL_EXPORT ObxFldTe *ObxFldTe_new(void *obj, ItfMng *itfMng, Sock *sock, int linkShared, int mru, int mtu,
                                  const void *target, int targetLen, int keepConnId);
QEL_EXPORT void ObxFldTe_delete(ObxFldTe *fld);
QEL_EXPORT MsFld *ObxFldTe_toMsFld(ObxFldTe *fld);
QEL_EXPORT ObxClt *ObxFldTe_getObx(ObxFldTe *fld);
QEL_EXPORT void ObxFldTe_setNameCvt(ObxFldTe *fld, ObxNameCvt toPhone, ObxNameCvt fromPhone);
QEL_EXPORT ObxFldTe *ObxFldTe_setRen(ObxFldTe *fld, ObxRenHook renHook);
QEL_EXPORT ObxFldTe *ObxFldTe_setGetInfo(ObxFldTe *fld, ObxInfoHook infoHook);

QEL_END_DECLS
