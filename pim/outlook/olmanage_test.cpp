/*
 * Gtest cases that drive the manage connector through its PimMngItf function pointers against an
 * in-process Outlook simulator. Each fixture case gets a fresh temporary directory as exe
 * directory, so set.ini starts absent, and a fresh client made for "vcard". The cases seed
 * contacts and folders in the simulator. They then call open, getRowInfo, listNext, write, remove
 * and chooseFolder, and check the row numbers, the N lines and the simulator's items. FailCall
 * makes one chosen Outlook call fail, to show that an error keeps rows alive and never leaves an
 * extra contact.
 */
#include "pim/outlook/olmanage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "msoth/msitf.h"
#include "pim/common/dbutil.h"
#include "pim/common/inifile.h"
#include "pim/outlook/olitem.h"
#include "sim/pim/outlooksim.h"

namespace fs = std::filesystem;

namespace {

struct MngFixture : ::testing::Test {
    fs::path home;
    OlSim *sim = nullptr;
    PimMngItf *m = nullptr;
    // One buffer reused by every listing and write, and freed in TearDown.
    AbsFile *item = MemBuf_new(1024, 256);
    void SetUp() override {
        char tmpl[] = "/tmp/olmanageXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        setenv("QEL_RUN_DIR", tmpl, 1);
        // The exe directory points at the temporary directory, so set.ini lives under home/ini and
        // goes when TearDown removes home.
        SetExeDirOverride(home.string());
        sim = OlSim::Open("");
        sim->RegisterInProcess("Outlook.Application");
        // Lower case is accepted because the type is compared without regard to case.
        ASSERT_EQ(PimMngItf_new("vcard", &m), 0);
    }
    void TearDown() override {
        // The client is deleted before the simulator is revoked, so its close still reaches
        // Outlook.
        PimMngItf_delete(m);
        MemBuf_delete(item);
        OlSim::RevokeInProcess("Outlook.Application");
        sim->Release();
        SetExeDirOverride("");
        fs::remove_all(home);
    }
    std::string contact(const OlSim::Props &p) { return sim->AddItem(sim->DefaultFolder(10), OLSIM_CONTACT, p); }
    // The sentinels differ from every expected value, so an output that is left unset fails the
    // checks.
    int rows() {
        int max = 0, count = -1, first = -1, last = -2;
        EXPECT_EQ(m->getRowInfo(m, &max, &count, &first, &last), 0);
        EXPECT_EQ(max, 1023);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, count - 1);
        return count;
    }
    // Row numbers and N values of a whole listing.
    std::vector<std::pair<int, std::string>> listing() {
        std::vector<std::pair<int, std::string>> out;
        int index = -1;
        // Starts with first set to 1 and goes on with 0 while the answer is 1. An answer of 0 or
        // an error ends the loop.
        for (int r = m->listNext(m, &index, item, 1); r == 1; r = m->listNext(m, &index, item, 0)) {
            std::string t(MemBuf_buf(item), (size_t)MemBuf_len(item));
            // Cuts the N line out of the card text: from "...\r\nN:A;;;;\r\n..." it keeps
            // "N:A;;;;".
            size_t n = t.find("\nN");
            out.emplace_back(index, t.substr(n + 1, t.find("\r\n", n + 1) - n - 1));
        }
        return out;
    }
    int write(int row, const std::string &card) {
        MemBuf_clear(item);
        // Replaces the buffer's content with the card before write reads it from the start.
        AbsFile_write(item, card.data(), (int)card.size());
        return m->write(m, row, item);
    }
};

TEST(PimMngItf, OneClientPerProcess) {
    char tmpl[] = "/tmp/olmanagenewXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("QEL_RUN_DIR", tmpl, 1);
    // b starts non-null, so the check that a failed new leaves *out null really tests something.
    PimMngItf *a = nullptr, *b = reinterpret_cast<PimMngItf *>(8);
    EXPECT_EQ(PimMngItf_new("vCalendar", &b), -94);
    EXPECT_EQ(b, nullptr);
    ASSERT_EQ(PimMngItf_new("VCARD", &a), 0);
    EXPECT_EQ(a->read, nullptr); // slots 6, 7 and 9 stay empty
    EXPECT_EQ(a->none6, nullptr);
    EXPECT_EQ(a->none9, nullptr);
    EXPECT_EQ(PimMngItf_new("vCard", &b), -9);
    EXPECT_EQ(b, nullptr);
    // The refused second client has undone its own QelAuto_init.
    EXPECT_EQ(QelAuto_initCount(), 1);
    PimMngItf_delete(a);
    EXPECT_EQ(QelAuto_initCount(), 0);
    ASSERT_EQ(PimMngItf_new("vCard", &b), 0);
    // A copy whose impl points at an int, which the magic check turns away with ERR_BADTAG.
    PimMngItf bad = *b;
    int junk = 0;
    bad.impl = &junk;
    EXPECT_EQ(bad.open(&bad), -24);
    EXPECT_EQ(bad.close(&bad), -24);
    int changed;
    EXPECT_EQ(bad.chooseFolder(&bad, &changed), -24);
    EXPECT_EQ(b->open(b), -8); // no Outlook registered here
    PimMngItf_delete(b);
    PimMngItf_delete(nullptr);
    fs::remove_all(tmpl);
}

