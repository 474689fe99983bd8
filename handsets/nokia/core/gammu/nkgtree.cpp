// The phone's file tree as NokiaCore hands it out: numeric ids in decimal ID
// texts, parents by id, sizes filled in, over libgammu's path ids. Stands on nkgammu and libgammu.
#include "handsets/nokia/core/gammu/nkgtree.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "handsets/nokia/core/gammu/nkgconv.h"
#include "base/stdout.h"

// A name error answers the result the plug-ins see as a bad argument.
static const int kBadName = NK_ERR_CONNTYPE;

struct NkNode {
    NkFileRec rec;   // without data
    std::string gid; // libgammu's id (UCS-2, big-endian), no terminator
    std::vector<int> children;
};

struct NkTree {
    std::map<int, NkNode> nodes;
    std::vector<int> order; // ids in the order they are handed out
    size_t next = 0;
    int nextId = 1;
    GSM_File *part = nullptr; // the file being read
    int partId = -1;
    long partBytes = 0;
};

namespace {

std::string gidOf(const unsigned char *ucs2) {
    std::string s;
    for (int i = 0; ucs2[i] || ucs2[i + 1]; i += 2) s.append(reinterpret_cast<const char *>(ucs2 + i), 2);
    return s;
}

void putGid(unsigned char *dst, size_t room, const std::string &gid) {
    size_t n = std::min(gid.size(), room - 2) & ~(size_t)1;
    memcpy(dst, gid.data(), n);
    dst[n] = dst[n + 1] = 0;
}

// The id a phone gave as a decimal number (1 to 99999999), else 0.
int decimalId(const std::string &gid) {
    if (gid.empty() || gid.size() > 16) return 0;
    int n = 0;
    for (size_t i = 0; i < gid.size(); i += 2) {
        if (gid[i] || (unsigned char)gid[i + 1] < '0' || (unsigned char)gid[i + 1] > '9') return 0;
        n = n * 10 + (gid[i + 1] - '0');
    }
    return n;
}

void setId(NkFileRec *rec, int id) {
    rec->id = id;
    snprintf(rec->idText, sizeof rec->idText, "%d", id);
}

// An id text we handed out: decimal digits of a node in the map.
NkNode *lookup(NkTree *t, const char *idText) {
    if (!t || !idText || !*idText || strlen(idText) > 9) return nullptr;
    for (const char *p = idText; *p; p++)
        if (*p < '0' || *p > '9') return nullptr;
    auto it = t->nodes.find(atoi(idText));
    return it == t->nodes.end() ? nullptr : &it->second;
}

NkNode *byId(NkTree *t, int id) {
    auto it = t ? t->nodes.find(id) : std::map<int, NkNode>::iterator();
    return t && it != t->nodes.end() ? &it->second : nullptr;
}

void recordOf(NkFileRec *rec, const GSM_File &f) {
    memset(rec, 0, sizeof *rec);
    rec->used = (int32_t)f.Used;
    NkConv_fromGammuText(rec->name, NK_FILE_NAME, f.Name);
    rec->folder = f.Folder ? 1 : 0;
    rec->level = f.Level;
    rec->type = NkConv_fromGammuFileType(f.Type);
    NkConv_fromGammuTime(&rec->modified, &f.Modified);
    rec->modifiedEmpty = f.ModifiedEmpty ? 1 : 0;
    rec->protect = f.Protected ? 1 : 0;
    rec->readOnly = f.ReadOnly ? 1 : 0;
    rec->hidden = f.Hidden ? 1 : 0;
    rec->system = f.System ? 1 : 0;
}

int nameCompare(const NkNode &a, const NkNode &b) {
    for (int i = 0; i < NK_FILE_NAME; i++) {
        unsigned x = a.rec.name[i], y = b.rec.name[i];
        unsigned lx = x < 128 ? (unsigned)tolower((int)x) : x, ly = y < 128 ? (unsigned)tolower((int)y) : y;
        if (lx != ly) return lx < ly ? -1 : 1;
        if (!x) break;
    }
    return 0;
}

// Hands the tree out depth first, children by name. An entry the phone gave
// a decimal id keeps it (the phones that number their entries, and the gallery
// ids the plug-ins look for are such); the others are numbered in that order
// above every kept id, the root being 0.
void number(NkTree *t, std::map<int, NkNode> &tmp, int tmpId, int parentId, int &nextId) {
    NkNode &n = tmp[tmpId];
    std::vector<int> kids = n.children;
    std::sort(kids.begin(), kids.end(), [&](int a, int b) { return nameCompare(tmp[a], tmp[b]) < 0; });
    int id = tmpId == 0 ? 0 : decimalId(n.gid) > 0 ? decimalId(n.gid) : nextId++;
    NkNode out = n;
    out.children.clear();
    setId(&out.rec, id);
    out.rec.parentId = parentId;
    t->order.push_back(id);
    t->nodes[id] = out;
    if (parentId >= 0) t->nodes[parentId].children.push_back(id);
    for (int k : kids) number(t, tmp, k, id, nextId);
}

// Sizes the walk leaves at 0 come from the folder's listing.
int fillSizes(NkGammu *g, NkTree *t) {
    GSM_File *f = static_cast<GSM_File *>(calloc(1, sizeof(GSM_File)));
    if (!f) return NK_ERR_MOREMEMORY;
    std::map<std::string, NkNode *> byGid;
    for (auto &kv : t->nodes) byGid[kv.second.gid] = &kv.second;
    int r = NK_OK;
    for (auto &kv : t->nodes) {
        NkNode &folder = kv.second;
        // A root NokiaCore made has no id of the phone's: the driver's listing
        // of "" gives other ids and stops part way.
        if (!folder.rec.folder || folder.children.empty() || folder.gid.empty()) continue;
        bool start = true;
        for (;;) {
            memset(f, 0, sizeof *f);
            putGid(f->ID_FullName, sizeof f->ID_FullName, folder.gid);
            r = NkGammu_call(g, GSM_GetFolderListing(g->s, f, start ? TRUE : FALSE));
            free(f->Buffer);
            f->Buffer = nullptr;
            start = false;
            if (r != NK_OK) break;
            auto it = byGid.find(gidOf(f->ID_FullName));
            if (it != byGid.end() && it->second->rec.used == 0 && !f->Folder) it->second->rec.used = (int32_t)f->Used;
        }
        if (r != NK_ERR_EMPTY) break;
        r = NK_OK;
    }
    free(f);
    return r == NK_ERR_EMPTY ? NK_OK : r;
}

int walk(NkGammu *g, NkTree *t) {
    GSM_File *f = static_cast<GSM_File *>(calloc(1, sizeof(GSM_File)));
    if (!f) return NK_ERR_MOREMEMORY;
    std::map<int, NkNode> tmp; // by walk order, 0 the root
    NkNode root;
    memset(&root.rec, 0, sizeof root.rec);
    root.rec.folder = 1;
    root.rec.type = NK_FILE_OTHER;
    tmp[0] = root;
    std::vector<int> parents = {0}; // the last folder seen at each level
    int r;
    for (bool start = true;; start = false) {
        memset(f, 0, sizeof *f);
        r = NkGammu_call(g, GSM_GetNextFileFolder(g->s, f, start ? TRUE : FALSE));
        free(f->Buffer);
        f->Buffer = nullptr;
        if (r != NK_OK) break;
        int level = f->Level < 1 ? 1 : f->Level;
        if (level > NKTREE_MAX_DEPTH || (int)tmp.size() >= NKTREE_MAX_ENTRIES) {
            Stdout_printf("NokiaCore: file tree past %d levels or %d entries\n", NKTREE_MAX_DEPTH, NKTREE_MAX_ENTRIES);
            r = NK_ERR_MOREMEMORY;
            break;
        }
        if (level > (int)parents.size()) level = (int)parents.size(); // a gap in the levels
        NkNode n;
        recordOf(&n.rec, *f);
        n.gid = gidOf(f->ID_FullName);
        int tmpId = (int)tmp.size();
        int parent = parents[level - 1];
        tmp[tmpId] = n;
        tmp[parent].children.push_back(tmpId);
        parents.resize(level);
        if (n.rec.folder) parents.push_back(tmpId);
    }
    free(f);
    if (r != NK_ERR_EMPTY) return r;
    t->nodes.clear();
    t->order.clear();
    int nextId = 1;
    for (auto &kv : tmp) nextId = std::max(nextId, decimalId(kv.second.gid) + 1);
    number(t, tmp, 0, -1, nextId);
    t->nextId = nextId;
    return fillSizes(g, t);
}

NkTree *treeOf(NkGammu *g) {
    if (!g->tree) g->tree = new NkTree();
    return g->tree;
}

void endPart(NkTree *t) {
    if (t->part) {
        free(t->part->Buffer);
        free(t->part);
    }
    t->part = nullptr;
    t->partId = -1;
    t->partBytes = 0;
}

// The new entry an add made, under its parent.
void adopt(NkTree *t, NkNode &parent, NkFileRec *rec, const unsigned char *gid, bool folder) {
    NkNode n;
    n.rec = *rec;
    n.rec.data = nullptr;
    n.rec.folder = folder ? 1 : 0;
    n.rec.parentId = parent.rec.id;
    n.rec.level = parent.rec.level + 1;
    n.gid = gidOf(gid);
    int id = t->nextId++;
    setId(&n.rec, id);
    parent.children.push_back(id);
    t->nodes[id] = n;
    t->order.push_back(id);
    rec->id = id;
    snprintf(rec->idText, sizeof rec->idText, "%d", id);
    rec->parentId = parent.rec.id;
}

// After an add the phone refused: a file of that name in the folder that the
// tree does not hold is what the phone kept of it (phones write a file as its
// parts come). It joins the tree, and its id and size go into file.
void adoptLeft(NkGammu *g, NkTree *t, NkNode &parent, NkFileRec *file) {
    auto sameName = [&](const uint16_t *name) { return memcmp(name, file->name, sizeof file->name) == 0; };
    for (int k : parent.children)
        if (NkNode *c = byId(t, k); c && sameName(c->rec.name)) return; // a file of the tree's, not ours
    GSM_File *f = static_cast<GSM_File *>(calloc(1, sizeof(GSM_File)));
    if (!f) return;
    NkFileRec found;
    unsigned char gid[2 * (GSM_MAX_FILENAME_ID_LENGTH + 1)] = {};
    bool left = false;
    // The listing runs to its end: a driver keeps its place between calls.
    for (bool start = true;; start = false) {
        memset(f, 0, sizeof *f);
        putGid(f->ID_FullName, sizeof f->ID_FullName, parent.gid);
        int r = NkGammu_call(g, GSM_GetFolderListing(g->s, f, start ? TRUE : FALSE));
        free(f->Buffer);
        f->Buffer = nullptr;
        if (r != NK_OK) break;
        NkFileRec rec;
        recordOf(&rec, *f);
        if (!left && !f->Folder && sameName(rec.name)) {
            found = rec;
            memcpy(gid, f->ID_FullName, sizeof gid);
            left = true;
        }
    }
    free(f);
    if (!left) return;
    adopt(t, parent, &found, gid, false);
    Stdout_printf("NokiaCore: %d bytes of a refused file kept as id %d\n", found.used, found.id);
    file->id = found.id;
    memcpy(file->idText, found.idText, sizeof file->idText);
    file->used = found.used;
}

int deleteNode(NkGammu *g, NkTree *t, int id) {
    NkNode *n = byId(t, id);
    if (!n) return NK_ERR_EMPTY;
    std::vector<int> kids = n->children;
    for (int k : kids) {
        int r = deleteNode(g, t, k);
        if (r != NK_OK) return r;
    }
    n = byId(t, id); // the map moved nothing, but stay safe against rehashing code later
    unsigned char gid[2 * (GSM_MAX_FILENAME_ID_LENGTH + 1)];
    putGid(gid, sizeof gid, n->gid);
    int r = n->rec.folder ? NkGammu_call(g, GSM_DeleteFolder(g->s, gid)) : NkGammu_call(g, GSM_DeleteFile(g->s, gid));
    if (r != NK_OK) return r;
    if (NkNode *p = byId(t, n->rec.parentId))
        p->children.erase(std::remove(p->children.begin(), p->children.end(), id), p->children.end());
    t->nodes.erase(id);
    t->order.erase(std::remove(t->order.begin(), t->order.end(), id), t->order.end());
    return NK_OK;
}

} // namespace

