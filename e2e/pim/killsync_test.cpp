// A sync host killed half way (SIGKILL at a chosen step of a host process of
// its own, synchost) and run again: each side, read straight from its store
// (the simulated PIM's file, the simulated phone over a raw AT session), then
// holds every contact exactly once and nothing is lost, and a further run has
// nothing left to do. Slow syncs, fast syncs and full comparisons with
// changes on both sides, over Outlook and Notes and the Samsung E700's SIM
// store (written in place) and phone store (replaced by adding and removing);
// and runs killed after a few writes whose users then delete or edit, on
// either side, what the killed run had sent before the next run; and faults
// laid on the map's step journal (or the map) around a killed run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/vcardname.h"
#include "e2e/pim/pimside.h"
#include "platform/db/qeldb.h"
#include "sim/handsetsim.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/journalbytes.h"
#include "sync/phoneclient/testing/phonesync.h"
#include "sync/phoneclient/testing/rawphone.h"

namespace fs = std::filesystem;

namespace {

enum Pim { OUTLOOK, NOTES };
// FIRST: a first sync of 40 PIM contacts; ADDED: a fast sync of 10 the PIM
// added; CHANGED: a fast sync of 6 the PIM changed; PHONE_ADDED: a fast
// sync of 10 the phone added (20 paired before each).
enum Kind { SLOW, FAST, FULL, FIRST, ADDED, CHANGED, PHONE_ADDED };
// What the users do between the killed run and the next one to the contacts
// the killed run had landed on the other side (in the form it sent them).
enum After {
    NOTHING,
    PIM_ERASES,
    PIM_EDITS,
    PHONE_ERASES,
    PHONE_EDITS,
    PHONE_EDITS_AND_ADDS,
    PIM_EDITS_AGAIN,
    PIM_ERASES_TWO_EDITS_TWO,
    PHONE_RENUMBERS,
    PHONE_REPLACES
};

// A phone's store: the Samsung E700's SIM and phone stores through the
// phone-side client, or a Symbian phone's contacts through its plug-in's own
// IrMC sync client (interface 51, the phone's change log).
struct Store {
    int itf;
    const char *mem;
    int size;
    bool typed;
    const char *profile = "samsung-e700";
    const char *plugin = "SamsungE700";
};
const Store kSim = {12, "SM", 250, false};
const Store kPhone = {13, "ME", 500, true};
const Store kIrmc = {51, "pb", 0, true, "symbian", "SymbianPlug"};

// What befalls the map's step journal (or the map) around the killed run;
// the table of them (kFaultWays) says when and what the runs then do.
enum Fault {
    NO_FAULT,
    READ_ONCE,
    READ_EVERY_TIME,
    STEP_ROWS_UNREADABLE,
    CUT_WHILE_HELD,
    LINK_TO_A_FILE,
    LINK_TO_NOTHING,
    DIRECTORY,
    UNREADABLE,
    UNREADABLE_EMPTY,
    OVERSIZED_RECORD,
    DAMAGED_IN_THE_MIDDLE,
    LAST_LENGTH_SHORTER,
};

// Whom the target's user adds right after a power cut inside a batch of
// inserts (PowerCutInserts): the namesake, with a number of its own, or
// another person with the number, of an insert further down the batch
// than the first that had not gone out.
enum Neighbour { NO_NEIGHBOUR, NAMESAKE, SAME_NUMBER };

struct KillCase {
    const char *name;
    Pim pim;
    Store store;
    Kind kind;
    const char *kill; // synchost's --kill: op, anchor, phone or pim, and a count
    After after = NOTHING;
    int policy = SYNC_CONFLICT_SKIP;
    // ADDED, CHANGED: paired contacts the phone's user erases before the
    // killed run (their places are the phone's first free ones).
    int phoneErases = 0;
    Fault fault = NO_FAULT;
    // The contact whose write the phone answers with ERROR in the killed run
    // and the run after it (-1: none); the run after that gets it through.
    int refused = -1;
    Neighbour neighbour = NO_NEIGHBOUR;
    // PowerCutInserts: how many contacts the cut batch inserts.
    int inserts = 32;
};

// Contact n: "Gn Fn" with its number. The PIM's user changes the number
// (once, or once more), the phone's user the given name ("Hn") or the
// number (to the third form, as the PIM's second change would).
enum Edit { NONE, NUMBER, NAME, NUMBER_AGAIN };
std::string given(int n, bool renamed = false) { return (renamed ? "H" : "G") + std::to_string(n); }
std::string family(int n) { return "F" + std::to_string(n); }
std::string number(int n, int version = 0) {
    static const char *const prefix[] = {"+4930", "+4939", "+4938"};
    return prefix[version] + std::to_string(10000 + n);
}

// Who the phone's user enters in contact n's place after deleting it:
// another person, with none of its numbers.
Contact otherOf(int n) {
    Contact c;
    c.words = {"R" + std::to_string(n), "S" + std::to_string(n)};
    c.numbers = {number(n + 600)};
    return c;
}

Contact contactOf(int n, Edit edit = NONE) {
    Contact c;
    c.words = {given(n, edit == NAME), family(n)};
    c.numbers = {number(n, edit == NUMBER ? 1 : edit == NUMBER_AGAIN ? 2 : 0)};
    return c;
}

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int n = from; n < to; ++n) v.push_back(n);
    return v;
}

// What one side holds against what it should: the contacts missing and the
// ones too many (a contact held twice is one too many), empty when equal.
std::string difference(std::vector<Contact> got, std::vector<Contact> want) {
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    std::vector<Contact> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    if (missing.empty() && extra.empty()) return "";
    std::ostringstream os;
    os << missing.size() << " missing:";
    for (const Contact &c : missing) os << " " << c;
    os << "; " << extra.size() << " too many:";
    for (const Contact &c : extra) os << " " << c;
    return os.str();
}

