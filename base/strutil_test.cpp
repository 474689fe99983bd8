/*
 * Table-driven checks of the string and IPv4 helpers. Case folding leaves bytes above 0x7F alone,
 * and comparisons fold only ASCII but return differences of the stored bytes. Suffix tests answer
 * 0 for a match, trimming works in place and by span, and bounded copies always terminate.
 * randFill repeats under the same seed, and IPv4 text converts with the first octet in the lowest
 * byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/strutil.h"

TEST(StrUtil, CaseFoldingIsAsciiOnly) {
    char s[] = "aZ\xE4\xC4-9";
    EXPECT_STREQ(StrUtil_strupr(s), "AZ\xE4\xC4-9");
    EXPECT_STREQ(StrUtil_strlwr(s), "az\xE4\xC4-9");
    EXPECT_EQ(StrUtil_isAllAscii("plain text~"), 1);
    EXPECT_EQ(StrUtil_isAllAscii("caf\xC3\xA9"), 0);
}

TEST(StrUtil, IsDigitsWantsOneOrMoreDigitsOnly) {
    struct Row {
        const char *s;
        int want;
    } rows[] = {{"0", 1}, {"0123456789", 1}, {nullptr, 0}, {"", 0}, {"12a", 0}, {"-1", 0}, {" 1", 0}, {"\xD9\xA1", 0}};
    for (const Row &r : rows) EXPECT_EQ(StrUtil_isDigits(r.s), r.want) << (r.s ? r.s : "(null)");
}

TEST(StrUtil, Comparisons) {
    struct Row {
        const char *a, *b;
        // A negative n picks stricmp; otherwise strincmp compares at most n bytes, so n of 0 gives
        // equality.
        int n; // -1: stricmp, else strincmp over n
        int sign;
    };
    const Row rows[] = {
        {"Hello", "hELLO", -1, 0}, {"abc", "abd", -1, -1}, {"b", "a", -1, 1},   {"ab", "abc", -1, -1},
        {"abcX", "ABCy", 3, 0},    {"x", "y", 0, 0},       {"abc", "ab", 3, 1}, {"\xE4", "\xC4", -1, 1},
    };
    for (const Row &r : rows) {
        int v = r.n < 0 ? StrUtil_stricmp(r.a, r.b) : StrUtil_strincmp(r.a, r.b, r.n);
        EXPECT_EQ((v > 0) - (v < 0), r.sign) << r.a << " / " << r.b;
    }
    // The difference is of the bytes as stored, not folded.
    EXPECT_EQ(StrUtil_stricmp("a", "B"), 'a' - 'B');
}

TEST(StrUtil, SearchAndSuffixes) {
    const char *t = "Content-Type: text/X-VCARD";
    // "Content-Type: text/" is 19 bytes long, so the match starts there.
    EXPECT_EQ(StrUtil_stristr(t, "x-vcard"), t + 19);
    EXPECT_EQ(StrUtil_stristr(t, ""), t);
    EXPECT_EQ(StrUtil_stristr(t, "vcalendar"), nullptr);
    EXPECT_EQ(StrUtil_strend("photo.jpg", ".jpg"), 0);
    // strend is case-sensitive; 1 means no match.
    EXPECT_EQ(StrUtil_strend("photo.JPG", ".jpg"), 1);
    EXPECT_EQ(StrUtil_striend("PHOTO.JPG", ".jpg"), 0);
    EXPECT_EQ(StrUtil_strend("photo.jpg", ""), 1);
    EXPECT_EQ(StrUtil_strend("jpg", "x.jpg"), 1);
}

TEST(StrUtil, TrimmingInPlaceAndBySpan) {
    char a[] = " \t value here \t";
    EXPECT_STREQ(StrUtil_strtrim(a), "value here");
    char b[] = "--x-y--";
    EXPECT_STREQ(StrUtil_strtrimSet(b, "-"), "x-y");
    char c[] = " \t ";
    EXPECT_STREQ(StrUtil_strtrim(c), "");
    const char *s = "  ab c  ";
    const char *first = nullptr, *last = nullptr;
    // The returned pointer and last both point at 'c' (offset 5); first points at 'a' (offset 2).
    EXPECT_EQ(StrUtil_trimSpan(s, &first, &last), s + 5);
    EXPECT_EQ(first, s + 2);
    EXPECT_EQ(last, s + 5);
    // Blank-only and empty text: the span stays inside the string.
    const char *blank = "   ";
    StrUtil_trimSpan(blank, &first, &last);
    // For blank-only text, both pointers rest on the terminator at offset 3.
    EXPECT_TRUE(first >= blank && first <= blank + 3 && last >= blank && last <= blank + 3);
    StrUtil_trimSpanSet("", "x", &first, &last);
    EXPECT_EQ(*first, 0);
}

TEST(StrUtil, BoundedCopyDupAndInvert) {
    char dst[8];
    memset(dst, 'Z', sizeof dst);
    // Size 1 copies nothing but writes the terminator, leaving dst[1] untouched.
    EXPECT_EQ(StrUtil_strxfrm(dst, "abc", 1), 0);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 'Z');
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(StrUtil_strxfrm(dst, "abcdefghij", sizeof dst), 7);
    EXPECT_STREQ(dst, "abcdefg");
    char *d = StrUtil_strdup("copy");
    EXPECT_STREQ(d, "copy");
    free(d);
    char inv[] = "ab";
    StrUtil_strinv(inv);
    EXPECT_EQ(static_cast<unsigned char>(inv[0]), static_cast<unsigned char>(~'a'));
    StrUtil_strinv(inv);
    EXPECT_STREQ(inv, "ab");
}

TEST(StrUtil, RandFillUsesTheSeededGenerator) {
    unsigned char a[32], b[32];
    // The same seed gives the same bytes.
    srand(7);
    StrUtil_randFill(a, sizeof a);
    srand(7);
    StrUtil_randFill(b, sizeof b);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
}

TEST(NetUtil, Ipv4TextBothWays) {
    struct Row {
        const char *text;
        uint32_t value;
    };
    const Row rows[] = {
        {"192.168.1.1", 0x0101A8C0u}, {"10.0.0.255", 0xFF00000Au}, {"1.2.3", 0},          {"1.2.x.4", 0},
        {"1.2.3.4.5", 0x04030201u},   {"256.0.0.1", 0x01000000u},  {"12345678.1.1.1", 0}, {"", 0},
    };
    for (const Row &r : rows) EXPECT_EQ(NetUtil_ipFromStr(r.text), r.value) << r.text;
    char buf[16];
    EXPECT_STREQ(NetUtil_ipToStr(0x0101A8C0u, buf, sizeof buf), "192.168.1.1");
    EXPECT_STREQ(NetUtil_ipToStr(0x0100007Fu, nullptr, 0), "127.0.0.1");
    char small[6];
    // Six bytes hold "127.0" and its terminator.
    EXPECT_STREQ(NetUtil_ipToStr(0x0100007Fu, small, sizeof small), "127.0");
}