bool NkTree_nameOk(const uint16_t *name) {
    if (!name || !name[0]) return false;
    int n = 0;
    for (; n < NK_FILE_NAME && name[n]; n++)
        if (name[n] < 0x20 || name[n] == 0x7F || name[n] == '/' || name[n] == '\\') return false;
    return !(n == 1 && name[0] == '.') && !(n == 2 && name[0] == '.' && name[1] == '.');
}

int NkTree_next(NkGammu *g, NkFileRec *file, int start) {
    NkTree *t = treeOf(g);
    if (start) {
        int r = walk(g, t);
        t->next = 0;
        if (r != NK_OK) return r;
    }
    if (t->next >= t->order.size()) return NK_ERR_EMPTY;
    const NkNode &n = t->nodes[t->order[t->next++]];
    uint8_t *data = file->data;
    *file = n.rec;
    file->data = data; // the caller's buffer stays the caller's
    return NK_OK;
}

int NkTree_getPart(NkGammu *g, NkFileRec *file, int32_t *handle, int32_t *size) {
    NkTree *t = treeOf(g);
    NkNode *n = lookup(t, file->idText);
    if (!n) return NK_ERR_EMPTY;
    if (n->rec.folder) return kBadName;
    // A record that holds nothing yet starts the file anew, also when an
    // earlier reader left the same file part way.
    if (t->partId != n->rec.id || !file->data) {
        endPart(t);
        t->part = static_cast<GSM_File *>(calloc(1, sizeof(GSM_File)));
        if (!t->part) return NK_ERR_MOREMEMORY;
        putGid(t->part->ID_FullName, sizeof t->part->ID_FullName, n->gid);
        t->partId = n->rec.id;
        *handle = 0;
    }
    int h = *handle;
    size_t sz = 0;
    int r = NkGammu_call(g, GSM_GetFilePart(g->s, t->part, &h, &sz));
    *handle = h;
    if (size) *size = (int32_t)sz;
    if (t->part->Used > NKTREE_MAX_FILE) {
        Stdout_printf("NokiaCore: file %s past %d bytes\n", file->idText, NKTREE_MAX_FILE);
        endPart(t);
        return NK_ERR_FULL;
    }
    if (r != NK_OK && r != NK_ERR_EMPTY) {
        endPart(t);
        return r;
    }
    // Each part reaches the record as it comes, for the reader to hand on
    // while the phone sends the next.
    size_t had = file->data ? (size_t)t->partBytes : 0, now = t->part->Used;
    uint8_t *data = static_cast<uint8_t *>(realloc(file->data, now + 1));
    if (!data) {
        endPart(t);
        return NK_ERR_MOREMEMORY;
    }
    file->data = data;
    if (now > had) memcpy(data + had, t->part->Buffer + had, now - had);
    file->used = (int32_t)now;
    t->partBytes = (long)now;
    if (r == NK_ERR_EMPTY) {
        n->rec.used = file->used;
        endPart(t);
    }
    return r;
}

