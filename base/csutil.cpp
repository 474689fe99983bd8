// UTF-8 / UCS-2 / UTF-7 conversions done by hand; the local code page through
// iconv, opened per call so that conversions stay thread-safe. Stands on iconv.
#include "base/csutil.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <strings.h>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/ucs2util.h"

namespace {
// Guards g_local and g_envChecked. Conversions work from the copy that localName returns, so the
// lock is never held across an iconv call.
std::mutex g_lock;
std::string g_local; // empty: not set
// Set once the environment has been read or a name was set, so a later
// CsUtil_setLocalCharset(NULL) brings back UTF-8 rather than QEL_CODEPAGE.
bool g_envChecked = false;

// Resolves the current code page name; QEL_CODEPAGE is read at most once, and only while nothing
// has been set.
std::string localName() {
    std::lock_guard<std::mutex> lk(g_lock);
    if (g_local.empty() && !g_envChecked) {
        g_envChecked = true;
        if (const char *e = getenv("QEL_CODEPAGE"); e && *e) {
            // The variable is kept only if iconv can build a converter from UCS-2BE to it, the
            // direction CsUtil_ucs2ToLocal uses; otherwise the default UTF-8 stays in force.
            iconv_t cd = iconv_open(e, "UCS-2BE");
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(cd);
                g_local = e;
            }
        }
    }
    // Returned by value so each caller holds its own copy after the lock is released.
    return g_local.empty() ? std::string("UTF-8") : g_local;
}

// Only these two spellings, in any case, take the hand-written UTF-8 paths; any other name goes
// through iconv.
bool isUtf8Name(const std::string &n) {
    return strcasecmp(n.c_str(), "UTF-8") == 0 || strcasecmp(n.c_str(), "UTF8") == 0;
}

bool isAscii(const char *s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return false;
    return true;
}

// Copies at most size - 1 bytes and always terminates; n < 0 means up to src's terminator. With
// size 4 and "abcdef", "abc" is written and 3 returned. memmove lets out overlap src, and out ==
// src only writes the terminator.
int copyText(const char *src, int n, char *out, int size) {
    if (!out || size <= 0) return 0;
    if (n < 0) n = static_cast<int>(strlen(src));
    if (n > size - 1) n = size - 1;
    if (out != src) memmove(out, src, n);
    out[n] = 0;
    return n;
}

// Unit i takes bytes 2i and 2i+1, high byte first: 0x00E9 becomes 0x00, 0xE9.
void putUnit(uint8_t *o, int i, unsigned u) {
    o[2 * i] = static_cast<uint8_t>(u >> 8);
    o[2 * i + 1] = static_cast<uint8_t>(u);
}

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Maps the base64 alphabet to 0..63; -1 for any other byte, the terminator included, ends a UTF-7
// run.
int b64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// One iconv pass; unconvertible input gives a replacement and is skipped.
// Returns the output bytes, or a negative code.
int convert(const char *to, const char *from, const char *in, size_t inLen, char *out, size_t outSize, const char *repl,
            size_t replLen, size_t inStep) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return ERR_NOTSUPP;
    char *ip = const_cast<char *>(in);
    char *op = out;
    size_t il = inLen, ol = outSize;
    while (il > 0) {
        // A result other than -1 means all input was consumed.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) break;
        // EILSEQ leaves ip at the rejected input; repl is written for it and inStep bytes are
        // skipped (2 for UCS-2BE input, 1 for byte charsets), clipped to what remains.
        if (errno == EILSEQ) {
            if (ol < replLen) break;
            memcpy(op, repl, replLen);
            op += replLen;
            ol -= replLen;
            size_t step = inStep < il ? inStep : il;
            ip += step;
            il -= step;
            continue;
        }
        break; // E2BIG (out is full) or EINVAL (a cut character at the end)
    }
    iconv_close(cd);
    // No terminator is written; callers pass one byte less than their buffer and terminate at the
    // returned count.
    return static_cast<int>(op - out);
}
} // namespace

