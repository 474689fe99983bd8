// CRC-32, reflected polynomial 0xEDB88320 with all-ones start and final
// inversion (zlib's): sixteen bytes a step by carry-less multiplication where
// the processor has it, else eight through eight tables. Stands on AbsFile.
#include "platform/crc32.h"

#include <array>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/absfile.h"

namespace {
using Table = std::array<uint32_t, 256>;
// Built once at compile time and never freed: no cleanup can leave a reader
// with a dangling table. Table k carries a byte through k more zero bytes,
// so that eight bytes fold in at once (the step journal checks every record
// it writes and reads).
constexpr std::array<Table, 8> makeTables() {
    std::array<Table, 8> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr std::array<Table, 8> kTables = makeTables();

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
std::atomic<int> g_users{0};

uint32_t byTables(uint32_t crc, const uint8_t *p, size_t n) {
    const auto &t = kTables;
    for (; n >= 8; p += 8, n -= 8) {
        const uint32_t lo = le32(p) ^ crc, hi = le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
// The register after n bytes (a multiple of 16, at least 16): 128 bits are
// carried 128 further by two multiplications with x^(128+32) and x^(128-32)
// mod P, then folded to 64 and 32 bits and reduced by Barrett's method. The
// constants are those powers bit-reversed and shifted left by one, P itself
// and floor(x^64 / P) in the same form (the step journal checks every record
// it writes and reads: a table step costs a byte's worth of loads).
__attribute__((target("pclmul,sse2"))) uint32_t byCarryless(uint32_t crc, const uint8_t *p, size_t n) {
    const __m128i fold128 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    const __m128i fold64 = _mm_set_epi64x(0, 0x163cd6124LL);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                              _mm_cvtsi32_si128(static_cast<int>(crc)));
    for (p += 16, n -= 16; n >= 16; p += 16, n -= 16) {
        const __m128i lo = _mm_clmulepi64_si128(x, fold128, 0x00);
        x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, fold128, 0x11), lo),
                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, fold128, 0x10));
    const __m128i high = _mm_srli_si128(x, 4);
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), fold64, 0x00), high);
    __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10), low32);
    x = _mm_xor_si128(x, _mm_clmulepi64_si128(q, barrett, 0x00));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

// Asked before any constructor may have set the processor model up.
const bool kCarryless = (__builtin_cpu_init(), __builtin_cpu_supports("pclmul"));
#endif
} // namespace

int Crc32_init(void) {
    ++g_users;
    return 0;
}

int Crc32_cleanup(void) {
    if (g_users.load() > 0) --g_users;
    return 0;
}

uint32_t Crc32_calc(uint32_t crc, const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    crc = ~crc;
#if defined(__x86_64__)
    // Below 64 bytes the set-up costs what the tables would.
    if (kCarryless && n >= 64) {
        const size_t whole = n & ~size_t{15};
        crc = byCarryless(crc, p, whole);
        p += whole;
        n -= whole;
    }
#endif
    return ~byTables(crc, p, n);
}

uint32_t Crc32_fcsFile(AbsFile *af) {
    if (!af) return 0;
    int pos = af->tell(af);
    af->seek(af, 0, ABSFILE_SEEK_SET);
    uint32_t crc = 0;
    unsigned char chunk[512];
    for (;;) {
        int n = af->read(af, chunk, sizeof chunk);
        if (n <= 0) break;
        crc = Crc32_calc(crc, chunk, n);
    }
    if (pos >= 0) af->seek(af, pos, ABSFILE_SEEK_SET);
    return crc;
}
