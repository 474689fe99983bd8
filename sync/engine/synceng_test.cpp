#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/qelerr.h"
#include "pim/common/dbutil.h"
#include "base/stdout.h"
#include "msoth/vcard.h"
#include "sync/engine/syncdb.h"
#include "sync/engine/synceng.h"
#include "sync/engine/syncjournal.h"
#include "sync/engine/testing/journalio.h"
#include "sync/phoneclient/testing/disksyncs.h"
#include "sync/engine/testing/memclt.h"
#include "sync/engine/testing/rechost.h"
#include "sync/engine/testing/syncrig.h"
#include "sync/engine/testing/textmatch.h"

namespace {

std::string card(const std::string &name, const std::string &tel = "") {
    std::string s = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + name + "\r\n";
    if (!tel.empty()) s += "TEL:" + tel + "\r\n";
    return s + "END:VCARD\r\n";
}

class EngineTest : public ::testing::Test, public SyncRig {
public:
    void SetUp() override { fresh(); }
    void TearDown() override { drop(); }

    // A new temporary folder, map database, engine, clients and host.
    void fresh() {
        drop();
        SyncEng::SetComparerSource(TextMatch_indexedSource);
        local = std::make_unique<MemClt>("PC-1", "Outlook", "Micro");
        remote = std::make_unique<MemClt>("PH-1", "Phone", "Maker");
        ASSERT_TRUE(startRig("syncEng"));
    }
    void drop() {
        stopRig();
        local.reset();
        remote.reset();
        SyncEng::SetComparerSource(nullptr);
    }

    // What a host does for one synchronisation: init (which opens the
    // clients and resets the recorded error), then run.
    int sync() {
        local->resetCalls();
        remote->resetCalls();
        return session(local->itf(), remote->itf(), false);
    }
    static int transfers(const MemClt &c) {
        return c.calls(MEMOP_WRITE) + c.calls(MEMOP_INSERT) + c.calls(MEMOP_REMOVE);
    }
    static bool noDuplicates(const MemClt &c) {
        std::vector<std::string> t = c.texts();
        return std::set<std::string>(t.begin(), t.end()).size() == t.size();
    }
    void expectSame(const char *what = "") {
        EXPECT_EQ(local->texts(), remote->texts()) << what;
        EXPECT_TRUE(noDuplicates(*local)) << what;
        EXPECT_TRUE(noDuplicates(*remote)) << what;
    }
    std::unique_ptr<SyncDB> openDb() { return std::make_unique<SyncDB>(SyncEng_dbPath()); }

