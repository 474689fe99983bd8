// End to end: the engine syncs an in-memory PIM side with the phone-side
// client over the simulated handset: a Samsung E700's SIM store and phone
// store through GsmAtBase and the SamsungE700 plug-in loaded by name, and a
// plain GSM phone's SIM memory through GsmAtBase's own phonebook object.
// What the phone holds is read back over a raw AT session of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "pim/common/dbutil.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "msoth/vcard.h"
#include "sim/handsetsim.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/memclt.h"
#include "sync/engine/testing/rechost.h"
#include "sync/engine/testing/syncrig.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/phoneclient/testing/phonestack.h"
#include "sync/phoneclient/testing/phonesync.h"
#include "sync/phoneclient/testing/rawphone.h"

namespace {

struct StoreCase {
    const char *name;
    const char *profile; // the simulated handset's profile
    const char *plugin;  // "" for GsmAtBase's own objects
    int itf;             // 12 SIM store, 13 phone store
    const char *mem;     // its AT memory
    int size;
    bool typed;        // entries carry five typed numbers and an e-mail
    const char *rawCs; // the character set of the raw session's names
};

const StoreCase kE700Sim = {"E700SimStore", "samsung-e700", "SamsungE700", 12, "SM", 250, false, "UTF-8"};
const StoreCase kE700Phone = {"E700PhoneStore", "samsung-e700", "SamsungE700", 13, "ME", 500, true, "UTF-8"};
const StoreCase kGenericSim = {"GenericSimMemory", "generic", "", 12, "SM", 250, false, "UCS2"};
const StoreCase kGenericPhone = {"GenericPhoneMemory", "generic", "", 12, "ME", 500, false, "UCS2"};
// The IrMC phone's SIM, reached over AT through its plug-in's phonebook object.
const StoreCase kIrmcSim = {"IrmcPhoneSim", "symbian", "SymbianPlug", 12, "SM", 250, false, "UCS2"};

// Names in the raw session: UTF-8 as they stand, or UCS-2 as hexadecimal.
std::string rawName(const std::string &name, const char *cs) {
    if (strcmp(cs, "UCS2") != 0) return name;
    std::string out;
    char hex[8];
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        unsigned cp = c;
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        if (n > 1) cp = c & (n == 2 ? 0x1F : 0x0F);
        for (int k = 1; k < n && i + k < name.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
        snprintf(hex, sizeof hex, "%04X", cp);
        out += hex;
        i += static_cast<size_t>(n);
    }
    return out;
}

std::string plainName(const std::string &raw, const char *cs) {
    if (strcmp(cs, "UCS2") != 0) return raw;
    std::string out;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        unsigned cp = static_cast<unsigned>(strtoul(raw.substr(i, 4).c_str(), nullptr, 16));
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

class SimPhoneSyncTest : public ::testing::TestWithParam<StoreCase>, public PhoneSyncRig {
public:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    void start() {
        QelVos_useVirtualClock(0);
        ASSERT_TRUE(startRig("simsync"));
        ASSERT_TRUE(startPhone(GetParam().profile, GetParam().plugin)) << (stack ? stack->loadError() : "no phone");
    }
    void stop() {
        stopRig();
        stopPhone();
        QelVos_setClock(nullptr);
    }

    // Connects and makes the client over the store; null when a step failed,
    // the phone let go again and *rc saying why.
    SyncClt *connectClient(int *rc) {
        HandsetSim_clearReceived(sim);
        *rc = stack->connect();
        if (*rc < 0) return nullptr;
        MsRecItf *store = stack->store(GetParam().itf);
        // A plain phone's store serves whichever memory is chosen.
        const int stor = strcmp(GetParam().mem, "ME") == 0 ? MS_STOR_ME : MS_STOR_SM;
        if (store && !GetParam().plugin[0] && MsRecItf_setWorkStor(store, stor) < 0) store = nullptr;
        // Each store of the phone is a data source of its own.
        SyncClt *clt = stack->client(store, GetParam().mem);
        *rc = !store || !stack->itf(MSITF_INFO) ? ERR_NOTIMPL : clt ? 0 : ERR_SYSTEM;
        if (!clt) stack->disconnect();
        return clt;
    }
    // One session as a host runs it: connect, the client over the store,
    // init, run, disconnect, and the phone let go.
    int sync() {
        pim->resetCalls();
        int rc = 0;
        SyncClt *clt = connectClient(&rc);
        if (!clt) return rc;
        rc = session(pim->itf(), clt, true);
        QelSyncClt_delete(clt);
        stack->disconnect();
        return rc;
    }
    // A raw AT session of the test's own with the phone while no host holds it.
    RawPhone raw() { return RawPhone{sim, GetParam().rawCs, GetParam().mem, GetParam().size}; }
    std::string received() { return raw().received(); }

    // The phone's entries as contacts, read without any of our client code.
    std::vector<SyncContact> phoneContacts() {
        std::vector<SyncContact> out;
        for (const RawPhone::Entry &e : raw().book(GetParam().typed)) {
            SyncContact c;
            SyncContact_addWords(c.words, plainName(e.name, GetParam().rawCs));
            c.numbers.insert(e.numbers.begin(), e.numbers.end());
            c.mail = e.mail;
            out.push_back(c);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Phone entries written over the raw session, AT+CPBW bodies after the index.
    void phoneWrite(const std::vector<std::pair<int, std::string>> &entries) { raw().write(entries); }
    std::string entry(const std::string &number, const std::string &name) {
        return RawPhone::entry(number, rawName(name, GetParam().rawCs));
    }
    static bool has(const std::vector<SyncContact> &cs, const std::string &number) {
        return SyncContact_has(cs, number);
    }
    void expectSame(const std::string &what) {
        EXPECT_EQ(SyncContact_sameOnce(phoneContacts(), pimContacts()), "") << what;
    }
};

TEST_P(SimPhoneSyncTest, SlowThenChangesBothWaysThenNothing) {
    const bool typed = GetParam().typed;
    // One contact is on both sides already.
    pim->add("BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + std::string(typed ? "Emergency" : "Bob") +
             "\r\nTEL:" + std::string(typed ? "112" : "030123456") + "\r\nEND:VCARD\r\n");
    pim->add(SyncContact_card("Adams;Anna", "+4930111", typed ? "EMAIL:anna@example.com\r\n" : ""));
    const size_t phoneBefore = phoneContacts().size();

    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    expectSame("after the slow sync");
    EXPECT_EQ(pim->size(), phoneBefore + 1);

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pimTransfers(), 0);
    EXPECT_EQ(received().find("+CPBW"), std::string::npos) << "a run with no changes writes nothing";

    // A change, an addition and a deletion on each side.
    ASSERT_TRUE(pim->change(pimUidOf("+4930111"), SyncContact_card("Adams;Anna", "+4930119")));
    pim->add(SyncContact_card("Fox;Fay", "0706661"));
    ASSERT_TRUE(pim->erase(pimUidOf(typed ? "112" : "030123456")));
    phoneWrite({{typed ? 1 : 5, entry("+4989000001", typed ? "Office" : "Jürgen Müller")},
                {typed ? 40 : 30, entry("0807771", "Gus Gray")},
                {typed ? 2 : 17, ""}});

    ASSERT_EQ(sync(), 0) << "fast run";
    EXPECT_EQ(mode(), "fast");
    expectSame("after the fast sync");
    std::vector<SyncContact> phone = phoneContacts();
    EXPECT_TRUE(has(phone, "+4930119"));
    EXPECT_FALSE(has(phone, "+4930111"));
    EXPECT_TRUE(has(phone, "0706661"));
    EXPECT_FALSE(has(phone, typed ? "112" : "030123456"));
    EXPECT_NE(pimUidOf("+4989000001"), "");
    EXPECT_NE(pimUidOf("0807771"), "");
    EXPECT_EQ(pimUidOf(typed ? "+491701112233" : "+306912345678"), "");

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(pimTransfers(), 0);
    EXPECT_EQ(received().find("+CPBW"), std::string::npos) << "a second run with no changes";
}

// More changes on the phone than its change log keeps: a full comparison,
// and nothing added twice.
// A host that inits once and runs again after each disconnect, the phone
// connected all the while: the client forgot its data type when it was
// closed, and every run still works.
TEST_P(SimPhoneSyncTest, RunsAfterDisconnectWithoutANewInit) {
    pim->add(SyncContact_card("Adams;Anna", "+4930111"));
    int rc = 0;
    SyncClt *clt = connectClient(&rc);
    ASSERT_NE(clt, nullptr) << rc;
    EXPECT_EQ(session(pim->itf(), clt, true), 0);
    for (int round = 0; round < 2; ++round) {
        pim->add(SyncContact_card("Round;R" + std::to_string(round), "0301" + std::to_string(round)));
        clearLog();
        EXPECT_EQ(SyncEngItf_run(eng), 0) << round;
        EXPECT_EQ(mode(), "fast") << round;
        SyncEngItf_disconnect(eng);
    }
    QelSyncClt_delete(clt);
    stack->disconnect();
    expectSame("after the runs");
}

TEST_P(SimPhoneSyncTest, MoreThanAHundredChangesGiveAFullComparisonWithoutDuplicates) {
    pim->add(SyncContact_card("Adams;Anna", "+4930111"));
    ASSERT_EQ(sync(), 0);
    std::vector<std::pair<int, std::string>> many;
    for (int i = 0; i < 110; ++i)
        many.emplace_back(100 + i, entry("0501" + std::to_string(1000 + i), "New " + std::to_string(i)));
    phoneWrite(many);
    pim->add(SyncContact_card("Late;Lea", "0309999"));
    const size_t want = pim->size() + 110;

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    expectSame("after the full comparison");
    EXPECT_EQ(pim->size(), want);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pimTransfers(), 0);
}

// The cable pulled at points spread over a run that has work in both
// directions: the run fails, the next ones leave both sides with every
// contact, each once.
TEST_P(SimPhoneSyncTest, LinkCutMidSyncLosesNoContact) {
    auto prepare = [this]() {
        pim->add(SyncContact_card("Adams;Anna", "+4930111"));
        pim->add(SyncContact_card("Brown;Ben", "+4930222"));
        ASSERT_EQ(sync(), 0);
        ASSERT_TRUE(pim->change(pimUidOf("+4930111"), SyncContact_card("Adams;Anna", "+4930119")));
        pim->add(SyncContact_card("Fox;Fay", "0706661"));
        pim->add(SyncContact_card("Fox;Finn", "0706662"));
        ASSERT_TRUE(pim->erase(pimUidOf("+4930222")));
        phoneWrite({{40, entry("0807771", "Gus Gray")}, {41, entry("0807772", "Gina Gray")}});
    };
    // How many command lines the run takes when nothing goes wrong.
    prepare();
    ASSERT_EQ(sync(), 0);
    char none[1];
    const int total = HandsetSim_received(sim, none, sizeof none);
    ASSERT_GT(total, 20);
    const std::vector<SyncContact> want = pimContacts();

    for (int cut : {total / 5, total / 2, total * 3 / 4, total - 4}) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total) + " lines");
        stop();
        start();
        prepare();
        HandsetSim_clearReceived(sim);
        HandsetSim_closeAfter(sim, cut);
        EXPECT_LT(sync(), 0);
        HandsetSim_closeAfter(sim, -1);
        ASSERT_EQ(sync(), 0);
        ASSERT_EQ(sync(), 0);
        expectSame("after the runs that follow the cut");
        EXPECT_EQ(pimContacts(), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, SimPhoneSyncTest, ::testing::Values(kE700Sim, kE700Phone, kGenericSim),
                         [](const ::testing::TestParamInfo<StoreCase> &i) { return std::string(i.param.name); });

// A name longer than the store's entries hold is cut to what the phone keeps
// of it: the run goes on with the contacts after it, the PIM keeps the whole
// name, and the next run finds nothing to do.
class LongNameSyncTest : public SimPhoneSyncTest {};

// For each store: a PIM name longer than its entries hold, and the name the
// phone then holds, what its own editor would have kept of the store's text.
struct LongName {
    const char *store, *name, *held;
};
const LongName kLongNames[] = {
    {"IrmcPhoneSim", "Muellerr;Hans-Peter", "Muellerr;Hans-Pete"},
    {"GenericSimMemory", "Müllerrr;Hans-Pëter", "Müllerrr;Hans-Pëte"},
    {"GenericPhoneMemory", "Müller-Lüdenscheidt;Hans-Peter-Paul", "Müller-Lüdenscheidt;Hans-Peter"},
    {"E700SimStore", "Muellerr;Hans-Peter", "Hans-Peter Mueller"},
    {"E700PhoneStore", "Müller-Lüdenscheidt;Hans-Peter-Paul", "Hans-Peter-Paul Müller-Lüdensc"},
};

TEST_P(LongNameSyncTest, ANameLongerThanTheStoreHoldsIsCutAndTheRunGoesOn) {
    const StoreCase &c = GetParam();
    const LongName *row = nullptr;
    for (const LongName &l : kLongNames)
        if (strcmp(l.store, c.name) == 0) row = &l;
    ASSERT_NE(row, nullptr) << c.name;
    pim->add(SyncContact_card(row->name, "+4917011111"));
    pim->add(SyncContact_card("Zorn;Zoe", "+4917022222"));
    pim->add(SyncContact_card("Zeller;Zack", "+4917033333"));
    ASSERT_EQ(sync(), 0) << "first run";
    std::vector<std::string> held;
    for (const RawPhone::Entry &e : raw().book(c.typed))
        if (std::find(e.numbers.begin(), e.numbers.end(), "+4917011111") != e.numbers.end())
            held.push_back(plainName(e.name, c.rawCs));
    EXPECT_EQ(held, std::vector<std::string>{row->held});
    const std::vector<SyncContact> phone = phoneContacts();
    EXPECT_TRUE(has(phone, "+4917022222"));
    EXPECT_TRUE(has(phone, "+4917033333"));
    std::set<std::string> whole;
    SyncContact_addWords(whole, row->name);
    EXPECT_EQ(SyncContact_fromCard(pim->text(pimUidOf("+4917011111"))).words, whole);

    ASSERT_EQ(sync(), 0) << "next run";
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pimTransfers(), 0);
    EXPECT_EQ(received().find("+CPBW"), std::string::npos) << "the next run writes nothing";
    EXPECT_EQ(SyncContact_fromCard(pim->text(pimUidOf("+4917011111"))).words, whole);

