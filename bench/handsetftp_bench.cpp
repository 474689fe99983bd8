// RETR and STOR through the whole stack: an FTP client in this program, the
// HandsetFtpd program, GsmAtBase and the SamsungE700 plug-in, and the simulated
// SGH-E700 behind a serial line that is either unpaced or paced at 115200 baud
// in both directions. Reports bytes per second and the share of the line's
// speed reached (wire time bytes*10/baud over the time taken). And LIST of a
// long OBEX folder listing from a simulated Motorola V600 (its plug-in's
// folder over OBEX): the server's peak resident memory against the listing's size.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "sim/handsetsim.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kUser[] = "bench", kPassword[] = "bench-pw";

// One direction of the serial cable: bytes go on as they come, or no faster
// than baud/10 per second (10 bit times per byte), a millisecond's worth at a time.
void pump(int from, int to, int baud, std::atomic<bool> *stop) {
    char buf[4096];
    auto next = Clock::now();
    size_t chunk = baud > 0 ? std::max(1, baud / 10000) : sizeof buf;
    while (!*stop) {
        pollfd p = {from, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(from, buf, std::min(sizeof buf, chunk));
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO)) {
                // EIO: no host has the pty open at the moment.
                if (errno == EIO) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            return;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf + done, n - done);
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    pollfd q = {to, POLLOUT, 0};
                    poll(&q, 1, 100);
                    if (*stop) return;
                    continue;
                }
                return;
            }
            done += w;
        }
        if (baud > 0) {
            next = std::max(next, Clock::now() - std::chrono::milliseconds(2));
            next += std::chrono::microseconds(static_cast<long long>(n) * 10 * 1000000 / baud);
            std::this_thread::sleep_until(next);
        }
    }
}

// The simulated phone on a socket pair, reached through a pty whose other end
// this program relays at the line's speed.
struct Cable {
    HandsetSim *sim = nullptr;
    int master = -1, slave = -1, phone = -1;
    std::string path;
    std::atomic<bool> stop{false};
    std::thread up, down;

    bool open(const fs::path &files, int baud, const char *profile = "samsung-e700") {
        sim = HandsetSim_new(profile);
        if (!sim) return false;
        HandsetSim_setValue(sim, "fs.maxfile", "16777216");
        if (HandsetSim_setFsRoot(sim, files.c_str()) < 0) return false;
        phone = HandsetSim_startSocketPair(sim);
        char name[128];
        if (phone < 0 || openpty(&master, &slave, name, nullptr, nullptr) < 0) return false;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        path = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fcntl(phone, F_SETFL, fcntl(phone, F_GETFL) | O_NONBLOCK);
        up = std::thread(pump, master, phone, baud, &stop);
        down = std::thread(pump, phone, master, baud, &stop);
        return true;
    }
    ~Cable() {
        stop = true;
        if (up.joinable()) up.join();
        if (down.joinable()) down.join();
        if (sim) HandsetSim_delete(sim);
        for (int fd : {master, slave, phone})
            if (fd >= 0) close(fd);
    }
};

int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// HandsetFtpd in a working folder of its own, over the cable's pty.
struct Server {
    fs::path dir;
    pid_t pid = -1;
    int port = 0, tunnel = 0;

