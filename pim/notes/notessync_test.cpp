/*
 * Drives the Notes sync connector through its exported C interface against a simulated Notes
 * session. The tests cover the exports, the constructors and closed-state errors, the change log
 * built on the first open and refreshed on each reopen, the hundred-row cap, table names taken
 * from database keys, remove, write and insert under injected failures, an insert killed in a
 * forked child, untyped phone numbers and calendar date forms. The Sync fixture owns the client
 * `c` and deletes it in TearDown. It also copies every Stdout line into gLog. Its helpers decode
 * getChangeLog output and list the change-log tables straight from the plug database.
 */
#include "pim/notes/notessync.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
#include "pim/common/md5hex.h"
#include "pim/notes/notesconv.h"
#include "pim/notes/testing/notesfixture.h"
#include "platform/db/qeldb.h"

namespace {

using namespace notestest;
using V = NotesSim::Value;

// Holds one getChangeLog call: its return code, the complete flag, the used count, the serial and
// database-id strings, and the fixed-size records it appended to the sink.
struct Changes {
    int rc = 0, complete = 0, used = 0;
    std::string sn, did;
    std::vector<SyncChangeRec> recs;
};

// Stdout lines in arrival order; SetUp clears it, so searches only see the current test's output.
std::vector<std::string> gLog;
void logHook(const char *text, void *) { gLog.push_back(text); }

struct Sync : NotesHost {
    SyncClt *c = nullptr;
    // The hook goes in after the host's SetUp, so everything the connector prints during the test
    // is captured.
    void SetUp() override {
        NotesHost::SetUp();
        gLog.clear();
        Stdout_setHook(logHook, nullptr);
    }
    void TearDown() override {
        // The client is deleted while the simulator and temp folder still exist, since the host's
        // TearDown removes both.
        if (c) PimSyncItf_delete(c);
        Stdout_setHook(nullptr, nullptr);
        NotesHost::TearDown();
    }
    void make(const char *type = "vCard") {
        ASSERT_EQ(PimSyncItf_new(type, &c), 0);
        ASSERT_EQ(c->open(c), 0);
    }
    void reopen() {
        c->close(c);
        ASSERT_EQ(c->open(c), 0);
    }
    // Decodes only what this call appends. For example, with a sink already holding "prefix", `at`
    // is 6, and the records are read from offset 6 onward.
    Changes changes(const char *since, AbsFile *into = nullptr) {
        Changes ch;
        Str sn, did;
        Buf sink;
        AbsFile *s = into ? into : sink.af;
        // A max of 0 is passed on every call.
        int max = 0;
        size_t at = (size_t)MemBuf_len(s);
        ch.rc = c->getChangeLog(c, since, sn.sb, did.sb, &max, &ch.used, &ch.complete, s);
        ch.sn = sn.s(), ch.did = did.s();
        // The record count is the number of new bytes divided by the record size, so trailing
        // partial bytes are dropped.
        size_t n = ((size_t)MemBuf_len(s) - at) / sizeof(SyncChangeRec);
        ch.recs.resize(n);
        if (n) memcpy(ch.recs.data(), MemBuf_buf(s) + at, n * sizeof(SyncChangeRec));
        return ch;
    }
    // Gives the anchor string; across these tests it equals the number of rows logged so far, e.g.
    // "3" after three documents.
    std::string anchor() {
        Str a;
        EXPECT_EQ(c->getAnchor(c, a.sb), 0);
        return a.s();
    }
    // Reads sqlite_master directly and returns the LN-prefixed tables sorted by name. It returns
    // an empty list when the plug database will not open.
    std::vector<std::string> tables() {
        QelDb db;
        std::vector<std::string> out;
        if (db.open(GetPlugDbPath(), QELDB_READWRITE) != ERR_OK) return out;
        QelDbStmt st(db, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'LN%' ORDER BY name");
        while (st.step() == 1) out.push_back(st.colText(0));
        return out;
    }
    // Builds the expected stem for the simulated user's default address book: "LN", the MD5 hex of
    // the joined session text, then "names". The tests add the suffixes Mod, Snp and Tok.
    std::string base() {
        std::string joined = "Sim UserSimServer/Sim";
        return "LN" + Md5ToHex(joined.data(), joined.size()) + "names";
    }
};

TEST(NotesSyncExports, VersionInfoAndInstalled) {
    int a = 0, b = 0, d = 0;
    EXPECT_EQ(PimSyncItf_getVer(&a, &b, &d), 0);
    // Folds the three parts into one number, so version 1.1.0 gives 110.
    EXPECT_EQ(a * 100 + b * 10 + d, 110);
    PimInfo info;
    // Fills the struct with 0xFF first, so the checks prove getPimInfo wrote the strings and the
    // zero area, including byte 126.
    memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(PimSyncItf_getPimInfo(&info), 0);
    EXPECT_STREQ(info.vendor, "Lotus");
    EXPECT_STREQ(info.product, "Notes");
    EXPECT_EQ(info.kind, 2);
    EXPECT_EQ(info.zero[126], 0);
    EXPECT_EQ(PimSyncItf_getPimInfo(nullptr), ERR_BADTAG);
    // Points QEL_AUTOMATION at a missing file, so isPimInstalled answers 0 and logs why. The hook
    // is installed by hand because this test has no fixture.
    setenv("QEL_AUTOMATION", "/nonexistent/automation.ini", 1);
    gLog.clear();
    Stdout_setHook(logHook, nullptr);
    EXPECT_EQ(PimSyncItf_isPimInstalled(), 0);
    Stdout_setHook(nullptr, nullptr);
    ASSERT_FALSE(gLog.empty());
    EXPECT_EQ(gLog.back(), "Notes Is Not Installed\n");
    unsetenv("QEL_AUTOMATION");
}

TEST_F(Sync, ConstructorsSlotsAndStatesWhileClosed) {
    struct Case {
        const char *type;
        int rc;
    } cases[] = {{"VCARD", 0}, {"vcalendar", 0}, {"vEvent", -94}, {"vTodo", -94}, {nullptr, -94}};
    int before = QelAuto_initCount();
    for (const Case &k : cases) {
        // Seeds the out pointer with a non-null dummy, so the check below shows that a failed
        // constructor writes null.
        SyncClt *s = reinterpret_cast<SyncClt *>(8);
        EXPECT_EQ(PimSyncItf_new(k.type, &s), k.rc) << (k.type ? k.type : "null");
        EXPECT_EQ(s == nullptr, k.rc != 0);
        if (s) {
            EXPECT_EQ(s->clear, nullptr);
            EXPECT_EQ(s->chooseFolders, nullptr);
        }
        // Called for failed cases too, where `s` is null; the init count must come back to its
        // starting value each time.
        PimSyncItf_delete(s);
        EXPECT_EQ(QelAuto_initCount(), before);
    }
    PimSyncItf_delete(nullptr);
    ASSERT_EQ(PimSyncItf_new("vCard", &c), 0);
    Str a;
    SyncInfoLog info;
    SyncDevInfo dev;
    // Before any open, calls that need the log answer ERR_NOTOPEN. getFieldInfo still succeeds but
    // yields a null list.
    EXPECT_EQ(c->getAnchor(c, a.sb), ERR_NOTOPEN);
    EXPECT_EQ(c->getInfoLog(c, &info), ERR_NOTOPEN);
    EXPECT_EQ(c->getDevInfo(c, &dev), ERR_NOTOPEN);
    EXPECT_EQ(changes("0").rc, ERR_NOTOPEN);
    VcfFieldList *fl = reinterpret_cast<VcfFieldList *>(8);
    EXPECT_EQ(c->getFieldInfo(c, &fl), 0);
    EXPECT_EQ(fl, nullptr) << "no field list before the first open";
    EXPECT_EQ(c->setAnchorType(c, 1), 0);
    EXPECT_EQ(c->setAnchorType(c, 2), ERR_NOTSUPP);
    // A copy whose impl points at a plain integer fails the client's tag check: open gives
    // ERR_BADTAG and setDataType gives ERR_ARG.
    SyncClt foreign = *c;
    uint32_t junk = 0;
    foreign.impl = &junk;
    EXPECT_EQ(foreign.open(&foreign), ERR_BADTAG);
    EXPECT_EQ(foreign.setDataType(&foreign, "vCard"), ERR_ARG);

    // Setting the data type opens; a type nobody serves leaves it closed.
    EXPECT_EQ(c->setDataType(c, "vCard"), 0);
    // setDataType already opened the client, so this open returns 0 and logs "Already Connected.".
    EXPECT_EQ(c->open(c), 0);
    EXPECT_NE(std::find(gLog.begin(), gLog.end(), "NotesSyncPlug:\tAlready Connected.\n"), gLog.end());
    EXPECT_EQ(c->getFieldInfo(c, &fl), 0);
    ASSERT_NE(fl, nullptr);
    EXPECT_EQ(fl->count, NOTES_CONTACT_FIELDS);
    EXPECT_EQ(c->getDevInfo(c, &dev), 0);
    EXPECT_STREQ(dev.manufacture, "Lotus");
    EXPECT_STREQ(dev.model, "Notes");
    EXPECT_EQ(strlen(dev.sn), 32u);
    // An unserved type fails and leaves the client closed. Afterwards getInfoLog gives ERR_NOTOPEN
    // and getFieldInfo gives ERR_NOTIMPL.
    EXPECT_EQ(c->setDataType(c, "vTodo"), ERR_NOTSUPP);
    EXPECT_EQ(c->getInfoLog(c, &info), ERR_NOTOPEN);
    EXPECT_EQ(c->getFieldInfo(c, &fl), ERR_NOTIMPL);
}

int g_progress[3];
// Counts calls by value: slot 0 for negatives, slot 1 for 2, slot 2 for anything else.
void progress(void *, int v) { ++g_progress[v < 0 ? 0 : v == 2 ? 1 : 2]; }

TEST_F(Sync, FirstOpenLogsEveryDocumentThenOnlyChanges) {
    std::string a = person({{"FirstName", V::Text("A")}});
    std::string b = person({{"FirstName", V::Text("B")}});
    // Four Person documents with one deleted, so three are live.
    person({});
    sim->DeleteDocument(person({}));
    ASSERT_EQ(PimSyncItf_new("vCard", &c), 0);
    memset(g_progress, 0, sizeof g_progress);
    // Setting the callback returns ERR_NOTIMPL. Even so, the counts below show that open reports
    // through it: one call for the count, then one per live document.
    EXPECT_EQ(c->setProgressCallback(c, nullptr, progress), ERR_NOTIMPL);
    // With search stubs on, the deleted document's stub also appears in the server's results,
    // which is why `used` is 4 and not 3.
    sim->SetSearchStubs(true);
    ASSERT_EQ(c->open(c), 0);
    EXPECT_EQ(g_progress[1], 0);
    EXPECT_EQ(g_progress[0], 3) << "once per live document";
    EXPECT_EQ(g_progress[2], 1) << "the count first";
    EXPECT_EQ(tables(), (std::vector<std::string>{base() + "Mod", base() + "Snp", base() + "Tok"}));

    Changes all = changes("0");
    EXPECT_EQ(all.rc, 0);
    EXPECT_EQ(all.complete, 1);
    ASSERT_EQ(all.recs.size(), 3u);
    EXPECT_STREQ(all.recs[0].uid, a.c_str());
    EXPECT_EQ(all.recs[0].action, SYNC_ACT_CHANGED);
    EXPECT_EQ(all.sn.size(), 32u);
    EXPECT_EQ(all.did.rfind("names-", 0), 0u) << all.did;
    EXPECT_EQ(all.used, 4) << "the server's count, its stubs included";
    EXPECT_EQ(anchor(), "3");
    // A negative since-anchor is rejected with ERR_ARG.
    EXPECT_EQ(changes("-1").rc, ERR_ARG);

    // A save half a second after the one logged is a change, as is one a
    // second after; a deletion logs action 2.
    sim->SetClock(kNoon + 0.5 / 86400);
    sim->SetItems(a, {{"JobTitle", V::Text("x")}});
    sim->SetClock(kNoon + 1.5 / 86400);
    sim->SetItems(b, {{"JobTitle", V::Text("y")}});
    sim->DeleteDocument(all.recs[2].uid);
    reopen();
    Changes ch = changes("3");
    ASSERT_EQ(ch.recs.size(), 3u);
    EXPECT_STREQ(ch.recs[0].uid, a.c_str());
    EXPECT_STREQ(ch.recs[1].uid, b.c_str());
    EXPECT_EQ(ch.recs[2].action, SYNC_ACT_HARD_DELETED);
    reopen();
    // A reopen with nothing changed adds no rows past 6.
    EXPECT_TRUE(changes("6").recs.empty());

    // The sink is written where it stands.
    Buf sink("prefix");
    // The sink is left positioned at its end. Asking since "5" appends only row 6, after the six
    // bytes of "prefix".
    AbsFile_seek(sink.af, 0, ABSFILE_SEEK_END);
    Changes tail = changes("5", sink.af);
    EXPECT_EQ(sink.s().substr(0, 6), "prefix");
    EXPECT_EQ(tail.recs.size(), 1u);
}

TEST_F(Sync, TheLogKeepsItsNewestHundredRows) {
    std::vector<std::string> ids;
    // 150 documents make 150 rows, but only the newest 100 (Id 51 to 150) are kept.
    for (int i = 0; i < 150; ++i) ids.push_back(person({}));
    make();
    EXPECT_EQ(anchor(), "150");
    Changes ch = changes("0");
    // Asking since "0" reaches back past the dropped rows 1 to 50, so the answer is marked
    // incomplete. Asking since "50" only needs kept rows and is complete.
    EXPECT_EQ(ch.complete, 0);
    EXPECT_EQ(ch.recs.size(), 100u); // what was kept, marked incomplete
    ch = changes("50");
    EXPECT_EQ(ch.complete, 1);
    EXPECT_EQ(ch.recs.size(), 100u);
    QelDb db;
    ASSERT_EQ(db.open(GetPlugDbPath(), QELDB_READWRITE), 0);
    QelDbStmt st(db, "SELECT COUNT(*), MIN(Id) FROM " + QelDb_quoteIdent(base() + "Mod"));
    ASSERT_EQ(st.step(), 1);
    EXPECT_EQ(st.colInt(0), 100);
    EXPECT_EQ(st.colInt(1), 51);
}

TEST_F(Sync, KeysNameTheTablesQuotedAndAnUnreadableKeyRefusesOpen) {
    // The book's path holds a colon, a space and quotes. Together with the failing key text, the
    // stem becomes "LN", "Domino" and that path as written, with no hashing.
    sim->SetAddressBook(0, "srv:names \"2\"", true);
    sim->FailSessionText(NotesId::KeyFirst, true);
    person({});
    make();
    EXPECT_EQ(tables(), (std::vector<std::string>{"LNDominosrv:names \"2\"Mod", "LNDominosrv:names \"2\"Snp",
                                                  "LNDominosrv:names \"2\"Tok"}));
    EXPECT_EQ(changes("0").recs.size(), 1u);
    SyncDevInfo dev;
    EXPECT_EQ(c->getDevInfo(c, &dev), 0);
    EXPECT_STREQ(dev.sn, "Domino");
    c->close(c);
    // When the database key cannot be read, open fails with ERR_SYSTEM and the client stays
    // closed.
    sim->FailDbKey(0, true);
    EXPECT_EQ(c->open(c), ERR_SYSTEM);
    EXPECT_EQ(changes("0").rc, ERR_NOTOPEN);
    sim->FailDbKey(0, false);

    // Tables made afresh never pass for the old ones.
    ASSERT_EQ(c->open(c), 0);
    std::string did = changes("0").did;
    c->close(c);
    {
        QelDb db;
        ASSERT_EQ(db.open(GetPlugDbPath(), QELDB_READWRITE), 0);
        // Drops every LN table, so the next open builds the log from scratch and must announce a
        // new database id.
        for (const std::string &t : tables()) ASSERT_EQ(db.exec("DROP TABLE " + QelDb_quoteIdent(t)), 0);
    }
    ASSERT_EQ(c->open(c), 0);
    EXPECT_NE(changes("0").did, did);
}

TEST_F(Sync, RemoveLogsDeletedDocumentsAndRefusesUnknownOnes) {
    std::string live = person({}), stub = person({}), purged = person({}), refused = person({});
    make();
    sim->DeleteDocument(stub);
    sim->DeleteDocument(purged, true);
    struct Case {
        const char *what;
        std::string uid;
        bool emptyAnswer;
        int rc;
        bool logged;
        int readRc; // read afterwards
    } cases[] = {
        {"Notes refuses", refused, false, ERR_REFUSED, false, 0}, // first, while the refusal is armed
        {"a live document", live, false, 0, true, ERR_REFUSED},
        {"a stub", stub, false, 0, true, ERR_REFUSED},
        {"purged, not-found code", purged, false, ERR_REFUSED, false, ERR_REFUSED},
        {"purged, empty answer", purged, true, ERR_REFUSED, false, ERR_REFUSED},
        {"never known", "0123456789ABCDEF0123456789ABCDEF", false, ERR_REFUSED, false, ERR_REFUSED},
    };
    // Arms a single refusal, which the first case uses up.
    sim->RefuseNextRemove();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Switches how the simulator answers an unknown id, either with a not-found code or an
        // empty answer. Both cases must end in ERR_REFUSED with nothing logged.
        sim->SetUnknownGivesEmpty(k.emptyAnswer);
        std::string before = anchor();
        Str na;
        EXPECT_EQ(c->remove(c, k.uid.c_str(), 0, na.sb), k.rc);
        // A logged removal advances the anchor, and the new anchor is returned in `na`.
        EXPECT_EQ(anchor() != before, k.logged);
        if (k.logged) { EXPECT_EQ(na.s(), anchor()); }
        Buf item;
        EXPECT_EQ(c->read(c, k.uid.c_str(), item.af), k.readRc);
    }
    EXPECT_EQ(sim->State(live), 0);
    // The first GetDocumentByUNID call fails, so remove reports ERR_SYSTEM.
    sim->FailCall(NSSIM_DATABASE, NotesId::GetDocumentByUNID, QELDISP_METHOD, 1, QEL_E_FAIL);
    EXPECT_EQ(c->remove(c, refused.c_str(), 0, nullptr), ERR_SYSTEM);
    // The next open reports the purged one, which Notes lost on its own, and
    // nothing the removals logged already.
    std::string last = anchor();
    // The reopen picks up only the purged document, as hard-deleted. The live document and the
    // stub, already logged by remove, are not reported again.
    reopen();
    Changes ch = changes(last.c_str());
    ASSERT_EQ(ch.recs.size(), 1u);
    EXPECT_STREQ(ch.recs[0].uid, purged.c_str());
    EXPECT_EQ(ch.recs[0].action, SYNC_ACT_HARD_DELETED);
}

TEST_F(Sync, WriteAndInsertConvertInOnePassAndLeaveNothingHalfDone) {
    std::string id = person({{"FirstName", V::Text("Old")}, {"CellPhoneNumber", V::Text("111")}});
    make();
    // The peer template is the full Notes contact field table, so a write empties every managed
    // field the incoming card lacks, such as CellPhoneNumber here.
    VcfFieldList peer{const_cast<VcfFieldInfo *>(NotesContactFields), NOTES_CONTACT_FIELDS};
    EXPECT_EQ(c->setNullItemTemplate(c, &peer), 0);
    std::string before = anchor();

    // A failing write keeps the contact and logs nothing.
    sim->FailCall(NSSIM_DOCUMENT, NotesId::ReplaceItemValue, QELDISP_METHOD, 20, QEL_E_FAIL);
    Buf item(vcard("N:New;Name\r\n"));
    Str na, nu;
    EXPECT_EQ(c->write(c, id.c_str(), 0, item.af, na.sb, nu.sb), ERR_SYSTEM);
    EXPECT_EQ(sim->Get(id, "FirstName"), "Old");
    EXPECT_EQ(sim->Get(id, "CellPhoneNumber"), "111");
    EXPECT_EQ(anchor(), before);
    // A good one empties what the peer manages and logs the change at once.
    EXPECT_EQ(c->write(c, id.c_str(), 0, item.af, na.sb, nu.sb), 0);
    EXPECT_EQ(sim->Get(id, "FirstName"), "New");
    EXPECT_EQ(sim->Get(id, "CellPhoneNumber"), "");
    EXPECT_EQ(na.s(), anchor());
    EXPECT_EQ(nu.s(), id);
    // Writing to an id Notes does not know is refused.
    EXPECT_EQ(c->write(c, "0123456789ABCDEF0123456789ABCDEF", 0, item.af, na.sb, nu.sb), ERR_REFUSED);
    reopen();
    EXPECT_TRUE(changes(na.s().c_str()).recs.empty()) << "its own change is not reported again";

    // Insert: a vCalendar on a contacts client is refused, a failed conversion leaves no document.
    Buf todo(vcal("BEGIN:VTODO\r\nSUMMARY:x\r\nEND:VTODO\r\n"));
    // A VTODO given to the contacts client is not converted; it returns ERR_NOTIMPL.
    EXPECT_EQ(c->insert(c, todo.af, nu.sb, na.sb), ERR_NOTIMPL);
    size_t docs = sim->Documents(0).size();
    sim->FailCall(NSSIM_DOCUMENT, NotesId::ReplaceItemValue, QELDISP_METHOD, 3, QEL_E_FAIL);
    Buf fresh(vcard("N:Fresh;One\r\n"));
    EXPECT_EQ(c->insert(c, fresh.af, nu.sb, na.sb), ERR_SYSTEM);
    EXPECT_EQ(sim->Documents(0).size(), docs);
    before = anchor();
    reopen();
    // The failed insert left no document, so the reopen's refresh logs nothing.
    EXPECT_EQ(anchor(), before) << "nothing half-written for the refresh to find";
    EXPECT_EQ(c->insert(c, fresh.af, nu.sb, na.sb), 0);
    EXPECT_EQ(sim->Get(nu.s(), "FirstName"), "Fresh");
    EXPECT_EQ(na.s(), anchor());
}

// A host killed at the first call after an insert's first Save: Notes then
// holds the new Person whole, never a blank one that the next run would take
// as a contact and send to the phone as "N:;;;;".
TEST_F(Sync, AnInsertKilledAfterItsFirstSaveLeavesNoBlankPerson) {
    const std::string store = (home / "names.nsfsim").string();
    // A child process gets killed mid-insert; the parent then reopens the same store file and
    // inspects it.
    pid_t child = fork();
    if (child == 0) {
        // The child drops the inherited registration and registers a simulator opened on the
        // shared store file, so its saves reach the file the parent reads.
        NotesSim::RevokeInProcess("Lotus.NotesSession");
        NotesSim *ns = NotesSim::Open(store);
        // Exit codes 2 and 3 mark setup failures. The parent requires SIGKILL, so they show up in
        // its "not killed" message.
        if (!ns) _exit(2);
        ns->SetClock(kNoon);
        ns->RegisterInProcess("Lotus.NotesSession");
        SyncClt *clt = nullptr;
        if (PimSyncItf_new("vCard", &clt) != 0 || clt->open(clt) != 0) _exit(3);
        // Kills the child right after the first Save on a document.
        ns->KillAfterCall(NSSIM_DOCUMENT, NotesId::Save, QELDISP_METHOD, 1);
        Buf card(vcard("N:New;One\r\nTEL;CELL:+4917011\r\n"));
        Str uid, anchor;
        clt->insert(clt, card.af, uid.sb, anchor.sb);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed: " << status;
    NotesSim *after = NotesSim::Open(store);
    ASSERT_NE(after, nullptr);
    const std::vector<std::string> docs = after->Documents(0);
    // Exactly one Person must exist, holding the card's name and number.
    EXPECT_EQ(docs.size(), 1u);
    for (const std::string &id : docs) {
        EXPECT_EQ(after->Get(id, "FirstName"), "New"); // the Person form keeps the family name there
        EXPECT_EQ(after->Get(id, "CellPhoneNumber"), "+4917011");
    }
    after->Release();
}

// A phone whose fields hold plain numbers (a SIM, a plain TEL) got the
// Person's numbers in the order Notes writes them (cell first) and sends them
// back without a type: each replaces the number it was given for, and never
// lands beside it in "PhoneNumber".
TEST_F(Sync, UntypedNumbersReplaceTheNumbersThePhoneWasGiven) {
    make();
    // Phone field descriptions: an untyped TEL, a TEL carrying type flags, and an N with three
    // part sizes.
    const VcfFieldInfo plain = {VCARD_TEL, 0, {64}}, cell = {VCARD_TEL, 0x140, {64}},
                       name = {VCARD_N, 0, {256, 128, 128}};
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *what;
        std::vector<VcfFieldInfo> phoneFields;
        Items before;
        const char *tels; // what the phone sends
        Items after;
    } cases[] = {
        {"the cell number changed",
         {name, plain},
         {{"CellPhoneNumber", "111"}},
         "TEL:222\r\n",
         {{"CellPhoneNumber", "222"}, {"PhoneNumber", ""}}},
        {"the office number changed",
         {name, plain},
         {{"OfficePhoneNumber", "333"}},
         "TEL:444\r\n",
         {{"OfficePhoneNumber", "444"}, {"PhoneNumber", ""}}},
        {"only the first number reached the phone",
         {name, plain},
         {{"PhoneNumber", "555"}, {"CellPhoneNumber", "111"}, {"OfficePhoneNumber", "333"}},
         "TEL:222\r\n",
         {{"CellPhoneNumber", "222"}, {"PhoneNumber", "555"}, {"OfficePhoneNumber", "333"}}},
        {"the number deleted on the phone",
         {name, plain},
         {{"CellPhoneNumber", "111"}, {"OfficePhoneNumber", "333"}},
         "",
         {{"CellPhoneNumber", ""}, {"OfficePhoneNumber", "333"}, {"PhoneNumber", ""}}},
        {"two numbers, sent back the other way round",
         {name, plain, plain},
         {{"CellPhoneNumber", "1"}, {"OfficePhoneNumber", "2"}},
         "TEL:2\r\nTEL:5\r\n",
         {{"CellPhoneNumber", "5"}, {"OfficePhoneNumber", "2"}, {"PhoneNumber", ""}}},
        {"a typed field took the cell number",
         {name, cell, plain},
         {{"CellPhoneNumber", "1"}, {"OfficePhoneNumber", "2"}},
         "TEL;CELL:1\r\nTEL:7\r\n",
         {{"CellPhoneNumber", "1"}, {"OfficePhoneNumber", "7"}, {"PhoneNumber", ""}}},
        {"a number where Notes had none", {name, plain}, {}, "TEL:9\r\n", {{"PhoneNumber", "9"}}},
    };
    // Each case makes a fresh Person and sets the phone's field list as the template, then writes
    // back only N plus the case's TEL lines. Example: Notes sent cell "1" then office "2", and the
    // phone returned "2" and "5". "2" matches the office number, so "5" replaces the cell number
    // and PhoneNumber stays empty.
    for (Case &k : cases) {
        SCOPED_TRACE(k.what);
        NotesSim::Items items = {{"FirstName", V::Text("Lee")}};
        for (const auto &b : k.before) items.push_back({b.first, V::Text(b.second)});
        std::string id = person(items);
        VcfFieldList fields{k.phoneFields.data(), (int32_t)k.phoneFields.size()};
        ASSERT_EQ(c->setNullItemTemplate(c, &fields), 0);
        Buf item(vcard(std::string("N:Lee;\r\n") + k.tels));
        Str na, nu;
        ASSERT_EQ(c->write(c, id.c_str(), 0, item.af, na.sb, nu.sb), 0);
        for (const auto &m : k.after) EXPECT_EQ(sim->Get(id, m.first), m.second) << m.first;
    }
}

// A phone's item goes back as the phone wrote it, also after an edit in
// Notes: a day stays a day (and is a day in Notes, not "no date"), UTC stays
// UTC, a floating time floating. What Notes made itself goes out as local times.
TEST_F(Sync, CalendarDatesGoBackInTheFormTheyCameIn) {
    make("vCalendar");
    struct Case {
        const char *what, *in;
        const char *item;
        double date;
        std::vector<const char *> out;
    } cases[] = {
        {"all day",
         "BEGIN:VEVENT\r\nSUMMARY:a\r\nDTSTART:20040512\r\nDTEND:20040513\r\nEND:VEVENT\r\n",
         "STARTDATETIME",
         38119.0,
         {"DTSTART:20040512\r\n", "DTEND:20040513\r\n"}},
        {"utc",
         "BEGIN:VEVENT\r\nSUMMARY:b\r\nDTSTART:20040510T090000Z\r\nEND:VEVENT\r\n",
         "STARTDATETIME",
         38117.375,
         {"DTSTART:20040510T090000Z\r\n"}},
        {"floating",
         "BEGIN:VEVENT\r\nSUMMARY:c\r\nDTSTART:20040510T090000\r\nEND:VEVENT\r\n",
         "STARTDATETIME",
         38117.375,
         {"DTSTART:20040510T090000\r\n"}},
        {"a due day",
         "BEGIN:VTODO\r\nSUMMARY:d\r\nDUE:20040531\r\nEND:VTODO\r\n",
         "DueDate",
         38138.0,
         {"DUE:20040531\r\n"}},
    };
    Buf item;
    Str uid, a;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Buf in(vcal(k.in));
        ASSERT_EQ(c->insert(c, in.af, uid.sb, a.sb), 0);
        std::string id = uid.s();
        EXPECT_DOUBLE_EQ(atof(sim->Get(id, k.item).c_str()), k.date);
        // Moves the clock on, so the edit saved in Notes has a later time than the insert, and the
        // reopen sees a Notes-side change.
        sim->AdvanceClock(60);
        ASSERT_TRUE(sim->SetItems(id, {{"Subject", V::Text("edited in Notes")}}));
        reopen();
        MemBuf_clear(item.af);
        ASSERT_EQ(c->read(c, id.c_str(), item.af), 0);
        for (const char *line : k.out) EXPECT_NE(item.s().find(line), std::string::npos) << line << item.s();
    }
    // A Notes-made appointment whose start is the kNoon value goes out as the floating local time
    // 20040506T120000.
    std::string own = sim->AddDocument(
        NotesSim::MAIL,
        {{"Form", V::Text("Appointment")}, {"Subject", V::Text("Notes' own")}, {"STARTDATETIME", V::Date(38113.5)}});
    MemBuf_clear(item.af);
    ASSERT_EQ(c->read(c, own.c_str(), item.af), 0);
    EXPECT_NE(item.s().find("DTSTART:20040506T120000\r\n"), std::string::npos) << item.s();
}

