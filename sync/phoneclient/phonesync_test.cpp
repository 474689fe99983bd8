// The engine syncing an in-memory PIM side with the phone-side client over a
// scripted phone store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "pim/common/dbutil.h"
#include "base/stdout.h"
#include "msoth/vcard.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/memclt.h"
#include "sync/engine/testing/rechost.h"
#include "sync/engine/testing/syncrig.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/phoneclient/testing/fakestore.h"
#include "sync/phoneclient/testing/itemmatch.h"

namespace {

std::string card(const std::string &name, const std::string &tel, const std::string &extra = "") {
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + name + "\r\nTEL;CELL:" + tel + "\r\n" + extra + "END:VCARD\r\n";
}

class PhoneSyncTest : public ::testing::Test, public SyncRig {
public:
    void SetUp() override {
        ASSERT_TRUE(startRig("phonesync"));
        pim = std::make_unique<MemClt>("PC-1", "Outlook", "Micro");
        phone = FakeStore_sim(300);
        SyncDevInfo dev{};
        strcpy(dev.manufacture, "GENERIC");
        strcpy(dev.model, "GSM-100");
        strcpy(dev.sn, "351234567890125");
        clt = QelSyncClt_new(phone->itf(), &dev);
        ASSERT_NE(clt, nullptr);
    }
    void TearDown() override {
        // The engine lets the client go before the client compacts its database.
        if (eng) SyncEngItf_delete(eng);
        eng = nullptr;
        if (clt) QelSyncClt_delete(clt);
        clt = nullptr;
        stopRig();
        pim.reset();
    }

    // One synchronisation as a host runs it: init opens both clients, run, disconnect.
    int sync() {
        pim->resetCalls();
        phone->resetCalls();
        return session(pim->itf(), clt, true);
    }
    int transfers() const {
        return pim->calls(MEMOP_WRITE) + pim->calls(MEMOP_INSERT) + pim->calls(MEMOP_REMOVE) +
               phone->calls(SOP_WRITEBEG) + phone->calls(SOP_DEL);
    }
    std::vector<std::string> phoneCards() const {
        std::vector<std::string> out;
        for (const auto &kv : phone->items()) out.push_back(kv.second);
        return out;
    }
    // Both sides hold the same contacts, each once.
    void expectSame(const std::string &what) {
        EXPECT_EQ(pim->size(), phone->items().size()) << what;
        EXPECT_EQ(ItemMatch_sameContacts(pim->texts(), phoneCards()), "") << what;
    }
    std::string pimUidOf(const std::string &number) const {
        for (const auto &uid : pim->uids())
            if (pim->text(uid).find(number) != std::string::npos) return uid;
        return "";
    }
    int phoneIndexOf(const std::string &number) const {
        for (const auto &kv : phone->items())
            if (kv.second.find(number) != std::string::npos) return kv.first;
        return -1;
    }

    std::unique_ptr<MemClt> pim;
    std::unique_ptr<FakeStore> phone;
    SyncClt *clt = nullptr;
};

TEST_F(PhoneSyncTest, SlowThenFastBothWaysThenNothing) {
    pim->add(card("Adams;Anna", "+4930111", "EMAIL:anna@a.de\r\n"));
    pim->add(card("Brown;Bob", "030222"));
    phone->put(1, FakeStore_simRender(card("Brown;Bob", "030222"))); // the same contact as the phone keeps it
    phone->put(2, card("Clark;Carl", "040333"));
    phone->put(5, card("Davis;Dora", "050444"));
    phone->put(9, card("Evans;Eve", "060555"));

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "slow");
    expectSame("after the slow sync");
    EXPECT_EQ(pim->size(), 5u);

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(transfers(), 0) << "a run with no changes";

    // A change, an addition and a deletion on each side.
    ASSERT_TRUE(pim->change(pimUidOf("+4930111"), card("Adams;Anna", "+4930119")));
    pim->add(card("Fox;Fay", "070666"));
    ASSERT_TRUE(pim->erase(pimUidOf("030222")));
    phone->put(phoneIndexOf("040333"), card("Clark;Carl", "040339"));
    phone->put(12, card("Gray;Gus", "080777"));
    phone->erase(phoneIndexOf("050444"));

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    expectSame("after the fast sync");
    EXPECT_EQ(pim->size(), 5u);
    EXPECT_GE(phoneIndexOf("+4930119"), 1);
    EXPECT_EQ(phoneIndexOf("030222"), -1);
    EXPECT_NE(phoneIndexOf("070666"), -1);
    EXPECT_NE(pimUidOf("040339"), "");
    EXPECT_NE(pimUidOf("080777"), "");
    EXPECT_EQ(pimUidOf("050444"), "");

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(transfers(), 0) << "a second run after the changes";
}