int CsUtil_utf8Fit(const char *utf8, int len, int max) {
    if (!utf8 || max <= 0) return 0;
    // A len of 0 or more is taken as is, even past an earlier terminator; strnlen never reads more
    // than max bytes.
    const int n = len < 0 ? static_cast<int>(strnlen(utf8, static_cast<size_t>(max))) : len < max ? len : max;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8);
    // Walks back over at most three continuation bytes to the last lead byte. For "a\xE4\xB8\xAD"
    // with max 3, n is 3 and lead stops at 1 on 0xE4, which needs 3 bytes but only 2 remain, so 1
    // is returned; with max 4, 4 is returned.
    int lead = n;
    while (lead > 0 && n - lead < 3 && isCont(s[lead - 1])) --lead;
    // lead 0 means only continuation bytes; a byte below 0xC0 before them is ASCII or a stray
    // continuation byte, so no lead claims them and n stands.
    if (lead == 0 || s[lead - 1] < 0xC0 || s[lead - 1] >= 0xF8) return n; // ASCII, or bytes that start nothing
    --lead;
    const int need = s[lead] >= 0xF0 ? 4 : s[lead] >= 0xE0 ? 3 : 2;
    return n - lead < need ? lead : n;
}

int CsUtil_copyUtf8(const char *utf8, char *out, int size) {
    if (!out || size <= 0) return 0;
    // A null utf8 copies as an empty string; size - 1 keeps room for the terminator.
    const int n = CsUtil_utf8Fit(utf8 ? utf8 : "", -1, size - 1);
    // Skipped when out is utf8 itself, so an in-place call only writes the terminator after the
    // cut.
    if (n && out != utf8) memmove(out, utf8, static_cast<size_t>(n));
    out[n] = 0;
    return n;
}

int CsUtil_utf8ToUcs2(const char *utf8, void *out, int units) {
    if (!out || units <= 0) return 0;
    uint8_t *o = static_cast<uint8_t *>(out);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8 ? utf8 : "");
    int w = 0;
    // w < units - 1 keeps the last unit for the terminator: units 4 and "abcdef" give 3 units.
    while (*p && w < units - 1) {
        unsigned b = *p;
        unsigned u;
        int need = 0;
        if (b < 0x80) {
            u = b;
        } else if (b >= 0xC0 && b <= 0xDF) {
            need = 1;
            u = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            u = b & 0x0F;
        } else {
            // Forms beyond the BMP, stray continuation bytes and bytes that
            // start nothing: one "?", skipping only the continuation bytes
            // behind them (never past the end of the text).
            int maxSkip = (b >= 0xF0 && b <= 0xF7) ? 3 : (b == 0xFC || b == 0xFD) ? 5 : 255;
            // The skip also stops at any non-continuation byte, the terminator included, so
            // "\x80abc" gives '?', 'a', 'b', 'c'.
            ++p;
            for (int k = 0; k < maxSkip && isCont(*p); ++k) ++p;
            putUnit(o, w++, '?');
            continue;
        }
        ++p;
        int k = 0;
        // Six bits per continuation byte; a missing one stops the loop with p on it, so "\xC3A"
        // yields '?' and then 'A' is decoded on its own.
        for (; k < need && isCont(*p); ++k, ++p) u = (u << 6) | (*p & 0x3F);
        putUnit(o, w++, k == need ? u : '?');
    }
    putUnit(o, w, 0);
    return w;
}

int CsUtil_ucs2ToUtf8(const void *ucs2, int count, char *out, int size) {
    if (!out || size <= 0) return 0;
    // The text ends at its first 0 unit, within the count or without one.
    const uint8_t *p = static_cast<const uint8_t *>(ucs2);
    int units = 0;
    while (p && (count < 0 || units < count) && (p[2 * units] || p[2 * units + 1])) ++units;
    return Ucs2Util_toUtf8Ext(ucs2, units, out, size, 1);
}

int CsUtil_ucs2ToLocal(const void *ucs2, int units, char *out, int size) {
    if (!out || size <= 0) return ERR_ARG;
    // Cleared before any later exit, so out is an empty string when ucs2 is null or iconv refuses.
    out[0] = 0;
    if (!ucs2) return 0;
    // Ucs2Util_strlen counts bytes, two per unit, hence the halving.
    if (units < 0) units = Ucs2Util_strlen(ucs2) / 2;
    std::string local = localName();
    if (isUtf8Name(local)) return CsUtil_ucs2ToUtf8(ucs2, units, out, size);
    // size - 1 keeps a byte for the terminator; each rejected unit becomes one '?' and its two
    // bytes are skipped.
    int n = convert(local.c_str(), "UCS-2BE", static_cast<const char *>(ucs2), static_cast<size_t>(units) * 2, out,
                    size - 1, "?", 1, 2);
    if (n < 0) return n;
    out[n] = 0;
    return n;
}

