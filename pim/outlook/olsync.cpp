// OutlookSyncClt: the sync connector that serves Outlook contacts ("vCard")
// or appointments and tasks ("vCalendar") to the sync engine as a SyncClt,
// keeping its own change log of them in "Database/plug_db.qdb". Stands on the
// Outlook connection and conversions, the change-log store and the export template.
#include "pim/outlook/olsync.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "msoth/msitf.h"
#include "pim/common/changelog.h"
#include "pim/common/dbutil.h"
#include "pim/common/inifile.h"
#include "pim/common/pimexport.h"
#include "pim/common/syncframe.h"
#include "pim/outlook/olconn.h"
#include "pim/outlook/olconv.h"
#include "base/stdout.h"
#include "msoth/vcard.h"

PIM_CONNECTOR_EXPORTS(PimSyncItf, PIM_OUTLOOK_SYNC)

namespace {

constexpr uint32_t kMagic = 0x4F4C5343; // "OLSC"
const char *const kLog = "OutlookSyncPlug:\t";

// The sync state kept by PimSyncFrame, plus the Outlook connection, the folder types served and
// the listing cursor.
struct Client : PimSyncFrame {
    Client() : PimSyncFrame(kMagic) {}
    std::unique_ptr<OlConnection> conn;
    // Up to two folder types, where OL_TYPE_NONE ends the list. vCard fills one slot and vCalendar
    // fills both.
    int types[2] = {OL_TYPE_NONE, OL_TYPE_NONE};
    // The cursor sList keeps between calls. It is cleared when a listing runs out or the client
    // closes.
    FolderItemList listItems;
};

// Null unless c belongs to a live client carrying this magic.
Client *client(SyncClt *c) { return PimSyncFrame::of<Client>(c, kMagic); }
const auto setText = PimSync_setText;

// Fills types only on a match, ignoring case. Any other name, null included, answers false.
bool typesOf(const char *name, int types[2]) {
    if (name && !strcasecmp(name, "vCard")) {
        types[0] = OL_TYPE_CONTACT, types[1] = OL_TYPE_NONE;
        return true;
    }
    if (name && !strcasecmp(name, "vCalendar")) {
        types[0] = OL_TYPE_APPOINTMENT, types[1] = OL_TYPE_TASK;
        return true;
    }
    return false;
}

std::string iniPath() {
    std::string dir = GetExeDir() + "/ini";
    mkdir(dir.c_str(), 0777); // a failure shows when the value cannot be written
    return dir + "/set.ini";
}

// One ini key per folder type, made by appending the type's number to RootDirectory.
std::string rootKey(int type) { return "RootDirectory" + std::to_string(type); }

// OL_TYPE_NONE is never served, even though it fills the unused slot.
bool serves(const Client &cl, int type) { return type != OL_TYPE_NONE && (cl.types[0] == type || cl.types[1] == type); }

// The form an item's dates go out in: the one it came in from the peer, UTC
// for items made in Outlook.
int outForm(Client &cl, const OlItem &w, const std::string &id) {
    return w.FolderType() == OL_TYPE_CONTACT ? PIMDATE_UTC : cl.dateForm(id, PIMDATE_UTC);
}

// The types are kept, so a later open reuses them. Both flags are reset, so the host must set the
// null template again after reopening.
int doClose(Client &cl) {
    cl.listItems.Clear();
    cl.closeLog();
    cl.conn.reset();
    cl.hasFields = cl.hasNull = false;
    return 0;
}

// Null when Outlook has no such item; throws QelAutoError when asking failed.
std::unique_ptr<OlItem> findItem(Client &cl, const char *uid) {
    // A null or empty uid counts as no such item, and Outlook is not asked.
    if (!uid || !*uid) return nullptr;
    return WrapLiveItem(cl.conn->FindItemById(uid));
}

// What the change log keeps of an item to tell an edit its time cannot:
// the digest of the text the item goes out as, "" when it cannot be read.
std::string contentDigest(const OlItem &w) {
    std::unique_ptr<AbsFile, void (*)(AbsFile *)> text(MemBuf_new(1024, 1024), MemBuf_delete);
    if (!text) return std::string();
    try {
        return PimSync_digest(text.get(), ItemToText(&w, text.get(), w.FolderType(), PIMDATE_UTC));
    } catch (const QelAutoError &) { return std::string(); }
}

// Reads every item's id and time (progress per item), then brings the log
// up to date in one transaction.
int updateChangeLog(Client &cl) {
    // The two hashes together key the log, so another folder or store gets a log of its own.
    std::string fh = cl.conn->FolderIdHash(), sh = cl.conn->StoreIdHash();
    if (fh.empty() || sh.empty()) return ERR_SYSTEM;
    if (cl.openLog(ChangeLogParams{"OL" + fh + sh, 255, sh}) != ERR_OK) return ERR_SYSTEM;
    std::vector<ChangeLogItem> items;
    try {
        FolderItemList list = cl.conn->GetItemList(false);
        int n = list.Count();
        // One progress call with the total, then a call with -1 for each item visited.
        cl.progress(n);
        items.reserve((size_t)n);
        for (QelDispRef it = list.First(); it; it = list.Next()) {
            cl.progress(-1);
            // An item whose class cannot be read fails the refresh: skipped,
            // it would be logged as deleted and come back as new next time.
            std::unique_ptr<OlItem> w = WrapLiveItem(it);
            if (!w) continue; // an item of another class: nothing to log
            ChangeLogItem ci;
            ci.id = w->GetEntryID();
            ci.modified.date = w->GetLastModificationTime();
            ci.modified.status = OLEDATE_VALID;
            items.push_back(std::move(ci));
        }
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    // The callback lets refreshLog read an item's content digest by id. An item that is gone or
    // throws yields an empty string.
    return cl.refreshLog(items, nullptr, [&cl](const std::string &id) {
        try {
            std::unique_ptr<OlItem> w = findItem(cl, id.c_str());
            return w ? contentDigest(*w) : std::string();
        } catch (const QelAutoError &) { return std::string(); }
    });
}

// Answers 0 when open. On any failure, doClose drops the partly made connection and log, and the
// error is returned.
int sOpen(SyncClt *c) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("OutlookSyncClt:\tOpen\n");
    if (cl->conn) {
        Stdout_printf("OutlookSyncClt:\tAlready Opened\n");
        return 0;
    }
    cl->conn = std::make_unique<OlConnection>();
    CIniFile ini(iniPath());
    // A folder that cannot be added stops the loop, so for vCalendar a failed appointment folder
    // also leaves the tasks out.
    for (int type : cl->types) {
        if (type == OL_TYPE_NONE) break;
        if (!cl->conn->AddFolder(type, ini.ReadString("OutlookSettings", rootKey(type).c_str(), ""))) break;
    }
    int rc = ERR_OK;
    if (!cl->conn->OpenFolders()) {
        rc = ERR_SYSTEM;
    } else {
        std::string path = GetPlugDbPath();
        Stdout_printf("Connect String: DRIVER={Microsoft Access Driver (*.mdb)};UID=;PWD=;DBQ=%s;\n", path.c_str());
        Stdout_printf("Opening Plug Database...");
        if (OpenLogDb(cl->db, path, QELDB_READWRITE) != ERR_OK) {
            Stdout_printf("Failed\n");
            rc = ERR_SYSTEM;
        } else {
            Stdout_printf("Successed\nUpdate changelog...\n");
            // Every open brings the change log up to date, so Outlook edits made while the client
            // was closed show in the next change list.
            rc = updateChangeLog(*cl);
        }
    }
    if (rc != ERR_OK) {
        doClose(*cl);
    } else if (cl->types[0] == OL_TYPE_CONTACT) {
        cl->fields = VcfFieldList{const_cast<VcfFieldInfo *>(OutlookContactFields), OUTLOOK_CONTACT_FIELDS};
        cl->hasFields = true;
    }
    Stdout_printf("OutlookSyncClt:\tOpen RetCode: %d\n", rc);
    return rc;
}

int sClose(SyncClt *c) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    return doClose(*cl);
}

