// OutlookManage: the manage connector that lets the host list, replace,
// create and delete the Outlook contacts of one folder by row number.
// Stands on the Outlook connection and conversions and the export template.
#include "pim/outlook/olmanage.h"

#include <strings.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "msoth/msitf.h"
#include "pim/common/dbutil.h"
#include "pim/common/inifile.h"
#include "pim/common/pimexport.h"
#include "pim/outlook/olconn.h"
#include "pim/outlook/olconv.h"
#include "base/stdout.h"
#include "msoth/vcard.h"

PIM_CONNECTOR_EXPORTS(PimMngItf, PIM_OUTLOOK_MANAGE)

namespace {

constexpr uint32_t kMagic = 0x4F4C4D47; // "OLMG"

// One entry per contact found when the rows were built, and its position is its row number. A
// removed or vanished contact leaves its entry in place, so every later row keeps its number.
struct ContactEntry {
    std::string entryId; // empty once the row's contact was removed
    // A row that is not valid is passed over by listNext, and a write to it makes a new contact.
    bool valid = false;
};

// The state behind one PimMngItf. itf.impl points back here, and client() accepts an interface
// only while impl is non-null and magic still matches.
struct Client {
    uint32_t magic = kMagic;
    PimMngItf itf;
    // Items from the last row build. While this list is non-empty, a listNext with first set
    // reuses the rows instead of rebuilding them.
    FolderItemList items;
    std::unique_ptr<OlConnection> conn;
    int dataType = OL_TYPE_CONTACT;
    std::vector<ContactEntry> rows;
    int isOpen = 0;
    // The row where the next listNext with first zero starts looking.
    int readPosition = 0;
};

// Clients alive in this process. PimMngItf_new refuses a second one while this is above zero.
int g_instances = 0;

Client *client(PimMngItf *m) {
    Client *cl = m ? static_cast<Client *>(m->impl) : nullptr;
    return cl && cl->magic == kMagic ? cl : nullptr;
}

// Creates the ini directory under the exe directory before handing out the file path, so a later
// write has a place to go.
std::string iniPath() {
    std::string dir = GetExeDir() + "/ini";
    mkdir(dir.c_str(), 0777);
    return dir + "/set.ini";
}

const char *kRootKey = "RootDirectory2";

// A client that is already open answers 0 and its connection is left alone.
int mOpen(PimMngItf *m) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("OUTLOOKMANAGEPLUG:\tOpen....\n");
    if (cl->isOpen) return 0;
    Stdout_printf("Create OlConnection Instance...");
    // The folder stored by chooseFolder. An empty value goes to AddFolder as it is, and the tests
    // show that the default contacts folder is then used.
    std::string folder = CIniFile(iniPath()).ReadString("OutlookSettings", kRootKey, "");
    cl->conn = std::make_unique<OlConnection>();
    // If either step fails, the connection is dropped, so the client stays closed and a later open
    // starts from nothing.
    if (!cl->conn->AddFolder(cl->dataType, folder) || !cl->conn->OpenFolders()) {
        Stdout_printf("Failed , clearing ...\n");
        cl->conn.reset();
        return ERR_LINKLOST;
    }
    cl->isOpen = 1;
    return 0;
}

// Closing a closed client also answers 0. Clearing the items means the next listing builds its
// rows anew.
int mClose(PimMngItf *m) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("OUTLOOKMANAGEPLUG:\tClose....\n");
    if (cl->isOpen) {
        cl->items.Clear();
        cl->conn.reset(); // closes the folders and disconnects
        cl->isOpen = 0;
    }
    Stdout_printf("OK\n");
    return 0;
}

// Only contacts are supported. The list points into the static contact field table.
int mGetFieldInfo(PimMngItf *m, VcfFieldList *out) {
    Client *cl = client(m);
    if (!cl || !out) return ERR_BADTAG;
    Stdout_printf("OUTLOOKMANAGEPLUG:\tGetInfo....");
    if (cl->dataType != OL_TYPE_CONTACT) {
        Stdout_printf("UnSupport Type\n");
        return ERR_NOTSUPP;
    }
    *out = VcfFieldList{const_cast<VcfFieldInfo *>(OutlookContactFields), OUTLOOK_CONTACT_FIELDS};
    Stdout_printf("OK \n");
    return 0;
}

