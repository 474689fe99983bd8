// ZMODEM over a relay that paces both directions like a 115200 baud line (10
// bit times per byte): 1 MiB random from lrzsz's sz to Zm_rx, from Zm_tx to
// rz, and sz to rz for comparison, one run each; then the 0-byte and 1-byte
// sessions; then 256 KiB over a line that flips one byte in 10,000 or in
// 1,000 on its way to the receiver. Counters: wall time against the payload's
// line time, bytes each way and turnarounds (changes of the direction that
// carries bytes).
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
    PacedRelay(int a, int b, long noiseOneIn = 0) {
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
            ssize_t n = read(from, buf, std::min<int>(sizeof buf, kBaud / 1000 + 1));
            if (n <= 0) return;
            auto due = start + std::chrono::microseconds(sent * 10 * 1000000 / kBaud);
            if (due < std::chrono::steady_clock::now()) start = std::chrono::steady_clock::now(), sent = 0;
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
            std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 10 * 1000000 / kBaud));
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

enum Pair { SzToOurs, OursToRz, SzToRz };

void run(benchmark::State &state, Pair pair) {
    const size_t size = (size_t)state.range(0);
    const long noiseOneIn = state.range(1);
    Stdout_enable(0);
    const std::string data = payload(size);
    bool intact = true;
    double wall = 0;
    uint64_t fwd = 0, back = 0, turns = 0;
    for (auto _ : state) {
        std::string src = tempDir(), dst = tempDir();
        {
            std::ofstream f(src + "/payload.bin", std::ios::binary);
            f.write(data.data(), (std::streamsize)data.size());
        }
        auto t0 = std::chrono::steady_clock::now();
        std::string got;
        int sv[2] = {-1, -1};
        if (pair == SzToRz) {
            LrzszChild rz({"rz", "-q"}, dst), sz({"sz", "-q", "payload.bin"}, src);
            PacedRelay relay(sz.master, rz.master, noiseOneIn);
            sz.wait();
            rz.wait();
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            fwd = relay.fwd, back = relay.back, turns = relay.turnarounds;
            std::ifstream f(dst + "/payload.bin", std::ios::binary);
            got.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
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
                if (Zm_rx(Qel232_toSock(ours), nullptr, sink) != 0) intact = false;
                got.assign(MemBuf_buf(sink), (size_t)MemBuf_len(sink));
                MemBuf_delete(sink);
            } else {
                AbsFile *srcBuf = MemBuf_new((int)data.size() + 16, 0);
                AbsFile_write(srcBuf, data.data(), (int)data.size());
                AbsFile_seek(srcBuf, 0, ABSFILE_SEEK_SET);
                if (Zm_tx(Qel232_toSock(ours), "payload.bin", srcBuf) != 0) intact = false;
                MemBuf_delete(srcBuf);
            }
            peer.wait();
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            fwd = relay.fwd, back = relay.back, turns = relay.turnarounds;
            if (pair == OursToRz) {
                std::ifstream f(dst + "/payload.bin", std::ios::binary);
                got.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            }
            Qel232_delete(ours);
            close(sv[1]);
        }
        if (got != data) intact = false;
        state.SetIterationTime(wall);
        std::string rm = "rm -rf '" + src + "' '" + dst + "'";
        if (system(rm.c_str()) != 0) {
        }
    }
    double payloadTime = (double)size * 10 / kBaud;
    state.counters["wall_s"] = wall;
    state.counters["payload_s"] = payloadTime;
    state.counters["x_payload"] = payloadTime > 0 ? wall / payloadTime : 0;
    state.counters["bytes_out"] = (double)fwd;
    state.counters["bytes_back"] = (double)back;
    state.counters["turnarounds"] = (double)turns;
    state.counters["intact"] = intact ? 1 : 0;
}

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
