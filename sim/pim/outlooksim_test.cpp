/*
 * Drives the simulated PIM server through the automation driver, the way a client would. Each
 * SimFixture test opens a fresh in-memory server, creates an Application and its MAPI namespace,
 * and checks saving, derived members, restricted collections, moves across stores, the folder
 * picker queue, fault injection and the call log. FileStore tests work on an SQLite profile in a
 * temporary directory. They check that the data outlives the server, that same-length paths get
 * ids of their own, that the pimstore tool edits by member name, and that the server library loads
 * through a registry file.
 */
#include "sim/pim/outlooksim.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/qelautodrv.h"

namespace fs = std::filesystem;

namespace {

// Members by dispatch id, as the automation model numbers them.
enum : int32_t {
    CREATEITEM = 0x010A,
    GETNAMESPACE = 0x0110,
    GETFOLDERFROMID = 0x2108,
    GETITEMFROMID = 0x2109,
    GETDEFAULTFOLDER = 0x210B,
    PICKFOLDER = 0x210E,
    ITEMS = 0x3100,
    DEFAULTITEMTYPE = 0x3106,
    STOREID = 0x3108,
    ENTRYID = 0xF01E,
    COUNT = 0x0050,
    ITEM = 0x0051,
    GETFIRST = 0x0056,
    GETNEXT = 0x0057,
    RESTRICT = 0x0064,
    CLASS = 0xF00A,
    LASTMOD = 0x3008,
    DELETE_ = 0xF04A,
    SAVE = 0xF048,
    MOVE = 0xF034,
    FULLNAME = 0x3001,
    FILEAS = 0x8005,
    FIRSTNAME = 0x3A06,
    LASTNAME = 0x3A11,
    COMPANY = 0x3A16,
    BIRTHDAY = 0x3A42,
    EMAIL1 = 0x8083,
    HOMEADDRESS = 0x801A,
    HOMESTREET = 0x3A5D,
    HOMECITY = 0x3A59,
    HOMECOUNTRY = 0x3A5A,
    IMPORTANCE = 0x0017,
    REMINDERSET = 0x8503,
    SUBJECT = 0x0037,
};
// A Restrict filter that keeps only contacts; a filter on any other member is rejected.
const char *kContactFilter = "[MessageClass]='IPM.Contact'";

struct SimFixture : ::testing::Test {
    OlSim *sim = nullptr;
    // Dispatch references that TearDown drops before the server's own reference.
    QelDispRef app, ns;
    void SetUp() override {
        // The driver must be initialised before any server exists; the empty path gives an
        // in-memory server, so no test sees another's items.
        QelAuto_init();
        sim = OlSim::Open("");
        ASSERT_NE(sim, nullptr);
        open();
    }
    void open() {
        QelDisp *d = nullptr;
        ASSERT_EQ(sim->CreateApplication(&d), QEL_S_OK);
        app = QelDispRef::attach(d);
        ns = app.object(GETNAMESPACE, QELDISP_METHOD, {QelArg::text("MAPI")});
    }
    // The order matters: release the dispatch objects first, then the reference from Open, and
    // only then shut the driver down.
    void TearDown() override {
        ns.reset();
        app.reset();
        if (sim) sim->Release();
        QelAuto_uninit();
    }
    // Default folder number 10 is the folder these tests use for contacts.
    QelDispRef contacts() { return ns.object(GETDEFAULTFOLDER, QELDISP_METHOD, {QelArg(10)}); }
    // Turns a thrown QelAutoError into its code and a normal return into QEL_S_OK, so tests can
    // compare failure codes directly.
    QelHr failureOf(const std::function<void()> &f) {
        try {
            f();
        } catch (const QelAutoError &e) { return e.hr; }
        return QEL_S_OK;
    }
};

TEST_F(SimFixture, ItemsGetTheirIdAndTimeAtSaveAndShowPutsBeforeIt) {
    // The clock carries a fractional second, so the LastMod check below proves Save stamps the
    // exact clock value.
    sim->SetClock(38113.5 + 0.9 / 86400); // 2004-05-06 12:00:00.9
    // CreateItem with 2 gives an unsaved contact: it has no EntryID yet and is not in any folder
    // until Save.
    QelDispRef c = app.object(CREATEITEM, QELDISP_METHOD, {QelArg(2)});
    EXPECT_EQ(c.getLong(CLASS), OLSIM_CONTACT);
    EXPECT_EQ(c.text(ENTRYID), "");
    c.putText(FIRSTNAME, "Ann");
    c.putText(LASTNAME, "Lee");
    EXPECT_EQ(c.text(FULLNAME), "Ann Lee"); // this object's puts show before Save
    EXPECT_TRUE(sim->Items(sim->DefaultFolder(10)).empty());
    c.call(SAVE);
    std::string id = c.text(ENTRYID);
    EXPECT_FALSE(id.empty());
    // A saved EntryID is non-empty, at most 254 characters, and only uppercase hex digits.
    EXPECT_LE(id.size(), 254u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    EXPECT_DOUBLE_EQ(c.getDate(LASTMOD), 38113.5 + 0.9 / 86400);
    EXPECT_EQ(sim->Items(sim->DefaultFolder(10)), std::vector<std::string>{id});
    // Another object of the same item does not see puts that were never saved.
    QelDispRef again = ns.object(GETITEMFROMID, QELDISP_METHOD, {QelArg::text(id), QelArg()});
    c.putText(FIRSTNAME, "Bob");
    EXPECT_EQ(again.text(FIRSTNAME), "Ann");
}

TEST_F(SimFixture, DerivedNamesAddressesAndDefaults) {
    std::string folder = sim->DefaultFolder(10);
    // Each case gives AddItem's members, then the expected FullName and FileAs. FullName joins
    // first and last names. FileAs is "Last, First", falling back to the company and then the
    // e-mail; an explicit FileAs wins, and nothing set gives "" for both.
    struct Case {
        OlSim::Props props;
        const char *fullName, *fileAs;
    } cases[] = {
        {{{"FirstName", "Ann"}, {"LastName", "Lee"}}, "Ann Lee", "Lee, Ann"},
        {{{"LastName", "Lee"}}, "Lee", "Lee"},
        {{{"CompanyName", "Acme"}, {"Email1Address", "a@b.c"}}, "", "Acme"},
        {{{"Email1Address", "a@b.c"}}, "", "a@b.c"},
        {{{"FirstName", "Ann"}, {"FileAs", "Boss"}}, "Ann", "Boss"}, // fixtures may set it
        {{}, "", ""},
    };
    for (const Case &c : cases) {
        std::string id = sim->AddItem(folder, OLSIM_CONTACT, c.props);
        ASSERT_FALSE(id.empty());
        QelDispRef item = ns.object(GETITEMFROMID, QELDISP_METHOD, {QelArg::text(id), QelArg()});
        EXPECT_EQ(item.text(FULLNAME), c.fullName);
        EXPECT_EQ(item.text(FILEAS), c.fileAs);
    }
    // Only street and country are set: HomeAddress joins the parts that are present with CRLF and
    // skips the missing city.
    std::string id =
        sim->AddItem(folder, OLSIM_CONTACT, {{"HomeAddressStreet", "1 Main St"}, {"HomeAddressCountry", "UK"}});
    QelDispRef item = ns.object(GETITEMFROMID, QELDISP_METHOD, {QelArg::text(id), QelArg()});
    EXPECT_EQ(item.text(HOMEADDRESS), "1 Main St\r\nUK");
    // A contact saved without a Birthday still reports this value.
    EXPECT_DOUBLE_EQ(item.getDate(BIRTHDAY), 949998.0);
    // CreateItem with 1 is the appointment whose defaults are checked: Importance 1, no reminder
    // and an empty Subject.
    QelDispRef appt = app.object(CREATEITEM, QELDISP_METHOD, {QelArg(1)});
    EXPECT_EQ(appt.getLong(IMPORTANCE), 1);
    EXPECT_FALSE(appt.getBool(REMINDERSET));
    EXPECT_EQ(appt.text(SUBJECT), "");
    // FullName is get-only, so a put fails as member-not-found; a number put into a text member is
    // a type mismatch.
    EXPECT_EQ(failureOf([&] { item.putText(FULLNAME, "x"); }), QEL_DISP_E_MEMBERNOTFOUND); // get only
    EXPECT_EQ(failureOf([&] { item.putLong(FIRSTNAME, 3); }), QEL_DISP_E_TYPEMISMATCH);
}

TEST_F(SimFixture, RestrictedItemsAreLiveInInsertionOrderWithACursorEach) {
    std::string folder = sim->DefaultFolder(10);
    std::string a = sim->AddItem(folder, OLSIM_CONTACT, {{"LastName", "A"}});
    // A mail item sits in the contacts folder, so the plain collection counts 3 and the restricted
    // one counts 2.
    sim->AddItem(folder, OLSIM_MAIL, {{"Subject", "not a contact"}});
    std::string b = sim->AddItem(folder, OLSIM_CONTACT, {{"LastName", "B"}});
    QelDispRef items = contacts().object(ITEMS, QELDISP_GET);
    EXPECT_EQ(items.getLong(COUNT), 3);
    // Two Restrict results over the same filter each keep their own cursor: advancing one does not
    // move the other.
    QelDispRef only = items.object(RESTRICT, QELDISP_METHOD, {QelArg::text(kContactFilter)});
    QelDispRef other = items.object(RESTRICT, QELDISP_METHOD, {QelArg::text(kContactFilter)});
    EXPECT_EQ(only.getLong(COUNT), 2);
    EXPECT_EQ(only.object(GETFIRST, QELDISP_METHOD).text(ENTRYID), a);
    EXPECT_EQ(other.object(GETFIRST, QELDISP_METHOD).text(ENTRYID), a);
    EXPECT_EQ(only.object(GETNEXT, QELDISP_METHOD).text(ENTRYID), b);
    // GetNext past the end gives an empty reference, not an error.
    EXPECT_FALSE(only.object(GETNEXT, QELDISP_METHOD));
    EXPECT_EQ(other.object(GETNEXT, QELDISP_METHOD).text(ENTRYID), b);
    std::string c = sim->AddItem(folder, OLSIM_CONTACT, {{"LastName", "C"}});
    // The restricted collection is re-evaluated on each read, so an item added after Restrict is
    // counted.
    EXPECT_EQ(only.getLong(COUNT), 3); // live
    EXPECT_EQ(only.object(ITEM, QELDISP_METHOD, {QelArg(3)}).text(ENTRYID), c);
    // Item indexes run from 1 to Count; 0, Count+1 and negatives fail as a bad index.
    for (int bad : {0, 4, -1})
        EXPECT_EQ(failureOf([&] { only.object(ITEM, QELDISP_METHOD, {QelArg(bad)}); }), QEL_DISP_E_BADINDEX) << bad;
    EXPECT_NE(failureOf([&] { items.object(RESTRICT, QELDISP_METHOD, {QelArg::text("[FirstName]='Ann'")}); }),
              QEL_S_OK);
}

TEST_F(SimFixture, MoveSavesIntoTheDestinationAndLookupsSearchStores) {
    std::string second = sim->AddStore("Archive");
    // The new folder's item type comes back as its DefaultItemType, and its StoreID is the new
    // store's.
    std::string archived = sim->AddFolder(second, "Old contacts", 2);
    QelDispRef dest = ns.object(GETFOLDERFROMID, QELDISP_METHOD, {QelArg::text(archived), QelArg()});
    EXPECT_EQ(dest.getLong(DEFAULTITEMTYPE), 2);
    EXPECT_EQ(dest.text(STOREID), second);
    QelDispRef c = app.object(CREATEITEM, QELDISP_METHOD, {QelArg(2)});
    c.putText(LASTNAME, "Moved");
    // Moving an unsaved item saves it straight into the destination; the returned object carries
    // the EntryID and the default folder stays empty.
    QelDispRef moved = c.object(MOVE, QELDISP_METHOD, {QelArg(dest.get())});
    std::string id = moved.text(ENTRYID);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(sim->ItemFolder(id), archived);
    EXPECT_EQ(sim->Get(id, "LastName"), "Moved");
    EXPECT_TRUE(sim->Items(sim->DefaultFolder(10)).empty());
    // The empty store argument finds it in the second store; the default store's id does not.
    EXPECT_EQ(ns.object(GETITEMFROMID, QELDISP_METHOD, {QelArg::text(id), QelArg()}).text(ENTRYID), id);
    EXPECT_EQ(ns.object(GETITEMFROMID, QELDISP_METHOD, {QelArg::text(id), QelArg::text(second)}).text(ENTRYID), id);
    EXPECT_EQ(failureOf([&] {
                  ns.object(GETITEMFROMID, QELDISP_METHOD, {QelArg::text(id), QelArg::text(sim->Stores()[0])});
              }),
              OLSIM_E_NOTFOUND);
    // An empty folder EntryID fails with a non-success code.
    EXPECT_NE(failureOf([&] { ns.object(GETFOLDERFROMID, QELDISP_METHOD, {QelArg::text(""), QelArg()}); }), QEL_S_OK);
    // The two stores' ids must differ past their first eight characters, not only in a leading
    // part.
    EXPECT_NE(sim->Stores()[0].substr(8), second.substr(8));
    moved.call(DELETE_);
    // A deleted item reports class -1, and the object that deleted it fails on every later read.
    EXPECT_EQ(sim->ItemClass(id), -1);
    EXPECT_EQ(failureOf([&] { moved.text(ENTRYID); }), QEL_DISP_E_EXCEPTION);
}

TEST_F(SimFixture, PickerAnswersFromItsQueueAndCancelsWhenEmpty) {
    // The picker answers from its queue in order: the first pick gets folder 6, whose
    // DefaultItemType is 0. The queued "" cancels with an empty reference, and an empty queue also
    // cancels.
    sim->PushPick(sim->DefaultFolder(6));
    sim->PushPick("");
    EXPECT_EQ(ns.object(PICKFOLDER, QELDISP_METHOD).getLong(DEFAULTITEMTYPE), 0);
    EXPECT_FALSE(ns.object(PICKFOLDER, QELDISP_METHOD));
    EXPECT_FALSE(ns.object(PICKFOLDER, QELDISP_METHOD));
}

TEST_F(SimFixture, FaultsHitTheNthCallAndTheLogRecordsEveryCall) {
    sim->AddItem(sim->DefaultFolder(10), OLSIM_CONTACT, {{"LastName", "A"}});
    // The log is cleared after the fixture item is added, so the counts below cover only this
    // test's calls.
    sim->ClearCalls();
    // Only the second Save on a contact fails with QEL_E_FAIL; the first and third succeed, and
    // the failed call is still logged, which makes 3.
    sim->FailCall(OLSIM_CONTACT, SAVE, QELDISP_METHOD, 2, QEL_E_FAIL);
    QelDispRef c = app.object(CREATEITEM, QELDISP_METHOD, {QelArg(2)});
    c.call(SAVE);
    EXPECT_EQ(failureOf([&] { c.call(SAVE); }), QEL_E_FAIL);
    c.call(SAVE); // only the nth
    EXPECT_EQ(sim->CountCalls(OLSIM_CONTACT, SAVE, QELDISP_METHOD), 3);
    EXPECT_EQ(sim->CountCalls(OLSIM_APPLICATION, CREATEITEM, QELDISP_METHOD), 1);
    // FailCreate affects only the next CreateApplication: it fails, leaves out null, and the call
    // after it succeeds.
    sim->FailCreate(QEL_E_OUTOFMEMORY);
    QelDisp *d = nullptr;
    EXPECT_EQ(sim->CreateApplication(&d), QEL_E_OUTOFMEMORY);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(sim->CreateApplication(&d), QEL_S_OK);
    // d was never attached to a QelDispRef, so it is released by hand.
    d->release(d);
}

struct FileStore : ::testing::Test {
    fs::path dir;
    std::string path;
    void SetUp() override {
        // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory.
        char tmpl[] = "/tmp/outlooksimXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = (dir / "outlook.db").string();
        QelAuto_init();
    }
    void TearDown() override {
        QelAuto_uninit();
        fs::remove_all(dir);
    }
};

TEST_F(FileStore, EverySaveDeleteAndMoveIsWrittenThrough) {
    std::string kept, gone;
    OlSim *sim = OlSim::Open(path);
    ASSERT_NE(sim, nullptr);
    // A second Open of a live file returns the same server with one more reference, which the next
    // line releases.
    EXPECT_EQ(OlSim::Open(path), sim); // one live server per file
    sim->Release();
    {
        QelDisp *d = nullptr;
        ASSERT_EQ(sim->CreateApplication(&d), QEL_S_OK);
        QelDispRef app = QelDispRef::attach(d);
        QelDispRef c = app.object(CREATEITEM, QELDISP_METHOD, {QelArg(2)});
        // Non-ASCII UTF-8 text and a date with a fraction both have to survive the file round
        // trip.
        c.putText(FIRSTNAME, "J\xc3\xa9r\xc3\xb4me");
        c.putDate(BIRTHDAY, 28000.25);
        c.call(SAVE);
        kept = c.text(ENTRYID);
        gone = sim->AddItem(sim->DefaultFolder(10), OLSIM_CONTACT, {{"LastName", "Gone"}});
        QelDispRef ns = app.object(GETNAMESPACE, QELDISP_METHOD, {QelArg::text("MAPI")});
        // The delete goes through the automation namespace, so that path must write through as
        // well.
        ns.object(GETITEMFROMID, QELDISP_METHOD, {QelArg::text(gone), QelArg()}).call(DELETE_);
    }
    sim->Release(); // the last reference: the server goes
    // With the server gone, this Open has to rebuild everything from the file.
    sim = OlSim::Open(path);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->Items(sim->DefaultFolder(10)), std::vector<std::string>{kept});
    EXPECT_EQ(sim->Get(kept, "FirstName"), "J\xc3\xa9r\xc3\xb4me");
    // Get gives dates as "%.10f" text; 28000.25 is exact in binary, so converting back compares
    // equal.
    EXPECT_EQ(atof(sim->Get(kept, "Birthday").c_str()), 28000.25);
    sim->Release();
}

// Connectors name their change logs by the store's id: profiles whose paths
// are as long as each other must still have stores, folders and items of
// their own.
TEST_F(FileStore, ProfilesWithPathsOfOneLengthShareNoIds) {
    // Same length as the first path, differing only in the last character.
    std::string other = (dir / "outlook.dc").string();
    ASSERT_EQ(other.size(), path.size());
    OlSim *a = OlSim::Open(path), *b = OlSim::Open(other);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->Stores(), b->Stores());
    EXPECT_NE(a->DefaultFolder(10), b->DefaultFolder(10));
    // Items added to the two profiles must get different EntryIDs.
    EXPECT_NE(a->AddItem(a->DefaultFolder(10), OLSIM_CONTACT, {{"LastName", "A"}}),
              b->AddItem(b->DefaultFolder(10), OLSIM_CONTACT, {{"LastName", "B"}}));
    a->Release();
    b->Release();
}

