// CRC-32, reflected polynomial 0xEDB88320 with all-ones start and final
// inversion (zlib's), table-driven. Stands on AbsFile.
#include "platform/crc32.h"

#include <array>
#include <atomic>

#include "base/absfile.h"

namespace {
// Built once at compile time and never freed: no cleanup can leave a reader
// with a dangling table.
constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kTable = makeTable();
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
    crc = ~crc;
    for (size_t i = 0; i < n; i++) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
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
