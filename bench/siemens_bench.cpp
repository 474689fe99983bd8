// Siemens transfers over the BFB link to the simulated S45 (virtual clock):
// 256 KiB GET and PUT through the OBEX folder terminal at the phone's packet
// size, counting wire bytes both ways, frames, acknowledgements and OBEX
// packets. The modelled time is the stop-and-wait wire time at 57600 baud
// (10 bit times per byte), also with a 20 ms turnaround each time the line
// changes direction (counted on the wire as the host sees it); its ratio to (payload + 3 header bytes per 32) / 5760 B/s is the figure
// (bound 1.2). A paced 32 KiB GET checks the model against the wall clock.
// The phonebooks: commands and GETs to list 25 cards in 250 slots, and BFB
// sessions per picture listing whatever the number of files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "handsets/siemens/core/bfbte.h"
#include "handsets/siemens/core/smelogo.h"
#include "handsets/siemens/core/smevcf.h"
#include "handsets/siemens/s42sl45/smevcf1.h"
#include "msoth/obex/obxfldte.h"
#include "platform/qel232.h"
#include "sim/handsetsim.h"

namespace {

const uint8_t kTarget[16] = {0x6B, 0x01, 0xCB, 0x31, 0x41, 0x06, 0x11, 0xD4,
                             0x9A, 0x77, 0x00, 0x50, 0xDA, 0x3F, 0x47, 0x1F};

// A socket that counts what passes through it to the one below: bytes both
// ways, send calls, the times the line changed direction, and (for OBEX
// above a BFB link) GET requests begun.
struct CountSock {
    Sock sock;
    Sock *inner;
    uint64_t tx = 0, rx = 0, sends = 0, gets = 0, turns = 0;
    int dir = 0; // 1 last bytes went out, -1 last bytes came in
    void moved(int way) {
        if (dir == -way) ++turns;
        dir = way;
    }
    explicit CountSock(Sock *in) : inner(in) {
        sock = *in;
        sock.impl = this;
        sock.send = [](Sock *s, const void *d, int n, int f) {
            CountSock *c = static_cast<CountSock *>(s->impl);
            const uint8_t *p = static_cast<const uint8_t *>(d);
            c->sends++;
            // A GET whose packet names what it wants (not a continuation).
            if (n > 3 && (p[0] & 0x7F) == 0x03)
                for (int i = 3; i < n; ++i)
                    if (p[i] == 0x01 || p[i] == 0x42) {
                        c->gets++;
                        break;
                    }
            int r = c->inner->send(c->inner, d, n, f);
            if (r > 0) c->tx += (uint64_t)r, c->moved(1);
            return r;
        };
        sock.recv = [](Sock *s, void *b, int n, int f) {
            CountSock *c = static_cast<CountSock *>(s->impl);
            int r = c->inner->recv(c->inner, b, n, f);
            if (r > 0) c->rx += (uint64_t)r, c->moved(-1);
            return r;
        };
        sock.connect = [](Sock *s, int a, int b, int c) {
            Sock *in = static_cast<CountSock *>(s->impl)->inner;
            return in->connect(in, a, b, c);
        };
        sock.disconnect = [](Sock *s) {
            Sock *in = static_cast<CountSock *>(s->impl)->inner;
            return in->disconnect(in);
        };
        sock.getOpt = [](Sock *s, int l, int o, void *v, int n) {
            Sock *in = static_cast<CountSock *>(s->impl)->inner;
            return in->getOpt(in, l, o, v, n);
        };
        sock.setOpt = [](Sock *s, int l, int o, const void *v, int n) {
            Sock *in = static_cast<CountSock *>(s->impl)->inner;
            return in->setOpt(in, l, o, v, n);
        };
    }
};

// The simulated S45 on a socket pair: wire counter, terminal, BFB link, OBEX counter.
struct S45 {
    HandsetSim *sim = HandsetSim_new("siemens-s45");
    Qel232 *link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
    CountSock wire{Qel232_toSock(link)};
    AtTe *te = AtTe_new(&wire.sock);
    BfbTe *bfb = BfbTe_new(te);
    CountSock obex{BfbTe_toSock(bfb)};
    ItfMng *mng = ItfMng_new(4);
    S45() { Sock_setOptInt(Qel232_toSock(link), SOCKOPT_RXTIMEOUT, 10000); }
    ~S45() {
        ItfMng_delete(mng);
        BfbTe_delete(bfb);
        AtTe_delete(te);
        Qel232_delete(link);
        HandsetSim_delete(sim);
    }
    std::string control(const char *c) {
        char out[512] = "";
        HandsetSim_control(sim, c, out, sizeof out);
        return out;
    }
    int stat(const char *name) {
        std::string s = " " + control("bfb stats") + " ";
        size_t at = s.find(std::string(" ") + name + " ");
        return at == std::string::npos ? -1 : atoi(s.c_str() + at + strlen(name) + 2);
    }
    int received(const char *what) {
        std::string buf(1 << 20, '\0');
        HandsetSim_received(sim, buf.data(), (int)buf.size());
        int n = 0;
        for (size_t at = 0; (at = buf.find(what, at)) != std::string::npos; ++at) ++n;
        return n;
    }
};

std::string pattern(int n) {
    std::string d((size_t)n, 0);
    for (int i = 0; i < n; ++i) d[(size_t)i] = (char)(i * 2654435761u >> 24);
    return d;
}

void transfer(benchmark::State &state, bool put) {
    const int kBytes = 256 << 10;
    Stdout_enable(0);
    QelVos_useVirtualClock(0);
    std::string data = pattern(kBytes), got;
    for (auto _ : state) {
        S45 p;
        HandsetSim_fsWrite(p.sim, "/Misc/big.bin", data.data(), kBytes);
        ObxFldTe *t = ObxFldTe_new(nullptr, p.mng, &p.obex.sock, 0, 16390, 1000, kTarget, 16, 1);
        MsFld *f = ObxFldTe_toMsFld(t);
        MsFld_cd(f, "Misc");
        uint64_t tx0 = p.wire.tx, rx0 = p.wire.rx, sends0 = p.obex.sends, wsends0 = p.wire.sends;
        uint64_t turns0 = p.wire.turns;
        int phone0 = p.stat("phone"), host0 = p.stat("host");
        int r;
        if (put) {
            r = MsFld_putFileBeg(f, "up.bin", kBytes);
            for (int at = 0; r >= 0 && at < kBytes; at += 4096) r = MsFld_write(f, data.data() + at, 4096);
            if (r >= 0) r = MsFld_putFileEnd(f);
        } else {
            int32_t size = 0;
            got.clear();
            r = MsFld_getFileBeg(f, "big.bin", &size);
            char buf[4096];
            while (r >= 0 && (r = MsFld_read(f, buf, sizeof buf)) > 0) got.append(buf, (size_t)r);
            if (got != data) r = -1;
        }
        if (r < 0) state.SkipWithError("transfer failed");
        double wire = (double)(p.wire.tx - tx0 + p.wire.rx - rx0);
        int blocks = p.stat("phone") - phone0 + p.stat("host") - host0;
        double ideal = (kBytes + 3.0 * ((kBytes + 31) / 32)) / 5760.0;
        double model = wire / 5760.0;
        // The host's acknowledgement and its next block go out together, as
        // do the phone's acknowledgement and its answer: each exchange turns
        // the line twice, and no OBEX packet may exceed the phone's size.
        double turns = (double)(p.wire.turns - turns0);
        double model20 = model + 0.020 * turns;
        state.counters["wire_bytes"] = wire;
        // One OBEX packet is one block either way.
        state.counters["obex_packets"] = blocks;
        state.counters["host_packets"] = (double)(p.obex.sends - sends0);
        state.counters["acks"] = p.stat("acks") + p.stat("taken");
        state.counters["host_frames"] = (double)(p.wire.sends - wsends0);
        state.counters["turns"] = turns;
        // The turns a 20 ms turnaround may cost within the 1.2 bound.
        state.counters["turns_in_bound"] = (1.2 * ideal - model) / 0.020;
        state.counters["model_s"] = model;
        state.counters["ratio"] = model / ideal;
        state.counters["ratio_20ms"] = model20 / ideal;
        state.counters["waits_ms"] = (double)QelVos_virtualElapsed();
        ObxFldTe_delete(t);
    }
    QelVos_setClock(nullptr);
}
void BM_Get256k(benchmark::State &s) { transfer(s, false); }
void BM_Put256k(benchmark::State &s) { transfer(s, true); }
BENCHMARK(BM_Get256k)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Put256k)->Iterations(1)->Unit(benchmark::kMillisecond);

