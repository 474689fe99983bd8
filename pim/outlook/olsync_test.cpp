#include "pim/outlook/olsync.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
#include "pim/common/dbutil.h"
#include "pim/common/inifile.h"
#include "pim/common/md5hex.h"
#include "pim/outlook/olitem.h"
#include "platform/db/qeldb.h"
#include "platform/qeldl.h"
#include "base/qelsys.h"
#include "base/stdout.h"
#include "sim/pim/outlooksim.h"

namespace fs = std::filesystem;

namespace {

constexpr double kNoon = 38113.5;

struct Str {
    StrBuf *sb = StrBuf_new(64);
    ~Str() { StrBuf_delete(sb); }
    std::string s() const { return StrBuf_buf(sb); }
};

struct Buf {
    AbsFile *af = MemBuf_new(1024, 256);
    ~Buf() { MemBuf_delete(af); }
    std::string s() const { return std::string(MemBuf_buf(af), (size_t)MemBuf_len(af)); }
    void set(const std::string &t) {
        MemBuf_clear(af);
        AbsFile_write(af, t.data(), (int)t.size());
        AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    }
};

struct Changes {
    int rc = 0, complete = 0;
    std::string sn, did;
    std::vector<SyncChangeRec> recs;
};

// One host folder with its Database and ini, Outlook simulated in-process.
struct SyncFixture : ::testing::Test {
    fs::path home;
    OlSim *sim = nullptr;
    SyncClt *c = nullptr;
    void SetUp() override {
        char tmpl[] = "/tmp/olsyncXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        setenv("QEL_RUN_DIR", tmpl, 1);
        SetExeDirOverride(home.string());
        sim = OlSim::Open("");
        sim->SetClock(kNoon);
        sim->RegisterInProcess("Outlook.Application");
    }
    void TearDown() override {
        if (c) PimSyncItf_delete(c);
        OlSim::RevokeInProcess("Outlook.Application");
        sim->Release();
        SetExeDirOverride("");
        fs::remove_all(home);
    }
    void make(const char *type = "vCard") {
        ASSERT_EQ(PimSyncItf_new(type, &c), 0);
        ASSERT_EQ(c->open(c), 0);
    }
    void reopen() {
        c->close(c);
        ASSERT_EQ(c->open(c), 0);
    }
    std::string contact(const OlSim::Props &p) { return sim->AddItem(sim->DefaultFolder(10), OLSIM_CONTACT, p); }
    Changes changes(const char *since) {
        Changes ch;
        Str sn, did;
        Buf sink;
        int max = 0, used = 0;
        ch.rc = c->getChangeLog(c, since, sn.sb, did.sb, &max, &used, &ch.complete, sink.af);
        ch.sn = sn.s(), ch.did = did.s();
        size_t n = (size_t)MemBuf_len(sink.af) / sizeof(SyncChangeRec);
        ch.recs.resize(n);
        if (n) memcpy(ch.recs.data(), MemBuf_buf(sink.af), n * sizeof(SyncChangeRec));
        return ch;
    }
    std::string anchor() {
        Str a;
        EXPECT_EQ(c->getAnchor(c, a.sb), 0);
        return a.s();
    }
};

TEST(PimSyncItf, ConstructorsAndRecords) {
    char tmpl[] = "/tmp/olsyncnewXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("QEL_RUN_DIR", tmpl, 1);
    SetExeDirOverride(tmpl);
    struct Case {
        const char *type;
        int rc;
    } cases[] = {{"VCARD", 0}, {"vcalendar", 0}, {"vEvent", -94}, {"vTodo", -94}, {"Note", -94}, {nullptr, -94}};
    for (const Case &k : cases) {
        SyncClt *c = reinterpret_cast<SyncClt *>(8);
        EXPECT_EQ(PimSyncItf_new(k.type, &c), k.rc) << (k.type ? k.type : "null");
        EXPECT_EQ(c == nullptr, k.rc != 0);
        EXPECT_EQ(QelAuto_initCount(), k.rc == 0 ? 1 : 0); // a failed constructor balances its init
        PimSyncItf_delete(c);
        EXPECT_EQ(QelAuto_initCount(), 0);
    }
    PimSyncItf_delete(nullptr);
    SyncClt foreign = {};
    int junk = 0;
    foreign.impl = &junk;
    PimSyncItf_delete(&foreign); // ignored
    EXPECT_EQ(PimSyncItf_getPimInfo(nullptr), -24);
    int ma, mi, bu;
    EXPECT_EQ(PimSyncItf_getVer(&ma, &mi, &bu), 0);
    EXPECT_EQ(ma * 100 + mi * 10 + bu, 100);
    SetExeDirOverride("");
    fs::remove_all(tmpl);
}

TEST_F(SyncFixture, FirstOpenLogsEveryItemAndAnUnchangedOneNothing) {
    std::string a = contact({{"LastName", "A"}}), b = contact({{"LastName", "B"}});
    sim->AddItem(sim->DefaultFolder(10), OLSIM_MAIL, {{"Subject", "not a contact"}});
    make();
    Changes ch = changes("0");
    ASSERT_EQ(ch.rc, 0);
    EXPECT_EQ(ch.complete, 1);
    ASSERT_EQ(ch.recs.size(), 2u);
    EXPECT_STREQ(ch.recs[0].uid, a.c_str());
    EXPECT_STREQ(ch.recs[1].uid, b.c_str());
    EXPECT_EQ(ch.sn.size(), 10u);
    std::string store = sim->FolderStore(sim->DefaultFolder(10));
    std::string storeHash = Md5ToHex(store.data(), store.size()).substr(0, 10);
    EXPECT_EQ(ch.did.rfind(storeHash, 0), 0u) << ch.did << " does not name the store " << store;
    SyncDevInfo dev;
    EXPECT_EQ(c->getDevInfo(c, &dev), 1);
    EXPECT_STREQ(dev.sn, ch.sn.c_str());
    EXPECT_STREQ(dev.manufacture, "Microsoft");
    EXPECT_EQ(anchor(), "2");
    reopen();
    EXPECT_EQ(anchor(), "2");
    // A contact saved at .9 s is not seen as changed again.
    sim->AdvanceClock(0.9);
    sim->SetProps(a, {{"FirstName", "Ann"}});
    reopen();
    EXPECT_EQ(anchor(), "3");
    reopen();
    EXPECT_EQ(anchor(), "3");
    sim->DeleteItem(b);
    reopen();
    ch = changes("3");
    ASSERT_EQ(ch.recs.size(), 1u);
    EXPECT_EQ(ch.recs[0].action, SYNC_ACT_HARD_DELETED);
    EXPECT_STREQ(ch.recs[0].uid, b.c_str());
    EXPECT_EQ(changes("9").complete, 0);
}

TEST_F(SyncFixture, WritesAreLoggedAtOnceAndAFailedOneLosesNothing) {
    std::string a = contact({{"FirstName", "Ann"}, {"LastName", "Lee"}, {"HomeTelephoneNumber", "1"}});
    make();
    VcfFieldList *fields = nullptr;
    ASSERT_EQ(c->getFieldInfo(c, &fields), 0);
    ASSERT_EQ(fields->count, 19);
    c->setNullItemTemplate(c, fields);
    Buf item;
    Str newAnchor, newUid;
    item.set("BEGIN:VCARD\r\nN:Lee;Ann\r\nTEL;CELL:2\r\nEND:VCARD\r\n");
    sim->FailCall(OLSIM_CONTACT, OlId::Save, QELDISP_METHOD, 1, QEL_E_FAIL);
    EXPECT_EQ(c->write(c, a.c_str(), 0, item.af, newAnchor.sb, newUid.sb), -51);
    EXPECT_EQ(sim->Get(a, "HomeTelephoneNumber"), "1"); // not emptied, not logged
    EXPECT_EQ(anchor(), "1");
    EXPECT_EQ(c->write(c, a.c_str(), 0, item.af, newAnchor.sb, newUid.sb), 1);
    EXPECT_EQ(newAnchor.s(), "2");
    EXPECT_EQ(newUid.s(), a);
    EXPECT_EQ(sim->Get(a, "HomeTelephoneNumber"), ""); // the null item cleared what the peer manages
    EXPECT_EQ(sim->Get(a, "MobileTelephoneNumber"), "2");
    reopen();
    EXPECT_EQ(anchor(), "2");
    EXPECT_EQ(c->write(c, "00GONE", 0, item.af, newAnchor.sb, newUid.sb), -51);
    Str removed;
    EXPECT_EQ(c->remove(c, a.c_str(), 0, removed.sb), 1);
    EXPECT_EQ(removed.s(), "3");
    EXPECT_EQ(sim->ItemClass(a), -1);
    EXPECT_EQ(c->remove(c, a.c_str(), 0, removed.sb), 1); // already gone: still logged
    reopen();
    EXPECT_EQ(anchor(), "4");
}

// A phone whose fields hold plain numbers (a SIM, a plain TEL) got the
// contact's numbers in the order Outlook writes them (mobile first) and sends
// them back without a type: each replaces the number it was given for, and
// never lands beside it in another slot.
TEST_F(SyncFixture, UntypedNumbersReplaceTheNumbersThePhoneWasGiven) {
    make();
    const VcfFieldInfo plain = {VCARD_TEL, 0, {64}}, cell = {VCARD_TEL, 0x140, {64}},
                       name = {VCARD_N, 0, {256, 128, 128}};
    struct Case {
        const char *what;
        std::vector<VcfFieldInfo> phoneFields;
        OlSim::Props before;
        const char *tels; // what the phone sends
        OlSim::Props after;
    } cases[] = {
        {"the mobile number changed",
         {name, plain},
         {{"MobileTelephoneNumber", "111"}},
         "TEL:222\r\n",
         {{"MobileTelephoneNumber", "222"}, {"HomeTelephoneNumber", ""}}},
        {"only the first number reached the phone",
         {name, plain},
         {{"HomeTelephoneNumber", "555"}, {"MobileTelephoneNumber", "111"}, {"BusinessTelephoneNumber", "333"}},
         "TEL:222\r\n",
         {{"MobileTelephoneNumber", "222"}, {"HomeTelephoneNumber", "555"}, {"BusinessTelephoneNumber", "333"}}},
        {"the number deleted on the phone",
         {name, plain},
         {{"MobileTelephoneNumber", "111"}, {"BusinessTelephoneNumber", "333"}},
         "",
         {{"MobileTelephoneNumber", ""}, {"BusinessTelephoneNumber", "333"}, {"HomeTelephoneNumber", ""}}},
        {"two numbers, sent back the other way round",
         {name, plain, plain},
         {{"MobileTelephoneNumber", "1"}, {"BusinessTelephoneNumber", "2"}},
         "TEL:2\r\nTEL:5\r\n",
         {{"MobileTelephoneNumber", "5"}, {"BusinessTelephoneNumber", "2"}, {"HomeTelephoneNumber", ""}}},
        {"a typed field took the mobile number",
         {name, cell, plain},
         {{"MobileTelephoneNumber", "1"}, {"BusinessTelephoneNumber", "2"}},
         "TEL;CELL:1\r\nTEL:7\r\n",
         {{"MobileTelephoneNumber", "1"}, {"BusinessTelephoneNumber", "7"}, {"HomeTelephoneNumber", ""}}},
        {"a number where Outlook had none", {name, plain}, {}, "TEL:9\r\n", {{"HomeTelephoneNumber", "9"}}},
    };
    for (Case &k : cases) {
        SCOPED_TRACE(k.what);
        OlSim::Props props = k.before;
        props.push_back({"LastName", "Lee"});
        std::string id = contact(props);
        VcfFieldList fields{k.phoneFields.data(), (int32_t)k.phoneFields.size()};
        c->setNullItemTemplate(c, &fields);
        Buf item;
        Str na, nu;
        item.set(std::string("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;\r\n") + k.tels + "END:VCARD\r\n");
        ASSERT_EQ(c->write(c, id.c_str(), 0, item.af, na.sb, nu.sb), 1);
        for (const auto &m : k.after) EXPECT_EQ(sim->Get(id, m.first), m.second) << m.first;
    }
}

TEST_F(SyncFixture, InsertGoesToTheFolderOfItsKindAndLeavesNothingOnFailure) {
    std::string other = sim->AddFolder(sim->Stores()[0], "Friends", 2);
    fs::create_directories(home / "ini");
    CIniFile(GetExeDir() + "/ini/set.ini").WriteString("OutlookSettings", "RootDirectory2", other.c_str());
    make();
    Buf item;
    Str uid, anchorOut;
    item.set("BEGIN:VCARD\r\nN:New;One\r\nEND:VCARD\r\n");
    ASSERT_EQ(c->insert(c, item.af, uid.sb, anchorOut.sb), 0);
    EXPECT_EQ(sim->ItemFolder(uid.s()), other);
    EXPECT_EQ(sim->Get(uid.s(), "LastName"), "New");
    EXPECT_EQ(anchorOut.s(), "1");
    // The new contact's one write is its move into the chosen folder: refused, it leaves nothing there.
    sim->FailCall(OLSIM_CONTACT, OlId::Move, QELDISP_METHOD, 1, QEL_E_FAIL);
    EXPECT_EQ(c->insert(c, item.af, uid.sb, anchorOut.sb), -51);
    EXPECT_EQ(sim->Items(other).size(), 1u);
    // A card cut off on its way is refused for what it is, and leaves nothing.
    item.set("BEGIN:VCARD\r\nN:Cut;Off\r\nTEL;CE");
    EXPECT_EQ(c->insert(c, item.af, uid.sb, anchorOut.sb), ERR_PARSE);
    EXPECT_EQ(sim->Items(other).size(), 1u);
    item.set("BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:x\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(c->insert(c, item.af, uid.sb, anchorOut.sb), -51);
    reopen();
    EXPECT_EQ(anchor(), "1");
}

// A host killed at the first call after an insert's first write into the
// store, in the contacts folder or in a chosen one (where the new contact is
// moved): Outlook then holds the contact whole, never an empty one that the
// next run would take as a contact and send to the phone.
TEST_F(SyncFixture, AnInsertKilledAfterItsFirstWriteLeavesNoEmptyContact) {
    struct Case {
        const char *what;
        bool chosen;        // the ini names another contacts folder
        int32_t firstWrite; // the member that writes the new contact first
    } cases[] = {
        {"the contacts folder", false, OlId::Save},
        {"a chosen folder", true, OlId::Move},
    };
    fs::create_directories(home / "ini");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string store = (home / (std::string(k.chosen ? "chosen" : "default") + ".olsim")).string();
        OlSim *made = OlSim::Open(store);
        ASSERT_NE(made, nullptr);
        const std::string folder =
            k.chosen ? made->AddFolder(made->Stores()[0], "Friends", 2) : made->DefaultFolder(10);
        made->Release();
        CIniFile(GetExeDir() + "/ini/set.ini").WriteString("OutlookSettings", "RootDirectory2", k.chosen ? folder.c_str() : "");
        pid_t child = fork();
        if (child == 0) {
            OlSim::RevokeInProcess("Outlook.Application");
            OlSim *ol = OlSim::Open(store);
            if (!ol) _exit(2);
            ol->SetClock(kNoon);
            ol->RegisterInProcess("Outlook.Application");
            SyncClt *clt = nullptr;
            if (PimSyncItf_new("vCard", &clt) != 0 || clt->open(clt) != 0) _exit(3);
            ol->KillAfterCall(OLSIM_CONTACT, k.firstWrite, QELDISP_METHOD, 1);
            Buf card;
            Str uid, newAnchor;
            card.set("BEGIN:VCARD\r\nVERSION:2.1\r\nN:New;One\r\nTEL;CELL:+4917011\r\nEND:VCARD\r\n");
            clt->insert(clt, card.af, uid.sb, newAnchor.sb);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed: " << status;
        OlSim *after = OlSim::Open(store);
        ASSERT_NE(after, nullptr);
        const std::vector<std::string> items = after->Items(folder);
        EXPECT_EQ(items.size(), 1u);
        for (const std::string &id : items) {
            EXPECT_EQ(after->Get(id, "LastName"), "New");
            EXPECT_EQ(after->Get(id, "MobileTelephoneNumber"), "+4917011");
        }
        after->Release();
    }
}

TEST_F(SyncFixture, ListSkipsNamelessContactsAndReadTellsKinds) {
    std::string a = contact({{"LastName", "A"}});
    std::string nameless = contact({{"JobTitle", "no name"}});
    std::string b = contact({{"LastName", "B"}});
    // Nameless with a number: listed, so that a full comparison finds it.
    std::string numbered = contact({{"PagerNumber", "+49178100"}});
    make();
    Buf item;
    Str uid;
    std::vector<std::string> seen;
    for (int r = c->list(c, uid.sb, item.af, 1); r == 1; r = c->list(c, uid.sb, item.af, 0)) {
        seen.push_back(uid.s());
        EXPECT_NE(item.s().find("BEGIN:VCARD"), std::string::npos);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{a, b, numbered}));
    EXPECT_EQ(sim->ItemClass(nameless), OLSIM_CONTACT); // stays in Outlook
    MemBuf_clear(item.af);
    EXPECT_EQ(c->read(c, a.c_str(), item.af), 1);
    MemBuf_clear(item.af);
    EXPECT_EQ(c->read(c, nameless.c_str(), item.af), 0);
    EXPECT_NE(item.s().find("END:VCARD"), std::string::npos); // the partial card
    EXPECT_EQ(c->read(c, "0000DEAD", item.af), -9);
}

TEST_F(SyncFixture, CalendarClientServesAppointmentsAndTasks) {
    std::string e = sim->AddItem(sim->DefaultFolder(9), OLSIM_APPOINTMENT, {{"Subject", "Meet"}});
    std::string t = sim->AddItem(sim->DefaultFolder(13), OLSIM_TASK, {{"Subject", "Do"}});
    make("vCalendar");
    Changes ch = changes("0");
    ASSERT_EQ(ch.recs.size(), 2u);
    EXPECT_STREQ(ch.recs[0].uid, e.c_str());
    EXPECT_STREQ(ch.recs[1].uid, t.c_str());
    VcfFieldList *fields = nullptr;
    EXPECT_EQ(c->getFieldInfo(c, &fields), -95);
    Buf item;
    Str uid, a;
    item.set("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VTODO\r\nSUMMARY:New task\r\nDUE:20040510T000000Z\r\n"
             "END:VTODO\r\nEND:VCALENDAR\r\n");
    ASSERT_EQ(c->insert(c, item.af, uid.sb, a.sb), 0);
    EXPECT_EQ(sim->ItemFolder(uid.s()), sim->DefaultFolder(13));
    EXPECT_EQ(c->read(c, uid.s().c_str(), item.af), 0);
    EXPECT_EQ(c->setDataType(c, "vCard"), 0);
    EXPECT_EQ(c->setDataType(c, "vEvent"), -94);
}

// A phone's item goes back as the phone wrote it, also after an edit in
// Outlook: a floating time stays floating, a day stays a day, UTC stays UTC.
// What Outlook made itself goes out in UTC, as it always did.
TEST_F(SyncFixture, CalendarDatesGoBackInTheFormTheyCameIn) {
    make("vCalendar");
    auto vcal = [](const std::string &body) {
        return "BEGIN:VCALENDAR\r\nVERSION:1.0\r\n" + body + "END:VCALENDAR\r\n";
    };
    struct Case {
        const char *what, *in;
        std::vector<const char *> out;
    } cases[] = {
        {"floating",
         "BEGIN:VEVENT\r\nSUMMARY:a\r\nDTSTART:20040510T090000\r\nDTEND:20040510T100000\r\nEND:VEVENT\r\n",
         {"DTSTART:20040510T090000\r\n", "DTEND:20040510T100000\r\n"}},
        {"all day",
         "BEGIN:VEVENT\r\nSUMMARY:b\r\nDTSTART:20040512\r\nDTEND:20040513\r\nEND:VEVENT\r\n",
         {"DTSTART:20040512\r\n", "DTEND:20040513\r\n"}},
        {"utc",
         "BEGIN:VEVENT\r\nSUMMARY:c\r\nDTSTART:20040510T090000Z\r\nDTEND:20040510T100000Z\r\nEND:VEVENT\r\n",
         {"DTSTART:20040510T090000Z\r\n", "DTEND:20040510T100000Z\r\n"}},
        {"a due day", "BEGIN:VTODO\r\nSUMMARY:d\r\nDUE:20040531\r\nEND:VTODO\r\n", {"DUE:20040531\r\n"}},
    };
    Buf item;
    Str uid, a;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        item.set(vcal(k.in));
        ASSERT_EQ(c->insert(c, item.af, uid.sb, a.sb), 0);
        std::string id = uid.s();
        sim->AdvanceClock(60);
        ASSERT_TRUE(sim->SetProps(id, {{"Subject", "edited in Outlook"}}));
        reopen();
        MemBuf_clear(item.af);
        ASSERT_EQ(c->read(c, id.c_str(), item.af), 0);
        for (const char *line : k.out) EXPECT_NE(item.s().find(line), std::string::npos) << line << item.s();
    }
    // Outlook's own item, then written over from the phone: the form of the text written is kept.
    std::string ev =
        sim->AddItem(sim->DefaultFolder(9), OLSIM_APPOINTMENT, {{"Subject", "Outlook's own"}, {"Start", "38113.5"}});
    Str na, nu;
    MemBuf_clear(item.af);
    ASSERT_EQ(c->read(c, ev.c_str(), item.af), 0);
    EXPECT_NE(item.s().find("DTSTART:20040506T120000Z\r\n"), std::string::npos) << item.s();
    item.set(vcal("BEGIN:VEVENT\r\nSUMMARY:e\r\nDTSTART:20040601\r\nEND:VEVENT\r\n"));
    ASSERT_EQ(c->write(c, ev.c_str(), 0, item.af, na.sb, nu.sb), 1);
    MemBuf_clear(item.af);
    ASSERT_EQ(c->read(c, ev.c_str(), item.af), 0);
    EXPECT_NE(item.s().find("DTSTART:20040601\r\n"), std::string::npos) << item.s();
}

