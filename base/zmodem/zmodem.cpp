// ZMODEM sender and receiver: hex, binary and binary-32 headers, escaped data
// subpackets, streaming with resumes. Stands on Sock, AbsFile, StrBuf, CRC-32, the clock and the log.
#include "base/zmodem/zmodem.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/crc32.h"
#include "platform/fdsend.h"

namespace {

constexpr uint8_t ZPAD = '*', ZDLE = 0x18, ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';
constexpr uint8_t XON = 0x11, XOFF = 0x13, DLE = 0x10;

enum FrameType {
    ZRQINIT = 0, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS,
    ZDATA, ZEOF, ZFERR, ZCRC, ZCHALLENGE, ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND, ZSTDERR
};
// Subpacket ends: frame ends here (E), goes on (G), goes on and wants an ACK
// (Q), ends and wants an ACK (W).
enum { ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k', ZRUB0 = 'l', ZRUB1 = 'm' };
// Header byte positions: flags count from the end, positions from the start.
enum { ZP0 = 0, ZP1 = 1, ZF1 = 2, ZF0 = 3 };
// Receiver capabilities (ZRINIT ZF0) and the sender's wishes (ZSINIT ZF0).
enum { CANFDX = 0x01, CANOVIO = 0x02, CANFC32 = 0x20, ESCCTL = 0x40, TESCCTL = 0x40 };
enum { ZCBIN = 1 };

// zdlRead marks a subpacket end this way so it cannot be taken for a byte.
constexpr int kFrameEnd = 0x100;
// Internal: the peer sent the cancel sequence (five CAN in a row) or ended the
// session; the receiver skipped the file.
constexpr int kCancelled = -10001;
constexpr int kSkipped = -10002;
// Internal: the sender goes back to the receiver's last request.
constexpr int kGoBack = -10003;
// Internal: the peer has said nothing valid for longer than a session allows
// (a link fault to the caller).
constexpr int kSilent = -10004;
// A header wait gives up on this much noise and counts a garbled frame.
constexpr long kGarbageMax = 1L << 20;
// How long the receiver waits for the sender's closing "OO".
constexpr int kOverOutMs = 1000;

std::atomic<int> g_rxTimeout{ZM_RXTIMEOUT_MS};

constexpr std::array<uint16_t, 256> makeCrc16Table() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; k++) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint16_t, 256> kCrc16 = makeCrc16Table();

inline uint16_t crc16Byte(uint16_t crc, uint8_t b) {
    return static_cast<uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ b) & 0xFF]);
}

// Headers only a receiver sends. One of them reaching our receiver (or one
// only a sender sends reaching our sender) is our own, echoed back by a line
// in command mode: it says nothing about the peer.
inline bool receiverSends(int type) {
    return type == ZRINIT || type == ZACK || type == ZNAK || type == ZRPOS || type == ZSKIP;
}
inline bool onlySenderSends(int type) {
    return type == ZRQINIT || type == ZSINIT || type == ZFILE || type == ZDATA || type == ZEOF || type == ZFREECNT ||
           type == ZCOMMAND;
}

inline bool isFlowByte(int c) { return c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80); }

void putPos(uint8_t hdr[4], long pos) {
    for (int i = 0; i < 4; i++) hdr[i] = static_cast<uint8_t>(pos >> (8 * i));
}
long getPos(const uint8_t hdr[4]) {
    return static_cast<long>(uint32_t(hdr[0]) | uint32_t(hdr[1]) << 8 | uint32_t(hdr[2]) << 16 |
                             uint32_t(hdr[3]) << 24);
}

