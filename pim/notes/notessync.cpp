// NotesSyncClt: the sync connector that serves the user's Notes contacts
// ("vCard") or appointments and tasks ("vCalendar") to the sync engine as a
// SyncClt, keeping its own change log of them in "Database/plug_db.qdb".
// Stands on the Notes connection and conversions, the change-log store and
// the export template.
#include "pim/notes/notessync.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/strbuf.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
#include "pim/common/changelog.h"
#include "pim/common/dbutil.h"
#include "pim/common/pimexport.h"
#include "pim/common/pimtext.h"
#include "pim/common/syncframe.h"
#include "pim/notes/notesconn.h"
#include "pim/notes/notesconv.h"

PIM_CONNECTOR_EXPORTS(PimSyncItf, PIM_NOTES_SYNC)

namespace {

constexpr uint32_t kMagic = 0x4E534C43; // "NSLC"
const char *const kLog = "NotesSyncPlug:\t";
const int kKeyWidth = 50; // TEXT(50) of the universal ids in the tables

struct TypeRow {
    const char *name;
    int kind;
} const kTypes[] = {{"vCard", NOTES_KIND_CONTACTS}, {"vCalendar", NOTES_KIND_CALENDAR}};

int kindOf(const char *name) {
    for (const TypeRow &t : kTypes)
        if (name && !strcasecmp(name, t.name)) return t.kind;
    return -1;
}

struct Client : PimSyncFrame {
    Client() : PimSyncFrame(kMagic) {}
    std::unique_ptr<NotesConnection> conn;
    int kind = -1;
    QelDispRef listDocument, listCollection;
};

Client *client(SyncClt *c) { return PimSyncFrame::of<Client>(c, kMagic); }
const auto setText = PimSync_setText;

int doClose(Client &cl) {
    Stdout_printf("%sClose...\n", kLog);
    if (!cl.conn) return 0;
    cl.listDocument.reset();
    cl.listCollection.reset();
    cl.closeLog();
    cl.conn.reset();
    cl.hasFields = false;
    return 0;
}

// What the change log keeps of a document to tell an edit its time cannot:
// the digest of the text it goes out as, "" when it cannot be read.
std::string contentDigest(const QelDispRef &doc) {
    std::unique_ptr<AbsFile, void (*)(AbsFile *)> text(MemBuf_new(1024, 1024), MemBuf_delete);
    if (!text) return std::string();
    try {
        return PimSync_digest(text.get(), ConvertFromNotes(doc, text.get(), DetectForm(doc), PIMDATE_LOCAL));
    } catch (const QelAutoError &) { return std::string(); }
}

// Every document of the kind once (id and time), then the log brought up
// to date in one transaction.
int updateChangeLog(Client &cl) {
    std::string dbKey = cl.conn->DatabaseKey();
    // An unreadable key would name the tables every such database shares.
    if (dbKey.empty()) return ERR_SYSTEM;
    if (cl.openLog(ChangeLogParams{"LN" + cl.conn->SessionKey() + dbKey, kKeyWidth, dbKey}) != ERR_OK)
        return ERR_SYSTEM;
    std::vector<ChangeLogItem> items;
    try {
        QelDispRef coll = cl.conn->Search();
        cl.progress(coll.getLong(NotesId::Count));
        for (QelDispRef doc = coll.object(NotesId::GetFirstDocument, QELDISP_METHOD); doc;
             doc = coll.object(NotesId::GetNextDocument, QELDISP_METHOD, {QelArg(doc.get())})) {
            if (NotesIsDeleted(doc)) continue;
            cl.progress(-1);
            ChangeLogItem it;
            it.id = doc.text(NotesId::UniversalID);
            it.modified.date = doc.getDate(NotesId::LastModified);
            it.modified.status = OLEDATE_VALID;
            items.push_back(std::move(it));
        }
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    // An insert a killed host left logged ahead whose document is now a
    // deletion stub was saved and then deleted by the user.
    auto erased = [&cl](const std::string &id) {
        try {
            QelDispRef doc = cl.conn->DocumentById(id);
            return doc && NotesIsDeleted(doc);
        } catch (const QelAutoError &) { return false; }
    };
    return cl.refreshLog(items, erased, [&cl](const std::string &id) {
        try {
            QelDispRef doc = cl.conn->DocumentById(id);
            return doc && !NotesIsDeleted(doc) ? contentDigest(doc) : std::string();
        } catch (const QelAutoError &) { return std::string(); }
    });
}

int sOpen(SyncClt *c) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("%sOpen...\n", kLog);
    if (cl->conn) {
        Stdout_printf("%sAlready Connected.\n", kLog);
        return 0;
    }
    cl->conn = std::make_unique<NotesConnection>(cl->kind);
    if (!cl->conn->IsConnected()) {
        cl->conn.reset();
        return ERR_SYSTEM;
    }
    std::string path = GetPlugDbPath();
    Stdout_printf("Connect String: DRIVER={Microsoft Access Driver (*.mdb)};UID=;PWD=;DBQ=%s;\n", path.c_str());
    int rc = OpenLogDb(cl->db, path, QELDB_READWRITE) == ERR_OK ? updateChangeLog(*cl) : ERR_SYSTEM;
    if (rc == ERR_OK && cl->kind == NOTES_KIND_CONTACTS) {
        cl->fields = VcfFieldList{const_cast<VcfFieldInfo *>(NotesContactFields), NOTES_CONTACT_FIELDS};
        cl->hasFields = true;
    }
    if (rc != ERR_OK) {
        cl->closeLog();
        cl->conn.reset();
    }
    Stdout_printf("NotesSyncClt:\tOpen RetCode: %d", rc);
    return rc;
}

int sClose(SyncClt *c) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    return doClose(*cl);
}