// false when Outlook failed on the way: the rows built so far stay, but are
// not kept as the whole list (a contact left out would look gone).
bool initRows(Client &cl, bool force) {
    // Without force, rows built for a non-empty item list are kept. An empty list, left by a
    // finished listing or by a failure, always leads to a rebuild.
    if (!cl.items.Empty() && !force) return true;
    Stdout_printf("Init Outlook EntryVector Instance...\n");
    cl.items.Clear();
    cl.rows.clear();
    Stdout_printf("Initvector : GetItems....\n");
    // A closed client ends up with no rows and success, so getRowInfo gives count 0 and last -1.
    if (!cl.conn) return true;
    try {
        cl.items = cl.conn->GetItemList(force);
        if (cl.items.Empty()) return true;
        cl.rows.reserve(1024);
        int n = cl.items.Count();
        // Items are numbered from 1. For example, contacts A, a nameless one, C, then a mail and
        // contact D give rows 0 A, 1 nameless, 2 C and 3 D; the mail gets no row.
        for (int i = 1; i <= n; ++i) {
            std::unique_ptr<OlItem> w = WrapLiveItem(cl.items.Item(i));
            if (!w) continue; // not a contact: no row
            cl.rows.push_back(ContactEntry{w->GetEntryID(), true});
        }
        Stdout_printf("OK\nVectorSize: %d\n", (int)cl.rows.size());
        return true;
    } catch (const QelAutoError &) {
        Stdout_printf("Failed!!!\n");
        // Clearing the items makes the next call without force rebuild from the start.
        cl.items.Clear();
        return false;
    }
}

// The row's contact, null when Outlook no longer has it; throws QelAutoError
// when asking failed (the contact may well be there).
std::unique_ptr<OlItem> rowContact(Client &cl, const ContactEntry &row) {
    // Needs conn to be non-null, and every caller checks that first.
    return WrapLiveItem(cl.conn->FindItemById(row.entryId));
}

// Always rebuilds, so a contact deleted in Outlook drops out and the rows after it move down by
// one. A listing started afterwards reuses exactly these rows.
int mGetRowInfo(PimMngItf *m, int *maxRows, int *count, int *first, int *last) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    if (!initRows(*cl, true)) return ERR_SYSTEM;
    Stdout_printf("OUTLOOKMANAGEPLUG:\tGetRowinfo..... ");
    int n = (int)cl->rows.size();
    // 1023 is a fixed answer, not the number of rows.
    if (maxRows) *maxRows = 1023;
    if (count) *count = n;
    if (first) *first = 0;
    // With no rows, last comes out as -1.
    if (last) *last = n - 1;
    Stdout_printf("OK\n");
    return 0;
}

