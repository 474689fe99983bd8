// Items per second through the sync engine: slow syncs, full comparisons and
// fast syncs between two in-memory clients of 1,000 to 50,000 contacts, in
// the same order, shuffled, disjoint, all of one content and half of one
// content, with the sync map on disk and the item comparison library pairing;
// ends with how the time grows from 5,000 to 20,000. Stands on the
// Reconciler's modules and its test clients.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "pim/common/dbutil.h"
#include "base/stdout.h"
#include "sync/engine/synceng.h"
#include "sync/engine/testing/memclt.h"
#include "sync/engine/testing/rechost.h"

namespace {

enum Mode { SLOW, FULL, FAST };
enum Arrangement { SAME, SHUFFLED, DISJOINT, EQUAL, HALF_EQUAL };
const char *const kModes[] = {"slow", "full", "fast"};
const char *const kArrs[] = {"same order", "shuffled", "disjoint", "equal content", "half equal"};

// Contact i of a side; contacts of different sides share nothing.
std::string contact(int i, const char *side) {
    char buf[256];
    snprintf(buf, sizeof buf,
             "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Family%d%s;Given%d\r\nTEL;CELL:+4917%08d\r\n"
             "EMAIL;INTERNET:person%d%s@example.org\r\nEND:VCARD\r\n",
             i, side, i, i + (*side ? 50000000 : 0), i, side);
    return buf;
}

// One engine, two stores and a map database in a folder of their own.
struct Rig {
    std::string dir;
    std::unique_ptr<MemClt> local, remote;
    std::unique_ptr<RecHost> host;
    SyncEngItf *eng = nullptr;

    Rig() {
        char tmpl[] = "/tmp/syncbenchXXXXXX";
        dir = mkdtemp(tmpl);
        SetExeDirOverride(dir);
        local = std::make_unique<MemClt>("PC-1", "Outlook", "Micro");
        remote = std::make_unique<MemClt>("PH-1", "Phone", "Maker");
        host = std::make_unique<RecHost>();
        host->record = false;
        eng = SyncEngItf_new();
        if (!eng) abort();
    }
    ~Rig() {
        SyncEngItf_delete(eng);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
    int sync() {
        int rc = host->init(eng, local->itf(), remote->itf());
        return rc < 0 ? rc : SyncEngItf_run(eng);
    }
    void fill(int n, Arrangement arr, bool logged) {
        for (int i = 0; i < n; ++i) {
            // Equal content: a phone with many entries of one name and number,
            // told apart only by their identifiers.
            bool one = arr == EQUAL || (arr == HALF_EQUAL && i % 2 == 0);
            std::string l = one ? contact(0, "") : contact(i, "");
            std::string r = one ? l : contact(i, arr == DISJOINT ? "x" : "");
            if (logged)
                local->add(l), remote->add(r);
            else
                local->seed(l), remote->seed(r);
        }
        if (arr == SHUFFLED || arr == HALF_EQUAL) remote->shuffle(17);
    }
};

// Items the timed run handled: both stores' items for the comparisons, the
// changes sent for a fast sync.
void runSync(benchmark::State &state, Mode mode, Arrangement arr) {
    const int n = static_cast<int>(state.range(0));
    long items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        switch (mode) {
        case SLOW: rig->fill(n, arr, true); break;
        case FULL:
            // A pair synchronised while empty whose phone log then lost its
            // history: the next run compares everything.
            if (rig->sync() != 0) abort();
            rig->fill(n, arr, false);
            rig->remote->forceComplete(0);
            break;
        case FAST: {
            rig->fill(n, arr, true);
            if (rig->sync() != 0) abort();
            std::vector<std::string> uids = rig->local->uids();
            // Another name: one with a word added ("Family7-changed") may be
            // the same person's, and the target keeps the name it holds.
            for (int i = 0; i < n; ++i) rig->local->change(uids[i], contact(i, "changed"));
            break;
        }
        }
        state.ResumeTiming();
        if (rig->sync() != 0) state.SkipWithError("sync failed");
        state.PauseTiming();
        if (rig->local->texts() != rig->remote->texts()) state.SkipWithError("stores differ");
        items += mode == FAST ? n : static_cast<long>(rig->local->size() + rig->remote->size()) / 2;
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(items);
}

void registerAll() {
    for (int m = SLOW; m <= FAST; ++m)
        for (int a = SAME; a <= HALF_EQUAL; ++a) {
            std::string name = std::string("sync/") + kModes[m] + "/" + kArrs[a];
            benchmark::RegisterBenchmark(
                name.c_str(),
                [m, a](benchmark::State &s) { runSync(s, static_cast<Mode>(m), static_cast<Arrangement>(a)); })
                ->Arg(1000)
                ->Arg(5000)
                ->Arg(20000)
                ->Arg(50000)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
}

// Keeps each run's time per iteration to print the growth afterwards.
class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            auto ips = r.counters.find("items_per_second");
            if (ips != r.counters.end()) rate_[r.run_name.function_name][atoi(r.run_name.args.c_str())] = ips->second;
        }
    }
    void printGrowth() const {
        printf("\nTime at 20,000 against 5,000 (4.0 = linear; per item 1.0 = linear):\n");
        for (const auto &kv : rate_) {
            auto a = kv.second.find(5000), b = kv.second.find(20000);
            if (a == kv.second.end() || b == kv.second.end() || b->second <= 0) continue;
            printf("  %-32s %8.0f -> %8.0f items/s   time x%.2f   per item x%.2f\n", kv.first.c_str(), a->second,
                   b->second, 4 * a->second / b->second, a->second / b->second);
        }
    }

private:
    std::map<std::string, std::map<int, double>> rate_;
};

} // namespace

int main(int argc, char **argv) {
    Stdout_enable(0);
    registerAll();
    benchmark::Initialize(&argc, argv);
    GrowthReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    rep.printGrowth();
    benchmark::Shutdown();
    return 0;
}
