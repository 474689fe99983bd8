/*
 * Checks Md5_init, Md5_update and Md5_final against seven known digests, with each input hashed
 * three ways: in one update, in 7-byte pieces and in 1-byte pieces. Every split must give the same
 * digest.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/md5.h"

namespace {
std::string hex(const uint8_t *d) {
    char s[33];
    // Each byte takes two hex digits plus snprintf's terminator, so each call gets 3 bytes of
    // room; the last call leaves the final 0 at s[32].
    for (int i = 0; i < 16; ++i) snprintf(s + 2 * i, 3, "%02x", d[i]);
    return s;
}
} // namespace

// RFC 1321 appendix A.5, fed whole and in uneven pieces.
TEST(Md5, Rfc1321Suite) {
    const struct {
        const char *in, *digest;
    } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                 {"a", "0cc175b9c0f1b6a831c399e269772661"},
                 {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                 {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                 {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                 {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
                 {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                  "57edf4a22be3c955ac49da2e2107b67a"}};
    for (const auto &c : cases) {
        // 1000 is longer than every input, so that input goes in one update; 7 and 1 split the 62-
        // and 80-byte inputs across the 64-byte block boundary.
        for (unsigned piece : {1000u, 7u, 1u}) {
            Md5 ctx;
            Md5_init(&ctx);
            unsigned n = static_cast<unsigned>(strlen(c.in));
            // The last piece is cut to what remains. The 80-byte input with piece 7 takes eleven
            // updates of 7 and one of 3. The empty input never calls update.
            for (unsigned i = 0; i < n; i += piece) Md5_update(&ctx, c.in + i, n - i < piece ? n - i : piece);
            Md5_final(&ctx);
            EXPECT_EQ(hex(ctx.digest), c.digest) << c.in << " piece " << piece;
        }
    }
}
