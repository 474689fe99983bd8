// Semi-octet packing in both directions. Stands on nothing.
#include "base/bcd.h"

int Bcd_toDigits(char *out, int size, const void *data, int n) {
    if (!out || size <= 0) return 0;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    int w = 0;
    // Stops after n bytes or at size - 1 digits, which keeps room for the terminator; a NULL data
    // pointer yields an empty string.
    for (int i = 0; p && i < n && w < size - 1; ++i) {
        int lo = p[i] & 0x0F, hi = p[i] >> 4;
        if (lo < 10) out[w++] = static_cast<char>('0' + lo);
        // The limit is checked again because the low nibble may just have filled the output; size
        // 3 on 0x21 0xF3 stops at 12.
        if (hi < 10 && w < size - 1) out[w++] = static_cast<char>('0' + hi);
    }
    out[w] = 0;
    return w;
}

int Bcd_fromDigits(void *out, int size, const char *digits, int fill) {
    if (!out || !digits) return 0;
    uint8_t *o = static_cast<uint8_t *>(out);
    int w = 0;
    for (int i = 0; digits[i] && w < size; i += 2) {
        int lo = (digits[i] - '0') & 0x0F;
        int hi;
        if (digits[i + 1])
            hi = digits[i + 1] & 0x0F;
        else
            hi = fill ? 0x0F : 0;
        o[w++] = static_cast<uint8_t>(hi << 4 | lo);
        // Without this stop, i += 2 would step past the terminator of an odd count. For 12345, the
        // last pair is 5 and the terminator.
        if (!digits[i + 1]) break;
    }
    return w;
}

int Bcd_swapToInt(int byte) { return (byte & 0x0F) * 10 + ((byte >> 4) & 0x0F); }

// For 34: (4 << 4) | 3 = 0x43. For 123, only the last two digits remain, which gives 0x32.
int Bcd_intToSwap(int value) { return ((value % 10) << 4) | ((value / 10) % 10); }
