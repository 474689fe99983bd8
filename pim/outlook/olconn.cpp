// The Outlook side of both Outlook connectors: starts or attaches to Outlook,
// chooses the folders of the connector's item types (configured or default),
// restricts them to their message class and shows their items as one list;
// finds, creates and picks, and names the folder set. Stands on the Outlook
// object wrappers and the text digest.
#include "pim/outlook/olconn.h"

#include "pim/common/md5hex.h"
#include "base/stdout.h"

namespace {

// One row for each item type the connectors handle: the number handed to GetDefaultFolder when no
// folder is configured, and the Restrict filter that keeps only items of that message class.
struct TypeRow {
    int type;
    int defaultFolder;
    const char *filter;
} const kTypes[] = {
    {OL_TYPE_APPOINTMENT, 9, "[MessageClass]='IPM.Appointment'"},
    {OL_TYPE_CONTACT, 10, "[MessageClass]='IPM.Contact'"},
    {OL_TYPE_TASK, 13, "[MessageClass]='IPM.Task'"},
};

const QelArg kNoStore; // an empty variant: the default store, then the others

} // namespace

// Searches kTypes in order. Either out-pointer may be null to skip it. For an unknown type neither
// is written, and AddFolder then refuses the folder.
bool OlFolderTypeInfo(int type, std::string *filter, int *defaultFolder) {
    for (const TypeRow &r : kTypes)
        if (r.type == type) {
            if (filter) *filter = r.filter;
            if (defaultFolder) *defaultFolder = r.defaultFolder;
            return true;
        }
    return false;
}

// ---- FolderItemList ----

namespace {

// A folder's Count; a negative one is a failed call, never an empty folder
// (the items it hides would be logged as deleted) nor a size to reserve.
int itemCount(const QelDispRef &items) {
    int n = items.getLong(OlId::Count);
    if (n >= 0) return n;
    Stdout_printf("Outlook answered an item count of %d\n", n);
    throw QelAutoError{QEL_E_FAIL};
}

} // namespace

// Delegates to operator=, which asks Outlook for every count again, so copying a list can throw
// QelAutoError.
FolderItemList::FolderItemList(const FolderItemList &o) { *this = o; }

FolderItemList &FolderItemList::operator=(const FolderItemList &o) {
    if (this == &o) return *this;
    refs_ = o.refs_;
    position_ = 0;
    Count();
    return *this;
}

// lastIndex_ holds, for each collection, the index of its last item across the whole list. Counts
// 3 then 2 give 2 then 4, and an empty first collection gives -1.
void FolderItemList::Append(const QelDispRef &restricted) {
    int prev = lastIndex_.empty() ? -1 : lastIndex_.back();
    int n = itemCount(restricted);
    refs_.push_back(restricted);
    lastIndex_.push_back(prev + n);
}

// Returns the first item of the first collection that has one, passing over empty ones. Afterwards
// position_ is 1, the overall index of the next item, which Next maps back to a collection.
QelDispRef FolderItemList::First() {
    position_ = 0;
    for (const QelDispRef &r : refs_) {
        QelDispRef it = r.object(OlId::GetFirst, QELDISP_METHOD);
        if (it) {
            position_ = 1;
            return it;
        }
    }
    return QelDispRef();
}

// Finds the collection that holds overall index position_ through lastIndex_. It calls GetFirst
// when that index opens the collection and GetNext otherwise. With lastIndex 2, 4, position 3
// falls in the second collection at its start of 3, so it gets GetFirst; any position past 4 gives
// null.
QelDispRef FolderItemList::Next() {
    if (refs_.empty() || position_ > lastIndex_.back()) return QelDispRef();
    size_t f = 0;
    while (lastIndex_[f] < position_) ++f;
    int start = f == 0 ? 0 : lastIndex_[f - 1] + 1;
    QelDispRef it = refs_[f].object(position_ == start ? OlId::GetFirst : OlId::GetNext, QELDISP_METHOD);
    ++position_;
    return it;
}

// i counts from 1 over the whole list. Collections whose last index is below i-1 are skipped, and
// the one found gets a 1-based index of its own. With lastIndex 2, 4, Item(4) asks the second
// collection for Item(1), while Item(6) passes every collection and returns null.
QelDispRef FolderItemList::Item(int i) {
    for (size_t f = 0; f < refs_.size(); ++f) {
        if (lastIndex_[f] < i - 1) continue;
        int prev = f == 0 ? -1 : lastIndex_[f - 1];
        return refs_[f].object(OlId::Item, QELDISP_METHOD, {QelArg(i - 1 - prev)});
    }
    return QelDispRef();
}

