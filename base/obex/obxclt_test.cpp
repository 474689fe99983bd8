#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/obex/obxclt.h"
#include "base/obex/scriptpeer.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "platform/testing/fakesock.h"
#include "platform/testing/slowlink.h"
#include "platform/testing/testbufs.h"

using namespace obxtest;

namespace {
struct ObxCltTest : ::testing::Test {
    Peer peer;
    ObxClt *clt = nullptr;
    void SetUp() override { QelVos_useVirtualClock(0); }
    void TearDown() override {
        ObxClt_delete(clt);
        QelVos_setClock(nullptr);
    }
    // Connected with the given peer maximum and Connection Id 0x01020304.
    void connect(int peerMax = 255, int mru = 0, int cap = 0, uint32_t id = 0x01020304) {
        clt = ObxClt_new(peer.sock, mru, cap);
        peer.then(connRsp(0xA0, peerMax, connId(id)));
        ASSERT_EQ(ObxClt_conn(clt, 0, nullptr), 0);
        peer.packets.clear();
    }
    const Bytes &pkt(size_t i) { return peer.packets.at(i); }
};
} // namespace

TEST_F(ObxCltTest, NegotiatesThePacketSizeFromPeerAndCap) {
    struct Case {
        int peerMax, cap, mtu;
    } cases[] = {{255, 0, 240},   {100, 0, 96},       {1000, 0, 240}, {200, 0, 192},
                 {200, 200, 192}, {1024, 4096, 1024}, {15, 0, 15}}; // fewer than 16: the peer's own size, never 0
    for (const Case &c : cases) {
        Peer p;
        ObxClt *o = ObxClt_new(p.sock, 0, c.cap);
        p.then(connRsp(0xA0, c.peerMax));
        EXPECT_EQ(ObxClt_conn(o, 0, nullptr), 0) << c.peerMax;
        EXPECT_EQ(o->mtu, c.mtu) << c.peerMax << "/" << c.cap;
        EXPECT_EQ(p.packets.at(0), (Bytes{0x80, 0x00, 0x07, 0x10, 0x00, 0x00, 0xFF}));
        ObxClt_delete(o);
    }
}

TEST_F(ObxCltTest, ConnectCarriesTargetAndEchoesTheConnectionIdEvenWhenItIsZero) {
    clt = ObxClt_new(peer.sock, 0, 0);
    SkBuf *hdrs = SkBuf_new(32);
    ObxHdr_add(hdrs, OBX_HI_TARGET, "0123456789abcdef", 16);
    peer.then(connRsp(0xA0, 255, cat({hdrBytes(OBX_HI_WHO, "0123456789abcdef"), connId(0)})));
    ASSERT_EQ(ObxClt_conn(clt, 0, hdrs), 0);
    SkBuf_delete(hdrs);
    EXPECT_EQ(pkt(0), cat({{0x80, 0x00, 26, 0x10, 0x00, 0x00, 0xFF}, hdrBytes(OBX_HI_TARGET, "0123456789abcdef")}));
    EXPECT_EQ(ObxClt_conn(clt, 0, nullptr), 0); // already connected: nothing sent
    EXPECT_EQ(peer.packets.size(), 1u);
    peer.then(rsp(0xA0));
    EXPECT_EQ(ObxClt_setPath(clt, 2, "a", nullptr), 0);
    EXPECT_EQ(pkt(1), cat({{0x85, 0x00, 17, 0x02, 0x00}, connId(0), {0x01, 0x00, 0x07, 0x00, 'a', 0x00, 0x00}}));
}

TEST_F(ObxCltTest, WithoutKeepConnIdNoIdIsEchoed) {
    clt = ObxClt_new(peer.sock, 0, 0);
    peer.then(connRsp(0xA0, 255, connId(9)));
    ASSERT_EQ(ObxClt_connExt(clt, 0, nullptr, 0), 0);
    peer.then(rsp(0xA0));
    EXPECT_EQ(ObxClt_setPath(clt, 3, nullptr, nullptr), 0);
    EXPECT_EQ(pkt(1), (Bytes{0x85, 0x00, 0x05, 0x03, 0x00}));
}

