// End to end: the engine syncs an in-memory PIM side with the simulated
// Symbian phone through the SymbianPlug plug-in loaded by name, along both
// of its sync paths: the phone's own IrMC change log (interface 51), and the
// phone-side client over the IrMC vCard store (interface 13). What the phone
// holds is read from the simulated phone's store, without our client code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "sim/handsetsim.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/memclt.h"
#include "sync/engine/testing/rechost.h"
#include "sync/engine/testing/syncrig.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/phoneclient/testing/phonestack.h"
#include "sync/phoneclient/testing/phonesync.h"

namespace {

std::vector<std::string> lines(const std::string &t) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : t) {
        if (c == '\r' || c == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::string upper(std::string s) {
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
}

// One property's value of a card ("" when absent): name "TEL" matches TEL;CELL too.
std::vector<std::string> values(const std::string &card, const std::string &name) {
    std::vector<std::string> out;
    for (const std::string &l : lines(card)) {
        size_t colon = l.find(':');
        if (colon == std::string::npos) continue;
        std::string key = upper(l.substr(0, colon));
        if (key == name || key.rfind(name + ";", 0) == 0) out.push_back(l.substr(colon + 1));
    }
    return out;
}

std::vector<std::string> splitCards(const std::string &text) {
    std::vector<std::string> out;
    std::string cur;
    for (const std::string &l : lines(text)) {
        cur += l + "\r\n";
        if (upper(l) == "END:VCARD") {
            out.push_back(cur);
            cur.clear();
        }
    }
    return out;
}

std::string hex(const std::string &s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) out += std::string{digits[c >> 4], digits[c & 15]};
    return out;
}

// The two ways a host syncs this phone.
struct PathCase {
    const char *name;
    bool phoneLog; // the phone's own change log (51), else the phone-side client over 13
};

// A cable pulled after n of the phone side's item operations.
struct Cut {
    SyncClt real;
    HandsetSim *sim;
    int left;
    void tick() {
        if (left > 0 && --left == 0) HandsetSim_hangUp(sim);
    }
};
Cut gCut;

// Another interface of the plug-in (the phone information, over AT) takes
// the link after each of the chosen steps of the phone's listing.
struct TakeLink {
    MsInfo *info = nullptr;
    std::set<int> after; // listing steps (1: the first item) after which the link is taken
    int steps = 0, taken = 0;
    SyncClt realClt;
    MsRecItf realStore;
    void step(int r) {
        if (r != 1 || !after.count(++steps)) return;
        char imei[64];
        if (MsInfo_getImei(info, imei, sizeof imei) >= 0) ++taken;
    }
};
TakeLink gTake;

// A phone with the IrMC service on the virtual clock, and its store read and
// edited through the simulator's controls.
class IrmcRig : public PhoneSyncRig {
public:
    void start(const char *profile, const char *plugin) {
        QelVos_useVirtualClock(0);
        ASSERT_TRUE(startRig("irmcsync"));
        ASSERT_TRUE(startPhone(profile, plugin)) << (stack ? stack->loadError() : "no phone");
    }
    void stop() {
        stopRig();
        stopPhone();
        QelVos_setClock(nullptr);
    }
    std::string control(const std::string &cmd) {
        std::string out = PhoneSyncRig::control(cmd);
        EXPECT_NE(out, "?") << cmd;
        return out;
    }
    std::vector<std::string> phoneCards() {
        std::string h = control("irmc object telecom/pb.vcf"), text;
        for (size_t i = 0; i + 1 < h.size(); i += 2) text += (char)strtol(h.substr(i, 2).c_str(), nullptr, 16);
        return splitCards(text);
    }
    std::vector<SyncContact> phoneContacts() {
        std::vector<SyncContact> out;
        for (const std::string &c : phoneCards()) out.push_back(SyncContact_fromCard(c));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string phoneLuidOf(const std::string &number) {
        for (const std::string &c : phoneCards())
            if (SyncContact_fromCard(c).numbers.count(number)) return values(c, "X-IRMC-LUID").at(0);
        return "";
    }
    // The phone's user writes (luid "-": adds) or deletes a contact.
    void phonePut(const std::string &luid, const std::string &text) {
        control("irmc put pb " + luid + " " + hex(text));
    }
    void phoneDelete(const std::string &luid) { control("irmc delete pb " + luid); }
    static bool has(const std::vector<SyncContact> &cs, const std::string &number) {
        return SyncContact_has(cs, number);
    }
    void expectSame(const std::string &what) {
        EXPECT_EQ(SyncContact_sameOnce(phoneContacts(), pimContacts()), "") << what;
    }
};

class IrmcSyncTest : public ::testing::TestWithParam<PathCase>, public IrmcRig {
public:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
    void start() { IrmcRig::start("symbian", "SymbianPlug"); }

    // One session as a host runs it, each in a plug-in life of its own;
    // cutAfter > 0 pulls the cable after that many item operations on the
    // phone's side, takeAfter names listing steps after which another
    // interface takes the link.
    int sync(int cutAfter = 0, std::set<int> takeAfter = {}) {
        pim->resetCalls();
        int rc = stack->connect();
        if (rc < 0) return rc;
        gTake = TakeLink{};
        gTake.info = static_cast<MsInfo *>(stack->itf(MSITF_INFO));
        gTake.after = takeAfter;
        SyncClt *clt = nullptr, *own = nullptr;
        if (GetParam().phoneLog) {
            clt = static_cast<SyncClt *>(stack->itf(MSITF_SYNCCLT));
        } else if (MsRecItf *store = stack->store(MSITF_CARD)) {
            SyncDevInfo dev{};
            strncpy(dev.manufacture, stack->id().man, sizeof dev.manufacture - 1);
            strncpy(dev.model, stack->id().model, sizeof dev.model - 1);
            strncpy(dev.sn, "351234567890125 pb", sizeof dev.sn - 1);
            // The client lists the store through a copy of its block.
            gTake.realStore = *store;
            storeCopy = *store;
            storeCopy.listBeg = [](MsRecItf *i, void *sel, int *index, int first) {
                int r = gTake.realStore.listBeg(i, sel, index, first);
                gTake.step(r);
                return r;
            };
            clt = own = QelSyncClt_new(&storeCopy, &dev);
        }
        if (!clt) {
            stack->disconnect();
            return ERR_NOTIMPL;
        }
        // The engine drives a copy of the block: the slots find their object
        // through it, and the item operations count towards the cut.
        SyncClt drive = *clt;
        gCut = {*clt, sim, cutAfter};
        drive.read = [](SyncClt *c, const char *u, AbsFile *i) { return gCut.tick(), gCut.real.read(c, u, i); };
        drive.write = [](SyncClt *c, const char *u, int m, AbsFile *i, StrBuf *a, StrBuf *n) {
            return gCut.tick(), gCut.real.write(c, u, m, i, a, n);
        };
        drive.insert = [](SyncClt *c, AbsFile *i, StrBuf *n, StrBuf *a) {
            return gCut.tick(), gCut.real.insert(c, i, n, a);
        };
        drive.remove = [](SyncClt *c, const char *u, int m, StrBuf *a) {
            return gCut.tick(), gCut.real.remove(c, u, m, a);
        };
        if (GetParam().phoneLog) {
            gTake.realClt = *clt;
            drive.list = [](SyncClt *c, StrBuf *u, AbsFile *i, int first) {
                int r = gTake.realClt.list(c, u, i, first);
                gTake.step(r);
                return r;
            };
        }
        rc = session(pim->itf(), &drive, true);
        if (own) QelSyncClt_delete(own);
        stack->disconnect();
        return rc;
    }
    MsRecItf storeCopy{};
};

TEST_P(IrmcSyncTest, SlowThenChangesBothWaysThenNothing) {
    // One contact is on both sides already.
    pim->add(SyncContact_card("Lindqvist;Anna", "+46701234567"));
    pim->add(SyncContact_card("Adams;Anna", "+4930111"));
    const size_t phoneBefore = phoneContacts().size();
    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    expectSame("after the slow sync");
    EXPECT_EQ(pim->size(), phoneBefore + 1);

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pimTransfers(), 0);

    // A change, an addition and a deletion on each side; the phone logs its
    // addition as an "A" line.
    ASSERT_TRUE(pim->change(pimUidOf("+4930111"), SyncContact_card("Adams;Anna", "+4930119")));
    pim->add(SyncContact_card("Fox;Fay", "0706661"));
    ASSERT_TRUE(pim->erase(pimUidOf("+2348012345678")));
    phonePut(phoneLuidOf("+46701234567"), SyncContact_card("Lindqvist;Anna", "+46701234599"));
    control("irmc alines 1");
    phonePut("-", SyncContact_card("Gray;Gus", "0807771"));
    control("irmc alines 0");
    phoneDelete(phoneLuidOf("+4930123456"));

    ASSERT_EQ(sync(), 0) << "fast run";
    EXPECT_EQ(mode(), "fast");
    expectSame("after the fast sync");
    std::vector<SyncContact> phone = phoneContacts();
    EXPECT_TRUE(has(phone, "+4930119"));
    EXPECT_FALSE(has(phone, "+4930111"));
    EXPECT_TRUE(has(phone, "0706661"));
    EXPECT_FALSE(has(phone, "+2348012345678"));
    EXPECT_TRUE(has(phone, "+46701234599"));
    EXPECT_TRUE(has(phone, "0807771"));
    EXPECT_FALSE(has(phone, "+4930123456"));

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pimTransfers(), 0) << "a second run with no changes";
    EXPECT_EQ(control("irmc count pb"), std::to_string(phone.size()));
}

