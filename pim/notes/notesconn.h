// The groupware side of both Notes connectors: obtains a session (running,
// created, or created again after registering the automation library),
// chooses the address book or the mail database, searches, creates and finds
// documents, and names the database and the session. The manage connector's
// build (NOTESCONN_MANAGE) drops the keys and Count and adds Reopen. Stands
// on the automation driver, the automation registry and the text digest.
#pragma once
#include <string>

#include "pim/notes/notesids.h"
#include "platform/qelautodrv.h"

// Connection kinds and document kinds.
enum { NOTES_KIND_CONTACTS = 1, NOTES_KIND_CALENDAR = 2 };
enum { NOTES_DOC_PERSON = 1, NOTES_DOC_APPOINTMENT = 3, NOTES_DOC_TASK = 4 };

// Reading outside an array's bounds.
#define NOTES_E_ACCESSDENIED ((QelHr)0x80070005u)

class NotesConnection {
public:
    // SetType, then Connect when the kind is known; IsConnected tells the outcome.
    explicit NotesConnection(int kind);
    ~NotesConnection();
    NotesConnection(const NotesConnection &) = delete;
    NotesConnection &operator=(const NotesConnection &) = delete;

    // 0, or -95 for a kind other than 1 and 2 (stored all the same).
    int SetType(int kind);
    // 0 connected, or not when no session could be had or no address book
    // is marked; -95 another kind; -51 a failed automation call.
    int Connect();
    void Disconnect();
    bool IsConnected() const { return (bool)database_; }
    int Kind() const { return kind_; }
    const QelDispRef &Session() const { return session_; }

#ifndef NOTESCONN_MANAGE
    // The database's key text, "" when it cannot be read (tried again next time).
    std::string DatabaseKey();
    // MD5 hex of the session's two key texts, "Domino" when they cannot be read.
    std::string SessionKey();
    // Documents of the last search (searching first when none); -1 on failure.
    int Count();
#else
    // Chooses the database again (documents added or removed meanwhile are
    // seen); whether connected afterwards.
    bool Reopen();
#endif

    // These throw QelAutoError.
    // All documents of the kind; the collection is kept until the next search.
    QelDispRef Search();
    // A new document with its form written, not yet saved (the caller's Save
    // stores it whole); empty when the document kind does not belong to the
    // connection's kind.
    QelDispRef CreateDocument(int docKind);
    // The document of that id; empty when the server has none (its
    // not-found code or an empty answer).
    QelDispRef DocumentById(const std::string &unid);

private:
    void chooseDatabase();
    int kind_ = -1;
    std::string formula_;
    QelDispRef session_, database_, collection_;
#ifndef NOTESCONN_MANAGE
    std::string databaseKey_, sessionKey_;
#endif
};

// The registration command for the program registered as the server's
// executable (a LocalServer32 path): regsvr32 /s with the quoted library in
// that program's folder; "" when the path is empty or holds a quote.
std::string NotesRegisterCommand(const std::string &localServer32);
// Registers the automation library: the command for the registered path,
// run through the automation stand-in's registration hook (waiting for it).
// 0, or -51 when no command can be formed.
int RegisterNotesServer();

// The document's kind by its "Form" item (1, 3, 4), -1 for any other or a failure.
int DetectForm(const QelDispRef &doc);
// The first value of an item (at the array's lower bound); throws
// QelAutoError (access denied for an empty array).
QelVariant NotesFirstValue(const QelDispRef &doc, const std::string &name);
// The first value as local-code-page text; "" for a value that is no text.
std::string NotesItemText(const QelDispRef &doc, const std::string &name);
// True for a document that IsDeleted; throws QelAutoError.
bool NotesIsDeleted(const QelDispRef &doc);
// Saves the document as the connectors always do (force, no response, not read).
void NotesSave(const QelDispRef &doc);
