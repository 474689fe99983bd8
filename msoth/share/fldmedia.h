// FldMedia: ring tones (MsTone, 21) or pictures (MsLogo, 22) that a phone keeps
// as plain files in fixed folders, as a record store over any file folder.
// Stands on MsFld, MemBuf, BnfLex, the media name helpers and ItfMng.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"

QEL_BEGIN_DECLS

enum { FLDMEDIA_MAGIC = 0x466C4D64 }; // "FlMd"

// Fills *dirList with the folder list (NULL-ended, kept by the provider) for
// phones whose folders are only known once connected; 0 or an error.
typedef int (*FldMediaDirCb)(void *ctx, MsFld *fld, const char *const **dirList);

typedef struct FldMedia {
    uint32_t magic;
    uint16_t own;
    MsRecItf baseItf;
    int32_t kind;               // MSITF_TONE or MSITF_LOGO
    const void *formatRecord;   // MsToneInfo (21) or MsLogoInfo (22), the caller's
    ItfMng *itfMng;
    int32_t itfId;              // -1 without a manager
    int32_t linkId;             // what ItfMng_exec takes: the folder's own registration when it has one
    int32_t dirty;              // 1: the cache is read again before the next listing
    MsFld *fld;                 // not owned
    AbsFile *listCache;         // whole MsFldItem records of the media files
    const char *const *dirList; // tones: the tone folder first; pictures: by MsLogo_typeToDir
    int32_t count;
    int32_t infoOnly;
    void *dirCallbackCtx;
    FldMediaDirCb dirCallback;
    int32_t logDir; // logs "the dir is" on every walk (SiemensX65)
} FldMedia;

// obj: caller memory (cleared) or NULL to allocate. kind 21 or 22; itfMng may
// be NULL (then no operation changes the link's owner); dirList may be NULL
// when a folder-list provider is set before the first operation. Registers
// without enter and leave. NULL when out of memory or the manager is full.
FldMedia *FldMedia_new(void *obj, ItfMng *itfMng, MsFld *fld, int kind, const void *formatRecord,
                       const char *const *dirList);
void FldMedia_delete(FldMedia *obj);
// The interface block MsPlug_getItf hands out.
MsRecItf *FldMedia_toItf(FldMedia *obj);
void FldMedia_setDirCallback(FldMedia *obj, void *ctx, FldMediaDirCb callback);
// 1: log "the dir is: %s. " each time the store goes to its folder.
void FldMedia_ctrlDirLog(FldMedia *obj, int on);

QEL_END_DECLS
