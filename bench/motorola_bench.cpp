// The Motorola phones on their simulated cables. E365: listing 300 contact
// files of /PB (the phone paced at 115200 baud, lrzsz sending each file) and
// writing one, plain and when the phone refuses the overwrite; counters give
// the %PCTL commands, ZMODEM turnarounds, fixed waits (virtual clock) and
// bytes each way, with the wire time of those bytes to compare the wall time
// with. V600: 1 MiB GET and PUT through the MotorolaV600 plug-in's folder (the
// "+MODE=22" switch, OBEX over a relay paced both ways at 115200) against the
// stop-and-wait bound, and the switch waits an FTP session costs.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "bench/benchrelay.h"
#include "handsets/other/motorola/pbfile.h"
#include "handsets/other/motorola/pctlfld.h"
#include "msoth/msdefs.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msplug.h"
#include "msoth/obex/obxfldte.h"
#include "platform/qel232.h"
#include "sim/handsetsim.h"
#include "sim/testdroplink.h"

namespace {
// Used both for the simulator's pacing and for wire-time arithmetic at 10 bit times per byte; at
// this rate 1 MiB (1048576 bytes) needs about 91 s on the line.
constexpr int kBaud = 115200;

// The host's side of the link with its bytes counted each way and the
// turnarounds (changes of the direction that carries bytes).
struct CountSock {
    // The wrapper handed to AtTe in place of the real link; its impl points back at this object,
    // so the capture-free callbacks can find the counters.
    Sock sock;
    Sock *inner;
    uint64_t out = 0, in = 0, turns = 0;
    // -1 until the first byte moves, so the first transfer is not counted as a turnaround.
    int lastDir = -1;
    static CountSock *self(Sock *s) { return static_cast<CountSock *>(s->impl); }
    // Zero or failed results are ignored; dir 0 is bytes sent and dir 1 is bytes received.
    // Example: send, send, recv, send gives turns = 2.
    void saw(int dir, int n) {
        if (n <= 0) return;
        if (lastDir != dir && lastDir >= 0) turns++;
        lastDir = dir;
        (dir ? in : out) += n;
    }
    // Copies the whole inner Sock so any field not replaced keeps the inner value. Send and recv
    // forward and then count what the inner call returned; getOpt and setOpt only forward.
    explicit CountSock(Sock *s) : inner(s) {
        sock = *inner;
        sock.impl = this;
        sock.send = [](Sock *s, const void *d, int n, int f) {
            int r = self(s)->inner->send(self(s)->inner, d, n, f);
            self(s)->saw(0, r);
            return r;
        };
        sock.recv = [](Sock *s, void *b, int n, int f) {
            int r = self(s)->inner->recv(self(s)->inner, b, n, f);
            self(s)->saw(1, r);
            return r;
        };
        sock.getOpt = [](Sock *s, int l, int o, void *v, int n) {
            return self(s)->inner->getOpt(self(s)->inner, l, o, v, n);
        };
        sock.setOpt = [](Sock *s, int l, int o, const void *v, int n) {
            return self(s)->inner->setOpt(self(s)->inner, l, o, v, n);
        };
    }
};

// The search resumes one past each hit, so overlapping matches are counted too.
size_t occurrences(const std::string &hay, const char *needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

// Takes up to 1 MiB of what the phone received; returning it as a C string cuts it at the first
// NUL byte.
std::string received(HandsetSim *sim) {
    std::string buf(1 << 20, 0);
    HandsetSim_received(sim, buf.data(), (int)buf.size());
    return buf.c_str();
}

// The simulated E365 paced at 115200 with contacts 1..300 in /PB, the %PCTL
// folder and the phone's contact store on a counted link.
struct E365 {
    // Created in the member initializer; when it is null the constructor stops early and pb stays
    // null, which each benchmark checks before running.
    HandsetSim *sim = HandsetSim_new("e365");
    Qel232 *q = nullptr;
    CountSock *link = nullptr;
    AtTe *te = nullptr;
    PctlFld *fld = nullptr;
    PbFileStore *pb = nullptr;
    E365() {
        // The virtual clock goes on before any AT traffic, so the folder's fixed waits are counted
        // in virtual time.
        QelVos_useVirtualClock(0);
        Stdout_enable(0);
        if (!sim) return;
        char path[32], card[160];
        // Files /PB/001.vcf to /PB/300.vcf; the longest card (i = 300) is 107 bytes, within the
        // 160-byte buffer.
        for (int i = 1; i <= 300; i++) {
            snprintf(path, sizeof path, "/PB/%03d.vcf", i);
            int n = snprintf(card, sizeof card,
                             "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Kontakt;Nummer %d\r\nTEL;CELL:+49170%07d\r\n"
                             "EMAIL:k%d@example.org\r\nEND:VCARD\r\n",
                             i, i, i);
            HandsetSim_fsWrite(sim, path, card, n);
        }
        // Pacing is set before the socket pair starts, so it applies from the first byte.
        HandsetSim_setBaud(sim, kBaud);
        // Chain: phone fd, Qel232, its Sock, the counting wrapper, AtTe, the %PCTL folder and the
        // contact store, so every byte of AT and file traffic is counted.
        q = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        link = new CountSock(Qel232_toSock(q));
        te = AtTe_new(&link->sock);
        AtTe_setRxTimeout(te, 10000, nullptr);
        fld = PctlFld_new(nullptr, nullptr, te);
        pb = PbFileStore_new(nullptr, nullptr, PctlFld_toMsFld(fld), te, 0);
        int err = 0;
        // Turns off command echo; the error code is not checked.
        AtTe_setAny(te, "E0", nullptr, &err);
    }
    // Tears down in reverse order of construction: the wrapper goes before the Qel232 whose Sock
    // it forwards to. It then turns stdout back on and clears the clock.
    ~E365() {
        if (pb) PbFileStore_delete(pb);
        if (fld) PctlFld_delete(fld);
        if (te) AtTe_delete(te);
        delete link;
        if (q) Qel232_delete(q);
        HandsetSim_delete(sim);
        Stdout_enable(1);
        QelVos_setClock(nullptr);
    }
};

// Counts each %PCTL command in the phone's received text. wire_s is (out + in) * 10 / kBaud, so
// 11520 bytes in total give 1 s; wall_per_wire above 1 is time spent beyond the line itself.
void report(benchmark::State &state, E365 &p, uint64_t waited, double wall, const std::string &cmds) {
    state.counters["dir"] = (double)occurrences(cmds, "%PCTL=DIR");
    state.counters["get"] = (double)occurrences(cmds, "%PCTL=GET");
    state.counters["put"] = (double)occurrences(cmds, "%PCTL=PUT");
    state.counters["del"] = (double)occurrences(cmds, "%PCTL=DEL");
    state.counters["turnarounds"] = (double)p.link->turns;
    state.counters["wait_virtual_s"] = (double)waited / 1000.0;
    state.counters["bytes_out"] = (double)p.link->out;
    state.counters["bytes_in"] = (double)p.link->in;
    double wire = (double)(p.link->out + p.link->in) * 10.0 / kBaud;
    state.counters["wire_s"] = wire;
    state.counters["wall_s"] = wall;
    state.counters["wall_per_wire"] = wire > 0 ? wall / wire : 0;
}

// With Iterations(1) a single pass must list exactly 300 entries.
void BM_E365ListThreeHundredContacts(benchmark::State &state) {
    E365 p;
    if (!p.pb) return state.SkipWithError("no phone");
    MsRecItf *itf = PbFileStore_toItf(p.pb);
    // Clears what the phone received during setup, so the E0 command is not counted among the
    // %PCTL commands.
    HandsetSim_clearReceived(p.sim);
    uint64_t t0 = QelVos_virtualElapsed();
    auto w0 = std::chrono::steady_clock::now();
    int listed = 0;
    for (auto _ : state) {
        int index = -1;
        char buf[256];
        // listBeg returns 1 while another entry follows; first is 1 only on the first call, and
        // listRead is drained until it returns 0 or less.
        for (int first = 1; itf->listBeg(itf, nullptr, &index, first) == 1; first = 0) {
            while (itf->listRead(itf, buf, sizeof buf) > 0) {
            }
            listed++;
        }
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    // SkipWithError does not return, so the counters are still reported for the short count.
    if (listed != 300) state.SkipWithError("not 300 contacts");
    state.counters["contacts"] = listed;
    report(state, p, QelVos_virtualElapsed() - t0, wall, received(p.sim));
}

// One contact written; arg 1: the phone refuses to overwrite the file.
void BM_E365WriteContact(benchmark::State &state) {
    E365 p;
    if (!p.pb) return state.SkipWithError("no phone");
    char out[64];
    // Puts the simulated phone into the mode where it refuses to overwrite an existing file.
    if (state.range(0)) HandsetSim_control(p.sim, "pctl refuse 1", out, sizeof out);
    MsRecItf *itf = PbFileStore_toItf(p.pb);
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Neu;Nina\r\nTEL:+4940123\r\nEND:VCARD\r\n";
    HandsetSim_clearReceived(p.sim);
    uint64_t t0 = QelVos_virtualElapsed();
    auto w0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int index = 0;
        // The short-circuit stops at the first failing step, so no later step runs after a
        // failure.
        if (itf->writeBeg(itf, nullptr, 7, 0) != 0 || itf->write(itf, card.data(), (int)card.size()) < 0 ||
            itf->writeEnd(itf, &index) < 0)
            state.SkipWithError("write failed");
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    report(state, p, QelVos_virtualElapsed() - t0, wall, received(p.sim));
}

BENCHMARK(BM_E365ListThreeHundredContacts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_E365WriteContact)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 1 MiB through the MotorolaV600 plug-in's folder; one switch in and out
// around the transfer (an FTP session's), its waits on the virtual clock.
void v600Transfer(benchmark::State &state, bool put) {
    constexpr int kBytes = 1 << 20;
    QelVos_useVirtualClock(0);
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new("v600");
    std::string data(kBytes, 0);
    // Each byte is the top 8 bits of i * 2654435761 taken modulo 2^32.
    for (int i = 0; i < kBytes; ++i) data[i] = (char)(i * 2654435761u >> 24);
    HandsetSim_fsWrite(sim, "/big.bin", data.data(), kBytes);
    int pair[2];
    // pair[0] is the host's end; the relay copies between pair[1] and the phone at kBaud both ways
    // and counts the bytes in relay.bytes.
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    int simFd = HandsetSim_startSocketPair(sim);
    BenchRelay relay(pair[1], simFd, kBaud);
    Qel232 *q = Qel232_newFd(pair[0], 1);
    // The link's drops counter becomes the line_drops result.
    SimDropLink link(Qel232_toSock(q), sim);
    // Built by hand in the shape the plug-in's init expects: socket, AT engine, interface manager
    // and model.
    MsMng conn{};
    conn.own = 1;
    conn.sock = &link.sock;
    conn.atTe = AtTe_new(&link.sock);
    AtTe_setRxTimeout(conn.atTe, 10000, nullptr);
    conn.itfMng = ItfMng_new(12);
    conn.itfId = ItfMng_reg(conn.itfMng, &conn, nullptr, nullptr);
    MsId_setField(conn.msId.model, "V600");
    void *lib = dlopen(QEL_BIN_DIR "/MsMngPlugs/libMotorolaV600.so", RTLD_NOW | RTLD_LOCAL);
    auto init = lib ? (MsPlugInitFn)dlsym(lib, "MsPlug_init") : nullptr;
    auto getItf = lib ? (MsPlugGetItfFn)dlsym(lib, "MsPlug_getItf") : nullptr;
    auto cleanup = lib ? (MsPlugCleanupFn)dlsym(lib, "MsPlug_cleanup") : nullptr;
    MsFld *f = nullptr;
    // When the library or any symbol is missing, init is null and the short-circuit skips getItf.
    if (!init || init(&conn, nullptr, 0) != 0 || getItf(MSITF_FLD, (void **)&f) != 0) {
        state.SkipWithError("no plug-in");
    } else {
        ObxFldTe *te = static_cast<ObxFldTe *>(f->impl);
        std::string buf(4096, 0);
        uint64_t wire = 0, waited = 0;
        int64_t packets = 0;
        for (auto _ : state) {
            uint64_t v0 = QelVos_virtualElapsed();
            MsFldItem item;
            // Listing first does the mode switch and the OBEX connect, so the timed transfer
            // starts on an open session.
            MsFld_listBeg(f, &item, "/"); // switches and connects
            while (MsFld_listNext(f, &item) > 0) {
            }
            // The packet and relay-byte baselines exclude the listing's traffic.
            int before = ObxFldTe_getObx(te)->pktCount;
            uint64_t b0 = relay.bytes;
            auto w0 = std::chrono::steady_clock::now();
            if (put) {
                MsFld_putFileBeg(f, "up.bin", kBytes);
                for (int at = 0; at < kBytes; at += 4096) MsFld_write(f, data.data() + at, 4096);
                if (MsFld_putFileEnd(f) < 0) state.SkipWithError("PUT failed");
            } else {
                int32_t size;
                int got = 0;
                MsFld_getFileBeg(f, "big.bin", &size);
                for (int n; (n = MsFld_read(f, buf.data(), (int)buf.size())) > 0;) got += n;
                if (got != kBytes) state.SkipWithError("GET short");
            }
            state.counters["transfer_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            packets += ObxFldTe_getObx(te)->pktCount - before;
            wire += relay.bytes - b0;
            // Ending the session here puts the switch back out into waited, along with the switch
            // in made by the listing.
            ItfMng_exec(conn.itfMng, conn.itfId); // the session ends: back to AT
            waited += QelVos_virtualElapsed() - v0;
        }
        // Every counter except transfer_s is an average over iterations; transfer_s is overwritten
        // each pass and so holds the last one. Example: 1.1 MB of wire bytes gives a bound of
        // about 95.5 s.
        double iters = (double)state.iterations();
        state.counters["packets"] = packets / iters;
        state.counters["wire_bytes"] = wire / iters;
        state.counters["wire_bound_s"] = wire / iters * 10.0 / kBaud;
        state.counters["transfer_per_bound"] = state.counters["transfer_s"] / (wire / iters * 10.0 / kBaud);
        state.counters["switch_wait_virtual_s"] = (double)waited / iters / 1000.0;
        state.counters["line_drops"] = link.drops / iters;
    }
    // The plug-in's cleanup runs before dlclose, since the function lives in that library.
    if (cleanup) cleanup();
    if (lib) dlclose(lib);
    ItfMng_delete(conn.itfMng);
    AtTe_delete(conn.atTe);
    Qel232_delete(q);
    HandsetSim_delete(sim);
    close(pair[1]);
    Stdout_enable(1);
    QelVos_setClock(nullptr);
}

void BM_V600Get(benchmark::State &state) { v600Transfer(state, false); }
void BM_V600Put(benchmark::State &state) { v600Transfer(state, true); }
BENCHMARK(BM_V600Get)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_V600Put)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
