#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "pim/common/dbutil.h"
#include "platform/db/qeldb.h"
#include "base/stdout.h"
#include "msoth/vcard.h"
#include "sync/engine/testing/syncrig.h"
#include "base/vcardname.h"
#include "pim/common/vcfitems.h"
#include "sync/phoneclient/heldname.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/phoneclient/testing/disksyncs.h"
#include "sync/phoneclient/testing/fakestore.h"

namespace {

const int kAddOnly = MSOP_INSERT | MSOP_READ | MSOP_LIST | MSOP_DELETE;
const int kInPlace = MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE;

std::string card(const std::string &name, const std::string &tel = "", const std::string &extra = "") {
    std::string s = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + name + "\r\n";
    if (!tel.empty()) s += "TEL:" + tel + "\r\n";
    return s + extra + "END:VCARD\r\n";
}

struct Text {
    StrBuf *sb = StrBuf_new(SYNC_TEXT_SIZE);
    ~Text() { StrBuf_delete(sb); }
    std::string str() const { return StrBuf_buf(sb) ? StrBuf_buf(sb) : ""; }
};

struct Item {
    AbsFile *af = MemBuf_new(256, 0);
    Item() = default;
    explicit Item(const std::string &text) {
        AbsFile_write(af, text.data(), static_cast<int>(text.size()));
        AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    }
    ~Item() { MemBuf_delete(af); }
    std::string str() const { return std::string(MemBuf_buf(af), static_cast<size_t>(MemBuf_len(af))); }
};

using Change = std::tuple<int, std::string, std::string>; // action, anchor, uid

class PhoneCltTest : public ::testing::Test, public SyncRig {
public:
    void SetUp() override {
        ASSERT_TRUE(startRig("phoneclt", false));
        store = FakeStore_sim(20);
    }
    void TearDown() override {
        drop();
        stopRig();
    }

    void make(const std::string &sn = "35 1234-5678 9") {
        drop();
        SyncDevInfo dev{};
        strcpy(dev.manufacture, "SAMSUNG");
        strcpy(dev.model, "SGH-E700");
        strncpy(dev.sn, sn.c_str(), sizeof dev.sn - 1);
        clt = QelSyncClt_new(store->itf(), &dev);
        ASSERT_NE(clt, nullptr);
    }
    int open() {
        if (!clt) make();
        int r = clt->setDataType(clt, "vCard");
        return r < 0 ? r : clt->open(clt);
    }
    void reopen() {
        ASSERT_EQ(clt->close(clt), 0);
        ASSERT_EQ(open(), 0);
    }
    void drop() {
        if (clt) QelSyncClt_delete(clt);
        clt = nullptr;
    }

    std::vector<Change> changes(const std::string &since, int *complete = nullptr, std::string *did = nullptr,
                                std::string *sn = nullptr) {
        Text snb, didb;
        Item sink;
        int cpl = -1, mx = 0, used = 0;
        EXPECT_EQ(clt->getChangeLog(clt, since.c_str(), snb.sb, didb.sb, &mx, &used, &cpl, sink.af), 0);
        if (complete) *complete = cpl;
        if (did) *did = didb.str();
        if (sn) *sn = snb.str();
        std::vector<Change> out;
        std::string bytes = sink.str();
        EXPECT_EQ(bytes.size() % sizeof(SyncChangeRec), 0u);
        for (size_t off = 0; off + sizeof(SyncChangeRec) <= bytes.size(); off += sizeof(SyncChangeRec)) {
            SyncChangeRec rec;
            memcpy(&rec, bytes.data() + off, sizeof rec);
            out.emplace_back(rec.action, rec.anchor, rec.uid);
        }
        return out;
    }
    std::string anchor() {
        Text a;
        EXPECT_EQ(clt->getAnchor(clt, a.sb), 0);
        return a.str();
    }
    // The snapshot's rows (index, content) straight from the database.
    std::vector<std::pair<int, std::string>> snapshot(const std::string &table = "vCard35123456789Snp") {
        QelDb db;
        EXPECT_EQ(db.open(GetPlugDbPath(), QELDB_READONLY), 0);
        QelDbStmt st(db, "SELECT Idx, Content FROM " + QelDb_quoteIdent(table) + " ORDER BY Idx");
        std::vector<std::pair<int, std::string>> rows;
        while (st.step() == 1) {
            int len = 0;
            const void *p = st.colBlobPtr(1, &len);
            rows.emplace_back(static_cast<int>(st.colInt(0)), std::string(static_cast<const char *>(p), len));
        }
        return rows;
    }

    std::unique_ptr<FakeStore> store;
    SyncClt *clt = nullptr;
};

// ---- creation and the interface block ----

TEST_F(PhoneCltTest, NewRefusesWhatCannotServe) {
    SyncDevInfo dev{};
    strcpy(dev.sn, "1");
    EXPECT_EQ(QelSyncClt_new(nullptr, &dev), nullptr);
    EXPECT_EQ(QelSyncClt_new(store->itf(), nullptr), nullptr);
    EXPECT_TRUE(logged("QelSyncPlug:\tQelSyncClt_new: Wrong Parameters\n"));
    store->setOpBits(MSOP_WRITE | MSOP_DELETE); // neither reads nor lists
    EXPECT_EQ(QelSyncClt_new(store->itf(), &dev), nullptr);
    store->setOpBits(MSOP_LIST | MSOP_WRITE);
    store->failOn(SOP_GETOPSUPP, 1, ERR_NOTSUPP);
    EXPECT_EQ(QelSyncClt_new(store->itf(), &dev), nullptr);
    // A store that lists without announcing single reads (a GSM phonebook) serves.
    SyncClt *c = QelSyncClt_new(store->itf(), &dev);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->setNullItemTemplate, nullptr);
    EXPECT_EQ(c->chooseFolders, nullptr);
    EXPECT_NE(c->clear, nullptr);
    EXPECT_TRUE(logged("QelSyncClt_new:\t Itf : "));
    QelSyncClt_delete(c);
}

TEST_F(PhoneCltTest, EverySlotRefusesAForeignHandle) {
    make();
    SyncClt foreign = *clt;
    uint32_t junk = 0x12345678;
    foreign.impl = &junk;
    SyncClt *f = &foreign;
    Text t;
    Item it;
    SyncInfoLog info;
    SyncDevInfo dev;
    VcfFieldList *fl = nullptr;
    const int results[] = {clt->open(f),
                           clt->close(f),
                           clt->setDataType(f, "vCard"),
                           clt->setAnchorType(f, 1),
                           clt->getInfoLog(f, &info),
                           clt->getChangeLog(f, "0", t.sb, t.sb, nullptr, nullptr, nullptr, it.af),
                           clt->getAnchor(f, t.sb),
                           clt->getDevInfo(f, &dev),
                           clt->list(f, t.sb, it.af, 1),
                           clt->clear(f),
                           clt->read(f, "1", it.af),
                           clt->write(f, "1", 0, it.af, t.sb, t.sb),
                           clt->remove(f, "1", 0, t.sb),
                           clt->insert(f, it.af, t.sb, t.sb),
                           clt->setProgressCallback(f, nullptr, nullptr),
                           clt->getFieldInfo(f, &fl),
                           QelSyncClt_setParam(f, nullptr),
                           QelSyncClt_setParam(nullptr, nullptr)};
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) EXPECT_EQ(results[i], ERR_BADTAG) << "slot " << i;
    QelSyncClt_delete(f); // ignored
    QelSyncClt_delete(nullptr);
    EXPECT_EQ(store->calls(SOP_LISTBEG) + store->calls(SOP_DELALL), 0);
}

