// Bounded text buffer: formatted appends that never pass its end, and the hex
// dump forms the trace and protocol logs use. Stands on the heap and vsnprintf.
#include "base/txtbuf.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char kHex[] = "0123456789abcdef";

// Writes two lowercase hex digits, high nibble first, so 0xA5 becomes "a5".
inline char *hex2(char *p, unsigned char b) {
    p[0] = kHex[b >> 4];
    p[1] = kHex[b & 15];
    return p + 2;
}

// Counts the bytes from length to size, including the one the terminator needs.
int freeBytes(const TxtBuf *tb) { return tb->size - tb->length; }

// Dump form into p (which has room for 3n + 1 bytes); the characters written.
int dumpInto(char *p, const void *data, int n) {
    const unsigned char *d = static_cast<const unsigned char *>(data);
    char *start = p;
    for (int i = 0; i < n; i++) {
        p = hex2(p, d[i]);
        *p++ = (i + 1) % 16 == 0 ? '\n' : ' ';
    }
    // A 16-byte dump already ends in '\n' from the loop, so nothing is added; 2 bytes give "00 01
    // \n", which is 7 characters, or 3n + 1.
    if (n % 16) *p++ = '\n';
    *p = 0;
    return static_cast<int>(p - start);
}
} // namespace

// A size below 1 is refused, because text[0] must hold the terminator.
TxtBuf *TxtBuf_new(char *buffer, int size) {
    if (size < 1) return nullptr;
    TxtBuf *tb = static_cast<TxtBuf *>(calloc(1, sizeof(TxtBuf)));
    if (!tb) return nullptr;
    tb->text = buffer;
    if (!buffer) {
        tb->text = static_cast<char *>(malloc(size));
        if (!tb->text) {
            free(tb);
            return nullptr;
        }
        tb->owned = 1;
    }
    tb->size = size;
    // Starts as empty text, with length 0 from calloc.
    tb->text[0] = 0;
    return tb;
}

void TxtBuf_delete(TxtBuf *tb) {
    if (!tb) return;
    if (tb->owned) free(tb->text);
    free(tb);
}

int TxtBuf_vprintf(TxtBuf *tb, const char *fmt, va_list ap) {
    // Refuses when fewer than 512 bytes are free, even if the text would fit, and appends nothing.
    if (freeBytes(tb) < 512) return -1;
    int n = vsnprintf(tb->text + tb->length, freeBytes(tb), fmt, ap);
    if (n < 0) return n;
    // A text cut at the buffer's end counts only what was stored.
    if (n >= freeBytes(tb)) n = freeBytes(tb) - 1;
    tb->length += n;
    return n;
}

int TxtBuf_printf(TxtBuf *tb, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = TxtBuf_vprintf(tb, fmt, ap);
    va_end(ap);
    return n;
}

int TxtBuf_hexDump(TxtBuf *tb, const void *data, int n) {
    // The dump takes 3n characters plus at most one newline and the terminator, so 3n + 2 free
    // bytes always suffice.
    if (n < 0 || freeBytes(tb) < 3 * n + 2) return 0;
    tb->length += dumpInto(tb->text + tb->length, data, n);
    return n;
}

int TxtBuf_hexDumpTo(char *buf, int size, const void *data, int n) {
    if (n < 0 || size < 3 * n + 2) return 0;
    return dumpInto(buf, data, n);
}

int TxtBuf_hexLine(TxtBuf *tb, const void *data, int n) {
    // Needs 2n digits, a newline and a terminator, and requires 18 bytes of room beyond the
    // digits.
    if (n < 0 || freeBytes(tb) < 2 * n + 18) return 0;
    const unsigned char *d = static_cast<const unsigned char *>(data);
    char *p = tb->text + tb->length;
    for (int i = 0; i < n; i++) p = hex2(p, d[i]);
    *p++ = '\n';
    *p = 0;
    // Length is recomputed from p, which points at the new terminator.
    tb->length = static_cast<int>(p - tb->text);
    return n;
}

int TxtBuf_hexLineSp(TxtBuf *tb, const void *data, int n) {
    // n of 0 is refused because p[-1] would fall before the line. The last space becomes the
    // newline, so {1, 2} gives "01 02\n".
    if (n <= 0 || freeBytes(tb) < 3 * n + 18) return 0;
    const unsigned char *d = static_cast<const unsigned char *>(data);
    char *p = tb->text + tb->length;
    for (int i = 0; i < n; i++) {
        p = hex2(p, d[i]);
        *p++ = ' ';
    }
    p[-1] = '\n';
    *p = 0;
    tb->length = static_cast<int>(p - tb->text);
    return n;
}
