// Peer check: lrzsz's sz and rz on the slave of a raw pty, our Zm_rx and
// Zm_tx on the master, with a modem's "OK" arriving in the same read as the
// first ZMODEM bytes; then one table of line trouble between each of them and
// our own ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/zmodem/testing/zmline.h"
#include "base/zmodem/zmodem.h"
#include "platform/qel232.h"

namespace {

std::string makeTempDir() {
    char tmpl[] = "/tmp/zmodem-lrzsz-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "";
}

void removeTree(const std::string &dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {
    }
}

std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string readText(const std::string &path) {
    std::vector<uint8_t> v = readFile(path);
    return std::string(v.begin(), v.end());
}

// A program of lrzsz on the slave of a fresh raw pty, in folder cwd.
struct PtyChild {
    int master = -1;
    pid_t pid = -1;

    bool start(const std::vector<std::string> &argv, const std::string &cwd, const std::string &errLog) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0) return false;
        const char *slaveName = ptsname(master);
        if (!slaveName) return false;
        std::string slave = slaveName;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            setsid();
            int s = open(slave.c_str(), O_RDWR);
            if (s < 0) _exit(120);
            struct termios tio;
            tcgetattr(s, &tio);
            cfmakeraw(&tio);
            tcsetattr(s, TCSANOW, &tio);
            int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(s, 0);
            dup2(s, 1);
            if (err >= 0) dup2(err, 2);
            if (chdir(cwd.c_str()) != 0) _exit(121);
            std::vector<char *> args;
            for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return true;
    }
    // The program's exit status (-1 when it did not exit normally).
    int wait() {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }
    ~PtyChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Our end's link as a test wants it: with okFirst, a modem's "OK\r\n" in
// front of the first bytes the peer sends, all in one read; with writeMs, a
// write that gives up only after that long without a byte taken, whatever
// time-out the protocol runs with.
struct OurLink {
    Sock sock;
    Sock *inner;
    bool first;
    int writeMs;
    static OurLink *self(Sock *s) { return static_cast<OurLink *>(s->impl); }
    static int recv(Sock *s, void *buf, int size, int flags) {
        OurLink *l = self(s);
        if (!l->first) return l->inner->recv(l->inner, buf, size, flags);
        l->first = false;
        static const char ok[] = "OK\r\n";
        memcpy(buf, ok, 4);
        int r = l->inner->recv(l->inner, static_cast<char *>(buf) + 4, size - 4, flags);
        return r < 0 ? r : r + 4;
    }
    static int send(Sock *s, const void *d, int n, int f) {
        OurLink *l = self(s);
        int32_t ms = 0;
        Sock_getOptInt(l->inner, SOCKOPT_RXTIMEOUT, &ms);
        if (ms < l->writeMs) Sock_setOptInt(l->inner, SOCKOPT_RXTIMEOUT, l->writeMs);
        int r = l->inner->send(l->inner, d, n, f);
        if (ms < l->writeMs) Sock_setOptInt(l->inner, SOCKOPT_RXTIMEOUT, ms);
        return r;
    }
    static int getOpt(Sock *s, int l, int o, void *v, int n) { return self(s)->inner->getOpt(self(s)->inner, l, o, v, n); }
    static int setOpt(Sock *s, int l, int o, const void *v, int n) {
        return self(s)->inner->setOpt(self(s)->inner, l, o, v, n);
    }
    OurLink(Sock *in, bool okFirst, int writeMs = 0) : inner(in), first(okFirst), writeMs(writeMs) {
        memset(&sock, 0, sizeof sock);
        sock.impl = this;
        sock.recv = recv;
        sock.send = send;
        sock.getOpt = getOpt;
        sock.setOpt = setOpt;
    }
};

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

struct Case {
    const char *name;
    size_t size;
};
const Case kCases[] = {
    {"empty.bin", 0},
    {"one byte.bin", 1},
    {"Grüße aus Köln 📞.dat", 1 << 20},
};

