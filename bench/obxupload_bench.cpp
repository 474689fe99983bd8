// Inbox uploads (the generic OBEX put store) to the simulated OBEX phone over
// a relay that paces both directions like a 115200 baud line (10 bit times per
// byte): 1 KiB, 32 KiB and 256 KiB at 208-byte packets, and 32 KiB when the
// phone takes only 100-byte packets. Counters: packets per upload, the
// stop-and-wait wire bound (every byte both ways at line speed, in seconds)
// and the wall time over that bound. Then a mixed run through the EricssonT610
// plug-in on the simulated T610 on the virtual clock: an upload, the message
// list, the vCard list and a folder listing, in turn, with the switches to OBEX
// and the fixed waits each costs.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "bench/benchrelay.h"
#include "msoth/msdefs.h"
#include "msoth/msfld.h"
#include "msoth/msplug.h"
#include "msoth/share/obxupload.h"
#include "platform/qel232.h"
#include "sim/handsetsim.h"

namespace {

constexpr int kBaud = 115200;

int upload(MsRecItf *itf, const char *name, const std::string &data) {
    MsToneItem item{};
    snprintf(item.name, sizeof item.name, "%s", name);
    item.format = MSTONE_MID;
    int r = itf->writeBeg(itf, &item, 0, 1);
    if (r >= 0) r = itf->write(itf, data.data(), (int)data.size());
    int index = 0;
    return r < 0 ? r : itf->writeEnd(itf, &index);
}

void BM_InboxPut(benchmark::State &state) {
    const int bytes = (int)state.range(0), phoneMax = (int)state.range(1);
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new("obex-phone");
    char out[4096];
    HandsetSim_control(sim, ("obex mtu " + std::to_string(phoneMax)).c_str(), out, sizeof out);
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } relayEnd{pair[1]}; // outlives the relay
    BenchRelay relay(pair[1], HandsetSim_startSocketPair(sim), kBaud);
    Qel232 *link = Qel232_newFd(pair[0], 1);
    ObxPutStore *store = ObxPutStore_new(nullptr, nullptr, MSITF_TONE, Qel232_toSock(link), nullptr, 208, 208);
    MsRecItf *itf = ObxPutStore_toItf(store);
    std::string data(bytes, 0);
    for (int i = 0; i < bytes; ++i) data[i] = (char)(i * 2654435761u >> 24);
    // The first upload opens the OBEX connection: left out of the timing.
    if (upload(itf, "warm.mid", "MThd") != 0) state.SkipWithError("no connection");
    double wire = 0;
    int64_t packets = 0;
    for (auto _ : state) {
        uint64_t before = relay.bytes.load();
        int pktBefore = store->obx->pktCount;
        if (upload(itf, "up.mid", data) != 0) state.SkipWithError("upload failed");
        wire += (double)(relay.bytes.load() - before) * 10 / kBaud;
        packets += store->obx->pktCount - pktBefore;
    }
    double n = (double)state.iterations();
    state.counters["packets"] = (double)packets / n;
    state.counters["bound_s"] = wire / n;
    state.SetBytesProcessed((int64_t)bytes * state.iterations());
    ObxPutStore_delete(store);
    Qel232_delete(link);
    HandsetSim_delete(sim);
    Stdout_enable(1);
}

int switches(HandsetSim *sim) {
    std::string buf(1 << 20, 0);
    HandsetSim_received(sim, buf.data(), (int)buf.size());
    int n = 0;
    for (size_t at = buf.find("AT*EOBEX\n"); at != std::string::npos; at = buf.find("AT*EOBEX\n", at + 1)) n++;
    return n;
}

// One step of the mixed run: what it does through the plug-in's interfaces.
struct MixedStep {
    const char *name;
    int (*run)(MsPlugGetItfFn getItf);
};

