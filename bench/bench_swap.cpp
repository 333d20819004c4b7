// The object swap store: ensembles of 50 atoms (hexadecane with its
// hydrogens) written to their swap files and read back, 1,000 per batch;
// objects per second for each direction.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// Times moving 1,000 ensembles out to the swap store and back, one direction per benchmark. Batch
// owns the ensembles and a temporary directory, which it installs as the global swap directory for
// its lifetime. Each benchmark runs the opposite direction with the timer paused, so that every
// timed pass starts from the same state: all ensembles in memory for BM_SwapOut, all swapped out
// for BM_SwapIn.
struct Batch {
    std::vector<zkit_ens *> ens;
    std::string dir;
    Batch() {
        if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        char tmpl[] = "/tmp/zb_swapbenchXXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
        // The global holds its own ZBdupString copy, not a pointer into dir, so the previous
        // string is freed before it is replaced.
        ZBfree(globcontrol.swapdir);
        globcontrol.swapdir = ZBdupString(dir.c_str(), nullptr);
        for (int i = 0; i < 1000; i++) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCCCCCCCCCCCCCCC", 0, nullptr, nullptr,
                                               nullptr);
            std::snprintf(e->handle, sizeof e->handle, "bench%d", i);
            ens.push_back(e);
        }
    }
    ~Batch() {
        for (zkit_ens *e : ens) ZBdestroyEns(e, nullptr);
        // Runs after the ensembles are destroyed and before the directory that the store uses is
        // removed.
        ZBswapFinalize();
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fputs("cannot remove the swap directory\n", stderr);
    }
    void out() {
        for (zkit_ens *e : ens) ZBswapEnsToStore(e, nullptr);
    }
    void in() {
        for (zkit_ens *e : ens) ZBswapEnsIn(e, nullptr);
    }
};

void BM_SwapOut(benchmark::State &state) {
    Batch b;
    // Hexadecane is 16 carbons and 34 hydrogens, 50 atoms.
    if (b.ens[0]->a.n != 50) state.SkipWithError("not 50 atoms");
    for (auto _ : state) {
        b.out();
        state.PauseTiming();
        b.in();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}

void BM_SwapIn(benchmark::State &state) {
    Batch b;
    for (auto _ : state) {
        state.PauseTiming();
        b.out();
        state.ResumeTiming();
        b.in();
    }
    if (b.ens[999]->a.n != 50) state.SkipWithError("not read back");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}

}  // namespace

BENCHMARK(BM_SwapOut)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapIn)->Iterations(10)->Unit(benchmark::kMillisecond);
