// IrMC client: object names composed per store and level, requests built
// header by header on ObxClt, the whole store split item by item, the level-4
// answer triplets. Stands on ObxClt, ObxGetFile, VpiStrmDec and the log.
#include "base/obex/mcclt.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/csutil.h"
#include "base/md5.h"
#include "base/membuf.h"
#include "base/obex/obxgetfile.h"
#include "base/qelerr.h"
#include "base/stdout.h"

namespace {
const char kTarget[] = "IRMC-SYNC";
const char kTop[] = "telecom";

struct Store {
    const char *name;
    const char *ext;
};
const Store kStores[] = {{"pb", "vcf"}, {"cal", "vcs"}, {"msg", "vmg"}, {"nt", "vnt"}};

const Store *store(int s) { return s >= 1 && s <= 4 ? &kStores[s - 1] : nullptr; }

// A LUID or anchor goes into a path: it must stay one name component.
bool safePart(const char *s, bool allowEmpty) {
    if (!s || (!*s && !allowEmpty)) return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p)
        if (*p < 0x20 || *p == 0x7F || *p == '/' || *p == '\\') return false;
    return true;
}

// Formats into out; -81 when the text would be longer than limit characters.
int compose(char *out, size_t size, int limit, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
int compose(char *out, size_t size, int limit, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out, size, fmt, ap);
    va_end(ap);
    return n < 0 || static_cast<size_t>(n) >= size || n > limit ? ERR_ARG : 0;
}

// The Name header of a request being built; a name that would not come back
// from UCS-2 unchanged is refused, never sent altered.
int addName(ObxClt *obx, const char *name, int limit) {
    uint8_t ucs[2 * (MCCLT_GET_NAME + 2)];
    int units = CsUtil_utf8ToUcs2(name, ucs, limit + 2);
    if (units > limit) return ERR_ARG;
    char back[4 * MCCLT_GET_NAME + 8];
    CsUtil_ucs2ToUtf8(ucs, units, back, sizeof back);
    if (strcmp(back, name) != 0) return ERR_ARG;
    return ObxClt_txReqHdr(obx, OBX_HI_NAME, ucs, units * 2);
}

// A request that failed before its end is settled so the client stays usable.
int fail(McClt *c, int r) {
    if (c->obx->state == OBXCLT_BUILDING || c->obx->state == OBXCLT_READING) ObxClt_settle(c->obx);
    return r;
}

// An object the client will not take whole: the phone is told to stop (ABORT)
// rather than read to an end that may never come.
int cut(McClt *c, int r) {
    if (c->obx->state == OBXCLT_BUILDING || c->obx->state == OBXCLT_READING) ObxClt_abort(c->obx);
    return r;
}

// The running listing ends with r (0: at the store's end). Its later steps
// answer the same: after an error, "the end" would pass a short listing off
// as the whole store.
int endListing(McClt *c, int r) {
    c->listing = 0;
    c->broken = 0;
    c->failed = r < 0 ? r : 0;
    return r;
}

// The running listing stops here; its next step fetches the store again.
void interrupt(McClt *c) {
    if (!c->listing) return;
    c->listing = 0;
    c->broken = 1;
}

int startReq(McClt *c, int opcode, const char *name, int limit) {
    if (static_cast<int>(strlen(name)) > limit) return ERR_ARG;
    if (c->listing) {
        // A listing left half-way: its answer is read off first.
        interrupt(c);
        ObxClt_settle(c->obx);
    }
    int r = ObxClt_txReqBeg(c->obx, opcode);
    if (r < 0) return r;
    if ((r = addName(c->obx, name, limit)) < 0) return fail(c, r);
    return 0;
}