    std::unique_ptr<MemClt> local, remote;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

// ---- engine interface ------------------------------------------------------

TEST_F(EngineTest, InitRefusesWhatItCannotServe) {
    EXPECT_EQ(host->init(eng, local->itf(), remote->itf(), "vTodo"), ERR_NOTSUPP);
    EXPECT_EQ(local->calls(MEMOP_OPEN) + remote->calls(MEMOP_OPEN), 0);
    EXPECT_EQ(host->init(eng, local->itf(), nullptr), ERR_ARG);
    EXPECT_EQ(local->calls(MEMOP_OPEN), 0);

    SyncEngItf bogus = *eng;
    uint32_t notAnEngine = 0;
    bogus.impl = &notAnEngine;
    EXPECT_EQ(SyncEngItf_init(&bogus, local->itf(), remote->itf(), "vCard", nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              ERR_BADTAG);
    EXPECT_EQ(eng->run(&bogus), ERR_BADTAG);
    EXPECT_EQ(eng->getChangeMask(&bogus), ERR_BADTAG);
    EXPECT_EQ(eng->disconnect(&bogus), ERR_BADTAG);
    SyncEngItf_delete(&bogus); // does nothing
    SyncEngItf_delete(nullptr);

    // One engine per process; a second one is refused and the first stays.
    EXPECT_EQ(SyncEngItf_new(), nullptr);
    EXPECT_EQ(sync(), 0);
    SyncEngItf_delete(eng);
    eng = SyncEngItf_new();
    EXPECT_NE(eng, nullptr);
}

TEST_F(EngineTest, NoEngineWithoutAMapDatabase) {
    SyncEngItf_delete(eng);
    eng = nullptr;
    std::string path = SyncEng_dbPath();
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a database at all, but somebody's file", f);
    fclose(f);
    EXPECT_EQ(SyncEngItf_new(), nullptr);
    f = fopen(path.c_str(), "rb");
    char buf[64] = {};
    ASSERT_NE(f, nullptr);
    EXPECT_GT(fread(buf, 1, sizeof buf - 1, f), 0u);
    fclose(f);
    EXPECT_STREQ(buf, "not a database at all, but somebody's file");
    // A missing file is made, with its folder.
    std::string cmd = "rm -rf '" + dir_ + "/Database'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    eng = SyncEngItf_new();
    EXPECT_NE(eng, nullptr);
}

namespace {

// Damages a database file the way a disk or a crash of the machine can: the
// pages past the first overwritten (the file still opens), or the whole file
// (no database at all). The bytes it holds afterwards.
std::string damageFile(const std::string &path, bool whole) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (whole)
        bytes.assign(bytes.size(), 'x');
    else if (bytes.size() > 4096)
        std::fill(bytes.begin() + 4096, bytes.end(), '\x5a');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return bytes;
}

std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// A damaged map database: the engine is refused or every run fails, a line
// names the file and says it is damaged and what to do, nothing is sent and
// the file stays as it was; deleted, it is made anew and the next run pairs
// both sides again without doubling anything.
TEST_F(EngineTest, DamagedMapDatabaseIsNamedKeptAndCanBeDeleted) {
    for (bool whole : {false, true}) {
        const char *what = whole ? "no database at all" : "pages damaged";
        fresh();
        local->add(card("Ann"));
        local->add(card("Bob"));
        remote->add(card("Cid"));
        ASSERT_EQ(sync(), 0) << what;
        local->add(card("Dan")); // a change that waits
        local->resetCalls();
        remote->resetCalls();
        SyncEngItf_delete(eng);
        eng = nullptr;
        const std::string path = SyncEng_dbPath();
        ASSERT_GT(fileBytes(path).size(), 8192u) << what;
        const std::string damaged = damageFile(path, whole);
        clearLog();
        eng = SyncEngItf_new();
        if (whole) {
            EXPECT_EQ(eng, nullptr) << what;
        } else {
            ASSERT_NE(eng, nullptr) << what;
            // Every run fails and says so; the file is named once per connection.
            bool named = false;
            for (int again = 0; again < 2; ++again) {
                EXPECT_EQ(sync(), ERR_SYSTEM) << what;
                EXPECT_TRUE(logged(path + " is damaged and cannot be used: delete it")) << what;
                named = named || logged("\"" + path + "\" is damaged");
            }
            EXPECT_TRUE(named) << what;
        }
        if (whole) { EXPECT_TRUE(logged("\"" + path + "\" is damaged")) << what; }
        EXPECT_EQ(transfers(*local) + transfers(*remote), 0) << what;
        EXPECT_EQ(local->size(), 4u) << what;
        EXPECT_EQ(remote->size(), 3u) << what;
        if (eng) SyncEngItf_delete(eng);
        eng = nullptr;
        EXPECT_EQ(fileBytes(path) == damaged, true) << what << ": the damaged file was changed";

        ASSERT_EQ(remove(path.c_str()), 0);
        eng = SyncEngItf_new();
        ASSERT_NE(eng, nullptr) << what;
        ASSERT_EQ(sync(), 0) << what;
        EXPECT_EQ(mode(), "slow") << what;
        expectSame(what);
        EXPECT_EQ(local->size(), 4u) << what;
    }
}

TEST_F(EngineTest, ClientsAreSetUpInOrderAndOpenedByInit) {
    ASSERT_EQ(host->init(eng, local->itf(), remote->itf(), "VCARD"), 0);
    EXPECT_EQ(local->dataType(), "VCARD");
    // Each side's field list went to the other side's template.
    EXPECT_EQ(remote->nullTemplate(), local->fieldList());
    EXPECT_EQ(local->nullTemplate(), remote->fieldList());
    std::vector<std::string> expect = {"setDataType", "getFieldInfo", "setNullItemTemplate", "setProgressCallback",
                                       "open"};
    EXPECT_EQ(local->trace(), expect);
    EXPECT_TRUE(local->isOpen() && remote->isOpen());
    // The clients' progress while opening reached the host.
    EXPECT_GE(host->count(SYNC_MSG_STEPS), 2);
    EXPECT_GE(host->count(SYNC_MSG_TICK), 4);

    // A run after disconnect opens the clients again first, set up anew:
    // closing made them forget their data type and progress callback.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(SyncEngItf_disconnect(eng), 0);
        EXPECT_FALSE(local->isOpen() || remote->isOpen());
        EXPECT_EQ(local->dataType(), "");
        local->resetCalls();
        EXPECT_EQ(SyncEngItf_run(eng), 0) << round;
        EXPECT_TRUE(local->isOpen() && remote->isOpen());
        std::vector<std::string> reopen(local->trace().begin(), local->trace().begin() + 5);
        EXPECT_EQ(reopen, expect) << round;
    }
}

TEST_F(EngineTest, OpeningFailuresAndCancelWhileOpening) {
    local->failOn(MEMOP_OPEN, 1, ERR_REFUSED);
    EXPECT_EQ(host->init(eng, local->itf(), remote->itf()), ERR_REFUSED);
    EXPECT_EQ(remote->calls(MEMOP_OPEN), 0);

    remote->failOn(MEMOP_OPEN, 1, ERR_NOLINK);
    EXPECT_EQ(host->init(eng, local->itf(), remote->itf()), ERR_NOLINK);
    EXPECT_FALSE(local->isOpen());
    EXPECT_TRUE(logged("Failed to Open Remote Client"));

    struct Case {
        long poll;
        bool localOpened, remoteOpened;
    } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
    for (const Case &c : cases) {
        local->resetCalls();
        remote->resetCalls();
        host->cancelAfter(c.poll);
        EXPECT_EQ(host->init(eng, local->itf(), remote->itf()), ERR_ENDED) << c.poll;
        EXPECT_EQ(local->calls(MEMOP_OPEN), c.localOpened ? 1 : 0) << c.poll;
        EXPECT_EQ(remote->calls(MEMOP_OPEN), c.remoteOpened ? 1 : 0) << c.poll;
        EXPECT_FALSE(local->isOpen() || remote->isOpen()) << c.poll;
        host->cancelAtPoll = 0;
    }
    // A run whose clients cannot be opened reports the link as lost.
    local->failFrom(MEMOP_OPEN, 1, ERR_REFUSED);
    EXPECT_EQ(host->init(eng, local->itf(), remote->itf()), ERR_REFUSED);
    EXPECT_EQ(SyncEngItf_run(eng), ERR_LINKLOST);
}

// ---- slow, fast and second runs --------------------------------------------

TEST_F(EngineTest, FirstRunIsSlowAndARunWithoutChangesTransfersNothing) {
    local->add(card("Ann"));
    local->add(card("Bob"));
    local->add(card("Sam"));
    remote->add(card("Sam"));
    remote->add(card("Cid"));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "slow");
    expectSame();
    EXPECT_EQ(local->size(), 4u);
    EXPECT_EQ(SyncEngItf_getChangeMask(eng), SYNC_CHANGED_LOCAL | SYNC_CHANGED_REMOTE);
    EXPECT_EQ(remote->calls(MEMOP_INSERT), 2);
    EXPECT_EQ(local->calls(MEMOP_INSERT), 1);

    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(mode(), "fast");
        EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
        EXPECT_EQ(SyncEngItf_getChangeMask(eng), 0);
    }
    // The same after the engine itself was made anew: all of it is on disk.
    SyncEngItf_delete(eng);
    eng = SyncEngItf_new();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);

    std::unique_ptr<SyncDB> db = openDb();
    ASSERT_TRUE(db->OpenMap("PC-1", "PH-1", SYNC_OBJ_VCARD));
    EXPECT_EQ(db->MapSize(), 4);
    EXPECT_EQ(db->GetDID("PH-1", SYNC_OBJ_VCARD), "did-PH-1");
}

TEST_F(EngineTest, EmptySidesSyncWithNothingToDo) {
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "slow");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
    EXPECT_EQ(local->size() + remote->size(), 0u);
}

TEST_F(EngineTest, FastSyncCarriesAddsChangesAndDeletesBothWays) {
    std::string a = local->add(card("Ann")), b = local->add(card("Bob"));
    std::string c = remote->add(card("Cid")), d = remote->add(card("Dan"));
    ASSERT_EQ(sync(), 0);

    local->add(card("Eve"));
    local->change(a, card("Ann", "111"));
    local->erase(b);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    expectSame();
    EXPECT_EQ(SyncEngItf_getChangeMask(eng), SYNC_CHANGED_REMOTE);
    EXPECT_EQ(remote->calls(MEMOP_INSERT), 1);
    EXPECT_EQ(remote->calls(MEMOP_WRITE), 1);
    EXPECT_EQ(remote->calls(MEMOP_REMOVE), 1);
    // A change counter target is told its counter as the engine last saw it.
    EXPECT_EQ(remote->maxCcSeen().front(), remote->counter() - 2);

    remote->add(card("Fay"));
    remote->change(d, card("Dan", "222"));
    remote->erase(c);
    ASSERT_EQ(sync(), 0);
    expectSame();
    EXPECT_EQ(SyncEngItf_getChangeMask(eng), SYNC_CHANGED_LOCAL);
    EXPECT_EQ(sorted(local->texts()), sorted({card("Ann", "111"), card("Dan", "222"), card("Eve"), card("Fay")}));

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
}

// Quick changes share one record of the step journal, and one disk sync, up
// to the next commit of the map: a fast sync of 3,000 edits between stores in
// memory writes the journal once, not once per thousand, and makes three disk
// syncs (the plan, that record, the end of the run); a run with nothing to
// send makes none.
TEST_F(EngineTest, QuickChangesShareOneJournalRecordUpToTheNextCommit) {
    std::vector<std::string> uids;
    for (int i = 0; i < 3000; ++i) {
        uids.push_back(local->add(card("P" + std::to_string(i))));
        remote->add(card("P" + std::to_string(i)));
    }
    ASSERT_EQ(sync(), 0);
    for (int i = 0; i < 3000; ++i) local->change(uids[i], card("P" + std::to_string(i), "1"));
    const long writes = JournalIo_writes();
    long syncs = DiskSyncs_count();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    expectSame();
    EXPECT_EQ(remote->calls(MEMOP_WRITE), 3000);
    EXPECT_EQ(JournalIo_writes() - writes, 1);
    EXPECT_EQ(DiskSyncs_count() - syncs, 3);
    syncs = DiskSyncs_count();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
    EXPECT_EQ(DiskSyncs_count() - syncs, 0);
}

