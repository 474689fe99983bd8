// PhoneSyncRig: what the sync tests and benchmarks over a simulated phone
// share: the engine's rig, the phone of a profile, the plug-in stack over it
// and an in-memory PIM side; and a contact as both sides show it. Stands on
// the engine's test rig, the phone stack, the in-memory client and the vCard
// reader.
#pragma once
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sim/handsetsim.h"
#include "sync/engine/testing/memclt.h"
#include "sync/engine/testing/syncrig.h"
#include "sync/phoneclient/testing/phonestack.h"

// A contact as both sides can show it: the words of its name, its numbers
// and its e-mail address.
struct SyncContact {
    std::set<std::string> words, numbers;
    std::string mail;
    bool operator<(const SyncContact &o) const {
        return std::tie(words, numbers, mail) < std::tie(o.words, o.numbers, o.mail);
    }
    bool operator==(const SyncContact &o) const { return words == o.words && numbers == o.numbers && mail == o.mail; }
};
std::ostream &operator<<(std::ostream &os, const SyncContact &c);

// The contact a vCard holds (read with the vCard reader).
SyncContact SyncContact_fromCard(const std::string &vcard);
// The words of a name, split at blanks and semicolons, added to out.
void SyncContact_addWords(std::set<std::string> &out, const std::string &name);
// A vCard 2.1 with a name ("Family;Given"), a mobile number and more lines.
std::string SyncContact_card(const std::string &name, const std::string &tel, const std::string &extra = "");
// Whether one of the contacts has the number.
bool SyncContact_has(const std::vector<SyncContact> &contacts, const std::string &number);
// "" when both sides hold the same contacts and the PIM side each once; else
// what differs.
std::string SyncContact_sameOnce(const std::vector<SyncContact> &phone, const std::vector<SyncContact> &pim);

class PhoneSyncRig : public SyncRig {
public:
    // The simulated phone of the profile (a name or an ini file), the stack
    // that loads the plug-in by name from the build's plug-in folder ("" for
    // GsmAtBase's own objects) and an empty PIM side; false when the phone or
    // the plug-in could not be had (stack->loadError() tells which). Call
    // startRig first: the phone side keeps its databases in the rig's folder.
    bool startPhone(const std::string &profile, const char *plugin);
    void stopPhone();

    // The phone's answer to a control command of the simulator, "?" when it refused it.
    std::string control(const std::string &cmd);
    // Items the PIM side took since its calls were counted anew.
    int pimTransfers() const;
    // The PIM side's contacts, sorted, and the identifier of the one that holds a number.
    std::vector<SyncContact> pimContacts() const;
    std::string pimUidOf(const std::string &number) const;

    HandsetSim *sim = nullptr;
    std::unique_ptr<PhoneStack> stack;
    std::unique_ptr<MemClt> pim;
};