// A whole GET of name into sink, at most bound bytes (-201 beyond, the rest read off).
int getInto(McClt *c, const char *name, int limit, AbsFile *sink, int bound) {
    int r = McClt_getBeg(c, name, limit);
    if (r < 0) return r;
    long total = 0;
    for (;;) {
        int hi, n;
        uint8_t *d;
        if ((r = ObxClt_rxRspHdr(c->obx, &hi, &d, &n)) <= 0) return r;
        if ((hi != OBX_HI_BODY && hi != OBX_HI_EOB) || n <= 0) continue;
        total += n;
        if (total > bound) {
            Stdout_printf("McClt: %s larger than %d bytes, dropped\n", name, bound);
            return cut(c, ERR_FULL);
        }
        if (AbsFile_write(sink, d, n) != n) return cut(c, ERR_FULL);
    }
}

// Body from src in pieces of piece bytes, after a Length header when it has one.
int sendBody(McClt *c, AbsFile *src, int piece) {
    int len = AbsFile_length(src);
    int r;
    if (len > 0) {
        uint32_t v = static_cast<uint32_t>(len);
        if ((r = ObxClt_txReqHdr(c->obx, OBX_HI_LENGTH, &v, 4)) < 0) return r;
    }
    uint8_t buf[160];
    if (piece > static_cast<int>(sizeof buf)) piece = sizeof buf;
    for (int n; (n = AbsFile_read(src, buf, piece)) > 0;)
        if ((r = ObxClt_txReqHdr(c->obx, OBX_HI_BODY, buf, n)) < 0) return r;
    return 0;
}

// Walks the tag-length-value triplets of one Application Parameters header.
void answerTriplets(const uint8_t *d, int n, StrBuf *luidOut, int *ccOut, StrBuf *tsOut) {
    for (int i = 0; i + 2 <= n;) {
        int tag = d[i], tl = d[i + 1];
        if (i + 2 + tl > n) break;
        const char *v = reinterpret_cast<const char *>(d + i + 2);
        switch (tag) {
        case OBX_AP_LUID:
            if (luidOut) StrBuf_appendBuf(StrBuf_clear(luidOut), v, tl);
            break;
        case OBX_AP_CC:
            if (ccOut) {
                char num[16];
                int k = tl < 15 ? tl : 15;
                memcpy(num, v, k);
                num[k] = 0;
                char *end;
                long cc = strtol(num, &end, 10);
                if (end != num) *ccOut = static_cast<int>(cc);
            }
            break;
        case OBX_AP_TIMESTAMP:
            if (tsOut) StrBuf_appendBuf(StrBuf_clear(tsOut), v, tl);
            break;
        default: break;
        }
        i += 2 + tl;
    }
}

// The level-4 PUT of insert, write and clear.
int put4(McClt *c, int s, const char *luid, int maxCc, int hardDelete, AbsFile *src, StrBuf *luidOut, int *ccOut,
         StrBuf *tsOut) {
    const Store *st = store(s);
    if (!st) return ERR_ARG;
    if (luidOut) StrBuf_clear(luidOut);
    if (tsOut) StrBuf_clear(tsOut);
    if (ccOut) *ccOut = -1;
    char name[MCCLT_PUT4_NAME + 1];
    int r = compose(name, sizeof name, MCCLT_PUT4_NAME, "%s/%s/luid/%s.%s", kTop, st->name, luid, st->ext);
    if (r < 0) return r;
    if (c->var->logLevel4Name) Stdout_printf("McClt(%d): write name=%s\n", 401, name);
    if ((r = startReq(c, OBX_OP_PUT, name, MCCLT_PUT4_NAME)) < 0) return r;
    uint8_t ap[2 + 16];
    if (maxCc != 0) {
        int k = snprintf(reinterpret_cast<char *>(ap + 2), sizeof ap - 2, "%d", maxCc);
        ap[0] = OBX_AP_MAXCC;
        ap[1] = static_cast<uint8_t>(k);
        if ((r = ObxClt_txReqHdr(c->obx, OBX_HI_APPPAR, ap, 2 + k)) < 0) return fail(c, r);
    }
    if (hardDelete) {
        ap[0] = OBX_AP_HARDDEL;
        ap[1] = 0;
        if ((r = ObxClt_txReqHdr(c->obx, OBX_HI_APPPAR, ap, 2)) < 0) return fail(c, r);
    }
    if (src && (r = sendBody(c, src, 160)) < 0) return fail(c, r);
    if ((r = ObxClt_txReqEnd(c->obx)) < 0) return fail(c, r);
    for (;;) {
        int hi, n;
        uint8_t *d;
        if ((r = ObxClt_rxRspHdr(c->obx, &hi, &d, &n)) <= 0) return r < 0 ? fail(c, r) : 0;
        if (hi == OBX_HI_APPPAR) answerTriplets(d, n, luidOut, ccOut, tsOut);
    }
}
// One more item handed out, into the listing's running digest; its length
// goes first, so that the digest tells where each item ends.
void addToDigest(Md5 *md5, AbsFile *item) {
    const uint32_t n = static_cast<uint32_t>(MemBuf_len(item));
    const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    Md5_update(md5, len, sizeof len);
    Md5_update(md5, MemBuf_buf(item), n);
}

