// SmeLogo: the Siemens picture store over folder files and binary logos.
// Stands on SmeMedia, SmeBin, the store kit, ItfMng and the media helpers.
#include "handsets/siemens/core/smelogo.h"

#include <string.h>
#include <strings.h>

#include "base/membuf.h"
#include "base/obex/obxfldclt.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "handsets/siemens/core/smebin.h"
#include "handsets/siemens/core/smestore.h"
#include "msoth/kit/storekit.h"
#include "msoth/mediafile.h"

namespace {

// The one binary object type used here; the probe in resolveKinds matches it regardless of case.
const char kBmp[] = "bmp";
const int kFolderKinds = SMELOGO_KIND_PIC | SMELOGO_KIND_PHOTO;
const int kBinKinds = SMELOGO_KIND_BIN0 | SMELOGO_KIND_BIN2;

SmeLogo *self(MsRecItf *itf) { return StoreKit_self<SmeLogo>(itf); }

bool isBin(int kind) { return kind == SMELOGO_KIND_BIN0 || kind == SMELOGO_KIND_BIN2; }
// BIN0 maps to object index 0 and BIN2 to index 2.
int binIndex(int kind) { return kind == SMELOGO_KIND_BIN0 ? 0 : 2; }
// The photo folder uses slot 1 of refresh and count; every other kind uses slot 0.
int slotOf(int kind) { return kind == SMELOGO_KIND_PHOTO ? 1 : 0; }
const char *dirOf(SmeLogo *l, int kind) { return kind == SMELOGO_KIND_PHOTO ? l->photoDir : l->normDir; }

// Filter for counting and listing: only names MsLogo_isLogoFile accepts as pictures are kept.
int keepPicture(const char *name, int *format) { return MsLogo_isLogoFile(name, format); }

// A null name or one that does not fit SMELOGO_DIR leaves the destination empty rather than cut
// short.
void setDir(char *dst, const char *src) {
    dst[0] = 0;
    if (src && strlen(src) < SMELOGO_DIR) strcpy(dst, src);
}

// The root's folders: "pictures" (any case) wins over "bitmap" as the picture
// folder; the photo folder is found by its name. Missing ones are made.
int findFolders(SmeLogo *l) {
    int r = SmeMedia_open(&l->media);
    // A link fault is returned; any other open failure gives 0, so no folder kinds are added.
    if (r < 0) return NetUtil_isFaultErr(r) ? r : 0;
    SmeMedia *m = &l->media;
    r = SmeMedia_listBeg(m);
    char bitmap[SMELOGO_DIR] = "", pictures[SMELOGO_DIR] = "";
    bool photo = false;
    ObxFldEntry e;
    // Only directories whose local name fits SMELOGO_DIR count; the first "bitmap" is kept, while
    // a later "pictures" match replaces an earlier one.
    while (r >= 0 && (r = ObxFldDec_getItem(m->dec, &e)) == 1) {
        if (e.type != OBXFLD_DIR) continue;
        char name[SMEMEDIA_NAME];
        if (SmeMedia_localName(m, e.name, name, sizeof name) < 0 || strlen(name) >= SMELOGO_DIR) continue;
        if (!strcasecmp(name, "bitmap") && !bitmap[0]) strcpy(bitmap, name);
        if (!strcasecmp(name, "pictures")) strcpy(pictures, name);
        if (l->photoDir[0] && !strcasecmp(name, l->photoDir)) photo = true;
    }
    // A non-fault end of the listing is ignored, and whatever folders were seen are used.
    if (NetUtil_isFaultErr(r)) return r;
    // A picture folder set by the caller is never replaced by the one found.
    if (!l->normSet) setDir(l->normDir, pictures[0] ? pictures : bitmap);
    int kinds = 0;
    if (l->normDir[0]) {
        kinds |= SMELOGO_KIND_PIC;
    } else {
        // With no picture folder found, "bitmap" is entered with the create flag; the step back to
        // the root afterwards keeps later folder paths starting from "/".
        r = SmeMedia_enter(m, "bitmap", 1);
        if (NetUtil_isFaultErr(r)) return r;
        if (r >= 0) {
            setDir(l->normDir, "bitmap");
            kinds |= SMELOGO_KIND_PIC;
        }
        ObxFldClt_cd(m->obx, "/", 0);
    }
    // A photo kind is possible only when a photo folder name has been set; it counts when listed
    // or when entering it succeeds.
    if (l->photoDir[0]) {
        if (!photo) {
            r = SmeMedia_enter(m, l->photoDir, 1);
            if (NetUtil_isFaultErr(r)) return r;
            photo = r >= 0;
        }
        if (photo) kinds |= SMELOGO_KIND_PHOTO;
    }
    // OR'd in, as kinds may already hold the binary kinds found by the probe.
    l->kinds |= kinds;
    return SmeMedia_close(m);
}

// The kinds the phone offers, worked out once.
int resolveKinds(SmeLogo *l) {
    // The result is kept once kindsKnown is set, which happens only after a full success, so a
    // failed attempt is retried on the next call.
    if (l->kindsKnown) return 0;
    int r = ItfMng_exec(l->itfMng, l->itfId);
    if (r < 0) return r;
    l->kinds = 0;
    if (l->probeBin) {
        SmeBinType t[12];
        int n = SmeBin_readTest(l->media.atTe, t, 12);
        // Only link faults stop here; a refused test gives a negative n, the loop does not run and
        // no binary kinds are added.
        if (NetUtil_isFaultErr(n)) return n;
        for (int i = 0; i < n; ++i) {
            if (strcasecmp(t[i].name, kBmp)) continue;
            // A bmp range holding 0 gives BIN0 and one holding 2 gives BIN2: (0-3) gives both,
            // (1-3) only BIN2.
            if (t[i].first <= 0 && 0 <= t[i].last) l->kinds |= SMELOGO_KIND_BIN0;
            if (t[i].first <= 2 && 2 <= t[i].last) l->kinds |= SMELOGO_KIND_BIN2;
        }
    }
    if (l->useFolders) {
        // With both folders set by the caller, both folder kinds are assumed without asking the
        // phone.
        if (l->normSet && l->photoSet) {
            l->kinds |= kFolderKinds;
        } else {
            r = findFolders(l);
            if (r < 0) return r;
        }
    }
    // The caller's limit table is copied down to the entries for the kinds found.
    l->limitCount = MsLogo_copyLimitTab(l->limits, SMELOGO_LIMITS, l->srcLimits, l->srcCount, l->kinds);
    l->kindsKnown = 1;
    return 0;
}

int offered(SmeLogo *l, int kind) {
    int r = resolveKinds(l);
    if (r < 0) return r;
    // A kind passes when it is nonzero, has no bits outside the four kinds and shares at least one
    // bit with the kinds found; anything else is ERR_NOTSUPP.
    return (kind & (kFolderKinds | kBinKinds)) == kind && (l->kinds & kind) && kind ? 0 : ERR_NOTSUPP;
}

int getOpSupp(MsRecItf *itf, int *bits) {
    SmeLogo *l = self(itf);
    int r = resolveKinds(l);
    if (r < 0) return r;
    int b = 0;
    // Binary logos cannot be listed and get no media operation.
    if (l->kinds & kBinKinds) b |= MSOP_WRITE | MSOP_READ | MSOP_DELETE;
    if (l->kinds & kFolderKinds) b |= MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_MEDIA;
    if (bits) *bits = b;
    return 0;
}

int getExtInfo(MsRecItf *itf, void *out) {
    SmeLogo *l = self(itf);
    MsLogoInfo *info = static_cast<MsLogoInfo *>(out);
    if (!info) return ERR_ARG;
    memset(info, 0, sizeof *info);
    int r = resolveKinds(l);
    // Without a link fault the info stays zeroed and the call still succeeds.
    if (r < 0) return NetUtil_isFaultErr(r) ? r : 0;
    info->kinds = l->kinds;
    info->limits = l->limits;
    info->limitCount = l->limitCount;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *sel, int *capacity, int *used, int *first, int *last) {
    SmeLogo *l = self(itf);
    MsLogoItem *item = static_cast<MsLogoItem *>(sel);
    if (!item) return ERR_ARG;
    int r = offered(l, item->kind);
    if (r < 0) return r;
    if (!(item->kind & kFolderKinds)) return ERR_NOTSUPP;
    int s = slotOf(item->kind);
    // Recounting is driven by the slot's refresh flag, which writes and deletes set so the next
    // call counts the folder again.
    r = SmeMedia_recount(&l->media, l->itfMng, l->itfId, dirOf(l, item->kind), 0, keepPicture, &l->refresh[s],
                         &l->count[s]);
    if (r < 0) return r;
    // Only the used count is known; the other figures go to StoreKit_rowInfo as -1.
    return StoreKit_rowInfo(capacity, used, first, last, -1, l->count[s], -1, -1);
}

int listBeg(MsRecItf *itf, void *sel, int *index, int first) {
    SmeLogo *l = self(itf);
    MsLogoItem *item = static_cast<MsLogoItem *>(sel);
    if (!item) return ERR_ARG;
    // The index is reset before any check, so a failed call leaves -1.
    if (index) *index = -1;
    int r = offered(l, item->kind);
    if (r < 0) return r;
    if (!(item->kind & kFolderKinds)) return ERR_NOTSUPP;
    if ((r = ItfMng_exec(l->itfMng, l->itfId)) < 0) return r;
    return SmeMedia_listStep(&l->media, dirOf(l, item->kind), 0, first, keepPicture, "logo", item->listInfoOnly,
                             item->name, &item->format, &item->size);
}

int readData(MsRecItf *itf, void *buf, int len) { return SmeStore_read(self(itf)->media.readBuf, buf, len); }

int readBeg(MsRecItf *itf, void *sel, int) {
    SmeLogo *l = self(itf);
    MsLogoItem *item = static_cast<MsLogoItem *>(sel);
    if (!item) return ERR_ARG;
    int r = offered(l, item->kind);
    if (r < 0) return r;
    SmeMedia *m = &l->media;
    // A binary logo is read whole into a fresh buffer, rewound for readData; the format is always
    // WBMP and the size is the buffer length whatever SmeBin_read returned.
    if (isBin(item->kind)) {
        if ((r = ItfMng_exec(l->itfMng, l->itfId)) < 0 || (r = SmeMedia_newBuf(&m->readBuf)) < 0) return r;
        r = SmeBin_read(m->atTe, kBmp, binIndex(item->kind), m->readBuf);
        item->format = MSLOGO_FMT_WBMP;
        item->size = MemBuf_len(m->readBuf);
        AbsFile_seek(m->readBuf, 0, ABSFILE_SEEK_SET);
        return r;
    }
    int format = 0;
    char phone[SMEMEDIA_NAME];
    // The name must be a logo file name that has a phone form; the converted name itself is not
    // used here.
    if (!MsLogo_isLogoFile(item->name, &format) || SmeMedia_phoneName(m, item->name, phone) < 0) return ERR_ARG;
    if ((r = ItfMng_exec(l->itfMng, l->itfId)) < 0) return r;
    if ((r = SmeMedia_readFile(m, dirOf(l, item->kind), 0, item->name)) < 0) return r;
    item->format = format;
    // SmeMedia_readFile's non-negative result is the file's size.
    item->size = r;
    return 1;
}

int writeBeg(MsRecItf *itf, void *sel, int, int insert) {
    SmeLogo *l = self(itf);
    MsLogoItem *item = static_cast<MsLogoItem *>(sel);
    if (!item) return ERR_ARG;
    // Writes only replace objects; inserting is refused.
    if (insert) return ERR_NOTSUPP;
    int r = offered(l, item->kind);
    if (r < 0) return r;
    if (!isBin(item->kind)) {
        char phone[SMEMEDIA_NAME];
        if (!MsLogo_isLogoFile(item->name, nullptr) || SmeMedia_phoneName(&l->media, item->name, phone) < 0)
            return ERR_ARG;
    }
    if (SmeMedia_newBuf(&l->media.writeBuf) < 0) return ERR_NOMEM;
    // A copy of the selector is kept, so writeEnd does not depend on the caller's item.
    l->pending = *item;
    l->pendingOk = 1;
    return 0;
}

int writeData(MsRecItf *itf, const void *buf, int len) {
    SmeLogo *l = self(itf);
    // Without a writeBeg first, data is refused with ERR_NOTOPEN.
    return l->pendingOk ? SmeStore_write(l->media.writeBuf, buf, len) : ERR_NOTOPEN;
}

int writeEnd(MsRecItf *itf, int *index) {
    SmeLogo *l = self(itf);
    SmeMedia *m = &l->media;
    if (index) *index = -1;
    if (!m->writeBuf || !l->pendingOk) return ERR_NOTOPEN;
    // Cleared before the send, so a second writeEnd fails with ERR_NOTOPEN even when this one
    // fails.
    l->pendingOk = 0;
    int kind = l->pending.kind;
    if (!isBin(kind)) {
        l->refresh[slotOf(kind)] = 1;
        return SmeMedia_writePending(m, l->itfMng, l->itfId, dirOf(l, kind), 0, l->pending.name);
    }
    int r = ItfMng_exec(l->itfMng, l->itfId);
    // Rewound because SmeBin_write sends from the current position to the end.
    AbsFile_seek(m->writeBuf, 0, ABSFILE_SEEK_SET);
    if (r >= 0) r = SmeBin_write(m->atTe, kBmp, binIndex(kind), m->writeBuf);
    // The buffer is freed whatever the outcome, and a successful send reports 0.
    MemBuf_delete(m->writeBuf);
    m->writeBuf = nullptr;
    return r < 0 ? r : 0;
}

int del(MsRecItf *itf, void *sel, int) {
    SmeLogo *l = self(itf);
    MsLogoItem *item = static_cast<MsLogoItem *>(sel);
    if (!item) return ERR_ARG;
    int r = offered(l, item->kind);
    if (r < 0) return r;
    if (!isBin(item->kind)) {
        char phone[SMEMEDIA_NAME];
        if (!MsLogo_isLogoFile(item->name, nullptr) || SmeMedia_phoneName(&l->media, item->name, phone) < 0)
            return ERR_ARG;
    }
    if ((r = ItfMng_exec(l->itfMng, l->itfId)) < 0) return r;
    // A binary logo is deleted by sending part 0 for its index.
    if (isBin(item->kind)) return SmeBin_clear(l->media.atTe, kBmp, binIndex(item->kind));
    l->refresh[slotOf(item->kind)] = 1;
    return SmeMedia_deleteFile(&l->media, dirOf(l, item->kind), 0, item->name);
}

// readData fills two entries of the table, so both of those read paths drain the same readBuf.
const MsRecItf kItf = {nullptr,
                       SmeStore_getWorkStor,
                       SmeStore_setWorkStor,
                       getOpSupp,
                       getExtInfo,
                       getRowInfo,
                       listBeg,
                       readData,
                       readBeg,
                       readData,
                       writeBeg,
                       writeData,
                       writeEnd,
                       del};

// Turning a folder off clears it; turning it on with a null or too-long name leaves it empty and
// unset; only a stored name is returned.
const char *setFolder(char *dir, int32_t *set, int on, const char *name) {
    if (!on) {
        dir[0] = 0;
        *set = 0;
        return nullptr;
    }
    setDir(dir, name);
    *set = dir[0] != 0;
    return dir[0] ? dir : nullptr;
}

} // namespace

