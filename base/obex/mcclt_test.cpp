#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/obex/mcclt.h"
#include "base/obex/scriptpeer.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "platform/testing/fakesock.h"
#include "platform/testing/simlink.h"
#include "platform/testing/testbufs.h"

using namespace obxtest;

namespace {
// The Name header as the client sends it (UCS-2 big-endian and the 0 unit).
Bytes nameHdr(const std::string &n) {
    Bytes v;
    for (char c : n) v.insert(v.end(), {0, (uint8_t)c});
    v.insert(v.end(), {0, 0});
    return cat({{OBX_HI_NAME}, be16(3 + v.size()), v});
}
bool contains(const Bytes &hay, const Bytes &needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The client against a phone scripted packet by packet.
struct McScripted : ::testing::Test {
    Peer peer;
    McClt *clt = McClt_new(peer.sock, 0, 0);
    LogCapture log;
    void SetUp() override {
        QelVos_useVirtualClock(0);
        peer.then(connRsp(0xA0, 255, connId(7)));
        ASSERT_EQ(McClt_conn(clt), 0);
    }
    void TearDown() override {
        McClt_delete(clt);
        QelVos_setClock(nullptr);
    }
    const Bytes &last() { return peer.packets.back(); }
};

// The client against the simulated IrMC phone over a socket pair.
struct McOnSim : ::testing::Test {
    SimLink phone{"irmc-phone"};
    McClt *clt = nullptr;
    LogCapture log;
    void SetUp() override {
        QelVos_useVirtualClock(0);
        ASSERT_NE(phone.sim, nullptr);
        clt = McClt_new(phone.sock(), 0, 0);
        ASSERT_EQ(McClt_conn(clt), 0);
    }
    void TearDown() override {
        McClt_delete(clt);
        QelVos_setClock(nullptr);
    }
    void control(const std::string &c) { ASSERT_NE(phone.control(c), "?") << c; }
    std::vector<std::string> listing(int *rc = nullptr, int store = MCCLT_PB) {
        std::vector<std::string> items;
        TextBuf item;
        int idx = -1, r;
        for (int first = 1; (r = McClt_read2(clt, store, &idx, item.af, first)) == 1; first = 0) {
            EXPECT_EQ(idx, (int)items.size());
            items.push_back(item.text());
            MemBuf_clear(item.af);
        }
        if (rc) *rc = r;
        return items;
    }
};
} // namespace

TEST_F(McScripted, ConnectNamesTheIrmcService) {
    EXPECT_TRUE(contains(peer.packets.at(0), hdrBytes(OBX_HI_TARGET, "IRMC-SYNC")));
    EXPECT_NE(log.all.find("MC Clt conn beg...\nMC Clt conn end (OK)\n"), std::string::npos);
}

TEST_F(McScripted, LevelFourPutsCarryTheirParametersAndReadTheAnswer) {
    StrBuf *luid = StrBuf_new(64), *ts = StrBuf_new(64);
    int cc = 0;
    // write4 with a maximum change counter; the answer's triplets are read.
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_APPPAR, std::string("\x02\x02" "17" "\x03\x10" "20260101T101010Z", 22))));
    TextBuf src;
    src.set("BEGIN:VCARD\r\nN:A\r\nEND:VCARD\r\n");
    ASSERT_EQ(McClt_write4(clt, MCCLT_PB, "1A", 5, src.af, &cc, ts), 0);
    EXPECT_TRUE(contains(last(), nameHdr("telecom/pb/luid/1A.vcf")));
    EXPECT_TRUE(contains(last(), Bytes{OBX_HI_APPPAR, 0x00, 0x06, 0x11, 0x01, 0x35}));
    EXPECT_TRUE(contains(last(), Bytes{OBX_HI_LENGTH, 0, 0, 0, 29}));
    EXPECT_EQ(cc, 17);
    EXPECT_STREQ(StrBuf_buf(ts), "20260101T101010Z");
    EXPECT_NE(log.all.find("write name=telecom/pb/luid/1A.vcf\n"), std::string::npos);

    // clear4 with hard delete: 0x12 with an empty value, no body, no 0x11 for counter 0.
    peer.then(rsp(0xA0));
    ASSERT_EQ(McClt_clear4(clt, MCCLT_CAL, "9", 0, 1, &cc, ts), 0);
    EXPECT_TRUE(contains(last(), nameHdr("telecom/cal/luid/9.vcs")));
    EXPECT_TRUE(contains(last(), Bytes{OBX_HI_APPPAR, 0x00, 0x05, 0x12, 0x00}));
    EXPECT_FALSE(contains(last(), Bytes{0x11, 0x01}));
    EXPECT_FALSE(contains(last(), Bytes{OBX_HI_BODY}));
    // An answer without counter or stamp leaves them unknown, never stale.
    EXPECT_EQ(cc, -1);
    EXPECT_STREQ(StrBuf_buf(ts), "");

    // insert4: the empty LUID; a triplet running past its header ends the walk.
    peer.then(rsp(0xA0, cat({hdrBytes(OBX_HI_APPPAR, std::string("\x01\x02" "2B" "\x02\x09" "3", 7)),
                              hdrBytes(OBX_HI_APPPAR, std::string("\x03\x01Z", 3))})));
    src.set("BEGIN:VCARD\r\nN:B\r\nEND:VCARD\r\n");
    ASSERT_EQ(McClt_insert4(clt, MCCLT_PB, src.af, luid, &cc, ts), 0);
    EXPECT_TRUE(contains(last(), nameHdr("telecom/pb/luid/.vcf")));
    EXPECT_STREQ(StrBuf_buf(luid), "2B");
    EXPECT_EQ(cc, -1);
    EXPECT_STREQ(StrBuf_buf(ts), "Z");

    // A conflict is the phone's answer 0x49.
    peer.then(rsp(0xC9));
    src.set("BEGIN:VCARD\r\nN:C\r\nEND:VCARD\r\n");
    EXPECT_EQ(McClt_write4(clt, MCCLT_PB, "1A", 5, src.af, &cc, ts), ERR_CONFLICT);
    StrBuf_delete(luid);
    StrBuf_delete(ts);
}

