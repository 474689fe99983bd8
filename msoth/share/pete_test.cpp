// The mode-switch engine: its Sock block, the data slots passing through, and
// how a step's failure ends or continues an enter or leave.
#include "msoth/share/pete.h"

#include <gtest/gtest.h>

#include "msoth/share/testing/petefix.h"

namespace {

// A switch whose steps show each failure rule: a command whose link faults
// count (fault), one that ends the leave (stop), a wait, and the restore that
// runs on every way out.
const PeTeStep kEnter[] = {
    {PETE_SETANY, PETE_STOP, 0, 0, 0, "+GO", nullptr, nullptr},
    {PETE_RAWPAIR, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_DISABLE, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
};
const PeTeStep kLeave[] = {
    {PETE_ENABLE, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_SETANY, PETE_FAULT, 0, 0, 0, "+A", nullptr, nullptr},
    {PETE_SETANY, PETE_STOP, 0, 0, 0, "+B", nullptr, nullptr},
    {PETE_SLEEP, PETE_IGNORE, 0, 700, 0, nullptr, nullptr, nullptr},
    {PETE_RESTORE, PETE_ALWAYS, 0, 0, 0, nullptr, nullptr, nullptr},
};
const PeTeBuild kBuild = {"test", kEnter, 3, kLeave, 5};

class PeTeEngine : public PeTeFixture {
protected:
    void SetUp() override {
        PeTeFixture::SetUp();
        make(PeTe_newBuild(&kBuild, te));
    }
    void enter() {
        ok("+GO");
        ASSERT_EQ(sock->connect(sock, 0, 0, 0), 0);
        ASSERT_TRUE(inRawMode());
    }
};

TEST_F(PeTeEngine, SockBlockIsTheObjectWithTrapsInTheUnusedPositions) {
    EXPECT_EQ(sock->impl, (void *)pe);
    EXPECT_EQ((void *)sock, (void *)pe);
    EXPECT_EQ(sock->rsv1, nullptr);
    QelVFunc trap = qel_nullSlot<QelVFunc>();
    for (QelVFunc f : {sock->rsv2[0], sock->rsv2[1], sock->rsv2[2], sock->rsv3, sock->rsv4[0], sock->rsv4[1]})
        EXPECT_EQ(f, trap);
    EXPECT_EQ(sock->open(sock, nullptr), 0);
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_OPEN), 0);
    EXPECT_EQ(PeTe_newBuild(nullptr, te), nullptr);
    EXPECT_EQ(PeTe_newBuild(&kBuild, nullptr), nullptr);
}

TEST_F(PeTeEngine, DataAndOptionsReachTheLowerSocketByteForByte) {
    enter();
    FakeSock_clearSent(fs);
    sends.clear();
    const char pkt[] = {'\x80', 0, 7, 0x10, 0, '\xff', '\xfe', 0, '\r', '\n'};
    EXPECT_EQ(sock->send(sock, pkt, sizeof pkt, 0), (int)sizeof pkt);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].bytes, std::string(pkt, sizeof pkt));

    FakeSock_feed(fs, pkt, sizeof pkt);
    char in[32];
    EXPECT_EQ(sock->recv(sock, in, sizeof in, 0), (int)sizeof pkt);
    EXPECT_EQ(std::string(in, sizeof pkt), std::string(pkt, sizeof pkt));
    FakeSock_feedError(fs, -71);
    EXPECT_EQ(sock->recv(sock, in, sizeof in, 0), -71);

    EXPECT_EQ(Sock_setOptInt(sock, SOCKOPT_RXTIMEOUT, 1234), 0);
    int32_t v = 0;
    Sock_getOptInt(sock, SOCKOPT_RXTIMEOUT, &v);
    EXPECT_EQ(v, 1234);
    EXPECT_EQ(opt(SOCKOPT_RXTIMEOUT), 1234);
    FakeSock_failOpt(fs, SOCKOPT_LEVEL, SOCKOPT_BAUD, -94);
    EXPECT_EQ(Sock_setOptInt(sock, SOCKOPT_BAUD, 9600), -94);
}

TEST_F(PeTeEngine, RefusedEnterLeavesTerminalAndOptionsAlone) {
    reply("+GO", "\r\nERROR\r\n");
    EXPECT_EQ(sock->connect(sock, 0, 0, 0), -9);
    EXPECT_EQ(setOpts(), 0);
    EXPECT_TRUE(inAtMode());
    ok("");
    EXPECT_FALSE(terminalDisabled());
}

// Each row: how the two leave commands answer, what the leave returns, and
// whether the steps after them ran.
struct LeaveCase {
    const char *name;
    const char *answerA; // nullptr: silence (time-out)
    const char *answerB;
    int result;
    bool slept;
};
const LeaveCase kLeaveCases[] = {
    {"both answer", "\r\nOK\r\n", "\r\nOK\r\n", 0, true},
    {"a refusal at a fault-only step is passed over", "\r\nERROR\r\n", "\r\nOK\r\n", 0, true},
    {"a time-out at a fault-only step is the result, the steps go on", nullptr, "\r\nOK\r\n", -12, true},
    {"a stopping step's failure ends the leave", "\r\nOK\r\n", "\r\nERROR\r\n", -9, false},
};

TEST_F(PeTeEngine, LeaveFailureRulesAndTheRestoreOnEveryWayOut) {
    for (const LeaveCase &c : kLeaveCases) {
        SCOPED_TRACE(c.name);
        enter();
        if (c.answerA) reply("+A", c.answerA);
        reply("+B", c.answerB);
        uint64_t t0 = QelVos_virtualElapsed();
        EXPECT_EQ(sock->disconnect(sock), c.result);
        // Whatever happened, the link is back in the mode it had before the enter.
        EXPECT_TRUE(inAtMode());
        uint64_t waited = QelVos_virtualElapsed() - t0;
        EXPECT_EQ(waited % 5000 >= 700, c.slept);
        EXPECT_EQ(FakeSock_rulesLeft(fs), 0);
        FakeSock_clearOpts(fs);
    }
}

TEST_F(PeTeEngine, LeaveWithoutEnterDoesNotInventSavedOptions) {
    ok("+A");
    ok("+B");
    EXPECT_EQ(sock->disconnect(sock), 0);
    EXPECT_EQ(setOpts(), 0);
    EXPECT_TRUE(inAtMode());
}

TEST_F(PeTeEngine, DeleteSlotFreesWithoutTalkingToThePhone) {
    enter();
    sends.clear();
    sock->del(sock);
    sock = nullptr;
    EXPECT_TRUE(sends.empty());
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_DISCONNECT), 0);
}

} // namespace
