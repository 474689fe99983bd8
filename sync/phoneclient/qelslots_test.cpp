/*
 * Checks QelSlots: the lowest free slot over full bytes, a partial last byte and an empty set; set
 * answering the slot's previous state, and clear freeing it; and refused misuse, each refusal
 * leaving one trace line through the Stdout hook. Every set is built fresh by QelSlots_new and
 * freed through the deleter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/stdout.h"
#include "sync/phoneclient/qelslots.h"

namespace {

// Frees each set through QelSlots_free when the Slots owner goes, even when an ASSERT leaves the
// test early.
struct SlotsDel {
    void operator()(QelSlots *s) const { QelSlots_free(s); }
};
using Slots = std::unique_ptr<QelSlots, SlotsDel>;

TEST(QelSlots, FirstFreeSkipsFullBytesAndStopsAtTheCount) {
    struct Case {
        uint32_t count;
        std::vector<uint32_t> used;
        int64_t free;
    };
    // With count 10 the set has two bytes and bits 10 to 15 of the second byte are no slots, so a
    // full first ten gives 10, not a later bit. In {20, 0..7 and 9} byte 0 is 0xFF and is skipped,
    // and bit 0 of byte 1 (slot 8) is the answer. Count 0 has no bytes to scan, so firstFree
    // answers the count, 0.
    const Case cases[] = {
        {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 16}, // every slot used
        {10, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 9},                             // the partial last byte
        {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},                         // bits past the count are no slots
        {20, {}, 0},
        {20, {0, 1, 2, 3, 4, 5, 6, 7, 9}, 8},
        {250, {}, 0},
        {0, {}, 0}, // an empty store has no place at all
    };
    for (const Case &c : cases) {
        Slots s(QelSlots_new(c.count));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->count, c.count);
        EXPECT_EQ(s->reserved, 0u);
        // Each index is set once on a new set, so set must answer 0 (was free) every time.
        for (uint32_t i : c.used) EXPECT_EQ(QelSlots_set(s.get(), i), 0);
        EXPECT_EQ(QelSlots_firstFree(s.get()), c.free) << "count " << c.count;
    }
}

TEST(QelSlots, SetAnswersThePreviousStateAndClearFrees) {
    Slots s(QelSlots_new(12));
    ASSERT_TRUE(s);
    EXPECT_EQ(QelSlots_test(s.get(), 9), 0);
    EXPECT_EQ(QelSlots_set(s.get(), 9), 0);
    EXPECT_EQ(QelSlots_set(s.get(), 9), 1); // a used slot stays used
    EXPECT_EQ(QelSlots_test(s.get(), 9), 1);
    EXPECT_EQ(QelSlots_test(s.get(), 8), 0);
    EXPECT_EQ(QelSlots_test(s.get(), 10), 0);
    QelSlots_clear(s.get(), 9);
    EXPECT_EQ(QelSlots_test(s.get(), 9), 0);
    // Slot 9 is bit 1 of byte 1; with 8 and 10 never set, clearing it leaves that byte 0.
    EXPECT_EQ(s->bits[1], 0);
}

std::vector<std::string> gLines;
// Keeps every text the Stdout hook is given, so the test can count trace lines.
void hook(const char *text, void *) { gLines.push_back(text); }

TEST(QelSlots, MisuseIsRefusedAndTraced) {
    Stdout_setHook(hook, nullptr);
    Stdout_enable(0);
    gLines.clear();
    Slots s(QelSlots_new(8));
    EXPECT_EQ(QelSlots_test(s.get(), 8), ERR_ARG);
    EXPECT_EQ(QelSlots_set(s.get(), 8), ERR_ARG);
    EXPECT_EQ(QelSlots_test(nullptr, 0), ERR_ARG);
    EXPECT_EQ(QelSlots_set(nullptr, 0), ERR_ARG);
    EXPECT_EQ(QelSlots_firstFree(nullptr), ERR_ARG);
    QelSlots_clear(nullptr, 0); // ignored
    QelSlots_clear(s.get(), 99);
    QelSlots_free(nullptr);
    Stdout_setHook(nullptr, nullptr);
    Stdout_enable(1);
    // Five refusals trace: test and set past the count, and test, set and firstFree on a null set.
    // Clear with a null or out-of-range slot and free of null return without a trace.
    ASSERT_EQ(gLines.size(), 5u);
    for (const auto &l : gLines) EXPECT_EQ(l.rfind("TRACE QelSlots, LineNum ", 0), 0u) << l;
    // The refused set at 8 and the clear at 99 touched no bit.
    EXPECT_EQ(s->bits[0], 0);
}

} // namespace