// A change refused among inserts that take several records of the journal
// (each insert makes a pair, a record holds 64) goes into the record of the
// next batch: the run writes the journal, and syncs the disk, as often as
// one without the refusal.
TEST_F(EngineTest, ARefusalTakesNoJournalWriteOfItsOwn) {
    long writes[2] = {0, 0};
    for (int refused = 0; refused < 2; ++refused) {
        SCOPED_TRACE(refused ? "one refused" : "none refused");
        fresh();
        local->add(card("Ann"));
        ASSERT_EQ(sync(), 0);
        for (int i = 0; i < 300; ++i) local->add(card("P" + std::to_string(i)));
        if (refused) remote->failOn(MEMOP_INSERT, 100, ERR_REFUSED);
        const long before = JournalIo_writes();
        EXPECT_EQ(sync(), refused ? ERR_REFUSED : 0);
        EXPECT_EQ(mode(), "fast");
        writes[refused] = JournalIo_writes() - before;
        EXPECT_EQ(remote->size(), refused ? 300u : 301u);
    }
    EXPECT_GT(writes[0], 2);
    EXPECT_EQ(writes[1], writes[0]);
    ASSERT_EQ(sync(), 0);
    expectSame("the refused insert offered again");
}

// A target that refuses one change (a phone's ERROR to one entry, a card
// cut off on its way, a full store) refuses that change alone, in a slow and
// in a fast sync, an insert, a write or a removal: the others are carried
// and paired, the run ends saying a change was refused, and the next run
// offers that change again; one whose item its side deleted since goes with
// that deletion. A broken link stops the run at once.
TEST_F(EngineTest, ARefusedChangeLetsTheOthersGoOnAndIsOfferedAgain) {
    for (int code : {ERR_PARSE, ERR_REFUSED, ERR_FULL}) {
        SCOPED_TRACE(code);
        fresh();
        remote->add(card("Ann"));
        remote->add(card("Bob"));
        remote->add(card("Cid"));
        local->failOn(MEMOP_INSERT, 2, code);
        EXPECT_EQ(sync(), ERR_REFUSED);
        EXPECT_EQ(mode(), "slow");
        EXPECT_EQ(local->size(), 2u);
        EXPECT_EQ(local->calls(MEMOP_INSERT), 3);
        ASSERT_EQ(sync(), 0) << "the refused insert offered again";
        EXPECT_EQ(local->calls(MEMOP_INSERT), 1);
        expectSame("after the insert got through");

        struct Step {
            const char *what;
            int op;
            std::function<void()> edit;
        };
        const std::string a = local->uids().front();
        const Step steps[] = {
            {"a write", MEMOP_WRITE, [&] { local->change(a, card("Ann", "111")); }},
            {"a removal", MEMOP_REMOVE, [&] { local->erase(local->uids().back()); }},
            {"an insert", MEMOP_INSERT, [&] { local->add(card("Dan")); }},
        };
        for (const Step &st : steps) {
            SCOPED_TRACE(st.what);
            st.edit();
            remote->add(card(std::string("Eve") + st.what));
            remote->failOn(st.op, 1, code);
            EXPECT_EQ(sync(), ERR_REFUSED);
            EXPECT_EQ(mode(), "fast");
            EXPECT_EQ(local->calls(MEMOP_INSERT), 1) << "the change the other way went on";
            ASSERT_EQ(sync(), 0);
            EXPECT_EQ(remote->calls(st.op), 1) << "offered again";
            expectSame();
            ASSERT_EQ(sync(), 0);
            EXPECT_EQ(transfers(*local) + transfers(*remote), 0) << "offered once more than it took";
        }

        // Refused, then deleted on its side before the next run.
        const std::string fay = local->add(card("Fay"));
        remote->failOn(MEMOP_INSERT, 1, code);
        EXPECT_EQ(sync(), ERR_REFUSED);
        local->erase(fay);
        ASSERT_EQ(sync(), 0);
        expectSame("the refused insert's item deleted");
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
    }

    fresh();
    remote->add(card("Ann"));
    remote->add(card("Bob"));
    remote->add(card("Cid"));
    local->failOn(MEMOP_INSERT, 2, ERR_TIMEOUT);
    EXPECT_EQ(sync(), ERR_TIMEOUT) << "a broken link";
    EXPECT_EQ(local->calls(MEMOP_INSERT), 2);
    ASSERT_EQ(sync(), 0);
    expectSame("after the broken run");
}

