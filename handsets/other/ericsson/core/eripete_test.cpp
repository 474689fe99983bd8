// EricssonCore's switch through its exports: "*EOBEX" answered with CONNECT
// switches, every other answer leaves the phone in AT mode and says so; the
// leave waits for OK and ends a forgotten OBEX session itself.
#include "handsets/other/ericsson/core/eripete.h"

#include <gtest/gtest.h>

#include "msoth/kit/testing/plugload.h"
#include "msoth/share/testing/petefix.h"

namespace {

class PeTeEricsson : public PeTeFixture {
protected:
    void SetUp() override {
        PeTeFixture::SetUp();
        PeTe *p = PeTe_new(te);
        make(p);
        ASSERT_EQ(PeTe_toSock(p), &p->sock);
    }
    void enter() {
        reply("*EOBEX", "\r\nCONNECT\r\n");
        ASSERT_EQ(sock->connect(sock, 0, 0, 0), 0);
        sends.clear();
        FakeSock_clearOpts(fs);
    }
};

struct EnterCase {
    const char *name;
    const char *answer; // the phone's bytes after the command
    int linkErr;        // then this link error (0: none)
    int result;
};
const EnterCase kEnterCases[] = {
    {"CONNECT", "\r\nCONNECT\r\n", 0, 0},
    {"connect in lower case", "\r\nconnect\r\n", 0, 0},
    // A plain OK means the phone stayed in AT mode: OBEX bytes would go to its AT parser.
    {"plain OK", "\r\nOK\r\n", 0, -9},
    {"+CME error", "\r\n+CME ERROR: 4\r\n", 0, -9},
    {"ERROR", "\r\nERROR\r\n", 0, -9},
    {"another line, then OK", "\r\n*EOBEX: 0\r\n\r\nOK\r\n", 0, -9},
    {"another line, then the link drops", "\r\nBUSY LINE\r\n", -71, -71},
    {"the link drops at once", nullptr, -7, -7},
};

TEST_F(PeTeEricsson, EnterSwitchesOnlyOnConnect) {
    for (const EnterCase &c : kEnterCases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.answer) reply("*EOBEX", c.answer);
        if (c.linkErr) FakeSock_setIdle(fs, c.linkErr);
        EXPECT_EQ(sock->connect(sock, 0, 0, 0), c.result);
        EXPECT_EQ(allSent(), "AT*EOBEX\r");
        if (c.result == 0) {
            EXPECT_TRUE(inRawMode());
            EXPECT_TRUE(terminalDisabled());
        } else {
            EXPECT_EQ(setOpts(), 0);
        }
    }
}

struct LeaveCase {
    const char *name;
    const char *first;  // answer within the 1.5 s wait; nullptr: silence
    int linkFault;      // the link fails for good when the leave starts (0: it works)
    const char *second; // answer to the OBEX DISCONNECT; nullptr: silence
    int result;
    bool disconnectSent;
};
const LeaveCase kLeaveCases[] = {
    {"OK at once", "\r\nOK\r\n", 0, nullptr, 0, false},
    {"silent, then OK after the OBEX DISCONNECT", nullptr, 0, "\r\nOK\r\n", 0, true},
    {"silent twice", nullptr, 0, nullptr, -12, true},
    {"an error, then OK", "\r\n+CME ERROR: 3\r\n", 0, "\r\nOK\r\n", 0, true},
    {"the link is gone: the DISCONNECT cannot go", nullptr, -7, nullptr, -7, false},
};

TEST_F(PeTeEricsson, LeaveWaitsForOkAndEndsAForgottenSession) {
    for (const LeaveCase &c : kLeaveCases) {
        SCOPED_TRACE(c.name);
        fresh();
        enter();
        if (c.first) FakeSock_feedText(fs, c.first);
        if (c.second) FakeSock_replyTo(fs, "\x81", c.second);
        if (c.linkFault) FakeSock_setLinkFault(fs, c.linkFault);
        uint64_t t0 = QelVos_virtualElapsed();
        EXPECT_EQ(sock->disconnect(sock), c.result);
        std::string disc("\x81\x00\x03", 3);
        EXPECT_EQ(sentAt(disc) >= 0, c.disconnectSent);
        // A silent phone is given the whole 1.5 s before it gets the DISCONNECT.
        if (c.disconnectSent && !c.first) { EXPECT_GE((uint64_t)sentAt(disc) - t0, 1500u); }
        // The receive time-out was 1.5 s during the leave and is the old one after it.
        bool sawShort = false;
        for (int i = 0; i < FakeSock_optCount(fs); i++) {
            const FakeSockOpt *o = FakeSock_optAt(fs, i);
            if (o->set && o->opt == SOCKOPT_RXTIMEOUT && o->value == 1500) sawShort = true;
        }
        EXPECT_TRUE(sawShort);
        EXPECT_EQ(opt(SOCKOPT_RXTIMEOUT), 5000);
        EXPECT_TRUE(inAtMode());
        FakeSock_setLinkFault(fs, 0);
        EXPECT_FALSE(terminalDisabled());
    }
}

TEST_F(PeTeEricsson, DeleteIsTheSocketsDelete) {
    PeTe *p = PeTe_new(te);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((void *)PeTe_toSock(p), (void *)p);
    PeTe_delete(p);
    EXPECT_EQ(PeTe_new(nullptr), nullptr);
    EXPECT_EQ(PeTe_toSock(nullptr), nullptr);
}

TEST(EriLogoEricssonCore, ExportsTheSwitchAndTheUploadsOnly) {
    EXPECT_EQ(PlugLoad_exports(PlugLoad_built("EricssonCore")),
              "EriLogo1_delete\nEriLogo1_new\nEriTone1_delete\nEriTone1_new\nPeTe_delete\nPeTe_new\nPeTe_toSock\n");
}

} // namespace