TEST_F(McScripted, WholeStoreItemsComeOutWholeWhateverThePieces) {
    std::string a = "BEGIN:VCARD\r\nN:Alpha\r\nEND:VCARD\r\n", b = "BEGIN:VCARD\r\nN:Beta\r\nEND:VCARD\r\n";
    std::string c = "BEGIN:VCARD\r\nN:Gamma\r\nEND:VCARD";
    // a and half of b, the rest of b, then c without its last line end.
    peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, a + b.substr(0, 15))));
    peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, b.substr(15))));
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, c)));
    TextBuf item;
    int idx = -1;
    std::vector<std::string> got;
    int r;
    for (int first = 1; (r = McClt_read2(clt, MCCLT_PB, &idx, item.af, first)) == 1; first = 0) {
        EXPECT_EQ(idx, (int)got.size());
        got.push_back(item.text());
        MemBuf_clear(item.af);
    }
    EXPECT_EQ(r, 0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    EXPECT_EQ(got[2], c + "\r\n");
    EXPECT_TRUE(contains(peer.packets.at(1), nameHdr("telecom/pb.vcf")));
    EXPECT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 0), 0); // over: stays over
}

TEST_F(McScripted, ANewListingDropsTheHalfReadOne) {
    std::string a = "BEGIN:VCARD\r\nN:Alpha\r\nEND:VCARD\r\n";
    peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, a + "BEGIN:VCARD\r\nN:Hal")));
    TextBuf item;
    int idx;
    ASSERT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 1), 1);
    // Given up here: the rest of that answer is read off before the new GET.
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, "f\r\nEND:VCARD\r\n")));
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, a)));
    MemBuf_clear(item.af);
    ASSERT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 1), 1);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(item.text(), a);
}

