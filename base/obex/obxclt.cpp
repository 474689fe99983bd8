// OBEX client: packets built in place in SkBuf buffers, one request at a time
// over the caller's link. Stands on Sock, SkBuf, MemBuf, MD5, the charset helpers and the log.
#include "base/obex/obxclt.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/csutil.h"
#include "base/stdout.h"
#include "platform/fdsend.h"

namespace {
// The phone-side agent seeds its digest the same way; it never goes to the log.
const char kChallengeSeed[] = "QEL/OBEX agent key 7f3a-29c1";

// How long a drain waits for bytes a failed exchange left on the link, and
// the quiet that ends stale bytes found waiting before a request.
constexpr int kDrainMs = 200;
constexpr int kQuietMs = 100;
// A line that never falls quiet (a phone that keeps sending stray bytes) is
// read no longer than this, and no more than the largest packet a phone may
// send: the request then goes out, and its answer tells whether the phone is
// still there.
constexpr uint32_t kDrainMaxMs = 1000;
constexpr int kDrainMaxBytes = 0x10000;

bool isBody(int hi) { return hi == OBX_HI_BODY || hi == OBX_HI_EOB; }

int mapRsp(int code) {
    switch (code) {
    case OBX_RSP_CONTINUE:
    case OBX_RSP_SUCCESS: return 0;
    case OBX_RSP_NOTFOUND: return ERR_NOTFOUND;
    case OBX_RSP_TIMEOUT: return ERR_TIMEOUT;
    case OBX_RSP_CONFLICT: return ERR_CONFLICT;
    case OBX_RSP_CHALLENGE: return ERR_CHALLENGE;
    case OBX_RSP_INTERNAL: return ERR_PEERFAIL;
    case OBX_RSP_DBFULL: return ERR_FULL;
    default: return ERR_REFUSED;
    }
}

int tailroom(const SkBuf *skb) { return static_cast<int>(skb->end - skb->tail); }

// A name for a Name header: UTF-8 into UCS-2 big-endian. A name the phone
// would see cut or with "?" in place of a character could address another
// file, so such names are refused rather than sent.
int nameToUcs2(const char *utf8, uint8_t *out, int maxUnits) {
    int units = CsUtil_utf8ToUcs2(utf8, out, maxUnits + 2);
    if (units > maxUnits) return ERR_ARG;
    char back[4 * OBXCLT_NAME_UNITS + 8];
    CsUtil_ucs2ToUtf8(out, units, back, sizeof back);
    if (strcmp(back, utf8) != 0) return ERR_ARG;
    return units * 2;
}

void dropBuffers(ObxClt *c) {
    SkBuf_delete(c->txPkt);
    SkBuf_delete(c->rxPkt);
    c->txPkt = c->rxPkt = nullptr;
    c->lastHdr = nullptr;
}

// The OBEX connection is gone on our side; with drain set, the peer may still
// send what it owed, and that must not be taken for a later answer.
void linkDown(ObxClt *c, bool drain) {
    dropBuffers(c);
    SkBuf_delete(c->connIdHdr);
    c->connIdHdr = nullptr;
    c->state = OBXCLT_IDLE;
    c->mtu = OBXCLT_MRU;
    if (drain) c->drain = 1;
}

// Before a request nothing of its answer can be on the line yet: bytes already
// waiting are left over from an earlier answer (a phone that repeats its final
// packet or sends one more after it, a packet longer than its length field)
// and, read as this answer, would hand out another object's bytes. They are
// read off without waiting when the link has nothing; after a link fault the
// peer's late answer is waited for a while. A line that stays busy is read
// for a bounded time only. 0, or the link fault found.
int drainLink(ObxClt *c) {
    int wait = c->drain ? kDrainMs : 0;
    c->drain = 0;
    const int32_t unknown = INT32_MIN;
    int32_t saved = unknown;
    int r = c->sock->getOpt && c->sock->setOpt ? Sock_getOptInt(c->sock, SOCKOPT_RXTIMEOUT, &saved) : ERR_NOTSUPP;
    bool haveOpt = saved != unknown && (r >= 0 || r == saved);
    // A link without a time-out of its own (BFB frames) would block here for
    // its whole receive time on every request.
    if (!haveOpt && wait == 0) return 0;
    if (haveOpt) Sock_setOptInt(c->sock, SOCKOPT_RXTIMEOUT, wait);
    uint8_t junk[256];
    int total = 0, n;
    const uint32_t start = QelVos_ticks();
    uint32_t spent = 0;
    while ((n = Sock_recv(c->sock, junk, sizeof junk)) > 0) {
        // The rest of what is coming in is waited for, so no tail of it is
        // left for the answer.
        if (total == 0 && wait == 0 && haveOpt) Sock_setOptInt(c->sock, SOCKOPT_RXTIMEOUT, kQuietMs);
        total += n;
        spent = QelVos_ticks() - start;
        if (spent >= kDrainMaxMs || total >= kDrainMaxBytes) break;
    }
    if (haveOpt) Sock_setOptInt(c->sock, SOCKOPT_RXTIMEOUT, saved);
    if (total) Stdout_printf("ObxClt: dropped %d stale bytes\n", total);
    if (n > 0) {
        Stdout_printf("ObxClt: line not quiet after %u ms, request sent anyway\n", (unsigned)spent);
        return 0;
    }
    if (n == 0) n = ERR_CLOSED;
    if (n == ERR_TIMEOUT || !NetUtil_isFaultErr(n)) return 0;
    linkDown(c, false);
    return n;
}

// A fresh request packet: code, room for the length, the fixed fields and the
// Connection Id header. -81 when the packet size cannot hold that much.
int startPkt(ObxClt *c, int code, const uint8_t *fixed, int nfixed, int size) {
    if (!c->txPkt || c->txPkt->size != size) {
        SkBuf_delete(c->txPkt);
        c->txPkt = SkBuf_new(size);
        if (!c->txPkt) return ERR_NOMEM;
    } else {
        SkBuf_reset(c->txPkt);
    }
    uint8_t *p = SkBuf_put(c->txPkt, 3 + nfixed);
    if (!p) return ERR_ARG;
    p[0] = static_cast<uint8_t>(code);
    if (nfixed) memcpy(p + 3, fixed, nfixed);
    if (c->connIdHdr) {
        uint8_t *q = SkBuf_put(c->txPkt, c->connIdHdr->len);
        if (!q) return ERR_ARG;
        memcpy(q, c->connIdHdr->head, c->connIdHdr->len);
    }
    c->opcode = static_cast<uint8_t>(code & ~OBX_FINAL);
    c->lastHdr = nullptr;
    return 0;
}

int appendList(SkBuf *pkt, const SkBuf *hdrs) {
    if (!hdrs || hdrs->len <= 0) return 0;
    uint8_t *p = SkBuf_put(pkt, hdrs->len);
    if (!p) return ERR_ARG;
    memcpy(p, hdrs->head, hdrs->len);
    return 0;
}

// ms the link says our last request still needs on the line; 0 when it has
// crossed or the link cannot tell.
int32_t crossingMs(ObxClt *c) {
    int32_t ms = 0;
    if (!c->sock->getOpt || Sock_getOptInt(c->sock, SOCKOPT_TXBUSY, &ms) < 0) return 0;
    return ms > 0 ? ms : 0;
}

// The first bytes of the answer to the request just sent. The phone cannot
// answer before it has the request (a 240-byte packet needs 8 s at 300
// bit/s): its silence counts from when the request has crossed the line, for
// the link's whole time-out, and the wait starts again while the link says
// our bytes are still on their way.
int recvAnswer(ObxClt *c, uint8_t *buf, int n) {
    int32_t timeout = 0;
    if (!c->sock->setOpt || Sock_getOptInt(c->sock, SOCKOPT_RXTIMEOUT, &timeout) < 0 || timeout <= 0)
        return Sock_recv(c->sock, buf, n);
    int32_t busy = crossingMs(c);
    if (busy <= 0) return Sock_recv(c->sock, buf, n);
    int r;
    do {
        Sock_setOptInt(c->sock, SOCKOPT_RXTIMEOUT, busy + timeout);
        r = Sock_recv(c->sock, buf, n);
        Sock_setOptInt(c->sock, SOCKOPT_RXTIMEOUT, timeout);
    } while (r == ERR_TIMEOUT && (busy = crossingMs(c)) > 0);
    return r;
}

// n bytes into buf; with answer, they begin the answer to the request just sent.
int recvFull(ObxClt *c, uint8_t *buf, int n, bool answer = false) {
    for (int got = 0; got < n;) {
        int r = answer && got == 0 ? recvAnswer(c, buf, n) : Sock_recv(c->sock, buf + got, n - got);
        if (r == 0) {
            linkDown(c, false);
            return ERR_CLOSED;
        }
        if (r < 0) {
            // The answer may still come; it belongs to this request, not the next.
            linkDown(c, true);
            return r;
        }
        got += r;
    }
    return 0;
}

// Sends txPkt (final or not) and reads the answer into rxPkt, without its
// three-byte head. 0 for Continue and Success, else the mapped error.
int exchange(ObxClt *c, bool final, bool isConnect = false) {
    if (c->reqPkts == 0) {
        int r = drainLink(c);
        if (r < 0) return r;
    }
    SkBuf *tx = c->txPkt;
    uint8_t *p = tx->head;
    p[0] = final ? (p[0] | OBX_FINAL) : (p[0] & ~OBX_FINAL);
    ObxBe_put16(static_cast<uint16_t>(tx->len), p + 1);
    for (int off = 0; off < tx->len;) {
        int r = Sock_send(c->sock, p + off, tx->len - off);
        if (r <= 0) {
            if (r == 0) r = ERR_CLOSED;
            if (r == ERR_CLOSED || r == ERR_NOLINK || NetUtil_isFaultErr(r)) linkDown(c, false);
            return r;
        }
        off += r;
    }
    c->pktCount++;
    c->reqPkts++;
    int code = p[0];
    int size = isConnect ? static_cast<int>(OBXCLT_MRU) : c->mtu;
    int r = startPkt(c, code & ~OBX_FINAL, nullptr, 0, size);
    if (r < 0) return r;
    if (!c->rxPkt || c->rxPkt->size != c->mru) {
        SkBuf_delete(c->rxPkt);
        c->rxPkt = SkBuf_new(c->mru);
        if (!c->rxPkt) return ERR_NOMEM;
    } else {
        SkBuf_reset(c->rxPkt);
    }
    uint8_t head[3];
    if ((r = recvFull(c, head, 3, true)) < 0) return r;
    int len = ObxBe_get16(head + 1);
    if (len < 3 || len - 3 > tailroom(c->rxPkt)) {
        Stdout_printf("ObxClt: fault err, len=%d, tailroom=%d\n", len, tailroom(c->rxPkt));
        Stdout_printf("ObxClt: mru=%d, mtu=%d\n", c->mru, c->mtu);
        Stdout_dump(head, 3);
        linkDown(c, true);
        return ERR_FORMAT;
    }
    if (len > 3 && (r = recvFull(c, SkBuf_put(c->rxPkt, len - 3), len - 3)) < 0) return r;
    c->rspCode = head[0] & ~OBX_FINAL;
    r = mapRsp(c->rspCode);
    if (r < 0 && c->state != OBXCLT_IDLE) c->state = OBXCLT_READY;
    return r;
}

int needReady(ObxClt *c) {
    if (c->state == OBXCLT_IDLE) return ERR_NOLINK;
    if (c->state != OBXCLT_READY) {
        Stdout_printf("Obx Status: %d\n", c->state);
        return ERR_NOTOPEN;
    }
    return 0;
}

int addWhole(ObxClt *c, int hi, const void *data, int len) {
    // A header no packet can hold is refused before anything goes out.
    int empty = 3 + (c->connIdHdr ? c->connIdHdr->len : 0);
    if (empty + ObxHdr_wireLen(hi, data ? len : 0) > c->txPkt->size) return ERR_ARG;
    uint8_t *at = c->txPkt->tail;
    if (ObxHdr_add(c->txPkt, hi, data, len) < 0) {
        int r = exchange(c, false);
        if (r < 0) return r;
        at = c->txPkt->tail;
        if (ObxHdr_add(c->txPkt, hi, data, len) < 0) return ERR_ARG;
    }
    c->lastHdr = at;
    return 0;
}

// The first packet of a new request: nothing of it has gone out, so its first
// exchange reads off what an earlier answer left on the line.
int startReq(ObxClt *c, int code, const uint8_t *fixed, int nfixed, int size) {
    c->reqPkts = 0;
    return startPkt(c, code, fixed, nfixed, size);
}

// A request that failed before its end goes away so the client stays usable.
int failReq(ObxClt *c, int r) {
    if (c->state == OBXCLT_BUILDING) ObxClt_settle(c);
    return r;
}

int connectOnce(ObxClt *c, int flags, SkBuf *hdrs) {
    dropBuffers(c);
    c->mtu = OBXCLT_MRU;
    uint8_t fixed[4] = {0x10, static_cast<uint8_t>(flags), 0, 0};
    ObxBe_put16(c->mru, fixed + 2);
    int r = startReq(c, OBX_OP_CONNECT, fixed, 4, OBXCLT_MRU);
    if (r < 0) return r;
    if (appendList(c->txPkt, hdrs) < 0) return ERR_ARG;
    return exchange(c, true, true);
}

// The agent's challenge: the Authenticate Response header holds tag 0, 16 bytes of nonce.
int challengeNonce(ObxClt *c, uint8_t nonce[16]) {
    uint8_t *d;
    int n;
    if (!c->rxPkt || ObxPkt_findHdr(c->rxPkt, c->rxPkt->len >= 4 ? 4 : 0, OBX_HI_AUTHRSP, &d, &n) != 1)
        return ERR_REFUSED;
    for (int i = 0; i + 2 <= n;) {
        int tag = d[i], tl = d[i + 1];
        if (i + 2 + tl > n) break;
        if (tag == 0 && tl == 16) {
            memcpy(nonce, d + i + 2, 16);
            return 0;
        }
        i += 2 + tl;
    }
    return ERR_REFUSED;
}
} // namespace

