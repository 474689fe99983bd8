// IrMC sync client: the engine's operations as level-4 requests on one store,
// the phone's change log decoded into change records.
// Stands on McClt, McInfo, the vCard reader, MemBuf, StrBuf and ItfMng.
#include "msoth/mcsyncclt.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/strutil.h"
#include "msoth/vcard.h"

namespace {
McSyncClt *self(SyncClt *i) { return static_cast<McSyncClt *>(i->impl); }

struct StoreRow {
    const char *typeName;
    int store;
};
const StoreRow kStores[] = {{"vCard", MCCLT_PB}, {"vCalendar", MCCLT_CAL}, {"Message", MCCLT_MSG}, {"Note", MCCLT_NT}};

struct ActionRow {
    char letter;
    int action;
};
const ActionRow kActions[] = {
    {'M', SYNC_ACT_CHANGED}, {'H', SYNC_ACT_HARD_DELETED}, {'D', SYNC_ACT_DELETED}, {'A', SYNC_ACT_ADDED}};

const int kTextMax = SYNC_TEXT_SIZE - 1; // 254 characters plus the terminator

bool keyIs(std::string_view key, const char *want) {
    size_t n = strlen(want);
    if (key.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (toupper(static_cast<unsigned char>(key[i])) != toupper(static_cast<unsigned char>(want[i]))) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

void setText(StrBuf *sb, std::string_view v) {
    if (!sb) return;
    StrBuf_clear(sb);
    if (v != "*") StrBuf_appendBuf(sb, v.data(), static_cast<int>(v.size()));
}

// A record count as the info.log writes it (C prefixes); "*" is -1.
int count(std::string_view v) {
    if (v.empty() || v == "*") return -1;
    std::string s(v);
    return static_cast<int>(strtol(s.c_str(), nullptr, 0));
}

// Calls fn for each line of text, without its line end.
template <typename Fn> void eachLine(std::string_view text, Fn fn) {
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        fn(line);
        if (end == std::string_view::npos) break;
        size_t skip = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        text.remove_prefix(end + skip);
    }
}

// The change log into the debug log; the phone's serial number is its
// identity, so only its end is shown.
void dumpLog(std::string_view text) {
    eachLine(text, [](std::string_view line) {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && keyIs(trim(line.substr(0, colon)), "SN")) {
            std::string v(trim(line.substr(colon + 1)));
            for (size_t i = 0; i + 4 < v.size(); ++i) v[i] = '*';
            Stdout_printf("SN:%s\n", v.c_str());
        } else {
            Stdout_printf("%.*s\n", static_cast<int>(line.size()), line.data());
        }
    });
}

// The X-IRMC-LUID of the item in buf (whole, or -36 when longer than an
// identifier may be); -25 when it has none.
int itemLuid(AbsFile *buf, StrBuf *uid) {
    AbsFile_seek(buf, 0, ABSFILE_SEEK_SET);
    Vcard *vc = Vcard_new(buf);
    if (!vc) return ERR_NOMEM;
    int r = ERR_NOTFOUND;
    char value[1024];
    for (;;) {
        int type, flags, len = sizeof value;
        char name[32];
        int g = Vcard_get(vc, &type, &flags, value, &len, name, sizeof name);
        if (g <= 0) {
            if (g < 0) r = g;
            break;
        }
        if (strcmp(name, "X-IRMC-LUID") != 0) continue;
        if (len > kTextMax) {
            r = ERR_RANGE;
        } else {
            setText(uid, std::string_view(value, static_cast<size_t>(len)));
            r = 0;
        }
        break;
    }
    Vcard_delete(vc);
    AbsFile_seek(buf, 0, ABSFILE_SEEK_SET);
    return r;
}

// The link is this client's: the IrMC connection up (again) after another
// object had the link or a previous connection dropped.
int linkUp(McSyncClt *c) {
    if (c->linkUp && ObxClt_isConnected(McClt_getObx(c->clt))) return 0;
    if (c->linkUp) McClt_close(c->clt, c->linkShared);
    c->linkUp = 0;
    int r = McClt_open(c->clt, c->linkShared);
    if (r < 0) return r;
    c->linkUp = 1;
    return 0;
}

int linkDown(McSyncClt *c) {
    if (!c->linkUp) return 0;
    c->linkUp = 0;
    return McClt_close(c->clt, c->linkShared);
}

// Interface manager callbacks: whoever takes the link next finds it as the
// plug-in's other objects expect it (packet mode left, terminal enabled).
int enter(void *owner) {
    McSyncClt *c = static_cast<McSyncClt *>(owner);
    return c->opened ? linkUp(c) : 0;
}
int leave(void *owner) { return linkDown(static_cast<McSyncClt *>(owner)); }

// Every item operation takes the link back from whoever used it meanwhile.
int take(McSyncClt *c) {
    if (!c->opened) return ERR_NOTOPEN;
    int r = c->itfMng ? ItfMng_exec(c->itfMng, c->itfId) : 0;
    return r < 0 ? r : linkUp(c);
}

// The new anchor an answer gives: its time stamp under anchor type 2, else
// its change counter; empty when the phone sent none.
void newAnchorOf(McSyncClt *c, int cc, StrBuf *ts, StrBuf *newAnchor) {
    if (!newAnchor) return;
    StrBuf_clear(newAnchor);
    if (c->anchorType == SYNC_ANCH_TS) {
        if (ts && StrBuf_len(ts) <= kTextMax) StrBuf_appendStrBuf(newAnchor, ts);
    } else if (cc >= 0) {
        StrBuf_appendULong(newAnchor, static_cast<unsigned long>(cc));
    }
}

// Takes the link and reads the selected store's info.log into info (rows
// emptied first; TEL rows without a length get 20), and the field list
// with it. The link stays up; 0 or the error.
int readInfo(McSyncClt *c) {
    if (c->store < 0) return ERR_ARG;
    int r = c->itfMng ? ItfMng_exec(c->itfMng, c->itfId) : 0;
    if (r < 0 || (r = linkUp(c)) < 0) return r;
    c->info->fieldCount = 0;
    if ((r = McClt_getInfo(c->clt, c->store, c->info)) < 0) return r;
    for (int i = 0; i < c->info->fieldCount; ++i)
        if (c->info->fields[i].type == VCARD_TEL && c->info->fields[i].max[0] < 0) c->info->fields[i].max[0] = 20;
    c->fieldList.rows = c->info->fields;
    c->fieldList.count = c->info->fieldCount;
    c->infoStore = c->store;
    return 0;
}

int openSlot(SyncClt *itf) {
    McSyncClt *c = self(itf);
    if (c->opened) return 0;
    if (c->store < 0) return ERR_ARG;
    int r = readInfo(c);
    if (r >= 0 && !(c->info->levels & (MCINFO_LEVEL4 | MCINFO_LEVEL2))) r = ERR_NOTSUPP;
    if (r < 0) {
        linkDown(c);
        return r;
    }
    c->infoLog.maxRecords = c->info->capacity;
    c->infoLog.usedRecords = c->info->used;
    c->infoLog.anchorTypes = (c->info->anchorTypes & MCINFO_SAT_CC ? SYNC_ANCH_CC : 0) |
                             (c->info->anchorTypes & MCINFO_SAT_TS ? SYNC_ANCH_TS : 0);
    c->opened = 1;
    return 0;
}

int closeSlot(SyncClt *itf) {
    McSyncClt *c = self(itf);
    if (!c->opened) return 0;
    c->opened = 0;
    return linkDown(c);
}

int setDataType(SyncClt *itf, const char *typeName) {
    McSyncClt *c = self(itf);
    for (const StoreRow &s : kStores)
        if (typeName && StrUtil_stricmp(typeName, s.typeName) == 0) {
            c->store = s.store;
            return 0;
        }
    return ERR_NOTSUPP;
}

int setAnchorType(SyncClt *itf, int type) {
    McSyncClt *c = self(itf);
    if (!(type & c->infoLog.anchorTypes)) return ERR_NOTSUPP;
    c->anchorType = type;
    return 0;
}

int getInfoLog(SyncClt *itf, SyncInfoLog *info) {
    if (info) *info = self(itf)->infoLog;
    return 0;
}

int getChangeLog(SyncClt *itf, const char *anchor, StrBuf *sn, StrBuf *did, int *maxRecords, int *usedRecords,
                 int *complete, AbsFile *sink) {
    McSyncClt *c = self(itf);
    int r = take(c);
    if (r < 0) return r;
    AbsFile *buf = MemBuf_new(4096, 0);
    if (!buf) return ERR_NOMEM;
    MemBuf_ctrlDoubleExpand(buf, 1);
    r = McClt_getChangeLog(c->clt, c->store, anchor ? anchor : "", buf);
    if (r < 0) {
        Stdout_printf("cannot get change-log (ret=%d)\n", r);
    } else {
        std::string_view text(MemBuf_buf(buf), static_cast<size_t>(MemBuf_len(buf)));
        dumpLog(text);
        r = McSyncClt_decodeLog(text.data(), static_cast<int>(text.size()), c->anchorType, sn, did, maxRecords,
                                usedRecords, complete, sink);
        if (r < 0) Stdout_printf("decode change-log fail (ret=%d)\n", r);
    }
    MemBuf_delete(buf);
    return r;
}

int getAnchor(SyncClt *itf, StrBuf *anchor) {
    McSyncClt *c = self(itf);
    int r = take(c);
    if (r < 0) return r;
    AbsFile *buf = MemBuf_new(32, 0);
    if (!buf) return ERR_NOMEM;
    r = McClt_getCc(c->clt, c->store, buf);
    if (r >= 0) {
        std::string_view t(MemBuf_buf(buf), static_cast<size_t>(MemBuf_len(buf)));
        size_t b = t.find_first_not_of(" \t\r\n");
        size_t e = b;
        while (e < t.size() && isalnum(static_cast<unsigned char>(t[e]))) ++e;
        // What the phone sent is no counter: a content error, the link is fine.
        if (b == std::string_view::npos || e == b || e - b > static_cast<size_t>(kTextMax)) {
            r = ERR_PARSE;
        } else if (anchor) {
            setText(anchor, t.substr(b, e - b));
        }
    }
    MemBuf_delete(buf);
    return r;
}

int getDevInfo(SyncClt *itf, SyncDevInfo *info) {
    McSyncClt *c = self(itf);
    int r = take(c);
    if (r < 0) return r;
    McDevInfo dev;
    if ((r = McClt_getDevInfo(c->clt, &dev)) < 0) return r;
    if (info) {
        memset(info, 0, sizeof *info);
        strncpy(info->manufacture, dev.manufacturer, kTextMax);
        strncpy(info->model, dev.model, kTextMax);
        strncpy(info->sn, dev.serial, kTextMax);
    }
    return 0;
}

int listItem(SyncClt *itf, StrBuf *uid, AbsFile *item, int first) {
    McSyncClt *c = self(itf);
    Stdout_printf("McSyncClt(%d): list %s\n", 601, first ? "first" : "next");
    int r = take(c);
    if (r < 0) return r;
    if (!item) return ERR_ARG;
    if (first) c->dropped = 0;
    for (int f = first;; f = 0) {
        MemBuf_clear(item);
        int index = 0;
        r = McClt_read2(c->clt, c->store, &index, item, f);
        if (r <= 0) {
            Stdout_printf("McSyncClt(%d): list end\n", 602);
            if (r == 0 && c->dropped > 0) {
                // The engine would take the phone for holding none of them:
                // the listing is not the phone's whole store.
                Stdout_printf("McSyncClt(%d): %d items without a usable X-IRMC-LUID: listing failed\n", 609,
                              c->dropped);
                return ERR_PARSE;
            }
            return r;
        }
        if ((r = itemLuid(item, uid)) >= 0) return 1;
        if (r != ERR_NOTFOUND && r != ERR_RANGE) return r;
        // An item that cannot be addressed by LUID cannot take part in a sync.
        Stdout_printf(r == ERR_RANGE ? "McSyncClt(%d): X-IRMC-LUID too long in item\n"
                                     : "McSyncClt(%d): no X-IRMC-LUID in item\n",
                      603);
        c->dropped++;
    }
}

int clearStore(SyncClt *itf) {
    McSyncClt *c = self(itf);
    int r = take(c);
    return r < 0 ? r : McClt_clear2(c->clt, c->store);
}

int readItem(SyncClt *itf, const char *uid, AbsFile *item) {
    McSyncClt *c = self(itf);
    Stdout_printf("McSyncClt(%d): read luid=%s\n", 604, uid ? uid : "");
    int r = take(c);
    if (r < 0) return r;
    if (item) MemBuf_clear(item);
    return McClt_read4(c->clt, c->store, uid, item);
}

// The phone takes a PUT without body as a delete: an item stream handed
// over at its end must not erase the item.
void rewindItem(AbsFile *item) {
    if (item) AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
}

int writeItem(SyncClt *itf, const char *uid, int maxCc, AbsFile *item, StrBuf *newAnchor, StrBuf *newUid) {
    McSyncClt *c = self(itf);
    Stdout_printf("McSyncClt(%d): write luid=%s, maxCc=%lu\n", 605, uid ? uid : "", static_cast<unsigned long>(maxCc));
    int r = take(c);
    if (r < 0) return r;
    if (!item) return ERR_ARG;
    if (newUid) setText(newUid, uid ? uid : "");
    StrBuf *ts = StrBuf_new(64);
    if (!ts) return ERR_NOMEM;
    int cc = -1;
    rewindItem(item);
    r = McClt_write4(c->clt, c->store, uid, maxCc, item, &cc, ts);
    if (r >= 0) newAnchorOf(c, cc, ts, newAnchor);
    StrBuf_delete(ts);
    return r < 0 ? r : 0;
}

int removeItem(SyncClt *itf, const char *uid, int maxCc, StrBuf *newAnchor) {
    McSyncClt *c = self(itf);
    Stdout_printf("McSyncClt(%d): remove luid=%s maxCc=%lu\n", 606, uid ? uid : "", static_cast<unsigned long>(maxCc));
    int r = take(c);
    if (r < 0) return r;
    StrBuf *ts = StrBuf_new(64);
    if (!ts) return ERR_NOMEM;
    int cc = -1;
    r = McClt_clear4(c->clt, c->store, uid, maxCc, 1, &cc, ts);
    if (r >= 0) newAnchorOf(c, cc, ts, newAnchor);
    StrBuf_delete(ts);
    return r < 0 ? r : 0;
}

int insertItem(SyncClt *itf, AbsFile *item, StrBuf *newUid, StrBuf *newAnchor) {
    McSyncClt *c = self(itf);
    Stdout_printf("McSyncClt(%d): insert\n", 607);
    int r = take(c);
    if (r < 0) return r;
    if (!item) return ERR_ARG;
    StrBuf *ts = StrBuf_new(64), *luid = StrBuf_new(SYNC_TEXT_SIZE);
    if (!ts || !luid) {
        StrBuf_delete(ts);
        StrBuf_delete(luid);
        return ERR_NOMEM;
    }
    int cc = -1;
    rewindItem(item);
    r = McClt_insert4(c->clt, c->store, item, luid, &cc, ts);
    // Without its LUID the new item could never be paired, changed or removed.
    if (r >= 0 && (StrBuf_len(luid) == 0 || StrBuf_len(luid) > kTextMax)) {
        Stdout_printf("McSyncClt(%d): insert answered without a usable LUID\n", 608);
        r = ERR_NOREADBACK;
    }
    if (r >= 0) {
        if (newUid) setText(newUid, std::string_view(StrBuf_buf(luid), static_cast<size_t>(StrBuf_len(luid))));
        newAnchorOf(c, cc, ts, newAnchor);
    }
    StrBuf_delete(ts);
    StrBuf_delete(luid);
    return r < 0 ? r : 0;
}

int setProgressCallback(SyncClt *, void *, SyncProgressFn) { return 0; }

int getFieldInfo(SyncClt *itf, VcfFieldList **out) {
    McSyncClt *c = self(itf);
    if (!out) return ERR_ARG;
    *out = nullptr;
    if (c->store != MCCLT_PB) return 0;
    // A peer takes its copy of the list before the clients are opened: one
    // read only at open would reach it empty, and the PIM could not tell which
    // of a contact's numbers the phone's plain TEL fields hold. The link stays
    // up for the open that follows: a phone whose link is switched into a data
    // mode takes seconds to settle each way, and a run is one session. Whoever
    // takes the link meanwhile gets it back through the interface manager.
    if (!c->opened && c->infoStore != c->store) {
        int r = readInfo(c);
        if (r < 0) {
            linkDown(c);
            return r;
        }
    }
    *out = &c->fieldList;
    return 0;
}

int setNullItemTemplate(SyncClt *, VcfFieldList *) { return 0; }
int chooseFolders(SyncClt *) { return 0; }
} // namespace