// The X65 phones' build: no level-4 name in the log, and a listing the phone
// cut short fails and leaves nothing behind for the next one.
TEST_F(McScripted, TheX65BuildLogsNoLevelFourNameAndStartsEveryListingClean) {
    const McVar *x65 = McVar_get("siemensx65");
    ASSERT_NE(x65, nullptr);
    McClt_setVariant(clt, x65);
    peer.then(rsp(0xA0));
    TextBuf src;
    src.set("BEGIN:VCARD\r\nN:A\r\nEND:VCARD\r\n");
    ASSERT_EQ(McClt_write4(clt, MCCLT_PB, "1A", 0, src.af, nullptr, nullptr), 0);
    EXPECT_TRUE(contains(last(), nameHdr("telecom/pb/luid/1A.vcf")));
    EXPECT_EQ(log.all.find("write name="), std::string::npos);

    std::string a = "BEGIN:VCARD\r\nN:Alpha\r\nEND:VCARD\r\n";
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, a + "BEGIN:VCARD\r\nN:Hal")));
    TextBuf item;
    int idx;
    ASSERT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 1), 1);
    MemBuf_clear(item.af);
    EXPECT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 0), ERR_PARSE);
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, a)));
    MemBuf_clear(item.af);
    ASSERT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 1), 1);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(item.text(), a);

    // Back to the standard build: the name is logged again.
    McClt_setVariant(clt, nullptr);
    peer.then(rsp(0xA0));
    src.set("BEGIN:VCARD\r\nN:B\r\nEND:VCARD\r\n");
    ASSERT_EQ(McClt_write4(clt, MCCLT_PB, "2", 0, src.af, nullptr, nullptr), 0);
    EXPECT_NE(log.all.find("write name=telecom/pb/luid/2.vcf\n"), std::string::npos);
}

// Whatever ended a listing with an error, every later step of it answers
// that error; told "the end", a caller would take the items it got for the
// whole store. A listing that ended normally stays at its end. A new listing
// starts afresh either way.
TEST_F(McScripted, AListingEndedByAnErrorAnswersItAtEveryLaterStep) {
    const std::string a = "BEGIN:VCARD\r\nN:Alpha\r\nEND:VCARD\r\n", b = "BEGIN:VCARD\r\nN:Beta\r\nEND:VCARD\r\n";
    struct Case {
        const char *what;
        std::vector<Bytes> answer; // the phone's packets for the GET
        size_t items;              // whole items handed out before the end
        int rc;                    // how the listing ends
    } cases[] = {
        {"the phone refuses the store", {rsp(0xC4)}, 0, ERR_NOTFOUND},
        {"the phone fails half-way", {rsp(0x90, hdrBytes(OBX_HI_BODY, a + "BEGIN:VC")), rsp(0xC3)}, 1, ERR_REFUSED},
        {"the object ends inside an item", {rsp(0xA0, hdrBytes(OBX_HI_EOB, a + "BEGIN:VCARD\r\nN:Be"))}, 1, ERR_PARSE},
        {"the object ends inside an END line", {rsp(0xA0, hdrBytes(OBX_HI_EOB, a + b.substr(0, 28)))}, 1, ERR_PARSE},
        {"the object ends inside a BEGIN line", {rsp(0xA0, hdrBytes(OBX_HI_EOB, a + "BEGIN:VC"))}, 1, ERR_PARSE},
        {"a complete store", {rsp(0x90, hdrBytes(OBX_HI_BODY, a)), rsp(0xA0, hdrBytes(OBX_HI_EOB, b))}, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const Bytes &p : c.answer) peer.then(p);
        TextBuf item;
        int idx = -1, r;
        size_t got = 0;
        for (int first = 1; (r = McClt_read2(clt, MCCLT_PB, &idx, item.af, first)) == 1; first = 0) ++got;
        EXPECT_EQ(got, c.items);
        EXPECT_EQ(r, c.rc);
        const size_t sent = peer.packets.size();
        for (int again = 0; again < 2; ++again) EXPECT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 0), c.rc);
        EXPECT_EQ(peer.packets.size(), sent) << "nothing asked of the phone";
        // Nor does a hand-over of the link bring it back.
        peer.then(rsp(0xA0));
        ASSERT_EQ(McClt_disc(clt), 0);
        peer.then(connRsp(0xA0, 255, connId(8)));
        ASSERT_EQ(McClt_conn(clt), 0);
        EXPECT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 0), c.rc);
        peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, b)));
        MemBuf_clear(item.af);
        ASSERT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 1), 1);
        EXPECT_EQ(item.text(), b);
        EXPECT_EQ(McClt_read2(clt, MCCLT_PB, &idx, item.af, 0), 0);
    }
}

