// McInfo: a phone store's IrMC information log (info.log) decoded: record
// counts, access levels, anchor types and the field rows of X-IRMC-FIELDS.
// Stands on AbsFile, the IrMC client and line reader and the handset field record.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/obex/mcclt.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

// Access levels (bits of levels).
enum { MCINFO_LEVEL1 = 0x1, MCINFO_LEVEL2 = 0x2, MCINFO_LEVEL3 = 0x4, MCINFO_LEVEL4 = 0x8 };
// Anchor types (bits of anchorTypes).
enum { MCINFO_SAT_CC = 0x1, MCINFO_SAT_TS = 0x2 };

typedef struct McInfo {
    int32_t capacity;     // Maximum-Records; -1 when absent or "*"
    int32_t used;         // Total-Records; -1 when absent or "*"
    int32_t free;         // Free-Records; 0 when absent, -1 for "*"
    int32_t levels;       // from IEL
    VcfFieldInfo *fields; // room for maxFields rows
    int32_t maxFields;
    int32_t fieldCount;
    int32_t anchorTypes; // from SAT
} McInfo;

// Room for maxFields rows (none when 0 or less). NULL when out of memory.
QEL_EXPORT McInfo *McInfo_new(int maxFields);
QEL_EXPORT void McInfo_delete(McInfo *info);
// Decodes an info.log from src into info (its counts, levels and rows are
// replaced): 0, or an error of the source other than its end. Lines that do
// not follow the grammar are skipped; rows beyond maxFields are dropped.
QEL_EXPORT int McInfo_dec(McInfo *info, AbsFile *src);
// The same as a handset build reads it (NULL: the standard build).
QEL_EXPORT int McInfo_decVar(McInfo *info, AbsFile *src, const McVar *var);

// GETs the store's info.log (store 1 to 4) and decodes it into info as the
// client's handset build reads it.
QEL_EXPORT int McClt_getInfo(McClt *clt, int store, McInfo *info);

QEL_END_DECLS