TEST_F(Sync, CalendarClientInsertsTasksAndListsBothForms) {
    sim->AddDocument(NotesSim::MAIL, {{"Form", V::Text("Appointment")}, {"Subject", V::Text("Lunch")}});
    sim->AddDocument(NotesSim::MAIL, {{"Form", V::Text("Memo")}, {"Subject", V::Text("mail")}});
    make("vCalendar");
    VcfFieldList *fl = reinterpret_cast<VcfFieldList *>(8);
    EXPECT_EQ(c->getFieldInfo(c, &fl), 0);
    EXPECT_EQ(fl, nullptr);
    Buf todo(vcal("BEGIN:VTODO\r\nSUMMARY:Taxes\r\nDUE:20040531T090000\r\nEND:VTODO\r\n"));
    Str nu, na;
    // A VTODO becomes a document with Form "Task", with From set to the session user's name.
    ASSERT_EQ(c->insert(c, todo.af, nu.sb, na.sb), 0);
    EXPECT_EQ(sim->Get(nu.s(), "Form"), "Task");
    EXPECT_EQ(sim->Get(nu.s(), "From"), "CN=Sim User/O=Sim");
    Buf card(vcard("N:x\r\n"));
    size_t docs = sim->Documents(NotesSim::MAIL).size();
    EXPECT_EQ(c->insert(c, card.af, nu.sb, na.sb), ERR_NOTIMPL);
    EXPECT_EQ(sim->Documents(NotesSim::MAIL).size(), docs);
    std::set<std::string> kinds;
    Buf item;
    Str uid;
    // The last argument is 1 on the first call and 0 afterwards. The loop runs while list returns
    // 1, sorting each item as a task or an event by whether it contains "VTODO".
    for (int r = c->list(c, uid.sb, item.af, 1); r == 1; r = c->list(c, uid.sb, item.af, 0))
        kinds.insert(item.s().find("VTODO") != std::string::npos ? "task" : "event");
    EXPECT_EQ(kinds, (std::set<std::string>{"task", "event"}));
}

} // namespace
