#include "pim/common/changelog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <unordered_map>

#include "base/membuf.h"
#include "pim/common/dbutil.h"
#include "base/syncclt.h"

namespace fs = std::filesystem;

namespace {

constexpr double kSecond = 1.0 / 86400;

OleDate at(double secondsAfterNoon) {
    DbTime t;
    t.year = 2004, t.month = 5, t.day = 6, t.hour = 12, t.valid = true;
    OleDate d = OleDate_fromTime(t);
    d.date += secondsAfterNoon * kSecond;
    return d;
}

struct Changes {
    std::vector<SyncChangeRec> recs;
    int complete = -1;
};

struct ChangeLogDb : ::testing::Test {
    fs::path dir;
    std::string path;
    QelDb db;
    void SetUp() override {
        char tmpl[] = "/tmp/pimcommon_chgXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = (dir / "plug_db.qdb").string();
        ASSERT_TRUE(CreateDB(path));
        ASSERT_EQ(db.open(path), ERR_OK);
    }
    void TearDown() override {
        db.close();
        fs::remove_all(dir);
    }
    Changes since(ChangeLogStore &log, const char *anchor) {
        Changes c;
        AbsFile *sink = MemBuf_new(1024, 256);
        EXPECT_EQ(log.GetChangeLog(anchor, &c.complete, sink), ERR_OK);
        int n = MemBuf_len(sink) / (int)sizeof(SyncChangeRec);
        c.recs.resize((size_t)n);
        if (n) memcpy(c.recs.data(), MemBuf_buf(sink), (size_t)n * sizeof(SyncChangeRec));
        MemBuf_delete(sink);
        return c;
    }
    int64_t rows(ChangeLogStore &log) {
        int64_t n = -1;
        log.Mod().Count(&n);
        return n;
    }
};

ChangeLogParams params(const char *base = "OLaaaaaaaaaabbbbbbbbbb", int width = 255) {
    return ChangeLogParams{base, width, "bbbbbbbbbb"};
}

TEST_F(ChangeLogDb, FirstRefreshLogsEveryItemAndAnUnchangedOneLogsNothing) {
    ChangeLogStore log(db, params());
    ASSERT_EQ(log.Open(), ERR_OK);
    std::vector<ChangeLogItem> items = {{"A1", at(0)}, {"B2", at(5)}, {"C3", OleDate()}};
    ASSERT_EQ(log.Refresh(items), ERR_OK);
    Changes c = since(log, "0");
    ASSERT_EQ(c.complete, 1);
    ASSERT_EQ(c.recs.size(), 3u);
    EXPECT_STREQ(c.recs[0].uid, "A1");
    EXPECT_STREQ(c.recs[0].anchor, "1");
    EXPECT_EQ(c.recs[2].action, SYNC_ACT_CHANGED);
    std::string anchor;
    ASSERT_EQ(log.GetAnchor(&anchor), ERR_OK);
    EXPECT_EQ(anchor, "3");
    ASSERT_EQ(log.Refresh(items), ERR_OK);
    EXPECT_EQ(rows(log), 3);
    log.GetAnchor(&anchor);
    EXPECT_EQ(anchor, "3");
}

// An edit a moment after the item was logged (a user's edit of what a sync
// just wrote) is a change: the snapshot keeps thousandths of a second. A
// snapshot row of whole seconds, as earlier versions wrote it, tells a
// change to the second, so that none of them is taken for an edit.
TEST_F(ChangeLogDb, AnyLaterTimeIsAChangeToTheThousandth) {
    struct Case {
        double saved, now;
        bool change;
        const char *oldRow; // a row as an earlier version left it
    } cases[] = {
        {0.9, 0.9, false, nullptr},   {0.4, 0.4, false, nullptr},    {0.0, 0.3, true, nullptr},
        {0.0, 0.8, true, nullptr},    {0.0, 1.0, true, nullptr},     {0.9, 2.0, true, nullptr},
        {0.0, -1.0, true, nullptr},   {0.0, 0.0004, false, nullptr}, {0.0, 0.002, true, nullptr},
        {0, 0.9, false, "12:00:01"}, {0, 1.4, false, "12:00:01"},  {0, 1.6, true, "12:00:01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.saved) + " -> " + std::to_string(c.now) + (c.oldRow ? " old row" : ""));
        ChangeLogStore log(db, params("OLtol"));
        ASSERT_EQ(log.Open(), ERR_OK);
        ASSERT_EQ(log.Refresh({{"X", at(c.saved)}}), ERR_OK);
        if (c.oldRow) {
            ASSERT_EQ(db.exec(std::string("UPDATE OLtolSnp SET LastModifyTime='2004-05-06 ") + c.oldRow + "'"), ERR_OK);
        }
        int64_t before = rows(log);
        ASSERT_EQ(log.Refresh({{"X", at(c.now)}}), ERR_OK);
        EXPECT_EQ(rows(log) - before, c.change ? 1 : 0);
        before = rows(log);
        ASSERT_EQ(log.Refresh({{"X", at(c.now)}}), ERR_OK);
        EXPECT_EQ(rows(log) - before, 0) << "seen again";
        db.exec("DROP TABLE OLtolMod");
        db.exec("DROP TABLE OLtolSnp");
    }
    ChangeLogStore log(db, params("OLvalid"));
    ASSERT_EQ(log.Open(), ERR_OK);
    ASSERT_EQ(log.Refresh({{"X", OleDate()}}), ERR_OK);
    ASSERT_EQ(log.Refresh({{"X", at(0)}}), ERR_OK); // unset to set is a change
    EXPECT_EQ(rows(log), 2);
}

// A PIM that stamps whole seconds gives an edit within the second an item
// was logged the very time logged: the item's content decides then, for as
// long as the PIM's clock may still stamp that time (it shows no item a whole
// second newer, and this machine's clock has not gone on by two seconds
// since). A row without a digest compares by time alone.
TEST_F(ChangeLogDb, WhereTheTimesCannotTellTheContentDecides) {
    enum Logged { OWN_WRITE, REFRESH, NO_DIGEST };
    struct Case {
        const char *name;
        Logged logged;       // how the item's row was written, at 0 with content "v1"
        double at;           // the item's time at the next refresh
        const char *content; // its content then ("": it cannot be read)
        double other;        // another item's time then (< 0: none)
        bool change, keeps;  // a change logged; the row keeps a digest afterwards
        int takenAgo = 0;    // seconds of this machine's clock since the digest was taken
    } cases[] = {
        {"unchanged, the digest taken long ago", OWN_WRITE, 0, "v1", -1, false, false, 60},
        {"edited, the digest taken long ago", OWN_WRITE, 0, "v2", -1, true, true, 60},
        {"unchanged, the digest taken a moment ago", OWN_WRITE, 0, "v1", -1, false, true, 1},
        {"unchanged", OWN_WRITE, 0, "v1", -1, false, true},
        {"edited within the second", OWN_WRITE, 0, "v2", -1, true, true},
        {"unreadable now", OWN_WRITE, 0, "", -1, false, true},
        {"edited, the clock gone on since", OWN_WRITE, 0, "v2", 1.5, true, false},
        {"unchanged, the clock gone on since", OWN_WRITE, 0, "v1", 1.0, false, false},
        {"unchanged, the clock still within the second", OWN_WRITE, 0, "v1", 0.9, false, true},
        {"a later time", OWN_WRITE, 0.4, "v2", -1, true, true},
        {"a later time, the clock gone on since", OWN_WRITE, 0.4, "v2", 3, true, false},
        {"logged by a refresh, edited within the second", REFRESH, 0, "v2", -1, true, true},
        {"a row without a digest", NO_DIGEST, 0, "v2", -1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = "v1";
        ChangeLogDigest digest = [&content](const std::string &) { return content; };
        ChangeLogStore log(db, params("OLsame"));
        ASSERT_EQ(log.Open(), ERR_OK);
        if (c.logged == REFRESH)
            ASSERT_EQ(log.Refresh({{"X", at(0)}}, nullptr, digest), ERR_OK);
        else
            ASSERT_EQ(log.LogOwnChange("X", SYNC_ACT_CHANGED, at(0), nullptr, 0, c.logged == OWN_WRITE ? "v1" : ""),
                      ERR_OK);
        if (c.takenAgo) {
            ASSERT_EQ(db.exec("UPDATE OLsameSnp SET DigestAt = DigestAt - " + std::to_string(c.takenAgo * 1000)),
                      ERR_OK);
        }
        content = c.content;
        std::vector<ChangeLogItem> shown = {{"X", at(c.at)}};
        if (c.other >= 0) shown.push_back({"Y", at(c.other)});
        int64_t before = rows(log);
        ASSERT_EQ(log.Refresh(shown, nullptr, digest), ERR_OK);
        const int64_t newY = c.other >= 0 ? 1 : 0;
        EXPECT_EQ(rows(log) - before - newY, c.change ? 1 : 0);
        std::unordered_map<std::string, COLSnpRS::Digest> kept;
        ASSERT_EQ(log.Snp().Digests(&kept), ERR_OK);
        EXPECT_EQ(kept.count("X"), c.keeps ? 1u : 0u);
        before = rows(log);
        ASSERT_EQ(log.Refresh(shown, nullptr, digest), ERR_OK);
        EXPECT_EQ(rows(log) - before, 0) << "seen again";
        db.exec("DROP TABLE OLsameMod");
        db.exec("DROP TABLE OLsameSnp");
        db.exec("DROP TABLE OLsameTok");
    }
}

// Rows with and without a digest side by side, all of one time: each item
// is compared with its own row's digest, and only the one edited is logged.
TEST_F(ChangeLogDb, EachItemIsComparedWithItsOwnDigest) {
    ChangeLogStore log(db, params("OLmany"));
    ASSERT_EQ(log.Open(), ERR_OK);
    const char *ids[] = {"A", "B", "C", "D", "E"};
    // A, C and E written with their content; B and D without a digest.
    std::unordered_map<std::string, std::string> content;
    for (const char *id : ids) {
        bool kept = id[0] != 'B' && id[0] != 'D';
        content[id] = std::string(id) + "1";
        ASSERT_EQ(log.LogOwnChange(id, SYNC_ACT_CHANGED, at(0), nullptr, 0, kept ? content[id] : ""), ERR_OK);
    }
    // Every item now reads differently from the others' digests; only C was edited.
    for (const char *id : {"B", "D"}) content[id] = "edited, no digest to tell";
    content["C"] = "C2";
    ChangeLogDigest digest = [&content](const std::string &id) { return content[id]; };
    std::vector<ChangeLogItem> shown;
    for (const char *id : ids) shown.push_back({id, at(0)});
    const int64_t before = rows(log);
    ASSERT_EQ(log.Refresh(shown, nullptr, digest), ERR_OK);
    Changes c = since(log, std::to_string(before).c_str());
    ASSERT_EQ(c.recs.size(), 1u);
    EXPECT_STREQ(c.recs[0].uid, "C");
}

// A snapshot table an earlier version made gains the digest column when
// opened; its rows keep their times and compare by them.
TEST_F(ChangeLogDb, AnEarlierSnapshotTableGainsItsDigestColumn) {
    ASSERT_EQ(db.exec("CREATE TABLE OLoldMod (Id INTEGER PRIMARY KEY AUTOINCREMENT,EntryID TEXT(255), Action INTEGER)"),
              ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE OLoldSnp (EntryID TEXT(255) NOT NULL PRIMARY KEY,LastModifyTime DATETIME, "
                      "Checked INTEGER )"),
              ERR_OK);
    ASSERT_EQ(db.exec("INSERT INTO OLoldSnp VALUES ('X', '2004-05-06 12:00:00', 1)"), ERR_OK);
    ChangeLogStore log(db, params("OLold"));
    ASSERT_EQ(log.Open(), ERR_OK);
    ChangeLogDigest digest = [](const std::string &) { return std::string("v2"); };
    ASSERT_EQ(log.Refresh({{"X", at(0)}}, nullptr, digest), ERR_OK);
    EXPECT_EQ(rows(log), 0);
    ASSERT_EQ(log.LogOwnChange("X", SYNC_ACT_CHANGED, at(0), nullptr, 0, "v1"), ERR_OK);
    ASSERT_EQ(log.Refresh({{"X", at(0)}}, nullptr, digest), ERR_OK);
    EXPECT_EQ(rows(log), 2) << "the own write and the edit its digest tells";
}

TEST_F(ChangeLogDb, ItemsGoneAreLoggedAsDeletionsAndLoseTheirSnapshot) {
    ChangeLogStore log(db, params());
    ASSERT_EQ(log.Open(), ERR_OK);
    ASSERT_EQ(log.Refresh({{"A", at(0)}, {"B", at(0)}}), ERR_OK);
    ASSERT_EQ(log.Refresh({{"B", at(0)}, {"B", at(0)}}), ERR_OK); // shown twice: still one item
    Changes c = since(log, "2");
    ASSERT_EQ(c.complete, 1);
    ASSERT_EQ(c.recs.size(), 1u);
    EXPECT_EQ(c.recs[0].action, SYNC_ACT_HARD_DELETED);
    EXPECT_STREQ(c.recs[0].uid, "A");
    EXPECT_EQ(log.Snp().Find("A", nullptr), 0);
    EXPECT_EQ(log.Snp().Find("B", nullptr), 1);
}

TEST_F(ChangeLogDb, CompletenessFollowsTheNewest100Rows) {
    ChangeLogStore log(db, params());
    ASSERT_EQ(log.Open(), ERR_OK);
    std::vector<ChangeLogItem> items;
    for (int i = 0; i < 150; ++i) items.push_back({"I" + std::to_string(i), at(0)});
    ASSERT_EQ(log.Refresh(items), ERR_OK);
    EXPECT_EQ(rows(log), 100); // trimmed to the newest 100: Ids 51..150
    std::string anchor;
    log.GetAnchor(&anchor);
    EXPECT_EQ(anchor, "150");
    struct Case {
        const char *since;
        int complete;
        size_t recs;
    } cases[] = {{"0", 0, 100}, {"49", 0, 100}, {"50", 1, 100}, {"140", 1, 10}, {"150", 1, 0}, {"151", 0, 0}, {"", 0, 100}};
    for (const Case &c : cases) {
        Changes got = since(log, c.since);
        EXPECT_EQ(got.complete, c.complete) << c.since;
        EXPECT_EQ(got.recs.size(), c.recs) << c.since;
    }
    ChangeLogStore empty(db, params("OLempty"));
    ASSERT_EQ(empty.Open(), ERR_OK);
    EXPECT_EQ(since(empty, "0").complete, 1);
    EXPECT_EQ(since(empty, "3").complete, 0);
    empty.GetAnchor(&anchor);
    EXPECT_EQ(anchor, "0");
}

// Anchors come back from the engine's store: one no log gave out neither
// passes for "from the start", nor wraps into some Id, nor is read as the
// number it starts with.
TEST_F(ChangeLogDb, AnchorsNoLogGaveOutAreRefused) {
    ChangeLogStore log(db, params());
    ASSERT_EQ(log.Open(), ERR_OK);
    ASSERT_EQ(log.Refresh({{"A", at(0)}, {"B", at(0)}}), ERR_OK);
    struct Case {
        const char *since;
        int rc, complete;
        size_t recs;
    } cases[] = {
        {"-1", ERR_ARG, 0, 0},
        {"-0", ERR_ARG, 0, 0},
        {"1x", ERR_ARG, 0, 0},
        {"abc", ERR_ARG, 0, 0},
        {" 1", ERR_ARG, 0, 0},
        {"99999999999999999999", ERR_RANGE, 0, 0},
        {"9223372036854775808", ERR_RANGE, 0, 0},
        {"9223372036854775807", ERR_OK, 0, 0},
        {"1", ERR_OK, 1, 1},
        {"", ERR_OK, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.since);
        int complete = -1;
        AbsFile *sink = MemBuf_new(1024, 256);
        EXPECT_EQ(log.GetChangeLog(c.since, &complete, sink), c.rc);
        EXPECT_EQ(complete, c.complete);
        EXPECT_EQ((size_t)MemBuf_len(sink), c.recs * sizeof(SyncChangeRec));
        MemBuf_delete(sink);
    }
}

// A power cut took the newest rows after their anchor was stored: asked
// for the changes since that anchor, the log says it does not reach back,
// and the Ids it gives from then on (a user's edit the next refresh finds)
// are above the anchor, never one it gave before, whether rows are left or
// none were ever kept.
TEST_F(ChangeLogDb, AnAnchorAboveEveryIdMakesTheIdsGoOnAboveIt) {
    const struct {
        const char *what;
        int kept;           // rows left by the cut
        const char *stored; // the anchor the engine kept
        const char *next;   // the Id of the next change
    } rows[] = {
        {"rows left below the anchor", 2, "7", "8"},
        {"no row ever kept", 0, "4", "5"},
        {"the anchor is the newest row", 2, "2", "3"},
    };
    int n = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string base = "OLcut" + std::to_string(n++);
        ChangeLogStore log(db, params(base.c_str()));
        ASSERT_EQ(log.Open(), ERR_OK);
        std::vector<ChangeLogItem> items;
        for (int i = 0; i < r.kept; ++i) items.push_back({"K" + std::to_string(i), at(i)});
        ASSERT_EQ(log.Refresh(items), ERR_OK);
        Changes c = since(log, r.stored);
        EXPECT_TRUE(c.recs.empty());
        EXPECT_EQ(c.complete, std::string(r.stored) == std::to_string(r.kept) ? 1 : 0);
        items.push_back({"edited after the cut", at(100)});
        ASSERT_EQ(log.Refresh(items), ERR_OK);
        c = since(log, r.stored);
        ASSERT_EQ(c.recs.size(), 1u);
        EXPECT_STREQ(c.recs[0].anchor, r.next);
        EXPECT_STREQ(c.recs[0].uid, "edited after the cut");
    }
}

TEST_F(ChangeLogDb, AFailedRefreshChangesNothing) {
    ChangeLogStore log(db, params());
    ASSERT_EQ(log.Open(), ERR_OK);
    ASSERT_EQ(log.Refresh({{"A", at(0)}}), ERR_OK);
    QelDb other;
    ASSERT_EQ(other.open(path), ERR_OK);
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), ERR_OK); // another client is writing
    db.setBusyTimeout(0);
    EXPECT_LT(log.Refresh({{"B", at(0)}}), 0);
    other.exec("ROLLBACK");
    EXPECT_EQ(rows(log), 1);
    EXPECT_EQ(log.Snp().Find("A", nullptr), 1);
    EXPECT_EQ(log.Snp().Find("B", nullptr), 0);
    EXPECT_FALSE(db.inTransaction());
}