// The phone paces what it sends at 57600 baud: the wall time of a 32 KiB GET
// against the model of the bytes it sent.
void BM_PacedGet32k(benchmark::State &state) {
    const int kBytes = 32 << 10;
    Stdout_enable(0);
    QelVos_useVirtualClock(0);
    std::string data = pattern(kBytes);
    for (auto _ : state) {
        S45 p;
        HandsetSim_fsWrite(p.sim, "/Misc/big.bin", data.data(), kBytes);
        HandsetSim_setBaud(p.sim, 115200);
        ObxFldTe *t = ObxFldTe_new(nullptr, p.mng, &p.obex.sock, 0, 16390, 1000, kTarget, 16, 1);
        MsFld *f = ObxFldTe_toMsFld(t);
        MsFld_cd(f, "Misc");
        uint64_t rx0 = p.wire.rx;
        auto start = std::chrono::steady_clock::now();
        int32_t size = 0;
        int r = MsFld_getFileBeg(f, "big.bin", &size);
        char buf[4096];
        while (r >= 0 && (r = MsFld_read(f, buf, sizeof buf)) > 0) {}
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double model = (double)(p.wire.rx - rx0) / 5760.0;
        state.counters["wall_s"] = wall;
        state.counters["model_s"] = model;
        state.counters["wall_over_model"] = wall / model;
        ObxFldTe_delete(t);
    }
    QelVos_setClock(nullptr);
}
BENCHMARK(BM_PacedGet32k)->Iterations(1)->Unit(benchmark::kMillisecond);

