/*
 * Checks the GSM codecs with gtest: address fields in both forms, septet packing at every fill
 * offset, binary and text time stamps, the default alphabet with its escape table, and UTF-16
 * conversion. Expected octets are written as hex in tables; unhex turns them into input and hex
 * turns results back into text, so a failure shows the exact octets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "msoth/gsmutil.h"

namespace {

// Reads two digits per octet; a lone trailing digit is ignored and an empty string gives an empty
// vector, which the refusal test uses as a field with no length octet.
std::vector<uint8_t> unhex(const std::string &h) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const uint8_t *p, int n) {
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

struct AddrCase {
    const char *number;
    int form;
    const char *field;
};

// Address fields both ways: the length octet counts digits in the TP form and
// octets in the service-centre form; "+" is type 0x91; odd counts end in F.
const AddrCase kAddrCases[] = {
    {"+420123456789", GSMNO_TP, "0C91241032547698"},
    {"0123456789", GSMNO_TP, "0A811032547698"},
    {"+12345", GSMNO_TP, "05912143F5"},
    {"*31#", GSMNO_TP, "04813AB1"},
    {"12abc", GSMNO_TP, "058121DCFE"},
    {"", GSMNO_TP, "0081"},
    {"+420603052000", GSMNO_SC, "07912460305002 00"},
    {"+4915", GSMNO_SC, "03919451"},
    {"+491", GSMNO_SC, "039194F1"},
    {"", GSMNO_SC, "00"},
    {"+12345678901234567890", GSMNO_TP, "149121436587092143658709"},
};

// Drops spaces so a table field may carry a visual separator, as the long service-centre case
// does.
std::string squeeze(const char *s) {
    std::string out;
    for (; *s; s++)
        if (*s != ' ') out += *s;
    return out;
}

} // namespace

// Each case is encoded, measured and decoded on the same octets. For "+12345" in TP form the
// length octet is 05 (digits), type 91, digits 21 43 F5 with F filling the odd slot, so
// getNoPduLen gives 2 + (5 + 1) / 2 = 5; in service-centre form "+4915" has length octet 1 + 2 =
// 03.
TEST(GsmUtilAddress, EncodesAndDecodesBothForms) {
    for (const AddrCase &c : kAddrCases) {
        SCOPED_TRACE(c.number);
        std::string want = squeeze(c.field);
        uint8_t out[16];
        int n = GsmUtil_encNo(c.number, c.form, out, sizeof out);
        ASSERT_GT(n, 0);
        EXPECT_EQ(hex(out, n), want);
        std::vector<uint8_t> field = unhex(want);
        EXPECT_EQ(GsmUtil_getNoPduLen(field.data(), static_cast<int>(field.size()), c.form),
                  static_cast<int>(field.size()));
        char text[GSMNO_TEXT_MAX];
        EXPECT_EQ(GsmUtil_decNo(field.data(), static_cast<int>(field.size()), c.form, text, sizeof text),
                  static_cast<int>(field.size()));
        EXPECT_STREQ(text, c.number);
    }
}

// Length 0x0D counts 13 semi-octets, so the field is 2 + 7 = 9 octets and decNo unpacks 13 * 4 / 7
// = 7 septets.
TEST(GsmUtilAddress, AlphanumericNamesUseTheDefaultAlphabet) {
    // A sender name as networks send it: type 0xD0, septets in the digit octets.
    std::vector<uint8_t> field = unhex("0DD0E474D81C0EBB01");
    char text[GSMNO_TEXT_MAX];
    EXPECT_EQ(GsmUtil_decNo(field.data(), static_cast<int>(field.size()), GSMNO_TP, text, sizeof text), 9);
    EXPECT_STREQ(text, "diafaan");

    // These names cover @ and _ from the basic table, é, and € as an escape pair.
    for (const char *name : {"Bank", "My@Shop_1", "Café€", "Design@Home"}) {
        uint8_t out[16];
        int n = GsmUtil_encNo(name, GSMNO_TP, out, sizeof out);
        ASSERT_GT(n, 0) << name;
        EXPECT_EQ(out[1], GSMNO_TOA_ALNUM);
        EXPECT_EQ(GsmUtil_decNo(out, n, GSMNO_TP, text, sizeof text), n);
        EXPECT_STREQ(text, name);
    }
    uint8_t out[16];
    // Twelve septets exceed the eleven that 20 semi-octets carry, so the name is refused rather
    // than cut.
    EXPECT_EQ(GsmUtil_encNo("TwelveLetter", GSMNO_TP, out, sizeof out), ERR_ARG);
    EXPECT_EQ(GsmUtil_encNo("Bank", GSMNO_SC, out, sizeof out), ERR_ARG);
}

// Every field here announces a length the field does not hold or the standard does not allow;
// "FF91" announces 255 digits.
TEST(GsmUtilAddress, LengthsBeyondTheFieldOrTheStandardAreRefused) {
    struct {
        const char *field;
        int form;
    } bad[] = {
        {"15911111111111111111111111", GSMNO_TP}, // 21 digits
        {"FF91", GSMNO_TP},
        {"0C912410325476", GSMNO_TP},     // 12 digits announced, 8 present
        {"0C9124103254769800", GSMNO_SC}, // 12 octets: more than a centre address has
        {"079124603050", GSMNO_SC},       // 7 octets announced, 5 present
        {"", GSMNO_TP},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.field);
        std::vector<uint8_t> f = unhex(b.field);
        // An exact-size copy so that a read past the end trips the sanitizer.
        std::vector<uint8_t> exact(f.begin(), f.end());
        char text[GSMNO_TEXT_MAX] = "untouched";
        EXPECT_EQ(GsmUtil_decNo(exact.data(), static_cast<int>(exact.size()), b.form, text, sizeof text), ERR_PARSE);
        EXPECT_EQ(GsmUtil_getNoPduLen(exact.data(), static_cast<int>(exact.size()), b.form), ERR_PARSE);
    }
    uint8_t out[16];
    // 21 digits, one more than an address holds.
    EXPECT_EQ(GsmUtil_encNo("123456789012345678901", GSMNO_TP, out, sizeof out), ERR_ARG);
    // This number needs 2 + 6 = 8 octets.
    EXPECT_EQ(GsmUtil_encNo("+420123456789", GSMNO_TP, out, 7), ERR_ARG);
    char small[4];
    std::vector<uint8_t> f = unhex("0C91241032547698");
    // Four bytes hold "+", two digits and the terminator, so the text is cut to "+42" while the
    // return value still gives the field's full 8 octets for stepping past it.
    EXPECT_EQ(GsmUtil_decNo(f.data(), 8, GSMNO_TP, small, sizeof small), 8);
    EXPECT_STREQ(small, "+42");
    EXPECT_EQ(GsmUtil_getNoFmt("+49"), 145);
    EXPECT_EQ(GsmUtil_getNoFmt("0171"), 129);
}

// Ten septets are 70 bits, which round up to the nine octets of the expected packing; these
// letters have the same codes in ASCII and the GSM alphabet.
TEST(GsmUtilSeptets, PacksTheStandardExampleAndEveryFillOffset) {
    const char *hello = "hellohello";
    uint8_t out[16];
    int n = GsmUtil_enc7BitStr(reinterpret_cast<const uint8_t *>(hello), 10, 0, out, sizeof out);
    EXPECT_EQ(hex(out, n), "E8329BFD4697D9EC37");

    uint8_t septets[100];
    for (int i = 0; i < 100; i++) septets[i] = static_cast<uint8_t>((i * 37 + 11) & 0x7F);
    for (int fill = 0; fill <= 6; fill++) {
        SCOPED_TRACE(fill);
        uint8_t packed[100];
        n = GsmUtil_enc7BitStr(septets, 100, fill, packed, sizeof packed);
        // Fill bits plus 700 septet bits, rounded up: 88 octets at fill 0, 89 at fill 6.
        EXPECT_EQ(n, (fill + 700 + 7) / 8);
        // The fill bits at the bottom of the first octet stay zero.
        EXPECT_EQ(packed[0] & ((1 << fill) - 1), 0);
        std::vector<uint8_t> exact(packed, packed + n);
        uint8_t back[120];
        EXPECT_EQ(GsmUtil_dec7BitStr(exact.data(), n, fill, 100, back, sizeof back), 100);
        EXPECT_EQ(memcmp(back, septets, 100), 0);
        // Fewer octets than the septets need: only whole septets come back.
        EXPECT_EQ(GsmUtil_dec7BitStr(exact.data(), 10, fill, 100, back, sizeof back), (80 - fill) / 7);
        EXPECT_EQ(GsmUtil_dec7BitStr(exact.data(), n, fill, 100, back, 5), 5);
    }
    EXPECT_EQ(GsmUtil_enc7BitStr(septets, 8, 0, out, 6), ERR_ARG);
}

// Semi-octets are swapped in each octet, so month 08 is 0x80. A negative zone sets bit 3: -8 gives
// 0x80 | 0x08 = 0x88 and -79 gives 0x97 | 0x08 = 0x9F. The year travels as two digits and comes
// back as 2000 plus them.
TEST(GsmUtilTime, StampsRoundTripWithSignedZones) {
    struct {
        int32_t t[7];
        const char *octets;
    } cases[] = {
        {{2002, 8, 26, 19, 37, 41, 8}, "20806291731480"},
        {{2012, 3, 21, 10, 45, 53, -8}, "21301201543588"},
        {{2099, 12, 31, 23, 59, 59, 79}, "99211332959597"},
        {{2000, 1, 1, 0, 0, 0, -79}, "0010100000009F"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.octets);
        uint8_t out[7];
        ASSERT_EQ(GsmUtil_encObsTime(c.t, out), 7);
        EXPECT_EQ(hex(out, 7), c.octets);
        int32_t back[7];
        EXPECT_EQ(GsmUtil_decObsTime(out, back), 0);
        EXPECT_EQ(memcmp(back, c.t, sizeof back), 0);
    }
    // Month 13 is above the limit of 12.
    int32_t bad[7] = {2002, 13, 1, 0, 0, 0, 0};
    uint8_t out[7];
    EXPECT_EQ(GsmUtil_encObsTime(bad, out), ERR_ARG);
    int32_t t[7];
    // The first octet's low semi-octet A is no decimal digit; the decoder still fills every field,
    // so the month reads 8.
    std::vector<uint8_t> junk = unhex("2A806291731480");
    EXPECT_EQ(GsmUtil_decObsTime(junk.data(), t), ERR_PARSE);
    EXPECT_EQ(t[1], 8);
}

// The four failures are too short, a wrong separator, a non-digit second, and a sign with no
// digits; the zone counts quarter hours.
TEST(GsmUtilTime, TextStamps) {
    struct {
        const char *text;
        int rc;
        int32_t t[7];
    } cases[] = {
        {"12/03/21,10:45:53+08", 0, {2012, 3, 21, 10, 45, 53, 8}},
        {"12/03/21,10:45:53-16", 0, {2012, 3, 21, 10, 45, 53, -16}},
        {"07/01/02,03:04:05", 0, {2007, 1, 2, 3, 4, 5, 0}},
        {"07/01/02,03:04", ERR_PARSE, {0}},
        {"07-01-02,03:04:05", ERR_PARSE, {0}},
        {"07/01/02,03:04:0x", ERR_PARSE, {0}},
        {"12/03/21,10:45:53+", ERR_PARSE, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Preset to 9 so each failing case shows all seven values reset to 0.
        int32_t t[7] = {9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(GsmUtil_decTxtTime(c.text, t), c.rc);
        EXPECT_EQ(memcmp(t, c.t, sizeof t), 0);
    }
    EXPECT_STREQ(GsmUtil_csToStr(0), "GSM");
    EXPECT_STREQ(GsmUtil_csToStr(1), "UCS2");
    EXPECT_STREQ(GsmUtil_csToStr(2), "UTF-8");
    EXPECT_EQ(GsmUtil_csToStr(3), nullptr);
}

// 0x1B is skipped because it is the escape, not a character on its own.
TEST(GsmUtilAlphabet, EveryCodeAndEscapeMapsToUtf8AndBack) {
    // The whole basic table survives a trip through UTF-8.
    for (int code = 0; code < 128; code++) {
        if (code == 0x1B) continue;
        uint8_t s = static_cast<uint8_t>(code);
        char utf8[8];
        int n = GsmUtil_gsmToUtf8(&s, 1, utf8, sizeof utf8);
        ASSERT_GT(n, 0) << code;
        uint8_t back[4];
        ASSERT_EQ(GsmUtil_utf8ToGsm(utf8, n, back, sizeof back), 1) << code;
        EXPECT_EQ(back[0], code);
    }
    struct {
        const char *septets;
        const char *utf8;
    } cases[] = {
        {"1B141B281B291B2F1B3C1B3D1B3E1B401B65", "^{}\\[~]|\xE2\x82\xAC"},
        {"1B0A", "\x0C"},
        {"00020405", "@$\xC3\xA8\xC3\xA9"}, // @ $ è é
        {"101112", "\xCE\x94_\xCE\xA6"},    // Δ _ Φ
        {"245B5C5D5E5F607F", "\xC2\xA4\xC3\x84\xC3\x96\xC3\x91\xC3\x9C\xC2\xA7\xC2\xBF\xC3\xA0"},
        {"1B41", "A"},  // an escape the table lacks: the basic character
        {"411B", "A "}, // an escape with nothing after it: a space
        {"1B1B41", " A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.septets);
        std::vector<uint8_t> s = unhex(c.septets);
        char out[64];
        int n = GsmUtil_gsmToUtf8(s.data(), static_cast<int>(s.size()), out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.utf8);
    }
    const char *ext = "a^{}\\[~]|\xE2\x82\xAC\xE2\x80\x94"; // ends with an em dash, not in the alphabet
    uint8_t septets[32];
    int n = GsmUtil_utf8ToGsm(ext, static_cast<int>(strlen(ext)), septets, sizeof septets);
    // Each extension character becomes 1B and its code, and the em dash becomes 3F, the code of
    // "?".
    EXPECT_EQ(hex(septets, n), "611B141B281B291B2F1B3C1B3D1B3E1B401B653F");
    // A character is never cut: no half of a two-byte é at the end.
    uint8_t e[] = {0x41, 0x05};
    char out[3];
    // Three bytes hold "A" and a terminator but not é's two bytes as well, so one byte comes back.
    EXPECT_EQ(GsmUtil_gsmToUtf8(e, 2, out, sizeof out), 1);
    EXPECT_STREQ(out, "A");
    // The euro sign needs the escape pair, two septets, and only one place is left after "a".
    EXPECT_EQ(GsmUtil_utf8ToGsm("a\xE2\x82\xAC", 4, septets, 2), 1);
}

// U+1F600 less 0x10000 is 0xF600; its top ten bits 0x3D give D83D and its low ten bits 0x200 give
// DE00. Each byte of the cut sequence becomes its own "?".
TEST(GsmUtilAlphabet, Utf16CarriesSurrogatePairs) {
    struct {
        const char *utf8;
        const char *utf16;
    } cases[] = {
        {"A\xC3\xA9", "004100E9"},        {"\xE6\x97\xA5", "65E5"},
        {"\xF0\x9F\x98\x80", "D83DDE00"}, {"\xFF", "003F"}, // not UTF-8
        {"\xE6\x97", "003F003F"},                           // cut sequence
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf16);
        uint8_t out[16];
        int n = GsmUtil_utf8ToUtf16Be(c.utf8, static_cast<int>(strlen(c.utf8)), out, sizeof out);
        EXPECT_EQ(hex(out, n), c.utf16);
    }
    struct {
        const char *utf16;
        const char *utf8;
    } back[] = {
        {"D83DDE00", "\xF0\x9F\x98\x80"},
        {"D83D0041", "\xEF\xBF\xBD"
                     "A"}, // lone high surrogate
        {"DE00", "\xEF\xBF\xBD"},
        {"004100", "A"}, // odd octet dropped
    };
    for (const auto &c : back) {
        SCOPED_TRACE(c.utf16);
        std::vector<uint8_t> in = unhex(c.utf16);
        char out[16];
        int n = GsmUtil_utf16BeToUtf8(in.data(), static_cast<int>(in.size()), out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.utf8);
    }
    uint8_t out[3];
    // A surrogate pair needs four octets; with three none are written.
    EXPECT_EQ(GsmUtil_utf8ToUtf16Be("\xF0\x9F\x98\x80", 4, out, sizeof out), 0);
}
