// String helpers: ASCII-only case folding, trimming, bounded copies, IPv4 text.
// Stands on the C library.
#include "base/strutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Folds only A-Z; bytes at 0x80 and above pass through unchanged.
inline int lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// The c && guard keeps the terminator from matching, since strchr would find the set's own
// terminator.
inline bool inSet(char c, const char *set) { return c && strchr(set, c); }
} // namespace

int StrUtil_isAllAscii(const char *str) {
    for (; *str; str++)
        if (static_cast<unsigned char>(*str) & 0x80) return 0;
    return 1;
}

int StrUtil_isDigits(const char *str) {
    if (!str || !*str) return 0;
    for (; *str; str++)
        if (*str < '0' || *str > '9') return 0;
    return 1;
}

char *StrUtil_strupr(char *str) {
    for (char *p = str; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p -= 32;
    return str;
}

char *StrUtil_strlwr(char *str) {
    for (char *p = str; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p += 32;
    return str;
}

const char *StrUtil_trimSpanSet(const char *str, const char *set, const char **first, const char **last) {
    const char *f = str;
    while (inSet(*f, set)) f++;
    const char *l = f;
    // For blank-only or empty text, both pointers rest on the terminator.
    if (*f) {
        // Walks back from the last byte but never below f: "  ab c  " gives first at offset 2 and
        // last at offset 5.
        l = str + strlen(str) - 1;
        while (l > f && inSet(*l, set)) l--;
    }
    if (first) *first = f;
    if (last) *last = l;
    // The returned pointer is the last kept byte, the same as *last.
    return l;
}

const char *StrUtil_trimSpan(const char *str, const char **first, const char **last) {
    return StrUtil_trimSpanSet(str, " \t", first, last);
}

char *StrUtil_strtrimSet(char *str, const char *set) {
    const char *f, *l;
    StrUtil_trimSpanSet(str, set, &f, &l);
    // The length is l - f + 1 when anything is kept, else 0; memmove is used because the span
    // overlaps the destination.
    size_t n = *f ? static_cast<size_t>(l - f + 1) : 0;
    memmove(str, f, n);
    str[n] = 0;
    return str;
}

char *StrUtil_strtrim(char *str) { return StrUtil_strtrimSet(str, " \t"); }

char *StrUtil_strinv(char *str) {
    for (char *p = str; *p; p++) *p = static_cast<char>(~*p);
    return str;
}

int StrUtil_strincmp(const char *a, const char *b, int n) {
    for (int i = 0; i < n; i++) {
        unsigned char ca = a[i], cb = b[i];
        // Compares folded bytes but returns the difference of the stored bytes: "a" against "B"
        // gives 'a' - 'B'.
        if (lower(ca) != lower(cb)) return ca - cb;
        // Stops at a shared terminator, so no bytes past the end are read; n of 0 gives 0.
        if (!ca) break;
    }
    return 0;
}

int StrUtil_stricmp(const char *a, const char *b) {
    for (;; a++, b++) {
        unsigned char ca = *a, cb = *b;
        if (lower(ca) != lower(cb)) return ca - cb;
        if (!ca) return 0;
    }
}

const char *StrUtil_stristr(const char *text, const char *sub) {
    // An empty sub matches at the start of text.
    size_t n = strlen(sub);
    if (!n) return text;
    for (const char *p = text; *p; p++)
        if (lower(*p) == lower(*sub) && !StrUtil_strincmp(p, sub, static_cast<int>(n))) return p;
    return nullptr;
}

int StrUtil_strxfrm(char *dst, const char *src, int size) {
    if (size < 1) return 0;
    int i = 0;
    // Copies at most size - 1 bytes and always terminates when size is at least 1. Returns the
    // number of bytes copied; a size below 1 writes nothing.
    for (; i < size - 1 && src[i]; i++) dst[i] = src[i];
    dst[i] = 0;
    return i;
}

char *StrUtil_strdup(const char *str) { return strdup(str); }

int StrUtil_strend(const char *str, const char *suffix) {
    size_t a = strlen(str), b = strlen(suffix);
    // Returns 0 only on a match; an empty suffix, or one longer than str, gives 1.
    if (!b || b > a) return 1;
    return memcmp(str + a - b, suffix, b) ? 1 : 0;
}

int StrUtil_striend(const char *str, const char *suffix) {
    size_t a = strlen(str), b = strlen(suffix);
    if (!b || b > a) return 1;
    return StrUtil_strincmp(str + a - b, suffix, static_cast<int>(b)) ? 1 : 0;
}

void StrUtil_randFill(void *buf, int n) {
    unsigned char *p = static_cast<unsigned char *>(buf);
    // Takes the low byte of each rand() value, so the result follows srand's seed.
    for (int i = 0; i < n; i++) p[i] = static_cast<unsigned char>(rand() & 0xFF);
}

uint32_t NetUtil_ipFromStr(const char *text) {
    uint32_t v = 0;
    const char *p = text;
    for (int part = 0; part < 4; part++) {
        char digits[8];
        int n = 0;
        while (*p && *p != '.') {
            // A non-digit, or more than seven digits in a part, gives 0.
            if (*p < '0' || *p > '9' || n >= 7) return 0;
            digits[n++] = *p++;
        }
        // An empty part gives 0, as for "1.2.3" or "".
        if (!n) return 0;
        digits[n] = 0;
        // Only the low 8 bits of each part count, so 256 becomes 0.
        v |= static_cast<uint32_t>(atoi(digits) & 0xFF) << (8 * part);
        // After the fourth part the rest is not read: "1.2.3.4.5" reads as 1.2.3.4.
        if (part < 3) {
            if (*p != '.') return 0;
            p++;
        }
    }
    return v;
}

char *NetUtil_ipToStr(uint32_t addr, char *buf, int size) {
    // One static buffer serves every call. When buf is NULL this buffer is returned, and the next
    // call overwrites it.
    static char shared[16];
    snprintf(shared, sizeof shared, "%d.%d.%d.%d", addr & 0xFF, (addr >> 8) & 0xFF, (addr >> 16) & 0xFF,
             (addr >> 24) & 0xFF);
    if (!buf) return shared;
    // Copied with StrUtil_strxfrm, so a small buf gets a cut but terminated text.
    StrUtil_strxfrm(buf, shared, size);
    return buf;
}
