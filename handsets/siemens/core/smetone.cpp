// SmeTone: the Siemens ring-tone store over the files of the tone folder.
// Stands on SmeMedia, the store kit, ItfMng and the media helpers.
#include "handsets/siemens/core/smetone.h"

#include <string.h>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "handsets/siemens/core/smestore.h"
#include "msoth/kit/storekit.h"

namespace {

// Recovers the SmeTone that owns the interface record; each hook below starts from it.
SmeTone *self(MsRecItf *itf) { return StoreKit_self<SmeTone>(itf); }
// Only the first of the caller's folder names is used: it is the tone folder every request goes
// to.
const char *toneDir(const SmeTone *t) { return t->dirs[0]; }
// Filter passed to the listing and the recount, so that they step over files that are not tone
// files.
int keepTone(const char *name, int *format) { return MsTone_isToneFile(name, format); }

// A tone name the phone can store: a tone file, without path parts.
int checkName(SmeTone *t, const char *name, int *format) {
    char phone[SMEMEDIA_NAME];
    if (!MsTone_isToneFile(name, format) || SmeMedia_phoneName(&t->media, name, phone) < 0) return ERR_ARG;
    return 0;
}

int getOpSupp(MsRecItf *, int *bits) {
    // Insert is left out of the bits: writeBeg refuses insert and only puts a file under its own
    // name.
    if (bits) *bits = MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_MEDIA;
    return 0;
}
int getExtInfo(MsRecItf *itf, void *out) {
    if (!out) return ERR_ARG;
    *static_cast<MsToneInfo *>(out) = *self(itf)->toneInfo;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    SmeTone *t = self(itf);
    // The count of tone files comes from SmeMedia_recount, which is given the refresh flag. Writes
    // and deletes set that flag.
    int r = SmeMedia_recount(&t->media, t->itfMng, t->itfId, toneDir(t), 1, keepTone, &t->refresh, &t->count);
    // Only the number of tones in use is known. Capacity, first and last go out as -1.
    return r < 0 ? r : StoreKit_rowInfo(capacity, used, first, last, -1, t->count, -1, -1);
}

int listBeg(MsRecItf *itf, void *sel, int *index, int first) {
    SmeTone *t = self(itf);
    MsToneItem *item = static_cast<MsToneItem *>(sel);
    if (!item) return ERR_ARG;
    // Tones have no row numbers, so the index is always -1.
    if (index) *index = -1;
    // Takes the link from ItfMng before any OBEX request. A failure to take it is returned as it
    // is.
    int r = ItfMng_exec(t->itfMng, t->itfId);
    if (r < 0) return r;
    return SmeMedia_listStep(&t->media, toneDir(t), 1, first, keepTone, "tone", item->listInfoOnly, item->name,
                             &item->format, &item->size);
}

int readData(MsRecItf *itf, void *buf, int len) { return SmeStore_read(self(itf)->media.readBuf, buf, len); }

int readBeg(MsRecItf *itf, void *sel, int) {
    SmeTone *t = self(itf);
    MsToneItem *item = static_cast<MsToneItem *>(sel);
    int format = 0;
    if (!item || checkName(t, item->name, &format) < 0) return ERR_ARG;
    int r = ItfMng_exec(t->itfMng, t->itfId);
    // SmeMedia_readFile returns the file's size, which is kept in item->size. The format comes
    // from the name check above, not from the file.
    if (r < 0 || (r = SmeMedia_readFile(&t->media, toneDir(t), 1, item->name)) < 0) return r;
    item->format = format;
    item->size = r;
    // 1 tells the caller the whole file is in readBuf and can be read with readData.
    return 1;
}

int writeBeg(MsRecItf *itf, void *sel, int, int insert) {
    SmeTone *t = self(itf);
    MsToneItem *item = static_cast<MsToneItem *>(sel);
    if (!item) return ERR_ARG;
    if (insert) return ERR_NOTSUPP;
    if (checkName(t, item->name, nullptr) < 0) return ERR_ARG;
    // The data is collected in memory and only sent to the phone at writeEnd.
    if (SmeMedia_newBuf(&t->media.writeBuf) < 0) return ERR_NOMEM;
    // A copy of the item is kept, because writeEnd needs the name after the caller's selector may
    // be gone.
    t->pending = *item;
    t->pendingOk = 1;
    return 0;
}

int writeData(MsRecItf *itf, const void *buf, int len) {
    SmeTone *t = self(itf);
    // Writes are accepted only between a successful writeBeg and its writeEnd.
    return t->pendingOk ? SmeStore_write(t->media.writeBuf, buf, len) : ERR_NOTOPEN;
}

int writeEnd(MsRecItf *itf, int *index) {
    SmeTone *t = self(itf);
    if (index) *index = -1;
    if (!t->media.writeBuf || !t->pendingOk) return ERR_NOTOPEN;
    // The pending write is cleared before it is sent. If the send fails, a new writeBeg is needed
    // before more data can be written.
    t->pendingOk = 0;
    // The next getRowInfo counts again, since a new file may have been added.
    t->refresh = 1;
    return SmeMedia_writePending(&t->media, t->itfMng, t->itfId, toneDir(t), 1, t->pending.name);
}

int del(MsRecItf *itf, void *sel, int) {
    SmeTone *t = self(itf);
    MsToneItem *item = static_cast<MsToneItem *>(sel);
    if (!item || checkName(t, item->name, nullptr) < 0) return ERR_ARG;
    // The recount is asked for even when the delete then fails.
    t->refresh = 1;
    int r = ItfMng_exec(t->itfMng, t->itfId);
    return r < 0 ? r : SmeMedia_deleteFile(&t->media, toneDir(t), 1, item->name);
}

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

} // namespace

SmeTone *SmeTone_new(void *obj, ItfMng *itfMng, AtTe *atTe, const MsToneInfo *toneInfo, const char *const *dirs,
                     int keepConnId, int useSmeNames) {
    // A store needs a tone folder with a non-empty name. Without one it is never built.
    if (!toneInfo || !dirs || !dirs[0] || !dirs[0][0]) return nullptr;
    SmeTone *t = StoreKit_born<SmeTone>(obj, SMETONE_MAGIC);
    if (!t) return nullptr;
    StoreKit_bindRec(&t->itf, kItf, t);
    // If SmeMedia_init fails, nothing has been registered yet, so only the object is released.
    if (SmeMedia_init(&t->media, atTe, keepConnId, useSmeNames) < 0) return StoreKit_die(t);
    t->toneInfo = toneInfo;
    t->dirs = dirs;
    t->refresh = 1;
    t->itfMng = itfMng;
    // If registration fails, the media state that init set up is freed before the object.
    if (SmeMedia_register(&t->media, itfMng, &t->itfId) < 0) {
        SmeMedia_free(&t->media);
        return StoreKit_die(t);
    }
    return t;
}

void SmeTone_delete(SmeTone *t) {
    if (!StoreKit_live(t, SMETONE_MAGIC)) return;
    SmeMedia_free(&t->media);
    StoreKit_unregister(t->itfMng, &t->itfId);
    StoreKit_die(t);
}

// Does nothing; every SmeTone already works the same way.
void SmeTone_fixX55Bug(SmeTone *) {}