TEST_F(ObxCltTest, GetFollowsContinueWithPacketsCarryingOnlyTheConnectionId) {
    connect();
    peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, "hello ")));
    peer.then(rsp(0x90)); // Continue with no headers at all
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, "world")));
    TextBuf sink;
    EXPECT_EQ(ObxClt_get(clt, "x-obex/folder-listing", "d", sink.af), 0);
    EXPECT_EQ(sink.text(), "hello world");
    ASSERT_EQ(peer.packets.size(), 3u);
    EXPECT_EQ(pkt(0), cat({{0x83, 0x00, 39},
                           connId(0x01020304),
                           {0x01, 0x00, 0x07, 0x00, 'd', 0x00, 0x00},
                           hdrBytes(OBX_HI_TYPE, "x-obex/folder-listing")}));
    EXPECT_EQ(pkt(1), cat({{0x83, 0x00, 0x08}, connId(0x01020304)}));
    EXPECT_EQ(pkt(2), pkt(1));
    EXPECT_EQ(clt->state, OBXCLT_READY);
    // Type with its terminating zero when asked for.
    EXPECT_EQ(ObxClt_ctrlTypeZero(clt, 1), 1);
    peer.then(rsp(0xA0));
    EXPECT_EQ(ObxClt_get(clt, "t", nullptr, sink.af), 0);
    EXPECT_EQ(pkt(3), cat({{0x83, 0x00, 13}, connId(0x01020304), {0x42, 0x00, 0x05, 't', 0x00}}));
}

TEST_F(ObxCltTest, PieceWiseGetHandsOutTheObjectInTheCallersPieces) {
    connect();
    peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, "abcdefgh")));
    peer.then(rsp(0xA0, cat({hdrBytes(OBX_HI_EOB, "")})));
    ASSERT_EQ(ObxClt_getBeg(clt, nullptr, "f"), 0);
    std::string got;
    char buf[3];
    for (int n; (n = ObxClt_getData(clt, buf, sizeof buf)) > 0;) got.append(buf, n);
    EXPECT_EQ(got, "abcdefgh");
    EXPECT_EQ(ObxClt_getData(clt, buf, sizeof buf), ERR_NOTOPEN); // the GET is over
}

// Body data fills every packet to mtu; the last piece travels final as End-of-Body.
TEST_F(ObxCltTest, PutSplitsBodyIntoFullPacketsWhateverTheWriteSizes) {
    for (int piece : {1000, 64, 7}) {
        Peer p;
        ObxClt *o = ObxClt_new(p.sock, 0, 0);
        p.then(connRsp(0xA0, 255, connId(5)));
        ASSERT_EQ(ObxClt_conn(o, 0, nullptr), 0);
        for (int i = 0; i < 4; ++i) p.then(rsp(0x90));
        p.then(rsp(0xA0));
        std::string data(1000, 0);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
        ASSERT_EQ(ObxClt_putBeg(o, 0, "big.bin", 1000), 0);
        for (int off = 0; off < 1000; off += piece)
            ASSERT_EQ(ObxClt_putData(o, data.data() + off, std::min(piece, 1000 - off)), std::min(piece, 1000 - off));
        ASSERT_EQ(ObxClt_putEnd(o), 0);
        std::string body;
        for (size_t i = 1; i < p.packets.size(); ++i) {
            const Bytes &b = p.packets[i];
            bool last = i + 1 == p.packets.size();
            EXPECT_EQ(b[0], last ? 0x82 : 0x02) << piece;
            if (!last) { EXPECT_EQ(b.size(), 240u) << "packet " << i << " piece " << piece; }
            // After the head and the Connection Id: Name and Length in the first, then one body header.
            size_t at = 8;
            if (i == 1) at += 19 + 5; // Name "big.bin", Length
            ASSERT_LT(at, b.size());
            EXPECT_EQ(b[at], last ? OBX_HI_EOB : OBX_HI_BODY) << piece;
            size_t hl = (b[at + 1] << 8) | b[at + 2];
            ASSERT_EQ(at + hl, b.size());
            body.append(b.begin() + at + 3, b.begin() + at + hl);
        }
        EXPECT_EQ(body, data) << piece;
        EXPECT_EQ(p.packets.size(), 6u) << piece; // connect + 5 PUT packets of 240
        ObxClt_delete(o);
    }
}

