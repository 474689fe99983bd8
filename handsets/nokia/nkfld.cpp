// NkFld: the phone's own file system as the file-folder interface (31) in the
// block's file-folder record: the whole tree read once through NokiaCore and
// kept, files fetched and sent whole in parts. Stands on nkutil.h and MsFld.
#include "handsets/nokia/nkfld.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/stdout.h"
#include "base/strutil.h"

namespace {

enum {
    NAME_UNITS = 151,                 // UCS-2 of a name the phone takes: 150 and the terminator
    MAX_FILE = 16 * 1024 * 1024,      // one file fetched or sent
    MAX_CACHED = 32 * 1024 * 1024,    // file data kept in memory at once
    MAX_PARTS = 1 << 20,              // calls of one transfer
    MAX_DEPTH = 16,
};

struct Entry {
    NkFileRec *rec; // owned
    std::string name;
    int id, parent;
    bool folder;
    bool cached; // rec->data holds the file
};

} // namespace

struct NkFldState {
    std::vector<std::unique_ptr<Entry, void (*)(Entry *)>> entries;
    std::unordered_map<int, Entry *> byId;
    std::multimap<int, Entry *> byParent;
    // Names compare without regard to case: the key is the parent id and the lower-case name.
    std::unordered_multimap<std::string, Entry *> byName;
    bool loaded = false;
    Entry *root = nullptr;
    Entry *current = nullptr;
    std::vector<Entry *> listing;
    size_t listPos = 0;
    Entry *openFile = nullptr;
    size_t readPos = 0;
    // The file being fetched for openFile, handed out part by part as the
    // phone sends it (NULL once it is whole in its entry, or not fetched).
    NkFileRec *fetching = nullptr;
    int32_t fetchHandle = 0;
    int fetchCalls = 0;
    NkFileRec *pending = nullptr;
    std::string pendingName;
    std::vector<uint8_t> writeBuf;
    long freeSpace = -1; // bytes the phone had at putFileBeg (-1: not known)
    long cachedBytes = 0;
};

namespace {

void freeEntry(Entry *e) {
    if (!e) return;
    NkFile_delete(e->rec);
    delete e;
}

NkFldState *fldOf(MsFld *itf, NkPlugState **st) {
    *st = NkUtil_stateOf(itf);
    return *st ? (*st)->fld : nullptr;
}

std::string nameKey(int parent, const char *name) {
    std::string key = std::to_string(parent) + '/';
    for (const char *p = name; *p; p++) key += (char)tolower((unsigned char)*p);
    return key;
}

Entry *addEntry(NkFldState *f, NkFileRec *rec, const std::string &name) {
    Entry *e = new (std::nothrow) Entry{rec, name, rec->id, rec->parentId, rec->folder != 0, false};
    if (!e) return nullptr;
    f->entries.emplace_back(e, freeEntry);
    f->byId[e->id] = e;
    f->byParent.emplace(e->parent, e);
    f->byName.emplace(nameKey(e->parent, e->name.c_str()), e);
    return e;
}

void dropCache(NkFldState *f, Entry *e) {
    if (!e->cached) return;
    f->cachedBytes -= e->rec->used;
    free(e->rec->data);
    e->rec->data = nullptr;
    e->cached = false;
}

// A fetch its reader left: the phone is asked for no more of it.
void dropFetch(NkFldState *f) {
    NkFile_delete(f->fetching);
    f->fetching = nullptr;
}

// Takes an entry and everything below it out of the tree.
void removeEntry(NkFldState *f, Entry *e) {
    std::vector<Entry *> below;
    auto range = f->byParent.equal_range(e->id);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second != e) below.push_back(it->second);
    for (Entry *c : below) removeEntry(f, c);
    auto pr = f->byParent.equal_range(e->parent);
    for (auto it = pr.first; it != pr.second; ++it)
        if (it->second == e) {
            f->byParent.erase(it);
            break;
        }
    auto nr = f->byName.equal_range(nameKey(e->parent, e->name.c_str()));
    for (auto it = nr.first; it != nr.second; ++it)
        if (it->second == e) {
            f->byName.erase(it);
            break;
        }
    auto id = f->byId.find(e->id);
    if (id != f->byId.end() && id->second == e) f->byId.erase(id);
    if (f->openFile == e) {
        dropFetch(f);
        f->openFile = nullptr;
    }
    if (f->current == e) f->current = f->root;
    dropCache(f, e);
    for (auto it = f->entries.begin(); it != f->entries.end(); ++it)
        if (it->get() == e) {
            f->entries.erase(it);
            break;
        }
}

