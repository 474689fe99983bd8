// The Philips switch: echo off and "+CPROT=0" in, whatever the reply line
// says; a line drop out, reporting a phone that no longer answers AT.
#include "handsets/other/philips/phipete.h"

#include <gtest/gtest.h>

#include "msoth/share/testing/petefix.h"

namespace {

class PeTePhilips : public PeTeFixture {
protected:
    void SetUp() override {
        PeTeFixture::SetUp();
        make(PeTe_newBuild(&PeTeBuild_philips, te));
    }
    void enter() {
        ok("E0");
        reply("+CPROT=0", "\r\nCONNECT\r\n");
        ASSERT_EQ(sock->connect(sock, 0, 0, 0), 0);
        sends.clear();
    }
};

struct EnterCase {
    const char *name;
    const char *line; // nullptr: the link fails while the line is read
    int linkErr;
    int result;
};
const EnterCase kEnterCases[] = {
    {"CONNECT", "\r\nCONNECT\r\n", 0, 0},
    {"any line counts: the phone's text is not read", "\r\nOK\r\n", 0, 0},
    {"a link error while the line is read", nullptr, -71, -71},
    {"silence", nullptr, 0, -12},
};

TEST_F(PeTePhilips, EnterTakesAnyReplyLineButNotALinkError) {
    for (const EnterCase &c : kEnterCases) {
        SCOPED_TRACE(c.name);
        fresh();
        ok("E0");
        if (c.line) reply("+CPROT=0", c.line);
        if (c.linkErr) FakeSock_setIdle(fs, c.linkErr);
        uint64_t t0 = QelVos_virtualElapsed();
        EXPECT_EQ(sock->connect(sock, 0, 0, 0), c.result);
        EXPECT_EQ(allSent().rfind("ATE0\rAT+CPROT=0\r", 0), 0u);
        if (c.result == 0) {
            EXPECT_EQ(QelVos_virtualElapsed() - t0, 1000u);
            EXPECT_TRUE(inRawMode());
        } else {
            EXPECT_EQ(setOpts(), 0);
        }
    }
}

struct LeaveCase {
    const char *name;
    int connectErr;
    bool atAnswers;
    int result;
};
const LeaveCase kLeaveCases[] = {
    {"AT answers", 0, true, 0},
    {"the port would not reopen but AT answers", -131, true, 0},
    // A leave that reports success over a dead link sends the next user's commands into nothing.
    {"AT no longer answers", 0, false, -12},
};

TEST_F(PeTePhilips, LeaveReportsADeadLinkAndRestoresEchoAndOptions) {
    for (const LeaveCase &c : kLeaveCases) {
        SCOPED_TRACE(c.name);
        fresh();
        enter();
        FakeSock_setConnectResult(fs, c.connectErr);
        if (c.atAnswers) {
            ok("");
            ok("E1");
        }
        uint64_t t0 = QelVos_virtualElapsed();
        EXPECT_EQ(sock->disconnect(sock), c.result);
        EXPECT_NE(allSent().find("ATE1\r"), std::string::npos);
        EXPECT_TRUE(inAtMode());
        EXPECT_GE(QelVos_virtualElapsed() - t0, 1000u);
    }
}

} // namespace
