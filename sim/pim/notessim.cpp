// NotesSim: a simulated groupware automation server ("Lotus.NotesSession",
// "Notes.NotesSession") with a session, its address books and one mail
// database holding documents of named items, kept in memory or in an SQLite
// file; tests add faults, read a call log and drive the clock. Stands on the
// automation stand-in's ABI and the database layer.
#include "sim/pim/notessim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/db/qeldb.h"

namespace {

// The generic exception result used for every refusal the simulated server makes.
constexpr QelHr kException = QEL_DISP_E_EXCEPTION;

// Fixed ten decimals. Dates and numbers are kept in SQLite as this text, and load reads them back
// with atof.
std::string numText(double d) {
    char b[64];
    snprintf(b, sizeof b, "%.10f", d);
    return b;
}

using Value = NotesSim::Value;

// One named item. Lookups compare names without case, and an item may hold several values.
struct ItemRec {
    std::string name; // as first written
    std::vector<Value> values;
};

// Shared through shared_ptr by the docs map, its database's list and document objects. Save and
// remove assign *d in place so every holder sees the change.
struct DocData {
    std::string unid;
    int db = 0; // index into dbs
    // Taken from nextId on the first save. Documents are loaded back in this order.
    int64_t ord = 0;
    double lastMod = 0;
    bool deleted = false; // a deletion stub
    bool purged = false;  // gone without a trace
    std::string form;     // kept for stubs, which lose their items
    std::vector<ItemRec> items;

    ItemRec *find(const std::string &name) {
        for (ItemRec &r : items)
            if (!strcasecmp(r.name.c_str(), name.c_str())) return &r;
        return nullptr;
    }
    // Replaces every value of an existing item and keeps the name's first spelling.
    void put(const std::string &name, std::vector<Value> v) {
        if (ItemRec *r = find(name))
            r->values = std::move(v);
        else
            items.push_back(ItemRec{name, std::move(v)});
    }
};

// failKey is a test fault and is not written to the file.
struct DbData {
    bool mail = false;
    std::string key;
    bool flag = false;
    bool failKey = false;
    std::vector<std::shared_ptr<DocData>> docs; // creation order, stubs included
};

// Only the first value is returned. Dates come back as numText, numbers truncated through long
// long, and a missing or empty item gives "".
std::string firstText(const ItemRec *r) {
    if (!r || r->values.empty()) return "";
    const Value &v = r->values.front();
    return v.vt == QELVT_TEXT ? v.text : v.vt == QELVT_DATE ? numText(v.num) : std::to_string((long long)v.num);
}

} // namespace

// nextId feeds both new unids and document order. docs maps the unid of each saved, unpurged
// document.
struct NotesSim::Impl : PimSimCore {
    int64_t nextId = 1;
    std::map<int32_t, std::string> texts;
    std::map<int32_t, bool> failText;
    std::vector<DbData> dbs; // address books in order, the mail database last
    std::unordered_map<std::string, std::shared_ptr<DocData>> docs;
    int32_t booksLbound = 1;
    // Fault switches tests set: null instead of an error for unknown unids, deletion stubs in
    // searches, and one refused Remove.
    bool unknownEmpty = false, searchStubs = false, refuseRemove = false;
    int mailIndex() const {
        for (size_t i = 0; i < dbs.size(); ++i)
            if (dbs[i].mail) return (int)i;
        return -1;
    }
    // A fixture's database number (MAIL or a book index) as an index into dbs.
    int dbIndex(int db) const {
        if (db == NotesSim::MAIL) return mailIndex();
        int n = 0;
        for (size_t i = 0; i < dbs.size(); ++i)
            if (!dbs[i].mail && n++ == db) return (int)i;
        return -1;
    }
    // A fixed prefix, a hash of the path length and the counter make 32 hex digits, which fit
    // b[40]. Each call uses up one nextId.
    std::string newUnid() {
        char b[40];
        snprintf(b, sizeof b, "%08X%08X%016llX", 0x4E53494Du, (unsigned)(path.size() * 2654435761u),
                 (unsigned long long)nextId++);
        return b;
    }

