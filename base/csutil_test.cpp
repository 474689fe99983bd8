#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ucs2util.h"
#include "base/csutil.h"

namespace {
std::vector<unsigned> units(const char *utf8, int room = 32) {
    std::vector<uint8_t> buf(room * 2, 0xEE);
    int n = CsUtil_utf8ToUcs2(utf8, buf.data(), room);
    std::vector<unsigned> u;
    for (int i = 0; i < n; ++i) u.push_back(buf[2 * i] << 8 | buf[2 * i + 1]);
    EXPECT_EQ(buf[2 * n], 0);
    EXPECT_EQ(buf[2 * n + 1], 0);
    return u;
}

std::string utf8Of(std::initializer_list<unsigned> us, int size = 32) {
    std::vector<uint8_t> b;
    for (unsigned u : us) {
        b.push_back(static_cast<uint8_t>(u >> 8));
        b.push_back(static_cast<uint8_t>(u));
    }
    b.push_back(0);
    b.push_back(0);
    std::vector<char> out(size, 'X');
    int n = CsUtil_ucs2ToUtf8(b.data(), -1, out.data(), size);
    EXPECT_EQ(out[n], 0);
    return std::string(out.data(), n);
}

struct LocalCharset {
    explicit LocalCharset(const char *name) { EXPECT_EQ(CsUtil_setLocalCharset(name), 0); }
    ~LocalCharset() { CsUtil_setLocalCharset(nullptr); }
};
} // namespace

TEST(CsUtil, Utf8ToUcs2Forms) {
    using U = std::vector<unsigned>;
    EXPECT_EQ(units("A\xC3\xA9\xE0\xB8\x81"), (U{0x41, 0xE9, 0x0E01}));
    EXPECT_EQ(units("\xF0\x9F\x98\x80"
                    "b"),
              (U{'?', 'b'}));                                     // beyond the BMP
    EXPECT_EQ(units("\xFC\x80\x80\x80\x80\x80z"), (U{'?', 'z'})); // six-byte form
    EXPECT_EQ(units("abcdef", 4), (U{'a', 'b', 'c'}));            // room for units - 1
}

// Truncated forms and stray bytes: only continuation bytes are skipped, and
// nothing past the terminator is read (ASan watches the exact-size copies).
TEST(CsUtil, Utf8ToUcs2StopsAtTheEndOfBrokenInput) {
    using U = std::vector<unsigned>;
    const struct {
        const char *in;
        U want;
    } cases[] = {
        {"x\xC3", U{'x', '?'}},
        {"x\xE0\xB8", U{'x', '?'}},
        {"\xF0\x9F", U{'?'}},
        {"\x80"
         "abc",
         U{'?', 'a', 'b', 'c'}},
        {"\xC3"
         "A",
         U{'?', 'A'}},
        {"\xFF\xBF\xBF"
         "d",
         U{'?', 'd'}},
    };
    for (const auto &c : cases) {
        std::vector<char> exact(c.in, c.in + strlen(c.in) + 1);
        EXPECT_EQ(units(exact.data()), c.want) << c.in;
    }
}

TEST(CsUtil, Ucs2ToUtf8NeverSplitsACharacter) {
    EXPECT_EQ(utf8Of({0xE9}), "\xC3\xA9");
    EXPECT_EQ(utf8Of({0x0E01}), "\xE0\xB8\x81");
    EXPECT_EQ(utf8Of({0x41}), "A");
    EXPECT_EQ(utf8Of({'a', 0x0E01}, 5), "a"); // three bytes need the position below size - 4
    EXPECT_EQ(utf8Of({'a', 'b', 0x0E01}, 7), "ab\xE0\xB8\x81");
    EXPECT_EQ(utf8Of({'a', 0xE9}, 4), "a");
    // Beyond U+FFFF: the surrogate pair is one 4-byte character, never two 3-byte halves.
    EXPECT_EQ(utf8Of({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8Of({'a', 0xD83D, 0xDE00}, 5), "a");
    EXPECT_EQ(utf8Of({0xD83D, 'a', 0xDE00}), "\xEF\xBF\xBD"
                                             "a"
                                             "\xEF\xBF\xBD"); // lone halves
    const uint8_t two[] = {0, 'h', 0, 'i', 0, 'x'};
    char out[8];
    EXPECT_EQ(CsUtil_ucs2ToUtf8(two, 2, out, sizeof out), 2);
    EXPECT_STREQ(out, "hi");
}

// A cut to a byte budget ends with a whole character: one the cut would
// split, or one that already lacks its last bytes, is left out; bytes that
// start no character are not the cut's to judge.
TEST(CsUtil, Utf8FitEndsWithAWholeCharacter) {
    const struct {
        const char *in;
        int len, max, want;
    } cases[] = {
        {"abcdef", -1, 4, 4},
        {"ab\xC3\xA9", -1, 3, 2},
        {"ab\xC3\xA9", -1, 4, 4},
        {"a\xE4\xB8\xAD", -1, 2, 1},
        {"a\xE4\xB8\xAD", -1, 3, 1},
        {"a\xE4\xB8\xAD", -1, 4, 4},
        {"a\xF0\x9F\x98\x80", -1, 4, 1},
        {"a\xF0\x9F\x98\x80", -1, 5, 5},
        {"a\xF0\x9F\x98\x80z", 5, 9, 5},
        {"ab\xC3", -1, 10, 2},             // cut short before it came here
        {"ab\xF0\x9F\x98", -1, 10, 2},
        {"ab\xE4\xB8\xAD\xE4", 6, 10, 5}, // the length given, not the terminator, ends it
        {"ab\x80\x80", -1, 10, 4},        // stray continuation bytes
        {"ab\xFF", -1, 10, 3},
        {"abc", -1, 0, 0},
        {"", -1, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.in)) + " len " + std::to_string(c.len) + " max " +
                     std::to_string(c.max));
        EXPECT_EQ(CsUtil_utf8Fit(c.in, c.len, c.max), c.want);
        if (c.len < 0 && c.max > 0) {
            std::vector<char> out(static_cast<size_t>(c.max) + 1, 'X');
            EXPECT_EQ(CsUtil_copyUtf8(c.in, out.data(), c.max + 1), c.want);
            EXPECT_EQ(std::string(out.data()), std::string(c.in, static_cast<size_t>(c.want)));
        }
    }
}

