// FldMedia: ring tones and pictures kept as files in a phone's folders, as a
// record store over a file folder. Stands on MsFld, MemBuf, BnfLex and ItfMng.
#include "msoth/share/fldmedia.h"

#include <string.h>

#include "base/bnflex.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/strbuf.h"
#include "base/strutil.h"
#include "msoth/kit/storekit.h"
#include "msoth/mediafile.h"
#include "msoth/msdefs.h"

namespace {

FldMedia *self(MsRecItf *itf) { return StoreKit_self<FldMedia>(itf); }
bool isLogo(const FldMedia *m) { return m->kind == MSITF_LOGO; }

int take(FldMedia *m) { return m->itfMng ? ItfMng_exec(m->itfMng, m->linkId) : 0; }

MsMediaSel selOf(const FldMedia *m, void *sel) { return MsMedia_sel(sel, isLogo(m)); }
int isMedia(const FldMedia *m, const char *name, int *format) { return MsMedia_isFile(name, isLogo(m), format); }

// An item is one file of the work folder: a name that climbs or names
// another folder would reach past the store into the rest of the phone.
bool plainName(const char *name) {
    return !strchr(name, '/') && !strchr(name, '\\') && strcmp(name, "..") != 0 && strcmp(name, ".") != 0;
}

int toWorkDir(FldMedia *m, int picKind) {
    if (!m->dirList) {
        if (!m->dirCallback) {
            Stdout_printf("FldMedia_toWorkDir: no callback\n");
            return ERR_SYSTEM;
        }
        int r = m->dirCallback(m->dirCallbackCtx, m->fld, &m->dirList);
        if (r < 0) return r;
        if (!m->dirList) {
            Stdout_printf("FldMedia_toWorkDir: cannot get dirs\n");
            return ERR_SYSTEM;
        }
    }
    const char *dir = isLogo(m) ? MsLogo_typeToDir(m->dirList, picKind) : m->dirList[0];
    if (!dir) return ERR_SYSTEM;
    // A folder the phone lacks has no path: walking none would leave the
    // store in whatever folder the file folder stands in, among the user's files.
    if (!*dir) {
        Stdout_printf("FldMedia_toWorkDir: the phone has no such folder\n");
        return ERR_NOTSUPP;
    }
    if (m->logDir) Stdout_printf("the dir is: %s. \n", dir);

    int len = (int)strlen(dir);
    if (len > 1 && dir[len - 1] == '/') len--;
    AbsFile *src = AbsFileMem_new(const_cast<char *>(dir), len, len, 0);
    StrBuf *tok = StrBuf_new(64);
    int r = src && tok ? 0 : ERR_NOMEM;
    for (bool leading = true; r == 0; leading = false) {
        int t = BnfLex_get1(src, tok, "/");
        if (t == '/') {
            if (leading) r = MsFld_cd(m->fld, "/");
        } else if (t == BNFLEX_WORD || t == BNFLEX_NUMBER || t == BNFLEX_QUOTED) {
            r = MsFld_cd(m->fld, StrBuf_buf(tok));
        } else {
            break;
        }
        if (r > 0) r = 0;
    }
    if (tok) StrBuf_delete(tok);
    if (src) AbsFileMem_delete(src);
    return r;
}

// Reads the work folder into the cache: its files that are media of this kind.
int rebuild(FldMedia *m, int picKind) {
    int r = take(m);
    if (r < 0) return r;
    MemBuf_clear(m->listCache);
    m->count = 0;
    r = toWorkDir(m, picKind);
    if (r < 0) return r;
    MsFldItem item;
    for (r = MsFld_listBeg(m->fld, &item, nullptr); r > 0; r = MsFld_listNext(m->fld, &item)) {
        if (item.type != MSFLD_FILE || !isMedia(m, item.name, nullptr)) continue;
        if (AbsFile_write(m->listCache, &item, sizeof item) != (int)sizeof item) {
            r = ERR_NOMEM;
            break;
        }
        m->count++;
    }
    AbsFile_seek(m->listCache, 0, ABSFILE_SEEK_SET);
    if (r < 0) return r;
    m->dirty = 0;
    return 0;
}

int getWorkStor(MsRecItf *, int *stor) {
    if (stor) *stor = MS_STOR_ME;
    return 0;
}

int setWorkStor(MsRecItf *, int stor) { return stor == 0 || stor == MS_STOR_ME ? 0 : ERR_NOTSUPP; }

int getOpSupp(MsRecItf *, int *bits) {
    if (bits) *bits |= MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_MEDIA;
    return 0;
}

int getExtInfo(MsRecItf *itf, void *out) {
    FldMedia *m = self(itf);
    if (!out) return ERR_ARG;
    if (!m->formatRecord) return ERR_SYSTEM;
    if (m->kind == MSITF_TONE) {
        memcpy(out, m->formatRecord, sizeof(MsToneInfo));
    } else if (isLogo(m)) {
        // The whole record: on a 64-bit build its pointer makes it wider than
        // the seven words it has on the phone's original platform.
        memcpy(out, m->formatRecord, sizeof(MsLogoInfo));
    } else {
        return ERR_SYSTEM;
    }
    return 0;
}

int getRowInfo(MsRecItf *itf, void *sel, int *capacity, int *used, int *first, int *last) {
    FldMedia *m = self(itf);
    int r = rebuild(m, selOf(m, sel).kind);
    if (r < 0) return r;
    return StoreKit_rowInfo(capacity, used, first, last, -1, m->count, -1, -1);
}

int listBeg(MsRecItf *itf, void *sel, int *index, int first) {
    FldMedia *m = self(itf);
    if (index) *index = -1;
    if (!sel) return ERR_ARG;
    int r = take(m);
    if (r < 0) return r;
    MsMediaSel s = selOf(m, sel);
    if (first) {
        r = rebuild(m, s.kind);
        if (r < 0) return r;
        AbsFile_seek(m->listCache, 0, ABSFILE_SEEK_SET);
        m->infoOnly = s.listInfoOnly;
    }
    MsFldItem item;
    for (;;) {
        if (AbsFile_read(m->listCache, &item, sizeof item) != (int)sizeof item) return 0;
        int format = 0;
        if (!isMedia(m, item.name, &format)) continue;
        *s.format = format;
        Stdout_printf("tone file=%s, format=%08x, len=%ld\n", item.name, format, (long)item.size);
        *s.size = (int32_t)item.size;
        if (!m->infoOnly) {
            // A folder that learns the size only while reading answers -1:
            // the listing's size stands then.
            int32_t size = -1;
            r = toWorkDir(m, s.kind);
            if (r >= 0) r = MsFld_getFileBeg(m->fld, item.name, &size);
            if (r >= 0 && size >= 0) *s.size = size;
            if (r < 0 && NetUtil_isFaultErr(r)) return r;
            // An entry that would not open has no content of its own: listRead
            // would hand out whatever file the folder opened before it.
            if (r < 0) continue;
        }
        StrUtil_strxfrm(s.name, item.name, (int)sizeof item.name);
        return 1;
    }
}

int listRead(MsRecItf *itf, void *buf, int len) {
    FldMedia *m = self(itf);
    if (m->infoOnly) return 0;
    return MsFld_read(m->fld, buf, len);
}

int readBeg(MsRecItf *itf, void *sel, int) {
    FldMedia *m = self(itf);
    if (!sel) return ERR_ARG;
    MsMediaSel s = selOf(m, sel);
    int format = 0;
    if (!isMedia(m, s.name, &format) || !plainName(s.name)) return ERR_ARG;
    *s.format = format;
    int r = take(m);
    if (r >= 0) r = toWorkDir(m, s.kind);
    if (r >= 0) r = MsFld_getFileBeg(m->fld, s.name, s.size);
    return r < 0 ? r : 1;
}

int read(MsRecItf *itf, void *buf, int len) { return MsFld_read(self(itf)->fld, buf, len); }

int writeBeg(MsRecItf *itf, void *sel, int, int insert) {
    FldMedia *m = self(itf);
    if (insert) return ERR_NOTSUPP;
    if (!sel) return ERR_ARG;
    int r = take(m);
    if (r < 0) return r;
    MsMediaSel s = selOf(m, sel);
    if (!s.name[0] || !plainName(s.name)) return ERR_ARG;
    // The folder changes whatever comes of the write: the next listing reads it again.
    m->dirty = 1;
    r = toWorkDir(m, s.kind);
    if (r < 0) return r;
    return MsFld_putFileBeg(m->fld, s.name, *s.size);
}

int write(MsRecItf *itf, const void *buf, int len) { return MsFld_write(self(itf)->fld, buf, len); }

int writeEnd(MsRecItf *itf, int *) {
    FldMedia *m = self(itf);
    m->dirty = 1;
    return MsFld_putFileEnd(m->fld);
}

int del(MsRecItf *itf, void *sel, int) {
    FldMedia *m = self(itf);
    if (!sel) return ERR_ARG;
    int r = take(m);
    if (r < 0) return r;
    MsMediaSel s = selOf(m, sel);
    if (!s.name[0] || !plainName(s.name)) return ERR_ARG;
    m->dirty = 1;
    r = toWorkDir(m, s.kind);
    if (r < 0) return r;
    return MsFld_del(m->fld, s.name);
}

// In slot order; the slots left out refuse (StoreKit_bindRec).
const MsRecItf kItf = {nullptr,  getWorkStor, setWorkStor, getOpSupp, getExtInfo, getRowInfo, listBeg,
                       listRead, readBeg,     read,        writeBeg,  write,      writeEnd,   del};

// The registration of the folder underneath when it shares the manager: the
// store then takes the link in the folder's name, and a listing that opens
// every file keeps the folder's session instead of closing and reopening it
// for each one.
int folderId(ItfMng *mng, MsFld *fld, int own) {
    if (!mng || !fld || !fld->impl) return own;
    for (int i = 0; i < mng->slots; i++)
        if (mng->table[i].owner == fld->impl) return i;
    return own;
}

} // namespace

