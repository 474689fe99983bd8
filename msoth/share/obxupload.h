// Upload-only picture (22) and ring-tone (21) stores that push each object to a
// phone's OBEX inbox, as one record store over a const build row. Stands on ObxClt, MemBuf and ItfMng.
#pragma once
#include <stdint.h>

#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/obex/obxclt.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"

QEL_BEGIN_DECLS

enum { OBXUPLOAD_MAGIC = 0x4F625570 }; // "ObUp"

// What one brand's inbox store does differently.
typedef struct ObxUploadBuild {
    int32_t kind;         // MSITF_TONE or MSITF_LOGO
    int32_t bufSize;      // first size of the write buffer, doubled as it grows
    const char *toneName; // name of a tone sent without one; NULL: "unknown." + the format's name
    int32_t listResult;   // what listBeg answers: 0 (an empty store) or ERR_NOTSUPP
} ObxUploadBuild;

// Ericsson's picture and tone uploads (32 KiB buffer, tones "unknown.mid",
// no listing) and the generic inbox stores (64 KiB, names by format, an empty
// listing).
extern const ObxUploadBuild ObxUploadBuild_eriLogo;
extern const ObxUploadBuild ObxUploadBuild_eriTone;
extern const ObxUploadBuild ObxUploadBuild_putLogo;
extern const ObxUploadBuild ObxUploadBuild_putTone;

// The most content one upload collects; a larger write answers ERR_FULL.
enum { OBXUPLOAD_MAX = 16 * 1024 * 1024 };

typedef struct ObxUpload {
    uint32_t magic;
    uint16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId; // -1 without a manager
    const ObxUploadBuild *build;
    MsLogoInfo logoInfo; // kind 22: kinds 1 and the caller's limit table (not owned)
    MsToneInfo toneInfo; // kind 21
    ObxClt *obx;         // while open
    Sock *sock;          // the link the OBEX connection runs on (not owned)
    Sock *preSock;       // disconnected while the store is open, or NULL (not owned)
    uint16_t mru, mtu;
    int32_t open;
    char name[256]; // the object being written
    AbsFile *buf;   // its content
} ObxUpload;

// obj: caller memory (cleared) or NULL to allocate. sock must be given;
// mru/mtu 0 or less: 208. Registers with itfMng (may be NULL) with the OBEX
// connection's open as enter and its close as leave. NULL when out of memory,
// without a socket or build, or when the manager is full.
ObxUpload *ObxUpload_new(void *obj, const ObxUploadBuild *build, ItfMng *itfMng, Sock *sock, Sock *preSock,
                         int mru, int mtu);
// Closes the OBEX connection when open, then frees.
void ObxUpload_delete(ObxUpload *obj);
MsRecItf *ObxUpload_toItf(ObxUpload *obj);
// The picture store's limit table (kept, not copied) and the tone store's formats.
void ObxUpload_setLogoLimits(ObxUpload *obj, const MsLogoLimit *limits, int count);
void ObxUpload_setToneInfo(ObxUpload *obj, const MsToneInfo *info);

// The generic inbox store of kind 21 or 22 (ObxUploadBuild_putTone/putLogo);
// NULL for another kind.
typedef ObxUpload ObxPutStore;
ObxPutStore *ObxPutStore_new(void *obj, ItfMng *itfMng, int kind, Sock *sock, Sock *preSock, int mru, int mtu);
void ObxPutStore_delete(ObxPutStore *obj);
MsRecItf *ObxPutStore_toItf(ObxPutStore *obj);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(ObxUpload, itf) == 8, "the interface block follows the object header");
#endif
