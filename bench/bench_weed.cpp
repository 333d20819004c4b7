// Weeding ensembles of 1,000 and 10,000 molecules: the protein steps
// (every molecule told peptide or not) and the deletion of half of them.
// The time per molecule should stay about constant.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_setup.h"
#include "zorbek.h"

namespace {

// n molecules, peptides (a dipeptide) and ethanols in turn, without
// hydrogen atoms (10,000 of them stay within what the matcher indexes).
std::string mixture(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        if (i) s += '.';
        s += (i % 2) ? "CCO" : "NCC(=O)NCC(=O)O";
    }
    return s;
}

void weed(benchmark::State &state, uint32_t flags, int minatoms = 0, int minresidues = 0) {
    (void)zbbench::started;
    const int n = static_cast<int>(state.range(0));
    const std::string text = mixture(n);
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
        if (!ens) {
            state.SkipWithError("the mixture does not decode");
            break;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZBweed(reinterpret_cast<zkit_majorobj *>(ens), flags, minatoms, 0,
                                        minresidues, 0, nullptr));
        state.PauseTiming();
        state.counters["left"] = static_cast<double>(ens->m.n);
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The peptides go.
void BM_weedProteins(benchmark::State &state) { weed(state, 0x400); }
// Every molecule is told, none goes.
void BM_weedShortProteins(benchmark::State &state) { weed(state, 0x800, 0, 2); }
// The ethanols (under 5 atoms) go.
void BM_weedBySize(benchmark::State &state) { weed(state, 0x1, 5); }

}  // namespace

BENCHMARK(BM_weedProteins)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_weedShortProteins)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_weedBySize)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
