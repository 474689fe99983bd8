// FCS-16 with the table chosen process-wide: the static one unless a heap copy
// was asked for. Stands on the heap.
#include "base/crc16.h"

#include <cstdlib>
#include <cstring>

namespace {
struct Table {
    uint16_t v[256];
    Table() {
        for (unsigned b = 0; b < 256; ++b) {
            unsigned x = b;
            // Each entry is eight right shifts of its index, with 0x8408 xored in after every
            // shift that drops a 1 bit.
            for (int i = 0; i < 8; ++i) x = (x & 1) ? (x >> 1) ^ 0x8408 : x >> 1;
            v[b] = static_cast<uint16_t>(x);
        }
    }
};
const Table kTable;
uint16_t *g_heap = nullptr;
// Both FCS functions read through this pointer; the heap copy holds the same values, so switching
// tables never changes a result.
const uint16_t *g_table = kTable.v;
} // namespace

int Crc16_init(int mode) {
    if (mode == 1) {
        // A heap copy is made only once and kept across repeated mode-1 calls; if malloc fails,
        // the current table stays in use and -2 is returned.
        if (!g_heap) {
            g_heap = static_cast<uint16_t *>(malloc(sizeof kTable.v));
            if (!g_heap) return -2;
            memcpy(g_heap, kTable.v, sizeof kTable.v);
        }
        g_table = g_heap;
    } else {
        g_table = kTable.v;
    }
    return 0;
}

void Crc16_cleanup(void) {
    // The pointer goes back to the static table before the copy is freed, so later FCS calls never
    // read through it.
    g_table = kTable.v;
    free(g_heap);
    g_heap = nullptr;
}

uint16_t Crc16_fcsByte(uint16_t fcs, int byte) {
    // The low byte of fcs xored with the input selects the entry, and the high byte shifted down
    // is folded into it.
    return static_cast<uint16_t>((fcs >> 8) ^ g_table[(fcs ^ byte) & 0xFF]);
}

uint16_t Crc16_fcsBuf(uint16_t fcs, const void *data, int n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (int i = 0; i < n; ++i) fcs = static_cast<uint16_t>((fcs >> 8) ^ g_table[(fcs ^ p[i]) & 0xFF]);
    return fcs;
}