    bool start(const fs::path &work, const std::string &pty, const char *phone = "SamSung E700") {
        dir = work;
        fs::create_directories(dir / "ini");
        fs::copy(fs::path(QEL_BIN_DIR) / "MsMngPlugs", dir / "MsMngPlugs", fs::copy_options::recursive);
        port = freePort();
        tunnel = freePort();
        std::ofstream(dir / "ini" / "set.ini") << "[comset]\nSelectPhone=" << phone
                                               << "\nComType=Cable\nComPort=COM1\n"
                                                  "ComBaud=115200\n[ports]\nCOM1="
                                               << pty << "\n[ftpd]\nUser=" << kUser << "\nPassword=" << kPassword
                                               << "\nTestFtpPort=" << port << "\nTestTunnelPort=" << tunnel << "\n";
        std::string exe = (fs::path(QEL_BIN_DIR) / "HandsetFtpd").string();
        std::string log = (dir / "ftpd.log").string();
        pid = fork();
        if (pid == 0) {
            // The server goes with this program, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (chdir(dir.c_str()) != 0) _exit(127);
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("QEL_RUN_DIR", dir.c_str(), 1);
            execl(exe.c_str(), exe.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200; i++) {
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find("MiniFTPD active") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Just enough of an FTP client: one control connection, PORT transfers.
struct Client {
    int ctl = -1;
    std::string pending;

    ~Client() {
        if (ctl >= 0) close(ctl);
    }
    // The code of the next reply (multi-line replies are not sent by the server).
    int reply() {
        for (;;) {
            size_t eol = pending.find("\r\n");
            if (eol != std::string::npos) {
                std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 2);
                return atoi(line.c_str());
            }
            char buf[512];
            ssize_t n = recv(ctl, buf, sizeof buf, 0);
            if (n <= 0) return -1;
            pending.append(buf, n);
        }
    }
    int cmd(const std::string &line) {
        std::string out = line + "\r\n";
        if (send(ctl, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return -1;
        return reply();
    }
    bool login(int port) {
        ctl = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(ctl, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || reply() != 220) return false;
        return cmd(std::string("USER ") + kUser) == 331 && cmd(std::string("PASS ") + kPassword) == 230 &&
               cmd("TYPE I") == 200;
    }
    // A listening socket named by PORT; -1 on failure.
    int portCmd() {
        int l = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(l, 1) != 0 ||
            getsockname(l, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            close(l);
            return -1;
        }
        unsigned p = ntohs(a.sin_port);
        char text[64];
        snprintf(text, sizeof text, "PORT 127,0,0,1,%u,%u", p >> 8, p & 255);
        if (cmd(text) != 200) {
            close(l);
            return -1;
        }
        return l;
    }
    // Sends a transfer command and takes the server's data connection; -1
    // when the server answers on the control connection instead (a refusal).
    int transfer(const std::string &line, int waitMs = 120000) {
        int l = portCmd();
        if (l < 0) return -1;
        std::string out = line + "\r\n";
        send(ctl, out.data(), out.size(), MSG_NOSIGNAL);
        pollfd p[2] = {{l, POLLIN, 0}, {ctl, POLLIN, 0}};
        int d = -1;
        if (pending.empty() && poll(p, 2, waitMs) > 0 && (p[0].revents & POLLIN)) d = accept(l, nullptr, nullptr);
        close(l);
        return d;
    }
    // Bytes a command's data connection brought, -1 on failure.
    long fetch(const std::string &line, int waitMs = 120000) {
        int d = transfer(line, waitMs);
        if (d < 0) return -1;
        long total = 0;
        char buf[65536];
        for (ssize_t n; (n = recv(d, buf, sizeof buf, 0)) > 0;) total += n;
        close(d);
        if (reply() != 150 || reply() != 226) return -1;
        return total;
    }
    long retr(const std::string &name) { return fetch("RETR " + name); }
    // The server reads the whole listing from the phone before it opens the
    // data connection.
    long list(const std::string &line) { return fetch(line, 1800000); }
    bool stor(const std::string &name, const std::string &data) {
        int d = transfer("STOR " + name);
        if (d < 0) return false;
        bool ok = send(d, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
        close(d);
        return ok && reply() == 150 && reply() == 226;
    }
};

std::string content(size_t size) {
    std::string data(size, 0);
    uint32_t x = 2463534242u;
    for (char &c : data) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

// Everything one run needs; the file to fetch is on the phone from the start.
struct Rig {
    fs::path work;
    std::unique_ptr<Cable> cable;
    std::unique_ptr<Server> server;
    Client client;
    std::string data;

    bool up(benchmark::State &state, size_t size, int baud) {
        data = content(size);
        return start(state, "Others", baud, "samsung-e700", "SamSung E700", "big.bin");
    }
    // The phone (profile) with the folder dir, holding the run's data as
    // file when one is named, the server set to that phone, and a client.
    bool start(benchmark::State &state, const char *dir, int baud, const char *profile, const char *phone,
               const char *file = nullptr) {
        char tmpl[] = "/tmp/handsetftp-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        work = tmpl;
        fs::create_directories(work / "phone" / dir);
        if (file) std::ofstream(work / "phone" / dir / file, std::ios::binary) << data;
        cable = std::make_unique<Cable>();
        server = std::make_unique<Server>();
        if (!cable->open(work / "phone", baud, profile))
            return state.SkipWithError("simulated phone did not start"), false;
        if (!server->start(work / "run", cable->path, phone))
            return state.SkipWithError("HandsetFtpd did not start"), false;
        if (!client.login(server->port)) return state.SkipWithError("login failed"), false;
        return true;
    }
    ~Rig() {
        if (client.ctl >= 0) client.cmd("QUIT");
        server.reset();
        cable.reset();
        if (!work.empty()) fs::remove_all(work);
    }
};

void report(benchmark::State &state, size_t size, int baud, double seconds) {
    double bytes = static_cast<double>(size) * state.iterations();
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["bytes_per_s"] = bytes / seconds;
    if (baud > 0) {
        // The least time the bytes need on the wire, and how close the stack comes to it.
        state.counters["wire_s"] = static_cast<double>(size) * 10 / baud;
        state.counters["of_wire_speed"] = (bytes * 10 / baud) / seconds;
    }
}

void BM_Retr(benchmark::State &state) {
    size_t size = static_cast<size_t>(state.range(0));
    int baud = static_cast<int>(state.range(1));
    Rig rig;
    if (!rig.up(state, size, baud)) return;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (rig.client.retr("/Others/big.bin") != static_cast<long>(size)) return state.SkipWithError("RETR failed");
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        seconds += s;
        state.SetIterationTime(s);
    }
    report(state, size, baud, seconds);
}

void BM_Stor(benchmark::State &state) {
    size_t size = static_cast<size_t>(state.range(0));
    int baud = static_cast<int>(state.range(1));
    Rig rig;
    if (!rig.up(state, size, baud)) return;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!rig.client.stor("/Others/up.bin", rig.data)) return state.SkipWithError("STOR failed");
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        seconds += s;
        state.SetIterationTime(s);
    }
    report(state, size, baud, seconds);
}

// The peak resident memory of a process so far, in bytes (VmHWM).
double peakRss(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stod(line.substr(6)) * 1024;
    return -1;
}

// LIST of a folder of n entries beside its own (range 0), bare ones without
// a name (range 1 = 0: the server leaves them out, nothing is sent) or
// named ones (1), all under the 8 MiB the OBEX folder reads. The phone's
// fixed waits (its switch to OBEX) run on the virtual clock.
void BM_ListMemory(benchmark::State &state) {
    long entries = state.range(0);
    bool named = state.range(1) != 0;
    setenv("QEL_VIRTUAL_CLOCK", "1", 1);
    struct VirtualClock {
        ~VirtualClock() { unsetenv("QEL_VIRTUAL_CLOCK"); }
    } virtualClock;
    Rig rig;
    if (!rig.start(state, "audio", 0, "v600", "Motorola V600")) return;
    // Connected, the phone in OBEX mode, one short listing made: the server's
    // own memory before the long one.
    if (rig.client.list("NLST /audio") != 0) return state.SkipWithError("first listing failed");
    double before = peakRss(rig.server->pid);
    std::string bulk = "obex bulk " + std::to_string(entries) + (named ? " named" : "");
    char out[256];
    if (HandsetSim_control(rig.cable->sim, bulk.c_str(), out, sizeof out) < 0) return state.SkipWithError("no bulk");
    // The listing's own size: each entry's element and line break, the document around them.
    double listing = static_cast<double>(entries) * (named ? 24 : 8) + 160;
    long sent = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        sent = rig.client.list("LIST /audio");
        if (sent < 0) return state.SkipWithError("LIST failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    double peak = peakRss(rig.server->pid);
    state.counters["listing_MB"] = listing / 1e6;
    state.counters["list_text_MB"] = static_cast<double>(sent) / 1e6;
    state.counters["rss_before_MB"] = before / 1e6;
    state.counters["rss_peak_MB"] = peak / 1e6;
    state.counters["growth_per_listing_byte"] = (peak - before) / listing;
}

BENCHMARK(BM_ListMemory)
    ->Args({250000, 0})
    ->Args({1000000, 0})
    ->Args({340000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Sizes: a megabyte unpaced; 32 KiB (about 2.8 s of wire time) at 115200 baud.
BENCHMARK(BM_Retr)
    ->Args({1 << 20, 0})
    ->Args({32 << 10, 115200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Stor)
    ->Args({1 << 20, 0})
    ->Args({32 << 10, 115200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
