// The Internet checksum of RFC 1071, plain and with a TCP/UDP pseudo header.
// Stands on the log.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// 16-bit words summed in host (little-endian) order; store the result the same
// way. Logs the unfolded sum.
QEL_EXPORT uint16_t Inet_cksum(const void *data, int n);
// With a 12-byte pseudo header in front: source and destination (4 bytes each,
// as stored), a zero byte, the protocol, n as a big-endian 16-bit value.
QEL_EXPORT uint16_t Inet_cksumPseudo(const void *data, int n, uint32_t src, uint32_t dst, int protocol);

QEL_END_DECLS
