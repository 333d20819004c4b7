// Molecule numbering with atom counts, and hydrogens needed, on one chain
// and on many small molecules: time per atom should stay flat with size.
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

constexpr int kA_ELEMENT = 44, kM_NATOMS = 21, kA_HYDROGENS_NEEDED = 65, kA_FORMAL_CHARGE = 47;

// A carbon chain (pieces == 1) or n / 3 propane-like pieces of three atoms.
zkit_ens *build(int n, bool pieces) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    PropAccess el, ch;
    ZBinitPac(&el, nullptr);
    ZBinitPac(&ch, nullptr);
    ZBattachProp(kA_ELEMENT, ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &el);
    ZBattachProp(kA_FORMAL_CHARGE, ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &ch);
    ZBaddAtomChain(ens, n, 1, nullptr);
    std::vector<zkit_atom *> at;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->pval[el.slot].l = 6;
        at.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    for (int i = 0; i + 1 < n; i++) {
        if (pieces && (i % 3) == 2) continue;
        ZBaddBond(&at[static_cast<size_t>(i)], &at[static_cast<size_t>(i + 1)], 2, 1, 0, nullptr,
                  nullptr, nullptr);
    }
    return ens;
}

void run(benchmark::State &state, int code, bool pieces) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = build(n, pieces);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            ZBneed(static_cast<PropArg>(code), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr,
                   nullptr));
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_MolNumbersAndAtomCountChain(benchmark::State &s) { run(s, kM_NATOMS, false); }
void BM_MolNumbersAndAtomCountPieces(benchmark::State &s) { run(s, kM_NATOMS, true); }
void BM_HydrogensNeededChain(benchmark::State &s) { run(s, kA_HYDROGENS_NEEDED, false); }
void BM_HydrogensNeededPieces(benchmark::State &s) { run(s, kA_HYDROGENS_NEEDED, true); }

BENCHMARK(BM_MolNumbersAndAtomCountChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MolNumbersAndAtomCountPieces)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HydrogensNeededChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HydrogensNeededPieces)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
