// PimRig: the host folder, the PIM connector, the engine and the simulated
// phone of an in-process end-to-end sync session. Stands on the engine, the
// PIM simulators and the phone stack.
#include "e2e/pim/pimrig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "base/qelerr.h"
#include "base/qelsys.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "pim/common/dbutil.h"
#include "sim/testrawhost.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/engine/testing/syncrig.h"
#include "sync/phoneclient/testing/phonesync.h"

namespace fs = std::filesystem;

namespace {

// Each line the log hook receives since the last nextRun. It sits at file scope because the hook
// gets no context pointer to reach a rig, so logged and mode read the current run's lines from
// here.
std::vector<std::string> gLog;
// The hook is installed with a null context, so the second argument is never used.
void logHook(const char *text, void *) { gLog.push_back(text); }

} // namespace

// Any fatal ASSERT here returns only from startRig and leaves the later members null. Callers that
// go on must check HasFatalFailure, as startOn does, and stopRig's null checks cover the partial
// state.
void PimRig::startRig(Pim which, const char *profile, const char *plugin) {
    QelVos_useVirtualClock(0);
    Stdout_setHook(logHook, nullptr);
    Stdout_enable(0);
    // mkdtemp fills in the XXXXXX in place and creates the folder, so the template must be a
    // writable array, not a literal.
    char tmpl[] = "/tmp/pimphoneXXXXXX";
    home = mkdtemp(tmpl);
    setenv("QEL_RUN_DIR", home.c_str(), 1);
    SetExeDirOverride(home.string());
    QelSys_setExeDir(home.c_str()); // the loaded connector's own copy of the helpers follows this one
    if (which == OUTLOOK)
        pim = std::make_unique<OutlookSide>();
    else
        pim = std::make_unique<NotesSide>();
    // The connector is loaded from QEL_BIN_DIR under the file name the chosen PimSide reports,
    // after the exe-dir overrides above are set.
    lib = QelDl_open((std::string(QEL_BIN_DIR) + "/" + pim->library()).c_str());
    ASSERT_NE(lib, nullptr) << QelDl_error();
    pimNew = (PimSyncItf_newFn)QelDl_sym(lib, "PimSyncItf_new");
    pimDelete = (PimSyncItf_deleteFn)QelDl_sym(lib, "PimSyncItf_delete");
    ASSERT_TRUE(pimNew && pimDelete);
    host = std::make_unique<RecHost>();
    eng = SyncEngItf_new();
    ASSERT_NE(eng, nullptr);
    sim = HandsetSim_new(profile);
    ASSERT_NE(sim, nullptr);
    stack = std::make_unique<PhoneStack>(sim, std::string(QEL_BIN_DIR) + "/MsMngPlugs", plugin);
    ASSERT_TRUE(stack->loaded()) << stack->loadError();
}

// store_ is set before startRig so raw() works for emptyPhone. The phone is emptied only when no
// fatal failure left sim or stack unset.
void StoreRig::startOn(Pim which, const PhoneStore &store) {
    store_ = &store;
    startRig(which, store.profile, store.plugin);
    if (!::testing::Test::HasFatalFailure()) emptyPhone(store.itf, raw());
}

// Teardown roughly reverses startRig: the phone stack goes before the simulator it was built over,
// and the engine before the host that recorded it. Removing home also removes the sync map and
// change-log files written during the test.
void PimRig::stopRig() {
    stack.reset();
    if (sim) HandsetSim_delete(sim);
    if (eng) SyncEngItf_delete(eng);
    host.reset();
    if (lib) QelDl_close(lib);
    pim.reset();
    SetExeDirOverride("");
    QelSys_setExeDir(nullptr);
    fs::remove_all(home);
    Stdout_setHook(nullptr, nullptr);
    Stdout_enable(1);
    QelVos_setClock(nullptr);
}

// The PIM client is created fresh in "vCard" form for each run and deleted afterwards. The phone
// client stays the caller's. mask is read even when init or the run failed, and the engine is
// disconnected before the PIM client it used is deleted.
int PimRig::session(SyncClt *phone) {
    SyncClt *pc = nullptr;
    if (pimNew("vCard", &pc) != 0) return ERR_SYSTEM;
    int rc = host->init(eng, pc, phone);
    if (rc >= 0) rc = SyncEngItf_run(eng);
    mask = SyncEngItf_getChangeMask(eng);
    SyncEngItf_disconnect(eng);
    pimDelete(pc);
    return rc;
}

// A phone's own sync client (MSITF_SYNCCLT) belongs to the stack and is not deleted here. A store
// client is built over the store and mem, needs MSITF_INFO, and is deleted after its session.
int PimRig::phoneSession(int itf, const char *mem) {
    nextRun();
    HandsetSim_clearReceived(sim);
    int rc = stack->connect();
    if (rc < 0) return rc;
    if (itf == MSITF_SYNCCLT) {
        SyncClt *phone = static_cast<SyncClt *>(stack->itf(MSITF_SYNCCLT));
        rc = phone ? session(phone) : ERR_NOTIMPL;
    } else {
        MsRecItf *store = stack->store(itf);
        SyncClt *phone = store && stack->itf(MSITF_INFO) ? stack->client(store, mem) : nullptr;
        rc = phone ? session(phone) : ERR_NOTIMPL;
        if (phone) QelSyncClt_delete(phone);
    }
    stack->disconnect();
    return rc;
}

