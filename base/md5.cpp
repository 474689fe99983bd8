// MD5 per RFC 1321: 64-byte blocks, four rounds of sixteen steps, words read
// and written little-endian. Stands on nothing.
#include "base/md5.h"

#include <cstring>

namespace {
// Additive constant for each of the 64 steps, indexed by the step number i in transform.
const uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Left-rotation amounts per round, cycled through with i % 4.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// s comes from kShift and stays within 4..23, so neither shift reaches 32.
inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

void transform(uint32_t st[4], const uint8_t blk[64]) {
    uint32_t x[16];
    // Bytes are combined little-endian; the top byte is widened to uint32_t before << 24 because a
    // shift of the promoted int into its sign bit would overflow.
    for (int i = 0; i < 16; ++i)
        x[i] =
            blk[i * 4] | (blk[i * 4 + 1] << 8) | (blk[i * 4 + 2] << 16) | (static_cast<uint32_t>(blk[i * 4 + 3]) << 24);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g, round = i / 16;
        // round picks the mixing function and the message word order: g starts at 1 for i 16, 5
        // for i 32 and 0 for i 48, then steps by 5, 3 and 7 modulo 16.
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        // The four words rotate one place each step, and only b takes the new value.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kT[i] + x[g], kShift[round][i % 4]);
        a = t;
    }
    // Adding the block's result into the incoming state chains the blocks together.
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}
} // namespace

void Md5_init(Md5 *ctx) {
    memset(ctx, 0, sizeof *ctx);
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void Md5_update(Md5 *ctx, const void *data, unsigned n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // count holds the total length in bits across two words, so the bytes already buffered are
    // count / 8 mod 64.
    unsigned have = (ctx->count[0] >> 3) & 63;
    uint32_t bits = static_cast<uint32_t>(n) << 3;
    ctx->count[0] += bits;
    // Carry into the high word when the low word wraps; n >> 29 adds the bits of n * 8 that do not
    // fit in 32.
    if (ctx->count[0] < bits) ++ctx->count[1];
    ctx->count[1] += static_cast<uint32_t>(n) >> 29;
    unsigned i = 0;
    // Example: 60 bytes buffered and n 10 fills the block with 4 bytes, transforms it and leaves 6
    // to buffer; when have + n stays under 64 both steps are skipped and all n bytes are appended.
    if (have && have + n >= 64) {
        i = 64 - have;
        memcpy(ctx->block + have, p, i);
        transform(ctx->state, ctx->block);
        have = 0;
    }
    // Whole blocks are hashed straight from the input without copying.
    if (have == 0)
        for (; i + 64 <= n; i += 64) transform(ctx->state, p + i);
    memcpy(ctx->block + have, p + i, n - i);
}

void Md5_final(Md5 *ctx) {
    uint8_t len[8];
    // The length is captured before padding because the two updates below also add to count.
    for (int i = 0; i < 4; ++i) {
        len[i] = static_cast<uint8_t>(ctx->count[0] >> (8 * i));
        len[4 + i] = static_cast<uint8_t>(ctx->count[1] >> (8 * i));
    }
    static const uint8_t pad[64] = {0x80};
    unsigned have = (ctx->count[0] >> 3) & 63;
    // Padding brings the data to 56 mod 64 so the 8-byte length fills out the last block: with 60
    // bytes buffered, 60 pad bytes are added, 120 in all.
    Md5_update(ctx, pad, have < 56 ? 56 - have : 120 - have);
    Md5_update(ctx, len, 8);
    // Each state word is written little-endian into the 16-byte digest.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) ctx->digest[i * 4 + k] = static_cast<uint8_t>(ctx->state[i] >> (8 * k));
}
