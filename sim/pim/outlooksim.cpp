// OutlookSim: a simulated PIM automation server ("Outlook.Application") with
// its stores, folders and contact, appointment, task and mail items, kept in
// memory or in an SQLite file; tests add faults, read a call log and drive
// the clock and the folder picker. Stands on the automation stand-in's ABI and the database layer.
#include "sim/pim/outlooksim.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/db/qeldb.h"

namespace {

// Returned for failures the server reports as its own error rather than as a bad call. Examples
// are GetNamespace with a name other than "MAPI", an unknown item type or folder number, a deleted
// item, or a failed save or erase.
constexpr double kNoDate = 949998.0; // 4501-01-01, the server's empty date
constexpr QelHr kException = QEL_DISP_E_EXCEPTION;

// Selects how a member's stored text becomes a variant and back. Text members keep their text as
// it is; the other types keep the decimal text of their number.
enum Ty { T_TEXT, T_LONG, T_DATE, T_BOOL };

// The members an item keeps, by class; get-only members are written only by fixtures.
struct Member {
    // Matched exactly against the item's class by memberById and memberByName, so a row is found
    // only under the class it names.
    int cls; // 0: every item class
    // The dispatch id that invokeItem's default branch looks up. The same id recurs across
    // classes: Subject and Body have one row per class that has them.
    int32_t id;
    // The key in Values and in the Props table, and the name that AddItem, SetProps and Get
    // accept.
    const char *name;
    Ty type;
    // A false here makes a Put through dispatch fall through to MEMBERNOTFOUND. AddItem and
    // SetProps check only the name, so fixtures can still set these members.
    bool put;
};

// Scanned linearly by both lookups. A member shared by several classes has one row per class, and
// the rows for one class need not be contiguous.
const Member kMembers[] = {
    {OLSIM_APPOINTMENT, 0x0037, "Subject", T_TEXT, true},
    {OLSIM_APPOINTMENT, 0x9100, "Body", T_TEXT, true},
    {OLSIM_APPOINTMENT, 0x0017, "Importance", T_LONG, true},
    {OLSIM_APPOINTMENT, 0x820D, "Start", T_DATE, true},
    {OLSIM_APPOINTMENT, 0x820E, "End", T_DATE, true},
    {OLSIM_APPOINTMENT, 0x8208, "Location", T_TEXT, true},
    {OLSIM_APPOINTMENT, 0x8501, "ReminderMinutesBeforeStart", T_LONG, true},
    {OLSIM_APPOINTMENT, 0x8503, "ReminderSet", T_BOOL, true},
    {OLSIM_TASK, 0x0037, "Subject", T_TEXT, true},
    {OLSIM_TASK, 0x9100, "Body", T_TEXT, true},
    {OLSIM_TASK, 0x0017, "Importance", T_LONG, true},
    {OLSIM_TASK, 0x8105, "DueDate", T_DATE, true},
    {OLSIM_TASK, 0x810F, "DateCompleted", T_DATE, false},
    {OLSIM_TASK, 0x8502, "ReminderTime", T_DATE, true},
    {OLSIM_TASK, 0x8503, "ReminderSet", T_BOOL, true},
    {OLSIM_MAIL, 0x0037, "Subject", T_TEXT, true},
    {OLSIM_MAIL, 0x9100, "Body", T_TEXT, true},
    {OLSIM_CONTACT, 0x3001, "FullName", T_TEXT, false},
    {OLSIM_CONTACT, 0x8005, "FileAs", T_TEXT, false},
    {OLSIM_CONTACT, 0x3A06, "FirstName", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A11, "LastName", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A16, "CompanyName", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A17, "JobTitle", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A42, "Birthday", T_DATE, true},
    {OLSIM_CONTACT, 0x3A08, "BusinessTelephoneNumber", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A09, "HomeTelephoneNumber", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A1C, "MobileTelephoneNumber", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A1F, "OtherTelephoneNumber", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A21, "PagerNumber", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A23, "OtherFaxNumber", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A24, "BusinessFaxNumber", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A25, "HomeFaxNumber", T_TEXT, true},
    {OLSIM_CONTACT, 0x8083, "Email1Address", T_TEXT, true},
    {OLSIM_CONTACT, 0x8093, "Email2Address", T_TEXT, true},
    {OLSIM_CONTACT, 0x80A3, "Email3Address", T_TEXT, true},
    {OLSIM_CONTACT, 0x802B, "WebPage", T_TEXT, true},
    {OLSIM_CONTACT, 0x801A, "HomeAddress", T_TEXT, false},
    {OLSIM_CONTACT, 0x3A59, "HomeAddressCity", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A5A, "HomeAddressCountry", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A5B, "HomeAddressPostalCode", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A5C, "HomeAddressState", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A5D, "HomeAddressStreet", T_TEXT, true},
    {OLSIM_CONTACT, 0x801B, "BusinessAddress", T_TEXT, false},
    {OLSIM_CONTACT, 0x8045, "BusinessAddressStreet", T_TEXT, true},
    {OLSIM_CONTACT, 0x8046, "BusinessAddressCity", T_TEXT, true},
    {OLSIM_CONTACT, 0x8047, "BusinessAddressState", T_TEXT, true},
    {OLSIM_CONTACT, 0x8048, "BusinessAddressPostalCode", T_TEXT, true},
    {OLSIM_CONTACT, 0x8049, "BusinessAddressCountry", T_TEXT, true},
    {OLSIM_CONTACT, 0x801C, "OtherAddress", T_TEXT, false},
    {OLSIM_CONTACT, 0x3A5F, "OtherAddressCity", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A60, "OtherAddressCountry", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A61, "OtherAddressPostalCode", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A62, "OtherAddressState", T_TEXT, true},
    {OLSIM_CONTACT, 0x3A63, "OtherAddressStreet", T_TEXT, true},
};

// Members every item has.
enum : int32_t {
    // Members handled directly by the invoke functions before invokeItem falls back to kMembers.
    // ID_NAME has the same value as the contact FullName row, but objInvoke routes by object class
    // first, so a folder's Name and a contact's FullName never meet.
    ID_ENTRYID = 0xF01E,
    ID_CLASS = 0xF00A,
    ID_LASTMOD = 0x3008,
    ID_DELETE = 0xF04A,
    ID_SAVE = 0xF048,
    ID_MOVE = 0xF034,
    ID_MESSAGECLASS = 0x001A,
    ID_CREATEITEM = 0x010A,
    ID_GETNAMESPACE = 0x0110,
    ID_GETFOLDERFROMID = 0x2108,
    ID_GETITEMFROMID = 0x2109,
    ID_GETDEFAULTFOLDER = 0x210B,
    ID_PICKFOLDER = 0x210E,
    ID_FOLDER_ITEMS = 0x3100,
    ID_DEFAULTITEMTYPE = 0x3106,
    ID_STOREID = 0x3108,
    ID_NAME = 0x3001,
    ID_COUNT = 0x0050,
    ID_ITEM = 0x0051,
    ID_GETFIRST = 0x0056,
    ID_GETNEXT = 0x0057,
    ID_RESTRICT = 0x0064,
};

// Item classes by item type (CreateItem, DefaultItemType) and their message classes.
struct Kind {
    // itemType is the CreateItem argument and the value of a folder's DefaultItemType. defaultNo
    // is the number GetDefaultFolder and DefaultFolder look up within a store. folderName is what
    // addStore calls the folder it makes for this row.
    int itemType, cls, defaultNo;
    const char *messageClass, *folderName;
} const kKinds[] = {
    {0, OLSIM_MAIL, 6, "IPM.Note", "Inbox"},
    {1, OLSIM_APPOINTMENT, 9, "IPM.Appointment", "Calendar"},
    {2, OLSIM_CONTACT, 10, "IPM.Contact", "Contacts"},
    {3, OLSIM_TASK, 13, "IPM.Task", "Tasks"},
};

// Returns nullptr for any item type outside the four rows. CreateItem turns that into kException,
// and AddFolder turns it into an empty id.
const Kind *kindByType(int t) {
    for (const Kind &k : kKinds)
        if (k.itemType == t) return &k;
    return nullptr;
}
// Maps an item class back to its row, for the message class. AddItem uses the nullptr result to
// refuse classes that have no row.
const Kind *kindByClass(int c) {
    for (const Kind &k : kKinds)
        if (k.cls == c) return &k;
    return nullptr;
}
// Linear scan; nullptr when the class has no member with this id, which invokeItem reports as
// MEMBERNOTFOUND.
const Member *memberById(int cls, int32_t id) {
    for (const Member &m : kMembers)
        if (m.cls == cls && m.id == id) return &m;
    return nullptr;
}
// Case-sensitive comparison of the whole name; nullptr makes applyProps reject the call and makes
// Get return an empty string.
const Member *memberByName(int cls, const std::string &name) {
    for (const Member &m : kMembers)
        if (m.cls == cls && name == m.name) return &m;
    return nullptr;
}

// A member value: text for text members, the number's text otherwise.
using Values = std::map<std::string, std::string>;

// Fixed ten decimals, so a date written to the file reads back the same with atof. For example,
// kNoDate becomes "949998.0000000000".
std::string numText(double d) {
    char b[64];
    snprintf(b, sizeof b, "%.10f", d);
    return b;
}

// Shared by the items map, its folder's list and every Obj showing it. A change made through one
// holder, such as Delete setting deleted, is seen by all of them.
struct ItemData {
    // Empty until the first successful save; save uses the empty value to tell a new item from an
    // existing one.
    std::string entryId;
    int cls = 0;
    std::string folderId;
    // Load order: items are read back ORDER BY Ord. It is taken from nextId when the item is first
    // saved or moved, so it follows the id sequence.
    int64_t ord = 0;
    // Stays kNoDate until save stamps now().
    double lastMod = kNoDate;
    Values values;
    bool deleted = false;
};

// ord is the folder's position when it was made and is written as Ord, so load restores the same
// order.
struct Folder {
    std::string entryId, storeId, name;
    int itemType = 0, defaultNo = 0;
    int64_t ord = 0;
    // Holds shared owners, so the raw pointers that visible() caches stay valid at least until
    // version changes.
    std::vector<std::shared_ptr<ItemData>> items; // insertion order
    // visible() compares this with the Items object's cached version to decide when to rebuild its
    // list.
    uint64_t version = 0;                         // bumped by every change of items