// Answers 1 with a row, 0 at the end, and ERR_SYSTEM when Outlook failed. *index is set to the
// starting row even when nothing is found.
int mListNext(PimMngItf *m, int *index, AbsFile *item, int first) {
    Client *cl = client(m);
    if (!cl || !index || !item) return ERR_BADTAG;
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    int at;
    if (first == 1) {
        // Only a first call may rebuild the rows. The calls that follow walk the same rows from
        // readPosition.
        if (!initRows(*cl, false)) return ERR_SYSTEM;
        at = 0;
    } else {
        at = cl->readPosition;
    }
    *index = at;
    // With no rows, readPosition is left as it was.
    if (cl->rows.empty() || !cl->conn) return 0;
    for (;; ++at) {
        while (at < (int)cl->rows.size() && !cl->rows[(size_t)at].valid) ++at;
        if (at >= (int)cl->rows.size()) {
            // Clearing the items makes the next first call rebuild the rows.
            cl->items.Clear();
            return 0;
        }
        ContactEntry &row = cl->rows[(size_t)at];
        std::unique_ptr<OlItem> w;
        try {
            w = rowContact(*cl, row);
        } catch (const QelAutoError &) {
            cl->readPosition = at; // the next call asks for this row again
            return ERR_SYSTEM;
        }
        if (!w) {
            row.valid = false; // deleted in Outlook since the list was built
            continue;
        }
        // Advanced before converting, so a skipped or nameless contact is not tried again by the
        // next call.
        cl->readPosition = at + 1;
        Stdout_printf("Next Time Seek From %d\n", cl->readPosition);
        MemBuf_clear(item);
        int r = ItemToText(w.get(), item, OL_TYPE_CONTACT);
        // The buffer is rewound whether or not the conversion worked.
        AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
        if (r == ERR_EMPTY) continue; // a nameless contact is not listed and stays in Outlook
        if (r < 0) {
            // One contact that cannot be read must not end the listing of the others.
            Stdout_printf("OUTLOOKMANAGEPLUG:\tRow %d not converted (%d), skipped\n", at, r);
            continue;
        }
        *index = at;
        return 1;
    }
}

// Writes the card into the row's contact if it is still there, or else into a new contact. Answers
// 1 when written, 0 when nothing was written, and ERR_SYSTEM when Outlook could not say whether
// the row's contact exists.
int mWrite(PimMngItf *m, int index, AbsFile *item) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("OUTLOOKMANAGEPLUG:\tWrite Item %d...", index);
    // A missing item or a closed client answers 0, not an error.
    if (!item || !cl->conn) return 0;
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    std::unique_ptr<OlItem> w;
    try {
        // A row that is out of range or dead is not looked up and goes straight to a new contact.
        if (index >= 0 && index < (int)cl->rows.size() && cl->rows[(size_t)index].valid)
            w = rowContact(*cl, cl->rows[(size_t)index]);
    } catch (const QelAutoError &) {
        Stdout_printf("Failed\n"); // the row's contact may be there: a new one would double it
        return ERR_SYSTEM;
    }
    bool fresh = !w;
    if (fresh) {
        // A row in range, whether dead or with its contact gone, is reused for the new contact;
        // any other index appends a row. For example, with 5 rows, index -1 and index 5 both
        // become row 5.
        if (index < 0 || index >= (int)cl->rows.size()) {
            // Capacity grows 100 rows at a time: 1024 full rows reserve room for 1124.
            if (cl->rows.size() == cl->rows.capacity()) cl->rows.reserve(cl->rows.size() + 100);
            cl->rows.push_back(ContactEntry{});
            index = (int)cl->rows.size() - 1;
        }
        // If creation fails here, a row appended above stays in the list as a dead row.
        w = cl->conn->CreateItemInFolder(OL_TYPE_CONTACT);
        if (!w) {
            Stdout_printf("Failed\n");
            return 0;
        }
    }
    // A card with every contact field empty. Passed together with the values, it clears the fields
    // the card leaves out, so the home phone goes in the test.
    std::unique_ptr<AbsFile, void (*)(AbsFile *)> blank(MemBuf_new(1024, 256), MemBuf_delete);
    if (blank) Vcard_genNullItem(blank.get(), OutlookContactFields, OUTLOOK_CONTACT_FIELDS);
    // The blank and the values go in one pass with one Save.
    int r = blank ? TextToItem(w.get(), item, OL_TYPE_CONTACT, blank.get()) : ERR_NOMEM;
    // A replaced contact keeps its entry id and its row. On a failed conversion, a new contact is
    // deleted only if it already has an entry id, meaning it was saved. Errors thrown here are
    // swallowed and the answer is 0.
    try {
        if (r >= 0) {
            if (fresh) cl->rows[(size_t)index] = ContactEntry{w->GetEntryID(), true};
            Stdout_printf("Successed\n");
            return 1;
        }
        // A new contact saved but not taken into the list goes again.
        if (fresh && !w->GetEntryID().empty()) w->Delete();
    } catch (const QelAutoError &) {}
    Stdout_printf("Failed\n");
    return 0;
}

