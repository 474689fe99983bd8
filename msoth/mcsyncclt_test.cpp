/*
 * Tests McSyncClt at three levels. First, McSyncClt_decodeLog is fed change-log texts straight
 * from a table. Then the SyncOnSim fixture runs the client against a simulated IrMC phone over a
 * socket pair, with a second object registered on the same ItfMng. Last, scripted OBEX peers over
 * a fake socket count CONNECT and DISCONNECT. Every sync test follows the client's call order:
 * setDataType, then open, then setAnchorType, before any anchor, log or item call. Buffers come
 * from Owned, and a LogCapture collects the log text that some tests search.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/obex/scriptpeer.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "msoth/mcsyncclt.h"
#include "platform/testing/fakesock.h"
#include "platform/testing/simlink.h"
#include "platform/testing/testbufs.h"

namespace {
// One decoded change record, cut down to the three fields the tests compare; operator== lets
// EXPECT_EQ compare whole vectors of them.
struct Rec {
    int action;
    std::string anchor, uid;
    bool operator==(const Rec &o) const { return action == o.action && anchor == o.anchor && uid == o.uid; }
};
// Lets gtest print a failing record as action/anchor/uid.
std::ostream &operator<<(std::ostream &os, const Rec &r) { return os << r.action << "/" << r.anchor << "/" << r.uid; }

// Splits the sink's bytes into fixed-size SyncChangeRec records. The modulo check flags a trailing
// partial record, and the loop stops at the last whole one.
std::vector<Rec> records(AbsFile *sink) {
    std::vector<Rec> out;
    const char *p = MemBuf_buf(sink);
    int n = MemBuf_len(sink);
    EXPECT_EQ(n % (int)sizeof(SyncChangeRec), 0);
    for (int i = 0; i + (int)sizeof(SyncChangeRec) <= n; i += sizeof(SyncChangeRec)) {
        SyncChangeRec r;
        memcpy(&r, p + i, sizeof r);
        out.push_back({r.action, r.anchor, r.uid});
    }
    return out;
}

// Fresh buffers for each case or test, freed together by the destructor. sink collects change
// records and item holds one item's text.
struct Owned {
    StrBuf *sn = StrBuf_new(16), *did = StrBuf_new(16), *a = StrBuf_new(16), *b = StrBuf_new(16);
    AbsFile *sink = MemBuf_new(64, 0), *item = MemBuf_new(256, 0);
    ~Owned() {
        StrBuf_delete(sn);
        StrBuf_delete(did);
        StrBuf_delete(a);
        StrBuf_delete(b);
        MemBuf_delete(sink);
        MemBuf_delete(item);
    }
};

// Builds a minimal vCard 2.1 with CRLF line ends whose N property is n.
std::string card(const std::string &n) { return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + n + "\r\nEND:VCARD\r\n"; }
} // namespace

// Each case runs on fresh buffers. Under counters, M gives action 1, H gives 2, D gives 3 and A
// gives 4, and an unknown line like X-OTHER is skipped. A header of "*" leaves SN and DID empty
// and Total-Records at -1, and Maximum-Records:0x10 reads as 16. A first line of "*" clears
// complete yet still lets the records through. An M line with an empty LUID gives no record.
TEST(McSyncCltLog, DecodesKeysChangeLinesAndIncompleteLogs) {
    // Header lines the decoder copies into sn, did, used and max.
    const std::string head = "SN:1234\r\nDID:7\r\nTotal-Records:3\r\nMaximum-Records:500\r\n";
    // 255 characters is too long for a LUID to be carried, so that line gives no record and
    // complete 0. Its 254-character substring still fits and gives a record.
    const std::string lng(255, 'L');
    struct Case {
        const char *what;
        std::string log;
        int anchorType;
        const char *sn, *did;
        int used, max, complete;
        std::vector<Rec> recs;
    } cases[] = {
        {"six lines under counters",
         head + "M:12::A1\r\nH:13::B2\r\n",
         1,
         "1234",
         "7",
         3,
         500,
         1,
         {{1, "12", "A1"}, {2, "13", "B2"}}},
        {"a first line of an asterisk",
         "*\r\n" + head + "M:12::A1\r\nH:13::B2\r\n",
         1,
         "1234",
         "7",
         3,
         500,
         0,
         {{1, "12", "A1"}, {2, "13", "B2"}}},
        {"time stamps: the whole stamp is the anchor",
         head + "M::20261215T012345:C3\r\n",
         2,
         "1234",
         "7",
         3,
         500,
         1,
         {{1, "20261215T012345", "C3"}}},
        {"asterisks, other case, LF ends, A and D lines",
         "sn:*\ndid:*\ntotal-records:*\nmaximum-records:0x10\n"
         "a:5:x:N1\nd:6:y:N2\nX-OTHER:1\nM:7:z:\n",
         1,
         "",
         "",
         -1,
         16,
         1,
         {{4, "5", "N1"}, {3, "6", "N2"}}},
        {"a LUID holding colons stays whole", head + "M:9:t:a:b:c\r\n", 1, "1234", "7", 3, 500, 1, {{1, "9", "a:b:c"}}},
        {"a LUID too long to carry: no record, log incomplete",
         head + "M:8::" + lng + "\r\nM:9::" + lng.substr(1) + "\r\n",
         1,
         "1234",
         "7",
         3,
         500,
         0,
         {{1, "9", lng.substr(1)}}},
        {"no counter in the line under counters",
         head + "M::20261215T000000Z:Q\r\n",
         1,
         "1234",
         "7",
         3,
         500,
         1,
         {{1, "", "Q"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Owned o;
        // Starting at 99 makes an output the decoder forgot to set show up as a mismatch.
        int max = 99, used = 99, complete = 99;
        ASSERT_EQ(McSyncClt_decodeLog(c.log.data(), (int)c.log.size(), c.anchorType, o.sn, o.did, &max, &used,
                                      &complete, o.sink),
                  0);
        EXPECT_STREQ(StrBuf_buf(o.sn), c.sn);
        EXPECT_STREQ(StrBuf_buf(o.did), c.did);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(complete, c.complete);
        EXPECT_EQ(records(o.sink), c.recs);
    }
}

namespace {
// A second object on the same link, as a plug-in's AT objects are.
struct OtherUser {
    // Counts how often the interface manager entered and left this object; id is its registration
    // with ItfMng.
    int enters = 0, leaves = 0;
    int id = -1;
    // The comma expression bumps the counter and returns 0, the success result ItfMng expects.
    static int enter(void *o) { return ++static_cast<OtherUser *>(o)->enters, 0; }
    static int leave(void *o) { return ++static_cast<OtherUser *>(o)->leaves, 0; }
};

// The simulated IrMC phone over a socket pair; the socket stays open.
struct SyncOnSim : ::testing::Test {
    // The simulated phone; control() drives its state from the test side.
    SimLink phone{"irmc-phone"};
    ItfMng *mng = ItfMng_new(4);
    McSyncClt *obj = nullptr;
    SyncClt *clt = nullptr;
    OtherUser other;
    Owned o;
    LogCapture log;
    void SetUp() override {
        // A virtual clock from 0 keeps timeouts independent of wall time.
        QelVos_useVirtualClock(0);
        ASSERT_NE(phone.sim, nullptr);
        // linkShared 1: the socket belongs to the SimLink and the client never opens or closes it;
        // OBEX sizes 200/200.
        obj = McSyncClt_new(nullptr, mng, phone.sock(), 1, 200, 200);
        clt = McSyncClt_toSyncClt(obj);
        // Registered after obj, so ItfMng_exec for other.id makes obj leave the link.
        other.id = ItfMng_reg(mng, &other, OtherUser::enter, OtherUser::leave);
    }
    // obj is deleted before the manager it registered with.
    void TearDown() override {
        McSyncClt_delete(obj);
        ItfMng_delete(mng);
        QelVos_setClock(nullptr);
    }
    // The simulator answers "?" to a control command it rejects.
    void control(const std::string &c) { ASSERT_NE(phone.control(c), "?") << c; }
    // Chooses the contacts store and counters as anchors, in the order the client requires.
    void openContacts() {
        ASSERT_EQ(clt->setDataType(clt, "vCard"), 0);
        ASSERT_EQ(clt->open(clt), 0);
        ASSERT_EQ(clt->setAnchorType(clt, SYNC_ANCH_CC), 0);
    }
    // The phone's current anchor, here its change counter.
    std::string anchor() {
        EXPECT_EQ(clt->getAnchor(clt, o.a), 0);
        return StrBuf_buf(o.a);
    }
    // The change log since a; complete in *complete.
    std::vector<Rec> changes(const std::string &a, int *complete) {
        MemBuf_clear(o.sink);
        int max, used;
        // max and used land in locals and are not checked here.
        EXPECT_EQ(clt->getChangeLog(clt, a.c_str(), o.sn, o.did, &max, &used, complete, o.sink), 0);
        return records(o.sink);
    }
    void setItem(const std::string &text) {
        MemBuf_clear(o.item);
        AbsFile_write(o.item, text.data(), (int)text.size());
    }
    // uid -> item text of a whole listing; rc the listing's last result.
    std::map<std::string, std::string> listing(int *rc = nullptr) {
        std::map<std::string, std::string> out;
        int r;
        // first is 1 only on the first call. The loop stops at the first result other than 1,
        // which is 0 at the end or an error, and that result goes to *rc.
        for (int first = 1; (r = clt->list(clt, o.b, o.item, first)) == 1; first = 0)
            out[StrBuf_buf(o.b)] = SyncClt_itemText(o.item);
        if (rc) *rc = r;
        return out;
    }
};
} // namespace

TEST_F(SyncOnSim, OpensTheChosenStoreAndReportsWhatThePhoneOffers) {
    // open needs a data type chosen first.
    EXPECT_EQ(clt->open(clt), ERR_ARG) << "no store chosen yet";
    struct {
        const char *type;
        int rc;
    } types[] = {{"vcard", 0}, {"VCALENDAR", 0},       {"Message", 0},
                 {"note", 0},  {"vTodo", ERR_NOTSUPP}, {"", ERR_NOTSUPP}};
    // Type names match without regard to case. The last accepted one is "note", which openContacts
    // then replaces with vCard.
    for (auto &t : types) EXPECT_EQ(clt->setDataType(clt, t.type), t.rc) << t.type;
    openContacts();
    EXPECT_EQ(clt->open(clt), 0) << "a second open is a no-op";
    SyncInfoLog info;
    ASSERT_EQ(clt->getInfoLog(clt, &info), 0);
    EXPECT_EQ(info.maxRecords, 500);
    EXPECT_EQ(info.usedRecords, 3);
    // SAT:CT offers both counters and time stamps.
    EXPECT_EQ(info.anchorTypes, SYNC_ANCH_CC | SYNC_ANCH_TS); // SAT:CT
    // 4 is no anchor type this client accepts.
    EXPECT_EQ(clt->setAnchorType(clt, 4), ERR_NOTSUPP);
    VcfFieldList *fields = nullptr;
    ASSERT_EQ(clt->getFieldInfo(clt, &fields), 0);
    ASSERT_NE(fields, nullptr);
    ASSERT_GE(fields->count, 2);
    // The second field row's maximum is 20.
    EXPECT_EQ(fields->rows[1].max[0], 20);
    SyncDevInfo dev;
    ASSERT_EQ(clt->getDevInfo(clt, &dev), 0);
    EXPECT_STREQ(dev.manufacture, "Korvane");
    EXPECT_STREQ(dev.model, "IrMC phone");
    EXPECT_STREQ(dev.sn, "351234567890125");
    // The counter "3" matches the three records the phone holds.
    EXPECT_EQ(anchor(), "3");

    // A slow sync: the log does not reach back to "0", the listing names every item.
    int complete = -1;
    // An empty log with complete 0 means a slow sync: the caller must compare every item.
    EXPECT_TRUE(changes("0", &complete).empty());
    EXPECT_EQ(complete, 0);
    // The device's serial number must not be written to the log.
    EXPECT_EQ(log.all.find("351234567890125"), std::string::npos) << "the serial never reaches the log";
    int rc;
    std::map<std::string, std::string> all = listing(&rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NE(all["2"].find("Okafor;Chidi"), std::string::npos);
    ASSERT_EQ(clt->close(clt), 0);
    // A second close still returns 0.
    EXPECT_EQ(clt->close(clt), 0);
    // Item calls after close fail with ERR_NOTOPEN.
    EXPECT_EQ(clt->read(clt, "1", o.item), ERR_NOTOPEN);

    // Another store: no field rows to hand out.
    ASSERT_EQ(clt->setDataType(clt, "vCalendar"), 0);
    ASSERT_EQ(clt->open(clt), 0);
    ASSERT_EQ(clt->getFieldInfo(clt, &fields), 0);
    // Field rows are handed out only for the contacts store; for the calendar the pointer is NULL.
    EXPECT_EQ(fields, nullptr);
}

TEST_F(SyncOnSim, FastSyncChangesBothWays) {
    openContacts();
    const std::string start = anchor();
    // Our side: insert, change, remove; each answer gives the phone's new counter.
    setItem(card("New;One"));
    // The item's position is at its end, yet insert still sends the whole item.
    AbsFile_seek(o.item, 0, ABSFILE_SEEK_END); // handed over at its end: still the whole item goes
    ASSERT_EQ(clt->insert(clt, o.item, o.b, o.a), 0);
    const std::string luid = StrBuf_buf(o.b);
    // The new LUID and the phone's new counter both come back from the insert answer.
    EXPECT_EQ(luid, "4");
    EXPECT_STREQ(StrBuf_buf(o.a), "4");
    ASSERT_EQ(clt->read(clt, luid.c_str(), o.item), 1);
    EXPECT_NE(SyncClt_itemText(o.item).find("N:New;One"), std::string::npos);
    setItem(card("New;Two"));
    // Writing with anchor 4, the item's last counter, succeeds: the counter goes to 5 and the LUID
    // stays the same.
    ASSERT_EQ(clt->write(clt, luid.c_str(), 4, o.item, o.a, o.b), 0);
    EXPECT_STREQ(StrBuf_buf(o.a), "5");
    EXPECT_EQ(StrBuf_buf(o.b), luid);
    // Removing item 1 with anchor 5 moves the counter to 6.
    ASSERT_EQ(clt->remove(clt, "1", 5, o.a), 0);
    EXPECT_STREQ(StrBuf_buf(o.a), "6");
    // Three records: the original three, plus one inserted, minus one removed.
    EXPECT_EQ(phone.control("irmc count pb"), "3");

    // A change made on the phone since the item's last counter: conflict.
    control("irmc change pb 2");
    setItem(card("Okafor;Chidi"));
    EXPECT_EQ(clt->write(clt, "2", 6, o.item, o.a, o.b), ERR_CONFLICT);
    EXPECT_EQ(clt->remove(clt, "2", 6, o.a), ERR_CONFLICT);

    // The phone's side: its log since our start anchor.
    control("irmc delete pb 3");
    int complete = -1;
    std::vector<Rec> got = changes(start, &complete);
    EXPECT_EQ(complete, 1);
    // Item 4 appears once, with counter 5 from the write, not a second time with 4 from the
    // insert. The remove gives action 2 and the phone's own delete gives action 3.
    std::vector<Rec> want = {{1, "5", "4"}, {2, "6", "1"}, {1, "7", "2"}, {3, "8", "3"}};
    EXPECT_EQ(got, want);
    EXPECT_STREQ(StrBuf_buf(o.did), "1");
    // A log asked for since the current anchor is empty but complete.
    EXPECT_TRUE(changes(anchor(), &complete).empty());
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(clt->read(clt, "3", o.item), ERR_NOTFOUND);
    // A LUID containing path characters is refused rather than sent to the phone.
    EXPECT_EQ(clt->read(clt, "../pb", o.item), ERR_ARG) << "a LUID is never a path";
}

TEST_F(SyncOnSim, ThePhonesFaults) {
    openContacts();
    const std::string start = anchor();
    // An item without its LUID cannot be synchronised: the listing passes
    // over it and hands out the others, but it is no complete listing.
    control("irmc noluid 2");
    int rc;
    std::map<std::string, std::string> all = listing(&rc);
    // The listing still hands out the other two items but ends in ERR_PARSE instead of 0.
    EXPECT_EQ(rc, ERR_PARSE);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(all.count("2"), 0u);
    EXPECT_NE(log.all.find("no X-IRMC-LUID in item"), std::string::npos);
    control("irmc noluid 0");

    // Answers without LUID and counter: an insert cannot be paired; a change has no new anchor.
    control("irmc noids 1");
    setItem(card("No;Ids"));
    // An insert whose LUID never comes back cannot be paired with its item.
    EXPECT_EQ(clt->insert(clt, o.item, o.b, o.a), ERR_NOREADBACK);
    // A stale value is put in the anchor first, so the check below proves that write cleared it.
    StrBuf_appendChars(o.a, "stale");
    setItem(card("Lindqvist;Anna"));
    ASSERT_EQ(clt->write(clt, "1", 0, o.item, o.a, o.b), 0);
    EXPECT_STREQ(StrBuf_buf(o.a), "") << "no counter in the answer: no anchor";
    control("irmc noids 0");

    // "A" lines and lines without counters.
    control("irmc alines 1");
    control("irmc nocc 1");
    setItem(card("Added;Item"));
    ASSERT_EQ(clt->insert(clt, o.item, o.b, o.a), 0);
    int complete = -1;
    std::vector<Rec> got = changes(start, &complete);
    EXPECT_EQ(complete, 1);
    ASSERT_FALSE(got.empty());
    // The insert shows up as SYNC_ACT_ADDED with an empty anchor and the LUID insert returned.
    EXPECT_EQ(got.back().action, SYNC_ACT_ADDED);
    EXPECT_EQ(got.back().anchor, "");
    EXPECT_EQ(got.back().uid, StrBuf_buf(o.b));
    control("irmc alines 0");
    control("irmc nocc 0");

    // A log that keeps one change no longer reaches the anchor: a full comparison is due.
    control("irmc logmax 1");
    control("irmc change pb 2");
    control("irmc change pb 3");
    changes(start, &complete);
    EXPECT_EQ(complete, 0);
}

// The calendar as the phone keeps it: each event carries its LUID inside
// the event, and the whole store is handed out event by event with it.
TEST_F(SyncOnSim, CalendarEventsAreListedWithTheirLuids) {
    // Each LUID the simulator assigned, mapped to the summary stored under it.
    std::map<std::string, std::string> put; // LUID -> summary
    for (int i = 1; i <= 5; ++i) {
        const std::string summary = "Meeting " + std::to_string(i);
        // The DTSTART day changes with i, so every event differs.
        const std::string text = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nDTSTART:2004051" +
                                 std::to_string(i) + "T090000\r\nSUMMARY:" + summary +
                                 "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        // The event travels in the control command as two hex digits per byte.
        std::string hex;
        for (unsigned char ch : text) {
            char b[3];
            snprintf(b, sizeof b, "%02X", ch);
            hex += b;
        }
        // The simulator answers with the new event's LUID, or "?" on refusal.
        std::string luid = phone.control("irmc put cal - " + hex);
        ASSERT_NE(luid, "?");
        put[luid] = summary;
    }
    ASSERT_EQ(clt->setDataType(clt, "vCalendar"), 0);
    ASSERT_EQ(clt->open(clt), 0);
    int rc = 1;
    std::map<std::string, std::string> all = listing(&rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(all.size(), put.size());
    for (auto &[luid, summary] : put)
        EXPECT_NE(all[luid].find("SUMMARY:" + summary + "\r\n"), std::string::npos) << luid;
    // Every calendar item carried its LUID, so nothing was passed over.
    EXPECT_EQ(log.all.find("no X-IRMC-LUID"), std::string::npos);
}

TEST_F(SyncOnSim, ItemOperationsTakeTheLinkBackFromOtherObjects) {
    openContacts();
    // The OBEX client underneath obj, checked directly for connection state.
    ObxClt *obx = McClt_getObx(obj->clt);
    // When the other object is entered, obj leaves the link and drops its OBEX connection.
    ASSERT_EQ(ItfMng_exec(mng, other.id), 0);
    EXPECT_EQ(ObxClt_isConnected(obx), 0) << "the client left the link to the other object";
    // The read takes the link back first, which makes the other object leave once.
    ASSERT_EQ(clt->read(clt, "1", o.item), 1);
    EXPECT_EQ(other.leaves, 1);
    EXPECT_NE(SyncClt_itemText(o.item).find("Lindqvist"), std::string::npos);
    ASSERT_EQ(ItfMng_exec(mng, other.id), 0);
    // anchor() takes the link back again after the second exec.
    EXPECT_EQ(anchor(), "3");
    ASSERT_EQ(clt->close(clt), 0);
    EXPECT_EQ(ObxClt_isConnected(obx), 0);
    EXPECT_EQ(ItfMng_exec(mng, other.id), 0);
    // One enter for each of the three exec calls.
    EXPECT_EQ(other.enters, 3);
}

TEST_F(SyncOnSim, ACutCableIsALinkFault) {
    openContacts();
    // Cuts the simulated line while the client is open.
    HandsetSim_hangUp(phone.sim);
    int complete;
    MemBuf_clear(o.sink);
    // max and used may be NULL. A cut line gives a link fault error and is logged.
    int r = clt->getChangeLog(clt, "3", o.sn, o.did, nullptr, nullptr, &complete, o.sink);
    EXPECT_TRUE(NetUtil_isFaultErr(r)) << r;
    EXPECT_NE(log.all.find("cannot get change-log"), std::string::npos);
    setItem(card("X;Y"));
    r = clt->insert(clt, o.item, o.b, o.a);
    // An item call over the dead link also reports a link fault.
    EXPECT_TRUE(NetUtil_isFaultErr(r)) << r;
}

TEST(McSyncCltScripted, LeavesAndRetakesTheLinkAndReadsTheCounter) {
    using namespace obxtest;
    QelVos_useVirtualClock(0);
    LogCapture log;
    Peer peer;
    ItfMng *mng = ItfMng_new(2);
    OtherUser other;
    other.id = ItfMng_reg(mng, &other, OtherUser::enter, OtherUser::leave);
    // linkShared 0: the client connects and disconnects the socket itself.
    McSyncClt *obj = McSyncClt_new(nullptr, mng, peer.sock, 0, 200, 200);
    SyncClt *clt = McSyncClt_toSyncClt(obj);
    const std::string info = "Total-Records:1\r\nMaximum-Records:10\r\nIEL:0x02\r\nSAT:TS\r\n";
    // 0xA0 is the OBEX success answer, here to CONNECT; next comes the store's info.log.
    peer.then(connRsp(0xA0, 255, connId(1)));
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, info)));
    ASSERT_EQ(clt->setDataType(clt, "Note"), 0);
    // open connects exactly once and reads the info.log.
    ASSERT_EQ(clt->open(clt), 0);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_CONNECT), 1);
    // SAT:TS offers only time stamps, so counters are refused.
    EXPECT_EQ(clt->setAnchorType(clt, SYNC_ANCH_CC), ERR_NOTSUPP);
    EXPECT_EQ(clt->setAnchorType(clt, SYNC_ANCH_TS), 0);

    // Another object takes the link: DISCONNECT and the socket released.
    peer.then(rsp(0xA0));
    ASSERT_EQ(ItfMng_exec(mng, other.id), 0);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_DISCONNECT), 1);

    Owned o;
    // The counter is read from the leading digits after spaces: "  77 trailing" gives 77. Bytes
    // without digits, or an empty body, give ERR_PARSE and leave the anchor empty.
    struct {
        std::string ccLog;
        int rc;
        const char *anchor;
    } counters[] = {
        {"12\r\n", 0, "12"},
        {"  77 trailing\r\n", 0, "77"},
        {"\x01\x02", ERR_PARSE, ""},
        {"", ERR_PARSE, ""},
    };
    bool first = true;
    for (auto &c : counters) {
        SCOPED_TRACE(c.ccLog);
        // Only the first getAnchor has to reconnect, because the link was taken away; later ones
        // reuse the connection.
        if (first) peer.then(connRsp(0xA0, 255, connId(2)));
        first = false;
        peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, c.ccLog)));
        // Cleared so that a value left from the previous case cannot pass the check.
        StrBuf_clear(o.a);
        EXPECT_EQ(clt->getAnchor(clt, o.a), c.rc);
        EXPECT_STREQ(StrBuf_buf(o.a), c.anchor);
    }
    // One CONNECT at open and one to take the link back.
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_CONNECT), 2) << "taken back once";
    EXPECT_EQ(other.leaves, 1);

    // Deleted while open: the phone's DISCONNECT fails, the link is released all the same.
    peer.then(rsp(0xD0));
    McSyncClt_delete(obj);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_DISCONNECT), 2);
    ItfMng_delete(mng);
    QelVos_setClock(nullptr);
}

TEST(McSyncCltScripted, AStoreWithoutLevelsTwoOrFourIsRefusedAndReleased) {
    using namespace obxtest;
    QelVos_useVirtualClock(0);
    LogCapture log;
    Peer peer;
    // No interface manager, so no other object can take the link.
    McSyncClt *obj = McSyncClt_new(nullptr, nullptr, peer.sock, 0, 200, 200);
    SyncClt *clt = McSyncClt_toSyncClt(obj);
    peer.then(connRsp(0xA0, 255, connId(1)));
    // This info.log names no level the client accepts.
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, "IEL:0x01\r\nSAT:CT\r\n")));
    // The answer to the DISCONNECT sent while refusing the store.
    peer.then(rsp(0xA0));
    ASSERT_EQ(clt->setDataType(clt, "vCard"), 0);
    // open fails with ERR_NOTSUPP and disconnects what it connected.
    EXPECT_EQ(clt->open(clt), ERR_NOTSUPP);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_DISCONNECT), 1);
    // The open state is checked before the buffer, so a NULL buffer is never touched.
    EXPECT_EQ(clt->getAnchor(clt, nullptr), ERR_NOTOPEN);
    McSyncClt_delete(obj);
    // Nothing is open, so delete sends no second DISCONNECT.
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_DISCONNECT), 1);
    QelVos_setClock(nullptr);
}