    void add(const std::shared_ptr<ItemData> &it) {
        items.push_back(it);
        ++version;
    }
    // Compares pointers, not ids. An item not in the list is a no-op and does not bump version.
    void erase(const ItemData *it) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].get() == it) {
                items.erase(items.begin() + (long)i);
                ++version;
                return;
            }
    }
};

// A store only groups folders through Folder::storeId; the vector order makes the first store the
// default store.
struct Store {
    std::string storeId, name;
};

} // namespace

// In-memory model of the server. Each change is written to db first when a file is open, and the
// memory is updated only after the write succeeds. Without a file, writes report success and only
// memory changes.
struct OlSim::Impl : PimSimCore {
    // One counter for EntryIDs, folder and store ids and item ords alike. It is saved in Meta, so
    // a reopened file continues past the ids already handed out.
    int64_t nextId = 1;
    std::vector<Store> stores;
    std::vector<std::unique_ptr<Folder>> folders; // in order
    // Holds only saved, undeleted items. An item from CreateItem lives only in its Obj until Save
    // or Move adds it here.
    std::unordered_map<std::string, std::shared_ptr<ItemData>> items;
    // Folder ids queued by PushPick, consumed one per PickFolder call, first in first out.
    std::deque<std::string> picks;

    // ---- ids and lookups ----
    // Ids name their profile file: two profiles never hand out the same one.
    uint32_t pathHash() const {
        uint32_t h = 2166136261u; // FNV-1a
        for (unsigned char c : path) h = (h ^ c) * 16777619u;
        return h;
    }
    std::string newId(const char *tag) {
        char b[64];
        // The id is "00000000", the tag, 8 hex digits of the path hash and 16 hex digits of the
        // counter. It advances nextId, so with the counter at 5 the id ends in "0000000000000005"
        // and the next id ends in 6.
        snprintf(b, sizeof b, "00000000%s%08X%016llX", tag, (unsigned)pathHash(), (unsigned long long)nextId++);
        return b;
    }
    // Linear scan; nullptr for an unknown id. Callers use nullptr as "no such folder".
    Folder *folder(const std::string &id) {
        for (auto &f : folders)
            if (f->entryId == id) return f.get();
        return nullptr;
    }
    // Looks only inside the given store; a number with no matching folder there gives nullptr.
    Folder *defaultFolder(int no, const std::string &storeId) {
        for (auto &f : folders)
            if (f->storeId == storeId && f->defaultNo == no) return f.get();
        return nullptr;
    }

