// SmeTone: the Siemens ring-tone store (MsTone, interface 21): tone files in
// the phone's tone folder over OBEX. Stands on SmeMedia, ItfMng and the media records.
#pragma once
#include <stdint.h>
#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "handsets/siemens/core/smemedia.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"

QEL_BEGIN_DECLS

enum { SMETONE_MAGIC = 0x534D546E }; // "SMTn"

typedef struct SmeTone {
    uint32_t magic;
    int16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId;
    SmeMedia media;
    const MsToneInfo *toneInfo; // the caller's
    const char *const *dirs;    // the caller's folder names; the first is the tone folder
    int32_t refresh;
    int32_t count;
    MsToneItem pending;
    int32_t pendingOk;
    int32_t listing;
} SmeTone;

// toneInfo and dirs stay the caller's (static in the plug-ins). NULL when out
// of memory or without a tone folder.
QEL_EXPORT SmeTone *SmeTone_new(void *obj, ItfMng *itfMng, AtTe *atTe, const MsToneInfo *toneInfo,
                                const char *const *dirs, int keepConnId, int useSmeNames);
QEL_EXPORT void SmeTone_delete(SmeTone *tone);
// Kept for the plug-ins that call it; the store works the same either way.
QEL_EXPORT void SmeTone_fixX55Bug(SmeTone *tone);

QEL_END_DECLS