// Contacts A, nameless, C and D get rows 0 to 3 and the mail gets none. The nameless contact keeps
// its row but is never listed.
TEST_F(MngFixture, RowsListSkippingWhatCannotBeShown) {
    ASSERT_EQ(m->open(m), 0);
    EXPECT_EQ(rows(), 0); // 1023, 0, 0, -1
    VcfFieldList f;
    ASSERT_EQ(m->getFieldInfo(m, &f), 0);
    EXPECT_EQ(f.count, 19);
    contact({{"LastName", "A"}});
    contact({{"JobTitle", "nameless"}});
    std::string c = contact({{"LastName", "C"}});
    sim->AddItem(sim->DefaultFolder(10), OLSIM_MAIL, {{"Subject", "a mail"}});
    contact({{"LastName", "D"}});
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(listing(), (std::vector<std::pair<int, std::string>>{{0, "N:A;;;;"}, {2, "N:C;;;;"}, {3, "N:D;;;;"}}));
    EXPECT_EQ(sim->Items(sim->DefaultFolder(10)).size(), 5u); // nothing was removed
    // A contact that fails to convert is passed over, the listing goes on.
    sim->FailCall(OLSIM_CONTACT, OlId::FullName, QELDISP_GET, 3, QEL_E_FAIL); // C
    // The previous listing ran to its end, so this one rebuilds the rows. C fails to convert and
    // is passed over, while the row numbers stay the same.
    EXPECT_EQ(listing(), (std::vector<std::pair<int, std::string>>{{0, "N:A;;;;"}, {3, "N:D;;;;"}}));
    EXPECT_EQ(rows(), 4);
    sim->DeleteItem(c); // gone in Outlook after the rows were built: its row is dead, the others keep their numbers
    // The listing reuses the rows from the rows() call above, so C's row is found dead and D stays
    // at row 3.
    EXPECT_EQ(listing(), (std::vector<std::pair<int, std::string>>{{0, "N:A;;;;"}, {3, "N:D;;;;"}}));
    // This forced rebuild drops C.
    EXPECT_EQ(rows(), 3);
}

TEST_F(MngFixture, WritesReplaceOrAddRowsAndRemovesLeaveDeadRows) {
    std::string a = contact({{"LastName", "A"}, {"HomeTelephoneNumber", "1"}});
    for (int i = 0; i < 3; ++i) contact({{"LastName", "X" + std::to_string(i)}});
    ASSERT_EQ(m->open(m), 0);
    ASSERT_EQ(rows(), 4);
    EXPECT_EQ(write(0, "BEGIN:VCARD\r\nN:A2;\r\nEND:VCARD\r\n"), 1);
    EXPECT_EQ(sim->Get(a, "LastName"), "A2");
    EXPECT_EQ(sim->Get(a, "HomeTelephoneNumber"), ""); // the blank cleared it
    EXPECT_EQ(write(-1, "BEGIN:VCARD\r\nN:New1;\r\nEND:VCARD\r\n"), 1);
    // Row 5 is one past the last row, so it appends just as -1 does.
    EXPECT_EQ(write(5, "BEGIN:VCARD\r\nN:New2;\r\nEND:VCARD\r\n"), 1);
    std::vector<std::pair<int, std::string>> got = listing();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[4], std::make_pair(4, std::string("N:New1;;;;")));
    EXPECT_EQ(got[5], std::make_pair(5, std::string("N:New2;;;;")));
    EXPECT_EQ(rows(), 6);
    EXPECT_EQ(m->remove(m, 3), 1);
    // With 6 rows, index 6 is out of range.
    EXPECT_EQ(m->remove(m, 6), 0);
    EXPECT_EQ(m->remove(m, -1), 0);
    got = listing();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3].first, 4); // row 3 is passed over
    size_t before = sim->Items(sim->DefaultFolder(10)).size();
    EXPECT_EQ(write(3, "BEGIN:VCARD\r\nN:Again;\r\nEND:VCARD\r\n"), 1); // a new contact for the dead row
    EXPECT_EQ(sim->Items(sim->DefaultFolder(10)).size(), before + 1);
    // A Delete that fails keeps the row and says so.
    rows();
    sim->FailCall(OLSIM_CONTACT, OlId::Delete, QELDISP_METHOD, 1, QEL_E_FAIL);
    EXPECT_EQ(m->remove(m, 0), 0);
    EXPECT_EQ(listing()[0], std::make_pair(0, std::string("N:A2;;;;")));
}