TEST_F(ObxCltTest, PutWithoutSourceIsADeleteCarryingOnlyNameAndId) {
    connect();
    peer.then(rsp(0xA0));
    EXPECT_EQ(ObxClt_put(clt, 0, "x", nullptr), 0);
    EXPECT_EQ(pkt(0), cat({{0x82, 0x00, 15}, connId(0x01020304), {0x01, 0x00, 0x07, 0x00, 'x', 0x00, 0x00}}));
}

TEST_F(ObxCltTest, ResponseCodesMapToErrorsAndLeaveTheConnectionUsable) {
    connect();
    struct Case {
        int code, err;
    } cases[] = {{0xC4, ERR_NOTFOUND}, {0xC8, ERR_TIMEOUT}, {0xC9, ERR_CONFLICT}, {0xCD, ERR_CHALLENGE},
                 {0xD0, ERR_PEERFAIL}, {0xE0, ERR_FULL},    {0xC3, ERR_REFUSED},  {0xC0, ERR_REFUSED},
                 {0x44, ERR_NOTFOUND}, {0xD1, ERR_REFUSED}};
    for (const Case &c : cases) {
        peer.then(rsp(c.code));
        TextBuf sink;
        EXPECT_EQ(ObxClt_get(clt, nullptr, "n", sink.af), c.err) << std::hex << c.code;
        EXPECT_EQ(clt->state, OBXCLT_READY);
        peer.then(rsp(c.code));
        EXPECT_EQ(ObxClt_setPath(clt, 0, "n", nullptr), c.err);
    }
    peer.then(rsp(0xA0));
    EXPECT_EQ(ObxClt_put(clt, 0, "ok", nullptr), 0);
}

TEST_F(ObxCltTest, OversizeResponseIsAFormatFaultAfterTheTwoLogLines) {
    connect();
    peer.then(cat({{0xA0}, be16(300), Bytes(297, 0)}));
    LogCapture log;
    TextBuf sink;
    EXPECT_EQ(ObxClt_get(clt, nullptr, "n", sink.af), ERR_FORMAT);
    EXPECT_NE(log.all.find("ObxClt: fault err, len=300, tailroom=255\n"), std::string::npos);
    EXPECT_NE(log.all.find("ObxClt: mru=255, mtu=240\n"), std::string::npos);
    EXPECT_EQ(clt->state, OBXCLT_IDLE);
    EXPECT_EQ(ObxClt_setPath(clt, 0, "x", nullptr), ERR_NOLINK);
}

TEST_F(ObxCltTest, LinkFaultsEndTheConnectionAndReconnectDropsTheLateAnswer) {
    connect();
    // The answer comes too late: the GET times out, and its answer must not be
    // taken for the next CONNECT's.
    FakeSock_feedTimeout(peer.fs);
    peer.then({});
    TextBuf sink;
    EXPECT_EQ(ObxClt_get(clt, nullptr, "slow", sink.af), ERR_TIMEOUT);
    EXPECT_EQ(clt->state, OBXCLT_IDLE);
    EXPECT_EQ(ObxClt_getBeg(clt, nullptr, "x"), ERR_NOLINK);
    Bytes late = rsp(0xA0, hdrBytes(OBX_HI_EOB, "late"));
    FakeSock_feed(peer.fs, late.data(), static_cast<int>(late.size()));
    peer.then(connRsp(0xA0, 255, connId(77)));
    EXPECT_EQ(ObxClt_conn(clt, 0, nullptr), 0);
    EXPECT_EQ(clt->mtu, 240);
    // A link that closes in answer: -71 and not connected.
    peer.thenEnd();
    EXPECT_EQ(ObxClt_setPath(clt, 0, "x", nullptr), ERR_CLOSED);
    EXPECT_EQ(ObxClt_isConnected(clt), 0);
    // A send fault too.
    peer.then(connRsp(0xA0, 255));
    ASSERT_EQ(ObxClt_conn(clt, 0, nullptr), 0);
    FakeSock_failSend(peer.fs, ERR_NOLINK);
    EXPECT_EQ(ObxClt_put(clt, 0, "x", nullptr), ERR_NOLINK);
    EXPECT_EQ(ObxClt_isConnected(clt), 0);
}

