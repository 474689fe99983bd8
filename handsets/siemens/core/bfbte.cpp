// BfbTe: the Siemens binary framing link, a Sock over an AT terminal's link.
// Stands on AtTe, the lower Sock, CRC-16, MemBuf, the clock and the log.
#include "handsets/siemens/core/bfbte.h"

#include <string.h>

#include <new>
#include <vector>

#include "base/crc16.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"

namespace {

// Options of the lower link saved while the phone speaks BFB, in the order
// they are restored.
enum { SAVE_RAW, SAVE_RAWAUX, SAVE_BAUD, SAVE_1061, SAVE_COUNT };
const int kSavedOpt[SAVE_COUNT] = {SOCKOPT_RAW, SOCKOPT_RAWAUX, SOCKOPT_BAUD, 0x1061};

const int kFrmBuf = 3 + BFB_FRM_MAX;
const uint8_t kAckFrame[] = {BFB_FRM_BIN, 2, BFB_FRM_BIN ^ 2, 0x01, 0xFE};
const char kLeave[] = "AT^SBFB=0\r";
const int kModeWaitMs = 200;
const int kBfbBaud = 57600;

} // namespace

struct BfbTe {
    uint32_t magic;
    Sock sock;
    AtTe *atTe;
    Sock *lower;
    int32_t saved[SAVE_COUNT];
    int32_t haveSaved[SAVE_COUNT];
    int32_t started;
    uint8_t seq;
    AbsFile *rxBuf;
    int32_t retries;
    // Sequence number of the last block taken from the phone (-1: none since
    // the mode switch): a block sent again because our acknowledgement was
    // lost carries it again and must not reach the caller twice.
    int32_t lastRxSeq;
    // Blocks of the phone in a row whose check was wrong, none acknowledged.
    int32_t badInRow;
};

