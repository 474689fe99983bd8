// IrMC phonebook: record-store slots over McClt at the level the phone's
// info.log offers; at level 4 the LUID table maps LUIDs to stable indexes.
// Stands on McClt, McInfo, StrTab, the vCard reader, MemBuf and ItfMng.
#include "msoth/mcvcf.h"

#include <cstdlib>
#include <cstring>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "msoth/vcard.h"

namespace {
// The record interface's impl field holds the owning McVcf.
McVcf *self(MsRecItf *i) { return static_cast<McVcf *>(i->impl); }

// The level bits come from the phone's info.log. Level 4 addresses items by LUID, level 3 by
// index, level 2 by listing.
bool level2(const McVcf *v) { return v->info->levels & MCINFO_LEVEL2; }
bool level3(const McVcf *v) { return v->info->levels & MCINFO_LEVEL3; }
bool level4(const McVcf *v) { return v->info->levels & MCINFO_LEVEL4; }

// Reads the phonebook info.log once, unless force is set. Type-5 rows without a maximum get
// maxTelDef (20 by default). Offered counters turn on useMaxCc, which nothing here turns off
// again. The quirks hook may then adjust the loaded info.
int loadFieldInfo(McVcf *v, bool force) {
    if (v->infoLoaded && !force) return 0;
    // Reset before the read so that rows from an earlier load are not counted.
    v->info->fieldCount = 0;
    int r = McClt_getInfo(v->clt, MCCLT_PB, v->info);
    if (r < 0) return r;
    for (int i = 0; i < v->info->fieldCount; ++i)
        if (v->info->fields[i].type == 5 && v->info->fields[i].max[0] < 0) v->info->fields[i].max[0] = v->maxTelDef;
    if (v->info->anchorTypes & MCINFO_SAT_CC) v->useMaxCc = 1;
    if (v->quirks && v->quirks->infoRead) v->quirks->infoRead(v->info);
    v->infoLoaded = 1;
    return 0;
}

// Also the enter callback ItfMng calls. It returns at once while the connection still stands. If
// this object held the socket but lost the connection, it disconnects the socket and connects
// afresh.
int open(void *owner) {
    McVcf *v = static_cast<McVcf *>(owner);
    if (v->opened && ObxClt_isConnected(McClt_getObx(v->clt))) return 0;
    if (v->opened && !v->linkShared) v->sock->disconnect(v->sock);
    v->opened = 0;
    int r = McClt_open(v->clt, v->linkShared);
    if (r < 0) return r;
    if ((r = loadFieldInfo(v, false)) < 0) {
        // A store whose info cannot be read is not kept connected.
        McClt_close(v->clt, v->linkShared);
        return r;
    }
    v->opened = 1;
    const McInfo *in = v->info;
    int cap = v->defaultCapacity;
    // Capacity comes from the phone's capacity, else from used plus free, else from
    // defaultCapacity; with used 3 and free 497 it is 500.
    if (in->capacity > 0)
        cap = in->capacity;
    else if (in->used >= 0 && in->free >= 0 && in->used + in->free > 0)
        cap = in->used + in->free;
    if (level4(v) && !v->luidMap) {
        // Slots take memory only once used, so a phone's large claim costs nothing.
        v->luidMap = StrTab_new(MCVCF_LUID_SLOT, cap > 0 ? cap : 1);
        if (!v->luidMap) return ERR_NOMEM;
        v->mapSlots = cap > 0 ? cap : 1;
    }
    return 0;
}

// Also ItfMng's leave callback; calling it again after a close does nothing.
int close(void *owner) {
    McVcf *v = static_cast<McVcf *>(owner);
    if (!v->opened) return 0;
    v->opened = 0;
    return McClt_close(v->clt, v->linkShared);
}

// ItfMng_exec makes the other registered objects leave the link and enters this one; open then
// makes sure the connection stands.
int take(McVcf *v) {
    int r = v->itfMng ? ItfMng_exec(v->itfMng, v->itfId) : 0;
    return r < 0 ? r : open(v);
}

// The X-IRMC-LUID of the item in itemBuf; -25 when it has none.
int itemLuid(McVcf *v, char *luid, int size) {
    // Rewound before parsing and again after, so the caller reads the item from its start.
    AbsFile_seek(v->itemBuf, 0, ABSFILE_SEEK_SET);
    Vcard *vc = Vcard_new(v->itemBuf);
    if (!vc) return ERR_NOMEM;
    int r = ERR_NOTFOUND;
    for (;;) {
        // len leaves room for the terminating NUL, so a longer value is cut to size-1 bytes.
        int type, flags, len = size - 1;
        char name[32];
        int g = Vcard_get(vc, &type, &flags, luid, &len, name, sizeof name);
        if (g <= 0) {
            if (g < 0) r = g;
            break;
        }
        // An empty X-IRMC-LUID value is skipped, and the search goes on.
        if (strcmp(name, "X-IRMC-LUID") == 0 && len > 0) {
            luid[len < size ? len : size - 1] = 0;
            r = 0;
            break;
        }
    }
    Vcard_delete(vc);
    AbsFile_seek(v->itemBuf, 0, ABSFILE_SEEK_SET);
    return r;
}

// Always reports 2 as the work store; setWorkStor accepts only 0 and 2.
int getWorkStor(MsRecItf *, int *stor) {
    if (stor) *stor = 2;
    return 0;
}
int setWorkStor(MsRecItf *, int stor) { return stor == 0 || stor == 2 ? 0 : ERR_NOTSUPP; }

// The link is taken only while no info.log has been loaded. After that the level bits already
// known answer.
int getOpSupp(MsRecItf *itf, int *bits) {
    McVcf *v = self(itf);
    if (!v->infoLoaded) {
        int r = take(v);
        if (r < 0) return r;
    }
    int b = 0;
    if (level2(v)) b |= MSOP_LIST | MSOP_DELALL;
    if (level3(v) || level4(v)) b |= MSOP_WRITE | MSOP_READ | MSOP_DELETE;
    if (bits) *bits = b;
    return 0;
}

int getExtInfo(MsRecItf *itf, void *out) {
    if (!out) return ERR_ARG;
    MsExtInfo *e = static_cast<MsExtInfo *>(out);
    memset(e, 0, sizeof *e);
    McVcf *v = self(itf);
    int r = take(v);
    // Errors other than link faults still succeed, leaving the field list empty.
    if (r < 0) return NetUtil_isFaultErr(r) ? r : 0;
    // The rows stay owned by info and change when it is reloaded.
    e->fields.rows = v->info->fields;
    e->fields.count = v->info->fieldCount;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    McVcf *v = self(itf);
    int r = take(v);
    // The info is forced to reload so that used is current on each call.
    if (r >= 0) r = loadFieldInfo(v, true);
    if (r < 0) return r;
    // At level 4 the index range is the LUID table's slots. last is cap-1, so 500 slots give 499
    // and 0 give -1.
    int cap = level4(v) && v->luidMap ? v->mapSlots : v->info->capacity;
    if (capacity) *capacity = cap;
    if (used) *used = v->info->used;
    if (first) *first = 0;
    if (last) *last = cap > 0 ? cap - 1 : -1;
    Stdout_printf("RowInfo: capa=%d, used=%d\n", cap, v->info->used);
    return 0;
}

// Reads the next listed item into itemBuf. The first flag reaches McClt_read2 only on the first
// pass of the loop. A result of 0 or less is returned as it is, 0 meaning the end. At level 4 the
// phone's position is replaced by the LUID's table index, so the same LUID keeps the same index
// across listings.
int listBeg(MsRecItf *itf, void *, int *index, int first) {
    McVcf *v = self(itf);
    int r = take(v);
    if (r < 0) return r;
    if (!level2(v)) return ERR_NOTSUPP;
    v->itemReady = 0;
    int pos = 0;
    char luid[MCVCF_LUID_SLOT];
    for (;; first = 0) {
        MemBuf_clear(v->itemBuf);
        if ((r = McClt_read2(v->clt, MCCLT_PB, &pos, v->itemBuf, first)) <= 0) return r;
        AbsFile_seek(v->itemBuf, 0, ABSFILE_SEEK_SET);
        bool byLuid = level4(v) && v->luidMap;
        if (byLuid && (r = itemLuid(v, luid, sizeof luid)) < 0) {
            // An item the phone sent without its LUID is a content error of
            // that item: the listing goes on with the next call.
            Stdout_printf("McVcf: item %d of the listing has no X-IRMC-LUID\n", pos);
            return r == ERR_NOTFOUND ? ERR_PARSE : r;
        }
        if (v->quirks && v->quirks->listed) {
            r = v->quirks->listed(v->itemBuf, byLuid ? luid : nullptr);
            AbsFile_seek(v->itemBuf, 0, ABSFILE_SEEK_SET);
            if (r < 0) return r;
            // The quirks hook returning 1 skips this item, and the loop reads the next one.
            if (r == 1) continue;
        }
        if (byLuid) {
            // A full table is reported as a system error, not as a full store.
            if ((r = StrTab_findOrAdd(v->luidMap, luid, &pos)) < 0) return r == ERR_FULL ? ERR_SYSTEM : r;
            Stdout_printf("map-tab-size=%d\n", StrTab_count(v->luidMap));
        }
        break;
    }
    if (index) *index = pos;
    v->itemReady = 1;
    return 1;
}

// Serves both list and read. It continues from itemBuf's current position, so repeated calls
// return the item piece by piece.
int readItem(MsRecItf *itf, void *buf, int len) {
    McVcf *v = self(itf);
    if (!v->itemReady) return ERR_NOTOPEN;
    return AbsFile_read(v->itemBuf, buf, len);
}

int readBeg(MsRecItf *itf, void *, int index) {
    McVcf *v = self(itf);
    int r = take(v);
    if (r < 0) return r;
    if (!level3(v) && !level4(v)) return ERR_NOTSUPP;
    v->itemReady = 0;
    MemBuf_clear(v->itemBuf);
    if (level4(v)) {
        const char *luid = StrTab_get(v->luidMap, index);
        // An index with no LUID in the table gives 0, no item, without asking the phone.
        if (!luid) return 0;
        r = McClt_read4(v->clt, MCCLT_PB, luid, v->itemBuf);
    } else {
        r = McClt_read3(v->clt, MCCLT_PB, index, v->itemBuf);
    }
    if (r <= 0) return r;
    AbsFile_seek(v->itemBuf, 0, ABSFILE_SEEK_SET);
    v->itemReady = 1;
    return 1;
}

// Only stores the target. The item collects in writeBuf and goes to the phone in writeEnd, and
// inserting needs level 4.
int writeBeg(MsRecItf *itf, void *, int index, int insert) {
    McVcf *v = self(itf);
    int r = take(v);
    if (r < 0) return r;
    if (!(level3(v) || level4(v)) || (insert && !level4(v))) return ERR_NOTSUPP;
    MemBuf_clear(v->writeBuf);
    v->writeIndex = index;
    v->writeInsert = insert;
    v->writing = 1;
    return 0;
}

int writeItem(MsRecItf *itf, const void *buf, int len) {
    McVcf *v = self(itf);
    if (!v->writing) return ERR_NOTOPEN;
    int n = AbsFile_write(v->writeBuf, buf, len);
    // A short write into the buffer is reported as ERR_ARG.
    return n == len ? len : ERR_ARG;
}

// Sends the buffered item. At level 3 it writes by index. At level 4 a mapped index is updated by
// its LUID, using maxCc when counters are in use and 0 otherwise. An insert, or an index with no
// LUID, creates a new item, and its returned LUID then takes a table slot.
int writeEnd(MsRecItf *itf, int *index) {
    McVcf *v = self(itf);
    int r = take(v);
    // If the link cannot be taken, writing stays set and writeEnd can be called again.
    if (r < 0) return r;
    if (!v->writing) return ERR_NOTOPEN;
    v->writing = 0;
    AbsFile_seek(v->writeBuf, 0, ABSFILE_SEEK_SET);
    if (!level4(v)) return level3(v) ? McClt_write3(v->clt, MCCLT_PB, v->writeIndex, v->writeBuf) : ERR_NOTSUPP;
    const char *luid = v->writeInsert ? nullptr : StrTab_get(v->luidMap, v->writeIndex);
    int cc = 0;
    if (luid) {
        r = McClt_write4(v->clt, MCCLT_PB, luid, v->useMaxCc ? v->maxCc : 0, v->writeBuf, &cc, nullptr);
        if (r >= 0 && index) *index = v->writeIndex;
        return r;
    }
    // Checked before sending, so the phone never gets an item the table could not index.
    if (StrTab_count(v->luidMap) >= v->mapSlots) return ERR_FULL;
    StrBuf *newLuid = StrBuf_new(MCVCF_LUID_SLOT);
    if (!newLuid) return ERR_NOMEM;
    r = McClt_insert4(v->clt, MCCLT_PB, v->writeBuf, newLuid, &cc, nullptr);
    if (r >= 0 && StrBuf_len(newLuid) == 0) {
        // Without the new item's LUID it cannot be given an index (nor found again).
        Stdout_printf("McVcf: insert answered without a LUID\n");
        r = ERR_NOREADBACK;
    }
    int slot = v->writeIndex;
    if (r >= 0) {
        // An insert takes a new slot; an unmapped index gets the new LUID at that same index.
        if (v->writeInsert)
            r = StrTab_add(v->luidMap, StrBuf_buf(newLuid), &slot);
        else
            r = StrTab_set(v->luidMap, slot, StrBuf_buf(newLuid));
        if (r >= 0 && index) *index = slot;
    }
    StrBuf_delete(newLuid);
    return r;
}

// At level 4 the LUID is cleared with the counter check as in writeEnd. At level 3 the index is
// cleared directly.
int del(MsRecItf *itf, void *, int index) {
    McVcf *v = self(itf);
    int r = take(v);
    if (r < 0) return r;
    if (level4(v)) {
        const char *luid = StrTab_get(v->luidMap, index);
        if (!luid) return ERR_NOITEM;
        int cc;
        r = McClt_clear4(v->clt, MCCLT_PB, luid, v->useMaxCc ? v->maxCc : 0, 1, &cc, nullptr);
        // The slot is freed only when the item is gone: a slot freed while
        // the phone kept the item would be handed to the next insert.
        if (r >= 0 || r == ERR_NOTFOUND) StrTab_del(v->luidMap, index);
        return r;
    }
    if (level3(v)) return McClt_clear3(v->clt, MCCLT_PB, index);
    return ERR_NOTSUPP;
}

int delAll(MsRecItf *itf) {
    McVcf *v = self(itf);
    int r = take(v);
    if (r < 0) return r;
    if (!level2(v)) return ERR_NOTSUPP;
    r = McClt_clear2(v->clt, MCCLT_PB);
    // The old LUIDs are dropped so that no index points to an item that is gone.
    if (r >= 0 && v->luidMap) StrTab_clear(v->luidMap);
    return r;
}

// The phonebook cannot send messages or take controls.
int sendNot(MsRecItf *, int, const MsSmsSubmit *) { return ERR_NOTSUPP; }
int getCtrl(MsRecItf *, int, void *, int) { return ERR_NOTSUPP; }
int setCtrl(MsRecItf *, int, void *) { return ERR_NOTSUPP; }
} // namespace

