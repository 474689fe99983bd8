// PimRig: what every in-process end-to-end sync session runs on: a host
// folder, a PIM connector loaded by name over its simulated PIM, the engine
// with a recording host, and a simulated phone with its plug-in stack; one
// run as a host runs it and what its log said. Stands on the engine, the
// PIM simulators and the phone stack.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/pim/pimside.h"
#include "pim/common/pimitf.h"
#include "platform/qeldl.h"
#include "sim/handsetsim.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/rechost.h"
#include "sync/phoneclient/testing/phonestack.h"
#include "sync/phoneclient/testing/rawphone.h"

enum Pim { OUTLOOK, NOTES };

class PimRig {
public:
    // The PIM's connector, the engine and the phone of the profile with the
    // plug-in loaded by name; the log is captured until stopRig.
    void startRig(Pim which, const char *profile, const char *plugin);
    void stopRig();
    // One run between a new PIM client and the phone's client, as a host
    // runs it: the run's result (-51 without a PIM client); mask gets the
    // clients it wrote to.
    int session(SyncClt *phone);
    // A new run (nextRun) between the PIM and the phone's store of interface
    // itf as a host runs it: MSITF_SYNCCLT the phone's own sync client, any
    // other the phone-side client over that store and its memory mem.
    int phoneSession(int itf, const char *mem);
    // The phone as its user finds it before the first run: no IrMC card
    // (itf MSITF_SYNCCLT), else no entry in raw's memory.
    void emptyPhone(int itf, RawPhone raw);
    // A new run: the log, the host's record and the PIM's calls start anew
    // and the PIM's clock moves on.
    void nextRun();
    // The host started again: a new engine, which opens the sync map as
    // the files under home hold it (an engine keeps its map open between
    // runs, so a map removed before is lost only for a new one).
    void restartEngine();
    // Whether a line of the log since nextRun holds what.
    bool logged(const std::string &what) const;
    // The kind of the last run: "slow", "fast", "full" or "none".
    std::string mode() const;

    // The PIM's contacts, sorted.
    std::vector<Contact> pimContacts() const;
    // The simulated phone's answer to a control command (at most room
    // bytes); the test fails when the phone refuses it.
    std::string control(const std::string &cmd, size_t room = 1 << 16);
    // An IrMC phone's cards as its phonebook holds them; the LUID of the
    // one that holds a number ("" for none); its user writes a card's text
    // (LUID "-": adds one) and gets its LUID.
    std::vector<std::string> irmcCards();
    std::string irmcLuidOf(const std::string &number);
    std::string irmcPut(const std::string &luid, const std::string &text);

    std::filesystem::path home;
    std::unique_ptr<PimSide> pim;
    QelDl *lib = nullptr;
    PimSyncItf_newFn pimNew = nullptr;
    PimSyncItf_deleteFn pimDelete = nullptr;
    std::unique_ptr<RecHost> host;
    SyncEngItf *eng = nullptr;
    int mask = -1;
    HandsetSim *sim = nullptr;
    std::unique_ptr<PhoneStack> stack;
};

// A phone's store a table syncs a PIM with: the simulated phone's profile
// and plug-in (plugin "": GsmAtBase's own phonebook), the interface a run
// reaches it by (MSITF_SYNCCLT: the phone's own sync client), the AT memory
// and the character set a raw session reads it in, and its slots.
struct PhoneStore {
    const char *profile, *plugin;
    int itf;
    const char *mem, *cs;
    int slots;
};

// The rig over one phone store, emptied before a row begins.
class StoreRig : public PimRig {
public:
    void startOn(Pim which, const PhoneStore &store);
    const PhoneStore &store() const { return *store_; }
    bool irmc() const { return store_->itf == MSITF_SYNCCLT; }
    // One run between the PIM and the store, as a host runs it.
    int sync() { return phoneSession(store_->itf, store_->mem); }
    RawPhone raw() { return RawPhone{sim, store_->cs, store_->mem, store_->slots}; }

private:
    const PhoneStore *store_ = nullptr;
};

// The X-IRMC-LUID of a card, "" for none.
std::string PimRig_luid(const std::string &card);
// Sorted: the contacts of a phone book's entries, of vCards.
std::vector<Contact> PimRig_contacts(const std::vector<RawPhone::Entry> &book);
std::vector<Contact> PimRig_cardContacts(const std::vector<std::string> &cards);
