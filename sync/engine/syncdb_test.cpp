#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <sqlite3.h>

#include "pim/common/dbutil.h"
#include "pim/common/md5hex.h"
#include "base/stdout.h"
#include "sync/engine/syncdb.h"
#include "sync/engine/testing/journalbytes.h"
#include "sync/engine/testing/journalio.h"

namespace {

class SyncDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/syncdbXXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/sync_map.qdb";
        ASSERT_TRUE(CreateDB(path_));
        db_ = std::make_unique<SyncDB>(path_);
        ASSERT_TRUE(db_->IsOpen());
    }
    void TearDown() override {
        db_.reset();
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)system(cmd.c_str());
    }
    // The whole value of one column of the open map, or "" when none.
    std::string mapColumnCount(const std::string &sql) {
        QelDbStmt st(db_->Db(), sql);
        return st.step() == 1 ? st.colText(0) : std::string("?");
    }
    std::string dir_, path_;
    std::unique_ptr<SyncDB> db_;
};

SyncDevInfo devInfo(const char *man, const char *model, const char *sn) {
    SyncDevInfo d;
    memset(&d, 0, sizeof d);
    strcpy(d.manufacture, man);
    strcpy(d.model, model);
    strcpy(d.sn, sn);
    return d;
}

} // namespace

TEST_F(SyncDBTest, AnchorsOfPairsNeverAddedOrJustAdded) {
    std::string a1 = "x", a2 = "y";
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "0/0");
    EXPECT_FALSE(db_->SetLastAccAnchor("A", "B", "1", "2", 2)); // a row is never made here
    ASSERT_TRUE(db_->AddPair("A", "B", 2));
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "0/0");
    ASSERT_TRUE(db_->SetLastAccAnchor("A", "B", "11", "22", 2));
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "11/22");
    db_->GetLastAccAnchor("A", "B", a1, a2, 1); // another object type is another pair
    EXPECT_EQ(a1 + "/" + a2, "0/0");
}

TEST_F(SyncDBTest, PairAskedTheOtherWayRoundReadsAndWritesCrosswise) {
    ASSERT_TRUE(db_->AddPair("A", "B", 2));
    ASSERT_TRUE(db_->SetLastAccAnchor("A", "B", "11", "22", 2));
    std::string t1 = db_->GetMapTableName("A", "B", 2);
    EXPECT_FALSE(db_->IsSwapped());
    EXPECT_EQ(db_->GetMapTableName("B", "A", 2), t1);
    EXPECT_TRUE(db_->IsSwapped());
    std::string a1, a2;
    db_->GetLastAccAnchor("B", "A", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "22/11");
    ASSERT_TRUE(db_->SetLastAccAnchor("B", "A", "33", "44", 2));
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "44/33");

    ASSERT_TRUE(db_->OpenMap("B", "A", 2));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "b-uid", "a-uid"));
    EXPECT_EQ(mapColumnCount("SELECT UID2 || '|' || UID1 FROM " + t1), "b-uid|a-uid");
    std::string out;
    EXPECT_TRUE(db_->LookupMap(SYNCDB_DIR_REMOTE, "a-uid", out));
    EXPECT_EQ(out, "b-uid");
    db_->CloseMap();
    ASSERT_TRUE(db_->OpenMap("A", "B", 2));
    EXPECT_TRUE(db_->LookupMap(SYNCDB_DIR_LOCAL, "a-uid", out));
    EXPECT_EQ(out, "b-uid");
}

TEST_F(SyncDBTest, DeviceRowsAreUpdatedInPlace) {
    ASSERT_TRUE(db_->StoreDevInfo(devInfo("Maker", "M1", "S1")));
    ASSERT_TRUE(db_->StoreDevInfo(devInfo("Maker", "M2", "S1")));
    EXPECT_EQ(mapColumnCount("SELECT COUNT(*) || Model FROM DevInfo"), "1M2");

    EXPECT_EQ(db_->GetDID("S1", 2), "");
    EXPECT_EQ(db_->GetAnchType("S1", 2), 1); // no row
    ASSERT_TRUE(db_->SetDID("S1", "did-1", 2));
    EXPECT_EQ(db_->GetAnchType("S1", 2), 0); // a row whose type was never set
    ASSERT_TRUE(db_->SetAnchType("S1", 2, 2));
    ASSERT_TRUE(db_->SetDID("S1", "did-2", 2));
    EXPECT_EQ(db_->GetDID("S1", 2), "did-2");
    EXPECT_EQ(db_->GetAnchType("S1", 2), 2);
    EXPECT_EQ(mapColumnCount("SELECT COUNT(*) FROM DevAccInfo"), "1");
}

