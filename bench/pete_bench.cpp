// The AT-to-OBEX switch of each brand: one enter and one leave over the
// simulated phone of that brand, on the virtual clock. Counters: the fixed
// waits a switch costs (virtual ms) and the commands it sends.
#include <benchmark/benchmark.h>

#include "base/at/atte.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "handsets/other/ericsson/core/eripete.h"
#include "handsets/other/motorola/motpete.h"
#include "handsets/other/philips/phipete.h"
#include "handsets/siemens/plugs/x65pete.h"
#include "platform/qel232.h"
#include "sim/handsetsim.h"
#include "sim/testdroplink.h"

namespace {

// build NULL: EricssonCore's exported switch.
void switchOnce(benchmark::State &state, const char *profile, const PeTeBuild *build) {
    QelVos_useVirtualClock(0);
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new(profile);
    Qel232 *q = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
    SimDropLink link(Qel232_toSock(q), sim);
    AtTe *te = AtTe_new(&link.sock);
    AtTe_setRxTimeout(te, 3000, nullptr);
    PeTe *pe = build ? PeTe_newBuild(build, te) : PeTe_new(te);
    Sock *s = PeTe_sockOf(pe);
    // The Ericsson phone goes back to AT after an OBEX session's DISCONNECT.
    const unsigned char disc[3] = {0x81, 0, 3};
    unsigned char ans[3];
    uint64_t waited = 0;
    int64_t n = 0;
    HandsetSim_clearReceived(sim);
    for (auto _ : state) {
        uint64_t t0 = QelVos_virtualElapsed();
        if (s->connect(s, 0, 0, 0) != 0) state.SkipWithError("enter");
        if (!build) {
            s->send(s, disc, 3, 0);
            s->recv(s, ans, 3, 0);
        }
        if (s->disconnect(s) != 0) state.SkipWithError("leave");
        waited += QelVos_virtualElapsed() - t0;
        n++;
    }
    char buf[1 << 14];
    int lines = HandsetSim_received(sim, buf, sizeof buf);
    state.counters["wait_ms_per_switch"] = n ? (double)waited / (double)n : 0;
    state.counters["at_lines_per_switch"] = n ? (double)lines / (double)n : 0;
    if (build)
        PeTe_free(pe);
    else
        PeTe_delete(pe);
    AtTe_delete(te);
    Qel232_delete(q);
    HandsetSim_delete(sim);
    Stdout_enable(1);
    QelVos_setClock(nullptr);
}

void BM_SwitchSiemensX65(benchmark::State &s) { switchOnce(s, "siemens-s65", &PeTeBuild_siemensX65); }
void BM_SwitchEricsson(benchmark::State &s) { switchOnce(s, "switch-eobex", nullptr); }
void BM_SwitchMotorola(benchmark::State &s) { switchOnce(s, "switch-mode22", &PeTeBuild_motorola); }
void BM_SwitchPhilips(benchmark::State &s) { switchOnce(s, "switch-cprot", &PeTeBuild_philips); }
BENCHMARK(BM_SwitchSiemensX65);
BENCHMARK(BM_SwitchEricsson);
BENCHMARK(BM_SwitchMotorola);
BENCHMARK(BM_SwitchPhilips);

} // namespace