// Caller memory is cleared like allocated memory, and own records which of the two it was.
// Registering with ItfMng comes last, with open and close as enter and leave.
McVcf *McVcf_newExt(void *obj, ItfMng *itfMng, Sock *sock, int defaultCapacity, int maxFieldInfos, int linkShared,
                    int mru, int mtu) {
    McVcf *v = static_cast<McVcf *>(obj ? obj : calloc(1, sizeof(McVcf)));
    if (!v) return nullptr;
    memset(v, 0, sizeof *v);
    v->own = obj ? 0 : 1;
    v->magic = MCVCF_MAGIC;
    v->sock = sock;
    v->linkShared = linkShared;
    v->defaultCapacity = defaultCapacity;
    v->maxTelDef = 20;
    v->maxCc = MCVCF_MAXCC;
    v->clt = McClt_new(sock, mru, mtu);
    v->info = McInfo_new(maxFieldInfos);
    v->writeBuf = MemBuf_new(1024, 0);
    v->itemBuf = MemBuf_new(1024, 0);
    if (!v->clt || !v->info || !v->writeBuf || !v->itemBuf) {
        // Not registered yet, so delete must not unregister.
        v->itfMng = nullptr;
        McVcf_delete(v);
        return nullptr;
    }
    MsRecItf &i = v->itf;
    i.impl = v;
    i.getWorkStor = getWorkStor;
    i.setWorkStor = setWorkStor;
    i.getOpSupp = getOpSupp;
    i.getExtInfo = getExtInfo;
    i.getRowInfo = getRowInfo;
    i.listBeg = listBeg;
    i.listRead = readItem;
    i.readBeg = readBeg;
    i.read = readItem;
    i.writeBeg = writeBeg;
    i.write = writeItem;
    i.writeEnd = writeEnd;
    i.del = del;
    i.delAll = delAll;
    i.send = sendNot;
    i.getCtrl = getCtrl;
    i.setCtrl = setCtrl;
    v->itfMng = itfMng;
    v->itfId = itfMng ? ItfMng_reg(itfMng, v, open, close) : -1;
    return v;
}