// Some phones log an added item as action 4 ("A" lines of an IrMC change
// log), a new item or one already paired: either is read and sent on.
TEST_F(EngineTest, AddedActionIsSentLikeAChange) {
    std::string a = local->add(card("Ann")), r = remote->add(card("Rob"));
    ASSERT_EQ(sync(), 0);

    struct Case {
        const char *what;
        bool fromRemote, paired;
    } cases[] = {
        {"new remote item", true, false},
        {"paired remote item", true, true},
        {"new local item", false, false},
        {"paired local item", false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        MemClt &src = c.fromRemote ? *remote : *local;
        MemClt &dst = c.fromRemote ? *local : *remote;
        std::string text = card("Added", std::to_string(++n));
        if (c.paired)
            ASSERT_TRUE(src.change(c.fromRemote ? r : a, text, SYNC_ACT_ADDED));
        else
            src.add(text, SYNC_ACT_ADDED);
        ASSERT_EQ(sync(), 0) << c.what;
        EXPECT_EQ(mode(), "fast") << c.what;
        expectSame(c.what);
        EXPECT_EQ(dst.calls(c.paired ? MEMOP_WRITE : MEMOP_INSERT), 1) << c.what;
        EXPECT_EQ(src.calls(MEMOP_READ), 1) << c.what;
    }
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
}

TEST_F(EngineTest, WriteThatMovesTheItemMovesThePair) {
    std::string a = local->add(card("Ann"));
    ASSERT_EQ(sync(), 0);
    remote->setMoveOnWrite(true);
    for (const char *tel : {"1", "2", "3"}) {
        local->change(a, card("Ann", tel));
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(remote->calls(MEMOP_WRITE), 1) << tel;
        EXPECT_EQ(remote->calls(MEMOP_INSERT), 0) << tel;
        expectSame(tel);
    }
    std::unique_ptr<SyncDB> db = openDb();
    ASSERT_TRUE(db->OpenMap("PC-1", "PH-1", SYNC_OBJ_VCARD));
    std::string paired;
    ASSERT_TRUE(db->LookupMap(SYNCDB_DIR_LOCAL, a, paired));
    EXPECT_EQ(paired, remote->uids().front());
    EXPECT_EQ(db->MapSize(), 1);
}

TEST_F(EngineTest, LongIdentifiersArePairedWhole) {
    // A store whose identifiers are longer than a change record holds.
    remote->setUidStyle("phone-item-", 300);
    remote->add(card("Ann"));
    remote->add(card("Bob"));
    local->add(card("Ann"));
    ASSERT_EQ(sync(), 0);
    expectSame();
    EXPECT_EQ(local->size(), 2u);
    std::unique_ptr<SyncDB> db = openDb();
    ASSERT_TRUE(db->OpenMap("PC-1", "PH-1", SYNC_OBJ_VCARD));
    for (const std::string &uid : remote->uids()) {
        std::string paired;
        EXPECT_TRUE(db->LookupMap(SYNCDB_DIR_REMOTE, uid, paired)) << uid.size();
        EXPECT_EQ(uid.size(), 300u);
    }
    db.reset();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
}

// ---- mode decision ---------------------------------------------------------

TEST_F(EngineTest, NewChangeLogIdentityDropsTheMapForAFullComparison) {
    local->add(card("Ann"));
    remote->add(card("Bob"));
    ASSERT_EQ(sync(), 0);
    std::string oldTable = openDb()->GetMapTableName("PC-1", "PH-1", SYNC_OBJ_VCARD);
    // The phone's log was made afresh: its anchors mean nothing any more.
    remote->newLog("did-PH-1-b");
    local->add(card("Cid"));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    EXPECT_TRUE(logged("DID not match"));
    expectSame();
    EXPECT_EQ(local->size(), 3u);
    EXPECT_EQ(remote->calls(MEMOP_INSERT), 1);
    std::unique_ptr<SyncDB> db = openDb();
    EXPECT_EQ(db->GetDID("PH-1", SYNC_OBJ_VCARD), "did-PH-1-b");
    db.reset();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
    (void)oldTable;
}

TEST_F(EngineTest, IncompleteLogGivesAFullComparisonThatKeepsThePair) {
    local->add(card("Ann"));
    std::string b = remote->add(card("Bob"));
    ASSERT_EQ(sync(), 0);
    std::string table = openDb()->GetMapTableName("PC-1", "PH-1", SYNC_OBJ_VCARD);
    remote->change(b, card("Bob", "9"));
    remote->add(card("Cid"));
    remote->trimLog(remote->counter()); // the log no longer reaches back
    std::string lb = local->uids()[1];
    ASSERT_EQ(local->text(lb), card("Bob"));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    EXPECT_EQ(openDb()->GetMapTableName("PC-1", "PH-1", SYNC_OBJ_VCARD), table);
    // The pair it knows is kept: the changed item replaces its partner in
    // place, and only what has no partner is added.
    EXPECT_EQ(sorted(local->texts()), sorted({card("Ann"), card("Bob", "9"), card("Cid")}));
    EXPECT_EQ(local->text(lb), card("Bob", "9"));
    expectSame();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
}

// A stored anchor no log gives out (a map tampered with or damaged) is named
// in the log with its store, and the run falls back to a full comparison
// that keeps the known pairs, instead of failing every run for good or
// reading the text as the number it starts with (which resends a stale
// slice of the log); the anchors it stores replace it.
TEST_F(EngineTest, RefusedAnchorGivesAFullComparisonThatKeepsThePairs) {
    const struct {
        bool remoteSide;
        const char *anchor;
    } cases[] = {{true, "12345678901234567890"}, {false, "-3"}, {true, "1x"}, {false, "abc"}, {false, "2 "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.anchor);
        fresh();
        for (const char *n : {"Ann", "Bob", "Cid", "Dan"}) local->add(card(n));
        ASSERT_EQ(sync(), 0);
        std::vector<std::string> l = local->uids(), r = remote->uids();
        local->change(l[0], card("Ann", "1"));
        remote->change(r[1], card("Bob", "2"));
        remote->erase(r[2]);
        local->add(card("Eve"));
        remote->add(card("Fay"));
        std::string la = "0", ra = "0";
        openDb()->GetLastAccAnchor("PC-1", "PH-1", la, ra, SYNC_OBJ_VCARD);
        (c.remoteSide ? ra : la) = c.anchor;
        ASSERT_TRUE(openDb()->SetLastAccAnchor("PC-1", "PH-1", la, ra, SYNC_OBJ_VCARD));
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(mode(), "full");
        const char *store = c.remoteSide ? "Maker Phone (PH-1)" : "Micro Outlook (PC-1)";
        EXPECT_TRUE(logged(std::string("Anchor \"") + c.anchor + "\" of " + store)) << store;
        EXPECT_EQ(sorted(local->texts()),
                  sorted({card("Ann", "1"), card("Bob", "2"), card("Dan"), card("Eve"), card("Fay")}));
        expectSame();
        EXPECT_EQ(transfers(*local) + transfers(*remote), 5);
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(mode(), "fast");
        EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
    }
}

// A write the target refused is offered again when the next run is a full
// comparison (as after a run killed later), where neither log holds it any
// more: the mark stands for the change; once through it is dropped.
TEST_F(EngineTest, ARefusedWriteIsOfferedAgainByAFullComparison) {
    local->add(card("Ann"));
    local->add(card("Bob"));
    ASSERT_EQ(sync(), 0);
    const std::string ann = local->uids().front();
    local->change(ann, card("Ann", "111"));
    remote->failOn(MEMOP_WRITE, 1, ERR_REFUSED);
    EXPECT_EQ(sync(), ERR_REFUSED);
    std::string la = "0", ra = "0";
    openDb()->GetLastAccAnchor("PC-1", "PH-1", la, ra, SYNC_OBJ_VCARD);
    ASSERT_TRUE(openDb()->SetLastAccAnchor("PC-1", "PH-1", la, "abc", SYNC_OBJ_VCARD));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    EXPECT_EQ(remote->calls(MEMOP_WRITE), 1) << "offered again";
    expectSame();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
}

// A map the earlier version left with a plan whose progress it committed in
// batches (no step rows, nothing recorded done): the next run still
// finishes it, telling the writes that landed by their content.
TEST_F(EngineTest, APlanLeftByTheEarlierVersionIsStillFinished) {
    const char *const names[] = {"Ann", "Bob", "Cid", "Dan"};
    std::vector<std::string> l;
    for (const char *n : names) l.push_back(local->add(card(n)));
    ASSERT_EQ(sync(), 0);
    for (size_t i = 0; i < l.size(); ++i) local->change(l[i], card(names[i], "1"));
    remote->failOn(MEMOP_WRITE, 3, ERR_TIMEOUT); // a link lost: the run stops
    ASSERT_EQ(sync(), ERR_TIMEOUT);
    {
        QelDb db;
        ASSERT_EQ(db.open(SyncEng_dbPath()), ERR_OK);
        ASSERT_EQ(db.exec("DROP TABLE SyncStep"), ERR_OK);
    }
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    EXPECT_EQ(sorted(local->texts()), sorted({card("Ann", "1"), card("Bob", "1"), card("Cid", "1"), card("Dan", "1")}));
    expectSame();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
}

// The steps a killed run logged are the next run's first business: while
// another holder (a transfer of another host) has the journal, a run stops
// before it reads its plan or sends anything.
TEST_F(EngineTest, ARunStopsWhileAnotherHolderHasTheStepJournal) {
    std::string a = local->add(card("Ann"));
    ASSERT_EQ(sync(), 0);
    local->change(a, card("Ann", "1"));
    {
        SyncJournal held(SyncEng_dbPath() + "-steps");
        ASSERT_TRUE(held.Open());
        SyncJournalStep st;
        st.table = "MapTable000000";
        ASSERT_TRUE(held.Append(st));
        EXPECT_EQ(sync(), ERR_SYSTEM);
        EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
    }
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    expectSame();
    EXPECT_EQ(SyncJournal::Size(SyncEng_dbPath() + "-steps"), 0);
}

namespace {

// Changes on one side after a sync of the six contacts A..F; trim: the log
// then no longer reaches back (what happened before the trim is forgotten).
struct SideScript {
    std::vector<std::pair<char, std::string>> before, after; // before / after the trim: {contact, new name or ""}
    std::vector<std::string> added;
    bool trim = false;
};

struct OverflowCase {
    const char *what;
    SideScript local, remote;
    int policy;
    std::vector<std::string> localEnd, remoteEnd; // names each side ends with
    int asked;
};

} // namespace

// A log that no longer reaches back gives a full comparison: the pairs it
// knows are settled first (a changed item replaces its partner, a deleted
// one is deleted on the other side, both under the conflict policy when
// both sides changed them), and only items never paired are paired by content.
TEST_F(EngineTest, FullComparisonAfterAnOverflowedLogSettlesTheKnownPairs) {
    const std::vector<std::string> six = {"A", "B", "C", "D", "E", "F"};
    const OverflowCase cases[] = {
        {"PIM log overflowed",
         {{{'A', "A1"}, {'B', ""}}, {}, {"G"}, true},
         {{}, {}, {"H"}, false},
         SYNC_CONFLICT_SKIP,
         {"A1", "C", "D", "E", "F", "G", "H"},
         {"A1", "C", "D", "E", "F", "G", "H"},
         0},
        {"phone log overflowed",
         {{}, {}, {"G"}, false},
         {{{'C', "C1"}, {'D', ""}}, {}, {"H"}, true},
         SYNC_CONFLICT_SKIP,
         {"A", "B", "C1", "E", "F", "G", "H"},
         {"A", "B", "C1", "E", "F", "G", "H"},
         0},
        // Neither log tells who changed A; the pair's bases do: only the
        // PIM's item differs from what the two last agreed on, no conflict.
        {"both overflowed",
         {{{'A', "A1"}, {'B', ""}}, {}, {}, true},
         {{{'C', ""}}, {{'E', "E1"}}, {"H"}, true},
         SYNC_CONFLICT_LOCAL,
         {"A1", "D", "E1", "F", "H"},
         {"A1", "D", "E1", "F", "H"},
         0},
        {"both changed, the overflowed side's change kept, local wins",
         {{{'B', ""}}, {{'A', "AL"}}, {}, true},
         {{{'A', "AR"}}, {}, {}, false},
         SYNC_CONFLICT_LOCAL,
         {"AL", "C", "D", "E", "F"},
         {"AL", "C", "D", "E", "F"},
         1},
        {"both changed, remote wins",
         {{{'B', ""}}, {{'A', "AL"}}, {}, true},
         {{{'A', "AR"}}, {}, {}, false},
         SYNC_CONFLICT_REMOTE,
         {"AR", "C", "D", "E", "F"},
         {"AR", "C", "D", "E", "F"},
         1},
        {"both changed, skipped",
         {{{'B', ""}}, {{'A', "AL"}}, {}, true},
         {{{'A', "AR"}}, {}, {}, false},
         SYNC_CONFLICT_SKIP,
         {"AL", "C", "D", "E", "F"},
         {"AR", "C", "D", "E", "F"},
         1},
        {"deleted on the overflowed side, changed on the other, remote wins",
         {{{'A', "A1"}}, {{'B', ""}}, {}, true},
         {{{'B', "BR"}}, {}, {}, false},
         SYNC_CONFLICT_REMOTE,
         {"A1", "BR", "C", "D", "E", "F"},
         {"A1", "BR", "C", "D", "E", "F"},
         1},
        {"changed on the overflowed side, deleted on the other, remote wins",
         {{{'A', "A1"}}, {{'C', "CL"}}, {}, true},
         {{{'C', ""}}, {}, {}, false},
         SYNC_CONFLICT_REMOTE,
         {"A1", "B", "D", "E", "F"},
         {"A1", "B", "D", "E", "F"},
         1},
    };
    for (const OverflowCase &c : cases) {
        fresh();
        std::map<char, std::string> lu, ru; // contact -> uid on each side
        for (const std::string &n : six) lu[n[0]] = local->add(card(n));
        ASSERT_EQ(sync(), 0) << c.what;
        std::unique_ptr<SyncDB> db = openDb();
        ASSERT_TRUE(db->OpenMap("PC-1", "PH-1", SYNC_OBJ_VCARD));
        for (auto &[n, uid] : lu) ASSERT_TRUE(db->LookupMap(SYNCDB_DIR_LOCAL, uid, ru[n])) << c.what;
        db.reset();
        auto play = [](MemClt &m, std::map<char, std::string> &uids, const SideScript &sc) {
            auto apply = [&](const std::vector<std::pair<char, std::string>> &steps) {
                for (const auto &[n, to] : steps)
                    if (to.empty())
                        m.erase(uids[n]);
                    else
                        m.change(uids[n], card(to));
            };
            apply(sc.before);
            if (sc.trim) m.trimLog(m.counter());
            apply(sc.after);
            for (const std::string &n : sc.added) m.add(card(n));
        };
        play(*local, lu, c.local);
        play(*remote, ru, c.remote);
        host->policy = c.policy;
        ASSERT_EQ(sync(), 0) << c.what;
        EXPECT_EQ(mode(), "full") << c.what;
        std::vector<std::string> wantL, wantR;
        for (const std::string &n : c.localEnd) wantL.push_back(card(n));
        for (const std::string &n : c.remoteEnd) wantR.push_back(card(n));
        EXPECT_EQ(local->texts(), sorted(wantL)) << c.what;
        EXPECT_EQ(remote->texts(), sorted(wantR)) << c.what;
        EXPECT_EQ(static_cast<int>(host->conflicts.size()), c.asked) << c.what;
        // Nothing paired by content that was paired before: every pair still
        // joins the items it joined, or was dropped with them.
        for (const auto &[n, uid] : lu)
            if (local->has(uid) && remote->has(ru[n])) {
                std::string paired;
                db = openDb();
                ASSERT_TRUE(db->OpenMap("PC-1", "PH-1", SYNC_OBJ_VCARD));
                EXPECT_TRUE(db->LookupMap(SYNCDB_DIR_LOCAL, uid, paired)) << c.what << " " << n;
                EXPECT_EQ(paired, ru[n]) << c.what << " " << n;
                db.reset();
            }
        ASSERT_EQ(sync(), 0) << c.what;
        EXPECT_EQ(mode(), "fast") << c.what;
        EXPECT_EQ(transfers(*local) + transfers(*remote), 0) << c.what;
    }
}

TEST_F(EngineTest, AnchorTypesChosenBySlowSync) {
    local->setAnchorTypes(SYNC_ANCH_CC | SYNC_ANCH_TS);
    remote->setAnchorTypes(SYNC_ANCH_TS);
    std::string a = local->add(card("Ann"));
    std::string b = remote->add(card("Bob"));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(local->anchorType(), SYNC_ANCH_CC);
    EXPECT_EQ(remote->anchorType(), SYNC_ANCH_TS);
    local->change(a, card("Ann", "1"));
    remote->change(b, card("Bob", "2"));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    expectSame();
    EXPECT_EQ(remote->maxCcSeen(), std::vector<int>{0}); // a time-stamp target gets no counter
    EXPECT_EQ(local->maxCcSeen(), std::vector<int>{static_cast<int>(local->counter()) - 1});
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);

    fresh();
    remote->setAnchorTypes(0);
    EXPECT_EQ(sync(), ERR_SYSTEM);
    EXPECT_TRUE(logged("Set Remote Anchor Type Failed"));
}

