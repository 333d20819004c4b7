// Bond numbering, bond classes, the ensemble formula and molecule weights on
// carbon chains and on ladders of fused four-membered rings: time per atom
// should stay flat with size (n log n at most for the sorted numbering).
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

constexpr int kA_ELEMENT = 44, kA_FORMAL_CHARGE = 47, kE_FORMULA = 14, kM_WEIGHT = 16,
              kB_SEQUENCE_NUMBER = 56, kB_CLASS = 69;

// n carbons as a chain, or as a ladder: two rails bonded every step.
zkit_ens *build(int n, bool ladder) {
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
    auto bond = [&](int i, int j) {
        ZBaddBond(&at[static_cast<size_t>(i)], &at[static_cast<size_t>(j)], 2, 1, 0, nullptr,
                  nullptr, nullptr);
    };
    for (int i = 0; i + 1 < n; i++) {
        if (!ladder) {
            bond(i, i + 1);
            continue;
        }
        if (i % 2 == 0) bond(i, i + 1);      // rung
        if (i + 2 < n) bond(i, i + 2);       // rail
    }
    return ens;
}

void run(benchmark::State &state, int code, bool ladder) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = build(n, ladder);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZBneed(static_cast<PropArg>(code),
                                        reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, nullptr));
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_BondSequenceChain(benchmark::State &s) { run(s, kB_SEQUENCE_NUMBER, false); }
void BM_BondSequenceLadder(benchmark::State &s) { run(s, kB_SEQUENCE_NUMBER, true); }
void BM_BondClassChain(benchmark::State &s) { run(s, kB_CLASS, false); }
void BM_BondClassLadder(benchmark::State &s) { run(s, kB_CLASS, true); }
void BM_FormulaChain(benchmark::State &s) { run(s, kE_FORMULA, false); }
void BM_FormulaLadder(benchmark::State &s) { run(s, kE_FORMULA, true); }
void BM_MolWeightChain(benchmark::State &s) { run(s, kM_WEIGHT, false); }
void BM_MolWeightLadder(benchmark::State &s) { run(s, kM_WEIGHT, true); }

#define ZB_SIZES ->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BondSequenceChain) ZB_SIZES;
BENCHMARK(BM_BondSequenceLadder) ZB_SIZES;
BENCHMARK(BM_BondClassChain) ZB_SIZES;
BENCHMARK(BM_BondClassLadder) ZB_SIZES;
BENCHMARK(BM_FormulaChain) ZB_SIZES;
BENCHMARK(BM_FormulaLadder) ZB_SIZES;
BENCHMARK(BM_MolWeightChain) ZB_SIZES;
BENCHMARK(BM_MolWeightLadder) ZB_SIZES;

}  // namespace
