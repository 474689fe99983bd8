/*
 * Checks the range checks and mask scans of the trace record, and that print and dump go to the
 * log until hooks are set and then only to the hooks. SetUp and TearDown recreate and free the
 * record, so each test starts with empty masks and no hooks. Hook output collects in g_hooked and
 * log output in LogCapture, so the two routes are checked separately.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/qelerr.h"
#include "base/trace.h"
#include "base/stdout.h"
#include "platform/testing/testbufs.h"

namespace {
std::string g_hooked;
void printHook(const char *fmt, va_list ap) {
    char buf[128];
    vsnprintf(buf, sizeof buf, fmt, ap);
    g_hooked += buf;
}
void dumpHook(const void *, int n) { g_hooked += "dump " + std::to_string(n); }

struct TraceTest : ::testing::Test {
    void SetUp() override { Trace_init(); }
    void TearDown() override { Trace_exit(); }
};
} // namespace

TEST_F(TraceTest, ModuleMasksAndRanges) {
    struct Row {
        int module, word;
        int want;
    } rows[] = {{0, 0, 0}, {9, 1, 0}, {10, 0, ERR_ARG}, {-1, 0, ERR_ARG}, {3, 2, ERR_ARG}};
    for (const Row &r : rows) EXPECT_EQ(Trace_setBits(r.module, 0x10, r.word), r.want);
    EXPECT_EQ(Trace_test(0, 0x10, 0), 1);
    // Module 9's bit lives in word 1 and is still found by a scan from word 0.
    EXPECT_EQ(Trace_test(9, 0x10, 0), 1); // a later word counts
    EXPECT_EQ(Trace_test(9, 0x10, 1), 1);
    // Module 0's bit lives in word 0, so a scan from word 1 misses it.
    EXPECT_EQ(Trace_test(0, 0x10, 1), 0);
    EXPECT_EQ(Trace_test(0, 0x10, 2), 0);
    EXPECT_EQ(Trace_test(10, 0x10, 0), 0);
    EXPECT_EQ(Trace_clearBits(9, 0x10, 1), 0);
    EXPECT_EQ(Trace_test(9, 0x10, 0), 0);
    EXPECT_EQ(Trace_clearModule(0), 0);
    EXPECT_EQ(Trace_test(0, 0x10, 0), 0);
    EXPECT_EQ(Trace_clearModule(10), ERR_ARG);
}

TEST_F(TraceTest, OutputsGoToHooksOrTheLog) {
    LogCapture log;
    unsigned char data[16];
    for (int i = 0; i < 16; i++) data[i] = static_cast<unsigned char>(i);
    Trace_dump(data, 16);
    EXPECT_EQ(log.all, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n");
    log.all.clear();
    Trace_dump(data, 2);
    // The trailing space stays before the final newline of a short line.
    EXPECT_EQ(log.all, "00 01 \n");
    log.all.clear();
    Trace_printf("x=%d\n", 5);
    EXPECT_EQ(log.all, "x=5\n");

    g_hooked.clear();
    Trace_setHooks(printHook, dumpHook);
    TracePrintHook p = nullptr;
    // The null dump pointer is skipped.
    Trace_getHooks(&p, nullptr);
    EXPECT_EQ(p, printHook);
    log.all.clear();
    Trace_printf("y=%s", "z");
    Trace_dump(data, 3);
    EXPECT_EQ(g_hooked, "y=zdump 3");
    EXPECT_EQ(log.all, "");
}
