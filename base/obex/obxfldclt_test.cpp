/*
 * Drives the folder and inbox clients against a scripted Peer, which records each packet the
 * client sends and answers with the responses queued by then(). The fixture connects with the
 * Folder Browsing target and gets connection id 1, so every later request is expected to carry
 * connId(1). The helpers rebuild expected packets byte by byte, and each test compares them with
 * what the client actually sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/obex/obxfldclt.h"
#include "base/obex/scriptpeer.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "platform/testing/testbufs.h"

using namespace obxtest;

namespace {
// Builds a Name header as it travels: the identifier, a two-byte length that counts its own three
// prefix bytes, each character as two bytes with a zero high byte, then a two-byte terminator;
// "new" gives 5 + 6 = 11 bytes.
Bytes name(const std::string &ascii) {
    Bytes b = {OBX_HI_NAME};
    Bytes len = be16(5 + 2 * ascii.size());
    b.insert(b.end(), len.begin(), len.end());
    for (char c : ascii) b.insert(b.end(), {0, static_cast<uint8_t>(c)});
    b.insert(b.end(), {0, 0});
    return b;
}
// 5 + 5 counts the three-byte packet head, the flags and constants bytes, and the five-byte
// connection-id header, so setPath(0x03) is 10 bytes long.
Bytes setPath(int flags, const Bytes &hdrs = {}) {
    return cat({{0x85}, be16(5 + 5 + hdrs.size()), {static_cast<uint8_t>(flags), 0}, connId(1), hdrs});
}

struct ObxFldCltTest : ::testing::Test {
    Peer peer;
    ObxClt *clt = ObxClt_new(peer.sock, 0, 0);
    LogCapture log;
    void SetUp() override {
        // The client runs on a virtual clock starting at 0, and TearDown puts the real clock back.
        QelVos_useVirtualClock(0);
        // The CONNECT answer is queued before connecting, because the peer replies from its queue
        // in order.
        peer.then(connRsp(0xA0, 255, connId(1)));
        ASSERT_EQ(ObxFldClt_conn(clt, nullptr, 0), 0);
    }
    void TearDown() override {
        ObxClt_delete(clt);
        QelVos_setClock(nullptr);
    }
};
} // namespace

TEST_F(ObxFldCltTest, ConnectsWithTheFolderBrowsingTargetAndFallsBackFromTheCallersOwn) {
    // 26 = 7 bytes of CONNECT head + 3 bytes of Target prefix + 16 bytes of target; 19 is the
    // Target header's own length, 3 + 16.
    EXPECT_EQ(peer.packets.at(0), cat({{0x80, 0x00, 26, 0x10, 0x00, 0x00, 0xFF, OBX_HI_TARGET, 0x00, 19},
                                       Bytes(OBX_FOLDER_BROWSING, OBX_FOLDER_BROWSING + 16)}));
    peer.then(rsp(0xA0));
    ObxFldClt_disc(clt);
    // A refused own target: then the standard one.
    peer.packets.clear();
    // The first answer refuses the caller's target (0xC3), and the second accepts the fallback.
    peer.then(connRsp(0xC3, 255));
    peer.then(connRsp(0xA0, 255, connId(2)));
    EXPECT_EQ(ObxFldClt_conn(clt, "ROZA", 4), 0);
    ASSERT_EQ(peer.packets.size(), 2u);
    // 14 = 7 head bytes + 3 Target prefix bytes + the 4 bytes of "ROZA".
    EXPECT_EQ(peer.packets[0], cat({{0x80, 0x00, 14, 0x10, 0x00, 0x00, 0xFF}, hdrBytes(OBX_HI_TARGET, "ROZA")}));
    // 26 bytes again: the retry carries the standard 16-byte target.
    EXPECT_EQ(peer.packets[1].size(), 26u);
    peer.then(rsp(0xA0));
    ObxFldClt_disc(clt);
    // A link fault is not retried with another target.
    peer.packets.clear();
    // The peer closes the link instead of answering; the resulting ERR_CLOSED counts as a fault,
    // so only one CONNECT goes out.
    peer.thenEnd();
    EXPECT_EQ(ObxFldClt_conn(clt, "ROZA", 4), ERR_CLOSED);
    EXPECT_EQ(peer.packets.size(), 1u);
}

TEST_F(ObxFldCltTest, ChangeFolderSendsTheFlagsAndNamesOfEachForm) {
    struct Case {
        const char *dir;
        int create;
        Bytes pkt; // empty: nothing sent
    } cases[] = {
        {"/", 0, setPath(0x02, name(""))},
        {"\\", 1, setPath(0x00, name(""))},
        {"..", 0, setPath(0x03)},
        {"..", 1, setPath(0x01)},
        {"Music", 0, setPath(0x02, name("Music"))},
        {"New", 1, setPath(0x00, name("New"))},
        {"", 0, {}},
        {nullptr, 0, {}},
    };
    for (const Case &c : cases) {
        peer.packets.clear();
        // A response is queued only for cases that send, so a stray packet from "" or NULL would
        // find no answer and fail the test.
        if (!c.pkt.empty()) peer.then(rsp(0xA0));
        EXPECT_EQ(ObxFldClt_cd(clt, c.dir, c.create), 0);
        if (c.pkt.empty())
            EXPECT_TRUE(peer.packets.empty());
        else
            EXPECT_EQ(peer.packets.at(0), c.pkt) << (c.dir ? c.dir : "NULL");
    }
}

TEST_F(ObxFldCltTest, PathsEnterEachComponentAndStopAtTheFirstFailure) {
    struct Case {
        const char *path;
        std::vector<std::string> entered;
    } cases[] = {{"a/b/", {"a", "b"}}, {"/a", {"a"}}, {"a//b", {"a", "b"}}, {"/", {""}}};
    for (const Case &c : cases) {
        peer.packets.clear();
        for (size_t i = 0; i < c.entered.size(); ++i) peer.then(rsp(0xA0));
        EXPECT_EQ(ObxFldClt_cds(clt, c.path, 0), 0);
        ASSERT_EQ(peer.packets.size(), c.entered.size()) << c.path;
        for (size_t i = 0; i < c.entered.size(); ++i) EXPECT_EQ(peer.packets[i], setPath(0x02, name(c.entered[i])));
    }
    peer.packets.clear();
    // A 0xC4 answer to "x" maps to ERR_NOTFOUND, and "y" is never sent.
    peer.then(rsp(0xC4));
    EXPECT_EQ(ObxFldClt_cds(clt, "x/y", 0), ERR_NOTFOUND);
    EXPECT_EQ(peer.packets.size(), 1u);
}

TEST_F(ObxFldCltTest, MakeFolderBacksUpOnlyAfterAGoodCreate) {
    peer.packets.clear();
    peer.then(rsp(0xA0));
    peer.then(rsp(0xA0));
    EXPECT_EQ(ObxFldClt_md(clt, "new"), 0);
    ASSERT_EQ(peer.packets.size(), 2u);
    EXPECT_EQ(peer.packets[0], setPath(0x00, name("new")));
    // The back-up after a create goes out as 0x03: back up plus no create.
    EXPECT_EQ(peer.packets[1], setPath(0x03));
    peer.packets.clear();
    peer.then(rsp(0xC3));
    EXPECT_EQ(ObxFldClt_md(clt, "refused"), ERR_REFUSED);
    EXPECT_EQ(peer.packets.size(), 1u); // no back-up: the current folder stays
    EXPECT_EQ(ObxFldClt_md(clt, ""), ERR_ARG);
    EXPECT_EQ(ObxFldClt_rd(clt, nullptr), ERR_ARG);
}

TEST_F(ObxFldCltTest, RemoveIsABodilessPutAndDirReadsTheListingType) {
    peer.packets.clear();
    peer.then(rsp(0xA0));
    EXPECT_EQ(ObxFldClt_rd(clt, "old"), 0);
    // 19 = 3 packet-head bytes + 5 connection-id bytes + the 11-byte Name header of "old".
    EXPECT_EQ(peer.packets.at(0), cat({{0x82, 0x00, 19}, connId(1), name("old")}));
    // The listing arrives as the End-of-Body of one answer and must reach the sink unchanged.
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, "<folder-listing/>")));
    TextBuf sink;
    EXPECT_EQ(ObxFldClt_dir(clt, nullptr, sink.af), 0);
    EXPECT_EQ(peer.packets.at(1), cat({{0x83, 0x00, 32}, connId(1), hdrBytes(OBX_HI_TYPE, OBX_TYPE_FOLDER_LISTING)}));
    EXPECT_EQ(sink.text(), "<folder-listing/>");
    EXPECT_NE(log.all.find("dir current\n"), std::string::npos);
}

TEST(ObxIbxClt, PushesOneObjectWithNameLengthAndBody) {
    QelVos_useVirtualClock(0);
    Peer peer;
    // A packet size of 208 is offered here and is also the size the peer answers with in its
    // CONNECT reply.
    ObxClt *clt = ObxClt_new(peer.sock, 208, 208);
    peer.then(connRsp(0xA0, 208));
    ASSERT_EQ(ObxIbxClt_conn(clt), 0);
    EXPECT_EQ(peer.packets.at(0), (Bytes{0x80, 0x00, 0x07, 0x10, 0x00, 0x00, 208}));
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Test\r\nEND:VCARD\r\n";
    peer.then(rsp(0xA0));
    ASSERT_EQ(ObxIbxClt_putBeg(clt, "test.vcf", static_cast<int>(card.size())), 0);
    ASSERT_EQ(ObxIbxClt_putData(clt, card.data(), static_cast<int>(card.size())), static_cast<int>(card.size()));
    ASSERT_EQ(ObxIbxClt_putEnd(clt), 0);
    uint32_t len = static_cast<uint32_t>(card.size());
    // 3 + 21 + 5 + 3 + 45 = 77 bytes in one PUT, well under 208; name("test.vcf") is 5 + 16 = 21
    // bytes, and since the card is shorter than 256 bytes only the Length header's low byte is
    // nonzero.
    EXPECT_EQ(peer.packets.at(1), cat({{0x82},
                                       be16(3 + 21 + 5 + 3 + card.size()),
                                       name("test.vcf"),
                                       {OBX_HI_LENGTH, 0, 0, 0, static_cast<uint8_t>(len)},
                                       hdrBytes(OBX_HI_EOB, card)}));
    TextBuf sink;
    EXPECT_EQ(ObxIbxClt_pullCard(clt, sink.af), ERR_NOTIMPL);
    EXPECT_EQ(ObxIbxClt_exchangeCard(clt, sink.af, sink.af), ERR_NOTIMPL);
    peer.then(rsp(0xA0));
    EXPECT_EQ(ObxIbxClt_disc(clt), 0);
    ObxClt_delete(clt);
    QelVos_setClock(nullptr);
}