// On an IrMC phone each card is deleted by its LUID. Otherwise every occupied slot, whose index is
// the first field of a raw entry line, gets an empty text in one write.
void PimRig::emptyPhone(int itf, RawPhone raw) {
    if (itf == MSITF_SYNCCLT) {
        for (const std::string &c : irmcCards()) control("irmc delete pb " + PimRig_luid(c));
        return;
    }
    std::vector<std::pair<int, std::string>> clear;
    for (const std::string &l : raw.entries()) clear.push_back({atoi(fields(l).at(0).c_str()), ""});
    raw.write(clear);
}

// Clearing gLog first makes logged and mode see only this run's lines.
void PimRig::nextRun() {
    gLog.clear();
    host->clear();
    pim->nextRun();
}

// The old engine is deleted before the new one is created, so only one engine holds the map at a
// time.
void PimRig::restartEngine() {
    if (eng) SyncEngItf_delete(eng);
    eng = SyncEngItf_new();
    ASSERT_NE(eng, nullptr);
}

bool PimRig::logged(const std::string &what) const { return SyncLog_has(gLog, what); }

std::string PimRig::mode() const { return SyncLog_mode(gLog); }

std::vector<Contact> PimRig::pimContacts() const {
    std::vector<Contact> out = pim->contacts();
    std::sort(out.begin(), out.end());
    return out;
}

// The buffer starts as room zero bytes. Returning c_str() cuts the answer at the first zero, so
// only the text the simulator wrote comes back. A refusal is a non-fatal EXPECT, so the call still
// returns.
std::string PimRig::control(const std::string &cmd, size_t room) {
    std::string out(room, '\0');
    EXPECT_EQ(HandsetSim_control(sim, cmd.c_str(), out.data(), (int)out.size()), 0) << cmd;
    return out.c_str();
}

// The 1 << 24 room (16 MiB) leaves space for the doubled size of hex. Each digit pair decodes as
// base 16, e.g. "41" gives 'A'. A lone trailing digit is skipped by i + 1 < size, and text after
// the last END:VCARD\r\n is not returned as a card.
std::vector<std::string> PimRig::irmcCards() {
    // Two hex digits a byte of a few thousand cards.
    std::string hex = control("irmc object telecom/pb.vcf", 1 << 24), text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
    std::vector<std::string> out;
    const std::string end = "END:VCARD\r\n";
    for (size_t at = 0, e; (e = text.find(end, at)) != std::string::npos; at = e + end.size())
        out.push_back(text.substr(at, e + end.size() - at));
    return out;
}

// Matching ":" + number + "\r\n" finds the number only as a whole value at a line's end.
// "TEL:+4917011\r\n" matches +4917011, but "TEL:+49170119\r\n" does not. The first matching card
// wins.
std::string PimRig::irmcLuidOf(const std::string &number) {
    for (const std::string &card : irmcCards())
        if (card.find(":" + number + "\r\n") != std::string::npos) return PimRig_luid(card);
    return "";
}

// Each byte becomes its high then its low hex digit, so 'A' (0x41) gives "41". Reading bytes as
// unsigned char keeps c >> 4 within 0..15 for bytes above 0x7F.
std::string PimRig::irmcPut(const std::string &luid, const std::string &text) {
    std::string hex;
    for (unsigned char c : text) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    return control("irmc put pb " + luid + " " + hex);
}

// 12 is the length of "X-IRMC-LUID:". When no CRLF follows, the length becomes huge and substr
// takes the rest of the card.
std::string PimRig_luid(const std::string &card) {
    size_t at = card.find("X-IRMC-LUID:");
    return at == std::string::npos ? "" : card.substr(at + 12, card.find("\r\n", at) - at - 12);
}

// Sorting matches the order pimContacts uses, so the two vectors compare equal whenever they hold
// the same contacts.
std::vector<Contact> PimRig_contacts(const std::vector<RawPhone::Entry> &book) {
    std::vector<Contact> out;
    for (const RawPhone::Entry &e : book) {
        Contact c;
        addWords(c.words, e.name);
        c.numbers.insert(e.numbers.begin(), e.numbers.end());
        out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Each card is parsed by SyncContact_fromCard, and its words and numbers are kept. The result is
// sorted like PimRig_contacts.
std::vector<Contact> PimRig_cardContacts(const std::vector<std::string> &cards) {
    std::vector<Contact> out;
    for (const std::string &card : cards) {
        SyncContact sc = SyncContact_fromCard(card);
        out.push_back(Contact{sc.words, sc.numbers});
    }
    std::sort(out.begin(), out.end());
    return out;
}