class KillSync : public ::testing::TestWithParam<KillCase> {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/killsyncXXXXXX";
        home = mkdtemp(tmpl);
        pimFile = (home / "pim.db").string();
        sim = HandsetSim_new(GetParam().store.profile);
        ASSERT_NE(sim, nullptr);
    }
    void TearDown() override {
        pim.reset();
        if (sim) HandsetSim_delete(sim);
        if (!HasFailure()) fs::remove_all(home);
    }
    const KillCase &kc() const { return GetParam(); }

    // The PIM as the test sees it between runs (the host process has its
    // own); each run gets minutes of its own on the PIM's clock.
    PimSide &openPim() {
        double clock = 38113.5 + run * 2.0 / 1440;
        if (kc().pim == OUTLOOK)
            pim = std::make_unique<OutlookSide>(pimFile, false, clock);
        else
            pim = std::make_unique<NotesSide>(pimFile, false, clock);
        return *pim;
    }
    void closePim() { pim.reset(); }

    RawPhone raw() { return RawPhone{sim, "UTF-8", kc().store.mem, kc().store.size}; }
    std::string logOf(int n) const { return (home / ("run" + std::to_string(n) + ".log")).string(); }

    // One run of the host: true when it ran to its end (rc: what the run
    // answered), false when it was killed. more: more of synchost's options.
    bool host(const std::string &kill, int *rc, const std::vector<std::string> &more = {}) {
        closePim();
        char port[128] = "";
        EXPECT_EQ(HandsetSim_startPty(sim, port, sizeof port), 0);
        std::vector<std::string> extra;
        if (!kill.empty()) extra = {"--kill", kill};
        extra.insert(extra.end(), more.begin(), more.end());
        const int n = ++run;
        bool ended = reap(spawn(n, port, kc().pim, pimFile, extra), n, rc);
        HandsetSim_stop(sim);
        return ended;
    }
    // Starts run n of the host on the phone's port with a PIM (its store
    // file) and more arguments; its process.
    pid_t spawn(int n, const char *port, Pim which, const std::string &file, const std::vector<std::string> &extra) {
        const std::string out = (home / ("run" + std::to_string(n) + ".out")).string();
        char clock[32];
        snprintf(clock, sizeof clock, "%.10f", 38113.5 + n * 2.0 / 1440 + 1.0 / 1440);
        std::vector<std::string> args = {QEL_SYNCHOST,
                                         "--home", home.string(),
                                         "--bin", QEL_BIN_DIR,
                                         "--pim", which == OUTLOOK ? "outlook" : "notes",
                                         "--pim-file", file,
                                         "--port", port,
                                         "--plugin", kc().store.plugin,
                                         "--itf", std::to_string(kc().store.itf),
                                         "--mem", kc().store.mem,
                                         "--policy", std::to_string(kc().policy),
                                         "--clock", clock,
                                         "--log", logOf(n)};
        args.insert(args.end(), extra.begin(), extra.end());
        // Everything the child needs is made before the fork: the simulated
        // phone serves the pty from a thread of this process, and a forked
        // child may only make calls that take no lock another thread held.
        std::vector<std::string> env = {"QEL_VIRTUAL_CLOCK=1",
                                        // The connectors' one-copy locks live there: cases run side by side.
                                        "QEL_RUN_DIR=" + home.string()};
        for (char **e = environ; *e; ++e)
            if (strncmp(*e, "QEL_VIRTUAL_CLOCK=", 18) && strncmp(*e, "QEL_RUN_DIR=", 12)) env.push_back(*e);
        std::vector<char *> argv, envp;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const bool modesBind = noFileOverride;
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) dup2(fd, 1);
            // A host run by root that file modes bind as they bind a user
            // (nothing to drop for a user).
            if (modesBind)
                for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) (void)prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }
    // Waits for run n's process: as host.
    bool reap(pid_t pid, int n, int *rc) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        std::ifstream f((home / ("run" + std::to_string(n) + ".out")).string());
        std::string word;
        *rc = 1;
        mask = -1;
        if (f >> word && word == "rc") f >> *rc;
        if (f >> word && word == "mask") f >> mask;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL) << logOf(n);
            return false;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << logOf(n);
        return true;
    }
    void syncOk(const char *what, const std::vector<std::string> &more = {}) {
        int rc = 0;
        ASSERT_TRUE(host("", &rc, more)) << what;
        ASSERT_EQ(rc, 0) << what << " (" << logOf(run) << ")";
    }

    bool irmc() const { return kc().store.itf == 51; }
    std::string control(const std::string &cmd) {
        std::string out(1 << 20, '\0');
        EXPECT_EQ(HandsetSim_control(sim, cmd.c_str(), out.data(), static_cast<int>(out.size())), 0) << cmd;
        return out.c_str();
    }
    // The IrMC phone's cards, read from its store by the simulator.
    std::vector<std::string> phoneCards() {
        std::string hex = control("irmc object telecom/pb.vcf"), text, card;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) text += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            card += l + "\r\n";
            if (l == "END:VCARD") out.push_back(card), card.clear();
        }
        return out;
    }
    static std::string hexOf(const std::string &s) {
        std::string out;
        for (unsigned char c : s) out += "0123456789ABCDEF"[c >> 4], out += "0123456789ABCDEF"[c & 15];
        return out;
    }
    // The IrMC phone's user writes (luid "-": adds) or deletes a card.
    void irmcEdit(const std::vector<int> &rename, const std::vector<int> &erase, const std::vector<int> &add) {
        std::map<std::string, std::string> luid; // number -> luid
        for (const std::string &c : phoneCards()) {
            size_t at = c.find("X-IRMC-LUID:");
            if (at == std::string::npos) continue;
            std::string l = c.substr(at + 12, c.find("\r", at) - at - 12);
            for (const std::string &n : SyncContact_fromCard(c).numbers) luid[n] = l;
        }
        for (int n : rename)
            control("irmc put pb " + luid.at(number(n)) + " " +
                    hexOf(SyncContact_card(family(n) + ";" + given(n, true), number(n))));
        for (int n : erase) control("irmc delete pb " + luid.at(number(n)));
        for (int n : add) control("irmc put pb - " + hexOf(SyncContact_card(family(n) + ";" + given(n), number(n))));
    }

    std::map<std::string, int> phoneIndexes() {
        std::map<std::string, int> at;
        for (const std::string &l : raw().entries()) {
            std::vector<std::string> f = fields(l);
            at[RawPhone_unquote(f.at(1))] = atoi(f.at(0).c_str());
        }
        return at;
    }
    std::vector<Contact> phoneContacts() {
        std::vector<Contact> out;
        if (irmc()) {
            for (const std::string &card : phoneCards()) {
                SyncContact sc = SyncContact_fromCard(card);
                out.push_back(Contact{sc.words, sc.numbers});
            }
            return out;
        }
        for (const RawPhone::Entry &e : raw().book(kc().store.typed)) {
            Contact c;
            addWords(c.words, e.name);
            c.numbers.insert(e.numbers.begin(), e.numbers.end());
            out.push_back(c);
        }
        return out;
    }
    std::vector<Contact> pimContacts() {
        std::vector<Contact> out = openPim().contacts();
        closePim();
        return out;
    }

    // Changes the way each side's user makes them.
    void phoneEdit(const std::vector<int> &rename, const std::vector<int> &erase, const std::vector<int> &add,
                   const std::vector<int> &renumber = {}, int form = 0, const std::vector<int> &replace = {}) {
        if (irmc()) return irmcEdit(rename, erase, add);
        std::map<std::string, int> at = phoneIndexes();
        std::vector<std::pair<int, std::string>> w;
        for (int n : replace) {
            const Contact other = otherOf(n);
            w.push_back({at.at(number(n, form)), ""});
            w.push_back({at.at(number(n, form)), RawPhone::entry(*other.numbers.begin(), "R" + std::to_string(n) + " S" +
                                                                                            std::to_string(n))});
        }
        for (int n : rename)
            w.push_back({at.at(number(n, form)), RawPhone::entry(number(n, form), given(n, true) + " " + family(n))});
        for (int n : renumber)
            w.push_back({at.at(number(n, form)), RawPhone::entry(number(n, 2), given(n) + " " + family(n))});
        for (int n : erase) w.push_back({at.at(number(n, form)), ""});
        std::set<int> used;
        for (const auto &p : at) used.insert(p.second);
        int slot = kc().store.size;
        for (int n : add) {
            while (used.count(slot)) --slot;
            w.push_back({slot--, RawPhone::entry(number(n), given(n) + " " + family(n))});
        }
        raw().write(w);
    }
    void pimEdit(const std::vector<int> &renumber, const std::vector<int> &erase, const std::vector<int> &add,
                 int version = 1) {
        PimSide &p = openPim();
        for (int n : renumber) p.setMobile(p.idOf(number(n, version - 1)), number(n, version));
        for (int n : erase) ASSERT_TRUE(p.remove(p.idOf(number(n)))) << n;
        for (int n : add) p.add(given(n), family(n), number(n));
        closePim();
    }

    // The SIM and phone memory keep a name as one text, given name first:
    // the phone-side client remembers the fields it wrote for each entry
    // still holding its text, whatever the kill cut short (a write the phone
    // took unrecorded included), and nothing for a text the phone no longer
    // holds. sent: the contacts the killed run was sending, their numbers
    // in version form.
    void heldNames(const std::vector<int> &sent, int form) {
        std::map<int, std::string> text; // index -> the entry's name
        std::map<std::string, int> at;   // number -> index
        for (const std::string &l : raw().entries()) {
            std::vector<std::string> f = fields(l);
            text[atoi(f.at(0).c_str())] = RawPhone_unquote(f.at(3));
            at[RawPhone_unquote(f.at(1))] = atoi(f.at(0).c_str());
        }
        QelDb db;
        ASSERT_EQ(db.open((home / "Database" / "plug_db.qdb").string(), QELDB_READONLY), 0);
        std::string table;
        {
            QelDbStmt st(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'vCard%Nam'");
            ASSERT_EQ(st.step(), 1);
            table = st.colText(0);
        }
        std::map<int, VcardName> wrote;
        QelDbStmt st(db, "SELECT Idx, Held, Wrote FROM " + QelDb_quoteIdent(table));
        while (st.step() == 1) {
            const int idx = static_cast<int>(st.colInt(0));
            auto blob = [&](int col) {
                int len = 0;
                const void *p = st.colBlobPtr(col, &len);
                return std::string(p ? static_cast<const char *>(p) : "", p ? static_cast<size_t>(len) : 0);
            };
            VcardName held;
            VcardName_dec(&held, blob(1).c_str());
            EXPECT_EQ(held.family, text[idx]) << "place " << idx;
            VcardName_dec(&wrote[idx], blob(2).c_str());
        }
        for (int n : sent) {
            auto it = at.find(number(n, form));
            if (it == at.end() || text[it->second] != given(n) + " " + family(n)) continue; // not there as sent
            ASSERT_TRUE(wrote.count(it->second)) << n << " at " << it->second;
            EXPECT_EQ(std::string(wrote[it->second].family) + ";" + wrote[it->second].given, family(n) + ";" + given(n));
        }
    }

    fs::path home;
    std::string pimFile;
    HandsetSim *sim = nullptr;
    std::unique_ptr<PimSide> pim;
    int run = 0;
    int mask = -1; // the clients the last run wrote to
    bool noFileOverride = false; // the host runs without root's power over file modes
};