TEST_F(ChangeLogDb, ALogMadeAfreshReportsANewDid) {
    std::string first;
    {
        ChangeLogStore log(db, params());
        ASSERT_EQ(log.Open(), ERR_OK);
        first = log.Did();
        EXPECT_EQ(first.rfind("bbbbbbbbbb-", 0), 0u) << first;
        EXPECT_GT(first.size(), 11u);
    }
    {
        ChangeLogStore again(db, params());
        ASSERT_EQ(again.Open(), ERR_OK);
        EXPECT_EQ(again.Did(), first); // the same log keeps its DID
    }
    db.exec("DROP TABLE OLaaaaaaaaaabbbbbbbbbbMod"); // the log is made again: Ids restart at 1
    ChangeLogStore remade(db, params());
    ASSERT_EQ(remade.Open(), ERR_OK);
    EXPECT_NE(remade.Did(), first);
    // A log made before tokens existed keeps the DID it always reported.
    ASSERT_EQ(db.exec("CREATE TABLE OLoldMod (Id INTEGER PRIMARY KEY AUTOINCREMENT,EntryID TEXT(255), Action INTEGER)"),
              ERR_OK);
    ChangeLogStore old(db, params("OLold"));
    ASSERT_EQ(old.Open(), ERR_OK);
    EXPECT_EQ(old.Did(), "bbbbbbbbbb");
}