int sSetDataType(SyncClt *c, const char *typeName) {
    Client *cl = client(c);
    if (!cl) return ERR_ARG;
    Stdout_printf("%sSetDataType:%s\n", kLog, typeName ? typeName : "");
    int kind = kindOf(typeName);
    if (kind != cl->kind) doClose(*cl);
    cl->kind = kind;
    if (kind < 0) return ERR_NOTSUPP;
    return sOpen(c);
}

int sSetAnchorType(SyncClt *c, int type) { return client(c) ? PimSync_anchorType(type) : ERR_BADTAG; }

int sGetInfoLog(SyncClt *c, SyncInfoLog *out) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn) return ERR_NOTOPEN;
    if (out) *out = SyncInfoLog{1024, cl->conn->Count(), SYNC_ANCH_CC};
    return 0;
}

int sGetChangeLog(SyncClt *c, const char *since, StrBuf *sn, StrBuf *did, int *maxRecords, int *usedRecords,
                  int *complete, AbsFile *sink) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !cl->log) return ERR_NOTOPEN;
    setText(sn, cl->conn->SessionKey());
    setText(did, cl->log->Did());
    if (maxRecords) *maxRecords = 1024;
    if (usedRecords) *usedRecords = cl->conn->Count();
    if (complete) *complete = 0;
    int whole = 0;
    // The records go where the sink stands: the engine may have written before them.
    int rc = cl->changes(since, &whole, sink, false);
    if (rc != ERR_OK) return rc;
    if (complete) *complete = whole;
    return 0;
}

int sGetAnchor(SyncClt *c, StrBuf *out) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !cl->log) return ERR_NOTOPEN;
    return cl->anchor(out) == ERR_OK ? 0 : ERR_NOTIMPL;
}

int sGetDevInfo(SyncClt *c, SyncDevInfo *out) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn) return ERR_NOTOPEN;
    if (!out) return ERR_ARG;
    memset(out, 0, sizeof *out);
    strncpy(out->manufacture, "Lotus", sizeof out->manufacture - 1);
    strncpy(out->model, "Notes", sizeof out->model - 1);
    strncpy(out->sn, cl->conn->SessionKey().c_str(), sizeof out->sn - 1);
    return 0;
}

// The form a document's dates go out in: the one it came in from the peer,
// local times for what was made in Notes.
int outForm(Client &cl, const std::string &id) {
    return cl.kind == NOTES_KIND_CONTACTS ? PIMDATE_LOCAL : cl.dateForm(id, PIMDATE_LOCAL);
}

