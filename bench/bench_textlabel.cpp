// Text labels with fragment contraction: A_TEXTLABEL at contraction level
// 2 on chains of acetylated, carboxylated and phenylated units of 100 to
// 10,000 atoms (hydrogens as atoms, as decoded, with a stored 2D layout).
// The time per atom should stay about constant.
//
// For exact instruction counts under callgrind the program also runs
//   bench_textlabel --label n k   (k label computations on an n-atom chain)
// so that ../shared/tools/instructions.sh 5 build/bench/bench_textlabel
// --label 10000 @N@ gives the instructions of one computation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zorbek.h"

namespace {

void start() {
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        ZBsetThreadPropertyParameterList("A_TEXTLABEL", "level 2", nullptr);
        return true;
    }();
    (void)started;
}

// A chain of units "C(C(=O)O)C(OC(C)=O)C(N)" with a phenyl at the end,
// about n atoms with hydrogens, laid out on a zig-zag line.
zkit_ens *chain(int n) {
    start();
    std::string smiles;
    const int unit = 25;  // atoms of one unit with its hydrogens
    for (int i = 0; i < n / unit || i == 0; i++) smiles += "C(C(=O)O)C(OC(C)=O)C(N)";
    smiles += "C1=CC=CC=C1";
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess xy;
    ZBinitPac(&xy, nullptr);
    ZBattachProp(ZBPROP("A_XY"), ens, 0x10 | 0x2, nullptr, &xy);
    ZBpacSetPropStatus(&xy, 1, 2, -1);
    int k = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, k++) {
        o->pval[xy.slot].fp.fp_x = static_cast<float>(1.3 * k);
        o->pval[xy.slot].fp.fp_y = static_cast<float>((k % 2) * 0.75);
    }
    ZBneedMulti(major, nullptr, ZBPROP("A_TYPE"), 0, nullptr, ZBPROP("A_RING_COUNT"), 0, nullptr,
                ZBPROP("A_SYMBOL"), 0, nullptr, ZBPROP(0));
    return ens;
}

int label(zkit_ens *ens) {
    return ZBneed(ZBPROP("A_TEXTLABEL"), reinterpret_cast<zkit_majorobj *>(ens), NEED_FORCE, nullptr,
                  nullptr);
}

void BM_textLabelLevel2(benchmark::State &state) {
    zkit_ens *ens = chain(static_cast<int>(state.range(0)));
    const int64_t atoms = ens->a.n;
    for (auto _ : state) benchmark::DoNotOptimize(label(ens));
    state.SetItemsProcessed(state.iterations() * atoms);
    state.counters["atoms"] = static_cast<double>(atoms);
    ZBdestroyEns(ens, nullptr);
}
BENCHMARK(BM_textLabelLevel2)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--label") == 0) {
        zkit_ens *ens = chain(std::atoi(argv[2]));
        for (int k = std::atoi(argv[3]); k > 0; k--) label(ens);
        ZBdestroyEns(ens, nullptr);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