TEST(McVar, BuildsAreFoundByNameWhateverTheCase) {
    EXPECT_EQ(McVar_get(nullptr), McVar_std());
    EXPECT_EQ(McVar_get(""), McVar_std());
    EXPECT_EQ(McVar_get("no such phone"), nullptr);
    ASSERT_NE(McVar_get("SiemensX65"), nullptr);
    EXPECT_EQ(McVar_get("SIEMENSX65"), McVar_get("SiemensX65"));
    EXPECT_EQ(McVar_std()->emailHomeBits, 0x1);
    EXPECT_EQ(McVar_get("SiemensX65")->emailHomeBits, 0x40);
}

TEST(McBounds, OversizeItemsAndLogsAreRefusedWithFull) {
    QelVos_useVirtualClock(0);
    LogCapture log;
    Peer peer;
    // Large packets keep the script short.
    McClt *clt = McClt_new(peer.sock, 0xFFF0, 0);
    peer.then(connRsp(0xA0, 255));
    ASSERT_EQ(McClt_conn(clt), 0);
    // A listing whose item never ends: cut at the item bound.
    std::string piece(60000, 'x');
    for (size_t at = 100; at < piece.size(); at += 100) piece[at - 2] = '\r', piece[at - 1] = '\n';
    int packets = MCCLT_ITEM_MAX / 60000 + 5;
    peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, "BEGIN:VCARD\r\n")));
    for (int i = 0; i < packets; ++i) peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, piece)));
    AbsFile *counter = AbsFileTest_new(0);
    int idx;
    EXPECT_EQ(McClt_read2(clt, MCCLT_PB, &idx, counter, 1), ERR_FULL);
    // The phone was told to stop, not read to the end.
    EXPECT_EQ(peer.packets.back().at(0), 0xFF);
    EXPECT_GE(peer.replies.size(), 2u);
    EXPECT_EQ(clt->obx->state, OBXCLT_READY);
    EXPECT_EQ(McClt_read2(clt, MCCLT_PB, &idx, counter, 0), ERR_FULL);
    // A change log past its bound the same way.
    peer.replies.clear();
    for (int i = 0; i < MCCLT_LOG_MAX / 60000 + 5; ++i) peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, piece)));
    AbsFileTest_reset(counter);
    EXPECT_EQ(McClt_getChangeLog(clt, MCCLT_PB, "1", counter), ERR_FULL);
    EXPECT_EQ(peer.packets.back().at(0), 0xFF);
    EXPECT_EQ(AbsFile_length(counter), MCCLT_LOG_MAX / 60000 * 60000);
    AbsFile_destroy(counter);
    McClt_delete(clt);
    QelVos_setClock(nullptr);
}

