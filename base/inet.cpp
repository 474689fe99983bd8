// One's-complement sum over little-endian words with the carries folded back.
// Stands on the log.
#include "base/inet.h"

#include <cstring>

#include "base/stdout.h"

namespace {
uint32_t sum(uint32_t acc, const uint8_t *p, int n) {
    int i = 0;
    for (; i + 1 < n; i += 2) {
        acc += p[i] | (p[i + 1] << 8);
        // Long buffers: fold early so the 32-bit sum cannot wrap.
        if (acc & 0x80000000u) acc = (acc & 0xFFFF) + (acc >> 16);
    }
    if (i < n) acc += p[i];
    return acc;
}

uint16_t finish(uint32_t acc) {
    Stdout_printf("inetfcs: %08x\n", acc);
    while (acc >> 16) acc = (acc & 0xFFFF) + (acc >> 16);
    return static_cast<uint16_t>(~acc);
}
} // namespace

uint16_t Inet_cksum(const void *data, int n) {
    if (!data || n < 0) n = 0;
    return finish(sum(0, static_cast<const uint8_t *>(data), n));
}

uint16_t Inet_cksumPseudo(const void *data, int n, uint32_t src, uint32_t dst, int protocol) {
    if (!data || n < 0) n = 0;
    uint8_t ph[12];
    memcpy(ph, &src, 4);
    memcpy(ph + 4, &dst, 4);
    ph[8] = 0;
    ph[9] = static_cast<uint8_t>(protocol);
    ph[10] = static_cast<uint8_t>(n >> 8);
    ph[11] = static_cast<uint8_t>(n);
    return finish(sum(sum(0, ph, 12), static_cast<const uint8_t *>(data), n));
}