// Answers 1 when the row is dead afterwards, and 0 when the index is out of range or the Delete
// failed.
int mRemove(PimMngItf *m, int index) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    if (index < 0 || index >= (int)cl->rows.size()) return 0;
    ContactEntry &row = cl->rows[(size_t)index];
    // A row that is already dead, or whose contact has vanished, is simply reset and answers 1.
    if (cl->conn && !row.entryId.empty()) {
        try {
            if (std::unique_ptr<OlItem> w = rowContact(*cl, row)) w->Delete();
        } catch (const QelAutoError &) {
            return 0; // the contact is still there: so is its row
        }
    }
    // The slot stays in place, so later rows keep their numbers.
    row = ContactEntry{};
    return 1;
}

// A closed client is opened only for the pick and closed again afterwards.
int mChooseFolder(PimMngItf *m, int *changed) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    if (changed) *changed = 0;
    std::string chosen;
    bool opened = false;
    if (!cl->isOpen) {
        mOpen(m);
        opened = cl->isOpen != 0;
    }
    if (cl->isOpen) {
        // Reopening with the picked folder makes the next row build read from it.
        chosen = cl->conn->PickFolderOfType(cl->dataType);
        if (!chosen.empty()) {
            if (changed) *changed = 1;
            cl->items.Clear();
            cl->conn->CloseFolders();
            cl->conn->ResetFolders();
            cl->conn->AddFolder(cl->dataType, chosen);
            cl->conn->OpenFolders();
        }
    }
    // Written even when the pick was cancelled or opening failed, in which case the stored value
    // is empty.
    CIniFile(iniPath()).WriteString("OutlookSettings", kRootKey, chosen.c_str());
    if (opened) mClose(m);
    return 0;
}

} // namespace

// Answers 0 with *out set, or an error with *out left null.
int PimMngItf_new(const char *dataType, PimMngItf **out) {
    if (!out) return ERR_ARG;
    *out = nullptr;
    Stdout_printf("OutlookManagePlug:\tPimMngItf_new\n");
    if (!pimexport::takeAppLock(PIM_OUTLOOK_MANAGE, "OutlookManagePlug:\t", "PimMngItf_new")) return ERR_SYSTEM;
    // Every failure after this point undoes the init, so the init count stays balanced; the test
    // checks this.
    QelAuto_init();
    if (g_instances > 0) {
        Stdout_printf("More Than One Instance Initialized \n");
        QelAuto_uninit();
        return ERR_REFUSED;
    }
    Client *cl = new (std::nothrow) Client;
    if (!cl) {
        Stdout_printf("New Instance failed\n");
        QelAuto_uninit();
        return ERR_NOMEM;
    }
    ++g_instances;
    // The type is checked after the client exists, so this path undoes the count, the client and
    // the init.
    if (!dataType || strcasecmp(dataType, "vCard") != 0) {
        Stdout_printf("UnSupported Data Type\n");
        --g_instances;
        delete cl;
        QelAuto_uninit();
        return ERR_NOTSUPP;
    }
    // The three null slots are operations this connector does not offer.
    cl->itf = PimMngItf{cl,      mOpen,   mClose, mGetFieldInfo, mGetRowInfo, mListNext,
                        nullptr, nullptr, mWrite, nullptr,       mRemove,     mChooseFolder};
    Stdout_printf("OutlookManagePlug:\tPimMngItf_new : Itf :%p\tImplementer :%p\n", (void *)&cl->itf, (void *)cl);
    *out = &cl->itf;
    return 0;
}

// Closes an open client first. A null or unknown interface is ignored.
void PimMngItf_delete(PimMngItf *itf) {
    Client *cl = client(itf);
    if (!cl) return;
    if (cl->isOpen) mClose(itf);
    itf->impl = nullptr;
    --g_instances;
    cl->magic = 0;
    delete cl;
    QelAuto_uninit();
}
