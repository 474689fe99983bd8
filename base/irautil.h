// Hex text of SMS PDU mode: pairs of hex characters to bytes and back.
// Stands on the C library.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Pairs of hex characters (each pair read as a base-16 number) into at most
// size - 1 bytes, a 0 byte after them; the byte count.
QEL_EXPORT int IraUtil_iraToBuf(const char *hex, void *out, int size);
// min(n, (size - 1) / 2) bytes as lower-case "%02x", terminated; the characters written.
QEL_EXPORT int IraUtil_bufToIra(const void *data, int n, char *hex, int size);

QEL_END_DECLS
