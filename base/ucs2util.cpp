// UCS-2 length, byte swapping and UTF-16 to UTF-8. Stands on nothing.
#include "base/ucs2util.h"

#include <cstdint>

// Counts bytes, not units, so the result is always even: {0, 'A', 0, 0} gives 2.
int Ucs2Util_strlen(const void *ucs2) {
    if (!ucs2) return 0;
    const uint8_t *p = static_cast<const uint8_t *>(ucs2);
    int n = 0;
    while (p[n] || p[n + 1]) n += 2;
    return n;
}

void Ucs2Util_swap(void *units, int n) {
    uint8_t *p = static_cast<uint8_t *>(units);
    // The null check sits in the loop condition, so a null pointer, like n <= 0, swaps nothing.
    for (int i = 0; p && i < n; ++i) {
        uint8_t t = p[2 * i];
        p[2 * i] = p[2 * i + 1];
        p[2 * i + 1] = t;
    }
}

int Ucs2Util_putUtf8(unsigned long c, char *out, int pos, int size) {
    char b[4];
    int n;
    if (c < 0x80) {
        b[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        b[0] = static_cast<char>(0xC0 | (c >> 6));
        b[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (c >> 12));
        b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (c >> 18));
        b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    // One byte stays free for the terminator. With size 4, pos 1 and n 3, the check finds 4 > 3
    // and returns 0 without writing anything.
    if (pos + n > size - 1) return 0;
    for (int i = 0; i < n; ++i) out[pos + i] = b[i];
    return n;
}

int Ucs2Util_toUtf8(const void *be, int units, char *out, int size) {
    return Ucs2Util_toUtf8Ext(be, units, out, size, 0);
}

int Ucs2Util_toUtf8Ext(const void *be, int units, char *out, int size, int spare) {
    if (!out || size <= 0) return 0;
    const uint8_t *in = static_cast<const uint8_t *>(be);
    if (!in)
        units = 0;
    else if (units < 0)
        units = Ucs2Util_strlen(in) / 2;
    int pos = 0;
    for (int i = 0; i < units; ++i) {
        // The high byte comes first, as in big-endian order.
        uint32_t c = (in[2 * i] << 8) | in[2 * i + 1];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            uint32_t lo = (in[2 * i + 2] << 8) | in[2 * i + 3];
            if (lo >= 0xDC00 && lo < 0xE000) {
                // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low
                // unit is consumed here.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        // A high surrogate without a valid low unit, or a low one on its own, reaches this line
        // and becomes U+FFFD.
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        // Only characters of two or more bytes see size reduced by spare. ASCII may use the whole
        // buffer.
        int w = Ucs2Util_putUtf8(c, out, pos, c < 0x80 ? size : size - spare);
        // Stops at the first character that does not fit, so no character is written in part.
        if (!w) break;
        pos += w;
    }
    out[pos] = 0;
    return pos;
}