TEST_F(McScripted, BadStoresLuidsAndAnchorsAreRefusedBeforeAnythingIsSent) {
    TextBuf sink;
    StrBuf *ts = StrBuf_new(16);
    int cc, idx;
    std::string longLuid(60, 'A'), longAnchor(64, '1');
    size_t before = peer.packets.size();
    struct Case {
        const char *what;
        int r;
    } cases[] = {
        {"store 0", McClt_read2(clt, 0, &idx, sink.af, 1)},
        {"store 5", McClt_getCc(clt, 5, sink.af)},
        {"luid with /", McClt_read4(clt, MCCLT_PB, "../1", sink.af)},
        {"luid with \\", McClt_write4(clt, MCCLT_PB, "a\\b", 0, nullptr, &cc, ts)},
        {"luid with a control byte", McClt_clear4(clt, MCCLT_PB, "1\r\n2", 0, 0, &cc, ts)},
        {"empty luid", McClt_read4(clt, MCCLT_PB, "", sink.af)},
        {"luid past the PUT name", McClt_write4(clt, MCCLT_PB, longLuid.c_str(), 0, nullptr, &cc, ts)},
        {"anchor past the log name", McClt_getChangeLog(clt, MCCLT_PB, longAnchor.c_str(), sink.af)},
        {"anchor with /", McClt_getChangeLog(clt, MCCLT_PB, "1/../x", sink.af)},
        {"negative index", McClt_read3(clt, MCCLT_PB, -1, sink.af)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.r, ERR_ARG) << c.what;
    EXPECT_EQ(peer.packets.size(), before);
    StrBuf_delete(ts);
}

TEST_F(McScripted, TheChangeLogIsReadWithALongTimeOutAndTheOldOneRestored) {
    FakeSock_presetOpt(peer.fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, 2500);
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, "SN:1\r\nDID:1\r\n*\r\n")));
    TextBuf sink;
    ASSERT_EQ(McClt_getChangeLog(clt, MCCLT_PB, "42", sink.af), 0);
    EXPECT_EQ(sink.text(), "SN:1\r\nDID:1\r\n*\r\n");
    EXPECT_TRUE(contains(last(), nameHdr("telecom/pb/luid/42.log")));
    int32_t v = 0;
    FakeSock_optValue(peer.fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, &v);
    EXPECT_EQ(v, 2500);
    bool saw60000 = false;
    for (int i = 0; i < FakeSock_optCount(peer.fs); ++i) {
        const FakeSockOpt *o = FakeSock_optAt(peer.fs, i);
        if (o->set && o->opt == SOCKOPT_RXTIMEOUT && o->value == 60000) saw60000 = true;
    }
    EXPECT_TRUE(saw60000);
    // Restored on failure too.
    peer.then(rsp(0xC4));
    EXPECT_EQ(McClt_getChangeLog(clt, MCCLT_PB, "43", sink.af), ERR_NOTFOUND);
    FakeSock_optValue(peer.fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, &v);
    EXPECT_EQ(v, 2500);
    EXPECT_NE(log.all.find("modify rx-timeout back to 2500ms"), std::string::npos);
}

TEST_F(McOnSim, DeviceInformationAndWholeStore) {
    McDevInfo d;
    ASSERT_EQ(McClt_getDevInfo(clt, &d), 0);
    EXPECT_STREQ(d.manufacturer, "Korvane");
    EXPECT_STREQ(d.model, "IrMC phone");
    EXPECT_STREQ(d.serial, "351234567890125");
    EXPECT_STREQ(d.pbTypeRx, "VCARD2.1");
    std::vector<std::string> items = listing();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_NE(items[0].find("N:Lindqvist;Anna\r\n"), std::string::npos);
    EXPECT_NE(items[0].find("X-IRMC-LUID:1\r\n"), std::string::npos);
    EXPECT_NE(items[2].find("Jürgen"), std::string::npos);
    ASSERT_EQ(McClt_clear2(clt, MCCLT_PB), 0);
    EXPECT_EQ(listing().size(), 0u);
}

