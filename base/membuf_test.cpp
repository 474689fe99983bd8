/*
 * Drives MemBuf through its AbsFile handle: growth by 16-byte steps and by doubling, the bounds of
 * MemBuf_growSize, refusal without a buffer or with growth off, seeking, reading and ungetting,
 * overwriting in place, truncation, clearing and printf. text copies exactly len bytes, so the
 * contents are compared without relying on the terminator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "platform/testing/testbufs.h"

namespace {
std::string text(AbsFile *mb) { return std::string(MemBuf_buf(mb), MemBuf_len(mb)); }
} // namespace

TEST(MemBuf, FirstPutcGrowsCapacityOneTo16AndKeepsTerminator) {
    AbsFile *mb = MemBuf_new(1, 0);
    EXPECT_EQ(AbsFile_putc(mb, 'A'), 'A');
    // Capacity 1 needs length + 2 = 2, whose 16-byte step is 16.
    EXPECT_EQ(MemBuf_capacity(mb), 16);
    EXPECT_EQ(MemBuf_len(mb), 1);
    EXPECT_EQ(MemBuf_buf(mb)[1], 0);
    MemBuf_delete(mb);
}

TEST(MemBuf, DoublingGrowth) {
    AbsFile *mb = MemBuf_new(4096, 0);
    MemBuf_ctrlDoubleExpand(mb, 1);
    std::string big(4099, 'x'); // needs 4100 with its terminator
    EXPECT_EQ(AbsFile_write(mb, big.data(), 4099), 4099);
    // 4099 bytes plus the terminator need 4100 > 4096; doubled, 8192 is enough.
    EXPECT_EQ(MemBuf_capacity(mb), 8192);
    MemBuf_ctrlDoubleExpand(mb, 0);
    std::string more(8192, 'y');
    AbsFile_write(mb, more.data(), static_cast<int>(more.size()));
    // With doubling off, need is 12292, and 12292 / 16 * 16 + 16 gives 12304.
    EXPECT_EQ(MemBuf_capacity(mb), ((4099 + 8192 + 1) / 16) * 16 + 16);
    EXPECT_EQ(MemBuf_len(mb), 4099 + 8192);
    MemBuf_delete(mb);
}

TEST(MemBuf, GrowthNeverPassesTheLargestSize) {
    struct {
        long capacity, need;
        int doubling;
        long grown;
    } cases[] = {
        {1, 2, 0, 16},
        {4096, 4100, 1, 8192},
        {4096, 9000, 1, 9008},                   // doubling is not enough: the step
        {1342177280, 1342177281, 1, MEMBUF_MAX}, // doubled it would wrap an int32
        {0x40000000, 0x40000001, 1, MEMBUF_MAX},
        {0x7FFFFFE0, 0x7FFFFFF0, 0, MEMBUF_MAX}, // the step above would not fit either
        {0x7FFFFFF0, 0x7FFFFFF1, 1, ERR_FULL},
        {16, 0x80000000L, 0, ERR_FULL},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.need);
        // 1342177280 doubled and 0x7FFFFFE0 stepped would both pass INT32_MAX, so both are held at
        // MEMBUF_MAX; a need beyond MEMBUF_MAX gets ERR_FULL.
        long got = MemBuf_growSize(c.capacity, c.need, c.doubling);
        EXPECT_EQ(got, c.grown);
        if (got > 0) {
            EXPECT_GE(got, c.need);
            EXPECT_LE(got, static_cast<long>(INT32_MAX));
        }
    }
}

TEST(MemBuf, NoBufferOrGrowthOffRefusesWithFull) {
    AbsFile *none = MemBuf_new(0, 0);
    // Capacity 0 means no buffer and no growth, so writes fail with ERR_FULL. growOn is refused
    // because the MemBuf owns no data.
    EXPECT_EQ(AbsFile_putc(none, 'x'), ERR_FULL);
    EXPECT_EQ(AbsFile_write(none, "ab", 2), ERR_FULL);
    EXPECT_EQ(MemBuf_growOn(none), ERR_REFUSED);
    MemBuf_delete(none);

    AbsFile *mb = MemBuf_new(4, 0);
    MemBuf_growOff(mb);
    // "abc" and its terminator fill all 4 bytes; one more byte would need 5.
    EXPECT_EQ(AbsFile_write(mb, "abc", 3), 3);
    EXPECT_EQ(AbsFile_write(mb, "d", 1), ERR_FULL);
    // A negative count is rejected before any room check.
    EXPECT_EQ(AbsFile_write(mb, "d", -1), ERR_ARG);
    EXPECT_EQ(text(mb), "abc");
    EXPECT_EQ(MemBuf_growOn(mb), 0);
    EXPECT_EQ(AbsFile_write(mb, "d", 1), 1);
    EXPECT_EQ(text(mb), "abcd");
    MemBuf_delete(mb);
}

TEST(MemBuf, SeekTellReadAndUnget) {
    AbsFile *mb = MemBuf_new(8, 0);
    AbsFile_write(mb, "hello", 5);
    EXPECT_EQ(AbsFile_tell(mb), 5);
    EXPECT_EQ(AbsFile_seek(mb, 5, ABSFILE_SEEK_SET), 0);
    EXPECT_EQ(AbsFile_getc(mb), ERR_EOF);
    EXPECT_EQ(AbsFile_seek(mb, 6, ABSFILE_SEEK_SET), ERR_ARG);
    EXPECT_EQ(AbsFile_seek(mb, 0, 3), ERR_FAIL);
    // 5 - 2 gives position 3, so 'l'. getc moves to 4 and the -1 seek goes back to 3, so read
    // returns "lo".
    EXPECT_EQ(AbsFile_seek(mb, -2, ABSFILE_SEEK_END), 0);
    EXPECT_EQ(AbsFile_getc(mb), 'l');
    EXPECT_EQ(AbsFile_seek(mb, -1, ABSFILE_SEEK_CUR), 0);
    char buf[8] = {};
    EXPECT_EQ(AbsFile_read(mb, buf, 8), 2);
    EXPECT_STREQ(buf, "lo");
    EXPECT_EQ(AbsFile_read(mb, buf, 8), 0);
    // From the end (5), ungetc steps back to 4, so 'o' is read again.
    EXPECT_EQ(AbsFile_ungetc(mb), 0);
    EXPECT_EQ(AbsFile_getc(mb), 'o');
    AbsFile_seek(mb, 0, ABSFILE_SEEK_SET);
    EXPECT_EQ(AbsFile_ungetc(mb), ERR_NOTOPEN);
    EXPECT_EQ(AbsFile_length(mb), 5);
    EXPECT_EQ(AbsFile_flush(mb), 0);
    MemBuf_delete(mb);
}

// Overwriting inside the data keeps the bytes behind the write.
TEST(MemBuf, OverwriteInTheMiddleKeepsTheRest) {
    AbsFile *mb = MemBuf_new(16, 0);
    AbsFile_write(mb, "abcdef", 6);
    AbsFile_seek(mb, 2, ABSFILE_SEEK_SET);
    AbsFile_putc(mb, 'X');
    AbsFile_write(mb, "Y", 1);
    EXPECT_EQ(text(mb), "abXYef");
    EXPECT_STREQ(MemBuf_buf(mb), "abXYef");
    MemBuf_delete(mb);
}

TEST(MemBuf, TruncClearAndPrintf) {
    AbsFile *mb = MemBuf_new(4, -1);
    // printSize -1 gives a 256-byte print buffer; the 4-byte data buffer grows to hold the 8
    // characters.
    EXPECT_EQ(AbsFile_printf(mb, "N:%s;%d", "Doe", 42), 8);
    EXPECT_EQ(text(mb), "N:Doe;42");
    EXPECT_EQ(MemBuf_trunc(mb, 100), 0);
    EXPECT_EQ(MemBuf_len(mb), 8);
    MemBuf_trunc(mb, 3);
    EXPECT_EQ(text(mb), "N:D");
    // The position was 8 and is cut to the new length 3.
    EXPECT_EQ(AbsFile_tell(mb), 3);
    MemBuf_clear(mb);
    EXPECT_EQ(MemBuf_len(mb), 0);
    EXPECT_EQ(AbsFile_tell(mb), 0);
    MemBuf_delete(mb);
}

TEST(MemBuf, PrintWithoutBufferOrTooLongWritesNothing) {
    AbsFile *noPrint = MemBuf_new(16, 0);
    // printSize 0 means no print buffer, so printf gives ERR_NOTSUPP.
    EXPECT_EQ(AbsFile_printf(noPrint, "x"), ERR_NOTSUPP);
    MemBuf_delete(noPrint);

    LogCapture log;
    AbsFile *mb = MemBuf_new(16, 8);
    AbsFile_write(mb, "keep", 4);
    // 22 characters cannot fit an 8-byte print buffer: nothing is written, the position stays at 4
    // and the fault text is logged.
    EXPECT_LT(AbsFile_printf(mb, "%s", "far too long for eight"), 0);
    EXPECT_EQ(text(mb), "keep");
    EXPECT_EQ(AbsFile_tell(mb), 4);
    EXPECT_NE(log.all.find("Fault err on MemBuf_printf\n"), std::string::npos);
    MemBuf_delete(mb);
}
