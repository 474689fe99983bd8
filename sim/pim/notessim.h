// NotesSim: a simulated groupware automation server ("Lotus.NotesSession",
// "Notes.NotesSession") with a session, its address books and one mail
// database holding documents of named items, kept in memory or in an SQLite
// file; tests add faults, read a call log and drive the clock. Stands on the
// automation stand-in's ABI and the database layer.
//
// File schema (one file is one user's data; written through at each Save,
// Remove and fixture change, one transaction each):
//   Meta      (Key TEXT PRIMARY KEY, Value TEXT)   NextId, the session texts by id
//   Databases (Ord INTEGER PRIMARY KEY, Mail INTEGER, DbKey TEXT, Flag INTEGER)
//   Documents (Unid TEXT PRIMARY KEY, Db INTEGER, Ord INTEGER, LastMod TEXT, Deleted INTEGER)
//   Items     (Unid TEXT, Name TEXT, Pos INTEGER, Type INTEGER, Value TEXT, PRIMARY KEY (Unid, Name, Pos))
// Item names are kept as first written and found without regard to case;
// Type is the variant type (8 text, 7 date as "%.10f" days, 3 number).
#pragma once
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "pim/notes/notesids.h"
#include "platform/qelauto.h"
#include "sim/pim/simcore.h"

// Object classes of the call log; members are told apart by (class, id).
enum {
    NSSIM_SESSION = 0,
    NSSIM_DBDIRECTORY = 1,
    NSSIM_DATABASE = 2,
    NSSIM_COLLECTION = 3,
    NSSIM_DOCUMENT = 4,
    NSSIM_ITEM = 5
};

// What a lookup of an unknown or purged document reports (the server's "not found").
#define NSSIM_E_NOTFOUND NOTES_E_NOTFOUND
// The selection formulas the server understands.
#define NSSIM_FORMULA_PERSON "Form = \"Person\""
#define NSSIM_FORMULA_CALENDAR "Form = \"Appointment\" | Form = \"Task\""

class NotesSim : public PimSim {
public:
    // One item value: text, a date (days since 1899-12-30) or a number.
    struct Value {
        int vt = QELVT_TEXT;
        std::string text;
        double num = 0;
        static Value Text(const std::string &s) { return Value{QELVT_TEXT, s, 0}; }
        static Value Date(double d) { return Value{QELVT_DATE, "", d}; }
        static Value Number(int32_t n) { return Value{QELVT_I4, "", (double)n}; }
    };
    using Items = std::vector<std::pair<std::string, Value>>;
    enum { MAIL = -1 }; // the mail database where a database index is asked for

    // The server of that file (one per file per process), or a new one in
    // memory for an empty path: one address book flagged, key "names", and the
    // mail database, key "mail". NULL when the file cannot be opened. The
    // caller owns one reference.
    static NotesSim *Open(const std::string &path);

    // A new session object (fails as FailCreate says).
    QelHr CreateSession(QelDisp **out) { return Create(out); }
    // Announces a running session under progId; RevokeActive takes it back.
    void RegisterActive(const char *progId);
    static void RevokeActive(const char *progId);

    // ---- session and databases ----
    // The texts 0x60020005, 0x6002000e, 0x60020006; fail makes their get fail.
    void SetSessionText(int32_t id, const std::string &text);
    void FailSessionText(int32_t id, bool fail);
    // Address books in AddressBooks order; the index of the new one.
    int AddAddressBook(const std::string &dbKey, bool flagged);
    int AddressBookCount() const;
    void SetAddressBook(int db, const std::string &dbKey, bool flagged);
    void SetMailKey(const std::string &dbKey);
    // 0x6002001d of that database fails while set.
    void FailDbKey(int db, bool fail);
    // The lower bound of the AddressBooks array (default 1).
    void SetAddressBooksLbound(int32_t lbound);

    // ---- documents ----
    // A saved document in database db (MAIL for the mail database); its UNID.
    std::string AddDocument(int db, const Items &items);
    // Replaces items of a live document and saves it; false for an unknown one.
    bool SetItems(const std::string &unid, const Items &items);
    // Deletes a document as Remove does: a stub stays (IsDeleted true), or,
    // with purge, nothing does.
    bool DeleteDocument(const std::string &unid, bool purge = false);
    // The live documents of a database, in creation order.
    std::vector<std::string> Documents(int db) const;
    // An item's first value as text (dates as "%.10f"); "" when missing.
    std::string Get(const std::string &unid, const std::string &name) const;
    bool HasItem(const std::string &unid, const std::string &name) const;
    // 1 live, 0 a deletion stub, -1 unknown or purged.
    int State(const std::string &unid) const;
    double LastModified(const std::string &unid) const;

    // ---- server behaviour chosen by the test ----
    // GetDocumentByUNID of an unknown or purged id: NSSIM_E_NOTFOUND (the
    // default), or an empty dispatch.
    void SetUnknownGivesEmpty(bool empty);
    // Search results include deletion stubs.
    void SetSearchStubs(bool stubs);
    // The next Remove answers false and removes nothing.
    void RefuseNextRemove();

    // The clock (PimSim's) stamps LastModified at every Save; FailCreate
    // fails the next session creation.

    struct Impl;
    Impl *impl() const { return d_; }

private:
    explicit NotesSim(Impl *d);
    QelDisp *NewTop() override;
    Impl *d_;
};

// The server library (bin/libNotesSim.so) exports QELAUTO_SERVER_ENTRY from
// notessrv.cpp: a session over the store file named by the registration.
