// BfbTe: frames, blocks and acknowledgements byte for byte against a scripted
// link, and OBEX through the simulated S45's binary mode with its faults.
#include "handsets/siemens/core/bfbte.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/obex/obxclt.h"
#include "base/obex/obxfldclt.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "platform/testing/fakeatte.h"
#include "platform/testing/testbufs.h"
#include "handsets/siemens/core/testing/s45link.h"

namespace {

using Bytes = std::string;

// The PPP FCS-16 as the phone computes it, bit by bit.
uint16_t fcs(const Bytes &b) {
    uint16_t f = 0xFFFF;
    for (unsigned char c : b) {
        f ^= c;
        for (int i = 0; i < 8; ++i) f = (f & 1) ? (uint16_t)((f >> 1) ^ 0x8408) : (uint16_t)(f >> 1);
    }
    return f;
}

Bytes frame(int type, const Bytes &payload) {
    return Bytes{(char)type, (char)payload.size(), (char)(type ^ (int)payload.size())} + payload;
}

Bytes block(int type, int seq, const Bytes &data, bool badCheck = false) {
    Bytes head{(char)seq, (char)(data.size() >> 8), (char)data.size()};
    uint16_t chk = (uint16_t)~fcs(head + data);
    if (badCheck) chk ^= 1;
    return Bytes{(char)type, (char)~type} + head + data + Bytes{(char)chk, (char)(chk >> 8)};
}

// A block as the frames that carry it.
Bytes frames(const Bytes &blk) {
    Bytes out;
    for (size_t at = 0; at < blk.size(); at += 32) out += frame(0x16, blk.substr(at, 32));
    return out;
}

const Bytes kAck = frame(0x16, Bytes("\x01\xFE", 2));
const Bytes kLeaveFrame = Bytes("\x06\x0A\x0C", 3) + "AT^SBFB=0\r";

Bytes pattern(size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b += (char)(i * 7 + 1);
    return b;
}

struct BfbFake : FakeAtTeTest {
    BfbTe *bfb = nullptr;
    Sock *s = nullptr;
    void SetUp() override {
        FakeAtTeTest::SetUp();
        bfb = BfbTe_new(te);
        s = BfbTe_toSock(bfb);
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_BAUD, 115200);
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, 0x1061, 7);
    }
    void TearDown() override {
        BfbTe_delete(bfb);
        FakeAtTeTest::TearDown();
    }
    void enter() {
        FakeSock_replyTo(fs, "AT^SBFB=1\r", "\r\nOK\r\n");
        ASSERT_EQ(s->connect(s, 0, 0, 0), 0);
        FakeSock_clearSent(fs);
    }
    void feed(const Bytes &b) { FakeSock_feed(fs, b.data(), (int)b.size()); }
    // What the phone sends in turn: "" a receive time-out, "END" the end of the stream.
    void feedAll(const std::vector<Bytes> &wire) {
        for (auto &w : wire) {
            if (w.empty())
                FakeSock_feedTimeout(fs);
            else if (w == "END")
                FakeSock_feedEnd(fs);
            else
                feed(w);
        }
    }
    // A new link object for the next row of a table, nothing left unread.
    void renew() {
        BfbTe_delete(bfb);
        bfb = BfbTe_new(te);
        s = BfbTe_toSock(bfb);
        AtTe_enable(te);
        while (FakeSock_pending(fs)) {
            char junk[64];
            Sock_recv(FakeSock_sock(fs), junk, sizeof junk);
        }
    }
    Bytes sent() {
        int n = 0;
        const uint8_t *p = FakeSock_sent(fs, &n);
        return Bytes((const char *)p, (size_t)n);
    }
    int32_t opt(int o) {
        int32_t v = 0;
        FakeSock_optValue(fs, SOCKOPT_LEVEL, o, &v);
        return v;
    }
    int recv(Bytes &out, int size = 4096) {
        out.assign((size_t)size, '\0');
        int r = Sock_recv(s, out.data(), size);
        out.resize(r > 0 ? (size_t)r : 0);
        return r;
    }
};