// One session on one link: the byte reader, the escaping writer and the
// header and subpacket codecs both directions share.
class Session {
  public:
    explicit Session(Sock *sock) : sock_(sock) {
        int32_t old = 0;
        hadTimeout_ = sock_->getOpt(sock_, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, &old, 4) != ERR_NOTSUPP;
        oldTimeout_ = old;
        setTimeout(timeout_);
        wait_ = timeout_;
        buildEscapes(false);
    }
    ~Session() {
        if (hadTimeout_) setTimeout(oldTimeout_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void setTimeout(int ms) {
        Sock_setOptInt(sock_, SOCKOPT_RXTIMEOUT, ms);
        cur_ = ms;
    }
    int timeout() const { return timeout_; }
    // How long a read waits for the next bytes (the session's time-out unless set).
    void setWait(int ms) { wait_ = ms; }

    // From now on every read ends with kSilent once a request of ours has
    // gone unanswered for ms since it could reach the peer: a line that
    // carries bytes but never a valid header (our own echoed back) keeps the
    // reads' time-outs from ever firing. Time in which our bytes are still
    // crossing a slow line, or the peer has nothing to answer, does not count.
    void limitSilence(int ms) {
        silenceMs_ = ms;
        owed_.clear();
    }
    // The peer answered: the oldest request (the link may think our bytes
    // slower than they are) and every one it could have by now are answered.
    void heard() {
        uint32_t now = QelVos_ticks();
        if (!owed_.empty()) owed_.pop_front();
        while (!owed_.empty() && static_cast<int32_t>(owed_.front() - now) <= 0) owed_.pop_front();
    }
    bool silent() const {
        return silenceMs_ > 0 && !owed_.empty() &&
               static_cast<int32_t>(owed_.front() + static_cast<uint32_t>(silenceMs_) - QelVos_ticks()) <= 0;
    }
    // True while the link says what we wrote is still crossing the line.
    bool lineBusy() { return busyMs() > 0; }
    // ms the link says our bytes still need on the line (0 when it cannot tell).
    int busyMs() {
        int32_t ms = 0;
        return sock_->getOpt(sock_, SOCKOPT_LEVEL, SOCKOPT_TXBUSY, &ms, 4) >= 0 && ms > 0 ? ms : 0;
    }

    // ---- reading ----
    int getByte() {
        if (pos_ < len_) return in_[pos_++];
        int r = fill(wait_);
        if (r < 0) return r;
        return in_[pos_++];
    }
    void ungetByte() {
        if (pos_ > 0) pos_--;
    }

    // 1 when a header may be waiting (its first byte is next), 0 when nothing
    // but noise came within ms (0: what is there already), < 0 a link fault.
    // Noise does not end the wait: on a slow line the tail of the last
    // header (its CR, LF and XON) trickles in a byte at a time ahead of the
    // next one.
    int poll(int ms) {
        const uint32_t start = QelVos_ticks();
        for (bool first = true;; first = false) {
            while (pos_ < len_ && in_[pos_] != ZPAD && in_[pos_] != ZDLE) pos_++;
            if (pos_ < len_) return 1;
            int left = ms - static_cast<int>(QelVos_ticks() - start);
            if (!first && left <= 0) return 0;
            int r = fill(std::max(left, 0));
            if (r == ERR_TIMEOUT) return 0;
            if (r < 0) return r;
        }
    }

    // One data byte, a subpacket end (kFrameEnd | end), or < 0.
    int zdlRead() {
        for (;;) {
            int c = getByte();
            if (c < 0) return c;
            if (c == ZDLE) {
                int cans = 1;
                for (;;) {
                    c = getByte();
                    if (c < 0) return c;
                    if (c == ZDLE) {
                        if (++cans >= 5) return kCancelled;
                    } else if (!isFlowByte(c)) {
                        break;
                    }
                }
                switch (c) {
                case ZCRCE:
                case ZCRCG:
                case ZCRCQ:
                case ZCRCW: return kFrameEnd | c;
                case ZRUB0: return 0x7F;
                case ZRUB1: return 0xFF;
                default: break;
                }
                if ((c & 0x60) == 0x40) return c ^ 0x40;
                return ERR_CRC;
            }
            if (isFlowByte(c)) continue;
            return c;
        }
    }

    // A frame type (>= 0) with its four bytes, ERR_CRC for a garbled header,
    // kCancelled, or a link fault. lastWide tells whether it came as binary-32.
    int readHeader(uint8_t hdr[4]) {
        long garbage = 0;
        int cans = 0;
        for (;;) {
            int c = getByte();
            if (c < 0) return c;
            if (c == ZDLE) {
                if (++cans >= 5) return kCancelled;
                continue;
            }
            if (c != ZPAD) {
                cans = 0;
                if (++garbage > kGarbageMax) return ERR_CRC;
                continue;
            }
            cans = 0;
            do {
                c = getByte();
                if (++garbage > kGarbageMax) return ERR_CRC;
            } while (c == ZPAD);
            if (c < 0) return c;
            if (c != ZDLE) {
                ungetByte();
                continue;
            }
            cans = 1;
            c = getByte();
            if (c < 0) return c;
            switch (c) {
            case ZBIN: wide_ = false; return readBinHeader(hdr, false);
            case ZBIN32: wide_ = true; return readBinHeader(hdr, true);
            case ZHEX: wide_ = false; return readHexHeader(hdr);
            case ZDLE:
                if (++cans >= 5) return kCancelled;
                continue;
            default: ungetByte(); continue;
            }
        }
    }
    bool lastWide() const { return wide_; }

    // A subpacket into out: its end (ZCRCE..ZCRCW), ERR_CRC when garbled or too
    // long, kCancelled, or a link fault.
    int readData(std::vector<uint8_t> &out, bool wide) {
        out.clear();
        for (;;) {
            int c = zdlRead();
            if (c < 0) return c;
            if (c & kFrameEnd) {
                uint8_t end = static_cast<uint8_t>(c);
                uint8_t crc[4];
                for (int i = 0; i < (wide ? 4 : 2); i++) {
                    int b = zdlRead();
                    if (b < 0) return b;
                    if (b & kFrameEnd) return ERR_CRC;
                    crc[i] = static_cast<uint8_t>(b);
                }
                bool ok;
                if (wide) {
                    uint32_t want = Crc32_calc(Crc32_calc(0, out.data(), out.size()), &end, 1);
                    ok = want == (uint32_t(crc[0]) | uint32_t(crc[1]) << 8 | uint32_t(crc[2]) << 16 |
                                  uint32_t(crc[3]) << 24);
                } else {
                    uint16_t want = crc16Byte(Zm_crc16(0, out.data(), static_cast<int>(out.size())), end);
                    ok = want == (crc[0] << 8 | crc[1]);
                }
                return ok ? static_cast<int>(end) : static_cast<int>(ERR_CRC);
            }
            if (out.size() >= ZM_SUBPACKET_MAX) return ERR_CRC;
            out.push_back(static_cast<uint8_t>(c));
        }
    }

    // ---- writing ----
    // ZDLE itself, and what modems and Telenet take for flow control or
    // commands in either parity; ZDLE with bit 7 set is a plain byte to every
    // receiver (sz sends it as it is: one byte in 256 of random data).
    void buildEscapes(bool ctl) {
        for (int c = 0; c < 256; c++) {
            int low = c & 0x7F;
            esc_[c] = c == ZDLE || low == DLE || low == XON || low == XOFF || (ctl && (c & 0x60) == 0);
        }
    }
    void put(uint8_t c) {
        // Some links turn "@" CR into a command (a Telenet escape), so that CR goes escaped.
        if (esc_[c] || ((c & 0x7F) == '\r' && (last_ & 0x7F) == '@')) {
            out_.push_back(ZDLE);
            out_.push_back(c ^ 0x40);
        } else {
            out_.push_back(c);
        }
        last_ = c;
    }
    void putRaw(const void *data, size_t n) {
        const uint8_t *p = static_cast<const uint8_t *>(data);
        out_.insert(out_.end(), p, p + n);
        if (n) last_ = p[n - 1];
    }

    void hexHeader(int type, const uint8_t hdr[4]) {
        static const char digits[] = "0123456789abcdef";
        uint8_t raw[7] = {static_cast<uint8_t>(type), hdr[0], hdr[1], hdr[2], hdr[3]};
        uint16_t crc = Zm_crc16(0, raw, 5);
        raw[5] = static_cast<uint8_t>(crc >> 8);
        raw[6] = static_cast<uint8_t>(crc);
        const uint8_t lead[] = {ZPAD, ZPAD, ZDLE, ZHEX};
        putRaw(lead, sizeof lead);
        for (uint8_t b : raw) {
            out_.push_back(static_cast<uint8_t>(digits[b >> 4]));
            out_.push_back(static_cast<uint8_t>(digits[b & 15]));
        }
        // CR, LF with bit 7, and XON to wake a peer that saw XOFF on the line noise.
        const uint8_t tail[] = {'\r', 0x8A, XON};
        putRaw(tail, type == ZFIN || type == ZACK ? 2 : 3);
    }
    void binHeader(int type, const uint8_t hdr[4], bool wide) {
        const uint8_t lead[] = {ZPAD, ZDLE, wide ? ZBIN32 : ZBIN};
        putRaw(lead, sizeof lead);
        uint8_t raw[5] = {static_cast<uint8_t>(type), hdr[0], hdr[1], hdr[2], hdr[3]};
        for (uint8_t b : raw) put(b);
        putCrc(raw, 5, nullptr, wide);
    }
    void dataPacket(const uint8_t *data, size_t n, uint8_t end, bool wide) {
        for (size_t i = 0; i < n; i++) put(data[i]);
        out_.push_back(ZDLE);
        out_.push_back(end);
        last_ = end;
        putCrc(data, n, &end, wide);
        if (end == ZCRCW) out_.push_back(XON);
    }
    // Ten CAN, as sz sends: one of them spoilt on the line still leaves the
    // five in a row the peer takes for a cancel (of eight, the 4th or 5th
    // spoilt does not), then as many backspaces to clear a shell's line.
    void cancel() {
        static const uint8_t seq[] = {ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE,
                                      8,    8,    8,    8,    8,    8,    8,    8,    8,    8};
        // A line that took none of our last bytes takes none of these either.
        if (stuck_) {
            out_.clear();
            return;
        }
        out_.assign(seq, seq + sizeof seq);
        last_ = seq[sizeof seq - 1];
        write(timeout_);
    }
    // What is queued goes out; with asks it wants an answer (a header the
    // peer replies to, a subpacket that asks for an ACK). A line that takes
    // none of it for the session's time-out, past what it still has to send,
    // has failed (the link says so). While an answer is overdue, time the
    // line takes nothing in counts against the silence limit as time spent
    // waiting does: a receiver that stopped reading is as gone as one that
    // stopped talking.
    int flush(bool asks = true) {
        bool limited = false;
        int ms = withinSilence(timeout_, limited);
        if (ms < 0) {
            out_.clear();
            return ms;
        }
        int r = write(ms);
        if (r == 0 && asks) asked();
        return r == ERR_TIMEOUT && limited ? kSilent : r;
    }
    int sendHex(int type, long pos) {
        uint8_t hdr[4];
        putPos(hdr, pos);
        hexHeader(type, hdr);
        return flush();
    }
    int sendHexRaw(int type, const uint8_t hdr[4]) {
        hexHeader(type, hdr);
        return flush();
    }

  private:
    // ms, or what is left of the silence limit when that is less (limited
    // set then); kSilent once nothing is left.
    int withinSilence(int ms, bool &limited) const {
        limited = false;
        if (silenceMs_ <= 0 || owed_.empty()) return ms;
        int left = static_cast<int32_t>(owed_.front() + static_cast<uint32_t>(silenceMs_) - QelVos_ticks());
        if (left <= 0) return kSilent;
        if (left >= ms) return ms;
        limited = true;
        return left;
    }
    // The peer owes an answer to what just went out from the time it can
    // have it: once the bytes before it crossed the line.
    void asked() {
        if (silenceMs_ <= 0) return;
        uint32_t due = QelVos_ticks() + static_cast<uint32_t>(busyMs());
        if (!owed_.empty() && static_cast<int32_t>(due - owed_.back()) < 0) due = owed_.back();
        owed_.push_back(due);
    }
    // out_ through the link, which ends a write it can place no byte of
    // within ms: 0 or a link fault. out_ is empty after.
    int write(int ms) {
        if (ms != cur_) setTimeout(ms);
        int r = 0;
        for (size_t done = 0; done < out_.size(); done += static_cast<size_t>(r)) {
            r = sock_->send(sock_, out_.data() + done, static_cast<int>(out_.size() - done), 0);
            if (r == 0) r = ERR_CLOSED;
            if (r < 0) break;
        }
        out_.clear();
        stuck_ = r < 0;
        return r < 0 ? r : 0;
    }

    // The next bytes into the buffer within ms (never past the silence
    // limit): their count, or ERR_CLOSED, ERR_TIMEOUT, kSilent, a link fault.
    int fill(int ms) {
        bool limited = false;
        ms = withinSilence(ms, limited);
        if (ms < 0) return ms;
        if (ms != cur_) setTimeout(ms);
        int r = sock_->recv(sock_, in_, sizeof in_, 0);
        if (r == 0) return ERR_CLOSED;
        if (r == ERR_TIMEOUT && limited) return kSilent;
        if (r < 0) return r;
        len_ = r;
        pos_ = 0;
        return r;
    }

    int readBinHeader(uint8_t hdr[4], bool wide) {
        uint8_t raw[9];
        int n = 5 + (wide ? 4 : 2);
        for (int i = 0; i < n; i++) {
            int c = zdlRead();
            if (c == kCancelled || (c < 0 && c != ERR_CRC)) return c;
            if (c < 0 || (c & kFrameEnd)) return ERR_CRC;
            raw[i] = static_cast<uint8_t>(c);
        }
        bool ok;
        if (wide)
            ok = Crc32_calc(0, raw, 5) == (uint32_t(raw[5]) | uint32_t(raw[6]) << 8 | uint32_t(raw[7]) << 16 |
                                           uint32_t(raw[8]) << 24);
        else
            ok = Zm_crc16(0, raw, 5) == (raw[5] << 8 | raw[6]);
        if (!ok) return ERR_CRC;
        memcpy(hdr, raw + 1, 4);
        return raw[0];
    }
    int readHexHeader(uint8_t hdr[4]) {
        uint8_t raw[7];
        for (uint8_t &b : raw) {
            int v = 0;
            for (int k = 0; k < 2; k++) {
                int c = getByte();
                if (c < 0) return c;
                c &= 0x7F;
                int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                if (d < 0) {
                    ungetByte();
                    return ERR_CRC;
                }
                v = v << 4 | d;
            }
            b = static_cast<uint8_t>(v);
        }
        if (Zm_crc16(0, raw, 5) != (raw[5] << 8 | raw[6])) return ERR_CRC;
        // The CR LF after a hex header; a data subpacket may follow at once.
        // Only bytes already here are looked at: a line that echoes our own
        // headers sends the CR alone, and the wait would cost a time-out.
        if (pos_ < len_ && (in_[pos_] & 0x7F) == '\r') pos_++;
        if (pos_ < len_ && (in_[pos_] & 0x7F) == '\n') pos_++;
        memcpy(hdr, raw + 1, 4);
        return raw[0];
    }
    void putCrc(const uint8_t *data, size_t n, const uint8_t *end, bool wide) {
        if (wide) {
            uint32_t crc = Crc32_calc(0, data, n);
            if (end) crc = Crc32_calc(crc, end, 1);
            for (int i = 0; i < 4; i++) put(static_cast<uint8_t>(crc >> (8 * i)));
        } else {
            uint16_t crc = Zm_crc16(0, data, static_cast<int>(n));
            if (end) crc = crc16Byte(crc, *end);
            put(static_cast<uint8_t>(crc >> 8));
            put(static_cast<uint8_t>(crc));
        }
    }

    Sock *sock_;
    int timeout_ = g_rxTimeout.load();
    int cur_ = -1, wait_ = 0; // the link's receive time-out as set; a read's wait
    int silenceMs_ = 0;       // 0: reads wait on whatever comes
    std::deque<uint32_t> owed_; // when each unanswered request could reach the peer, oldest first
    bool hadTimeout_ = false;
    int32_t oldTimeout_ = 0;
    bool stuck_ = false; // the last write failed
    uint8_t in_[2048];
    int len_ = 0, pos_ = 0;
    bool wide_ = false;
    std::vector<uint8_t> out_;
    bool esc_[256];
    uint8_t last_ = 0;
};

// The result a failed session hands back; the peer is told with the cancel
// sequence unless it cancelled or ended the session itself.
int fail(Session &s, int err) {
    if (err == kCancelled) return ERR_REFUSED;
    s.cancel();
    return err == kSilent ? ERR_TIMEOUT : err;
}

// ---------------------------------------------------------------- receiver

class Receiver {
  public:
    Receiver(Session &s, StrBuf *name, AbsFile *sink) : s_(s), name_(name), sink_(sink) {}

    int run() {
        int r = sendInit();
        while (r == 0) {
            uint8_t hdr[4];
            int t = s_.readHeader(hdr);
            if (t == ERR_TIMEOUT)
                r = ++timeouts_ > ZM_RETRIES ? ERR_TIMEOUT : resendLast();
            else if (t == ERR_CRC)
                r = garbled();
            else if (t < 0)
                r = t;
            else if (!receiverSends(t)) {
                timeouts_ = 0;
                r = onHeader(t, hdr);
            }
        }
        return r == kDone ? 0 : fail(s_, r);
    }

  private:
    enum Phase { WaitFile, InFile, WaitFin };
    static constexpr int kDone = 1;

    int sendInit() {
        uint8_t hdr[4] = {0, 0, 0, CANFDX | CANOVIO | CANFC32};
        last_ = ZRINIT;
        return s_.sendHexRaw(ZRINIT, hdr);
    }
    // Asks the sender to go on from offset_; what arrives before its ZDATA
    // there is stale.
    int sendPos() {
        last_ = ZRPOS;
        synced_ = false;
        return s_.sendHex(ZRPOS, offset_);
    }
    int resendLast() { return last_ == ZRPOS ? sendPos() : sendInit(); }

    // A garbled frame: ask again from where we are, within the retries.
    int garbled() {
        if (++crcErrors_ > ZM_CRC_RETRIES) return ERR_CRC;
        return phase_ == InFile ? sendPos() : s_.sendHex(ZNAK, 0);
    }

    // 0 to go on, kDone when the session ended well, < 0 when it failed.
    int onHeader(int type, const uint8_t hdr[4]) {
        switch (type) {
        case ZRQINIT: return phase_ == InFile ? sendPos() : sendInit();
        case ZSINIT: {
            // The sender's attention string is of no use here; its wish for
            // escaped controls concerns only our hex headers, which every peer reads.
            int end = s_.readData(buf_, s_.lastWide());
            if (end == ERR_CRC) return garbled();
            return end < 0 ? end : s_.sendHex(ZACK, 1);
        }
        case ZFILE: return onFile();
        case ZDATA: return onData(hdr);
        case ZEOF:
            // Our ZRINIT after the file was lost: the sender says it again.
            if (phase_ == WaitFin) return sendInit();
            if (phase_ != InFile) return 0;
            if (getPos(hdr) != offset_) return misplaced(ZEOF, getPos(hdr));
            phase_ = WaitFin;
            return sendInit();
        case ZFIN: return onFin();
        case ZCHALLENGE: return s_.sendHexRaw(ZACK, hdr);
        case ZFREECNT: return s_.sendHex(ZACK, ZM_FILE_MAX);
        case ZCAN:
        case ZABORT:
        case ZFERR: return kCancelled;
        case ZCOMMAND: return ERR_REFUSED; // a phone never runs commands on this side
        default: return 0;
        }
    }

    int onFile() {
        int end = s_.readData(buf_, s_.lastWide());
        if (end < 0 && end != ERR_CRC) return end;
        // The offer again: our ZRPOS was lost.
        if (phase_ == InFile) return sendPos();
        // One file a session: a later one is skipped.
        if (phase_ == WaitFin) return s_.sendHex(ZSKIP, 0);
        if (end == ERR_CRC) return garbled();
        if (end < 0) return end;
        size_t nameLen = 0;
        while (nameLen < buf_.size() && buf_[nameLen]) nameLen++;
        std::string name(reinterpret_cast<const char *>(buf_.data()), std::min<size_t>(nameLen, ZM_NAME_MAX));
        long declared = -1;
        if (nameLen + 1 < buf_.size()) {
            std::string rest(reinterpret_cast<const char *>(buf_.data()) + nameLen + 1, buf_.size() - nameLen - 1);
            char *endp = nullptr;
            long long v = strtoll(rest.c_str(), &endp, 10);
            if (endp != rest.c_str() && v >= 0) declared = v > ZM_FILE_MAX ? ZM_FILE_MAX + 1L : static_cast<long>(v);
        }
        Stdout_printf("zmodem: receiving \"%s\", %ld bytes\n", name.c_str(), declared);
        if (declared > ZM_FILE_MAX) return ERR_FULL;
        if (name_) {
            StrBuf_clear(name_);
            StrBuf_appendBuf(name_, name.data(), static_cast<int>(name.size()));
        }
        phase_ = InFile;
        offset_ = 0;
        anchor_ = 0;
        sinkBase_ = AbsFile_tell(sink_);
        if (sinkBase_ < 0) return ERR_FILE;
        return sendPos();
    }

    int onData(const uint8_t hdr[4]) {
        if (phase_ != InFile) return phase_ == WaitFin ? sendInit() : s_.sendHex(ZNAK, 0);
        if (getPos(hdr) != offset_) return misplaced(ZDATA, getPos(hdr));
        // The sender's count agrees with ours: every byte before offset_ is in place.
        anchor_ = offset_;
        synced_ = true;
        staleEof_ = false;
        bool wide = s_.lastWide();
        for (;;) {
            int end = s_.readData(buf_, wide);
            if (end == ERR_TIMEOUT) return ++timeouts_ > ZM_RETRIES ? ERR_TIMEOUT : sendPos();
            if (end == ERR_CRC) return garbled();
            if (end < 0) return end;
            long n = static_cast<long>(buf_.size());
            if (offset_ + n > ZM_FILE_MAX) return ERR_FULL;
            if (n && AbsFile_write(sink_, buf_.data(), static_cast<int>(n)) != n) return ERR_FULL;
            offset_ += n;
            crcErrors_ = 0;
            timeouts_ = 0;
            if (end == ZCRCG) continue;
            if (end == ZCRCE) return 0; // a header comes next
            int r = s_.sendHex(ZACK, offset_);
            if (r < 0 || end == ZCRCW) return r;
        }
    }

    // A header whose position is not ours. Ahead of us while the data flowed
    // means a whole subpacket vanished on the line (its neighbours' CRCs are
    // fine, and subpackets carry no position): everything since the last
    // header that agreed is misplaced, so that is where the file goes on.
    // Behind us while it flowed: the sender went back for a request of ours
    // it saw twice; bring it here. While we wait for the sender to come back
    // to us, a ZDATA from elsewhere is what it sent before it heard us, and a
    // ZEOF says it heard nothing: ask again.
    int misplaced(int type, long pos) {
        if (synced_ && pos > offset_) {
            Stdout_printf("zmodem: sender at %ld, receiver at %ld: again from %ld\n", pos, offset_, anchor_);
            if (AbsFile_seek(sink_, static_cast<int>(sinkBase_ + anchor_), ABSFILE_SEEK_SET) < 0) return ERR_FILE;
            offset_ = anchor_;
            return garbled();
        }
        if (synced_) return sendPos();
        if (type != ZEOF) return 0;
        // The first ZEOF ends the frame the sender streamed before our request
        // reached it: ask again (ours may have been lost) without counting it
        // garbled, as it is not. Another before the sender comes back is.
        if (!staleEof_) {
            staleEof_ = true;
            return sendPos();
        }
        return garbled();
    }

    int onFin() {
        int r = s_.sendHex(ZFIN, 0);
        if (r < 0) return r;
        // The sender's "OO" closes the session; it need not come.
        s_.setWait(kOverOutMs);
        for (int i = 0; i < 2; i++) {
            int c = s_.getByte();
            if (c != 'O') {
                if (c >= 0) s_.ungetByte();
                break;
            }
        }
        // A sender that ends the session without a file gave nothing to keep.
        return phase_ == WaitFin ? kDone : kCancelled;
    }

    Session &s_;
    StrBuf *name_;
    AbsFile *sink_;
    Phase phase_ = WaitFile;
    int last_ = ZRINIT;
    long offset_ = 0;
    long anchor_ = 0;    // the last offset a sender's header confirmed
    long sinkBase_ = 0;  // where the file starts in sink_
    bool synced_ = false; // data flows from a header that matched offset_
    bool staleEof_ = false; // a ZEOF came since the sender last came back to offset_
    int timeouts_ = 0, crcErrors_ = 0;
    std::vector<uint8_t> buf_;
};

// ---------------------------------------------------------------- sender

class Sender {
  public:
    Sender(Session &s, const std::string &name, AbsFile *src, long start, long length)
        : s_(s), name_(name), src_(src), start_(start), length_(length) {
        // Each step gives up after this many time-outs without an answer; a
        // line that only ever brings back our own bytes gets no longer than
        // that in all, however much we still have to send.
        s_.limitSilence((ZM_RETRIES + 1) * s_.timeout());
    }

    int run() {
        int r = handshake();
        if (r == 0) r = offerFile();
        if (r == 0) r = transfer();
        if (r == 0) return finish();
        if (r == kSkipped) {
            // The receiver refused the file but stays in the session: close it properly.
            r = finish();
            return r < 0 ? r : ERR_REFUSED;
        }
        return fail(s_, r);
    }

  private:
    // The receiver's next header. A time-out resends what resend() sends;
    // time-outs and whatever the caller finds no answer in count against
    // tries, the caller's count for its whole step, which only that step's
    // progress starts again. ZCHALLENGE is answered on the way; ZCAN, ZABORT
    // and the cancel sequence end the wait. Headers only a sender sends are
    // our own, echoed: no answer at all.
    template <typename Resend> int await(uint8_t hdr[4], int &tries, int retries, Resend resend) {
        for (;;) {
            int t = s_.readHeader(hdr);
            if (t != ZRINIT) heldBack_ = false;
            // What we sent last is still crossing a slow line: the receiver
            // cannot have answered it yet.
            if (t == ERR_TIMEOUT && s_.lineBusy()) continue;
            if (t == ERR_TIMEOUT) {
                int r = miss(tries, retries);
                if (r < 0 || (r = resend()) < 0) return r;
                continue;
            }
            if (t == ERR_CRC) {
                if (++garbled_ > ZM_CRC_RETRIES) return ERR_CRC;
                continue;
            }
            if (t == kCancelled) return kCancelled;
            if (t < 0) return t;
            if (onlySenderSends(t)) continue;
            heard();
            if (t == ZCHALLENGE) {
                int r = miss(tries, retries);
                if (r < 0 || (r = s_.sendHexRaw(ZACK, hdr)) < 0) return r;
                continue;
            }
            if (t == ZCAN || t == ZABORT || t == ZFERR) return kCancelled;
            return t;
        }
    }
    // A ZRINIT asks for what we sent last, unless it only crossed it: then
    // the answer to it follows right behind (and sending it twice would make
    // some receivers drop what comes after, as rz does after ZFIN). Another
    // ZRINIT right behind is no answer: the receiver asked again at its own
    // time-out, which may be as short as our wait, or shorter.
    template <typename Resend> int unlessCrossed(Resend resend) {
        if (!heldBack_) {
            // The answer cannot start back before what we sent last crossed the line.
            int r = s_.poll(std::min(kCrossMs, s_.timeout()) + s_.busyMs());
            if (r < 0) return r;
            heldBack_ = r > 0;
            if (heldBack_) return 0;
        }
        heldBack_ = false;
        return resend();
    }
    // A header that does not move the step on: ERR_TIMEOUT once the step has
    // had its tries.
    static int miss(int &tries, int retries) { return ++tries > retries ? ERR_TIMEOUT : 0; }

    int handshake() {
        auto init = [this] { return s_.sendHex(ZRQINIT, 0); };
        int r = init();
        if (r < 0) return r;
        int tries = 0;
        for (;;) {
            uint8_t hdr[4];
            int t = await(hdr, tries, ZM_RETRIES, init);
            if (t < 0) return t;
            if (t == ZRINIT) {
                wide_ = (hdr[ZF0] & CANFC32) != 0;
                if (hdr[ZF0] & ESCCTL) s_.buildEscapes(true);
                window_ = hdr[ZP0] | hdr[ZP1] << 8;
                // A receiver that cannot read while it writes its file wants a stop per subpacket.
                if (!window_ && !(hdr[ZF0] & CANOVIO)) window_ = ZM_SUBPACKET;
                return 0;
            }
            if ((r = miss(tries, ZM_RETRIES)) < 0) return r;
            if (t == ZNAK && (r = init()) < 0) return r;
        }
    }

    int sendFileHeader() {
        uint8_t hdr[4] = {0, 0, 0, ZCBIN};
        s_.binHeader(ZFILE, hdr, wide_);
        std::string info = name_;
        info.push_back('\0');
        char tail[64];
        int n = snprintf(tail, sizeof tail, "%ld 0 0 0 1 %ld", length_, length_);
        info.append(tail, static_cast<size_t>(n));
        info.push_back('\0');
        s_.dataPacket(reinterpret_cast<const uint8_t *>(info.data()), info.size(), ZCRCW, wide_);
        return s_.flush();
    }

    int offerFile() {
        int offers = 0;
        auto offer = [this, &offers] {
            offers++;
            return sendFileHeader();
        };
        int r = offer();
        if (r < 0) return r;
        int tries = 0;
        for (;;) {
            uint8_t hdr[4];
            int t = await(hdr, tries, ZM_RETRIES, offer);
            if (t < 0) return t;
            if (t == ZRPOS) {
                repeatedOffers_ = offers - 1;
                return seekTo(getPos(hdr));
            }
            if (t == ZSKIP) return kSkipped;
            if ((r = miss(tries, ZM_RETRIES)) < 0) return r;
            switch (t) {
            case ZRINIT:
                // The receiver still waits for a file: the offer was lost.
                if ((r = unlessCrossed(offer)) < 0) return r;
                break;
            case ZNAK:
                if ((r = offer()) < 0) return r;
                break;
            case ZCRC: {
                uint8_t crc[4];
                putPos(crc, static_cast<long>(fileCrc()));
                if ((r = s_.sendHexRaw(ZCRC, crc)) < 0) return r;
                break;
            }
            default: break;
            }
        }
    }

    uint32_t fileCrc() {
        uint32_t crc = 0;
        uint8_t chunk[ZM_SUBPACKET];
        AbsFile_seek(src_, static_cast<int>(start_), ABSFILE_SEEK_SET);
        for (long done = 0; done < length_;) {
            int want = static_cast<int>(std::min<long>(length_ - done, ZM_SUBPACKET));
            int n = AbsFile_read(src_, chunk, want);
            if (n <= 0) break;
            crc = Crc32_calc(crc, chunk, static_cast<size_t>(n));
            done += n;
        }
        return crc;
    }

    // The receiver wants the file from pos. The same position asked for in a
    // row means the line spoils what follows it: past a few, smaller
    // subpackets get through more often; past kRepeatsMax the line is given
    // up. A receiver asking for a position we cannot serve has lost the file.
    int seekTo(long pos) {
        if (pos < 0 || pos > length_) return ERR_REFUSED;
        if (pos == lastRpos_) {
            if (++repeats_ > kRepeatsMax) return ERR_CRC;
            if (repeats_ > kRepeatsBeforeShrink && block_ > kBlockMin) block_ /= 2;
        } else {
            repeats_ = 0;
        }
        lastRpos_ = pos;
        acked_ = pos;
        growAt_ = pos + kGoodToGrow * block_;
        wentBack_ = false;
        pos_ = pos;
        if (AbsFile_seek(src_, static_cast<int>(start_ + pos), ABSFILE_SEEK_SET) < 0) return ERR_FILE;
        return 0;
    }
    // The receiver answers each offer, one we made again too (the first one
    // had crossed a ZRINIT of the receiver's own): that answer asks for where
    // the receiver is, which the stream already brings, and restarting there
    // would send the file twice on a line that holds many KiB in flight.
    // One such answer is taken for each offer repeated; a receiver whose
    // request it truly was asks again at its time-out.
    bool answersRepeatedOffer(long pos) {
        if (repeatedOffers_ <= 0 || pos < lastRpos_ || pos > pos_) return false;
        repeatedOffers_--;
        return true;
    }
    // The receiver confirmed pos: the spot that failed lies behind it. True
    // when that is further than it confirmed before.
    bool movedOn(long pos) {
        if (pos > lastRpos_) repeats_ = 0;
        if (pos <= acked_) return false;
        acked_ = pos;
        // A line that has calmed down takes whole subpackets again, once the
        // receiver confirms a few of the smaller ones. Counting what merely
        // went out would grow them back while the receiver's word that they
        // failed too was still on its way (a loaded machine or a buffered
        // line holds many of them in flight).
        if (block_ < ZM_SUBPACKET && pos >= growAt_) {
            block_ *= 2;
            growAt_ = pos + kGoodToGrow * block_;
        }
        return true;
    }
    // A valid header from the receiver: it is there to hear us.
    void heard() {
        garbled_ = 0;
        wentBack_ = false;
        s_.heard();
    }

    // Streams from pos_ to the end; a ZRPOS on the back channel restarts the
    // frame there. 0 when the receiver confirmed the file.
    int transfer() {
        for (;;) {
            int r = streamFrame();
            if (r < 0) return r;
            if (r == 1) continue; // repositioned
            auto eof = [this] {
                uint8_t hdr[4];
                putPos(hdr, length_);
                s_.binHeader(ZEOF, hdr, wide_);
                return s_.flush();
            };
            r = eof();
            if (r < 0) return r;
            int tries = 0;
            // A second wait in silence goes back to where the receiver last
            // asked, once until the receiver speaks again: a receiver that
            // missed the header of the frame it asked for ignores an end that
            // is not at its own position (rz does) and asks again only after
            // a time-out of its own without a byte, which our repeats of the
            // end would keep from coming. One that confirmed data past its
            // request has that frame: it is only slow to take in the rest (a
            // slow line whose far end stopped now and then), and the file is
            // not sent again.
            auto again = [&] { return tries == 1 || wentBack_ || acked_ > lastRpos_ ? eof() : kGoBack; };
            for (;;) {
                uint8_t hdr[4];
                int t = await(hdr, tries, ZM_RETRIES, again);
                if (t == kGoBack) {
                    wentBack_ = true;
                    pos_ = lastRpos_;
                    if (AbsFile_seek(src_, static_cast<int>(start_ + pos_), ABSFILE_SEEK_SET) < 0) return ERR_FILE;
                    break;
                }
                if (t < 0) return t;
                if (t == ZRINIT) return 0;
                if (t == ZSKIP) return kSkipped;
                if (t == ZRPOS && answersRepeatedOffer(getPos(hdr))) continue;
                if (t == ZRPOS) {
                    r = seekTo(getPos(hdr));
                    if (r < 0) return r;
                    break;
                }
                // The answers to our requests for an ACK trail the data on a
                // slow line: the receiver is still taking it in.
                if (t == ZACK && movedOn(getPos(hdr))) continue;
                if ((r = miss(tries, ZM_RETRIES)) < 0) return r;
            }
        }
    }

    // 0 when all data went out, 1 after a reposition, < 0 on failure.
    int streamFrame() {
        if (pos_ >= length_) return 0;
        uint8_t hdr[4];
        putPos(hdr, pos_);
        s_.binHeader(ZDATA, hdr, wide_);
        long inWindow = 0, unasked = 0;
        uint8_t chunk[ZM_SUBPACKET];
        while (pos_ < length_) {
            if (s_.silent()) return kSilent;
            int want = static_cast<int>(std::min<long>(length_ - pos_, block_));
            int n = AbsFile_read(src_, chunk, want);
            if (n != want) return ERR_FILE;
            inWindow += n;
            unasked += n;
            bool last = pos_ + n >= length_;
            uint8_t end = ZCRCG;
            if (window_ && inWindow >= window_) {
                end = ZCRCW;
            } else if (last) {
                end = ZCRCE;
            } else if (unasked >= (block_ < ZM_SUBPACKET ? kGoodToGrow * block_ : kAckEvery)) {
                // A receiver says nothing while the data is good; asked now
                // and then, it shows it is still there (a dead line that
                // echoes our bytes looks busy, never quiet), and that smaller
                // subpackets got through.
                end = ZCRCQ;
                unasked = 0;
            }
            s_.dataPacket(chunk, static_cast<size_t>(n), end, wide_);
            int r = s_.flush(end == ZCRCQ || end == ZCRCW);
            if (r < 0) return r;
            pos_ += n;
            if (end == ZCRCW) {
                r = awaitAck();
                if (r != 0) return r;
                inWindow = 0;
                if (pos_ < length_) {
                    putPos(hdr, pos_);
                    s_.binHeader(ZDATA, hdr, wide_);
                }
            } else {
                r = backChannel();
                if (r != 0) return r;
            }
        }
        return 0;
    }

    // After a ZCRCW: 0 on the ACK, 1 after a ZRPOS, < 0 on failure.
    int awaitAck() {
        int tries = 0;
        for (;;) {
            uint8_t hdr[4];
            int t = await(hdr, tries, ZM_RETRIES, [] { return 0; });
            if (t < 0) return t;
            if (t == ZACK) {
                movedOn(getPos(hdr));
                return 0;
            }
            if (t == ZRPOS && answersRepeatedOffer(getPos(hdr))) continue;
            if (t == ZRPOS) {
                int r = seekTo(getPos(hdr));
                return r < 0 ? r : 1;
            }
            if (t == ZSKIP) return kSkipped;
            if (int r = miss(tries, ZM_RETRIES); r < 0) return r;
        }
    }

    // What the receiver said while we streamed: 0 nothing that stops us, 1
    // after a ZRPOS, < 0 on failure.
    int backChannel() {
        for (;;) {
            int p = s_.poll(0);
            if (p <= 0) return p;
            uint8_t hdr[4];
            // The receiver writes a header at once; one whose lead-in the line
            // spoilt leaves the reader looking for the next, which does not
            // come while the receiver waits for us (rz after its resend
            // request, until its own time-out): streaming goes on, and only
            // a line silent for too long ends it.
            s_.setWait(std::min(kRestMs, s_.timeout()));
            int t = s_.readHeader(hdr);
            s_.setWait(s_.timeout());
            if (t == ERR_TIMEOUT) return 0;
            if (t == ERR_CRC) {
                if (++garbled_ > ZM_CRC_RETRIES) return ERR_CRC;
                continue;
            }
            if (t < 0) return t;
            if (onlySenderSends(t)) continue;
            heard();
            switch (t) {
            case ZRPOS: {
                if (answersRepeatedOffer(getPos(hdr))) break;
                int r = seekTo(getPos(hdr));
                return r < 0 ? r : 1;
            }
            case ZACK: movedOn(getPos(hdr)); break;
            case ZSKIP: return kSkipped;
            case ZCAN:
            case ZABORT:
            case ZFERR: return kCancelled;
            default: break;
            }
        }
    }

    int finish() {
        auto fin = [this] { return s_.sendHex(ZFIN, 0); };
        int r = fin();
        if (r < 0) return r;
        int tries = 0;
        for (;;) {
            uint8_t hdr[4];
            int t = await(hdr, tries, kFinRetries, fin);
            // The file is confirmed; a receiver that does not close properly does not undo that.
            if (t == ERR_TIMEOUT || t == ERR_CRC || t == kCancelled || t == kSilent) return 0;
            if (t < 0) return t;
            if (t == ZFIN) {
                s_.putRaw("OO", 2);
                return s_.flush(false);
            }
            if (miss(tries, kFinRetries) < 0) return 0;
            // The receiver still waits for the next file: our ZFIN was lost.
            if (t == ZRINIT && (r = unlessCrossed(fin)) < 0) return r;
            // It arrived garbled.
            if (t == ZNAK && (r = fin()) < 0) return r;
        }
    }

    // Repeats of one ZRPOS before subpackets shrink and before the line is
    // given up (a receiver asks again for each stale frame still in flight,
    // so a few repeats come with every error), the smallest subpackets, and
    // how many the receiver confirms before they grow again (as sz).
    static constexpr int kRepeatsBeforeShrink = 4, kRepeatsMax = 12, kBlockMin = 32, kGoodToGrow = 8;
    // ZFIN goes out this often more before the session is left as it is.
    static constexpr int kFinRetries = 2;
    // How long a ZRINIT during the offer waits for the header behind it, and
    // the rest of a header begun on the back channel may take.
    static constexpr int kCrossMs = 1000, kRestMs = 1000;
    // Data bytes between two requests for an ACK while streaming.
    static constexpr long kAckEvery = 8L * ZM_SUBPACKET;

    Session &s_;
    std::string name_;
    AbsFile *src_;
    long start_, length_;
    long pos_ = 0, lastRpos_ = -1, acked_ = -1, growAt_ = 0;
    bool wentBack_ = false; // the frame of the last request went out again unasked
    bool wide_ = false;
    long window_ = 0;
    int block_ = ZM_SUBPACKET;
    int repeats_ = 0, garbled_ = 0;
    int repeatedOffers_ = 0; // answers still owed to offers made again
    bool heldBack_ = false; // the last header was a ZRINIT left unanswered for what followed it
};

// The name a receiver may store: the last path component, never a folder.
int lastComponent(const char *name, std::string &out) {
    if (!name) return ERR_ARG;
    const char *p = name;
    for (const char *q = name; *q; q++)
        if (*q == '/' || *q == '\\') p = q + 1;
    out = p;
    if (out.empty() || out == "." || out == ".." || out.size() > ZM_NAME_MAX) return ERR_ARG;
    return 0;
}

} // namespace

int Zm_setRxTimeout(int ms) { return ms > 0 ? g_rxTimeout.exchange(ms) : g_rxTimeout.load(); }

uint16_t Zm_crc16(uint16_t crc, const void *data, int n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (int i = 0; i < n; i++) crc = crc16Byte(crc, p[i]);
    return crc;
}

int Zm_tx(Sock *sock, const char *name, AbsFile *src) {
    if (!sock || !src) return ERR_ARG;
    std::string base;
    if (lastComponent(name, base) < 0) return ERR_ARG;
    int start = AbsFile_tell(src);
    int total = AbsFile_length(src);
    if (start < 0 || total < start) return ERR_ARG;
    long length = total - start;
    if (length > ZM_FILE_MAX) return ERR_FULL;
    Session s(sock);
    Sender tx(s, base, src, start, length);
    int r = tx.run();
    if (r < 0) Stdout_printf("zmodem: sending \"%s\" failed (%d)\n", base.c_str(), r);
    return r;
}

int Zm_rx(Sock *sock, StrBuf *name, AbsFile *sink) {
    if (!sock || !sink) return ERR_ARG;
    if (name) StrBuf_clear(name);
    Session s(sock);
    Receiver rx(s, name, sink);
    int r = rx.run();
    if (r < 0) Stdout_printf("zmodem: receiving failed (%d)\n", r);
    return r;
}
