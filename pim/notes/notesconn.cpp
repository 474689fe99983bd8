// The groupware side of both Notes connectors: obtains a session (running,
// created, or created again after registering the automation library),
// chooses the address book or the mail database, searches, creates and finds
// documents, and names the database and the session. The manage connector's
// build (NOTESCONN_MANAGE) drops the keys and Count and adds Reopen. Stands
// on the automation driver, the automation registry and the text digest.
#include "pim/notes/notesconn.h"

#include <string.h>

#include "base/qelerr.h"
#include "base/stdout.h"
#include "pim/common/md5hex.h"

namespace {

// The class that is asked for as a running session and for creation. The executable's path for
// registration is looked up under kInstalledProgId instead.
const char *const kProgId = "Lotus.NotesSession";
const char *const kInstalledProgId = "Notes.NotesSession";

// The search formula for each connection kind. SetType copies the matching formula into formula_,
// and an empty formula_ is what marks an unknown kind for Connect.
struct KindRow {
    int kind;
    const char *formula;
} const kKinds[] = {
    {NOTES_KIND_CONTACTS, "Form = \"Person\""},
    {NOTES_KIND_CALENDAR, "Form = \"Appointment\" | Form = \"Task\""},
};

// Which documents a connection of each kind may create, and their form.
struct DocRow {
    // CreateDocument uses the row whose connKind and docKind both match. form is written as both
    // the Form and the Type item.
    int connKind, docKind;
    const char *form;
} const kDocs[] = {
    {NOTES_KIND_CONTACTS, NOTES_DOC_PERSON, "Person"},
    {NOTES_KIND_CALENDAR, NOTES_DOC_APPOINTMENT, "Appointment"},
    {NOTES_KIND_CALENDAR, NOTES_DOC_TASK, "Task"},
};

// Tries three ways in order: a running session, a new creation, and a creation after
// RegisterNotesServer has run the registration command. Each reference obtained is handed to
// attach, so the result owns it. An empty reference means none of the three gave a session.
QelDispRef obtainSession() {
    QelDisp *d = nullptr;
    if (!QEL_FAILED(QelAuto_getActive(kProgId, &d)) && d) return QelDispRef::attach(d);
    if (!QEL_FAILED(QelAuto_create(kProgId, &d)) && d) return QelDispRef::attach(d);
    RegisterNotesServer();
    if (!QEL_FAILED(QelAuto_create(kProgId, &d)) && d) return QelDispRef::attach(d);
    return QelDispRef();
}

} // namespace

// Connect is tried only for a known kind. An unknown kind leaves the object unconnected, but a
// later SetType and Connect can still connect it.
NotesConnection::NotesConnection(int kind) {
    if (SetType(kind) == 0) Connect();
}

// Disconnect runs only while a database is held. Otherwise session_ is released by the member
// destructors alone.
NotesConnection::~NotesConnection() {
    if (IsConnected()) Disconnect();
}

int NotesConnection::SetType(int kind) {
    // An unknown kind keeps formula_ empty, so calling again with it falls through and returns
    // ERR_NOTIMPL each time.
    if (kind == kind_ && !formula_.empty()) return 0;
    // The kind is stored even when unknown. Kind() then reports it, and CreateDocument finds no
    // row for it.
    kind_ = kind;
    for (const KindRow &k : kKinds)
        if (k.kind == kind) {
            formula_ = k.formula;
            return 0;
        }
    formula_.clear();
    return ERR_NOTIMPL;
}

// For contacts, walks the session's AddressBooks array from its lower bound and opens the first
// book whose IsAddressBook is true. If no book is flagged, database_ is left as it was and nothing
// is thrown. For other kinds, the database directory for the server named "" opens the mail
// database. Automation failures are thrown as QelAutoError, and Connect catches them.
void NotesConnection::chooseDatabase() {
    if (kind_ == NOTES_KIND_CONTACTS) {
        QelVariant books = session_.invoke(NotesId::AddressBooks, QELDISP_GET);
        if (books.vt == QELVT_ARRAY && books.array) {
            for (int32_t i = 0; i < books.array->count; ++i) {
                QelVariant *e = QelVariant_arrayItem(&books, books.array->lbound + i);
                if (!e || e->vt != QELVT_DISPATCH || !e->disp) continue;
                // The array element keeps its own reference, which QelVariant_clear releases.
                // addRef gives db a reference of its own to hand to attach.
                e->disp->addRef(e->disp);
                QelDispRef db = QelDispRef::attach(e->disp);
                bool flagged;
                try {
                    flagged = db.getBool(NotesId::IsAddressBook);
                } catch (...) {
                    QelVariant_clear(&books);
                    throw;
                }
                if (!flagged) continue;
                // db holds its own reference, so clearing the array before Open leaves the chosen
                // book usable.
                QelVariant_clear(&books);
                db.call(NotesId::Open);
                database_ = db;
                return;
            }
        }
        QelVariant_clear(&books);
        return;
    }
    QelDispRef dir = session_.object(NotesId::GetDbDirectory, QELDISP_METHOD, {QelArg::text("")});
    if (!dir) throw QelAutoError{QEL_E_POINTER};
    database_ = dir.object(NotesId::OpenMailDatabase, QELDISP_METHOD);
}