int sList(SyncClt *c, StrBuf *uid, AbsFile *item, int first) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn) return ERR_NOTOPEN;
    try {
        QelDispRef doc;
        if (first) {
            cl->listCollection = cl->conn->Search();
            doc = cl->listCollection.object(NotesId::GetFirstDocument, QELDISP_METHOD);
        } else if (cl->listCollection && cl->listDocument) {
            doc = cl->listCollection.object(NotesId::GetNextDocument, QELDISP_METHOD, {QelArg(cl->listDocument.get())});
        }
        while (doc && NotesIsDeleted(doc))
            doc = cl->listCollection.object(NotesId::GetNextDocument, QELDISP_METHOD, {QelArg(doc.get())});
        cl->listDocument = doc;
        if (!doc) return 0;
        std::string id = doc.text(NotesId::UniversalID);
        setText(uid, id);
        if (item) MemBuf_clear(item);
        int r = ConvertFromNotes(doc, item, DetectForm(doc), outForm(*cl, id));
        return r < 0 ? r : 1;
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
}

// The document of a uid, or empty when Notes has none or only its stub.
QelDispRef liveDocument(Client &cl, const char *uid) {
    if (!uid || !*uid) return QelDispRef();
    QelDispRef doc = cl.conn->DocumentById(uid);
    if (doc && NotesIsDeleted(doc)) doc.reset();
    return doc;
}

int sRead(SyncClt *c, const char *uid, AbsFile *item) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn) return ERR_NOTOPEN;
    try {
        QelDispRef doc = liveDocument(*cl, uid);
        if (!doc) return ERR_REFUSED;
        return ConvertFromNotes(doc, item, DetectForm(doc), outForm(*cl, uid));
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
}

int sWrite(SyncClt *c, const char *uid, int, AbsFile *item, StrBuf *newAnchor, StrBuf *newUid) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !cl->log) return ERR_NOTOPEN;
    try {
        QelDispRef doc = liveDocument(*cl, uid);
        if (!doc) return ERR_REFUSED;
        std::unique_ptr<AbsFile, void (*)(AbsFile *)> blank(nullptr, MemBuf_delete);
        if (cl->kind == NOTES_KIND_CONTACTS && cl->hasNull) {
            blank.reset(MemBuf_new(1024, 256));
            if (!blank) return ERR_SYSTEM;
            Vcard_genNullItem(blank.get(), cl->nullTemplate.rows, cl->nullTemplate.count);
        }
        // The blank and the values in one pass with one Save: when the values
        // fail, the document keeps what it had and nothing is logged.
        int form = PIMDATE_NONE;
        int r = ConvertToNotes(doc, item, DetectItemKind(item), blank.get(), &form);
        if (r < 0) return r;
        if (!cl->logOwnChange(uid, SYNC_ACT_CHANGED, doc.getDate(NotesId::LastModified), newAnchor, 0,
                              contentDigest(doc)))
            return ERR_SYSTEM;
        cl->keepDateForm(uid, form);
        setText(newUid, uid);
        return r;
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
}

int sRemove(SyncClt *c, const char *uid, int, StrBuf *newAnchor) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !cl->log) return ERR_NOTOPEN;
    Stdout_printf("NotesSyncClt:\tRemove %s\n", uid ? uid : "");
    if (!uid || !*uid) return ERR_REFUSED;
    try {
        // An id Notes does not know names nothing this log may call deleted;
        // a deletion stub is a document already gone.
        QelDispRef doc = cl->conn->DocumentById(uid);
        if (!doc) return ERR_REFUSED;
        bool gone = NotesIsDeleted(doc);
        if (!gone) {
            QelVariant r = doc.invoke(NotesId::Remove, QELDISP_METHOD, {QelArg::boolean(true)});
            gone = (r.vt == QELVT_BOOL && r.boolVal) || (r.vt == QELVT_I4 && r.i4);
            QelVariant_clear(&r);
        }
        if (!gone) return ERR_REFUSED;
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    return cl->logOwnChange(uid, SYNC_ACT_HARD_DELETED, 0, newAnchor) ? 0 : ERR_SYSTEM;
}

void discard(const QelDispRef &doc) {
    try {
        QelVariant r = doc.invoke(NotesId::Remove, QELDISP_METHOD, {QelArg::boolean(true)});
        QelVariant_clear(&r);
    } catch (const QelAutoError &) {}
}

