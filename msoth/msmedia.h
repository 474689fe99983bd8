// MsTone (interface 21) and MsLogo (interface 22): the selectors, information
// and limit records that travel through ring-tone and picture stores, their
// format and kind codes, and the tone-name helpers. Stands on base/strutil.h.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "base/qelobj.h"
#include "base/strutil.h"

QEL_BEGIN_DECLS

// Tone format codes (MsToneItem.format, bits of MsToneInfo.formats).
enum {
    MSTONE_RTL = 1,  // ".rtl"
    MSTONE_MID = 2,  // ".mid"
    MSTONE_MMF = 4,  // ".mmf"
    MSTONE_IMY = 16, // ".imy"
    MSTONE_EDIT = 32 // ".edit"
};

// Picture format codes (MsLogoItem.format, MsLogoLimit.format): single bits
// from 256 up; msoth/mediafile.h maps them to and from file extensions.
enum {
    MSLOGO_FMT_WBMP = 256,
    MSLOGO_FMT_BMP = 512,
    MSLOGO_FMT_JPG = 1024,
    MSLOGO_FMT_GIF = 2048,
    MSLOGO_FMT_PNG = 8192
};

// Picture kinds (MsLogoItem.kind, bits of MsLogoInfo.kinds).
enum {
    MSLOGO_KIND_PICTURE = 1, // numbered phone slots or the pictures folder
    MSLOGO_KIND_PHOTO = 16   // photos the phone took
};

// Selector of MsTone.
typedef struct MsToneItem {
    int32_t format;
    char name[128]; // file name with extension, NUL-terminated
    int32_t size;
    int32_t listInfoOnly; // 1: a listing fills name, format and size only; 0: it opens the content too
} MsToneItem;

// Selector of MsLogo.
typedef struct MsLogoItem {
    int32_t kind;
    int32_t format;
    char name[128];
    int32_t size;
    int32_t listInfoOnly;
} MsLogoItem;

// getExtInfo of a tone store.
typedef struct MsToneInfo {
    int32_t formats;
    int32_t flag; // 1 in the Samsung AT tone store; nothing reads it
} MsToneInfo;

// One row of a picture limit table.
typedef struct MsLogoLimit {
    int32_t kind;
    int32_t format; // OR of the accepted picture formats
    int32_t flag;
    int32_t bitsPerPixel;
    int32_t width;
    int32_t height;
    int32_t reserved;
} MsLogoLimit;

// getExtInfo of a picture store; limits stays owned by the store.
typedef struct MsLogoInfo {
    int32_t kinds;
    const MsLogoLimit *limits;
    int32_t limitCount;
    int32_t defLimit[4];
} MsLogoInfo;

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(MsToneItem) == 140, "MsToneItem record");
static_assert(offsetof(MsToneItem, name) == 4 && offsetof(MsToneItem, size) == 132, "MsToneItem fields");
static_assert(offsetof(MsToneItem, listInfoOnly) == 136, "MsToneItem listInfoOnly");
static_assert(sizeof(MsLogoItem) == 144, "MsLogoItem record");
static_assert(offsetof(MsLogoItem, format) == 4 && offsetof(MsLogoItem, name) == 8, "MsLogoItem head");
static_assert(offsetof(MsLogoItem, size) == 136 && offsetof(MsLogoItem, listInfoOnly) == 140, "MsLogoItem tail");
static_assert(sizeof(MsToneInfo) == 8, "MsToneInfo is two 32-bit words");
static_assert(sizeof(MsLogoLimit) == 28, "MsLogoLimit is seven 32-bit words");
static_assert(offsetof(MsLogoInfo, limits) == sizeof(void *), "MsLogoInfo limits");
static_assert(offsetof(MsLogoInfo, limitCount) == 2 * sizeof(void *), "MsLogoInfo limitCount");
static_assert(offsetof(MsLogoInfo, defLimit) == 2 * sizeof(void *) + 4, "MsLogoInfo defLimit");
#endif

// 1 and *format (when format is not NULL) when the first occurrence of a tone
// extension, tried in the order below and in any case, ends the name; else 0
// and *format untouched. "x.mid.mid" is no tone file: its first ".mid" does
// not end the name.
static inline int MsTone_isToneFile(const char *name, int *format) {
    static const struct {
        const char *ext;
        int code;
    } exts[] = {
        {".rtl", MSTONE_RTL}, {".mid", MSTONE_MID}, {".imy", MSTONE_IMY}, {".mmf", MSTONE_MMF}, {".edit", MSTONE_EDIT}};
    if (!name) return 0;
    size_t len = 0;
    while (name[len]) len++;
    if (len <= 3) return 0;
    for (size_t i = 0; i < sizeof exts / sizeof exts[0]; i++) {
        const char *hit = StrUtil_stristr(name, exts[i].ext);
        size_t extLen = 0;
        while (exts[i].ext[extLen]) extLen++;
        if (hit && hit + extLen == name + len) {
            if (format) *format = exts[i].code;
            return 1;
        }
    }
    return 0;
}

// Static name of a tone format: 1 "rtx", 2 "mid", 16 "imy", else "unknown".
static inline const char *MsTone_formatToName(int format) {
    switch (format) {
    case MSTONE_RTL: return "rtx";
    case MSTONE_MID: return "mid";
    case MSTONE_IMY: return "imy";
    default: return "unknown";
    }
}