std::string nameOf(const NkFileRec *rec) {
    char buf[NK_FILE_NAME * 3 + 1];
    NkUtil_toUtf8(rec->name, buf, 301);
    return buf;
}

int load(NkPlugState *st, NkFldState *f) {
    if (f->loaded) return 0;
    NkFileRec *rec = NkFile_new(-1);
    if (!rec) return ERR_NOMEM;
    int start = 1, r;
    std::vector<std::pair<NkFileRec *, std::string>> got;
    while ((r = NkPhone_getNextFileFolder(st->block, rec, start)) == NK_OK) {
        start = 0;
        NkFileRec *copy = NkFile_new(-1);
        if (!copy) {
            r = NK_ERR_MOREMEMORY;
            break;
        }
        *copy = *rec;
        copy->data = nullptr;
        copy->id = atoi(rec->idText);
        std::string name = nameOf(copy);
        if (copy->type == NK_FILE_MIDI && StrUtil_striend(name.c_str(), ".mid") != 0 && name.size() < 295) {
            name += ".mid";
            Stdout_printf("NkFld_dir: add \".mid\" to file %s\n", name.c_str());
        }
        Stdout_printf("FileInfo: %s, used=%d, id=%d, pid=%d, %s, buf=%p\n", name.c_str(), copy->used, copy->id,
                      copy->parentId, copy->folder ? "Folder" : "File", (void *)copy->data);
        got.emplace_back(copy, name);
    }
    NkFile_delete(rec);
    if (r != NK_ERR_EMPTY) {
        for (auto &g : got) NkFile_delete(g.first);
        return NkUtil_map(st->block, r);
    }
    for (auto &g : got) {
        if (!addEntry(f, g.first, g.second)) {
            NkFile_delete(g.first);
            return ERR_NOMEM;
        }
    }
    for (auto &e : f->entries)
        if (e->parent < 0) {
            f->root = e.get();
            break;
        }
    if (!f->root && !f->entries.empty()) {
        Stdout_printf("NkFld[%d]: cannot found ROOT dir!!! use the first dir\n", __LINE__);
        f->root = f->entries.front().get();
    }
    if (!f->root) {
        Stdout_printf("NkFld[%d]: Fault fail!!!\n", __LINE__);
        return ERR_SYSTEM;
    }
    f->current = f->root;
    f->loaded = true;
    return 0;
}

Entry *childOf(NkFldState *f, const Entry *dir, const char *name) {
    // The first of that name in the phone's order.
    Entry *found = nullptr;
    auto range = f->byName.equal_range(nameKey(dir->id, name));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second != dir && (!found || it->second->rec->id < found->rec->id)) found = it->second;
    return found;
}

// A name the phone can take as one component: not empty, no separator, no
// parent step, at most 150 characters.
bool nameOk(const char *name) {
    if (!name || !*name || strchr(name, '/') || strchr(name, '\\') || strstr(name, "..")) return false;
    return NkUtil_chars(name) < NAME_UNITS;
}

int clampOr(int v, int lo, int hi, int other) { return v >= lo && v <= hi ? v : other; }

// False for an entry whose name the item cannot hold (left out).
bool toItem(const Entry *e, MsFldItem *item) {
    memset(item, 0, sizeof *item);
    item->type = e->folder ? MSFLD_DIR : MSFLD_FILE;
    if (!MsFldItem_setName(item, e->name.data(), e->name.size())) return false;
    item->size = e->rec->used > 0 ? (uint32_t)e->rec->used : 0;
    const NkDateTime &t = e->rec->modified;
    MsFldDate &d = item->modified;
    d.year = clampOr(t.year, 0, 9999, 1900);
    d.month = clampOr(t.month, 1, 12, 1);
    d.day = clampOr(t.day, 1, 31, 1);
    d.hour = clampOr(t.hour, 0, 23, 0);
    d.minute = clampOr(t.minute, 0, 60, 0);
    d.second = clampOr(t.second, 0, 60, 0);
    d.utc = t.zone;
    item->userPerm = item->groupPerm = item->otherPerm = 7;
    return true;
}

int nextItem(NkFldState *f, MsFldItem *item) {
    while (f->listPos < f->listing.size())
        if (toItem(f->listing[f->listPos++], item)) return 1;
    memset(item, 0, sizeof *item);
    return 0;
}

