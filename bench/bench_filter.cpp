// A filter set of two filters applied to every atom, and the scope of a
// slot with a filter, on 100 to 100,000 atoms: the time per atom should stay
// flat.
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

constexpr int kA_ELEMENT = 44;

// n atoms, every third an oxygen, in a chain of normal bonds.
zkit_ens *molecule(int n) {
    // A function-local static runs ZBinit once, on the first call, however many benchmarks and
    // sizes build a molecule.
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)started;
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ZBattachProp(kA_ELEMENT, ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // Fills pac for the property attached above; pac.slot is then the index into the pval of each
    // atom made below, so this has to come before the loop.
    ZBneed(kA_ELEMENT, reinterpret_cast<zkit_majorobj *>(ens), 2, nullptr, &pac);
    zkit_atom *prev = nullptr;
    for (int i = 0; i < n; i++) {
        zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
        // i % 3 is 0 for atoms 0, 3, 6 and so on, which get 8 while the rest get 6; n = 100 gives
        // 34 oxygens and 66 carbons.
        reinterpret_cast<zkit_chemobj *>(a)->pval[pac.slot].l = i % 3 ? 6 : 8;
        // The first atom has no predecessor, so n atoms get n - 1 bonds.
        if (prev) ZBaddBond(&prev, &a, 2, 1, 0, nullptr, nullptr, nullptr);
        prev = a;
    }
    return ens;
}

void BM_FilterSetOverAtoms(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    zkit_ens *ens = molecule(n);
    // Writable arrays, since names holds char pointers and a string literal does not convert to
    // one in C++.
    char n1[] = "heteroatom", n2[] = "!hydrogen";
    char *names[] = {n1, n2};
    FilterSetEntry entries[2];
    int count = 2;
    // Prepared once outside the timed loop, so that only applying the filters is measured; count
    // and the returned value both go into each ZBapplyFilterSet call.
    int required = ZBprepareFilterSet(reinterpret_cast<zkit_majorobj *>(ens), &count, names,
                                      entries, nullptr, nullptr);
    for (auto _ : state) {
        int passed = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            passed += ZBapplyFilterSet(count, required, entries, o, nullptr, nullptr);
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * n);
    ZBdestroyEns(ens, nullptr);
}
BENCHMARK(BM_FilterSetOverAtoms)->RangeMultiplier(10)->Range(100, 100000);

void BM_ScopeBitsWithAFilter(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    zkit_ens *ens = molecule(n);
    // The benchmark function is entered again for each size, so the definition is looked up first
    // and created only when the lookup gives null.
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("A_BENCHSCOPE"), 2);
    if (!ps) {
        ps = ZBcreatePropDefinition(ZBPROP("A_BENCHSCOPE"), 1, 1, nullptr);
        ZBdynamizePropDefinition(ps, 0);
        ps->pobjclass = P_ATOM;
        ps->pvtype = P_INT;
    }
    ZBdecodePropertyFilterList("heteroatom", ps);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBattachPropPS(ps, reinterpret_cast<zkit_majorobj *>(ens), ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                   nullptr, &pac);
    for (auto _ : state) benchmark::DoNotOptimize(ZBpacGetScopeBits(&pac));
    state.SetItemsProcessed(state.iterations() * n);
    // pac.slot indexes the atom list inside ens, so the slot must be freed before the ensemble is
    // destroyed.
    ZBfreePropSlot(&ens->a, pac.slot, nullptr);
    ZBdecodePropertyFilterList("", ps);
    ZBdestroyEns(ens, nullptr);
}
BENCHMARK(BM_ScopeBitsWithAFilter)->RangeMultiplier(10)->Range(100, 100000);

}  // namespace
