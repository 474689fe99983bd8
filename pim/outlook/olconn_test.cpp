/*
 * Tests OlConnection and FolderItemList against an Outlook simulator registered in-process as
 * Outlook.Application, so Connect attaches to it. Each test fills the simulator's stores and
 * folders first, then builds connections. The tests check the combined item sequence, the folder
 * and store names, where configured or default folders send new items, and lookups across stores.
 * The fixture starts the automation layer before opening the simulator and stops it only after the
 * simulator is released.
 */
#include "pim/outlook/olconn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/pim/outlooksim.h"

namespace {

struct ConnFixture : ::testing::Test {
    OlSim *sim = nullptr;
    void SetUp() override {
        QelAuto_init();
        sim = OlSim::Open("");
        sim->RegisterInProcess("Outlook.Application");
    }
    void TearDown() override {
        OlSim::RevokeInProcess("Outlook.Application");
        sim->Release();
        QelAuto_uninit();
    }
    // Walks the list with First and Next, collecting EntryIDs; the guard stops at 20 items in case
    // Next never returns null.
    std::vector<std::string> walk(FolderItemList &l) {
        std::vector<std::string> out;
        QelDispRef it = l.First();
        for (int guard = 0; it && guard < 20; ++guard, it = l.Next()) out.push_back(it.text(OlId::EntryID));
        return out;
    }
};

TEST_F(ConnFixture, FoldersShowAsOneSequence) {
    std::vector<std::string> want;
    // Three appointments in default folder 9 and two tasks in 13, the numbers kTypes uses, so the
    // expected sequence is the appointments, then the tasks.
    for (int i = 0; i < 3; ++i) want.push_back(sim->AddItem(sim->DefaultFolder(9), OLSIM_APPOINTMENT, {}));
    for (int i = 0; i < 2; ++i) want.push_back(sim->AddItem(sim->DefaultFolder(13), OLSIM_TASK, {}));
    OlConnection c;
    ASSERT_TRUE(c.AddFolder(OL_TYPE_APPOINTMENT, ""));
    ASSERT_TRUE(c.AddFolder(OL_TYPE_TASK, ""));
    ASSERT_TRUE(c.OpenFolders());
    FolderItemList l = c.GetItemList(false);
    EXPECT_EQ(l.Count(), 5);
    EXPECT_EQ(walk(l), want); // First and four Next, then null
    EXPECT_FALSE(l.Next());
    // Item counts from 1 across both folders, so 4 is the task folder's first item.
    EXPECT_EQ(l.Item(4).text(OlId::EntryID), want[3]); // the second folder's first
    EXPECT_EQ(l.Item(3).text(OlId::EntryID), want[2]);
    // Past the total of 5, so null.
    EXPECT_FALSE(l.Item(6));
    // The same folders name themselves the same way every time.
    OlConnection again;
    again.AddFolder(OL_TYPE_APPOINTMENT, "");
    again.AddFolder(OL_TYPE_TASK, "");
    again.OpenFolders();
    // Both connections hash the same EntryIDs and StoreIDs in the same order, so the names must
    // match.
    EXPECT_EQ(again.FolderIdHash(), c.FolderIdHash());
    EXPECT_EQ(again.StoreIdHash(), c.StoreIdHash());
    EXPECT_EQ(c.FolderIdHash().size(), 10u);
    EXPECT_EQ(c.FolderIdHash().find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The appointment folder is empty (last index -1), so First has to pass on to the task folder, and
// Next has to stop after its single item.
TEST_F(ConnFixture, AnEmptyFirstFolderHandsOutTheSecondsItems) {
    std::string t = sim->AddItem(sim->DefaultFolder(13), OLSIM_TASK, {});
    OlConnection c;
    c.AddFolder(OL_TYPE_APPOINTMENT, "");
    c.AddFolder(OL_TYPE_TASK, "");
    ASSERT_TRUE(c.OpenFolders());
    FolderItemList l = c.GetItemList(false);
    EXPECT_EQ(walk(l), std::vector<std::string>{t});
}

TEST_F(ConnFixture, ConfiguredFoldersAndWhereNewItemsGo) {
    struct Case {
        std::string configured;
        bool moved; // a new item's Save is a Move into the folder
    } cases[] = {
        {sim->DefaultFolder(10), false}, // the default folder named by its EntryID
        {"", false},
        {"00000000DEADBEEF", false}, // stale: the default folder serves
        {sim->AddFolder(sim->Stores()[0], "Friends", OL_TYPE_CONTACT), true},
    };
    // Each case uses a fresh contact connection. The configured folder is the default one named by
    // EntryID, none at all, an unknown EntryID that falls back to the default, or a new folder.
    // Only the new folder is non-default, so only there is the first Save a Move.
    for (const Case &k : cases) {
        OlConnection c;
        ASSERT_TRUE(c.AddFolder(OL_TYPE_CONTACT, k.configured));
        ASSERT_TRUE(c.OpenFolders());
        // Cleared so that the call counts below cover only this item's Save.
        sim->ClearCalls();
        std::unique_ptr<OlItem> item = c.CreateItemInFolder(OL_TYPE_CONTACT);
        ASSERT_TRUE(item) << k.configured;
        EXPECT_EQ(item->GetEntryID(), "") << "nothing stored before its values";
        item->PutText(OlId::LastName, "New");
        item->Save();
        EXPECT_EQ(sim->CountCalls(OLSIM_CONTACT, OlId::Move, QELDISP_METHOD), k.moved ? 1 : 0) << k.configured;
        EXPECT_EQ(sim->CountCalls(OLSIM_CONTACT, OlId::Save, QELDISP_METHOD), k.moved ? 0 : 1) << k.configured;
        const std::string id = item->GetEntryID();
        // A moved item lands in the configured folder; every other case lands in the default
        // contact folder.
        EXPECT_EQ(sim->ItemFolder(id), k.moved ? k.configured : sim->DefaultFolder(10));
        EXPECT_EQ(sim->Get(id, "LastName"), "New");
        EXPECT_FALSE(c.CreateItemInFolder(OL_TYPE_TASK)); // no folder of that type
    }
}

// An item in a second store's folder is found only by a connection that has a folder of that store
// open, and that connection's store name differs.
TEST_F(ConnFixture, FindAsksEachFoldersStoreInOrder) {
    std::string second = sim->AddStore("Archive");
    std::string archived = sim->AddFolder(second, "Old", OL_TYPE_CONTACT);
    std::string there = sim->AddItem(archived, OLSIM_CONTACT, {{"LastName", "Old"}});
    std::string here = sim->AddItem(sim->DefaultFolder(10), OLSIM_CONTACT, {{"LastName", "New"}});
    OlConnection c;
    c.AddFolder(OL_TYPE_CONTACT, ""); // the default store's contacts only
    ASSERT_TRUE(c.OpenFolders());
    EXPECT_TRUE(c.FindItemById(here));
    EXPECT_FALSE(c.FindItemById(there)); // another store is not asked
    OlConnection both;
    both.AddFolder(OL_TYPE_CONTACT, "");
    both.AddFolder(OL_TYPE_CONTACT, archived);
    ASSERT_TRUE(both.OpenFolders());
    EXPECT_EQ(both.FindItemById(there).text(OlId::EntryID), there);
    EXPECT_NE(both.StoreIdHash(), c.StoreIdHash());
    // Creation now fails, so the new connection's constructor leaves it unconnected. AddFolder
    // then refuses, and with no open folder the name stays empty.
    sim->FailCreate(QEL_E_FAIL);
    OlConnection none;
    EXPECT_FALSE(none.IsConnected());
    EXPECT_FALSE(none.AddFolder(OL_TYPE_CONTACT, ""));
    EXPECT_EQ(none.FolderIdHash(), "");
}

} // namespace
