/*
 * Checks the tick timers on a virtual clock started near the 32-bit wrap: ordering across the
 * wrap, equal due times, re-adding and removal, a callback that re-adds itself, and the arm and
 * idle hooks of a list object. Callbacks append their user text to g_ran, so the run order is
 * compared as a list of strings. SetUp sets the clock and resets the process-wide list for each
 * test, and TearDown forgets every timer, since the timers live on the test's stack.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/timer.h"
#include "base/qelvos.h"

namespace {
std::vector<std::string> g_ran;
void note(void *user) { g_ran.push_back(static_cast<const char *>(user)); }

struct TimerTest : ::testing::Test {
    void SetUp() override {
        // 0xFFFFFF00 is 256 ticks before the wrap, so a 100 ms timer is due before it and 300 or
        // 500 ms timers are due after it.
        QelVos_useVirtualClock(0xFFFFFF00u); // close to the 32-bit wrap
        g_ran.clear();
        Timer_init();
    }
    void TearDown() override {
        Timer_clear();
        QelVos_setClock(nullptr);
    }
};

// A list's hooks, recording arm and idle.
struct Hooks {
    TimerHooks block;
    std::vector<std::string> calls;
    static void arm(TimerHooks *h, uint32_t due) {
        static_cast<Hooks *>(h->impl)->calls.push_back("arm " + std::to_string(due));
    }
    static void idle(TimerHooks *h) { static_cast<Hooks *>(h->impl)->calls.push_back("idle"); }
    Hooks() : block{this, arm, idle} {}
};
} // namespace

TEST_F(TimerTest, RunsInDueOrderAcrossTheClockWrap) {
    Timer a, b, c;
    Timer_prep(&a);
    Timer_prep(&b);
    Timer_prep(&c);
    EXPECT_EQ(Timer_isIdle(&a), 1);
    // The due times are b at 0xFFFFFF64, c at 0x2C and a at 0xF4, so b sorts first only under the
    // signed-difference order.
    Timer_add(&a, 500, (void *)"a", note); // due after the wrap
    Timer_add(&b, 100, (void *)"b", note);
    Timer_add(&c, 300, (void *)"c", note);
    EXPECT_EQ(Timer_first(), &b);
    EXPECT_EQ(Timer_isIdle(&a), 0);
    // Now is start + 301, past b and c, while a stays 199 ticks ahead until the next delay.
    QelVos_delay(301);
    EXPECT_EQ(Timer_run(), 2);
    QelVos_delay(200);
    EXPECT_EQ(Timer_run(), 1);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(Timer_first(), nullptr);
    EXPECT_EQ(Timer_isIdle(&a), 1);
}

TEST_F(TimerTest, EqualDueTimesRunNewestFirstAndDueNowWaits) {
    Timer a, b;
    Timer_prep(&a);
    Timer_prep(&b);
    Timer_add(&a, 10, (void *)"a", note);
    Timer_add(&b, 10, (void *)"b", note);
    QelVos_delay(10);
    // Both timers are due exactly at start + 10, and run needs a due time strictly before now.
    EXPECT_EQ(Timer_run(), 0); // due exactly now: not yet
    QelVos_delay(1);
    EXPECT_EQ(Timer_run(), 2);
    // Both timers share a due time and b was added last, so it sits ahead of a.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"b", "a"}));
}

TEST_F(TimerTest, ReAddingMovesAndRemoveTakesOut) {
    Timer a, b;
    Timer_prep(&a);
    Timer_prep(&b);
    Timer_add(&a, 10, (void *)"a", note);
    Timer_add(&b, 20, (void *)"b", note);
    // Re-adding unlinks a and places it behind b with a new user text, so only one entry for a
    // remains.
    Timer_add(&a, 30, (void *)"a2", note);
    EXPECT_EQ(Timer_first(), &b);
    Timer_remove(&b);
    Timer_remove(&b); // twice is harmless
    EXPECT_EQ(Timer_first(), &a);
    QelVos_delay(100);
    EXPECT_EQ(Timer_run(), 1); // a is in the list once
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a2"}));
}

namespace {
Timer g_self;
int g_selfRuns = 0;
// Re-adds itself with 0 ms from inside the callback, so the new due time is the current tick.
void reAddSelf(void *) {
    g_selfRuns++;
    Timer_add(&g_self, 0, nullptr, reAddSelf);
}
} // namespace

TEST_F(TimerTest, CallbackReAddingItselfWaitsForTheClock) {
    g_selfRuns = 0;
    Timer_prep(&g_self);
    Timer_add(&g_self, 0, nullptr, reAddSelf);
    QelVos_delay(1);
    EXPECT_EQ(Timer_run(), 1);
    // The re-added timer is due exactly now, so a second run on the same tick finds nothing.
    EXPECT_EQ(Timer_run(), 0);
    QelVos_delay(1);
    EXPECT_EQ(Timer_run(), 1);
    EXPECT_EQ(g_selfRuns, 2);
    Timer_remove(&g_self);
}

TEST_F(TimerTest, ListHooksArmAndIdle) {
    Hooks h;
    TimerList *l = TimerList_newExt(nullptr, &h.block);
    Timer a, b;
    Timer_prep(&a);
    Timer_prep(&b);
    uint32_t now = QelVos_ticks();
    TimerList_add(l, &a, 50, (void *)"a", note);
    // The expected calls show a second arm for now + 80, which comes from TimerList_run making b
    // the head.
    TimerList_add(l, &b, 80, (void *)"b", note); // not the head: no arm
    QelVos_delay(60);
    EXPECT_EQ(TimerList_run(l), 1);
    // Removing the last queued timer produces the idle call.
    TimerList_remove(l, &b);
    EXPECT_EQ(h.calls,
              (std::vector<std::string>{"arm " + std::to_string(now + 50), "arm " + std::to_string(now + 80), "idle"}));
    // Relinked without a callback so that delete finds a list that is not empty.
    TimerList_add(l, &a, 5, nullptr, nullptr);
    h.calls.clear();
    // The list came from calloc (own 1), so delete also frees it after the idle call.
    TimerList_delete(l); // still holds a timer: idle
    EXPECT_EQ(h.calls, (std::vector<std::string>{"idle"}));
}