TEST_F(FileStore, PimstoreMakesListsAndEditsByMemberNames) {
    // Runs the pimstore tool on this profile and returns its exit status from pclose together with
    // everything it printed.
    auto run = [&](const std::string &args) {
        std::string cmd = std::string(PIMSTORE) + " " + path + " " + args;
        FILE *p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        int rc = pclose(p);
        return std::make_pair(rc, out);
    };
    // add prints the new item's EntryID on its first line.
    auto added = run("add default:10 contact FirstName=Ann LastName=Lee CompanyName=Acme");
    ASSERT_EQ(added.first, 0);
    std::string id = added.second.substr(0, added.second.find('\n'));
    // get prints the member's value and a newline; here FileAs is derived from the names.
    EXPECT_EQ(run("get " + id + " FileAs").second, "Lee, Ann\n");
    EXPECT_EQ(run("set " + id + " LastName=Low").first, 0);
    EXPECT_EQ(run("get " + id + " FullName").second, "Ann Low\n");
    // An unknown member fails with a non-zero exit, both for set and for add.
    EXPECT_NE(run("set " + id + " NoSuchMember=1").first, 0);
    EXPECT_NE(run("add default:10 contact Subject=x").first, 0); // a contact has no Subject
    // list prints one line per item: EntryID, a tab, the class (40 for a contact), a tab and more.
    EXPECT_NE(run("list").second.find(id + "\t40\t"), std::string::npos);
    EXPECT_EQ(run("del " + id).first, 0);
    EXPECT_EQ(run("list").second, "");
}

