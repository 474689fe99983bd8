// OBEX file transfer through the folder terminal to the simulated OBEX phone:
// 1 MiB GET and PUT at 200/200-byte packets, unpaced and over a relay that
// paces both directions like a 115200 baud line (10 bit times per byte). The
// counters give packets per MiB and the stop-and-wait wire bound (every byte
// of both directions at line speed) to compare the wall time with. The same
// through SymbianPlug (loaded by name) to the simulated Symbian phone: OBEX in
// the agent's data frames on the AT link, three bytes more a packet. And
// Debian's obexftp beside the folder terminal at mru 1024, both fetching the
// same 1 MiB over TCP through the same paced relay from the same phone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "msoth/msdefs.h"
#include "msoth/msplug.h"
#include "msoth/obex/obxfldte.h"
#include "platform/qel232.h"
#include "base/stdout.h"
#include "bench/benchrelay.h"
#include "sim/handsetsim.h"

namespace {
constexpr int kBytes = 1 << 20;

// The folder on the link: the terminal itself, or SymbianPlug's over its
// packet link (entering packet mode is left out of the timing).
struct Folder {
    ObxFldTe *te = nullptr;
    void *lib = nullptr;
    MsMng conn{};
    MsFld *f = nullptr;
    Folder(Sock *s, bool symbian) {
        if (!symbian) {
            te = ObxFldTe_new(nullptr, nullptr, s, 1, 200, 200, nullptr, 0, 1);
            f = ObxFldTe_toMsFld(te);
            return;
        }
        lib = dlopen(QEL_BIN_DIR "/MsMngPlugs/libSymbianPlug.so", RTLD_NOW | RTLD_LOCAL);
        auto init = lib ? (MsPlugInitFn)dlsym(lib, "MsPlug_init") : nullptr;
        auto getItf = lib ? (MsPlugGetItfFn)dlsym(lib, "MsPlug_getItf") : nullptr;
        conn.sock = s;
        conn.atTe = AtTe_new(s);
        conn.itfMng = ItfMng_new(12);
        void *itf = nullptr;
        if (init && getItf && init(&conn, nullptr, 0) == 0 && getItf(MSITF_FLD, &itf) == 0) {
            f = static_cast<MsFld *>(itf);
            te = static_cast<ObxFldTe *>(f->impl);
        }
    }
    ~Folder() {
        if (!lib) {
            ObxFldTe_delete(te);
            return;
        }
        if (auto cleanup = (MsPlugCleanupFn)dlsym(lib, "MsPlug_cleanup")) cleanup();
        ItfMng_delete(conn.itfMng);
        AtTe_delete(conn.atTe);
        dlclose(lib);
    }
};

void transfer(benchmark::State &state, bool put, bool symbian = false) {
    int baud = (int)state.range(0);
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new(symbian ? "symbian" : "obex-phone");
    char out[64];
    HandsetSim_control(sim, "obex mtu 200", out, sizeof out);
    std::string data(kBytes, 0);
    for (int i = 0; i < kBytes; ++i) data[i] = (char)(i * 2654435761u >> 24);
    HandsetSim_fsWrite(sim, "/big.bin", data.data(), kBytes);
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    int simFd = HandsetSim_startSocketPair(sim);
    BenchRelay relay(pair[1], simFd, baud);
    Qel232 *link = Qel232_newFd(pair[0], 1);
    Sock_setOptInt(Qel232_toSock(link), SOCKOPT_RXTIMEOUT, 10000);
    auto folder = std::make_unique<Folder>(Qel232_toSock(link), symbian);
    if (!folder->f) state.SkipWithError("no folder");
    MsFld *f = folder->f;
    ObxFldTe *te = folder->te;
    int32_t bits;
    if (f) {
        MsFld_getOpSupp(f, &bits);
        MsFld_cd(f, "/"); // connects
    }
    std::string buf(4096, 0);
    int64_t packets = 0;
    uint64_t wire = 0;
    for (auto _ : state) {
        int before = ObxFldTe_getObx(te)->pktCount;
        uint64_t b0 = relay.bytes;
        int32_t size;
        if (put) {
            MsFld_putFileBeg(f, "up.bin", kBytes);
            for (int at = 0; at < kBytes; at += 4096) MsFld_write(f, data.data() + at, 4096);
            if (MsFld_putFileEnd(f) < 0) state.SkipWithError("PUT failed");
        } else {
            int got = 0;
            MsFld_getFileBeg(f, "big.bin", &size);
            for (int n; (n = MsFld_read(f, buf.data(), (int)buf.size())) > 0;) got += n;
            if (got != kBytes) state.SkipWithError("GET short");
        }
        packets += ObxFldTe_getObx(te)->pktCount - before;
        wire += relay.bytes - b0;
    }
    double iters = (double)state.iterations();
    state.counters["packets"] = packets / iters;
    state.counters["wire_bytes"] = wire / iters;
    if (baud) state.counters["wire_bound_s"] = wire / iters * 10.0 / baud;
    state.SetBytesProcessed((int64_t)iters * kBytes);
    folder.reset();
    Qel232_delete(link);
    HandsetSim_delete(sim);
    close(pair[1]);
    Stdout_enable(1);
}

void BM_ObxFldTeGet(benchmark::State &state) { transfer(state, false); }
void BM_ObxFldTePut(benchmark::State &state) { transfer(state, true); }
void BM_SymbianGet(benchmark::State &state) { transfer(state, false, true); }
void BM_SymbianPut(benchmark::State &state) { transfer(state, true, true); }

// A loopback listener on a port of its own.
struct Listener {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && listen(fd, 1) == 0 && getsockname(fd, (sockaddr *)&a, &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    // The relay writes what it reads in small pieces: without TCP_NODELAY each
    // piece after the first would wait for the peer's delayed ACK.
    static int quick(int s) {
        int one = 1;
        if (s >= 0) setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return s;
    }
    int take() {
        pollfd p = {fd, POLLIN, 0};
        return quick(poll(&p, 1, 10000) == 1 ? accept(fd, nullptr, nullptr) : -1);
    }
    int dial() {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        if (connect(c, (sockaddr *)&a, sizeof a) != 0) close(c), c = -1;
        return quick(c);
    }
};

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// obexftp -g and the folder terminal (mru 1024, as obexftp asks for) fetch the
// same file from the phone through one relay each, paced alike: wall time and
// wire bytes of the whole session (connect, GET, disconnect) and ours/theirs.
void BM_ObexftpVsObxFldTeGet(benchmark::State &state) {
    int baud = (int)state.range(0);
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new("obex-phone");
    std::string data(kBytes, 0);
    for (int i = 0; i < kBytes; ++i) data[i] = (char)(i * 2654435761u >> 24);
    HandsetSim_fsWrite(sim, "/big.bin", data.data(), kBytes);
    char dirTemplate[] = "/tmp/qelobexbenchXXXXXX";
    std::filesystem::path dir = mkdtemp(dirTemplate);
    Listener listener;
    std::string hostPort = "127.0.0.1:" + std::to_string(listener.port);
    double theirs = 0, ours = 0, theirWire = 0, ourWire = 0;
    int ourPackets = 0;
    std::string why;
    for (auto _ : state) {
        std::filesystem::remove(dir / "big.bin");
        // obexftp, started in the folder it downloads into.
        auto t0 = std::chrono::steady_clock::now();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char *argv[] = {"obexftp", "-n", hostPort.c_str(), "-g", "big.bin", nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "obexftp", &fa, nullptr, (char *const *)argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        int peer = pid > 0 ? listener.take() : -1;
        if (peer < 0) {
            if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
            state.SkipWithError("obexftp did not connect");
            break;
        }
        {
            int simFd = HandsetSim_startSocketPair(sim);
            BenchRelay relay(peer, simFd, baud);
            waitpid(pid, nullptr, 0);
            theirs += secondsSince(t0);
            theirWire += (double)relay.bytes;
            close(simFd);
        }
        close(peer);
        HandsetSim_stop(sim);
        std::ifstream in(dir / "big.bin", std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), {}) != data) state.SkipWithError("obexftp's copy differs");

        // The folder terminal on the same kind of connection.
        int near = listener.dial(), far = listener.take();
        int simFd = HandsetSim_startSocketPair(sim);
        {
            BenchRelay relay(far, simFd, baud);
            Qel232 *link = Qel232_newFd(near, 1);
            Sock_setOptInt(Qel232_toSock(link), SOCKOPT_RXTIMEOUT, 10000);
            auto t1 = std::chrono::steady_clock::now();
            ObxFldTe *te = ObxFldTe_new(nullptr, nullptr, Qel232_toSock(link), 1, 1024, 1024, nullptr, 0, 1);
            MsFld *f = ObxFldTe_toMsFld(te);
            std::string got, buf(4096, 0);
            int32_t size = 0;
            int r = MsFld_cd(f, "/");
            if (r >= 0) r = MsFld_getFileBeg(f, "big.bin", &size);
            for (int n; r >= 0 && (n = MsFld_read(f, buf.data(), (int)buf.size())) > 0;) got.append(buf.data(), n);
            ourPackets += ObxFldTe_getObx(te)->pktCount;
            ObxFldTe_delete(te);
            ours += secondsSince(t1);
            ourWire += (double)relay.bytes;
            if (got != data) {
                why = "our copy differs: " + std::to_string(r) + ", " + std::to_string(got.size()) + " bytes";
                state.SkipWithError(why.c_str());
            }
            Qel232_delete(link);
        }
        close(far);
        close(simFd);
        HandsetSim_stop(sim);
    }
    double iters = (double)state.iterations();
    state.counters["obexftp_s"] = theirs / iters;
    state.counters["ours_s"] = ours / iters;
    state.counters["obexftp_wire"] = theirWire / iters;
    state.counters["ours_wire"] = ourWire / iters;
    state.counters["our_packets"] = ourPackets / iters;
    if (theirs > 0) state.counters["time_ratio"] = ours / theirs;
    if (theirWire > 0) state.counters["wire_ratio"] = ourWire / theirWire;
    if (baud) state.counters["our_wire_bound_s"] = ourWire / iters * 10.0 / baud;
    std::filesystem::remove_all(dir);
    HandsetSim_delete(sim);
    Stdout_enable(1);
}
} // namespace

BENCHMARK(BM_ObxFldTeGet)->Arg(0)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ObxFldTePut)->Arg(0)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SymbianGet)->Arg(0)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SymbianPut)->Arg(0)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ObexftpVsObxFldTeGet)->Arg(0)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