TEST_F(BfbFake, EnteringSwitchesThePhoneAndTheLinkAndLeavingRestoresBoth) {
    enter();
    EXPECT_EQ(opt(0x1061), 1);
    EXPECT_EQ(opt(SOCKOPT_BAUD), 57600);
    EXPECT_EQ(opt(SOCKOPT_RAW), 1);
    EXPECT_EQ(opt(SOCKOPT_RAWAUX), 0);
    EXPECT_EQ(AtTe_sendCmd(te, "+CGMI"), ERR_DISABLED);
    EXPECT_EQ(QelVos_virtualElapsed(), 200u);

    feed(Bytes("\x06\x06\x00", 3) + "\r\nOK\r\n");
    EXPECT_EQ(s->disconnect(s), 0);
    EXPECT_EQ(sent(), kLeaveFrame);
    EXPECT_EQ(FakeSock_sendCount(fs), 1);
    EXPECT_EQ(opt(SOCKOPT_BAUD), 115200);
    EXPECT_EQ(opt(0x1061), 7);
    EXPECT_EQ(opt(SOCKOPT_RAW), 0);
    FakeSock_replyTo(fs, "AT+CGMI\r", "\r\nSIEMENS\r\n\r\nOK\r\n");
    EXPECT_EQ(AtTe_setAny(te, "+CGMI", nullptr, nullptr), 0);
}

TEST_F(BfbFake, ALinkWithoutTheModeOptionStillSwitchesAndARefusalStaysInAtMode) {
    FakeSock_failOpt(fs, SOCKOPT_LEVEL, 0x1061, ERR_NOTSUPP);
    enter();
    EXPECT_EQ(opt(SOCKOPT_BAUD), 57600);

    BfbTe *other = BfbTe_new(te);
    Sock *o = BfbTe_toSock(other);
    AtTe_enable(te);
    FakeSock_failOpt(fs, SOCKOPT_LEVEL, 0x1061, 0);
    FakeSock_replyTo(fs, "AT^SBFB=1\r", "\r\nERROR\r\n");
    EXPECT_EQ(o->connect(o, 0, 0, 0), ERR_REFUSED);
    EXPECT_EQ(opt(0x1061), 7) << "a refused switch leaves the link as it was";
    BfbTe_delete(other);
}

// However leaving ends, the AT terminal works again; a link that failed
// answers a link fault so callers reconnect.
TEST_F(BfbFake, LeavingEndsInAtModeWhateverThePhoneAnswers) {
    struct Row {
        const char *what;
        void (*feed)(FakeSock *);
        int result;
    } rows[] = {
        {"OK", [](FakeSock *f) { FakeSock_feed(f, "\x06\x06\x00\r\nOK\r\n", 9); }, 0},
        {"ok in lower case", [](FakeSock *f) { FakeSock_feed(f, "\x06\x06\x00\r\nok\r\n", 9); }, 0},
        {"OK in two pieces",
         [](FakeSock *f) {
             FakeSock_feed(f, "\x06\x06\x00\r", 4);
             FakeSock_feed(f, "\nOK\r\n", 5);
         },
         0},
        {"ERROR", [](FakeSock *f) { FakeSock_feed(f, "\x06\x09\x0F\r\nERROR\r\n", 12); }, ERR_REFUSED},
        {"end of stream", [](FakeSock *f) { FakeSock_feedEnd(f); }, ERR_CLOSED},
        {"silence", [](FakeSock *f) { FakeSock_feedTimeout(f); }, ERR_TIMEOUT},
        {"a dropped link", [](FakeSock *f) { FakeSock_feedError(f, ERR_FORMAT); }, ERR_FORMAT},
        {"a refused read", [](FakeSock *f) { FakeSock_feedError(f, ERR_ARG); }, ERR_CLOSED},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        enter();
        row.feed(fs);
        EXPECT_EQ(s->disconnect(s), row.result);
        EXPECT_EQ(opt(SOCKOPT_BAUD), 115200);
        EXPECT_EQ(opt(SOCKOPT_RAW), 0);
        FakeSock_replyTo(fs, "AT+CGMI\r", "\r\nSIEMENS\r\n\r\nOK\r\n");
        EXPECT_EQ(AtTe_setAny(te, "+CGMI", nullptr, nullptr), 0);
    }
    enter();
    FakeSock_failSend(fs, ERR_CLOSED);
    EXPECT_EQ(s->disconnect(s), ERR_CLOSED);
    EXPECT_NE(AtTe_sendCmd(te, "+CGMI"), ERR_DISABLED);
}