ObxClt *ObxClt_new(Sock *sock, int mru, int mtu) {
    ObxClt *c = static_cast<ObxClt *>(calloc(1, sizeof(ObxClt)));
    if (!c) return nullptr;
    c->sock = sock;
    c->mru = static_cast<uint16_t>(mru > 0 ? mru : OBXCLT_MRU);
    c->mtuCap = static_cast<uint16_t>(mtu > 0 ? mtu : OBXCLT_MTU_CAP);
    c->mtu = OBXCLT_MRU;
    Md5_init(&c->challengeCtx);
    Md5_update(&c->challengeCtx, kChallengeSeed, sizeof kChallengeSeed - 1);
    return c;
}

void ObxClt_delete(ObxClt *clt) {
    if (!clt) return;
    if (clt->state != OBXCLT_IDLE) ObxClt_disc(clt, nullptr);
    dropBuffers(clt);
    SkBuf_delete(clt->connIdHdr);
    if (clt->getStream) MemBuf_delete(clt->getStream);
    free(clt);
}

void ObxClt_challengeAnswer(ObxClt *clt, const uint8_t nonce[16], uint8_t answer[16]) {
    Md5 ctx = clt->challengeCtx;
    Md5_update(&ctx, nonce, 16);
    Md5_final(&ctx);
    memcpy(answer, ctx.digest, 16);
    memset(&ctx, 0, sizeof ctx);
}

