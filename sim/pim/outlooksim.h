// OutlookSim: a simulated PIM automation server ("Outlook.Application") with
// its stores, folders and contact, appointment, task and mail items, kept in
// memory or in an SQLite file; tests add faults, read a call log and drive
// the clock and the folder picker. Stands on the automation stand-in's ABI and the database layer.
//
// File schema (one file is one profile; everything is written through at
// each Save, Delete and Move, one transaction each):
//   Meta    (Key TEXT PRIMARY KEY, Value TEXT)             NextId: the EntryID counter
//   Stores  (StoreID TEXT PRIMARY KEY, Name TEXT, Ord INTEGER)
//   Folders (EntryID TEXT PRIMARY KEY, StoreID TEXT, Name TEXT, ItemType INTEGER, DefaultNo INTEGER, Ord INTEGER)
//   Items   (EntryID TEXT PRIMARY KEY, FolderID TEXT, Class INTEGER, Ord INTEGER, LastMod REAL)
//   Props   (EntryID TEXT, Name TEXT, Value, PRIMARY KEY (EntryID, Name))  by member name
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/qelauto.h"
#include "sim/pim/simcore.h"

// Object classes as the server reports them through Class.
enum {
    OLSIM_APPLICATION = 0,
    OLSIM_NAMESPACE = 1,
    OLSIM_FOLDER = 2,
    OLSIM_ITEMS = 16,
    OLSIM_APPOINTMENT = 26,
    OLSIM_CONTACT = 40,
    OLSIM_MAIL = 43,
    OLSIM_TASK = 48
};
// What a failing lookup reports (the store's "not found").
#define OLSIM_E_NOTFOUND ((QelHr)0x8004010Fu)

class OlSim : public PimSim {
public:
    using Props = std::vector<std::pair<std::string, std::string>>;

    // The server of that file (one per file per process, loaded now when not
    // live yet), or a new one in memory for an empty path. NULL when the file
    // cannot be opened. The caller owns one reference.
    static OlSim *Open(const std::string &path);

    // A new Application object with one reference for the caller (fails as
    // FailCreate says).
    QelHr CreateApplication(QelDisp **out) { return Create(out); }

    // ---- fixtures (written through like the automation calls) ----
    // The stores' ids, the first is the default store.
    std::vector<std::string> Stores() const;
    std::string AddStore(const std::string &name);
    // A store's default folder by GetDefaultFolder number (6 inbox, 9, 10, 13); "" when none.
    std::string DefaultFolder(int folderNo, int storeIndex = 0) const;
    std::string AddFolder(const std::string &storeId, const std::string &name, int itemType);
    std::string FolderStore(const std::string &folderId) const;
    // A saved item with these members (by member name; dates as OLE numbers,
    // bools 0/1); its EntryID, "" for an unknown folder or member.
    std::string AddItem(const std::string &folderId, int cls, const Props &props);
    // Changes members of a saved item and saves it; false for an unknown item or member.
    bool SetProps(const std::string &entryId, const Props &props);
    bool DeleteItem(const std::string &entryId);
    std::vector<std::string> Items(const std::string &folderId) const;
    // A member's value as text ("" for an unknown item); dates as "%.10f".
    std::string Get(const std::string &entryId, const std::string &member) const;
    int ItemClass(const std::string &entryId) const;
    std::string ItemFolder(const std::string &entryId) const;

    // The clock (PimSim's) stamps LastModificationTime at every Save.

    // ---- the picker ----
    // What the next PickFolder answers: a folder EntryID, "" for cancel.
    void PushPick(const std::string &folderId);

    struct Impl;
    Impl *impl() const { return d_; }

private:
    explicit OlSim(Impl *d);
    QelDisp *NewTop() override;
    Impl *d_;
};

// The server library's entry point (QELAUTO_SERVER_ENTRY): the store file
// named by the registration.
QEL_BEGIN_DECLS
QEL_EXPORT QelHr QelAutoServer_create(void *user, const char *progId, const char *store, QelDisp **out);
QEL_END_DECLS
