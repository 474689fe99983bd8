/*
 * Checks NotesConnection and its helpers against the simulated Notes server that the NotesHost
 * fixture provides as sim. Each test sets up the simulation, such as address book flags, failing
 * calls, session texts or registration, then builds connections and checks what they report and
 * which calls the simulation recorded. The cases cover forming the registration command, choosing
 * the address book, checking kinds and creating documents, cached keys, recovery after failed
 * calls, the three ways a session is obtained, and reading a document's form.
 */
#include "pim/notes/notesconn.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include "base/qelerr.h"
#include "pim/common/md5hex.h"
#include "pim/notes/testing/notesfixture.h"

namespace {

using namespace notestest;
using V = NotesSim::Value;

// In the second case the path is not quoted, so its argument stays in the path, but only the text
// up to the last backslash is used, which keeps "Notes 6" inside the quotes. In the fourth case
// there is no backslash, so the library name stands alone.
TEST(NotesRegisterCommand, FormedFromTheRegisteredProgramsFolder) {
    struct Case {
        const char *path, *command;
    } cases[] = {
        {"C:\\Notes\\notes.exe", "regsvr32 /s \"C:\\Notes\\nlsxbe.dll\""},
        {"D:\\Lotus\\Notes 6\\nlnotes.exe /automation", "regsvr32 /s \"D:\\Lotus\\Notes 6\\nlsxbe.dll\""},
        {"\"C:\\Program Files\\Notes\\notes.exe\" /a", "regsvr32 /s \"C:\\Program Files\\Notes\\nlsxbe.dll\""},
        {"notes.exe", "regsvr32 /s \"nlsxbe.dll\""},
        {"", ""},
        // A quote or a control character would change the command's arguments.
        {"C:\\a\" /u \"b\\notes.exe", ""},
        {"C:\\Notes\\notes.exe\r\nx", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(NotesRegisterCommand(c.path), c.command) << c.path;
}

// Gives TEST_F a name of its own over the NotesHost fixture.
struct Conn : NotesHost {};

// Two books are added so that all three indices can be flagged in each case. The first flagged
// book in array order is the one chosen: flags {false, true, false} give key "b1".
TEST_F(Conn, TheFirstFlaggedAddressBookIsOpenedAndChosen) {
    struct Case {
        const char *what;
        bool flags[3];
        const char *key; // nullptr: not connected
    } cases[] = {
        {"the second of two flagged", {false, true, false}, "b1"},
        {"the first flagged of two", {true, true, false}, "b0"},
        {"none flagged", {false, false, false}, nullptr},
    };
    sim->AddAddressBook("b1", false);
    sim->AddAddressBook("b2", false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i) sim->SetAddressBook(i, "b" + std::to_string(i), c.flags[i]);
        // Cleared for each case, so the counts below cover only this connection: exactly one Open
        // and one Initialize.
        sim->ClearCalls();
        NotesConnection conn(NOTES_KIND_CONTACTS);
        EXPECT_EQ(conn.IsConnected(), c.key != nullptr);
        if (!c.key) continue;
        EXPECT_EQ(conn.DatabaseKey(), c.key);
        EXPECT_EQ(sim->CountCalls(NSSIM_DATABASE, NotesId::Open, QELDISP_METHOD), 1);
        EXPECT_EQ(sim->CountCalls(NSSIM_SESSION, NotesId::Initialize, QELDISP_METHOD), 1);
    }
    // The array is walked from its lower bound, whatever it is.
    sim->SetAddressBooksLbound(0);
    sim->SetAddressBook(0, "b0", true);
    NotesConnection zero(NOTES_KIND_CONTACTS);
    EXPECT_EQ(zero.DatabaseKey(), "b0");
}

// Kind 3 is refused by both SetType and Connect. Switching the same object to the calendar kind
// then connects it to the mail database, whose key is "mail". CreateDocument refuses every
// document kind that is not paired with the connection's kind, and the empty document lists show
// that nothing was stored.
TEST_F(Conn, KindsFormulasAndDocumentCreation) {
    NotesConnection bad(3);
    EXPECT_FALSE(bad.IsConnected());
    EXPECT_EQ(bad.SetType(3), ERR_NOTIMPL);
    EXPECT_EQ(bad.Connect(), ERR_NOTIMPL);
    EXPECT_EQ(bad.SetType(NOTES_KIND_CALENDAR), 0);
    EXPECT_EQ(bad.Connect(), 0);
    EXPECT_TRUE(bad.IsConnected());
    EXPECT_EQ(bad.DatabaseKey(), "mail");

    NotesConnection contacts(NOTES_KIND_CONTACTS);
    ASSERT_TRUE(contacts.IsConnected());
    for (int kind : {(int)NOTES_DOC_APPOINTMENT, (int)NOTES_DOC_TASK, 2, -1})
        EXPECT_FALSE(contacts.CreateDocument(kind)) << kind;
    EXPECT_FALSE(bad.CreateDocument(NOTES_DOC_PERSON));
    EXPECT_TRUE(sim->Documents(0).empty());
    EXPECT_TRUE(sim->Documents(NotesSim::MAIL).empty());

    QelDispRef p = contacts.CreateDocument(NOTES_DOC_PERSON);
    ASSERT_TRUE(p);
    std::string pid = p.text(NotesId::UniversalID);
    EXPECT_EQ(sim->State(pid), -1); // nothing stored before the caller's Save
    NotesSave(p);
    EXPECT_EQ(sim->State(pid), 1); // saved with its form
    EXPECT_EQ(sim->Get(pid, "Form"), "Person");
    EXPECT_EQ(sim->Get(pid, "Type"), "Person");
    // This is set before the task is created, because CreateDocument reads UserName into From at
    // creation.
    sim->SetSessionText(NotesId::UserName, "CN=Ann Lee/O=Acme");
    QelDispRef t = bad.CreateDocument(NOTES_DOC_TASK);
    std::string tid = t.text(NotesId::UniversalID);
    EXPECT_TRUE(sim->Documents(NotesSim::MAIL).empty());
    NotesSave(t);
    EXPECT_EQ(sim->Get(tid, "Form"), "Task");
    EXPECT_EQ(sim->Get(tid, "From"), "CN=Ann Lee/O=Acme");
    EXPECT_EQ(sim->Documents(NotesSim::MAIL), std::vector<std::string>{tid});

    // Count searches first; the formula picks the kind's documents.
    sim->AddDocument(NotesSim::MAIL, {{"Form", V::Text("Appointment")}});
    sim->AddDocument(NotesSim::MAIL, {{"Form", V::Text("Memo")}});
    sim->ClearCalls();
    EXPECT_EQ(bad.Count(), 2);
    EXPECT_EQ(sim->CountCalls(NSSIM_DATABASE, NotesId::Search, QELDISP_METHOD), 1);
    EXPECT_EQ(contacts.Count(), 1);

    // Lookups: a known id, and an unknown one however the server answers it.
    EXPECT_TRUE(contacts.DocumentById(pid));
    for (bool empty : {false, true}) {
        sim->SetUnknownGivesEmpty(empty);
        EXPECT_FALSE(contacts.DocumentById("00000000000000000000000000000000"));
    }
    sim->SetUnknownGivesEmpty(false);
    // QEL_E_FAIL is not the not-found code, so DocumentById passes it on instead of returning an
    // empty reference.
    sim->FailCall(NSSIM_DATABASE, NotesId::GetDocumentByUNID, QELDISP_METHOD, 1, QEL_E_FAIL);
    EXPECT_THROW(contacts.DocumentById(pid), QelAutoError); // a real failure stays one
}

// joined is the simulation's two session key texts put together with no separator, which is the
// text SessionKey hashes. The second connection shows the "Domino" fallback and a database key
// that is read again after a failed read.
TEST_F(Conn, KeysAreCachedAndFallBack) {
    NotesConnection conn(NOTES_KIND_CONTACTS);
    ASSERT_TRUE(conn.IsConnected());
    std::string joined = "Sim UserSimServer/Sim";
    EXPECT_EQ(conn.SessionKey(), Md5ToHex(joined.data(), joined.size()));
    sim->SetSessionText(NotesId::KeyFirst, "Other");
    EXPECT_EQ(conn.SessionKey(), Md5ToHex(joined.data(), joined.size())) << "kept for the object's life";

    NotesConnection failing(NOTES_KIND_CONTACTS);
    sim->FailSessionText(NotesId::KeySecond, true);
    EXPECT_EQ(failing.SessionKey(), "Domino");
    sim->FailDbKey(0, true);
    EXPECT_EQ(failing.DatabaseKey(), "");
    sim->FailDbKey(0, false);
    EXPECT_EQ(failing.DatabaseKey(), "names") << "an unread key is tried again";
}

// Initialize fails at construction, and the next Connect obtains a fresh session and succeeds.
// Leaving the block destroys conn, and its Disconnect issues the single Recycle counted after the
// calls were cleared. The calendar connection recovers the same way from a failed
// OpenMailDatabase.
TEST_F(Conn, FailuresReleaseAndDisconnectRecycles) {
    sim->FailCall(NSSIM_SESSION, NotesId::Initialize, QELDISP_METHOD, 1, QEL_E_FAIL);
    {
        NotesConnection conn(NOTES_KIND_CONTACTS);
        EXPECT_FALSE(conn.IsConnected());
        EXPECT_FALSE(conn.Session());
        EXPECT_EQ(conn.Connect(), 0) << "a new session the next time";
        EXPECT_TRUE(conn.IsConnected());
        sim->ClearCalls();
    }
    EXPECT_EQ(sim->CountCalls(NSSIM_DATABASE, NotesId::Recycle, QELDISP_METHOD), 1);
    sim->FailCall(NSSIM_DBDIRECTORY, NotesId::OpenMailDatabase, QELDISP_METHOD, 1, QEL_E_FAIL);
    NotesConnection cal(NOTES_KIND_CALENDAR);
    EXPECT_FALSE(cal.IsConnected());
    EXPECT_EQ(cal.Connect(), 0);
    EXPECT_TRUE(cal.IsConnected());
}

// Record what the registration hook received. When g_hookSim is set, the hook registers the class
// in the simulation, so the creation that follows registration succeeds.
int g_hookCalls = 0;
std::string g_hookCommand;
NotesSim *g_hookSim = nullptr;
int registerHook(void *, const char *command) {
    ++g_hookCalls;
    g_hookCommand = command;
    if (g_hookSim) g_hookSim->RegisterInProcess("Lotus.NotesSession");
    return 0;
}

// The three blocks walk obtainSession's order. With no class and no registered path, there is no
// session and the hook is not called. With the ini file naming the program, the hook runs once and
// the next creation succeeds. With an active session, the hook count stays at 1 even though the
// hook would no longer register anything.
TEST_F(Conn, SessionsRunningCreatedOrCreatedAfterRegistering) {
    NotesSim::RevokeInProcess("Lotus.NotesSession");
    g_hookCalls = 0;
    g_hookSim = nullptr;
    QelAuto_setRegisterHook(registerHook, nullptr);
    {
        // Nothing registered and no path to register from: no session, nothing called.
        sim->ClearCalls();
        NotesConnection none(NOTES_KIND_CONTACTS);
        EXPECT_FALSE(none.IsConnected());
        EXPECT_EQ(none.Connect(), 0);
        EXPECT_TRUE(sim->Calls().empty());
        EXPECT_EQ(g_hookCalls, 0);
        EXPECT_EQ(RegisterNotesServer(), ERR_SYSTEM);
    }
    // The registry file names the program: its folder's library is registered,
    // and the second creation finds the class.
    FILE *f = fopen((home / "automation.ini").c_str(), "w");
    fprintf(f, "[Notes.NotesSession]\nLocalServer32=C:\\Notes\\notes.exe\n");
    fclose(f);
    // From here on, the hook makes the class creatable.
    g_hookSim = sim;
    {
        NotesConnection conn(NOTES_KIND_CONTACTS);
        EXPECT_TRUE(conn.IsConnected());
        EXPECT_EQ(g_hookCalls, 1);
        EXPECT_EQ(g_hookCommand, "regsvr32 /s \"C:\\Notes\\nlsxbe.dll\"");
    }
    // A running session is taken before any creation.
    NotesSim::RevokeInProcess("Lotus.NotesSession");
    g_hookSim = nullptr;
    sim->RegisterActive("Lotus.NotesSession");
    NotesConnection running(NOTES_KIND_CALENDAR);
    EXPECT_TRUE(running.IsConnected());
    EXPECT_EQ(g_hookCalls, 1);
}

// The form names are matched exactly and with case: "person" gives -1. A document without a Form
// item, an empty reference and a failing GetItemValue also give -1.
TEST_F(Conn, DetectFormAndFirstValues) {
    struct Case {
        const char *form;
        int kind;
    } cases[] = {{"Person", 1}, {"Task", 4}, {"Appointment", 3}, {"Memo", -1}, {"", -1}, {"person", -1}};
    for (const Case &c : cases) {
        std::string id = sim->AddDocument(0, {{"Form", V::Text(c.form)}});
        EXPECT_EQ(DetectForm(document(id)), c.kind) << c.form;
    }
    std::string none = sim->AddDocument(0, {{"Subject", V::Text("x")}});
    EXPECT_EQ(DetectForm(document(none)), -1);
    EXPECT_EQ(DetectForm(QelDispRef()), -1);
    // A failing read is no form.
    sim->FailCall(NSSIM_DOCUMENT, NotesId::GetItemValue, QELDISP_METHOD, 1, QEL_E_FAIL);
    EXPECT_EQ(DetectForm(document(none)), -1);
}

} // namespace