McVcf *McVcf_new(void *obj, ItfMng *itfMng, Sock *sock, int defaultCapacity, int maxFieldInfos, int linkShared) {
    // Default OBEX sizes of 192 and 208.
    return McVcf_newExt(obj, itfMng, sock, defaultCapacity, maxFieldInfos, linkShared, 192, 208);
}

void McVcf_delete(McVcf *obj) {
    // The magic check makes delete do nothing for NULL, for a foreign object, or for caller memory
    // already deleted.
    if (!obj || obj->magic != MCVCF_MAGIC) return;
    // Unregistered first, so the manager stops calling open and close on this object before it
    // goes.
    if (obj->itfMng && obj->itfId >= 0) ItfMng_unreg(obj->itfMng, obj->itfId);
    if (obj->opened) close(obj);
    McClt_delete(obj->clt);
    McInfo_delete(obj->info);
    StrTab_delete(obj->luidMap);
    if (obj->writeBuf) MemBuf_delete(obj->writeBuf);
    if (obj->itemBuf) MemBuf_delete(obj->itemBuf);
    obj->magic = 0;
    if (obj->own) free(obj);
}

void McVcf_setMaxTelDef(McVcf *obj, int n) {
    if (obj) obj->maxTelDef = n;
}

void McVcf_setVariant(McVcf *obj, const McVar *var) {
    if (obj) McClt_setVariant(obj->clt, var);
}

// The record-interface view of this object, pointing into it.
MsRecItf *McVcf_toMsCard(McVcf *obj) { return obj ? &obj->itf : nullptr; }

// The quirks table is kept by pointer, not copied.
void McVcf_setQuirks(McVcf *obj, const McVcfQuirks *quirks) {
    if (obj) obj->quirks = quirks;
}
