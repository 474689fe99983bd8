// Base64 groups and buffers; decoding is table driven and never reads past
// the length it is given. Stands on the heap.
#include "base/base64.h"

#include <cstdlib>
#include <cstring>

namespace {
// 64 characters in index order; the encoder picks one for each 6-bit value.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 outside the alphabet, -2 for the pad character.
struct DecTable {
    // Indexed by byte value through unsigned char, so all 256 bytes have an entry and none indexes
    // out of range.
    signed char v[256];
    DecTable() {
        memset(v, -1, sizeof v);
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        v[static_cast<unsigned char>('=')] = -2;
    }
};
const DecTable kDec;

// Four output characters for every started group of three bytes, for example n 4 gives 8.
int encodedLen(int n) { return (n + 2) / 3 * 4; }

// Collects up to four characters of a group, skipping CR and LF.
// Returns how many characters of text were consumed; *got how many were collected.
int gather(const char *text, int n, char group[4], int *got) {
    int i = 0, k = 0;
    while (i < n && k < 4) {
        char c = text[i++];
        if (c == '\r' || c == '\n') continue;
        group[k++] = c;
    }
    *got = k;
    // The count includes skipped CR and LF, so the caller can advance past them.
    return i;
}
} // namespace

void Base64_encGroup(const void *src, int n, char *out) {
    const uint8_t *s = static_cast<const uint8_t *>(src);
    // Missing bytes count as zero bits. For example, 'M' alone gives v 0x4D0000, indices 19 and
    // 16, and so "TQ==".
    uint32_t v = static_cast<uint32_t>(s[0]) << 16;
    if (n > 1) v |= static_cast<uint32_t>(s[1]) << 8;
    if (n > 2) v |= s[2];
    out[0] = kAlphabet[(v >> 18) & 63];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = n > 2 ? kAlphabet[v & 63] : '=';
}

int Base64_decGroup(const char *in, void *out) {
    int d[4];
    for (int i = 0; i < 4; ++i) d[i] = kDec.v[static_cast<unsigned char>(in[i])];
    // An invalid group returns 0 and writes nothing. Pad is accepted only in the last two
    // positions, and a pad in the third position must be followed by pad.
    if (d[0] < 0 || d[1] < 0) return 0;
    int count;
    if (d[2] == -2) {
        if (d[3] != -2) return 0;
        count = 1;
    } else if (d[2] < 0) {
        return 0;
    } else if (d[3] == -2) {
        count = 2;
    } else if (d[3] < 0) {
        return 0;
    } else {
        count = 3;
    }
    // Pad positions contribute no bits.
    uint32_t v = (d[0] << 18) | (d[1] << 12) | ((count > 1 ? d[2] : 0) << 6) | (count > 2 ? d[3] : 0);
    uint8_t *o = static_cast<uint8_t *>(out);
    o[0] = static_cast<uint8_t>(v >> 16);
    if (count > 1) o[1] = static_cast<uint8_t>(v >> 8);
    if (count > 2) o[2] = static_cast<uint8_t>(v);
    return count;
}

char *Base64_encBuf(const void *data, int n) {
    if (n <= 0 || !data) return nullptr;
    int len = encodedLen(n);
    char *out = static_cast<char *>(malloc(len + 1));
    if (!out) return nullptr;
    const uint8_t *s = static_cast<const uint8_t *>(data);
    char *p = out;
    // The final group gets only the 1 or 2 remaining bytes, so encGroup pads it with '='.
    for (int i = 0; i < n; i += 3, p += 4) Base64_encGroup(s + i, n - i >= 3 ? 3 : n - i, p);
    *p = 0;
    return out;
}

char *Base64_encStr(const char *text) { return text ? Base64_encBuf(text, static_cast<int>(strlen(text))) : nullptr; }

int Base64_encTo(const void *data, int n, char *out, int size) {
    if (!out || size <= 0 || n <= 0 || !data) return -81;
    const uint8_t *s = static_cast<const uint8_t *>(data);
    int w = 0;
    // Writing stops while one byte is still free for the terminator, which can cut a group short.
    // For example, size 5 and n 3 write 4 characters.
    for (int i = 0; i < n && w < size - 1; i += 3) {
        char g[4];
        Base64_encGroup(s + i, n - i >= 3 ? 3 : n - i, g);
        for (int k = 0; k < 4 && w < size - 1; ++k) out[w++] = g[k];
    }
    out[w] = 0;
    return w;
}

uint8_t *Base64_decStr(const char *text, int *outLen) {
    if (outLen) *outLen = 0;
    if (!text) return nullptr;
    int n = static_cast<int>(strlen(text));
    if (n < 4) return nullptr;
    // n/4*3 is the most the complete groups can yield, plus one byte for the terminating 0.
    // Characters after the last complete group are ignored, and an invalid group adds 0 bytes
    // while decoding continues.
    uint8_t *out = static_cast<uint8_t *>(malloc(n / 4 * 3 + 1));
    if (!out) return nullptr;
    int w = 0;
    for (int i = 0; i + 4 <= n; i += 4) w += Base64_decGroup(text + i, out + w);
    out[w] = 0;
    if (outLen) *outLen = w;
    return out;
}

int Base64_decBuf(const char *text, int n, void *out, int size) {
    if (!text || !out) return 0;
    if (n < 0) n = static_cast<int>(strlen(text));
    uint8_t *o = static_cast<uint8_t *>(out);
    int w = 0;
    // There must be room for three bytes before each group is decoded, so a final 1- or 2-byte
    // group is skipped when fewer than 3 bytes of space remain.
    for (int i = 0; i + 4 <= n && w + 3 <= size; i += 4) w += Base64_decGroup(text + i, o + w);
    return w;
}

// *n is in and out. When a group is incomplete, *n is cut to the characters used by the complete
// groups, so the caller can keep the tail for its next call. For example, "QUJD\r\nQQ" with n 8
// decodes 3 bytes and sets *n to 4.
int Base64_decLines(const char *text, int *n, void *out) {
    if (!text || !n || !out) return 0;
    uint8_t *o = static_cast<uint8_t *>(out);
    int i = 0, w = 0;
    while (i < *n) {
        char g[4];
        int got;
        int used = gather(text + i, *n - i, g, &got);
        if (got < 4) {
            *n -= used;
            break;
        }
        w += Base64_decGroup(g, o + w);
        i += used;
    }
    return w;
}

int Base64_decPad(const char *text, int n, void *out, int size) {
    if (!text || !out || n <= 0) return 0;
    uint8_t *o = static_cast<uint8_t *>(out);
    int i = 0, w = 0;
    while (i < n) {
        char g[4];
        int got;
        i += gather(text + i, n - i, g, &got);
        if (got == 0) break;
        // A short tail is padded so unpadded input decodes: "QQ" becomes "QQ==" and yields 1 byte.
        // A single character cannot be decoded and adds nothing.
        for (int k = got; k < 4; ++k) g[k] = '=';
        uint8_t tmp[3];
        int c = Base64_decGroup(g, tmp);
        // The group is decoded into tmp first, so a group that would overflow size is dropped
        // whole.
        if (w + c > size) break;
        memcpy(o + w, tmp, c);
        w += c;
        if (got < 4) break;
    }
    return w;
}