TEST_F(SyncDBTest, MapTablesTakeTheLowestFreeNumber) {
    for (const char *b : {"B0", "B1", "B2", "B3"}) ASSERT_TRUE(db_->AddPair("A", b, 2));
    ASSERT_TRUE(db_->RemovePair("B2", "A", 2)); // either order
    EXPECT_EQ(db_->GetMapTableName("A", "B2", 2), "");
    ASSERT_TRUE(db_->AddPair("A", "B4", 2));
    EXPECT_EQ(db_->GetMapTableName("A", "B4", 2), "MapTable000002");
    EXPECT_EQ(db_->GetMapTableName("A", "B3", 2), "MapTable000003");
    EXPECT_FALSE(db_->RemovePair("A", "nobody", 2));
    EXPECT_EQ(mapColumnCount("SELECT COUNT(*) FROM ConverInfo"), "4");
}

TEST_F(SyncDBTest, MapPairsReplaceAndDeleteAndKeepWholeIdentifiers) {
    ASSERT_TRUE(db_->OpenMap("A", "B", 2)); // adds the pair on the way
    EXPECT_FALSE(db_->InsertMap(SYNCDB_DIR_LOCAL, "", "x"));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "l1", "r1"));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "l1", "r2")); // replaces the old pair
    std::string out;
    EXPECT_TRUE(db_->LookupMap(SYNCDB_DIR_LOCAL, "l1", out));
    EXPECT_EQ(out, "r2");
    EXPECT_FALSE(db_->LookupMap(SYNCDB_DIR_REMOTE, "r1", out));
    EXPECT_EQ(out, "");

    // Identifiers longer than the declared column, with quotes and SQL in them.
    std::string longL = std::string(300, 'L') + "'; DROP TABLE ConverInfo; --";
    std::string longR = std::string(400, 'R') + "\"]";
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_REMOTE, longR, longL));
    EXPECT_TRUE(db_->LookupMap(SYNCDB_DIR_LOCAL, longL, out));
    EXPECT_EQ(out, longR);
    EXPECT_EQ(db_->MapSize(), 2);
    EXPECT_TRUE(db_->DeleteMap(SYNCDB_DIR_LOCAL, longL, "other"));
    EXPECT_EQ(db_->MapSize(), 2);
    EXPECT_TRUE(db_->DeleteMap(SYNCDB_DIR_LOCAL, longL, longR));
    EXPECT_EQ(db_->MapSize(), 1);
    ASSERT_TRUE(db_->ClearMap("A", "B", 2));
    EXPECT_EQ(db_->MapSize(), 0);
    EXPECT_TRUE(db_->Db().tableExists("ConverInfo"));
}

// A pair's bases come with its lookup, each to its side whichever way the
// map was asked for; the row the lookup gave sets them again, unless the
// pair moved off it since (then they go to the pair where it is now, and
// never to another pair that holds that row).
TEST_F(SyncDBTest, BasesComeWithTheLookupAndGoToThePairWhereverItIs) {
    ASSERT_TRUE(db_->OpenMap("A", "B", 2));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "l1", "r1"));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "l2", "r2"));
    SyncMapPair p;
    ASSERT_TRUE(db_->LookupPair(SYNCDB_DIR_LOCAL, "l1", p));
    EXPECT_EQ(p.other, "r1");
    EXPECT_FALSE(p.based); // a pair that has not agreed since bases were kept
    EXPECT_EQ(p.localBase + p.remoteBase, "");
    ASSERT_TRUE(db_->SetBases("l1", "r1", "lb", "rb", p.row));
    SyncMapPair q;
    ASSERT_TRUE(db_->LookupPair(SYNCDB_DIR_REMOTE, "r1", q));
    EXPECT_EQ(q.other, "l1");
    EXPECT_EQ(q.row, p.row);
    EXPECT_TRUE(q.based);
    EXPECT_EQ(q.localBase + "|" + q.remoteBase, "lb|rb");

    // l1 moves to r3: the old row is gone, the bases go to the new pair.
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "l1", "r3"));
    ASSERT_TRUE(db_->SetBases("l1", "r3", "l3", "r3b", p.row));
    std::string lb, rb;
    ASSERT_TRUE(db_->GetBases("l1", "r3", lb, rb));
    EXPECT_EQ(lb + "|" + rb, "l3|r3b");
    // Another pair's row leaves that pair as it was.
    SyncMapPair two;
    ASSERT_TRUE(db_->LookupPair(SYNCDB_DIR_LOCAL, "l2", two));
    ASSERT_TRUE(db_->SetBases("l1", "r3", "l4", "r4", two.row));
    EXPECT_FALSE(db_->GetBases("l2", "r2", lb, rb));
    ASSERT_TRUE(db_->GetBases("l1", "r3", lb, rb));
    EXPECT_EQ(lb + "|" + rb, "l4|r4");
    db_->CloseMap();

    // The same map asked for the other way round: the sides swap.
    ASSERT_TRUE(db_->OpenMap("B", "A", 2));
    SyncMapPair s;
    ASSERT_TRUE(db_->LookupPair(SYNCDB_DIR_LOCAL, "r3", s));
    EXPECT_EQ(s.other, "l1");
    EXPECT_EQ(s.localBase + "|" + s.remoteBase, "r4|l4");
    ASSERT_TRUE(db_->SetBases("r3", "l1", "r5", "l5", s.row));
    db_->CloseMap();
    ASSERT_TRUE(db_->OpenMap("A", "B", 2));
    ASSERT_TRUE(db_->GetBases("l1", "r3", lb, rb));
    EXPECT_EQ(lb + "|" + rb, "l5|r5");
}

