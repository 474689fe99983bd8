// The Motorola switch: "+MODE=22" and a second's pause in; nothing sent on
// the way out, only the guard time and a line drop.
#include "handsets/other/motorola/motpete.h"

#include <gtest/gtest.h>

#include "msoth/share/testing/petefix.h"

namespace {

class PeTeMotorola : public PeTeFixture {
protected:
    void SetUp() override {
        PeTeFixture::SetUp();
        make(PeTe_newBuild(&PeTeBuild_motorola, te));
    }
};

TEST_F(PeTeMotorola, EnterPausesASecondBeforeTheLinkGoesRaw) {
    ok("+MODE=22");
    uint64_t t0 = QelVos_virtualElapsed();
    EXPECT_EQ(sock->connect(sock, 0, 0, 0), 0);
    EXPECT_EQ(QelVos_virtualElapsed() - t0, 1000u);
    EXPECT_TRUE(inRawMode());
    EXPECT_TRUE(terminalDisabled());

    fresh();
    reply("+MODE=22", "\r\nERROR\r\n");
    EXPECT_EQ(sock->connect(sock, 0, 0, 0), -9);
    EXPECT_EQ(setOpts(), 0);
}

TEST_F(PeTeMotorola, LeaveSendsNothingButTheProbeAfterTheGuardTime) {
    ok("+MODE=22");
    ASSERT_EQ(sock->connect(sock, 0, 0, 0), 0);
    sends.clear();
    ok("");
    uint64_t t0 = QelVos_virtualElapsed();
    EXPECT_EQ(sock->disconnect(sock), 0);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].bytes, "AT\r");
    EXPECT_EQ(sends[0].at - t0, 5000u);
    EXPECT_EQ(QelVos_virtualElapsed() - t0, 6000u);
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_DISCONNECT), 1);
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_CONNECT), 1);
    EXPECT_TRUE(inAtMode());

    // A phone that never answers AT again: the fault, and the options back anyway.
    ok("+MODE=22");
    ASSERT_EQ(sock->connect(sock, 0, 0, 0), 0);
    EXPECT_EQ(sock->disconnect(sock), -12);
    EXPECT_TRUE(inAtMode());
}

// However the leave fails, the link's options and the AT terminal are back.
TEST_F(PeTeMotorola, LeaveFailingAtAnyStepRestoresTheOptionsAndTheTerminal) {
    const PeTeLeaveFault faults[] = {
        {"line drop refused", 0, -7, 0, true, -7},
        {"port not reopened", 0, 0, -131, true, -131},
        {"no AT answer after the drop", 0, 0, 0, false, -12},
    };
    for (const PeTeLeaveFault &c : faults) {
        SCOPED_TRACE(c.name);
        fresh();
        ok("+MODE=22");
        ASSERT_EQ(sock->connect(sock, 0, 0, 0), 0);
        leaveFailing(c);
    }
}

} // namespace
