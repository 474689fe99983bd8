// The phone-side sync client over the simulated Samsung E700's SIM store of
// 250 contacts, through GsmAtBase and the plug-in loaded by name: a first
// (slow) sync into an empty PIM side, one from a PIM side of 200 contacts
// into an empty SIM, a fast sync carrying one changed contact, and fast syncs
// of 200 contacts edited on both sides, with the commands sent to the phone,
// the virtual time spent in fixed waits and the disk syncs (per phone write)
// as counters.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "sim/handsetsim.h"
#include "sync/engine/syncengitf.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/phoneclient/testing/disksyncs.h"
#include "sync/phoneclient/testing/phonesync.h"

namespace {

const int kContacts = 250;
// Fewer than the SIM has room for beside the entries it comes with.
const int kIntoPhone = 200;

std::string card(int i, const std::string &tel) {
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person " + std::to_string(i) + "\r\nTEL:" + tel + "\r\nEND:VCARD\r\n";
}

// A phone with a full SIM phonebook (or an empty one), a fresh change-log
// and map folder and an empty PIM side (or one of as many contacts).
struct Rig : PhoneSyncRig {
    int commands = 0;
    int writes = 0;
    long syncs = 0;
    uint64_t virt = 0;
    bool ready = false;

    explicit Rig(bool phoneFull = true) {
        QelVos_useVirtualClock(0);
        ready = startRig("phonesyncbench") && startPhone("samsung-e700", "SamsungE700");
        if (phoneFull)
            fill();
        else
            for (int i = 1; ready && i <= kIntoPhone; ++i) pim->add(card(i, "0301" + std::to_string(100000 + i)));
    }
    ~Rig() {
        stopRig();
        stopPhone();
        QelVos_setClock(nullptr);
    }
    bool ok() const { return ready && eng; }

    // Every SIM place taken, written through the store before timing starts.
    void fill() {
        if (!ok() || stack->connect() < 0) return;
        MsRecItf *store = stack->store(MSITF_PB);
        for (int i = 1; store && i <= kContacts; ++i) {
            std::string c = card(i, "0301" + std::to_string(100000 + i));
            if (MsRecItf_writeBeg(store, nullptr, i, 0) < 0) break;
            MsRecItf_write(store, c.data(), static_cast<int>(c.size()));
            int at = i;
            MsRecItf_writeEnd(store, &at);
        }
        stack->disconnect();
    }

