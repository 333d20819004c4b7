// E_SMILES (ranking and writing, forced) on already built ensembles: chains
// and combs from 100 to 100,000 atoms, ring ladders within 99 ring numbers,
// and a set of drug-like molecules.  Time per atom should stay flat.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"

namespace {

void write_forced(benchmark::State &state, const std::string &smi, long atoms) {
    zbsmi::Built b = zbsmi::build(zbsmi::parse(smi));
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES"));
    ZBsetPropCompParameterList(list, "unique 1 usearo 0", nullptr);
    // One call first: the slots of the ranks and the output index are
    // attached once per ensemble; the loop measures recomputation.
    ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(b.ens), NEED_FORCE, nullptr, nullptr);
    for (auto _ : state) {
        int r = ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(b.ens), NEED_FORCE, nullptr, nullptr);
        benchmark::DoNotOptimize(r);
    }
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["per_atom"] = benchmark::Counter(static_cast<double>(atoms) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    zbsmi::destroy(b.ens);
}

void BM_Chain(benchmark::State &state) {
    long n = state.range(0);
    write_forced(state, std::string(static_cast<size_t>(n), 'C'), n);
}
BENCHMARK(BM_Chain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

void BM_Comb(benchmark::State &state) {
    long n = state.range(0);
    std::string s;
    for (long i = 0; i < n / 2; i++) s += "C(C)";
    write_forced(state, s, n);
}
BENCHMARK(BM_Comb)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

// A ladder of fused six-rings (a polyacene skeleton, saturated): rings
// stay within 99 numbers at any length since each closes at once.
void BM_RingLadder(benchmark::State &state) {
    long rings = state.range(0);
    std::string s = "C1CC";
    for (long i = 0; i < rings; i++) s += "C2CCCCC2";
    s += "CC1";
    write_forced(state, s, 4 + 6 * rings);
}
BENCHMARK(BM_RingLadder)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMillisecond);

const char *kDrugs[] = {
    "CC(=O)Oc1=cc=cc=c1C(=O)O",
    "Cn1c=nc2=c1C(=O)N(C)C(=O)N2C",
    "CC(C)Cc1=cc=c(c=c1)C(C)C(=O)O",
    "CC(=O)Nc1=cc=c(O)c=c1",
    "OC[C@H]1O[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O",
    "CN1CCC[C@H]1c1=cn=cc=c1",
    "CCN(CC)CC(=O)Nc1=c(C)c=cc=c1C",
    "COc1=cc=c2c(c1)=c(CC(=O)O)c(C)n2C(=O)c1=cc=c(Cl)c=c1",
    "CC(C)NCC(O)COc1=cc=cc2=cc=cc=c12",
    "NC(=O)N1c2=cc=cc=c2C=Cc2=cc=cc=c12",
    "CN(C)CCCN1c2=cc=cc=c2CCc2=cc=cc=c12",
    "OC(=O)CCCc1=cc=c(N(CCCl)CCCl)c=c1",
    "CC12CCC3C(CCC4=CC(=O)CCC34C)C1CCC2O",
    "N[C@@H](Cc1=cc=c(O)c=c1)C(=O)O",
    "C[C@H](N)C(=O)O",
    "O=C(O)c1=cc=cc=c1O",
};

void BM_DrugLike(benchmark::State &state) {
    std::vector<zbsmi::Built> mols;
    long atoms = 0;
    for (const char *s : kDrugs) {
        mols.push_back(zbsmi::build(zbsmi::parse(s)));
        atoms += static_cast<long>(mols.back().atoms.size());
    }
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES"));
    ZBsetPropCompParameterList(list, "unique 1 usearo 0", nullptr);
    for (auto _ : state)
        for (zbsmi::Built &b : mols) {
            int r = ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(b.ens), NEED_FORCE, nullptr, nullptr);
            benchmark::DoNotOptimize(r);
        }
    state.counters["molecules_per_s"] = benchmark::Counter(static_cast<double>(mols.size()) * static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
    for (zbsmi::Built &b : mols) zbsmi::destroy(b.ens);
    (void)atoms;
}
BENCHMARK(BM_DrugLike)->Unit(benchmark::kMicrosecond);

}  // namespace