namespace {

BfbTe *self(Sock *s) { return s ? static_cast<BfbTe *>(s->impl) : nullptr; }

void saveOpt(BfbTe *te, int which) {
    int32_t v = 0;
    int r = Sock_getOptInt(te->lower, kSavedOpt[which], &v);
    te->haveSaved[which] = r >= 0;
    te->saved[which] = v;
}

void restoreOpts(BfbTe *te) {
    for (int i = 0; i < SAVE_COUNT; ++i)
        if (te->haveSaved[i]) {
            Sock_setOptInt(te->lower, kSavedOpt[i], te->saved[i]);
            te->haveSaved[i] = 0;
        }
}

int lowerRecv(BfbTe *te, uint8_t *buf, int n) {
    int r = Sock_recv(te->lower, buf, n);
    if (r < 1) Stdout_printf("BFB RX ERR (%d)\n", r);
    if (r == 0) return ERR_CLOSED;
    return r;
}

// One frame into frm (35 bytes): its whole length, or a receive error. Bytes
// that do not start a frame are passed over one at a time, so the reader finds
// the next frame start; a header announcing more than a frame carries is one
// of them.
int recvFrame(BfbTe *te, uint8_t *frm) {
    int have = 0;
    for (;;) {
        while (have < 3) {
            int r = lowerRecv(te, frm + have, 3 - have);
            if (r < 0) return r;
            have += r;
        }
        if ((uint8_t)(frm[0] ^ frm[1]) == frm[2] && frm[1] <= BFB_FRM_MAX) break;
        Stdout_printf("BFB HDR CHK error(%02x, %02x, %02x), try to recover...\n", frm[0], frm[1], frm[2]);
        memmove(frm, frm + 1, 2);
        have = 2;
    }
    int total = 3 + frm[1];
    while (have < total) {
        int r = lowerRecv(te, frm + have, total - have);
        if (r < 0) return r;
        have += r;
    }
    return total;
}

int sendFrames(BfbTe *te, int type, const uint8_t *data, int n) {
    uint8_t frm[kFrmBuf];
    int at = 0;
    do {
        int part = n - at > BFB_FRM_MAX ? BFB_FRM_MAX : n - at;
        frm[0] = (uint8_t)type;
        frm[1] = (uint8_t)part;
        frm[2] = (uint8_t)(type ^ part);
        memcpy(frm + 3, data + at, (size_t)part);
        int r = Sock_send(te->lower, frm, 3 + part);
        if (r < 0) return r;
        at += part;
    } while (at < n);
    return 0;
}

uint16_t blockCheck(const uint8_t *fromSeq, int n) { return (uint16_t)~Crc16_fcsBuf(CRC16_INITFCS, fromSeq, n); }

// Hands a block's data to recv after whatever it has not handed out yet.
int deliver(BfbTe *te, const uint8_t *data, int n) {
    AbsFile *rx = te->rxBuf;
    int pos = rx->tell(rx);
    if (pos >= MemBuf_len(rx)) {
        MemBuf_clear(rx);
        pos = 0;
    }
    rx->seek(rx, 0, ABSFILE_SEEK_END);
    int w = n > 0 ? rx->write(rx, data, n) : 0;
    rx->seek(rx, pos, ABSFILE_SEEK_SET);
    return w == n ? 0 : ERR_NOMEM;
}

int sockOpen(Sock *, void *) { return 0; }

int sockConnect(Sock *s, int, int, int) {
    BfbTe *te = self(s);
    // Serial links without this option answer -94; the mode switch goes on.
    saveOpt(te, SAVE_1061);
    Sock_setOptInt(te->lower, 0x1061, 1);
    int errNo = 0;
    int r = AtTe_setAny(te->atTe, "^SBFB=1", "^SBFB", &errNo);
    if (r < 0) {
        // Still in AT mode: the link stays as the caller had it.
        restoreOpts(te);
        return r;
    }
    AtTe_disable(te->atTe);
    saveOpt(te, SAVE_BAUD);
    Sock_setOptInt(te->lower, SOCKOPT_BAUD, kBfbBaud);
    saveOpt(te, SAVE_RAW);
    Sock_setOptInt(te->lower, SOCKOPT_RAW, 1);
    saveOpt(te, SAVE_RAWAUX);
    Sock_setOptInt(te->lower, SOCKOPT_RAWAUX, 0);
    te->lastRxSeq = -1;
    te->badInRow = 0;
    MemBuf_clear(te->rxBuf);
    QelVos_delay(kModeWaitMs);
    return 0;
}

int sockDisconnect(Sock *s) {
    BfbTe *te = self(s);
    uint8_t frm[3 + sizeof kLeave - 1];
    frm[0] = BFB_FRM_AT;
    frm[1] = (uint8_t)(sizeof kLeave - 1);
    frm[2] = (uint8_t)(frm[0] ^ frm[1]);
    memcpy(frm + 3, kLeave, sizeof kLeave - 1);
    uint8_t rsp[16];
    int have = 0;
    int r = Sock_send(te->lower, frm, (int)sizeof frm);
    while (r >= 0 && have < 9) {
        r = Sock_recv(te->lower, rsp + have, (int)sizeof rsp - have);
        if (r == 0) r = ERR_CLOSED;
        if (r > 0) have += r;
    }
    if (r >= 0) QelVos_delay(kModeWaitMs);
    // Whatever the phone answered, the AT terminal must work again: a terminal
    // left disabled refuses every command of every interface.
    restoreOpts(te);
    AtTe_enable(te->atTe);
    MemBuf_clear(te->rxBuf);
    if (r < 0) return NetUtil_isFaultErr(r) ? r : ERR_CLOSED;
    return strncasecmp((const char *)rsp + 3, "\r\nOK\r\n", 6) == 0 ? 0 : ERR_REFUSED;
}

enum { BAD_CHECK = 1 };
int recvBlock(BfbTe *te, std::vector<uint8_t> &blk, uint8_t *frm, bool have, int *bad);

// The phone sends a block it gets no acknowledgement for again, as we do, up
// to the same number of attempts: a block spoilt on the line is dropped
// unacknowledged and its next copy awaited. 0 while a copy may still come,
// -71 once the phone's last attempt was spoilt too.
int dropSpoilt(BfbTe *te, int seq) {
    if (++te->badInRow < te->retries) {
        Stdout_printf("BFB RX block %d checksum error, waiting for it again\n", seq);
        return 0;
    }
    te->badInRow = 0;
    Stdout_printf("Fault err: RX-bin-frm checksum error! disconnect...\n");
    return ERR_CLOSED;
}

// A receive that failed while the copy of a spoilt block was awaited: the
// spoilt block is the fault.
int missedCopy(BfbTe *te, int r) {
    if (!te->badInRow) return r;
    te->badInRow = 0;
    Stdout_printf("Fault err: RX-bin-frm checksum error, no good copy (%d)! disconnect...\n", r);
    return ERR_CLOSED;
}

bool startsBlock(const uint8_t *frm) {
    return frm[0] == BFB_FRM_BIN && frm[1] >= 5 && (frm[3] == BFB_BLK_FIRST || frm[3] == BFB_BLK_NEXT) &&
           (frm[3] & frm[4]) == 0;
}

// Takes the rest of a block whose first frame is in frm, acknowledges it and,
// unless it is a repeat, keeps its data for recv. 1 for a new block, 0 for a
// repeat or a spoilt block whose copy may still come, or an error.
int takeBlock(BfbTe *te, uint8_t *frm) {
    std::vector<uint8_t> blk;
    int bad = 0;
    int n = recvBlock(te, blk, frm, true, &bad);
    if (n < 0) return n;
    if (bad) return dropSpoilt(te, blk[2]);
    te->badInRow = 0;
    int r = Sock_send(te->lower, kAckFrame, (int)sizeof kAckFrame);
    if (r < 0) return r;
    if (te->lastRxSeq == blk[2]) {
        Stdout_printf("BFB RX block %d again, dropped\n", blk[2]);
        return 0;
    }
    te->lastRxSeq = blk[2];
    r = deliver(te, blk.data() + 5, n);
    return r < 0 ? r : 1;
}

int sockSend(Sock *s, const void *data, int len, int) {
    BfbTe *te = self(s);
    if (len < 0 || len > 0xFFFF || (len > 0 && !data)) return ERR_ARG;
    std::vector<uint8_t> blk((size_t)len + 7);
    if (!te->started) {
        te->started = 1;
        te->seq = 0;
        blk[0] = BFB_BLK_FIRST;
    } else {
        te->seq = (uint8_t)(te->seq + 1);
        blk[0] = BFB_BLK_NEXT;
    }
    blk[1] = (uint8_t)~blk[0];
    blk[2] = te->seq;
    blk[3] = (uint8_t)(len >> 8);
    blk[4] = (uint8_t)len;
    if (len) memcpy(blk.data() + 5, data, (size_t)len);
    uint16_t chk = blockCheck(blk.data() + 2, len + 3);
    blk[5 + len] = (uint8_t)chk;
    blk[6 + len] = (uint8_t)(chk >> 8);
    uint8_t frm[kFrmBuf];
    for (int attempt = 1; attempt <= te->retries; ++attempt) {
        if (attempt > 1) Stdout_printf("BFB send Retry %d...\n", attempt - 1);
        int r = sendFrames(te, BFB_FRM_BIN, blk.data(), (int)blk.size());
        if (r < 0) return r;
        r = recvFrame(te, frm);
        // The phone may send before our acknowledgement comes: its last block
        // again (our acknowledgement of it was lost), or its answer (the
        // acknowledgement of ours was lost, yet it took our block).
        while (r >= 0 && startsBlock(frm)) {
            r = takeBlock(te, frm);
            if (r == 1) {
                Stdout_printf("BFB ACK lost, the phone answered\n");
                return len;
            }
            if (r >= 0) r = recvFrame(te, frm);
        }
        if (r == ERR_TIMEOUT) continue;
        if (r < 0) return r;
        if (frm[0] == BFB_FRM_BIN && frm[1] >= 1 && frm[3] == 0x01) return len;
        Stdout_printf("Fault err: ACK frm is not valid (FCS error)!\n");
    }
    Stdout_printf("TX fail for %d retry, disconnect\n", te->retries);
    return ERR_TIMEOUT;
}

int copyOut(BfbTe *te, void *buf, int size) {
    int r = te->rxBuf->read(te->rxBuf, buf, size);
    return r < 0 ? 0 : r;
}

// One whole block into blk, starting with the frame in frm when have is set;
// its data length (*bad set when its check is wrong), or an error.
int recvBlock(BfbTe *te, std::vector<uint8_t> &blk, uint8_t *frm, bool have, int *bad) {
    blk.clear();
    *bad = 0;
    size_t need = 0;
    for (;; have = false) {
        int r = have ? 3 + frm[1] : recvFrame(te, frm);
        if (r < 0) return r;
        if (frm[0] != BFB_FRM_BIN) {
            Stdout_printf("RX none-bin-frame, discard!\n");
            continue;
        }
        int n = frm[1];
        if (blk.empty()) {
            if (n < 5) {
                Stdout_printf("Fault err: RX-frmae len invalid(1)! disconnect...\n");
                return ERR_CLOSED;
            }
            if (frm[3] & frm[4]) {
                Stdout_printf("Fault err: RX-frmae is not valid! disconnect...\n");
                return ERR_CLOSED;
            }
            need = 7 + ((size_t)frm[6] << 8 | frm[7]);
        }
        blk.insert(blk.end(), frm + 3, frm + 3 + n);
        if (blk.size() >= need) break;
    }
    if (blk.size() > need) {
        Stdout_printf("Fault err: RX-frmae len invalid(2)! disconnect...\n");
        return ERR_CLOSED;
    }
    int n = (int)need - 7;
    uint16_t chk = blockCheck(blk.data() + 2, n + 3);
    if (blk[5 + n] != (uint8_t)chk || blk[6 + n] != (uint8_t)(chk >> 8)) *bad = BAD_CHECK;
    return n;
}

int sockRecv(Sock *s, void *buf, int size, int) {
    BfbTe *te = self(s);
    if (size < 0 || (size > 0 && !buf)) return ERR_ARG;
    AbsFile *rx = te->rxBuf;
    if (rx->tell(rx) < MemBuf_len(rx)) return copyOut(te, buf, size);
    MemBuf_clear(rx);
    uint8_t frm[kFrmBuf];
    for (;;) {
        int r = recvFrame(te, frm);
        if (r < 0) return missedCopy(te, r);
        if (frm[0] != BFB_FRM_BIN) {
            Stdout_printf("RX none-bin-frame, discard!\n");
            continue;
        }
        r = takeBlock(te, frm);
        if (r < 0) {
            MemBuf_clear(rx);
            return r;
        }
        if (r == 1) return copyOut(te, buf, size);
    }
}

int sockOpt(Sock *, int, int, void *, int) { return ERR_NOTSUPP; }
int sockSetOpt(Sock *, int, int, const void *, int) { return ERR_NOTSUPP; }

void sockDelete(Sock *s) { BfbTe_delete(self(s)); }

} // namespace

BfbTe *BfbTe_new(AtTe *atTe) {
    if (!atTe) return nullptr;
    BfbTe *te = new (std::nothrow) BfbTe();
    if (!te) return nullptr;
    te->rxBuf = MemBuf_new(256, 0);
    if (!te->rxBuf) {
        delete te;
        return nullptr;
    }
    te->magic = BFB_MAGIC;
    te->atTe = atTe;
    te->lower = AtTe_getSock(atTe);
    te->retries = BFB_RETRIES;
    te->lastRxSeq = -1;
    Sock &k = te->sock;
    k.impl = te;
    qel_sockTrapReserved(k);
    k.del = sockDelete;
    k.open = sockOpen;
    k.connect = sockConnect;
    k.disconnect = sockDisconnect;
    k.send = sockSend;
    k.recv = sockRecv;
    k.getOpt = sockOpt;
    k.setOpt = sockSetOpt;
    return te;
}

Sock *BfbTe_toSock(BfbTe *te) { return te ? &te->sock : nullptr; }

void BfbTe_delete(BfbTe *te) {
    if (!te) return;
    MemBuf_delete(te->rxBuf);
    te->magic = 0;
    delete te;
}