    // ---- persistence ----
    bool saveMeta() {
        // Rewrites NextId and every session text. It runs inside the caller's transaction.
        if (QelDbStmt(db, "INSERT OR REPLACE INTO Meta (Key, Value) VALUES ('NextId', ?1)")
                .bindText(1, std::to_string(nextId))
                .run() != ERR_OK)
            return false;
        for (const auto &t : texts)
            if (QelDbStmt(db, "INSERT OR REPLACE INTO Meta (Key, Value) VALUES (?1, ?2)")
                    .bindText(1, "Text" + std::to_string(t.first))
                    .bindText(2, t.second)
                    .run() != ERR_OK)
                return false;
        return true;
    }
    bool writeDatabases() {
        // Without an open file the simulator lives in memory, and writes succeed trivially.
        if (!db.isOpen()) return true;
        QelDbTxn txn(db);
        // The whole table is rewritten from dbs, in one transaction with the metadata.
        if (!txn.ok() || db.exec("DELETE FROM Databases") != ERR_OK) return false;
        for (size_t i = 0; i < dbs.size(); ++i)
            if (QelDbStmt(db, "INSERT INTO Databases (Ord, Mail, DbKey, Flag) VALUES (?1,?2,?3,?4)")
                    .bindInt(1, (int64_t)i)
                    .bindInt(2, dbs[i].mail)
                    .bindText(3, dbs[i].key)
                    .bindInt(4, dbs[i].flag)
                    .run() != ERR_OK)
                return false;
        return saveMeta() && txn.commit() == ERR_OK;
    }
    bool writeDoc(const DocData &d) {
        if (!db.isOpen()) return true;
        QelDbTxn txn(db);
        if (!txn.ok()) return false;
        // Old item rows go first so removed items and shortened value lists leave nothing behind.
        if (QelDbStmt(db, "DELETE FROM Items WHERE Unid=?1").bindText(1, d.unid).run() != ERR_OK) return false;
        if (d.purged) {
            if (QelDbStmt(db, "DELETE FROM Documents WHERE Unid=?1").bindText(1, d.unid).run() != ERR_OK) return false;
            return txn.commit() == ERR_OK;
        }
        if (QelDbStmt(db, "INSERT OR REPLACE INTO Documents (Unid, Db, Ord, LastMod, Deleted, Form) "
                          "VALUES (?1,?2,?3,?4,?5,?6)")
                .bindText(1, d.unid)
                .bindInt(2, d.db)
                .bindInt(3, d.ord)
                .bindText(4, numText(d.lastMod))
                .bindInt(5, d.deleted)
                .bindText(6, d.form)
                .run() != ERR_OK)
            return false;
        // One row per value, with Pos its index. The statement is prepared once and reset for each
        // row.
        QelDbStmt ins(db, "INSERT INTO Items (Unid, Name, Pos, Type, Value) VALUES (?1,?2,?3,?4,?5)");
        for (const ItemRec &r : d.items)
            for (size_t i = 0; i < r.values.size(); ++i) {
                const Value &v = r.values[i];
                ins.reset();
                if (ins.bindText(1, d.unid)
                        .bindText(2, r.name)
                        .bindInt(3, (int64_t)i)
                        .bindInt(4, v.vt)
                        .bindText(5, v.vt == QELVT_TEXT ? v.text : numText(v.num))
                        .run() != ERR_OK)
                    return false;
            }
        return saveMeta() && txn.commit() == ERR_OK;
    }
    // Creates any missing tables, then reads the metadata, databases, documents and items in that
    // order. Documents need their database and items need their document.
    bool load() override {
        const char *schema[] = {
            "CREATE TABLE IF NOT EXISTS Meta (Key TEXT PRIMARY KEY, Value TEXT)",
            "CREATE TABLE IF NOT EXISTS Databases (Ord INTEGER PRIMARY KEY, Mail INTEGER, DbKey TEXT, Flag INTEGER)",
            "CREATE TABLE IF NOT EXISTS Documents (Unid TEXT PRIMARY KEY, Db INTEGER, Ord INTEGER, LastMod TEXT, "
            "Deleted INTEGER, Form TEXT)",
            "CREATE TABLE IF NOT EXISTS Items (Unid TEXT, Name TEXT, Pos INTEGER, Type INTEGER, Value TEXT, "
            "PRIMARY KEY (Unid, Name, Pos))",
        };
        for (const char *s : schema)
            if (db.exec(s) != ERR_OK) return false;
        QelDbStmt meta(db, "SELECT Key, Value FROM Meta");
        while (meta.step() == 1) {
            std::string k = meta.colText(0);
            if (k == "NextId") nextId = atoll(meta.colText(1).c_str());
            // A key such as "Text12" fills texts[12].
            if (k.rfind("Text", 0) == 0) texts[(int32_t)atoll(k.c_str() + 4)] = meta.colText(1);
        }
        QelDbStmt ds(db, "SELECT Mail, DbKey, Flag FROM Databases ORDER BY Ord");
        while (ds.step() == 1) {
            DbData d;
            d.mail = ds.colInt(0) != 0, d.key = ds.colText(1), d.flag = ds.colInt(2) != 0;
            dbs.push_back(std::move(d));
        }
        QelDbStmt docSt(db, "SELECT Unid, Db, Ord, LastMod, Deleted, Form FROM Documents ORDER BY Ord");
        while (docSt.step() == 1) {
            auto d = std::make_shared<DocData>();
            d->unid = docSt.colText(0), d->db = (int)docSt.colInt(1), d->ord = docSt.colInt(2);
            d->lastMod = atof(docSt.colText(3).c_str()), d->deleted = docSt.colInt(4) != 0, d->form = docSt.colText(5);
            // A document whose Db has no database row is skipped. Its items then find no document
            // and are skipped too.
            if (d->db < 0 || d->db >= (int)dbs.size()) continue;
            dbs[(size_t)d->db].docs.push_back(d);
            docs[d->unid] = d;
        }
        // Pos ordering brings values back in their written order. Items within a document come
        // back sorted by name, not in first-written order.
        QelDbStmt is(db, "SELECT Unid, Name, Type, Value FROM Items ORDER BY Unid, Name, Pos");
        while (is.step() == 1) {
            auto it = docs.find(is.colText(0));
            if (it == docs.end()) continue;
            Value v;
            v.vt = (int)is.colInt(2);
            if (v.vt == QELVT_TEXT)
                v.text = is.colText(3);
            else
                v.num = atof(is.colText(3).c_str());
            std::string name = is.colText(1);
            ItemRec *r = it->second->find(name);
            if (!r) {
                it->second->items.push_back(ItemRec{name, {}});
                r = &it->second->items.back();
            }
            r->values.push_back(std::move(v));
        }
        // When no database rows were read, the file is seeded with the defaults.
        if (dbs.empty()) defaults();
        return true;
    }
    // One flagged book "names" and the mail database, with the session texts. writeDatabases
    // persists them all.
    void defaults() override {
        texts[NotesId::UserName] = "CN=Sim User/O=Sim";
        texts[NotesId::KeyFirst] = "Sim User";
        texts[NotesId::KeySecond] = "SimServer/Sim";
        dbs.push_back(DbData{false, "names", true, false, {}});
        dbs.push_back(DbData{true, "mail", false, false, {}});
        writeDatabases();
    }