    // ---- persistence ----
    int exec(const std::string &sql) { return db.isOpen() ? db.exec(sql) : ERR_OK; }
    // Replaces the Items row, then deletes and reinserts every Props row. A value no longer in
    // values therefore also leaves the file. It returns false at the first failing step, so the
    // caller does not commit.
    bool persistItem(QelDb &d, const ItemData &it) {
        QelDbStmt up(d,
                     "INSERT OR REPLACE INTO Items (EntryID, FolderID, Class, Ord, LastMod) VALUES (?1,?2,?3,?4,?5)");
        up.bindText(1, it.entryId).bindText(2, it.folderId).bindInt(3, it.cls).bindInt(4, it.ord);
        sqlite3_bind_double_stand_in(up, 5, it.lastMod);
        if (up.run() != ERR_OK) return false;
        if (QelDbStmt(d, "DELETE FROM Props WHERE EntryID=?1").bindText(1, it.entryId).run() != ERR_OK) return false;
        QelDbStmt ins(d, "INSERT INTO Props (EntryID, Name, Value) VALUES (?1,?2,?3)");
        for (const auto &v : it.values) {
            // Clears the previous row's step before binding the next one on the same statement.
            ins.reset();
            if (ins.bindText(1, it.entryId).bindText(2, v.first).bindText(3, v.second).run() != ERR_OK) return false;
        }
        return true;
    }
    // Dates travel as text in Props and LastMod: exact and readable by sqlite3.
    static void sqlite3_bind_double_stand_in(QelDbStmt &st, int pos, double v) { st.bindText(pos, numText(v)); }
    // nextId is stored as text; load reads it back with atoll.
    bool saveMeta(QelDb &d) {
        return QelDbStmt(d, "INSERT OR REPLACE INTO Meta (Key, Value) VALUES ('NextId', ?1)")
                   .bindText(1, std::to_string(nextId))
                   .run() == ERR_OK;
    }
    // One transaction: the item (and the id counter) written, or nothing.
    bool writeItem(const ItemData &it) {
        // No file: in-memory session, nothing to write.
        if (!db.isOpen()) return true;
        QelDbTxn txn(db);
        // Any failing step returns before commit, so neither the item nor the counter is
        // committed.
        if (!txn.ok() || !persistItem(db, it) || !saveMeta(db)) return false;
        return txn.commit() == ERR_OK;
    }
    bool eraseItem(const std::string &id) {
        if (!db.isOpen()) return true;
        QelDbTxn txn(db);
        if (!txn.ok() || QelDbStmt(db, "DELETE FROM Items WHERE EntryID=?1").bindText(1, id).run() != ERR_OK ||
            QelDbStmt(db, "DELETE FROM Props WHERE EntryID=?1").bindText(1, id).run() != ERR_OK)
            return false;
        return txn.commit() == ERR_OK;
    }
    // Rewrites every store and folder row each time, not only the new ones. A store's Ord is its
    // index in stores.
    bool writeFolderSet() {
        if (!db.isOpen()) return true;
        QelDbTxn txn(db);
        if (!txn.ok()) return false;
        for (size_t i = 0; i < stores.size(); ++i)
            if (QelDbStmt(db, "INSERT OR REPLACE INTO Stores (StoreID, Name, Ord) VALUES (?1,?2,?3)")
                    .bindText(1, stores[i].storeId)
                    .bindText(2, stores[i].name)
                    .bindInt(3, (int64_t)i)
                    .run() != ERR_OK)
                return false;
        for (auto &f : folders)
            if (QelDbStmt(db, "INSERT OR REPLACE INTO Folders (EntryID, StoreID, Name, ItemType, DefaultNo, Ord) "
                              "VALUES (?1,?2,?3,?4,?5,?6)")
                    .bindText(1, f->entryId)
                    .bindText(2, f->storeId)
                    .bindText(3, f->name)
                    .bindInt(4, f->itemType)
                    .bindInt(5, f->defaultNo)
                    .bindInt(6, f->ord)
                    .run() != ERR_OK)
                return false;
        return saveMeta(db) && txn.commit() == ERR_OK;
    }
    // A session without a file starts with one store and its default folders.
    void defaults() override { addStore("Personal Folders"); }
    // Creates any missing tables, then reads the counter, the stores, the folders and the items in
    // Ord order. It then attaches property values to the items that were loaded.
    bool load() override {
        const char *schema[] = {
            "CREATE TABLE IF NOT EXISTS Meta (Key TEXT PRIMARY KEY, Value TEXT)",
            "CREATE TABLE IF NOT EXISTS Stores (StoreID TEXT PRIMARY KEY, Name TEXT, Ord INTEGER)",
            "CREATE TABLE IF NOT EXISTS Folders (EntryID TEXT PRIMARY KEY, StoreID TEXT, Name TEXT, ItemType INTEGER, "
            "DefaultNo INTEGER, Ord INTEGER)",
            "CREATE TABLE IF NOT EXISTS Items (EntryID TEXT PRIMARY KEY, FolderID TEXT, Class INTEGER, Ord INTEGER, "
            "LastMod TEXT)",
            "CREATE TABLE IF NOT EXISTS Props (EntryID TEXT, Name TEXT, Value, PRIMARY KEY (EntryID, Name))",
        };
        for (const char *s : schema)
            if (db.exec(s) != ERR_OK) return false;
        QelDbStmt meta(db, "SELECT Value FROM Meta WHERE Key='NextId'");
        // A step result of 1 means a row was read; without a Meta row, nextId keeps its initial
        // value of 1.
        if (meta.step() == 1) nextId = atoll(meta.colText(0).c_str());
        QelDbStmt st(db, "SELECT StoreID, Name FROM Stores ORDER BY Ord");
        while (st.step() == 1) stores.push_back(Store{st.colText(0), st.colText(1)});
        QelDbStmt fs(db, "SELECT EntryID, StoreID, Name, ItemType, DefaultNo, Ord FROM Folders ORDER BY Ord");
        while (fs.step() == 1) {
            auto f = std::make_unique<Folder>();
            f->entryId = fs.colText(0), f->storeId = fs.colText(1), f->name = fs.colText(2);
            f->itemType = (int)fs.colInt(3), f->defaultNo = (int)fs.colInt(4), f->ord = fs.colInt(5);
            folders.push_back(std::move(f));
        }
        QelDbStmt is(db, "SELECT EntryID, FolderID, Class, Ord, LastMod FROM Items ORDER BY Ord");
        while (is.step() == 1) {
            auto it = std::make_shared<ItemData>();
            it->entryId = is.colText(0), it->folderId = is.colText(1), it->cls = (int)is.colInt(2);
            // LastMod was written as numText text, so atof restores the same date.
            it->ord = is.colInt(3), it->lastMod = atof(is.colText(4).c_str());
            Folder *f = folder(it->folderId);
            // An item whose folder was not loaded is skipped. Its Props rows are then dropped
            // below, because the lookup in items fails.
            if (!f) continue;
            f->add(it);
            items[it->entryId] = it;
        }
        QelDbStmt ps(db, "SELECT EntryID, Name, Value FROM Props");
        while (ps.step() == 1) {
            auto it = items.find(ps.colText(0));
            if (it != items.end()) it->second->values[ps.colText(1)] = ps.colText(2);
        }
        // A file without stores gets the default store, which addStore also writes into the file.
        if (stores.empty()) addStore("Personal Folders");
        return true;
    }
    // Makes the store and one folder per kKinds row: Inbox, Calendar, Contacts and Tasks, each
    // with its defaultNo. Their ord continues after the existing folders. It returns the store id
    // whether or not the file write succeeds.
    std::string addStore(const std::string &name) {
        Store s{newId("38A1BB10"), name};
        stores.push_back(s);
        for (const Kind &k : kKinds) {
            auto f = std::make_unique<Folder>();
            f->entryId = newId("0100");
            f->storeId = s.storeId;
            f->name = k.folderName;
            f->itemType = k.itemType;
            f->defaultNo = k.defaultNo;
            f->ord = (int64_t)folders.size();
            folders.push_back(std::move(f));
        }
        writeFolderSet();
        return s.storeId;
    }

