// ZMODEM over a relay that paces both directions like a 115200 baud line (10
// bit times per byte): 1 MiB random from lrzsz's sz to Zm_rx, from Zm_tx to
// rz, and sz to rz for comparison, one run each; then the 0-byte and 1-byte
// sessions; then 256 KiB over a line that flips one byte in 10,000 or in
// 1,000 on its way to the receiver. Then 20 kB from Zm_tx and from sz to rz
// over a slow line (1200, 2400, 9600 baud) whose near end is a pty set to
// that speed, as a phone cable's port is. Counters: wall time against the
// payload's line time, bytes each way and turnarounds (changes of the
// direction that carries bytes).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/membuf.h"
#include "base/stdout.h"
#include "base/zmodem/testing/zmline.h"
#include "base/zmodem/zmodem.h"
#include "platform/qel232.h"

namespace {
constexpr int kBaud = 115200;

// Copies a to b and b to a, each direction paced on its own; with noiseOneIn,
// each byte from a to b has one bit flipped with that chance, the noise of
// the line tests (the same fixed seed).
struct PacedRelay {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> fwd{0}, back{0};
    std::mutex mu;
    int lastDir = -1;
    uint64_t turnarounds = 0;
    ZmLineFault line;
    std::thread t1, t2;
    int baud;
    PacedRelay(int a, int b, long noiseOneIn = 0, int lineBaud = kBaud) : baud(lineBaud) {
        if (noiseOneIn > 0) {
            line.noiseFrom = 0;
            line.noiseOneIn = noiseOneIn;
        }
        t1 = std::thread([this, a, b] { pump(a, b, 0); });
        t2 = std::thread([this, a, b] { pump(b, a, 1); });
    }
    ~PacedRelay() {
        stop = true;
        t1.join();
        t2.join();
    }
    void pump(int from, int to, int dir) {
        char buf[64];
        auto start = std::chrono::steady_clock::now();
        uint64_t sent = 0;
        while (!stop) {
            pollfd p = {from, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = read(from, buf, std::min<int>(sizeof buf, baud / 1000 + 1));
            if (n <= 0) return;
            // A line that was idle starts afresh; one that is only behind (a
            // loaded machine woke the relay late) catches up, so it runs at
            // its speed on the whole.
            auto due = start + std::chrono::microseconds(sent * 10 * 1000000 / baud);
            if (due + std::chrono::milliseconds(50) < std::chrono::steady_clock::now())
                start = std::chrono::steady_clock::now(), sent = 0;
            // Noise flips bits only: the chunk keeps its length.
            if (dir == 0) memcpy(buf, line.pass(std::string(buf, size_t(n))).data(), size_t(n));
            {
                std::lock_guard<std::mutex> lk(mu);
                if (lastDir != dir) {
                    if (lastDir >= 0) turnarounds++;
                    lastDir = dir;
                }
            }
            for (ssize_t off = 0; off < n;) {
                ssize_t w = write(to, buf + off, n - off);
                if (w <= 0) return;
                off += w;
            }
            sent += n;
            (dir ? back : fwd) += n;
            std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 10 * 1000000 / baud));
        }
    }
};