int uploadStep(MsPlugGetItfFn getItf) {
    MsRecItf *itf = nullptr;
    int r = getItf(MSITF_LOGO, (void **)&itf);
    if (r < 0) return r;
    MsLogoItem item{};
    item.kind = 1;
    item.format = MSLOGO_FMT_JPG;
    std::string data(4096, 'j');
    r = itf->writeBeg(itf, &item, 0, 1);
    if (r >= 0) r = itf->write(itf, data.data(), (int)data.size());
    int index = 0;
    return r < 0 ? r : itf->writeEnd(itf, &index);
}

int listStep(MsPlugGetItfFn getItf, int type) {
    MsRecItf *itf = nullptr;
    int r = getItf(type, (void **)&itf);
    if (r < 0) return r;
    int idx = -1, n = 0;
    for (int first = 1; (r = itf->listBeg(itf, nullptr, &idx, first)) == 1; first = 0) n++;
    return r < 0 ? r : n;
}

int folderStep(MsPlugGetItfFn getItf) {
    MsFld *fld = nullptr;
    int r = getItf(MSITF_FLD, (void **)&fld);
    if (r < 0) return r;
    MsFldItem item;
    int n = 0;
    for (r = MsFld_listBeg(fld, &item, nullptr); r > 0; r = MsFld_listNext(fld, &item)) n++;
    return r < 0 ? r : n;
}

const MixedStep kMixed[] = {
    {"upload", uploadStep},
    {"sms list", [](MsPlugGetItfFn g) { return listStep(g, MSITF_SMS); }},
    {"vcard list", [](MsPlugGetItfFn g) { return listStep(g, MSITF_CARD); }},
    {"folder list", folderStep},
};

void BM_EricssonMixedRun(benchmark::State &state) {
    Stdout_enable(0);
    QelVos_useVirtualClock(0);
    void *lib = dlopen(QEL_BIN_DIR "/MsMngPlugs/libEricssonT610.so", RTLD_NOW | RTLD_LOCAL);
    auto init = lib ? (MsPlugInitFn)dlsym(lib, "MsPlug_init") : nullptr;
    auto getItf = lib ? (MsPlugGetItfFn)dlsym(lib, "MsPlug_getItf") : nullptr;
    auto cleanup = lib ? (MsPlugCleanupFn)dlsym(lib, "MsPlug_cleanup") : nullptr;
    HandsetSim *sim = HandsetSim_new("ericsson-t610");
    Qel232 *link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
    MsMng conn{};
    conn.sock = Qel232_toSock(link);
    conn.atTe = AtTe_new(conn.sock);
    conn.itfMng = ItfMng_new(12);
    conn.itfId = ItfMng_reg(conn.itfMng, &conn, nullptr, nullptr);
    MsId_setField(conn.msId.model, "T610");
    if (!init || init(&conn, nullptr, 0) != 0) state.SkipWithError("no plug-in");
    double steps = 0, switched = 0, waited = 0;
    for (auto _ : state) {
        for (const MixedStep &step : kMixed) {
            int before = switches(sim);
            uint64_t t0 = QelVos_virtualElapsed();
            if (step.run(getItf) < 0) state.SkipWithError(step.name);
            switched += switches(sim) - before;
            waited += (double)(QelVos_virtualElapsed() - t0);
            steps++;
        }
    }
    // Per step: the steps alternate between AT and OBEX users.
    state.counters["switches_per_step"] = switched / steps;
    state.counters["waits_ms_per_step"] = waited / steps;
    if (cleanup) cleanup();
    ItfMng_delete(conn.itfMng);
    AtTe_delete(conn.atTe);
    Qel232_delete(link);
    HandsetSim_delete(sim);
    if (lib) dlclose(lib);
    QelVos_setClock(nullptr);
    Stdout_enable(1);
}

} // namespace

BENCHMARK(BM_EricssonMixedRun)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_InboxPut)
    ->Args({1024, 255})
    ->Args({32768, 255})
    ->Args({262144, 255})
    ->Args({32768, 100})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
