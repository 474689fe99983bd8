// UCS-2 length and byte swapping. Stands on nothing.
#include "base/ucs2util.h"

#include <cstdint>

int Ucs2Util_strlen(const void *ucs2) {
    if (!ucs2) return 0;
    const uint8_t *p = static_cast<const uint8_t *>(ucs2);
    int n = 0;
    while (p[n] || p[n + 1]) n += 2;
    return n;
}

void Ucs2Util_swap(void *units, int n) {
    uint8_t *p = static_cast<uint8_t *>(units);
    for (int i = 0; p && i < n; ++i) {
        uint8_t t = p[2 * i];
        p[2 * i] = p[2 * i + 1];
        p[2 * i + 1] = t;
    }
}