TEST(ZmodemLrzsz, SzSendsToOurReceiver) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        std::vector<uint8_t> data = randomBytes(c.size, unsigned(c.size) + 11);
        {
            std::ofstream f(dir + "/" + c.name, std::ios::binary);
            f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
        }
        PtyChild child;
        ASSERT_TRUE(child.start({"sz", "-q", c.name}, dir, dir + "/sz.log"));
        Qel232 *link = Qel232_newFd(child.master, 1);
        OurLink ok(Qel232_toSock(link), true);
        AbsFile *sink = MemBuf_new(1024, 0);
        StrBuf *name = StrBuf_new(64);
        EXPECT_EQ(Zm_rx(&ok.sock, name, sink), 0);
        EXPECT_EQ(child.wait(), 0) << readText(dir + "/sz.log");
        EXPECT_STREQ(StrBuf_buf(name), c.name);
        const uint8_t *got = reinterpret_cast<const uint8_t *>(MemBuf_buf(sink));
        EXPECT_TRUE(std::vector<uint8_t>(got, got + MemBuf_len(sink)) == data) << MemBuf_len(sink) << " bytes";
        MemBuf_delete(sink);
        StrBuf_delete(name);
        Qel232_delete(link);
        removeTree(dir);
    }
}

TEST(ZmodemLrzsz, OurSenderReachesRzInAnEmptyFolder) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        std::string inbox = dir + "/in";
        mkdir(inbox.c_str(), 0700);
        std::vector<uint8_t> data = randomBytes(c.size, unsigned(c.size) + 29);
        PtyChild child;
        ASSERT_TRUE(child.start({"rz", "-q"}, inbox, dir + "/rz.log"));
        Qel232 *link = Qel232_newFd(child.master, 1);
        OurLink ok(Qel232_toSock(link), true);
        AbsFile *src = MemBuf_new(int(data.size()) + 16, 0);
        if (!data.empty()) AbsFile_write(src, data.data(), int(data.size()));
        AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
        // A folder in front of the name: only the last component goes out.
        std::string path = std::string("phone/dir/") + c.name;
        EXPECT_EQ(Zm_tx(&ok.sock, path.c_str(), src), 0);
        EXPECT_EQ(child.wait(), 0) << readText(dir + "/rz.log");
        EXPECT_TRUE(readFile(inbox + "/" + c.name) == data);
        MemBuf_delete(src);
        Qel232_delete(link);
        removeTree(dir);
    }
}

// ---- line trouble ----

// The line between the two ends: each direction through its fault; once
// stopFrom bytes went forward, it carries nothing either way for stopMs (a
// machine that did not run the relay); from loopFrom bytes forward on, the
// far end is gone and each end hears its own bytes (a modem or a phone back
// in command mode with echo on), for at most kLoopMs, after which the line
// is dead.
class Line {
  public:
    ZmLineFault fwd, back;
    long stopFrom = -1;
    int stopMs = 0;
    long loopFrom = -1;
    static constexpr int kLoopMs = 40000;