    // ---- item values ----
    static std::string memberDefault(const Member &m) {
        switch (m.type) {
        case T_DATE: return numText(kNoDate);
        case T_LONG: return strcmp(m.name, "Importance") == 0 ? "1" : "0";
        case T_BOOL: return "0";
        default: return "";
        }
    }
    // Stored text only, with no derivation or default; absent gives an empty string.
    static std::string raw(const Values &v, const char *name) {
        auto it = v.find(name);
        return it == v.end() ? std::string() : it->second;
    }
    // Joins the non-empty parts in the order Street, City, State, PostalCode, Country with CRLF.
    // For example, only City "Oslo" and Country "Norway" give "Oslo\r\nNorway".
    static std::string joinParts(const Values &v, const char *prefix) {
        const char *parts[] = {"Street", "City", "State", "PostalCode", "Country"};
        std::string out;
        for (const char *p : parts) {
            std::string s = raw(v, (std::string(prefix) + p).c_str());
            if (s.empty()) continue;
            if (!out.empty()) out += "\r\n";
            out += s;
        }
        return out;
    }
    // A member's value as the server shows it: stored, derived or default.
    static std::string value(int cls, const Values &v, const Member &m) {
        auto it = v.find(m.name);
        // A non-empty stored value always wins, even for members that can be derived.
        if (it != v.end() && !it->second.empty()) return it->second;
        if (cls == OLSIM_CONTACT) {
            std::string first = raw(v, "FirstName"), last = raw(v, "LastName");
            // With FirstName X and LastName Y, FullName is "X Y" and FileAs is "Y, X". With only
            // one of them, both members give that one name alone.
            if (!strcmp(m.name, "FullName")) return first.empty() ? last : last.empty() ? first : first + " " + last;
            if (!strcmp(m.name, "FileAs")) {
                if (!first.empty() || !last.empty())
                    return first.empty() ? last : last.empty() ? first : last + ", " + first;
                std::string c = raw(v, "CompanyName");
                // With no names, FileAs falls back to CompanyName, then to Email1Address.
                return c.empty() ? raw(v, "Email1Address") : c;
            }
            if (!strcmp(m.name, "HomeAddress")) return joinParts(v, "HomeAddress");
            if (!strcmp(m.name, "BusinessAddress")) return joinParts(v, "BusinessAddress");
            if (!strcmp(m.name, "OtherAddress")) return joinParts(v, "OtherAddress");
        }
        // A stored empty value is returned as empty rather than as the default. For example, an
        // Importance stored as "" reads back through atoi as 0, not 1.
        return it != v.end() ? it->second : memberDefault(m);
    }
    // Parses the stored text with atoi or atof, so text that is not a number reads as 0.
    static QelHr toVariant(const Member &m, const std::string &s, QelVariant *out) {
        switch (m.type) {
        case T_TEXT: return QelVariant_setText(out, s.c_str());
        case T_LONG: QelVariant_setI4(out, atoi(s.c_str())); return QEL_S_OK;
        case T_DATE: QelVariant_setDate(out, atof(s.c_str())); return QEL_S_OK;
        case T_BOOL: QelVariant_setBool(out, atoi(s.c_str()) != 0); return QEL_S_OK;
        }
        return QEL_E_FAIL;
    }
    // Types must match exactly, except that bool members also accept I4, where any nonzero value
    // is stored as "1". Dates are stored through numText.
    static QelHr fromVariant(const Member &m, const QelVariant &v, std::string *out) {
        switch (m.type) {
        case T_TEXT:
            if (v.vt != QELVT_TEXT) return QEL_DISP_E_TYPEMISMATCH;
            *out = v.text;
            return QEL_S_OK;
        case T_LONG:
            if (v.vt != QELVT_I4) return QEL_DISP_E_TYPEMISMATCH;
            *out = std::to_string(v.i4);
            return QEL_S_OK;
        case T_DATE:
            if (v.vt != QELVT_DATE) return QEL_DISP_E_TYPEMISMATCH;
            *out = numText(v.date);
            return QEL_S_OK;
        case T_BOOL:
            if (v.vt != QELVT_BOOL && v.vt != QELVT_I4) return QEL_DISP_E_TYPEMISMATCH;
            *out = (v.vt == QELVT_BOOL ? v.boolVal : v.i4) ? "1" : "0";
            return QEL_S_OK;
        }
        return QEL_E_FAIL;
    }