TEST_F(ObxCltTest, NamesThePhoneWouldSeeChangedAreRefused) {
    connect();
    std::string u79(79, 'n'), u80(80, 'n');
    struct Case {
        std::string name;
        int want;
    } cases[] = {
        {u79, 0}, {u80, ERR_ARG}, {"smile\xF0\x9F\x98\x80.txt", ERR_ARG}, {"bad\xC3", ERR_ARG}, {"caf\xC3\xA9", 0}};
    for (const Case &c : cases) {
        if (c.want == 0) peer.then(rsp(0xA0));
        EXPECT_EQ(ObxClt_put(clt, 0, c.name.c_str(), nullptr), c.want) << c.name;
        if (c.want == 0) peer.then(rsp(0xA0));
        EXPECT_EQ(ObxClt_setPath(clt, 2, c.name.c_str(), nullptr), c.want) << c.name;
        EXPECT_EQ(clt->state, OBXCLT_READY);
    }
    EXPECT_EQ(ObxClt_putBeg(clt, 0, "", 3), ERR_ARG);
    EXPECT_EQ(peer.packets.size(), 4u); // nothing went out for the refused names
}

TEST_F(ObxCltTest, RequestsOutOfTurnAnswerNotOpen) {
    clt = ObxClt_new(peer.sock, 0, 0);
    EXPECT_EQ(ObxClt_txReqBeg(clt, OBX_OP_GET), ERR_NOLINK);
    EXPECT_EQ(ObxClt_disc(clt, nullptr), ERR_NOLINK);
    peer.then(connRsp(0xA0, 255));
    ASSERT_EQ(ObxClt_conn(clt, 0, nullptr), 0);
    EXPECT_EQ(ObxClt_txReqBeg(clt, OBX_OP_SETPATH), ERR_ARG);
    EXPECT_EQ(ObxClt_txReqHdr(clt, OBX_HI_BODY, "x", 1), ERR_NOTOPEN);
    EXPECT_EQ(ObxClt_rxRspHdr(clt, nullptr, nullptr, nullptr), ERR_NOTOPEN);
    EXPECT_EQ(ObxClt_txReqBeg(clt, OBX_OP_PUT), 0);
    EXPECT_EQ(ObxClt_txReqHdr(clt, OBX_HI_EOB, "x", 1), 0);
    EXPECT_EQ(ObxClt_txReqHdr(clt, OBX_HI_BODY, "y", 1), ERR_NOTOPEN); // after End-of-Body
    {
        LogCapture log;
        EXPECT_EQ(ObxClt_txReqBeg(clt, OBX_OP_GET), ERR_NOTOPEN);
        EXPECT_EQ(log.all, "Obx Status: 2\n");
    }
    std::string huge(300, 'h');
    EXPECT_EQ(ObxClt_txReqHdr(clt, OBX_HI_TYPE, huge.data(), 300), ERR_ARG); // fits no packet
}