int ObxClt_conn(ObxClt *clt, int flags, SkBuf *hdrs) { return ObxClt_connExt(clt, flags, hdrs, 1); }

int ObxClt_connExt(ObxClt *clt, int flags, SkBuf *hdrs, int keepConnId) {
    if (!clt) return ERR_ARG;
    if (clt->state != OBXCLT_IDLE) return 0;
    SkBuf_delete(clt->connIdHdr);
    clt->connIdHdr = nullptr;
    int r = connectOnce(clt, flags, hdrs);
    if (r == ERR_CHALLENGE) {
        uint8_t nonce[16], answer[18] = {0, 16};
        if ((r = challengeNonce(clt, nonce)) < 0) return r;
        ObxClt_challengeAnswer(clt, nonce, answer + 2);
        memset(nonce, 0, sizeof nonce);
        SkBuf *withAnswer = SkBuf_new((hdrs ? hdrs->len : 0) + 64);
        if (!withAnswer) return ERR_NOMEM;
        appendList(withAnswer, hdrs);
        ObxHdr_add(withAnswer, OBX_HI_AUTHRSP, answer, sizeof answer);
        r = connectOnce(clt, flags, withAnswer);
        SkBuf_delete(withAnswer);
    }
    if (r < 0) return r;
    SkBuf *rx = clt->rxPkt;
    if (rx->len < 4) return ERR_FORMAT;
    int peer = ObxBe_get16(rx->head + 2);
    SkBuf_pull(rx, 4);
    int mtu = peer < clt->mtuCap ? peer : clt->mtuCap;
    // Rounded to 16 as the phones expect, but never to nothing: a peer that
    // takes fewer than 16 bytes gets packets of exactly its size.
    clt->mtu = static_cast<uint16_t>(mtu >= 16 ? (mtu & ~15) : mtu);
    uint8_t *d;
    int n;
    if (keepConnId && ObxHdr_find(rx, OBX_HI_CONNID, &d, &n)) {
        clt->connIdHdr = SkBuf_new(5);
        uint32_t id = ObxBe_get32(d);
        ObxHdr_add(clt->connIdHdr, OBX_HI_CONNID, &id, 4);
    }
    dropBuffers(clt);
    clt->state = OBXCLT_READY;
    return 0;
}