TEST_P(KillSync, EveryContactOnceOnEachSideAfterTheNextRun) {
    std::vector<Contact> want = phoneContacts(); // what the phone holds from the start
    auto expect = [&](const std::vector<int> &ns, Edit edit) {
        for (int n : ns) want.push_back(contactOf(n, edit));
    };
    auto becomes = [&](const std::vector<int> &ns, Edit from, Edit to) {
        for (int n : ns) {
            auto at = std::find(want.begin(), want.end(), contactOf(n, from));
            ASSERT_NE(at, want.end()) << n;
            want.erase(at);
            if (to != from) want.push_back(contactOf(n, to));
        }
    };
    std::vector<int> sending; // what the killed run sends to the phone
    int sentForm = 0;         // the version of their numbers it sends
    switch (kc().kind) {
    case SLOW:
        // 30 contacts on both sides already, 30 more on each: 60 copies.
        pimEdit({}, {}, range(0, 60));
        phoneEdit({}, {}, range(30, 90));
        expect(range(0, 90), NONE);
        break;
    case FAST:
        // 100 paired contacts, then 80 changes on each side: 160 to send.
        pimEdit({}, {}, range(0, 100));
        syncOk("first run");
        pimEdit(range(0, 40), range(40, 60), range(200, 220));
        phoneEdit(range(60, 90), range(90, 95), range(300, 345));
        expect(range(0, 40), NUMBER);
        expect(range(60, 90), NAME);
        expect(range(95, 100), NONE);
        expect(range(200, 220), NONE);
        expect(range(300, 345), NONE);
        break;
    case FULL:
        // 60 paired contacts; 120 changes on the PIM, more than its log
        // keeps, and 20 on the phone: a full comparison.
        pimEdit({}, {}, range(0, 60));
        syncOk("first run");
        pimEdit(range(0, 20), range(20, 30), range(200, 290));
        phoneEdit(range(40, 50), {}, range(300, 310));
        expect(range(0, 20), NUMBER);
        expect(range(30, 40), NONE);
        expect(range(40, 50), NAME);
        expect(range(50, 60), NONE);
        expect(range(200, 290), NONE);
        expect(range(300, 310), NONE);
        break;
    case FIRST:
        pimEdit({}, {}, range(0, 40));
        expect(range(0, 40), NONE);
        sending = range(0, 40);
        break;
    case ADDED:
    case CHANGED:
    case PHONE_ADDED:
        pimEdit({}, {}, range(0, 20));
        syncOk("first run");
        expect(range(0, 20), NONE);
        if (kc().kind == ADDED) {
            pimEdit({}, {}, range(200, 210));
            expect(range(200, 210), NONE);
            sending = range(200, 210);
        } else if (kc().kind == PHONE_ADDED) {
            phoneEdit({}, {}, range(300, 310));
            expect(range(300, 310), NONE);
            sending = range(300, 310);
        } else {
            pimEdit(range(0, 6), {}, {});
            becomes(range(0, 6), NONE, NUMBER);
            sending = range(0, 6);
            sentForm = 1;
        }
        if (kc().phoneErases) {
            phoneEdit({}, range(10, 10 + kc().phoneErases), {});
            becomes(range(10, 10 + kc().phoneErases), NONE, NONE);
        }
        break;
    }
    if (HasFatalFailure()) return;

    // The phone refuses any write to the refused contact's place.
    std::string refusedAt;
    if (kc().refused >= 0) {
        refusedAt = std::to_string(phoneIndexes().at(number(kc().refused)));
        HandsetSim_setReply(sim, ("+CPBW=" + refusedAt + ",").c_str(), "\r\n+CME ERROR: 100\r\n", -1);
    }
    int rc = 0;
    EXPECT_FALSE(host(kc().kill, &rc)) << "the host was to be killed at " << kc().kill;

    const bool toPhone = kc().kind != PHONE_ADDED;
    std::vector<std::string> replaced; // the PIM's ids of contacts the phone's user replaced
    if (kc().after != NOTHING) {
        // The contacts the killed run landed on the other side: as many as
        // the writes (or stores) it was killed after.
        std::set<std::string> held;
        for (const Contact &c : toPhone ? phoneContacts() : pimContacts()) held.insert(c.numbers.begin(), c.numbers.end());
        std::vector<int> landed;
        for (int n : sending)
            if (held.count(number(n, sentForm))) landed.push_back(n);
        const std::string kill = kc().kill;
        ASSERT_EQ(landed.size(), static_cast<size_t>(atoi(kill.c_str() + kill.find(':') + 1))) << kill;
        const Edit was = sentForm ? NUMBER : NONE;
        switch (kc().after) {
        case NOTHING: break;
        case PIM_ERASES:
            pimEdit({}, landed, {});
            becomes(landed, NONE, NONE);
            break;
        case PIM_EDITS:
            pimEdit(landed, {}, {});
            becomes(landed, NONE, NUMBER);
            break;
        case PHONE_ERASES: {
            phoneEdit({}, landed, {}, {}, sentForm);
            // The write the phone took as the host was killed, its place
            // empty now, cannot be told from one the phone never took: it is
            // sent again, and both sides keep it as it was sent.
            std::vector<int> erased = landed;
            if (kill.rfind("phone:", 0) == 0) erased.pop_back();
            becomes(erased, was, was);
            break;
        }
        case PHONE_RENUMBERS:
            phoneEdit({}, {}, {}, landed, sentForm);
            becomes(landed, was, NUMBER_AGAIN);
            break;
        case PHONE_REPLACES:
            // Gone, not rewritten into someone else: the PIM's contacts too.
            for (int n : landed) replaced.push_back(openPim().idOf(number(n, sentForm)));
            closePim();
            phoneEdit({}, {}, {}, {}, sentForm, landed);
            becomes(landed, was, was);
            for (int n : landed) want.push_back(otherOf(n));
            break;
        case PHONE_EDITS:
            phoneEdit(landed, {}, {});
            becomes(landed, NONE, NAME);
            break;
        case PHONE_EDITS_AND_ADDS:
            phoneEdit(landed, {}, {400});
            becomes(landed, NONE, NAME);
            expect({400}, NONE);
            break;
        case PIM_EDITS_AGAIN:
            pimEdit(landed, {}, {}, 2);
            becomes(landed, was, NUMBER_AGAIN);
            break;
        case PIM_ERASES_TWO_EDITS_TWO: {
            std::vector<int> erased(landed.begin(), landed.begin() + 2), edited(landed.begin() + 2, landed.end());
            pimEdit(edited, erased, {});
            becomes(erased, NONE, NONE);
            becomes(edited, NONE, NUMBER);
            break;
        }
        }
        if (HasFatalFailure()) return;
    }

    if (kc().refused >= 0) {
        // The refused change is offered again by the run that finishes the
        // killed one (refused once more), and gets through once the phone
        // takes it.
        HandsetSim_clearReceived(sim);
        int refusedRc = 0;
        ASSERT_TRUE(host("", &refusedRc)) << "the run after the kill";
        EXPECT_EQ(refusedRc, ERR_REFUSED) << logOf(run);
        EXPECT_NE(raw().received().find("AT+CPBW=" + refusedAt + ","), std::string::npos) << logOf(run);
        HandsetSim_setReply(sim, ("+CPBW=" + refusedAt + ",").c_str(), nullptr, 0);
    }
    syncOk("the run after the kill");
    EXPECT_EQ(difference(phoneContacts(), want), "") << "the phone";
    EXPECT_EQ(difference(pimContacts(), want), "") << "the PIM";
    for (const std::string &id : replaced) EXPECT_FALSE(openPim().exists(id)) << id;
    closePim();
    // What the killed run was sending keeps the PIM's name fields: none was
    // replaced by or doubled with the phone's copy, whose whole name sits in
    // one field.
    if (toPhone && kc().after != PHONE_EDITS && kc().after != PHONE_EDITS_AND_ADDS) {
        const std::set<int> own(sending.begin(), sending.end());
        PimSide &p = openPim();
        for (const std::string &id : p.ids())
            for (const std::string &num : p.numbers(id)) {
                int n = num.size() > 5 ? atoi(num.c_str() + num.size() - 5) - 10000 : -1;
                if (own.count(n)) { EXPECT_EQ(p.family(id), family(n)) << p.name(id); }
            }
        closePim();
    }

    if (!irmc() && toPhone) heldNames(sending, sentForm);

    // Nothing was left to send, and nothing is sent again.
    HandsetSim_clearReceived(sim);
    syncOk("a run with nothing to do");
    if (!irmc()) { EXPECT_EQ(raw().received().find("+CPBW"), std::string::npos) << logOf(run); }
    EXPECT_EQ(mask, 0) << "a client was written to (" << logOf(run) << ")";
    EXPECT_EQ(difference(phoneContacts(), want), "") << "the phone, after a run with nothing to do";
    EXPECT_EQ(difference(pimContacts(), want), "") << "the PIM, after a run with nothing to do";
}

