// Listing N pictures with their contents through the media folders over the
// OBEX folder terminal on the simulated phone, after an AT user had the link,
// with the terminal on a link that switches modes (connect enters OBEX mode,
// disconnect leaves it, as the AT-to-OBEX switch does): how often it switches,
// and the fixed waits that costs at the SiemensX65's 6000 ms a leave. The goal
// is at most one enter and one leave per listing, whatever N.
#include <benchmark/benchmark.h>

#include <string>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "msoth/msdefs.h"
#include "msoth/obex/obxfldte.h"
#include "handsets/siemens/plugs/x65pete.h"
#include "msoth/share/fldmedia.h"
#include "msoth/share/pete.h"
#include "platform/qel232.h"
#include "sim/handsetsim.h"
#include "sim/testdroplink.h"

namespace {

// The phone's link as a mode-switching socket: data passes through, the
// switches are counted (and passed on to the real switch when there is one).
struct Switching {
    Sock sock;
    Sock *inner;
    bool forward = false;
    int enters = 0, leaves = 0;
};
Switching *sw(Sock *s) { return static_cast<Switching *>(s->impl); }
const int kLeaveWaitMs = 6000;

const char *const kPicDirs[] = {"/Data/Pictures/Logos", "/Data/Pictures//", nullptr};
const MsLogoLimit kLimits[] = {{1, 0xF00, 1, 16, 132, 176, 0}};
const MsLogoInfo kInfo = {17, kLimits, 1, {1, 16, 132, 176}};

void BM_FldMediaListing(benchmark::State &state) {
    QelVos_useVirtualClock(0);
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new("obex-phone");
    Qel232 *link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
    Sock_setOptInt(Qel232_toSock(link), SOCKOPT_RXTIMEOUT, 10000);
    ItfMng *mng = ItfMng_new(12);
    Switching link2;
    link2.inner = Qel232_toSock(link);
    link2.sock = *link2.inner;
    link2.sock.impl = &link2;
    link2.sock.connect = [](Sock *s, int a, int b, int c) {
        sw(s)->enters++;
        return sw(s)->forward ? sw(s)->inner->connect(sw(s)->inner, a, b, c) : 0;
    };
    link2.sock.disconnect = [](Sock *s) {
        sw(s)->leaves++;
        return sw(s)->forward ? sw(s)->inner->disconnect(sw(s)->inner) : 0;
    };
    link2.sock.send = [](Sock *s, const void *d, int n, int f) { return sw(s)->inner->send(sw(s)->inner, d, n, f); };
    link2.sock.recv = [](Sock *s, void *b, int n, int f) { return sw(s)->inner->recv(sw(s)->inner, b, n, f); };
    link2.sock.getOpt = [](Sock *s, int l, int o, void *v, int n) { return sw(s)->inner->getOpt(sw(s)->inner, l, o, v, n); };
    link2.sock.setOpt = [](Sock *s, int l, int o, const void *v, int n) {
        return sw(s)->inner->setOpt(sw(s)->inner, l, o, v, n);
    };
    ObxFldTe *te = ObxFldTe_new(nullptr, mng, &link2.sock, 0, 0, 0, nullptr, 0, 1);
    FldMedia *pic = FldMedia_new(nullptr, mng, ObxFldTe_toMsFld(te), MSITF_LOGO, &kInfo, kPicDirs);
    // Arg 1: the store takes the link under its own registration, so every
    // file it opens makes the terminal enter again (the form first written).
    if (state.range(1)) pic->linkId = pic->itfId;
    int atId = ItfMng_reg(mng, &state, nullptr, nullptr);
    int n = (int)state.range(0);
    std::string data(2000, 'p');
    for (int i = 0; i < n; i++) {
        std::string path = "/Data/Pictures/Logos/p" + std::to_string(i) + ".bmp";
        HandsetSim_fsWrite(sim, path.c_str(), data.data(), (int)data.size());
    }
    MsRecItf *itf = FldMedia_toItf(pic);
    char buf[512];
    int items = 0;
    for (auto _ : state) {
        ItfMng_exec(mng, atId);
        link2.enters = link2.leaves = 0;
        MsLogoItem sel{};
        sel.kind = MSLOGO_KIND_PICTURE;
        int index;
        items = 0;
        int r = MsRecItf_listBeg(itf, &sel, &index, 1);
        for (; r == 1; r = MsRecItf_listBeg(itf, &sel, &index, 0)) {
            while (MsRecItf_listRead(itf, buf, sizeof buf) > 0) {}
            items++;
        }
        ItfMng_exec(mng, atId); // the AT side takes the link back
    }
    if (items != n) state.SkipWithError("listing incomplete");
    state.counters["enters"] = link2.enters;
    state.counters["leaves"] = link2.leaves;
    state.counters["x65_wait_ms"] = link2.leaves * kLeaveWaitMs;
    FldMedia_delete(pic);
    ObxFldTe_delete(te);
    ItfMng_delete(mng);
    Qel232_delete(link);
    HandsetSim_delete(sim);
    Stdout_enable(1);
    QelVos_setClock(nullptr);
}
BENCHMARK(BM_FldMediaListing)->ArgsProduct({{1, 10, 50}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same listing on the SiemensX65 as its plug-in builds it: the folder
// terminal over the "^SQWE" switch (PeTe) on the simulated S65, the waits on
// the virtual clock. Arg 1 as above.
void BM_X65MediaListing(benchmark::State &state) {
    QelVos_useVirtualClock(0);
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new("siemens-s65");
    Qel232 *q = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
    SimDropLink drop(Qel232_toSock(q), sim);
    AtTe *at = AtTe_new(&drop.sock);
    AtTe_setRxTimeout(at, 3000, nullptr);
    PeTe *pe = PeTe_newBuild(&PeTeBuild_siemensX65, at);
    Switching link2;
    link2.inner = &pe->sock;
    link2.forward = true;
    link2.sock = *link2.inner;
    link2.sock.impl = &link2;
    link2.sock.connect = [](Sock *s, int a, int b, int c) {
        sw(s)->enters++;
        return sw(s)->inner->connect(sw(s)->inner, a, b, c);
    };
    link2.sock.disconnect = [](Sock *s) {
        sw(s)->leaves++;
        return sw(s)->inner->disconnect(sw(s)->inner);
    };
    link2.sock.send = [](Sock *s, const void *d, int n, int f) { return sw(s)->inner->send(sw(s)->inner, d, n, f); };
    link2.sock.recv = [](Sock *s, void *b, int n, int f) { return sw(s)->inner->recv(sw(s)->inner, b, n, f); };
    link2.sock.getOpt = [](Sock *s, int l, int o, void *v, int n) { return sw(s)->inner->getOpt(sw(s)->inner, l, o, v, n); };
    link2.sock.setOpt = [](Sock *s, int l, int o, const void *v, int n) {
        return sw(s)->inner->setOpt(sw(s)->inner, l, o, v, n);
    };
    ItfMng *mng = ItfMng_new(12);
    ObxFldTe *te = ObxFldTe_new(nullptr, mng, &link2.sock, 0, 192, 208, nullptr, 0, 0);
    FldMedia *pic = FldMedia_new(nullptr, mng, ObxFldTe_toMsFld(te), MSITF_LOGO, &kInfo, kPicDirs);
    FldMedia_ctrlDirLog(pic, 1);
    if (state.range(1)) pic->linkId = pic->itfId;
    int atId = ItfMng_reg(mng, &state, nullptr, nullptr);
    int n = (int)state.range(0);
    std::string data(2000, 'p');
    for (int i = 0; i < n; i++) {
        std::string path = "/Data/Pictures/Logos/x" + std::to_string(i) + ".bmp";
        HandsetSim_fsWrite(sim, path.c_str(), data.data(), (int)data.size());
    }
    MsRecItf *itf = FldMedia_toItf(pic);
    char buf[512];
    int items = 0;
    uint64_t waited = 0;
    for (auto _ : state) {
        link2.enters = link2.leaves = 0;
        uint64_t t0 = QelVos_virtualElapsed();
        MsLogoItem sel{};
        sel.kind = MSLOGO_KIND_PICTURE;
        int index;
        items = 0;
        for (int r = MsRecItf_listBeg(itf, &sel, &index, 1); r == 1; r = MsRecItf_listBeg(itf, &sel, &index, 0)) {
            while (MsRecItf_listRead(itf, buf, sizeof buf) > 0) {}
            items++;
        }
        ItfMng_exec(mng, atId); // the AT side takes the link back
        waited = QelVos_virtualElapsed() - t0;
    }
    if (items < n) state.SkipWithError("listing incomplete");
    state.counters["items"] = items;
    state.counters["enters"] = link2.enters;
    state.counters["leaves"] = link2.leaves;
    state.counters["wait_ms"] = (double)waited;
    FldMedia_delete(pic);
    ObxFldTe_delete(te);
    ItfMng_delete(mng);
    PeTe_free(pe);
    AtTe_delete(at);
    Qel232_delete(q);
    HandsetSim_delete(sim);
    Stdout_enable(1);
    QelVos_setClock(nullptr);
}
BENCHMARK(BM_X65MediaListing)->ArgsProduct({{1, 10, 50}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