TEST_F(SyncFixture, HandlesAreCheckedEverywhere) {
    make();
    SyncClt bad = *c;
    int junk = 0;
    bad.impl = &junk;
    VcfFieldList *fields;
    SyncInfoLog info;
    Str s;
    EXPECT_EQ(bad.setProgressCallback(&bad, nullptr, nullptr), -24);
    EXPECT_EQ(bad.getFieldInfo(&bad, &fields), -24);
    EXPECT_EQ(bad.setNullItemTemplate(&bad, nullptr), -24);
    EXPECT_EQ(bad.open(&bad), -24);
    EXPECT_EQ(bad.getAnchor(&bad, s.sb), -24);
    EXPECT_EQ(c->getInfoLog(c, nullptr), -24);
    EXPECT_EQ(c->getInfoLog(c, &info), 1);
    EXPECT_EQ(info.maxRecords, -1);
    EXPECT_EQ(c->setAnchorType(c, 2), -94);
    c->close(c);
    int complete = 5;
    EXPECT_EQ(c->getChangeLog(c, "0", nullptr, nullptr, nullptr, nullptr, &complete, nullptr), -71);
}

TEST_F(SyncFixture, ClearLogsOnlyWhatItDeleted) {
    std::string a = contact({{"LastName", "A"}}), b = contact({{"LastName", "B"}});
    make();
    sim->FailCall(OLSIM_CONTACT, OlId::Delete, QELDISP_METHOD, 1, QEL_E_FAIL); // b, the last, goes first
    EXPECT_EQ(c->clear(c), -53);
    EXPECT_EQ(sim->ItemClass(b), OLSIM_CONTACT);
    EXPECT_EQ(anchor(), "2"); // the failed deletion's rows were rolled back
    QelDb db;
    ASSERT_EQ(db.open(GetPlugDbPath()), ERR_OK);
    EXPECT_EQ(db.exec("BEGIN IMMEDIATE"), ERR_OK); // no transaction left open on the shared file
    db.exec("ROLLBACK");
    EXPECT_EQ(c->clear(c), 1);
    EXPECT_EQ(sim->ItemClass(a), -1);
    EXPECT_EQ(sim->ItemClass(b), -1);
    EXPECT_EQ(anchor(), "4");
}