TEST_F(PhoneCltTest, DataTypeAnchorTypeAndFieldList) {
    make();
    VcfFieldList *fl = nullptr;
    EXPECT_EQ(clt->getFieldInfo(clt, &fl), ERR_NOTOPEN);
    EXPECT_EQ(clt->open(clt), ERR_ARG); // no data type yet
    EXPECT_EQ(clt->setDataType(clt, "vCalendar"), ERR_NOTSUPP);
    EXPECT_EQ(clt->getFieldInfo(clt, &fl), ERR_NOTOPEN);
    EXPECT_EQ(clt->setDataType(clt, "VCARD"), 0);
    ASSERT_EQ(clt->getFieldInfo(clt, &fl), 0);
    ASSERT_EQ(fl->count, 2);
    EXPECT_EQ(fl->rows[1].type, VCARD_TEL);
    EXPECT_EQ(clt->setAnchorType(clt, SYNC_ANCH_CC), 0);
    EXPECT_EQ(clt->setAnchorType(clt, SYNC_ANCH_TS), ERR_NOTSUPP);
    store->put(3, card("A", "1"));
    SyncInfoLog info{};
    EXPECT_EQ(clt->getInfoLog(clt, &info), 0);
    EXPECT_EQ(info.maxRecords, 20);
    EXPECT_EQ(info.usedRecords, 1);
    EXPECT_EQ(info.anchorTypes, SYNC_ANCH_CC);
    SyncDevInfo dev{};
    EXPECT_EQ(clt->getDevInfo(clt, &dev), 0);
    EXPECT_STREQ(dev.sn, "35123456789");
    EXPECT_STREQ(dev.model, "SGH-E700");
}

TEST(QelSyncCltSerial, BlanksAndHyphensBetweenCharactersGo) {
    const std::pair<const char *, const char *> cases[] = {
        {"35 1234-5678 9", "35123456789"},
        {"35 - 12\t34", "351234"},
        {"123-", "123-"},
        {"123 ", "123 "},
        {"123 -", "123-"},
        {" 12", "12"},
        {"--", "-"},
        {"", ""},
        {"AB-CD- ", "ABCD- "},
    };
    char out[SYNC_TEXT_SIZE];
    for (const auto &c : cases) {
        QelSyncClt_normSerial(c.first, out);
        EXPECT_STREQ(out, c.second) << "'" << c.first << "'";
    }
    std::string longer(300, '7');
    QelSyncClt_normSerial(longer.c_str(), out);
    EXPECT_EQ(strlen(out), 254u);
}

// ---- the change log ----

TEST_F(PhoneCltTest, FirstOpenLogsEveryItemAndMakesAnIdentity) {
    store->put(1, card("Anna", "+4930"));
    store->put(4, card("Bob", "030"));
    std::vector<int> progress;
    make();
    clt->setProgressCallback(clt, &progress, [](void *u, int v) { static_cast<std::vector<int> *>(u)->push_back(v); });
    ASSERT_EQ(open(), 0);
    int complete = -1;
    std::string did, sn;
    EXPECT_EQ(changes("0", &complete, &did, &sn), (std::vector<Change>{{1, "1", "1"}, {1, "2", "4"}}));
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(sn, "35123456789");
    ASSERT_EQ(did.size(), 18u); // yyyymmddThhmmss00Z
    EXPECT_EQ(did[8], 'T');
    EXPECT_EQ(did.substr(15), "00Z");
    EXPECT_EQ(did.find_first_not_of("0123456789T0Z"), std::string::npos);
    EXPECT_EQ(anchor(), "2");
    EXPECT_EQ(progress, (std::vector<int>{2, -1, -1, -1, -1, -1}));
    EXPECT_EQ(snapshot().size(), 2u);

    // Nothing changed: nothing new, and the identity stays.
    reopen();
    std::string did2;
    EXPECT_TRUE(changes("2", &complete, &did2).empty());
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(did2, did);
}

TEST_F(PhoneCltTest, RefreshLogsChangesAdditionsAndDeletionsOnly) {
    store->put(1, card("Anna", "+4930"));
    store->put(2, card("Bob", "030"));
    store->put(3, card("Carl", "040"));
    ASSERT_EQ(open(), 0);
    const std::string a = anchor();
    store->put(2, card("Bob", "031"));  // changed
    store->erase(3);                    // deleted
    store->put(7, card("Dora", "050")); // added
    reopen();
    EXPECT_EQ(changes(a), (std::vector<Change>{{1, "4", "2"}, {1, "5", "7"}, {2, "6", "3"}}));
    auto snap = snapshot();
    ASSERT_EQ(snap.size(), 3u);
    EXPECT_EQ(snap[1], std::make_pair(2, card("Bob", "031")));
    EXPECT_EQ(snap[2].first, 7);
    // The items listed are the snapshot of this open.
    Text uid;
    Item it;
    std::vector<std::string> uids;
    for (int first = 1; clt->list(clt, uid.sb, it.af, first) == 1; first = 0) uids.push_back(uid.str());
    EXPECT_EQ(uids, (std::vector<std::string>{"1", "2", "7"}));
    Item r;
    EXPECT_EQ(clt->read(clt, "7", r.af), 0);
    EXPECT_EQ(r.str(), card("Dora", "050"));
    EXPECT_EQ(clt->read(clt, "3", r.af), ERR_ARG); // gone
    EXPECT_EQ(clt->read(clt, "-1", r.af), ERR_ARG);
    EXPECT_EQ(clt->read(clt, "99", r.af), ERR_ARG); // outside the store
    EXPECT_EQ(clt->read(clt, "2x", r.af), ERR_ARG);
}

