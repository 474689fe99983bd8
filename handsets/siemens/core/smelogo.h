// SmeLogo: the Siemens picture store (MsLogo, interface 22): picture files in
// the phone's picture and photo folders over OBEX, and the operator and
// start-up logos as binary objects "bmp" 0 and 2. Stands on SmeMedia, SmeBin,
// ItfMng and the media records.
#pragma once
#include <stdint.h>
#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "handsets/siemens/core/smemedia.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"

QEL_BEGIN_DECLS

enum {
    SMELOGO_MAGIC = 0x534D4C67, // "SMLg"
    SMELOGO_KIND_PIC = 1,       // files in the picture folder
    SMELOGO_KIND_PHOTO = 16,    // files in the photo folder
    SMELOGO_KIND_BIN0 = 0x20,   // binary object "bmp" 0
    SMELOGO_KIND_BIN2 = 0x02,   // binary object "bmp" 2
    SMELOGO_LIMITS = 8,
    SMELOGO_DIR = 128
};

typedef struct SmeLogo {
    uint32_t magic;
    int16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId;
    SmeMedia media;
    int32_t useFolders;
    int32_t probeBin;
    const MsLogoLimit *srcLimits;
    int32_t srcCount;
    MsLogoLimit limits[SMELOGO_LIMITS];
    int32_t limitCount;
    int32_t kindsKnown;
    int32_t kinds;
    int32_t refresh[2]; // kind 1, kind 16: count again before reporting
    int32_t count[2];
    char normDir[SMELOGO_DIR]; // "" none
    char photoDir[SMELOGO_DIR];
    int32_t normSet; // set by the plug-in
    int32_t photoSet;
    MsLogoItem pending;
    int32_t pendingOk;
} SmeLogo;

// limits: the plug-in's rows (kept by address; the rows of the kinds found are
// copied). NULL when out of memory.
QEL_EXPORT SmeLogo *SmeLogo_new(void *obj, ItfMng *itfMng, AtTe *atTe, const MsLogoLimit *limits, int limitCount,
                                int useFolders, int probeBin, int keepConnId, int useSmeNames);
QEL_EXPORT void SmeLogo_delete(SmeLogo *logo);
// on 1: dir (NULL or "" none) becomes the folder, returned; on 0: forgotten, NULL.
QEL_EXPORT const char *SmeLogo_setNorm(SmeLogo *logo, int on, const char *dir);
QEL_EXPORT const char *SmeLogo_setPhoto(SmeLogo *logo, int on, const char *dir);
// Kept for the plug-ins that call it; the store works the same either way.
QEL_EXPORT void SmeLogo_fixX55Bug(SmeLogo *logo);

QEL_END_DECLS
