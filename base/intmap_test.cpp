/*
 * Exercises IntMap through its public calls: IntMap_uadd filling the lowest free keys until
 * ERR_FULL, range checks on keys 0 and capacity, a count that starts at 1 for key 0, IntMap_find
 * and IntMap_findOrAdd returning the lowest keys, and IntMap_resize dropping keys that no longer
 * fit.
 */
#include <gtest/gtest.h>

#include "base/intmap.h"
#include "base/qelerr.h"

TEST(IntMap, UaddTakesLowestFreeKeysUntilFull) {
    IntMap *m = IntMap_new(4);
    int key = 0;
    for (int want = 1; want <= 3; want++) {
        int32_t v = 100 + want;
        EXPECT_EQ(IntMap_uadd(m, &v, &key), 0);
        EXPECT_EQ(key, want);
    }
    int32_t v = 9;
    EXPECT_EQ(IntMap_uadd(m, &v, &key), ERR_FULL);
    EXPECT_EQ(IntMap_del(m, 2), 0);
    // Deleting key 2 frees a key again, and uadd reuses that lowest free one; a NULL key pointer
    // is accepted.
    EXPECT_EQ(IntMap_uadd(m, &v, nullptr), 0);
    EXPECT_EQ(*IntMap_get(m, 2), 9);
    IntMap_delete(m);
}

TEST(IntMap, SetGetDelAndRange) {
    IntMap *m = IntMap_new(4);
    int32_t v = 5;
    EXPECT_EQ(IntMap_set(m, 0, &v), ERR_RANGE);
    EXPECT_EQ(IntMap_set(m, 4, &v), ERR_RANGE);
    EXPECT_EQ(IntMap_del(m, 4), ERR_RANGE);
    EXPECT_EQ(IntMap_set(m, 3, &v), 0);
    EXPECT_EQ(IntMap_get(m, 0), nullptr);
    EXPECT_EQ(IntMap_get(m, 2), nullptr);
    EXPECT_EQ(*IntMap_get(m, 3), 5);
    // Key 0 plus key 3.
    EXPECT_EQ(m->count, 2);
    EXPECT_EQ(IntMap_set(m, 3, &v), 0); // same key again is not counted twice
    EXPECT_EQ(m->count, 2);
    EXPECT_EQ(IntMap_del(m, 3), 0);
    EXPECT_EQ(m->count, 1);
    IntMap_clear(m);
    EXPECT_EQ(IntMap_get(m, 3), nullptr);
    IntMap_delete(m);
}

TEST(IntMap, FindFindOrAddAndResize) {
    IntMap *m = IntMap_new(8);
    int32_t a = 11, b = 22, c = 33;
    IntMap_set(m, 5, &a);
    IntMap_set(m, 2, &b);
    int key = 0;
    EXPECT_EQ(IntMap_find(m, &a, &key), 1);
    EXPECT_EQ(key, 5);
    EXPECT_EQ(IntMap_find(m, &c, &key), ERR_NOTFOUND);
    EXPECT_EQ(IntMap_findOrAdd(m, &b, &key), 0);
    EXPECT_EQ(key, 2);
    EXPECT_EQ(IntMap_findOrAdd(m, &c, &key), 0);
    // c is not present, so findOrAdd adds it under key 1, the lowest free key.
    EXPECT_EQ(key, 1);
    m = IntMap_resize(m, 3); // keys 1 and 2 fit, 5 does not
    EXPECT_EQ(*IntMap_get(m, 1), 33);
    EXPECT_EQ(*IntMap_get(m, 2), 22);
    EXPECT_EQ(IntMap_find(m, &a, nullptr), ERR_NOTFOUND);
    // Key 0 plus keys 1 and 2.
    EXPECT_EQ(m->count, 3);
    IntMap_delete(m);
}
