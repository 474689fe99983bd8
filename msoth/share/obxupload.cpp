// Upload-only picture and ring-tone stores over a phone's OBEX inbox: each
// object is collected whole, then PUT without a target. Stands on ObxClt, MemBuf and ItfMng.
#include "msoth/share/obxupload.h"

#include <stdio.h>
#include <string.h>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "msoth/kit/storekit.h"
#include "msoth/mediafile.h"
#include "msoth/msdefs.h"

// Fields in order are kind, bufSize, toneName and listResult. The put rows answer listBeg with 0,
// an empty store, where the eri rows refuse the listing.
const ObxUploadBuild ObxUploadBuild_eriLogo = {MSITF_LOGO, 0x8000, nullptr, ERR_NOTSUPP};
const ObxUploadBuild ObxUploadBuild_eriTone = {MSITF_TONE, 0x8000, "unknown.mid", ERR_NOTSUPP};
const ObxUploadBuild ObxUploadBuild_putLogo = {MSITF_LOGO, 0x10000, nullptr, 0};
const ObxUploadBuild ObxUploadBuild_putTone = {MSITF_TONE, 0x10000, nullptr, 0};

namespace {

// A phone takes its time to store an object pushed whole: the put waits at
// least this long for the answer.
constexpr int32_t kPutTimeout = 30000;
// packetSize falls back to this for any mru or mtu outside 1..65535.
constexpr int kDefaultPacket = 208;
// An item's name field holds 128 bytes and need not end in a NUL.
constexpr size_t kItemName = 128;

// Every callback receives &u->itf, which StoreKit_bindRec tied to u in ObxUpload_new, and gets its
// store back through StoreKit_self.
ObxUpload *self(MsRecItf *itf) { return StoreKit_self<ObxUpload>(itf); }
// The build row's kind alone decides picture or tone behaviour in each callback.
bool isLogo(const ObxUpload *u) { return u->build->kind == MSITF_LOGO; }

// Enter callback given to the manager, and called directly by writeEnd when there is no manager.
// The steps run in order: the other link is let go, the socket is connected, then the OBEX client
// is built with mru/mtu and CONNECT is sent. Any failure undoes the steps and leaves open at 0, so
// the next upload tries again.
int openObex(void *owner) {
    ObxUpload *u = static_cast<ObxUpload *>(owner);
    // While open, repeated uploads share one ObxClt and one OBEX session.
    if (u->open) return 0;
    if (u->preSock) u->preSock->disconnect(u->preSock);
    int r = u->sock->connect(u->sock, 0, 0, 0);
    if (r >= 0) {
        u->obx = ObxClt_new(u->sock, u->mru, u->mtu);
        // A failed ObxClt_new still needs the socket disconnected, so it becomes ERR_NOMEM and
        // goes down the failure path.
        r = u->obx ? ObxClt_conn(u->obx, 0, nullptr) : ERR_NOMEM;
        if (r < 0) {
            u->sock->disconnect(u->sock);
            if (u->obx) ObxClt_delete(u->obx);
            u->obx = nullptr;
        }
    }
    if (r < 0) {
        // The other link was only let go for this connection.
        if (u->preSock) u->preSock->connect(u->preSock, 0, 0, 0);
        return r;
    }
    u->open = 1;
    return 0;
}

// Leave callback, run when another registered user takes the link, and also run by
// ObxUpload_delete. The OBEX DISCONNECT's own result is ignored.
int closeObex(void *owner) {
    ObxUpload *u = static_cast<ObxUpload *>(owner);
    if (!u->open) return 0;
    ObxClt_disc(u->obx, nullptr);
    // A phone that did not come back from OBEX mode is the next user's
    // problem too: the switch's failure is the result.
    int r = u->sock->disconnect(u->sock);
    ObxClt_delete(u->obx);
    u->obx = nullptr;
    u->open = 0;
    int pre = u->preSock ? u->preSock->connect(u->preSock, 0, 0, 0) : 0;
    // The socket's error wins over the other link's: a disconnect of -5 with a reconnect of 0
    // gives -5, and a disconnect of 0 with a failed reconnect gives that reconnect's error.
    return r < 0 ? r : pre;
}

int getWorkStor(MsRecItf *, int *stor) {
    if (stor) *stor = MS_STOR_ME;
    return 0;
}

// Storage 0 and MS_STOR_ME are accepted; any other, such as MS_STOR_SM, gives ERR_NOTSUPP.
int setWorkStor(MsRecItf *, int stor) { return stor == 0 || stor == MS_STOR_ME ? 0 : ERR_NOTSUPP; }

int getOpSupp(MsRecItf *, int *bits) {
    if (bits) *bits = MSOP_INSERT | MSOP_MEDIA;
    return 0;
}

// out must hold the record of the store's kind. For pictures the limits pointer is copied but its
// table is not.
int getExtInfo(MsRecItf *itf, void *out) {
    ObxUpload *u = self(itf);
    if (!out) return ERR_ARG;
    if (isLogo(u))
        memcpy(out, &u->logoInfo, sizeof u->logoInfo);
    else
        memcpy(out, &u->toneInfo, sizeof u->toneInfo);
    return 0;
}

// The picture store takes only selectors of kind MSLOGO_KIND_PICTURE. The tone store ignores sel,
// so NULL passes, and all four counts come back as -1.
int getRowInfo(MsRecItf *itf, void *sel, int *capacity, int *used, int *first, int *last) {
    ObxUpload *u = self(itf);
    if (isLogo(u)) {
        if (!sel) return ERR_ARG;
        if (static_cast<MsLogoItem *>(sel)->kind != MSLOGO_KIND_PICTURE) return ERR_NOTSUPP;
    }
    return StoreKit_rowInfo(capacity, used, first, last, -1, -1, -1, -1);
}

// No item is ever listed, so index is -1 and the answer comes from the build row alone.
int listBeg(MsRecItf *itf, void *, int *index, int) {
    if (index) *index = -1;
    return self(itf)->build->listResult;
}

// Only inserts of new objects are taken. The name is chosen in order: the item's own name, then
// the build's toneName for tones, then "unknown." plus the format's name. For example, putLogo
// with an empty name and a BMP item gives "unknown.bmp", and eriTone with an IMY item gives
// "unknown.mid".
int writeBeg(MsRecItf *itf, void *sel, int, int insert) {
    ObxUpload *u = self(itf);
    if (insert != 1) return ERR_NOTSUPP;
    if (!sel) return ERR_ARG;
    MsMediaSel s = MsMedia_sel(sel, isLogo(u));
    if (isLogo(u) && s.kind != MSLOGO_KIND_PICTURE) return ERR_NOTSUPP;
    // strnlen stops at 128, so a field full of name bytes without a NUL yields 128 bytes and
    // name[128] ends them inside the 256-byte array.
    size_t len = strnlen(s.name, kItemName);
    if (len) {
        memcpy(u->name, s.name, len);
        u->name[len] = 0;
    } else if (!isLogo(u) && u->build->toneName) {
        snprintf(u->name, sizeof u->name, "%s", u->build->toneName);
    } else {
        snprintf(u->name, sizeof u->name, "unknown.%s",
                 isLogo(u) ? MsLogo_formatToName(*s.format) : MsTone_formatToName(*s.format));
    }
    // Content collected for an earlier object and never sent by writeEnd is dropped here.
    if (u->buf) MemBuf_delete(u->buf);
    u->buf = MemBuf_new(u->build->bufSize, 0);
    if (!u->buf) return ERR_NOMEM;
    MemBuf_ctrlDoubleExpand(u->buf, 1);
    return 0;
}

// Appends to the buffer only; nothing reaches the phone before writeEnd.
int write(MsRecItf *itf, const void *data, int len) {
    ObxUpload *u = self(itf);
    if (!u->buf) return ERR_NOTOPEN;
    if (len < 0 || (!data && len > 0)) return ERR_ARG;
    // The sum is taken as long. With 16 MiB - 10 bytes held, a write of 11 gives 16777222 >
    // 16777216 and answers ERR_FULL, leaving the buffer as it was, while a write of 10 reaches the
    // cap exactly and is taken.
    if ((long)MemBuf_len(u->buf) + len > OBXUPLOAD_MAX) return ERR_FULL;
    return AbsFile_write(u->buf, data, len) == len ? len : ERR_SHORTWRITE;
}

int writeEnd(MsRecItf *itf, int *index) {
    ObxUpload *u = self(itf);
    if (!u->buf) return ERR_NOTOPEN;
    // The put reads the body from the buffer's start, and the writes left the position at its end.
    AbsFile_seek(u->buf, 0, ABSFILE_SEEK_SET);
    // ItfMng_exec runs the current owner's leave before this store's openObex.
    int r = u->itfMng ? ItfMng_exec(u->itfMng, u->itfId) : openObex(u);
    if (r < 0) return r;
    if (!u->obx) return ERR_NOTOPEN;
    if (index) *index = -1;
    int32_t old = 0;
    // The time-out is raised only when it can be read and is below 30000. For example, 5000
    // becomes 30000 for the put and then 5000 again, with the log line. A value of 40000 or 30000
    // is left alone and nothing is logged.
    bool raised = Sock_getOptInt(u->sock, SOCKOPT_RXTIMEOUT, &old) >= 0 && old < kPutTimeout;
    if (raised) Sock_setOptInt(u->sock, SOCKOPT_RXTIMEOUT, kPutTimeout);
    r = ObxClt_put(u->obx, 0, u->name, u->buf);
    // Whatever the old value was, 0 included, the link gets it back: later
    // users of the socket rely on their own time-out.
    if (raised) {
        Stdout_printf("set sock timeout back to %d\n", old);
        Sock_setOptInt(u->sock, SOCKOPT_RXTIMEOUT, old);
    }
    return r;
}

// Slots left nullptr are operations the store lacks; through the bound interface readBeg, read,
// del and delAll answer ERR_NOTSUPP.
const MsRecItf kItf = {
    nullptr, getWorkStor, setWorkStor, getOpSupp, getExtInfo, getRowInfo, listBeg, nullptr, nullptr,
    nullptr, writeBeg,    write,       writeEnd,
};

// For example, 512 stays 512, while 0, -1 and 70000 become 208.
uint16_t packetSize(int n) { return n > 0 && n <= 0xFFFF ? (uint16_t)n : kDefaultPacket; }

} // namespace

