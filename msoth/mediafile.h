// Media file names: picture extensions and format codes, the folder of a
// picture kind, picture limit tables and vCard file names. Stands on the media
// records of msoth/msmedia.h.
#pragma once
#include "base/qelobj.h"
#include "msoth/msmedia.h"

QEL_BEGIN_DECLS

// 1 and *format (when not NULL) when the name ends in a picture extension,
// in any case: ".wbmp" 256, ".bmp" 512, ".jpg" and ".jpeg" 1024, ".gif" 2048,
// ".png" 8192. Else 0 and *format untouched.
QEL_EXPORT int MsLogo_isLogoFile(const char *name, int *format);
// Extension text (without the dot) of a picture format; "unknown" otherwise.
QEL_EXPORT const char *MsLogo_formatToName(int format);
// The folder of a picture kind from a NULL-ended folder list: the first entry
// for pictures (and any kind but photos), the second for photos (the first
// when the list has one). NULL for a NULL or empty list.
QEL_EXPORT const char *MsLogo_typeToDir(const char *const *dirs, int kind);
// Copies the rows of src whose kind is among the bits of kinds into dst, at
// most max of them; the number copied.
QEL_EXPORT int MsLogo_copyLimitTab(MsLogoLimit *dst, int max, const MsLogoLimit *src, int count, int kinds);
// The fields of a media store's selector, whichever record it is: an
// MsLogoItem for picture stores (isLogo 1), an MsToneItem for tone stores
// (kind then MSLOGO_KIND_PICTURE). NULL pointers and 0 for a NULL selector.
typedef struct MsMediaSel {
    char *name; // 128 bytes
    int32_t *format;
    int32_t *size;
    int32_t listInfoOnly;
    int32_t kind;
} MsMediaSel;
QEL_EXPORT MsMediaSel MsMedia_sel(void *sel, int isLogo);
// MsLogo_isLogoFile for picture stores, MsTone_isToneFile for tone stores.
QEL_EXPORT int MsMedia_isFile(const char *name, int isLogo, int *format);
// 1 when the name ends in ".vcf" in any case.
QEL_EXPORT int MsCard_isVcfFile(const char *name);

QEL_END_DECLS