bool sameDigest(Md5 a, Md5 b) {
    Md5_final(&a);
    Md5_final(&b);
    return memcmp(a.digest, b.digest, sizeof a.digest) == 0;
}

// A new GET of the whole store.
int startListing(McClt *c, const Store *st) {
    char name[MCCLT_SHORT_NAME + 1];
    int r = compose(name, sizeof name, MCCLT_SHORT_NAME, "%s/%s.%s", kTop, st->name, st->ext);
    if (r < 0) return r;
    if ((r = McClt_getBeg(c, name, MCCLT_SHORT_NAME)) < 0) return endListing(c, r);
    c->count = 0;
    c->pending = 0;
    c->broken = 0;
    c->failed = 0;
    Md5_init(&c->handed);
    VpiStrmDec_reset(c->dec);
    AbsFileMem_reset(c->win, nullptr, 0, 0, 0);
    c->listing = 1;
    return 0;
}

// The next whole item of the running listing into the client's item buffer:
// 1, 0 at the end of the store, < 0 an error (the listing is over). A phone
// sends its store as one whole object: one that ends inside an item was cut
// short, and the items that should have followed are not known to be gone.
int splitNext(McClt *c) {
    MemBuf_clear(c->item);
    for (;;) {
        int before = AbsFile_tell(c->win);
        int r = VpiStrmDec_do(c->dec, c->win, c->item);
        c->pending += AbsFile_tell(c->win) - before;
        if (r == 1) {
            // What is left of the piece belongs to the next item.
            c->pending = AbsFileMem_capacity(c->win) - AbsFile_tell(c->win);
            return 1;
        }
        if (c->pending > MCCLT_ITEM_MAX) {
            Stdout_printf("McClt: item larger than %d bytes in the store listing\n", MCCLT_ITEM_MAX);
            return cut(c, endListing(c, ERR_FULL));
        }
        int hi, n;
        uint8_t *d;
        do {
            r = ObxClt_rxRspHdr(c->obx, &hi, &d, &n);
        } while (r > 0 && hi != OBX_HI_BODY && hi != OBX_HI_EOB);
        if (r < 0) return fail(c, endListing(c, r));
        if (r == 0 && VpiStrmDec_inObject(c->dec)) {
            Stdout_printf("McClt: store listing ends inside an item; listing failed\n");
            return endListing(c, ERR_PARSE);
        }
        if (r == 0) return endListing(c, 0);
        AbsFileMem_reset(c->win, d, n, n, 0);
    }
}

// A listing cut between two steps goes on where it was: the store is
// fetched again and the items already handed out are passed over. All of
// them must come back, in their order, or the store changed meanwhile:
// going on could hand out an item twice or pass one over, and a store
// without LUIDs may hold equal cards, so the last one alone proves nothing.
int resumeListing(McClt *c, const Store *st) {
    const int handed = c->count;
    const Md5 before = c->handed;
    Stdout_printf("McClt: store listing cut after %d items, fetched again\n", handed);
    int r = startListing(c, st);
    for (int i = 0; r >= 0 && i < handed; ++i) {
        if ((r = splitNext(c)) == 0)
            r = ERR_CONFLICT; // fewer items than were handed out
        else if (r > 0)
            addToDigest(&c->handed, c->item);
    }
    if (r > 0 && !sameDigest(c->handed, before)) r = ERR_CONFLICT;
    if (r == ERR_CONFLICT) {
        Stdout_printf("McClt: the store changed while its listing was cut; listing ended\n");
        return cut(c, endListing(c, r));
    }
    if (r < 0) return r; // the fetch or the split ended the listing with it
    c->count = handed;
    return 0;
}
} // namespace

