// ZMODEM sender against receiver over socket pairs (with a relay that garbles,
// injects noise or cuts the link), and each side against a scripted peer.
#include "base/zmodem/zmodem.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/zmodem/testing/zmline.h"
#include "platform/fdsend.h"
#include "platform/qel232.h"
#include "platform/testing/fakesock.h"
#include "platform/testing/slowlink.h"
#include "platform/testing/slowport.h"
#include "platform/testing/stuckline.h"

namespace {

constexpr uint8_t ZDLE = 0x18;

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

AbsFile *memOf(const std::vector<uint8_t> &data) {
    AbsFile *mb = MemBuf_new(static_cast<int>(data.size()) + 16, 0);
    if (!data.empty()) AbsFile_write(mb, data.data(), static_cast<int>(data.size()));
    AbsFile_seek(mb, 0, ABSFILE_SEEK_SET);
    return mb;
}

std::vector<uint8_t> bytesOf(AbsFile *mb) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(MemBuf_buf(mb));
    return std::vector<uint8_t>(p, p + MemBuf_len(mb));
}

// ---- scripted peers: frames built by hand from the protocol's layout ----

std::string hexHdr(int type, const uint8_t b[4]) {
    uint8_t raw[5] = {static_cast<uint8_t>(type), b[0], b[1], b[2], b[3]};
    uint16_t crc = Zm_crc16(0, raw, 5);
    char out[40];
    snprintf(out, sizeof out, "**\x18" "B%02x%02x%02x%02x%02x%04x\r\x8a", raw[0], raw[1], raw[2], raw[3], raw[4], crc);
    std::string s(out);
    if (type != 3 && type != 8) s += '\x11';
    return s;
}
std::string hexPos(int type, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return hexHdr(type, b);
}
void escInto(std::string &s, uint8_t c) {
    uint8_t low = c & 0x7F;
    if (low == ZDLE || low == 0x10 || low == 0x11 || low == 0x13) {
        s += char(ZDLE);
        s += char(c ^ 0x40);
    } else {
        s += char(c);
    }
}
// A CRC-16 data subpacket.
std::string dataSub(const std::string &data, char end) {
    std::string s;
    for (char c : data) escInto(s, uint8_t(c));
    s += char(ZDLE);
    s += end;
    std::string all = data + end;
    uint16_t crc = Zm_crc16(0, all.data(), int(all.size()));
    escInto(s, uint8_t(crc >> 8));
    escInto(s, uint8_t(crc));
    return s;
}
const std::string kCancelSeq = std::string(10, '\x18') + std::string(10, '\b');
enum { ZRQINIT = 0, ZRINIT = 1, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11 };

bool sentHas(FakeSock *fs, const std::string &what) {
    int n = 0;
    const uint8_t *p = FakeSock_sent(fs, &n);
    return std::string(reinterpret_cast<const char *>(p), n).find(what) != std::string::npos;
}
int sentCount(FakeSock *fs, const std::string &what) {
    int n = 0;
    const uint8_t *p = FakeSock_sent(fs, &n);
    std::string s(reinterpret_cast<const char *>(p), n);
    int count = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) count++;
    return count;
}

// ---- two real ends over socket pairs, optionally through a relay ----

// Sender on one socket pair, receiver on another; the relay thread copies
// between them and lets a test garble, inject or cut.
class Wire {
  public:
    // Called for each chunk going from sender to receiver with the count of
    // bytes passed so far in that direction; may change the chunk. false cuts the link.
    std::function<bool(std::string &chunk, long before)> toRx;

    Wire() {
        socketpair(AF_UNIX, SOCK_STREAM, 0, a_);
        socketpair(AF_UNIX, SOCK_STREAM, 0, b_);
        tx_ = Qel232_newFd(a_[0], 1);
        rx_ = Qel232_newFd(b_[0], 1);
    }
    ~Wire() {
        stop();
        Qel232_delete(tx_);
        Qel232_delete(rx_);
    }
    Sock *txSock() { return Qel232_toSock(tx_); }
    Sock *rxSock() { return Qel232_toSock(rx_); }
    // Before start: true once the receiver's first bytes wait on the wire.
    bool receiverSpoke() {
        struct pollfd p = {b_[1], POLLIN, 0};
        return poll(&p, 1, 10000) == 1;
    }
    void start() {
        relay_ = std::thread([this] { run(); });
    }
    void stop() {
        quit_ = true;
        if (relay_.joinable()) relay_.join();
        closeRelayEnds();
    }