// A failed media set-up or registration dismantles the object and returns StoreKit_die's result;
// both refresh flags start at 1 so the first row info counts the folders.
SmeLogo *SmeLogo_new(void *obj, ItfMng *itfMng, AtTe *atTe, const MsLogoLimit *limits, int limitCount, int useFolders,
                     int probeBin, int keepConnId, int useSmeNames) {
    SmeLogo *l = StoreKit_born<SmeLogo>(obj, SMELOGO_MAGIC);
    if (!l) return nullptr;
    StoreKit_bindRec(&l->itf, kItf, l);
    if (SmeMedia_init(&l->media, atTe, keepConnId, useSmeNames) < 0) return StoreKit_die(l);
    l->useFolders = useFolders;
    l->probeBin = probeBin;
    l->srcLimits = limits;
    // A null limit table counts as empty, whatever limitCount says.
    l->srcCount = limits ? limitCount : 0;
    l->refresh[0] = l->refresh[1] = 1;
    l->itfMng = itfMng;
    if (SmeMedia_register(&l->media, itfMng, &l->itfId) < 0) {
        SmeMedia_free(&l->media);
        return StoreKit_die(l);
    }
    return l;
}

// Only a live object is torn down, its media freed before the interface is unregistered.
void SmeLogo_delete(SmeLogo *l) {
    if (!StoreKit_live(l, SMELOGO_MAGIC)) return;
    SmeMedia_free(&l->media);
    StoreKit_unregister(l->itfMng, &l->itfId);
    StoreKit_die(l);
}

const char *SmeLogo_setNorm(SmeLogo *l, int on, const char *dir) {
    if (!StoreKit_live(l, SMELOGO_MAGIC)) return nullptr;
    return setFolder(l->normDir, &l->normSet, on, dir);
}

const char *SmeLogo_setPhoto(SmeLogo *l, int on, const char *dir) {
    if (!StoreKit_live(l, SMELOGO_MAGIC)) return nullptr;
    return setFolder(l->photoDir, &l->photoSet, on, dir);
}

void SmeLogo_fixX55Bug(SmeLogo *) {}
