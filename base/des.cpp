// DES with the FIPS 46-3 tables and key schedule, worked on arrays of single
// bits in which the least significant bit of each byte comes first, and with
// no exchange of the halves after round 16. Stands on nothing.
#include "base/des.h"

#include <cstdint>
#include <cstring>

namespace {
// permute reads these tables: output bit i is input bit table[i] - 1, so entries count from 1.
const uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                         14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                         27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
const uint8_t kFP[64] = {40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
                         62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
                         51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};
// Its 48 entries draw on 32 input bits, so some bits of R appear twice.
const uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
                        16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                          35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                          46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so after 16 rounds each 28-bit half has turned full circle.
const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Indexed [box][row][col]; each value 0..15 supplies four output bits.
const uint8_t kS[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                               {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                               {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                               {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                              {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                               {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                               {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                               {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                              {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                               {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                               {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                               {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                              {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                               {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                               {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                               {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                              {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                               {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                               {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                               {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                              {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                               {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                               {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                               {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                              {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                               {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                               {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                               {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                              {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                               {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                               {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                               {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// The standard's bit order, S-box output order and final exchange of the
// halves; switched on only where the tables are checked against FIPS 46-3.
#ifndef DES_MSB_FIRST
#define DES_MSB_FIRST 0
#endif
#ifndef DES_SWAP_HALVES
#define DES_SWAP_HALVES 0
#endif
#ifndef DES_SBOX_MSB_FIRST
#define DES_SBOX_MSB_FIRST 0
#endif

// Each bit sits in its own byte so every permutation is a plain table lookup.
typedef uint8_t Bits; // one bit per element

// n bytes become 8n bits; with DES_MSB_FIRST 0, byte 0x01 gives bits[0] = 1 and bits[1..7] = 0.
void toBits(const uint8_t *bytes, int n, Bits *bits) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 8; ++j) bits[8 * i + j] = (bytes[i] >> (DES_MSB_FIRST ? 7 - j : j)) & 1;
}

// Inverse of toBits in the same order; elements are OR-ed in unmasked, so each must be 0 or 1.
void fromBits(const Bits *bits, int n, uint8_t *bytes) {
    for (int i = 0; i < n; ++i) {
        uint8_t b = 0;
        for (int j = 0; j < 8; ++j) b |= static_cast<uint8_t>(bits[8 * i + j] << (DES_MSB_FIRST ? 7 - j : j));
        bytes[i] = b;
    }
}

void permute(Bits *out, const Bits *in, const uint8_t *table, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[table[i] - 1];
}

// key holds up to 16 bytes, zero-padded; sched[0] comes from bytes 0..7 and sched[1] from bytes
// 8..15, built and used only when triple is set.
struct KeyState {
    uint8_t key[16];
    Bits sched[2][16][48];
    bool triple;
};
// One instance for the program; every Des_run rebuilds it from the caller's key and leaves it
// rebuilt from kWipe.
KeyState g_state;

void schedule(const uint8_t key8[8], Bits sched[16][48]) {
    Bits k64[64], cd[56];
    toBits(key8, 8, k64);
    // PC1 picks 56 of the 64 key bits; cd[0..27] is the C half and cd[28..55] the D half.
    permute(cd, k64, kPC1, 56);
    for (int r = 0; r < 16; ++r) {
        // Each shift rotates both halves left by one: the first bit of each moves to its end.
        for (int s = 0; s < kShifts[r]; ++s) {
            Bits c0 = cd[0], d0 = cd[28];
            memmove(cd, cd + 1, 27);
            cd[27] = c0;
            memmove(cd + 28, cd + 29, 27);
            cd[55] = d0;
        }
        permute(sched[r], cd, kPC2, 48);
    }
}

void setKey(const void *key, int keyLen) {
    memset(g_state.key, 0, sizeof g_state.key);
    // Bytes past the 16th are ignored; missing bytes stay 0.
    if (keyLen > 16) keyLen = 16;
    if (key && keyLen > 0) memcpy(g_state.key, key, keyLen);
    schedule(g_state.key, g_state.sched[0]);
    // 9 or more bytes select the triple form; with 12, the second key is bytes 8..11 and four zero
    // bytes. With 8 or fewer only sched[0] is built.
    g_state.triple = keyLen >= 9;
    if (g_state.triple) schedule(g_state.key + 8, g_state.sched[1]);
}

void feistel(Bits out[32], const Bits r[32], const Bits k[48]) {
    Bits e[48], s[32];
    permute(e, r, kE, 48);
    for (int i = 0; i < 48; ++i) e[i] ^= k[i];
    for (int box = 0; box < 8; ++box) {
        const Bits *g = e + 6 * box;
        // The outer bits of each 6-bit group pick the row, the inner four the column: bits
        // 1,0,1,1,0,1 give row 3, column 6.
        int row = 2 * g[0] + g[5];
        int col = 8 * g[1] + 4 * g[2] + 2 * g[3] + g[4];
        int v = kS[box][row][col];
        // With DES_SBOX_MSB_FIRST 0 the value's lowest bit fills the first of its four positions.
        for (int j = 0; j < 4; ++j) s[4 * box + j] = (v >> (DES_SBOX_MSB_FIRST ? 3 - j : j)) & 1;
    }
    permute(out, s, kP, 32);
}

void block(uint8_t out[8], const uint8_t in[8], Bits sched[16][48], bool encrypt) {
    Bits b[64], lr[64], f[32], t[32];
    toBits(in, 8, b);
    permute(lr, b, kIP, 64);
    Bits *L = lr, *R = lr + 32;
    for (int i = 0; i < 16; ++i) {
        if (encrypt) {
            // (L, R) = (R, L xor f(R, Ki))
            feistel(f, R, sched[i]);
            memcpy(t, R, 32);
            for (int j = 0; j < 32; ++j) R[j] = L[j] ^ f[j];
            memcpy(L, t, 32);
        } else {
            // (L, R) = (f(L, Ki) xor R, L), keys in reverse order
            feistel(f, L, sched[15 - i]);
            memcpy(t, L, 32);
            for (int j = 0; j < 32; ++j) L[j] = f[j] ^ R[j];
            memcpy(R, t, 32);
        }
    }
    if (DES_SWAP_HALVES) {
        memcpy(t, L, 32);
        memcpy(L, R, 32);
        memcpy(R, t, 32);
    }
    permute(b, lr, kFP, 64);
    fromBits(b, 8, out);
}
} // namespace

int Des_run(void *out, int outSize, const void *in, int n, const void *key, int keyLen, int encrypt) {
    (void)outSize;
    if (!out || !in || !key) return -81;
    // Rounded up to whole blocks: n = 10 gives 16, so two blocks are processed and 16 is returned.
    int len = (n + 7) / 8 * 8;
    if (n <= 0 || len <= 0) return -81;
    setKey(key, keyLen);
    const uint8_t *src = static_cast<const uint8_t *>(in);
    uint8_t *dst = static_cast<uint8_t *>(out);
    bool enc = encrypt != 0;
    for (int off = 0; off < len; off += 8) {
        uint8_t buf[8];
        // Working on a copy lets out and in be the same buffer.
        memcpy(buf, src + off, 8);
        // Encrypting runs E with sched[0], D with sched[1], E with sched[0]; decrypting flips each
        // step to D, E, D, the inverse because the outer steps share sched[0].
        if (g_state.triple) {
            block(buf, buf, g_state.sched[0], enc);
            block(buf, buf, g_state.sched[1], !enc);
            block(buf, buf, g_state.sched[0], enc);
        } else {
            block(buf, buf, g_state.sched[0], enc);
        }
        memcpy(dst + off, buf, 8);
    }
    // Leave a fixed key behind so the caller's key does not stay in memory.
    static const uint8_t kWipe[8] = {'q', 'e', 'l', 'w', 'i', 'p', 'e', '!'};
    // An 8-byte key also leaves triple false.
    setKey(kWipe, 8);
    return len;
}