ObxUpload *ObxUpload_new(void *obj, const ObxUploadBuild *build, ItfMng *itfMng, Sock *sock, Sock *preSock,
                         int mru, int mtu) {
    if (!build || !sock) return nullptr;
    ObxUpload *u = StoreKit_born<ObxUpload>(obj, OBXUPLOAD_MAGIC);
    if (!u) return nullptr;
    StoreKit_bindRec(&u->itf, kItf, u);
    u->build = build;
    u->sock = sock;
    u->preSock = preSock;
    u->mru = packetSize(mru);
    u->mtu = packetSize(mtu);
    // The picture kind is set here, so getExtInfo reports it even before any limits are set.
    u->logoInfo.kinds = MSLOGO_KIND_PICTURE;
    // itfMng is stored before registering so ObxUpload_delete can unregister. If registering
    // fails, the store is undone and NULL comes back.
    if (StoreKit_register(u->itfMng = itfMng, u, openObex, closeObex, &u->itfId) < 0) return StoreKit_die(u);
    return u;
}

void ObxUpload_delete(ObxUpload *u) {
    if (!StoreKit_live(u, OBXUPLOAD_MAGIC)) return;
    // The connection is closed first, which also gives the other link back, before the store
    // leaves the manager.
    closeObex(u);
    if (u->buf) MemBuf_delete(u->buf);
    u->buf = nullptr;
    StoreKit_unregister(u->itfMng, &u->itfId);
    StoreKit_die(u);
}