int getOpSupp(MsFld *itf, int32_t *bits) {
    NkPlugState *st;
    if (!fldOf(itf, &st)) return ERR_NOTOPEN;
    if (bits) *bits = 0x770F;
    return 0;
}

int getInfo(MsFld *itf, int32_t *capacity, int32_t *used, int32_t *freeOut, int32_t *items) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (int r = load(st, f); r < 0) return r;
    NkFsStatus s = {};
    int r = NkPhone_getFileSystemStatus(st->block, &s);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    if (capacity) *capacity = s.used + s.free;
    if (used) *used = s.used;
    if (freeOut) *freeOut = s.free;
    if (items) *items = (int32_t)f->entries.size() - 1;
    return 0;
}

int listBeg(MsFld *itf, MsFldItem *item, const char *name) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (int r = load(st, f); r < 0) return r;
    if (item) memset(item, 0, sizeof *item);
    f->listing.clear();
    f->listPos = 0;
    const Entry *dir = f->current;
    if (name && *name) {
        Entry *e = childOf(f, f->current, name);
        if (!e) return ERR_NOTFOUND;
        if (!e->folder) {
            f->listing.push_back(e);
            dir = nullptr;
        } else {
            dir = e;
        }
    }
    if (dir) {
        auto range = f->byParent.equal_range(dir->id);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second != dir) f->listing.push_back(it->second);
    }
    if (!item) return ERR_ARG;
    return nextItem(f, item);
}

int listNext(MsFld *itf, MsFldItem *item) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (!item) return ERR_ARG;
    return nextItem(f, item);
}

int cd(MsFld *itf, const char *name) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (int r = load(st, f); r < 0) return r;
    if (!name) return ERR_ARG;
    Stdout_printf("cd %s\n", name);
    if (!strcmp(name, "/") || !strcmp(name, "\\")) {
        f->current = f->root;
        return 0;
    }
    if (!strcmp(name, "..")) {
        if (f->current == f->root) return 0;
        auto it = f->byId.find(f->current->parent);
        if (it == f->byId.end() || !it->second->folder) return ERR_NOTFOUND;
        f->current = it->second;
        return 0;
    }
    Entry *e = childOf(f, f->current, name);
    if (!e || !e->folder) return ERR_NOTFOUND;
    f->current = e;
    return 0;
}

// A record for the phone: the name as UCS-2 in the current folder.
NkFileRec *newRecord(NkFldState *f, const char *name, bool folder) {
    NkFileRec *rec = NkFile_new(-1);
    if (!rec) return nullptr;
    rec->id = rec->parentId = f->current->id;
    snprintf(rec->idText, sizeof rec->idText, "%d", f->current->id);
    rec->folder = folder;
    NkUtil_toUcs2(name, rec->name, NAME_UNITS);
    return rec;
}

int md(MsFld *itf, const char *name) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (int r = load(st, f); r < 0) return r;
    if (!nameOk(name)) return ERR_ARG;
    NkFileRec *rec = newRecord(f, name, true);
    if (!rec) return ERR_NOMEM;
    int r = NkPhone_addFolder(st->block, rec);
    if (r != NK_OK) {
        NkFile_delete(rec);
        return NkUtil_map(st->block, r);
    }
    rec->id = atoi(rec->idText);
    rec->parentId = f->current->id;
    if (!addEntry(f, rec, name)) {
        NkFile_delete(rec);
        return ERR_NOMEM;
    }
    return 0;
}

int deleteChild(NkPlugState *st, NkFldState *f, const char *name, bool emptyFolderOnly) {
    if (!name) return ERR_ARG;
    Entry *e = childOf(f, f->current, name);
    if (!e) return ERR_NOTFOUND;
    // The phone would take a folder's whole contents with it.
    if (emptyFolderOnly && e->folder && f->byParent.count(e->id) > 0) return ERR_REFUSED;
    int r = NkPhone_deleteFile(st->block, e->rec->idText);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    removeEntry(f, e);
    return 0;
}

int rd(MsFld *itf, const char *name) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (int r = load(st, f); r < 0) return r;
    Stdout_printf("NkFld DelDir %s\n", name ? name : "");
    return deleteChild(st, f, name, true);
}

int del(MsFld *itf, const char *name) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (int r = load(st, f); r < 0) return r;
    Stdout_printf("NkFld DelFile %s\n", name ? name : "");
    return deleteChild(st, f, name, false);
}