TEST_P(IrmcSyncTest, BothSidesChangedOneContactUnderEachPolicy) {
    struct Case {
        int policy;
        const char *pimHas, *phoneHas; // the number each side ends with
    } cases[] = {
        {SYNC_CONFLICT_SKIP, "+4930112", "+4930113"},
        {SYNC_CONFLICT_LOCAL, "+4930112", "+4930112"},
        {SYNC_CONFLICT_REMOTE, "+4930113", "+4930113"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.policy);
        stop();
        start();
        pim->add(SyncContact_card("Adams;Anna", "+4930111"));
        ASSERT_EQ(sync(), 0);
        ASSERT_TRUE(pim->change(pimUidOf("+4930111"), SyncContact_card("Adams;Anna", "+4930112")));
        phonePut(phoneLuidOf("+4930111"), SyncContact_card("Adams;Anna", "+4930113"));
        host->policy = c.policy;
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(host->conflicts.size(), 1u);
        std::vector<SyncContact> phone = phoneContacts(), pc = pimContacts();
        EXPECT_TRUE(has(pc, c.pimHas));
        EXPECT_TRUE(has(phone, c.phoneHas));
        EXPECT_EQ(phone.size(), pc.size()) << "no contact added twice";
        if (strcmp(c.pimHas, c.phoneHas) == 0) expectSame("after the conflict");
    }
}