// A phone gives a new entry the place of one its user deleted. An entry
// that names another person and holds none of the old one's numbers is the
// old one's deletion and a new item, handed out under one anchor (so the
// engine keeps both); one that keeps the name or a number is an edit. So is
// any entry where the log's last word was a deletion.
TEST_F(PhoneCltTest, APlaceGivenToAnotherPersonIsADeletionAndAnAddition) {
    struct Case {
        const char *what;
        std::string now;          // at place 2 at the next open ("": erased, then the open after)
        std::string after;        // at place 2 at the open after that
        std::vector<Change> want; // anchors counted from the last open before
    };
    const std::string paul = card("Paul Schmidt", "+49170100");
    const Case cases[] = {
        {"another person", card("Eva Braun", "+49171777"), "", {{2, "1", "2"}, {1, "1", "2"}}},
        {"the same name, a new number", card("Paul Schmidt", "+49170111"), "", {{1, "1", "2"}}},
        {"a new name, the same number", card("Paula Meyer", "+49170100"), "", {{1, "1", "2"}}},
        {"the same name in capitals, a new number", card("PAUL SCHMIDT", "+49170111"), "", {{1, "1", "2"}}},
        {"erased, another person at the open after", "", card("Eva Braun", "+49171777"),
         {{2, "1", "2"}, {2, "2", "2"}, {1, "2", "2"}}},
        {"erased, the same person again at the open after", "", paul, {{2, "1", "2"}, {2, "2", "2"}, {1, "2", "2"}}},
    };
    for (const Case &c : cases) {
        store = FakeStore_sim(20);
        make("SN" + std::to_string(&c - cases));
        store->put(1, card("Anna Adams", "+4930111"));
        store->put(2, paul);
        ASSERT_EQ(open(), 0);
        const long long base = atoll(anchor().c_str());
        if (c.now.empty())
            store->erase(2);
        else
            store->put(2, c.now);
        reopen();
        if (!c.after.empty()) {
            store->put(2, c.after);
            reopen();
        }
        std::vector<Change> want;
        for (const Change &w : c.want)
            want.emplace_back(std::get<0>(w), std::to_string(base + atoll(std::get<1>(w).c_str())), std::get<2>(w));
        EXPECT_EQ(changes(std::to_string(base)), want) << c.what;
        const std::string settled = anchor();
        reopen();
        EXPECT_TRUE(changes(settled).empty()) << c.what;
    }
}

TEST_F(PhoneCltTest, OnlyTheNewestHundredChangesAreKept) {
    ASSERT_EQ(open(), 0);
    for (int round = 0; round < 15; ++round) {
        for (int i = 1; i <= 10; ++i) store->put(i, card("P" + std::to_string(i), std::to_string(round * 100 + i)));
        reopen();
    }
    EXPECT_EQ(anchor(), "150");
    int complete = -1;
    // The oldest kept is 51: 50 leaves no gap, 49 does. What was kept is
    // handed out all the same, marked incomplete.
    EXPECT_EQ(changes("49", &complete).size(), 100u);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(changes("0", &complete).size(), 100u);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(changes("120", &complete).size(), 30u);
    EXPECT_EQ(complete, 1);
    auto all = changes("50", &complete);
    EXPECT_EQ(complete, 1);
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(std::get<1>(all.front()), "51");
    EXPECT_EQ(std::get<1>(all.back()), "150");
    EXPECT_TRUE(changes("150", &complete).empty());
    EXPECT_EQ(complete, 1);
    changes("151", &complete); // an anchor this log never gave
    EXPECT_EQ(complete, 0);
}

TEST_F(PhoneCltTest, EmptyLogIsCompleteOnlyFromZero) {
    ASSERT_EQ(open(), 0);
    int complete = -1;
    EXPECT_TRUE(changes("0", &complete).empty());
    EXPECT_EQ(complete, 1);
    changes("3", &complete);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(anchor(), "0");
}

// Anchors come back from the engine's store: one this log never gave out is
// refused whole, never read as the number it starts with (which would hand
// out a wrong slice of the log as complete).
TEST_F(PhoneCltTest, AnchorsThisLogNeverGaveOutAreRefused) {
    ASSERT_EQ(open(), 0);
    for (int i = 1; i <= 3; ++i) store->put(i, card("P" + std::to_string(i), std::to_string(i)));
    reopen();
    ASSERT_EQ(anchor(), "3");
    const struct {
        const char *since;
        int rc;
    } cases[] = {{"1x", ERR_ARG}, {"abc", ERR_ARG}, {"-1", ERR_ARG}, {" 1", ERR_ARG},
                 {"+1", ERR_ARG}, {"99999999999999999999", ERR_RANGE}, {"1", ERR_OK}};
    for (const auto &c : cases) {
        Text snb, didb;
        Item sink;
        int cpl = -1;
        EXPECT_EQ(clt->getChangeLog(clt, c.since, snb.sb, didb.sb, nullptr, nullptr, &cpl, sink.af), c.rc) << c.since;
        EXPECT_EQ(sink.str().size(), c.rc == ERR_OK ? 2 * sizeof(SyncChangeRec) : 0u) << c.since;
    }
}

// A listing that does not reach its end must not turn the unseen items into
// deletions; the next complete listing finds everything as it was.
TEST_F(PhoneCltTest, ListingCutShortIsAnErrorNotDeletions) {
    for (int i = 1; i <= 6; ++i) store->put(i, card("P" + std::to_string(i), std::to_string(i) + "00"));
    ASSERT_EQ(open(), 0);
    const std::string a = anchor();
    struct Case {
        const char *what;
        std::function<void(FakeStore &)> fault;
        int rc;
    };
    const Case cases[] = {
        {"the link drops between items", [](FakeStore &s) { s.failOn(SOP_LISTBEG, 4, ERR_ENDED); }, ERR_ENDED},
        {"the link drops inside an item", [](FakeStore &s) { s.failOn(SOP_LISTREAD, 3, ERR_TIMEOUT); }, ERR_TIMEOUT},
        {"the listing stops short of the used count", [](FakeStore &s) { s.endListingAfter(3); }, ERR_LINKLOST},
        {"the first listing call fails", [](FakeStore &s) { s.failOn(SOP_LISTBEG, 1, ERR_CLOSED); }, ERR_CLOSED},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(clt->close(clt), 0);
        c.fault(*store);
        EXPECT_EQ(open(), c.rc) << c.what;
        store->clearFailures();
        store->endListingAfter(-1);
        EXPECT_EQ(snapshot().size(), 6u) << c.what;
        ASSERT_EQ(open(), 0);
        EXPECT_TRUE(changes(a).empty()) << c.what;
    }
    EXPECT_TRUE(logged("QelSyncPlug:\tUpdate ChangeLog Failed, RetCode -5\n"));
    EXPECT_TRUE(logged("QelSyncClt:\tUpdateChangeLog, List Failed\n"));
}

TEST_F(PhoneCltTest, OpenFailuresLeaveTheClientClosed) {
    make();
    ASSERT_EQ(clt->setDataType(clt, "vCard"), 0);
    store->failOn(SOP_GETROWINFO, 1, ERR_TIMEOUT);
    EXPECT_EQ(clt->open(clt), ERR_TIMEOUT);
    EXPECT_TRUE(logged("QelSyncPlug:\tGetRowInfo Failed\n"));
    store->failOn(SOP_GETEXTINFO, 1, ERR_NOLINK);
    EXPECT_EQ(clt->open(clt), ERR_NOLINK);
    EXPECT_TRUE(logged("QelSyncClt:\tUpdateChangeLog, GetExtInfo Failed\n"));
    Text uid;
    Item it;
    EXPECT_EQ(clt->list(clt, uid.sb, it.af, 1), 0);
    EXPECT_EQ(clt->open(clt), 0);
    EXPECT_EQ(clt->open(clt), 0);
    EXPECT_TRUE(logged("QelSyncClt:\tAlreay Opened\n"));
}

// ---- writing to the phone ----