int NotesConnection::Connect() {
    if (IsConnected()) return 0;
    if (formula_.empty()) return ERR_NOTIMPL;
    // A session kept from an earlier attempt is reused. The catch below resets it, so a retry
    // obtains a new one.
    if (!session_) {
        session_ = obtainSession();
        if (!session_) {
            Stdout_printf("Notes: no session\n");
            return 0; // nothing to call: not connected
        }
    }
    try {
        session_.call(NotesId::Initialize, {QelArg::text("")});
        chooseDatabase();
    } catch (const QelAutoError &e) {
        Stdout_printf("Notes: connect failed (0x%08x)\n", (unsigned)e.hr);
        database_.reset();
        session_.reset();
        return ERR_SYSTEM;
    }
    return 0;
}

// The search collection is released first. Errors from Recycle are ignored so that the references
// are always released afterwards.
void NotesConnection::Disconnect() {
    collection_.reset();
    if (database_) {
        try {
            QelVariant r = database_.invoke(NotesId::Recycle, QELDISP_METHOD);
            QelVariant_clear(&r);
        } catch (const QelAutoError &) {}
    }
    database_.reset();
    session_.reset();
}

#ifndef NOTESCONN_MANAGE
// Read once and cached. A failed read leaves the cache empty, so the next call reads again.
std::string NotesConnection::DatabaseKey() {
    if (databaseKey_.empty() && database_) {
        try {
            databaseKey_ = database_.text(NotesId::DbKey);
        } catch (const QelAutoError &) { databaseKey_.clear(); }
    }
    return databaseKey_;
}

// The two key texts are joined with no separator before hashing. Unlike DatabaseKey, the "Domino"
// fallback is cached too, so a failed read is not tried again.
std::string NotesConnection::SessionKey() {
    if (sessionKey_.empty()) {
        try {
            if (!session_) throw QelAutoError{QEL_E_POINTER};
            std::string joined = session_.text(NotesId::KeyFirst) + session_.text(NotesId::KeySecond);
            sessionKey_ = Md5ToHex(joined.data(), joined.size());
        } catch (const QelAutoError &) { sessionKey_.clear(); }
        if (sessionKey_.empty()) sessionKey_ = "Domino";
    }
    return sessionKey_;
}

// Uses the last search's collection. Any automation failure, including one thrown by Search, gives
// -1.
int NotesConnection::Count() {
    try {
        if (!collection_) Search();
        return collection_.getLong(NotesId::Count);
    } catch (const QelAutoError &) { return -1; }
}
#else
// While connected, the database is chosen again from the session. When a collection is held, it
// and the database are released first. When not connected, a full Connect is tried instead.
// Automation errors are swallowed, and the result comes only from IsConnected.
bool NotesConnection::Reopen() {
    try {
        if (IsConnected()) {
            if (collection_) {
                collection_.reset();
                database_.reset();
            }
            chooseDatabase();
        } else {
            Connect();
        }
    } catch (const QelAutoError &) {}
    return IsConnected();
}
#endif

QelDispRef NotesConnection::Search() {
    // Released before anything can throw, so a failed search leaves no collection and Count
    // searches again the next time.
    collection_.reset();
    if (!database_) throw QelAutoError{QEL_E_POINTER};
    QelArg noDate; // no date-time object: no date limit
    collection_ = database_.object(NotesId::Search, QELDISP_METHOD, {QelArg::text(formula_), noDate, QelArg(0)});
    if (!collection_) throw QelAutoError{QEL_E_POINTER};
    return collection_;
}

// A document kind not paired with the connection's kind, or a missing database, gives an empty
// reference without any automation call. For the calendar kind, From takes the session's user name
// before the form is written.
QelDispRef NotesConnection::CreateDocument(int docKind) {
    const DocRow *row = nullptr;
    for (const DocRow &d : kDocs)
        if (d.connKind == kind_ && d.docKind == docKind) row = &d;
    if (!row || !database_) return QelDispRef();
    QelDispRef doc = database_.object(NotesId::CreateDocument, QELDISP_METHOD);
    if (!doc) throw QelAutoError{QEL_E_POINTER};
    if (kind_ == NOTES_KIND_CALENDAR)
        doc.call(NotesId::ReplaceItemValue, {QelArg::text("From"), QelArg::text(session_.text(NotesId::UserName))});
    doc.call(NotesId::ReplaceItemValue, {QelArg::text("Form"), QelArg::text(row->form)});
    doc.call(NotesId::ReplaceItemValue, {QelArg::text("Type"), QelArg::text(row->form)});
    // Not saved here: the conversion's one Save stores the form with the
    // values. Saved empty first, a host killed before the values went in
    // would leave Notes a blank Person for the next run to take as a contact.
    return doc;
}

