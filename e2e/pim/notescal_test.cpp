// End to end: the engine syncs appointments and tasks ("vCalendar") between
// Outlook (OutlookSyncClt, local) and Notes (NotesSyncClt, remote), both
// loaded by name over their simulators. Each side is read back through its
// simulator's own store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/qelsys.h"
#include "base/stdout.h"
#include "pim/common/dbutil.h"
#include "pim/common/pimdate.h"
#include "pim/common/pimitf.h"
#include "platform/qeldl.h"
#include "sim/pim/notessim.h"
#include "sim/pim/outlooksim.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/rechost.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> gLog;
// Collects every message the engine and connectors print, so that mode() can tell afterwards which
// kind of sync a run took.
void logHook(const char *text, void *) { gLog.push_back(text); }

constexpr double kNoon = 38113.5; // 2004-05-06 12:00 local
using V = NotesSim::Value;

// An entry as both sides show it: kind, subject and its dates to the second.
struct Entry {
    std::string kind, subject;
    std::vector<std::string> dates;
    bool operator<(const Entry &o) const {
        return std::tie(kind, subject, dates) < std::tie(o.kind, o.subject, o.dates);
    }
    bool operator==(const Entry &o) const { return kind == o.kind && subject == o.subject && dates == o.dates; }
};
std::ostream &operator<<(std::ostream &os, const Entry &e) {
    os << "{" << e.kind << " " << e.subject;
    for (const auto &d : e.dates) os << " " << d;
    return os << "}";
}

// Writes a day count with ten decimals, e.g. 38113.5 becomes "38113.5000000000", so fractions of
// an hour survive the trip into the Outlook simulator's text properties.
std::string days(double d) {
    char b[64];
    snprintf(b, sizeof b, "%.10f", d);
    return b;
}

// Turns a day count read back from either store into date-time text such as "2004-05-07 21:30:00",
// so both sides are compared in one format down to the second.
std::string stamp(const std::string &days) {
    OleDate o;
    o.date = atof(days.c_str());
    o.status = OLEDATE_VALID;
    DbTime t = OleDate_toTime(o);
    return DbTime_toText(t);
}

// Loads a connector library from QEL_BIN_DIR and looks up its create and delete entry points; if
// loading fails, make stays null and SetUp's assertion reports QelDl_error().
struct Connector {
    QelDl *lib = nullptr;
    PimSyncItf_newFn make = nullptr;
    PimSyncItf_deleteFn del = nullptr;
    explicit Connector(const char *name) {
        lib = QelDl_open((std::string(QEL_BIN_DIR) + "/" + name).c_str());
        if (!lib) return;
        make = (PimSyncItf_newFn)QelDl_sym(lib, "PimSyncItf_new");
        del = (PimSyncItf_deleteFn)QelDl_sym(lib, "PimSyncItf_delete");
    }
    ~Connector() {
        if (lib) QelDl_close(lib);
    }
};

class OutlookNotesCalendar : public ::testing::Test {
public:
    void SetUp() override {
        // Output goes only to the hook, so gLog holds each message of a run.
        Stdout_setHook(logHook, nullptr);
        Stdout_enable(0);
        // mkdtemp fills in the X's in place, which is why the template is a writable array; home
        // then names a fresh directory that TearDown removes.
        char tmpl[] = "/tmp/nscalXXXXXX";
        home = mkdtemp(tmpl);
        setenv("QEL_RUN_DIR", home.c_str(), 1);
        SetExeDirOverride(home.string());
        QelSys_setExeDir(home.c_str());
        ol = OlSim::Open("");
        // Both simulators start at the same instant, so times written on one side can be checked
        // against the other.
        ol->SetClock(kNoon);
        ol->RegisterInProcess("Outlook.Application");
        ns = NotesSim::Open("");
        ns->SetClock(kNoon);
        ns->RegisterInProcess("Lotus.NotesSession");
        olc = std::make_unique<Connector>("libOutlookSyncClt.so");
        nsc = std::make_unique<Connector>("libNotesSyncClt.so");
        ASSERT_TRUE(olc->make && nsc->make) << QelDl_error();
        host = std::make_unique<RecHost>();
        eng = SyncEngItf_new();
        ASSERT_NE(eng, nullptr);
    }
    // The engine is deleted first and the libraries are unloaded before the simulators are revoked
    // and released.
    void TearDown() override {
        if (eng) SyncEngItf_delete(eng);
        host.reset();
        olc.reset();
        nsc.reset();
        OlSim::RevokeInProcess("Outlook.Application");
        NotesSim::RevokeInProcess("Lotus.NotesSession");
        if (ol) ol->Release();
        if (ns) ns->Release();
        SetExeDirOverride("");
        QelSys_setExeDir(nullptr);
        fs::remove_all(home);
        Stdout_setHook(nullptr, nullptr);
        Stdout_enable(1);
    }

