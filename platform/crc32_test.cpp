#include <gtest/gtest.h>

#include <string>

#include "base/membuf.h"
#include "platform/crc32.h"

TEST(Crc32, KnownValuesOfStreamsAndBuffers) {
    struct Row {
        std::string data;
        uint32_t crc;
    } rows[] = {
        {"", 0},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(1000, 'a'), 0},
    };
    rows[3].crc = Crc32_calc(Crc32_calc(0, rows[3].data.data(), 600), rows[3].data.data() + 600, 400);
    ASSERT_EQ(Crc32_init(), 0);
    for (const Row &r : rows) {
        EXPECT_EQ(Crc32_calc(0, r.data.data(), r.data.size()), r.crc);
        AbsFile *mb = MemBuf_new(16, 0);
        AbsFile_write(mb, r.data.data(), static_cast<int>(r.data.size()));
        AbsFile_seek(mb, static_cast<int>(r.data.size()) / 2, ABSFILE_SEEK_SET);
        EXPECT_EQ(Crc32_fcsFile(mb), r.crc); // the whole content, wherever the position
        EXPECT_EQ(AbsFile_tell(mb), static_cast<int>(r.data.size()) / 2);
        MemBuf_delete(mb);
    }
    // Cleanup leaves the checksum usable by whoever still needs it.
    EXPECT_EQ(Crc32_cleanup(), 0);
    EXPECT_EQ(Crc32_calc(0, "123456789", 9), 0xCBF43926u);
}

// Every length and start of a buffer against the CRC worked out bit by bit:
// the sixteen- and eight-byte steps, the bytes before and after them and a
// CRC carried from one piece into the next agree with the definition.
TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndStart) {
    auto bitwise = [](uint32_t crc, const uint8_t *p, size_t n) {
        crc = ~crc;
        for (size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return ~crc;
    };
    uint8_t buf[300];
    uint32_t x = 0x9E3779B9u;
    for (uint8_t &b : buf) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    for (size_t start = 0; start < 8; ++start)
        for (size_t n = 0; start + n <= sizeof buf; ++n) {
            const uint32_t want = bitwise(0, buf + start, n);
            ASSERT_EQ(Crc32_calc(0, buf + start, n), want) << start << "+" << n;
            const size_t half = n / 3;
            ASSERT_EQ(Crc32_calc(Crc32_calc(0, buf + start, half), buf + start + half, n - half), want)
                << start << "+" << half << "+" << n - half;
        }
}