int ObxClt_disc(ObxClt *clt, SkBuf *hdrs) {
    if (!clt) return ERR_ARG;
    if (clt->state == OBXCLT_IDLE) return ERR_NOLINK;
    int r = startReq(clt, OBX_OP_DISCONNECT, nullptr, 0, clt->mtu > 8 ? clt->mtu : static_cast<int>(OBXCLT_MRU));
    if (r >= 0) r = appendList(clt->txPkt, hdrs);
    if (r >= 0) r = exchange(clt, true);
    linkDown(clt, false);
    return r;
}

int ObxClt_setPath(ObxClt *clt, int flags, const char *name, SkBuf *hdrs) {
    if (!clt) return ERR_ARG;
    int r = needReady(clt);
    if (r < 0) return r;
    uint8_t ucs[2 * (OBXCLT_NAME_UNITS + 2)];
    int n = 0;
    if (name && (n = nameToUcs2(name, ucs, OBXCLT_NAME_UNITS)) < 0) return n;
    uint8_t fixed[2] = {static_cast<uint8_t>(flags), 0};
    if ((r = startReq(clt, OBX_OP_SETPATH, fixed, 2, clt->mtu)) < 0) return r;
    if (name && ObxHdr_add(clt->txPkt, OBX_HI_NAME, ucs, n) < 0) return ERR_ARG;
    if (appendList(clt->txPkt, hdrs) < 0) return ERR_ARG;
    r = exchange(clt, true);
    if (clt->state != OBXCLT_IDLE) clt->state = OBXCLT_READY;
    return r;
}