TEST_F(PhoneCltTest, WriteSendsTheMergedCardAndKeepsWhatThePhoneStored) {
    store->put(2, card("Bob", "030"));
    ASSERT_EQ(open(), 0);
    Item pc(card("Bob;Builder", "0301", "TEL;WORK:0302\r\nEMAIL:b@b.de\r\n"));
    Text na, nu;
    ASSERT_EQ(clt->write(clt, "2", 7, pc.af, na.sb, nu.sb), 0);
    EXPECT_EQ(nu.str(), "2");
    EXPECT_EQ(na.str(), anchor());
    ASSERT_EQ(store->stored().size(), 1u);
    // Only the fields the phone offers went out; it kept its own rendering.
    EXPECT_EQ(store->text(2), FakeStore_simRender(card("Bob;Builder;;;", "0301")));
    EXPECT_EQ(snapshot().back(), std::make_pair(2, store->text(2)));
    EXPECT_EQ(changes("1"), (std::vector<Change>{{1, "2", "2"}}));
    // The next open sees no change of its own making.
    const std::string a = anchor();
    reopen();
    EXPECT_TRUE(changes(a).empty());
}

TEST_F(PhoneCltTest, RefusedWritesAreNeitherStoredNorLogged) {
    store->put(2, card("Bob", "030"));
    ASSERT_EQ(open(), 0);
    const std::string a = anchor();
    std::string big = card("Bob", "0301", "NOTE:" + std::string(3000, 'x') + "\r\n");
    store->setFields({FakeStore_field(VCARD_N), FakeStore_field(VCARD_TEL), FakeStore_field(VCARD_NOTE)});
    ASSERT_EQ(clt->close(clt), 0);
    ASSERT_EQ(open(), 0);
    struct Case {
        const char *what;
        std::function<void(FakeStore &)> fault;
        int rc;
        int writeEnds;
    };
    const Case cases[] = {
        {"the phone takes only part of the item", [](FakeStore &s) { s.refuseWriteAfter(600); }, ERR_SHORTWRITE, 0},
        {"the phone refuses a piece", [](FakeStore &s) { s.failOn(SOP_WRITE, 2, ERR_ARG); }, ERR_ARG, 0},
        {"the link drops in a piece", [](FakeStore &s) { s.failOn(SOP_WRITE, 1, ERR_ENDED); }, ERR_ENDED, 0},
        {"the phone refuses to store it", [](FakeStore &s) { s.failOn(SOP_WRITEEND, 1, ERR_REFUSED); }, ERR_REFUSED, 1},
        {"the phone refuses to begin", [](FakeStore &s) { s.failOn(SOP_WRITEBEG, 1, ERR_REFUSED); }, ERR_REFUSED, 0},
    };
    for (const Case &c : cases) {
        store->resetCalls();
        c.fault(*store);
        Item pc(big);
        Text na, nu;
        EXPECT_EQ(clt->write(clt, "2", 0, pc.af, na.sb, nu.sb), c.rc) << c.what;
        EXPECT_EQ(store->calls(SOP_WRITEEND), c.writeEnds) << c.what;
        EXPECT_TRUE(store->stored().empty()) << c.what;
        EXPECT_EQ(store->text(2), card("Bob", "030")) << c.what;
        EXPECT_EQ(anchor(), a) << c.what;
        store->clearFailures();
        store->refuseWriteAfter(-1);
    }
    EXPECT_EQ(snapshot(), (std::vector<std::pair<int, std::string>>{{2, card("Bob", "030")}}));
    // Indexes outside the store or no index at all never reach the phone.
    store->resetCalls();
    Item pc(card("X", "1"));
    Text na, nu;
    for (const char *uid : {"-1", "0", "21", "", "abc"}) {
        EXPECT_EQ(clt->write(clt, uid, 0, pc.af, na.sb, nu.sb), ERR_ARG) << uid;
        EXPECT_EQ(clt->remove(clt, uid, 0, na.sb), ERR_ARG) << uid;
    }
    EXPECT_EQ(store->calls(SOP_WRITEBEG) + store->calls(SOP_DEL), 0);
}

TEST_F(PhoneCltTest, AnItemThatCannotBeReadBackStandsAsSent) {
    store->setOpBits(MSOP_WRITE | MSOP_LIST | MSOP_DELETE);
    store->setRender([](const std::string &s) { return "kept: " + s; });
    ASSERT_EQ(open(), 0);
    Item pc(card("Eve", "0401"));
    Text na, nu;
    ASSERT_EQ(clt->insert(clt, pc.af, nu.sb, na.sb), 0);
    EXPECT_EQ(nu.str(), "1");
    EXPECT_EQ(store->calls(SOP_READBEG), 1);
    EXPECT_EQ(snapshot().back(), std::make_pair(1, card("Eve;;;;", "0401")));
}

// Inserts are paired with the index the phone says it used, not with the
// free place guessed before writing.
TEST_F(PhoneCltTest, InsertIsPairedWithTheIndexThePhoneUsed) {
    struct Case {
        const char *what;
        int bits;
        int insertAt;
        bool tells;
        int rc;
        std::string uid;
    };
    const Case cases[] = {
        {"a store that replaces only: the free place is written", MSOP_WRITE | MSOP_READ | MSOP_LIST, -1, false, 0,
         "3"},
        {"the phone chose another place and tells it", MSOP_INSERT | MSOP_READ | MSOP_LIST, 9, true, 0, "9"},
        {"the phone used the guessed place without telling", MSOP_INSERT | MSOP_READ | MSOP_LIST, -1, false, 0, "3"},
        {"the phone put it elsewhere without telling", MSOP_INSERT | MSOP_READ | MSOP_LIST, 9, false, ERR_NOREADBACK,
         ""},
        {"the phone tells a place outside the store", MSOP_INSERT | MSOP_READ | MSOP_LIST, 40, true, ERR_RANGE, ""},
    };
    for (const Case &c : cases) {
        store = std::make_unique<FakeStore>(20, 1, c.bits);
        store->setFields({FakeStore_field(VCARD_N), FakeStore_field(VCARD_TEL)});
        store->put(1, card("A", "11"));
        store->put(2, card("B", "22"));
        store->setInsertAt(c.insertAt);
        store->setTellsIndex(c.tells);
        make("SN" + std::to_string(&c - cases));
        ASSERT_EQ(open(), 0);
        const std::string a = anchor();
        Item pc(card("New", "0555"));
        Text na, nu;
        EXPECT_EQ(clt->insert(clt, pc.af, nu.sb, na.sb), c.rc) << c.what;
        EXPECT_EQ(nu.str(), c.uid) << c.what;
        if (c.rc == 0) {
            EXPECT_TRUE(store->has(std::stoi(c.uid))) << c.what;
            EXPECT_EQ(changes(a), (std::vector<Change>{{1, na.str(), c.uid}})) << c.what;
            // Listed with its own index in this session too.
            Text uid;
            Item it;
            std::vector<std::string> uids;
            for (int first = 1; clt->list(clt, uid.sb, it.af, first) == 1; first = 0) uids.push_back(uid.str());
            EXPECT_EQ(uids.back(), c.uid) << c.what;
        } else {
            EXPECT_TRUE(changes(a).empty()) << c.what;
        }
    }
}