    // Writes items into a document and saves it: stamps the time, joins its
    // database the first time.
    bool save(const std::shared_ptr<DocData> &d, const std::vector<ItemRec> &pending) {
        // Stubs and purged documents cannot be saved. The edit is made on a copy, and *d is
        // replaced only after writeDoc succeeds, so a failed write leaves the document unchanged.
        if (d->deleted || d->purged) return false;
        DocData next = *d;
        for (const ItemRec &r : pending) next.put(r.name, r.values);
        next.lastMod = now();
        // Form is kept outside the items so a deletion stub, which loses its items, still matches
        // searches by form.
        next.form = firstText(next.find("Form"));
        // A document not yet in docs is saved for the first time: it gets its order number and
        // joins the map and its database's list.
        bool fresh = !docs.count(d->unid);
        if (fresh) next.ord = nextId++;
        if (!writeDoc(next)) return false;
        *d = std::move(next);
        if (fresh) {
            docs[d->unid] = d;
            dbs[(size_t)d->db].docs.push_back(d);
        }
        return true;
    }
    // Fails for a document that is not in docs, such as one never saved or already purged. A stub
    // keeps unid, db, ord and form.
    bool remove(const std::shared_ptr<DocData> &d, bool purge) {
        if (!docs.count(d->unid)) return false;
        DocData next = *d;
        next.items.clear();
        next.deleted = true;
        next.purged = purge;
        next.lastMod = now();
        if (!writeDoc(next)) return false;
        *d = std::move(next);
        // Purging drops the document from the map and the list. Document objects still holding it
        // see purged and refuse every call.
        if (purge) {
            docs.erase(d->unid);
            auto &v = dbs[(size_t)d->db].docs;
            for (size_t i = 0; i < v.size(); ++i)
                if (v[i] == d) {
                    v.erase(v.begin() + (long)i);
                    break;
                }
        }
        return true;
    }
};

