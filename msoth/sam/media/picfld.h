// PicFld: the picture folder (interface 31) of the Samsung AT-command phones:
// a flat, read-only folder of the photos the phone took, listed with +UPLL and
// fetched with +UPLU. Stands on the AT terminal, MemBuf, ItfMng and the photo transfer.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/msfld.h"

QEL_BEGIN_DECLS

struct AtTe;

enum { PICFLD_MAGIC = 0x50696346 };

// How a phone writes a photo's date.
enum {
    PICFLD_DATE_DMY = 0, // day/month/year hour:minute
    PICFLD_DATE_YMD = 1  // year/month/day hour:minute:second
};

typedef struct PicFld {
    uint32_t magic;
    uint16_t own;
    MsFld fld;
    ItfMng *itfMng;
    int32_t itfId;     // -1 without a manager
    struct AtTe *atTe; // not owned
    char cwd[256];     // "/": the folder has no subfolders
    AbsFile *fileBuf;  // the last photo fetched; NULL before the first fetch
    char line[512];
    int32_t lineLen;
    int32_t dateOrder; // PICFLD_DATE_*
    void *photos;      // photo index -> file name (".jpg" included), ascending
} PicFld;

// Over the caller's memory (cleared first) or, with NULL, allocated.
QEL_EXPORT PicFld *PicFld_new(void *mem, ItfMng *itfMng, struct AtTe *atTe);
QEL_EXPORT void PicFld_delete(PicFld *fld);
QEL_EXPORT void PicFld_setDateOrder(PicFld *fld, int order);
QEL_EXPORT MsFld *PicFld_toMsFld(PicFld *fld);

QEL_END_DECLS