TEST_F(PhoneCltTest, InsertOnAFullStoreIsRefused) {
    store = std::make_unique<FakeStore>(3);
    for (int i = 1; i <= 3; ++i) store->put(i, card("P" + std::to_string(i), "1" + std::to_string(i)));
    ASSERT_EQ(open(), 0);
    Item pc(card("New", "0555"));
    Text na, nu;
    EXPECT_EQ(clt->insert(clt, pc.af, nu.sb, na.sb), ERR_REFUSED);
    EXPECT_EQ(store->calls(SOP_WRITEBEG), 0);
}

// An index whose deletion the engine has not heard of yet must not name a
// new item in the same run: the deletion would be taken for the new item's.
TEST_F(PhoneCltTest, InsertPassesOverPlacesFreedLately) {
    store = std::make_unique<FakeStore>(4);
    store->setFields({FakeStore_field(VCARD_N), FakeStore_field(VCARD_TEL)});
    for (int i = 1; i <= 3; ++i) store->put(i, card("P" + std::to_string(i), "1" + std::to_string(i)));
    ASSERT_EQ(open(), 0);
    store->erase(2);
    reopen();
    Item pc(card("New", "0555"));
    Text na, nu;
    ASSERT_EQ(clt->insert(clt, pc.af, nu.sb, na.sb), 0);
    EXPECT_EQ(nu.str(), "4");
    ASSERT_EQ(clt->insert(clt, pc.af, nu.sb, na.sb), 0); // no other place left
    EXPECT_EQ(nu.str(), "2");
}

// A store that can only add (a phone memory with typed numbers): a change
// goes in as a new entry first and the old entry goes after, so a link lost
// in between leaves the contact twice rather than not at all.
TEST_F(PhoneCltTest, ChangeOnAnAddOnlyStoreAddsBeforeItRemoves) {
    store = std::make_unique<FakeStore>(4, 1, MSOP_INSERT | MSOP_READ | MSOP_LIST | MSOP_DELETE);
    store->setFields({FakeStore_field(VCARD_N), FakeStore_field(VCARD_TEL)});
    store->put(1, card("A", "11"));
    store->put(2, card("B", "22"));
    ASSERT_EQ(open(), 0);
    const std::string a = anchor();
    Item pc(card("B", "23"));
    Text na, nu;
    ASSERT_EQ(clt->write(clt, "2", 0, pc.af, na.sb, nu.sb), 0);
    EXPECT_EQ(nu.str(), "3");
    EXPECT_EQ(na.str(), anchor());
    EXPECT_FALSE(store->has(2));
    EXPECT_EQ(changes(a), (std::vector<Change>{{1, "3", "3"}, {2, "4", "2"}}));

    store->failOn(SOP_DEL, 1, ERR_ENDED);
    Item pc2(card("A", "12"));
    EXPECT_EQ(clt->write(clt, "1", 0, pc2.af, na.sb, nu.sb), ERR_ENDED);
    EXPECT_TRUE(store->has(1));
    EXPECT_TRUE(store->has(2)); // the new version, in the first free place
    EXPECT_NE(store->text(2).find("12"), std::string::npos);

    // Full: room has to be made first.
    store->put(4, card("D", "44"));
    ASSERT_EQ(clt->close(clt), 0);
    ASSERT_EQ(open(), 0);
    Item pc3(card("D", "45"));
    ASSERT_EQ(clt->write(clt, "4", 0, pc3.af, na.sb, nu.sb), 0);
    EXPECT_EQ(nu.str(), "4");
    EXPECT_NE(store->text(4).find("45"), std::string::npos);
}

// A write takes no disk sync of its own: what it logs ahead and records
// once the phone has it survives the host being killed, and a power cut
// that takes it leaves the item for the refresh and the engine's synced
// record of what it sent. The anchor handed out afterwards covers rows that
// are on the disk: one sync for all the writes before it, none when nothing
// was written since.
TEST_F(PhoneCltTest, WritesTakeNoSyncAndTheAnchorHandedOutIsOnTheDisk) {
    const struct {
        const char *what;
        int bits;
        bool insert;
    } rows[] = {
        {"inserted", kAddOnly, true},
        {"replaced in place", kInPlace, false},
        {"replaced by adding and removing", kAddOnly, false},
    };
    const int kWrites = 30;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        store = std::make_unique<FakeStore>(2 * kWrites + 1, 1, r.bits);
        store->setFields({FakeStore_field(VCARD_N), FakeStore_field(VCARD_TEL)});
        if (!r.insert)
            for (int i = 1; i <= kWrites; ++i) store->put(i, card("P" + std::to_string(i), std::to_string(100 + i)));
        make("SN" + std::to_string(&r - rows));
        ASSERT_EQ(open(), 0);
        Text first;
        ASSERT_EQ(clt->getAnchor(clt, first.sb), 0);
        const long start = DiskSyncs_count();
        std::string last;
        for (int i = 1; i <= kWrites; ++i) {
            Item pc(card("P" + std::to_string(i), std::to_string(200 + i)));
            Text na, nu;
            const int rc = r.insert ? clt->insert(clt, pc.af, nu.sb, na.sb)
                                    : clt->write(clt, std::to_string(i).c_str(), 0, pc.af, na.sb, nu.sb);
            ASSERT_EQ(rc, 0) << i;
            last = na.str();
        }
        EXPECT_EQ(DiskSyncs_count() - start, 0) << "writes synced one by one";
        EXPECT_EQ(store->stored().size(), static_cast<size_t>(kWrites));
        Text anchor, again;
        ASSERT_EQ(clt->getAnchor(clt, anchor.sb), 0);
        EXPECT_EQ(anchor.str(), last);
        EXPECT_EQ(DiskSyncs_count() - start, 1) << "the anchor's rows are on the disk by one sync";
        ASSERT_EQ(clt->getAnchor(clt, again.sb), 0);
        EXPECT_EQ(DiskSyncs_count() - start, 1) << "nothing written since";
    }
}