// One failed automation call while Outlook is read is a failed call: the
// item it was about is still there, so nothing may be logged as deleted and
// no item may go missing from a list.
TEST_F(SyncFixture, AFailedClassReadIsAFaultNeverADeletion) {
    std::string a = contact({{"LastName", "A"}}), b = contact({{"LastName", "B"}});
    make();
    std::string before = anchor();
    auto failClass = [&](int nth) { sim->FailCall(OLSIM_CONTACT, OlId::Class, QELDISP_GET, nth, QEL_E_FAIL); };
    c->close(c);
    failClass(2);
    EXPECT_EQ(c->open(c), -51);
    ASSERT_EQ(c->open(c), 0);
    EXPECT_EQ(anchor(), before); // no deletion, and so no re-addition either
    EXPECT_TRUE(changes(before.c_str()).recs.empty());

    Buf item;
    Str uid;
    failClass(1);
    EXPECT_EQ(c->read(c, a.c_str(), item.af), -51); // not "no such item"
    EXPECT_EQ(c->read(c, a.c_str(), item.af), 1);
    failClass(2);
    ASSERT_EQ(c->list(c, uid.sb, item.af, 1), 1);
    EXPECT_EQ(uid.s(), a);
    EXPECT_EQ(c->list(c, uid.sb, item.af, 0), -51); // b is not silently passed over
    Str newAnchor, newUid;
    item.set("BEGIN:VCARD\r\nN:B;Bo\r\nEND:VCARD\r\n");
    failClass(1);
    EXPECT_EQ(c->write(c, b.c_str(), 0, item.af, newAnchor.sb, newUid.sb), -51);
    failClass(1);
    EXPECT_EQ(c->remove(c, b.c_str(), 0, newAnchor.sb), -9);
    EXPECT_EQ(sim->ItemClass(b), OLSIM_CONTACT);
    EXPECT_EQ(anchor(), before); // neither the write nor the removal was logged
}

