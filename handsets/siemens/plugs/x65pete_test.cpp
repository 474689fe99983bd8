// The SiemensX65 switch: "^SQWE=0" and "^SQWE=3" in; the escape, the guard
// time and a line drop out; the link's options back however the leave ends.
#include "handsets/siemens/plugs/x65pete.h"

#include <gtest/gtest.h>

#include "msoth/share/testing/petefix.h"

namespace {

class PeTeX65 : public PeTeFixture {
protected:
    void SetUp() override {
        PeTeFixture::SetUp();
        make(PeTe_newBuild(&PeTeBuild_siemensX65, te));
    }
    void enter() {
        ok("^SQWE=0");
        ok("^SQWE=3");
        ASSERT_EQ(sock->connect(sock, 0, 0, 0), 0);
        sends.clear();
    }
};

struct EnterCase {
    const char *name;
    const char *first, *second; // answers; nullptr: not asked / silent
    int result;
    const char *sent;
};
const EnterCase kEnterCases[] = {
    {"both accepted", "\r\nOK\r\n", "\r\nOK\r\n", 0, "AT^SQWE=0\rAT^SQWE=3\r"},
    {"first refused: the second is never sent", "\r\nERROR\r\n", nullptr, -9, "AT^SQWE=0\r"},
    {"second refused", "\r\nOK\r\n", "\r\nERROR\r\n", -9, "AT^SQWE=0\rAT^SQWE=3\r"},
    {"no answer", nullptr, nullptr, -12, "AT^SQWE=0\r"},
};

TEST_F(PeTeX65, EnterSendsBothCommandsAndSwitchesOnlyWhenBothAreAccepted) {
    for (const EnterCase &c : kEnterCases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.first) reply("^SQWE=0", c.first);
        if (c.second) reply("^SQWE=3", c.second);
        EXPECT_EQ(sock->connect(sock, 0, 0, 0), c.result);
        EXPECT_EQ(allSent().substr(0, strlen(c.sent)), c.sent);
        EXPECT_EQ(allSent().find("SQWE=3") != std::string::npos, strstr(c.sent, "SQWE=3") != nullptr);
        if (c.result == 0) {
            EXPECT_TRUE(inRawMode());
            EXPECT_TRUE(terminalDisabled());
        } else {
            EXPECT_EQ(setOpts(), 0);
        }
    }
}

TEST_F(PeTeX65, LeaveSendsTheEscapeWaitsFiveSecondsAndDropsTheLine) {
    enter();
    ok("");
    uint64_t t0 = QelVos_virtualElapsed();
    EXPECT_EQ(sock->disconnect(sock), 0);
    ASSERT_GE(sends.size(), 2u);
    EXPECT_EQ(sends[0].bytes, std::string("\x2B\x2B\x2B\x41\x54\x00", 6));
    // The terminal speaks again only after the phone's guard time.
    EXPECT_EQ(sends[1].bytes, "AT\r");
    EXPECT_EQ(sends[1].at - sends[0].at, 5000u);
    EXPECT_EQ(QelVos_virtualElapsed() - t0, 6000u);
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_DISCONNECT), 1);
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_CONNECT), 1);
    EXPECT_TRUE(inAtMode());
    EXPECT_FALSE(terminalDisabled());
}

// A leave that fails part way still gives the link its options back and the
// AT terminal its voice: left raw, the terminal would read binary replies;
// left disabled, it would refuse every command of every interface.
const PeTeLeaveFault kLeaveFaults[] = {
    {"escape not sent", -7, 0, 0, true, -7},
    {"line drop refused", 0, -7, 0, true, -7},
    {"port not reopened", 0, 0, -131, true, -131},
    {"no AT answer after the drop", 0, 0, 0, false, -12},
};

TEST_F(PeTeX65, LeaveFailingAtAnyStepRestoresTheOptionsAndTheTerminal) {
    for (const PeTeLeaveFault &c : kLeaveFaults) {
        SCOPED_TRACE(c.name);
        fresh();
        enter();
        leaveFailing(c);
    }
}

} // namespace