TEST_F(EngineTest, TypeWithoutComparerFailsBeforeTheMapIsTouched) {
    SyncEng::SetComparerSource([](const char *, SyncPairOps *) { return static_cast<int>(ERR_NOTSUPP); });
    local->add(card("Ann"));
    EXPECT_EQ(sync(), ERR_NOTIMPL);
    std::unique_ptr<SyncDB> db = openDb();
    EXPECT_EQ(db->GetMapTableName("PC-1", "PH-1", SYNC_OBJ_VCARD), "");
    EXPECT_EQ(remote->size(), 0u);
}

// ---- failed and cancelled comparisons never lead to duplicates -------------

TEST_F(EngineTest, FailedSlowSyncIsFollowedBySlowSyncNotFastSyncFromZero) {
    for (const char *n : {"Ann", "Bob", "Cid"}) local->add(card(n));
    for (const char *n : {"Ann", "Dan"}) remote->add(card(n));
    remote->failOn(MEMOP_INSERT, 2, ERR_TIMEOUT); // the link lost after one item was copied
    EXPECT_EQ(sync(), ERR_TIMEOUT);
    EXPECT_EQ(openDb()->GetDID("PC-1", SYNC_OBJ_VCARD), "");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "slow");
    expectSame();
    EXPECT_EQ(local->size(), 4u);
}

