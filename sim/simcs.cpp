// Character sets of the simulated handset: names and texts as the host's
// +CSCS choice wants them (GSM, IRA, 8859-1, UCS2, UTF-8, UTF8) and the GSM 7-bit alphabet. Standard library only.
#include "sim/simcs.h"

#include "sim/simprofile.h"

namespace {

// 3GPP TS 23.038 default alphabet, code -> code point.
const char32_t kGsm[128] = {
    U'@', U'£',  U'$', U'¥', U'è', U'é', U'ù', U'ì', U'ò', U'Ç', U'\n', U'Ø', U'ø', U'\r', U'Å', U'å', U'Δ', U'_', U'Φ',
    U'Γ', U'Λ',  U'Ω', U'Π', U'Ψ', U'Σ', U'Θ', U'Ξ', 0x1B, U'Æ', U'æ',  U'ß', U'É', U' ',  U'!', U'"', U'#', U'¤', U'%',
    U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/', U'0',  U'1', U'2', U'3',  U'4', U'5', U'6', U'7', U'8',
    U'9', U':',  U';', U'<', U'=', U'>', U'?', U'¡', U'A', U'B', U'C',  U'D', U'E', U'F',  U'G', U'H', U'I', U'J', U'K',
    U'L', U'M',  U'N', U'O', U'P', U'Q', U'R', U'S', U'T', U'U', U'V',  U'W', U'X', U'Y',  U'Z', U'Ä', U'Ö', U'Ñ', U'Ü',
    U'§', U'¿',  U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i',  U'j', U'k', U'l',  U'm', U'n', U'o', U'p', U'q',
    U'r', U's',  U't', U'u', U'v', U'w', U'x', U'y', U'z', U'ä', U'ö',  U'ñ', U'ü', U'à',
};

// Extension table: code after the escape -> code point.
const struct {
    // One extension entry: code is the septet that follows the 0x1B escape, and both conversion
    // directions look entries up by linear scan.
    char code;
    char32_t cp;
} kGsmExt[] = {{0x0A, U'\f'}, {0x14, U'^'}, {0x28, U'{'}, {0x29, U'}'}, {0x2F, U'\\'},
               {0x3C, U'['},  {0x3D, U'~'}, {0x3E, U']'}, {0x40, U'|'}, {0x65, U'€'}};

// Packs each code point as two big-endian bytes and then hex-encodes them, so U+00E9 becomes the
// bytes 0x00 0xE9 before SimProfile_toHex; code points above 0xFFFF cannot fit in two bytes and
// become '?'.
std::string hexOfUcs2(const std::u32string &t) {
    std::string bytes;
    for (char32_t c : t) {
        if (c > 0xFFFF) c = U'?';
        bytes += (char)(c >> 8);
        bytes += (char)(c & 0xFF);
    }
    return SimProfile_toHex(bytes);
}

// Valid means decoding produced no U+FFFD, so a literal U+FFFD in the input (EF BF BD) is also
// refused.
bool validUtf8(const std::string &s) {
    for (char32_t c : SimCs_fromUtf8(s))
        if (c == 0xFFFD) return false;
    return true;
}

} // namespace

// The lead byte sets how many continuation bytes follow: 0 for 0xxxxxxx, 1 for 110xxxxx, 2 for
// 1110xxxx and 3 for 11110xxx. A bad lead, a truncated sequence or a bad continuation yields one
// U+FFFD and decoding resumes at the very next byte, so "\xC3A" gives U+FFFD then 'A'.
std::u32string SimCs_fromUtf8(const std::string &s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // With s = "\xE2\x82" (size 2), 0 + 2 >= 2 gives U+FFFD for the lead, and 0x82 then fails
        // as a lead byte, giving a second U+FFFD.
        if (extra < 0 || i + (size_t)extra >= s.size()) {
            out += 0xFFFD;
            i++;
            continue;
        }
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k <= extra; k++) {
            unsigned char d = (unsigned char)s[i + (size_t)k];
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out += 0xFFFD;
            i++;
            continue;
        }
        out += cp;
        i += (size_t)extra + 1;
    }
    return out;
}

