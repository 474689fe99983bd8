// FsTone and FsLogo: ring tones and pictures kept as files of a phone's file
// system (the E700 family's, the Motorola E365's). Stands on MsFld, MemBuf, the media records and ItfMng.
#include "msoth/sam/fs/fsmedia.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "msoth/kit/storekit.h"
#include "msoth/mediafile.h"
#include "base/stdout.h"

namespace {

// One row per naming scheme, picked by FsTone_dirs from utf8Names; a tone store uses only the
// first entry of its row.
const char *const kToneDirs[2][2] = {
    {"/Sounds/My sounds", nullptr},
    {"/铃声/我的铃声", nullptr},
};
// Two directories per row, which MsLogo_typeToDir chooses between by the item's kind; each row
// ends in nullptr.
const char *const kLogoDirs[2][3] = {
    {"/Images", "/Photos/My photos", nullptr},
    {"/图片", "/相片/我的相片", nullptr},
};
const MsToneInfo kToneInfo = {MSTONE_MID | MSTONE_MMF | MSTONE_IMY, 0};
// One limit per logo kind, picture and photo, matching the count of 2 that FsLogo_limits reports.
const MsLogoLimit kLogoLimits[2] = {
    {MSLOGO_KIND_PICTURE, 12032, 1, 16, 128, 127, 0},
    {MSLOGO_KIND_PHOTO, MSLOGO_FMT_JPG, 1, 16, 160, 120, 0},
};

// The rules each store starts with, and those FsMedia_setRules goes back to when given NULL.
const FsMediaRules kE700Rules = {MSOP_INSERT | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_MEDIA, 0, 0, 1, ERR_ARG};

FsMedia *self(MsRecItf *itf) { return StoreKit_self<FsMedia>(itf); }
// Tones and logos share one struct, and only the magic tells them apart.
bool isLogo(const FsMedia *m) { return m->magic == FSLOGO_MAGIC; }

// Every entry that touches the phone first takes it through the interface manager, and a negative
// result aborts the call.
int take(FsMedia *m) { return ItfMng_exec(m->itfMng, m->itfId); }

MsMediaSel selOf(FsMedia *m, void *sel) { return MsMedia_sel(sel, isLogo(m)); }

// 1 and *format when the name has the store's extension (pictures: or when
// the phone keeps any file there, with the default format).
int hasExt(FsMedia *m, const char *name, int *format) {
    if (MsMedia_isFile(name, isLogo(m), format)) return 1;
    // Tones never fall back: a tone file without a known extension is not part of the store.
    if (!isLogo(m) || !m->rules->defaultFormat) return 0;
    if (format) *format = m->rules->defaultFormat;
    return 1;
}

// Logos choose the directory by kind; tones always use their first directory whatever the kind.
// NULL dirs give NULL, which callers turn into ERR_ARG.
const char *dirOf(FsMedia *m, int kind) {
    return isLogo(m) ? MsLogo_typeToDir(m->dirs, kind) : m->dirs ? m->dirs[0] : nullptr;
}

// The item's path in the store's folder. A name is one file of that folder:
// one that names another folder could reach past the store.
int pathOf(FsMedia *m, const char *name, int kind, std::string *out) {
    // For a tone store with the English directories, "x.mid" becomes "/Sounds/My sounds/x.mid",
    // while "a/b", "a\\b", "." and ".." are refused.
    if (!name || !name[0]) return ERR_ARG;
    if (strchr(name, '/') || strchr(name, '\\') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return ERR_ARG;
    const char *dir = dirOf(m, kind);
    if (!dir) return ERR_ARG;
    *out = std::string(dir) + "/" + name;
    return 0;
}

// Reads the store's folder into the cache: its files with the store's extensions.
int rebuild(FsMedia *m, int kind) {
    int r = take(m);
    if (r < 0) return r;
    MemBuf_clear(m->list);
    m->count = 0;
    m->listing = 0;
    const char *dir = dirOf(m, kind);
    if (!dir) return ERR_ARG;
    MsFldItem item;
    for (r = MsFld_listBeg(m->fld, &item, dir); r == 1; r = MsFld_listNext(m->fld, &item)) {
        if (item.type != MSFLD_FILE || !hasExt(m, item.name, nullptr)) continue;
        if (AbsFile_write(m->list, &item, sizeof item) != (int)sizeof item) return ERR_NOMEM;
        m->count++;
    }
    AbsFile_seek(m->list, 0, ABSFILE_SEEK_SET);
    if (r < 0) return r;
    m->dirty = 0;
    return 0;
}

int getWorkStor(MsRecItf *, int *stor) {
    if (stor) *stor = MS_STOR_ME;
    return 0;
}

// Only phone memory exists; 0 is accepted as asking for the default.
int setWorkStor(MsRecItf *, int stor) { return stor == 0 || stor == MS_STOR_ME ? 0 : ERR_NOTSUPP; }

int getOpSupp(MsRecItf *itf, int *bits) {
    if (bits) *bits = self(itf)->rules->opSupp;
    return 0;
}

int getExtInfo(MsRecItf *itf, void *out) {
    FsMedia *m = self(itf);
    if (!out) return ERR_ARG;
    if (!isLogo(m)) {
        *static_cast<MsToneInfo *>(out) = m->info;
        return 0;
    }
    // Logo info is zeroed first so fields not set here read as 0; limits are handed over by
    // pointer.
    MsLogoInfo *info = static_cast<MsLogoInfo *>(out);
    memset(info, 0, sizeof *info);
    info->kinds = MSLOGO_KIND_PICTURE | MSLOGO_KIND_PHOTO;
    info->limits = m->limits;
    info->limitCount = m->limitCount;
    return 0;
}

bool kindKnown(FsMedia *m, int kind) {
    // Tones accept any kind, since their directory does not depend on it.
    return !isLogo(m) || kind == MSLOGO_KIND_PICTURE || kind == MSLOGO_KIND_PHOTO;
}

int getRowInfo(MsRecItf *itf, void *sel, int *capacity, int *used, int *first, int *last) {
    FsMedia *m = self(itf);
    // An unknown kind gives the rules' own error; a known one always rebuilds, so the count is
    // fresh.
    if (!kindKnown(m, selOf(m, sel).kind)) return m->rules->rowInfoBadKind;
    int r = rebuild(m, selOf(m, sel).kind);
    if (r < 0) return r;
    return StoreKit_rowInfo(capacity, used, first, last, -1, m->count, -1, -1);
}

int listBeg(MsRecItf *itf, void *sel, int *index, int first) {
    FsMedia *m = self(itf);
    if (index) *index = -1;
    if (!sel) return ERR_ARG;
    MsMediaSel s = selOf(m, sel);
    if (!kindKnown(m, s.kind)) return ERR_NOTSUPP;
    // A new listing rebuilds every time for logos and only when dirty for tones, then starts the
    // cache from its first record.
    if (first) {
        if (isLogo(m) || m->dirty) {
            int r = rebuild(m, s.kind);
            if (r < 0) return r;
        }
        AbsFile_seek(m->list, 0, ABSFILE_SEEK_SET);
        m->listInfoOnly = s.listInfoOnly;
        m->listing = 1;
    }
    // Not listing, whether never started or already run out, reads as the end.
    if (!m->listing) return 0;
    MsFldItem item;
    int format = 0;
    // Cached records all passed hasExt, but it runs again to learn the format; any that fail it
    // are skipped.
    do {
        if (AbsFile_read(m->list, &item, sizeof item) != (int)sizeof item) {
            m->listing = 0;
            return 0;
        }
    } while (!hasExt(m, item.name, &format));
    *s.format = format;
    Stdout_printf(isLogo(m) ? "logo file=%s, format=%08x, len=%ld\n" : "tone file=%s, format=%08x, len=%ld\n",
                  item.name, format, (long)item.size);
    *s.size = (int32_t)item.size;
    // Unless names alone were asked for, the file is fetched now so listRead can read its content;
    // only link faults stop the listing, and any other failure lets the entry through.
    if (!m->listInfoOnly) {
        std::string path;
        if (pathOf(m, item.name, s.kind, &path) == 0) {
            int32_t size = 0;
            int r = MsFld_getFileBeg(m->fld, path.c_str(), &size);
            if (r < 0 && NetUtil_isFaultErr(r)) return r;
        }
    }
    // The name is cut to 127 bytes and a terminator by snprintf.
    snprintf(s.name, 128, "%s", item.name);
    return 1;
}

// A listing that gave names only has no content to read: the folder would
// hand out whatever file it fetched last.
int listRead(MsRecItf *itf, void *buf, int len) {
    FsMedia *m = self(itf);
    if (m->listInfoOnly) return 0;
    return MsFld_read(m->fld, buf, len);
}

// The extension decides the format; a name without one the store accepts is refused before the
// phone is asked.
int readBeg(MsRecItf *itf, void *sel, int) {
    FsMedia *m = self(itf);
    if (!sel) return ERR_ARG;
    int r = take(m);
    if (r < 0) return r;
    MsMediaSel s = selOf(m, sel);
    int format = 0;
    if (!hasExt(m, s.name, &format)) return ERR_ARG;
    *s.format = format;
    std::string path;
    r = pathOf(m, s.name, s.kind, &path);
    if (r < 0) return r;
    r = MsFld_getFileBeg(m->fld, path.c_str(), s.size);
    return r < 0 ? r : 1;
}

int read(MsRecItf *itf, void *buf, int len) { return MsFld_read(self(itf)->fld, buf, len); }

int writeBeg(MsRecItf *itf, void *sel, int, int insert) {
    FsMedia *m = self(itf);
    if (!sel) return ERR_ARG;
    int r = take(m);
    if (r < 0) return r;
    // Rules allowing replace only take insert 0; otherwise only insert is accepted: replaceOnly 0
    // with insert 0 gives ERR_NOTSUPP.
    if ((insert != 0) == (m->rules->replaceOnly != 0)) return ERR_NOTSUPP;
    MsMediaSel s = selOf(m, sel);
    if (isLogo(m) && s.kind == MSLOGO_KIND_PHOTO && m->rules->photosReadOnly) return ERR_REFUSED;
    std::string path;
    r = pathOf(m, s.name, s.kind, &path);
    if (r < 0) return r;
    // The announced size is passed on to putFileBeg as the caller gave it.
    return MsFld_putFileBeg(m->fld, path.c_str(), *s.size);
}

int write(MsRecItf *itf, const void *buf, int len) { return MsFld_write(self(itf)->fld, buf, len); }

int writeEnd(MsRecItf *itf, int *index) {
    FsMedia *m = self(itf);
    if (index) *index = -1;
    int r = MsFld_putFileEnd(m->fld);
    // Only tones need the mark, since logos rebuild on every new listing anyway.
    if (!isLogo(m) && r >= 0) m->dirty = 1;
    return r;
}

int del(MsRecItf *itf, void *sel, int) {
    FsMedia *m = self(itf);
    if (!sel) return ERR_ARG;
    MsMediaSel s = selOf(m, sel);
    // Logos take the manager and are marked dirty before the delete is tried; tones are marked
    // only after it succeeds.
    if (isLogo(m)) {
        int r = take(m);
        if (r < 0) return r;
    }
    std::string path;
    int r = pathOf(m, s.name, s.kind, &path);
    if (r < 0) return r;
    if (isLogo(m)) m->dirty = 1;
    r = MsFld_del(m->fld, path.c_str());
    if (!isLogo(m) && r >= 0) m->dirty = 1;
    return r;
}

// In the block's slot order; the empty slots refuse (StoreKit_bindRec).
const MsRecItf kItf = {nullptr,  getWorkStor, setWorkStor, getOpSupp, getExtInfo, getRowInfo, listBeg,
                       listRead, readBeg,     read,        writeBeg,  write,      writeEnd,   del};

// Registration comes before the buffer, so a failed buffer must unregister; dirty starts at 1 so
// the first tone listing reads the folder.
FsMedia *create(void *mem, uint32_t magic, ItfMng *itfMng, MsFld *fld, const char *const *dirs) {
    FsMedia *m = StoreKit_born<FsMedia>(mem, magic);
    if (!m) return nullptr;
    StoreKit_bindRec(&m->itf, kItf, m);
    m->fld = fld;
    m->dirs = dirs;
    m->rules = &kE700Rules;
    m->dirty = 1;
    m->itfMng = itfMng;
    if (StoreKit_register(itfMng, m, nullptr, nullptr, &m->itfId) < 0) return StoreKit_die(m);
    m->list = MemBuf_new(1024, 0);
    if (!m->list) {
        StoreKit_unregister(m->itfMng, &m->itfId);
        return StoreKit_die(m);
    }
    return m;
}

void destroy(FsMedia *m, uint32_t magic) {
    // A store whose magic does not match, or one already torn down, is left alone.
    if (!StoreKit_live(m, magic)) return;
    StoreKit_unregister(m->itfMng, &m->itfId);
    MemBuf_delete(m->list);
    StoreKit_die(m);
}

} // namespace

const char *const *FsTone_dirs(int utf8Names) { return kToneDirs[utf8Names ? 1 : 0]; }
const char *const *FsLogo_dirs(int utf8Names) { return kLogoDirs[utf8Names ? 1 : 0]; }
const MsToneInfo *FsTone_info(void) { return &kToneInfo; }

const MsLogoLimit *FsLogo_limits(int *count) {
    if (count) *count = 2;
    return kLogoLimits;
}

FsTone *FsTone_new(void *mem, ItfMng *itfMng, MsFld *fld, const MsToneInfo *info, const char *const *dirs) {
    FsTone *m = create(mem, FSTONE_MAGIC, itfMng, fld, dirs);
    if (m && info) m->info = *info;
    return m;
}

// Limits are kept by pointer, not copied, so the caller's array must stay valid for the store's
// life.
FsLogo *FsLogo_new(void *mem, ItfMng *itfMng, MsFld *fld, const MsLogoLimit *limits, int limitCount,
                   const char *const *dirs) {
    FsLogo *m = create(mem, FSLOGO_MAGIC, itfMng, fld, dirs);
    if (m) {
        m->limits = limits;
        m->limitCount = limitCount;
    }
    return m;
}

// A NULL store is ignored; NULL rules bring back the defaults.
void FsMedia_setRules(FsMedia *store, const FsMediaRules *rules) {
    if (store) store->rules = rules ? rules : &kE700Rules;
}

void FsTone_delete(FsTone *store) { destroy(store, FSTONE_MAGIC); }
void FsLogo_delete(FsLogo *store) { destroy(store, FSLOGO_MAGIC); }
// NULL stores give NULL instead of a bad interface pointer.
MsRecItf *FsTone_toItf(FsTone *store) { return store ? &store->itf : nullptr; }
MsRecItf *FsLogo_toItf(FsLogo *store) { return store ? &store->itf : nullptr; }
