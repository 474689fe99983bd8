// Helpers for UCS-2 and UTF-16 texts held as bytes (two per unit, high byte
// first unless swapped). Stands on nothing.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Bytes before the first 0 unit, scanning unit by unit.
QEL_EXPORT int Ucs2Util_strlen(const void *ucs2);
// Swaps the two bytes of each of n units in place.
QEL_EXPORT void Ucs2Util_swap(void *units, int n);
// units of big-endian UTF-16 (units < 0: up to the first 0 unit, a 0 unit
// inside the count stays a 0 byte) as UTF-8 into out, terminated: a surrogate
// pair becomes one 4-byte character, a lone surrogate U+FFFD; a character is
// never cut. The bytes written.
QEL_EXPORT int Ucs2Util_toUtf8(const void *be, int units, char *out, int size);
// The same, a character of two or more bytes also leaving spare bytes unused
// behind it (the host's older UCS-2 reader kept one).
QEL_EXPORT int Ucs2Util_toUtf8Ext(const void *be, int units, char *out, int size, int spare);
// The UTF-8 form of c into out at pos when it and a terminator fit in size;
// its length, else 0.
QEL_EXPORT int Ucs2Util_putUtf8(unsigned long c, char *out, int pos, int size);

QEL_END_DECLS
