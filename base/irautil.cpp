// Hex text conversions. Stands on the C library.
#include "base/irautil.h"

#include <cstdint>
#include <cstdlib>

int IraUtil_iraToBuf(const char *hex, void *out, int size) {
    if (!hex || !out || size <= 0) return 0;
    uint8_t *o = static_cast<uint8_t *>(out);
    int w = 0;
    // Stops at the end of the text, at an odd trailing character, or once size - 1 bytes are
    // written, which leaves room for the 0 byte. Example: "0A1" with size 8 gives one byte 0x0A.
    for (int i = 0; hex[i] && hex[i + 1] && w < size - 1; i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        o[w++] = static_cast<uint8_t>(strtol(pair, nullptr, 16));
    }
    o[w] = 0;
    return w;
}

int IraUtil_bufToIra(const void *data, int n, char *hex, int size) {
    if (!hex || size <= 0) return 0;
    static const char kDigits[] = "0123456789abcdef";
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Two hex characters per byte plus the terminator: size 7 takes at most 3 bytes.
    int count = (size - 1) / 2;
    if (n < count) count = n;
    if (!p || count < 0) count = 0;
    for (int i = 0; i < count; ++i) {
        hex[i * 2] = kDigits[p[i] >> 4];
        hex[i * 2 + 1] = kDigits[p[i] & 0x0F];
    }
    hex[count * 2] = 0;
    return count * 2;
}