int ObxClt_txReqBeg(ObxClt *clt, int opcode) {
    if (!clt) return ERR_ARG;
    if (opcode != OBX_OP_PUT && opcode != OBX_OP_GET) return ERR_ARG;
    int r = needReady(clt);
    if (r < 0) return r;
    if ((r = startReq(clt, opcode, nullptr, 0, clt->mtu)) < 0) return r;
    clt->state = OBXCLT_BUILDING;
    clt->bodyStarted = clt->eobSent = 0;
    clt->rxEob = 0;
    clt->rxLength = -1;
    clt->rxBytes = 0;
    return 0;
}

int ObxClt_txReqHdr(ObxClt *clt, int hi, const void *data, int len) {
    if (!clt) return ERR_ARG;
    if (clt->state == OBXCLT_IDLE) return ERR_NOLINK;
    if (clt->state != OBXCLT_BUILDING) return ERR_NOTOPEN;
    if (!isBody(hi)) return addWhole(clt, hi, data, len);
    if (clt->eobSent) return ERR_NOTOPEN;
    const uint8_t *src = static_cast<const uint8_t *>(data);
    if (!src || len <= 0) {
        if (hi == OBX_HI_EOB && clt->bodyStarted && clt->lastHdr && isBody(clt->lastHdr[0])) {
            clt->lastHdr[0] = OBX_HI_EOB;
        } else {
            int r = addWhole(clt, hi, nullptr, 0);
            if (r < 0) return r;
            clt->bodyStarted = 1;
        }
        if (hi == OBX_HI_EOB) clt->eobSent = 1;
        return 0;
    }
    SkBuf *tx = clt->txPkt;
    // Small writes grow the Body already in the packet, so packets go out full.
    if (clt->lastHdr && isBody(clt->lastHdr[0])) {
        int hdrLen = ObxBe_get16(clt->lastHdr + 1);
        int n = tailroom(tx);
        if (n > len) n = len;
        if (n > 0xFFFF - hdrLen) n = 0xFFFF - hdrLen;
        if (n > 0) {
            memcpy(SkBuf_put(tx, n), src, n);
            ObxBe_put16(static_cast<uint16_t>(hdrLen + n), clt->lastHdr + 1);
            src += n, len -= n;
            if (len == 0 && hi == OBX_HI_EOB) {
                clt->lastHdr[0] = OBX_HI_EOB;
                clt->eobSent = 1;
            }
        }
    }
    while (len > 0) {
        // Fewer than four bytes free cannot carry a header with data: full.
        if (tailroom(clt->txPkt) < 4) {
            int r = exchange(clt, false);
            if (r < 0) return r;
            tx = clt->txPkt;
            continue;
        }
        int n = tailroom(tx) - 3;
        if (n > len) n = len;
        int id = n == len ? hi : OBX_HI_BODY;
        clt->lastHdr = tx->tail;
        ObxHdr_add(tx, id, src, n);
        clt->bodyStarted = 1;
        if (id == OBX_HI_EOB) clt->eobSent = 1;
        src += n, len -= n;
    }
    return 0;
}

