/*
 * Tests for the in-memory and file-backed Notes simulator, driven through the automation client
 * wrappers. NotesFixture opens a server in memory, fixes its clock and creates one session in
 * SetUp; each test then calls Initialize, reaches the address books or the mail database, and
 * checks results both over dispatch and through the simulator's direct accessors. NotesFile works
 * on a file in a fresh temporary directory and runs the pimstore tool against that file, so values
 * written by one side must be read back by the other. Failures come back as QelAutoError, and
 * failureOf turns them into result codes.
 */
#include "sim/pim/notessim.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/qelautodrv.h"

namespace fs = std::filesystem;

namespace {

using V = NotesSim::Value;

// Each test gets a new in-memory server and one uninitialized session; the fixed clock makes
// LastModified predictable.
struct NotesFixture : ::testing::Test {
    NotesSim *sim = nullptr;
    QelDispRef session;
    void SetUp() override {
        QelAuto_init();
        sim = NotesSim::Open("");
        ASSERT_NE(sim, nullptr);
        sim->SetClock(38113.5);
        QelDisp *d = nullptr;
        ASSERT_EQ(sim->CreateSession(&d), QEL_S_OK);
        session = QelDispRef::attach(d);
    }
    // The session handle is dropped before the server is released and before the automation layer
    // shuts down.
    void TearDown() override {
        session.reset();
        if (sim) sim->Release();
        QelAuto_uninit();
    }
    void init() { session.call(NotesId::Initialize, {QelArg::text("")}); }
    // Returns an empty handle when the index is outside the array's bounds or the entry is not a
    // dispatch; the addRef gives the returned handle its own reference before v is cleared below.
    QelDispRef book(int32_t at) {
        QelVariant v = session.invoke(NotesId::AddressBooks, QELDISP_GET);
        QelVariant *e = QelVariant_arrayItem(&v, at);
        QelDispRef r =
            e && e->vt == QELVT_DISPATCH ? (e->disp->addRef(e->disp), QelDispRef::attach(e->disp)) : QelDispRef();
        QelVariant_clear(&v);
        return r;
    }
    // With the default lower bound of 1, index 1 is the first address book. Open is needed before
    // a book can be searched.
    QelDispRef openedBook() {
        init();
        QelDispRef b = book(1);
        b.call(NotesId::Open);
        return b;
    }
    QelDispRef search(const QelDispRef &db, const char *formula) {
        // Arguments are the formula, an empty argument and 0; only the formulas the server
        // understands succeed.
        return db.object(NotesId::Search, QELDISP_METHOD, {QelArg::text(formula), QelArg(), QelArg(0)});
    }
    static std::string item(const QelDispRef &doc, const char *name) {
        QelVariant v = doc.invoke(NotesId::GetItemValue, QELDISP_METHOD, {QelArg::text(name)});
        QelVariant *e = QelVariant_arrayItem(&v, 0);
        // Shows the first value's text; any other type reads as "<vt>", and a missing first
        // element reads as "<-1>".
        std::string s = e && e->vt == QELVT_TEXT ? e->text : "<" + std::to_string(e ? e->vt : -1) + ">";
        QelVariant_clear(&v);
        return s;
    }
    static void save(const QelDispRef &doc) {
        doc.call(NotesId::Save, {QelArg::boolean(true), QelArg::boolean(false), QelArg::boolean(false)});
    }
    // Gives the result code of a thrown QelAutoError, or QEL_S_OK when f returns normally.
    static QelHr failureOf(const std::function<void()> &f) {
        try {
            f();
        } catch (const QelAutoError &e) { return e.hr; }
        return QEL_S_OK;
    }
};

TEST_F(NotesFixture, SessionAnswersOnlyAfterInitializeAndShowsItsBooksAndTexts) {
    // Before Initialize, both a session text and AddressBooks fail with an exception.
    EXPECT_EQ(failureOf([&] { session.text(NotesId::KeyFirst); }), QEL_DISP_E_EXCEPTION);
    EXPECT_EQ(failureOf([&] { session.invoke(NotesId::AddressBooks, QELDISP_GET); }), QEL_DISP_E_EXCEPTION);
    // A new book is appended at index 1, and index 0, the default book, is rekeyed to "first"
    // without the flag. The rows below expect them at array positions 1 and 2.
    sim->AddAddressBook("second:key", true);
    sim->SetAddressBook(0, "first", false);
    init();
    // These are the session's default texts, since the test never sets them.
    EXPECT_EQ(session.text(NotesId::KeyFirst), "Sim User");
    EXPECT_EQ(session.text(NotesId::KeySecond), "SimServer/Sim");
    sim->FailSessionText(NotesId::KeySecond, true);
    EXPECT_EQ(failureOf([&] { session.text(NotesId::KeySecond); }), QEL_DISP_E_EXCEPTION);

    // The books in order from the fixture's lower bound; nothing outside it.
    QelVariant v = session.invoke(NotesId::AddressBooks, QELDISP_GET);
    ASSERT_EQ(v.vt, QELVT_ARRAY);
    EXPECT_EQ(v.array->lbound, 1);
    EXPECT_EQ(v.array->count, 2);
    // Positions below the lower bound or past lbound+count-1 give no item.
    EXPECT_EQ(QelVariant_arrayItem(&v, 0), nullptr);
    EXPECT_EQ(QelVariant_arrayItem(&v, 3), nullptr);
    QelVariant_clear(&v);
    struct Row {
        int32_t at;
        const char *key;
        bool flag;
    } rows[] = {{1, "first", false}, {2, "second:key", true}};
    for (const Row &r : rows) {
        QelDispRef b = book(r.at);
        ASSERT_TRUE(b);
        EXPECT_EQ(b.text(NotesId::DbKey), r.key);
        EXPECT_EQ(b.getBool(NotesId::IsAddressBook), r.flag);
    }
    // The mail database comes through the directory, already open.
    QelDispRef mail = session.object(NotesId::GetDbDirectory, QELDISP_METHOD, {QelArg::text("")})
                          .object(NotesId::OpenMailDatabase, QELDISP_METHOD);
    EXPECT_EQ(mail.text(NotesId::DbKey), "mail");
    EXPECT_FALSE(mail.getBool(NotesId::IsAddressBook));
    // The mail database can be searched without an Open call.
    EXPECT_TRUE(search(mail, NSSIM_FORMULA_CALENDAR));
    // A book is searched only after Open.
    EXPECT_EQ(failureOf([&] { search(book(1), NSSIM_FORMULA_PERSON); }), QEL_DISP_E_EXCEPTION);
}

TEST_F(NotesFixture, DocumentsChangeOnlyAtSaveWhichStampsTheClock) {
    QelDispRef db = openedBook();
    QelDispRef doc = db.object(NotesId::CreateDocument, QELDISP_METHOD);
    std::string unid = doc.text(NotesId::UniversalID);
    // A new document gets its 32-character UNID at creation, before any Save.
    EXPECT_EQ(unid.size(), 32u);
    doc.call(NotesId::ReplaceItemValue, {QelArg::text("Form"), QelArg::text("Person")});
    doc.call(NotesId::ReplaceItemValue, {QelArg::text("FirstName"), QelArg::text("Smith")});
    EXPECT_EQ(item(doc, "firstname"), "Smith"); // names without regard to case; puts show before Save
    EXPECT_EQ(sim->State(unid), -1);            // not in the database before Save
    // Only force, no response, not marked read saves.
    EXPECT_EQ(failureOf([&] {
                  doc.call(NotesId::Save, {QelArg::boolean(true), QelArg::boolean(true), QelArg::boolean(false)});
              }),
              QEL_DISP_E_EXCEPTION);
    EXPECT_EQ(failureOf([&] { doc.call(NotesId::Save); }), QEL_DISP_E_EXCEPTION);
    // 0.4/86400 is 0.4 seconds in days, so the stamp below checks that sub-second precision
    // survives.
    sim->SetClock(38113.5 + 0.4 / 86400); // fractions of a second are kept
    save(doc);
    EXPECT_EQ(sim->State(unid), 1);
    EXPECT_DOUBLE_EQ(doc.getDate(NotesId::LastModified), 38113.5 + 0.4 / 86400);
    EXPECT_EQ(sim->Get(unid, "FIRSTNAME"), "Smith");

    // A missing item reads as one empty text; HasItem tells them apart.
    EXPECT_EQ(item(doc, "PhoneNumber"), "");
    EXPECT_FALSE(doc.getBool(NotesId::IsDeleted));
    QelVariant has = doc.invoke(NotesId::HasItem, QELDISP_METHOD, {QelArg::text("PhoneNumber")});
    // A false boolean reads back as 0.
    EXPECT_EQ(has.boolVal, 0);
    // The rich text item has no value, yet it makes HasItem true, which the check below shows with
    // a differently cased name.
    doc.call(NotesId::CreateRichTextItem, {QelArg::text("Body")});
    has = doc.invoke(NotesId::HasItem, QELDISP_METHOD, {QelArg::text("body")});
    EXPECT_NE(has.boolVal, 0);

    // Dates keep their type; another handle sees the saved values only.
    doc.call(NotesId::ReplaceItemValue, {QelArg::text("Birthday"), QelArg::date(25569.0)});
    QelDispRef again = db.object(NotesId::GetDocumentByUNID, QELDISP_METHOD, {QelArg::text(unid)});
    // The unsaved Birthday put is invisible through a second handle fetched by UNID.
    EXPECT_EQ(item(again, "Birthday"), "");
    save(doc);
    again = db.object(NotesId::GetDocumentByUNID, QELDISP_METHOD, {QelArg::text(unid)});
    QelVariant bd = again.invoke(NotesId::GetItemValue, QELDISP_METHOD, {QelArg::text("Birthday")});
    // The saved date keeps its date variant type and is not turned into text or a number.
    ASSERT_EQ(bd.array->items[0].vt, QELVT_DATE);
    EXPECT_EQ(bd.array->items[0].date, 25569.0);
    QelVariant_clear(&bd);
}

TEST_F(NotesFixture, SearchTakesTwoFormulasAsSnapshotsAndRemoveLeavesStubs) {
    // Three documents go into book 0 and one into the mail database. Only a and b match the Person
    // formula; g is purged later.
    std::string a = sim->AddDocument(0, {{"Form", V::Text("Person")}, {"FirstName", V::Text("A")}});
    std::string g = sim->AddDocument(0, {{"Form", V::Text("Group")}});
    std::string b = sim->AddDocument(0, {{"Form", V::Text("Person")}, {"FirstName", V::Text("B")}});
    sim->AddDocument(NotesSim::MAIL, {{"Form", V::Text("Task")}});
    QelDispRef db = openedBook();
    // A formula the server does not know fails instead of returning an empty collection.
    EXPECT_EQ(failureOf([&] { search(db, "Form = \"Group\""); }), QEL_DISP_E_EXCEPTION);
    QelDispRef all = search(db, NSSIM_FORMULA_PERSON);
    EXPECT_EQ(all.getLong(NotesId::Count), 2);
    sim->AddDocument(0, {{"Form", V::Text("Person")}}); // after the search: not in its snapshot
    std::vector<std::string> seen;
    // GetNextDocument takes the current document and returns an empty handle after the last one,
    // which ends the loop.
    for (QelDispRef d = all.object(NotesId::GetFirstDocument, QELDISP_METHOD); d;
         d = all.object(NotesId::GetNextDocument, QELDISP_METHOD, {QelArg(d.get())}))
        seen.push_back(d.text(NotesId::UniversalID));
    // The collection holds a and b in creation order, without the document added after the search
    // ran.
    EXPECT_EQ(seen, (std::vector<std::string>{a, b}));

    // Remove leaves a stub that reads as deleted; on request the server refuses.
    QelDispRef doc = db.object(NotesId::GetDocumentByUNID, QELDISP_METHOD, {QelArg::text(a)});
    sim->RefuseNextRemove();
    QelVariant r = doc.invoke(NotesId::Remove, QELDISP_METHOD, {QelArg::boolean(true)});
    // The refused Remove answers 0 and leaves a live; the refusal only covers one call, so the
    // next Remove succeeds.
    EXPECT_EQ(r.boolVal, 0);
    EXPECT_EQ(sim->State(a), 1);
    r = doc.invoke(NotesId::Remove, QELDISP_METHOD, {QelArg::boolean(true)});
    EXPECT_NE(r.boolVal, 0);
    EXPECT_EQ(sim->State(a), 0);
    QelDispRef stub = db.object(NotesId::GetDocumentByUNID, QELDISP_METHOD, {QelArg::text(a)});
    EXPECT_TRUE(stub.getBool(NotesId::IsDeleted));
    EXPECT_EQ(stub.text(NotesId::UniversalID), a);
    // Reading an item of a deletion stub fails, though its UNID and IsDeleted can still be read.
    EXPECT_EQ(failureOf([&] { item(stub, "FirstName"); }), QEL_DISP_E_EXCEPTION);
    // The count is 2, b plus the late Person document, because the stub of a is left out; with
    // stubs turned on it becomes 3.
    EXPECT_EQ(search(db, NSSIM_FORMULA_PERSON).getLong(NotesId::Count), 2); // b and the late one
    sim->SetSearchStubs(true);
    EXPECT_EQ(search(db, NSSIM_FORMULA_PERSON).getLong(NotesId::Count), 3);

    // Unknown and purged ids: the fixed not-found code, or an empty dispatch.
    ASSERT_TRUE(sim->DeleteDocument(g, true));
    // A purged UNID and one that never existed must get the same answer under both settings.
    for (const std::string &id : {g, std::string("0123456789ABCDEF0123456789ABCDEF")}) {
        sim->SetUnknownGivesEmpty(false);
        EXPECT_EQ(failureOf([&] { db.object(NotesId::GetDocumentByUNID, QELDISP_METHOD, {QelArg::text(id)}); }),
                  NSSIM_E_NOTFOUND);
        sim->SetUnknownGivesEmpty(true);
        EXPECT_FALSE(db.object(NotesId::GetDocumentByUNID, QELDISP_METHOD, {QelArg::text(id)}));
    }
}

TEST_F(NotesFixture, FaultsCallsRecycleAndTheRunningSession) {
    QelDispRef db = openedBook();
    sim->ClearCalls();
    // With the argument 2, the test expects only the second CreateDocument to fail; the first and
    // third succeed.
    sim->FailCall(NSSIM_DATABASE, NotesId::CreateDocument, QELDISP_METHOD, 2, QEL_E_FAIL);
    EXPECT_EQ(failureOf([&] { db.object(NotesId::CreateDocument, QELDISP_METHOD); }), QEL_S_OK);
    EXPECT_EQ(failureOf([&] { db.object(NotesId::CreateDocument, QELDISP_METHOD); }), QEL_E_FAIL);
    EXPECT_EQ(failureOf([&] { db.object(NotesId::CreateDocument, QELDISP_METHOD); }), QEL_S_OK);
    // The flag read as a long is -1 for this flagged book.
    EXPECT_EQ(db.getLong(NotesId::IsAddressBook), -1);
    QelVariant n = db.invoke(NotesId::Recycle, QELDISP_METHOD);
    EXPECT_EQ(n.vt, QELVT_I4);
    EXPECT_EQ(sim->CountCalls(NSSIM_DATABASE, NotesId::Recycle, QELDISP_METHOD), 1);
    // One id, two members: the database's GetDocumentByUNID, the session's AddressBooks.
    EXPECT_EQ(sim->CountCalls(NSSIM_DATABASE, NotesId::CreateDocument, QELDISP_METHOD), 3);
    EXPECT_EQ(sim->CountCalls(NSSIM_SESSION, NotesId::AddressBooks, QELDISP_GET), 0);

    sim->FailCreate(QEL_REGDB_E_CLASSNOTREG);
    QelDisp *d = nullptr;
    // After FailCreate, the next creation returns that code and leaves d null.
    EXPECT_EQ(sim->CreateSession(&d), QEL_REGDB_E_CLASSNOTREG);
    EXPECT_EQ(d, nullptr);
    // The running session comes from the same server, so its texts match the fixture's.
    sim->RegisterActive("Lotus.NotesSession");
    ASSERT_EQ(QelAuto_getActive("Lotus.NotesSession", &d), QEL_S_OK);
    QelDispRef running = QelDispRef::attach(d);
    running.call(NotesId::Initialize, {QelArg::text("")});
    EXPECT_EQ(running.text(NotesId::KeyFirst), "Sim User");
    NotesSim::RevokeActive("Lotus.NotesSession");
    // After RevokeActive, no running object is found under that name.
    EXPECT_EQ(QelAuto_getActive("Lotus.NotesSession", &d), QEL_MK_E_UNAVAILABLE);
}

struct NotesFile : ::testing::Test {
    fs::path dir;
    std::string path;
    void SetUp() override {
        // mkdtemp fills in the X characters in place, and each test gets its own directory and
        // store file.
        char tmpl[] = "/tmp/notessimXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = (dir / "notes.db").string();
        QelAuto_init();
    }
    void TearDown() override {
        QelAuto_uninit();
        fs::remove_all(dir);
    }
    std::pair<int, std::string> pimstore(const std::string &args) {
        // PIMSTORE names the tool, and --notes points it at this test's store file.
        std::string cmd = std::string(PIMSTORE) + " --notes " + path + " " + args;
        FILE *p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        // pclose gives the tool's exit status, 0 on success.
        int rc = pclose(p);
        return {rc, out};
    }
};

TEST_F(NotesFile, EverySaveAndRemoveIsWrittenThroughAndPimstoreEditsByItemNames) {
    // The new UNID is the first line of output. A "#" value comes back through Get as a decimal
    // string, so atof is used to compare it below.
    auto added = pimstore("add 0 Form=Person FirstName=J\xc3\xa9r\xc3\xb4me Birthday#=25569.25");
    ASSERT_EQ(added.first, 0);
    std::string id = added.second.substr(0, added.second.find('\n'));
    EXPECT_EQ(pimstore("get " + id + " firstname").second, "J\xc3\xa9r\xc3\xb4me\n");
    // Book 0 exists already, so the new book gets index 1.
    EXPECT_EQ(pimstore("addbook other 0").second, "1\n");
    std::string task = pimstore("add mail Form=Task Subject=Call").second;
    // Strips the trailing newline from the UNID.
    task.pop_back();
    // A list line holds the UNID, form, database and Subject, separated by tabs.
    EXPECT_NE(pimstore("list").second.find(task + "\tTask\tmail\tCall"), std::string::npos);
    EXPECT_EQ(pimstore("set " + id + " LastName=Lee").first, 0);

    // Everything pimstore wrote must be visible to a server that opens the same file.
    NotesSim *sim = NotesSim::Open(path);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->Documents(0), std::vector<std::string>{id});
    EXPECT_EQ(sim->Documents(NotesSim::MAIL), std::vector<std::string>{task});
    EXPECT_EQ(atof(sim->Get(id, "Birthday").c_str()), 25569.25);
    EXPECT_EQ(sim->Get(id, "LastName"), "Lee");
    {
        QelDisp *d = nullptr;
        ASSERT_EQ(sim->CreateSession(&d), QEL_S_OK);
        QelDispRef s = QelDispRef::attach(d);
        s.call(NotesId::Initialize, {QelArg::text("")});
        QelDispRef mail = s.object(NotesId::GetDbDirectory, QELDISP_METHOD, {QelArg::text("")})
                              .object(NotesId::OpenMailDatabase, QELDISP_METHOD);
        // This Remove goes to the file at once, and pimstore reads the result after the server is
        // released.
        mail.object(NotesId::GetDocumentByUNID, QELDISP_METHOD, {QelArg::text(task)})
            .call(NotesId::Remove, {QelArg::boolean(true)});
    }
    sim->Release();
    // A deletion stub is not listed, and get on it exits with a nonzero status.
    EXPECT_EQ(pimstore("list mail").second, ""); // the stub is not listed
    EXPECT_NE(pimstore("get " + task + " Subject").first, 0);
    sim = NotesSim::Open(path);
    EXPECT_EQ(sim->State(task), 0);
    // The book added by pimstore is still in the file: the default book plus "other".
    EXPECT_EQ(sim->AddressBookCount(), 2);
    sim->Release();
}

