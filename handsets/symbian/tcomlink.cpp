// TcomLink: the Symbian agent's packet mode as a link socket: "+TCOM=1" switches
// the AT link to framed packets, OBEX travels in data frames. Stands on AtTe, SkBuf and the clock.
#include "handsets/symbian/tcomlink.h"

#include <stdlib.h>
#include <string.h>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "base/strutil.h"

namespace {
const char kLeave[] = "AT+TCOM=0\r";

TcomLink *self(Sock *s) { return static_cast<TcomLink *>(s->impl); }

int lowerSendAll(TcomLink *t, const uint8_t *p, int n) {
    // A frame cut by a short write would leave the agent out of step: the rest goes out at once.
    for (int off = 0; off < n;) {
        int r = t->lowerSock->send(t->lowerSock, p + off, n - off, 0);
        if (r == 0) return ERR_CLOSED;
        if (r < 0) return r;
        off += r;
    }
    return n;
}

int sendFrame(TcomLink *t, int type, const void *data, int n) {
    if (n < 0 || n > TCOM_PAYLOAD_MAX) return ERR_ARG;
    SkBuf_reset(t->txBuf);
    uint8_t *p = SkBuf_put(t->txBuf, TCOM_HDR + n);
    if (!p) return ERR_ARG;
    p[0] = static_cast<uint8_t>(type);
    p[1] = static_cast<uint8_t>((n + TCOM_HDR) >> 8);
    p[2] = static_cast<uint8_t>(n + TCOM_HDR);
    if (n) memcpy(p + TCOM_HDR, data, n);
    int r = lowerSendAll(t, p, TCOM_HDR + n);
    return r < 0 ? r : n;
}

int lowerRecvFull(TcomLink *t, uint8_t *buf, int n) {
    for (int got = 0; got < n;) {
        int r = t->lowerSock->recv(t->lowerSock, buf + got, n - got, 0);
        if (r <= 0) return r;
        got += r;
    }
    return n;
}

// One frame into rxBuf (header dropped): its payload length and type. Empty
// frames carry nothing and are passed over; a length below the header or past
// the buffer cannot be framed again (-92).
int recvFrame(TcomLink *t, int *type) {
    for (;;) {
        SkBuf_reset(t->rxBuf);
        uint8_t hdr[TCOM_HDR];
        int r = lowerRecvFull(t, hdr, TCOM_HDR);
        if (r <= 0) return r;
        int len = hdr[1] << 8 | hdr[2];
        if (len < TCOM_HDR || len > TCOM_BUF) {
            Stdout_printf("TcomLink: frame length %d refused\n", len);
            return ERR_FORMAT;
        }
        int n = len - TCOM_HDR;
        if (n == 0) continue;
        uint8_t *p = SkBuf_put(t->rxBuf, n);
        if (!p) return ERR_FORMAT;
        r = lowerRecvFull(t, p, n);
        if (r <= 0) {
            SkBuf_reset(t->rxBuf);
            return r;
        }
        if (type) *type = hdr[0];
        return n;
    }
}

// The two options that make the link carry raw bytes; `saved` tells which
// values were read and so may be put back.
struct RawOpt {
    int opt;
    int32_t value;
    int32_t TcomLink::*saved;
    uint8_t TcomLink::*have;
};
const RawOpt kRawOpts[] = {
    {SOCKOPT_RAW, 1, &TcomLink::savedBinary, &TcomLink::binarySaved},
    {SOCKOPT_RAWAUX, 0, &TcomLink::savedRawMode, &TcomLink::rawModeSaved},
};

void enterRaw(TcomLink *t) {
    for (const RawOpt &o : kRawOpts) {
        int32_t v = 0;
        t->*o.have = Sock_getOptInt(t->lowerSock, o.opt, &v) >= 0 ? 1 : 0;
        t->*o.saved = v;
        Sock_setOptInt(t->lowerSock, o.opt, o.value);
    }
}

void leaveRaw(TcomLink *t) {
    for (const RawOpt &o : kRawOpts)
        if (t->*o.have) Sock_setOptInt(t->lowerSock, o.opt, t->*o.saved);
}

int enterPacket(TcomLink *t) {
    AtTe_disable(t->atTe);
    enterRaw(t);
    SkBuf_reset(t->rxBuf);
    t->inPacket = 1;
    QelVos_delay(TCOM_SETTLE_MS);
    return 0;
}

int opConnect(Sock *s, int, int, int) {
    TcomLink *t = self(s);
    if (t->inPacket) return 0;
    int r = AtTe_sendCmd(t->atTe, "+TCOM=1");
    if (r < 0) return r;
    char line[64];
    int len = 0, isOk = 0, errNo = 0;
    r = AtTe_recvFrmLine(t->atTe, "+CME", line, sizeof line, &len, &isOk, &errNo);
    if (r < 0) return r;
    // Agents that answer a final OK in place of CONNECT are in packet mode all the same.
    if (r == 1) return isOk ? enterPacket(t) : ERR_REFUSED;
    if (StrUtil_stricmp(line, "CONNECT") == 0 || StrUtil_stricmp(line, "OK") == 0) return enterPacket(t);
    r = AtTe_recvRsp(t->atTe, "+CME", nullptr, 0, nullptr, &errNo);
    return r < 0 && r != ERR_REFUSED ? r : ERR_REFUSED;
}

int opDisconnect(Sock *s) {
    TcomLink *t = self(s);
    if (!t->inPacket) return 0;
    int r = sendFrame(t, TCOM_CONTROL, kLeave, sizeof kLeave - 1);
    if (r < 0) return r;
    int result;
    for (;;) {
        int type = 0;
        r = recvFrame(t, &type);
        if (r == 0) return ERR_CLOSED;
        if (r < 0) return r;
        // Only the agent's own answers count: OBEX bytes may hold any text.
        if (type != TCOM_CONTROL) continue;
        char text[TCOM_REPLY_SCAN + 1];
        int n = t->rxBuf->len < TCOM_REPLY_SCAN ? t->rxBuf->len : TCOM_REPLY_SCAN;
        memcpy(text, t->rxBuf->head, n);
        text[n] = 0;
        if (StrUtil_stristr(text, "OK")) {
            result = 0;
            break;
        }
        if (StrUtil_stristr(text, "ERROR")) {
            result = ERR_REFUSED;
            break;
        }
    }
    SkBuf_reset(t->rxBuf);
    leaveRaw(t);
    t->inPacket = 0;
    AtTe_enable(t->atTe);
    QelVos_delay(TCOM_SETTLE_MS);
    return result;
}

int opSend(Sock *s, const void *data, int len, int) { return sendFrame(self(s), TCOM_DATA, data, len); }

int opRecv(Sock *s, void *buf, int size, int) {
    TcomLink *t = self(s);
    if (size <= 0) return 0;
    if (t->rxBuf->len == 0) {
        int r = recvFrame(t, nullptr);
        if (r == 0) return ERR_CLOSED;
        if (r < 0) return r;
    }
    int n = t->rxBuf->len < size ? t->rxBuf->len : size;
    memcpy(buf, t->rxBuf->head, n);
    SkBuf_pull(t->rxBuf, n);
    return n;
}

int opOpen(Sock *, void *) { return 0; }

int opGetOpt(Sock *s, int level, int opt, void *val, int len) {
    Sock *l = self(s)->lowerSock;
    return l->getOpt(l, level, opt, val, len);
}

int opSetOpt(Sock *s, int level, int opt, const void *val, int len) {
    Sock *l = self(s)->lowerSock;
    return l->setOpt(l, level, opt, val, len);
}

void opDelete(Sock *s) {
    TcomLink *t = self(s);
    if (!t || t->magic != TCOM_MAGIC) return;
    SkBuf_delete(t->txBuf);
    SkBuf_delete(t->rxBuf);
    t->magic = 0;
    free(t);
}
} // namespace