// 25 cards in 250 slots: the AT phonebook's commands, the OBEX one's GETs and BFB sessions.
void fillBook(S45 &p) {
    for (int i = 2; i < 25; ++i) {
        std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Card;" + std::to_string(i) + "\r\nEND:VCARD\r\n";
        std::string path = "/telecom/pb/" + std::to_string(i * 10) + ".vcf";
        HandsetSim_fsWrite(p.sim, path.c_str(), card.data(), (int)card.size());
    }
}
void BM_PhonebookAt(benchmark::State &state) {
    Stdout_enable(0);
    QelVos_useVirtualClock(0);
    for (auto _ : state) {
        S45 p;
        fillBook(p);
        HandsetSim_clearReceived(p.sim);
        SmeVcf1 *v = SmeVcf1_new(nullptr, p.mng, p.te);
        int index, n = 0;
        for (int first = 1; v->itf.listBeg(&v->itf, nullptr, &index, first) == 1; first = 0) ++n;
        state.counters["cards"] = n;
        state.counters["sbnr_reads"] = p.received("^SBNR =");
        state.counters["sbnr_tests"] = p.received("^SBNR=?");
        SmeVcf1_delete(v);
    }
    QelVos_setClock(nullptr);
}
BENCHMARK(BM_PhonebookAt)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PhonebookObex(benchmark::State &state) {
    Stdout_enable(0);
    QelVos_useVirtualClock(0);
    for (auto _ : state) {
        S45 p;
        fillBook(p);
        HandsetSim_clearReceived(p.sim);
        SmeVcf *v = SmeVcf_new(nullptr, p.mng, &p.obex.sock);
        int cap = 0, index, n = 0;
        v->itf.getRowInfo(&v->itf, nullptr, &cap, nullptr, nullptr, nullptr);
        for (int first = 1; v->itf.listBeg(&v->itf, nullptr, &index, first) == 1; first = 0) ++n;
        state.counters["cards"] = n;
        state.counters["gets"] = (double)p.obex.gets;
        state.counters["bfb_enters"] = p.received("^SBFB=1");
        SmeVcf_delete(v);
    }
    QelVos_setClock(nullptr);
}
BENCHMARK(BM_PhonebookObex)->Iterations(1)->Unit(benchmark::kMillisecond);

// A picture listing of N files: BFB sessions whatever N.
void BM_PictureListing(benchmark::State &state) {
    Stdout_enable(0);
    QelVos_useVirtualClock(0);
    int files = (int)state.range(0);
    for (auto _ : state) {
        S45 p;
        for (int i = 0; i < files; ++i) {
            std::string path = "/Pictures/p" + std::to_string(i) + ".bmp";
            HandsetSim_fsWrite(p.sim, path.c_str(), "BM", 2);
        }
        SmeLogo *l = SmeLogo_new(nullptr, p.mng, p.te, nullptr, 0, 1, 0, 1, 1);
        SmeLogo_setNorm(l, 1, "Pictures");
        SmeLogo_setPhoto(l, 1, "Photos");
        HandsetSim_clearReceived(p.sim);
        MsLogoItem item = {};
        item.kind = 1;
        item.listInfoOnly = 1;
        int index, n = 0;
        for (int first = 1; l->itf.listBeg(&l->itf, &item, &index, first) == 1; first = 0) ++n;
        state.counters["listed"] = n;
        state.counters["bfb_enters"] = p.received("^SBFB=1");
        SmeLogo_delete(l);
    }
    QelVos_setClock(nullptr);
}
BENCHMARK(BM_PictureListing)->Arg(2)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