TEST_F(EngineTest, FailedFullComparisonIsFollowedByFullComparison) {
    local->add(card("Ann"));
    ASSERT_EQ(sync(), 0);
    local->add(card("Bob"));
    remote->add(card("Cid"));
    remote->forceComplete(0);
    remote->failOn(MEMOP_INSERT, 1, ERR_TIMEOUT);
    EXPECT_EQ(sync(), ERR_TIMEOUT);
    EXPECT_EQ(mode(), "full");
    // The log is whole again from anchor "0": still no fast sync from there.
    remote->forceComplete(-1);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    EXPECT_TRUE(logged("Last Comparison Not Completed"));
    expectSame();
    EXPECT_EQ(local->size(), 3u);
}

namespace {

// One synchronisation to interrupt: prepare sets up the stores (and runs
// the syncs before it); the next sync is the one interrupted.
struct Scenario {
    const char *name;
    void (*prepare)(EngineTest &t);
};

void prepSlow(EngineTest &t) {
    for (const char *n : {"Ann", "Bob", "Sam"}) t.local->add(card(n));
    for (const char *n : {"Sam", "Cid"}) t.remote->add(card(n));
}

// After a slow sync the phone's log is made afresh.
void prepNewDid(EngineTest &t) {
    prepSlow(t);
    ASSERT_EQ(t.sync(), 0);
    t.local->add(card("Gus"));
    t.remote->add(card("Hal"));
    t.remote->newLog("did-PH-1-b");
}

// After a slow sync the phone's log no longer reaches back.
void prepTrimmed(EngineTest &t) {
    prepSlow(t);
    ASSERT_EQ(t.sync(), 0);
    t.local->add(card("Gus"));
    t.remote->add(card("Hal"));
    t.remote->trimLog(t.remote->counter());
}

// After a slow sync both sides add, change and delete.
void prepFast(EngineTest &t) {
    prepSlow(t);
    ASSERT_EQ(t.sync(), 0);
    std::vector<std::string> l = t.local->uids(), r = t.remote->uids();
    t.local->add(card("Eve"));
    t.local->change(l[0], card("Ann", "1"));
    t.local->erase(l[1]);
    t.remote->add(card("Fay"));
    t.remote->change(r[1], card("Cid", "2"));
    t.remote->erase(r[0]);
}

const Scenario kScenarios[] = {
    {"slow", prepSlow}, {"new DID", prepNewDid}, {"trimmed log", prepTrimmed}, {"fast", prepFast}};

struct Reference {
    std::vector<std::string> texts;
    int calls[2][MEMOP_COUNT];
    long polls;
};

} // namespace

class InterruptTest : public EngineTest, public ::testing::WithParamInterface<int> {
public:
    const Scenario &scenario() const { return kScenarios[GetParam()]; }

    Reference reference() {
        Reference r{};
        fresh();
        scenario().prepare(*this);
        long polls0 = host->polls;
        EXPECT_EQ(sync(), 0) << scenario().name;
        r.polls = host->polls - polls0;
        for (int op = 0; op < MEMOP_COUNT; ++op) {
            r.calls[0][op] = local->calls(op);
            r.calls[1][op] = remote->calls(op);
        }
        r.texts = local->texts();
        expectSame(scenario().name);
        return r;
    }

    // The clean run after the interrupted one leaves both sides as an
    // uninterrupted run would, and the run after it has nothing to do.
    void finish(const Reference &ref, const std::string &what) {
        host->cancelAtPoll = 0;
        local->clearFailures();
        remote->clearFailures();
        ASSERT_EQ(sync(), 0) << what;
        EXPECT_EQ(local->texts(), ref.texts) << what;
        expectSame(what.c_str());
        ASSERT_EQ(sync(), 0) << what;
        EXPECT_EQ(transfers(*local) + transfers(*remote), 0) << what;
    }
};

TEST_P(InterruptTest, FailureAtEveryClientCallThenACleanRun) {
    Reference ref = reference();
    for (int side = 0; side < 2; ++side)
        for (int op = 0; op < MEMOP_COUNT; ++op) {
            // Results the engine ignores by design.
            if (op == MEMOP_CLOSE || op == MEMOP_SETPROGRESS || op == MEMOP_GETFIELDINFO ||
                op == MEMOP_SETNULLTEMPLATE || op == MEMOP_GETANCHOR)
                continue;
            for (int nth = 1; nth <= ref.calls[side][op]; ++nth) {
                std::string what = std::string(scenario().name) + ": " + (side ? "remote " : "local ") +
                                   MemOp_name(op) + " #" + std::to_string(nth);
                fresh();
                scenario().prepare(*this);
                (side ? remote : local)->failOn(op, nth, ERR_REFUSED);
                // Some results the engine ignores (a data type set again, an
                // anchor type it asks for on every run): the run may succeed.
                int rc = sync();
                if (op != MEMOP_SETDATATYPE && op != MEMOP_SETANCHORTYPE) { EXPECT_LT(rc, 0) << what; }
                finish(ref, what);
                if (HasFailure()) return;
            }
        }
}