TEST_F(FileStore, TheServerLibraryIsFoundThroughTheRegistryFile) {
    std::string ini = (dir / "automation.ini").string();
    FILE *f = fopen(ini.c_str(), "w");
    // The section is named by the ProgID; Server gives the library to load and Store gives the
    // profile file it receives.
    fprintf(f, "[Outlook.Application]\nServer=%s/libOutlookSim.so\nStore=%s\n", QEL_BIN_DIR, path.c_str());
    fclose(f);
    // The driver reads the registry file named by QEL_AUTOMATION; it is unset afterwards so later
    // tests do not see it.
    setenv("QEL_AUTOMATION", ini.c_str(), 1);
    EXPECT_EQ(QelAuto_isRegistered("Outlook.Application"), 1);
    {
        QelDisp *d = nullptr;
        ASSERT_EQ(QelAuto_create("Outlook.Application", &d), QEL_S_OK);
        QelDispRef app = QelDispRef::attach(d);
        QelDispRef c = app.object(CREATEITEM, QELDISP_METHOD, {QelArg(2)});
        c.putText(LASTNAME, "ViaLibrary");
        // The block ends here, which drops the library server's objects before this process reads
        // the file.
        c.call(SAVE);
    }
    unsetenv("QEL_AUTOMATION");
    OlSim *sim = OlSim::Open(path); // this process's own copy reads what the library wrote
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(sim->Items(sim->DefaultFolder(10)).size(), 1u);
    EXPECT_EQ(sim->Get(sim->Items(sim->DefaultFolder(10))[0], "LastName"), "ViaLibrary");
    sim->Release();
}

} // namespace
