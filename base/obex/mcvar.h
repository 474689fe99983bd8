// McVar: what a handset build of the IrMC client and its information-log
// decoder does differently, as data a plug-in chooses by name. Stands on nothing.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct McVar {
    const char *name;
    // Bits an EMAIL field row with a HOME parameter gets in X-IRMC-FIELDS:
    // 0x1 (home) in most builds; 0x40 (no location) where the phone's home
    // address is its only one.
    int32_t emailHomeBits;
    // Log the object name of every level-4 PUT.
    int32_t logLevel4Name;
} McVar;

// The build of that name (case-blind); NULL or "" gives the standard build,
// an unknown name NULL.
QEL_EXPORT const McVar *McVar_get(const char *name);
QEL_EXPORT const McVar *McVar_std(void);

QEL_END_DECLS
