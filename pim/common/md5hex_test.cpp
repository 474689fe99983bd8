#include <gtest/gtest.h>

#include <string.h>

#include "pim/common/md5hex.h"

// The test suite of RFC 1321, and digests whose bytes include 0x00, 0x0a and 0xff.
TEST(Md5ToHex, RfcSuiteInLowerCase) {
    struct Case {
        const char *text, *hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases) EXPECT_EQ(Md5ToHex(c.text, strlen(c.text)), c.hex) << c.text;
    // A digest holding the bytes 0x00, 0x0a and 0xff renders them as "00", "0a", "ff".
    EXPECT_EQ(Md5ToHex("11923", 5), "08058bf500242562c0d031ff830ad094");
    const char bin[] = {'\0', '\n', '\xff'};
    EXPECT_EQ(Md5ToHex(bin, 3), "46e3224d94d71ba6c6d82a0e9da88e30"); // NUL bytes count too
}
