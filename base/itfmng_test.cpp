/*
 * Checks ItfMng with owners whose enter and leave callbacks append to a shared log and return a
 * chosen result. Each test gets a fresh 12-slot manager, freed in TearDown. The logs pin down
 * which callbacks ran and in what order when owners alternate, when a leave or enter fails, when
 * the active owner's slot is reused, and for a NULL manager. A last test checks the MsId field
 * setter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/itfmng.h"
#include "base/qelerr.h"
#include "msoth/msdefs.h"

namespace {
// Owners that record every enter and leave, and can be told to fail them.
struct Owner {
    std::string name;
    std::vector<std::string> *log;
    // Returned by enter and leave; a negative value makes ItfMng_exec treat that callback as
    // failed.
    int enterResult = 0;
    int leaveResult = 0;
};
int enter(void *o) {
    Owner *w = static_cast<Owner *>(o);
    w->log->push_back("enter " + w->name);
    return w->enterResult;
}
int leave(void *o) {
    Owner *w = static_cast<Owner *>(o);
    w->log->push_back("leave " + w->name);
    return w->leaveResult;
}

struct ItfMngTest : ::testing::Test {
    std::vector<std::string> log;
    Owner a{"A", &log}, b{"B", &log};
    ItfMng *mng = ItfMng_new(12);
    void TearDown() override { ItfMng_delete(mng); }
};
} // namespace

TEST_F(ItfMngTest, RegistersIntoFirstFreeSlotUntilFull) {
    // Thirteen owners for twelve slots, so the last registration hits ERR_FULL.
    std::vector<Owner> owners(13, Owner{"x", &log});
    for (int i = 0; i < 12; i++) EXPECT_EQ(ItfMng_reg(mng, &owners[i], nullptr, nullptr), i);
    EXPECT_EQ(ItfMng_reg(mng, &owners[12], nullptr, nullptr), ERR_FULL);
    EXPECT_EQ(ItfMng_unreg(mng, 5), 0);
    EXPECT_EQ(ItfMng_reg(mng, &owners[12], nullptr, nullptr), 5);
    // 12 is one past the table, so unreg and exec both refuse it with ERR_ARG.
    EXPECT_EQ(ItfMng_unreg(mng, 12), ERR_ARG);
    EXPECT_EQ(ItfMng_unreg(mng, -1), ERR_ARG);
    EXPECT_EQ(ItfMng_exec(mng, 12), ERR_ARG);
}

TEST_F(ItfMngTest, AlternatingOwnersLeaveAndEnterOnEachChange) {
    int ia = ItfMng_reg(mng, &a, enter, leave), ib = ItfMng_reg(mng, &b, enter, leave);
    EXPECT_EQ(ItfMng_exec(mng, ia), 0);
    EXPECT_EQ(ItfMng_exec(mng, ia), 0); // already the link's user: nothing runs
    EXPECT_EQ(ItfMng_exec(mng, ib), 0);
    EXPECT_EQ(ItfMng_exec(mng, ia), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"enter A", "leave A", "enter B", "leave B", "enter A"}));
}

TEST_F(ItfMngTest, NullManagerRunsUncheckedAndFreedSlotIsRefused) {
    EXPECT_EQ(ItfMng_exec(nullptr, 3), 0);
    int ia = ItfMng_reg(mng, &a, enter, leave);
    ItfMng_unreg(mng, ia);
    EXPECT_EQ(ItfMng_exec(mng, ia), ERR_ARG);
    EXPECT_TRUE(log.empty());
}

TEST_F(ItfMngTest, FailedEnterIsTriedAgainOnNextExec) {
    int ia = ItfMng_reg(mng, &a, enter, leave);
    a.enterResult = ERR_TIMEOUT;
    // The failed enter leaves no active owner, so the next exec for the same id runs enter again
    // rather than returning 0 at once.
    EXPECT_EQ(ItfMng_exec(mng, ia), ERR_TIMEOUT);
    a.enterResult = 0;
    EXPECT_EQ(ItfMng_exec(mng, ia), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"enter A", "enter A"}));
}

TEST_F(ItfMngTest, FailedLeaveReturnsItsErrorAndNewOwnerEntersNextTime) {
    int ia = ItfMng_reg(mng, &a, enter, leave), ib = ItfMng_reg(mng, &b, enter, leave);
    ItfMng_exec(mng, ia);
    a.leaveResult = ERR_REFUSED;
    EXPECT_EQ(ItfMng_exec(mng, ib), ERR_REFUSED);
    // A's leave failed, so B's enter was skipped and nobody is active; this call runs B's enter
    // without a second leave of A.
    EXPECT_EQ(ItfMng_exec(mng, ib), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"enter A", "leave A", "enter B"}));
}

TEST_F(ItfMngTest, OwnerRegisteredIntoActiveOwnersSlotGetsItsEnter) {
    int ia = ItfMng_reg(mng, &a, enter, leave);
    ItfMng_exec(mng, ia);
    ItfMng_unreg(mng, ia);
    int ib = ItfMng_reg(mng, &b, enter, leave);
    // unreg freed slot ia, so b takes it; because unreg cleared the active mark, exec runs B's
    // enter instead of treating the id as already active.
    ASSERT_EQ(ib, ia);
    EXPECT_EQ(ItfMng_exec(mng, ib), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"enter A", "enter B"}));
}

TEST(MsDefs, IdentityFieldKeepsFirst31Bytes) {
    MsId id{};
    std::string longName(40, 'M');
    // A 40-character name is cut to 31 characters, and modelId is left at 0.
    MsId_setField(id.model, longName.c_str());
    EXPECT_EQ(std::string(id.model), std::string(31, 'M'));
    MsId_setField(id.man, "Motorola");
    EXPECT_STREQ(id.man, "Motorola");
    EXPECT_EQ(id.modelId[0], 0);
}