// Asks Outlook afresh for each count and rebuilds lastIndex_, so collections that grew or shrank
// since Append are counted as they are now; position_ is left alone.
int FolderItemList::Count() {
    lastIndex_.clear();
    int total = 0;
    for (const QelDispRef &r : refs_) {
        total += itemCount(r);
        lastIndex_.push_back(total - 1);
    }
    return total;
}

// With no collections left, First, Next and Item all return null until the next Append.
void FolderItemList::Clear() {
    refs_.clear();
    lastIndex_.clear();
    position_ = 0;
}

// ---- OlConnection ----

OlConnection::OlConnection() { Connect(); }

// Disconnect closes folders only while connected; the clears after it drop the entries and the
// list in either case.
OlConnection::~OlConnection() {
    Disconnect();
    folders_.clear();
    items_.Clear();
}

// Creates or attaches to Outlook.Application and takes its MAPI namespace, through which every
// folder and item lookup goes. On failure app_ is reset, so IsConnected reports false.
bool OlConnection::Connect() {
    Stdout_printf("Connecting Outlook...\n");
    try {
        QelDisp *d = nullptr;
        QelHr hr = QelAuto_create("Outlook.Application", &d);
        if (QEL_FAILED(hr) || !d) {
            Stdout_printf("Create Instance Failed\n");
            app_.reset();
            return false;
        }
        app_ = QelDispRef::attach(d);
        ns_ = app_.object(OlId::GetNamespace, QELDISP_METHOD, {QelArg::text("MAPI")});
        if (!ns_) throw QelAutoError{QEL_E_POINTER};
    } catch (const QelAutoError &) {
        Stdout_printf("Connect Outlook Failed\n");
        ns_.reset();
        app_.reset();
        return false;
    }
    Stdout_printf("Connect Outlook OK\n");
    return true;
}

// Closes open folders before dropping the namespace and the application; the recorded folder
// entries and their EntryIDs stay.
void OlConnection::Disconnect() {
    if (!IsConnected()) return;
    if (HasOpenFolder()) CloseFolders();
    ns_.reset();
    app_.reset();
}

// Records a folder for the type by its EntryID only; its reference stays null until OpenFolders. A
// configured EntryID that Outlook rejects or cannot find falls back to the type's default folder.
// isDefault tells CreateItemInFolder whether a new item has to be moved.
bool OlConnection::AddFolder(int type, const std::string &entryIdText) {
    if (!IsConnected()) {
        Stdout_printf("\nOutlook Not Connected\n");
        return false;
    }
    FolderEntry e;
    e.type = type;
    if (!OlFolderTypeInfo(type, &e.filter, &e.defaultFolder)) return false;
    try {
        QelDispRef folder;
        if (!entryIdText.empty()) {
            try {
                folder = ns_.object(OlId::GetFolderFromID, QELDISP_METHOD, {QelArg::text(entryIdText), kNoStore});
                if (folder) {
                    // EntryID texts are compared, so the default folder named by its own EntryID
                    // still counts as default.
                    QelDispRef def = ns_.object(OlId::GetDefaultFolder, QELDISP_METHOD, {QelArg(e.defaultFolder)});
                    e.isDefault = def && folder.text(OlId::EntryID) == def.text(OlId::EntryID);
                }
            } catch (const QelAutoError &) {
                folder.reset(); // a stale or foreign EntryID: the default folder serves
                e.isDefault = 0;
            }
        }
        if (!folder) {
            folder = ns_.object(OlId::GetDefaultFolder, QELDISP_METHOD, {QelArg(e.defaultFolder)});
            e.isDefault = 1;
            if (!folder) return false;
        }
        e.entryId = folder.text(OlId::EntryID);
    } catch (const QelAutoError &) { return false; }
    folders_.push_back(std::move(e));
    return true;
}

// Opens each recorded folder not yet open, in the order added, and appends its restricted items to
// items_, so that order is also the order of the combined list. A failure stops the loop: folders
// opened before it stay open and listed, and the result is false.
bool OlConnection::OpenFolders() {
    try {
        for (FolderEntry &e : folders_) {
            if (e.folder) continue;
            QelDispRef folder = ns_.object(OlId::GetFolderFromID, QELDISP_METHOD, {QelArg::text(e.entryId), kNoStore});
            QelDispRef all = folder.object(OlId::Items, QELDISP_GET);
            QelDispRef restricted = all.object(OlId::Restrict, QELDISP_METHOD, {QelArg::text(e.filter)});
            items_.Append(restricted);
            e.folder = folder;
        }
    } catch (const QelAutoError &) { return false; }
    // Also false when no folder was ever added.
    return HasOpenFolder();
}