int sSetDataType(SyncClt *c, const char *typeName) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("%sSetDataType: %s\n", kLog, typeName ? typeName : "");
    int types[2];
    if (!typesOf(typeName, types)) return ERR_NOTSUPP;
    // Only a change of type closes the client. With the same type an open client stays as it is,
    // and sOpen answers 0 at once.
    if (types[0] != cl->types[0] || types[1] != cl->types[1]) doClose(*cl);
    cl->types[0] = types[0], cl->types[1] = types[1];
    return sOpen(c);
}

int sSetAnchorType(SyncClt *c, int type) { return client(c) ? PimSync_anchorType(type) : ERR_BADTAG; }

// Answers 1 on success with the folder's item count, and ERR_CLOSED before open.
int sGetInfoLog(SyncClt *c, SyncInfoLog *out) {
    Client *cl = client(c);
    if (!cl || !out) return ERR_BADTAG;
    if (!cl->conn) return ERR_CLOSED;
    try {
        FolderItemList list = cl->conn->GetItemList(false);
        *out = SyncInfoLog{-1, list.Count(), SYNC_ANCH_CC};
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    return 1;
}

int sGetChangeLog(SyncClt *c, const char *since, StrBuf *sn, StrBuf *did, int *maxRecords, int *usedRecords,
                  int *complete, AbsFile *sink) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("%sGetChangeLog: anchor > %s\n", kLog, since ? since : "");
    if (!cl->conn || !cl->log) return ERR_CLOSED;
    std::string fh = cl->conn->FolderIdHash(), sh = cl->conn->StoreIdHash();
    if (fh.empty() || sh.empty()) return ERR_SYSTEM;
    setText(sn, fh);
    setText(did, cl->log->Did());
    int whole = 0;
    if (complete) *complete = 0;
    // Writes the changes after the since anchor to sink and reports in whole whether the log
    // covers them all. *complete stays 0 unless every step below also succeeds.
    int rc = cl->changes(since, &whole, sink, true);
    if (rc != ERR_OK) return rc;
    int used;
    try {
        FolderItemList list = cl->conn->GetItemList(false);
        used = list.Count();
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    // The record limit is a fixed answer, and used is the folder's current item count.
    if (maxRecords) *maxRecords = 1024;
    if (usedRecords) *usedRecords = used;
    Stdout_printf("MaxRecordCount :\t %d\n", 1024);
    Stdout_printf("Used Records : \t%d\n", used);
    if (whole) Stdout_printf("ChangeLog Valid\n");
    if (complete) *complete = whole;
    return 0;
}

int sGetAnchor(SyncClt *c, StrBuf *out) {
    Client *cl = client(c);
    if (!cl || !out) return ERR_BADTAG;
    if (!cl->conn || !cl->log) return ERR_SYSTEM;
    // Any failure to get the anchor is answered with ERR_SYSTEM.
    return cl->anchor(out) == ERR_OK ? 0 : ERR_SYSTEM;
}

int sGetDevInfo(SyncClt *c, SyncDevInfo *out) {
    Client *cl = client(c);
    if (!cl || !out) return ERR_BADTAG;
    if (!cl->conn) return ERR_CLOSED;
    std::string fh = cl->conn->FolderIdHash();
    if (fh.empty()) return ERR_SYSTEM;
    // Zeroing first keeps sn terminated when the hash is too long, because the copy stops one byte
    // short of the end.
    memset(out, 0, sizeof *out);
    strcpy(out->manufacture, "Microsoft");
    strcpy(out->model, "Outlook");
    strncpy(out->sn, fh.c_str(), sizeof out->sn - 1);
    return 1;
}

int sList(SyncClt *c, StrBuf *uid, AbsFile *item, int first) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("OutlookSyncClt\tList\n");
    if (!cl->conn || !item) return ERR_CLOSED;
    try {
        QelDispRef it;
        // A call with first set starts a new list. Later calls go on from the shared cursor.
        if (first) {
            cl->listItems = cl->conn->GetItemList(false);
            it = cl->listItems.First();
        } else {
            it = cl->listItems.Next();
        }
        for (;; it = cl->listItems.Next()) {
            if (!it) {
                cl->listItems.Clear();
                return 0;
            }
            std::unique_ptr<OlItem> w = WrapLiveItem(it);
            if (!w) continue; // not an item this connector can show
            std::string id = w->GetEntryID();
            MemBuf_clear(item);
            int r = ItemToText(w.get(), item, w->FolderType(), outForm(*cl, *w, id));
            if (r >= 0) {
                setText(uid, id);
                return 1;
            }
            // Ends this call but leaves the cursor past the item, so the next call with first zero
            // goes on after it.
            if (r != ERR_EMPTY) return r; // a nameless contact stays in Outlook, unlisted
        }
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
}

// Deletes every item the list wraps and logs each as hard deleted in its own transaction. Answers
// 1 when the pass ends, or -53 if Outlook throws partway; items already deleted stay deleted and
// logged.
int sClear(SyncClt *c) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !cl->log) return ERR_CLOSED;
    try {
        FolderItemList list = cl->conn->GetItemList(false);
        for (int i = list.Count(); i >= 1; --i) {
            std::unique_ptr<OlItem> w = WrapItem(list.Item(i));
            if (!w) continue;
            std::string id = w->GetEntryID();
            // The deletion is logged only when it happens: a failed Delete
            // rolls the log rows back at the end of this scope.
            QelDbTxn txn(cl->db);
            // Without a transaction the item is left alone.
            if (!txn.ok()) continue;
            if (cl->log->LogModification(id, SYNC_ACT_HARD_DELETED, nullptr) != ERR_OK ||
                cl->log->LogSnapshot(id, SYNC_ACT_HARD_DELETED, OleDate()) != ERR_OK)
                continue;
            w->Delete();
            // Committed only once Delete has returned, so a Delete that throws leaves the log rows
            // uncommitted.
            txn.commit();
        }
    } catch (const QelAutoError &) { return -53; }
    return 1;
}