TEST_F(ObxCltTest, SettleDrainsAnAbandonedGetAndAbortsAPartlySentPut) {
    connect();
    peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, "part1")));
    peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, "part2")));
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, "end")));
    ASSERT_EQ(ObxClt_getBeg(clt, nullptr, "f"), 0);
    char b[2];
    EXPECT_EQ(ObxClt_getData(clt, b, 2), 2); // the reader gives up here
    EXPECT_EQ(ObxClt_settle(clt), 0);
    EXPECT_EQ(clt->state, OBXCLT_READY);
    EXPECT_EQ(peer.packets.size(), 3u);
    // A PUT that sent packets but never finished: ABORT.
    peer.then(rsp(0x90));
    peer.then(rsp(0xA0));
    ASSERT_EQ(ObxClt_putBeg(clt, 0, "p", -1), 0);
    std::string data(300, 'd');
    ASSERT_EQ(ObxClt_putData(clt, data.data(), 300), 300);
    EXPECT_EQ(ObxClt_settle(clt), 0);
    EXPECT_EQ(peer.packets.back(), cat({{0xFF, 0x00, 0x08}, connId(0x01020304)}));
    EXPECT_EQ(clt->state, OBXCLT_READY);
    // One not sent at all is just dropped.
    ASSERT_EQ(ObxClt_putBeg(clt, 0, "q", 1), 0);
    size_t sent = peer.packets.size();
    EXPECT_EQ(ObxClt_settle(clt), 0);
    EXPECT_EQ(peer.packets.size(), sent);
    peer.then(rsp(0xA0));
    EXPECT_EQ(ObxClt_put(clt, 0, "ok", nullptr), 0);
}

// What a faulty phone leaves on the line or puts into an answer: bytes waiting
// before a request are dropped and logged, an answer that does not fit its
// request is -251 and never data; either way the request is over (the phone
// told to stop when it had more to send) and the next GET gets its own object.
TEST_F(ObxCltTest, StaleOrMisshapenAnswersAreNeverData) {
    const Bytes len4 = {OBX_HI_LENGTH, 0, 0, 0, 4};
    const Bytes finalA = rsp(0xA0, cat({len4, hdrBytes(OBX_HI_EOB, "AAAA")}));
    const Bytes bodyCut = {OBX_HI_BODY, 0x00, 0x01};
    struct Case {
        const char *what;
        std::vector<Bytes> replies; // the phone's writes: to the GET, then to each packet that follows
        int result;
        bool aborted;
        const char *log;
    } cases[] = {
        {"one more Continue with a body after the final answer",
         {cat({finalA, rsp(0x90, hdrBytes(OBX_HI_BODY, "AAAA"))})},
         0, false, "ObxClt: dropped 10 stale bytes\n"},
        {"the final answer twice", {cat({finalA, finalA})}, 0, false, "ObxClt: dropped 15 stale bytes\n"},
        {"a body after End-of-Body",
         {rsp(0xA0, cat({len4, hdrBytes(OBX_HI_EOB, "AAAA"), hdrBytes(OBX_HI_BODY, "more")}))},
         ERR_CONVERT, false, "body data after End-of-Body"},
        {"a body after End-of-Body in a later packet",
         {rsp(0x90, hdrBytes(OBX_HI_EOB, "AAAA")), rsp(0x90, hdrBytes(OBX_HI_BODY, "more")), rsp(0xA0)},
         ERR_CONVERT, true, "body data after End-of-Body"},
        {"fewer bytes than the Length said",
         {rsp(0xA0, cat({{OBX_HI_LENGTH, 0, 0, 0, 6}, hdrBytes(OBX_HI_EOB, "AAAA")}))},
         ERR_CONVERT, false, "object of 4 bytes where its Length said 6"},
        {"more bytes than the Length said",
         {rsp(0x90, cat({len4, hdrBytes(OBX_HI_BODY, "AAAA")})), rsp(0xA0, hdrBytes(OBX_HI_EOB, "A"))},
         ERR_CONVERT, false, "object of 5 bytes where its Length said 4"},
        {"a header cut short in the final answer", {rsp(0xA0, bodyCut)}, ERR_CONVERT, false, "malformed header"},
        {"a header cut short while the phone has more", {rsp(0x90, bodyCut), rsp(0xA0)}, ERR_CONVERT, true,
         "malformed header"},
        // Its length field two short: the last two bytes wait on the line and
        // must not be read as the head of the ABORT's answer.
        {"a packet two bytes longer than its length field",
         {cat({{0x90}, be16(3 + 7 - 2), hdrBytes(OBX_HI_BODY, "AAAA")}), rsp(0xA0)}, ERR_CONVERT, true,
         "ObxClt: dropped 2 stale bytes\n"},
    };
    for (const Case &c : cases) {
        Peer p;
        ObxClt *o = ObxClt_new(p.sock, 0, 0);
        p.then(connRsp(0xA0, 255, connId(1)));
        ASSERT_EQ(ObxClt_conn(o, 0, nullptr), 0);
        for (const Bytes &r : c.replies) p.then(r);
        LogCapture log;
        TextBuf a, b;
        EXPECT_EQ(ObxClt_get(o, nullptr, "a", a.af), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(a.text(), "AAAA") << c.what;
        }
        EXPECT_EQ(o->state, OBXCLT_READY) << c.what;
        p.then(rsp(0xA0, cat({len4, hdrBytes(OBX_HI_EOB, "next")})));
        EXPECT_EQ(ObxClt_get(o, nullptr, "b", b.af), 0) << c.what;
        EXPECT_EQ(b.text(), "next") << c.what;
        EXPECT_EQ(o->state, OBXCLT_READY) << c.what;
        bool aborted = false;
        for (const Bytes &pk : p.packets) aborted |= pk.at(0) == 0xFF;
        EXPECT_EQ(aborted, c.aborted) << c.what;
        EXPECT_NE(log.all.find(c.log), std::string::npos) << c.what << ":\n" << log.all;
        ObxClt_delete(o);
    }
}