int NkTree_addPart(NkGammu *g, NkFileRec *file, int32_t *pos, int32_t *handle) {
    NkTree *t = treeOf(g);
    NkNode *parent = byId(t, file->parentId);
    if (!parent || !parent->rec.folder) return NK_ERR_EMPTY;
    if (!NkTree_nameOk(file->name)) return kBadName;
    if (file->used < 0 || file->used > NKTREE_MAX_FILE) return NK_ERR_FULL;
    GSM_File *f = static_cast<GSM_File *>(calloc(1, sizeof(GSM_File)));
    if (!f) return NK_ERR_MOREMEMORY;
    putGid(f->ID_FullName, sizeof f->ID_FullName, parent->gid);
    NkConv_toGammuText(f->Name, GSM_MAX_FILENAME_LENGTH + 1, file->name);
    f->Buffer = file->data;
    f->Used = file->used;
    f->Type = (GSM_FileType)NkConv_toGammuFileType(file->type);
    f->Folder = FALSE;
    size_t p = *pos < 0 ? 0 : (size_t)*pos;
    int h = *handle;
    int r = NkGammu_call(g, GSM_AddFilePart(g->s, f, &p, &h));
    *pos = (int32_t)p;
    *handle = h;
    if (r == NK_ERR_EMPTY) adopt(t, *parent, file, f->ID_FullName, false);
    f->Buffer = nullptr;
    free(f);
    // A device gone has nothing to list; after any other failure the phone
    // may hold part of the file, and a listing that fails finds none.
    if (r != NK_OK && r != NK_ERR_EMPTY && r != NK_ERR_LINKLOST) adoptLeft(g, t, *parent, file);
    return r;
}