// ERR_REFUSED when Outlook has no item for the uid. On success it answers 1 for a contact and 0
// for any other type.
int sRead(SyncClt *c, const char *uid, AbsFile *item) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !item) return ERR_CLOSED;
    std::unique_ptr<OlItem> w;
    try {
        w = findItem(*cl, uid);
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    if (!w) return ERR_REFUSED;
    int r = ItemToText(w.get(), item, w->FolderType(), outForm(*cl, *w, uid));
    if (r == ERR_EMPTY) return 0; // what was written so far stays
    if (r < 0) return ERR_SYSTEM;
    return w->FolderType() == OL_TYPE_CONTACT ? 1 : 0;
}

// Only updates an existing item: an unknown uid answers ERR_SYSTEM and nothing is inserted.
int sWrite(SyncClt *c, const char *uid, int maxCc, AbsFile *item, StrBuf *newAnchor, StrBuf *newUid) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !cl->log || !item) return ERR_SYSTEM;
    std::unique_ptr<OlItem> w;
    try {
        w = findItem(*cl, uid);
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    if (!w) return ERR_SYSTEM;
    int type = w->FolderType();
    std::unique_ptr<AbsFile, void (*)(AbsFile *)> blank(nullptr, MemBuf_delete);
    // The blank goes in only for contacts, and only after the host has set a null template.
    if (type == OL_TYPE_CONTACT && cl->hasNull) {
        blank.reset(MemBuf_new(1024, 256));
        if (!blank) return ERR_SYSTEM;
        Vcard_genNullItem(blank.get(), cl->nullTemplate.rows, cl->nullTemplate.count);
        Stdout_printf("%sNull item:\n%.*s\n", kLog, MemBuf_len(blank.get()), MemBuf_buf(blank.get()));
    }
    // The blank and the values go in one pass with one Save: when the values
    // fail, the contact keeps what it had.
    int form = PIMDATE_NONE;
    int conv = TextToItem(w.get(), item, type, blank.get(), &form);
    if (conv < 0) return conv == ERR_PARSE ? conv : ERR_SYSTEM; // a card refused is no fault of Outlook's
    try {
        // Logs the change with the item's new modification time and content digest, filling
        // newAnchor. If logging fails the answer is ERR_SYSTEM, even though Outlook already holds
        // the new values.
        if (!cl->logOwnChange(uid, SYNC_ACT_CHANGED, w->GetLastModificationTime(), newAnchor, 0, contentDigest(*w)))
            return ERR_SYSTEM;
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    // Stored for this id, so outForm gives later reads of the item their dates in the form the
    // card used.
    cl->keepDateForm(uid, form);
    setText(newUid, uid);
    return 1;
}

// An item that is already gone is still logged as deleted. A lookup or Delete that throws answers
// ERR_REFUSED with nothing logged.
int sRemove(SyncClt *c, const char *uid, int maxCc, StrBuf *newAnchor) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !cl->log || !uid) return ERR_SYSTEM;
    try {
        if (std::unique_ptr<OlItem> w = findItem(*cl, uid)) w->Delete();
    } catch (const QelAutoError &) { return ERR_REFUSED; }
    return cl->logOwnChange(uid, SYNC_ACT_HARD_DELETED, 0, newAnchor) ? 1 : ERR_SYSTEM;
}