MsRecItf *ObxUpload_toItf(ObxUpload *u) { return u ? &u->itf : nullptr; }

void ObxUpload_setLogoLimits(ObxUpload *u, const MsLogoLimit *limits, int count) {
    if (!u) return;
    u->logoInfo.limits = limits;
    // A NULL table forces the count to 0.
    u->logoInfo.limitCount = limits ? count : 0;
}

void ObxUpload_setToneInfo(ObxUpload *u, const MsToneInfo *info) {
    // The record is copied; a NULL info keeps the one set before.
    if (u && info) u->toneInfo = *info;
}

ObxPutStore *ObxPutStore_new(void *obj, ItfMng *itfMng, int kind, Sock *sock, Sock *preSock, int mru, int mtu) {
    // Any kind other than the two gives a NULL build, which ObxUpload_new answers with NULL.
    const ObxUploadBuild *b =
        kind == MSITF_LOGO ? &ObxUploadBuild_putLogo : kind == MSITF_TONE ? &ObxUploadBuild_putTone : nullptr;
    return ObxUpload_new(obj, b, itfMng, sock, preSock, mru, mtu);
}

void ObxPutStore_delete(ObxPutStore *obj) { ObxUpload_delete(obj); }
MsRecItf *ObxPutStore_toItf(ObxPutStore *obj) { return ObxUpload_toItf(obj); }