int McSyncClt_decodeLog(const char *text, int len, int anchorType, StrBuf *sn, StrBuf *did, int *maxRecords,
                        int *usedRecords, int *complete, AbsFile *sink) {
    if (!text || len < 0) return ERR_ARG;
    int done = 1, r = 0;
    eachLine(std::string_view(text, static_cast<size_t>(len)), [&](std::string_view line) {
        if (r < 0) return;
        line = trim(line);
        if (!line.empty() && line.front() == '*') {
            done = 0;
            return;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
        if (keyIs(key, "SN")) return setText(sn, value);
        if (keyIs(key, "DID")) return setText(did, value);
        if (keyIs(key, "Total-Records")) {
            if (usedRecords) *usedRecords = count(value);
            return;
        }
        if (keyIs(key, "Maximum-Records")) {
            if (maxRecords) *maxRecords = count(value);
            return;
        }
        if (key.size() != 1) return;
        int action = 0;
        for (const ActionRow &a : kActions)
            if (toupper(static_cast<unsigned char>(key[0])) == a.letter) action = a.action;
        if (!action) return;
        // cc ":" ts ":" luid; the LUID is the rest of the line.
        size_t c1 = value.find(':');
        if (c1 == std::string_view::npos) return;
        size_t c2 = value.find(':', c1 + 1);
        if (c2 == std::string_view::npos) return;
        std::string_view cc = value.substr(0, c1), ts = value.substr(c1 + 1, c2 - c1 - 1), luid = value.substr(c2 + 1);
        if (luid.empty()) return;
        std::string_view anchor = anchorType == SYNC_ANCH_CC ? cc : anchorType == SYNC_ANCH_TS ? ts : "";
        if (luid.size() > static_cast<size_t>(kTextMax) || anchor.size() > static_cast<size_t>(kTextMax)) {
            // Cut, the LUID could name another item: the engine compares
            // everything instead of trusting this log.
            Stdout_printf("change-log line too long: the log is taken as incomplete\n");
            done = 0;
            return;
        }
        SyncChangeRec rec;
        SyncChangeRec_set(&rec, action, std::string(anchor).c_str(), std::string(luid).c_str());
        if (!sink) return;
        int n = AbsFile_write(sink, &rec, sizeof rec);
        if (n != static_cast<int>(sizeof rec)) r = n < 0 ? n : ERR_SHORTWRITE;
    });
    if (complete) *complete = done;
    return r;
}

McSyncClt *McSyncClt_new(void *obj, ItfMng *itfMng, Sock *sock, int linkShared, int mru, int mtu) {
    McSyncClt *c = static_cast<McSyncClt *>(obj ? obj : calloc(1, sizeof(McSyncClt)));
    if (!c) return nullptr;
    memset(c, 0, sizeof *c);
    c->own = obj ? 0 : 1;
    c->magic = MCSYNCCLT_MAGIC;
    c->sock = sock;
    c->linkShared = linkShared;
    c->store = -1;
    c->infoStore = -1;
    c->itfId = -1;
    c->clt = McClt_new(sock, mru, mtu);
    c->info = McInfo_new(MCSYNCCLT_FIELDS);
    if (!c->clt || !c->info) {
        McSyncClt_delete(c);
        return nullptr;
    }
    SyncClt &i = c->itf;
    i.impl = c;
    i.open = openSlot;
    i.close = closeSlot;
    i.setDataType = setDataType;
    i.setAnchorType = setAnchorType;
    i.getInfoLog = getInfoLog;
    i.getChangeLog = getChangeLog;
    i.getAnchor = getAnchor;
    i.getDevInfo = getDevInfo;
    i.list = listItem;
    i.clear = clearStore;
    i.read = readItem;
    i.write = writeItem;
    i.remove = removeItem;
    i.insert = insertItem;
    i.setProgressCallback = setProgressCallback;
    i.getFieldInfo = getFieldInfo;
    i.setNullItemTemplate = setNullItemTemplate;
    i.chooseFolders = chooseFolders;
    c->itfMng = itfMng;
    if (itfMng) c->itfId = ItfMng_reg(itfMng, c, enter, leave);
    return c;
}

void McSyncClt_delete(McSyncClt *obj) {
    if (!obj || obj->magic != MCSYNCCLT_MAGIC) return;
    if (obj->itfMng && obj->itfId >= 0) ItfMng_unreg(obj->itfMng, obj->itfId);
    obj->opened = 0;
    linkDown(obj);
    McClt_delete(obj->clt);
    McInfo_delete(obj->info);
    obj->magic = 0;
    if (obj->own) free(obj);
}

SyncClt *McSyncClt_toSyncClt(McSyncClt *obj) { return obj ? &obj->itf : nullptr; }
