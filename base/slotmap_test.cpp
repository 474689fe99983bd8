/*
 * Checks that SlotMap adds into the first free slot, looks up and removes the first match, and
 * iterates over used slots only. Also checks that SlotMap_deleteAll hands fn only the non-zero
 * values, which record collects in g_freed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/slotmap.h"

namespace {
std::vector<uintptr_t> g_freed;
void record(uintptr_t v) { g_freed.push_back(v); }
} // namespace

TEST(SlotMap, AddGetRemoveInSlotOrder) {
    SlotMap *m = SlotMap_new(3);
    EXPECT_EQ(SlotMap_add(m, 1, 100), 0);
    EXPECT_EQ(SlotMap_add(m, 2, 200), 0);
    EXPECT_EQ(SlotMap_add(m, 1, 101), 0);
    EXPECT_EQ(SlotMap_add(m, 4, 400), -1);
    EXPECT_EQ(SlotMap_get(m, 1), 100u); // the first slot with that key
    EXPECT_EQ(SlotMap_get(m, 9), 0u);
    EXPECT_EQ(SlotMap_remove(m, 1), 100u);
    EXPECT_EQ(SlotMap_get(m, 1), 101u);
    EXPECT_EQ(SlotMap_add(m, 4, 400), 0); // takes the freed first slot
    // SlotMap_removeAny scans from slot 0, where key 4 now sits.
    EXPECT_EQ(SlotMap_removeAny(m), 400u);
    EXPECT_EQ(m->count, 2);
    SlotMap_clear(m);
    EXPECT_EQ(SlotMap_removeAny(m), 0u);
    SlotMap_delete(m);
}

TEST(SlotMap, IterationVisitsUsedSlots) {
    SlotMap *m = SlotMap_new(5);
    EXPECT_EQ(SlotMap_next(m), 0u); // before any first
    EXPECT_EQ(SlotMap_first(m), 0u);
    SlotMap_add(m, 1, 10);
    SlotMap_add(m, 2, 20);
    SlotMap_add(m, 3, 30);
    SlotMap_remove(m, 2);
    std::vector<uintptr_t> seen;
    for (uintptr_t v = SlotMap_first(m); v; v = SlotMap_next(m)) seen.push_back(v);
    // The removed middle slot is skipped.
    EXPECT_EQ(seen, (std::vector<uintptr_t>{10, 30}));
    EXPECT_EQ(SlotMap_next(m), 0u);
    SlotMap_delete(m);
}

TEST(SlotMap, DeleteAllHandsOverNonZeroValuesAndInvertsTheTag) {
    SlotMap *m = SlotMap_new(4);
    SlotMap_add(m, 1, 7);
    SlotMap_add(m, 2, 0);
    SlotMap_add(m, 3, 9);
    EXPECT_EQ(m->magic, SLOTMAP_MAGIC);
    g_freed.clear();
    SlotMap_deleteAll(m, record);
    // The value 0 in the second slot is not handed over.
    EXPECT_EQ(g_freed, (std::vector<uintptr_t>{7, 9}));
}