    // Saves data into a folder: stamps the time, gives an EntryID the first time.
    bool save(ItemData &it, const Values &pending, const std::string &folderId) {
        // Works on a copy, so a failed write leaves the shared item unchanged. Only after the
        // write succeeds does it remove the item from its old folder and copy the result back. The
        // caller must add the item to the destination folder and, for a new item, to the index.
        Folder *dest = folder(folderId);
        // Deleted items and unknown folders are refused before anything is written.
        if (!dest || it.deleted) return false;
        ItemData next = it;
        for (const auto &p : pending) next.values[p.first] = p.second;
        next.lastMod = now();
        bool fresh = next.entryId.empty();
        if (fresh) next.entryId = newId("0700");
        bool moved = !fresh && next.folderId != folderId;
        // For a new item, newId uses the counter and the ord takes the next value: with nextId at
        // 7, the id ends in 7 and the ord is 8. An item saved into its own folder keeps its ord.
        if (fresh || moved) next.ord = nextId++;
        next.folderId = folderId;
        if (!writeItem(next)) return false;
        if (moved)
            if (Folder *src = folder(it.folderId)) src->erase(&it);
        // Assigns into the shared object, so its address stays the same. That is why erase(&it)
        // above and the folder lists keep matching it.
        it = next;
        return true;
    }
};