    void start(int txFd, int rxFd) {
        fd_[0] = txFd;
        fd_[1] = rxFd;
        for (int fd : fd_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~Line() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    void writeAll(int fd, const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size() && !stop_) {
            ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd w = {fd, POLLOUT, 0};
                poll(&w, 1, 20);
            } else {
                return;
            }
        }
    }
    void run() {
        bool open[2] = {true, true};
        std::chrono::steady_clock::time_point loopedAt;
        bool looped = false;
        char buf[4096];
        while (!stop_) {
            if (looped && std::chrono::steady_clock::now() - loopedAt > std::chrono::milliseconds(kLoopMs)) {
                for (int fd : fd_) shutdown(fd, SHUT_WR);
                return;
            }
            pollfd p[2] = {{open[0] ? fd_[0] : -1, POLLIN, 0}, {open[1] ? fd_[1] : -1, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) {
                writeAll(fd_[1], fwd.flush());
                writeAll(fd_[0], back.flush());
                continue;
            }
            for (int side = 0; side < 2; side++) {
                if (!p[side].revents) continue;
                ssize_t n = read(fd_[side], buf, sizeof buf);
                if (n <= 0) {
                    if (n < 0 && errno == EAGAIN) continue;
                    open[side] = false;
                    continue;
                }
                std::string in(buf, size_t(n));
                if (looped) {
                    writeAll(fd_[side], in);
                    continue;
                }
                ZmLineFault &f = side ? back : fwd;
                writeAll(fd_[1 - side], f.pass(in));
                if (stopFrom >= 0 && fwd.seen() >= stopFrom) {
                    stopFrom = -1;
                    std::this_thread::sleep_for(std::chrono::milliseconds(stopMs));
                }
                if (loopFrom >= 0 && fwd.seen() >= loopFrom) {
                    looped = true;
                    loopedAt = std::chrono::steady_clock::now();
                }
            }
        }
    }
    int fd_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

enum class End { Ours, Lrzsz };
struct PairOfEnds {
    const char *name;
    End tx, rx;
};
const PairOfEnds kPairs[] = {
    {"ours to ours", End::Ours, End::Ours},
    {"ours to rz", End::Ours, End::Lrzsz},
    {"sz to ours", End::Lrzsz, End::Ours},
};

// Our ends and lrzsz's wait kTimeoutMs for the other side unless a case says
// otherwise; each case is bounded by a count of our waits (at least three
// times what it takes), and the line's loop by Line::kLoopMs. The waits are
// short to keep the table quick, so a write of ours gives up only after
// kWriteMs without a byte taken: on a loaded machine the relay or the other
// end may not run for a second, which is no dead line (the platform's and
// ZMODEM's own tests hold a write to the link's time-out).
constexpr int kTimeoutMs = 1000, kWriteMs = 10000;

struct Trouble {
    const char *what;
    size_t size;
    std::function<void(Line &)> set;
    bool repaired;   // the file arrives whole and both ends say 0; else our ends report a link fault
    int maxTimeouts; // the session is over within this many receive time-outs
    const char *notWith; // a pair left out: rz has no answer of its own to a lost
                         // subpacket, and sz none to a lost file header at kTimeoutMs
    int ourMs = kTimeoutMs, lrzszMs = kTimeoutMs;
    const char *onlyWith = nullptr; // the one pair the case is for
};

TEST(ZmodemLrzsz, LineTroubleIsRepairedOrEndsWithALinkFaultInTime) {
    const std::string zfin = "**\x18" "B08";
    const Trouble cases[] = {
        {"one byte corrupted", 60000, [](Line &l) { l.fwd.flips = {9000}; }, true, 4, nullptr},
        {"a byte range lost", 60000,
         [](Line &l) {
             l.fwd.cutFrom = 5000;
             l.fwd.cutLen = 100;
         },
         true, 4, nullptr},
        {"a whole data subpacket lost", 60000, [](Line &l) { l.fwd.dropPackets = {10}; }, true, 3, "ours to rz"},
        {"noise on one byte in ten thousand", 300000,
         [](Line &l) {
             l.fwd.noiseFrom = 2000;
             l.fwd.noiseOneIn = 10000;
         },
         true, 20, nullptr},
        {"noise on one byte in a thousand", 300000,
         [](Line &l) {
             l.fwd.noiseFrom = 2000;
             l.fwd.noiseOneIn = 1000;
         },
         true, 40, nullptr},
        // Near the end: the sender has sent all and its ZEOF (header 2) when
        // the receiver asks again, and the frame it asked for comes without
        // its header (3), so the ZEOF behind it is not where the receiver is.
        // rz ignores such an end and asks again only after a time-out without
        // a byte, so here its time-out is longer than ours.
        {"the header of a resent frame lost", 60000,
         [](Line &l) {
             l.fwd.cutFrom = 60500;
             l.fwd.cutLen = 100;
             l.fwd.dropHeader = 3;
         },
         true, 10, nullptr, kTimeoutMs, 3 * kTimeoutMs / 2},
        {"errors both ways", 100000,
         [](Line &l) {
             l.fwd.flips = {9000, 30000, 60000};
             l.back.noiseFrom = 44;
             l.back.noiseOneIn = 50;
         },
         true, 20, nullptr},
        {"the file header lost", 5000, [](Line &l) { l.fwd.dropPackets = {0}; }, true, 10, "sz to ours"},
        // sz offers a lost file header again only once 5 s passed without a
        // byte after a ZRINIT, and ends at its first time-out after an offer:
        // our receiver must repeat ZRINIT slower than that, inside sz's own
        // time-out (10 s unless told).
        {"the file header lost, at sz's pace", 5000, [](Line &l) { l.fwd.dropPackets = {0}; }, true, 9, nullptr, 7000,
         10000, "sz to ours"},
        {"the sender's ZFIN lost", 5000, [&zfin](Line &l) { l.fwd.dropText = zfin; }, true, 6, nullptr},
        // Longer than either end's waits for the other: the receiver asks
        // again meanwhile, and both go on once the line does.
        {"the line stops for two and a half time-outs", 60000,
         [](Line &l) {
             l.stopFrom = 20000;
             l.stopMs = 5 * kTimeoutMs / 2;
         },
         true, 12, nullptr},
        {"the line loops back mid-file", 200000, [](Line &l) { l.loopFrom = 30000; }, false, 18, nullptr},
        {"the line loops back before the end", 5000, [](Line &l) { l.loopFrom = 5000; }, false, 18, nullptr},
    };
    int oldTimeout = Zm_setRxTimeout(kTimeoutMs);
    for (const Trouble &c : cases) {
        Zm_setRxTimeout(c.ourMs);
        const std::string tenths = std::to_string(c.lrzszMs / 100);
        for (const PairOfEnds &pair : kPairs) {
            if (c.notWith && strcmp(c.notWith, pair.name) == 0) continue;
            if (c.onlyWith && strcmp(c.onlyWith, pair.name) != 0) continue;
            SCOPED_TRACE(std::string(c.what) + ", " + pair.name);
            std::string dir = makeTempDir();
            ASSERT_FALSE(dir.empty());
            const std::string name = "trouble.bin";
            std::vector<uint8_t> data = randomBytes(c.size, unsigned(c.size) + 3);
            if (pair.tx == End::Lrzsz) {
                std::ofstream f(dir + "/" + name, std::ios::binary);
                f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
            }
            std::string inbox = dir + "/in";
            mkdir(inbox.c_str(), 0700);

            // Each end's descriptor and the line's side of it.
            int ends[2] = {-1, -1}, sides[2] = {-1, -1};
            PtyChild child;
            for (int k = 0; k < 2; k++) {
                End e = k == 0 ? pair.tx : pair.rx;
                if (e == End::Lrzsz) {
                    std::vector<std::string> argv = k == 0 ? std::vector<std::string>{"sz", "-q", "-t", tenths, name}
                                                           : std::vector<std::string>{"rz", "-q", "-t", tenths};
                    ASSERT_TRUE(child.start(argv, k == 0 ? dir : inbox, dir + "/lrzsz.log"));
                    sides[k] = child.master;
                } else {
                    int sv[2];
                    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
                    // A serial port's buffers, not a socket's: what is in
                    // flight when the receiver asks for a resend stays small.
                    const int buffer = 4096;
                    for (int fd : sv) {
                        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
                        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
                    }
                    ends[k] = sv[0];
                    sides[k] = sv[1];
                }
            }
            auto t0 = std::chrono::steady_clock::now();
            int txResult = 1, rxResult = 1;
            AbsFile *src = MemBuf_new(int(data.size()) + 16, 0);
            if (!data.empty()) AbsFile_write(src, data.data(), int(data.size()));
            AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
            AbsFile *sink = MemBuf_new(1024, 0);
            {
                Line line;
                c.set(line);
                line.start(sides[0], sides[1]);
                std::thread tx;
                Qel232 *txLink = nullptr, *rxLink = nullptr;
                if (ends[0] >= 0) {
                    txLink = Qel232_newFd(ends[0], 1);
                    tx = std::thread([&] {
                        OurLink link(Qel232_toSock(txLink), false, kWriteMs);
                        txResult = Zm_tx(&link.sock, name.c_str(), src);
                    });
                }
                if (ends[1] >= 0) {
                    rxLink = Qel232_newFd(ends[1], 1);
                    OurLink link(Qel232_toSock(rxLink), false, kWriteMs);
                    rxResult = Zm_rx(&link.sock, nullptr, sink);
                    // A receiver that is done reads no more: the line must not wait for it.
                    if (rxResult != 0) {
                        Qel232_delete(rxLink);
                        rxLink = nullptr;
                    }
                }
                if (tx.joinable()) tx.join();
                if (child.pid > 0 && c.repaired) {
                    int status = child.wait();
                    (pair.tx == End::Lrzsz ? txResult : rxResult) = status;
                    EXPECT_EQ(status, 0) << readText(dir + "/lrzsz.log");
                }
                double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                EXPECT_LT(took, c.maxTimeouts * c.ourMs) << "ms";
                if (txLink) Qel232_delete(txLink);
                if (rxLink) Qel232_delete(rxLink);
            }
            for (int k = 0; k < 2; k++) close(sides[k]);
            if (c.repaired) {
                EXPECT_EQ(txResult, 0);
                EXPECT_EQ(rxResult, 0);
                std::vector<uint8_t> got;
                if (pair.rx == End::Lrzsz) {
                    got = readFile(inbox + "/" + name);
                } else {
                    const uint8_t *p = reinterpret_cast<const uint8_t *>(MemBuf_buf(sink));
                    got.assign(p, p + MemBuf_len(sink));
                }
                EXPECT_TRUE(got == data) << got.size() << " bytes";
            } else {
                if (pair.tx == End::Ours) {
                    EXPECT_TRUE(NetUtil_isFaultErr(txResult)) << txResult;
                }
                if (pair.rx == End::Ours) {
                    EXPECT_TRUE(NetUtil_isFaultErr(rxResult)) << rxResult;
                }
            }
            MemBuf_delete(src);
            MemBuf_delete(sink);
            removeTree(dir);
        }
    }
    Zm_setRxTimeout(oldTimeout);
}

} // namespace