// Room for a file of n bytes among the cached ones: the others' data goes first.
void makeRoom(NkFldState *f, long n, const Entry *keep) {
    for (auto &e : f->entries) {
        if (f->cachedBytes + n <= MAX_CACHED) break;
        if (e.get() != keep) dropCache(f, e.get());
    }
}

// The file's data, whole, into its entry: the fetch's record gives its data up.
void keep(NkFldState *f, Entry *e, NkFileRec *rec) {
    makeRoom(f, rec->used, e);
    free(e->rec->data);
    e->rec->data = rec->data;
    e->rec->used = rec->used;
    rec->data = nullptr;
    e->cached = true;
    f->cachedBytes += e->rec->used;
}

// The next part of the file e from the phone into rec: 1 more to come, 0
// whole (kept in its entry, rec deleted), < 0 the error (rec deleted).
// told: the file's size when the phone gives it.
int pullPart(NkPlugState *st, NkFldState *f, Entry *e, NkFileRec *rec, int32_t *handle, int *calls,
             int32_t *told = nullptr) {
    int32_t part = 0;
    int r = NkPhone_getFilePart(st->block, rec, handle, told ? told : &part);
    Stdout_printf(r == NK_OK ? "." : "\n");
    if (r == NK_OK && (++*calls >= MAX_PARTS || rec->used > MAX_FILE)) r = NK_ERR_FULL;
    if (r == NK_OK) return 1;
    if (r != NK_ERR_EMPTY || rec->used < 0 || rec->used > MAX_FILE || (rec->used > 0 && !rec->data)) {
        NkFile_delete(rec);
        return r == NK_ERR_EMPTY ? ERR_FULL : NkUtil_map(st->block, r);
    }
    keep(f, e, rec);
    NkFile_delete(rec);
    return 0;
}

// A record that asks the phone for the file e from its start.
NkFileRec *fetchRecord(const Entry *e) {
    NkFileRec *rec = NkFile_new(-1);
    if (!rec) return nullptr;
    rec->id = e->id;
    snprintf(rec->idText, sizeof rec->idText, "%d", e->id);
    Stdout_printf("NkFld Getting.");
    return rec;
}

// The file's data into its entry, fetched from the phone once, whole.
int fetch(NkPlugState *st, NkFldState *f, Entry *e) {
    if (e->cached) return 0;
    NkFileRec *rec = fetchRecord(e);
    if (!rec) return ERR_NOMEM;
    int32_t handle = 0;
    int calls = 0, r;
    while ((r = pullPart(st, f, e, rec, &handle, &calls)) > 0) {
    }
    return r;
}

// The first part is asked for here, the others as the reader gets to them,
// so a large file reaches the reader while the phone still sends the rest.
int getFileBeg(MsFld *itf, const char *name, int32_t *size) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (int r = load(st, f); r < 0) return r;
    if (!name) return ERR_ARG;
    Entry *e = childOf(f, f->current, name);
    if (!e) return ERR_NOTFOUND;
    if (e->folder) return ERR_REFUSED;
    dropFetch(f);
    f->openFile = nullptr;
    f->readPos = 0;
    int32_t total = e->rec->used;
    if (!e->cached) {
        NkFileRec *rec = fetchRecord(e);
        if (!rec) return ERR_NOMEM;
        f->fetchHandle = 0;
        f->fetchCalls = 0;
        int32_t told = 0;
        int r = pullPart(st, f, e, rec, &f->fetchHandle, &f->fetchCalls, &told);
        if (r < 0) return r;
        if (r > 0) f->fetching = rec;
        total = r > 0 && told > 0 ? told : e->rec->used;
    }
    f->openFile = e;
    if (size) *size = total;
    return 1;
}

int readFile(MsFld *itf, void *buf, int len) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    Entry *e = f->openFile;
    if (!e || (!e->cached && !f->fetching)) return ERR_NOTOPEN;
    if (!buf || len <= 0) return 0;
    // The next part only once the reader has all of the ones before.
    while (f->fetching && f->readPos >= (size_t)f->fetching->used) {
        NkFileRec *rec = f->fetching;
        f->fetching = nullptr;
        int r = pullPart(st, f, e, rec, &f->fetchHandle, &f->fetchCalls);
        if (r < 0) {
            f->openFile = nullptr;
            return r;
        }
        if (r > 0) f->fetching = rec;
    }
    const NkFileRec *from = f->fetching ? f->fetching : e->rec;
    size_t left = (size_t)from->used - f->readPos;
    size_t n = (size_t)len < left ? (size_t)len : left;
    if (n) memcpy(buf, from->data + f->readPos, n);
    f->readPos += n;
    if (n == 0) f->openFile = nullptr;
    return (int)n;
}