TEST_F(ChangeLogDb, WritesByTheConnectorLogAtOnceAndAreNotSeenAgain) {
    ChangeLogStore log(db, params("LNkey", 50));
    ASSERT_EQ(log.Open(), ERR_OK);
    std::string anchor;
    ASSERT_EQ(log.LogModification("DOC1", SYNC_ACT_CHANGED, &anchor), ERR_OK);
    EXPECT_EQ(anchor, "1");
    ASSERT_EQ(log.LogSnapshot("DOC1", SYNC_ACT_CHANGED, at(0.9)), ERR_OK);
    ASSERT_EQ(log.Refresh({{"DOC1", at(0.9)}}), ERR_OK);
    EXPECT_EQ(rows(log), 1);
    struct Case {
        std::string id;
        int rc;
    } cases[] = {{"", ERR_ARG}, {std::string(51, 'U'), ERR_RANGE}, {std::string(50, 'U'), ERR_OK}};
    for (const Case &c : cases) {
        EXPECT_EQ(log.LogModification(c.id, SYNC_ACT_CHANGED, nullptr), c.rc) << c.id.size();
        EXPECT_EQ(log.LogSnapshot(c.id, SYNC_ACT_CHANGED, at(0)), c.rc) << c.id.size();
    }
    EXPECT_EQ(rows(log), 2);
    ASSERT_EQ(log.LogSnapshot("DOC1", SYNC_ACT_HARD_DELETED, OleDate()), ERR_OK);
    EXPECT_EQ(log.Snp().Find("DOC1", nullptr), 0);
    // The key width is the tables' own.
    QelDbStmt st(db, "SELECT sql FROM sqlite_master WHERE name='LNkeySnp'");
    ASSERT_EQ(st.step(), 1);
    EXPECT_NE(st.colText(0).find("TEXT(50)"), std::string::npos);
}