TEST(Ucs2Util, LengthAndSwap) {
    const uint8_t u[] = {0x01, 0x00, 0x00, 0x41, 0, 0};
    EXPECT_EQ(Ucs2Util_strlen(u), 4);
    uint8_t s[] = {0x00, 0x41, 0x01, 0x02};
    Ucs2Util_swap(s, 2);
    EXPECT_EQ(s[0], 0x41);
    EXPECT_EQ(s[3], 0x01);
}

// RFC 2152 examples, and runs that end without "-".
TEST(CsUtil, Utf7Decoding) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"A+ZeVnLIqe-.", "A\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E."},
        {"Hi Mom -+Jjo--!", "Hi Mom -\xE2\x98\xBA-!"},
        {"A+ImIDkQ.", "A\xE2\x89\xA2\xCE\x91."},               // run ended by ".", no "-"
        {"+ZeVnLIqe", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}, // run ended by the text's end
        {"1 +- 1 = 2", "1 + 1 = 2"},
        {"trail+", "trail"},
        {"+2D3eAA-!", "\xF0\x9F\x98\x80!"}, // U+1F600 as its surrogate pair
    };
    for (const auto &c : cases) {
        char out[64];
        int n = CsUtil_utf7ToUtf8(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
        EXPECT_EQ(n, static_cast<int>(strlen(c.out)));
    }
}

TEST(CsUtil, LocalCodePageIsASettingDefaultingToUtf8) {
    EXPECT_STREQ(CsUtil_localCharset(), "UTF-8");
    char out[32];
    EXPECT_EQ(CsUtil_utf8ToLocal("caf\xC3\xA9", out, sizeof out), 5);
    EXPECT_STREQ(out, "caf\xC3\xA9");
    EXPECT_EQ(CsUtil_setLocalCharset("NO-SUCH-CHARSET"), -94);
    {
        LocalCharset cp("ISO-8859-1");
        EXPECT_EQ(CsUtil_utf8ToLocal("caf\xC3\xA9", out, sizeof out), 4);
        EXPECT_STREQ(out, "caf\xE9");
        EXPECT_EQ(CsUtil_localToUtf8("na\xEFve", out, sizeof out), 6);
        EXPECT_STREQ(out, "na\xC3\xAFve");
        // A character the code page lacks becomes "?".
        EXPECT_EQ(CsUtil_utf8ToLocal("\xE6\x97\xA5!", out, sizeof out), 2);
        EXPECT_STREQ(out, "?!");
        EXPECT_EQ(CsUtil_utf7ToLocal("A+AOk-", out, sizeof out), 2);
        EXPECT_STREQ(out, "A\xE9");
        // Bounded output.
        EXPECT_EQ(CsUtil_utf8ToLocal("\xC3\xA9\xC3\xA9\xC3\xA9", out, 3), 2);
    }
    EXPECT_STREQ(CsUtil_localCharset(), "UTF-8");
    // ASCII is copied, also in place.
    char inplace[] = "plain";
    EXPECT_EQ(CsUtil_utf8ToLocal(inplace, inplace, sizeof inplace), 5);
}

TEST(CsUtil, CharsetDispatch) {
    const uint8_t ucs2[] = {0, 'O', 0, 'K', 0, 0};
    char out[16];
    EXPECT_EQ(CsUtil_toUtf8(CSUTIL_UCS2, ucs2, -1, out, sizeof out), 2);
    EXPECT_STREQ(out, "OK");
    EXPECT_EQ(CsUtil_toUtf8(CSUTIL_UCS2, ucs2, 2, out, sizeof out), 1);
    EXPECT_EQ(CsUtil_toUtf8(0, "abc", 2, out, sizeof out), 2);
    EXPECT_STREQ(out, "ab");
    uint8_t u[8];
    EXPECT_EQ(CsUtil_fromUtf8(CSUTIL_UCS2, "\xC3\xA9xyz", u, sizeof u), 6); // 4 units of room, 3 used
    EXPECT_EQ(u[0], 0x00);
    EXPECT_EQ(u[1], 0xE9);
    EXPECT_EQ(u[6] | u[7], 0);
    EXPECT_EQ(CsUtil_fromUtf8(0, "copy", u, sizeof u), 4);
}
