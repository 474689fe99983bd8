// The IrMC sync client (interface 51 of the Symbian plug-in, loaded by name)
// against the simulated Symbian phone holding N contacts: fast syncs that
// carry one or a few contacts changed on the phone, or none, with the OBEX
// requests the phone answered, its switches into packet mode and the virtual
// time of the agent's switch waits as counters.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <string>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "sim/handsetsim.h"
#include "sync/engine/syncengitf.h"
#include "sync/phoneclient/testing/phonesync.h"

namespace {

std::string card(int i, const std::string &tel) {
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person;" + std::to_string(i) + "\r\nTEL;CELL:" + tel +
           "\r\nX-IRMC-LUID:" + std::to_string(i) + "\r\nEND:VCARD\r\n";
}

std::string hex(const std::string &s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) out += std::string{digits[c >> 4], digits[c & 15]};
    return out;
}

// The Symbian phone seeded with n contacts (a profile of its own in a
// fresh folder), an empty PIM side, and the first (slow) sync done.
struct Rig : PhoneSyncRig {
    int requests = 0;
    uint64_t virt = 0;
    bool ready = false;

    explicit Rig(int n) {
        QelVos_useVirtualClock(0);
        if (!startRig("irmcsyncbench")) return;
        std::ofstream pb(dir_ + "/pb.vcf", std::ios::binary);
        for (int i = 1; i <= n; ++i) pb << card(i, "0301" + std::to_string(100000 + i));
        pb.close();
        const std::string data = std::string(QEL_SOURCE_DIR) + "/sim/data/";
        std::ofstream ini(dir_ + "/phone.ini");
        ini << "[phone]\nfamily = obex;irmc;tcom\nfsroot = " << data << "symbian-files\nobex-mtu = 255\n"
            << "obex-ren = 1\nobex-challenge = QEL/OBEX agent key 7f3a-29c1\nirmc-pb = " << dir_ << "/pb.vcf\n"
            << "irmc-max = " << 2 * n << "\nirmc-log-max = 200\nmanufacturer = Korvane\nmodel = Symbian\n"
            << "imei = 351234567890125\n";
        ini.close();
        ready = startPhone(dir_ + "/phone.ini", "SymbianPlug");
    }
    ~Rig() {
        stopRig();
        stopPhone();
        QelVos_setClock(nullptr);
    }
    bool ok() const { return ready && eng; }

    int sync() {
        clearLog(); // the rig keeps the log lines of a run only
        int before = atoi(control("obex requests").c_str());
        uint64_t v0 = QelVos_virtualElapsed();
        int rc = stack->connect();
        if (rc < 0) return rc;
        SyncClt *clt = static_cast<SyncClt *>(stack->itf(MSITF_SYNCCLT));
        rc = clt ? eng->init(eng, pim->itf(), clt, "vCard", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
                 : ERR_NOTIMPL;
        if (rc >= 0) rc = SyncEngItf_run(eng);
        SyncEngItf_disconnect(eng);
        stack->disconnect();
        requests = atoi(control("obex requests").c_str()) - before;
        virt = QelVos_virtualElapsed() - v0;
        return rc;
    }
};

// Fast syncs of n contacts, each carrying `changes` contacts the phone's
// user changed (none: a run with nothing to change). The agent's switch
// waits run on the virtual clock: virtual_ms is the time they would have
// taken, switches the times the phone was put into packet mode.
void fastSyncs(benchmark::State &state, int n, int changes) {
    Rig rig(n);
    if (!rig.ok() || rig.sync() < 0 || rig.pim->size() != static_cast<size_t>(n)) {
        state.SkipWithError("no phone, plug-in or first sync");
        return;
    }
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int c = 0; c < changes; ++c, ++k) {
            int luid = 1 + (k * 7) % n;
            rig.control("irmc put pb " + std::to_string(luid) + " " +
                        hex(card(luid, "0309" + std::to_string(100000 + k))));
        }
        HandsetSim_clearReceived(rig.sim);
        state.ResumeTiming();
        int rc = rig.sync();
        state.PauseTiming();
        if (rc < 0 || rig.pim->calls(MEMOP_WRITE) != k) {
            state.SkipWithError("fast sync failed");
            break;
        }
        std::string seen(1 << 16, '\0');
        HandsetSim_received(rig.sim, seen.data(), static_cast<int>(seen.size()));
        int switches = 0;
        for (size_t at = 0; (at = seen.find("+TCOM=1", at)) != std::string::npos; ++at) ++switches;
        state.counters["contacts"] = n;
        state.counters["switches"] = switches;
        state.counters["obex_requests"] = rig.requests;
        state.counters["virtual_ms"] = static_cast<double>(rig.virt);
        state.ResumeTiming();
    }
}

void BM_IrmcFastSyncOneChange(benchmark::State &state) { fastSyncs(state, static_cast<int>(state.range(0)), 1); }
BENCHMARK(BM_IrmcFastSyncOneChange)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Contacts, then changes.
void BM_IrmcFastSyncChanges(benchmark::State &state) {
    fastSyncs(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_IrmcFastSyncChanges)->Args({200, 5})->Args({200, 0})->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
