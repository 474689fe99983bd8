// Helpers for 0-terminated UCS-2 texts held as bytes (two per unit).
// Stands on nothing.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Bytes before the first 0 unit, scanning unit by unit.
QEL_EXPORT int Ucs2Util_strlen(const void *ucs2);
// Swaps the two bytes of each of n units in place.
QEL_EXPORT void Ucs2Util_swap(void *units, int n);

QEL_END_DECLS
