// TcomLink on a scripted link: the switch into packet mode and back, the frame
// layout each way, and the frames a phone gets wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "handsets/symbian/tcomlink.h"
#include "platform/testing/fakesock.h"

namespace {

// Builds a frame in the link's layout: type byte, then the length counting the 3-byte header, high
// byte first. Example: a 10-byte payload gives n = 13 and header bytes type, 0x00, 0x0D.
std::string frame(int type, const std::string &payload) {
    size_t n = payload.size() + 3;
    return std::string{(char)type, (char)(n >> 8), (char)n} + payload;
}

// A TcomLink on an AtTe on a FakeSock. The fake socket is made at member initialisation, so
// fresh() must make a new one itself before calling SetUp again.
struct TcomTest : ::testing::Test {
    FakeSock *fs = FakeSock_new();
    AtTe *te = nullptr;
    Sock *link = nullptr;
    std::string log;

    void SetUp() override {
        // With the virtual clock, each switch's settle delay shows up as elapsed virtual time and
        // is never really waited out.
        QelVos_useVirtualClock(0);
        Stdout_setHook([](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += t; }, &log);
        Stdout_enable(0);
        // The preset values 7 and 5 differ from the ones enterRaw sets (1 and 0). That lets the
        // tests tell whether the lower socket was switched and whether the saved values were put
        // back.
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, 7);
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, 5);
        te = AtTe_new(FakeSock_sock(fs));
        link = TcomLink_new(te);
        ASSERT_NE(link, nullptr);
    }
    // Deletes in reverse order of creation. fresh() also calls this directly between the cases of
    // a table.
    void TearDown() override {
        link->del(link);
        AtTe_delete(te);
        FakeSock_delete(fs);
        Stdout_enable(1);
        Stdout_setHook(nullptr, nullptr);
        QelVos_setClock(nullptr);
    }
    int32_t opt(int o) {
        int32_t v = -1;
        FakeSock_optValue(fs, SOCKOPT_LEVEL, o, &v);
        return v;
    }
    // While the link holds the terminal disabled for packet mode, the terminal answers
    // ERR_DISABLED; any other answer means it is enabled.
    bool terminalEnabled() { return AtTe_setRxTimeout(te, 3000, nullptr) != ERR_DISABLED; }
    // Sent bytes are cleared after the switch, so later checks see only what follows
    // "AT+TCOM=1\r".
    void enter() {
        FakeSock_replyTo(fs, "AT+TCOM=1\r", "\r\nCONNECT\r\n");
        ASSERT_EQ(link->connect(link, 0, 0, 0), 0);
        FakeSock_clearSent(fs);
    }
    // A new link and terminal for the next case of a table.
    void fresh() {
        // TearDown deleted the fake socket, so a new one is needed before SetUp presets its
        // options and builds the terminal and link on it.
        TearDown();
        fs = FakeSock_new();
        SetUp();
    }
    // Hands the bytes to the fake socket chunk bytes at a time (all at once for 0), so frames can
    // arrive split across lower reads.
    void feed(const std::string &bytes, size_t chunk = 0) {
        if (!chunk) chunk = bytes.size();
        for (size_t at = 0; at < bytes.size(); at += chunk)
            FakeSock_feed(fs, bytes.data() + at, (int)std::min(chunk, bytes.size() - at));
    }
    // Everything written to the fake socket since the last FakeSock_clearSent.
    std::string sent() {
        int n = 0;
        const uint8_t *p = FakeSock_sent(fs, &n);
        return std::string((const char *)p, n);
    }
};