namespace {

// ---- dispatch objects ----

struct Obj : PimSimObj<Obj, NotesSim::Impl> {
    bool initialized = false;                       // session
    int db = -1;                                    // database: index into dbs
    bool opened = false;                            // database
    // Taken when Search runs; documents saved later do not join it.
    std::vector<std::shared_ptr<DocData>> snapshot; // collection
    // Index of the last document handed out, so GetNextDocument usually needs no scan.
    size_t cursor = 0;
    std::shared_ptr<DocData> doc; // document
    // Values written by ReplaceItemValue and CreateRichTextItem wait here until Save.
    std::vector<ItemRec> pending;
};

// Declared ahead because newObj needs it before the per-class handlers are defined.
QelHr objInvoke(QelDisp *d, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res);

Obj *newObj(NotesSim::Impl *sim, int cls) { return Obj::make(sim, cls, objInvoke); }
QelHr giveObj(QelVariant *res, Obj *o) { return Obj::give(res, o); }

Obj *docObj(NotesSim::Impl *sim, const std::shared_ptr<DocData> &d) {
    Obj *o = newObj(sim, NSSIM_DOCUMENT);
    o->doc = d;
    return o;
}

Obj *dbObj(NotesSim::Impl *sim, int index, bool opened) {
    Obj *o = newObj(sim, NSSIM_DATABASE);
    o->db = index;
    o->opened = opened;
    return o;
}

bool isText(const QelVariant *args, int argc, int at) { return argc > at && args[at].vt == QELVT_TEXT; }
// isFalse needs a bool or I4, so any other type is neither true nor false and Save refuses it.
bool isTrue(const QelVariant &v) { return (v.vt == QELVT_BOOL && v.boolVal) || (v.vt == QELVT_I4 && v.i4); }
bool isFalse(const QelVariant &v) { return (v.vt == QELVT_BOOL || v.vt == QELVT_I4) && !isTrue(v); }
// The forms a missing argument may take: empty, null, or a null dispatch.
bool isMissing(const QelVariant &v) {
    return v.vt == QELVT_EMPTY || v.vt == QELVT_NULL || (v.vt == QELVT_DISPATCH && !v.disp);
}

QelHr invokeSession(Obj *o, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    NotesSim::Impl *sim = o->sim;
    // Initialize takes no argument or one text. Every other call fails until it has run.
    if (id == NotesId::Initialize && kind == QELDISP_METHOD) {
        if (argc > 1 || (argc == 1 && args[0].vt != QELVT_TEXT)) return QEL_DISP_E_TYPEMISMATCH;
        o->initialized = true;
        return QEL_S_OK;
    }
    if (!o->initialized) return kException; // the session is not initialised yet
    if (kind == QELDISP_GET) {
        switch (id) {
        case NotesId::AddressBooks: {
            std::vector<int> books;
            for (size_t i = 0; i < sim->dbs.size(); ++i)
                if (!sim->dbs[i].mail) books.push_back((int)i);
            // The array's lower bound is whatever SetAddressBooksLbound set, 1 by default. The
            // books come in dbs order, unopened.
            QelHr hr = QelVariant_setArray(res, sim->booksLbound, (int32_t)books.size());
            if (QEL_FAILED(hr)) return hr;
            for (size_t i = 0; i < books.size(); ++i) giveObj(&res->array->items[i], dbObj(sim, books[i], false));
            return QEL_S_OK;
        }
        case NotesId::UserName:
        case NotesId::KeyFirst:
        case NotesId::KeySecond:
            // Missing entries read as not failing and as empty text.
            if (sim->failText[id]) return kException;
            return QelVariant_setText(res, sim->texts[id].c_str());
        }
    } else if (kind == QELDISP_METHOD && id == NotesId::GetDbDirectory) {
        // Any text server name is accepted.
        if (!isText(args, argc, 0)) return QEL_DISP_E_TYPEMISMATCH;
        return giveObj(res, newObj(sim, NSSIM_DBDIRECTORY));
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

QelHr invokeDirectory(Obj *o, int32_t id, int kind, const QelVariant *, int, QelVariant *res) {
    // Only OpenMailDatabase is served, and it returns the mail database already opened.
    if (id != NotesId::OpenMailDatabase || kind != QELDISP_METHOD) return QEL_DISP_E_MEMBERNOTFOUND;
    int mail = o->sim->mailIndex();
    if (mail < 0) return kException;
    return giveObj(res, dbObj(o->sim, mail, true));
}

bool matches(const DocData &d, const std::string &formula) {
    // Search lets only the two known formulas through, so anything but the person formula means
    // appointments and tasks.
    if (formula == NSSIM_FORMULA_PERSON) return d.form == "Person";
    return d.form == "Appointment" || d.form == "Task";
}

QelHr invokeDatabase(Obj *o, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    NotesSim::Impl *sim = o->sim;
    // The database's properties, Open and Recycle work unopened. Every other method needs Open
    // first.
    DbData &db = sim->dbs[(size_t)o->db];
    if (kind == QELDISP_GET) {
        switch (id) {
        case NotesId::IsAddressBook: QelVariant_setBool(res, db.flag); return QEL_S_OK;
        case NotesId::DbKey:
            if (db.failKey) return kException;
            return QelVariant_setText(res, db.key.c_str());
        }
        return QEL_DISP_E_MEMBERNOTFOUND;
    }
    if (kind != QELDISP_METHOD) return QEL_DISP_E_MEMBERNOTFOUND;
    if (id == NotesId::Open) {
        o->opened = true;
        return QEL_S_OK;
    }
    if (id == NotesId::Recycle) {
        QelVariant_setI4(res, 0);
        return QEL_S_OK;
    }
    if (!o->opened) return kException; // the database has not been opened yet
    switch (id) {
    case NotesId::Search: {
        // Exactly three arguments: a text formula, a missing second one and an I4.
        if (argc != 3 || args[0].vt != QELVT_TEXT || !isMissing(args[1]) || args[2].vt != QELVT_I4)
            return QEL_DISP_E_TYPEMISMATCH;
        std::string formula = args[0].text;
        if (formula != NSSIM_FORMULA_PERSON && formula != NSSIM_FORMULA_CALENDAR) return kException;
        Obj *n = newObj(sim, NSSIM_COLLECTION);
        for (const auto &d : db.docs)
            if ((!d->deleted || sim->searchStubs) && matches(*d, formula)) n->snapshot.push_back(d);
        return giveObj(res, n);
    }
    case NotesId::CreateDocument: {
        // The new document joins docs and its database only on its first Save. Its unid is fixed
        // now.
        auto d = std::make_shared<DocData>();
        d->unid = sim->newUnid();
        d->db = o->db;
        return giveObj(res, docObj(sim, d));
    }
    case NotesId::GetDocumentByUNID: {
        if (!isText(args, argc, 0)) return QEL_DISP_E_TYPEMISMATCH;
        auto it = sim->docs.find(args[0].text);
        // A document of another database counts as unknown too.
        if (it == sim->docs.end() || it->second->db != o->db) {
            if (!sim->unknownEmpty) return NSSIM_E_NOTFOUND;
            QelVariant_setDisp(res, nullptr);
            return QEL_S_OK;
        }
        return giveObj(res, docObj(sim, it->second));
    }
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

QelHr invokeCollection(Obj *o, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    NotesSim::Impl *sim = o->sim;
    if (id == NotesId::Count && kind == QELDISP_GET) {
        QelVariant_setI4(res, sim->count(o->snapshot.size()));
        return QEL_S_OK;
    }
    if (kind != QELDISP_METHOD) return QEL_DISP_E_MEMBERNOTFOUND;
    size_t at;
    if (id == NotesId::GetFirstDocument) {
        at = 0;
    } else if (id == NotesId::GetNextDocument) {
        // The argument must be a document object of this simulator, which makes the cast below
        // sound.
        if (argc != 1 || args[0].vt != QELVT_DISPATCH || !args[0].disp || args[0].disp->invoke != objInvoke)
            return QEL_DISP_E_TYPEMISMATCH;
        Obj *cur = static_cast<Obj *>(args[0].disp->impl);
        if (cur->cls != NSSIM_DOCUMENT) return QEL_DISP_E_TYPEMISMATCH;
        at = o->snapshot.size();
        // Fast path: the document at the cursor. Otherwise the last match in the snapshot is used.
        // For [A,B,C] with cursor 0 and cur B, the scan gives at 2 and C is returned.
        if (o->cursor < o->snapshot.size() && o->snapshot[o->cursor] == cur->doc) {
            at = o->cursor + 1;
        } else {
            for (size_t i = 0; i < o->snapshot.size(); ++i)
                if (o->snapshot[i] == cur->doc) at = i + 1;
            // No match throws, unless cur is the last entry, which ends the walk instead.
            if (at == o->snapshot.size() && !o->snapshot.empty() && o->snapshot.back() != cur->doc)
                return kException; // not a document of this collection
        }
    } else {
        return QEL_DISP_E_MEMBERNOTFOUND;
    }
    // Past the end the result is a null dispatch with success, which marks the end of iteration.
    if (at >= o->snapshot.size()) {
        QelVariant_setDisp(res, nullptr);
        return QEL_S_OK;
    }
    o->cursor = at;
    return giveObj(res, docObj(sim, o->snapshot[at]));
}

// Unsaved pending values shadow the saved ones. Names compare without case.
const ItemRec *itemOf(Obj *o, const std::string &name) {
    for (const ItemRec &r : o->pending)
        if (!strcasecmp(r.name.c_str(), name.c_str())) return &r;
    return o->doc->find(name);
}

// Only text, date and I4 are stored, and I4 becomes a double.
QelHr toValue(const QelVariant &v, Value *out) {
    switch (v.vt) {
    case QELVT_TEXT: *out = Value::Text(v.text); return QEL_S_OK;
    case QELVT_DATE: *out = Value::Date(v.date); return QEL_S_OK;
    case QELVT_I4: *out = Value::Number(v.i4); return QEL_S_OK;
    }
    return QEL_DISP_E_TYPEMISMATCH;
}

void putPending(Obj *o, const std::string &name, std::vector<Value> values) {
    for (ItemRec &r : o->pending)
        if (!strcasecmp(r.name.c_str(), name.c_str())) {
            r.values = std::move(values);
            return;
        }
    o->pending.push_back(ItemRec{name, std::move(values)});
}

QelHr invokeDocument(Obj *o, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    NotesSim::Impl *sim = o->sim;
    DocData &d = *o->doc;
    // A purged document fails every call, properties included. A stub still answers properties but
    // no methods.
    if (d.purged) return kException; // the document no longer exists
    if (kind == QELDISP_GET) {
        switch (id) {
        case NotesId::IsDeleted: QelVariant_setBool(res, d.deleted); return QEL_S_OK;
        case NotesId::LastModified: QelVariant_setDate(res, d.lastMod); return QEL_S_OK;
        case NotesId::UniversalID: return QelVariant_setText(res, d.unid.c_str());
        }
        return QEL_DISP_E_MEMBERNOTFOUND;
    }
    if (kind != QELDISP_METHOD) return QEL_DISP_E_MEMBERNOTFOUND;
    if (d.deleted) return kException; // a deletion stub has no items
    switch (id) {
    case NotesId::GetItemValue: {
        if (!isText(args, argc, 0)) return QEL_DISP_E_TYPEMISMATCH;
        const ItemRec *r = itemOf(o, args[0].text);
        // A missing item reads as one empty text, as the server shows it.
        std::vector<Value> vals = r && !r->values.empty() ? r->values : std::vector<Value>{Value::Text("")};
        QelHr hr = QelVariant_setArray(res, 0, (int32_t)vals.size());
        if (QEL_FAILED(hr)) return hr;
        for (size_t i = 0; i < vals.size(); ++i) {
            QelVariant *e = &res->array->items[i];
            if (vals[i].vt == QELVT_TEXT) {
                if (QEL_FAILED(hr = QelVariant_setText(e, vals[i].text.c_str()))) return hr;
            } else if (vals[i].vt == QELVT_DATE) {
                QelVariant_setDate(e, vals[i].num);
            } else {
                // Numbers go back to I4, truncated.
                QelVariant_setI4(e, (int32_t)vals[i].num);
            }
        }
        return QEL_S_OK;
    }
    case NotesId::HasItem:
        if (!isText(args, argc, 0)) return QEL_DISP_E_TYPEMISMATCH;
        QelVariant_setBool(res, itemOf(o, args[0].text) != nullptr);
        return QEL_S_OK;
    case NotesId::CreateRichTextItem:
        if (!isText(args, argc, 0)) return QEL_DISP_E_TYPEMISMATCH;
        putPending(o, args[0].text, {Value::Text("")});
        // Calls on the returned item object reach no handler in objInvoke and find no member.
        return giveObj(res, newObj(sim, NSSIM_ITEM));
    case NotesId::ReplaceItemValue: {
        if (argc != 2 || args[0].vt != QELVT_TEXT) return QEL_DISP_E_TYPEMISMATCH;
        Value v;
        QelHr hr = toValue(args[1], &v);
        if (QEL_FAILED(hr)) return hr;
        putPending(o, args[0].text, {v});
        return giveObj(res, newObj(sim, NSSIM_ITEM));
    }
    case NotesId::Save:
        // Force, no response document, not marked read: the only form served.
        if (argc != 3 || !isTrue(args[0]) || !isFalse(args[1]) || !isFalse(args[2])) return kException;
        // On a failed save the pending values stay, so Save can be tried again.
        if (!sim->save(o->doc, o->pending)) return kException;
        o->pending.clear();
        QelVariant_setBool(res, 1);
        return QEL_S_OK;
    case NotesId::Remove: {
        if (argc != 1 || (args[0].vt != QELVT_BOOL && args[0].vt != QELVT_I4)) return QEL_DISP_E_TYPEMISMATCH;
        // One refusal only: the flag clears and Remove answers false.
        if (sim->refuseRemove) {
            sim->refuseRemove = false;
            QelVariant_setBool(res, 0);
            return QEL_S_OK;
        }
        if (!sim->docs.count(d.unid)) { // never saved: nothing to leave behind
            d.purged = true;
            QelVariant_setBool(res, 1);
            return QEL_S_OK;
        }
        // Leaves a deletion stub rather than purging. The argument is checked for type only.
        if (!sim->remove(o->doc, false)) return kException;
        o->pending.clear();
        QelVariant_setBool(res, 1);
        return QEL_S_OK;
    }
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

QelHr objInvoke(QelDisp *d, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    Obj *o = static_cast<Obj *>(d->impl);
    NotesSim::Impl *sim = o->sim;
    // Every call is logged first. A non-OK result from Record is returned in place of the call.
    QelHr fault = sim->calls.Record(o->cls, id, kind);
    if (fault != QEL_S_OK) return fault;
    switch (o->cls) {
    case NSSIM_SESSION: return invokeSession(o, id, kind, args, argc, res);
    case NSSIM_DBDIRECTORY: return invokeDirectory(o, id, kind, args, argc, res);
    case NSSIM_DATABASE: return invokeDatabase(o, id, kind, args, argc, res);
    case NSSIM_COLLECTION: return invokeCollection(o, id, kind, args, argc, res);
    case NSSIM_DOCUMENT: return invokeDocument(o, id, kind, args, argc, res);
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

// Each fixture item becomes an item with one value.
std::vector<ItemRec> toRecs(const NotesSim::Items &items) {
    std::vector<ItemRec> out;
    for (const auto &i : items) out.push_back(ItemRec{i.first, {i.second}});
    return out;
}

} // namespace

// ---- NotesSim ----

NotesSim::NotesSim(Impl *d) : PimSim(d), d_(d) {}

NotesSim *NotesSim::Open(const std::string &path) {
    // The factory builds an empty Impl, and PimSim::Open does the rest under the "notes" kind.
    return static_cast<NotesSim *>(PimSim::Open("notes", path, []() -> PimSim * { return new NotesSim(new Impl); }));
}

// A fresh session that still needs Initialize.
QelDisp *NotesSim::NewTop() { return &newObj(d_, NSSIM_SESSION)->disp; }

void NotesSim::RegisterActive(const char *progId) {
    QelDisp *s = &newObj(d_, NSSIM_SESSION)->disp;
    QelAuto_registerActive(progId, s);
    s->release(s);
}

void NotesSim::RevokeActive(const char *progId) { QelAuto_revokeActive(progId); }

void NotesSim::SetSessionText(int32_t id, const std::string &text) {
    // Session texts persist through writeDatabases, which saves the metadata. FailSessionText is
    // not persisted.
    d_->texts[id] = text;
    d_->writeDatabases();
}
void NotesSim::FailSessionText(int32_t id, bool fail) { d_->failText[id] = fail; }

int NotesSim::AddAddressBook(const std::string &dbKey, bool flagged) {
    int mail = d_->mailIndex();
    // Books keep their indexes: the mail database stays after them.
    DbData b{false, dbKey, flagged, false, {}};
    // The new book goes just before the mail database. With [names, mail], the mail documents move
    // to db 2, dbs becomes [names, new, mail], and 1 is returned.
    int at = mail < 0 ? (int)d_->dbs.size() : mail;
    if (mail >= 0) {
        for (auto &doc : d_->dbs[(size_t)mail].docs) doc->db = mail + 1;
        d_->dbs.insert(d_->dbs.begin() + mail, std::move(b));
        // Each moved mail document is rewritten in its own transaction with its new Db.
        for (auto &doc : d_->dbs[(size_t)mail + 1].docs) d_->writeDoc(*doc);
    } else {
        d_->dbs.push_back(std::move(b));
    }
    d_->writeDatabases();
    int n = 0;
    // The book's number is the count of books before it.
    for (int i = 0; i < at; ++i) n += !d_->dbs[(size_t)i].mail;
    return n;
}

int NotesSim::AddressBookCount() const {
    int n = 0;
    for (const DbData &d : d_->dbs) n += !d.mail;
    return n;
}

// db may also be MAIL. An unknown number is ignored.
void NotesSim::SetAddressBook(int db, const std::string &dbKey, bool flagged) {
    int i = d_->dbIndex(db);
    if (i < 0) return;
    d_->dbs[(size_t)i].key = dbKey;
    d_->dbs[(size_t)i].flag = flagged;
    d_->writeDatabases();
}

void NotesSim::SetMailKey(const std::string &dbKey) {
    int i = d_->mailIndex();
    if (i < 0) return;
    d_->dbs[(size_t)i].key = dbKey;
    d_->writeDatabases();
}

void NotesSim::FailDbKey(int db, bool fail) {
    int i = d_->dbIndex(db);
    if (i >= 0) d_->dbs[(size_t)i].failKey = fail;
}

void NotesSim::SetAddressBooksLbound(int32_t lbound) { d_->booksLbound = lbound; }

std::string NotesSim::AddDocument(int db, const Items &items) {
    int i = d_->dbIndex(db);
    // Gives "" for an unknown database or a failed save. Otherwise the document is stamped and
    // ordered as a host save would be.
    if (i < 0) return "";
    auto d = std::make_shared<DocData>();
    d->unid = d_->newUnid();
    d->db = i;
    if (!d_->save(d, toRecs(items))) return "";
    return d->unid;
}

bool NotesSim::SetItems(const std::string &unid, const Items &items) {
    auto it = d_->docs.find(unid);
    if (it == d_->docs.end()) return false;
    // Merges the given items over the existing ones. save refuses stubs.
    return d_->save(it->second, toRecs(items));
}

bool NotesSim::DeleteDocument(const std::string &unid, bool purge) {
    auto it = d_->docs.find(unid);
    if (it == d_->docs.end()) return false;
    std::shared_ptr<DocData> d = it->second;
    // A purge leaves no trace; otherwise a stub stays behind.
    return d_->remove(d, purge);
}

// Stubs are left out, and the order is creation order.
std::vector<std::string> NotesSim::Documents(int db) const {
    std::vector<std::string> out;
    int i = d_->dbIndex(db);
    if (i < 0) return out;
    for (const auto &d : d_->dbs[(size_t)i].docs)
        if (!d->deleted) out.push_back(d->unid);
    return out;
}

// Only the first value, as text. An unknown document and a missing item both give "".
std::string NotesSim::Get(const std::string &unid, const std::string &name) const {
    auto it = d_->docs.find(unid);
    if (it == d_->docs.end()) return "";
    return firstText(it->second->find(name));
}

bool NotesSim::HasItem(const std::string &unid, const std::string &name) const {
    auto it = d_->docs.find(unid);
    return it != d_->docs.end() && it->second->find(name) != nullptr;
}

int NotesSim::State(const std::string &unid) const {
    auto it = d_->docs.find(unid);
    // -1 for unknown or purged, 0 for a deletion stub, 1 for a live document.
    if (it == d_->docs.end()) return -1;
    return it->second->deleted ? 0 : 1;
}

double NotesSim::LastModified(const std::string &unid) const {
    auto it = d_->docs.find(unid);
    return it == d_->docs.end() ? 0 : it->second->lastMod;
}

void NotesSim::SetUnknownGivesEmpty(bool empty) { d_->unknownEmpty = empty; }
void NotesSim::SetSearchStubs(bool stubs) { d_->searchStubs = stubs; }
void NotesSim::RefuseNextRemove() { d_->refuseRemove = true; }
