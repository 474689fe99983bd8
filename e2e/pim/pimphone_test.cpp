// End to end: the engine syncs PIM contacts (OutlookSyncClt or NotesSyncClt
// loaded by name over its simulated PIM) with the phone-side client over the
// simulated Samsung E700's SIM store and phone store (GsmAtBase and the
// SamsungE700 plug-in loaded by name), and with the simulated Symbian phone's
// own IrMC change log (SymbianPlug's interface 51). Each side is read back
// without our client code: the PIM through its simulator's own store, the
// phone over a raw AT session or the simulator's controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/qelerr.h"
#include "e2e/pim/pimrig.h"
#include "e2e/pim/pimside.h"
#include "pim/common/dbutil.h"
#include "pim/common/pimitf.h"
#include "platform/qeldl.h"
#include "base/qelsys.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "sim/handsetsim.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/rechost.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/phoneclient/testing/phonestack.h"
#include "sync/phoneclient/testing/rawphone.h"

namespace fs = std::filesystem;

namespace {

struct StoreCase {
    const char *name;
    int itf;         // 12 SIM store, 13 phone store
    const char *mem; // its AT memory
    int size;
    bool typed; // entries carry five typed numbers and an e-mail
};

class PimPhoneSync : public ::testing::TestWithParam<std::tuple<Pim, StoreCase>>, public PimRig {
public:
    void SetUp() override { startRig(std::get<0>(GetParam()), "samsung-e700", "SamsungE700"); }
    void TearDown() override { stopRig(); }

    // One session as a host runs it.
    int sync() {
        nextRun();
        HandsetSim_clearReceived(sim);
        int rc = stack->connect();
        if (rc < 0) return rc;
        MsRecItf *store = stack->store(storeCase().itf);
        if (!store || !stack->itf(MSITF_INFO)) {
            stack->disconnect();
            return ERR_NOTIMPL;
        }
        SyncClt *phone = stack->client(store, storeCase().mem);
        rc = phone ? session(phone) : ERR_SYSTEM;
        if (phone) QelSyncClt_delete(phone);
        stack->disconnect();
        return rc;
    }
    RawPhone raw() { return RawPhone{sim, "UTF-8", storeCase().mem, storeCase().size}; }
    std::string received() { return raw().received(); }
    const StoreCase &storeCase() const { return std::get<1>(GetParam()); }

    std::vector<Contact> phoneContacts() { return PimRig_contacts(raw().book(storeCase().typed)); }
    void phoneWrite(const std::vector<std::pair<int, std::string>> &entries) { raw().write(entries); }
    int phoneIndexOf(const std::string &number) {
        int at = -1;
        for (const std::string &l : raw().entries())
            if (l.find("\"" + number + "\"") != std::string::npos) at = atoi(fields(l).at(0).c_str());
        return at;
    }
    static std::string entry(const std::string &number, const std::string &name) {
        return RawPhone::entry(number, name);
    }
    std::string pimIdOf(const std::string &number) const { return pim->idOf(number); }
    static bool has(const std::vector<Contact> &cs, const std::string &number) {
        for (const auto &c : cs)
            if (c.numbers.count(number)) return true;
        return false;
    }
    void expectSame(const std::string &what) {
        std::vector<Contact> phone = phoneContacts(), pc = pimContacts();
        EXPECT_EQ(phone, pc) << what;
        EXPECT_EQ(std::set<Contact>(pc.begin(), pc.end()).size(), pc.size()) << what << ": duplicates";
    }
    std::string contact(const std::string &given, const std::string &family, const std::string &mobile) {
        return pim->add(given, family, mobile);
    }

};

TEST_P(PimPhoneSync, SlowThenChangesBothWaysThenNothing) {
    for (auto [first, last, tel] : {std::tuple{"Anna", "Adams", "+4930111"},
                                    {"Ben", "Brown", "+4930222"},
                                    {"Carl", "Cole", "+4930333"},
                                    {"Dora", "Dunn", "+4930444"}})
        contact(first, last, tel);
    const size_t phoneBefore = phoneContacts().size();

    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    expectSame("after the slow sync");
    EXPECT_EQ(pim->ids().size(), phoneBefore + 4);

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pim->writes(), 0);
    EXPECT_EQ(received().find("+CPBW"), std::string::npos);
    EXPECT_EQ(mask, 0);

    // A change, an addition and a deletion on each side.
    pim->setMobile(pimIdOf("+4930111"), "+4930119");
    contact("Fay", "Fox", "0706661");
    ASSERT_TRUE(pim->remove(pimIdOf("+4930222")));
    const std::string carl = pimIdOf("+4930333"), dora = pimIdOf("+4930444");
    int carlAt = phoneIndexOf("+4930333"), doraAt = phoneIndexOf("+4930444");
    ASSERT_GT(carlAt, 0);
    ASSERT_GT(doraAt, 0);
    phoneWrite(
        {{carlAt, entry("+4930333", "Carl Kohl")}, {doraAt, ""}, {storeCase().size - 1, entry("0807771", "Gus Gray")}});