void dropPending(NkFldState *f) {
    NkFile_delete(f->pending);
    f->pending = nullptr;
    f->pendingName.clear();
    f->writeBuf.clear();
    f->writeBuf.shrink_to_fit();
}

int putFileBeg(MsFld *itf, const char *name, int32_t) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (int r = load(st, f); r < 0) return r;
    if (!nameOk(name)) return ERR_ARG;
    Entry *old = childOf(f, f->current, name);
    if (old && old->folder) return ERR_REFUSED;
    dropPending(f);
    NkFsStatus s = {};
    int r = NkPhone_getFileSystemStatus(st->block, &s);
    if (r != NK_OK && NetUtil_isFaultErr(NkUtil_map(st->block, r))) return NkUtil_map(st->block, r);
    // The old file's room comes back when it goes at the end.
    f->freeSpace = r == NK_OK ? (long)s.free + (old ? old->rec->used : 0) : -1;
    f->pending = newRecord(f, name, false);
    if (!f->pending) return ERR_NOMEM;
    f->pending->type = NK_FILE_OTHER;
    f->pendingName = name;
    return 0;
}

int writeFile(MsFld *itf, const void *data, int len) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (!f->pending) return ERR_NOTOPEN;
    if (!data || len < 0) return ERR_ARG;
    long limit = f->freeSpace >= 0 && f->freeSpace < (long)MAX_FILE ? f->freeSpace : (long)MAX_FILE;
    if ((long)f->writeBuf.size() + len > limit) return ERR_FULL;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    f->writeBuf.insert(f->writeBuf.end(), p, p + len);
    return len;
}

// The whole of rec to the phone in parts: NK_ERR_EMPTY when all is in.
int send(NkPlugState *st, NkFileRec *rec) {
    Stdout_printf("NkFld Putting .");
    int32_t pos = 0, handle = 0;
    int r, calls = 0;
    while ((r = NkPhone_addFilePart(st->block, rec, &pos, &handle)) == NK_OK) {
        Stdout_printf(".");
        if (++calls >= MAX_PARTS) break;
    }
    Stdout_printf("\n");
    return r;
}

// A file the phone now holds joins the tree under name, the record with it;
// with its data kept (cached) or, for a part a refused upload left, without.
Entry *join(NkFldState *f, NkFileRec *rec, const std::string &name, bool cached) {
    rec->id = atoi(rec->idText);
    rec->parentId = f->current->id;
    if (!cached) {
        free(rec->data);
        rec->data = nullptr;
    }
    Entry *e = addEntry(f, rec, name);
    if (!e || !cached) return e;
    makeRoom(f, rec->used, e);
    e->cached = true;
    f->cachedBytes += rec->used;
    return e;
}

// A refused upload gives back the id of the part the phone kept of the file,
// in place of the folder's it was sent with.
bool partLeft(const NkFldState *f, const NkFileRec *rec) { return atoi(rec->idText) != f->current->id; }

// After a failed upload (err) that had to delete the file it replaced
// (back, its bytes; may be NULL): the part the phone kept goes and the old
// file is sent again. A part that stays joins the tree and answers -103
// (ERR_SHORTWRITE), for the caller to delete it.
int putBack(NkPlugState *st, NkFldState *f, NkFileRec *back, const std::string &backName, int err) {
    NkFileRec *left = partLeft(f, f->pending) ? f->pending : nullptr;
    bool seen = left || !NetUtil_isFaultErr(err);
    if (back && left && NkPhone_deleteFile(st->block, left->idText) == NK_OK) left = nullptr;
    // After a link fault the phone may hold part of the file unseen: sending
    // the old one under its name then could leave two.
    if (back && !left && seen) {
        Stdout_printf("NkFld put back the replaced file\n");
        if (send(st, back) == NK_ERR_EMPTY) {
            if (join(f, back, backName, true)) back = nullptr;
        } else if (partLeft(f, back)) {
            left = back;
        }
    }
    if (back && back != left) Stdout_printf("NkFld replaced file lost\n");
    if (left) {
        Stdout_printf("NkFld %d bytes left partial\n", left->used);
        if (join(f, left, left == back ? backName : f->pendingName, false)) {
            if (left == f->pending) f->pending = nullptr;
            else back = nullptr;
            err = ERR_SHORTWRITE;
        }
    }
    NkFile_delete(back);
    dropPending(f);
    return err;
}