int sInsert(SyncClt *c, AbsFile *item, StrBuf *newUid, StrBuf *newAnchor) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn || !cl->log || !item) return ERR_SYSTEM;
    // The card's own kind picks the item type, so a task card sent to a vCard client is refused
    // with ERR_SYSTEM.
    int kind = SniffItemKind(item);
    if (!serves(*cl, kind)) return ERR_SYSTEM;
    std::unique_ptr<OlItem> w = cl->conn->CreateItemInFolder(kind);
    if (!w) return ERR_SYSTEM;
    int form = PIMDATE_NONE;
    // A new item gets no blank, since it has no values to clear.
    int conv = TextToItem(w.get(), item, kind, nullptr, &form);
    bool ok = conv >= 0;
    std::string id;
    try {
        id = w->GetEntryID();
        Stdout_printf("GetItemEntryID: %s\n", id.c_str());
        Stdout_printf("GetItemEntryID_StrBuf: %s\n", CutUtf8(id, SYNC_TEXT_SIZE - 1).c_str());
        // Success needs the conversion, a non-empty entry id and a logged change, all three.
        ok = ok && !id.empty() &&
             cl->logOwnChange(id, SYNC_ACT_CHANGED, w->GetLastModificationTime(), newAnchor, 0, contentDigest(*w));
    } catch (const QelAutoError &) { ok = false; }
    if (!ok) {
        // An item saved but not recorded must not stay behind for the next
        // refresh to report as new.
        try {
            if (!w->GetEntryID().empty()) w->Delete();
        } catch (const QelAutoError &) {}
        return conv == ERR_PARSE ? conv : ERR_SYSTEM;
    }
    cl->keepDateForm(id, form);
    setText(newUid, id);
    // Success answers 0 here, where sWrite answers 1.
    return 0;
}