int CsUtil_localToUcs2(const char *text, void *out, int units) {
    if (!out || units <= 0) return ERR_ARG;
    uint8_t *o = static_cast<uint8_t *>(out);
    // The 0 unit at the start leaves out empty when text is null or conversion fails.
    putUnit(o, 0, 0);
    if (!text) return 0;
    std::string local = localName();
    if (isUtf8Name(local)) return CsUtil_utf8ToUcs2(text, out, units);
    // '?' as one big-endian UCS-2 unit, written for each rejected input byte.
    static const char kQ[2] = {0, '?'};
    int n = convert("UCS-2BE", local.c_str(), text, strlen(text), static_cast<char *>(out),
                    static_cast<size_t>(units - 1) * 2, kQ, 2, 1);
    if (n < 0) return n;
    // n counts bytes; n / 2 units, so the terminator follows the last whole unit.
    putUnit(o, n / 2, 0);
    return n / 2;
}

int CsUtil_utf8ToLocal(const char *utf8, char *out, int size) {
    if (!out || size <= 0) return 0;
    if (!utf8) {
        out[0] = 0;
        return 0;
    }
    // ASCII is copied byte for byte, in place too, without looking up the code page.
    if (isAscii(utf8)) return copyText(utf8, -1, out, size);
    if (isUtf8Name(localName())) return CsUtil_copyUtf8(utf8, out, size);
    size_t len = strlen(utf8);
    // One unit per input byte plus the 0 unit, enough since CsUtil_utf8ToUcs2 never yields more
    // units than bytes.
    std::vector<uint8_t> u((len + 1) * 2);
    int units = CsUtil_utf8ToUcs2(utf8, u.data(), static_cast<int>(len + 1));
    int n = CsUtil_ucs2ToLocal(u.data(), units, out, size);
    // On error out is still the empty string CsUtil_ucs2ToLocal left, so its length, 0, is
    // returned instead of the code.
    if (n < 0) return static_cast<int>(strlen(out));
    return n;
}

int CsUtil_localToUtf8(const char *text, char *out, int size) {
    if (!out || size <= 0) return 0;
    if (!text) {
        out[0] = 0;
        return 0;
    }
    if (isAscii(text)) return copyText(text, -1, out, size);
    if (isUtf8Name(localName())) return CsUtil_copyUtf8(text, out, size);
    size_t len = strlen(text);
    std::vector<uint8_t> u((len + 1) * 2, 0);
    int units = CsUtil_localToUcs2(text, u.data(), static_cast<int>(len + 1));
    // After a failure CsUtil_localToUcs2 has put a 0 unit first, so the count becomes 0 and an
    // empty string is written.
    if (units < 0) units = Ucs2Util_strlen(u.data()) / 2;
    return CsUtil_ucs2ToUtf8(u.data(), units, out, size);
}

namespace {
// RFC 2152: a "+" opens a run of modified base64 that ends at the first
// character outside the base64 set; a "-" right there is absorbed. Phones do
// leave the "-" out before a character that cannot be base64.
template <typename EmitUnits> int utf7Decode(const char *utf7, char *out, int size, EmitUnits emit) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!utf7) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf7);
    int w = 0;
    std::vector<uint8_t> units;
    // w < size - 1 keeps a byte for the terminator; bytes outside a run are copied unchanged.
    while (*p && w < size - 1) {
        if (*p != '+') {
            out[w++] = static_cast<char>(*p++);
            continue;
        }
        ++p;
        if (*p == '-') {
            out[w++] = '+';
            ++p;
            continue;
        }
        units.clear();
        uint32_t bits = 0;
        int nbits = 0;
        for (;; ++p) {
            // Line breaks inside a run are skipped rather than ending it.
            if (*p == '\r' || *p == '\n') continue;
            int v = b64Value(*p);
            if (v < 0) break;
            bits = (bits << 6) | static_cast<uint32_t>(v);
            nbits += 6;
            // Every 16 bits give one big-endian unit; leftover bits at the run's end are dropped.
            // For "+AOk-" the values 0, 14, 36 bring bits to 932 with nbits 18; nbits becomes 2
            // and the unit is 932 >> 10 = 0x00, then (932 >> 2) & 0xFF = 0xE9.
            if (nbits >= 16) {
                nbits -= 16;
                units.push_back(static_cast<uint8_t>(bits >> (nbits + 8)));
                units.push_back(static_cast<uint8_t>(bits >> nbits));
            }
        }
        if (*p == '-') ++p;
        // A run with no whole unit, like the one after "trail+", emits nothing.
        int n = static_cast<int>(units.size() / 2);
        if (n > 0) {
            // emit gets the rest of out, terminates inside it and returns its bytes; a negative
            // result adds nothing.
            int r = emit(units.data(), n, out + w, size - w);
            if (r > 0) w += r;
        }
    }
    out[w] = 0;
    return w;
}
} // namespace

