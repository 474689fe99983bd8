/*
 * Tests the fake link through the public Sock calls: chunked delivery with scripted steps,
 * time-outs on the virtual clock, reply rules, send faults, option recording and call counting.
 * Each test gets a fresh FakeSock and a virtual clock started at 1000 ms, and TearDown frees both.
 * The recv helper turns a result into its bytes, or into "<code>" when there are none, so data and
 * result codes both compare as strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "platform/testing/fakesock.h"

namespace {
// Members are initialized at construction, before SetUp sets up the clock.
struct FakeSockTest : ::testing::Test {
    FakeSock *fs = FakeSock_new();
    Sock *s = FakeSock_sock(fs);
    void SetUp() override { QelVos_useVirtualClock(1000); }
    void TearDown() override {
        FakeSock_delete(fs);
        QelVos_setClock(nullptr);
    }
    // size must be at most 64, the size of buf.
    std::string recv(int size) {
        char buf[64];
        int n = Sock_recv(s, buf, size);
        return n > 0 ? std::string(buf, n) : "<" + std::to_string(n) + ">";
    }
};
} // namespace

// "OK\r\n" read with size 2 leaves "\r\n" as its own recv, the split gives three chunks, then End
// returns 0 and Error returns ERR_CLOSED.
TEST_F(FakeSockTest, DeliversChunksAsQueuedAndThenTheScriptedSteps) {
    FakeSock_feedText(fs, "OK\r\n");
    FakeSock_feedSplit(fs, "abcde", 2);
    FakeSock_feedEnd(fs);
    FakeSock_feedError(fs, ERR_CLOSED);
    EXPECT_EQ(recv(2), "OK");
    EXPECT_EQ(recv(64), "\r\n"); // chunks never merge
    EXPECT_EQ(recv(64), "ab");
    EXPECT_EQ(recv(64), "cd");
    EXPECT_EQ(recv(64), "e");
    EXPECT_EQ(recv(64), "<0>");
    EXPECT_EQ(recv(64), "<-71>");
    EXPECT_EQ(FakeSock_pending(fs), 0);
}

// 3000 ms of RXTIMEOUT must show as exactly 3000 ticks; setIdle 0 then turns the empty script into
// end of stream.
TEST_F(FakeSockTest, TimeoutWaitsTheReceiveTimeoutOnTheClock) {
    Sock_setOptInt(s, SOCKOPT_RXTIMEOUT, 3000);
    FakeSock_feedTimeout(fs);
    uint32_t before = QelVos_ticks();
    EXPECT_EQ(recv(8), "<-12>");
    EXPECT_EQ(QelVos_ticks() - before, 3000u);
    EXPECT_EQ(recv(8), "<-12>"); // an empty script times out too
    FakeSock_setIdle(fs, 0);
    EXPECT_EQ(recv(8), "<0>");
}

// The first "AT+CGMI\r" does not contain "AT\r", so nothing is queued; sending "AT\r" fires the
// first rule and drops the earlier bytes, so the second rule needs a fresh "AT+CGMI\r".
TEST_F(FakeSockTest, RecordsSendsAndFiresReplyRulesInOrder) {
    FakeSock_replyTo(fs, "AT\r", "\r\nOK\r\n");
    FakeSock_replyTo(fs, "AT+CGMI\r", "\r\nACME\r\n");
    EXPECT_EQ(Sock_send(s, "AT+CGMI\r", 8), 8); // the first rule has not fired yet
    EXPECT_EQ(FakeSock_pending(fs), 0);
    EXPECT_EQ(Sock_send(s, "AT\r", 3), 3);
    EXPECT_EQ(recv(64), "\r\nOK\r\n");
    EXPECT_EQ(Sock_send(s, "AT+CGMI\r", 8), 8);
    EXPECT_EQ(recv(64), "\r\nACME\r\n");
    EXPECT_STREQ(FakeSock_sentText(fs), "AT+CGMI\rAT\rAT+CGMI\r");
    ASSERT_EQ(FakeSock_sendCount(fs), 3);
    int len = 0;
    const uint8_t *second = FakeSock_sendAt(fs, 1, &len);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(second), len), "AT\r");
    EXPECT_EQ(FakeSock_rulesLeft(fs), 0);
}

// The failed send and the faulted send record nothing, and sendMax keeps only "ab"; the data
// queued during the fault comes through once it is healed.
TEST_F(FakeSockTest, SendFaultsAndShortSends) {
    FakeSock_failSend(fs, ERR_NOLINK);
    EXPECT_EQ(Sock_send(s, "x", 1), ERR_NOLINK);
    FakeSock_setSendMax(fs, 2);
    EXPECT_EQ(Sock_send(s, "abcd", 4), 2);
    FakeSock_setLinkFault(fs, ERR_CLOSED);
    EXPECT_EQ(Sock_send(s, "x", 1), ERR_CLOSED);
    FakeSock_feedText(fs, "data");
    EXPECT_EQ(recv(8), "<-71>");
    FakeSock_setLinkFault(fs, 0);
    EXPECT_EQ(recv(8), "data");
    EXPECT_STREQ(FakeSock_sentText(fs), "ab");
}

// Three calls are logged: the read, the set, and the refused set; BAUD reads as never set because
// the refused set stored nothing.
TEST_F(FakeSockTest, RecordsEveryOptionSetAndRead) {
    int32_t v = -1;
    FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, 0);
    EXPECT_EQ(Sock_getOptInt(s, SOCKOPT_RAW, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Sock_setOptInt(s, SOCKOPT_RAW, 1), 0);
    FakeSock_failOpt(fs, SOCKOPT_LEVEL, SOCKOPT_BAUD, ERR_NOTSUPP);
    EXPECT_EQ(Sock_setOptInt(s, SOCKOPT_BAUD, 57600), ERR_NOTSUPP);
    ASSERT_EQ(FakeSock_optCount(fs), 3);
    const FakeSockOpt *o = FakeSock_optAt(fs, 1);
    EXPECT_EQ(o->set, 1);
    EXPECT_EQ(o->opt, SOCKOPT_RAW);
    EXPECT_EQ(o->value, 1);
    EXPECT_EQ(FakeSock_optAt(fs, 2)->result, ERR_NOTSUPP);
    EXPECT_EQ(FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_BAUD, &v), 0);
    EXPECT_EQ(FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, &v), 1);
    EXPECT_EQ(v, 1);
}

// After del the fake still answers, and fromSock still maps the Sock back to it.
TEST_F(FakeSockTest, CountsOtherCallsAndDeleteSlotOnlyMarks) {
    FakeSock_setConnectResult(fs, ERR_TIMEOUT);
    EXPECT_EQ(s->connect(s, 0, 0, 0), ERR_TIMEOUT);
    EXPECT_EQ(s->disconnect(s), 0);
    s->del(s);
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_CONNECT), 1);
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_DISCONNECT), 1);
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_DEL), 1);
    EXPECT_EQ(FakeSock_fromSock(s), fs);
}