// Each code point takes 1 to 4 bytes by range; U+20AC is below 0x10000, so it becomes the three
// bytes E2 82 AC.
std::string SimCs_toUtf8(const std::u32string &t) {
    std::string out;
    for (char32_t c : t) {
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The base table is searched first, skipping index 0x1B because that slot holds the escape rather
// than a character, and the extension table is searched only after a miss. An unknown character is
// dropped and makes the result false, while the characters after it are still converted.
bool SimCs_toGsm(const std::u32string &text, std::string &septets) {
    septets.clear();
    bool all = true;
    for (char32_t c : text) {
        bool found = false;
        for (int k = 0; k < 128 && !found; k++)
            if (kGsm[k] == c && k != 0x1B) {
                septets += (char)k;
                found = true;
            }
        for (auto &e : kGsmExt)
            if (!found && e.cp == c) {
                septets += (char)0x1B;
                septets += e.code;
                found = true;
            }
        if (!found) all = false;
    }
    return all;
}

// Each byte is masked to 7 bits. An escape followed by a code missing from the extension table
// decodes to a space, and a lone escape at the end falls through to the base table.
std::u32string SimCs_fromGsm(const std::string &septets) {
    std::u32string out;
    for (size_t i = 0; i < septets.size(); i++) {
        unsigned char c = (unsigned char)septets[i] & 0x7F;
        if (c == 0x1B && i + 1 < septets.size()) {
            unsigned char n = (unsigned char)septets[++i] & 0x7F;
            char32_t cp = U' ';
            for (auto &e : kGsmExt)
                if ((unsigned char)e.code == n) cp = e.cp;
            out += cp;
        } else {
            out += kGsm[c];
        }
    }
    return out;
}

// The set name is upper-cased, so "ucs2" matches. Any other name, IRA included, takes the final
// path: 'é' (U+00E9) becomes the byte 0xE9 in 8859-1 and '?' elsewhere.
std::string SimCs_encode(const std::string &charset, const std::string &utf8) {
    std::string cs = SimProfile_upper(charset);
    std::u32string t = SimCs_fromUtf8(utf8);
    if (cs == "UCS2") return hexOfUcs2(t);
    if (cs == "UTF-8") return utf8;
    if (cs == "UTF8") return SimProfile_toHex(utf8);
    std::string out;
    if (cs == "GSM") {
        for (char32_t c : t) {
            std::string s;
            // Converting one character at a time turns each unmappable character into '?' instead
            // of dropping it; '€' becomes the two septets 0x1B 0x65.
            SimCs_toGsm(std::u32string(1, c), s);
            // The code of '@' is 0, which would end a C string on the host:
            // this phone sends it as the ASCII byte, as many do.
            if (s.empty()) s = "?";
            if (s == std::string(1, '\0')) s = "@";
            out += s;
        }
        return out;
    }
    char32_t limit = cs == "8859-1" ? 0xFF : 0x7F;
    for (char32_t c : t) out += c <= limit ? (char)c : '?';
    return out;
}

// utf8 is cleared first, so it stays empty on every false return; sets other than the named four
// are read as 7-bit and refuse any byte above 0x7F unless the set is 8859-1.
bool SimCs_decode(const std::string &charset, const std::string &text, std::string &utf8) {
    std::string cs = SimProfile_upper(charset);
    utf8.clear();
    if (cs == "UCS2") {
        std::string bytes;
        // Each character needs two bytes, so three decoded bytes, such as from "00E900", fail.
        if (!SimProfile_fromHex(text, bytes) || bytes.size() % 2) return false;
        std::u32string t;
        for (size_t i = 0; i < bytes.size(); i += 2)
            t += (char32_t)(((unsigned char)bytes[i] << 8) | (unsigned char)bytes[i + 1]);
        utf8 = SimCs_toUtf8(t);
        return true;
    }
    if (cs == "UTF8") {
        std::string bytes;
        if (!SimProfile_fromHex(text, bytes) || !validUtf8(bytes)) return false;
        utf8 = bytes;
        return true;
    }
    if (cs == "UTF-8") {
        if (!validUtf8(text)) return false;
        utf8 = text;
        return true;
    }
    if (cs == "GSM") {
        std::u32string t;
        for (size_t i = 0; i < text.size(); i++) {
            unsigned char c = (unsigned char)text[i];
            // The ASCII '@' is read back as '@' to match what SimCs_encode sends for code 0.
            if (c == '@') {
                t += U'@';
            } else if (c == 0x1B && i + 1 < text.size()) {
                t += SimCs_fromGsm(text.substr(i, 2));
                i++;
            } else if (c < 0x80) {
                t += kGsm[c];
            } else {
                return false;
            }
        }
        utf8 = SimCs_toUtf8(t);
        return true;
    }
    // Each remaining byte is taken as its own code point, which is the Latin-1 mapping.
    std::u32string t;
    for (unsigned char c : text) {
        if (cs != "8859-1" && c > 0x7F) return false;
        t += c;
    }
    utf8 = SimCs_toUtf8(t);
    return true;
}
