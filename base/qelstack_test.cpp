/*
 * Tests the bounds, order and clearing of QelStack, with clear handing each item to the free
 * function.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/qelerr.h"
#include "base/qelstack.h"

TEST(QelStack, PushPopTopAndFull) {
    QelStack *s = QelStack_new(nullptr, 2);
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(QelStack_pop(s, nullptr), nullptr);
    EXPECT_EQ(QelStack_push(s, &a), 0);
    EXPECT_EQ(QelStack_push(s, &b), 0);
    // Capacity 2 is reached, so the third push fails and b stays on top.
    EXPECT_EQ(QelStack_push(s, &c), ERR_FULL);
    EXPECT_EQ(QelStack_top(s), &b);
    EXPECT_EQ(QelStack_pop(s, nullptr), &b);
    EXPECT_EQ(QelStack_count(s), 1);
    QelStack_delete(s);
}

// The FTP path stack holds allocated texts: clear hands each to the free function.
TEST(QelStack, ClearFreesItemsAndStopsAtANullItem) {
    QelStack *s = QelStack_new(nullptr, 8);
    QelStack_push(s, strdup("bottom"));
    QelStack_push(s, nullptr);
    QelStack_push(s, strdup("mid"));
    QelStack_push(s, strdup("top"));
    // Top and mid are freed and counted; the null item is then popped, which ends the clear and
    // leaves bottom in place.
    EXPECT_EQ(QelStack_clear(s, free), 2);
    EXPECT_EQ(QelStack_count(s), 1);
    EXPECT_STREQ(static_cast<char *>(QelStack_top(s)), "bottom");
    // A second clear frees bottom and empties the stack.
    EXPECT_EQ(QelStack_clear(s, free), 1);
    EXPECT_EQ(QelStack_count(s), 0);
    QelStack_delete(s);
}
