// The Nokia plug-ins' code on the scripted NokiaCore (both linked in): a
// 500-location phonebook walk and its delete-all with and without
// getNextMemory, the phone's file tree at 1k and 10k entries (load, cd and
// listing of a 100-entry folder, a path by id, listing every folder), the
// send-report poll, and the infrared hand-over waits, all on the virtual clock.
// Counters give NokiaCore calls and virtual milliseconds.
#include <benchmark/benchmark.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/qelvos.h"
#include "base/stdout.h"
#include "handsets/nokia/core/testing/nkscript.h"
#include "handsets/nokia/nkfld.h"
#include "handsets/nokia/nkplugs.h"
#include "msoth/kit/plugkit.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "platform/qel232.h"
#include "platform/qelirda.h"
#include "sim/handsetsim.h"

namespace {

// Copies the script's call log into a 4 MiB static buffer and counts the lines that begin with
// prefix. The match is only at a line's start, so "getMemory" does not count "getNextMemory"
// lines. A last line without a newline is still tested before the loop stops. The buffer is shared
// by every call, so the function is not reentrant.
int countLines(const char *prefix) {
    static char buf[1 << 22];
    NkScript_calls(buf, sizeof buf);
    int n = 0;
    size_t len = strlen(prefix);
    for (const char *p = buf; *p;) {
        if (strncmp(p, prefix, len) == 0) n++;
        const char *nl = strchr(p, '\n');
        if (!nl) break;
        p = nl + 1;
    }
    return n;
}

// A scripted phone with the plug-in's description initialised on it.
struct Plugged {
    // The MsMng returned by MsMng_connect is reinterpreted as the NokiaCore connection block, so
    // the benchmarks can reach the plug-in state through it.
    NkConnBlock *b = nullptr;
    const PlugKitDesc *d;
    // The order matters. The script is reset before the identity is set and the link is opened, so
    // records and calls from an earlier rig do not leak in. The description is then initialised on
    // the live connection.
    Plugged(int variant, const char *code, const char *type = "Cable") : d(NkPlugs_desc(variant)) {
        NkScript_reset();
        NkScript_setIdentity("x", code);
        MsLinkCfg cfg = {type, "COM1", "115200"};
        MsMng *m = nullptr;
        MsMng_connect(&m, &cfg, nullptr);
        b = reinterpret_cast<NkConnBlock *>(m);
        PlugKit_init(d, m, nullptr);
    }
    // Teardown runs in the reverse order: the plug-in is cleaned up before the connection it uses
    // is closed.
    ~Plugged() {
        PlugKit_cleanup(d);
        MsMng_disconnect(reinterpret_cast<MsMng *>(b));
    }
    // Returns the interface of the given type cast to T. It is nullptr if PlugKit_getItf leaves p
    // unset.
    template <class T> T *itf(int type) {
        void *p = nullptr;
        PlugKit_getItf(d, type, &p);
        return static_cast<T *>(p);
    }
};

// Scripts a 500-location memory with five used locations, and a status record of 5 used and 495
// free. With next, only the five used entries are pushed as kind 37 records. Without it, kind 37
// is set to fail with NK_ERR_NOTIMPLEMENTED and all 500 locations are pushed as kind 36, with the
// empty ones at count 0.
void scriptMemory(bool next) {
    const int used[] = {1, 100, 250, 400, 500};
    NkMemStatus st = {NK_MEM_ME, 5, 495};
    NkScript_pushRecord(35, &st);
    if (!next) NkScript_setResult(37, NK_ERR_NOTIMPLEMENTED, -1);
    // Static, so its address stays valid for each push. It is cleared per location so the previous
    // entry's name does not carry over.
    static NkMemEntry e;
    size_t u = 0;
    for (int loc = 1; loc <= 500; loc++) {
        memset(&e, 0, sizeof e);
        e.memoryType = NK_MEM_ME;
        e.location = loc;
        // used is ascending and u advances only on a match, so each location is compared with the
        // next used one. For example, location 100 matches used[1] once location 1 has taken
        // used[0]. The u < 5 test keeps the index in range after the last match.
        bool isUsed = u < 5 && used[u] == loc;
        if (isUsed) {
            e.count = 1;
            e.entries[0].type = NK_PBK_NAME;
            e.entries[0].text[0] = 'n';
            u++;
        }
        if (next && isUsed) NkScript_pushRecord(37, &e);
        if (!next) NkScript_pushRecord(36, &e);
    }
}

// Each iteration builds a fresh phone, clears the call log so only the walk is counted, then lists
// with first=1 and then 0 until listBeg stops returning 1. NkScript_reset wipes the script, so the
// memory is scripted again before delAll is counted. The counters come from the last iteration.
void BM_PhonebookWalk(benchmark::State &state) {
    const bool next = state.range(0) != 0;
    Stdout_enable(0);
    double listCalls = 0, delCalls = 0, listed = 0;
    for (auto _ : state) {
        Plugged p(NKPLUG_6510, "NHL-4");
        MsRecItf *card = p.itf<MsRecItf>(MSITF_CARD);
        scriptMemory(next);
        NkScript_clearCalls();
        int loc = 0, n = 0;
        for (int first = 1; MsRecItf_listBeg(card, nullptr, &loc, first) == 1; first = 0) n++;
        listCalls = countLines("getMemory") + countLines("getNextMemory");
        NkScript_reset();
        scriptMemory(next);
        NkScript_clearCalls();
        MsRecItf_delAll(card);
        delCalls = countLines("getMemory") + countLines("getNextMemory") + countLines("setMemory");
        listed = n;
    }
    Stdout_enable(1);
    state.counters["listed"] = listed;
    state.counters["list_calls"] = listCalls;
    state.counters["calls_per_listed"] = listCalls / listed;
    state.counters["delall_calls"] = delCalls;
}
BENCHMARK(BM_PhonebookWalk)->Arg(1)->Arg(0)->ArgName("getNextMemory")->Iterations(3);

// A tree of n entries: the root and folders of 99 files each.
void scriptTree(int n) {
    static NkFileRec r;
    auto push = [](int id, int parent, bool folder, const std::string &name) {
        memset(&r, 0, sizeof r);
        r.id = id;
        r.parentId = parent;
        snprintf(r.idText, sizeof r.idText, "%d", id);
        r.folder = folder;
        r.type = NK_FILE_OTHER;
        // Each char widens to one uint16_t. The memset above leaves the name terminated.
        for (size_t i = 0; i < name.size(); i++) r.name[i] = (uint16_t)name[i];
        NkScript_pushRecord(110, &r);
    };
    push(1, -1, true, "");
    int id = 2;
    for (int f = 0; id <= n; f++) {
        int folder = id++;
        push(folder, 1, true, "folder" + std::to_string(f));
        for (int i = 0; i < 99 && id <= n; i++) push(id++, folder, false, "file" + std::to_string(i) + ".txt");
    }
}

// The constructor scripts the tree and clears the log before the first listBeg loads it. The log
// then holds just the calls that loading made, which BM_FldLoad reads.
struct FldRig {
    std::unique_ptr<Plugged> p;
    MsFld *fld = nullptr;
    int entries;
    explicit FldRig(int n) : entries(n) {
        p = std::make_unique<Plugged>(NKPLUG_6510, "NHL-4");
        fld = p->itf<MsFld>(MSITF_FLD);
        scriptTree(n);
        NkScript_clearCalls();
        MsFldItem item;
        MsFld_listBeg(fld, &item, nullptr);
    }
};

void BM_FldLoad(benchmark::State &state) {
    Stdout_enable(0);
    double calls = 0;
    for (auto _ : state) {
        FldRig rig((int)state.range(0));
        // A rig is built per iteration, so each count is for one full load of the tree.
        calls = countLines("getNextFileFolder");
    }
    Stdout_enable(1);
    state.counters["getNextFileFolder_per_entry"] = calls / (double)state.range(0);
}
BENCHMARK(BM_FldLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FldCdAndList100(benchmark::State &state) {
    Stdout_enable(0);
    FldRig rig((int)state.range(0));
    MsFldItem item;
    int n = 0;
    for (auto _ : state) {
        // The cd to "folder5" is relative, so each iteration returns to the root first. folder5
        // exists at both sizes, since 1000 entries give ten folders.
        MsFld_cd(rig.fld, "/");
        MsFld_cd(rig.fld, "folder5");
        n = 0;
        for (int r = MsFld_listBeg(rig.fld, &item, nullptr); r == 1; r = MsFld_listNext(rig.fld, &item)) n++;
    }
    Stdout_enable(1);
    state.counters["listed"] = n;
}
BENCHMARK(BM_FldCdAndList100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FldPathById(benchmark::State &state) {
    Stdout_enable(0);
    FldRig rig((int)state.range(0));
    char path[128];
    NkPlugState *st = NkUtil_state(rig.p->b);
    // 502 is folder5's id under scriptTree's numbering (2+100·5), so the path resolves through one
    // level below the root.
    for (auto _ : state) benchmark::DoNotOptimize(NkFld_getPathById(st, 502, path, sizeof path));
    Stdout_enable(1);
}
BENCHMARK(BM_FldPathById)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FldListAllFolders(benchmark::State &state) {
    Stdout_enable(0);
    FldRig rig((int)state.range(0));
    MsFldItem item;
    // Matches scriptTree's folder count: ten folders for 1000 entries, and 100 for 10000, since
    // folder ids 2+100f stay ≤ 10000 up to f = 99.
    int folders = (int)state.range(0) / 100;
    for (auto _ : state)
        for (int f = 0; f < folders; f++) {
            MsFld_cd(rig.fld, "/");
            MsFld_cd(rig.fld, ("folder" + std::to_string(f)).c_str());
            for (int r = MsFld_listBeg(rig.fld, &item, nullptr); r == 1; r = MsFld_listNext(rig.fld, &item)) {
            }
        }
    Stdout_enable(1);
}
BENCHMARK(BM_FldListAllFolders)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A report after k polls: k waits of 10 ms on the virtual clock.
void BM_SendReportPoll(benchmark::State &state) {
    Stdout_enable(0);
    // The virtual clock is switched on before the phone is plugged, so the plug-in's waits advance
    // it instead of sleeping. It is set back to the real clock at the end.
    QelVos_useVirtualClock(0);
    Plugged p(NKPLUG_6510, "NHL-4");
    MsRecItf *sms = p.itf<MsRecItf>(MSITF_SMS);
    MsSmsSubmit s;
    memset(&s, 0, sizeof s);
    strcpy(s.number, "+49");
    strcpy(s.text, "x");
    uint64_t ms = 0;
    for (auto _ : state) {
        // Scripted per iteration, so each send sees its own report after range(0) polls. Only the
        // last iteration's elapsed time reaches the counter.
        NkScript_sendReport((int)state.range(0), 0, 9);
        uint64_t before = QelVos_virtualElapsed();
        MsRecItf_send(sms, 0, &s);
        ms = QelVos_virtualElapsed() - before;
    }
    QelVos_setClock(nullptr);
    Stdout_enable(1);
    state.counters["virtual_ms"] = (double)ms;
}
BENCHMARK(BM_SendReportPoll)->Arg(0)->Arg(5)->Arg(50);

// Gallery listing, message listing, gallery listing, host disconnect over
// the infrared link to the simulated phone's OBEX service.
void BM_InfraredHandOver(benchmark::State &state) {
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new("obex-phone");
    HandsetSim_fsWrite(sim, "/Gallery/Tones/ring.mid", "MThd", 4);
    // Each link the plug-in opens stops the simulator and starts a fresh socket pair, with a 3000
    // ms receive timeout. The factory returns nullptr if the line cannot be made.
    QelTtp_setFactory(
        [](void *ctx) -> Sock * {
            HandsetSim *sim = static_cast<HandsetSim *>(ctx);
            HandsetSim_stop(sim);
            Qel232 *l = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
            Sock *s = l ? Qel232_toSock(l) : nullptr;
            if (s) Sock_setOptInt(s, SOCKOPT_RXTIMEOUT, 3000);
            return s;
        },
        sim);
    QelVos_useVirtualClock(0);
    double ms = 0, discs = 0, reopens = 0;
    for (auto _ : state) {
        uint64_t before = QelVos_virtualElapsed();
        {
            Plugged p(NKPLUG_6230, "RH-12", "IrDA");
            // Cleared after plugging, so the disc and reopen counts cover the listings and the
            // teardown, not the connect.
            NkScript_clearCalls();
            MsRecItf *tones = p.itf<MsRecItf>(MSITF_TONE);
            MsRecItf *sms = p.itf<MsRecItf>(MSITF_SMS);
            MsToneItem t{};
            t.listInfoOnly = 1;
            int index;
            MsRecItf_listBeg(tones, &t, &index, 1);
            MsRecItf_setWorkStor(sms, MS_STOR_SM);
            MsRecItf_listBeg(sms, nullptr, &index, 1);
            MsRecItf_listBeg(tones, &t, &index, 1);
        }
        ms = (double)(QelVos_virtualElapsed() - before);
        discs = countLines("disc");
        reopens = countLines("reopen");
    }
    // The factory is unset and the clock restored before the simulator they refer to is deleted.
    QelTtp_setFactory(nullptr, nullptr);
    QelVos_setClock(nullptr);
    HandsetSim_delete(sim);
    Stdout_enable(1);
    state.counters["virtual_ms"] = ms;
    state.counters["core_disc"] = discs;
    state.counters["core_reopen"] = reopens;
}
BENCHMARK(BM_InfraredHandOver)->Iterations(1);

} // namespace