Sock *TcomLink_new(AtTe *atTe) {
    if (!atTe) return nullptr;
    TcomLink *t = static_cast<TcomLink *>(calloc(1, sizeof(TcomLink)));
    if (!t) return nullptr;
    t->txBuf = SkBuf_new(TCOM_BUF);
    t->rxBuf = SkBuf_new(TCOM_BUF);
    if (!t->txBuf || !t->rxBuf) {
        SkBuf_delete(t->txBuf);
        SkBuf_delete(t->rxBuf);
        free(t);
        return nullptr;
    }
    t->magic = TCOM_MAGIC;
    t->own = 1;
    t->atTe = atTe;
    t->lowerSock = AtTe_getSock(atTe);
    Sock &k = t->sock;
    k.impl = t;
    qel_sockTrapReserved(k);
    k.rsv1 = nullptr; // the second slot stays empty
    k.del = opDelete;
    k.open = opOpen;
    k.connect = opConnect;
    k.disconnect = opDisconnect;
    k.send = opSend;
    k.recv = opRecv;
    k.getOpt = opGetOpt;
    k.setOpt = opSetOpt;
    return &t->sock;
}

TcomLink *TcomLink_of(Sock *s) {
    if (!s || s->del != opDelete) return nullptr;
    TcomLink *t = self(s);
    return t && t->magic == TCOM_MAGIC ? t : nullptr;
}