TEST_F(NotesFile, TheServerLibraryServesBothClassNamesThroughTheRegistryFile) {
    std::string ini = (dir / "automation.ini").string();
    FILE *f = fopen(ini.c_str(), "w");
    // Both class names map to the same server library and the same store file.
    for (const char *cls : {"Lotus.NotesSession", "Notes.NotesSession"})
        fprintf(f, "[%s]\nServer=%s/libNotesSim.so\nStore=%s\n", cls, QEL_BIN_DIR, path.c_str());
    fclose(f);
    // The automation layer finds the registrations through this variable.
    setenv("QEL_AUTOMATION", ini.c_str(), 1);
    for (const char *cls : {"Lotus.NotesSession", "Notes.NotesSession"}) {
        EXPECT_EQ(QelAuto_isRegistered(cls), 1);
        QelDisp *d = nullptr;
        ASSERT_EQ(QelAuto_create(cls, &d), QEL_S_OK) << cls;
        QelDispRef s = QelDispRef::attach(d);
        s.call(NotesId::Initialize, {QelArg::text("")});
        QelVariant v = s.invoke(NotesId::AddressBooks, QELDISP_GET);
        QelVariant *b = QelVariant_arrayItem(&v, 1);
        ASSERT_NE(b, nullptr);
        // The addRef lets the book handle outlive the cleared array.
        QelDispRef book = (b->disp->addRef(b->disp), QelDispRef::attach(b->disp));
        QelVariant_clear(&v);
        book.call(NotesId::Open);
        QelDispRef doc = book.object(NotesId::CreateDocument, QELDISP_METHOD);
        doc.call(NotesId::ReplaceItemValue, {QelArg::text("Form"), QelArg::text("Person")});
        doc.call(NotesId::Save, {QelArg::boolean(true), QelArg::boolean(false), QelArg::boolean(false)});
    }
    // Unset so later tests do not see this registry file.
    unsetenv("QEL_AUTOMATION");
    NotesSim *sim = NotesSim::Open(path);
    ASSERT_NE(sim, nullptr);
    // One Person document per class name landed in the same file, which shows both names share one
    // store.
    EXPECT_EQ(sim->Documents(0).size(), 2u);
    sim->Release();
}

} // namespace
