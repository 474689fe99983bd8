/*
 * Table checks of Qp_decLines against RFC 2045 examples, each decoded in place, followed by single
 * checks of Qp_decStr, the in-place upper-casing done by Qp_decHex, and the lower-case output and
 * empty-input result of Qp_encBuf.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qp.h"

// RFC 2045 section 6.7: "=" + two hex digits, soft line breaks, either case of digits.
TEST(Qp, DecLinesFollowsRfc2045) {
    const struct {
        const char *in, *out;
        int consumed;
    } cases[] = {
        {"caf=C3=A9", "caf\xC3\xA9", 9},     {"caf=c3=a9", "caf\xC3\xA9", 9},
        {"soft=\r\nbreak", "softbreak", 12}, {"soft=\nbreak", "softbreak", 11},
        {"snake_case", "snake_case", 10},                           // "_" is literal in RFC 2045
        {"bad=ZZpair", "badpair", 10},       {"tail=4", "tail", 4}, // "=" too close to the end stops
    };
    for (const auto &c : cases) {
        std::string buf = c.in;
        int n = static_cast<int>(buf.size());
        // The same buffer goes in and comes out, so in-place decoding is what is tested.
        int w = Qp_decLines(buf.data(), &n, buf.data());
        EXPECT_EQ(std::string(buf.data(), w), c.out) << c.in;
        // For "bad=ZZpair" all 10 bytes count as consumed: the bad pair is dropped rather than
        // ending the decode.
        EXPECT_EQ(n, c.consumed) << c.in;
    }
}

TEST(Qp, DecStrAndHexHelpers) {
    char *s = Qp_decStr("a=3Db_c=4");
    EXPECT_STREQ(s, "a=b c");
    free(s);
    char seq[] = "=e9";
    unsigned char b = 0;
    EXPECT_EQ(Qp_decHex(seq, &b), 1);
    EXPECT_EQ(b, 0xE9);
    EXPECT_STREQ(seq, "=E9");
    char bad[] = "=G1";
    EXPECT_EQ(Qp_decHex(bad, &b), 0);
    char *e = Qp_encBuf("A\n", 2);
    EXPECT_STREQ(e, "=41=0a");
    free(e);
    EXPECT_EQ(Qp_encBuf("", 0), nullptr);
}