const KillCase kCases[] = {
    {"OutlookSimFastAfterTenPercent", OUTLOOK, kSim, FAST, "op:16"},
    {"OutlookSimFastAfterHalf", OUTLOOK, kSim, FAST, "op:80"},
    {"OutlookSimFastPhoneWroteUnrecorded", OUTLOOK, kSim, FAST, "phone:30"},
    {"OutlookSimFastPimSavedUnrecorded", OUTLOOK, kSim, FAST, "pim:20"},
    {"OutlookSimFastBeforeAnchors", OUTLOOK, kSim, FAST, "anchor:2"},
    {"OutlookSimSlowAfterHalf", OUTLOOK, kSim, SLOW, "op:30"},
    {"OutlookSimFullAfterHalf", OUTLOOK, kSim, FULL, "op:70"},
    {"NotesPhoneFastAfterTenPercent", NOTES, kPhone, FAST, "op:16"},
    {"NotesPhoneFastAfterHalf", NOTES, kPhone, FAST, "op:80"},
    {"NotesPhoneFastPhoneWroteUnrecorded", NOTES, kPhone, FAST, "phone:31"},
    {"NotesPhoneFastPimSavedUnrecorded", NOTES, kPhone, FAST, "pim:20"},
    {"NotesPhoneSlowPhoneWroteUnrecorded", NOTES, kPhone, SLOW, "phone:15"},
    {"NotesPhoneFullAfterTenPercent", NOTES, kPhone, FULL, "op:14"},
    {"NotesPhoneFullPimSavedUnrecorded", NOTES, kPhone, FULL, "pim:5"},
    // Killed after a few writes; the users then delete or edit, on either
    // side, what the killed run had sent.
    {"OutlookSimFirstThenPimErasesWhatWasSent", OUTLOOK, kSim, FIRST, "op:5", PIM_ERASES},
    {"NotesPhoneAddedThenPimErasesWhatWasSent", NOTES, kPhone, ADDED, "op:4", PIM_ERASES},
    {"OutlookSimAddedThenPimEditsWhatWasSent", OUTLOOK, kSim, ADDED, "op:5", PIM_EDITS},
    {"OutlookSimAddedThenPhoneErasesWhatWasSent", OUTLOOK, kSim, ADDED, "op:5", PHONE_ERASES},
    {"NotesPhoneAddedThenPhoneEditsWhatWasSent", NOTES, kPhone, ADDED, "op:5", PHONE_EDITS},
    {"NotesPhoneAddedPhoneWroteUnrecordedThenPhoneEdits", NOTES, kPhone, ADDED, "phone:5", PHONE_EDITS},
    // The phone store took the new record of an update (the old one still
    // there) or of an insert, and the host was killed before the client
    // recorded it: the phone gives a new entry its first free place, here
    // one its user emptied, whose pair the killed run had still to remove.
    {"OutlookPhoneChangedPhoneWroteUnrecordedWherePhoneErased", OUTLOOK, kPhone, CHANGED, "phone:1", NOTHING,
     SYNC_CONFLICT_SKIP, 2},
    {"OutlookPhoneAddedPhoneWroteUnrecordedWherePhoneErased", OUTLOOK, kPhone, ADDED, "phone:2", NOTHING,
     SYNC_CONFLICT_SKIP, 2},
    // ... and then the phone's user edited what the killed run had sent and
    // added a contact of their own.
    {"OutlookPhoneAddedPhoneWroteUnrecordedThenPhoneEditsAndAdds", OUTLOOK, kPhone, ADDED, "phone:5",
     PHONE_EDITS_AND_ADDS},
    {"OutlookSimChangedThenPimEditsAgainSkip", OUTLOOK, kSim, CHANGED, "op:3", PIM_EDITS_AGAIN, SYNC_CONFLICT_SKIP},
    {"NotesPhoneChangedThenPimEditsAgainPhoneWins", NOTES, kPhone, CHANGED, "op:3", PIM_EDITS_AGAIN,
     SYNC_CONFLICT_REMOTE},
    {"OutlookSimAddedThenPimErasesTwoEditsTwo", OUTLOOK, kSim, ADDED, "op:4", PIM_ERASES_TWO_EDITS_TWO},
    {"NotesPhonePhoneAddedThenPimErasesWhatCame", NOTES, kPhone, PHONE_ADDED, "op:4", PIM_ERASES},
    {"NotesSimPhoneAddedPimSavedUnrecordedThenPimErasesWhatCame", NOTES, kSim, PHONE_ADDED, "pim:4", PIM_ERASES},
    {"OutlookSimPhoneAddedThenPhoneEditsWhatWasSent", OUTLOOK, kSim, PHONE_ADDED, "op:4", PHONE_EDITS},
    // Killed after thirty writes, all recorded in the map's step journal
    // alone (the map itself was last committed before the first); the users
    // then delete and edit on either side.
    {"OutlookSimFirstAfterThirtyThenPimErasesTwoEditsTheRest", OUTLOOK, kSim, FIRST, "op:30",
     PIM_ERASES_TWO_EDITS_TWO},
    {"NotesPhoneFirstAfterThirtyThenPhoneErasesWhatWasSent", NOTES, kPhone, FIRST, "op:30", PHONE_ERASES},
    {"NotesIrmcFirstAfterThirtyThenPhoneEditsWhatWasSent", NOTES, kIrmc, FIRST, "op:30", PHONE_EDITS},
    // The map's step journal takes a step with the changes after it, up to
    // the next insert, by one write before the first of them goes out:
    // killed right after such a write (the second of the run) before its
    // first change went out; and killed after four of a batch of six went
    // out to a phone store that replaces by adding and removing (each copy
    // takes the place the one before it left), then the PIM's user edits
    // those four again.
    {"OutlookSimFastKilledBetweenABatchAndItsFirstChange", OUTLOOK, kSim, FAST, "steps:2"},
    // The phone refuses one of the PIM's edits; the run goes on and is
    // killed many changes later, after it wrote to the PIM (whose log then
    // holds the run's own entries past that edit), its anchors never stored.
    {"OutlookSimFastKilledAfterARefusedWrite", OUTLOOK, kSim, FAST, "op:120", NOTHING, SYNC_CONFLICT_SKIP, 0,
     NO_FAULT, 3},
    {"OutlookPhoneChangedKilledInsideABatchThenPimEditsAgain", OUTLOOK, kPhone, CHANGED, "op:4", PIM_EDITS_AGAIN,
     SYNC_CONFLICT_SKIP},
    // The same over an IrMC phone's own change log.
    {"NotesIrmcFastAfterHalf", NOTES, kIrmc, FAST, "op:80"},
    {"OutlookIrmcFirstThenPimErasesWhatWasSent", OUTLOOK, kIrmc, FIRST, "op:5", PIM_ERASES},
    {"NotesIrmcAddedThenPhoneEditsWhatWasSent", NOTES, kIrmc, ADDED, "op:5", PHONE_EDITS},
    {"OutlookIrmcAddedThenPhoneErasesWhatWasSent", OUTLOOK, kIrmc, ADDED, "op:4", PHONE_ERASES},
    {"OutlookIrmcChangedThenPimEditsAgainPhoneWins", OUTLOOK, kIrmc, CHANGED, "op:3", PIM_EDITS_AGAIN,
     SYNC_CONFLICT_REMOTE},
    // The phone took what the killed run sent, its client settles it where
    // it landed, and the phone's user has changed its number or deleted it
    // since: an edit and a deletion of that item, once on each side (but
    // see PHONE_ERASES for the write that was out).
    {"OutlookSimFirstPhoneWroteUnrecordedThenPhoneRenumbers", OUTLOOK, kSim, FIRST, "phone:5", PHONE_RENUMBERS},
    {"NotesSimAddedPhoneWroteUnrecordedThenPhoneRenumbers", NOTES, kSim, ADDED, "phone:4", PHONE_RENUMBERS},
    {"OutlookPhoneFirstPhoneWroteUnrecordedThenPhoneRenumbers", OUTLOOK, kPhone, FIRST, "phone:5", PHONE_RENUMBERS},
    {"NotesPhoneAddedPhoneWroteUnrecordedThenPhoneRenumbers", NOTES, kPhone, ADDED, "phone:3", PHONE_RENUMBERS},
    {"OutlookSimChangedPhoneWroteUnrecordedThenPhoneRenumbers", OUTLOOK, kSim, CHANGED, "phone:3", PHONE_RENUMBERS},
    {"NotesSimChangedPhoneWroteUnrecordedThenPhoneErases", NOTES, kSim, CHANGED, "phone:3", PHONE_ERASES},
    {"OutlookSimChangedThenPhoneRenumbers", OUTLOOK, kSim, CHANGED, "op:3", PHONE_RENUMBERS},
    {"NotesSimChangedThenPhoneErases", NOTES, kSim, CHANGED, "op:3", PHONE_ERASES},
    // ... or deleted it and entered another person, whom the phone gave its
    // place: that contact's deletion and a new one, in the full comparison
    // that finishes the killed run.
    {"OutlookSimAddedThenPhoneReplacesWhatWasSent", OUTLOOK, kSim, ADDED, "op:4", PHONE_REPLACES},
    {"NotesPhoneFirstThenPhoneReplacesWhatWasSent", NOTES, kPhone, FIRST, "op:5", PHONE_REPLACES},
};

