// NotesManage loaded by name, as a host loads it, over the simulated Notes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/qelerr.h"
#include "msoth/msitf.h"
#include "pim/common/pimitf.h"
#include "pim/notes/testing/notesfixture.h"

namespace {

using namespace notestest;
using V = NotesSim::Value;

struct Manage : NotesHost {
    void *lib = nullptr;
    PimMngItf_newFn mngNew = nullptr;
    PimMngItf_deleteFn mngDelete = nullptr;
    PimMngItf *m = nullptr;
    void SetUp() override {
        NotesHost::SetUp();
        lib = dlopen((std::string(QEL_BIN_DIR) + "/libNotesManage.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        mngNew = (PimMngItf_newFn)dlsym(lib, "PimMngItf_new");
        mngDelete = (PimMngItf_deleteFn)dlsym(lib, "PimMngItf_delete");
        ASSERT_TRUE(mngNew && mngDelete);
    }
    void TearDown() override {
        if (m) mngDelete(m);
        if (lib) dlclose(lib);
        NotesHost::TearDown();
    }
    void make() {
        ASSERT_EQ(mngNew("vCard", &m), 0);
        ASSERT_EQ(m->open(m), 0);
    }
    std::vector<int> rowInfo() {
        int a = -1, b = -1, f = -1, l = -1;
        int rc = m->getRowInfo(m, &a, &b, &f, &l);
        return {rc, a, b, f, l};
    }
    // Every row listNext hands out, from the first.
    std::vector<int> listed() {
        std::vector<int> rows;
        Buf item;
        int at = -1;
        for (int r = m->listNext(m, &at, item.af, 1); r == 1; r = m->listNext(m, &at, item.af, 0)) rows.push_back(at);
        return rows;
    }
};

TEST_F(Manage, ConstructionIsOnePerProcessAndBalanced) {
    int base = QelAuto_initCount();
    PimMngItf *cal = nullptr;
    ASSERT_EQ(mngNew("vCalendar", &cal), 0);
    EXPECT_EQ(cal->open(cal), ERR_NOTIMPL);
    VcfFieldList fl;
    EXPECT_EQ(cal->getFieldInfo(cal, &fl), ERR_NOTIMPL);
    EXPECT_EQ(cal->none6, nullptr);
    EXPECT_EQ(cal->none9, nullptr);
    EXPECT_EQ(cal->chooseFolder, nullptr);
    PimMngItf *second = reinterpret_cast<PimMngItf *>(8);
    EXPECT_EQ(mngNew("vCard", &second), ERR_REFUSED);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(QelAuto_initCount(), base + 1) << "the refused constructor takes its init back";
    PimMngItf foreign = *cal;
    uint32_t junk = 0;
    foreign.impl = &junk;
    mngDelete(&foreign);
    mngDelete(nullptr);
    EXPECT_EQ(QelAuto_initCount(), base + 1) << "not ours: nothing undone";
    mngDelete(cal);
    EXPECT_EQ(QelAuto_initCount(), base);
    make();
    EXPECT_EQ(m->getFieldInfo(m, &fl), 0);
    EXPECT_EQ(fl.count, 14);
}

TEST_F(Manage, OpenFailsWithoutAFlaggedBook) {
    sim->SetAddressBook(0, "names", false);
    ASSERT_EQ(mngNew("vCard", &m), 0);
    EXPECT_EQ(m->open(m), -64);
    EXPECT_EQ(m->open(m), -64);
    EXPECT_EQ(rowInfo()[0], ERR_NOTOPEN);
    Buf item;
    int at;
    EXPECT_EQ(m->listNext(m, &at, item.af, 1), ERR_SYSTEM);
}

TEST_F(Manage, RowsListReadWriteAndRemove) {
    std::string a = person({{"FirstName", V::Text("A")}}), b = person({{"FirstName", V::Text("B")}}),
                cc = person({{"FirstName", V::Text("C")}});
    make();
    EXPECT_EQ(rowInfo(), (std::vector<int>{0, 1024, 3, 0, 3}));
    EXPECT_EQ(listed(), (std::vector<int>{0, 1, 2}));
    Buf item;
    EXPECT_EQ(m->read(m, 1, item.af), 0);
    EXPECT_NE(item.s().find("N:B;"), std::string::npos);
    for (int row : {-1, 3}) EXPECT_EQ(m->read(m, row, item.af), ERR_REFUSED);

    // Deleted in Notes after the rows were built (one purged): the listing
    // ends without reading past the last row; reads refuse them.
    sim->DeleteDocument(b);
    sim->DeleteDocument(cc, true);
    EXPECT_EQ(listed(), std::vector<int>{0});
    EXPECT_EQ(m->read(m, 1, item.af), ERR_REFUSED);
    EXPECT_EQ(m->read(m, 2, item.af), ERR_REFUSED);

    // Writing a row whose contact is gone makes a new one in its place.
    Buf card(vcard("N:Bee;Bo\r\nTEL;CELL:123\r\n"));
    EXPECT_EQ(m->write(m, 1, card.af), 0);
    EXPECT_EQ(m->read(m, 1, item.af), 0);
    EXPECT_NE(item.s().find("N:Bee;Bo"), std::string::npos);
    EXPECT_EQ(sim->Documents(0).size(), 2u);
    // Rows outside the list (the count itself among them) add a contact and a row.
    for (int row : {3, -1}) EXPECT_EQ(m->write(m, row, card.af), 0);
    EXPECT_EQ(m->read(m, 3, item.af), 0);
    EXPECT_EQ(m->read(m, 4, item.af), 0);
    EXPECT_EQ(rowInfo(), (std::vector<int>{0, 1024, 4, 0, 4}));

    // Remove: outside the list and already deleted are no errors.
    EXPECT_EQ(m->remove(m, 5), 0);
    EXPECT_EQ(sim->Documents(0).size(), 4u);
    EXPECT_EQ(m->remove(m, 0), 0);
    EXPECT_EQ(sim->State(a), 0);
    EXPECT_EQ(m->remove(m, 0), 0);
    EXPECT_EQ(m->read(m, 0, item.af), ERR_REFUSED);
    sim->RefuseNextRemove();
    EXPECT_EQ(m->remove(m, 1), ERR_SYSTEM);
}

TEST_F(Manage, OneUnreadableContactDoesNotEndTheListing) {
    for (const char *n : {"A", "B", "C"}) person({{"FirstName", V::Text(n)}});
    make();
    ASSERT_EQ(rowInfo()[2], 3);
    // The second contact's first item read fails (a contact reads 23 items).
    sim->FailCall(NSSIM_DOCUMENT, NotesId::GetItemValue, QELDISP_METHOD, 24, QEL_E_FAIL);
    EXPECT_EQ(listed(), (std::vector<int>{0, 2}));
}

// A count no collection can have is the server's fault, not a size to make
// room for: the rows fail with a code and the next try reads them all.
TEST_F(Manage, ACountNoCollectionCanHaveFailsTheRows) {
    for (const char *n : {"A", "B"}) person({{"FirstName", V::Text(n)}});
    make();
    sim->AnswerCount(1, -20);
    EXPECT_EQ(rowInfo()[0], ERR_SYSTEM);
    EXPECT_EQ(rowInfo(), (std::vector<int>{0, 1024, 2, 0, 2}));
    sim->AnswerCount(1, 0x7fffffff); // far more than there are: still only the two
    EXPECT_EQ(rowInfo(), (std::vector<int>{0, 1024, 2, 0, 2}));
}

TEST_F(Manage, AFailedWriteKeepsTheContactAndLeavesNoNewOne) {
    std::string a = person({{"FirstName", V::Text("Keep")}, {"CellPhoneNumber", V::Text("111")}});
    make();
    ASSERT_EQ(rowInfo()[2], 1);
    Buf card(vcard("N:New;Name\r\nTEL;CELL:222\r\n"));
    sim->FailCall(NSSIM_DOCUMENT, NotesId::ReplaceItemValue, QELDISP_METHOD, 20, QEL_E_FAIL);
    EXPECT_EQ(m->write(m, 0, card.af), ERR_SYSTEM);
    EXPECT_EQ(sim->Get(a, "FirstName"), "Keep");
    EXPECT_EQ(sim->Get(a, "CellPhoneNumber"), "111");
    sim->FailCall(NSSIM_DOCUMENT, NotesId::ReplaceItemValue, QELDISP_METHOD, 5, QEL_E_FAIL);
    EXPECT_EQ(m->write(m, -1, card.af), ERR_SYSTEM);
    EXPECT_EQ(sim->Documents(0), std::vector<std::string>{a});
    EXPECT_EQ(rowInfo()[2], 1);
}

} // namespace
