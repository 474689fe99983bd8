// MediaStore: the ring-tone (21) and picture (22) stores of the Samsung
// AT-command phones over +MELR/+MELW, +IMGR/+IMGW and the photo commands
// +UPLL/+UPLU, with each phone build's differences as data. Stands on the AT
// terminal, MemBuf streams, CRC-32 and the photo transfer.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"

QEL_BEGIN_DECLS

struct AtTe;

// What one phone build does its own way.
typedef struct MediaVar {
    const char *name;          // build name, "SamsungP408", ...
    int32_t fullModelCodes;    // 1: model codes 1, 2, 4, 5, 6; 0: only 1 and 2
    int32_t toneFormatsByCode; // 1: tone formats 6 on code 4, else 4; 0: always 4
    int32_t toneOpSupp;        // 0: 131 on code 2, else 130; else this value
    int32_t picKinds;          // 0: kinds 1 on code 4, else 17; else this value
    int32_t picOpSupp;         // 0: 159 on codes 2, 4, 5, 6, else 130; else this value
    int32_t uploadPause;       // ms after every uploaded piece
    int32_t refuseWbmp;        // a picture of format 256 is refused before anything is sent
    int32_t slotErrExtraLine;  // the slot query reads one more line after a refused slot
} MediaVar;

// The build by name; NULL for an unknown one. The reference build is "SamsungP408".
QEL_EXPORT const MediaVar *MediaVar_get(const char *name);

enum { MEDIASTORE_MAGIC = 0x4D646153, MEDIA_SLOTS = 25, MEDIA_PIECE = 512 };

enum { MEDIASTORE_TONE = 1, MEDIASTORE_PICTURE = 2 };

typedef struct MediaStore {
    uint32_t magic;
    uint16_t own;
    int16_t kind; // MEDIASTORE_TONE or MEDIASTORE_PICTURE
    MsRecItf itf;
    void *obj;         // the media object (owned)
    AbsFile *readBuf;  // content of the item listed or read; NULL when none
    AbsFile *writeBuf; // content being written; NULL before the first writeBeg
    // A copy of the selector given to writeBeg: the caller's record need not
    // outlive the call.
    union {
        MsToneItem tone;
        MsLogoItem logo;
    } writeSel;
    int32_t writeIndex; // -1: a new item
} MediaStore;

// Over the caller's memory (cleared first) or, with NULL, allocated. kind 1
// ring tones, any other kind pictures with the limit table (not copied; it
// must stay valid, a static table).
QEL_EXPORT MediaStore *MediaStore_new(void *mem, int kind, struct AtTe *atTe, const MsLogoLimit *limits,
                                      int limitCount);
QEL_EXPORT void MediaStore_delete(MediaStore *store);
// The build (NULL: the reference build); set before the identity.
QEL_EXPORT void MediaStore_setVariant(MediaStore *store, const MediaVar *var);
// The phone's identity (each text cut to 31 characters); derives the model code.
QEL_EXPORT void MediaStore_setIdentity(MediaStore *store, const char *man, const char *model, const char *modelId);
QEL_EXPORT int MediaStore_getModelCode(MediaStore *store);
QEL_EXPORT MsRecItf *MediaStore_toItf(MediaStore *store);

QEL_END_DECLS