TEST_F(MngFixture, AFailedNewContactLeavesNothingBehind) {
    std::string friends = sim->AddFolder(sim->Stores()[0], "Friends", 2);
    fs::create_directories(home / "ini");
    // The contact folder is chosen through the ini before open reads it.
    CIniFile(GetExeDir() + "/ini/set.ini").WriteString("OutlookSettings", "RootDirectory2", friends.c_str());
    ASSERT_EQ(m->open(m), 0);
    EXPECT_EQ(rows(), 0);
    // The new contact's one write, its move into the folder with its values, refused.
    sim->FailCall(OLSIM_CONTACT, OlId::Move, QELDISP_METHOD, 1, QEL_E_FAIL);
    EXPECT_EQ(write(-1, "BEGIN:VCARD\r\nN:Lost;\r\nEND:VCARD\r\n"), 0);
    EXPECT_TRUE(sim->Items(friends).empty());
    // The next attempt succeeds, so the failure left nothing stuck behind.
    EXPECT_EQ(write(-1, "BEGIN:VCARD\r\nN:Kept;\r\nEND:VCARD\r\n"), 1);
    EXPECT_EQ(sim->Items(friends).size(), 1u);
}

// A contact whose Class cannot be read for a moment is still there: the call
// fails, and its row neither dies (dropping it from the listing) nor gets a
// second contact written into it.
TEST_F(MngFixture, AFailedClassReadFailsTheCallNeverKillsARowNorAddsAContact) {
    contact({{"LastName", "A"}});
    std::string b = contact({{"LastName", "B"}});
    ASSERT_EQ(m->open(m), 0);
    ASSERT_EQ(rows(), 2);
    const std::vector<std::pair<int, std::string>> both = {{0, "N:A;;;;"}, {1, "N:B;;;;"}};
    auto failClass = [&](int nth) { sim->FailCall(OLSIM_CONTACT, OlId::Class, QELDISP_GET, nth, QEL_E_FAIL); };
    auto contacts = [&] { return sim->Items(sim->DefaultFolder(10)).size(); };

    int index = -1;
    ASSERT_EQ(m->listNext(m, &index, item, 1), 1);
    failClass(1);
    // B's Class read throws during the lookup; listNext answers ERR_SYSTEM and row 1 stays alive.
    EXPECT_EQ(m->listNext(m, &index, item, 0), ERR_SYSTEM); // B is not passed over as gone
    // A fresh listing reuses the rows, and B is still among them.
    EXPECT_EQ(listing(), both);

    // The second Class read during the forced rebuild is the one for B.
    failClass(2);
    int max = 0, count = 0, first = 0, last = 0;
    EXPECT_EQ(m->getRowInfo(m, &max, &count, &first, &last), ERR_SYSTEM); // not a list without B
    // The next rebuild succeeds and both rows are back.
    EXPECT_EQ(rows(), 2);

    failClass(1);
    // The lookup of row 1 throws, so no new contact is made and B keeps its values.
    EXPECT_EQ(write(1, "BEGIN:VCARD\r\nN:B2;\r\nEND:VCARD\r\n"), ERR_SYSTEM);
    EXPECT_EQ(contacts(), 2u);
    EXPECT_EQ(sim->Get(b, "LastName"), "B");
    EXPECT_EQ(write(1, "BEGIN:VCARD\r\nN:B2;\r\nEND:VCARD\r\n"), 1);
    EXPECT_EQ(contacts(), 2u);
    EXPECT_EQ(sim->Get(b, "LastName"), "B2");

    failClass(1);
    // The lookup throws before any Delete, so the row and the contact both stay.
    EXPECT_EQ(m->remove(m, 1), 0);
    EXPECT_EQ(sim->ItemClass(b), OLSIM_CONTACT);
    EXPECT_EQ(listing(), (std::vector<std::pair<int, std::string>>{{0, "N:A;;;;"}, {1, "N:B2;;;;"}}));
}

TEST_F(MngFixture, ChooseFolderStoresThePickOrNothing) {
    std::string friends = sim->AddFolder(sim->Stores()[0], "Friends", 2);
    sim->AddItem(friends, OLSIM_CONTACT, {{"LastName", "Friend"}});
    contact({{"LastName", "Default"}});
    int changed = -1;
    // No pick is pushed, so the dialog counts as cancelled; the closed client is opened for it and
    // closed again.
    EXPECT_EQ(m->chooseFolder(m, &changed), 0); // cancelled (and the client closed again)
    EXPECT_EQ(changed, 0);
    CIniFile ini(GetExeDir() + "/ini/set.ini");
    // "x" would come back if nothing had been written, so the empty value shows that the cancel
    // was stored.
    EXPECT_EQ(ini.ReadString("OutlookSettings", "RootDirectory2", "x"), "");
    ASSERT_EQ(m->open(m), 0);
    sim->PushPick(sim->DefaultFolder(9)); // a calendar: asked again
    sim->PushPick(friends);
    EXPECT_EQ(m->chooseFolder(m, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(ini.ReadString("OutlookSettings", "RootDirectory2", "x"), friends);
    // The reopened folders now read Friends: one contact, and the default folder's contact is not
    // seen.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(listing()[0].second, "N:Friend;;;;");
}

} // namespace