int putFileEnd(MsFld *itf) {
    NkPlugState *st;
    NkFldState *f = fldOf(itf, &st);
    if (!f) return ERR_NOTOPEN;
    if (!f->pending) return ERR_NOTOPEN;
    NkFileRec *rec = f->pending;
    int used = (int)f->writeBuf.size();
    if (NkFile_allocBuf(rec, used + 4) != NK_OK) {
        dropPending(f);
        return ERR_NOMEM;
    }
    if (used) memcpy(rec->data, f->writeBuf.data(), (size_t)used);
    rec->used = used;
    rec->type = NkUtil_sniff(rec->data, used);
    Stdout_printf("Putting file format: %d\n", rec->type);
    // The file it replaces goes only now that the new one is complete. The
    // phone has no rename, and a new file cannot wait beside the old one of
    // its name: the old one's bytes are kept to be sent again should the
    // upload fail.
    NkFileRec *back = nullptr;
    std::string backName;
    if (Entry *old = childOf(f, f->current, f->pendingName.c_str()); old && !old->folder) {
        int r = fetch(st, f, old);
        back = r < 0 ? nullptr : NkFile_new(-1);
        if (!back) {
            dropPending(f);
            return r < 0 ? r : ERR_NOMEM;
        }
        Stdout_printf("NkFld del before putting\n");
        r = NkPhone_deleteFile(st->block, old->rec->idText);
        if (r != NK_OK) {
            NkFile_delete(back);
            dropPending(f);
            return NkUtil_map(st->block, r);
        }
        // It comes back under its own name, as the phone had it.
        *back = *rec;
        memcpy(back->name, old->rec->name, sizeof back->name);
        backName = old->name;
        back->data = old->rec->data;
        back->used = old->rec->used;
        back->type = old->rec->type;
        old->rec->data = nullptr;
        f->cachedBytes -= back->used;
        old->cached = false;
        removeEntry(f, old);
    }
    int r = send(st, rec);
    if (r != NK_ERR_EMPTY) return putBack(st, f, back, backName, r == NK_OK ? ERR_TIMEOUT : NkUtil_map(st->block, r));
    NkFile_delete(back);
    if (!join(f, rec, f->pendingName, true)) {
        dropPending(f);
        return ERR_NOMEM;
    }
    f->pending = nullptr;
    dropPending(f);
    return 0;
}

int refuse(MsFld *) { return ERR_NOTSUPP; }
int ren(MsFld *, const char *, const char *) { return ERR_NOTSUPP; }

const MsFld kFld = {nullptr, getOpSupp, getInfo,    listBeg,   listNext,   cd,  md,  rd,     getFileBeg,
                    readFile, putFileBeg, writeFile, putFileEnd, del, ren, refuse, refuse};

} // namespace

int NkFld_attach(NkPlugState *st) {
    NkFldState *f = new (std::nothrow) NkFldState();
    if (!f) return ERR_NOMEM;
    st->fld = f;
    MsFld *itf = reinterpret_cast<MsFld *>(&st->block->fld);
    *itf = kFld;
    itf->impl = st->block;
    return 0;
}

void NkFld_detach(NkPlugState *st) {
    if (!st->fld) return;
    dropFetch(st->fld);
    dropPending(st->fld);
    delete st->fld;
    st->fld = nullptr;
}

int NkFld_getPathById(NkPlugState *st, int id, char *buf, int size) {
    NkFldState *f = st ? st->fld : nullptr;
    if (!f || !buf || size <= 0) return ERR_ARG;
    buf[0] = 0;
    if (int r = load(st, f); r < 0) return r;
    std::vector<const Entry *> chain;
    for (int at = id;;) {
        auto it = f->byId.find(at);
        if (it == f->byId.end()) return ERR_SYSTEM;
        const Entry *e = it->second;
        if (e == f->root || e->parent < 0) break;
        if ((int)chain.size() >= MAX_DEPTH) return ERR_SYSTEM;
        chain.push_back(e);
        at = e->parent;
    }
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "/" + (*it)->name;
    if (path.empty()) path = "/";
    Stdout_printf("NkFld_getPathById: %s\n", path.c_str());
    if ((int)path.size() >= size) return ERR_PATHLEN;
    memcpy(buf, path.c_str(), path.size() + 1);
    return 0;
}
