#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/des.h"

// The same source built with the standard's bit order, so the tables can be
// checked against the FIPS 46-3 / NBS validation vectors.
#define DES_MSB_FIRST 1
#define DES_SWAP_HALVES 1
#define DES_SBOX_MSB_FIRST 1
#define Des_run DesFips_run
#include "base/des.cpp"
#undef Des_run

TEST(Des, TablesMatchTheStandard) {
    const struct {
        uint8_t key[8], plain[8], cipher[8];
    } cases[] = {{{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1},
                  {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
                  {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05}},
                 {{0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73},
                  {0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87},
                  {0, 0, 0, 0, 0, 0, 0, 0}},
                 {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
                  {0x95, 0xF8, 0xA5, 0xE5, 0xDD, 0x31, 0xD9, 0x00},
                  {0x80, 0, 0, 0, 0, 0, 0, 0}}};
    for (const auto &c : cases) {
        uint8_t out[8];
        ASSERT_EQ(DesFips_run(out, 8, c.plain, 8, c.key, 8, 1), 8);
        EXPECT_EQ(memcmp(out, c.cipher, 8), 0);
    }
}

// The suite's own form is not the standard's: the same key and block give
// another result, and each mode inverts itself.
TEST(Des, OwnFormRoundTripsInSingleAndTripleMode) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const uint8_t fipsKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    uint8_t out[8];
    Des_run(out, 8, plain, 8, fipsKey, 8, 1);
    const uint8_t fips[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
    EXPECT_NE(memcmp(out, fips, 8), 0);

    std::vector<uint8_t> msg(24);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 37 + 5);
    for (int keyLen : {8, 16}) {
        std::vector<uint8_t> buf = msg;
        ASSERT_EQ(Des_run(buf.data(), 0, buf.data(), 24, key, keyLen, 1), 24); // in place
        EXPECT_NE(buf, msg);
        ASSERT_EQ(Des_run(buf.data(), 0, buf.data(), 24, key, keyLen, 0), 24);
        EXPECT_EQ(buf, msg) << "keyLen " << keyLen;
    }
}

TEST(Des, KeyRulesAndLengths) {
    uint8_t half[16] = {9, 8, 7, 6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    uint8_t in[8] = {'p', 'l', 'a', 'i', 'n', 't', 'x', 't'}, a[8], b[8];
    // Equal halves: encrypt, decrypt, encrypt with one key is single DES.
    Des_run(a, 8, in, 8, half, 16, 1);
    Des_run(b, 8, in, 8, half, 8, 1);
    EXPECT_EQ(memcmp(a, b, 8), 0);
    // keyLen 0 is eight zero bytes, whatever key the previous call left behind.
    const uint8_t zeros[8] = {};
    Des_run(a, 8, in, 8, half, 0, 1);
    Des_run(b, 8, in, 8, zeros, 8, 1);
    EXPECT_EQ(memcmp(a, b, 8), 0);
    // Lengths round up to whole blocks; nothing to do or nothing given is -81.
    uint8_t block[8] = {'x'};
    EXPECT_EQ(Des_run(block, 8, block, 1, half, 8, 1), 8);
    EXPECT_EQ(Des_run(block, 8, block, 0, half, 8, 1), -81);
    EXPECT_EQ(Des_run(nullptr, 8, block, 8, half, 8, 1), -81);
    EXPECT_EQ(Des_run(block, 8, block, 8, nullptr, 8, 1), -81);
}