TEST_F(SyncDBTest, SerialsWithQuotesAreValuesNotSql) {
    const char *sn = "S'1\"; DROP TABLE DevInfo; --";
    ASSERT_TRUE(db_->StoreDevInfo(devInfo("M'aker", "Mo\"del", sn)));
    ASSERT_TRUE(db_->SetDID(sn, "d'id", 2));
    EXPECT_EQ(db_->GetDID(sn, 2), "d'id");
    ASSERT_TRUE(db_->OpenMap(sn, "B", 2));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "x'", "y\""));
    EXPECT_TRUE(db_->Db().tableExists("DevInfo"));
}

TEST_F(SyncDBTest, MissingMapTableIsMadeAgainWithBothIdentifiersIndexed) {
    ASSERT_TRUE(db_->AddPair("A", "B", 2));
    std::string t = db_->GetMapTableName("A", "B", 2);
    ASSERT_EQ(db_->Db().exec("DROP TABLE " + t), ERR_OK);
    ASSERT_TRUE(db_->OpenMap("A", "B", 2));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, std::string(200, 'a'), "b"));
    for (const char *col : {"UID1", "UID2"}) {
        QelDbStmt st(db_->Db(),
                     "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql LIKE ?");
        st.bindText(1, t).bindText(2, std::string("%(") + col + ")%");
        ASSERT_EQ(st.step(), 1);
        EXPECT_EQ(st.colInt(0), 1) << col;
    }
}

TEST_F(SyncDBTest, ClosedDatabaseAnswersDefaults) {
    db_->Close();
    std::string a1, a2;
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + a2, "00");
    EXPECT_EQ(db_->GetAnchType("A", 2), 1);
    EXPECT_EQ(db_->GetDID("A", 2), "");
    EXPECT_FALSE(db_->AddPair("A", "B", 2));
    EXPECT_FALSE(db_->OpenMap("A", "B", 2));
    EXPECT_FALSE(db_->ClearMap("A", "B", 2));
    std::string out;
    EXPECT_FALSE(db_->LookupMap(0, "x", out));
}