// Only the not-found code becomes an empty reference. Any other failure is passed on, and an empty
// answer from the server is returned as it came.
QelDispRef NotesConnection::DocumentById(const std::string &unid) {
    if (!database_) throw QelAutoError{QEL_E_POINTER};
    try {
        return database_.object(NotesId::GetDocumentByUNID, QELDISP_METHOD, {QelArg::text(unid)});
    } catch (const QelAutoError &e) {
        if (e.hr == NOTES_E_NOTFOUND) return QelDispRef();
        throw;
    }
}

std::string NotesRegisterCommand(const std::string &localServer32) {
    std::string path = localServer32;
    if (path.size() >= 2 && path.front() == '"') { // a registered path is often quoted
        size_t end = path.find('"', 1);
        if (end != std::string::npos) path = path.substr(1, end - 1);
    }
    // The path goes into a command line: a quote would end the argument early.
    if (path.empty() || path.find('"') != std::string::npos) return "";
    // Control characters such as CR and LF are refused as well, because they could split the
    // command.
    for (char c : path)
        if ((unsigned char)c < 0x20) return "";
    // Everything after the last backslash, the program name and any arguments, is dropped. A path
    // with no backslash leaves the library name alone.
    size_t cut = path.rfind('\\');
    std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    return "regsvr32 /s \"" + folder + "nlsxbe.dll\"";
}

// A missing class entry, or a path that NotesRegisterCommand refuses, gives ERR_SYSTEM without
// running anything. The registration's own result is not checked, so 0 only means that a command
// was run.
int RegisterNotesServer() {
    char path[4096];
    if (QelAuto_classValue(kInstalledProgId, "LocalServer32", path, sizeof path) < 0) return ERR_SYSTEM;
    std::string cmd = NotesRegisterCommand(path);
    if (cmd.empty()) return ERR_SYSTEM;
    Stdout_printf("Notes: %s\n", cmd.c_str());
    QelAuto_runRegister(cmd.c_str()); // waits until the command ends; its outcome shows at the next creation
    return 0;
}

// GetItemValue has to answer with an array, otherwise a type mismatch is thrown. v is cleared on
// every path, and out is a copy that the caller must clear.
QelVariant NotesFirstValue(const QelDispRef &doc, const std::string &name) {
    QelVariant v = doc.invoke(NotesId::GetItemValue, QELDISP_METHOD, {QelArg::text(name)});
    if (v.vt != QELVT_ARRAY || !v.array) {
        QelVariant_clear(&v);
        throw QelAutoError{QEL_DISP_E_TYPEMISMATCH};
    }
    QelVariant *e = QelVariant_arrayItem(&v, v.array->lbound);
    if (!e) {
        QelVariant_clear(&v);
        throw QelAutoError{NOTES_E_ACCESSDENIED};
    }
    QelVariant out;
    QelVariant_init(&out);
    QelHr hr = QelVariant_copy(&out, e);
    QelVariant_clear(&v);
    if (QEL_FAILED(hr)) throw QelAutoError{hr};
    return out;
}

std::string NotesItemText(const QelDispRef &doc, const std::string &name) {
    QelVariant v = NotesFirstValue(doc, name);
    // The UTF-8 text is converted to the local code page. Any other value type gives "".
    std::string s = v.vt == QELVT_TEXT ? qelauto::utf8ToLocal(v.text) : std::string();
    QelVariant_clear(&v);
    return s;
}

bool NotesIsDeleted(const QelDispRef &doc) { return doc.getBool(NotesId::IsDeleted); }

void NotesSave(const QelDispRef &doc) {
    doc.call(NotesId::Save, {QelArg::boolean(true), QelArg::boolean(false), QelArg::boolean(false)});
}

// Names are compared exactly and with case. Any automation failure, including one from an empty
// reference, gives -1.
int DetectForm(const QelDispRef &doc) {
    struct Form {
        const char *name;
        int kind;
    } const forms[] = {{"Person", NOTES_DOC_PERSON}, {"Task", NOTES_DOC_TASK}, {"Appointment", NOTES_DOC_APPOINTMENT}};
    try {
        std::string f = NotesItemText(doc, "Form");
        for (const Form &x : forms)
            if (f == x.name) return x.kind;
    } catch (const QelAutoError &) {}
    return -1;
}
