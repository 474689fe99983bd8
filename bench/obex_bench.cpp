// OBEX file transfer through the folder terminal to the simulated OBEX phone:
// 1 MiB GET and PUT at 200/200-byte packets, unpaced and over a relay that
// paces both directions like a 115200 baud line (10 bit times per byte). The
// counters give packets per MiB and the stop-and-wait wire bound (every byte
// of both directions at line speed) to compare the wall time with. The same
// through SymbianPlug (loaded by name) to the simulated Symbian phone: OBEX in
// the agent's data frames on the AT link, three bytes more a packet.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <chrono>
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
} // namespace

BENCHMARK(BM_ObxFldTeGet)->Arg(0)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ObxFldTePut)->Arg(0)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SymbianGet)->Arg(0)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SymbianPut)->Arg(0)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