// More additions on the phone than its change log keeps: a full comparison
// on the phone-log path, and nothing added twice either way.
TEST_P(IrmcSyncTest, ALogThatNoLongerReachesTheAnchorLosesNothing) {
    pim->add(SyncContact_card("Adams;Anna", "+4930111"));
    ASSERT_EQ(sync(), 0);
    control("irmc logmax 2");
    for (int i = 0; i < 4; ++i)
        phonePut("-", SyncContact_card("New;N" + std::to_string(i), "0501" + std::to_string(i)));
    pim->add(SyncContact_card("Late;Lea", "0309999"));
    const size_t want = pim->size() + 4;
    ASSERT_EQ(sync(), 0);
    if (GetParam().phoneLog) { EXPECT_EQ(mode(), "full"); }
    expectSame("after the run");
    EXPECT_EQ(pim->size(), want);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pimTransfers(), 0);
}

// The cable pulled at points spread over a run with work both ways: that
// run fails, the next ones leave both sides with every contact once.
TEST_P(IrmcSyncTest, ACutCableLosesNoContact) {
    auto prepare = [this]() {
        pim->add(SyncContact_card("Adams;Anna", "+4930111"));
        ASSERT_EQ(sync(), 0);
        ASSERT_TRUE(pim->change(pimUidOf("+4930111"), SyncContact_card("Adams;Anna", "+4930119")));
        pim->add(SyncContact_card("Fox;Fay", "0706661"));
        ASSERT_TRUE(pim->erase(pimUidOf("+2348012345678")));
        phonePut("-", SyncContact_card("Gray;Gus", "0807771"));
        phonePut(phoneLuidOf("+4930123456"), SyncContact_card("Müller;Jürgen", "+4930123457"));
    };
    for (int cut : {1, 3}) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " item operations");
        stop();
        start();
        prepare();
        EXPECT_LT(sync(cut), 0);
        ASSERT_EQ(sync(), 0);
        ASSERT_EQ(sync(), 0);
        expectSame("after the runs that follow the cut");
        std::vector<SyncContact> pc = pimContacts();
        for (const char *n : {"+4930119", "0706661", "0807771", "+4930123457", "+46701234567"})
            EXPECT_TRUE(has(pc, n)) << n;
        EXPECT_FALSE(has(pc, "+2348012345678"));
    }
}

