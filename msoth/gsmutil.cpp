// GSM field codecs: address fields, septet packing, time stamps and the
// default alphabet of 3GPP TS 23.038. Stands on the C library only.
#include "msoth/gsmutil.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/qelerr.h"
#include "base/ucs2util.h"

namespace {

// 3GPP TS 23.040: an address carries at most 20 semi-octets (10 octets of
// digits behind the length and type octets).
constexpr int kMaxDigits = 20;
constexpr int kMaxScOctets = 11;     // type octet and 10 digit octets
constexpr int kMaxAlnumSeptets = 11; // 20 semi-octets hold 80 bits

// Semi-octet values 0..15 as address characters; 15 is the filler.
constexpr char kDigitChars[] = "0123456789*#abc";

// The default alphabet of 3GPP TS 23.038, code by code (0x1B is the escape).
constexpr uint16_t kGsmBasic[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, // @ £ $ ¥ è é ù ì
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5, // ò Ç LF Ø ø CR Å å
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, // Δ _ Φ Γ Λ Ω Π Ψ
    0x03A3, 0x0398, 0x039E, 0x00A0, 0x00C6, 0x00E6, 0x00DF, 0x00C9, // Σ Θ Ξ ESC Æ æ ß É
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027, //   ! " # ¤ % & '
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // ( ) * + , - . /
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 0 .. 7
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 8 9 : ; < = > ?
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // ¡ A .. G
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, // H .. O
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // P .. W
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, // X Y Z Ä Ö Ñ Ü §
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // ¿ a .. g
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, // h .. o
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // p .. w
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0, // x y z ä ö ñ ü à
};
constexpr uint8_t kGsmEscape = 0x1B;

// The escape table: the code after 0x1B and the character it stands for.
struct GsmExt {
    uint8_t code;
    uint16_t ch;
};
constexpr GsmExt kGsmExt[] = {
    {0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C},
    {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC},
};

// Next character of a UTF-8 text; an invalid or cut sequence gives '?' and
// moves one byte on.
uint32_t nextUtf8(const unsigned char *s, int len, int *i) {
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    unsigned c = s[*i];
    if (c < 0x80) {
        (*i)++;
        return c;
    }
    int need = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    uint32_t cp = c & (0x3F >> need);
    for (int k = 1; need && k <= need; k++) {
        if (*i + k >= len || (s[*i + k] & 0xC0) != 0x80)
            need = 0;
        else
            cp = (cp << 6) | (s[*i + k] & 0x3F);
    }
    if (!need || cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
        (*i)++;
        return '?';
    }
    *i += need + 1;
    return cp;
}

// Character -> septet code (escape table codes with 0x100 added), built once.
const std::vector<std::pair<uint32_t, int>> &gsmReverse() {
    static const std::vector<std::pair<uint32_t, int>> table = [] {
        std::vector<std::pair<uint32_t, int>> t;
        for (int code = 0; code < 128; code++)
            if (code != kGsmEscape) t.emplace_back(kGsmBasic[code], code);
        for (const GsmExt &e : kGsmExt) t.emplace_back(e.ch, 0x100 | e.code);
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

int semiOctet(char c) {
    const char *p = c ? strchr(kDigitChars, c) : nullptr;
    return p ? static_cast<int>(p - kDigitChars) : -1;
}

// Writes digits as semi-octets (first digit in the low nibble, 0xF filler).
void putDigits(const char *digits, int n, uint8_t *out) {
    for (int i = 0; i < n; i += 2) {
        int lo = semiOctet(digits[i]);
        int hi = i + 1 < n ? semiOctet(digits[i + 1]) : 0xF;
        out[i / 2] = static_cast<uint8_t>(lo | (hi << 4));
    }
}

// Appends the digits of n semi-octets, fillers skipped, to out from pos.
int getDigits(const uint8_t *in, int n, char *out, int pos, int size) {
    for (int i = 0; i < n && pos + 1 < size; i++) {
        int v = (in[i / 2] >> (i % 2 ? 4 : 0)) & 0xF;
        if (v != 0xF) out[pos++] = kDigitChars[v];
    }
    return pos;
}

bool isNumeric(const char *s) {
    if (*s == '+') s++;
    for (; *s; s++)
        if (semiOctet(*s) < 0) return false;
    return true;
}

int bcd(uint8_t v) { return (v & 0x0F) * 10 + (v >> 4); }
bool isBcd(uint8_t v) { return (v & 0x0F) <= 9 && (v >> 4) <= 9; }
uint8_t toBcd(int v) { return static_cast<uint8_t>(((v % 10) << 4) | (v / 10)); }

int twoDigits(const char *p) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

} // namespace

int GsmUtil_getNoPduLen(const uint8_t *in, int avail, int form) {
    if (!in || avail < 1) return ERR_PARSE;
    int n = in[0];
    int total;
    if (form == GSMNO_TP) {
        if (n > kMaxDigits) return ERR_PARSE;
        total = 2 + (n + 1) / 2;
    } else {
        if (n > kMaxScOctets) return ERR_PARSE;
        total = 1 + n;
    }
    return total > avail ? ERR_PARSE : total;
}

int GsmUtil_decNo(const uint8_t *in, int avail, int form, char *out, int size) {
    int total = GsmUtil_getNoPduLen(in, avail, form);
    if (total < 0) return total;
    if (out && size > 0) out[0] = 0;
    if (total == 1 || !out || size <= 0) return total; // no service centre given
    uint8_t toa = in[1];
    const uint8_t *digits = in + 2;
    int semi = form == GSMNO_TP ? in[0] : (total - 2) * 2;
    if ((toa & 0x70) == 0x50) { // alphanumeric: septets packed in the digit octets
        uint8_t septets[kMaxAlnumSeptets];
        int ns = GsmUtil_dec7BitStr(digits, total - 2, 0, semi * 4 / 7, septets, sizeof septets);
        GsmUtil_gsmToUtf8(septets, ns, out, size);
        return total;
    }
    int pos = 0;
    if ((toa & 0x70) == 0x10 && size > 1) out[pos++] = '+';
    pos = getDigits(digits, semi, out, pos, size);
    out[pos] = 0;
    return total;
}

int GsmUtil_encNo(const char *number, int form, uint8_t *out, int size) {
    if (!number || !out) return ERR_ARG;
    if (!*number && form != GSMNO_TP) {
        if (size < 1) return ERR_ARG;
        out[0] = 0;
        return 1;
    }
    if (!isNumeric(number)) {
        if (form != GSMNO_TP) return ERR_ARG;
        uint8_t septets[kMaxAlnumSeptets + 2]; // room to see a name run over
        int len = static_cast<int>(strlen(number));
        int ns = GsmUtil_utf8ToGsm(number, len, septets, sizeof septets);
        if (ns > kMaxAlnumSeptets) return ERR_ARG;
        int octets = (ns * 7 + 7) / 8;
        if (2 + octets > size) return ERR_ARG;
        out[0] = static_cast<uint8_t>((ns * 7 + 3) / 4);
        out[1] = GSMNO_TOA_ALNUM;
        return 2 + GsmUtil_enc7BitStr(septets, ns, 0, out + 2, size - 2);
    }
    bool intl = *number == '+';
    const char *digits = number + (intl ? 1 : 0);
    int n = static_cast<int>(strlen(digits));
    if (n > kMaxDigits) return ERR_ARG;
    int octets = (n + 1) / 2;
    if (2 + octets > size) return ERR_ARG;
    out[0] = static_cast<uint8_t>(form == GSMNO_TP ? n : 1 + octets);
    out[1] = intl ? GSMNO_TOA_INTL : GSMNO_TOA_UNKNOWN;
    putDigits(digits, n, out + 2);
    return 2 + octets;
}

int GsmUtil_getNoFmt(const char *number) { return number && *number == '+' ? 145 : 129; }

int GsmUtil_enc7BitStr(const uint8_t *septets, int n, int fillBits, uint8_t *out, int size) {
    if (n < 0 || fillBits < 0 || fillBits > 6) return ERR_ARG;
    int octets = (fillBits + 7 * n + 7) / 8;
    if (octets > size || (octets && !out)) return ERR_ARG;
    memset(out, 0, octets);
    for (int i = 0; i < n; i++) {
        int bit = fillBits + 7 * i;
        unsigned s = septets[i] & 0x7F;
        out[bit / 8] |= static_cast<uint8_t>(s << (bit % 8));
        if (bit % 8 > 1) out[bit / 8 + 1] |= static_cast<uint8_t>(s >> (8 - bit % 8));
    }
    return octets;
}

int GsmUtil_dec7BitStr(const uint8_t *in, int avail, int fillBits, int count, uint8_t *out, int size) {
    if (!in || !out || avail <= 0 || fillBits < 0 || fillBits > 6) return 0;
    int n = 0;
    for (; n < count && n < size; n++) {
        int bit = fillBits + 7 * n;
        if (bit + 7 > avail * 8) break;
        unsigned s = in[bit / 8] >> (bit % 8);
        if (bit % 8 > 1) s |= static_cast<unsigned>(in[bit / 8 + 1]) << (8 - bit % 8);
        out[n] = static_cast<uint8_t>(s & 0x7F);
    }
    return n;
}

int GsmUtil_encObsTime(const int32_t t[7], uint8_t out[7]) {
    static constexpr int kMax[6] = {99, 12, 31, 23, 59, 59};
    int year = t[0] >= 100 ? t[0] % 100 : t[0];
    int v[6] = {year, t[1], t[2], t[3], t[4], t[5]};
    for (int i = 0; i < 6; i++)
        if (v[i] < 0 || v[i] > kMax[i]) return ERR_ARG;
    int zone = t[6] < 0 ? -t[6] : t[6];
    if (zone > 79) return ERR_ARG;
    for (int i = 0; i < 6; i++) out[i] = toBcd(v[i]);
    out[6] = static_cast<uint8_t>(toBcd(zone) | (t[6] < 0 ? 0x08 : 0));
    return 7;
}

int GsmUtil_decObsTime(const uint8_t in[7], int32_t t[7]) {
    bool ok = true;
    for (int i = 0; i < 6; i++) {
        ok = ok && isBcd(in[i]);
        t[i] = bcd(in[i]);
    }
    t[0] += 2000;
    // The zone's sign is bit 3, the top bit of its tens semi-octet.
    uint8_t z = in[6] & 0xF7;
    ok = ok && isBcd(z);
    t[6] = bcd(z) * ((in[6] & 0x08) ? -1 : 1);
    return ok ? 0 : ERR_PARSE;
}

int GsmUtil_decTxtTime(const char *text, int32_t t[7]) {
    // "yy/MM/dd,hh:mm:ss" then an optional zone: positions of the six fields
    // and the separator each field must be followed by.
    static constexpr char kSep[6] = {'/', '/', ',', ':', ':', 0};
    for (int i = 0; i < 7; i++) t[i] = 0;
    if (!text || strlen(text) < 17) return ERR_PARSE;
    int32_t v[7] = {0};
    for (int i = 0; i < 6; i++) {
        v[i] = twoDigits(text + 3 * i);
        if (v[i] < 0 || (kSep[i] && text[3 * i + 2] != kSep[i])) return ERR_PARSE;
    }
    const char *z = text + 17;
    if (*z == '+' || *z == '-') {
        int q = 0, k = 1;
        for (; z[k] >= '0' && z[k] <= '9' && k <= 2; k++) q = q * 10 + (z[k] - '0');
        if (k == 1) return ERR_PARSE;
        v[6] = *z == '-' ? -q : q;
    }
    v[0] += 2000;
    memcpy(t, v, sizeof v);
    return 0;
}

const char *GsmUtil_csToStr(int cs) {
    static constexpr const char *kNames[] = {"GSM", "UCS2", "UTF-8"};
    return cs >= 0 && cs < 3 ? kNames[cs] : nullptr;
}

int GsmUtil_gsmToUtf8(const uint8_t *septets, int n, char *out, int size) {
    if (!out || size <= 0) return 0;
    int pos = 0;
    for (int i = 0; i < n; i++) {
        uint32_t c = kGsmBasic[septets[i] & 0x7F];
        if ((septets[i] & 0x7F) == kGsmEscape) {
            c = ' ';
            if (i + 1 < n) {
                uint8_t code = septets[++i] & 0x7F;
                const GsmExt *e = std::find_if(std::begin(kGsmExt), std::end(kGsmExt),
                                               [code](const GsmExt &x) { return x.code == code; });
                c = e != std::end(kGsmExt) ? e->ch : code == kGsmEscape ? ' ' : kGsmBasic[code];
            }
        }
        int w = Ucs2Util_putUtf8(c, out, pos, size);
        if (!w) break;
        pos += w;
    }
    out[pos] = 0;
    return pos;
}

int GsmUtil_utf8ToGsm(const char *text, int len, uint8_t *out, int size) {
    const auto &rev = gsmReverse();
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    int n = 0;
    for (int i = 0; i < len && s[i];) {
        uint32_t c = nextUtf8(s, len, &i);
        auto it = std::lower_bound(rev.begin(), rev.end(), std::make_pair(c, -1));
        int code = it != rev.end() && it->first == c ? it->second : '?';
        int need = code > 0xFF ? 2 : 1;
        if (n + need > size) break;
        if (need == 2) out[n++] = kGsmEscape;
        out[n++] = static_cast<uint8_t>(code & 0x7F);
    }
    return n;
}

int GsmUtil_utf8ToUtf16Be(const char *text, int len, uint8_t *out, int size) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    int n = 0;
    // A U+0000 inside the length is a character like any other.
    if (len < 0) len = (int)strlen(text);
    for (int i = 0; i < len;) {
        uint32_t c = nextUtf8(s, len, &i);
        uint16_t u[2];
        int k = 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            u[0] = static_cast<uint16_t>(0xD800 | (c >> 10));
            u[1] = static_cast<uint16_t>(0xDC00 | (c & 0x3FF));
            k = 2;
        } else {
            u[0] = static_cast<uint16_t>(c);
        }
        if (n + 2 * k > size) break;
        for (int j = 0; j < k; j++) {
            out[n++] = static_cast<uint8_t>(u[j] >> 8);
            out[n++] = static_cast<uint8_t>(u[j]);
        }
    }
    return n;
}

int GsmUtil_utf16BeToUtf8(const uint8_t *in, int n, char *out, int size) {
    return Ucs2Util_toUtf8(in, n / 2, out, size);
}