    int sync() {
        clearLog(); // the rig keeps the log lines of a run only
        HandsetSim_clearReceived(sim);
        uint64_t v0 = QelVos_virtualElapsed();
        const long s0 = DiskSyncs_count();
        int rc = stack->connect();
        if (rc < 0) return rc;
        SyncDevInfo dev{};
        strcpy(dev.manufacture, "SAMSUNG");
        strcpy(dev.model, "SGH-E700");
        strcpy(dev.sn, "354321012345678 SM");
        SyncClt *clt = QelSyncClt_new(stack->store(MSITF_PB), &dev);
        rc = clt ? eng->init(eng, pim->itf(), clt, "vCard", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
                 : ERR_SYSTEM;
        if (rc >= 0) rc = SyncEngItf_run(eng);
        SyncEngItf_disconnect(eng);
        if (clt) QelSyncClt_delete(clt);
        stack->disconnect();
        std::string lines(1 << 20, '\0');
        commands = HandsetSim_received(sim, lines.data(), static_cast<int>(lines.size()));
        writes = 0;
        for (size_t at = lines.find("+CPBW="); at != std::string::npos; at = lines.find("+CPBW=", at + 1)) ++writes;
        virt = QelVos_virtualElapsed() - v0;
        syncs = DiskSyncs_count() - s0;
        return rc;
    }
};

void report(benchmark::State &state, const Rig &rig) {
    state.counters["contacts"] = kContacts;
    state.counters["commands"] = rig.commands;
    state.counters["writes"] = rig.writes;
    state.counters["virtual_ms"] = static_cast<double>(rig.virt);
    state.counters["syncs"] = static_cast<double>(rig.syncs);
    if (rig.writes) state.counters["syncs_per_write"] = static_cast<double>(rig.syncs) / rig.writes;
}

// A first sync: from a full SIM into an empty PIM side, or from a PIM side
// into an empty SIM, every contact there recorded by the phone-side client.
void slowSync(benchmark::State &state, bool intoPim) {
    const int contacts = intoPim ? kContacts : kIntoPhone;
    for (auto _ : state) {
        state.PauseTiming();
        Rig rig(intoPim);
        if (!rig.ok()) {
            state.SkipWithError("no phone or plug-in");
            break;
        }
        state.ResumeTiming();
        int rc = rig.sync();
        state.PauseTiming();
        bool moved = intoPim ? rig.pim->size() == static_cast<size_t>(contacts) : rig.writes == contacts;
        if (rc < 0 || !moved) {
            state.SkipWithError("slow sync failed");
            break;
        }
        report(state, rig);
        state.counters["contacts"] = contacts;
        state.ResumeTiming();
    }
}
void BM_SlowSync250(benchmark::State &state) { slowSync(state, true); }
void BM_SlowSyncIntoThePhone200(benchmark::State &state) { slowSync(state, false); }
BENCHMARK(BM_SlowSync250)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SlowSyncIntoThePhone200)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FastSyncOneChange250(benchmark::State &state) {
    Rig rig;
    if (!rig.ok() || rig.sync() < 0) {
        state.SkipWithError("no phone, plug-in or first sync");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string uid = rig.pim->uids().at(static_cast<size_t>(n % kContacts));
        rig.pim->change(uid, card(1000 + n, "0309" + std::to_string(100000 + n)));
        ++n;
        state.ResumeTiming();
        int rc = rig.sync();
        state.PauseTiming();
        if (rc < 0) {
            state.SkipWithError("fast sync failed");
            break;
        }
        report(state, rig);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FastSyncOneChange250)->Unit(benchmark::kMillisecond)->Iterations(5);

// 200 contacts synced between the PIM side and the SIM, then edits on both
// sides between fast syncs: a number of 20 PIM contacts and of 20 other SIM
// entries each time, each carried over the other side's item.
const int kEdited = 20;
void BM_FastSyncEdits200(benchmark::State &state) {
    Rig rig(false);
    if (!rig.ok() || rig.sync() < 0 || rig.writes != kIntoPhone) {
        state.SkipWithError("no phone, plug-in or first sync");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> uids = rig.pim->uids();
        for (int k = 0; k < kEdited; ++k) {
            const size_t i = static_cast<size_t>((n * 2 * kEdited + k) % kIntoPhone);
            rig.pim->change(uids.at(i), card(static_cast<int>(i) + 1, "0308" + std::to_string(100000 + n * 100 + k)));
        }
        if (rig.stack->connect() < 0) break;
        MsRecItf *store = rig.stack->store(MSITF_PB);
        for (int k = 0; store && k < kEdited; ++k) {
            // The phone's user gives a new number to entries well away from
            // those the PIM side changed this time.
            const int place = (n * 2 * kEdited + kEdited + 10 + k) % kIntoPhone + 1;
            if (MsRecItf_readBeg(store, nullptr, place) != 1) break;
            std::string c(2048, '\0');
            int got = MsRecItf_read(store, c.data(), static_cast<int>(c.size()));
            c.resize(got > 0 ? static_cast<size_t>(got) : 0);
            size_t tel = c.find("\r\nTEL"), colon = c.find(':', tel), end = c.find("\r\n", colon);
            if (tel == std::string::npos || colon == std::string::npos || end == std::string::npos) break;
            c.replace(colon + 1, end - colon - 1, "0307" + std::to_string(100000 + n * 100 + k));
            if (MsRecItf_writeBeg(store, nullptr, place, 0) < 0) break;
            MsRecItf_write(store, c.data(), static_cast<int>(c.size()));
            int at = place;
            MsRecItf_writeEnd(store, &at);
        }
        rig.stack->disconnect();
        ++n;
        state.ResumeTiming();
        int rc = rig.sync();
        state.PauseTiming();
        if (rc < 0 || rig.writes != kEdited) {
            state.SkipWithError("fast sync failed");
            break;
        }
        report(state, rig);
        state.counters["contacts"] = kIntoPhone;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FastSyncEdits200)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