// An insert logged before the PIM saved the item, its host killed before
// the save was recorded: the next refresh settles it by the item's id,
// whatever the user did to the item meanwhile. The insert's change stays the
// item's one; a deletion stub adds the deletion; an item never saved (or a
// log made anew) leaves no change of it.
TEST_F(ChangeLogDb, AnInsertLoggedAheadIsSettledByItsIdAtTheNextRefresh) {
    struct Case {
        const char *what;
        std::vector<ChangeLogItem> shown; // besides A
        bool stub;                        // the PIM has a deletion stub of N
        bool remade;                      // the log is made again first
        std::vector<std::pair<int, std::string>> want;
    };
    const Case cases[] = {
        {"saved", {{"N", at(9)}}, false, false, {{SYNC_ACT_CHANGED, "N"}}},
        {"saved, then edited", {{"N", at(60)}}, false, false, {{SYNC_ACT_CHANGED, "N"}}},
        {"saved, then deleted", {}, true, false, {{SYNC_ACT_CHANGED, "N"}, {SYNC_ACT_HARD_DELETED, "N"}}},
        {"never saved", {}, false, false, {}},
        {"saved, the log made again", {{"N", at(9)}}, false, true, {{SYNC_ACT_CHANGED, "N"}}},
    };
    for (const Case &c : cases) {
        const std::string base = "LNcase" + std::to_string(&c - cases);
        std::string from;
        {
            ChangeLogStore log(db, params(base.c_str()));
            ASSERT_EQ(log.Open(), ERR_OK);
            ASSERT_EQ(log.Refresh({{"A", at(0)}}), ERR_OK);
            ASSERT_EQ(log.GetAnchor(&from), ERR_OK);
            int64_t pending = 0;
            ASSERT_EQ(log.LogAhead("N", &pending), ERR_OK);
            EXPECT_EQ(std::to_string(pending), std::to_string(std::stoll(from) + 1)) << c.what;
        } // the host killed
        if (c.remade) {
            ASSERT_EQ(db.exec("DROP TABLE " + base + "Mod"), ERR_OK);
            from = "0";
        }
        ChangeLogStore log(db, params(base.c_str()));
        ASSERT_EQ(log.Open(), ERR_OK);
        std::vector<ChangeLogItem> items = {{"A", at(0)}};
        items.insert(items.end(), c.shown.begin(), c.shown.end());
        ASSERT_EQ(log.Refresh(items, [&](const std::string &id) { return c.stub && id == "N"; }), ERR_OK);
        std::vector<std::pair<int, std::string>> got;
        for (const SyncChangeRec &r : since(log, from.c_str()).recs) got.emplace_back(r.action, r.uid);
        EXPECT_EQ(got, c.want) << c.what;
        // Settled once: the next refresh has nothing to add.
        std::string settled;
        ASSERT_EQ(log.GetAnchor(&settled), ERR_OK);
        ASSERT_EQ(log.Refresh(items), ERR_OK);
        EXPECT_TRUE(since(log, settled.c_str()).recs.empty()) << c.what;
    }
    // Recorded at the save's end: the change logged ahead is the insert's
    // row and its anchor; withdrawn, it goes.
    ChangeLogStore log(db, params("LNown"));
    ASSERT_EQ(log.Open(), ERR_OK);
    int64_t pending = 0;
    std::string anchor;
    ASSERT_EQ(log.LogAhead("N", &pending), ERR_OK);
    ASSERT_EQ(log.LogOwnChange("N", SYNC_ACT_CHANGED, at(3), &anchor, pending), ERR_OK);
    EXPECT_EQ(anchor, std::to_string(pending));
    EXPECT_EQ(rows(log), 1);
    ASSERT_EQ(log.LogAhead("M", &pending), ERR_OK);
    ASSERT_EQ(log.Withdraw(pending), ERR_OK);
    EXPECT_EQ(rows(log), 1);
    ASSERT_EQ(log.Refresh({{"N", at(3)}}), ERR_OK);
    EXPECT_EQ(rows(log), 1);
}

TEST_F(ChangeLogDb, ClosedStoreRefusesEverything) {
    ChangeLogStore log(db, params());
    int complete = 7;
    EXPECT_EQ(log.Refresh({}), ERR_NOTOPEN);
    EXPECT_EQ(log.GetChangeLog("0", &complete, nullptr), ERR_NOTOPEN);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(log.LogModification("A", 1, nullptr), ERR_NOTOPEN);
    db.close();
    EXPECT_EQ(log.Open(), ERR_NOTOPEN);
}

} // namespace