  private:
    void closeRelayEnds() {
        if (a_[1] >= 0) close(a_[1]);
        if (b_[1] >= 0) close(b_[1]);
        a_[1] = b_[1] = -1;
    }
    void run() {
        long passed = 0;
        char buf[4096];
        while (!quit_) {
            struct pollfd p[2] = {{a_[1], POLLIN, 0}, {b_[1], POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            if (p[0].revents) {
                ssize_t n = read(a_[1], buf, sizeof buf);
                if (n <= 0) break;
                std::string chunk(buf, size_t(n));
                if (toRx && !toRx(chunk, passed)) break;
                passed += n;
                if (!chunk.empty() && write(b_[1], chunk.data(), chunk.size()) < 0) break;
            }
            if (p[1].revents) {
                ssize_t n = read(b_[1], buf, sizeof buf);
                if (n <= 0) break;
                if (write(a_[1], buf, size_t(n)) < 0) break;
            }
        }
        closeRelayEnds();
    }
    int a_[2], b_[2];
    Qel232 *tx_, *rx_;
    std::thread relay_;
    std::atomic<bool> quit_{false};
};

struct Outcome {
    int tx = 1, rx = 1;
    std::vector<uint8_t> got;
    std::string name;
};

Outcome transfer(Wire &w, const std::string &name, const std::vector<uint8_t> &data) {
    Outcome o;
    AbsFile *src = memOf(data);
    AbsFile *sink = MemBuf_new(1024, 0);
    StrBuf *got = StrBuf_new(64);
    w.start();
    std::thread sender([&] { o.tx = Zm_tx(w.txSock(), name.c_str(), src); });
    o.rx = Zm_rx(w.rxSock(), got, sink);
    sender.join();
    w.stop();
    o.got = bytesOf(sink);
    o.name = StrBuf_buf(got);
    MemBuf_delete(src);
    MemBuf_delete(sink);
    StrBuf_delete(got);
    return o;
}

TEST(Zmodem, Crc16IsTheXmodemOne) {
    EXPECT_EQ(Zm_crc16(0, "123456789", 9), 0x31C3);
    // The check value of a header: a ZRQINIT of four zeros.
    const uint8_t z[5] = {0};
    EXPECT_EQ(Zm_crc16(0, z, 5), 0);
}

TEST(Zmodem, FilesCrossWholeWithTheirLastNameComponent) {
    std::vector<uint8_t> tricky;
    // Every byte a link may eat or turn into a command, in the order that bites.
    const uint8_t hot[] = {0x18, 0x10, 0x11, 0x13, 0x90, 0x91, 0x93, 0x98, '@', '\r', 0xC0, 0x8D, '*', 0x7F, 0xFF};
    for (int i = 0; i < 200; i++) tricky.insert(tricky.end(), hot, hot + sizeof hot);
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        const char *wantName;
    } cases[] = {
        {"empty.bin", {}, "empty.bin"},
        {"one", {0x18}, "one"},
        {"a/b/Exact Block.bin", randomBytes(1024, 1), "Exact Block.bin"},
        {"C:\\phone\\ring.mid", randomBytes(1025, 2), "ring.mid"},
        {"Grüße 😀.txt", tricky, "Grüße 😀.txt"},
        {"big.bin", randomBytes(300000, 3), "big.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Wire w;
        Sock_setOptInt(w.txSock(), SOCKOPT_RXTIMEOUT, 1234);
        Sock_setOptInt(w.rxSock(), SOCKOPT_RXTIMEOUT, 4321);
        Outcome o = transfer(w, c.name, c.data);
        EXPECT_EQ(o.tx, 0);
        EXPECT_EQ(o.rx, 0);
        EXPECT_EQ(o.got, c.data);
        EXPECT_EQ(o.name, c.wantName);
        int32_t t = 0;
        Sock_getOptInt(w.txSock(), SOCKOPT_RXTIMEOUT, &t);
        EXPECT_EQ(t, 1234);
        Sock_getOptInt(w.rxSock(), SOCKOPT_RXTIMEOUT, &t);
        EXPECT_EQ(t, 4321);
    }
}

TEST(Zmodem, LineTroubleIsRepairedOrReported) {
    constexpr int kOneGivesUp = 2;
    const std::vector<uint8_t> data = randomBytes(40000, 7);
    struct Case {
        const char *what;
        std::function<bool(std::string &, long)> toRx;
        bool intact;
        int tx, rx; // 1: any link fault; kOneGivesUp (both): one end -41, the other told of it
                    // (-9) or, when the line spoilt the cancel too, left to its time-outs
    } cases[] = {
        {"noise before the first header",
         [](std::string &c, long before) {
             if (before == 0) c = "OK\r\nrz\r\n\x05garbage**x" + c;
             return true;
         },
         true, 0, 0},
        {"one byte garbled inside the data resumes there",
         [](std::string &c, long before) {
             if (before <= 9000 && before + long(c.size()) > 9000) c[9000 - before] ^= 0x01;
             return true;
         },
         true, 0, 0},
        {"a chunk lost inside the data resumes there",
         [](std::string &c, long before) {
             if (before > 5000 && before < 6000) c.clear();
             return true;
         },
         true, 0, 0},
        {"a whole subpacket lost is sent again",
         [fault = std::make_shared<ZmLineFault>()](std::string &c, long) {
             fault->dropPackets = {10};
             c = fault->pass(c);
             return true;
         },
         true, 0, 0},
        // Closer than the sender's smallest subpacket: whether a shrunk one
        // slipped between two spoiled bytes would hang on how far the sender
        // streamed before it heard the receiver.
        {"every frame garbled uses up the retries",
         [](std::string &c, long before) {
             for (size_t i = 0; i < c.size(); i++)
                 if (before + long(i) > 2000 && (before + long(i)) % 16 == 0) c[i] ^= 0x20;
             return true;
         },
         false, kOneGivesUp, kOneGivesUp},
        {"the link cut mid-file", [](std::string &, long before) { return before < 20000; }, false, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Wire w;
        w.toRx = c.toRx;
        Outcome o = transfer(w, "f.bin", data);
        if (c.tx == kOneGivesUp) {
            // Which end's limit comes first hangs on how much was in flight;
            // either way nothing is stored as complete.
            auto told = [](int r) { return r == ERR_REFUSED || NetUtil_isFaultErr(r); };
            EXPECT_TRUE((o.tx == ERR_CRC && told(o.rx)) || (told(o.tx) && o.rx == ERR_CRC)) << o.tx << " " << o.rx;
        } else {
            for (auto [got, want] : {std::pair{o.tx, c.tx}, std::pair{o.rx, c.rx}}) {
                if (want == 1)
                    EXPECT_TRUE(NetUtil_isFaultErr(got)) << got;
                else
                    EXPECT_EQ(got, want);
            }
        }
        if (c.intact) {
            EXPECT_EQ(o.got, data);
        }
    }
}

// A receiver whose time-out is shorter than the sender's wait for the answer
// behind a ZRINIT (a second, at most) repeats its ZRINIT inside that wait each
// time: the header the sender lost must go out again all the same.
TEST(Zmodem, AHeaderLostIsSentAgainToAReceiverAskingFasterThanTheSenderWaits) {
    const std::vector<uint8_t> data = randomBytes(5000, 9);
    const int rxMs = 500, txMs = 2000;
    struct Case {
        const char *what;
        std::function<void(ZmLineFault &)> set;
    } cases[] = {
        {"the file header", [](ZmLineFault &f) { f.dropPackets = {0}; }},
        {"the ZFIN", [](ZmLineFault &f) { f.dropText = "**\x18" "B08"; }},
    };
    const int oldTimeout = Zm_setRxTimeout(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Wire w;
        auto fault = std::make_shared<ZmLineFault>();
        c.set(*fault);
        w.toRx = [fault](std::string &chunk, long) {
            chunk = fault->pass(chunk);
            return true;
        };
        AbsFile *src = memOf(data);
        AbsFile *sink = MemBuf_new(1024, 0);
        int tx = 1, rx = 1;
        // Each end takes the time-out in force when its session starts; the
        // receiver's has started once it sent its first ZRINIT.
        Zm_setRxTimeout(rxMs);
        std::thread receiver([&] { rx = Zm_rx(w.rxSock(), nullptr, sink); });
        ASSERT_TRUE(w.receiverSpoke());
        Zm_setRxTimeout(txMs);
        w.start();
        std::thread sender([&] { tx = Zm_tx(w.txSock(), "f.bin", src); });
        sender.join();
        receiver.join();
        w.stop();
        EXPECT_EQ(tx, 0);
        EXPECT_EQ(rx, 0);
        EXPECT_EQ(bytesOf(sink), data);
        MemBuf_delete(src);
        MemBuf_delete(sink);
    }
    Zm_setRxTimeout(oldTimeout);
}

class ZmodemScripted : public ::testing::Test {
  protected:
    void SetUp() override {
        QelVos_useVirtualClock(0);
        fs = FakeSock_new();
        sock = FakeSock_sock(fs);
    }
    void TearDown() override {
        FakeSock_delete(fs);
        QelVos_setClock(nullptr);
    }
    FakeSock *fs = nullptr;
    Sock *sock = nullptr;
};

TEST_F(ZmodemScripted, SenderRefusesNamesThatAreNoFileAndOversizedSources) {
    AbsFile *src = memOf({1, 2, 3});
    for (const char *name : std::initializer_list<const char *>{"", "..", ".", "dir/", "a\\..", nullptr}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(Zm_tx(sock, name, src), ERR_ARG);
    }
    MemBuf_delete(src);
    AbsFile *big = MemBuf_new(ZM_FILE_MAX + 2, 0);
    std::vector<uint8_t> zeros(ZM_FILE_MAX + 1);
    AbsFile_write(big, zeros.data(), int(zeros.size()));
    AbsFile_seek(big, 0, ABSFILE_SEEK_SET);
    EXPECT_EQ(Zm_tx(sock, "big", big), ERR_FULL);
    MemBuf_delete(big);
    EXPECT_EQ(FakeSock_sendCount(fs), 0);
}

TEST_F(ZmodemScripted, SilentPeersTimeOutAfterTheRetriesAndAreCancelled) {
    Sock_setOptInt(sock, SOCKOPT_RXTIMEOUT, 777);
    AbsFile *src = memOf({1});
    EXPECT_EQ(Zm_tx(sock, "x", src), ERR_TIMEOUT);
    EXPECT_EQ(sentCount(fs, hexPos(ZRQINIT, 0)), 1 + ZM_RETRIES);
    EXPECT_TRUE(sentHas(fs, kCancelSeq));
    FakeSock_clearSent(fs);
    AbsFile *sink = MemBuf_new(64, 0);
    EXPECT_EQ(Zm_rx(sock, nullptr, sink), ERR_TIMEOUT);
    const uint8_t init[4] = {0, 0, 0, 0x23};
    EXPECT_EQ(sentCount(fs, hexHdr(ZRINIT, init)), 1 + ZM_RETRIES);
    EXPECT_TRUE(sentHas(fs, kCancelSeq));
    int32_t t = 0;
    Sock_getOptInt(sock, SOCKOPT_RXTIMEOUT, &t);
    EXPECT_EQ(t, 777);
    MemBuf_delete(src);
    MemBuf_delete(sink);
}

// The end that gives up tells the other with a run of CAN; one byte of it
// spoilt on the line must still leave the five in a row the other end takes
// for a cancel, or that end sits out all its time-outs.
TEST_F(ZmodemScripted, OurCancelStillCancelsWithOneOfItsBytesSpoilt) {
    AbsFile *src = memOf({1});
    ASSERT_EQ(Zm_tx(sock, "x", src), ERR_TIMEOUT);
    int n = 0;
    const uint8_t *p = FakeSock_sent(fs, &n);
    const std::string sent(reinterpret_cast<const char *>(p), size_t(n));
    const std::string cancel = sent.substr(sent.find("\x18\x18"));
    for (size_t i = 0; i < cancel.size() && cancel[i] == '\x18'; i++) {
        SCOPED_TRACE(i);
        std::string spoilt = hexPos(ZRQINIT, 0) + cancel;
        spoilt[spoilt.size() - cancel.size() + i] ^= 0x20;
        FakeSock *peer = FakeSock_new();
        FakeSock_feed(peer, spoilt.data(), int(spoilt.size()));
        AbsFile *sink = MemBuf_new(64, 0);
        EXPECT_EQ(Zm_rx(FakeSock_sock(peer), nullptr, sink), ERR_REFUSED);
        MemBuf_delete(sink);
        FakeSock_delete(peer);
    }
    MemBuf_delete(src);
}

TEST_F(ZmodemScripted, ReceiverEndsOnTheSendersCancelOrAnOversizedFile) {
    struct Case {
        const char *what;
        std::string script;
        int want;
        bool weCancel;
    } cases[] = {
        {"cancel sequence", hexPos(ZRQINIT, 0) + kCancelSeq, ERR_REFUSED, false},
        {"file over the cap", hexPos(ZRQINIT, 0) + hexPos(ZFILE, 0) + dataSub(std::string("big", 4) + "16777217", 'k'),
         ERR_FULL, true},
        {"end without a file", hexPos(ZFIN, 0) + "OO", ERR_REFUSED, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeSock_clearSent(fs);
        FakeSock_feed(fs, c.script.data(), int(c.script.size()));
        AbsFile *sink = MemBuf_new(64, 0);
        EXPECT_EQ(Zm_rx(sock, nullptr, sink), c.want);
        EXPECT_EQ(sentHas(fs, kCancelSeq), c.weCancel);
        EXPECT_EQ(MemBuf_len(sink), 0);
        MemBuf_delete(sink);
    }
}

TEST_F(ZmodemScripted, ReceiverStoresTheFileOfAHexFramedSenderAndSkipsASecond) {
    std::string script = "rz\r" + hexPos(ZRQINIT, 0) + hexPos(ZFILE, 0) + dataSub(std::string("a.txt", 6) + "5", 'k') +
                         hexPos(ZDATA, 0) + dataSub("hel", 'j') + dataSub("lo", 'h') + hexPos(ZEOF, 5) +
                         hexPos(ZFILE, 0) + dataSub(std::string("b.txt", 6) + "1", 'k') + hexPos(ZFIN, 0) + "OO";
    FakeSock_feed(fs, script.data(), int(script.size()));
    AbsFile *sink = MemBuf_new(64, 0);
    StrBuf *name = StrBuf_new(16);
    EXPECT_EQ(Zm_rx(sock, name, sink), 0);
    EXPECT_STREQ(StrBuf_buf(name), "a.txt");
    EXPECT_EQ(std::string(MemBuf_buf(sink), MemBuf_len(sink)), "hello");
    EXPECT_TRUE(sentHas(fs, hexPos(ZRPOS, 0)));
    EXPECT_TRUE(sentHas(fs, hexPos(ZACK, 3))); // the ZCRCQ subpacket wants one
    EXPECT_TRUE(sentHas(fs, hexPos(ZSKIP, 0)));
    EXPECT_TRUE(sentHas(fs, hexPos(ZFIN, 0)));
    MemBuf_delete(sink);
    StrBuf_delete(name);
}

// A receiver that answers the sender's frames as it sees them go out.
struct ScriptedReceiver {
    std::string rinit, onFile;
    std::string onFileAgain; // the answer to a repeated offer, when it has one of its own
    int offers = 0;
    std::string ends; // the subpacket ends the sender used, in order
    static void onSend(FakeSock *fs, const uint8_t *data, int n, void *ctx) {
        auto *self = static_cast<ScriptedReceiver *>(ctx);
        std::string s(reinterpret_cast<const char *>(data), size_t(n));
        auto reply = [fs](const std::string &r) { FakeSock_feed(fs, r.data(), int(r.size())); };
        bool waits = false;
        for (size_t i = 0; i + 1 < s.size(); i++) {
            if (uint8_t(s[i]) != ZDLE || s[i + 1] < 'h' || s[i + 1] > 'k') continue;
            self->ends += s[i + 1];
            waits = s[i + 1] == 'k';
        }
        if (s.find(hexPos(ZRQINIT, 0)) != std::string::npos) return reply(self->rinit);
        if (s.find("*\x18" "A\x04") == 0 || s.find("*\x18" "C\x04") == 0)
            return reply(++self->offers > 1 && !self->onFileAgain.empty() ? self->onFileAgain : self->onFile);
        if (s.find("*\x18" "A\x0b") == 0 || s.find("*\x18" "C\x0b") == 0) return reply(hexPos(ZRINIT, 0));
        if (s.find(hexPos(ZFIN, 0)) != std::string::npos) return reply(hexPos(ZFIN, 0));
        if (waits) reply(hexPos(ZACK, 0));
    }
};

TEST_F(ZmodemScripted, SenderStopsForAnAckEveryBufferTheReceiverNames) {
    ScriptedReceiver r;
    const uint8_t init[4] = {0x00, 0x08, 0, 0x23}; // 2048-byte buffer
    r.rinit = hexHdr(ZRINIT, init);
    r.onFile = hexPos(ZRPOS, 0);
    FakeSock_onSend(fs, &ScriptedReceiver::onSend, &r);
    AbsFile *src = memOf(std::vector<uint8_t>(5000, 'a'));
    EXPECT_EQ(Zm_tx(sock, "w.bin", src), 0);
    // The file header, then two subpackets a buffer; the last one ends the frame.
    EXPECT_EQ(r.ends, "kikikh");
    EXPECT_TRUE(sentHas(fs, "OO"));
    MemBuf_delete(src);
}

TEST_F(ZmodemScripted, SenderStreamsToANonStopReceiverAndEndsASkippedFileCleanly) {
    ScriptedReceiver r;
    const uint8_t init[4] = {0, 0, 0, 0x23};
    r.rinit = hexHdr(ZRINIT, init);
    r.onFile = hexPos(ZRPOS, 0);
    FakeSock_onSend(fs, &ScriptedReceiver::onSend, &r);
    AbsFile *src = memOf(std::vector<uint8_t>(5000, 'a'));
    EXPECT_EQ(Zm_tx(sock, "s.bin", src), 0);
    EXPECT_EQ(r.ends, "kiiiih");

    // A receiver that refuses the file (say it exists) hears ZFIN, no cancel.
    FakeSock_clearSent(fs);
    r.ends.clear();
    r.onFile = hexPos(ZSKIP, 0);
    AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
    EXPECT_EQ(Zm_tx(sock, "s.bin", src), ERR_REFUSED);
    EXPECT_TRUE(sentHas(fs, hexPos(ZFIN, 0)));
    EXPECT_FALSE(sentHas(fs, kCancelSeq));
    MemBuf_delete(src);
}

// The receiver's ZRINIT crossed the offer and the answer to it was late: the
// offer goes out again, and the receiver answers both, the second time with
// where it is, while the data already flows from there. That answer is no
// request to start again: each byte goes out once.
TEST_F(ZmodemScripted, SenderTakesTheAnswerToARepeatedOfferForNoResendRequest) {
    ScriptedReceiver r;
    const uint8_t init[4] = {0, 0, 0, 0x23};
    r.rinit = hexHdr(ZRINIT, init);
    r.onFile = hexHdr(ZRINIT, init);
    r.onFileAgain = hexPos(ZRPOS, 0) + hexPos(ZRPOS, 0);
    FakeSock_onSend(fs, &ScriptedReceiver::onSend, &r);
    AbsFile *src = memOf(std::vector<uint8_t>(5000, 'a'));
    EXPECT_EQ(Zm_tx(sock, "twice.bin", src), 0);
    EXPECT_EQ(r.offers, 2);
    EXPECT_EQ(r.ends, "kkiiiih");
    MemBuf_delete(src);
}

TEST_F(ZmodemScripted, SenderResumesWhereTheReceiverAsksAndRefusesPositionsPastTheEnd) {
    ScriptedReceiver r;
    const uint8_t init[4] = {0, 0, 0, 0x03}; // no CRC-32: 16-bit headers
    r.rinit = hexHdr(ZRINIT, init);
    r.onFile = hexPos(ZRPOS, 3000);
    FakeSock_onSend(fs, &ScriptedReceiver::onSend, &r);
    AbsFile *src = memOf(std::vector<uint8_t>(5000, 'a'));
    EXPECT_EQ(Zm_tx(sock, "r.bin", src), 0);
    EXPECT_EQ(r.ends, "kih"); // 2000 bytes from 3000
    EXPECT_TRUE(sentHas(fs, "*\x18" "A\x0a\xb8\x0b\x00\x00")); // ZDATA at 3000

    FakeSock_clearSent(fs);
    r.ends.clear();
    r.onFile = hexPos(ZRPOS, 6000);
    AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
    EXPECT_EQ(Zm_tx(sock, "r.bin", src), ERR_REFUSED);
    EXPECT_TRUE(sentHas(fs, kCancelSeq));
    MemBuf_delete(src);
}

// The frames of one flush of a sender: its binary header (type and position;
// type -1 without one) and the lengths of the data subpackets after it.
struct Flushed {
    int type = -1;
    uint32_t pos = 0;
    std::vector<size_t> subs;
    std::string ends; // each subpacket's end, 'h' to 'k'
};
Flushed parseFlush(const std::string &s) {
    Flushed f;
    const bool header = s.compare(0, 3, "*\x18" "A") == 0;
    std::vector<int> v; // unescaped, a subpacket end as 0x100 | end
    for (size_t i = header ? 3 : 0; i < s.size(); i++) {
        uint8_t c = uint8_t(s[i]);
        if (c == ZDLE && i + 1 < s.size()) {
            uint8_t d = uint8_t(s[++i]);
            v.push_back(d >= 'h' && d <= 'k' ? 0x100 | d : d ^ 0x40);
        } else if (c != 0x11) { // the XON behind a ZCRCW; a data XON goes escaped
            v.push_back(c);
        }
    }
    size_t at = 0;
    if (header && v.size() >= 7) {
        f.type = v[0];
        f.pos = uint32_t(v[1]) | uint32_t(v[2]) << 8 | uint32_t(v[3]) << 16 | uint32_t(v[4]) << 24;
        at = 7; // past the header's CRC-16
    }
    for (size_t start = at; at < v.size(); at++) {
        if (!(v[at] & 0x100)) continue;
        f.subs.push_back(at - start);
        f.ends += char(v[at] & 0xFF);
        at += 2; // the subpacket's CRC-16
        start = at + 1;
    }
    return f;
}

// A receiver as the sender meets it on a poor line, answering the frames as
// they go out (16-bit CRCs, no buffer limit). Every subpacket longer than
// `clean` bytes that holds file offset `spot` arrives garbled; the receiver
// then asks for the file from where it is, but the sender hears its request
// number i only lags[i] subpackets later (what was on its way; the last lag
// holds for the rest). A ZEOF while it waits is answered with the same
// request, a ZCRCQ subpacket that arrived whole with a ZACK. Its first
// `finNaks` replies to ZFIN say the ZFIN came garbled.
struct PoorLineReceiver {
    long spot = -1;
    size_t clean = 0;
    std::vector<int> lags{0};
    int finNaks = 0;
    int requests = 0; // resend requests sent
    long offset = 0;
    bool synced = false, done = false;
    int heardIn = -1;
    std::vector<size_t> sizes; // the data subpackets the sender used, in order

    static void onSend(FakeSock *fs, const uint8_t *data, int n, void *ctx) {
        auto *self = static_cast<PoorLineReceiver *>(ctx);
        std::string s(reinterpret_cast<const char *>(data), size_t(n));
        auto reply = [fs](const std::string &r) { FakeSock_feed(fs, r.data(), int(r.size())); };
        const uint8_t init[4] = {0, 0, 0, 0x03};
        if (s.find(hexPos(ZRQINIT, 0)) != std::string::npos) return reply(hexHdr(ZRINIT, init));
        if (s.find(hexPos(ZFIN, 0)) != std::string::npos)
            return reply(self->finNaks-- > 0 ? hexPos(ZNAK, 0) : hexPos(ZFIN, 0));
        Flushed f = parseFlush(s);
        if (f.type == ZFILE) return reply(hexPos(ZRPOS, 0));
        if (f.type == ZDATA && !self->synced && long(f.pos) == self->offset) self->synced = true;
        for (size_t i = 0; i < f.subs.size(); i++) {
            size_t len = f.subs[i];
            self->sizes.push_back(len);
            if (!self->synced) continue;
            if (self->offset <= self->spot && self->spot < self->offset + long(len) && len > self->clean) {
                self->synced = false;
                self->heardIn = self->lags[std::min<size_t>(size_t(self->requests), self->lags.size() - 1)];
                continue;
            }
            self->offset += long(len);
            if (f.ends[i] == 'j') reply(hexPos(ZACK, uint32_t(self->offset)));
        }
        bool waiting = !self->synced && (self->heardIn >= 0 || f.type == ZEOF);
        if (waiting && (f.type == ZEOF || self->heardIn-- == 0)) {
            self->heardIn = -1;
            self->requests++;
            return reply(hexPos(ZRPOS, uint32_t(self->offset)));
        }
        if (f.type == ZEOF && long(f.pos) == self->offset) {
            self->done = true;
            reply(hexPos(ZRINIT, 0));
        }
    }
};

TEST_F(ZmodemScripted, SenderGetsPastAPoorLineWithSmallerSubpacketsAndClosesTheSession) {
    struct Case {
        const char *what;
        long spot;
        size_t clean;
        std::vector<int> lags;
        int finNaks;
        int requests;
    } cases[] = {
        // Subpackets must stay small until the receiver had its say on them,
        // however much more is in flight than at the request before. The
        // spot costs 12 requests: five tries of 1024 bytes and one of 512
        // (more than 4 repeats of one request halve the subpackets), which
        // takes the receiver to 19968, then five of 512 there; 256 pass.
        {"a spot that spoils subpackets over 256 bytes, heard 12 subpackets late", 20000, 256, {12}, 0, 12},
        {"the same spot, heard late only once the subpackets shrink", 20000, 256, {1, 1, 1, 1, 1, 1, 16}, 0, 12},
        {"the ZFIN garbled twice", -1, 0, {0}, 2, 0},
    };
    const std::vector<uint8_t> data = randomBytes(60000, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeSock_clearSent(fs);
        PoorLineReceiver r;
        r.spot = c.spot;
        r.clean = c.clean;
        r.lags = c.lags;
        r.finNaks = c.finNaks;
        FakeSock_onSend(fs, &PoorLineReceiver::onSend, &r);
        AbsFile *src = memOf(data);
        EXPECT_EQ(Zm_tx(sock, "p.bin", src), 0);
        EXPECT_TRUE(r.done);
        EXPECT_EQ(r.offset, long(data.size()));
        EXPECT_EQ(r.requests, c.requests);
        // The receiver heard the end of the session.
        EXPECT_EQ(sentCount(fs, hexPos(ZFIN, 0)), 1 + c.finNaks);
        EXPECT_TRUE(sentHas(fs, "OO"));
        // Past the spot the line is clean again: whole subpackets.
        ASSERT_GE(r.sizes.size(), 2u);
        EXPECT_EQ(r.sizes[r.sizes.size() - 2], size_t(ZM_SUBPACKET));
        MemBuf_delete(src);
    }
}

TEST_F(ZmodemScripted, ReceiverCountsAStaleZeofOnceAndOnlyGarbledFramesAgainstTheRetries) {
    const std::string offer = hexPos(ZRQINIT, 0) + hexPos(ZFILE, 0) + dataSub(std::string("s.txt", 6) + "5", 'k');
    std::string spoiled = dataSub("hello", 'h');
    spoiled[0] ^= 0x01;
    // A garbled try, then the ZEOF the sender sent before it heard the request.
    const std::string badTry = hexPos(ZDATA, 0) + spoiled + hexPos(ZEOF, 5);
    const std::string good = hexPos(ZDATA, 0) + dataSub("hello", 'h') + hexPos(ZEOF, 5) + hexPos(ZFIN, 0) + "OO";
    std::string sixBadTries, eofsOnly = hexPos(ZDATA, 0) + spoiled;
    for (int i = 0; i < 6; i++) sixBadTries += badTry;
    for (int i = 0; i < ZM_CRC_RETRIES + 2; i++) eofsOnly += hexPos(ZEOF, 5);
    struct Case {
        const char *what;
        std::string script;
        int want;
        const char *got;
        int resends; // ZRPOS 0 sent: one for the offer, one for each garbled try and each stale ZEOF
    } cases[] = {
        {"six garbled tries, each trailed by its ZEOF", offer + sixBadTries + good, 0, "hello", 1 + 6 + 6},
        {"ZEOF after ZEOF at the wrong place", offer + eofsOnly + good, ERR_CRC, "", 1 + 1 + ZM_CRC_RETRIES},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeSock *peer = FakeSock_new();
        FakeSock_feed(peer, c.script.data(), int(c.script.size()));
        AbsFile *sink = MemBuf_new(64, 0);
        EXPECT_EQ(Zm_rx(FakeSock_sock(peer), nullptr, sink), c.want);
        EXPECT_EQ(std::string(MemBuf_buf(sink), MemBuf_len(sink)), c.got);
        EXPECT_EQ(sentCount(peer, hexPos(ZRPOS, 0)), c.resends);
        MemBuf_delete(sink);
        FakeSock_delete(peer);
    }
}

// A serial line on the virtual clock, seen from the sender's end through the
// serial link's own send (FdSend over a SlowPort: the port's speed, its queue
// and the way it hands room back, a far end that stops now and then or for
// good). Until `cutAt` bytes have crossed, a streaming receiver reads them
// and answers as rz does (16-bit CRCs, no buffer limit, an ACK for every
// ZCRCQ or ZCRCW); then the far end is gone and the line brings our bytes
// back as they cross (a phone back in command mode, echo on). Answers cross
// back at the port's speed.
class PortLine {
  public:
    explicit PortLine(const SlowPort::Shape &shape, long cutAt = -1) : link_(shape), cutAt_(cutAt) {
        link_.far = [this](const std::string &bytes, const std::vector<int64_t> &at) { deliver(bytes, at); };
    }
    Sock *sock() { return link_.sock(); }
    int64_t nowNs() { return link_.nowNs(); }
    SlowPort &port() { return link_.port(); }
    // The receiver speaks first, as rz does: a ZRINIT on its start, which
    // crosses the sender's ZRQINIT (answered with another).
    void greet() {
        const uint8_t init[4] = {0, 0, 0, 0x03};
        link_.answer(0, hexHdr(ZRINIT, init));
    }
    // What the sender put on the line: file offers, the bytes of its data
    // subpackets (unescaped) and all its bytes.
    int offers = 0;
    long dataSent = 0, bytesSent = 0;
    // How far the receiver got (the ZEOF it took ends at the file's length),
    // and when the first request it never answered (a ZCRCQ, a ZEOF) reached it.
    long received = 0;
    bool tookEof = false;
    int64_t unansweredNs = -1;

  private:
    // What one send put on the line meets the far end as it crosses.
    void deliver(const std::string &queued, const std::vector<int64_t> &at) {
        Flushed sent = parseFlush(queued);
        if (sent.type == ZFILE) offers++;
        for (size_t i = 0; i < sent.subs.size() && sent.type != ZFILE; i++) dataSent += long(sent.subs[i]);
        bytesSent += long(queued.size());
        long before = crossed_;
        crossed_ += long(queued.size());
        long across = cutAt_ < 0 ? long(queued.size()) : std::clamp<long>(cutAt_ - before, 0, long(queued.size()));
        if (across > 0) hear(queued.substr(0, size_t(across)), at[size_t(across) - 1]);
        if (across < long(queued.size())) {
            Flushed f = parseFlush(queued.substr(size_t(across)));
            bool asks = f.type == ZEOF || f.ends.find_first_of("jk") != std::string::npos;
            if (asks && unansweredNs < 0) unansweredNs = at.back();
            for (size_t i = size_t(across); i < queued.size(); i++)
                if (at[i] != INT64_MAX) link_.arrive(at[i] + link_.charNs(), queued[i]);
        }
    }

    // The receiver takes in what crossed by `done`; its answer starts back then.
    void hear(const std::string &s, int64_t done) {
        std::string reply;
        const uint8_t init[4] = {0, 0, 0, 0x03};
        Flushed f = parseFlush(s);
        if (s.find(hexPos(ZRQINIT, 0)) != std::string::npos) reply = hexHdr(ZRINIT, init);
        else if (s.find(hexPos(ZFIN, 0)) != std::string::npos) reply = hexPos(ZFIN, 0);
        else if (f.type == ZFILE) reply = hexPos(ZRPOS, 0);
        else if (f.type == ZEOF && long(f.pos) == received) {
            tookEof = true;
            reply = hexHdr(ZRINIT, init);
        }
        // Data is taken from a ZDATA header at the receiver's own position on.
        if (f.type == ZDATA) synced_ = long(f.pos) == received;
        for (size_t i = 0; i < f.subs.size() && synced_ && f.type != ZFILE; i++) {
            received += long(f.subs[i]);
            if (f.ends[i] == 'j' || f.ends[i] == 'k') reply += hexPos(ZACK, uint32_t(received));
        }
        link_.answer(done, reply);
    }

    SlowLink link_;
    long cutAt_, crossed_ = 0;
    bool synced_ = false;
};

// The receiver fell silent mid-file and the line echoes all the sender still
// sends: however long the file and however many of its bytes go escaped, the
// sender ends within the retries' time-outs after a request it sent could
// have been answered. A live receiver on the same line, silent while the
// data is good, never looks like that.
TEST_F(ZmodemScripted, OnALineThatEchoesItTheSenderEndsWithinTheRetriesAfterItsRequestWentUnanswered) {
    const std::vector<uint8_t> cans(1 << 20, ZDLE); // each goes out as two bytes
    const long cut = long(cans.size()) * 2 * 4 / 10;
    const long serialPort = 4096, wholeFile = 4L << 20;
    struct Case {
        const char *what;
        long buffer, cutAt;
        int want;
    } cases[] = {
        {"cut at 40%, a serial port's buffer", serialPort, cut, ERR_TIMEOUT},
        {"cut at 40%, a buffer that takes the whole file", wholeFile, cut, ERR_TIMEOUT},
        {"no cut, a serial port's buffer", serialPort, -1, 0},
        {"no cut, a buffer that takes the whole file", wholeFile, -1, 0},
    };
    const int64_t boundNs = int64_t(ZM_RETRIES + 1) * Zm_setRxTimeout(0) * 1000000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SlowPort::Shape shape;
        shape.baud = 115200;
        shape.queueMax = int(c.buffer);
        PortLine line(shape, c.cutAt);
        AbsFile *src = memOf(cans);
        EXPECT_EQ(Zm_tx(line.sock(), "cans.bin", src), c.want);
        if (c.want == 0) {
            EXPECT_TRUE(line.tookEof);
            EXPECT_EQ(line.received, long(cans.size()));
        } else {
            ASSERT_GE(line.unansweredNs, 0);
            // Its last send may first wait for room on the line.
            EXPECT_LE(line.nowNs() - line.unansweredNs, boundNs + 1000000000LL)
                << (line.nowNs() - line.unansweredNs) / 1000000 << " ms";
        }
        MemBuf_delete(src);
    }
}

// A slow line whose far end keeps taking bytes, however slowly, and stops for
// a little less than the time-out now and then: the file crosses whole. The
// receiver owes no answer while it takes in the stream between requests for
// an ACK, nor while the last bytes still cross the line; a pty shows no
// queue, and the time its bytes need at the port's speed is all it tells.
// The receiver greets the sender with a ZRINIT of its own, as rz does, which
// crosses the ZRQINIT (answered with another, which crosses the offer), and
// answers every offer with where it is: the file is offered once, and each
// of its bytes goes out once (on a pty that holds many KiB, a restart at the
// answer to a repeated offer would send the file about twice).
TEST_F(ZmodemScripted, ASlowLineThatKeepsTakingBytesCarriesTheFileWhole) {
    const std::vector<uint8_t> data = randomBytes(40 * 1024, 77);
    const int timeoutMs = Zm_setRxTimeout(0);
    struct Far {
        const char *what;
        long pauseEvery;
        int pauseMs;
    } fars[] = {{"steady", 0, 0}, {"stopping a little less than the time-out every 8 KiB", 8192, timeoutMs - 100}};
    for (int baud : {300, 1200, 2400, 9600}) {
        for (const auto &[kind, shape] : {std::make_pair("a UART", SlowPort::uart(baud)),
                                          std::make_pair("a pty", SlowPort::pty(baud))}) {
            for (const Far &far : fars) {
                SCOPED_TRACE(std::to_string(baud) + " baud, " + kind + ", far end " + far.what);
                SlowPort::Shape s = shape;
                s.pauseEvery = far.pauseEvery;
                s.pauseMs = far.pauseMs;
                PortLine line(s);
                line.greet();
                AbsFile *src = memOf(data);
                EXPECT_EQ(Zm_tx(line.sock(), "slow.bin", src), 0) << line.nowNs() / 1000000 << " ms";
                EXPECT_TRUE(line.tookEof);
                EXPECT_EQ(line.received, long(data.size()));
                EXPECT_EQ(line.offers, 1);
                EXPECT_EQ(line.dataSent, long(data.size()));
                // Escapes and frames on random data take a few per cent (sz: 4%).
                EXPECT_LT(line.bytesSent, long(data.size()) * 105 / 100);
                MemBuf_delete(src);
            }
        }
    }
}

// The far end holds a slow line for good in the middle of the file: the
// sender ends -12 within the time-out and a look after the line stopped,
// never sooner; its port showing the queue that stands, or a pty showing
// none, which may hold 20 KiB (170 s at 1200 bit/s) but would have given
// room back within 512 bytes' time of a far end that reads.
TEST_F(ZmodemScripted, ASlowLineHeldForGoodEndsWithinTheTimeOut) {
    const std::vector<uint8_t> data = randomBytes(40 * 1024, 78);
    const int timeoutMs = Zm_setRxTimeout(0);
    for (int baud : {1200, 9600}) {
        for (const auto &[kind, shape] : {std::make_pair("a UART", SlowPort::uart(baud)),
                                          std::make_pair("a pty", SlowPort::pty(baud))}) {
            SCOPED_TRACE(std::to_string(baud) + " baud, " + kind);
            SlowPort::Shape s = shape;
            s.holdAfter = 20000;
            PortLine line(s);
            AbsFile *src = memOf(data);
            EXPECT_EQ(Zm_tx(line.sock(), "held.bin", src), ERR_TIMEOUT);
            int64_t heldMs = (line.nowNs() - line.port().heldSinceNs()) / 1000000;
            const int64_t roomStepMs = s.showsQueue ? 0 : 512 * 10 * 1000 / baud;
            EXPECT_GE(heldMs, timeoutMs);
            EXPECT_LE(heldMs, timeoutMs + roomStepMs + 3000);
            MemBuf_delete(src);
        }
    }
}

// The receiver answered, then stopped reading (gone mid-file, a phone that
// holds CTS low): the sender's writes find no room on the line, and it ends
// with a link fault within the retries' time-outs once what the pty took
// could have crossed at the line's speed, without a cancel the line would
// not take either.
TEST(ZmodemOnAPty, ASenderWhoseReceiverStopsReadingEndsWithinTheRetries) {
    StuckLine line;
    ASSERT_TRUE(line.ok());
    const uint8_t init[4] = {0, 0, 0, 0x03};
    ASSERT_TRUE(line.says(hexHdr(ZRINIT, init) + hexPos(ZRPOS, 0)));
    const int timeoutMs = 300, oldTimeout = Zm_setRxTimeout(timeoutMs);
    const int boundMs = (ZM_RETRIES + 1) * timeoutMs + StuckLine::kHoldsMs;
    AbsFile *src = memOf(randomBytes(256 * 1024, 43));
    StuckLine::Outcome o = line.run([&] { return Zm_tx(line.sock(), "big.bin", src); }, boundMs + 10000);
    EXPECT_TRUE(o.ended) << "still sending after " << o.ms << " ms";
    EXPECT_EQ(o.result, ERR_TIMEOUT);
    EXPECT_GE(o.ms, timeoutMs);
    EXPECT_LT(o.ms, boundMs + 3000) << "some slack for a loaded machine";
    MemBuf_delete(src);
    Zm_setRxTimeout(oldTimeout);
}

} // namespace
