// OthInfo: the phone information (interface 15) of AT phones: each operation
// takes the link through the interface manager and asks the phone. Stands on GmcTe and ItfMng.
#pragma once
#include <stdint.h>
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

struct AtTe;

enum { OTHINFO_MAGIC = 0x4F746849 }; // "OthI"

typedef struct OthInfo {
    uint32_t magic;
    uint16_t own;      // 1 when OthInfo_new allocated the object
    ItfMng *itfMng;    // may be NULL
    int32_t itfId;     // -1 without a manager
    struct AtTe *atTe; // not owned
    MsInfo info;       // the interface handed out for type 15
} OthInfo;

// Over the caller's memory (cleared first) or, with NULL, allocated.
QEL_EXPORT OthInfo *OthInfo_new(void *mem, ItfMng *itfMng, struct AtTe *atTe);
QEL_EXPORT void OthInfo_delete(OthInfo *obj);

QEL_END_DECLS
