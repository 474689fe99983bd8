/*
 * Exercises the Base64 routines with Google Test. It covers the RFC 4648 vectors in both
 * directions, the decoding of single good and malformed groups, the argument checks of the bounded
 * encoder, and the line-tolerant decoders on CR LF text that ends in an incomplete group. The enc
 * helper turns each heap result into a std::string and frees it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base64.h"

namespace {
std::string enc(const std::string &s) {
    char *p = Base64_encBuf(s.data(), static_cast<int>(s.size()));
    // A NULL result from Base64_encBuf becomes the literal (null), so it can still be compared and
    // printed.
    std::string r = p ? p : "(null)";
    free(p);
    return r;
}
} // namespace

// RFC 4648 section 10 test vectors, both directions.
TEST(Base64, Rfc4648Vectors) {
    const struct {
        const char *plain, *coded;
    } cases[] = {{"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}, {"ab", "YWI="}};
    for (const auto &c : cases) {
        EXPECT_EQ(enc(c.plain), c.coded) << c.plain;
        int n = -1;
        uint8_t *d = Base64_decStr(c.coded, &n);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(d), n), c.plain);
        free(d);
    }
    EXPECT_EQ(Base64_encBuf("x", 0), nullptr);
    // Three characters are fewer than one group, so the header's rule gives NULL, here with a NULL
    // length pointer.
    EXPECT_EQ(Base64_decStr("Zg=", nullptr), nullptr);
}

TEST(Base64, GroupDecodingRejectsBadCharactersAndPadding) {
    uint8_t out[3];
    const struct {
        const char *g;
        int n;
    } cases[] = {{"Zm9v", 3}, {"Zm8=", 2}, {"Zg==", 1}, {"Zm9*", 0}, {"Z===", 0}, {"Zg=v", 0}, {"====", 0}};
    for (const auto &c : cases) EXPECT_EQ(Base64_decGroup(c.g, out), c.n) << c.g;
}

TEST(Base64, EncToIsBoundedAndChecksArguments) {
    char out[6];
    // With size 6, only five characters and the terminator fit, so the first five characters of
    // Zm9vYmFy are copied and counted.
    EXPECT_EQ(Base64_encTo("foobar", 6, out, sizeof out), 5);
    EXPECT_STREQ(out, "Zm9vY");
    EXPECT_EQ(Base64_encTo("foo", 3, nullptr, 8), -81);
    EXPECT_EQ(Base64_encTo("foo", 3, out, 0), -81);
    EXPECT_EQ(Base64_encTo("foo", 0, out, 8), -81);
}

TEST(Base64, LineDecodersSkipLineEndsAndHandleTails) {
    const char text[] = "Zm9v\r\nYmFy\r\nZm9";
    uint8_t out[32];
    int n = static_cast<int>(strlen(text));
    EXPECT_EQ(Base64_decLines(text, &n, out), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 6), "foobar");
    EXPECT_EQ(n, 10); // consumed up to the last complete group; "\r\nZm9" is left over
    // decPad pads the trailing Zm9 to Zm9= and decodes it to fo, which gives 6 + 2 = 8 bytes.
    EXPECT_EQ(Base64_decPad(text, static_cast<int>(strlen(text)), out, sizeof out), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 8), "foobarfo");
    // With size 4, only the first group's 3 bytes fit, because two groups would need 6.
    EXPECT_EQ(Base64_decPad(text, static_cast<int>(strlen(text)), out, 4), 3);
    // decBuf stops while three more bytes would not fit.
    EXPECT_EQ(Base64_decBuf("Zm9vYmFy", -1, out, 5), 3);
}
