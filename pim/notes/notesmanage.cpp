// NotesManage: the manage connector that lets the host list, read, replace,
// add and delete the contacts of the user's Notes address book by row number.
// Stands on the Notes connection (its manage build) and conversions and the
// export template.
#include "pim/notes/notesmanage.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
#include "pim/common/pimexport.h"
#include "pim/notes/notesconn.h"
#include "pim/notes/notesconv.h"

PIM_CONNECTOR_EXPORTS(PimMngItf, PIM_NOTES_MANAGE)

namespace {

constexpr uint32_t kMagic = 0x4E534D47; // "NSMG"
const char *const kLog = "NOTESMANAGEPLUG:\t";

struct Client {
    uint32_t magic = kMagic;
    PimMngItf itf;
    int kind = -1;
    std::unique_ptr<NotesConnection> conn;
    int cursor = 0;
    std::vector<std::string> rows;
    bool rowsBuilt = false;
};

int g_instances = 0;

// Rows made room for at once; a larger count grows the list as it is read.
constexpr int32_t kRoomAhead = 4096;

Client *client(PimMngItf *m) {
    Client *cl = m ? static_cast<Client *>(m->impl) : nullptr;
    return cl && cl->magic == kMagic ? cl : nullptr;
}

bool connected(const Client &cl) { return cl.conn && cl.conn->IsConnected(); }

int mOpen(PimMngItf *m) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    if (!cl->conn) {
        if (cl->kind != NOTES_KIND_CONTACTS) return ERR_NOTIMPL;
        cl->conn = std::make_unique<NotesConnection>(NOTES_KIND_CONTACTS);
    }
    return cl->conn->IsConnected() ? 0 : -64;
}

int mClose(PimMngItf *m) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    cl->conn.reset();
    return 0;
}

int mGetFieldInfo(PimMngItf *m, VcfFieldList *out) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    if (cl->kind != NOTES_KIND_CONTACTS) return ERR_NOTIMPL;
    if (out) *out = VcfFieldList{const_cast<VcfFieldInfo *>(NotesContactFields), NOTES_CONTACT_FIELDS};
    return 0;
}

bool buildRows(Client &cl, bool force) {
    Stdout_printf("%sInitialize Notes Document Vector\n", kLog);
    if (!connected(cl)) {
        Stdout_printf("Not Connected\n");
        return false;
    }
    cl.cursor = 0;
    if (!force && cl.rowsBuilt) return true;
    if (cl.rowsBuilt) {
        Stdout_printf("Vector initialized, reopen it\n");
        if (!cl.conn->Reopen()) return false;
    }
    try {
        QelDispRef coll = cl.conn->Search();
        cl.rows.clear();
        int32_t n = coll.getLong(NotesId::Count);
        if (n < 0) {
            // No number of documents to make room for: a server in trouble.
            Stdout_printf("%sDocument count %d refused\n", kLog, (int)n);
            return false;
        }
        cl.rows.reserve((size_t)std::min(n, kRoomAhead) + 10);
        for (QelDispRef doc = coll.object(NotesId::GetFirstDocument, QELDISP_METHOD); doc;
             doc = coll.object(NotesId::GetNextDocument, QELDISP_METHOD, {QelArg(doc.get())}))
            if (!NotesIsDeleted(doc)) cl.rows.push_back(doc.text(NotesId::UniversalID));
    } catch (const QelAutoError &) {
        cl.rows.clear();
        return false;
    }
    Stdout_printf("%sVector Init OK, Documents Count:\t%d\n", kLog, (int)cl.rows.size());
    cl.rowsBuilt = true;
    return true;
}

// The row's document while it lives; empty for a stub or one Notes no longer knows.
QelDispRef rowDocument(Client &cl, int row) {
    QelDispRef doc = cl.conn->DocumentById(cl.rows[(size_t)row]);
    if (doc && NotesIsDeleted(doc)) doc.reset();
    return doc;
}

int mGetRowInfo(PimMngItf *m, int *maxRows, int *count, int *first, int *last) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    if (!connected(*cl)) return ERR_NOTOPEN;
    if (!buildRows(*cl, true)) return ERR_SYSTEM;
    int n = (int)cl->rows.size();
    if (maxRows) *maxRows = 1024;
    if (count) *count = n;
    if (first) *first = 0;
    if (last) *last = n; // the number of rows, as hosts have always been told
    return 0;
}

int mListNext(PimMngItf *m, int *index, AbsFile *item, int first) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    if (first == 1) {
        if (!buildRows(*cl, false)) return ERR_SYSTEM;
    } else if (!cl->rowsBuilt || !connected(*cl)) {
        return ERR_SYSTEM;
    }
    try {
        for (int row = cl->cursor; row < (int)cl->rows.size(); ++row) {
            QelDispRef doc = rowDocument(*cl, row);
            if (!doc) continue;
            cl->cursor = row + 1;
            Stdout_printf("Next Time List From %d\n", cl->cursor);
            if (item) MemBuf_clear(item);
            int r = ConvertFromNotes(doc, item, NOTES_DOC_PERSON);
            if (r < 0) {
                // One contact that cannot be read must not end the listing of the others.
                Stdout_printf("%sRow %d not converted (%d), skipped\n", kLog, row, r);
                continue;
            }
            if (index) *index = row;
            AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
            return 1;
        }
        cl->cursor = (int)cl->rows.size();
        return 0;
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
}