namespace {

// A transfer's steps as the engine records them, in a host process of their
// own that is killed after the last one: the plan committed, then before
// each change the step (logged, or committed with the map at commitAt), and
// after it the pairs its result made. The fourth change's result (a removal)
// was never followed by a step: that change is the next run's to look for.
struct KilledSteps {
    const char *what;
    int commitAt; // the step committed instead of logged (0: none)
    bool swapped; // the map's row names the devices the other way round
    bool firstStepTable; // SyncStep as the first version with step rows made it
};

const KilledSteps kKilled[] = {
    {"AllLogged", 0, false, false},
    {"FirstCommitted", 1, false, false},
    {"ThirdCommitted", 3, false, false},
    {"LastCommitted", 4, false, false},
    {"MapTheOtherWayRound", 2, true, false},
    {"StepTableOfTheFirstVersion", 0, false, true},
};

void check(bool ok, int code) {
    if (!ok) _exit(code);
}

// A killed host's transfer as far as its first step: the map of A and B
// open, a plan of n changes of the local items l0, l1, ... committed (each
// paired with r0, r1, ... first when paired) and the journal taken; the
// transaction of its steps. A failure ends the process.
std::unique_ptr<QelDbTxn> beginTransfer(SyncDB &db, int n, bool paired) {
    check(db.OpenMap("A", "B", 2), 10);
    SyncPlan plan;
    plan.anchor[0] = plan.echo[0] = "L0";
    plan.anchor[1] = plan.echo[1] = "R0";
    for (int i = 0; i < n; ++i) plan.ops.push_back({SYNCDB_DIR_LOCAL, SYNC_ACT_CHANGED, "l" + std::to_string(i)});
    std::unique_ptr<QelDbTxn> txn = db.Begin();
    for (int i = 0; paired && i < n; ++i)
        check(db.InsertMap(SYNCDB_DIR_LOCAL, "l" + std::to_string(i), "r" + std::to_string(i)), 11);
    check(db.SavePlan(plan) && db.MarkPlan(0, "L0", "R0") && db.Commit(*txn), 12);
    check(db.Hold() && db.StartJournal(), 13);
    return db.Begin();
}

// The host of a transfer that logs its four steps as k says and is killed
// after the last.
void logStepsAndDie(const std::string &path, const KilledSteps &k) {
    SyncDB db(path);
    std::unique_ptr<QelDbTxn> txn = beginTransfer(db, 4, false);
    auto stepTo = [&](int n, const char *target, const char *item) {
        SyncSent sent;
        sent.op = n - 1;
        sent.target = target;
        sent.item = item;
        const std::string el = "L" + std::to_string(n - 1), er = "R" + std::to_string(n - 1);
        if (n != k.commitAt) return db.LogStep(n - 1, el, er, sent);
        bool ok = db.MarkPlan(n - 1, el, er, &sent) && db.Commit(*txn);
        txn = db.Begin();
        return ok;
    };
    check(stepTo(1, "", "I1"), 21);
    check(db.InsertMap(SYNCDB_DIR_LOCAL, "l1", "r1"), 22);
    check(stepTo(2, "", "I2"), 23);
    check(db.InsertMap(SYNCDB_DIR_REMOTE, "r2", "l2"), 24);
    check(stepTo(3, "r1", "I3"), 25);
    // A store that moved the item it was given to a new identifier.
    check(db.DeleteMap(SYNCDB_DIR_LOCAL, "l1", "r1") && db.InsertMap(SYNCDB_DIR_LOCAL, "l1", "r1b"), 26);
    check(stepTo(4, "r2", "I4"), 27);
    check(db.DeleteMap(SYNCDB_DIR_LOCAL, "l2", "r2"), 28);
    raise(SIGKILL);
    _exit(29);
}

class SyncDBAfterKill : public SyncDBTest {
protected:
    // Closes the map and runs a host in a process of its own, which is
    // killed or stops by itself as killed says.
    template <typename Host> void hostRun(Host host, bool killed) {
        db_.reset();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) host();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(killed ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                           : WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the host ended with " << status;
    }
    void killedRun(const KilledSteps &k) {
        hostRun([&] { logStepsAndDie(path_, k); }, true);
    }
    // A new map of the pair A and B, left by a run killed after its four
    // logged steps.
    void killedOnNewMap() {
        TearDown();
        SetUp();
        ASSERT_TRUE(db_->AddPair("A", "B", 2));
        killedRun(kKilled[0]);
    }
    std::vector<std::pair<std::string, std::string>> pairs() {
        std::vector<std::pair<std::string, std::string>> out;
        EXPECT_TRUE(db_->OpenMap("A", "B", 2));
        EXPECT_TRUE(db_->MapPairs(out));
        db_->CloseMap();
        return out;
    }
    std::string steps() {
        std::ifstream f(path_ + "-steps", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

class SyncDBKilled : public SyncDBAfterKill, public ::testing::WithParamInterface<KilledSteps> {};

} // namespace

TEST_P(SyncDBKilled, TheNextOpeningHasEveryStepTheKilledRunRecorded) {
    const KilledSteps &k = GetParam();
    const std::string a = k.swapped ? "B" : "A", b = k.swapped ? "A" : "B";
    ASSERT_TRUE(db_->AddPair(a, b, 2));
    if (k.firstStepTable) {
        ASSERT_EQ(db_->Db().exec("CREATE TABLE SyncStep (MapTableName TEXT(64) PRIMARY KEY, Done INTEGER, "
                                 "Echo1 TEXT(255), Echo2 TEXT(255), Op INTEGER, Target TEXT(255), Digest TEXT(32), "
                                 "Item BLOB)"),
                  ERR_OK);
    }
    killedRun(k);

    db_ = std::make_unique<SyncDB>(path_);
    EXPECT_EQ(SyncJournal::Size(path_ + "-steps"), 0) << "replayed and emptied";
    SyncPlan plan;
    ASSERT_EQ(db_->LoadPlan("A", "B", 2, plan), 1);
    EXPECT_TRUE(plan.stepped);
    EXPECT_EQ(plan.done, 3);
    EXPECT_EQ(plan.echo[0] + plan.echo[1], "L3R3");
    EXPECT_EQ(plan.sent.op, 3);
    EXPECT_EQ(plan.sent.target, "r2");
    EXPECT_EQ(plan.sent.item, "I4");
    EXPECT_EQ(plan.sent.digest, Md5ToHex("I4", 2));
    EXPECT_EQ(pairs(), (std::vector<std::pair<std::string, std::string>>{{"l2", "r2"}, {"l1", "r1b"}}));
}

INSTANTIATE_TEST_SUITE_P(Steps, SyncDBKilled, ::testing::ValuesIn(kKilled),
                         [](const ::testing::TestParamInfo<KilledSteps> &i) { return std::string(i.param.what); });

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Lets no statement read the tables named in its context (a list ending in null).
int denyReading(void *tables, int action, const char *table, const char *, const char *, const char *) {
    for (const char *const *t = static_cast<const char *const *>(tables); *t && table; ++t)
        if (action == SQLITE_READ && strcmp(table, *t) == 0) return SQLITE_DENY;
    return SQLITE_OK;
}

struct ReplayFault {
    const char *what;
    const char *const *tables; // no statement may read them; null: every read of the journal fails
    const char *logged;        // what the log says after the journal's name
};

void keepLine(const char *text, void *lines) { static_cast<std::vector<std::string> *>(lines)->push_back(text); }

const char *const kSchema[] = {"sqlite_master", "sqlite_schema", nullptr};
const char *const kStepRows[] = {"SyncStep", nullptr};

} // namespace

// A fault while the steps are read from the journal or brought into the map
// leaves the journal as it was, the map without them, and says which file
// and why; once the fault is gone the next opening replays every step.
TEST_F(SyncDBAfterKill, AFaultAtReplayLeavesTheJournalWhole) {
    const ReplayFault rows[] = {
        {"the journal cannot be read", nullptr, " cannot be read: Input/output error"},
        {"the map's tables cannot be listed", kSchema, " could not be replayed into "},
        {"the step rows cannot be read", kStepRows, " could not be replayed into "},
    };
    for (const ReplayFault &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(killedOnNewMap());
        const std::string journal = steps(), file = path_ + "-steps";
        ASSERT_FALSE(journal.empty());
        std::vector<std::string> log;
        Stdout_setHook(keepLine, &log);
        if (r.tables) {
            // The map opened first, the fault set up on its connection before
            // the journal is put back.
            ASSERT_EQ(rename(file.c_str(), (file + ".aside").c_str()), 0);
            db_ = std::make_unique<SyncDB>(path_);
            sqlite3_set_authorizer(db_->Db().handle(), denyReading, const_cast<char **>(r.tables));
            ASSERT_EQ(rename((file + ".aside").c_str(), file.c_str()), 0);
        } else {
            JournalIo_failRead(0);
            db_ = std::make_unique<SyncDB>(path_);
        }
        EXPECT_FALSE(db_->Replay());
        Stdout_setHook(nullptr, nullptr);
        EXPECT_EQ(steps(), journal);
        bool named = false;
        for (const std::string &l : log) named = named || l.find("SyncDB: the step journal " + file + r.logged) == 0;
        EXPECT_TRUE(named) << ::testing::PrintToString(log);

        JournalIo_failRead(-1);
        sqlite3_set_authorizer(db_->Db().handle(), nullptr, nullptr);
        SyncPlan plan;
        ASSERT_EQ(db_->LoadPlan("A", "B", 2, plan), 1);
        EXPECT_EQ(plan.done, 0) << "not replayed";
        EXPECT_TRUE(db_->Replay());
        EXPECT_EQ(SyncJournal::Size(file), 0);
        ASSERT_EQ(db_->LoadPlan("A", "B", 2, plan), 1);
        EXPECT_EQ(plan.done, 3);
        EXPECT_EQ(plan.sent.item, "I4");
        EXPECT_EQ(pairs(), (Pairs{{"l2", "r2"}, {"l1", "r1b"}}));
    }
}

// A map that cannot be read where a killed run's plan is kept is no map
// without a plan: reading it fails, says which file and why, and leaves the
// plan and its step row as they were for the next try.
TEST_F(SyncDBAfterKill, APlanThatCannotBeReadIsNoMissingPlan) {
    const char *const pairRows[] = {"ConverInfo", nullptr};
    const char *const planRows[] = {"SyncPlan", nullptr};
    const struct {
        const char *what;
        const char *const *tables; // no statement may read them
    } rows[] = {
        {"the map's tables cannot be listed", kSchema},
        {"the pairs cannot be read", pairRows},
        {"the plan rows cannot be read", planRows},
        {"the step rows cannot be read", kStepRows},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(killedOnNewMap());
        db_ = std::make_unique<SyncDB>(path_); // replays the journal into the map

        std::vector<std::string> log;
        Stdout_setHook(keepLine, &log);
        sqlite3_set_authorizer(db_->Db().handle(), denyReading, const_cast<char **>(r.tables));
        SyncPlan plan;
        EXPECT_LT(db_->LoadPlan("A", "B", 2, plan), 0);
        sqlite3_set_authorizer(db_->Db().handle(), nullptr, nullptr);
        Stdout_setHook(nullptr, nullptr);
        EXPECT_TRUE(plan.ops.empty() && !plan.stepped);
        bool named = false;
        for (const std::string &l : log)
            named = named || (l.find("SyncDB: the plan of A and B in " + path_ + " cannot be read: ") == 0 &&
                              l.find(" is prohibited") != std::string::npos);
        EXPECT_TRUE(named) << ::testing::PrintToString(log);

        ASSERT_EQ(db_->LoadPlan("A", "B", 2, plan), 1);
        EXPECT_TRUE(plan.stepped);
        EXPECT_EQ(plan.ops.size(), 4u);
        EXPECT_EQ(plan.done, 3);
        EXPECT_EQ(plan.sent.item, "I4");
        EXPECT_EQ(pairs(), (Pairs{{"l2", "r2"}, {"l1", "r1b"}}));
    }
}

// A record damaged in the middle of the journal is passed over: the steps
// before and after it are replayed (the map changes it held are lost), the
// log says where it is, and the file is kept beside the map before the
// journal is emptied. A damaged last record as well: the step before it is
// where the run stood.
TEST_F(SyncDBAfterKill, ADamagedRecordIsPassedOverAndTheJournalKept) {
    const struct {
        int record; // of the four, from 1
        Pairs pairs;
        long done;
        bool kept;
    } rows[] = {
        {1, {{"l2", "r2"}, {"l1", "r1b"}}, 3, true},
        {2, {{"l2", "r2"}, {"l1", "r1b"}}, 3, true}, // its pair was replaced by a later step's
        {3, {{"l1", "r1b"}}, 3, true},
        {4, {{"l1", "r1"}, {"l2", "r2"}}, 2, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE("record " + std::to_string(r.record));
        ASSERT_NO_FATAL_FAILURE(killedOnNewMap());
        const std::string file = path_ + "-steps";
        std::string journal = steps();
        const std::vector<long long> records = JournalBytes_records(journal);
        ASSERT_EQ(records.size(), 4u);
        const long long at = records[static_cast<size_t>(r.record - 1)];
        journal[static_cast<size_t>(at + 12)] ^= 0x01;
        {
            std::ofstream f(file, std::ios::binary | std::ios::trunc);
            f << journal;
        }
        std::vector<std::string> log;
        Stdout_setHook(keepLine, &log);
        db_ = std::make_unique<SyncDB>(path_);
        Stdout_setHook(nullptr, nullptr);
        EXPECT_EQ(SyncJournal::Size(file), 0) << "replayed and emptied";
        SyncPlan plan;
        ASSERT_EQ(db_->LoadPlan("A", "B", 2, plan), 1);
        EXPECT_EQ(plan.done, r.done);
        EXPECT_EQ(plan.sent.item, "I" + std::to_string(r.done + 1));
        EXPECT_EQ(pairs(), r.pairs);
        const std::string said = "SyncDB: the step journal " + file + " is damaged at offset " + std::to_string(at) +
                                 ", " + std::to_string(4 - r.record) + " whole records after it";
        bool damaged = false, kept = false;
        for (const std::string &l : log) {
            damaged = damaged || l.find(said) == 0;
            kept = kept || l == "SyncDB: the step journal " + file + " is kept as " + file + ".damaged\n";
        }
        EXPECT_EQ(damaged, r.kept) << ::testing::PrintToString(log);
        EXPECT_EQ(kept, r.kept) << ::testing::PrintToString(log);
        std::ifstream f(file + ".damaged", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), r.kept ? journal : "");
    }
}

namespace {

// A transfer whose steps go to the journal in batches: each batch is the
// step of the change about to go out with the changes after it recorded
// ahead; the results of a batch's changes (their pairs, or the mark of a
// change the target refused) go with the next step. The host is killed, or
// the run stops (a client failed: the plan is marked and committed) after
// the results of the changes named.
struct BatchRun {
    const char *what;
    std::vector<std::vector<int>> batches; // the ops each batch records
    int results;                           // the changes whose results were made, from the first
    int stopsAt;                           // -1: killed; else the run stops with this op out
    long done;                             // what the next run finds
    long sent;
    std::vector<long> ahead;
    Pairs pairs;
    std::vector<int> refused = {}; // ops the target refused: marked, not moved
    std::vector<std::string> marked = {}; // the marks the next run finds
};

void runBatches(const std::string &path, const BatchRun &r) {
    SyncDB db(path);
    std::unique_ptr<QelDbTxn> txn = beginTransfer(db, 6, true);
    int made = 0;
    for (const std::vector<int> &ops : r.batches) {
        std::vector<SyncSent> batch;
        for (int op : ops) {
            SyncSent s;
            s.op = op;
            s.target = "r" + std::to_string(op);
            s.item = "I" + std::to_string(op);
            batch.push_back(s);
        }
        const std::string n = std::to_string(ops.front());
        check(db.LogSteps(ops.front(), "L" + n, "R" + n, batch) && batch.empty(), 20);
        // Each change moved its item (a store that replaces by adding), or
        // was refused.
        for (int op : ops)
            if (made < r.results) {
                const std::string l = "l" + std::to_string(op), t = "r" + std::to_string(op);
                if (std::count(r.refused.begin(), r.refused.end(), op))
                    check(db.KeepRefused("A", l, SYNC_ACT_CHANGED), 22);
                else
                    check(db.DeleteMap(SYNCDB_DIR_LOCAL, l, t) && db.InsertMap(SYNCDB_DIR_LOCAL, l, t + "b"), 21);
                ++made;
            }
    }
    if (r.stopsAt >= 0) {
        const std::string n = std::to_string(r.stopsAt);
        check(db.MarkPlan(r.stopsAt, "L" + n, "R" + n) && db.Commit(*txn), 30);
        _exit(0);
    }
    raise(SIGKILL);
    _exit(31);
}

} // namespace

// A batch in the journal leaves the next run the change its step names and
// those recorded ahead with it, in order, each with what it carried: any of
// them may have gone out. The results of a batch's changes are in the map
// once a later step records them; a run that stops inside a batch names the
// change it had out.
TEST_F(SyncDBAfterKill, ABatchLeavesItsChangesToLookFor) {
    const BatchRun rows[] = {
        {"killed before the first went out", {{0, 1, 2}}, 0, -1, 0, 0, {1, 2}, {}},
        {"killed inside the batch", {{0, 1, 2}}, 2, -1, 0, 0, {1, 2}, {}},
        {"killed inside the second batch", {{0, 1, 2}, {3, 4}}, 4, -1, 3, 3, {4}, {{"l0", "r0b"}, {"l1", "r1b"}, {"l2", "r2b"}}},
        {"a lone step after a batch", {{0, 1}, {2}}, 3, -1, 2, 2, {}, {{"l0", "r0b"}, {"l1", "r1b"}}},
        {"stopped with an ahead change out", {{0, 1, 2}}, 1, 1, 1, 1, {}, {{"l0", "r0b"}}},
        {"stopped with the step's change out", {{0, 1, 2}}, 0, 0, 0, 0, {}, {}},
        // A refusal goes with the next batch, ahead of its step: the mark
        // outlives a kill once a step passed it; before, its change is one
        // to look for again.
        {"a refusal passed by the next batch", {{0, 1, 2}, {3, 4}}, 4, -1, 3, 3, {4}, {{"l0", "r0b"}, {"l2", "r2b"}},
         {1}, {"l1"}},
        {"a refusal not passed by a step", {{0, 1, 2}}, 2, -1, 0, 0, {1, 2}, {}, {1}, {}},
        {"a refusal, then the run stops", {{0, 1, 2}}, 2, 2, 2, 2, {}, {{"l0", "r0b"}}, {1}, {"l1"}},
    };
    for (const BatchRun &r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        hostRun([&] { runBatches(path_, r); }, r.stopsAt < 0);
        if (HasFatalFailure()) return;
        db_ = std::make_unique<SyncDB>(path_);
        EXPECT_EQ(SyncJournal::Size(path_ + "-steps"), 0) << "replayed and emptied";
        SyncPlan plan;
        ASSERT_EQ(db_->LoadPlan("A", "B", 2, plan), 1);
        EXPECT_EQ(plan.done, r.done);
        EXPECT_EQ(plan.echo[0] + plan.echo[1], "L" + std::to_string(r.done) + "R" + std::to_string(r.done));
        EXPECT_EQ(plan.sent.op, r.sent);
        EXPECT_EQ(plan.sent.item, "I" + std::to_string(r.sent));
        std::vector<long> ahead;
        for (const SyncSent &a : plan.ahead) {
            ahead.push_back(a.op);
            EXPECT_EQ(a.target, "r" + std::to_string(a.op));
            EXPECT_EQ(a.item, "I" + std::to_string(a.op));
            EXPECT_EQ(a.digest, Md5ToHex(a.item.data(), a.item.size()));
        }
        EXPECT_EQ(ahead, r.ahead);
        Pairs want = r.pairs;
        for (int i = 0; i < 6; ++i) {
            const std::string l = "l" + std::to_string(i);
            if (std::none_of(r.pairs.begin(), r.pairs.end(), [&](const auto &p) { return p.first == l; }))
                want.push_back({l, "r" + std::to_string(i)});
        }
        ASSERT_TRUE(db_->OpenMap("A", "B", 2));
        std::vector<std::pair<std::string, int>> marks;
        ASSERT_TRUE(db_->Refused("A", marks));
        db_->CloseMap();
        std::vector<std::string> marked;
        for (const auto &m : marks) marked.push_back(m.first);
        EXPECT_EQ(marked, r.marked);
        Pairs got = pairs();
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

// Killed after a commit took the journal's steps in and before the journal
// was emptied, or after the run ended: those steps are older than the map
// and a replay passes over them (a pair the run removed later stays removed,
// an ended run gets no step row back).
TEST_F(SyncDBTest, ReplayPassesOverStepsTheMapHasAlready) {
    for (bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "the run ended" : "a later step committed");
        TearDown();
        SetUp();
        ASSERT_TRUE(db_->OpenMap("A", "B", 2));
        SyncPlan plan;
        plan.ops = {{SYNCDB_DIR_LOCAL, SYNC_ACT_CHANGED, "l1"}, {SYNCDB_DIR_LOCAL, SYNC_ACT_CHANGED, "l2"}};
        std::unique_ptr<QelDbTxn> txn = db_->Begin();
        ASSERT_TRUE(db_->SavePlan(plan) && db_->MarkPlan(0, "", "") && db_->Commit(*txn));
        ASSERT_TRUE(db_->Hold() && db_->StartJournal());
        txn = db_->Begin();
        SyncSent sent;
        sent.op = 0;
        ASSERT_TRUE(db_->LogStep(0, "L0", "R0", sent));
        ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "l1", "r1"));
        sent.op = 1;
        ASSERT_TRUE(db_->LogStep(1, "L1", "R1", sent));
        ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "l2", "r2"));
        std::string steps;
        {
            std::ifstream f(path_ + "-steps", std::ios::binary);
            steps.assign(std::istreambuf_iterator<char>(f), {});
        }
        ASSERT_TRUE(db_->DeleteMap(SYNCDB_DIR_LOCAL, "l1", "r1"));
        ASSERT_TRUE(db_->MarkPlan(2, "L2", "R2") && db_->Commit(*txn));
        if (ended) {
            txn = db_->Begin();
            ASSERT_TRUE(db_->DropPlan() && db_->Commit(*txn));
        }
        txn.reset();
        db_.reset();
        {
            std::ofstream f(path_ + "-steps", std::ios::binary | std::ios::trunc);
            f << steps;
        }

        db_ = std::make_unique<SyncDB>(path_);
        EXPECT_EQ(SyncJournal::Size(path_ + "-steps"), 0);
        SyncPlan got;
        EXPECT_EQ(db_->LoadPlan("A", "B", 2, got), !ended);
        if (!ended) {
            EXPECT_EQ(got.done, 2);
        }
        EXPECT_EQ(mapColumnCount("SELECT COUNT(*) FROM SyncStep"), ended ? "0" : "1");
        ASSERT_TRUE(db_->OpenMap("A", "B", 2));
        std::vector<std::pair<std::string, std::string>> pairs;
        ASSERT_TRUE(db_->MapPairs(pairs));
        EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"l2", "r2"}}));
    }
}