TEST_P(InterruptTest, CancelAtEveryPollThenACleanRun) {
    Reference ref = reference();
    ASSERT_GT(ref.polls, 3);
    for (long poll = 1; poll <= ref.polls; ++poll) {
        std::string what = std::string(scenario().name) + ": cancel at poll " + std::to_string(poll);
        fresh();
        scenario().prepare(*this);
        host->cancelAfter(poll);
        EXPECT_EQ(sync(), ERR_ENDED) << what;
        finish(ref, what);
        if (HasFailure()) return;
    }
}

TEST_P(InterruptTest, AnchorThatCannotBeReadLosesNothing) {
    Reference ref = reference();
    for (int side = 0; side < 2; ++side)
        for (int nth = 1; nth <= ref.calls[side][MEMOP_GETANCHOR]; ++nth) {
            std::string what =
                std::string(scenario().name) + (side ? ": remote" : ": local") + " getAnchor #" + std::to_string(nth);
            fresh();
            scenario().prepare(*this);
            (side ? remote : local)->failOn(MEMOP_GETANCHOR, nth, ERR_REFUSED);
            EXPECT_EQ(sync(), 0) << what;
            expectSame(what.c_str());
            EXPECT_EQ(local->texts(), ref.texts) << what;
            ASSERT_EQ(sync(), 0) << what;
            expectSame(what.c_str());
            if (HasFailure()) return;
        }
}

namespace {
std::string scenarioName(const ::testing::TestParamInfo<int> &info) {
    static const char *const names[] = {"Slow", "NewDid", "TrimmedLog", "Fast"};
    return names[info.param];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Scenarios, InterruptTest, ::testing::Range(0, 4), scenarioName);

// ---- conflicts -------------------------------------------------------------

namespace {

enum Kind { CHG_CHG, CHG_DEL, DEL_CHG, DEL_DEL };

struct ConflictCase {
    Kind kind;
    int policy;
    std::vector<std::string> local, remote; // names of the cards each side ends with
    int asked;
};

} // namespace

TEST_F(EngineTest, ConflictsFollowTheHostsPolicy) {
    const ConflictCase cases[] = {
        {CHG_CHG, SYNC_CONFLICT_SKIP, {"XL"}, {"XR"}, 1},   {CHG_CHG, SYNC_CONFLICT_LOCAL, {"XL"}, {"XL"}, 1},
        {CHG_CHG, SYNC_CONFLICT_REMOTE, {"XR"}, {"XR"}, 1}, {CHG_DEL, SYNC_CONFLICT_SKIP, {"XL"}, {}, 1},
        {CHG_DEL, SYNC_CONFLICT_LOCAL, {"XL"}, {"XL"}, 1},  {CHG_DEL, SYNC_CONFLICT_REMOTE, {}, {}, 1},
        {DEL_CHG, SYNC_CONFLICT_SKIP, {}, {"XR"}, 1},       {DEL_CHG, SYNC_CONFLICT_LOCAL, {}, {}, 1},
        {DEL_CHG, SYNC_CONFLICT_REMOTE, {"XR"}, {"XR"}, 1}, {DEL_DEL, SYNC_CONFLICT_SKIP, {}, {}, 0},
        {DEL_DEL, SYNC_CONFLICT_LOCAL, {}, {}, 0},          {DEL_DEL, SYNC_CONFLICT_REMOTE, {}, {}, 0},
    };
    for (const ConflictCase &c : cases) {
        std::string what = "kind " + std::to_string(c.kind) + " policy " + std::to_string(c.policy);
        fresh();
        std::string x = local->add(card("X"));
        std::string y = local->add(card("Y"));
        ASSERT_EQ(sync(), 0);
        std::string xr = remote->uids()[0];
        if (c.kind == CHG_CHG || c.kind == CHG_DEL)
            local->change(x, card("XL"));
        else
            local->erase(x);
        if (c.kind == CHG_CHG || c.kind == DEL_CHG)
            remote->change(xr, card("XR"));
        else
            remote->erase(xr);
        local->change(y, card("Y2")); // no conflict: sent whatever the policy
        host->policy = c.policy;
        ASSERT_EQ(sync(), 0) << what;
        std::vector<std::string> wantL = {card("Y2")}, wantR = {card("Y2")};
        for (const std::string &n : c.local) wantL.push_back(card(n));
        for (const std::string &n : c.remote) wantR.push_back(card(n));
        EXPECT_EQ(local->texts(), sorted(wantL)) << what;
        EXPECT_EQ(remote->texts(), sorted(wantR)) << what;
        ASSERT_EQ(static_cast<int>(host->conflicts.size()), c.asked) << what;
        if (c.asked) {
            EXPECT_EQ(host->conflicts[0].first, "Micro Outlook");
            EXPECT_EQ(host->conflicts[0].second, "Maker Phone");
        }
        ASSERT_EQ(sync(), 0) << what;
        EXPECT_EQ(transfers(*local) + transfers(*remote), 0) << what;
        EXPECT_TRUE(host->conflicts.empty()) << what;
    }
}

TEST_F(EngineTest, OneQuestionPerRunAndNoCallbackMeansSkip) {
    std::string a = local->add(card("A")), b = local->add(card("B"));
    ASSERT_EQ(sync(), 0);
    std::vector<std::string> r = remote->uids();
    local->change(a, card("A-local"));
    local->change(b, card("B-local"));
    remote->change(r[0], card("A-remote"));
    remote->change(r[1], card("B-remote"));
    host->policy = SYNC_CONFLICT_LOCAL;
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(host->conflicts.size(), 1u);
    EXPECT_EQ(remote->texts(), sorted({card("A-local"), card("B-local")}));

    local->change(a, card("A-2"));
    remote->change(r[0], card("A-3"));
    host->noConflictFn = true;
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(local->text(a), card("A-2"));
    EXPECT_EQ(remote->text(r[0]), card("A-3"));
}

TEST_F(EngineTest, CancelOrAnUnknownAnswerStopsBeforeAnythingIsSent) {
    struct Case {
        int policy, error;
    } cases[] = {{SYNC_CONFLICT_CANCEL, ERR_ENDED}, {7, ERR_ARG}, {0, ERR_ARG}};
    for (const Case &c : cases) {
        fresh();
        std::string a = local->add(card("A"));
        ASSERT_EQ(sync(), 0);
        local->add(card("New"));
        local->change(a, card("A-local"));
        remote->change(remote->uids()[0], card("A-remote"));
        host->policy = c.policy;
        EXPECT_EQ(sync(), c.error) << c.policy;
        EXPECT_EQ(transfers(*local) + transfers(*remote), 0) << c.policy;
        // The same changes are offered again to a host that answers.
        host->policy = SYNC_CONFLICT_REMOTE;
        ASSERT_EQ(sync(), 0) << c.policy;
        expectSame();
        EXPECT_EQ(local->texts(), sorted({card("A-remote"), card("New")})) << c.policy;
    }
}

// ---- what the host sees ----------------------------------------------------

TEST_F(EngineTest, StatusTextsStepsAndTicks) {
    host->dict = {{"sync_Prepare", "Preparing"},    {"sync_SyncSlow", "Slow"},      {"sync_Get", "reading "},
                  {"Dict_vCard", "contacts of %s"}, {"sync_CountStrFmt", " %d/%d"}, {"sync_Processing", "Sending"},
                  {"sync_ChgLog", "changes"}};
    for (const char *n : {"A", "B", "C"}) local->add(card(n));
    ASSERT_EQ(sync(), 0);
    std::vector<std::string> t = host->texts();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.front(), "Preparing");
    auto has = [&](const std::string &s) { return std::find(t.begin(), t.end(), s) != t.end(); };
    EXPECT_TRUE(has("Slow sync_GetDevInf"));
    EXPECT_TRUE(has("Slow reading contacts of Outlook"));
    EXPECT_TRUE(has("Slow reading contacts of Outlook 3/3"));
    EXPECT_TRUE(has("Sending Micro Outlook changes 2/3"));
    EXPECT_TRUE(has("Slow sync_CmpItems"));
    EXPECT_GE(host->count(SYNC_MSG_STEPS), 6);
    EXPECT_GE(host->count(SYNC_MSG_TICK), 10);
    for (const RecHost::Msg &m : host->msgs) EXPECT_TRUE(m.msg != SYNC_MSG_TICK || m.value == 0);
}

