/*
 * Runs GoogleTest cases over each stream variant through the inline wrappers, checking byte
 * results, error codes, positions and lengths. Silence captures Stdout text during a test so
 * overflow messages can be checked. FakeSock scripts what recv returns and records what is sent.
 * MemBuf streams serve as growing memory for the copy and append helpers. Each test creates and
 * deletes its own streams.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/absfile.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

namespace {
// Copies MemBuf_len bytes from MemBuf_buf, so the comparison does not depend on a terminator.
std::string memText(AbsFile *mb) { return std::string(MemBuf_buf(mb), MemBuf_len(mb)); }

// Lives for one test scope: the constructor hooks Stdout into all and disables output, and the
// destructor removes the hook and enables output again.
struct Silence {
    std::string all;
    Silence() {
        Stdout_setHook([](const char *t, void *c) { static_cast<Silence *>(c)->all += t; }, this);
        Stdout_enable(0);
    }
    ~Silence() {
        Stdout_setHook(nullptr, nullptr);
        Stdout_enable(1);
    }
};
} // namespace

// A 4-byte block filled exactly: putc then refuses, a 1-byte write returns 0, a negative count
// gives ERR_FULL, and printSize 0 leaves no print buffer, so printf answers ERR_NOTSUPP.
TEST(AbsFileMem, FullBlockRefusesPutcAndWritesNothing) {
    char block[4];
    AbsFile *af = AbsFileMem_new(block, sizeof block, 0, 0);
    EXPECT_EQ(AbsFile_write(af, "abcd", 4), 4);
    EXPECT_EQ(AbsFile_putc(af, 'e'), ERR_FULL);
    EXPECT_EQ(AbsFile_write(af, "e", 1), 0);
    EXPECT_EQ(AbsFile_write(af, "e", -1), ERR_FULL);
    EXPECT_EQ(AbsFile_length(af), 4);
    EXPECT_EQ(AbsFileMem_capacity(af), 4);
    EXPECT_EQ(AbsFile_printf(af, "x"), ERR_NOTSUPP);
    AbsFileMem_delete(af);
}

// Length 3 hides "def" from reads although the block holds them, and seeks stop at 3 despite 16
// bytes of capacity.
TEST(AbsFileMem, ReadsUpToLengthAndSeeksInsideIt) {
    char block[16] = "abcdef";
    AbsFile *af = AbsFileMem_new(block, sizeof block, 3, -1);
    char out[8] = {};
    EXPECT_EQ(AbsFile_read(af, out, 8), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(AbsFile_getc(af), ERR_EOF);
    EXPECT_EQ(AbsFile_seek(af, 3, ABSFILE_SEEK_SET), 0);
    EXPECT_EQ(AbsFile_seek(af, 4, ABSFILE_SEEK_SET), ERR_REFUSED);
    EXPECT_EQ(AbsFile_seek(af, 0, 7), ERR_ARG);
    // Going back from position 3 to 2 rereads 'c'; the two printed digits then overwrite 'd' and
    // 'e' and extend the length to 5.
    EXPECT_EQ(AbsFile_ungetc(af), 0);
    EXPECT_EQ(AbsFile_getc(af), 'c');
    EXPECT_EQ(AbsFile_printf(af, "%d", 12), 2);
    EXPECT_EQ(AbsFile_length(af), 5);
    EXPECT_EQ(std::string(block, 5), "abc12");

    char other[4] = "xyz";
    EXPECT_EQ(AbsFileMem_reset(af, other, 4, 2, 0), 0);
    EXPECT_EQ(AbsFile_tell(af), 0);
    EXPECT_EQ(AbsFile_length(af), 2);
    EXPECT_EQ(AbsFile_getc(af), 'x');
    // Null data keeps the "xyz" block and capacity 4, while position returns to 0, so 'x' is read
    // again.
    AbsFileMem_reset(af, nullptr, 0, 1, 0); // keeps block and capacity
    EXPECT_EQ(AbsFileMem_capacity(af), 4);
    EXPECT_EQ(AbsFile_getc(af), 'x');
    AbsFileMem_delete(af);
}

// A 4-byte print buffer holds at most 3 characters plus the terminator, so the 6-character text
// overflows.
TEST(AbsFileMem, PrintOverflowIsLoggedAndNothingWritten) {
    Silence log;
    char block[64];
    AbsFile *af = AbsFileMem_new(block, sizeof block, 0, 4);
    EXPECT_LT(AbsFile_printf(af, "%s", "longer"), 0);
    EXPECT_EQ(AbsFile_length(af), 0);
    EXPECT_EQ(AbsFile_tell(af), 0);
    EXPECT_NE(log.all.find("Fault err on AbsFileMem_printf\n"), std::string::npos);
    AbsFileMem_delete(af);
}

TEST(AbsFileFile, WritesReadsAndMeasuresAFile) {
    char path[] = "/tmp/absfileXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    AbsFile *af = AbsFileFile_new(path, "w+b");
    ASSERT_NE(af, nullptr);
    // 6 bytes written, 7 printed and 1 put make the 14 that length and tell report.
    EXPECT_EQ(AbsFile_write(af, "BEGIN:", 6), 6);
    EXPECT_EQ(AbsFile_printf(af, "%s\r\n", "VCARD"), 7);
    EXPECT_EQ(AbsFile_putc(af, 'Z'), 'Z');
    EXPECT_EQ(AbsFile_flush(af), 0);
    EXPECT_EQ(AbsFile_length(af), 14);
    EXPECT_EQ(AbsFile_tell(af), 14);
    EXPECT_EQ(AbsFile_seek(af, 0, ABSFILE_SEEK_SET), 0);
    // At offset 0 there is no byte to step back over.
    EXPECT_EQ(AbsFile_ungetc(af), ERR_NOTOPEN);
    EXPECT_EQ(AbsFile_getc(af), 'B');
    EXPECT_EQ(AbsFile_ungetc(af), 0);
    char buf[32] = {};
    // The unget restored offset 0, so one read returns all 14 bytes and the next read returns 0.
    EXPECT_EQ(AbsFile_read(af, buf, sizeof buf), 14);
    EXPECT_EQ(AbsFile_read(af, buf, sizeof buf), 0);
    EXPECT_EQ(AbsFile_getc(af), ERR_EOF);
    EXPECT_EQ(std::string(buf), "BEGIN:VCARD\r\nZ");
    AbsFileFile_delete(af);
    EXPECT_EQ(AbsFileFile_new("/nonexistent/folder/x", "rb"), nullptr);
    unlink(path);
}

TEST(AbsFileSock, ReadsThroughRecvAndPassesEndAndTimeout) {
    QelVos_useVirtualClock(0);
    FakeSock *fs = FakeSock_new();
    AbsFile *af = AbsFileSock_new(FakeSock_sock(fs), 4, 0);
    FakeSock_feedText(fs, "OK\r\nmore");
    FakeSock_feedTimeout(fs);
    FakeSock_feedEnd(fs);
    std::string got;
    for (int i = 0; i < 4; i++) got += static_cast<char>(AbsFile_getc(af));
    EXPECT_EQ(got, "OK\r\n"); // a 4-byte receive buffer took the first four
    // The unget stays inside the current 4-byte buffer, so '\n' is returned again.
    EXPECT_EQ(AbsFile_ungetc(af), 0);
    EXPECT_EQ(AbsFile_getc(af), '\n');
    char buf[16];
    // The read returns what one refill delivered, here "more"; the scripted time-out and end then
    // come back as getc results.
    EXPECT_EQ(AbsFile_read(af, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "more");
    EXPECT_EQ(AbsFile_getc(af), ERR_TIMEOUT);
    EXPECT_EQ(AbsFile_getc(af), ERR_EOF);
    EXPECT_EQ(AbsFile_seek(af, 0, 0), ERR_NOTSUPP);
    EXPECT_EQ(AbsFile_tell(af), ERR_NOTSUPP);
    EXPECT_EQ(AbsFile_length(af), ERR_NOTSUPP);
    AbsFileSock_delete(af);
    FakeSock_delete(fs);
    QelVos_setClock(nullptr);
}

TEST(AbsFileSock, WritesGoToSendAndFlushDropsInput) {
    FakeSock *fs = FakeSock_new();
    AbsFile *af = AbsFileSock_new(FakeSock_sock(fs), 0, -1);
    EXPECT_EQ(AbsFile_putc(af, 'A'), 'A');
    EXPECT_EQ(AbsFile_write(af, "T\r", 2), 2);
    // "AT+CPBR=1,250\r" is 14 characters; the sent text shows it after 'A' and "T\r".
    EXPECT_EQ(AbsFile_printf(af, "AT+CPBR=%d,%d\r", 1, 250), 14);
    EXPECT_STREQ(FakeSock_sentText(fs), "AT\rAT+CPBR=1,250\r");
    FakeSock_feedText(fs, "stale");
    FakeSock_feedText(fs, "fresh");
    EXPECT_EQ(AbsFile_getc(af), 's');
    // Flush drops what is left of "stale", so the next byte comes from the next feed.
    EXPECT_EQ(AbsFile_flush(af), 0);
    EXPECT_EQ(AbsFile_getc(af), 'f');
    int32_t v = 0;
    EXPECT_EQ(FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_FLUSH, &v), 1);
    EXPECT_EQ(v, 1000);
    FakeSock_failSend(fs, ERR_NOLINK);
    // A failing send passes its code unchanged through putc.
    EXPECT_EQ(AbsFile_putc(af, 'x'), ERR_NOLINK);
    AbsFileSock_delete(af);
    FakeSock_delete(fs);
}

TEST(AbsFileTest, CountsEverythingWritten) {
    AbsFile *af = AbsFileTest_new(-1);
    AbsFile_putc(af, 'x');
    AbsFile_write(af, "abc", 3);
    // 1 byte put, 3 written and 5 printed make 9 counted.
    EXPECT_EQ(AbsFile_printf(af, "%05d", 7), 5);
    EXPECT_EQ(AbsFile_tell(af), 9);
    EXPECT_EQ(AbsFile_length(af), 9);
    EXPECT_EQ(AbsFile_getc(af), -1);
    EXPECT_EQ(AbsFile_ungetc(af), ERR_NOTIMPL);
    char b[2];
    EXPECT_EQ(AbsFile_read(af, b, 2), 0);
    // setCount and reset overwrite the count that length reports.
    AbsFileTest_setCount(af, 100);
    EXPECT_EQ(AbsFile_length(af), 100);
    AbsFileTest_reset(af);
    EXPECT_EQ(AbsFile_length(af), 0);
    AbsFile_destroy(af);
}

TEST(AbsFileHelpers, CopyAndAppendKeepPositions) {
    AbsFile *src = MemBuf_new(16, 0);
    AbsFile_write(src, "0123456789", 10);
    AbsFile_seek(src, 4, ABSFILE_SEEK_SET);
    AbsFile *dst = MemBuf_new(16, 0);
    AbsFile_write(dst, "ab", 2);
    AbsFile_seek(dst, 1, ABSFILE_SEEK_SET);

    // Append writes src from its start at dst's end, then puts dst back at 1 and src back at 4.
    EXPECT_EQ(AbsFile_append(dst, src), 10);
    EXPECT_EQ(memText(dst), "ab0123456789");
    EXPECT_EQ(AbsFile_tell(dst), 1);
    EXPECT_EQ(AbsFile_tell(src), 4);

    AbsFile *copy = MemBuf_new(4, 0);
    AbsFile_write(copy, "zz", 2);
    std::string big(300, 'q'); // more than one 128-byte chunk
    AbsFile *bigSrc = MemBuf_new(8, 0);
    AbsFile_write(bigSrc, big.data(), 300);
    // 300 bytes take chunks of 128, 128 and 44 and land after "zz" at position 2, giving 302; the
    // source returns to its saved position 300.
    EXPECT_EQ(AbsFile_copy(copy, bigSrc), 300);
    EXPECT_EQ(MemBuf_len(copy), 302);
    EXPECT_EQ(AbsFile_tell(copy), 0);
    EXPECT_EQ(AbsFile_tell(bigSrc), 300);
    AbsFile_dump(copy);

    MemBuf_delete(bigSrc);
    MemBuf_delete(copy);
    MemBuf_delete(dst);
    MemBuf_delete(src);
}
