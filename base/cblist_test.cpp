/*
 * Checks the callback list on three entries: filling it, calling every entry in entry order,
 * removing a pair together with its duplicate, and reusing the freed first entry. The callbacks
 * append their letter and argument to g_calls, and callB is the only one that returns non-zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/cblist.h"
#include "base/qelerr.h"

namespace {
std::string g_calls;
int callA(void *arg) {
    g_calls += "A" + std::to_string(*static_cast<int *>(arg));
    return 0;
}
int callB(void *arg) {
    g_calls += "B" + std::to_string(*static_cast<int *>(arg));
    return 1;
}
} // namespace

TEST(CbList, AddCallRemove) {
    CbList *l = CbList_new(3);
    int one = 1, two = 2;
    EXPECT_EQ(CbList_add(l, callA, &one), 0);
    EXPECT_EQ(CbList_add(l, callB, &two), 0);
    EXPECT_EQ(CbList_add(l, callA, &one), 0);
    EXPECT_EQ(CbList_add(l, callB, &one), ERR_FULL);
    g_calls.clear();
    // Only the callB entry returns 1, so one of the three calls is counted.
    EXPECT_EQ(CbList_callAll(l), 1);
    EXPECT_EQ(g_calls, "A1B2A1");
    EXPECT_EQ(CbList_remove(l, callA, &two), ERR_NOTFOUND);
    EXPECT_EQ(CbList_remove(l, callA, &one), 0); // both copies go
    g_calls.clear();
    CbList_callAll(l);
    EXPECT_EQ(g_calls, "B2");
    EXPECT_EQ(CbList_add(l, callA, &two), 0); // first free entry
    g_calls.clear();
    CbList_callAll(l);
    EXPECT_EQ(g_calls, "A2B2");
    CbList_delete(l);
}
