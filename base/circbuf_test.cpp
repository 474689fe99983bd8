/*
 * Tests the byte ring and the word ring: capacity and reads that wrap around, agreement of the
 * byte-by-byte and block copy paths at the end of the buffer, the clamping of writes and helpers
 * on a caller's buffer, and the process exit that a corrupt index causes. Each death test sets an
 * index by hand, expects the logged fault line and the exit code, then restores the index before
 * deleting the ring.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/circbuf.h"
#include "base/wordring.h"

TEST(CircBuf, HoldsNBytesAndReadsAcrossTheWrap) {
    CircBuf *cb = CircBuf_new(4);
    for (int c : {'a', 'b', 'c', 'd'}) EXPECT_EQ(CircBuf_putc(cb, c), c);
    // A ring of 4 holds four bytes, so the fifth is refused while nothing has been read.
    EXPECT_EQ(CircBuf_putc(cb, 'e'), -1);
    char out[8] = {};
    EXPECT_EQ(CircBuf_read(cb, out, 2), 2);
    EXPECT_EQ(std::string(out, 2), "ab");
    // After two reads the tail wraps to the start of the buffer, so cdef is read across the wrap.
    EXPECT_EQ(CircBuf_putc(cb, 'e'), 'e');
    EXPECT_EQ(CircBuf_putc(cb, 'f'), 'f');
    EXPECT_EQ(CircBuf_count(cb), 4);
    EXPECT_EQ(CircBuf_read(cb, out, 8), 4);
    EXPECT_EQ(std::string(out, 4), "cdef");
    EXPECT_EQ(CircBuf_getc(cb), -1);
    EXPECT_EQ(CircBuf_peekc(cb), 0);
    CircBuf_delete(cb);
}

// Long runs are copied in blocks, short ones byte by byte: both must agree
// across the end of the buffer.
TEST(CircBuf, BlockAndByteCopiesAgreeAcrossTheWrap) {
    // 3 and 15 take the byte-by-byte path, and 16 and 40 take the block path, which starts above
    // 15 bytes.
    for (int n : {3, 15, 16, 40}) {
        CircBuf *cb = CircBuf_new(50);
        std::string filler(37, '.');
        CircBuf_write(cb, filler.data(), 37);
        // With size 51, head and tail both stand at 37, so any run longer than 14 bytes crosses
        // the end of the buffer.
        CircBuf_skip(cb, 37); // head and tail near the end
        std::string in;
        for (int i = 0; i < n; i++) in += static_cast<char>('A' + i % 26);
        EXPECT_EQ(CircBuf_write(cb, in.data(), n), n);
        char peek[64];
        // Asks for 64 bytes from offset 1 but gets only the n - 1 bytes after the first.
        EXPECT_EQ(CircBuf_peekAt(cb, 1, peek, 64), n - 1);
        EXPECT_EQ(std::string(peek, n - 1), in.substr(1));
        EXPECT_EQ(CircBuf_peek(cb, peek, n), n);
        EXPECT_EQ(std::string(peek, n), in);
        char out[64];
        EXPECT_EQ(CircBuf_read(cb, out, 64), n);
        EXPECT_EQ(std::string(out, n), in);
        CircBuf_delete(cb);
    }
}

TEST(CircBuf, WriteStopsWhenFullAndHelpers) {
    uint8_t mem[6];
    CircBuf *cb = CircBuf_newOver(mem, sizeof mem);
    // A six-byte buffer holds five bytes, so three of the eight bytes are dropped.
    EXPECT_EQ(CircBuf_write(cb, "abcdefgh", 8), 5);
    EXPECT_EQ(CircBuf_write(cb, "x", 1), 0);
    EXPECT_EQ(CircBuf_peekc(cb), 'a');
    // Offset 5 equals the count of five stored bytes, so nothing is copied.
    EXPECT_EQ(CircBuf_peekAt(cb, 5, mem, 1), 0);
    EXPECT_EQ(CircBuf_skip(cb, 2), 2);
    EXPECT_EQ(CircBuf_getc(cb), 'c');
    char raw[8];
    // Only d and e are left, and the read stops when head reaches tail.
    EXPECT_EQ(CircBuf_readRaw(cb, raw, 8), 2);
    EXPECT_EQ(std::string(raw, 2), "de");
    CircBuf_write(cb, "zz", 2);
    CircBuf_clear(cb);
    EXPECT_EQ(CircBuf_count(cb), 0);
    EXPECT_EQ(CircBuf_skip(cb, 3), 0);
    CircBuf_delete(cb); // the caller's buffer stays
}

// A broken ring is a fatal fault, and the process must not end as a success.
TEST(CircBufDeathTest, CorruptIndexEndsTheProcessWithAFailureCode) {
    CircBuf *cb = CircBuf_new(4);
    cb->tail = 40;
    // Tail 40 on a ring of size 5 gives a difference of 40, which count logs before it exits.
    EXPECT_EXIT(CircBuf_count(cb), ::testing::ExitedWithCode(CIRCBUF_FAULT_EXIT), "fault err\\(40,t=40,h=0,bs=5,");
    EXPECT_NE(CIRCBUF_FAULT_EXIT, 0);
    cb->tail = 0;
    CircBuf_delete(cb);

    WordRing *r = WordRing_new(2);
    r->head = -9;
    // The expected log shows the difference 9 between tail 0 and head -9, against size 3.
    EXPECT_EXIT(WordRing_get(r), ::testing::ExitedWithCode(1), "fault err\\(9,t=0,h=-9,bs=3,");
    r->head = 0;
    WordRing_delete(r);
}

TEST(WordRing, FifoAndItsLimits) {
    WordRing *r = WordRing_new(3);
    EXPECT_EQ(WordRing_capacity(r), 3);
    EXPECT_EQ(WordRing_put(r, 0), 0);
    EXPECT_EQ(WordRing_put(r, 7), 0);
    EXPECT_EQ(WordRing_put(r, 8), 0);
    EXPECT_EQ(WordRing_put(r, 9), -1);
    EXPECT_EQ(WordRing_count(r), 3);
    // A stored 0 looks like an empty ring.
    EXPECT_EQ(WordRing_peek(r), 0u);
    EXPECT_EQ(WordRing_get(r), 0u);
    EXPECT_EQ(WordRing_get(r), 7u);
    // After two gets there is room for two more puts, and the FIFO order 8, 10, 11 still holds.
    EXPECT_EQ(WordRing_put(r, 10), 0);
    EXPECT_EQ(WordRing_put(r, 11), 0);
    EXPECT_EQ(WordRing_get(r), 8u);
    EXPECT_EQ(WordRing_get(r), 10u);
    EXPECT_EQ(WordRing_get(r), 11u);
    EXPECT_EQ(WordRing_get(r), 0u);
    EXPECT_EQ(WordRing_count(r), 0);
    WordRing_delete(r);
}
