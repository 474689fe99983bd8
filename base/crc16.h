// The PPP frame check sequence FCS-16 of RFC 1662 (reflected polynomial
// 0x8408), table driven. Stands on the heap for the optional table copy.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

enum { CRC16_INITFCS = 0xFFFF, CRC16_GOODFCS = 0xF0B8 };

// Mode 1 switches to a heap copy of the table, any other mode to the static one.
QEL_EXPORT int Crc16_init(int mode);
// Frees the heap copy (the static table stays in use).
QEL_EXPORT void Crc16_cleanup(void);
QEL_EXPORT uint16_t Crc16_fcsByte(uint16_t fcs, int byte);
// Callers start at 0xFFFF and send the complement of the result, low byte first.
QEL_EXPORT uint16_t Crc16_fcsBuf(uint16_t fcs, const void *data, int n);

QEL_END_DECLS