FldMedia *FldMedia_new(void *obj, ItfMng *itfMng, MsFld *fld, int kind, const void *formatRecord,
                       const char *const *dirList) {
    FldMedia *m = StoreKit_born<FldMedia>(obj, FLDMEDIA_MAGIC);
    if (!m) return nullptr;
    StoreKit_bindRec(&m->baseItf, kItf, m);
    m->kind = kind;
    m->formatRecord = formatRecord;
    m->fld = fld;
    m->dirList = dirList;
    m->dirty = 1;
    m->itfMng = itfMng;
    if (StoreKit_register(itfMng, m, nullptr, nullptr, &m->itfId) < 0) return StoreKit_die(m);
    m->linkId = folderId(itfMng, fld, m->itfId);
    m->listCache = MemBuf_new(1024, 128);
    if (!m->listCache) {
        StoreKit_unregister(m->itfMng, &m->itfId);
        return StoreKit_die(m);
    }
    Stdout_printf("FldMedia:\n");
    Stdout_printf("size=%d; base=%p; itfId=%p; cha=%d\n", (int)sizeof *m, (void *)m, (void *)&m->itfId,
                  (int)((char *)&m->itfId - (char *)m));
    Stdout_printf("base=%p; magic=%p; own=%p; baseItf=%p\n", (void *)m, (void *)&m->magic, (void *)&m->own,
                  (void *)&m->baseItf);
    return m;
}

void FldMedia_delete(FldMedia *obj) {
    if (!StoreKit_live(obj, FLDMEDIA_MAGIC)) return;
    MemBuf_delete(obj->listCache);
    StoreKit_unregister(obj->itfMng, &obj->itfId);
    StoreKit_die(obj);
}

MsRecItf *FldMedia_toItf(FldMedia *obj) { return obj ? &obj->baseItf : nullptr; }

void FldMedia_setDirCallback(FldMedia *obj, void *ctx, FldMediaDirCb callback) {
    if (!StoreKit_live(obj, FLDMEDIA_MAGIC)) return;
    obj->dirCallbackCtx = ctx;
    obj->dirCallback = callback;
}

void FldMedia_ctrlDirLog(FldMedia *obj, int on) {
    if (StoreKit_live(obj, FLDMEDIA_MAGIC)) obj->logDir = on ? 1 : 0;
}