TEST_F(ObxCltTest, ChallengeIsAnsweredOnceFromTheSeededDigest) {
    clt = ObxClt_new(peer.sock, 0, 0);
    // Without an Authenticate Response header: refused, no second CONNECT.
    peer.then(connRsp(0xCD, 255));
    EXPECT_EQ(ObxClt_conn(clt, 0, nullptr), ERR_REFUSED);
    EXPECT_EQ(peer.packets.size(), 1u);
    // With a nonce: the second CONNECT carries the answer.
    Bytes nonce(16);
    for (int i = 0; i < 16; ++i) nonce[i] = static_cast<uint8_t>(i * 7);
    Bytes challenge = cat({{0x00, 16}, nonce});
    peer.then(connRsp(0xCD, 255, cat({{OBX_HI_AUTHRSP}, be16(3 + challenge.size()), challenge})));
    peer.then(connRsp(0xA0, 255, connId(1)));
    LogCapture log;
    ASSERT_EQ(ObxClt_conn(clt, 0, nullptr), 0);
    ASSERT_EQ(peer.packets.size(), 3u);
    uint8_t answer[16];
    ObxClt_challengeAnswer(clt, nonce.data(), answer);
    EXPECT_EQ(peer.packets[2], cat({{0x80, 0x00, 28, 0x10, 0x00, 0x00, 0xFF, OBX_HI_AUTHRSP, 0x00, 21, 0x00, 16},
                                    Bytes(answer, answer + 16)}));
    uint8_t again[16], other[16];
    ObxClt_challengeAnswer(clt, nonce.data(), again);
    nonce[0] ^= 1;
    ObxClt_challengeAnswer(clt, nonce.data(), other);
    EXPECT_EQ(memcmp(answer, again, 16), 0); // every answer starts from the same seeded state
    EXPECT_NE(memcmp(answer, other, 16), 0);
    EXPECT_EQ(log.all.find("agent key"), std::string::npos);
    ObxClt_disc(clt, nullptr);
    // A second refusal goes back to the caller.
    peer.then(connRsp(0xCD, 255, cat({{OBX_HI_AUTHRSP}, be16(3 + challenge.size()), challenge})));
    peer.then(connRsp(0xCD, 255));
    EXPECT_EQ(ObxClt_conn(clt, 0, nullptr), ERR_CHALLENGE);
}