McClt *McClt_new(Sock *sock, int mru, int mtu) {
    McClt *c = static_cast<McClt *>(calloc(1, sizeof(McClt)));
    if (!c) return nullptr;
    c->obx = ObxClt_new(sock, mru, mtu);
    c->dec = VpiStrmDec_new();
    c->win = AbsFileMem_new(nullptr, 0, 0, 0);
    c->item = MemBuf_new(1024, 0);
    c->var = McVar_std();
    if (c->item) MemBuf_ctrlDoubleExpand(c->item, 1);
    if (!c->obx || !c->dec || !c->win || !c->item) {
        McClt_delete(c);
        return nullptr;
    }
    return c;
}

void McClt_delete(McClt *clt) {
    if (!clt) return;
    if (clt->win) AbsFileMem_delete(clt->win);
    if (clt->item) MemBuf_delete(clt->item);
    VpiStrmDec_delete(clt->dec);
    ObxClt_delete(clt->obx);
    free(clt);
}

ObxClt *McClt_getObx(McClt *clt) { return clt ? clt->obx : nullptr; }

void McClt_setVariant(McClt *clt, const McVar *var) {
    if (clt) clt->var = var ? var : McVar_std();
}

const char *McClt_storeName(int s) { return store(s) ? store(s)->name : nullptr; }
const char *McClt_storeExt(int s) { return store(s) ? store(s)->ext : nullptr; }

int McClt_conn(McClt *clt) {
    if (!clt) return ERR_ARG;
    Stdout_printf("MC Clt conn beg...\n");
    SkBuf *hdrs = SkBuf_new(sizeof kTarget + 8);
    int r = hdrs && ObxHdr_add(hdrs, OBX_HI_TARGET, kTarget, sizeof kTarget - 1) == 0 ? 0 : ERR_NOMEM;
    if (r == 0) r = ObxClt_conn(clt->obx, 0, hdrs);
    SkBuf_delete(hdrs);
    interrupt(clt);
    Stdout_printf("MC Clt conn end (%s)\n", r < 0 ? "ERR" : "OK");
    return r;
}

int McClt_disc(McClt *clt) {
    if (!clt) return ERR_ARG;
    Stdout_printf("MC Clt disc beg...\n");
    interrupt(clt);
    int r = ObxClt_disc(clt->obx, nullptr);
    Stdout_printf("MC Clt disc end (%s)\n", r < 0 ? "ERR" : "OK");
    return r;
}

int McClt_open(McClt *clt, int linkShared) {
    if (!clt) return ERR_ARG;
    Sock *sock = ObxClt_getSock(clt->obx);
    if (!linkShared) {
        int r = sock->connect(sock, 0, 0, 0);
        if (r < 0) return r;
    }
    int r = McClt_conn(clt);
    if (r < 0) McClt_close(clt, linkShared);
    return r;
}

int McClt_close(McClt *clt, int linkShared) {
    if (!clt) return ERR_ARG;
    int r = ObxClt_isConnected(clt->obx) ? McClt_disc(clt) : 0;
    if (!linkShared) {
        Sock *sock = ObxClt_getSock(clt->obx);
        int s = sock->disconnect(sock);
        if (r >= 0) r = s;
    }
    return r;
}

int McClt_getBeg(McClt *clt, const char *name, int limit) {
    if (!clt || !name) return ERR_ARG;
    int r = startReq(clt, OBX_OP_GET, name, limit);
    if (r < 0) return r;
    if ((r = ObxClt_txReqEnd(clt->obx)) < 0) return fail(clt, r);
    return 0;
}

