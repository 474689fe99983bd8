// The PIM connectors over in-memory simulated PIMs of 1k, 10k and 50k
// contacts: the Outlook connectors and NotesSyncClt linked in (its entry
// points renamed NotesPimSyncItf_*), NotesManage loaded by name. The sync
// connectors' open (first, unchanged, and with 1% changed and
// 1% deleted), Outlook's change log read after many changes, and the manage
// connectors' row list and full listing. The counters give automation calls
// and change-log statements per item.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/membuf.h"
#include "base/strbuf.h"
#include "pim/common/dbutil.h"
#include "pim/outlook/olmanage.h"
#include "pim/outlook/olsync.h"
#include "platform/db/qeldb.h"
#include "base/stdout.h"
#include "base/qelsys.h"
#include "pim/common/pimitf.h"
#include "platform/qeldl.h"
#include "sim/pim/notessim.h"
#include "sim/pim/outlooksim.h"

namespace fs = std::filesystem;

namespace {

// A host folder and a simulated Outlook with n contacts, all saved within
// one second of its clock, or (spread) each a second after the one before.
struct Rig {
    fs::path home;
    OlSim *sim = nullptr;
    std::string folder;
    std::vector<std::string> ids;
    explicit Rig(int n, bool spread = false) {
        Stdout_enable(0);
        char tmpl[] = "/tmp/pimconnbenchXXXXXX";
        home = mkdtemp(tmpl);
        setenv("QEL_RUN_DIR", home.c_str(), 1);
        SetExeDirOverride(home.string());
        sim = OlSim::Open("");
        sim->SetClock(38113.5);
        sim->RegisterInProcess("Outlook.Application");
        folder = sim->DefaultFolder(10);
        for (int i = 0; i < n; ++i) {
            if (spread) sim->AdvanceClock(1);
            ids.push_back(sim->AddItem(folder, OLSIM_CONTACT,
                                       {{"FirstName", "First" + std::to_string(i)},
                                        {"LastName", "Last"},
                                        {"MobileTelephoneNumber", "+49170" + std::to_string(1000000 + i)}}));
        }
    }
    ~Rig() {
        OlSim::RevokeInProcess("Outlook.Application");
        sim->Release();
        SetExeDirOverride("");
        fs::remove_all(home);
    }
    // 1% of the contacts changed and 1% deleted, a minute later.
    void churn(int round) {
        sim->AdvanceClock(60);
        size_t step = 100;
        for (size_t i = (size_t)round % step; i < ids.size(); i += step)
            sim->SetProps(ids[i], {{"JobTitle", "round " + std::to_string(round)}});
        for (size_t i = (size_t)(round + 50) % step; i < ids.size(); i += step)
            if (sim->DeleteItem(ids[i]))
                ids[i] = sim->AddItem(folder, OLSIM_CONTACT, {{"LastName", "Back " + std::to_string(i)}});
    }
};

void perItem(benchmark::State &state, size_t calls, uint64_t statements, int64_t opens) {
    double n = (double)state.range(0) * (double)opens;
    state.counters["calls/item"] = (double)calls / n;
    state.counters["stmts/item"] = (double)statements / n;
    state.counters["items"] = (double)state.range(0);
    state.SetItemsProcessed((int64_t)n);
}

// The sync connector's open, timed alone, over either PIM's rig. mode 0:
// first open (a fresh change log each time), 1: nothing changed, 2: 1%
// changed and 1% deleted; over a PIM whose items were saved a second apart
// (only the last one within the second its clock may still be in), 3: first
// open, 4: nothing changed.
bool spreadMode(const benchmark::State &state) { return state.range(1) >= 3; }

template <class R> void timeOpens(benchmark::State &state, R &rig, SyncClt *c) {
    const int mode = (int)state.range(1) % 3;
    if (mode != 0) c->open(c);
    size_t calls = 0;
    uint64_t stmts = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c->close(c);
        if (mode == 0) fs::remove(GetPlugDbPath()), CreateDB(GetPlugDbPath());
        if (mode == 2) rig.churn(++round);
        rig.sim->ClearCalls();
        uint64_t s0 = QelDb_statements();
        state.ResumeTiming();
        if (c->open(c) != 0) state.SkipWithError("open failed");
        state.PauseTiming();
        calls += rig.sim->Calls().size();
        stmts += QelDb_statements() - s0;
        state.ResumeTiming();
    }
    perItem(state, calls, stmts, state.iterations());
}