// The link is lost (or the host dies) once the phone was given an item:
// whether it took it, and where, the next open tells from the places the
// write could go to. The write's change was logged before the phone got the
// item, so it comes before whatever the phone's user did meanwhile (here:
// edited the entry at 1), and names where the item is; a write the phone
// did not take leaves no change.
TEST_F(PhoneCltTest, AWriteCutOffIsSettledWhereThePhoneHasItByTheNextOpen) {
    struct Case {
        const char *what;
        int bits;
        const char *uid; // written; empty: inserted
        int tookAt;      // where the phone has the new item after the cut, -1 nowhere
        bool loseLog;    // the change log is lost before the next open
        std::vector<std::string> want;
        std::string there = ""; // what the phone then holds at tookAt ("": what was sent)
    };
    // The phone's user emptied place 2 before this session: the client asks
    // for 4, a phone choosing for itself takes its first free place, 2.
    // What the phone's user made of the landed item meanwhile: nothing, a
    // new number, or (on a place the write may have gone to) another
    // person's entry of their own. An edit after the write is a change of
    // its own, after the write's; another person's entry is no landing.
    const std::string sent = card("New", "0555"), renumbered = card("New", "0556"), eva = card("Eva", "0777");
    const Case cases[] = {
        {"added where the phone chose", kAddOnly, "", 2, false, {"2", "1"}},
        {"added where the client asked", kAddOnly, "", 4, false, {"4", "1"}},
        {"not added", kAddOnly, "", -1, false, {"1"}},
        {"replaced in place", kInPlace, "3", 3, false, {"3", "1"}},
        {"not replaced", kInPlace, "3", -1, false, {"1"}},
        {"added, then the log was lost", kAddOnly, "", 2, true, {"1", "2"}},
        {"added, then its number edited", kAddOnly, "", 2, false, {"2", "2", "1"}, renumbered},
        {"replaced in place, then its number edited", kInPlace, "3", 3, false, {"3", "3", "1"}, renumbered},
        {"not added, another person's entry where it might be", kAddOnly, "", 2, false, {"1", "2", "2"}, eva},
    };
    for (const Case &c : cases) {
        store = std::make_unique<FakeStore>(20, 1, c.bits);
        store->setFields({FakeStore_field(VCARD_N), FakeStore_field(VCARD_TEL)});
        for (int i = 1; i <= 3; ++i) store->put(i, card("P" + std::to_string(i), "1" + std::to_string(i)));
        const std::string sn = "SN" + std::to_string(&c - cases);
        make(sn);
        ASSERT_EQ(open(), 0);
        store->erase(2);
        reopen();
        const std::string a = anchor();
        store->failOn(SOP_WRITEEND, 1, ERR_TIMEOUT);
        Item pc(sent);
        Text na, nu;
        const int rc = *c.uid ? clt->write(clt, c.uid, 0, pc.af, na.sb, nu.sb) : clt->insert(clt, pc.af, nu.sb, na.sb);
        EXPECT_EQ(rc, ERR_TIMEOUT) << c.what;
        const std::string there = c.there.empty() ? sent : c.there;
        if (c.tookAt >= 0) store->put(c.tookAt, there);
        store->put(1, card("P1", "12"));
        drop(); // as the host killed with the link
        if (c.loseLog) {
            QelDb db;
            ASSERT_EQ(db.open(GetPlugDbPath()), 0);
            ASSERT_EQ(db.exec("DROP TABLE \"vCard" + sn + "Mod\""), 0);
        }
        make(sn);
        ASSERT_EQ(open(), 0);
        std::vector<std::string> uids;
        for (const Change &ch : changes(c.loseLog ? "0" : a)) uids.push_back(std::get<2>(ch));
        EXPECT_EQ(uids, c.want) << c.what;
        if (c.tookAt >= 0) {
            Item r;
            EXPECT_EQ(clt->read(clt, std::to_string(c.tookAt).c_str(), r.af), 0) << c.what;
            EXPECT_EQ(r.str(), there) << c.what;
        }
        // Settled once: the open after has nothing more to tell.
        const std::string settled = anchor();
        reopen();
        EXPECT_TRUE(changes(settled).empty()) << c.what;
    }
}

// A phone that keeps a name as one text, given name first, and cuts it at
// 18 characters (the Samsung E700's SIM): the text it gives back reads as a
// family name alone.
std::string oneTextRender(const std::string &text) {
    std::string n, tel;
    for (const VcfItem &it : VcfItems_ofText(text)) {
        if (it.type == VCARD_N && n.empty()) n = it.text;
        if (it.type == VCARD_TEL && tel.empty()) tel = it.text;
    }
    VcardName name;
    VcardName_clear(&name);
    VcardName_dec(&name, n.c_str());
    char shown[sizeof name];
    VcardName_fmt(&name, shown, sizeof shown, " ", 0);
    return card(std::string(shown).substr(0, 18), tel);
}

// The name fields the client wrote come back while the phone holds the text
// they became; a text its user changed, or typed, reads as the phone keeps
// it. What the client remembers lives in its database beside the snapshot,
// goes with the entry, and outlives the client and a write cut off.
TEST_F(PhoneCltTest, NameFieldsWrittenAsOneTextComeBackWhileThePhoneHoldsIt) {
    store->setRender(oneTextRender);
    store->put(1, card("Mueller Hans", "0301")); // typed on the phone
    ASSERT_EQ(open(), 0);
    auto nameAt = [&](int index) {
        Item it;
        EXPECT_EQ(clt->read(clt, std::to_string(index).c_str(), it.af), 0) << index;
        return HeldName_of(it.str());
    };
    auto listed = [&]() {
        std::map<int, std::string> out;
        Text uid;
        Item it;
        for (int first = 1; clt->list(clt, uid.sb, it.af, first) == 1; first = 0)
            out[atoi(uid.str().c_str())] = HeldName_of(it.str());
        return out;
    };
    auto remembered = [&]() {
        QelDb db;
        EXPECT_EQ(db.open(GetPlugDbPath(), QELDB_READONLY), 0);
        QelDbStmt st(db, "SELECT Idx FROM \"vCard35123456789Nam\" ORDER BY Idx");
        std::vector<int> idx;
        while (st.step() == 1) idx.push_back(static_cast<int>(st.colInt(0)));
        return idx;
    };
    Text na, nu;
    for (const char *n : {"Schmidt;Paul", "Schmidt-Meyer;Annabelle", "Weber;Dan"}) {
        Item pc(card(n, "0555"));
        ASSERT_EQ(clt->insert(clt, pc.af, nu.sb, na.sb), 0) << n;
    }
    EXPECT_EQ(store->text(2), card("Paul Schmidt", "0555"));
    EXPECT_EQ(store->text(3), card("Annabelle Schmidt-", "0555"));
    const std::map<int, std::string> written = {
        {1, "Mueller Hans"}, {2, "Schmidt;Paul;;;"}, {3, "Schmidt-Meyer;Annabelle;;;"}, {4, "Weber;Dan;;;"}};
    EXPECT_EQ(listed(), written);
    EXPECT_EQ(nameAt(2), "Schmidt;Paul;;;");
    // Written in place again, with the phone's own text: nothing to remember.
    Item typed(card("Mueller Hans", "0302"));
    ASSERT_EQ(clt->write(clt, "1", 0, typed.af, na.sb, nu.sb), 0);
    EXPECT_EQ(remembered(), (std::vector<int>{2, 3, 4}));

    // A new client on the same database, after the phone's user edited one
    // entry's number, another's name text, and deleted the third.
    drop();
    store->put(2, card("Paul Schmidt", "0556"));
    store->put(3, card("Anna Schmidt", "0555"));
    store->erase(4);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(listed(), (std::map<int, std::string>{{1, "Mueller Hans"}, {2, "Schmidt;Paul;;;"}, {3, "Anna Schmidt"}}));
    EXPECT_EQ(remembered(), (std::vector<int>{2}));
    // The text written before, typed again, is the user's now.
    store->put(3, card("Annabelle Schmidt-", "0555"));
    reopen();
    EXPECT_EQ(nameAt(3), "Annabelle Schmidt-");

    // A write the phone took as the link was cut: the next open finds it
    // where it landed, with the fields sent.
    store->failOn(SOP_WRITEEND, 1, ERR_TIMEOUT);
    Item pc(card("Novak;Jan", "0777"));
    EXPECT_EQ(clt->write(clt, "3", 0, pc.af, na.sb, nu.sb), ERR_TIMEOUT);
    store->put(3, oneTextRender(pc.str()));
    drop();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(nameAt(3), "Novak;Jan;;;");
    EXPECT_EQ(remembered(), (std::vector<int>{2, 3}));

    // Removed entries take their names along; a client's file from before
    // (no table of names) reads every text as the phone keeps it.
    ASSERT_EQ(clt->remove(clt, "2", 0, na.sb), 0);
    EXPECT_EQ(remembered(), (std::vector<int>{3}));
    drop();
    {
        QelDb db;
        ASSERT_EQ(db.open(GetPlugDbPath()), 0);
        ASSERT_EQ(db.exec("DROP TABLE \"vCard35123456789Nam\""), 0);
    }
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(nameAt(3), "Jan Novak");
    ASSERT_EQ(clt->clear(clt), 0);
    EXPECT_TRUE(remembered().empty());
}