// Every run is a plug-in life of its own, as a host's is. A contact the
// phone's user deletes between two runs costs the PC that one contact: the
// others keep their entries, unchanged.
TEST_P(IrmcSyncTest, ADeletionOnThePhoneRemovesThatContactAlone) {
    for (int i = 0; i < 7; ++i)
        pim->add(SyncContact_card("Person;P" + std::to_string(i), "030100" + std::to_string(i)));
    ASSERT_EQ(sync(), 0);
    ASSERT_EQ(sync(), 0);
    std::map<std::string, SyncContact> before;
    for (const std::string &uid : pim->uids()) before[uid] = SyncContact_fromCard(pim->text(uid));
    ASSERT_EQ(before.size(), 10u);
    const std::string gone = pimUidOf("+2348012345678");
    phoneDelete(phoneLuidOf("+2348012345678")); // the second of the phone's ten
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(pim->calls(MEMOP_REMOVE), 1);
    EXPECT_EQ(pim->calls(MEMOP_WRITE) + pim->calls(MEMOP_INSERT), 0);
    EXPECT_EQ(pim->size(), 9u);
    const std::vector<std::string> left = pim->uids();
    for (const std::string &uid : left) EXPECT_EQ(SyncContact_fromCard(pim->text(uid)), before[uid]) << uid;
    EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0);
    expectSame("after the deletion");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(pimTransfers(), 0) << "nothing left to do";
}

// Another interface of the plug-in takes the link between two steps of the
// phone's listing in a first (slow) run: the listing goes on where it was,
// and both sides end with every contact once.
TEST_P(IrmcSyncTest, TheLinkTakenBetweenListingStepsLosesAndDoublesNothing) {
    for (std::set<int> after : {std::set<int>{1}, std::set<int>{2}, std::set<int>{1, 2}}) {
        SCOPED_TRACE("taken after step " + std::to_string(*after.begin()) + " of " + std::to_string(after.size()));
        stop();
        start();
        pim->add(SyncContact_card("Lindqvist;Anna", "+46701234567"));
        pim->add(SyncContact_card("Adams;Anna", "+4930111"));
        ASSERT_EQ(sync(0, after), 0);
        EXPECT_EQ(gTake.taken, (int)after.size()) << "the link was taken";
        EXPECT_EQ(mode(), "slow");
        expectSame("after the slow sync");
        EXPECT_EQ(pim->size(), 4u);
        EXPECT_EQ(control("irmc count pb"), "4");
    }
}

// The phone's whole-store object ends inside its second card in a run that
// lists the store (the phone-side client lists it every run; on the phone's
// own log a log that no longer reaches the anchor makes the engine compare
// everything): the run fails, neither side gains or loses a contact, and the
// next run syncs as if the cut had not happened.
TEST_P(IrmcSyncTest, AStoreObjectCutInsideACardFailsTheRunAndChangesNothing) {
    pim->add(SyncContact_card("Adams;Anna", "+4930111"));
    ASSERT_EQ(sync(), 0);
    ASSERT_EQ(sync(), 0);
    const std::vector<SyncContact> pimBefore = pimContacts();
    control("irmc logmax 1");
    phonePut("-", SyncContact_card("New;Nina", "050100"));
    phonePut("-", SyncContact_card("New;Nils", "050101"));
    const std::vector<SyncContact> phoneBefore = phoneContacts();
    control("irmc cutin 2");
    EXPECT_LT(sync(), 0);
    EXPECT_EQ(pimTransfers(), 0);
    control("irmc cutin 0");
    EXPECT_EQ(phoneContacts(), phoneBefore) << "nothing added to the phone";
    EXPECT_EQ(pimContacts(), pimBefore);
    ASSERT_EQ(sync(), 0);
    expectSame("after the next run");
    EXPECT_EQ(pimContacts(), phoneBefore);
}