int NkTree_addFolder(NkGammu *g, NkFileRec *folder) {
    NkTree *t = treeOf(g);
    NkNode *parent = byId(t, folder->parentId);
    if (!parent || !parent->rec.folder) return NK_ERR_EMPTY;
    if (!NkTree_nameOk(folder->name)) return kBadName;
    GSM_File *f = static_cast<GSM_File *>(calloc(1, sizeof(GSM_File)));
    if (!f) return NK_ERR_MOREMEMORY;
    putGid(f->ID_FullName, sizeof f->ID_FullName, parent->gid);
    NkConv_toGammuText(f->Name, GSM_MAX_FILENAME_LENGTH + 1, folder->name);
    f->Folder = TRUE;
    int r = NkGammu_call(g, GSM_AddFolder(g->s, f));
    if (r == NK_OK) adopt(t, *parent, folder, f->ID_FullName, true);
    free(f);
    return r;
}

int NkTree_delete(NkGammu *g, const char *idText) {
    NkTree *t = treeOf(g);
    NkNode *n = lookup(t, idText);
    if (!n) return NK_ERR_EMPTY;
    if (n->rec.parentId < 0) return kBadName; // the root stays
    return deleteNode(g, t, n->rec.id);
}

void NkTree_free(NkGammu *g) {
    if (!g->tree) return;
    endPart(g->tree);
    delete g->tree;
    g->tree = nullptr;
}
