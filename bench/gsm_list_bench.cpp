// Listing a phone's whole phonebook and message store through the GSM AT
// objects, on the simulated handset at 115200 baud with 20 ms answer latency:
// commands sent and time taken, beside the wire-time lower bound of the bytes
// the phone had to send. Stands on GsmAtBase (OthPb, OthSms), the AT terminal
// and handset-sim.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "msoth/msitf.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "gsmat/smspdu.h"
#include "platform/qel232.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "sim/handsetsim.h"

namespace {

// Used both to pace the simulated handset and to compute the wire-time bound.
const int kBaud = 115200;
// Added once per command in the wire-plus-latency bound.
const int kLatencyMs = 20;

// Counts the bytes the phone sends us on the way through.
struct CountingSock {
    // sock starts as a copy of the inner socket's table with impl pointing back at this wrapper.
    // Only send, recv, getOpt and setOpt are replaced; the other entries stay as copied.
    Sock sock;
    Sock *inner;
    long rxBytes = 0;
    // Recovers the wrapper through impl, which holds only for the copied sock.
    static CountingSock *of(Sock *s) { return static_cast<CountingSock *>(s->impl); }
    explicit CountingSock(Sock *in) : inner(in) {
        sock = *in;
        sock.impl = this;
        sock.send = [](Sock *s, const void *d, int n, int f) { return of(s)->inner->send(of(s)->inner, d, n, f); };
        sock.recv = [](Sock *s, void *b, int n, int f) {
            int r = of(s)->inner->recv(of(s)->inner, b, n, f);
            // Only positive returns are added, so errors and empty reads leave the count
            // unchanged.
            if (r > 0) of(s)->rxBytes += r;
            return r;
        };
        sock.getOpt = [](Sock *s, int l, int o, void *v, int n) {
            return of(s)->inner->getOpt(of(s)->inner, l, o, v, n);
        };
        sock.setOpt = [](Sock *s, int l, int o, const void *v, int n) {
            return of(s)->inner->setOpt(of(s)->inner, l, o, v, n);
        };
    }
};

// 250 phonebook entries and 50 received messages.
std::string writeProfile() {
    std::string text = "[phonebook SM]\nsize = 250\nnumberlen = 40\nnamelen = 18\n";
    for (int i = 1; i <= 250; i++) {
        char line[96];
        // For example, i = 7 gives: entry = 7,"+491700000007",145,"Contact 007".
        snprintf(line, sizeof line, "entry = %d,\"+49170%07d\",145,\"Contact %03d\"\n", i, i, i);
        text += line;
    }
    text += "[messages SM]\nsize = 50\n";
    for (int i = 1; i <= 50; i++) {
        SmsPduRec rec{};
        snprintf(rec.number, sizeof rec.number, "+4917%08d", i);
        snprintf(rec.text, sizeof rec.text, "Message number %d from the benchmark, about sixty characters", i);
        rec.textLen = (int)strlen(rec.text);
        // The same timestamp fields are copied into scts for every message.
        const int32_t t[7] = {2005, 1, 15, 10, 20, 30, 4};
        memcpy(rec.scts, t, sizeof t);
        uint8_t tpdu[SMSPDU_TPDU_MAX];
        int n = SmsPdu_encDeliver(&rec, tpdu, sizeof tpdu);
        std::string hex = "0791947101670000";
        // Each TPDU byte becomes two uppercase hex digits after the fixed prefix.
        for (int k = 0; k < n; k++) {
            char h[3];
            snprintf(h, sizeof h, "%02X", tpdu[k]);
            hex += h;
        }
        text += "message = " + std::to_string(i) + ",1," + hex + "\n";
    }
    // mkstemps with a suffix length of 4 keeps ".ini" and replaces only the XXXXXX.
    char path[] = "/tmp/gsm_list_bench_XXXXXX.ini";
    int fd = mkstemps(path, 4);
    // On failure the function returns an empty path instead of a file name.
    if (fd < 0 || write(fd, text.data(), text.size()) != (ssize_t)text.size()) return "";
    close(fd);
    return path;
}

// Members initialize in declaration order, and each one uses the one before: the profile file, the
// simulator loaded from it, the link, the counter wrapping the link's socket, the terminal on the
// counter, and the manager.
struct Phone {
    std::string profile = writeProfile();
    HandsetSim *sim = HandsetSim_new(profile.c_str());
    Qel232 *link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
    CountingSock counter{Qel232_toSock(link)};
    AtTe *te = AtTe_new(&counter.sock);
    ItfMng *mng = ItfMng_new(12);
    Phone() {
        HandsetSim_setBaud(sim, kBaud);
        HandsetSim_setLatency(sim, kLatencyMs);
        AtTe_setRxTimeout(te, 5000, nullptr);
    }
    ~Phone() {
        ItfMng_delete(mng);
        AtTe_delete(te);
        Qel232_delete(link);
        HandsetSim_delete(sim);
        // Removes the temporary profile written by writeProfile.
        unlink(profile.c_str());
    }
    int commands() {
        // A static 1 MiB buffer shared by all calls; the return value of HandsetSim_received is
        // taken as the command count.
        static char buf[1 << 20];
        return HandsetSim_received(sim, buf, sizeof buf);
    }
};

// Runs one listing and reports commands, items, elapsed wall time and the bounds.
template <typename Obj, Obj *(*New)(void *, ItfMng *, AtTe *), void (*Del)(Obj *), int Size>
void listAll(benchmark::State &state) {
    Stdout_enable(0);
    QelVos_useVirtualClock(0); // fixed pauses cost nothing; the wire is real
    for (auto _ : state) {
        state.PauseTiming();
        Phone p;
        Obj *obj = New(nullptr, p.mng, p.te);
        // The interface is found at offsetof(Obj, itf), so each Obj type used here needs a member
        // named itf.
        MsRecItf *itf = reinterpret_cast<MsRecItf *>(reinterpret_cast<char *>(obj) + offsetof(Obj, itf));
        int stor = 0;
        MsRecItf_getWorkStor(itf, &stor); // takes the link: set-up is not part of the listing
        // Both the simulator's received log and the byte count are reset after set-up, so only the
        // listing is counted.
        HandsetSim_clearReceived(p.sim);
        p.counter.rxBytes = 0;
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        int items = 0, index = 0;
        char buf[Size];
        for (int r = MsRecItf_listBeg(itf, nullptr, &index, 1); r == 1; r = MsRecItf_listBeg(itf, nullptr, &index, 0)) {
            while (MsRecItf_listRead(itf, buf, sizeof buf) > 0) {}
            items++;
        }
        // Wall time from steady_clock, measured apart from the framework's own timing.
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        int cmds = p.commands();
        // Ten bit times per byte. For example, 11520 received bytes at 115200 baud give 1000 ms.
        double wireMs = p.counter.rxBytes * 10.0 * 1000.0 / kBaud;
        state.counters["items"] = items;
        state.counters["commands"] = cmds;
        state.counters["rx_bytes"] = (double)p.counter.rxBytes;
        state.counters["elapsed_ms"] = ms;
        state.counters["wire_bound_ms"] = wireMs;
        // Adds 20 ms per command; for example, 100 commands add 2000 ms to the wire bound.
        state.counters["wire_latency_bound_ms"] = wireMs + cmds * kLatencyMs;
        Del(obj);
        state.ResumeTiming();
    }
    QelVos_setClock(nullptr);
    Stdout_enable(1);
}

// The phonebook reads into a 512-byte buffer and the messages into a 308-byte one.
void BM_ListPhonebook250(benchmark::State &state) { listAll<OthPb, OthPb_new, OthPb_delete, 512>(state); }
void BM_ListMessages50(benchmark::State &state) { listAll<OthSms, OthSms_new, OthSms_delete, 308>(state); }

// Each listing runs exactly once and is reported in real time.
BENCHMARK(BM_ListPhonebook250)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListMessages50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