    // A host that starts over without its map and logs compares both sides
    // whole: the cut entry is the same person as its source, and nothing is
    // copied either way.
    const size_t pimSize = pim->size();
    stopRig();
    ASSERT_TRUE(startRig("simsync"));
    ASSERT_EQ(sync(), 0) << "a run from scratch";
    EXPECT_EQ(mode(), "slow");
    EXPECT_EQ(pimTransfers(), 0);
    EXPECT_EQ(pim->size(), pimSize);
    EXPECT_EQ(received().find("+CPBW"), std::string::npos) << "the run from scratch writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Stores, LongNameSyncTest,
                         ::testing::Values(kIrmcSim, kGenericSim, kGenericPhone, kE700Sim, kE700Phone),
                         [](const ::testing::TestParamInfo<StoreCase> &i) { return std::string(i.param.name); });

// The Motorola E365 keeps its contacts as vCard files: the phone store
// (13) as /PB/001.vcf to 300.vcf, the SIM store (12) as the files above.
// What the phone holds is read from those files directly.
struct FileStoreCase {
    const char *name;
    int itf;
    int offset; // file number of entry 0
};

class MotorolaE365Sync : public ::testing::TestWithParam<FileStoreCase>, public PhoneSyncRig {
public:
    void SetUp() override {
        QelVos_useVirtualClock(0);
        ASSERT_TRUE(startRig("e365sync"));
        ASSERT_TRUE(startPhone("e365", "MotorolaE365")) << (stack ? stack->loadError() : "no phone");
    }
    void TearDown() override {
        stopRig();
        stopPhone();
        QelVos_setClock(nullptr);
    }
    int sync() {
        pim->resetCalls();
        int rc = stack->connect();
        if (rc < 0) return rc;
        MsRecItf *store = stack->store(GetParam().itf);
        MsInfo *info = static_cast<MsInfo *>(stack->itf(MSITF_INFO));
        if (!store || !info) {
            stack->disconnect();
            return ERR_NOTIMPL;
        }
        SyncDevInfo dev{};
        strncpy(dev.manufacture, stack->id().man, sizeof dev.manufacture - 1);
        strncpy(dev.model, stack->id().model, sizeof dev.model - 1);
        snprintf(dev.sn, sizeof dev.sn, "E365 %d", GetParam().itf);
        SyncClt *clt = QelSyncClt_new(store, &dev);
        rc = clt ? session(pim->itf(), clt, true) : ERR_SYSTEM;
        if (clt) QelSyncClt_delete(clt);
        stack->disconnect();
        return rc;
    }
    std::string path(int index) const {
        char p[32];
        snprintf(p, sizeof p, "/PB/%03d.vcf", index + GetParam().offset);
        return p;
    }
    std::vector<SyncContact> phoneContacts() {
        std::vector<SyncContact> out;
        for (int i = 1; i <= 300; i++) {
            std::string buf(4096, '\0');
            int n = HandsetSim_fsRead(sim, path(i).c_str(), buf.data(), (int)buf.size());
            if (n >= 0) out.push_back(SyncContact_fromCard(buf.substr(0, (size_t)n)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_P(MotorolaE365Sync, SlowThenAChangeEachWay) {
    pim->add(SyncContact_card("Adams;Anna", "+4930111"));
    const size_t phoneBefore = phoneContacts().size();
    ASSERT_GT(phoneBefore, 0u);
    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    EXPECT_EQ(phoneContacts(), pimContacts());
    EXPECT_EQ(pim->size(), phoneBefore + 1);

    // One change on each side.
    ASSERT_TRUE(pim->change(pimUidOf("+4930111"), SyncContact_card("Adams;Anna", "+4930119")));
    const std::string mine = SyncContact_card("Gray;Gus", "0807771");
    ASSERT_EQ(HandsetSim_fsWrite(sim, path(42).c_str(), mine.data(), (int)mine.size()), 0);
    ASSERT_EQ(sync(), 0) << "second run";
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(phoneContacts(), pimContacts());
    EXPECT_NE(pimUidOf("0807771"), "");
    std::vector<SyncContact> phone = phoneContacts();
    bool changed = false;
    for (const SyncContact &c : phone) changed = changed || c.numbers.count("+4930119");
    EXPECT_TRUE(changed);
}

INSTANTIATE_TEST_SUITE_P(Stores, MotorolaE365Sync,
                         ::testing::Values(FileStoreCase{"PhoneFiles", 13, 0}, FileStoreCase{"SimFiles", 12, 300}),
                         [](const ::testing::TestParamInfo<FileStoreCase> &i) { return std::string(i.param.name); });

} // namespace