int McClt_getDecoded(McClt *clt, int s, const char *file, McCltDec dec, void *rec) {
    if (!clt || !file || !dec) return ERR_ARG;
    char name[MCCLT_SHORT_NAME + 1];
    int r = s == 0 ? compose(name, sizeof name, MCCLT_SHORT_NAME, "%s/%s", kTop, file)
            : store(s) ? compose(name, sizeof name, MCCLT_SHORT_NAME, "%s/%s/%s", kTop, store(s)->name, file)
                       : ERR_ARG;
    if (r < 0 || (r = McClt_getBeg(clt, name, MCCLT_SHORT_NAME)) < 0) return r;
    AbsFile *rd = ObxGetFile_new(clt->obx, 0);
    if (!rd) return fail(clt, ERR_NOMEM);
    r = dec(rec, rd);
    AbsFile_destroy(rd);
    return r < 0 ? fail(clt, r) : 0;
}

int McClt_getDevInfo(McClt *clt, McDevInfo *devInfo) {
    if (!devInfo) return ERR_ARG;
    return McClt_getDecoded(
        clt, 0, "devinfo.txt", [](void *rec, AbsFile *src) { return McDevInfo_dec(static_cast<McDevInfo *>(rec), src); },
        devInfo);
}

int McClt_read2(McClt *clt, int s, int *index, AbsFile *sink, int first) {
    if (!clt || !sink) return ERR_ARG;
    const Store *st = store(s);
    if (!st) return ERR_ARG;
    int r;
    if (first == 1) {
        if ((r = startListing(clt, st)) < 0) return r;
    } else if (!clt->listing && clt->broken) {
        if ((r = resumeListing(clt, st)) < 0) return r;
    }
    if (!clt->listing) return clt->failed;
    if ((r = splitNext(clt)) <= 0) return r;
    if (AbsFile_write(sink, MemBuf_buf(clt->item), MemBuf_len(clt->item)) != MemBuf_len(clt->item))
        return cut(clt, endListing(clt, ERR_FULL));
    addToDigest(&clt->handed, clt->item);
    if (index) *index = clt->count;
    clt->count++;
    return 1;
}

int McClt_clear2(McClt *clt, int s) {
    if (!clt) return ERR_ARG;
    const Store *st = store(s);
    if (!st) return ERR_ARG;
    char name[MCCLT_SHORT_NAME + 1];
    int r = compose(name, sizeof name, MCCLT_SHORT_NAME, "%s/%s.%s", kTop, st->name, st->ext);
    if (r < 0 || (r = startReq(clt, OBX_OP_PUT, name, MCCLT_SHORT_NAME)) < 0) return r;
    if ((r = ObxClt_txReqEnd(clt->obx)) < 0) return fail(clt, r);
    r = ObxClt_rxRspWhole(clt->obx);
    return r < 0 ? fail(clt, r) : 0;
}

int McClt_read3(McClt *clt, int s, int index, AbsFile *sink) {
    if (!clt || !sink) return ERR_ARG;
    const Store *st = store(s);
    if (!st || index < 0) return ERR_ARG;
    char name[MCCLT_GET_NAME + 1];
    int r = compose(name, sizeof name, MCCLT_GET_NAME, "%s/%s/%d.%s", kTop, st->name, index, st->ext);
    if (r < 0 || (r = getInto(clt, name, MCCLT_GET_NAME, sink, MCCLT_ITEM_MAX)) < 0) return r;
    return 1;
}

