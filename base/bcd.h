// BCD semi-octets as GSM numbers carry them (first digit in the low nibble)
// and the swapped two-digit time-stamp bytes. Stands on nothing.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Per byte the low nibble, then the high one, each only when below 10 (a 0xF
// filler is skipped); at most size - 1 digits, terminated; the digit count.
QEL_EXPORT int Bcd_toDigits(char *out, int size, const void *data, int n);
// Digit pairs into bytes, the first digit in the low nibble; with fill set an
// odd count ends in a 0xF high nibble. At most size bytes; the bytes written.
QEL_EXPORT int Bcd_fromDigits(void *out, int size, const char *digits, int fill);
// (low nibble x 10) + high nibble.
QEL_EXPORT int Bcd_swapToInt(int byte);
// Units digit in the high nibble, tens digit in the low nibble.
QEL_EXPORT int Bcd_intToSwap(int value);

QEL_END_DECLS