TEST_F(ObxCltTest, DisconnectAlwaysEndsNotConnected) {
    connect(200);
    EXPECT_EQ(clt->mtu, 192);
    peer.then(rsp(0xD0));
    EXPECT_EQ(ObxClt_disc(clt, nullptr), ERR_PEERFAIL);
    EXPECT_EQ(pkt(0), cat({{0x81, 0x00, 0x08}, connId(0x01020304)}));
    EXPECT_EQ(ObxClt_isConnected(clt), 0);
    EXPECT_EQ(clt->mtu, 255);
    EXPECT_EQ(clt->connIdHdr, nullptr);
}

namespace {
// A phone at the far end of a slow line: it answers each whole packet once
// the packet has crossed (CONNECT accepted with 255, PUT packets with
// Continue and the last with Success), or, silent, answers only the CONNECT.
struct SlowLinePhone {
    Bytes pending;
    bool silent = false;
    int64_t lastPacketNs = -1; // when the last whole packet reached the phone
    std::string hear(const std::string &bytes, int64_t ns) {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        std::string reply;
        while (pending.size() >= 3) {
            size_t len = (pending[1] << 8) | pending[2];
            if (pending.size() < len) break;
            int code = pending[0];
            pending.erase(pending.begin(), pending.begin() + len);
            lastPacketNs = ns;
            Bytes r = code == 0x80 ? connRsp(0xA0, 255) : rsp(code & 0x80 ? 0xA0 : 0x90);
            if (code == 0x80 || !silent) reply.append(r.begin(), r.end());
        }
        return reply;
    }
};
} // namespace

// The phone cannot answer before our request has crossed the line: at 300
// bit/s a 240-byte packet needs 8 s, more than the link's time-out of 5 s.
// Its silence counts from then on, for the whole time-out, on a port that
// shows its queue and on a pty that shows none: a phone that answers gets
// its file, one that stays silent is given up a time-out after the request
// reached it, not sooner and not much later.
TEST(ObxCltOnASlowLine, ThePhonesSilenceCountsFromWhenTheRequestCrossed) {
    const int timeoutMs = 5000;
    const std::string data(1000, 'p');
    for (int baud : {300, 2400, 9600}) {
        for (const auto &[kind, shape] : {std::make_pair("a UART", SlowPort::uart(baud)),
                                          std::make_pair("a pty", SlowPort::pty(baud))}) {
            for (bool silent : {false, true}) {
                SCOPED_TRACE(std::to_string(baud) + " baud, " + kind + (silent ? ", a silent phone" : ""));
                QelVos_useVirtualClock(0);
                SlowLink line(shape);
                SlowLinePhone phone;
                phone.silent = silent;
                line.far = [&](const std::string &b, const std::vector<int64_t> &at) {
                    line.answer(at.back(), phone.hear(b, at.back()));
                };
                Sock_setOptInt(line.sock(), SOCKOPT_RXTIMEOUT, timeoutMs);
                ObxClt *c = ObxClt_new(line.sock(), 0, 0);
                ASSERT_EQ(ObxClt_conn(c, 0, nullptr), 0);
                int r = ObxClt_putBeg(c, 0, "slow.bin", int(data.size()));
                if (r == 0 && (r = ObxClt_putData(c, data.data(), int(data.size()))) == int(data.size())) r = 0;
                if (r == 0) r = ObxClt_putEnd(c);
                if (!silent) {
                    EXPECT_EQ(r, 0) << line.nowNs() / 1000000 << " ms";
                } else {
                    EXPECT_EQ(r, ERR_TIMEOUT);
                    const int64_t silenceMs = (line.nowNs() - phone.lastPacketNs) / 1000000;
                    EXPECT_GE(silenceMs, timeoutMs - 1) << "(the clock counts whole ms)";
                    EXPECT_LE(silenceMs, timeoutMs + 1000);
                }
                ObxClt_delete(c);
                QelVos_setClock(nullptr);
            }
        }
    }
}