// lrzsz's program on the slave of a raw pty at 115200 in folder cwd; the master.
struct LrzszChild {
    int master = -1;
    pid_t pid = -1;
    LrzszChild(const std::vector<std::string> &argv, const std::string &cwd) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        std::string slave = ptsname(master);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setsid();
            int s = open(slave.c_str(), O_RDWR);
            struct termios tio;
            tcgetattr(s, &tio);
            cfmakeraw(&tio);
            cfsetspeed(&tio, B115200);
            tcsetattr(s, TCSANOW, &tio);
            int null = open("/dev/null", O_WRONLY);
            dup2(s, 0);
            dup2(s, 1);
            dup2(null, 2);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    int wait() {
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    ~LrzszChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
};

std::string tempDir() {
    char tmpl[] = "/tmp/zmodem-bench-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

std::string payload(size_t n) {
    std::mt19937 rng(115200);
    std::string s(n, 0);
    for (char &c : s) c = (char)rng();
    return s;
}

// What the runs of one benchmark measured, and its counters.
struct Measured {
    bool intact = true;
    double wall = 0;
    uint64_t fwd = 0, back = 0, turns = 0;
    void take(const PacedRelay &relay, std::chrono::steady_clock::time_point t0) {
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fwd = relay.fwd, back = relay.back, turns = relay.turnarounds;
    }
    void report(benchmark::State &state, size_t size, int baud) const {
        double payloadTime = (double)size * 10 / baud;
        state.counters["wall_s"] = wall;
        state.counters["payload_s"] = payloadTime;
        state.counters["x_payload"] = payloadTime > 0 ? wall / payloadTime : 0;
        state.counters["bytes_out"] = (double)fwd;
        state.counters["bytes_back"] = (double)back;
        state.counters["turnarounds"] = (double)turns;
        state.counters["intact"] = intact ? 1 : 0;
    }
};

// A fresh folder with the payload in it as payload.bin.
std::string stagePayload(const std::string &data) {
    std::string dir = tempDir();
    std::ofstream f(dir + "/payload.bin", std::ios::binary);
    f.write(data.data(), (std::streamsize)data.size());
    return dir;
}

std::string readPayload(const std::string &dir) {
    std::ifstream f(dir + "/payload.bin", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void removeDirs(const std::string &a, const std::string &b) {
    std::string rm = "rm -rf '" + a + "' '" + b + "'";
    if (system(rm.c_str()) != 0) {
    }
}

// The payload as our sender's source.
AbsFile *sourceOf(const std::string &data) {
    AbsFile *src = MemBuf_new((int)data.size() + 16, 0);
    AbsFile_write(src, data.data(), (int)data.size());
    AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
    return src;
}

// Each run of one benchmark: the payload staged in a fresh folder, an empty
// one to receive into, body's transfer timed; the payload that arrived (as
// body returns it) must be the one sent.
template <class Body>
void eachRun(benchmark::State &state, size_t size, int baud, Body body) {
    Stdout_enable(0);
    const std::string data = payload(size);
    Measured m;
    for (auto _ : state) {
        std::string src = stagePayload(data), dst = tempDir();
        auto t0 = std::chrono::steady_clock::now();
        if (body(data, src, dst, t0, m) != data) m.intact = false;
        state.SetIterationTime(m.wall);
        removeDirs(src, dst);
    }
    m.report(state, size, baud);
}

enum Pair { SzToOurs, OursToRz, SzToRz };

void run(benchmark::State &state, Pair pair) {
    const long noiseOneIn = state.range(1);
    eachRun(state, (size_t)state.range(0), kBaud, [&](const std::string &data, const std::string &src,
                                                      const std::string &dst, auto t0, Measured &m) {
        std::string got;
        int sv[2] = {-1, -1};
        if (pair == SzToRz) {
            LrzszChild rz({"rz", "-q"}, dst), sz({"sz", "-q", "payload.bin"}, src);
            PacedRelay relay(sz.master, rz.master, noiseOneIn);
            sz.wait();
            rz.wait();
            m.take(relay, t0);
            got = readPayload(dst);
        } else {
            socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
            // A serial port's buffers, as lrzsz's pty has: with a socket's,
            // a resend request finds far more in flight than on a line.
            const int buffer = 4096;
            for (int fd : sv) {
                setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            }
            Qel232 *ours = Qel232_newFd(sv[0], 1);
            LrzszChild peer(pair == SzToOurs ? std::vector<std::string>{"sz", "-q", "payload.bin"}
                                             : std::vector<std::string>{"rz", "-q"},
                            pair == SzToOurs ? src : dst);
            // The relay's forward direction always carries the file.
            PacedRelay relay(pair == SzToOurs ? peer.master : sv[1], pair == SzToOurs ? sv[1] : peer.master, noiseOneIn);
            if (pair == SzToOurs) {
                AbsFile *sink = MemBuf_new(1024, 0);
                if (Zm_rx(Qel232_toSock(ours), nullptr, sink) != 0) m.intact = false;
                got.assign(MemBuf_buf(sink), (size_t)MemBuf_len(sink));
                MemBuf_delete(sink);
            } else {
                AbsFile *srcBuf = sourceOf(data);
                if (Zm_tx(Qel232_toSock(ours), "payload.bin", srcBuf) != 0) m.intact = false;
                MemBuf_delete(srcBuf);
            }
            peer.wait();
            m.take(relay, t0);
            if (pair == OursToRz) got = readPayload(dst);
            Qel232_delete(ours);
            close(sv[1]);
        }
        return got;
    });
}

// A raw pty at baud: our link on the master (it learns the line's speed from
// it, as from a phone cable's port), the relay on the slave.
struct SlowPty {
    int master = -1, slave = -1;
    explicit SlowPty(int baud) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        speed_t code = baud == 1200 ? B1200 : baud == 2400 ? B2400 : B9600;
        for (int fd : {master, slave}) {
            struct termios tio;
            tcgetattr(fd, &tio);
            cfmakeraw(&tio);
            cfsetspeed(&tio, code);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~SlowPty() {
        if (slave >= 0) close(slave);
    }
};

// 20 kB to rz over a slow line: from Zm_tx (ours) or from sz, on the same
// paced relay; bytes_out is what crossed towards rz.
void runSlow(benchmark::State &state, bool ours) {
    const int baud = (int)state.range(0);
    eachRun(state, 20000, baud, [&](const std::string &data, const std::string &src, const std::string &dst,
                                    auto t0, Measured &m) {
        LrzszChild rz({"rz", "-q"}, dst);
        if (ours) {
            SlowPty pty(baud);
            Qel232 *link = Qel232_newFd(pty.master, 1);
            PacedRelay relay(pty.slave, rz.master, 0, baud);
            AbsFile *srcBuf = sourceOf(data);
            if (Zm_tx(Qel232_toSock(link), "payload.bin", srcBuf) != 0) m.intact = false;
            MemBuf_delete(srcBuf);
            if (rz.wait() != 0) m.intact = false;
            m.take(relay, t0);
            Qel232_delete(link);
        } else {
            LrzszChild sz({"sz", "-q", "payload.bin"}, src);
            PacedRelay relay(sz.master, rz.master, 0, baud);
            if (sz.wait() != 0) m.intact = false;
            if (rz.wait() != 0) m.intact = false;
            m.take(relay, t0);
        }
        return readPayload(dst);
    });
}

void BM_ZmTxToRzSlowLine(benchmark::State &s) { runSlow(s, true); }
void BM_SzToRzSlowLine(benchmark::State &s) { runSlow(s, false); }
// {the line's speed in bit/s}
#define ZM_SLOW_LINES ->Arg(1200)->Arg(2400)->Arg(9600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)
BENCHMARK(BM_ZmTxToRzSlowLine) ZM_SLOW_LINES;
BENCHMARK(BM_SzToRzSlowLine) ZM_SLOW_LINES;

void BM_SzToZmRx(benchmark::State &s) { run(s, SzToOurs); }
void BM_ZmTxToRz(benchmark::State &s) { run(s, OursToRz); }
void BM_SzToRz(benchmark::State &s) { run(s, SzToRz); }

// {payload bytes, one flipped byte in so many (0: a clean line)}
#define ZM_SIZES                                                                                                   \
    ->Args({1 << 20, 0})->Args({0, 0})->Args({1, 0})->Args({1 << 18, 10000})->Args({1 << 18, 1000})->Iterations(1) \
        ->UseManualTime()                                                                                          \
        ->Unit(benchmark::kSecond)
BENCHMARK(BM_SzToZmRx) ZM_SIZES;
BENCHMARK(BM_ZmTxToRz) ZM_SIZES;
BENCHMARK(BM_SzToRz) ZM_SIZES;

} // namespace