// Only a first line of CONNECT or OK, in any case, enters packet mode: terminal disabled, options
// 1 and 0, 1000 ms of virtual time. "+TCOM: busy" is refused because its first line is neither,
// even though a final OK follows it. Refused cases keep the preset 7 and 5 and take no time.
TEST_F(TcomTest, EnterAnswersByTheAgentsReply) {
    struct Case {
        const char *reply;
        int result;
        bool packet;
    } cases[] = {
        {"\r\nCONNECT\r\n", 0, true},
        {"\r\nconnect\r\n", 0, true},
        // Agents that say OK instead of CONNECT have switched all the same.
        {"\r\nOK\r\n", 0, true},
        {"\r\nERROR\r\n", ERR_REFUSED, false},
        {"\r\n+CME ERROR: 4\r\n", ERR_REFUSED, false},
        {"\r\n+TCOM: busy\r\n\r\nOK\r\n", ERR_REFUSED, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        fresh();
        FakeSock_replyTo(fs, "AT+TCOM=1\r", c.reply);
        uint64_t before = QelVos_virtualElapsed();
        EXPECT_EQ(link->connect(link, 0, 0, 0), c.result);
        EXPECT_EQ(sent(), "AT+TCOM=1\r");
        EXPECT_EQ(!terminalEnabled(), c.packet);
        EXPECT_EQ(opt(SOCKOPT_RAW), c.packet ? 1 : 7);
        EXPECT_EQ(opt(SOCKOPT_RAWAUX), c.packet ? 0 : 5);
        EXPECT_EQ(QelVos_virtualElapsed() - before, c.packet ? 1000u : 0u);
    }
}

// The first connect fails while sending. The second gets no reply before the feed ends, so the
// line read fails. In both cases enterPacket is never reached, so the terminal stays enabled.
TEST_F(TcomTest, EnterPassesALinkFaultOn) {
    FakeSock_failSend(fs, ERR_CLOSED);
    EXPECT_EQ(link->connect(link, 0, 0, 0), ERR_CLOSED);
    FakeSock_replyTo(fs, "AT+TCOM=1\r", "");
    FakeSock_feedEnd(fs);
    EXPECT_LT(link->connect(link, 0, 0, 0), 0);
    EXPECT_TRUE(terminalEnabled());
}

// A 200-byte payload gives a length of 203 = 0x00CB behind type 3. With at most 50 bytes per
// write, lowerSendAll takes five writes (4 × 50 + 3). TCOM_PAYLOAD_MAX (1037) fills a 1040-byte
// frame; one byte more is refused before anything is written.
TEST_F(TcomTest, DataFramesOut) {
    enter();
    std::string pkt(200, '\x5A');
    EXPECT_EQ(link->send(link, pkt.data(), (int)pkt.size(), 0), 200);
    std::string out = sent();
    ASSERT_EQ(out.size(), 203u);
    EXPECT_EQ(out.substr(0, 3), std::string("\x03\x00\xCB", 3));
    EXPECT_EQ(out.substr(3), pkt);
    // A lower link that takes a few bytes at a time still gets the whole frame.
    FakeSock_clearSent(fs);
    FakeSock_setSendMax(fs, 50);
    EXPECT_EQ(link->send(link, pkt.data(), (int)pkt.size(), 0), 200);
    EXPECT_EQ(sent(), frame(3, pkt));
    // The largest payload a 1040-byte frame holds, and one byte more.
    FakeSock_clearSent(fs);
    std::string big(TCOM_PAYLOAD_MAX + 1, 'b');
    EXPECT_EQ(link->send(link, big.data(), TCOM_PAYLOAD_MAX, 0), TCOM_PAYLOAD_MAX);
    FakeSock_clearSent(fs);
    EXPECT_EQ(link->send(link, big.data(), TCOM_PAYLOAD_MAX + 1, 0), ERR_ARG);
    EXPECT_EQ(sent(), "");
}

// recvFrame skips the empty frame and assembles the 57 bytes from the 7-byte pieces. recv then
// hands them out 16, 16, 16, 9 from rxBuf, reading a new frame only once rxBuf is empty.
TEST_F(TcomTest, FramesInAreHandedOutPieceByPiece) {
    enter();
    std::string payload;
    for (int i = 0; i < 57; i++) payload += (char)('a' + i % 26);
    // An empty frame carries nothing and is passed over.
    feed(frame(3, ""));
    feed(frame(3, payload), 7);
    char buf[16];
    std::string got;
    std::vector<int> sizes;
    while (got.size() < payload.size()) {
        int n = link->recv(link, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        sizes.push_back(n);
        got.append(buf, n);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 16, 16, 9}));
    EXPECT_EQ(got, payload);
}

