/*
 * Checks that only QEL_VIRTUAL_CLOCK set to "1" switches in a clock where a 60-second delay
 * returns within five seconds while ticks still advance by at least 60000.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "base/qelvos.h"

// Programs under end-to-end tests skip fixed waits yet keep time moving.
TEST(QelVosEnvClock, SkipsWaitsOnlyWhenAskedAndTicksKeepRunning) {
    unsetenv("QEL_VIRTUAL_CLOCK");
    EXPECT_EQ(QelVos_useClockFromEnv(), 0);
    setenv("QEL_VIRTUAL_CLOCK", "0", 1);
    EXPECT_EQ(QelVos_useClockFromEnv(), 0);
    setenv("QEL_VIRTUAL_CLOCK", "1", 1);
    ASSERT_EQ(QelVos_useClockFromEnv(), 1);
    auto start = std::chrono::steady_clock::now();
    uint32_t before = QelVos_ticks();
    QelVos_delay(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_GE(QelVos_ticks() - before, 60000u);
    // Resetting keeps later tests in this process on the usual clock.
    QelVos_setClock(nullptr);
    unsetenv("QEL_VIRTUAL_CLOCK");
}