TEST_F(PhoneCltTest, WriteWithoutAnyWayToStoreIsRefused) {
    store->setOpBits(MSOP_READ | MSOP_LIST | MSOP_DELETE);
    store->put(1, card("A", "11"));
    ASSERT_EQ(open(), 0);
    Item pc(card("A", "12"));
    Text na, nu;
    EXPECT_EQ(clt->write(clt, "1", 0, pc.af, na.sb, nu.sb), ERR_NOTSUPP);
    EXPECT_EQ(clt->insert(clt, pc.af, nu.sb, na.sb), ERR_NOTSUPP);
    EXPECT_TRUE(logged("QelSyncClt:\tWrite Not Supported, Operation Supported : 28"));
    EXPECT_TRUE(logged("QelSyncClt:\tInsert Not Supported. Operation Supported: 28\n"));
}

TEST_F(PhoneCltTest, RemoveLogsADeletionAndSkipsWhatThePhoneDoesNotHold) {
    store->put(1, card("A", "11"));
    store->put(2, card("B", "22"));
    ASSERT_EQ(open(), 0);
    Text na;
    EXPECT_EQ(clt->remove(clt, "5", 0, na.sb), 0); // not on the phone: nothing to do
    EXPECT_EQ(store->calls(SOP_DEL), 0);
    EXPECT_EQ(na.str(), "2");
    store->failOn(SOP_DEL, 1, ERR_TIMEOUT);
    EXPECT_EQ(clt->remove(clt, "2", 0, na.sb), ERR_TIMEOUT);
    EXPECT_EQ(snapshot().size(), 2u);
    ASSERT_EQ(clt->remove(clt, "2", 0, na.sb), 0);
    EXPECT_EQ(na.str(), "3");
    EXPECT_FALSE(store->has(2));
    EXPECT_EQ(changes("2"), (std::vector<Change>{{2, "3", "2"}}));
    EXPECT_EQ(snapshot().size(), 1u);
    EXPECT_EQ(clt->remove(clt, "2", 0, na.sb), 0); // again: nothing left to do
    EXPECT_EQ(store->calls(SOP_DEL), 2);
}

TEST_F(PhoneCltTest, ClearDeletesEverythingAndLogsIt) {
    store->put(1, card("A", "11"));
    store->put(5, card("B", "22"));
    ASSERT_EQ(open(), 0);
    store->setOpBits(MSOP_WRITE | MSOP_READ | MSOP_LIST);
    make();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(clt->clear(clt), ERR_NOTSUPP);
    store->setOpBits(MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELALL);
    make();
    ASSERT_EQ(open(), 0);
    store->failOn(SOP_DELALL, 1, ERR_REFUSED);
    EXPECT_EQ(clt->clear(clt), ERR_REFUSED);
    EXPECT_EQ(snapshot().size(), 2u);
    ASSERT_EQ(clt->clear(clt), 0);
    EXPECT_TRUE(store->items().empty());
    EXPECT_TRUE(snapshot().empty());
    EXPECT_EQ(changes("2"), (std::vector<Change>{{2, "3", "1"}, {2, "4", "5"}}));
    Text uid;
    Item it;
    EXPECT_EQ(clt->list(clt, uid.sb, it.af, 1), 0);
}

// ---- items handed in and out ----

TEST_F(PhoneCltTest, ItemsHandedInReplaceTheListingAndComeOutAtClose) {
    make();
    std::vector<std::unique_ptr<Item>> in, out;
    std::vector<AbsFile *> inp, outp;
    for (int i = 0; i < 20; ++i) {
        in.push_back(
            std::make_unique<Item>(i == 0 || i == 6 ? card("P" + std::to_string(i), "9" + std::to_string(i)) : ""));
        out.push_back(std::make_unique<Item>());
        inp.push_back(in.back()->af);
        outp.push_back(out.back()->af);
    }
    inp[3] = nullptr; // a null entry is a free slot too
    QelSyncCltParam p{inp.data(), outp.data()};
    EXPECT_EQ(QelSyncClt_setParam(clt, nullptr), ERR_ARG);
    ASSERT_EQ(QelSyncClt_setParam(clt, &p), 0);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(store->calls(SOP_LISTBEG), 0);
    EXPECT_EQ(changes("0"), (std::vector<Change>{{1, "1", "1"}, {1, "2", "7"}}));
    Item pc(card("New", "0555"));
    Text na, nu;
    ASSERT_EQ(clt->insert(clt, pc.af, nu.sb, na.sb), 0);
    EXPECT_EQ(nu.str(), "2");
    ASSERT_EQ(clt->close(clt), 0);
    EXPECT_EQ(out[0]->str(), card("P0", "90"));
    EXPECT_EQ(out[6]->str(), card("P6", "96"));
    EXPECT_EQ(out[1]->str(), store->text(2));
    EXPECT_EQ(out[2]->str(), "");
}