int CsUtil_utf7ToUtf8(const char *utf7, char *out, int size) {
    return utf7Decode(utf7, out, size,
                      [](const void *u, int n, char *o, int room) { return CsUtil_ucs2ToUtf8(u, n, o, room); });
}

int CsUtil_utf7ToLocal(const char *utf7, char *out, int size) {
    return utf7Decode(utf7, out, size,
                      [](const void *u, int n, char *o, int room) { return CsUtil_ucs2ToLocal(u, n, o, room); });
}

int CsUtil_toUtf8(int charset, const void *data, int n, char *out, int size) {
    if (!out || size <= 0) return 0;
    if (!data) {
        out[0] = 0;
        return 0;
    }
    // n counts bytes, so an odd last byte is dropped: n = 2 on "\0O\0K" converts one unit, "O".
    if (charset == CSUTIL_UCS2) return CsUtil_ucs2ToUtf8(data, n < 0 ? -1 : n / 2, out, size);
    // Any other charset code copies the bytes unchanged, cut only by n and size.
    return copyText(static_cast<const char *>(data), n, out, size);
}

int CsUtil_fromUtf8(int charset, const char *utf8, void *out, int size) {
    if (!out || size <= 0) return 0;
    if (charset == CSUTIL_UCS2) {
        // Fewer than two bytes leave no room for the 0 unit, and out is not touched.
        if (size < 2) return 0;
        // size 8 gives 4 units of room, at most 3 written, and 3 * 2 = 6 is returned.
        return CsUtil_utf8ToUcs2(utf8, out, size / 2) * 2;
    }
    return copyText(utf8 ? utf8 : "", -1, static_cast<char *>(out), size);
}

int CsUtil_namedToUtf8(const char *charset, const char *data, int n, char *out, int size) {
    if (!out || size <= 0) return ERR_ARG;
    out[0] = 0;
    if (!charset || !data) return ERR_ARG;
    if (n < 0) n = static_cast<int>(strlen(data));
    if (isUtf8Name(charset)) {
        // The copy ends the text at n bytes with a terminator, which CsUtil_copyUtf8 relies on.
        std::string copy(data, static_cast<size_t>(n));
        return CsUtil_copyUtf8(copy.c_str(), out, size);
    }
    int w = convert("UTF-8", charset, data, static_cast<size_t>(n), out, static_cast<size_t>(size) - 1, "?", 1, 1);
    if (w < 0) return w;
    out[w] = 0;
    return w;
}

int CsUtil_setLocalCharset(const char *name) {
    if (name && *name) {
        // Checked before the lock is taken; on failure the current setting stays.
        iconv_t cd = iconv_open(name, "UCS-2BE");
        if (cd == reinterpret_cast<iconv_t>(-1)) return ERR_NOTSUPP;
        iconv_close(cd);
    }
    std::lock_guard<std::mutex> lk(g_lock);
    // NULL or "" clears the name and marks the environment read, so UTF-8 applies from here on.
    g_local = name ? name : "";
    g_envChecked = true;
    return 0;
}

const char *CsUtil_localCharset(void) {
    // Each thread has its own copy; the pointer stays valid until the same thread calls again.
    static thread_local std::string name;
    name = localName();
    return name.c_str();
}
