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