// Length 0x0002 is below the 3-byte header, and 0x0411 = 1041 is past TCOM_BUF. 0x0008 announces
// five payload bytes, but only two arrive. After the table, the end of the feed makes recvFrame
// return 0, which recv reports as ERR_CLOSED.
TEST_F(TcomTest, FramesThatCannotBeRead) {
    struct Case {
        std::string bytes;
        int result;
    } cases[] = {
        {std::string("\x03\x00\x02", 3), ERR_FORMAT},            // length below its own header
        {std::string("\x03\x04\x11", 3) + "x", ERR_FORMAT},      // 1041 bytes: past the buffer
        {std::string("\x03\x00\x08", 3) + "ab", ERR_TIMEOUT},    // cut short
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        fresh();
        enter();
        feed(c.bytes);
        char buf[64];
        EXPECT_EQ(link->recv(link, buf, sizeof buf, 0), c.result);
    }
    char buf[8];
    FakeSock_feedEnd(fs);
    EXPECT_EQ(link->recv(link, buf, sizeof buf, 0), ERR_CLOSED);
}

// The leave frame's length 0x0D is the 10 command bytes plus the header. Data frames are skipped
// even when they contain "OK". A control frame with neither word ("+TCOM: 0") is passed over until
// "ok" arrives. With no answer at all, disconnect returns before restoring anything, so the
// terminal stays disabled, the options stay 1 and 0, and no settle delay passes.
TEST_F(TcomTest, LeaveWaitsForTheAgentsAnswerInAControlFrame) {
    struct Case {
        std::string frames;
        int result;
        bool back; // terminal enabled and options restored
    } cases[] = {
        {frame(2, "\r\nOK\r\n"), 0, true},
        // OBEX bytes still under way may hold the letters; only the agent's answer counts.
        {frame(3, "xxOKxx") + frame(2, "\r\nERROR\r\n"), ERR_REFUSED, true},
        {frame(2, "+TCOM: 0") + frame(2, "\r\nok\r\n"), 0, true},
        {"", ERR_CLOSED, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        fresh();
        enter();
        feed(c.frames);
        FakeSock_feedEnd(fs);
        uint64_t before = QelVos_virtualElapsed();
        EXPECT_EQ(link->disconnect(link), c.result);
        EXPECT_EQ(sent(), std::string("\x02\x00\x0D", 3) + "AT+TCOM=0\r");
        EXPECT_EQ(terminalEnabled(), c.back);
        EXPECT_EQ(opt(SOCKOPT_RAW), c.back ? 7 : 1);
        EXPECT_EQ(opt(SOCKOPT_RAWAUX), c.back ? 5 : 0);
        EXPECT_EQ(QelVos_virtualElapsed() - before, c.back ? 1000u : 0u);
    }
}

// The read of SOCKOPT_RAWAUX fails at enter, so rawModeSaved is 0 and disconnect must never write
// that option. SOCKOPT_RAW was read as 7 and is put back.
TEST_F(TcomTest, OnlyOptionsReadAtEnterAreRestored) {
    FakeSock_failOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, ERR_NOTSUPP);
    enter();
    FakeSock_failOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, 0);
    FakeSock_clearOpts(fs);
    feed(frame(2, "\r\nOK\r\n"));
    EXPECT_EQ(link->disconnect(link), 0);
    for (int i = 0; i < FakeSock_optCount(fs); i++) {
        const FakeSockOpt *o = FakeSock_optAt(fs, i);
        EXPECT_FALSE(o->set && o->opt == SOCKOPT_RAWAUX) << "option 1 set to " << o->value;
    }
    EXPECT_EQ(opt(SOCKOPT_RAW), 7);
}

// Both switches are guarded by inPacket. Options pass straight through to the lower socket.
// TcomLink_of accepts only handles whose del is opDelete.
TEST_F(TcomTest, EachSwitchHappensOnceAndOptionsReachTheLowerLink) {
    EXPECT_EQ(link->disconnect(link), 0); // not in packet mode: nothing to leave
    EXPECT_EQ(sent(), "");
    enter();
    EXPECT_EQ(link->connect(link, 0, 0, 0), 0); // already switched: no "+TCOM=1" as frame bytes
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(Sock_setOptInt(link, SOCKOPT_RXTIMEOUT, 4321), 0);
    EXPECT_EQ(opt(SOCKOPT_RXTIMEOUT), 4321);
    int32_t v = 0;
    EXPECT_EQ(Sock_getOptInt(link, SOCKOPT_RXTIMEOUT, &v), 0);
    EXPECT_EQ(v, 4321);
    EXPECT_EQ(TcomLink_of(link)->lowerSock, FakeSock_sock(fs));
    EXPECT_EQ(TcomLink_of(FakeSock_sock(fs)), nullptr);
}

} // namespace