int ObxClt_txReqEnd(ObxClt *clt) {
    if (!clt) return ERR_ARG;
    if (clt->state == OBXCLT_IDLE) return ERR_NOLINK;
    if (clt->state != OBXCLT_BUILDING) return ERR_NOTOPEN;
    if (clt->bodyStarted && !clt->eobSent) {
        int r = ObxClt_txReqHdr(clt, OBX_HI_EOB, nullptr, 0);
        if (r < 0) return r;
    }
    int r = exchange(clt, true);
    if (clt->state != OBXCLT_IDLE) clt->state = r < 0 ? OBXCLT_READY : OBXCLT_READING;
    return r;
}

// An answer that does not fit its request is no data: the request ends (the
// phone, when it still has more to send, is told to stop) and the client is
// ready for the next one.
int badAnswer(ObxClt *c, int err) {
    if (c->rspCode == OBX_RSP_CONTINUE) {
        ObxClt_abort(c);
    } else if (c->state != OBXCLT_IDLE) {
        dropBuffers(c);
        c->state = OBXCLT_READY;
    }
    return err;
}

int ObxClt_rxRspHdr(ObxClt *clt, int *hi, uint8_t **data, int *len) {
    if (!clt) return ERR_ARG;
    if (clt->state == OBXCLT_IDLE) return ERR_NOLINK;
    if (clt->state != OBXCLT_READING) return ERR_NOTOPEN;
    for (;;) {
        int code = clt->rspCode;
        if (code != OBX_RSP_SUCCESS && code != OBX_RSP_CONTINUE) {
            clt->state = OBXCLT_READY;
            return mapRsp(code);
        }
        if (clt->rxPkt->len > 0) {
            int h, n;
            uint8_t *d;
            if (!ObxHdr_pull(clt->rxPkt, &h, &d, &n)) {
                Stdout_printf("ObxClt: malformed header in response\n");
                return badAnswer(clt, ERR_CONVERT);
            }
            if (isBody(h)) {
                if (clt->rxEob) {
                    Stdout_printf("ObxClt: body data after End-of-Body in response\n");
                    return badAnswer(clt, ERR_CONVERT);
                }
                clt->rxEob = h == OBX_HI_EOB;
                clt->rxBytes += n;
            } else if (h == OBX_HI_LENGTH && n == 4) {
                clt->rxLength = ObxBe_get32(d);
            }
            if (hi) *hi = h;
            if (data) *data = d;
            if (len) *len = n;
            return 1;
        }
        if (code == OBX_RSP_SUCCESS) {
            if (clt->opcode == OBX_OP_GET && clt->rxLength >= 0 && clt->rxBytes != clt->rxLength) {
                Stdout_printf("ObxClt: object of %lld bytes where its Length said %lld\n",
                              static_cast<long long>(clt->rxBytes), static_cast<long long>(clt->rxLength));
                return badAnswer(clt, ERR_CONVERT);
            }
            dropBuffers(clt);
            clt->state = OBXCLT_READY;
            return 0;
        }
        int r = exchange(clt, true);
        if (r < 0) return r;
    }
}