int mRead(PimMngItf *m, int index, AbsFile *item) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    if (!connected(*cl)) return ERR_SYSTEM;
    if (index < 0 || index >= (int)cl->rows.size()) return ERR_REFUSED;
    try {
        QelDispRef doc = rowDocument(*cl, index);
        if (!doc) return ERR_REFUSED;
        return ConvertFromNotes(doc, item, NOTES_DOC_PERSON);
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
}

int mWrite(PimMngItf *m, int index, AbsFile *item) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    if (!connected(*cl)) return ERR_SYSTEM;
    if (cl->kind != NOTES_KIND_CONTACTS) return ERR_NOTIMPL;
    bool inList = index >= 0 && index < (int)cl->rows.size();
    QelDispRef doc;
    bool fresh = false;
    try {
        if (inList) doc = rowDocument(*cl, index);
        if (!doc) {
            doc = cl->conn->CreateDocument(NOTES_DOC_PERSON);
            if (!doc) return ERR_SYSTEM;
            fresh = true;
        }
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    std::unique_ptr<AbsFile, void (*)(AbsFile *)> blank(MemBuf_new(1024, 256), MemBuf_delete);
    if (!blank) return ERR_SYSTEM;
    Vcard_genNullItem(blank.get(), NotesContactFields, NOTES_CONTACT_FIELDS);
    // Every managed field emptied and the new values written in one pass with one Save.
    int r = ConvertToNotes(doc, item, NOTES_DOC_PERSON, blank.get());
    std::string id;
    try {
        if (r >= 0) id = doc.text(NotesId::UniversalID);
    } catch (const QelAutoError &) { r = ERR_SYSTEM; }
    if (r < 0) {
        if (fresh) { // whatever of it was saved is not left for the next listing
            try {
                QelVariant x = doc.invoke(NotesId::Remove, QELDISP_METHOD, {QelArg::boolean(true)});
                QelVariant_clear(&x);
            } catch (const QelAutoError &) {}
        }
        return r;
    }
    if (!inList) {
        if (cl->rows.size() == cl->rows.capacity()) cl->rows.reserve(cl->rows.size() + cl->rows.size() / 2 + 1);
        cl->rows.emplace_back();
        index = (int)cl->rows.size() - 1;
    }
    cl->rows[(size_t)index] = id;
    return r;
}

int mRemove(PimMngItf *m, int index) {
    Client *cl = client(m);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("%sRemove....Idx:\t%d\n", kLog, index);
    if (index < 0 || index >= (int)cl->rows.size()) return 0;
    if (!connected(*cl)) return ERR_SYSTEM;
    try {
        QelDispRef doc = rowDocument(*cl, index);
        if (!doc) return 0; // deleted in Notes already, or no longer known there
        QelVariant r = doc.invoke(NotesId::Remove, QELDISP_METHOD, {QelArg::boolean(true)});
        bool ok = (r.vt == QELVT_BOOL && r.boolVal) || (r.vt == QELVT_I4 && r.i4);
        QelVariant_clear(&r);
        return ok ? 0 : ERR_SYSTEM;
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
}

} // namespace

int PimMngItf_new(const char *dataType, PimMngItf **out) {
    if (!out) return ERR_ARG;
    *out = nullptr;
    if (!pimexport::takeAppLock(PIM_NOTES_MANAGE, kLog, "PimMngItf_new")) return ERR_SYSTEM;
    QelAuto_init();
    if (g_instances > 0) {
        QelAuto_uninit(); // a refused constructor leaves the thread as it found it
        return ERR_REFUSED;
    }
    Client *cl = new (std::nothrow) Client;
    if (!cl) {
        QelAuto_uninit();
        return ERR_SYSTEM;
    }
    cl->kind = dataType && !strcasecmp(dataType, "vCard") ? NOTES_KIND_CONTACTS : -1;
    ++g_instances;
    cl->itf = PimMngItf{cl,      mOpen, mClose, mGetFieldInfo, mGetRowInfo, mListNext,
                        nullptr, mRead, mWrite, nullptr,       mRemove,     nullptr};
    Stdout_printf("Notes: PimSyncItf_new: Itf:\t%p\tImplementer\t:%p\n", (void *)&cl->itf, (void *)cl);
    *out = &cl->itf;
    return 0;
}

void PimMngItf_delete(PimMngItf *itf) {
    Client *cl = client(itf);
    if (!cl) return; // not one of ours: its thread's initialisation is not ours to undo
    --g_instances;
    cl->conn.reset();
    cl->magic = 0;
    itf->impl = nullptr;
    delete cl;
    QelAuto_uninit();
}
