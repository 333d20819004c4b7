// Sorted and canonical copies: ZBsortedEns (into a new ensemble, and in
// place with relabelling) and ZBcanonicEns of carbon chains and rings of
// 1,000 to 100,000 atoms, hydrogens excluded.  The time per atom should
// stay about constant (n log n for the sort).
//
// For exact instruction counts under callgrind the program also runs
//   bench_dup_sorted --sorted n k    (k sorted copies of an n-atom chain)
//   bench_dup_sorted --canonic n k   (k canonical copies of an n-atom chain)
// so that ../shared/tools/instructions.sh 5 build/bench/bench_dup_sorted
// --sorted 10000 @N@ gives the instructions of one copy; divide by n for
// one atom.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zorbek.h"

namespace {

void start() {
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)started;
}

// A chain (or a ring) of n carbon atoms as decoded from SMILES, with the
// sort and traversal keys computed.
zkit_ens *structure(int n, bool ring) {
    start();
    const size_t atoms = static_cast<size_t>(n > 2 ? n : 3);
    const std::string smiles =
        ring ? "C1" + std::string(atoms - 2, 'C') + "C1" : std::string(atoms, 'C');
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles.c_str(), ZB_SMILES_NOHYDROGENS, nullptr,
                                         nullptr, nullptr);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    ZBneed(ZBPROP("A_ELEMENT"), major, 0, nullptr, nullptr);
    ZBneed(ZBPROP("A_HASH"), major, 0, nullptr, nullptr);
    ZBneed(ZBPROP("A_MOL_NUMBER"), major, 0, nullptr, nullptr);
    ZBneed(ZBPROP("M_NATOMS"), major, 0, nullptr, nullptr);
    return ens;
}

PropDefinitionP def(const char *name) { return ZBgetPropDefinition(ZBPROP(name), 0); }

void BM_sortedEnsCopy(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    zkit_ens *src = structure(n, state.range(1) != 0);
    for (auto _ : state) {
        zkit_ens *copy = ZBsortedEns(src, def("A_HASH"), -1, -1, 0, 0, 1, nullptr);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        ZBdestroyEns(copy, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    ZBdestroyEns(src, nullptr);
}
BENCHMARK(BM_sortedEnsCopy)
    ->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})
    ->Args({1000, 1})->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_sortedEnsInPlaceRelabel(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    zkit_ens *src = structure(n, state.range(1) != 0);
    for (auto _ : state) {
        zkit_ens *res = ZBsortedEns(src, def("A_HASH"), -1, -1, 0, 1, 0, nullptr);
        benchmark::DoNotOptimize(res);
        state.PauseTiming();
        // the keys again for the next round
        ZBneed(ZBPROP("A_HASH"), reinterpret_cast<zkit_majorobj *>(src), 0, nullptr, nullptr);
        ZBneed(ZBPROP("A_MOL_NUMBER"), reinterpret_cast<zkit_majorobj *>(src), 0, nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    ZBdestroyEns(src, nullptr);
}
BENCHMARK(BM_sortedEnsInPlaceRelabel)
    ->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_canonicEns(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    zkit_ens *src = structure(n, state.range(1) != 0);
    for (auto _ : state) {
        zkit_ens *copy = ZBcanonicEns(src, 0, def("A_HASH"), nullptr, nullptr);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        ZBdestroyEns(copy, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    ZBdestroyEns(src, nullptr);
}
BENCHMARK(BM_canonicEns)
    ->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})
    ->Args({1000, 1})->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

// The command-line forms for instruction counts.
int run_counted(int argc, char **argv) {
    const bool sorted = std::strcmp(argv[1], "--sorted") == 0;
    const int n = std::atoi(argv[2]), k = std::atoi(argv[3]);
    zkit_ens *src = structure(n, false);
    for (int i = 0; i < k; i++) {
        zkit_ens *copy = sorted ? ZBsortedEns(src, def("A_HASH"), -1, -1, 0, 0, 1, nullptr)
                                : ZBcanonicEns(src, 0, def("A_HASH"), nullptr, nullptr);
        if (!copy) return 1;
        ZBdestroyEns(copy, nullptr);
    }
    ZBdestroyEns(src, nullptr);
    (void)argc;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && (!std::strcmp(argv[1], "--sorted") || !std::strcmp(argv[1], "--canonic")))
        return run_counted(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