// What the store and Outlook hand back is checked before it is used: an
// anchor no log gave out, an item count no folder can have.
TEST_F(SyncFixture, AnchorsAndCountsNoLogOrFolderCanHave) {
    contact({{"LastName", "A"}});
    make();
    EXPECT_EQ(changes("-1").rc, ERR_ARG);
    EXPECT_EQ(changes("99999999999999999999").rc, ERR_RANGE);
    EXPECT_EQ(changes("0").recs.size(), 1u);
    std::string before = anchor();
    // Open asks for the count when it opens the folder, when it copies the
    // item list and when it makes room for the items.
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        c->close(c);
        sim->AnswerCount(nth, -20);
        EXPECT_EQ(c->open(c), -51); // neither thrown through nor read as an empty folder
        ASSERT_EQ(c->open(c), 0);
        EXPECT_EQ(anchor(), before);
    }
    Buf item;
    Str uid;
    sim->AnswerCount(1, -20);
    EXPECT_EQ(c->list(c, uid.sb, item.af, 1), -51);
    EXPECT_EQ(c->list(c, uid.sb, item.af, 1), 1);
}

TEST_F(SyncFixture, ChooseFoldersStoresThePickOrNothing) {
    make();
    std::string friends = sim->AddFolder(sim->Stores()[0], "Friends", 2);
    sim->PushPick(sim->DefaultFolder(6)); // a mail folder: asked again
    sim->PushPick(friends);
    EXPECT_EQ(c->chooseFolders(c), 0);
    CIniFile ini(GetExeDir() + "/ini/set.ini");
    EXPECT_EQ(ini.ReadString("OutlookSettings", "RootDirectory2", "x"), friends);
    Changes before = changes("0");
    reopen();
    EXPECT_NE(changes("0").sn, before.sn); // another folder set, other tables
    EXPECT_EQ(c->chooseFolders(c), 0);     // cancelled
    EXPECT_EQ(ini.ReadString("OutlookSettings", "RootDirectory2", "x"), "");
}

