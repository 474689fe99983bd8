/*
 * Walks one 16-byte LenBuf through reserve, put, push, pull, trim and clear while tracking offset
 * and length by hand, then checks that copy is refused into a buffer too small, that clone keeps
 * the offset, and that copy works into a separately allocated area.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/lenbuf.h"

TEST(LenBuf, ReservePushPutPullTrim) {
    LenBuf *lb = LenBuf_new(16);
    EXPECT_EQ(LenBuf_reserve(lb, 16), -1);
    EXPECT_EQ(LenBuf_reserve(lb, 4), 0);
    memcpy(LenBuf_put(lb, 5), "hello", 5);
    EXPECT_EQ(LenBuf_reserve(lb, 2), -1);  // not empty any more
    EXPECT_EQ(LenBuf_put(lb, 8), nullptr); // 4 + 5 + 8 > 16
    EXPECT_EQ(LenBuf_put(lb, 0), nullptr);
    memcpy(LenBuf_push(lb, 2), ">>", 2);
    // Reserve 4 then push 2 leaves 2 bytes of headroom, so 3 fails.
    EXPECT_EQ(LenBuf_push(lb, 3), nullptr);
    EXPECT_EQ(memcmp(LenBuf_head(lb), ">>hello", 7), 0);
    EXPECT_EQ(memcmp(LenBuf_pull(lb, 2), ">>", 2), 0);
    // After pulling 2 the length is 5, so 6 fails.
    EXPECT_EQ(LenBuf_pull(lb, 6), nullptr);
    EXPECT_EQ(LenBuf_trim(lb, 9), 5);
    EXPECT_EQ(LenBuf_trim(lb, 4), 4);
    LenBuf_clear(lb);
    EXPECT_EQ(lb->length, 0);
    EXPECT_EQ(lb->offset, 0);
    LenBuf_delete(lb);
}

TEST(LenBuf, CopyCloneAndSeparateData) {
    LenBuf *src = LenBuf_new(8);
    LenBuf_reserve(src, 2);
    memcpy(LenBuf_put(src, 4), "abcd", 4);
    LenBuf *small = LenBuf_new(5);
    // src needs offset 2 plus length 4, 6 bytes, more than the 5 available.
    EXPECT_EQ(LenBuf_copy(small, src), -1);
    EXPECT_EQ(small->length, 0);
    LenBuf *c = LenBuf_clone(src);
    EXPECT_EQ(c->offset, 2);
    EXPECT_EQ(memcmp(LenBuf_head(c), "abcd", 4), 0);
    EXPECT_EQ(LenBuf_alloc(small, 64), 0);
    EXPECT_EQ(LenBuf_copy(small, src), 0);
    EXPECT_EQ(memcmp(LenBuf_head(small), "abcd", 4), 0);
    LenBuf_freeData(small);
    LenBuf_delete(small);
    LenBuf_delete(c);
    LenBuf_delete(src);
}
