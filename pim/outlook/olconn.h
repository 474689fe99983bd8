// The Outlook side of both Outlook connectors: starts or attaches to Outlook,
// chooses the folders of the connector's item types (configured or default),
// restricts them to their message class and shows their items as one list;
// finds, creates and picks, and names the folder set. Stands on the Outlook
// object wrappers and the text digest.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pim/outlook/olitem.h"

// The items of several restricted collections as one sequence, folder by
// folder. Its calls throw QelAutoError like the wrappers.
class FolderItemList {
public:
    FolderItemList() = default;
    // A copy holds its own references; lastIndex is recomputed, position 0.
    FolderItemList(const FolderItemList &o);
    FolderItemList &operator=(const FolderItemList &o);

    void Append(const QelDispRef &restricted);
    QelDispRef First();
    QelDispRef Next();
    QelDispRef Item(int i); // from 1
    int Count();
    void Clear();
    bool Empty() const { return refs_.empty(); }

private:
    std::vector<QelDispRef> refs_;
    std::vector<int> lastIndex_;
    int position_ = 0;
};

struct FolderEntry {
    QelDispRef folder; // null until opened
    int isDefault = 0;
    int type = OL_TYPE_NONE;
    std::string entryId;
    std::string filter;
    int defaultFolder = -1;
};

class OlConnection {
public:
    OlConnection(); // connects at once
    ~OlConnection();
    OlConnection(const OlConnection &) = delete;
    OlConnection &operator=(const OlConnection &) = delete;

    bool Connect();
    void Disconnect();
    bool AddFolder(int type, const std::string &entryId);
    bool OpenFolders();
    void CloseFolders();
    FolderItemList &GetItemList(bool refresh);
    QelDispRef FindItemById(const std::string &entryId);
    // A new, unsaved item of the type, wrapped, whose first Save stores it in
    // the type's folder; null when there is no such folder or Outlook failed.
    std::unique_ptr<OlItem> CreateItemInFolder(int type);
    std::string PickFolderOfType(int type);
    // 10 lower-case hex digits naming the open folders and their stores; "" when none.
    std::string FolderIdHash();
    std::string StoreIdHash();
    bool IsConnected() const { return (bool)app_; }
    bool HasOpenFolder() const;
    // Closes and forgets every folder (the manage connector's folder change).
    void ResetFolders();

private:
    QelDispRef ns_, app_;
    FolderItemList items_;
    std::vector<FolderEntry> folders_;
    std::string folderIdHash_, storeIdHash_;
};

// The filter and default folder number of a folder type; false for another type.
bool OlFolderTypeInfo(int type, std::string *filter, int *defaultFolder);