TEST_F(SyncFixture, ANewChangeLogDatabaseGivesANewDid) {
    contact({{"LastName", "A"}});
    make();
    std::string did = changes("0").did;
    PimSyncItf_delete(c);
    c = nullptr;
    fs::remove(GetPlugDbPath());
    make();
    Changes ch = changes("1");
    EXPECT_NE(ch.did, did);
    EXPECT_EQ(ch.sn, changes("0").sn);
}

} // namespace

namespace {

// The library as a host loads it: while another process has it, _new refuses.
TEST(PimSyncItfLoad, OneProcessAtATimeHasTheConnector) {
    char tmpl[] = "/tmp/olsyncloadXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("QEL_RUN_DIR", tmpl, 1);
    SetExeDirOverride(tmpl);
    QelSys_setExeDir(tmpl); // the loaded library's own helpers follow this one
    std::string lib = std::string(QEL_BIN_DIR) + "/libOutlookSyncClt.so";
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
        QelDl *dl = QelDl_open(lib.c_str());
        auto make = dl ? (PimSyncItf_newFn)QelDl_sym(dl, "PimSyncItf_new") : nullptr;
        SyncClt *c = nullptr;
        char ok = make && make("vCard", &c) == 0 ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        char x;
        (void)!read(done[0], &x, 1);
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    QelDl *dl = QelDl_open(lib.c_str());
    ASSERT_NE(dl, nullptr);
    auto make = (PimSyncItf_newFn)QelDl_sym(dl, "PimSyncItf_new");
    auto del = (PimSyncItf_deleteFn)QelDl_sym(dl, "PimSyncItf_delete");
    SyncClt *c = nullptr;
    std::string log;
    Stdout_setHook([](const char *t, void *u) { *static_cast<std::string *>(u) += t; }, &log);
    EXPECT_EQ(make("vCard", &c), -51);
    Stdout_setHook(nullptr, nullptr);
    EXPECT_NE(log.find("OUTLOOKSYNCPlugAppMutex is held by another process"), std::string::npos) << log;
    EXPECT_EQ(c, nullptr);
    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(make("vCard", &c), 0); // the other process has gone
    del(c);
    QelDl_close(dl);
    QelSys_setExeDir(nullptr);
    SetExeDirOverride("");
    fs::remove_all(tmpl);
}

} // namespace
