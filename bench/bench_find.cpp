// Value comparison of the scalar types, and the breadth-first neighbour
// walk over chains of 100 to 100,000 atoms: the time per atom should stay
// flat (the walk keeps its own queue, no recursion).
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

void start() {
    // The initializer of the local static runs on the first call only, so chain() can call start()
    // for each size while ZBinit runs once.
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)started;
}

void BM_CompareScalars(benchmark::State &state) {
    const int type = static_cast<int>(state.range(0));
    std::vector<PropValue> v(1024);
    // Values climb in steps of one and drop back at each multiple of 97: as doubles, entry 96
    // holds 48.0 and entry 97 holds 0.0. Neighbours therefore always differ, and both signs of
    // result occur. The 64-bit values are shifted by 33, so their low 32 bits are all zero and
    // only the upper half tells them apart.
    for (size_t i = 0; i < v.size(); i++) {
        v[i] = pv_null;
        if (type == P_DOUBLE || type == P_FLOAT) v[i].d = static_cast<double>(i % 97) * 0.5;
        else if (type == P_INT64) v[i].ll = static_cast<int64_t>(i % 97) << 33;
        else v[i].l = static_cast<int32_t>(i % 97);
    }
    int sum = 0;
    for (auto _ : state) {
        for (size_t i = 1; i < v.size(); i++)
            sum += ZBcomparePropValues(&v[i - 1], &v[i], type, 0, 0, 0, 0, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    // 1024 values make 1023 neighbouring pairs per pass.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size() - 1));
}
BENCHMARK(BM_CompareScalars)->Arg(P_INT)->Arg(P_SHORT)->Arg(P_INT64)->Arg(P_FLOAT)->Arg(P_DOUBLE);

// A chain of n carbon atoms joined by normal bonds.
zkit_ens *chain(int n) {
    start();
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    zkit_atom *prev = ZBcreateLinkedAtom(ens, 4, nullptr);
    for (int i = 1; i < n; i++) {
        zkit_atom *next = ZBcreateLinkedAtom(ens, 4, nullptr);
        // Adding a bond may move the atom records, so the call takes the addresses of both
        // pointers and updates them; prev must be set from next only afterwards.
        ZBaddBond(&prev, &next, 2, 1, 0, nullptr, nullptr, nullptr);
        prev = next;
    }
    return ens;
}

void BM_ExtendedNeighboursOverAChain(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    zkit_ens *ens = chain(n);
    // Read after the chain is complete, since bonding may have moved the first atom.
    auto *first = reinterpret_cast<zkit_atom *>(ens->a.first);
    std::vector<zkit_atom *> out(static_cast<size_t>(n));
    std::vector<int> spheres(static_cast<size_t>(n));
    for (auto _ : state) {
        int found = ZBgetExtendedNeighbors(first, n, 0, nullptr, 2, 0, nullptr, nullptr, n,
                                           out.data(), spheres.data());
        benchmark::DoNotOptimize(found);
    }
    // Counts n atoms per walk, so items per second should stay level as n grows.
    state.SetItemsProcessed(state.iterations() * n);
    ZBdestroyEns(ens, nullptr);
}
BENCHMARK(BM_ExtendedNeighboursOverAChain)->RangeMultiplier(10)->Range(100, 100000);

}  // namespace
