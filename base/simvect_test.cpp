/*
 * Checks that SimVect refuses items beyond its capacity, fills a deleted slot with its last item,
 * and raises a zero capacity to one. Also checks that MaskSet_test finds a mask only in words from
 * the given start up to the third.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/maskset.h"
#include "base/simvect.h"

TEST(SimVect, DeleteMovesTheLastItemIntoTheGap) {
    SimVect *v = SimVect_new(3);
    int a, b, c, d;
    EXPECT_EQ(SimVect_getFirst(v), nullptr);
    EXPECT_EQ(SimVect_add(v, &a), 0);
    EXPECT_EQ(SimVect_add(v, &b), 0);
    EXPECT_EQ(SimVect_add(v, &c), 0);
    EXPECT_EQ(SimVect_add(v, &d), -1);
    EXPECT_EQ(SimVect_del(v, &a), 0);
    // &d was refused while the vector was full, so it is absent.
    EXPECT_EQ(SimVect_del(v, &d), -1);
    std::vector<void *> seen;
    for (void *p = SimVect_getFirst(v); p; p = SimVect_getNext(v)) seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<void *>{&c, &b}));
    SimVect_delete(v);
    SimVect *one = SimVect_new(0); // capacity at least 1
    EXPECT_EQ(SimVect_add(one, &a), 0);
    SimVect_delete(one);
}

TEST(MaskSet, TestsFromAWordOnUpToTheThird) {
    MaskSet *m = MaskSet_new();
    MaskSet_set(m, 0x4, 1);
    MaskSet_set(m, 0x8, 3); // the fourth word is never tested
    struct Row {
        uint32_t bits;
        int from, want;
    } rows[] = {{0x4, 0, 1}, {0x4, 1, 1}, {0x4, 2, 0}, {0x8, 0, 0}, {0x4, 3, 0}, {0x3, 0, 0}};
    for (const Row &r : rows) EXPECT_EQ(MaskSet_test(m, r.bits, r.from), r.want) << r.bits << "@" << r.from;
    MaskSet_delete(m);
}