// A store whose cards carry their X-IRMC-LUID may number them anew each
// time it is loaded (an IrMC phonebook in a new plug-in life): the client's
// ids stay with the cards, and reach each card where the store holds it now.
TEST_F(PhoneCltTest, CardsWithLuidsKeepTheirIdsWhenTheStoreNumbersThemAnew) {
    auto luidCard = [](const std::string &name, const std::string &tel, const std::string &luid) {
        return card(name, tel, "X-IRMC-LUID:" + luid + "\r\n");
    };
    // What a new plug-in life lists: the cards numbered from the first index.
    auto relist = [this](const std::vector<std::string> &cards) {
        for (int i = 1; i <= store->capacity(); ++i) store->erase(i);
        for (size_t i = 0; i < cards.size(); ++i) store->put(static_cast<int>(i) + 1, cards[i]);
    };
    const std::string anna = luidCard("Anna", "01", "A1"), bob = luidCard("Bob", "02", "B2"),
                      carl = luidCard("Carl", "03", "C3");
    relist({anna, bob, carl});
    ASSERT_EQ(open(), 0);
    std::string a = anchor();
    relist({bob, carl}); // Anna deleted on the phone
    reopen();
    EXPECT_EQ(changes(a), (std::vector<Change>{{2, "4", "1"}})) << "Anna's deletion, nothing else";
    Item r;
    ASSERT_EQ(clt->read(clt, "3", r.af), 0);
    EXPECT_EQ(r.str(), carl);

    // Carl's id reaches Carl at the store's index 2; Bob's removal index 1.
    Item pc(card("Carl", "033"));
    Text na, nu;
    ASSERT_EQ(clt->write(clt, "3", 0, pc.af, na.sb, nu.sb), 0);
    EXPECT_EQ(nu.str(), "3");
    EXPECT_NE(store->text(2).find("TEL:033"), std::string::npos);
    EXPECT_EQ(store->text(1), bob);
    ASSERT_EQ(clt->remove(clt, "2", 0, na.sb), 0);
    EXPECT_FALSE(store->has(1));
    ASSERT_TRUE(store->has(2));

    // A card added by the client, which the store keeps as sent: its LUID is
    // seen only when a later listing shows it.
    Item dora(card("Dora", "04"));
    ASSERT_EQ(clt->insert(clt, dora.af, nu.sb, na.sb), 0);
    const std::string doraId = nu.str();
    ASSERT_TRUE(store->has(1));
    std::string kept = store->text(1), withId = kept;
    withId.insert(withId.find("END:VCARD"), "X-IRMC-LUID:D4\r\n");
    const std::string carlNow = store->text(2);
    a = anchor();
    relist({carlNow, withId});
    reopen();
    EXPECT_TRUE(changes(a).empty()) << "the same two cards";
    Text uid;
    Item it;
    std::map<std::string, std::string> listed;
    for (int first = 1; clt->list(clt, uid.sb, it.af, first) == 1; first = 0) listed[uid.str()] = it.str();
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{"3", carlNow}, {doraId, withId}}));
}

// ---- the database ----

// The serial is outside text inside table names: whatever it holds stays a
// name and never becomes part of a statement.
TEST_F(PhoneCltTest, SerialIsQuotedInTableNames) {
    store->put(1, card("A", "11"));
    const std::string sn = "x\"; DROP TABLE DIDDB; --";
    make(sn);
    ASSERT_EQ(open(), 0);
    Item pc(card("B", "22"));
    Text na, nu;
    ASSERT_EQ(clt->insert(clt, pc.af, nu.sb, na.sb), 0);
    std::string did;
    EXPECT_EQ(changes("0", nullptr, &did).size(), 2u);
    EXPECT_FALSE(did.empty());
    char norm[SYNC_TEXT_SIZE];
    QelSyncClt_normSerial(sn.c_str(), norm);
    EXPECT_EQ(snapshot(std::string("vCard") + norm + "Snp").size(), 2u);
    QelDb db;
    ASSERT_EQ(db.open(GetPlugDbPath(), QELDB_READONLY), 0);
    EXPECT_TRUE(db.tableExists("DIDDB"));
    EXPECT_TRUE(db.tableExists(std::string("vCard") + norm + "Mod"));
}

TEST_F(PhoneCltTest, TwoStoresOfOnePhoneKeepTheirOwnLogs) {
    store->put(1, card("Sim", "11"));
    make("354321012345678 SM");
    ASSERT_EQ(open(), 0);
    FakeStore me(50);
    me.put(3, card("Mem", "33"));
    me.put(4, card("Mem2", "44"));
    SyncDevInfo dev{};
    strcpy(dev.sn, "354321012345678 ME");
    SyncClt *c2 = QelSyncClt_new(me.itf(), &dev);
    ASSERT_NE(c2, nullptr);
    ASSERT_EQ(c2->setDataType(c2, "vCard"), 0);
    ASSERT_EQ(c2->open(c2), 0);
    EXPECT_EQ(changes("0").size(), 1u);
    Text a;
    EXPECT_EQ(c2->getAnchor(c2, a.sb), 0);
    EXPECT_EQ(a.str(), "2");
    c2->close(c2);
    QelSyncClt_delete(c2);
}

// A new change log comes with a new identity; a log whose identity row went
// missing gets one too, rather than failing every change-log read.
TEST_F(PhoneCltTest, NewLogNewIdentity) {
    store->put(1, card("A", "11"));
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(clt->close(clt), 0);
    {
        QelDb db;
        ASSERT_EQ(db.open(GetPlugDbPath()), 0);
        ASSERT_EQ(db.exec("UPDATE DIDDB SET DID = 'old'"), 0);
    }
    ASSERT_EQ(open(), 0);
    std::string did;
    changes("0", nullptr, &did);
    EXPECT_EQ(did, "old");
    ASSERT_EQ(clt->close(clt), 0);
    {
        QelDb db;
        ASSERT_EQ(db.open(GetPlugDbPath()), 0);
        ASSERT_EQ(db.exec("DROP TABLE \"vCard35123456789Mod\""), 0);
    }
    ASSERT_EQ(open(), 0);
    changes("0", nullptr, &did);
    EXPECT_NE(did, "old");
    EXPECT_EQ(anchor(), "0"); // the snapshot still holds the item unchanged
    ASSERT_EQ(clt->close(clt), 0);
    {
        QelDb db;
        ASSERT_EQ(db.open(GetPlugDbPath()), 0);
        ASSERT_EQ(db.exec("DELETE FROM DIDDB"), 0);
    }
    ASSERT_EQ(open(), 0);
    changes("0", nullptr, &did);
    EXPECT_FALSE(did.empty());
}

TEST_F(PhoneCltTest, DeleteCompactsTheDatabase) {
    store->put(1, card("A", "11"));
    ASSERT_EQ(open(), 0);
    drop();
    EXPECT_TRUE(logged("Pack OK!!!!\n"));
}

// ---- the plug-in ----

TEST(QelSyncCltPlugin, ExportsOnlyItsThreeEntryPoints) {
    const std::string path = std::string(QEL_BIN_DIR) + "/libQelSyncClt.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_NE(dlsym(h, "QelSyncClt_new"), nullptr);
    EXPECT_NE(dlsym(h, "QelSyncClt_setParam"), nullptr);
    EXPECT_NE(dlsym(h, "QelSyncClt_delete"), nullptr);
    // dlsym also searches the libraries the plug-in needs (the record helpers
    // are Bedrock's): a name counts as exported only when the plug-in's own
    // file defines it.
    auto ownSymbol = [&](const char *name) -> void * {
        void *sym = dlsym(h, name);
        Dl_info info{};
        if (!sym || !dladdr(sym, &info) || !info.dli_fname) return sym;
        return std::string(info.dli_fname).find("libQelSyncClt.so") != std::string::npos ? sym : nullptr;
    };
    for (const char *hidden :
         {"VcfMerge_merge", "QelSlots_new", "SyncClt_typeCode", "CreateDB", "QelSyncClt_normSerial"})
        EXPECT_EQ(ownSymbol(hidden), nullptr) << hidden;
    auto fnNew = reinterpret_cast<QelSyncCltNewFn>(dlsym(h, "QelSyncClt_new"));
    EXPECT_EQ(fnNew(nullptr, nullptr), nullptr);
    dlclose(h);
}

} // namespace