TEST_F(BfbFake, APacketBecomesOneNumberedBlockInFramesOfThirtyTwo) {
    enter();
    Bytes data = pattern(40);
    feed(kAck);
    ASSERT_EQ(Sock_send(s, data.data(), 40), 40);
    ASSERT_EQ(FakeSock_sendCount(fs), 2);
    int n = 0;
    const uint8_t *f1 = FakeSock_sendAt(fs, 0, &n);
    ASSERT_EQ(n, 35);
    EXPECT_EQ(Bytes((const char *)f1, 8), Bytes("\x16\x20\x36\x02\xFD\x00\x00\x28", 8));
    const uint8_t *f2 = FakeSock_sendAt(fs, 1, &n);
    ASSERT_EQ(n, 18);
    EXPECT_EQ(Bytes((const char *)f2, 3), Bytes("\x16\x0F\x19", 3));
    EXPECT_EQ(sent(), frames(block(0x02, 0, data)));

    FakeSock_clearSent(fs);
    feed(kAck);
    ASSERT_EQ(Sock_send(s, "ab", 2), 2);
    EXPECT_EQ(sent(), frames(block(0x03, 1, "ab")));
    EXPECT_EQ(sent().substr(3, 3), Bytes("\x03\xFC\x01", 3));
}

// What comes back instead of the acknowledgement.
TEST_F(BfbFake, ASendRetriesTheSameBlockUntilAcknowledged) {
    struct Row {
        const char *what;
        std::vector<Bytes> answers; // "" a receive time-out, "END" the end of the stream
        int result;
        int blocksSent;
        int acksSent;
    } rows[] = {
        {"acknowledged at once", {kAck}, 5, 1, 0},
        {"silence, then acknowledged", {"", kAck}, 5, 2, 0},
        {"a wrong frame, then acknowledged", {frame(0x16, "\x05"), kAck}, 5, 2, 0},
        {"three silences", {"", "", ""}, ERR_TIMEOUT, 3, 0},
        {"the stream ends", {"END"}, ERR_CLOSED, 1, 0},
        {"the phone's last block again (our ack lost), then the ack", {frames(block(0x03, 4, "x")), kAck}, 5, 1, 1},
        {"the phone's answer (its ack lost)", {frames(block(0x03, 5, "answer"))}, 5, 1, 1},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        enter();
        // The phone's block 4 was taken before.
        feed(frames(block(0x03, 4, "x")));
        Bytes got;
        ASSERT_EQ(recv(got), 1);
        FakeSock_clearSent(fs);
        feedAll(row.answers);
        EXPECT_EQ(Sock_send(s, "hello", 5), row.result);
        // Every attempt carries the same block; a repeated phone block is acknowledged again.
        Bytes out = sent(), blocks;
        int acks = 0;
        for (size_t at; (at = out.find(kAck)) != Bytes::npos; ++acks) out.erase(at, kAck.size());
        for (int i = 0; i < row.blocksSent; ++i) blocks += frames(block(0x02, 0, "hello"));
        EXPECT_EQ(out, blocks);
        EXPECT_EQ(acks, row.acksSent);
        FakeSock_clearSent(fs);
        renew();
    }
}

TEST_F(BfbFake, AReceivedBlockIsAcknowledgedAndHandedOutInPieces) {
    enter();
    Bytes data = pattern(70);
    Bytes wire = frames(block(0x02, 0, data));
    for (size_t at = 0; at < wire.size(); at += 7) feed(wire.substr(at, 7));
    Bytes got, rest;
    ASSERT_EQ(recv(got, 30), 30);
    EXPECT_EQ(sent(), kAck);
    ASSERT_EQ(recv(rest), 40);
    EXPECT_EQ(got + rest, data);
    EXPECT_EQ(FakeSock_sendCount(fs), 1);
}