int ObxClt_rxRspWhole(ObxClt *clt) {
    int r;
    while ((r = ObxClt_rxRspHdr(clt, nullptr, nullptr, nullptr)) > 0) {}
    return r;
}

int ObxClt_settle(ObxClt *clt) {
    if (!clt) return ERR_ARG;
    if (clt->state == OBXCLT_READING) {
        int r = ObxClt_rxRspWhole(clt);
        if (clt->state == OBXCLT_IDLE) return r;
        if (clt->state == OBXCLT_READY) return 0;
        // A header we cannot read: the rest of the response is given up.
    } else if (clt->state == OBXCLT_BUILDING && clt->reqPkts == 0) {
        clt->state = OBXCLT_READY;
        return 0;
    } else if (clt->state != OBXCLT_BUILDING) {
        return 0;
    }
    return ObxClt_abort(clt);
}

int ObxClt_abort(ObxClt *clt) {
    if (!clt) return ERR_ARG;
    if (clt->state == OBXCLT_IDLE || clt->state == OBXCLT_READY) return 0;
    if (clt->state == OBXCLT_BUILDING && clt->reqPkts == 0) {
        clt->state = OBXCLT_READY;
        return 0;
    }
    int r = startReq(clt, OBX_OP_ABORT, nullptr, 0, clt->mtu);
    if (r >= 0) r = exchange(clt, true);
    if (clt->state == OBXCLT_IDLE) return r;
    clt->state = OBXCLT_READY;
    return 0;
}

int ObxClt_getBeg(ObxClt *clt, const char *type, const char *name) {
    if (!clt) return ERR_ARG;
    uint8_t ucs[2 * (OBXCLT_NAME_UNITS + 2)];
    int n = 0;
    if (name && (n = nameToUcs2(name, ucs, OBXCLT_NAME_UNITS)) < 0) return n;
    if (clt->getStream)
        MemBuf_clear(clt->getStream);
    else if (!(clt->getStream = MemBuf_new(256, 0)))
        return ERR_NOMEM;
    int r = ObxClt_txReqBeg(clt, OBX_OP_GET);
    if (r < 0) return r;
    if (name && (r = ObxClt_txReqHdr(clt, OBX_HI_NAME, ucs, n)) < 0) return failReq(clt, r);
    if (type) {
        int tl = static_cast<int>(strlen(type)) + (clt->typeZero ? 1 : 0);
        if ((r = ObxClt_txReqHdr(clt, OBX_HI_TYPE, type, tl)) < 0) return failReq(clt, r);
    }
    return ObxClt_txReqEnd(clt);
}