// A host that inits once and then runs again after each disconnect: the
// client forgot its data type when it was closed, and every run still works.
TEST_F(PhoneSyncTest, RunsAfterDisconnectWithoutANewInit) {
    pim->add(card("Adams;Anna", "+4930111"));
    phone->put(1, card("Clark;Carl", "040333"));
    clearLog();
    ASSERT_EQ(host->init(eng, pim->itf(), clt), 0);
    ASSERT_EQ(SyncEngItf_run(eng), 0);
    EXPECT_EQ(mode(), "slow");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(SyncEngItf_disconnect(eng), 0);
        pim->add(card("Pim;R" + std::to_string(round), "0301" + std::to_string(round)));
        phone->put(10 + round, card("Phone;R" + std::to_string(round), "0401" + std::to_string(round)));
        clearLog();
        EXPECT_EQ(SyncEngItf_run(eng), 0);
        EXPECT_EQ(mode(), "fast");
        expectSame("after the run");
    }
    SyncEngItf_disconnect(eng);
}

// More changes than the phone's log keeps: the engine compares everything
// and pairs what both sides hold, adding nothing twice.
TEST_F(PhoneSyncTest, MoreThanAHundredChangesGiveAFullComparisonWithoutDuplicates) {
    for (int i = 0; i < 20; ++i) pim->add(card("Pim;P" + std::to_string(i), "0301" + std::to_string(100 + i)));
    for (int i = 0; i < 20; ++i)
        phone->put(i + 1, card("Phone;Q" + std::to_string(i), "0401" + std::to_string(100 + i)));
    ASSERT_EQ(sync(), 0);
    expectSame("after the slow sync");

    for (int i = 0; i < 120; ++i)
        phone->put(100 + i, card("New;N" + std::to_string(i), "0501" + std::to_string(100 + i)));
    pim->add(card("Pim;Late", "0309999"));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "full");
    expectSame("after the full comparison");
    EXPECT_EQ(pim->size(), 161u);

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(transfers(), 0);
}

// A phone link lost at any point of a run: the run fails, and the next run
// leaves both sides with every contact, each once.
TEST_F(PhoneSyncTest, RunCutAtAnyPhoneCallLosesNothing) {
    struct Case {
        const char *what;
        int op;
        int nth;
        bool runFails;
    };
    // An item the phone stored but could not give back stands as it was
    // sent: that run still succeeds.
    const Case cases[] = {
        {"listing at open", SOP_LISTBEG, 3, true},  {"reading an item at open", SOP_LISTREAD, 2, true},
        {"the first write", SOP_WRITEBEG, 1, true}, {"a later write", SOP_WRITE, 2, true},
        {"storing an item", SOP_WRITEEND, 2, true}, {"reading an item back", SOP_READBEG, 1, false},
        {"a deletion", SOP_DEL, 1, true},           {"the store's size", SOP_GETROWINFO, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (int i = 0; i < 4; ++i) pim->add(card("Pim;P" + std::to_string(i), "0301" + std::to_string(i)));
        for (int i = 0; i < 4; ++i) phone->put(i + 1, card("Phone;Q" + std::to_string(i), "0401" + std::to_string(i)));
        ASSERT_EQ(sync(), 0);
        // Work for the next run in every direction; the PIM's edit is one the
        // SIM holds (an edit of what it cannot hold writes nothing there).
        pim->add(card("Pim;New", "03099"));
        ASSERT_TRUE(pim->change(pimUidOf("03010"), card("Pim;P0", "030105")));
        ASSERT_TRUE(pim->erase(pimUidOf("03011")));
        phone->put(40, card("Phone;New", "04099"));
        phone->erase(phoneIndexOf("04012"));
        phone->put(phoneIndexOf("04013"), card("Phone;Q3", "04019"));
        const size_t want = pim->size(); // the phone adds one and deletes one

        phone->failFrom(c.op, c.nth, ERR_ENDED);
        EXPECT_EQ(sync() < 0, c.runFails);
        phone->clearFailures();
        ASSERT_EQ(sync(), 0);
        ASSERT_EQ(sync(), 0);
        expectSame(c.what);
        EXPECT_EQ(pim->size(), want);
        EXPECT_NE(pimUidOf("04099"), "");
        EXPECT_NE(pimUidOf("04019"), "");
        EXPECT_NE(phoneIndexOf("03099"), -1);
        EXPECT_EQ(phoneIndexOf("03011"), -1);
    }
}

} // namespace
