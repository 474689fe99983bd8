// LUID lookups of an IrMC level-4 listing: every item's LUID is looked up in
// the table of a phonebook of N items. CPU per item should not grow with N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/strtab.h"

static void BM_StrTabListing(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    StrTab *t = StrTab_new(256, n);
    std::vector<std::string> luids;
    for (int i = 0; i < n; ++i) {
        luids.push_back("4F2A" + std::to_string(1000003 * i));
        int idx;
        StrTab_add(t, luids.back().c_str(), &idx);
    }
    for (auto _ : state) {
        for (const std::string &l : luids) {
            int idx;
            benchmark::DoNotOptimize(StrTab_find(t, l.c_str(), &idx));
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    StrTab_delete(t);
}
BENCHMARK(BM_StrTabListing)->Arg(1000)->Arg(4000);
