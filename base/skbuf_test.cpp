/*
 * Exercises the bounds of SkBuf put, push, pull and trim, and checks for many sizes that the
 * head-room, data and share count stay inside one allocation. It also deletes clones in every
 * order and walks a queue through both ends and an unlink from the middle.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/skbuf.h"

TEST(SkBuf, PutFitsTheSizeAndPushTheHeadRoom) {
    SkBuf *skb = SkBuf_new(100);
    ASSERT_NE(skb, nullptr);
    uint8_t *p = SkBuf_put(skb, 100);
    ASSERT_NE(p, nullptr);
    memset(p, 0x5A, 100); // the whole area is writable (ASan checks it)
    EXPECT_EQ(SkBuf_put(skb, 1), nullptr);
    uint8_t *h = SkBuf_push(skb, SKBUF_HEADROOM);
    ASSERT_NE(h, nullptr);
    memset(h, 0xA5, SKBUF_HEADROOM);
    EXPECT_EQ(SkBuf_push(skb, 1), nullptr); // no head-room left
    // 100 bytes put plus the full 16-byte head-room pushed.
    EXPECT_EQ(skb->len, 116);
    EXPECT_EQ(SkBuf_pull(skb, 117), nullptr);
    // Pulling the 16 pushed bytes returns the head to where the put data starts.
    EXPECT_EQ(SkBuf_pull(skb, 16), p);
    SkBuf_trim(skb, 10);
    EXPECT_EQ(skb->len, 10);
    EXPECT_EQ(skb->tail, p + 10);
    SkBuf_trim(skb, 50); // never lengthens
    EXPECT_EQ(skb->len, 10);
    SkBuf_reset(skb);
    EXPECT_EQ(skb->len, 0);
    // Reset moves the head back to area plus SKBUF_HEADROOM, so the full head-room is free again.
    EXPECT_NE(SkBuf_push(skb, 16), nullptr);
    SkBuf_delete(skb);
}

TEST(SkBuf, EverySizeKeepsItsAreaInsideTheAllocation) {
    for (int size : {0, 1, 15, 16, 17, 31, 33, 255, 1024}) {
        SkBuf *skb = SkBuf_new(size);
        uint8_t *p = SkBuf_put(skb, size);
        if (size) memset(p, 1, size);
        uint8_t *h = SkBuf_push(skb, SKBUF_HEADROOM);
        memset(h, 2, SKBUF_HEADROOM);
        SkBuf *c = SkBuf_clone(skb); // writes the share count behind the area
        SkBuf_delete(skb);
        SkBuf_delete(c);
    }
}

TEST(SkBuf, CloneDeletedInEitherOrderFreesOnce) {
    // First header goes first: the clone keeps the area readable.
    SkBuf *a = SkBuf_new(32);
    memcpy(SkBuf_put(a, 5), "hello", 5);
    SkBuf *c = SkBuf_clone(a);
    EXPECT_EQ(a->shared, 1);
    EXPECT_EQ(c->shared, 1);
    EXPECT_EQ(c->users, 1);
    // With the share count at 2 this only lowers the count; the first allocation, which holds the
    // area, stays.
    SkBuf_delete(a);
    EXPECT_EQ(memcmp(c->head, "hello", 5), 0);
    // This is the last share, so both the clone's header and the first allocation are freed.
    SkBuf_delete(c);

    // Clone goes first: the first header stays usable.
    a = SkBuf_new(32);
    memcpy(SkBuf_put(a, 5), "world", 5);
    c = SkBuf_clone(a);
    // Only the clone's header is freed; the area stays with a.
    SkBuf_delete(c);
    EXPECT_EQ(memcmp(a->head, "world", 5), 0);
    EXPECT_NE(SkBuf_put(a, 3), nullptr);
    SkBuf_delete(a);

    // Two clones, the first header in the middle.
    a = SkBuf_new(8);
    SkBuf *c1 = SkBuf_clone(a), *c2 = SkBuf_clone(a);
    // The share count goes 3, 2, 1 over these deletes, and the area is freed only with c2.
    SkBuf_delete(c1);
    SkBuf_delete(a);
    SkBuf_delete(c2);
}

TEST(SkBuf, ExtraUsersKeepTheHeader) {
    SkBuf *a = SkBuf_new(8);
    a->users = 2;
    // With two users, the first delete only decrements users.
    SkBuf_delete(a);
    EXPECT_EQ(a->users, 1);
    SkBuf_delete(a);
}

TEST(SkBufQ, QueueOrderAndUnlink) {
    SkBufQ q;
    SkBufQ_init(&q);
    EXPECT_EQ(SkBufQ_first(&q), nullptr);
    EXPECT_EQ(SkBufQ_removeFirst(&q), nullptr);
    SkBuf *a = SkBuf_new(4), *b = SkBuf_new(4), *c = SkBuf_new(4);
    SkBufQ_addLast(&q, b);
    SkBufQ_addLast(&q, c);
    // addFirst places a before b, making the order a, b, c.
    SkBufQ_addFirst(&q, a);
    EXPECT_EQ(q.count, 3);
    EXPECT_EQ(SkBufQ_first(&q), a);
    EXPECT_EQ(SkBufQ_last(&q), c);
    EXPECT_EQ(b->queue, &q);
    SkBufQ_unlink(b, &q);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(q.count, 2);
    EXPECT_EQ(SkBufQ_removeLast(&q), c);
    EXPECT_EQ(SkBufQ_removeFirst(&q), a);
    EXPECT_EQ(SkBufQ_removeFirst(&q), nullptr);
    EXPECT_EQ(q.count, 0);
    SkBuf_delete(a);
    SkBuf_delete(b);
    SkBuf_delete(c);
}