    // Runs one full engine session with newly created clients and returns its result code, 0 on
    // success.
    int sync() {
        // Clearing the log, the host record and the call counts makes mode() and writes() describe
        // this run alone.
        gLog.clear();
        host->clear();
        ol->ClearCalls();
        ns->ClearCalls();
        // Both clocks move forward by the same amount so they stay in step from run to run.
        ol->AdvanceClock(60);
        ns->AdvanceClock(60);
        SyncClt *local = nullptr, *remote = nullptr;
        if (olc->make("vCalendar", &local) != 0 || nsc->make("vCalendar", &remote) != 0) {
            if (local) olc->del(local);
            // Either client failing to be created ends the run with -51, after releasing the local
            // client if it was made.
            return -51;
        }
        int rc = host->init(eng, local, remote, "vCalendar");
        // The engine runs only if init did not fail, but it is disconnected and both clients are
        // deleted either way.
        if (rc >= 0) rc = SyncEngItf_run(eng);
        SyncEngItf_disconnect(eng);
        nsc->del(remote);
        olc->del(local);
        return rc;
    }
    bool logged(const std::string &what) const {
        for (const std::string &l : gLog)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }
    std::string mode() const {
        // Slow is checked first, so a run that logs several of these markers is reported as slow.
        if (logged("Slow-Sync will be executed")) return "slow";
        if (logged("Fast-Sync will be excuted")) return "fast";
        if (logged("SemiSlowSync")) return "full";
        return "none";
    }
    // Counts write and delete calls on both stores during the last run; 0 means the run changed
    // neither side.
    int writes() const {
        int n = 0;
        for (int cls : {OLSIM_APPOINTMENT, OLSIM_TASK})
            n += ol->CountCalls(cls, 0xF048, QELDISP_METHOD) + ol->CountCalls(cls, 0xF04A, QELDISP_METHOD);
        return n + ns->CountCalls(NSSIM_DOCUMENT, NotesId::Save, QELDISP_METHOD) +
               ns->CountCalls(NSSIM_DOCUMENT, NotesId::Remove, QELDISP_METHOD);
    }
    // Events carry start and end, tasks only a due date; sorting makes the result independent of
    // store order.
    std::vector<Entry> outlook() const {
        std::vector<Entry> out;
        for (const std::string &id : ol->Items(ol->DefaultFolder(9)))
            out.push_back({"event", ol->Get(id, "Subject"), {stamp(ol->Get(id, "Start")), stamp(ol->Get(id, "End"))}});
        for (const std::string &id : ol->Items(ol->DefaultFolder(13)))
            out.push_back({"task", ol->Get(id, "Subject"), {stamp(ol->Get(id, "DueDate"))}});
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<Entry> notes() const {
        std::vector<Entry> out;
        // Every mail document whose Form is not "Task" is read as an event.
        for (const std::string &id : ns->Documents(NotesSim::MAIL)) {
            if (ns->Get(id, "Form") == "Task")
                out.push_back({"task", ns->Get(id, "Subject"), {stamp(ns->Get(id, "DueDate"))}});
            else
                out.push_back({"event",
                               ns->Get(id, "Subject"),
                               {stamp(ns->Get(id, "STARTDATETIME")), stamp(ns->Get(id, "EndDateTime"))}});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    void expectSame(const std::string &what) {
        std::vector<Entry> a = outlook(), b = notes();
        EXPECT_EQ(a, b) << what;
        // Equal lists could still hold the same entry twice on both sides, so the size of the set
        // is checked as well.
        EXPECT_EQ(std::set<Entry>(a.begin(), a.end()).size(), a.size()) << what << ": duplicates";
    }
    std::string olEvent(const std::string &subject, double start) {
        // Outlook events last one hour, while Notes events made by nsEvent last half an hour, so
        // matching ends show that end times crossed over as well.
        return ol->AddItem(ol->DefaultFolder(9), OLSIM_APPOINTMENT,
                           {{"Subject", subject}, {"Start", days(start)}, {"End", days(start + 1 / 24.0)}});
    }
    std::string olTask(const std::string &subject, double due) {
        return ol->AddItem(ol->DefaultFolder(13), OLSIM_TASK, {{"Subject", subject}, {"DueDate", days(due)}});
    }
    std::string nsEvent(const std::string &subject, double start) {
        return ns->AddDocument(NotesSim::MAIL, {{"Form", V::Text("Appointment")},
                                                {"Subject", V::Text(subject)},
                                                {"STARTDATETIME", V::Date(start)},
                                                {"CalendarDateTime", V::Date(start)},
                                                {"EndDateTime", V::Date(start + 0.5 / 24.0)}});
    }
    std::string nsTask(const std::string &subject, double due) {
        return ns->AddDocument(NotesSim::MAIL,
                               {{"Form", V::Text("Task")}, {"Subject", V::Text(subject)}, {"DueDate", V::Date(due)}});
    }
    // Returns the first document with that subject, or an empty id if there is none.
    std::string notesIdOf(const std::string &subject) const {
        for (const std::string &id : ns->Documents(NotesSim::MAIL))
            if (ns->Get(id, "Subject") == subject) return id;
        return "";
    }
    std::string outlookIdOf(const std::string &subject) const {
        for (int f : {9, 13})
            for (const std::string &id : ol->Items(ol->DefaultFolder(f)))
                if (ol->Get(id, "Subject") == subject) return id;
        return "";
    }

    fs::path home;
    OlSim *ol = nullptr;
    NotesSim *ns = nullptr;
    std::unique_ptr<Connector> olc, nsc;
    std::unique_ptr<RecHost> host;
    SyncEngItf *eng = nullptr;
};

TEST_F(OutlookNotesCalendar, BothWaysAtTheSameLocalTimeThenChangesThenNothing) {
    // 12:00 plus one day and 9.5 hours, which is 2004-05-07 21:30:00, the value checked on the
    // Notes side below.
    olEvent("Review", kNoon + 1 + 9.5 / 24);
    olTask("Report", kNoon + 3);
    nsEvent("Lunch", kNoon + 2);
    nsTask("Taxes", kNoon + 20.25);

    // With no earlier state, the first run must be a slow sync that merges all four entries.
    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    expectSame("after the first run");
    EXPECT_EQ(outlook().size(), 4u);
    EXPECT_EQ(stamp(ns->Get(notesIdOf("Review"), "STARTDATETIME")), "2004-05-07 21:30:00");
    // Lunch was set to kNoon + 2 in Notes and must arrive in Outlook at the same local time,
    // 2004-05-08 12:00:00.
    EXPECT_EQ(stamp(ol->Get(outlookIdOf("Lunch"), "Start")), "2004-05-08 12:00:00");

    // Nothing has changed since the first run, so a fast sync with no writes is expected.
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(writes(), 0) << "a second run transfers nothing";

    // A change and a deletion each way.
    ol->SetProps(outlookIdOf("Review"), {{"Subject", "Review 2"}});
    ASSERT_TRUE(ol->DeleteItem(outlookIdOf("Report")));
    ns->SetItems(notesIdOf("Lunch"), {{"Subject", V::Text("Brunch")}});
    ASSERT_TRUE(ns->DeleteDocument(notesIdOf("Taxes")));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    expectSame("after changes and deletions both ways");
    std::vector<Entry> now = notes();
    ASSERT_EQ(now.size(), 2u);
    // Sorted by kind then subject, both remaining events come out as "Brunch" before "Review 2".
    EXPECT_EQ(now[0].subject, "Brunch");
    EXPECT_EQ(now[1].subject, "Review 2");

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(writes(), 0);
}

// Two entries are synced first so that there is state to compare against; then 110 new Notes
// events, one per hour from kNoon + 2, exceed a hundred changes.
TEST_F(OutlookNotesCalendar, MoreThanAHundredChangesGiveAFullComparisonWithoutDuplicates) {
    olEvent("Start", kNoon);
    nsTask("Early", kNoon + 1);
    ASSERT_EQ(sync(), 0);
    for (int i = 0; i < 110; ++i) nsEvent("N" + std::to_string(i), kNoon + 2 + i / 24.0);
    ASSERT_EQ(sync(), 0);
    // The engine is expected to fall back to a full comparison instead of a fast sync.
    EXPECT_EQ(mode(), "full");
    expectSame("after more than 100 Notes changes");
    // The 110 new events plus Start and Early make 112 entries.
    EXPECT_EQ(outlook().size(), 112u);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(writes(), 0);
}

} // namespace