TEST_F(McOnSim, ItemsByIndex) {
    TextBuf item;
    ASSERT_EQ(McClt_read3(clt, MCCLT_PB, 1, item.af), 1);
    EXPECT_NE(item.text().find("N:Okafor;Chidi"), std::string::npos);
    TextBuf src;
    src.set("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Index;Seven\r\nEND:VCARD\r\n");
    ASSERT_EQ(McClt_write3(clt, MCCLT_PB, 7, src.af), 0);
    MemBuf_clear(item.af);
    ASSERT_EQ(McClt_read3(clt, MCCLT_PB, 7, item.af), 1);
    EXPECT_NE(item.text().find("N:Index;Seven"), std::string::npos);
    ASSERT_EQ(McClt_clear3(clt, MCCLT_PB, 7), 0);
    EXPECT_EQ(McClt_read3(clt, MCCLT_PB, 7, item.af), ERR_NOTFOUND);
    EXPECT_EQ(McClt_clear3(clt, MCCLT_PB, 7), ERR_NOTFOUND);
}

TEST_F(McOnSim, ItemsByLuidWithCountersAndTheChangeLog) {
    TextBuf cc0;
    ASSERT_EQ(McClt_getCc(clt, MCCLT_PB, cc0.af), 0);
    int base = atoi(cc0.text().c_str());
    StrBuf *luid = StrBuf_new(64), *ts = StrBuf_new(64);
    int cc = 0;
    TextBuf src;
    src.set("BEGIN:VCARD\r\nVERSION:2.1\r\nN:New;Person\r\nEND:VCARD\r\n");
    ASSERT_EQ(McClt_insert4(clt, MCCLT_PB, src.af, luid, &cc, ts), 0);
    std::string id = StrBuf_buf(luid);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(cc, base + 1);
    EXPECT_EQ(StrBuf_len(ts), 16);
    TextBuf item;
    ASSERT_EQ(McClt_read4(clt, MCCLT_PB, id.c_str(), item.af), 1);
    EXPECT_NE(item.text().find("N:New;Person"), std::string::npos);

    // The phone's user edits it: a write that names the older counter conflicts.
    control("irmc change pb " + id);
    src.set("BEGIN:VCARD\r\nVERSION:2.1\r\nN:New;Renamed\r\nEND:VCARD\r\n");
    EXPECT_EQ(McClt_write4(clt, MCCLT_PB, id.c_str(), base + 1, src.af, &cc, ts), ERR_CONFLICT);
    AbsFile_seek(src.af, 0, ABSFILE_SEEK_SET);
    ASSERT_EQ(McClt_write4(clt, MCCLT_PB, id.c_str(), base + 2, src.af, &cc, ts), 0);
    EXPECT_EQ(cc, base + 3);
    ASSERT_EQ(McClt_clear4(clt, MCCLT_PB, "2", 0, 0, &cc, ts), 0);
    EXPECT_EQ(cc, base + 4);
    EXPECT_EQ(McClt_read4(clt, MCCLT_PB, "2", item.af), ERR_NOTFOUND);

    TextBuf log;
    ASSERT_EQ(McClt_getChangeLog(clt, MCCLT_PB, std::to_string(base).c_str(), log.af), 0);
    std::string t = log.text();
    EXPECT_NE(t.find("SN:351234567890125\r\n"), std::string::npos);
    EXPECT_EQ(t.find("*\r\n"), std::string::npos);
    EXPECT_NE(t.find("M:" + std::to_string(base + 3) + ":"), std::string::npos);
    EXPECT_NE(t.find("D:" + std::to_string(base + 4) + ":"), std::string::npos);
    // An anchor older than the phone's log reaches gets "*".
    MemBuf_clear(log.af);
    ASSERT_EQ(McClt_getChangeLog(clt, MCCLT_PB, "0", log.af), 0);
    EXPECT_NE(log.text().find("*\r\n"), std::string::npos);
    StrBuf_delete(luid);
    StrBuf_delete(ts);
}

