// CRC-32, reflected polynomial 0xEDB88320 with all-ones start and final
// inversion (zlib's), eight bytes a step through eight tables. Stands on AbsFile.
#include "platform/crc32.h"

#include <array>
#include <atomic>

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
    const auto &t = kTables;
    crc = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        const uint32_t lo = le32(p) ^ crc, hi = le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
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