// The phone offers three numbers, an e-mail and a note; the contacts it
// gets fill a few of them. What a card lacks reaches the phone as nothing at
// all, never as an empty property, whether the phone gets the card as new or
// as a replacement.
TEST_P(IrmcSyncTest, NoEmptyPropertyReachesThePhone) {
    pim->add(SyncContact_card("Adams;Anna", "+4930111"));
    pim->add(SyncContact_card("Brown;Ben", "+4930222", "EMAIL;INTERNET:ben@example.org\r\n"));
    ASSERT_EQ(sync(), 0) << "first run";
    ASSERT_TRUE(pim->change(pimUidOf("+4930111"), SyncContact_card("Adams;Anna", "+4930119")));
    ASSERT_EQ(sync(), 0) << "a run with a change";
    const std::vector<std::string> cards = phoneCards();
    ASSERT_FALSE(cards.empty());
    for (const std::string &card : cards)
        for (const std::string &l : lines(card)) EXPECT_NE(l.back(), ':') << "an empty property in\n" << card;
    expectSame("after the runs");
}

// Phones whose link is switched from AT commands into a data mode for OBEX,
// each switch costing the phone's settle time both ways, and the command
// line that switches it.
struct SwitchCase {
    const char *name;
    const char *profile;
    const char *plugin;
    const char *enter;
    bool phoneLog; // the phone's own change log (51), else the phone-side client over 13
};

// A run as a host runs it, each in a plug-in life of its own, counting the
// switches the phone was asked for.
class PhoneSessions : public ::testing::TestWithParam<SwitchCase>, public IrmcRig {
public:
    void SetUp() override { start(GetParam().profile, GetParam().plugin); }
    void TearDown() override { stop(); }
    int sync() {
        HandsetSim_clearReceived(sim);
        int rc = stack->connect();
        if (rc < 0) return rc;
        SyncClt *clt = nullptr, *own = nullptr;
        if (GetParam().phoneLog)
            clt = static_cast<SyncClt *>(stack->itf(MSITF_SYNCCLT));
        else
            clt = own = stack->client(stack->store(MSITF_CARD), "pb");
        rc = clt ? session(pim->itf(), clt, true) : ERR_NOTIMPL;
        if (own) QelSyncClt_delete(own);
        stack->disconnect();
        return rc;
    }
    int switches() {
        std::string seen(1 << 20, '\0');
        HandsetSim_received(sim, seen.data(), (int)seen.size());
        const std::vector<std::string> sent = lines(seen.c_str());
        return (int)std::count(sent.begin(), sent.end(), std::string(GetParam().enter));
    }
};

// The engine takes the phone's field list before it opens the clients; the
// run still talks to the phone in one session, whatever mode it chooses.
TEST_P(PhoneSessions, OneRunIsOneSessionWithThePhone) {
    pim->add(SyncContact_card("Adams;Anna", "+4930111"));
    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    EXPECT_EQ(switches(), 1) << "first run";
    phonePut("-", SyncContact_card("Brandt;Bo", "+4930222"));
    ASSERT_EQ(sync(), 0) << "a run after the phone's change";
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(switches(), 1) << "a run after the phone's change";
    pim->add(SyncContact_card("Cruz;Carla", "+4930333"));
    ASSERT_EQ(sync(), 0) << "a run after the PIM's change";
    EXPECT_EQ(switches(), 1) << "a run after the PIM's change";
    ASSERT_EQ(sync(), 0) << "a run with nothing to do";
    EXPECT_EQ(switches(), 1) << "a run with nothing to do";
    expectSame("after the runs");
}

INSTANTIATE_TEST_SUITE_P(Paths, IrmcSyncTest,
                         ::testing::Values(PathCase{"PhoneChangeLog", true}, PathCase{"VcardStore", false}),
                         [](const ::testing::TestParamInfo<PathCase> &i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Phones, PhoneSessions,
                         ::testing::Values(
                             SwitchCase{"SymbianPacketMode", "symbian", "SymbianPlug", "AT+TCOM=1", true},
                             SwitchCase{"SymbianPacketModeVcardStore", "symbian", "SymbianPlug", "AT+TCOM=1", false},
                             SwitchCase{"EricssonObexMode", "ericsson-t610", "EricssonT610", "AT*EOBEX", true},
                             SwitchCase{"EricssonObexModeVcardStore", "ericsson-t610", "EricssonT610", "AT*EOBEX", false},
                             SwitchCase{"SiemensBinaryMode", "siemens-s55", "SiemensX55", "AT^SBFB=1", true}),
                         [](const ::testing::TestParamInfo<SwitchCase> &i) { return std::string(i.param.name); });

} // namespace
