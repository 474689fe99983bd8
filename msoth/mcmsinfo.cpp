// Phone information over IrMC: the device information read once (or on
// demand) and handed out through the MsInfo slots. Stands on McClt and ItfMng.
#include "msoth/mcmsinfo.h"

#include <cstdlib>
#include <cstring>

#include "base/qelerr.h"

namespace {
// The MsInfo slots carry the owning McMsInfo in `impl`.
McMsInfo *self(MsInfo *i) { return static_cast<McMsInfo *>(i->impl); }

// Interface manager callback for taking the link. It is a no-op while the OBEX session is still
// connected. Otherwise any stale state is dropped, and `opened` is set only after a successful
// open.
int enter(void *owner) {
    McMsInfo *m = static_cast<McMsInfo *>(owner);
    if (m->opened && ObxClt_isConnected(McClt_getObx(m->clt))) return 0;
    // OBEX dropped under it (a link fault): the link is opened afresh.
    if (m->opened && !m->linkShared) m->sock->disconnect(m->sock);
    m->opened = 0;
    int r = McClt_open(m->clt, m->linkShared);
    if (r >= 0) m->opened = 1;
    return r;
}

// Interface manager callback for giving the link up. `opened` is cleared before closing, so a
// close that fails still leaves the object closed and the next `enter` reconnects.
int leave(void *owner) {
    McMsInfo *m = static_cast<McMsInfo *>(owner);
    if (!m->opened) return 0;
    m->opened = 0;
    return McClt_close(m->clt, m->linkShared);
}

// A text into the caller's buffer, cut to its length less one.
int copyField(const char *text, char *buf, int len) {
    // Returns the number of characters copied: "K1" into a buffer of 2 gives 1 and "K".
    if (!buf || len <= 0) return ERR_ARG;
    int n = static_cast<int>(strlen(text));
    if (n > len - 1) n = len - 1;
    memcpy(buf, text, n);
    buf[n] = 0;
    return n;
}

// `Off` selects a text field of McDevInfo. The device information is loaded at most once per
// object unless forced, and a load error is returned instead of text.
template <size_t Off> int getText(MsInfo *itf, char *buf, int len) {
    McMsInfo *m = self(itf);
    int r = McMsInfo_getAll(m, 0);
    if (r < 0) return r;
    return copyField(reinterpret_cast<const char *>(&m->devInfo) + Off, buf, len);
}

int getModel(MsInfo *itf, char *model, int len, char *modelId, int len2) {
    // No separate model identifier is read, so that buffer is only emptied.
    if (modelId && len2 > 0) modelId[0] = 0;
    return getText<offsetof(McDevInfo, model)>(itf, model, len);
}
// A fixed answer that needs no link.
int getNetType(MsInfo *, char *buf, int len) { return copyField("GSM", buf, len); }
int notSuppText(MsInfo *, char *, int) { return ERR_NOTSUPP; }
int notSuppInt(MsInfo *, int *) { return ERR_NOTSUPP; }
int getClock(MsInfo *, MsClock *) { return ERR_NOTSUPP; }
int setClock(MsInfo *, const MsClock *) { return ERR_NOTSUPP; }
} // namespace

McMsInfo *McMsInfo_new(void *obj, ItfMng *itfMng, Sock *sock, int linkShared) {
    // Caller memory is cleared as well; `own` records whether `delete` must free it.
    McMsInfo *m = static_cast<McMsInfo *>(obj ? obj : calloc(1, sizeof(McMsInfo)));
    if (!m) return nullptr;
    memset(m, 0, sizeof *m);
    m->own = obj ? 0 : 1;
    m->clt = McClt_new(sock, 208, 208);
    if (!m->clt) {
        if (m->own) free(m);
        return nullptr;
    }
    m->magic = MCMSINFO_MAGIC;
    m->sock = sock;
    m->linkShared = linkShared;
    m->itfMng = itfMng;
    // Without a manager, `itfId` stays -1 and `getAll` opens the link itself.
    m->itfId = itfMng ? ItfMng_reg(itfMng, m, enter, leave) : -1;
    MsInfo &i = m->info;
    i.impl = m;
    i.getMan = getText<offsetof(McDevInfo, manufacturer)>;
    i.getModel = getModel;
    i.getVer = getText<offsetof(McDevInfo, hwVersion)>;
    i.getSwVer = getText<offsetof(McDevInfo, swVersion)>;
    i.getImei = getText<offsetof(McDevInfo, serial)>;
    i.getImsi = notSuppText;
    i.getOwnNo = notSuppText;
    i.getNetCode = notSuppText;
    i.getNetType = getNetType;
    i.getBattery = notSuppInt;
    i.getSignal = notSuppInt;
    i.getClock = getClock;
    i.setClock = setClock;
    return m;
}

int McMsInfo_delete(McMsInfo *obj) {
    // `magic` is zeroed below, so deleting the same object twice returns ERR_ARG.
    if (!obj || obj->magic != MCMSINFO_MAGIC) return ERR_ARG;
    // Unregistering first means the manager can no longer call `enter` or `leave` on an object
    // being torn down.
    if (obj->itfMng && obj->itfId >= 0) ItfMng_unreg(obj->itfMng, obj->itfId);
    if (obj->opened) leave(obj);
    McClt_delete(obj->clt);
    obj->magic = 0;
    if (obj->own) free(obj);
    return 0;
}

int McMsInfo_getAll(McMsInfo *obj, int force) {
    if (!obj || obj->magic != MCMSINFO_MAGIC) return ERR_ARG;
    if (obj->loaded && !force) return 0;
    // With a manager, it is asked to hand this object the link before any request.
    int r = obj->itfMng ? ItfMng_exec(obj->itfMng, obj->itfId) : 0;
    if (r < 0) return r;
    // Without a manager (or when a link fault closed OBEX) the object takes the link itself.
    if (!obj->opened || !ObxClt_isConnected(McClt_getObx(obj->clt))) {
        if ((r = enter(obj)) < 0) return r;
    }
    // Cleared before the read, so a failed read leaves the cache empty and the next getter tries
    // again.
    obj->loaded = 0;
    if ((r = McClt_getDevInfo(obj->clt, &obj->devInfo)) < 0) return r;
    obj->loaded = 1;
    return 0;
}

MsInfo *McMsInfo_toMsInfo(McMsInfo *obj) { return obj ? &obj->info : nullptr; }