// Blocks as the phone sends them, and what recv makes of them.
TEST_F(BfbFake, ReceivedBytesTable) {
    Bytes data = pattern(45);
    Bytes good = frames(block(0x03, 9, data));
    struct Row {
        const char *what;
        Bytes wire;
        int result;
        int acks;
        const char *logs;
    } rows[] = {
        {"noise before the frame", Bytes("\x55\x00", 2) + good, 45, 1, "BFB HDR CHK error"},
        {"a header announcing 40 bytes", Bytes("\x16\x28\x3E", 3) + good, 45, 1, "BFB HDR CHK error"},
        {"an AT frame among the data", frame(0x06, "\r\nRING\r\n") + good, 45, 1, "RX none-bin-frame, discard!"},
        {"a wrong check", frames(block(0x03, 9, data, true)), ERR_CLOSED, 0, "checksum error"},
        {"a first frame without the block head", frame(0x16, "\x03\xFC"), ERR_CLOSED, 0, "len invalid(1)"},
        {"a type that is not complemented", frame(0x16, Bytes("\x03\x03\x00\x00\x01x\x00\x00", 8)), ERR_CLOSED, 0,
         "is not valid"},
        {"more bytes than announced", frame(0x16, Bytes("\x03\xFC\x00\x00\x01xyz\x00\x00", 10)), ERR_CLOSED, 0,
         "len invalid(2)"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        enter();
        feed(row.wire);
        Bytes got;
        EXPECT_EQ(recv(got), row.result);
        if (row.result > 0) { EXPECT_EQ(got, data); }
        Bytes acks = sent();
        EXPECT_EQ(acks.size(), row.acks * kAck.size());
        EXPECT_NE(log.find(row.logs), std::string::npos) << log;
        BfbTe_delete(bfb);
        bfb = BfbTe_new(te);
        s = BfbTe_toSock(bfb);
        AtTe_enable(te);
    }
}

// A block spoilt on the line is not acknowledged; the phone sends it again
// as any BFB sender does, up to its third attempt, and the copy is taken.
TEST_F(BfbFake, ASpoiltBlockIsAwaitedAgainAFewTimes) {
    Bytes data = pattern(45);
    Bytes bad = frames(block(0x03, 9, data, true)), good = frames(block(0x03, 9, data));
    struct Row {
        const char *what;
        std::vector<Bytes> wire; // "" a receive time-out
        int result, acks;
    } rows[] = {
        {"spoilt, then its copy", {bad, good}, 45, 1},
        {"spoilt twice, then its copy", {bad, bad, good}, 45, 1},
        {"every attempt spoilt", {bad, bad, bad, good}, ERR_CLOSED, 0},
        {"spoilt, then silence", {bad, ""}, ERR_CLOSED, 0},
        {"spoilt, then the stream ends", {bad, "END"}, ERR_CLOSED, 0},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        enter();
        feedAll(row.wire);
        Bytes got;
        EXPECT_EQ(recv(got), row.result);
        if (row.result > 0) { EXPECT_EQ(got, data); }
        EXPECT_EQ(sent(), row.acks ? kAck : Bytes());
        EXPECT_NE(log.find("checksum error"), std::string::npos) << log;
        FakeSock_clearSent(fs);
        renew();
    }

    // While our block waits for its acknowledgement, the phone's answer comes
    // spoilt (the acknowledgement was lost): its copy is the answer.
    enter();
    feed(frames(block(0x02, 0, "answer", true)));
    feed(frames(block(0x02, 0, "answer")));
    ASSERT_EQ(Sock_send(s, "hello", 5), 5);
    EXPECT_EQ(sent(), frames(block(0x02, 0, "hello")) + kAck);
    Bytes got;
    ASSERT_EQ(recv(got), 6);
    EXPECT_EQ(got, "answer");
}

TEST_F(BfbFake, ABlockSentAgainAfterALostAcknowledgementIsAcknowledgedButNotDeliveredTwice) {
    enter();
    feed(frames(block(0x02, 0, "first")));
    feed(frames(block(0x02, 0, "first")));
    feed(frames(block(0x03, 1, "second")));
    Bytes got;
    ASSERT_EQ(recv(got), 5);
    EXPECT_EQ(got, "first");
    ASSERT_EQ(recv(got), 6);
    EXPECT_EQ(got, "second");
    EXPECT_EQ(sent(), kAck + kAck + kAck);
}

// OBEX over the binary mode of the simulated S45 (a socket pair).
using BfbOnSim = S45Link;

TEST_F(BfbOnSim, FilesTravelBothWaysAndThePhoneIsBackInAtModeAfterwards) {
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(ObxFldClt_cd(obx, "Misc", 0), 0);
    std::string got;
    ASSERT_EQ(get("readme.txt", got), 0);
    EXPECT_EQ(got, simFile("/Misc/readme.txt"));
    std::string big = pattern(5000);
    ASSERT_EQ(put("big.bin", big), 0);
    EXPECT_EQ(simFile("/Misc/big.bin"), big);
    ASSERT_EQ(get("big.bin", got), 0);
    EXPECT_EQ(got, big);
    EXPECT_EQ(ObxFldClt_disc(obx), 0);
    EXPECT_EQ(s->disconnect(s), 0);
    char out[64];
    EXPECT_EQ(AtTe_getAny(te, "+CGMI", "", nullptr, out, sizeof out, 0), 7);
    EXPECT_STREQ(out, "SIEMENS");
    // A second session on the same link object.
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(ObxFldClt_disc(obx), 0);
    EXPECT_EQ(s->disconnect(s), 0);
}

// The phone's faults: the client recovers from those it can and reports the
// others as link faults.
TEST_F(BfbOnSim, PhoneFaultsTable) {
    struct Row {
        const char *fault; // bfb control verb with its count
        int result;
        const char *logs;
    } rows[] = {
        {"noise 1", 0, "BFB HDR CHK error"},
        {"bighdr 1", 0, "BFB HDR CHK error"},
        {"resend 1", 0, "again, dropped"},
        {"lostack 1", 0, "BFB ACK lost, the phone answered"},
        {"badcheck 1", 0, "checksum error, waiting for it again"},
        {"badcheck 1 2", 0, "checksum error, waiting for it again"},
        {"badcheck 1 3", ERR_CLOSED, "RX-bin-frm checksum error! disconnect"},
        {"silent 1", ERR_TIMEOUT, "BFB RX ERR (-12)"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.fault);
        log.all.clear();
        ASSERT_EQ(open(), 0);
        ASSERT_EQ(ObxFldClt_cd(obx, "Misc", 0), 0);
        control(std::string("bfb ") + row.fault);
        std::string got;
        int r = get("readme.txt", got);
        EXPECT_EQ(r, row.result);
        if (r == 0) {
            EXPECT_EQ(got, simFile("/Misc/readme.txt"));
            // The link goes on working.
            EXPECT_EQ(put("x.txt", "123"), 0);
            EXPECT_EQ(simFile("/Misc/x.txt"), "123");
        }
        EXPECT_NE(log.all.find(row.logs), std::string::npos) << log.all;
        // The session ends before the mode does: a client still connected
        // would say goodbye into an AT line and wait out three time-outs.
        if (ObxClt_isConnected(obx)) ObxFldClt_disc(obx);
        s->disconnect(s);
        // Whatever happened, a new cable finds the phone in AT mode.
        unplug();
        plug();
        char out[64];
        EXPECT_EQ(AtTe_getAny(te, "+CGMI", "", nullptr, out, sizeof out, 0), 7);
    }
}

// A large download on a line that spoils one block of the phone's in twenty:
// every spoilt block comes again, and the file arrives byte for byte.
TEST_F(BfbOnSim, ALongDownloadOnANoisyLineArrivesWhole) {
    std::string big = pattern(300 * 1024);
    ASSERT_EQ(HandsetSim_fsWrite(sim, "/Misc/big.bin", big.data(), (int)big.size()), 0);
    // Answers of at most 1 KiB: some three hundred blocks.
    ObxClt_delete(obx);
    obx = ObxClt_new(s, 1024, 1000);
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(ObxFldClt_cd(obx, "Misc", 0), 0);
    control("bfb badevery 20");
    log.all.clear();
    std::string got;
    ASSERT_EQ(get("big.bin", got), 0);
    EXPECT_TRUE(got == big) << got.size();
    size_t spoilt = 0;
    for (size_t at = 0; (at = log.all.find("checksum error, waiting", at)) != std::string::npos; ++at) ++spoilt;
    EXPECT_GE(spoilt, 10u) << "one block in twenty of some three hundred";
    control("bfb badevery 0");
    EXPECT_EQ(close(), 0);
}

} // namespace