void BM_SyncOpen(benchmark::State &state) {
    Rig rig((int)state.range(0), spreadMode(state));
    SyncClt *c = nullptr;
    PimSyncItf_new("vCard", &c);
    timeOpens(state, rig, c);
    PimSyncItf_delete(c);
}
BENCHMARK(BM_SyncOpen)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1, 2, 3, 4}})
    ->ArgNames({"contacts", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The change log read after n logged changes (it never reads more than the newest 100).
void BM_GetChangeLog(benchmark::State &state) {
    Rig rig(0);
    SyncClt *c = nullptr;
    PimSyncItf_new("vCard", &c);
    c->open(c);
    // n changes in the log, written straight into its table in one transaction
    {
        QelDb db;
        db.open(GetPlugDbPath());
        QelDbStmt t(db, "SELECT name FROM sqlite_master WHERE name LIKE 'OL%Mod'");
        t.step();
        std::string table = t.colText(0);
        QelDbTxn txn(db);
        QelDbStmt ins(db, "INSERT INTO \"" + table + "\" (EntryID, Action) VALUES (?1, 1)");
        for (int i = 0; i < state.range(0); ++i) {
            ins.reset();
            ins.bindText(1, "ID" + std::to_string(i)).run();
        }
        txn.commit();
    }
    std::string since = std::to_string(state.range(0) - 50);
    AbsFile *sink = MemBuf_new(64 * 1024, 256);
    StrBuf *sn = StrBuf_new(64), *did = StrBuf_new(64);
    uint64_t stmts = QelDb_statements();
    for (auto _ : state) {
        int max, used, complete;
        c->getChangeLog(c, since.c_str(), sn, did, &max, &used, &complete, sink);
        benchmark::DoNotOptimize(complete);
    }
    state.counters["stmts/call"] = (double)(QelDb_statements() - stmts) / (double)state.iterations();
    StrBuf_delete(sn);
    StrBuf_delete(did);
    MemBuf_delete(sink);
    PimSyncItf_delete(c);
}
BENCHMARK(BM_GetChangeLog)->Arg(1000)->Arg(50000)->ArgName("changes")->Unit(benchmark::kMicrosecond);

// The manage connector: rows rebuilt and every contact listed.
void BM_ManageListing(benchmark::State &state) {
    Rig rig((int)state.range(0));
    PimMngItf *m = nullptr;
    PimMngItf_new("vCard", &m);
    m->open(m);
    AbsFile *item = MemBuf_new(1024, 256);
    size_t calls = 0;
    for (auto _ : state) {
        rig.sim->ClearCalls();
        int max, count, first, last, index;
        m->getRowInfo(m, &max, &count, &first, &last);
        int n = 0;
        for (int r = m->listNext(m, &index, item, 1); r == 1; r = m->listNext(m, &index, item, 0)) ++n;
        if (n != count) state.SkipWithError("listing short");
        calls += rig.sim->Calls().size();
    }
    perItem(state, calls, 0, state.iterations());
    MemBuf_delete(item);
    PimMngItf_delete(m);
}
BENCHMARK(BM_ManageListing)->Arg(1000)->Arg(10000)->ArgName("contacts")->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- Notes ----

QEL_BEGIN_DECLS
int NotesPimSyncItf_new(const char *dataType, SyncClt **out);
void NotesPimSyncItf_delete(SyncClt *itf);
QEL_END_DECLS

// A host folder and a simulated Notes with n Person documents (spread: as
// for Rig); NotesManage loaded by name from the build's bin folder.
struct NotesRig {
    fs::path home;
    NotesSim *sim = nullptr;
    std::vector<std::string> ids;
    QelDl *mngLib = nullptr;
    explicit NotesRig(int n, bool spread = false) {
        Stdout_enable(0);
        char tmpl[] = "/tmp/pimconnbenchXXXXXX";
        home = mkdtemp(tmpl);
        setenv("QEL_RUN_DIR", home.c_str(), 1);
        SetExeDirOverride(home.string());
        QelSys_setExeDir(home.c_str());
        sim = NotesSim::Open("");
        sim->SetClock(38113.5);
        sim->RegisterInProcess("Lotus.NotesSession");
        for (int i = 0; i < n; ++i) {
            if (spread) sim->AdvanceClock(1);
            ids.push_back(person(i, "Last"));
        }
        mngLib = QelDl_open(QEL_BIN_DIR "/libNotesManage.so");
    }
    ~NotesRig() {
        if (mngLib) QelDl_close(mngLib);
        NotesSim::RevokeInProcess("Lotus.NotesSession");
        sim->Release();
        SetExeDirOverride("");
        QelSys_setExeDir(nullptr);
        fs::remove_all(home);
    }
    std::string person(int i, const std::string &given) {
        using V = NotesSim::Value;
        return sim->AddDocument(0, {{"Form", V::Text("Person")},
                                    {"FirstName", V::Text("First" + std::to_string(i))},
                                    {"LastName", V::Text(given)},
                                    {"CellPhoneNumber", V::Text("+49170" + std::to_string(1000000 + i))}});
    }
    void churn(int round) {
        sim->AdvanceClock(60);
        size_t step = 100;
        for (size_t i = (size_t)round % step; i < ids.size(); i += step)
            sim->SetItems(ids[i], {{"JobTitle", NotesSim::Value::Text("round " + std::to_string(round))}});
        for (size_t i = (size_t)(round + 50) % step; i < ids.size(); i += step)
            if (sim->DeleteDocument(ids[i])) ids[i] = person((int)i, "Back");
    }
};

// NotesSyncClt's open, as BM_SyncOpen.
void BM_NotesSyncOpen(benchmark::State &state) {
    NotesRig rig((int)state.range(0), spreadMode(state));
    SyncClt *c = nullptr;
    if (NotesPimSyncItf_new("vCard", &c) != 0) {
        state.SkipWithError("no NotesSyncClt");
        for (auto _ : state) {}
        return;
    }
    timeOpens(state, rig, c);
    NotesPimSyncItf_delete(c);
}
BENCHMARK(BM_NotesSyncOpen)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1, 2, 3, 4}})
    ->ArgNames({"documents", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// NotesManage: the rows rebuilt (getRowInfo), then every contact listed.
void BM_NotesManage(benchmark::State &state) {
    NotesRig rig((int)state.range(0));
    auto make = (PimMngItf_newFn)QelDl_sym(rig.mngLib, "PimMngItf_new");
    auto del = (PimMngItf_deleteFn)QelDl_sym(rig.mngLib, "PimMngItf_delete");
    PimMngItf *m = nullptr;
    if (!make || make("vCard", &m) != 0 || m->open(m) != 0) {
        state.SkipWithError("NotesManage not loaded");
        for (auto _ : state) {}
        return;
    }
    AbsFile *item = MemBuf_new(1024, 256);
    size_t rowCalls = 0, listCalls = 0;
    for (auto _ : state) {
        rig.sim->ClearCalls();
        int max, count, first, last, index;
        m->getRowInfo(m, &max, &count, &first, &last);
        rowCalls += rig.sim->Calls().size();
        rig.sim->ClearCalls();
        int n = 0;
        for (int r = m->listNext(m, &index, item, 1); r == 1; r = m->listNext(m, &index, item, 0)) ++n;
        if (n != count) state.SkipWithError("listing short");
        listCalls += rig.sim->Calls().size();
    }
    double docs = (double)state.range(0) * (double)state.iterations();
    state.counters["rowinfo calls/doc"] = (double)rowCalls / docs;
    state.counters["listing calls/row"] = (double)listCalls / docs;
    state.SetItemsProcessed((int64_t)docs);
    MemBuf_delete(item);
    del(m);
}
BENCHMARK(BM_NotesManage)->Arg(1000)->Arg(10000)->Arg(50000)->ArgName("documents")->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