int McClt_write3(McClt *clt, int s, int index, AbsFile *src) {
    if (!clt) return ERR_ARG;
    const Store *st = store(s);
    if (!st || index < 0) return ERR_ARG;
    char name[MCCLT_SHORT_NAME + 1];
    int r = compose(name, sizeof name, MCCLT_SHORT_NAME, "%s/%s/%d.%s", kTop, st->name, index, st->ext);
    if (r < 0 || (r = startReq(clt, OBX_OP_PUT, name, MCCLT_SHORT_NAME)) < 0) return r;
    if (src && (r = sendBody(clt, src, 64)) < 0) return fail(clt, r);
    if ((r = ObxClt_txReqEnd(clt->obx)) < 0) return fail(clt, r);
    r = ObxClt_rxRspWhole(clt->obx);
    return r < 0 ? fail(clt, r) : 0;
}

int McClt_clear3(McClt *clt, int s, int index) { return McClt_write3(clt, s, index, nullptr); }

int McClt_read4(McClt *clt, int s, const char *luid, AbsFile *sink) {
    if (!clt || !sink) return ERR_ARG;
    const Store *st = store(s);
    if (!st || !safePart(luid, false)) return ERR_ARG;
    char name[MCCLT_GET_NAME + 1];
    int r = compose(name, sizeof name, MCCLT_GET_NAME, "%s/%s/luid/%s.%s", kTop, st->name, luid, st->ext);
    if (r < 0 || (r = getInto(clt, name, MCCLT_GET_NAME, sink, MCCLT_ITEM_MAX)) < 0) return r;
    return 1;
}

int McClt_insert4(McClt *clt, int s, AbsFile *src, StrBuf *luidOut, int *ccOut, StrBuf *tsOut) {
    if (!clt) return ERR_ARG;
    return put4(clt, s, "", 0, 0, src, luidOut, ccOut, tsOut);
}

int McClt_write4(McClt *clt, int s, const char *luid, int maxCc, AbsFile *src, int *ccOut, StrBuf *tsOut) {
    if (!clt || !safePart(luid, false)) return ERR_ARG;
    return put4(clt, s, luid, maxCc, 0, src, nullptr, ccOut, tsOut);
}

int McClt_clear4(McClt *clt, int s, const char *luid, int maxCc, int hardDelete, int *ccOut, StrBuf *tsOut) {
    if (!clt || !safePart(luid, false)) return ERR_ARG;
    return put4(clt, s, luid, maxCc, hardDelete, nullptr, nullptr, ccOut, tsOut);
}

int McClt_getChangeLog(McClt *clt, int s, const char *anchor, AbsFile *sink) {
    if (!clt || !sink) return ERR_ARG;
    const Store *st = store(s);
    if (!st || !safePart(anchor, false)) return ERR_ARG;
    char name[MCCLT_LOG_NAME];
    int r = compose(name, sizeof name, MCCLT_PUT4_NAME, "%s/%s/luid/%s.log", kTop, st->name, anchor);
    if (r < 0) return r;
    Sock *sock = ObxClt_getSock(clt->obx);
    int32_t old = 0;
    bool haveOld = sock->getOpt && Sock_getOptInt(sock, SOCKOPT_RXTIMEOUT, &old) >= 0;
    Stdout_printf("McClt[%d]: modify rx-timeout to %dms\n", 501, MCCLT_LOG_TIMEOUT);
    if (sock->setOpt) Sock_setOptInt(sock, SOCKOPT_RXTIMEOUT, MCCLT_LOG_TIMEOUT);
    r = getInto(clt, name, MCCLT_PUT4_NAME, sink, MCCLT_LOG_MAX);
    Stdout_printf("McClt[%d]: modify rx-timeout back to %dms\n", 502, old);
    if (haveOld && sock->setOpt) Sock_setOptInt(sock, SOCKOPT_RXTIMEOUT, old);
    return r;
}

int McClt_getCc(McClt *clt, int s, AbsFile *sink) {
    if (!clt || !sink) return ERR_ARG;
    const Store *st = store(s);
    if (!st) return ERR_ARG;
    char name[MCCLT_PUT4_NAME + 1];
    int r = compose(name, sizeof name, MCCLT_PUT4_NAME, "%s/%s/luid/cc.log", kTop, st->name);
    if (r < 0) return r;
    return getInto(clt, name, MCCLT_PUT4_NAME, sink, MCCLT_LOG_MAX);
}
