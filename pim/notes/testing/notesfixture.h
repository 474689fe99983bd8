// The Notes connector tests' common ground: a simulated Notes registered
// in-process, a host folder for the change-log database, items in memory
// buffers, and documents made through the simulator's own calls.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/membuf.h"
#include "base/qelsys.h"
#include "base/stdout.h"
#include "base/strbuf.h"
#include "pim/common/dbutil.h"
#include "platform/qelautodrv.h"
#include "sim/pim/notessim.h"

namespace notestest {

constexpr double kNoon = 38113.5; // 2004-05-06 12:00:00

// An in-memory file that owns its MemBuf. Copying is deleted because the destructor frees `af`.
struct Buf {
    AbsFile *af = MemBuf_new(1024, 256);
    Buf() = default;
    explicit Buf(const std::string &t) { set(t); }
    ~Buf() { MemBuf_delete(af); }
    Buf(const Buf &) = delete;
    Buf &operator=(const Buf &) = delete;
    std::string s() const { return std::string(MemBuf_buf(af), (size_t)MemBuf_len(af)); }
    // Clears, writes, then rewinds, so a reader of the buffer starts at the first byte. The
    // written text replaces any earlier contents.
    void set(const std::string &t) {
        MemBuf_clear(af);
        AbsFile_write(af, t.data(), (int)t.size());
        AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    }
};

// An owned string buffer for output parameters; s() copies its current contents.
struct Str {
    StrBuf *sb = StrBuf_new(64);
    ~Str() { StrBuf_delete(sb); }
    std::string s() const { return StrBuf_buf(sb); }
};

// These wrap a body in vCard 2.1 or vCalendar 1.0 markers with CRLF line ends; the body must bring
// its own CRLFs.
inline std::string vcard(const std::string &body) { return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + body + "END:VCARD\r\n"; }
inline std::string vcal(const std::string &body) {
    return "BEGIN:VCALENDAR\r\nVERSION:1.0\r\n" + body + "END:VCALENDAR\r\n";
}

// A host folder with its Database, Notes simulated in-process under both names.
struct NotesHost : ::testing::Test {
    std::filesystem::path home;
    NotesSim *sim = nullptr;
    void SetUp() override {
        // Each test gets its own temp folder, which serves as both run folder and exe folder, so
        // the plug database lives there and is removed in TearDown.
        char tmpl[] = "/tmp/notestestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        setenv("QEL_RUN_DIR", tmpl, 1);
        SetExeDirOverride(home.string());
        QelSys_setExeDir(home.c_str()); // a loaded connector's own copy of the helpers follows this one
        setenv("QEL_AUTOMATION", (home / "automation.ini").c_str(), 1); // no file: nothing registered there
        sim = NotesSim::Open("");
        ASSERT_NE(sim, nullptr);
        sim->SetClock(kNoon);
        // Registered under both session names before QelAuto_init, so whichever name the connector
        // asks for finds the simulator.
        sim->RegisterInProcess("Lotus.NotesSession");
        sim->RegisterInProcess("Notes.NotesSession");
        QelAuto_init();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: automation first, then the registrations, the simulator,
        // the environment and the folder.
        QelAuto_uninit();
        NotesSim::RevokeInProcess("Lotus.NotesSession");
        NotesSim::RevokeInProcess("Notes.NotesSession");
        NotesSim::RevokeActive("Lotus.NotesSession");
        QelAuto_setRegisterHook(nullptr, nullptr);
        if (sim) sim->Release();
        unsetenv("QEL_AUTOMATION");
        SetExeDirOverride("");
        QelSys_setExeDir(nullptr);
        std::filesystem::remove_all(home);
    }
    std::string person(const NotesSim::Items &more) {
        // Form and Type "Person" come first, and the caller's items are appended after them. The
        // document is added to address book 0.
        NotesSim::Items items = {{"Form", NotesSim::Value::Text("Person")}, {"Type", NotesSim::Value::Text("Person")}};
        items.insert(items.end(), more.begin(), more.end());
        return sim->AddDocument(0, items);
    }
    // A session's document by id, opened as the connectors open it.
    QelDispRef document(const std::string &unid, int db = 0) {
        QelDisp *d = nullptr;
        EXPECT_EQ(sim->CreateSession(&d), QEL_S_OK);
        QelDispRef s = QelDispRef::attach(d);
        s.call(NotesId::Initialize, {QelArg::text("")});
        QelDispRef database;
        // The mail database is reached through the directory's OpenMailDatabase, and an address
        // book through the AddressBooks array at index 1 + db.
        if (db == NotesSim::MAIL) {
            database = s.object(NotesId::GetDbDirectory, QELDISP_METHOD, {QelArg::text("")})
                           .object(NotesId::OpenMailDatabase, QELDISP_METHOD);
        } else {
            QelVariant v = s.invoke(NotesId::AddressBooks, QELDISP_GET);
            QelVariant *e = QelVariant_arrayItem(&v, 1 + db);
            // The extra reference keeps the database alive after QelVariant_clear releases the
            // array's own reference.
            e->disp->addRef(e->disp);
            database = QelDispRef::attach(e->disp);
            QelVariant_clear(&v);
            database.call(NotesId::Open);
        }
        // An empty id creates a new document instead of looking one up.
        if (unid.empty()) return database.object(NotesId::CreateDocument, QELDISP_METHOD);
        return database.object(NotesId::GetDocumentByUNID, QELDISP_METHOD, {QelArg::text(unid)});
    }
};

} // namespace notestest