INSTANTIATE_TEST_SUITE_P(Cases, KillSync, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KillCase> &i) { return std::string(i.param.name); });

// Another host starts a run while the first is still connecting to the
// phone (stopped by itself just after its first exchange with it): the
// second is refused before it sends the phone a byte, whether it drives the
// same PIM connector as the first (whose one-copy lock the first takes only
// later) or the other one, and the first run then goes on to its end.
class SecondRun : public KillSync {
public:
    std::string received() {
        std::string out(1 << 20, '\0');
        HandsetSim_received(sim, out.data(), static_cast<int>(out.size()));
        return out.c_str();
    }
    bool logHas(int n, const std::string &text) {
        std::ifstream f(logOf(n));
        return std::string(std::istreambuf_iterator<char>(f), {}).find(text) != std::string::npos;
    }
};

TEST_P(SecondRun, RefusedBeforeItTouchesThePhoneAndTheFirstGoesOn) {
    std::vector<Contact> want = phoneContacts();
    const Pim other = kc().pim == OUTLOOK ? NOTES : OUTLOOK;
    const std::string otherFile = (home / "other.db").string();
    for (Pim second : {kc().pim, other}) {
        const std::vector<int> added = second == kc().pim ? range(0, 30) : range(30, 40);
        pimEdit({}, {}, added);
        for (int n : added) want.push_back(contactOf(n));
        if (HasFatalFailure()) return;
        char port[128] = "";
        ASSERT_EQ(HandsetSim_startPty(sim, port, sizeof port), 0);
        const int first = ++run;
        const pid_t held = spawn(first, port, kc().pim, pimFile, {"--hold", "MsMng_isConnected END (link alived)"});
        int status = 0;
        ASSERT_EQ(waitpid(held, &status, WUNTRACED), held);
        ASSERT_TRUE(WIFSTOPPED(status)) << logOf(first);
        const std::string seen = received();
        EXPECT_NE(seen, "") << "the first run has not talked to the phone yet";

        const int n = ++run;
        int rc = 0;
        EXPECT_TRUE(reap(spawn(n, port, second, second == other ? otherFile : pimFile, {}), n, &rc));
        EXPECT_EQ(rc, ERR_NOLINK) << logOf(n);
        EXPECT_TRUE(logHas(n, std::string(port) + " is in use by another program")) << logOf(n);
        EXPECT_EQ(received(), seen) << "the second run reached the phone";

        kill(held, SIGCONT);
        ASSERT_TRUE(reap(held, first, &rc)) << logOf(first);
        EXPECT_EQ(rc, 0) << logOf(first);
        HandsetSim_stop(sim);
        EXPECT_EQ(difference(phoneContacts(), want), "") << "the phone";
        EXPECT_EQ(difference(pimContacts(), want), "") << "the PIM";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondRun,
                         ::testing::Values(KillCase{"OutlookSim", OUTLOOK, kSim, FIRST, ""},
                                           KillCase{"NotesIrmc", NOTES, kIrmc, FIRST, ""}),
                         [](const ::testing::TestParamInfo<KillCase> &i) { return std::string(i.param.name); });

// ---- faults at the step journal --------------------------------------------

// A fault meets the runs laid before the killed run (and left there), while
// it runs, or after the kill.
enum When { BEFORE_THE_KILLED_RUN, WHILE_IT_RUNS, AFTER_THE_KILL };

class JournalFault;

// How each fault meets the runs: when it is laid; whether the run that meets
// it stops before it writes anything (the journal then left byte for byte)
// until the fault is lifted (as a user or a repair would), or goes on; what
// that run's log says after the journal's name; synchost's options for that
// run; how many contacts the PIM adds for the killed run to send; and from
// which of those it landed on the PIM's user leaves them alone when he edits
// the others after the kill (-1: none); how many the phone adds for it to
// send after them (their batch is the next record).
struct FaultWay {
    Fault fault;
    When when;
    bool stops;
    const char *said;
    std::vector<std::string> args;
    int sends;
    int spared;
    void (*lay)(JournalFault &t);
    void (*lift)(JournalFault &t);
    int phoneSends = 0;
};

const char kNotes[] = "somebody's notes, kept beside the map\n";

class JournalFault : public KillSync {
public:
    const FaultWay &way() const;
    std::string steps() const { return (home / "Database" / "sync_map.qdb-steps").string(); }
    std::string mapFile() const { return (home / "Database" / "sync_map.qdb").string(); }
    static std::string bytesOf(const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static void put(const std::string &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The log of run n names the journal and says what the fault's row says.
    bool said(int n) const {
        return bytesOf(logOf(n)).find("SyncDB: the step journal " + steps() + way().said) != std::string::npos;
    }
    void expectStopped(int rc) {
        EXPECT_LT(rc, 0) << logOf(run);
        EXPECT_EQ(mask, 0) << "a client was written to (" << logOf(run) << ")";
        EXPECT_TRUE(said(run)) << logOf(run);
    }
    long mapPairs() {
        QelDb db;
        EXPECT_EQ(db.open(mapFile()), ERR_OK);
        QelDbStmt st(db, "SELECT COUNT(*) FROM MapTable000000");
        return st.step() == 1 ? static_cast<long>(st.colInt(0)) : -1;
    }
    // The page that holds the map's step rows made unreadable (the map's
    // own log taken into the file first); the map as it was is kept.
    void damageStepRows() {
        int64_t root = 0, size = 0;
        {
            QelDb db;
            ASSERT_EQ(db.open(mapFile()), ERR_OK);
            ASSERT_EQ(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"), ERR_OK);
            QelDbStmt r(db, "SELECT rootpage FROM sqlite_master WHERE name = 'SyncStep'");
            ASSERT_EQ(r.step(), 1);
            root = r.colInt(0);
            QelDbStmt p(db, "PRAGMA page_size");
            ASSERT_EQ(p.step(), 1);
            size = p.colInt(0);
        }
        savedMap = bytesOf(mapFile());
        ASSERT_GE(static_cast<int64_t>(savedMap.size()), root * size);
        std::string bad = savedMap;
        std::fill(bad.begin() + (root - 1) * size, bad.begin() + root * size, '\xff');
        put(mapFile(), bad);
    }
    void restoreMap() {
        ASSERT_FALSE(fs::exists(mapFile() + "-wal") && fs::file_size(mapFile() + "-wal") > 0);
        fs::remove(mapFile() + "-wal");
        fs::remove(mapFile() + "-shm");
        put(mapFile(), savedMap);
    }
    // Room for what is to stand in the journal's place (a link, a directory).
    void removeSteps() { fs::remove(steps()); }

    std::string savedMap;
};

void nothing(JournalFault &) {}

const FaultWay kFaultWays[] = {
    {NO_FAULT, AFTER_THE_KILL, false, "", {}, 10, -1, nothing, nothing},
    {READ_ONCE, AFTER_THE_KILL, false, " cannot be read: Input/output error\n", {"--steps-fault", "read:1"}, 10, -1,
     nothing, nothing},
    {READ_EVERY_TIME, AFTER_THE_KILL, true, " cannot be read: Input/output error\n", {"--steps-fault", "read:0"}, 10,
     -1, nothing, nothing},
    {STEP_ROWS_UNREADABLE, AFTER_THE_KILL, true, " could not be replayed into ", {}, 10, -1,
     [](JournalFault &t) { t.damageStepRows(); }, [](JournalFault &t) { t.restoreMap(); }},
    {CUT_WHILE_HELD, WHILE_IT_RUNS, false, " was cut short from outside\n", {"--steps-cut", "2"}, 10, -1, nothing,
     nothing, 3},
    {LINK_TO_A_FILE, BEFORE_THE_KILLED_RUN, true, " is a symbolic link\n", {}, 10, -1,
     [](JournalFault &t) {
         JournalFault::put((t.home / "notes").string(), kNotes);
         t.removeSteps();
         ASSERT_EQ(symlink((t.home / "notes").c_str(), t.steps().c_str()), 0);
     },
     [](JournalFault &t) { ASSERT_EQ(unlink(t.steps().c_str()), 0); }},
    {LINK_TO_NOTHING, BEFORE_THE_KILLED_RUN, false, " is a symbolic link; each change is committed instead\n", {}, 10,
     -1,
     [](JournalFault &t) {
         t.removeSteps();
         ASSERT_EQ(symlink((t.home / "nowhere").c_str(), t.steps().c_str()), 0);
     },
     nothing},
    {DIRECTORY, BEFORE_THE_KILLED_RUN, false, " is a directory; each change is committed instead\n", {}, 10, -1,
     [](JournalFault &t) {
         t.removeSteps();
         ASSERT_TRUE(fs::create_directory(t.steps()));
     },
     nothing},
    {UNREADABLE, AFTER_THE_KILL, true, " cannot be opened: Permission denied\n", {}, 10, -1,
     [](JournalFault &t) {
         ASSERT_EQ(chmod(t.steps().c_str(), 0), 0);
         t.noFileOverride = true;
     },
     [](JournalFault &t) {
         ASSERT_EQ(chmod(t.steps().c_str(), 0644), 0);
         t.noFileOverride = false;
     }},
    {UNREADABLE_EMPTY, BEFORE_THE_KILLED_RUN, false,
     " cannot be opened: Permission denied; each change is committed instead\n", {}, 10, -1,
     [](JournalFault &t) {
         JournalFault::put(t.steps(), "");
         ASSERT_EQ(chmod(t.steps().c_str(), 0), 0);
         t.noFileOverride = true;
     },
     nothing},
    {OVERSIZED_RECORD, AFTER_THE_KILL, false, " is damaged at offset ", {}, 10, -1,
     [](JournalFault &t) { std::ofstream(t.steps(), std::ios::binary | std::ios::app) << JournalBytes_oversized(); },
     nothing},
    // One byte of the eighth record of twenty (the batch's step and the
    // changes recorded ahead with it): the records after it are replayed as
    // well. The change it recorded (the eighth contact's) is lost with it:
    // left as it was sent, that contact is paired again by its content when
    // the cut-short run is finished; edited, it would be sent again.
    {DAMAGED_IN_THE_MIDDLE, AFTER_THE_KILL, false, " is damaged at offset ", {}, 20, 7,
     [](JournalFault &t) {
         std::string b = JournalFault::bytesOf(t.steps());
         const std::vector<long long> at = JournalBytes_records(b);
         ASSERT_EQ(at.size(), 20u);
         b[static_cast<size_t>(at[7] + 12)] ^= 0x01;
         JournalFault::put(t.steps(), b);
     },
     nothing},
    // The last record's length made one byte shorter: whole bytes follow
    // where it ends, so no write was cut there; damage, kept and logged.
    // The change it recorded (the third insert) is lost with it: left as it
    // was sent, that contact is paired again by its content.
    {LAST_LENGTH_SHORTER, AFTER_THE_KILL, false, " is damaged at offset ", {}, 10, 2,
     [](JournalFault &t) {
         std::string b = JournalFault::bytesOf(t.steps());
         const std::vector<long long> at = JournalBytes_records(b);
         ASSERT_GE(at.size(), 2u);
         const size_t last = static_cast<size_t>(at.back());
         uint32_t len = 0;
         for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(static_cast<uint8_t>(b[last + i])) << (8 * i);
         --len;
         for (int i = 0; i < 4; ++i) b[last + i] = static_cast<char>(len >> (8 * i));
         JournalFault::put(t.steps(), b);
     },
     nothing},
};

const FaultWay &JournalFault::way() const {
    for (const FaultWay &w : kFaultWays)
        if (w.fault == kc().fault) return w;
    return kFaultWays[0];
}

// Twenty contacts paired, then the PIM adds more; the run that sends them is
// killed after a few writes, all its steps in the journal alone (unless the
// fault keeps them out), and its user edits what it landed; the fault meets
// that run or the runs after. Whatever a run then does, stop or go on, the
// runs after leave every contact once on each side, each pair in the map,
// and nothing for a further run to do.
TEST_P(JournalFault, TheRunsAfterLeaveEveryContactOnceOnEachSide) {
    const FaultWay &w = way();
    std::vector<Contact> want = phoneContacts();
    pimEdit({}, {}, range(0, 20));
    syncOk("first run");
    pimEdit({}, {}, range(200, 200 + w.sends));
    phoneEdit({}, {}, range(300, 300 + w.phoneSends));
    for (int n : range(0, 20)) want.push_back(contactOf(n));
    for (int n : range(200, 200 + w.sends)) want.push_back(contactOf(n));
    for (int n : range(300, 300 + w.phoneSends)) want.push_back(contactOf(n));
    if (HasFatalFailure()) return;

    int rc = 0;
    if (w.when == BEFORE_THE_KILLED_RUN) {
        w.lay(*this);
        if (HasFatalFailure()) return;
        if (w.stops) {
            ASSERT_TRUE(host(kc().kill, &rc)) << "the run was to stop before it wrote anything";
            expectStopped(rc);
            w.lift(*this);
        }
    }
    EXPECT_FALSE(host(kc().kill, &rc, w.when == WHILE_IT_RUNS ? w.args : std::vector<std::string>{}))
        << "the host was to be killed at " << kc().kill;
    if (w.when != AFTER_THE_KILL && !w.stops) {
        EXPECT_TRUE(said(run)) << logOf(run);
    }
    // The PIM's user edits what the killed run landed on the phone: only its
    // pairs, not the contacts' content, tell the copies then.
    std::set<std::string> held;
    for (const Contact &c : phoneContacts()) held.insert(c.numbers.begin(), c.numbers.end());
    std::vector<int> landed, edited;
    for (int n : range(200, 200 + w.sends))
        if (held.count(number(n))) landed.push_back(n);
    for (size_t i = 0; i < landed.size(); ++i)
        if (static_cast<int>(i) != w.spared) edited.push_back(landed[i]);
    ASSERT_EQ(landed.size(), static_cast<size_t>(std::min(atoi(kc().kill + 3), w.sends))) << kc().kill;
    pimEdit(edited, {}, {});
    for (int n : edited) *std::find(want.begin(), want.end(), contactOf(n)) = contactOf(n, NUMBER);
    if (w.when == AFTER_THE_KILL) {
        const std::string journal = bytesOf(steps());
        w.lay(*this);
        if (HasFatalFailure()) return;
        if (w.stops) {
            ASSERT_TRUE(host("", &rc, w.args)) << "the run was to stop";
            expectStopped(rc);
            EXPECT_EQ(bytesOf(steps()), journal) << "the journal as it was";
            w.lift(*this);
            syncOk("the run after the fault was lifted");
        } else {
            syncOk("the run after the kill", w.args);
            EXPECT_TRUE(said(run)) << logOf(run);
        }
    } else {
        syncOk("the run after the kill");
    }
    if (HasFatalFailure()) return;
    EXPECT_EQ(difference(phoneContacts(), want), "") << "the phone";
    EXPECT_EQ(difference(pimContacts(), want), "") << "the PIM";
    EXPECT_EQ(mapPairs(), static_cast<long>(want.size()));
    const bool damaged = std::string(w.said).find("damaged") != std::string::npos;
    EXPECT_EQ(fs::exists(steps() + ".damaged"), damaged) << "the damaged journal kept beside the map";

    HandsetSim_clearReceived(sim);
    syncOk("a run with nothing to do");
    EXPECT_EQ(raw().received().find("+CPBW"), std::string::npos) << logOf(run);
    EXPECT_EQ(mask, 0) << "a client was written to (" << logOf(run) << ")";
    EXPECT_EQ(difference(phoneContacts(), want), "") << "the phone, after a run with nothing to do";
    EXPECT_EQ(difference(pimContacts(), want), "") << "the PIM, after a run with nothing to do";
    // Nothing was read, cut or made through a link.
    if (fs::exists(home / "notes")) {
        EXPECT_EQ(bytesOf((home / "notes").string()), kNotes);
    }
    EXPECT_FALSE(fs::exists(home / "nowhere"));
}

const KillCase kFaults[] = {
    {"OutlookSimReadErrorOnce", OUTLOOK, kSim, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0, READ_ONCE},
    {"NotesSimReadErrorEveryTime", NOTES, kSim, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0, READ_EVERY_TIME},
    {"OutlookSimStepRowsUnreadable", OUTLOOK, kSim, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0,
     STEP_ROWS_UNREADABLE},
    {"NotesSimCutShortWhileHeld", NOTES, kSim, ADDED, "op:12", NOTHING, SYNC_CONFLICT_SKIP, 0, CUT_WHILE_HELD},
    {"OutlookSimLinkToAFile", OUTLOOK, kSim, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0, LINK_TO_A_FILE},
    {"NotesSimLinkToNothing", NOTES, kSim, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0, LINK_TO_NOTHING},
    {"OutlookSimDirectory", OUTLOOK, kSim, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0, DIRECTORY},
    {"NotesSimUnreadable", NOTES, kSim, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0, UNREADABLE},
    {"OutlookSimUnreadableAndEmpty", OUTLOOK, kSim, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0, UNREADABLE_EMPTY},
    {"NotesSimOversizedRecord", NOTES, kSim, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0, OVERSIZED_RECORD},
    {"OutlookSimDamagedInTheMiddle", OUTLOOK, kSim, ADDED, "op:12", NOTHING, SYNC_CONFLICT_SKIP, 0,
     DAMAGED_IN_THE_MIDDLE},
    {"NotesPhoneLastLengthShorter", NOTES, kPhone, ADDED, "op:3", NOTHING, SYNC_CONFLICT_SKIP, 0,
     LAST_LENGTH_SHORTER},
};

INSTANTIATE_TEST_SUITE_P(Faults, JournalFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<KillCase> &i) { return std::string(i.param.name); });

// ---- power cuts -------------------------------------------------------------

// The PC loses power during a short fast sync, right after one of its disk
// syncs: each file under Database/ is put back as that sync (or the last
// one before it) left it, the phone and the PIM keep what they took (they
// have their own power, and the PIM syncs each of its saves). Then both
// users edit, and the runs go to their end: every contact once on each side,
// every edit kept, nothing deleted back, the PIM's own name fields kept, and
// nothing left for a further run, whichever sync the power went after.
class PowerCut : public KillSync {
public:
    // A new home, phone and PIM for the next cut.
    void fresh() {
        pim.reset();
        HandsetSim_delete(sim);
        fs::remove_all(home);
        SetUp();
        run = 0;
    }
    fs::path synced() const { return home / "synced"; }
    // Before the run the power goes in: what the runs before left is on the disk.
    void allOnDisk() {
        fs::remove_all(synced());
        fs::create_directories(synced());
        for (const auto &e : fs::directory_iterator(home / "Database"))
            if (e.is_regular_file() && !endsWith(e.path().string(), "-shm"))
                fs::copy_file(e.path(), synced() / e.path().filename());
    }
    // The files as the last sync of each left them; a file never synced is
    // not there, nor is what SQLite keeps in memory beside a database (-shm).
    void powerBack() {
        for (const auto &e : fs::directory_iterator(home / "Database"))
            if (e.is_regular_file()) fs::remove(e.path());
        for (const auto &e : fs::directory_iterator(synced())) {
            const std::string name = e.path().filename().string();
            if (name != "count" && !endsWith(name, ".tmp")) fs::copy_file(e.path(), home / "Database" / name);
        }
    }
    static bool endsWith(const std::string &s, const std::string &tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }
    // The PIM's contacts that the phone's user did not rename keep their
    // own given and family names: none was rewritten in the phone's form.
    void expectPimNames(const std::set<int> &own) {
        PimSide &p = openPim();
        for (const std::string &id : p.ids())
            for (const std::string &num : p.numbers(id)) {
                const int n = num.size() > 5 ? atoi(num.c_str() + num.size() - 5) - 10000 : -1;
                if (own.count(n)) { EXPECT_EQ(p.family(id), family(n)) << p.name(id); }
            }
        closePim();
    }
};

// Each row cuts after the disk syncs its kill field names ("6-10"; "36-":
// from the 36th to the run's last), a run each.
TEST_P(PowerCut, EveryCutLeavesEveryContactOnceAndEveryEdit) {
    const std::string span = kc().kill;
    const int from = atoi(span.c_str()), to = atoi(span.c_str() + span.find('-') + 1);
    for (int cut = from; to == 0 || cut <= to; ++cut) {
        SCOPED_TRACE("power cut after disk sync " + std::to_string(cut));
        if (cut > from) fresh();
        std::vector<Contact> want = phoneContacts();
        pimEdit({}, {}, range(0, 12));
        syncOk("first run");
        // The short run: each side adds two, changes two, and the PIM
        // deletes one.
        pimEdit(range(0, 2), {2}, {200, 201});
        phoneEdit(range(3, 5), {}, {300, 301});
        if (HasFatalFailure()) return;
        allOnDisk();
        int rc = 0;
        if (host("", &rc, {"--power-cut", std::to_string(cut)})) {
            ASSERT_GT(cut, 1) << "no disk sync in the run";
            ASSERT_EQ(rc, 0) << logOf(run);
            break; // past the run's last disk sync
        }
        powerBack();
        // Both users edit after the power came back, the PIM's user also a
        // contact the cut run was sending.
        pimEdit({5}, {}, {});
        pimEdit({0}, {}, {}, 2);
        phoneEdit({6}, {}, {});
        for (int n : range(0, 12)) {
            const Edit e = n == 0 ? NUMBER_AGAIN : n < 2 || n == 5 ? NUMBER : n < 5 || n == 6 ? NAME : NONE;
            if (n != 2) want.push_back(contactOf(n, e));
        }
        for (int n : {200, 201, 300, 301}) want.push_back(contactOf(n));
        if (HasFatalFailure()) return;
        syncOk("the run after the power came back");
        EXPECT_EQ(difference(phoneContacts(), want), "") << "the phone (" << logOf(run) << ")";
        EXPECT_EQ(difference(pimContacts(), want), "") << "the PIM (" << logOf(run) << ")";
        expectPimNames({0, 1, 5, 7, 8, 9, 10, 11, 200, 201});
        HandsetSim_clearReceived(sim);
        syncOk("a run with nothing to do");
        EXPECT_EQ(mask, 0) << "a client was written to (" << logOf(run) << ")";
        EXPECT_EQ(difference(phoneContacts(), want), "") << "the phone, after a run with nothing to do";
        EXPECT_EQ(difference(pimContacts(), want), "") << "the PIM, after a run with nothing to do";
        if (HasFailure()) return;
    }
}

// Each setup's cuts in spans of five (the last one open: a short run of
// these makes about thirty disk syncs), a test each.
std::vector<KillCase> cutRows() {
    static std::deque<std::string> texts; // the rows' names and spans live on
    const KillCase setups[] = {{"OutlookIrmc", OUTLOOK, kIrmc, FAST, ""},
                               {"NotesPhone", NOTES, kPhone, FAST, ""},
                               {"NotesSim", NOTES, kSim, FAST, ""},
                               {"OutlookPhone", OUTLOOK, kPhone, FAST, ""}};
    std::vector<KillCase> rows;
    for (const KillCase &k : setups)
        for (int from = 1; from <= 36; from += 5) {
            KillCase r = k;
            const bool last = from + 5 > 36;
            texts.push_back(std::string(k.name) + "Cuts" + std::to_string(from) +
                            (last ? "On" : "To" + std::to_string(from + 4)));
            r.name = texts.back().c_str();
            texts.push_back(std::to_string(from) + "-" + (last ? "" : std::to_string(from + 4)));
            r.kill = texts.back().c_str();
            rows.push_back(r);
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCut, ::testing::ValuesIn(cutRows()),
                         [](const ::testing::TestParamInfo<KillCase> &i) { return std::string(i.param.name); });

// The power goes while a batch of inserts is out (after the kill field's
// nth of them returned): the target holds the first ones, the map knows
// none of them, and the target side's user edits the first and the last
// of those that landed and adds one of his own. The next run finds each
// copy by the place the target gave it, edited or not: every contact once
// on each side, every edit kept, nothing left for a further run.
class PowerCutInserts : public PowerCut {
public:
    // The target's user adds a contact of his own (given and family name,
    // number a) and later gives it number b.
    void ownAdd(bool intoPhone, const std::string &g, const std::string &f, const std::string &a) {
        if (!intoPhone) {
            openPim().add(g, f, a);
            closePim();
        } else if (irmc()) {
            control("irmc put pb - " + hexOf(SyncContact_card(f + ";" + g, a)));
        } else {
            std::map<std::string, int> at = phoneIndexes();
            std::set<int> used;
            for (const auto &p : at) used.insert(p.second);
            int slot = kc().store.size;
            while (used.count(slot)) --slot;
            raw().write({{slot, RawPhone::entry(a, g + " " + f)}});
        }
    }
    void ownRenumber(bool intoPhone, const std::string &g, const std::string &f, const std::string &a,
                     const std::string &b) {
        if (!intoPhone) {
            PimSide &p = openPim();
            p.setMobile(p.idOf(a), b);
            closePim();
        } else if (irmc()) {
            for (const std::string &c : phoneCards()) {
                const size_t at = c.find("X-IRMC-LUID:");
                if (at == std::string::npos || !SyncContact_fromCard(c).numbers.count(a)) continue;
                control("irmc put pb " + c.substr(at + 12, c.find("\r", at) - at - 12) + " " +
                        hexOf(SyncContact_card(f + ";" + g, b)));
            }
        } else {
            raw().write({{phoneIndexes().at(a), RawPhone::entry(b, g + " " + f)}});
        }
    }
};

TEST_P(PowerCutInserts, EveryInsertOnceAndEveryEditAfterACutInTheirBatch) {
    const bool intoPhone = kc().kind == ADDED;
    std::vector<Contact> want = phoneContacts();
    pimEdit({}, {}, range(0, 4));
    syncOk("first run");
    const std::vector<int> added = range(1000, 1000 + kc().inserts);
    if (intoPhone)
        pimEdit({}, {}, added);
    else
        phoneEdit({}, {}, added);
    if (HasFatalFailure()) return;
    allOnDisk();
    int rc = 0;
    ASSERT_FALSE(host(kc().kill, &rc, {"--power-cut", "0"})) << "the run ended before the cut (" << logOf(run) << ")";
    powerBack();
    const std::vector<Contact> there = intoPhone ? phoneContacts() : pimContacts();
    std::vector<int> landed;
    for (int n : added)
        if (std::find(there.begin(), there.end(), contactOf(n)) != there.end()) landed.push_back(n);
    ASSERT_GE(landed.size(), 2u) << logOf(run);
    ASSERT_LT(landed.size(), added.size()) << "the cut was not inside the batch";
    std::vector<int> edited;
    if (kc().neighbour == NO_NEIGHBOUR) {
        edited = {landed.front(), landed.back()};
        if (intoPhone)
            phoneEdit(edited, {}, {500});
        else
            pimEdit(edited, {}, {500});
    } else {
        // Right after the cut: a contact alike to the insert five after the
        // first that had not gone out, then one unlike, then the first given
        // its last number (alike all the same). Neither is an insert's copy:
        // the target made no item for the inserts between. The inserts go
        // in the source's log order, up or down the numbers added.
        const bool up = landed.front() == added.front();
        const int next = up ? landed.back() + 6 : landed.front() - 6;
        ASSERT_TRUE(std::count(added.begin(), added.end(), next) && !std::count(landed.begin(), landed.end(), next));
        const bool namesake = kc().neighbour == NAMESAKE;
        const std::string g = namesake ? given(next) : "K" + std::to_string(next);
        const std::string f = namesake ? family(next) : "L" + std::to_string(next);
        const std::string a = namesake ? number(next + 300) : number(next, 1);
        const std::string b = namesake ? number(next + 300, 1) : number(next);
        ownAdd(intoPhone, g, f, a);
        if (intoPhone)
            phoneEdit({}, {}, {500});
        else
            pimEdit({}, {}, {500});
        ownRenumber(intoPhone, g, f, a, b);
        want.push_back(Contact{{g, f}, {b}});
    }
    if (HasFatalFailure()) return;
    for (int n : range(0, 4)) want.push_back(contactOf(n));
    for (int n : added)
        want.push_back(contactOf(n, std::count(edited.begin(), edited.end(), n) ? (intoPhone ? NAME : NUMBER) : NONE));
    want.push_back(contactOf(500));
    syncOk("the run after the power came back");
    EXPECT_EQ(difference(phoneContacts(), want), "") << "the phone (" << logOf(run) << ")";
    EXPECT_EQ(difference(pimContacts(), want), "") << "the PIM (" << logOf(run) << ")";
    syncOk("a run with nothing to do");
    EXPECT_EQ(mask, 0) << "a client was written to (" << logOf(run) << ")";
    EXPECT_EQ(difference(phoneContacts(), want), "") << "the phone, after a run with nothing to do";
    EXPECT_EQ(difference(pimContacts(), want), "") << "the PIM, after a run with nothing to do";
}

// ADDED: the PIM's 32 go to the phone; PHONE_ADDED: the phone's to the PIM
// (not from the SIM, whose one number a PIM keeps apart from its mobile).
const KillCase kInsertCuts[] = {
    {"OutlookIrmcIntoThePhone", OUTLOOK, kIrmc, ADDED, "op:20"},
    {"OutlookIrmcIntoThePim", OUTLOOK, kIrmc, PHONE_ADDED, "op:20"},
    {"NotesPhoneIntoThePhone", NOTES, kPhone, ADDED, "op:11"},
    {"NotesPhoneIntoThePim", NOTES, kPhone, PHONE_ADDED, "op:11"},
    {"OutlookPhoneIntoThePim", OUTLOOK, kPhone, PHONE_ADDED, "op:27"},
    {"NotesSimIntoThePhone", NOTES, kSim, ADDED, "op:27"},
    {"OutlookIrmcIntoThePhoneThenASameNumberFurtherOn", OUTLOOK, kIrmc, ADDED, "op:20", NOTHING, SYNC_CONFLICT_SKIP, 0,
     NO_FAULT, -1, SAME_NUMBER},
    {"OutlookIrmcIntoThePimThenANamesakeFurtherOn", OUTLOOK, kIrmc, PHONE_ADDED, "op:20", NOTHING, SYNC_CONFLICT_SKIP,
     0, NO_FAULT, -1, NAMESAKE},
    {"NotesPhoneIntoThePimThenANamesakeFurtherOn", NOTES, kPhone, PHONE_ADDED, "op:11", NOTHING, SYNC_CONFLICT_SKIP, 0,
     NO_FAULT, -1, NAMESAKE},
    {"NotesPhoneIntoThePhoneThenANamesakeFurtherOn", NOTES, kPhone, ADDED, "op:11", NOTHING, SYNC_CONFLICT_SKIP, 0,
     NO_FAULT, -1, NAMESAKE},
    {"OutlookPhoneIntoThePimThenASameNumberFurtherOn", OUTLOOK, kPhone, PHONE_ADDED, "op:11", NOTHING,
     SYNC_CONFLICT_SKIP, 0, NO_FAULT, -1, SAME_NUMBER},
    // A long run of inserts, cut past the first hundred that landed: the
    // copies before the cut are still found, however the run was batched.
    {"OutlookIrmcIntoThePimALongRun", OUTLOOK, kIrmc, PHONE_ADDED, "op:120", NOTHING, SYNC_CONFLICT_SKIP, 0, NO_FAULT,
     -1, NO_NEIGHBOUR, 300},
    {"NotesPhoneIntoThePimALongRun", NOTES, kPhone, PHONE_ADDED, "op:120", NOTHING, SYNC_CONFLICT_SKIP, 0, NO_FAULT, -1,
     NO_NEIGHBOUR, 300},
    {"NotesPhoneIntoThePhoneALongRun", NOTES, kPhone, ADDED, "op:150", NOTHING, SYNC_CONFLICT_SKIP, 0, NO_FAULT, -1,
     NO_NEIGHBOUR, 300},
};

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCutInserts, ::testing::ValuesIn(kInsertCuts),
                         [](const ::testing::TestParamInfo<KillCase> &i) { return std::string(i.param.name); });

} // namespace
