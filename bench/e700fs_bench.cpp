// E700-family transfers over the scripted phone: a 1 MB get and put through
// the file folder and the listing of a 500-slot phonebook at 10% use, with the
// commands sent and the virtual time spent in fixed waits as counters.
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "msoth/sam/fs/fsfld.h"
#include "msoth/sam/fs/sampb.h"
#include "sim/families/samsung/testing/e700phone.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

namespace {

// The constructor switches to the virtual clock, silences output, and builds the fake socket, the
// AT terminal on it, the scripted phone and the interface manager. The destructor releases them in
// reverse and passes nullptr to QelVos_setClock.
struct Rig {
    FakeSock *fs;
    AtTe *te;
    E700Phone *phone;
    ItfMng *mng;
    Rig() {
        QelVos_useVirtualClock(0);
        Stdout_enable(0);
        fs = FakeSock_new();
        // The receive-timeout option is preset to 3000 on the fake socket before the terminal is
        // created on top of it.
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, 3000);
        te = AtTe_new(FakeSock_sock(fs));
        phone = new E700Phone(fs);
        mng = ItfMng_new(12);
    }
    // Teardown runs in reverse of construction, so the manager and phone go before the terminal
    // and socket they sit on.
    ~Rig() {
        ItfMng_delete(mng);
        delete phone;
        AtTe_delete(te);
        FakeSock_delete(fs);
        Stdout_enable(1);
        QelVos_setClock(nullptr);
    }
    // Both counters receive the values of the last iteration only, not a sum over iterations.
    void report(benchmark::State &state, size_t commands, uint64_t virt) {
        state.counters["commands"] = (double)commands;
        state.counters["virtual_ms"] = (double)virt;
    }
};

// 1 MiB (1048576 bytes) filled with a varying pattern. For example, byte 512 is 512 * 131 + 1 =
// 67073, whose low byte is 1.
std::string megabyte() {
    std::string data(1 << 20, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 131 + (i >> 9));
    return data;
}

void BM_FsGet1MB(benchmark::State &state) {
    Rig rig;
    rig.phone->addFile("/Images/big.jpg", megabyte());
    FsFld *obj = FsFld_new(nullptr, rig.mng, rig.te);
    MsFld *fld = FsFld_toMsFld(obj);
    FsFld_setRoot(obj, "/");
    // Reads go in 460-byte chunks, the same piece size the put benchmark writes.
    std::string buf(460, 0);
    size_t commands = 0;
    uint64_t virt = 0;
    for (auto _ : state) {
        // Clearing the phone's command log and the socket's sent data makes the counters reflect
        // this run alone.
        rig.phone->commands.clear();
        FakeSock_clearSent(rig.fs);
        uint64_t v0 = QelVos_virtualElapsed();
        int32_t size = 0;
        if (MsFld_getFileBeg(fld, "/Images/big.jpg", &size) != 1) state.SkipWithError("get failed");
        // Keeps reading until MsFld_read returns zero or less.
        while (MsFld_read(fld, buf.data(), (int)buf.size()) > 0) {}
        commands = rig.phone->commands.size();
        virt = QelVos_virtualElapsed() - v0;
    }
    rig.report(state, commands, virt);
    // Bytes processed are iterations × 1048576.
    state.SetBytesProcessed(state.iterations() * (1 << 20));
    FsFld_delete(obj);
}
BENCHMARK(BM_FsGet1MB)->Unit(benchmark::kMillisecond);

void BM_FsPut1MB(benchmark::State &state) {
    Rig rig;
    rig.phone->addDir("/Images");
    FsFld *obj = FsFld_new(nullptr, rig.mng, rig.te);
    MsFld *fld = FsFld_toMsFld(obj);
    FsFld_setRoot(obj, "/");
    std::string data = megabyte();
    size_t commands = 0;
    uint64_t virt = 0;
    for (auto _ : state) {
        rig.phone->commands.clear();
        FakeSock_clearSent(rig.fs);
        uint64_t v0 = QelVos_virtualElapsed();
        MsFld_putFileBeg(fld, "/Images/up.jpg", -1);
        // There are 2280 writes: 2279 of 460 bytes and a last one of 1048576 − 1048340 = 236
        // bytes.
        for (size_t off = 0; off < data.size(); off += 460)
            MsFld_write(fld, data.data() + off, (int)std::min<size_t>(460, data.size() - off));
        if (MsFld_putFileEnd(fld) != 1) state.SkipWithError("put failed");
        commands = rig.phone->commands.size();
        virt = QelVos_virtualElapsed() - v0;
    }
    rig.report(state, commands, virt);
    state.SetBytesProcessed(state.iterations() * (1 << 20));
    FsFld_delete(obj);
}
BENCHMARK(BM_FsPut1MB)->Unit(benchmark::kMillisecond);

void BM_PhonebookList500At10Percent(benchmark::State &state) {
    Rig rig;
    // i runs 5, 15, …, 495, which places 50 entries, one in every ten of the 500 slots.
    for (int i = 5; i <= 500; i += 10) {
        E700Entry e;
        e.name = "Name " + std::to_string(i);
        // For example, i = 5 gives "+4917100005".
        e.number[0] = "+4917" + std::to_string(100000 + i);
        e.email = "n" + std::to_string(i) + "@example.org";
        rig.phone->setEntry("ME", i, e);
    }
    SamPb *pb = SamPb_new(nullptr, rig.mng, rig.te, 0, 0);
    MsRecItf *itf = SamPb_toItf(pb);
    char buf[256];
    size_t commands = 0;
    uint64_t virt = 0;
    int items = 0;
    for (auto _ : state) {
        rig.phone->commands.clear();
        FakeSock_clearSent(rig.fs);
        rig.mng->active = -1; // every run sets the phonebook up anew
        uint64_t v0 = QelVos_virtualElapsed();
        int index = 0;
        items = 0;
        // The first listBeg call passes 1 and later calls pass 0. Each return of 1 is one entry,
        // whose data is drained before the next call.
        for (int r = MsRecItf_listBeg(itf, nullptr, &index, 1); r == 1; r = MsRecItf_listBeg(itf, nullptr, &index, 0)) {
            while (MsRecItf_listRead(itf, buf, sizeof buf) > 0) {}
            items++;
        }
        commands = rig.phone->commands.size();
        virt = QelVos_virtualElapsed() - v0;
    }
    // This checks the count from the last run only, against the 50 entries set above.
    if (items != 50) state.SkipWithError("listing incomplete");
    rig.report(state, commands, virt);
    SamPb_delete(pb);
}
BENCHMARK(BM_PhonebookList500At10Percent)->Unit(benchmark::kMillisecond);

} // namespace
