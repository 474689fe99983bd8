/*
 * Checks the semi-octet helpers and the hex-text converters of irautil. It covers packing and
 * unpacking of digit bytes with the low nibble first, the bounds that the output size sets, and
 * the round trip of the swapped two-digit bytes for every value from 0 to 99.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/bcd.h"
#include "base/irautil.h"

TEST(Bcd, SemiOctetsBothWays) {
    char digits[16];
    const uint8_t num[] = {0x21, 0xF3};
    // 0x21 gives 1 and 2, and 0xF3 gives 3 followed by a skipped filler, so three digits come out.
    EXPECT_EQ(Bcd_toDigits(digits, sizeof digits, num, 2), 3);
    EXPECT_STREQ(digits, "123");
    EXPECT_EQ(Bcd_toDigits(digits, 3, num, 2), 2); // bounded by size - 1
    EXPECT_STREQ(digits, "12");

    uint8_t out[8];
    EXPECT_EQ(Bcd_fromDigits(out, sizeof out, "12345", 1), 3);
    EXPECT_EQ(out[0], 0x21);
    EXPECT_EQ(out[1], 0x43);
    EXPECT_EQ(out[2], 0xF5);
    EXPECT_EQ(Bcd_fromDigits(out, sizeof out, "12345", 0), 3);
    EXPECT_EQ(out[2], 0x05);
    // Size 1 lets only the byte for the pair 12 be written.
    EXPECT_EQ(Bcd_fromDigits(out, 1, "1234", 1), 1);

    EXPECT_EQ(Bcd_swapToInt(0x21), 12);
    EXPECT_EQ(Bcd_intToSwap(34), 0x43);
    for (int v = 0; v < 100; ++v) EXPECT_EQ(Bcd_swapToInt(Bcd_intToSwap(v)), v);
}

TEST(IraUtil, HexTextBothWays) {
    uint8_t out[8];
    EXPECT_EQ(IraUtil_iraToBuf("0aFF7", out, sizeof out), 2); // a trailing odd digit is ignored
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0);
    // The zero checked after the two bytes above is a terminator, so size 3 leaves room for only
    // two bytes.
    EXPECT_EQ(IraUtil_iraToBuf("010203", out, 3), 2);

    char hex[8];
    const uint8_t data[] = {0x0A, 0xFF, 0x10, 0x20};
    EXPECT_EQ(IraUtil_bufToIra(data, 2, hex, sizeof hex), 4);
    EXPECT_STREQ(hex, "0aff");
    EXPECT_EQ(IraUtil_bufToIra(data, 4, hex, 6), 4); // (6 - 1) / 2 bytes fit
    EXPECT_STREQ(hex, "0aff");
}
