// The Siemens ST55 family on the simulated phone: a 1 MB get and put through
// its "+QF" folder with the modelled time of a 115200 baud line (10 bit times
// a byte, 20 ms each time the host waits for the phone), one paced 64 KiB run,
// and the "+CPBR" commands a 250-slot phonebook listing sends.
#include <benchmark/benchmark.h>

#include <string>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "handsets/siemens/st55/st55fld.h"
#include "handsets/siemens/st55/st55pb.h"
#include "platform/qel232.h"
#include "sim/handsetsim.h"

namespace {

// With 10 bit times a byte, 115200 baud moves 11520 bytes per second; each turn adds kTurnMs
// milliseconds.
constexpr double kBaud = 115200, kTurnMs = 20;

// Counts the bytes that cross the link both ways.
struct Counted {
    // Copied from the inner socket; send and recv add every byte moved either way to one total,
    // and getOpt and setOpt pass straight through.
    Sock sock;
    Sock *inner;
    long bytes = 0;
};
// Recovers the wrapper from the impl pointer that Rig's constructor sets to its own member.
Counted *cnt(Sock *s) { return static_cast<Counted *>(s->impl); }

// counted.sock.impl points at this Rig's own member, so a Rig must stay where it was built; the
// wrapper is complete before AtTe_new, which is given &counted.sock.
struct Rig {
    HandsetSim *sim = HandsetSim_new("siemens-st55");
    Qel232 *link;
    Counted counted{};
    AtTe *te;
    ItfMng *mng = ItfMng_new(12);
    St55Fld *obj;
    MsFld *fld;
    Rig() {
        QelVos_useVirtualClock(0);
        Stdout_enable(0);
        link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        Sock *in = Qel232_toSock(link);
        Sock_setOptInt(in, SOCKOPT_RXTIMEOUT, 30000);
        counted.sock = *in;
        counted.sock.impl = &counted;
        counted.inner = in;
        counted.sock.send = [](Sock *s, const void *d, int n, int f) {
            int r = cnt(s)->inner->send(cnt(s)->inner, d, n, f);
            if (r > 0) cnt(s)->bytes += r;
            return r;
        };
        counted.sock.recv = [](Sock *s, void *b, int n, int f) {
            int r = cnt(s)->inner->recv(cnt(s)->inner, b, n, f);
            if (r > 0) cnt(s)->bytes += r;
            return r;
        };
        counted.sock.getOpt = [](Sock *s, int l, int o, void *v, int n) { return cnt(s)->inner->getOpt(cnt(s)->inner, l, o, v, n); };
        counted.sock.setOpt = [](Sock *s, int l, int o, const void *v, int n) {
            return cnt(s)->inner->setOpt(cnt(s)->inner, l, o, v, n);
        };
        te = AtTe_new(&counted.sock);
        obj = St55Fld_new(nullptr, mng, te);
        fld = St55Fld_toMsFld(obj);
        MsFld_cd(fld, "Documents");
    }
    // Objects are deleted in the reverse order of the ones they use; stdout and the real clock are
    // restored for the benchmarks that follow.
    ~Rig() {
        St55Fld_delete(obj);
        ItfMng_delete(mng);
        AtTe_delete(te);
        Qel232_delete(link);
        HandsetSim_delete(sim);
        Stdout_enable(1);
        QelVos_setClock(nullptr);
    }
    // Host waits: one per command, one more per upload prompt.
    int turns() {
        std::string buf(1 << 16, '\0');
        int lines = HandsetSim_received(sim, buf.data(), (int)buf.size());
        int prompts = 0;
        for (size_t p = buf.find("+QFWF"); p != std::string::npos; p = buf.find("+QFWF", p + 1)) prompts++;
        HandsetSim_clearReceived(sim);
        return lines + prompts;
    }
    void report(benchmark::State &state, long bytes, int turns, size_t size) {
        // For 1 MiB the goal is 1.1 * 1048576 / 11520, about 100.1 s; a modelled time above it
        // fails the run.
        double modelled = bytes * 10.0 / kBaud + turns * kTurnMs / 1000.0;
        state.counters["wire_bytes"] = (double)bytes;
        state.counters["turns"] = turns;
        state.counters["modelled_s"] = modelled;
        state.counters["goal_s"] = 1.1 * size / (kBaud / 10);
        if (modelled > 1.1 * size / (kBaud / 10)) state.SkipWithError("modelled time beyond the goal");
    }
};

std::string content(size_t n) {
    std::string data(n, 0);
    // Adding i >> 9 makes bytes at the same offset differ between successive 512-byte blocks.
    for (size_t i = 0; i < n; i++) data[i] = (char)(i * 131 + (i >> 9));
    return data;
}

// Return codes are ignored, and the caller ends the put so that the end can be measured by itself.
void put(Rig &rig, const std::string &data) {
    MsFld_putFileBeg(rig.fld, "big.bin", (int32_t)data.size());
    MsFld_write(rig.fld, data.data(), (int)data.size());
}

void BM_St55Put(benchmark::State &state) {
    Rig rig;
    size_t size = (size_t)state.range(0);
    std::string data = content(size);
    if (state.range(1)) HandsetSim_setBaud(rig.sim, (int)kBaud);
    long bytes = 0;
    int turns = 0;
    for (auto _ : state) {
        // Before the counter is zeroed, rig.turns() clears what put recorded, so bytes and turns
        // cover only MsFld_putFileEnd.
        put(rig, data);
        rig.turns();
        rig.counted.bytes = 0;
        if (MsFld_putFileEnd(rig.fld) != 0) state.SkipWithError("put failed");
        bytes = rig.counted.bytes;
        turns = rig.turns();
    }
    rig.report(state, bytes, turns, size);
    state.SetBytesProcessed(state.iterations() * (int64_t)size);
}
// A 1 MiB unpaced run and a 64 KiB run with the sim paced at kBaud; real time is reported so the
// paced run shows wall time.
BENCHMARK(BM_St55Put)->Args({1 << 20, 0})->Args({64 << 10, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_St55Get(benchmark::State &state) {
    Rig rig;
    size_t size = (size_t)state.range(0);
    std::string data = content(size);
    HandsetSim_fsWrite(rig.sim, "/Documents/big.bin", data.data(), (int)data.size());
    if (state.range(1)) HandsetSim_setBaud(rig.sim, (int)kBaud);
    std::string buf(4096, 0);
    long bytes = 0;
    int turns = 0;
    for (auto _ : state) {
        // Drops the commands left over from setup before counting the get.
        rig.turns();
        rig.counted.bytes = 0;
        int32_t got = 0;
        if (MsFld_getFileBeg(rig.fld, "big.bin", &got) != 1 || got != (int32_t)size) state.SkipWithError("get failed");
        while (MsFld_read(rig.fld, buf.data(), (int)buf.size()) > 0) {}
        bytes = rig.counted.bytes;
        turns = rig.turns();
    }
    rig.report(state, bytes, turns, size);
    state.SetBytesProcessed(state.iterations() * (int64_t)size);
}
BENCHMARK(BM_St55Get)->Args({1 << 20, 0})->Args({64 << 10, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 250 slots, 25 entries spread over them; arg 1: the phone refuses range reads.
void BM_St55PhonebookList250(benchmark::State &state) {
    // The ME store is selected, slots 1, 4 and 17 are written with only an index, then 25 entries
    // go into slots 10, 19, up to 226; errors land in errNo and are not checked.
    Rig rig;
    St55Pb *pb = St55Pb_new(nullptr, rig.mng, rig.te);
    MsRecItf *itf = St55Pb_toItf(pb);
    int errNo = 0;
    AtTe_setAny(rig.te, "+CPBS=\"ME\"", "+CME", &errNo);
    for (int i : {1, 4, 17}) AtTe_setAny(rig.te, ("+CPBW=" + std::to_string(i)).c_str(), "+CME", &errNo);
    for (int i = 0; i < 25; i++) {
        std::string cmd = "+CPBW=" + std::to_string(10 + i * 9) + ",\"0301" + std::to_string(100 + i) +
                          "\",129,\"N" + std::to_string(i) + "\",\"\",129,\"\",129,\"\",129,0,\"\",\"\",\"\"";
        AtTe_setAny(rig.te, cmd.c_str(), "+CME", &errNo);
    }
    if (state.range(0)) HandsetSim_setValue(rig.sim, "pb.ranges", "0");
    char buf[256];
    int items = 0, reads = 0;
    for (auto _ : state) {
        // The command counter is reset each iteration, and each listed record is read to its end
        // before the next listBeg, which stops at the first result other than 1.
        pb->commands = 0;
        items = 0;
        int index = 0;
        for (int r = MsRecItf_listBeg(itf, nullptr, &index, 1); r == 1; r = MsRecItf_listBeg(itf, nullptr, &index, 0)) {
            while (MsRecItf_listRead(itf, buf, sizeof buf) > 0) {}
            items++;
        }
        reads = pb->commands;
    }
    // Any count other than 25 fails the run, so cpbr_commands is only reported for a complete
    // listing.
    if (items != 25) state.SkipWithError("listing incomplete");
    state.counters["cpbr_commands"] = reads;
    St55Pb_delete(pb);
}
BENCHMARK(BM_St55PhonebookList250)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