// Keeps folders_ and their EntryIDs, so a later OpenFolders reopens the same set.
void OlConnection::CloseFolders() {
    for (FolderEntry &e : folders_) e.folder.reset();
    items_.Clear();
}

// Returns the member itself, which lives as long as the connection. A refresh rebuilds it from
// freshly opened folders without checking whether opening succeeded, so a failed reopen shows up
// as a short or empty list.
FolderItemList &OlConnection::GetItemList(bool refresh) {
    if (refresh) {
        CloseFolders();
        OpenFolders();
    }
    return items_;
}

// Asks the namespace for the item in the store of each open folder in turn, and the first hit
// wins. Unopened folders are not asked, and an item in a store that none of them uses is not
// found.
QelDispRef OlConnection::FindItemById(const std::string &entryId) {
    for (FolderEntry &e : folders_) {
        if (!e.folder) continue;
        try {
            std::string store = e.folder.text(OlId::StoreID);
            QelDispRef it =
                ns_.object(OlId::GetItemFromID, QELDISP_METHOD, {QelArg::text(entryId), QelArg::text(store)});
            if (it) return it;
        } catch (const QelAutoError &) {
            // not in this store: ask the next folder's
        }
    }
    return QelDispRef();
}

// Only the first entry of the type is used, and the type number itself goes to CreateItem. Any
// Outlook failure gives null instead of trying another entry. For a non-default folder, SaveInto
// gets the open folder, or the folder fetched again by EntryID while it is closed.
std::unique_ptr<OlItem> OlConnection::CreateItemInFolder(int type) {
    for (FolderEntry &e : folders_) {
        if (e.type != type) continue;
        try {
            std::unique_ptr<OlItem> w =
                WrapLiveItem(app_.object(OlId::CreateItem, QELDISP_METHOD, {QelArg(type)}));
            if (!w || e.isDefault) return w; // Outlook creates it in the default folder
            w->SaveInto(e.folder ? e.folder
                                 : ns_.object(OlId::GetFolderFromID, QELDISP_METHOD,
                                              {QelArg::text(e.entryId), kNoStore}));
            return w;
        } catch (const QelAutoError &) { return nullptr; }
    }
    return nullptr;
}

// Shows Outlook's folder picker again until it is cancelled, which gives "", or until the chosen
// folder's default item type equals type, which gives that folder's EntryID.
std::string OlConnection::PickFolderOfType(int type) {
    try {
        for (;;) {
            QelDispRef f = ns_.object(OlId::PickFolder, QELDISP_METHOD);
            if (!f) return "";
            if (f.getLong(OlId::DefaultItemType) == type) return f.text(OlId::EntryID);
        }
    } catch (const QelAutoError &) { return ""; }
}

// Built from the open folders' EntryIDs joined in list order, hashed with MD5 and cut to 10 hex
// digits. It is cached only once non-empty, so with no open folder the next call tries again. Only
// ResetFolders clears the cache, so closing and reopening keeps the name.
std::string OlConnection::FolderIdHash() {
    if (folderIdHash_.empty()) {
        std::string joined;
        for (const FolderEntry &e : folders_)
            if (e.folder) joined += e.entryId;
        if (!joined.empty()) folderIdHash_ = Md5ToHex(joined.data(), joined.size()).substr(0, 10);
    }
    return folderIdHash_;
}

// Same scheme over the StoreID of each open folder, read from Outlook, so two folders in one store
// add that store twice. A failed read returns "" and caches nothing.
std::string OlConnection::StoreIdHash() {
    if (storeIdHash_.empty()) {
        std::string joined;
        try {
            for (const FolderEntry &e : folders_)
                if (e.folder) joined += e.folder.text(OlId::StoreID);
        } catch (const QelAutoError &) { return ""; }
        if (!joined.empty()) storeIdHash_ = Md5ToHex(joined.data(), joined.size()).substr(0, 10);
    }
    return storeIdHash_;
}

bool OlConnection::HasOpenFolder() const {
    for (const FolderEntry &e : folders_)
        if (e.folder) return true;
    return false;
}

// Clearing both caches lets the next folder set get names of its own.
void OlConnection::ResetFolders() {
    if (HasOpenFolder()) CloseFolders();
    folders_.clear();
    folderIdHash_.clear();
    storeIdHash_.clear();
}