int sInsert(SyncClt *c, AbsFile *item, StrBuf *newUid, StrBuf *newAnchor) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !cl->log) return ERR_NOTOPEN;
    Stdout_printf("NotesSyncClt:\tInsert\n");
    int kind = DetectItemKind(item);
    QelDispRef doc;
    try {
        doc = cl->conn->CreateDocument(kind);
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    if (!doc) return ERR_NOTIMPL;
    // The document has its UNID before it is saved: the insert is logged
    // under it first, so that a host killed after the save leaves the change
    // for the next refresh to settle by that id, also when the user has
    // deleted the document since (its deletion stub tells).
    std::string id;
    int64_t pending = 0;
    try {
        id = doc.text(NotesId::UniversalID);
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    if (id.empty() || !cl->logAhead(id, &pending)) return ERR_SYSTEM;
    int form = PIMDATE_NONE;
    int r = ConvertToNotes(doc, item, kind, nullptr, &form);
    bool ok = r >= 0;
    try {
        ok = ok && cl->logOwnChange(id, SYNC_ACT_CHANGED, doc.getDate(NotesId::LastModified), newAnchor, pending,
                                    contentDigest(doc));
    } catch (const QelAutoError &) { ok = false; }
    if (!ok) {
        // A document whose values were saved but not recorded must not stay
        // for the next refresh to report as new; its change goes first, so
        // that the deletion is never taken for the user's.
        cl->withdraw(pending);
        discard(doc);
        return r < 0 ? r : ERR_SYSTEM;
    }
    cl->keepDateForm(id, form);
    setText(newUid, id);
    return r;
}

int sSetProgressCallback(SyncClt *c, void *user, SyncProgressFn fn) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    cl->progressUser = user;
    cl->progressFn = fn;
    return ERR_NOTIMPL;
}

int sGetFieldInfo(SyncClt *c, VcfFieldList **out) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (cl->kind == NOTES_KIND_CONTACTS) {
        if (out) *out = cl->hasFields ? &cl->fields : nullptr;
        return 0;
    }
    if (cl->kind == NOTES_KIND_CALENDAR) {
        if (out) *out = nullptr;
        return 0;
    }
    return ERR_NOTIMPL;
}

int sSetNullItemTemplate(SyncClt *c, VcfFieldList *list) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    cl->hasNull = false;
    if (cl->kind == NOTES_KIND_CONTACTS && list) {
        cl->nullTemplate = *list;
        cl->hasNull = true;
    }
    return 0;
}

} // namespace

int PimSyncItf_new(const char *dataType, SyncClt **out) {
    if (!out) return ERR_ARG;
    *out = nullptr;
    if (!pimexport::takeAppLock(PIM_NOTES_SYNC, kLog, "PimSyncItf_new")) return ERR_SYSTEM;
    if (!CreateDB(GetPlugDbPath())) return ERR_SYSTEM;
    QelAuto_init();
    int kind = kindOf(dataType);
    if (kind < 0) {
        QelAuto_uninit();
        return ERR_NOTSUPP;
    }
    Client *cl = new (std::nothrow) Client;
    if (!cl) {
        QelAuto_uninit();
        return ERR_SYSTEM;
    }
    cl->kind = kind;
    cl->itf = SyncClt{cl,
                      sOpen,
                      sClose,
                      sSetDataType,
                      sSetAnchorType,
                      sGetInfoLog,
                      sGetChangeLog,
                      sGetAnchor,
                      sGetDevInfo,
                      sList,
                      nullptr,
                      sRead,
                      sWrite,
                      sRemove,
                      sInsert,
                      sSetProgressCallback,
                      sGetFieldInfo,
                      sSetNullItemTemplate,
                      nullptr};
    Stdout_printf("%sPimSyncItf_new: Itf :%p\tImplementer :%p\n", kLog, (void *)&cl->itf, (void *)cl);
    *out = &cl->itf;
    return 0;
}

void PimSyncItf_delete(SyncClt *itf) {
    Client *cl = client(itf);
    if (!cl) return;
    doClose(*cl);
    PimSyncFrame::destroy(cl);
    QelAuto_uninit();
    CompactDB(GetPlugDbPath());
}
