/*
 * Checks TxtBuf's hex output and bounded printf. hexDump breaks its output into lines of 16 bytes,
 * and hexLine and hexLineSp each write one line, without and with spaces. hexDumpTo returns 0 when
 * its buffer holds fewer than 3n + 2 bytes. printf cuts its text at the buffer's end and returns
 * -1 when too little room is left.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/txtbuf.h"

TEST(TxtBuf, HexDumpLinesOf16) {
    unsigned char data[17];
    // i * 16 + 1 wraps in an unsigned char: i = 16 gives 257, stored as 1, so the second line
    // reads "01".
    for (int i = 0; i < 17; i++) data[i] = static_cast<unsigned char>(i * 16 + 1);
    TxtBuf *tb = TxtBuf_new(nullptr, 1024);
    EXPECT_EQ(TxtBuf_hexDump(tb, data, 17), 17);
    std::string want;
    for (int i = 0; i < 16; i++) {
        char cell[4];
        snprintf(cell, sizeof cell, "%02x", data[i]);
        want += cell;
        want += i == 15 ? '\n' : ' ';
    }
    want += "01 \n"; // the last byte keeps its space before the closing newline
    EXPECT_EQ(std::string(tb->text, tb->length), want);
    TxtBuf_delete(tb);
}

TEST(TxtBuf, HexLinesAndRoomChecks) {
    const unsigned char d[] = {0xAB, 0x01, 0xFF};
    TxtBuf *tb = TxtBuf_new(nullptr, 64);
    EXPECT_EQ(TxtBuf_hexLine(tb, d, 3), 3);
    EXPECT_EQ(TxtBuf_hexLineSp(tb, d, 3), 3);
    EXPECT_EQ(TxtBuf_hexLineSp(tb, d, 0), 0);
    EXPECT_STREQ(tb->text, "ab01ff\nab 01 ff\n");
    char small[10];
    EXPECT_EQ(TxtBuf_hexDumpTo(small, sizeof small, d, 3), 0); // needs 3n + 2 = 11
    char fits[11];
    EXPECT_EQ(TxtBuf_hexDumpTo(fits, sizeof fits, d, 3), 10);
    EXPECT_STREQ(fits, "ab 01 ff \n");
    TxtBuf_delete(tb);
}

TEST(TxtBuf, PrintfNeeds512FreeBytesAndNeverPassesTheEnd) {
    char mem[600];
    // The buffer lives in the caller's 600-byte array instead of one TxtBuf allocates.
    TxtBuf *tb = TxtBuf_new(mem, sizeof mem);
    EXPECT_EQ(TxtBuf_printf(tb, "%s=%d;", "n", 5), 4);
    // After 4 bytes and with one byte kept for the terminator, 600 - 4 - 1 = 595 bytes of the 600
    // 'x' fit, which brings the length to 599.
    EXPECT_EQ(TxtBuf_printf(tb, "%s", std::string(600, 'x').c_str()), 595); // cut at the end
    EXPECT_EQ(tb->length, 599);
    EXPECT_EQ(mem[599], 0);
    // No byte is free any more, so nothing is written.
    EXPECT_EQ(TxtBuf_printf(tb, "more"), -1);
    TxtBuf_delete(tb);
}