TEST_F(EngineTest, DictionaryFormatsCannotReadBeyondTheirArguments) {
    host->dict = {{"sync_CountStrFmt", "%s%n%p%99999999d%d%d%%"},
                  {"Dict_vCard", "%n%s%s%x%.999999s"},
                  {"sync_Processing", "%s%s%s%s"}};
    local->add(card("A"));
    remote->add(card("B"));
    ASSERT_EQ(sync(), 0);
    expectSame();
    for (const std::string &t : host->texts()) EXPECT_LE(t.size(), 1100u);
}

TEST_F(EngineTest, NoUserNoMessagesAndARefusedBufferLosesOneText) {
    local->add(card("A"));
    clearLog();
    ASSERT_EQ(host->init(eng, local->itf(), remote->itf(), "vCard", false), 0);
    ASSERT_EQ(SyncEngItf_run(eng), 0);
    EXPECT_TRUE(host->msgs.empty());
    EXPECT_EQ(host->allocs, 0);

    fresh();
    local->add(card("A"));
    ASSERT_EQ(sync(), 0);
    std::vector<std::string> all = host->texts();
    fresh();
    local->add(card("A"));
    host->refuseAllocAt = 3;
    ASSERT_EQ(sync(), 0);
    std::vector<std::string> fewer = host->texts();
    ASSERT_EQ(fewer.size() + 1, all.size());
    all.erase(all.begin() + 2);
    EXPECT_EQ(fewer, all);

    fresh();
    local->add(card("A"));
    host->translateNull = true;
    ASSERT_EQ(sync(), 0);
    expectSame();
}

TEST(ReconcilerLibrary, ExportsTheEngineEntryPoints) {
    std::string path = std::string(QEL_BIN_DIR) + "/libReconciler.so";
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, "SyncEngItf_new"), nullptr);
    auto del = reinterpret_cast<void (*)(SyncEngItf *)>(dlsym(lib, "SyncEngItf_delete"));
    ASSERT_NE(del, nullptr);
    del(nullptr);
    // Internals stay inside.
    EXPECT_EQ(dlsym(lib, "_ZN7SyncEng3RunEv"), nullptr);
    dlclose(lib);
}

// ---- with the item comparison library -------------------------------------

TEST_F(EngineTest, ContactsArePairedByTheItemComparisonLibrary) {
    SyncEng::SetComparerSource(nullptr);
    auto vcard = [](const std::string &lines) { return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + lines + "END:VCARD\r\n"; };
    // The same contacts written differently on the two sides (the same name,
    // and a landline on one side that says nothing against it), and two
    // that both lack a family name (no evidence that they are one person).
    local->add(vcard("N:Doe;John\r\nTEL;CELL:5551\r\n"));
    local->add(vcard("N:Smith;Ann\r\nEMAIL:ann@home\r\n"));
    local->add(vcard("N:;Bob\r\n"));
    remote->add(vcard("N:DOE;John;;;\r\nTEL:5551\r\nEMAIL:jd@work\r\n"));
    remote->add(vcard("N:Smith;Ann\r\nTEL;HOME:5552\r\n"));
    remote->add(vcard("N:;Carl\r\n"));
    remote->add(vcard("N:;;;;\r\nTEL:999\r\n"));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "slow");
    EXPECT_EQ(local->size(), 5u);
    EXPECT_EQ(remote->size(), 5u);
    EXPECT_EQ(local->calls(MEMOP_INSERT), 2);
    EXPECT_EQ(remote->calls(MEMOP_INSERT), 1);
    std::unique_ptr<SyncDB> db = openDb();
    ASSERT_TRUE(db->OpenMap("PC-1", "PH-1", SYNC_OBJ_VCARD));
    EXPECT_EQ(db->MapSize(), 5);
    db.reset();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);

    // A changed log identity makes the library pair everything again.
    remote->newLog("did-2");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);
    EXPECT_EQ(local->size() + remote->size(), 10u);
}

// A SIM holds the whole name as one text of 17 characters: an entry cut
// there is its source's, in the first comparison and in a later one that
// checks the pairs it knows because a log no longer reaches back. The
// PIM's whole name is never replaced by the cut one, nor the entry doubled.
TEST_F(EngineTest, ANameTheStoreCutStaysPairedWithItsSource) {
    SyncEng::SetComparerSource(nullptr);
    VcfFieldInfo sim = {VCARD_N, 0, {17}};
    remote->setFieldRows({sim});
    // The SIM's one number is the PC's mobile: the person's own.
    const std::string whole = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Mueller;Hans-Peter\r\nTEL;CELL:+49173100\r\nEND:VCARD\r\n",
                      cut = card("Hans-Peter Muelle", "+49173100");
    const std::string l = local->add(whole);
    remote->add(cut);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "slow");
    EXPECT_EQ(transfers(*local) + transfers(*remote), 0);

    remote->add(card("Ann Lee", "+49174100"));
    remote->trimLog(remote->counter()); // the phone's log no longer reaches back
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    EXPECT_EQ(local->text(l), whole);
    EXPECT_EQ(sorted(remote->texts()), sorted({cut, card("Ann Lee", "+49174100")}));
    EXPECT_EQ(local->size(), 2u);
    EXPECT_EQ(transfers(*remote), 0);
}

TEST_F(EngineTest, CalendarEntriesUseTheCalendarComparer) {
    SyncEng::SetComparerSource(nullptr);
    local = std::make_unique<MemClt>("PC-1", "Outlook", "Micro", "vCalendar");
    remote = std::make_unique<MemClt>("PH-1", "Phone", "Maker", "vCalendar");
    auto event = [](const char *summary, const char *start) {
        return std::string("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:") + summary +
               "\r\nDTSTART:" + start + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    local->add(event("Dentist", "20260301T090000"));
    remote->add(event("dentist", "20260301T090000"));
    remote->add(event("Dentist", "20260302T090000"));
    clearLog();
    ASSERT_EQ(host->init(eng, local->itf(), remote->itf(), "vCalendar"), 0);
    ASSERT_EQ(SyncEngItf_run(eng), 0);
    EXPECT_EQ(local->size(), 2u);
    EXPECT_EQ(remote->size(), 2u);
}
