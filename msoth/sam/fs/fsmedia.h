// FsTone (MsTone, interface 21) and FsLogo (MsLogo, interface 22): ring tones
// and pictures kept as files in fixed folders of the phone's file system,
// reached through its file folder (the E700 family's, the Motorola E365's).
// Stands on MsFld, MemBuf, the media records and ItfMng.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"
#include "msoth/msfld.h"
#include "msoth/msmedia.h"

QEL_BEGIN_DECLS

enum { FSTONE_MAGIC = 0x4673546E, FSLOGO_MAGIC = 0x46734C67 }; // "FsTn", "FsLg"

// How a phone treats the files of its media folders: one row of data per
// phone family (the E700 family's unless FsMedia_setRules says otherwise).
typedef struct FsMediaRules {
    int32_t opSupp;        // the bits getOpSupp reports
    int32_t replaceOnly;   // 1: writeBeg replaces (insert set: -94); 0: it only inserts (insert clear: -94)
    int32_t defaultFormat; // pictures: the format of files without a picture extension (0: not listed)
    int32_t photosReadOnly; // 1: kind 16 takes no uploads (-9)
    int32_t rowInfoBadKind; // pictures: getRowInfo's answer for a kind other than 1 and 16
} FsMediaRules;

// One store; FsTone and FsLogo share the shape.
typedef struct FsMedia {
    uint32_t magic;
    uint16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId; // -1 without a manager
    MsFld *fld;    // the family's folder, not owned
    int32_t dirty; // 1: the cached listing must be read again
    AbsFile *list; // cached listing: whole MsFldItem records
    int32_t count;
    int32_t listInfoOnly;
    int32_t listing;           // 1 while a listing runs
    const char *const *dirs;   // tones: the tone folder; pictures: kind 1's, kind 16's, NULL
    MsToneInfo info;           // tones
    const MsLogoLimit *limits; // pictures
    int32_t limitCount;
    const FsMediaRules *rules; // never NULL
} FsMedia;
typedef FsMedia FsTone;
typedef FsMedia FsLogo;

// The stores' folders, in UTF-8 as every MsFld name; utf8Names picks the
// local-language spelling of the phones that use it.
const char *const *FsTone_dirs(int utf8Names);
const char *const *FsLogo_dirs(int utf8Names);
// {formats 22 (".mid", ".mmf", ".imy"), flag 0}.
const MsToneInfo *FsTone_info(void);
// Two rows: kind 1 {12032, 1, 16, 128, 127} and kind 16 {1024, 1, 16, 160, 120}.
const MsLogoLimit *FsLogo_limits(int *count);

// Over the caller's memory (cleared) or, with NULL, allocated. Register with
// itfMng (when given) without enter and leave operations.
FsTone *FsTone_new(void *mem, ItfMng *itfMng, MsFld *fld, const MsToneInfo *info, const char *const *dirs);
FsLogo *FsLogo_new(void *mem, ItfMng *itfMng, MsFld *fld, const MsLogoLimit *limits, int limitCount,
                   const char *const *dirs);
// Another family's rules (the row stays the caller's; NULL: the E700 family's).
void FsMedia_setRules(FsMedia *store, const FsMediaRules *rules);
void FsTone_delete(FsTone *store);
void FsLogo_delete(FsLogo *store);
MsRecItf *FsTone_toItf(FsTone *store);
MsRecItf *FsLogo_toItf(FsLogo *store);

QEL_END_DECLS
