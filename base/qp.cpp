// Quoted-printable decoding in place or into a copy. Stands on the heap.
#include "base/qp.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Only upper-case digits are recognised here, which is why Qp_decHex upper-cases its two
    // digits first.
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

int Qp_decHex(char *p, unsigned char *out) {
    if (!p || p[0] != '=') return 0;
    for (int i = 1; i <= 2; ++i)
        if (p[i] >= 'a' && p[i] <= 'f') p[i] = static_cast<char>(p[i] - 'a' + 'A');
    int hi = hexVal(p[1]);
    int lo = hi < 0 ? -1 : hexVal(p[2]);
    if (hi < 0 || lo < 0) return 0;
    // The first digit fills the upper nibble: "=E9" gives 14 << 4 | 9 = 0xE9.
    if (out) *out = static_cast<unsigned char>(hi << 4 | lo);
    return 1;
}

char *Qp_decStr(const char *text) {
    if (!text) return nullptr;
    size_t n = strlen(text);
    char *out = static_cast<char *>(malloc(n + 1));
    if (!out) return nullptr;
    // A writable copy is needed because Qp_decHex upper-cases digits in place and text is const.
    // The output never grows, so n + 1 bytes suffice.
    char *work = static_cast<char *>(malloc(n + 1));
    if (!work) {
        free(out);
        return nullptr;
    }
    memcpy(work, text, n + 1);
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
        if (work[i] == '=') {
            unsigned char b;
            // An "=" with fewer than two bytes after it, or an invalid pair, ends the text:
            // "a=3Db_c=4" decodes to "a=b c".
            if (i + 2 >= n || !Qp_decHex(work + i, &b)) break;
            out[w++] = static_cast<char>(b);
            i += 2;
        } else {
            out[w++] = work[i] == '_' ? ' ' : work[i];
        }
    }
    out[w] = 0;
    free(work);
    return out;
}

int Qp_decLines(char *text, int *n, char *out) {
    if (!text || !n || !out) return 0;
    int len = *n, i = 0, w = 0;
    while (i < len) {
        char c = text[i];
        if (c != '=') {
            out[w++] = c;
            ++i;
            continue;
        }
        // A soft break with a bare LF is what a line-end-normalised store hands back.
        if (i + 1 < len && text[i + 1] == '\n') {
            i += 2;
            continue;
        }
        // Leaves i at the "=", so *n excludes the unfinished tail: "tail=4" reports 4 bytes
        // consumed.
        if (i + 3 > len) break;
        if (text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 3;
            continue;
        }
        unsigned char b;
        if (Qp_decHex(text + i, &b)) out[w++] = static_cast<char>(b);
        // An invalid pair is skipped whole and nothing is written. Each step writes at most one
        // byte per byte consumed, so w never passes i and out may be text.
        i += 3;
    }
    *n = i;
    return w;
}

char *Qp_encBuf(const void *data, int n) {
    if (n <= 0 || !data) return nullptr;
    char *out = static_cast<char *>(malloc(static_cast<size_t>(n) * 3 + 1));
    if (!out) return nullptr;
    const uint8_t *s = static_cast<const uint8_t *>(data);
    for (int i = 0; i < n; ++i) snprintf(out + i * 3, 4, "=%02x", s[i]);
    out[n * 3] = 0;
    return out;
}