TEST_F(McOnSim, ThePhonesFaultsReachTheClientAsTheySendThem) {
    // An item without its LUID in the whole store.
    control("irmc noluid 2");
    std::vector<std::string> items = listing();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].find("X-IRMC-LUID"), std::string::npos);
    EXPECT_NE(items[2].find("X-IRMC-LUID:3"), std::string::npos);
    // Answers without LUID and change counter.
    control("irmc noids 1");
    StrBuf *luid = StrBuf_new(16), *ts = StrBuf_new(32);
    int cc = 99;
    TextBuf src;
    src.set("BEGIN:VCARD\r\nVERSION:2.1\r\nN:No;Ids\r\nEND:VCARD\r\n");
    ASSERT_EQ(McClt_insert4(clt, MCCLT_PB, src.af, luid, &cc, ts), 0);
    EXPECT_EQ(StrBuf_len(luid), 0);
    EXPECT_EQ(cc, -1);
    EXPECT_EQ(StrBuf_len(ts), 16);
    // Additions logged as "A" lines, and lines without a counter.
    control("irmc noids 0");
    control("irmc alines 1");
    TextBuf cc0, log;
    ASSERT_EQ(McClt_getCc(clt, MCCLT_PB, cc0.af), 0);
    std::string anchor = std::to_string(atoi(cc0.text().c_str()));
    src.set("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Added;Later\r\nEND:VCARD\r\n");
    ASSERT_EQ(McClt_insert4(clt, MCCLT_PB, src.af, luid, &cc, ts), 0);
    control("irmc nocc 1");
    ASSERT_EQ(McClt_getChangeLog(clt, MCCLT_PB, anchor.c_str(), log.af), 0);
    EXPECT_NE(log.text().find("\r\nA::" + std::string(StrBuf_buf(ts)) + ":" + StrBuf_buf(luid) + "\r\n"),
              std::string::npos)
        << log.text();
    // A log cut short: an anchor it no longer reaches gets "*".
    control("irmc logmax 1");
    control("irmc change pb 1");
    MemBuf_clear(log.af);
    ASSERT_EQ(McClt_getChangeLog(clt, MCCLT_PB, anchor.c_str(), log.af), 0);
    EXPECT_NE(log.text().find("\r\n*\r\n"), std::string::npos) << log.text();
    StrBuf_delete(luid);
    StrBuf_delete(ts);
}

namespace {
std::string hexOf(const std::string &text) {
    std::string hex;
    for (unsigned char ch : text) {
        char b[3];
        snprintf(b, sizeof b, "%02X", ch);
        hex += b;
    }
    return hex;
}
} // namespace