int sSetProgressCallback(SyncClt *c, void *user, SyncProgressFn fn) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    cl->progressUser = user;
    cl->progressFn = fn;
    return 0;
}

int sGetFieldInfo(SyncClt *c, VcfFieldList **out) {
    Client *cl = client(c);
    if (!cl || !out) return ERR_BADTAG;
    // A vCalendar client has no field list.
    if (cl->types[0] != OL_TYPE_CONTACT) return ERR_NOTIMPL;
    cl->fields = VcfFieldList{const_cast<VcfFieldInfo *>(OutlookContactFields), OUTLOOK_CONTACT_FIELDS};
    cl->hasFields = true;
    *out = &cl->fields;
    return 0;
}

int sSetNullItemTemplate(SyncClt *c, VcfFieldList *list) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    // Kept only for contacts. For other types, or a null list, the call answers 0 and changes
    // nothing.
    if (cl->types[0] == OL_TYPE_CONTACT && list) {
        cl->nullTemplate = *list;
        cl->hasNull = true;
    }
    return 0;
}

// Works open or closed; a closed client uses a connection made just for the picks. The picks go
// only into set.ini, and the open folders stay as they are until the next open reads the new
// values.
int sChooseFolders(SyncClt *c) {
    Client *cl = client(c);
    if (!cl) return ERR_BADTAG;
    std::unique_ptr<OlConnection> temp;
    OlConnection *conn = cl->conn.get();
    if (!conn) {
        temp = std::make_unique<OlConnection>();
        conn = temp.get();
    }
    CIniFile ini(iniPath());
    for (int type : cl->types) {
        if (type == OL_TYPE_NONE) break;
        // Cancelled is stored too: an empty value is the default folder.
        ini.WriteString("OutlookSettings", rootKey(type).c_str(), conn->PickFolderOfType(type).c_str());
    }
    return 0;
}

} // namespace

// Checks in this order: out, the app lock, the type, then QelAuto_init, so only the failures after
// the init undo it. Unlike the manage connector, it keeps no count of clients per process.
int PimSyncItf_new(const char *dataType, SyncClt **out) {
    Stdout_printf("%sPimSyncItf_new\n", kLog);
    if (!out) return ERR_ARG;
    *out = nullptr;
    if (!pimexport::takeAppLock(PIM_OUTLOOK_SYNC, kLog, "PimSyncItf_new")) return ERR_SYSTEM;
    int types[2];
    if (!typesOf(dataType, types)) return ERR_NOTSUPP;
    QelAuto_init();
    std::string path = GetPlugDbPath();
    // Each new client runs CreateDB on the plug database path before it is built.
    if (!CreateDB(path)) {
        QelAuto_uninit(); // a failed constructor leaves the thread as it found it
        return ERR_SYSTEM;
    }
    Client *cl = new (std::nothrow) Client;
    if (!cl) {
        QelAuto_uninit();
        return ERR_SYSTEM;
    }
    cl->types[0] = types[0], cl->types[1] = types[1];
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
                      sClear,
                      sRead,
                      sWrite,
                      sRemove,
                      sInsert,
                      sSetProgressCallback,
                      sGetFieldInfo,
                      sSetNullItemTemplate,
                      sChooseFolders};
    Stdout_printf("%sPimSyncItf_new: Itf :%p\tImplementer :%p\n", kLog, (void *)&cl->itf, (void *)cl);
    *out = &cl->itf;
    return 0;
}

// Closes the client, frees it, compacts the plug database, then balances the init made by
// PimSyncItf_new.
void PimSyncItf_delete(SyncClt *itf) {
    Stdout_printf("%sPimSyncItf_delete\n", kLog);
    Client *cl = client(itf);
    if (!cl) return;
    doClose(*cl);
    PimSyncFrame::destroy(cl);
    CompactDB(GetPlugDbPath());
    QelAuto_uninit();
}