namespace {

// ---- dispatch objects ----

struct Obj : PimSimObj<Obj, OlSim::Impl> {
    // folder, items
    std::string folderId;
    // 0 means no filter; Restrict sets one item class.
    int filterClass = 0;
    size_t cursor = 0;               // position in matches
    std::vector<ItemData *> matches; // the folder's items that pass the filter, as of version
    // All ones never equals a folder's version, so the first visible() call always builds the
    // list.
    uint64_t version = ~0ull;
    // item
    std::shared_ptr<ItemData> item;
    // Puts held by this object until Save or Move. Gets merge them in, but other objects over the
    // same item do not see them.
    Values pending;
    // Set to the item's own folder for existing items, or to the default folder by CreateItem.
    std::string targetFolder; // where an unsaved item goes
};

QelHr objInvoke(QelDisp *d, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res);

Obj *newObj(OlSim::Impl *sim, int cls) { return Obj::make(sim, cls, objInvoke); }
QelHr giveObj(QelVariant *res, Obj *o) { return Obj::give(res, o); }

// Each lookup makes a new object over the shared data, with no pending puts.
Obj *itemObj(OlSim::Impl *sim, const std::shared_ptr<ItemData> &it) {
    Obj *o = newObj(sim, it->cls);
    o->item = it;
    o->targetFolder = it->folderId;
    return o;
}

// The items an Items object shows, recomputed only when its folder changed.
const std::vector<ItemData *> &visible(OlSim::Impl *sim, Obj *o) {
    // An unknown folder gives an empty list.
    Folder *f = sim->folder(o->folderId);
    if (!f) {
        o->matches.clear();
        o->version = ~0ull;
        return o->matches;
    }
    // Rebuilds only after an add or erase in the folder. Otherwise the cached list, and the cursor
    // into it, stay as they were.
    if (o->version != f->version) {
        o->matches.clear();
        for (auto &it : f->items)
            if (!o->filterClass || it->cls == o->filterClass) o->matches.push_back(it.get());
        o->version = f->version;
    }
    return o->matches;
}

// GetNamespace accepts only the text "MAPI". CreateItem returns an unsaved item aimed at the first
// store's default folder for the type; the item joins the index and folder only at Save or Move.
QelHr invokeApp(Obj *o, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    OlSim::Impl *sim = o->sim;
    if (id == ID_GETNAMESPACE && kind == QELDISP_METHOD) {
        if (argc != 1 || args[0].vt != QELVT_TEXT) return QEL_DISP_E_TYPEMISMATCH;
        if (strcmp(args[0].text, "MAPI") != 0) return kException;
        return giveObj(res, newObj(sim, OLSIM_NAMESPACE));
    }
    if (id == ID_CREATEITEM && kind == QELDISP_METHOD) {
        if (argc != 1 || args[0].vt != QELVT_I4) return QEL_DISP_E_TYPEMISMATCH;
        const Kind *k = kindByType(args[0].i4);
        Folder *f = k ? sim->defaultFolder(k->defaultNo, sim->stores[0].storeId) : nullptr;
        if (!f) return kException;
        auto it = std::make_shared<ItemData>();
        it->cls = k->cls;
        Obj *n = itemObj(sim, it);
        n->targetFolder = f->entryId;
        return giveObj(res, n);
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

// The store argument: empty means the default store first, then the others.
std::vector<std::string> storesToSearch(OlSim::Impl *sim, const QelVariant *args, int argc, int at, QelHr *hr) {
    std::vector<std::string> out;
    *hr = QEL_S_OK;
    // A missing argument, an empty variant or empty text searches all stores in their order,
    // default first. Text searches only the named store. Any other type sets TYPEMISMATCH and
    // returns an empty list.
    if (argc <= at || args[at].vt == QELVT_EMPTY || (args[at].vt == QELVT_TEXT && !*args[at].text)) {
        for (const Store &s : sim->stores) out.push_back(s.storeId);
    } else if (args[at].vt == QELVT_TEXT) {
        out.push_back(args[at].text);
    } else {
        *hr = QEL_DISP_E_TYPEMISMATCH;
    }
    return out;
}

// The namespace has only methods; property access gives MEMBERNOTFOUND.
QelHr invokeNs(Obj *o, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    OlSim::Impl *sim = o->sim;
    if (kind != QELDISP_METHOD) return QEL_DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case ID_GETFOLDERFROMID:
    case ID_GETITEMFROMID: {
        if (argc < 1 || argc > 2 || args[0].vt != QELVT_TEXT) return QEL_DISP_E_TYPEMISMATCH;
        QelHr hr;
        std::vector<std::string> stores = storesToSearch(sim, args, argc, 1, &hr);
        if (QEL_FAILED(hr)) return hr;
        std::string want = args[0].text;
        // An empty id is an exception rather than NOTFOUND.
        if (want.empty()) return kException;
        // An id that exists but lives in a store outside the list still ends as NOTFOUND. For
        // example, a folder of the second store looked up with the first store's id is not found.
        for (const std::string &s : stores) {
            if (id == ID_GETFOLDERFROMID) {
                Folder *f = sim->folder(want);
                if (f && f->storeId == s) {
                    Obj *n = newObj(sim, OLSIM_FOLDER);
                    n->folderId = f->entryId;
                    return giveObj(res, n);
                }
            } else {
                auto it = sim->items.find(want);
                Folder *f = it == sim->items.end() ? nullptr : sim->folder(it->second->folderId);
                if (f && f->storeId == s) return giveObj(res, itemObj(sim, it->second));
            }
        }
        return OLSIM_E_NOTFOUND;
    }
    case ID_GETDEFAULTFOLDER: {
        if (argc != 1 || args[0].vt != QELVT_I4) return QEL_DISP_E_TYPEMISMATCH;
        // GetDefaultFolder always searches the first store.
        Folder *f = sim->defaultFolder(args[0].i4, sim->stores[0].storeId);
        if (!f) return kException;
        Obj *n = newObj(sim, OLSIM_FOLDER);
        n->folderId = f->entryId;
        return giveObj(res, n);
    }
    case ID_PICKFOLDER: {
        std::string pick;
        // One queued pick is used per call. An empty queue, an empty id or an unknown folder
        // returns a null dispatch with S_OK.
        if (!sim->picks.empty()) {
            pick = sim->picks.front();
            sim->picks.pop_front();
        }
        Folder *f = pick.empty() ? nullptr : sim->folder(pick);
        if (!f) {
            QelVariant_setDisp(res, nullptr); // cancelled
            return QEL_S_OK;
        }
        Obj *n = newObj(sim, OLSIM_FOLDER);
        n->folderId = f->entryId;
        return giveObj(res, n);
    }
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

QelHr invokeFolder(Obj *o, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    OlSim::Impl *sim = o->sim;
    // The folder is checked on every call, before the member; an unknown id gives kException for
    // any member.
    Folder *f = sim->folder(o->folderId);
    if (!f) return kException;
    if (kind != QELDISP_GET) return QEL_DISP_E_MEMBERNOTFOUND;
    switch (id) {
    // Each call makes a new, unfiltered Items object with its own cursor.
    case ID_FOLDER_ITEMS: {
        Obj *n = newObj(sim, OLSIM_ITEMS);
        n->folderId = f->entryId;
        return giveObj(res, n);
    }
    case ID_DEFAULTITEMTYPE: QelVariant_setI4(res, f->itemType); return QEL_S_OK;
    case ID_STOREID: return QelVariant_setText(res, f->storeId.c_str());
    case ID_ENTRYID: return QelVariant_setText(res, f->entryId.c_str());
    case ID_NAME: return QelVariant_setText(res, f->name.c_str());
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

QelHr invokeItems(Obj *o, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    OlSim::Impl *sim = o->sim;
    if (id == ID_COUNT && kind == QELDISP_GET) {
        // The visible count passes through sim->count before it is returned.
        QelVariant_setI4(res, sim->count(visible(sim, o).size()));
        return QEL_S_OK;
    }
    if (kind != QELDISP_METHOD) return QEL_DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case ID_ITEM: {
        if (argc != 1 || args[0].vt != QELVT_I4) return QEL_DISP_E_TYPEMISMATCH;
        const auto &v = visible(sim, o);
        // The index is 1-based: Item(1) is the first visible item, and 0 or Count+1 gives
        // BADINDEX.
        if (args[0].i4 < 1 || args[0].i4 > (int32_t)v.size()) return QEL_DISP_E_BADINDEX;
        return giveObj(res, itemObj(sim, sim->items[v[(size_t)args[0].i4 - 1]->entryId]));
    }
    case ID_GETFIRST:
    case ID_GETNEXT: {
        const auto &v = visible(sim, o);
        // GetFirst resets the cursor to 0 and GetNext advances it. Past the end, the cursor is
        // clamped to the size, so further GetNext calls keep returning null. If the folder
        // changed, the list is rebuilt first and the cursor indexes the new list.
        o->cursor = id == ID_GETFIRST ? 0 : o->cursor + 1;
        if (o->cursor >= v.size()) {
            o->cursor = v.size();
            QelVariant_setDisp(res, nullptr);
            return QEL_S_OK;
        }
        return giveObj(res, itemObj(sim, sim->items[v[o->cursor]->entryId]));
    }
    case ID_RESTRICT: {
        if (argc != 1 || args[0].vt != QELVT_TEXT) return QEL_DISP_E_TYPEMISMATCH;
        int cls = 0;
        // The text must match exactly, for example "[MessageClass]='IPM.Contact'". The mail row
        // (item type 0) is skipped, so its filter text matches nothing.
        for (const Kind &k : kKinds)
            if (k.itemType != 0 && std::string("[MessageClass]='") + k.messageClass + "'" == args[0].text) cls = k.cls;
        if (!cls) return kException; // only the three class filters are understood here
        Obj *n = newObj(sim, OLSIM_ITEMS);
        n->folderId = o->folderId;
        // Restrict on a restricted Items object replaces the filter; it does not combine the two.
        n->filterClass = cls;
        return giveObj(res, n);
    }
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

QelHr invokeItem(Obj *o, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    OlSim::Impl *sim = o->sim;
    ItemData &it = *o->item;
    // A deleted item fails every member, including another Delete.
    if (it.deleted) return kException;
    switch (id) {
    case ID_ENTRYID:
        if (kind != QELDISP_GET) break;
        return QelVariant_setText(res, it.entryId.c_str());
    case ID_CLASS:
        if (kind != QELDISP_GET) break;
        QelVariant_setI4(res, it.cls);
        return QEL_S_OK;
    case ID_MESSAGECLASS:
        if (kind != QELDISP_GET) break;
        return QelVariant_setText(res, kindByClass(it.cls)->messageClass);
    case ID_LASTMOD:
        if (kind != QELDISP_GET) break;
        QelVariant_setDate(res, it.lastMod);
        return QEL_S_OK;
    case ID_SAVE:
        if (kind != QELDISP_METHOD) break;
        if (!sim->save(it, o->pending, o->targetFolder)) return kException;
        // Only the first save registers the item in the index and its folder; later saves update
        // the shared data in place.
        if (!sim->items.count(it.entryId)) {
            sim->items[it.entryId] = o->item;
            sim->folder(it.folderId)->add(o->item);
        }
        o->pending.clear();
        return QEL_S_OK;
    case ID_DELETE: {
        if (kind != QELDISP_METHOD) break;
        // An unsaved item has no rows or folder entry, so it is only marked deleted.
        if (!it.entryId.empty()) {
            if (!sim->eraseItem(it.entryId)) return kException;
            if (Folder *f = sim->folder(it.folderId)) f->erase(&it);
            sim->items.erase(it.entryId);
        }
        it.deleted = true;
        return QEL_S_OK;
    }
    case ID_MOVE: {
        if (kind != QELDISP_METHOD) break;
        // The argument must be a folder object of this server: its invoke must be objInvoke and
        // its class must be OLSIM_FOLDER.
        if (argc != 1 || args[0].vt != QELVT_DISPATCH || !args[0].disp) return QEL_DISP_E_TYPEMISMATCH;
        Obj *dest = static_cast<Obj *>(args[0].disp->impl);
        if (args[0].disp->invoke != objInvoke || dest->cls != OLSIM_FOLDER) return QEL_DISP_E_TYPEMISMATCH;
        bool fresh = it.entryId.empty();
        if (!sim->save(it, o->pending, dest->folderId)) return kException;
        o->pending.clear();
        // Save has already removed a moved item from its old folder, so here it is added to the
        // destination. An existing item is already in the index.
        if (fresh) sim->items[it.entryId] = o->item;
        sim->folder(dest->folderId)->add(o->item);
        // Returns a new object over the same data; the caller's object also stays usable.
        return giveObj(res, itemObj(sim, o->item));
    }
    default: {
        const Member *m = memberById(it.cls, id);
        if (!m) break;
        if (kind == QELDISP_GET) {
            // Pending puts are merged, so derived members follow unsaved changes. For example,
            // after a Put to FirstName, FullName already shows the new name.
            if (o->pending.empty()) return OlSim::Impl::toVariant(*m, OlSim::Impl::value(it.cls, it.values, *m), res);
            Values merged = it.values; // this object's puts show before Save
            for (const auto &q : o->pending) merged[q.first] = q.second;
            return OlSim::Impl::toVariant(*m, OlSim::Impl::value(it.cls, merged, *m), res);
        }
        // Puts to get-only members, and any other kind of access, fall through to MEMBERNOTFOUND.
        if (kind == QELDISP_PUT && m->put) {
            if (argc != 1) return QEL_DISP_E_BADPARAMCOUNT;
            std::string v;
            QelHr hr = OlSim::Impl::fromVariant(*m, args[0], &v);
            if (QEL_FAILED(hr)) return hr;
            // A later put to the same member replaces the earlier one.
            o->pending[m->name] = v;
            return QEL_S_OK;
        }
        break;
    }
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

QelHr objInvoke(QelDisp *d, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    Obj *o = static_cast<Obj *>(d->impl);
    OlSim::Impl *sim = o->sim;
    // Every call is recorded before dispatch. A result other than QEL_S_OK is returned as is,
    // which lets tests fail any member.
    QelHr fault = sim->calls.Record(o->cls, id, kind);
    if (fault != QEL_S_OK) return fault;
    switch (o->cls) {
    case OLSIM_APPLICATION: return invokeApp(o, id, kind, args, argc, res);
    case OLSIM_NAMESPACE: return invokeNs(o, id, kind, args, argc, res);
    case OLSIM_FOLDER: return invokeFolder(o, id, kind, args, argc, res);
    case OLSIM_ITEMS: return invokeItems(o, id, kind, args, argc, res);
    // Any class that is not application, namespace, folder or items is handled as an item.
    default: return invokeItem(o, id, kind, args, argc, res);
    }
}

} // namespace

// ---- OlSim ----

OlSim::OlSim(Impl *d) : PimSim(d), d_(d) {}

OlSim *OlSim::Open(const std::string &path) {
    // The factory builds a new Impl each time it is called.
    return static_cast<OlSim *>(PimSim::Open("outlook", path, []() -> PimSim * { return new OlSim(new Impl); }));
}

// Returns the dispatch interface of a new application object.
QelDisp *OlSim::NewTop() { return &newObj(d_, OLSIM_APPLICATION)->disp; }

// Store ids in order; the first is the one CreateItem and GetDefaultFolder use.
std::vector<std::string> OlSim::Stores() const {
    std::vector<std::string> out;
    for (const Store &s : d_->stores) out.push_back(s.storeId);
    return out;
}

std::string OlSim::AddStore(const std::string &name) { return d_->addStore(name); }

std::string OlSim::DefaultFolder(int folderNo, int storeIndex) const {
    // An index outside the store list gives an empty id rather than failing.
    if (storeIndex < 0 || storeIndex >= (int)d_->stores.size()) return "";
    Folder *f = d_->defaultFolder(folderNo, d_->stores[(size_t)storeIndex].storeId);
    return f ? f->entryId : "";
}

std::string OlSim::AddFolder(const std::string &storeId, const std::string &name, int itemType) {
    bool known = false;
    for (const Store &s : d_->stores) known |= s.storeId == storeId;
    // An unknown store or item type gives an empty id. The new folder's defaultNo stays 0, so
    // GetDefaultFolder with a number from kKinds never returns it.
    if (!known || !kindByType(itemType)) return "";
    auto f = std::make_unique<Folder>();
    f->entryId = d_->newId("0100");
    f->storeId = storeId;
    f->name = name;
    f->itemType = itemType;
    f->ord = (int64_t)d_->folders.size();
    std::string id = f->entryId;
    d_->folders.push_back(std::move(f));
    d_->writeFolderSet();
    // The id is returned whether or not writing the folder set succeeds.
    return id;
}

std::string OlSim::FolderStore(const std::string &folderId) const {
    Folder *f = d_->folder(folderId);
    return f ? f->storeId : "";
}

namespace {
// Any name that is not a member of the class fails the whole call before anything is saved.
// Get-only members are accepted.
bool applyProps(int cls, const OlSim::Props &props, Values *out) {
    for (const auto &p : props) {
        if (!memberByName(cls, p.first)) return false;
        (*out)[p.first] = p.second;
    }
    return true;
}
} // namespace

std::string OlSim::AddItem(const std::string &folderId, int cls, const Props &props) {
    if (!d_->folder(folderId) || !kindByClass(cls)) return "";
    auto it = std::make_shared<ItemData>();
    it->cls = cls;
    Values pending;
    // save gives the new item its id and ord; only after it succeeds does the item join the index
    // and folder.
    if (!applyProps(cls, props, &pending) || !d_->save(*it, pending, folderId)) return "";
    d_->items[it->entryId] = it;
    d_->folder(folderId)->add(it);
    return it->entryId;
}

bool OlSim::SetProps(const std::string &entryId, const Props &props) {
    auto it = d_->items.find(entryId);
    if (it == d_->items.end()) return false;
    Values pending;
    if (!applyProps(it->second->cls, props, &pending)) return false;
    // Values are merged over the existing ones, not replaced, and the item stays in its folder, so
    // its ord is kept.
    return d_->save(*it->second, pending, it->second->folderId);
}

bool OlSim::DeleteItem(const std::string &entryId) {
    auto it = d_->items.find(entryId);
    // The file is erased first; if that fails, the item stays in memory.
    if (it == d_->items.end() || !d_->eraseItem(entryId)) return false;
    std::shared_ptr<ItemData> data = it->second;
    if (Folder *f = d_->folder(data->folderId)) f->erase(data.get());
    // Marked deleted so that any dispatch object still holding it fails with kException.
    data->deleted = true;
    d_->items.erase(it);
    return true;
}

// Insertion order, unfiltered; an unknown folder gives an empty list.
std::vector<std::string> OlSim::Items(const std::string &folderId) const {
    std::vector<std::string> out;
    if (Folder *f = d_->folder(folderId))
        for (auto &it : f->items) out.push_back(it->entryId);
    return out;
}

std::string OlSim::Get(const std::string &entryId, const std::string &member) const {
    auto it = d_->items.find(entryId);
    if (it == d_->items.end()) return "";
    // The modification time and EntryID are answered here because they are not in kMembers. Dates
    // come back as numText text.
    if (member == "LastModificationTime") return numText(it->second->lastMod);
    if (member == "EntryID") return entryId;
    const Member *m = memberByName(it->second->cls, member);
    // Derived and default values apply as they do over dispatch; an unknown member gives "".
    return m ? Impl::value(it->second->cls, it->second->values, *m) : "";
}

int OlSim::ItemClass(const std::string &entryId) const {
    auto it = d_->items.find(entryId);
    // -1 for an unknown or deleted id.
    return it == d_->items.end() ? -1 : it->second->cls;
}

std::string OlSim::ItemFolder(const std::string &entryId) const {
    auto it = d_->items.find(entryId);
    return it == d_->items.end() ? "" : it->second->folderId;
}

void OlSim::PushPick(const std::string &folderId) { d_->picks.push_back(folderId); }

QelHr QelAutoServer_create(void *, const char *, const char *store, QelDisp **out) {
    // Opens the session through OlSim::Open for the store path it is given.
    return PimSim_serve([](const std::string &path) -> PimSim * { return OlSim::Open(path); }, store, out);
}