// Another user of the link between two steps of a listing (its own request,
// or the DISCONNECT and CONNECT of a hand-over): the listing goes on after
// the items already handed out. When the store changed meanwhile so that
// they are no longer where they were, the listing fails; it never ends early
// as if the store were done, and never hands an item out twice. A store
// without LUIDs may hold two equal cards: finding the last card handed out
// in its place is not enough.
TEST_F(McOnSim, AListingCutBetweenStepsGoesOnWhereItWas) {
    const std::string twin = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Twin;Ada\r\nTEL:+4930555\r\nEND:VCARD\r\n",
                      other = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Other;Bea\r\nTEL:+4930556\r\nEND:VCARD\r\n";
    // The first card, two equal ones and another, none carrying its LUID.
    const std::vector<std::string> twins = {"irmc delete pb 2",       "irmc delete pb 3",
                                            "irmc put pb - " + hexOf(twin), "irmc put pb - " + hexOf(twin),
                                            "irmc put pb - " + hexOf(other), "irmc noluids 1"};
    struct Case {
        const char *what;
        std::vector<std::string> store; // how the phone's user fills the store first
        size_t after;       // items handed out before the cut
        const char *change; // what the phone's user does meanwhile ("" nothing)
        bool handOver;      // DISCONNECT and CONNECT, else a request of another kind
        int rc;             // the listing's last result
        size_t gone;        // 1: the last card is missing from the listing
    } cases[] = {
        {"handed over after one item", {}, 1, "", true, 0, 0},
        {"handed over after two items", {}, 2, "", true, 0, 0},
        {"another request after one item", {}, 1, "", false, 0, 0},
        {"a card after the cut deleted", {}, 1, "irmc delete pb 3", true, 0, 1},
        {"the last card handed out deleted", {}, 1, "irmc delete pb 1", true, ERR_CONFLICT, 0},
        {"an earlier card deleted", {}, 2, "irmc delete pb 1", true, ERR_CONFLICT, 0},
        {"equal cards, nothing changed", twins, 2, "", true, 0, 0},
        {"equal cards, an earlier card deleted", twins, 2, "irmc delete pb 1", true, ERR_CONFLICT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimLink link("irmc-phone");
        for (const std::string &cmd : c.store) ASSERT_NE(link.control(cmd), "?") << cmd;
        McClt *mc = McClt_new(link.sock(), 0, 0);
        ASSERT_EQ(McClt_conn(mc), 0);
        TextBuf item;
        std::vector<std::string> whole, got;
        int idx = -1, r = 0;
        for (int first = 1; McClt_read2(mc, MCCLT_PB, &idx, item.af, first) == 1; first = 0) {
            whole.push_back(item.text());
            MemBuf_clear(item.af);
        }
        ASSERT_GT(whole.size(), c.after);
        for (int first = 1; got.size() < c.after; first = 0) {
            ASSERT_EQ(McClt_read2(mc, MCCLT_PB, &idx, item.af, first), 1);
            got.push_back(item.text());
            MemBuf_clear(item.af);
        }
        if (*c.change) { ASSERT_NE(link.control(c.change), "?"); }
        if (c.handOver) {
            ASSERT_EQ(McClt_disc(mc), 0);
            ASSERT_EQ(McClt_conn(mc), 0);
        } else {
            McDevInfo d;
            ASSERT_EQ(McClt_getDevInfo(mc, &d), 0);
        }
        while ((r = McClt_read2(mc, MCCLT_PB, &idx, item.af, 0)) == 1) {
            EXPECT_EQ(idx, (int)got.size());
            got.push_back(item.text());
            MemBuf_clear(item.af);
        }
        EXPECT_EQ(r, c.rc);
        size_t want = c.rc < 0 ? c.after : whole.size() - c.gone;
        EXPECT_EQ(got, std::vector<std::string>(whole.begin(), whole.begin() + want));
        McClt_delete(mc);
    }
}

// A phone sends its whole store as one object; one that ends inside an item
// (no END line for it) was cut short. The items before the cut are handed
// out, then the listing fails as a content error: ended there, the items
// after the cut would look deleted to whoever takes the listing as the store.
TEST_F(McOnSim, AStoreObjectEndingInsideAnItemFailsTheListing) {
    for (int i = 1; i <= 2; ++i) {
        std::string ev = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nDTSTART:2004051" + std::to_string(i) +
                         "T090000\r\nSUMMARY:Meeting " + std::to_string(i) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        control("irmc put cal - " + hexOf(ev));
    }
    struct Case {
        const char *what;
        int store;
        int cutIn;     // the item the object ends in (1: the first)
        size_t before; // whole items before the cut
    } cases[] = {
        {"a card in the middle", MCCLT_PB, 2, 1},
        {"the last card", MCCLT_PB, 3, 2},
        {"the first event", MCCLT_CAL, 1, 0},
        {"the last event", MCCLT_CAL, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        control("irmc cutin 0");
        const std::vector<std::string> whole = listing(nullptr, c.store);
        ASSERT_GT(whole.size(), c.before);
        control("irmc cutin " + std::to_string(c.cutIn));
        int rc = 1;
        EXPECT_EQ(listing(&rc, c.store), std::vector<std::string>(whole.begin(), whole.begin() + c.before));
        EXPECT_EQ(rc, ERR_PARSE);
        EXPECT_EQ(clt->obx->state, OBXCLT_READY);
    }
    EXPECT_NE(log.all.find("store listing ends inside an item"), std::string::npos);
}