int ObxClt_getData(ObxClt *clt, void *buf, int len) {
    if (!clt) return ERR_ARG;
    if (!clt->getStream) return ERR_NOTOPEN;
    int n = AbsFile_read(clt->getStream, buf, len);
    if (n > 0) return n;
    MemBuf_clear(clt->getStream);
    for (;;) {
        int hi, dl;
        uint8_t *d;
        int r = ObxClt_rxRspHdr(clt, &hi, &d, &dl);
        if (r <= 0) {
            MemBuf_delete(clt->getStream);
            clt->getStream = nullptr;
            return r;
        }
        if (isBody(hi) && dl > 0) {
            AbsFile_write(clt->getStream, d, dl);
            AbsFile_seek(clt->getStream, 0, ABSFILE_SEEK_SET);
            return AbsFile_read(clt->getStream, buf, len);
        }
    }
}

int ObxClt_putBeg(ObxClt *clt, int reserved, const char *name, int length) {
    if (!clt) return ERR_ARG;
    if (!name || !*name) return ERR_ARG;
    uint8_t ucs[2 * (OBXCLT_NAME_UNITS + 2)];
    int n = nameToUcs2(name, ucs, OBXCLT_NAME_UNITS);
    if (n < 0) return n;
    int r = ObxClt_txReqBeg(clt, OBX_OP_PUT);
    if (r < 0) return r;
    if ((r = ObxClt_txReqHdr(clt, OBX_HI_NAME, ucs, n)) < 0) return failReq(clt, r);
    if (length >= 0) {
        uint32_t v = static_cast<uint32_t>(length);
        if ((r = ObxClt_txReqHdr(clt, OBX_HI_LENGTH, &v, 4)) < 0) return failReq(clt, r);
    }
    return 0;
}

int ObxClt_putData(ObxClt *clt, const void *data, int len) {
    int r = ObxClt_txReqHdr(clt, OBX_HI_BODY, data, len);
    return r < 0 ? r : len;
}

int ObxClt_putEnd(ObxClt *clt) {
    int r = ObxClt_txReqEnd(clt);
    return r < 0 ? r : ObxClt_rxRspWhole(clt);
}

int ObxClt_get(ObxClt *clt, const char *type, const char *name, AbsFile *sink) {
    if (!clt) return ERR_ARG;
    Stdout_printf("get %s \n", name ? name : "default");
    int r = ObxClt_getBeg(clt, type, name);
    while (r >= 0) {
        int hi, n;
        uint8_t *d;
        if ((r = ObxClt_rxRspHdr(clt, &hi, &d, &n)) <= 0) break;
        if (isBody(hi) && n > 0 && AbsFile_write(sink, d, n) != n) {
            // The sink refused (full): the rest of the object is read off and dropped.
            ObxClt_settle(clt);
            return ERR_FULL;
        }
    }
    return r < 0 ? r : 0;
}

int ObxClt_put(ObxClt *clt, int reserved, const char *name, AbsFile *src) {
    if (!clt) return ERR_ARG;
    long len = src ? AbsFile_length(src) : 0;
    Stdout_printf("put %s (len=%ld)\n", name ? name : "", len);
    int r = ObxClt_putBeg(clt, reserved, name, src ? static_cast<int>(len) : -1);
    if (r < 0) return r;
    if (src) {
        uint8_t piece[64];
        for (int n; (n = AbsFile_read(src, piece, sizeof piece)) > 0;)
            if ((r = ObxClt_putData(clt, piece, n)) < 0) return failReq(clt, r);
    }
    return ObxClt_putEnd(clt);
}

int ObxClt_ctrlTypeZero(ObxClt *clt, int on) { return clt->typeZero = on == 1 ? 1 : 0; }
Sock *ObxClt_getSock(ObxClt *clt) { return clt ? clt->sock : nullptr; }
int ObxClt_isConnected(ObxClt *clt) { return clt && clt->state != OBXCLT_IDLE; }
int ObxClt_rspCode(ObxClt *clt) { return clt ? clt->rspCode : 0; }