    ASSERT_EQ(sync(), 0) << "fast run";
    EXPECT_EQ(mode(), "fast");
    expectSame("after the fast sync");
    std::vector<Contact> phone = phoneContacts();
    EXPECT_TRUE(has(phone, "+4930119"));
    EXPECT_FALSE(has(phone, "+4930111"));
    EXPECT_TRUE(has(phone, "0706661"));
    EXPECT_FALSE(has(phone, "+4930222"));
    EXPECT_EQ(pimIdOf("+4930333"), carl); // changed in place
    EXPECT_NE(pim->name(carl).find("Kohl"), std::string::npos);
    EXPECT_FALSE(pim->exists(dora));
    EXPECT_NE(pimIdOf("0807771"), "");

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pim->writes(), 0) << "a second run with no changes";
    EXPECT_EQ(received().find("+CPBW"), std::string::npos);
    EXPECT_EQ(mask, 0);
}

// More PIM changes than the change log keeps, then a lost change-log
// database: each time a full comparison, and nothing added twice.
TEST_P(PimPhoneSync, LostLogsGiveAFullComparisonWithoutDuplicates) {
    contact("Anna", "Adams", "+4930111");
    ASSERT_EQ(sync(), 0);
    for (int i = 0; i < 110; ++i) contact("New", "N" + std::to_string(i), "0501" + std::to_string(1000 + i));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    expectSame("after more than 100 PIM changes");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pim->writes(), 0);

    contact("Late", "Lea", "0309999");
    fs::remove(GetPlugDbPath());
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    expectSame("after plug_db.qdb was lost");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pim->writes(), 0);
}

// A damaged change-log database (pages past the first overwritten, as a
// disk or a crashed machine leaves it): every run fails before anything is
// sent, a line names the file and says it is damaged and what to do, and the
// file stays as it was. Deleted, as that line says, the next run compares
// both sides again and doubles nothing.
TEST_P(PimPhoneSync, DamagedChangeLogDatabaseIsNamedKeptAndCanBeDeleted) {
    contact("Anna", "Adams", "+4930111");
    contact("Ben", "Brown", "+4930222");
    ASSERT_EQ(sync(), 0);
    contact("Carl", "Cole", "+4930333"); // a change that waits
    const std::string path = GetPlugDbPath();
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 8192u);
    std::fill(bytes.begin() + 4096, bytes.end(), '\x5a');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const std::vector<Contact> phoneBefore = phoneContacts();
    for (int again = 0; again < 2; ++again) {
        EXPECT_LT(sync(), 0);
        EXPECT_TRUE(logged(path + " is damaged and cannot be used: delete it")) << again;
        EXPECT_EQ(pim->writes(), 0);
        EXPECT_EQ(received().find("+CPBW"), std::string::npos);
    }
    EXPECT_EQ(phoneContacts(), phoneBefore);
    {
        std::ifstream in(path, std::ios::binary);
        std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(now == bytes) << "the damaged file was changed";
    }

    ASSERT_TRUE(fs::remove(path));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    expectSame("after the damaged file was deleted");
    EXPECT_TRUE(has(phoneContacts(), "+4930333"));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pim->writes(), 0);
}

// The same connectors with the simulated Symbian phone through its own IrMC
// change log (interface 51); the phonebook offers the fields its info.log
// names. The phone is read and edited through the simulator's controls.
class PimIrmcSync : public ::testing::TestWithParam<Pim>, public PimRig {
public:
    void SetUp() override { startRig(GetParam(), "symbian", "SymbianPlug"); }
    void TearDown() override { stopRig(); }
    int sync() {
        nextRun();
        int rc = stack->connect();
        if (rc < 0) return rc;
        SyncClt *phone = static_cast<SyncClt *>(stack->itf(MSITF_SYNCCLT));
        rc = phone ? session(phone) : ERR_NOTIMPL;
        stack->disconnect();
        return rc;
    }
};

// The phone's fields hold plain numbers: it got the contact's mobile number
// as a plain TEL, and its user changes that number. The next run replaces
// the number the phone was given, in its own slot: the contact never ends
// with the old number beside the new one.
TEST_P(PimIrmcSync, UntypedNumbersReplaceTheNumbersThePhoneWasGiven) {
    control("irmc fields N[1=20;2=20]: TEL:=20 EMAIL:=60");
    const std::string id = pim->add("Anna", "Adams", "+4917011");
    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    std::vector<std::string> want = pim->numbers(id);
    std::replace(want.begin(), want.end(), std::string("+4917011"), std::string("+4917099"));
    const std::string luid = irmcLuidOf("+4917011");
    ASSERT_NE(luid, "");
    irmcPut(luid, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Adams;Anna\r\nTEL:+4917099\r\nEND:VCARD\r\n");
    ASSERT_EQ(sync(), 0) << "the run after the phone's change";
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pim->numbers(id), want);
}

INSTANTIATE_TEST_SUITE_P(Pims, PimIrmcSync, ::testing::Values(OUTLOOK, NOTES),
                         [](const ::testing::TestParamInfo<Pim> &i) {
                             return std::string(i.param == OUTLOOK ? "Outlook" : "Notes");
                         });

const StoreCase kSim = {"E700SimStore", 12, "SM", 250, false};
const StoreCase kPhone = {"E700PhoneStore", 13, "ME", 500, true};

INSTANTIATE_TEST_SUITE_P(PimsAndStores, PimPhoneSync,
                         ::testing::Combine(::testing::Values(OUTLOOK, NOTES), ::testing::Values(kSim, kPhone)),
                         [](const ::testing::TestParamInfo<std::tuple<Pim, StoreCase>> &i) {
                             return std::string(std::get<0>(i.param) == OUTLOOK ? "Outlook" : "Notes") +
                                    std::get<1>(i.param).name;
                         });

} // namespace
