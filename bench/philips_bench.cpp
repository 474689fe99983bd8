// A mixed run over the simulated Philips 855 through the Philips855 plug-in,
// on the virtual clock: a ring-tone upload, a message listing, the vCard
// listing and the tone folder's listing, each after another interface had
// the link. Counters per operation: switches into OBEX mode, line drops back
// to AT and the virtual ms of fixed waits.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"
#include "platform/qel232.h"
#include "platform/qeldl.h"
#include "sim/handsetsim.h"
#include "sim/testdroplink.h"

namespace {

// Counts every AT+CPROT=0 the simulated phone has received so far. The log is not cleared in
// mixed, so it takes the count before and after an operation and keeps the difference as that
// operation's switches into OBEX mode.
int cprotCount(HandsetSim *sim) {
    // Static, so the 256 KiB buffer sits off the stack; calls must therefore not overlap.
    static char buf[1 << 18];
    HandsetSim_received(sim, buf, sizeof buf);
    int n = 0;
    // Restarting one character past each match keeps a match from being counted twice.
    for (const char *p = buf; (p = strstr(p, "AT+CPROT=0")); p++) n++;
    return n;
}

// op: 0 tone upload, 1 SMS listing, 2 vCard listing, 3 tone listing.
void mixed(benchmark::State &state) {
    QelVos_useVirtualClock(0);
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new("philips-855");
    Qel232 *q = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
    SimDropLink link(Qel232_toSock(q), sim);
    MsMng mng = {};
    mng.own = 1;
    mng.sock = &link.sock;
    mng.atTe = AtTe_new(&link.sock);
    AtTe_setRxTimeout(mng.atTe, 3000, nullptr);
    mng.itfMng = ItfMng_new(12);
    // The id returned here is kept in mng.itfId before init, so the plug-in is handed a manager
    // that is already registered.
    mng.itfId = ItfMng_reg(mng.itfMng, &mng, nullptr, nullptr);
    MsId_setField(mng.msId.model, "855");
    std::string path = std::string(QEL_BIN_DIR) + "/MsMngPlugs/libPhilips855.so";
    QelDl *dl = QelDl_open(path.c_str());
    auto init = (MsPlugInitFn)QelDl_sym(dl, "MsPlug_init");
    auto getItf = (MsPlugGetItfFn)QelDl_sym(dl, "MsPlug_getItf");
    auto cleanup = (MsPlugCleanupFn)QelDl_sym(dl, "MsPlug_cleanup");
    // init runs before getItf; the ids 11, 13 and 21 then fill the SMS, vCard and tone interfaces
    // that the four operations use.
    init(&mng, nullptr, 0);
    MsRecItf *sms = nullptr, *cards = nullptr, *tones = nullptr;
    getItf(11, (void **)&sms);
    getItf(13, (void **)&cards);
    getItf(21, (void **)&tones);
    uint64_t waited[4] = {}, ops[4] = {};
    int enters[4] = {}, drops[4] = {};
    const std::string tune(4096, 't');
    char buf[512];
    int round = 0;
    for (auto _ : state) {
        // round++ % 4 cycles op through 0, 1, 2, 3, so each operation runs right after a different
        // one. Since round is already incremented, the uploads are named tune1.mid, tune5.mid,
        // tune9.mid and so on.
        int op = round++ % 4;
        int e0 = cprotCount(sim), d0 = link.drops;
        uint64_t t0 = QelVos_virtualElapsed();
        if (op == 0) {
            MsToneItem t = {};
            snprintf(t.name, sizeof t.name, "tune%d.mid", round);
            t.format = MSTONE_MID;
            t.size = (int)tune.size();
            if (tones->writeBeg(tones, &t, 0, 0) < 0 || tones->write(tones, tune.data(), (int)tune.size()) < 0 ||
                tones->writeEnd(tones, nullptr) < 0)
                state.SkipWithError("upload");
        } else if (op == 1) {
            MsSmsRec rec;
            int idx;
            // A last argument of 1 starts the listing and 0 steps on; the loop ends as soon as
            // listBeg returns anything but 1.
            for (int r = sms->listBeg(sms, nullptr, &idx, 1); r == 1; r = sms->listBeg(sms, nullptr, &idx, 0))
                sms->listRead(sms, &rec, sizeof rec);
        } else if (op == 2) {
            int idx;
            for (int r = cards->listBeg(cards, nullptr, &idx, 1); r == 1; r = cards->listBeg(cards, nullptr, &idx, 0))
                while (cards->listRead(cards, buf, sizeof buf) > 0) {
                }
        } else {
            MsToneItem t = {};
            int used;
            if (tones->getRowInfo(tones, &t, nullptr, &used, nullptr, nullptr) < 0) state.SkipWithError("listing");
        }
        waited[op] += QelVos_virtualElapsed() - t0;
        enters[op] += cprotCount(sim) - e0;
        drops[op] += link.drops - d0;
        ops[op]++;
    }
    const char *names[4] = {"upload", "sms_list", "vcard_list", "tone_list"};
    for (int i = 0; i < 4; i++) {
        // An operation that never ran is skipped, which keeps this from dividing by zero; with 40
        // iterations each op runs 10 times.
        if (!ops[i]) continue;
        state.counters[std::string(names[i]) + "_wait_ms"] = (double)waited[i] / (double)ops[i];
        state.counters[std::string(names[i]) + "_enters"] = (double)enters[i] / (double)ops[i];
        state.counters[std::string(names[i]) + "_leaves"] = (double)drops[i] / (double)ops[i];
    }
    // The plug-in's cleanup runs while its library is still loaded.
    cleanup();
    QelDl_close(dl);
    ItfMng_delete(mng.itfMng);
    AtTe_delete(mng.atTe);
    Qel232_delete(q);
    HandsetSim_delete(sim);
    Stdout_enable(1);
    QelVos_setClock(nullptr);
}

} // namespace

BENCHMARK(mixed)->Iterations(40)->Unit(benchmark::kMillisecond);
