// Adding hydrogens one atom at a time (as the SMILES reader does) and for a
// whole ensemble at once, and stripping them again, on carbon chains of 100
// to 100,000 atoms: the time per atom should stay flat.
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

int slot(zkit_ens *e, int code) { return static_cast<int>(e->plookup[code]) - 1; }

void attach(zkit_ens *e, int code) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBattachProp(ZBPROP(code), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
}

// A chain of n carbons with its bookkeeping set as a reader would: each
// carbon needs 4 - bonds hydrogens and keeps those electrons free.  The
// hydrogen counts and groups are locked, as a reader that knows them keeps
// them (each call announces hydrogen addition, which would purge both).
zkit_ens *chain(int n) {
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ZBattachProp(ZBPROP(44), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, nullptr);
    std::vector<zkit_atom *> at;
    at.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        zkit_atom *a = ZBcreateLinkedAtom(e, 4, nullptr);
        a->pval[slot(e, 44)].l = 6;
        at.push_back(a);
    }
    for (int i = 1; i < n; i++) ZBaddBond(&at[i - 1], &at[i], 2, 1, 0, nullptr, nullptr, nullptr);
    for (int code : {47, 48, 30, 66, 65}) attach(e, code);
    for (int i = 0; i < n; i++) {
        const int bonds = (i > 0) + (i < n - 1);
        at[i]->pval[slot(e, 48)].l = 4 - bonds;
        at[i]->pval[slot(e, 65)].l = 4 - bonds;
        at[i]->pval[slot(e, 66)].l = 14;
        at[i]->pval[slot(e, 30)].l = bonds;
    }
    for (int code : {65, 66}) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBneedValid(ZBPROP(code), reinterpret_cast<zkit_majorobj *>(e), nullptr, &pac);
        ZBsetPacLock(&pac, 1);
    }
    return e;
}

void BM_AddPerAtom(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *e = chain(n);
        std::vector<zkit_chemobj *> heavy;
        for (zkit_chemobj *o = e->a.first; o; o = o->next) heavy.push_back(o);
        state.ResumeTiming();
        for (zkit_chemobj *o : heavy)
            ZBaddHydrogens(o, 0, 0, nullptr, 0, nullptr, 0x1000, nullptr);
        state.PauseTiming();
        ZBdestroyEns(e, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_AddWhole(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *e = chain(n);
        state.ResumeTiming();
        ZBaddHydrogens(e, 0, 0, nullptr, 0, nullptr, 0, nullptr);
        state.PauseTiming();
        ZBdestroyEns(e, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Strip(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *e = chain(n);
        ZBaddHydrogens(e, 0, 0, nullptr, 0, nullptr, 0, nullptr);
        // Molecule numbers as a reader's connectivity would give them.
        attach(e, 28);
        for (zkit_chemobj *o = e->a.first; o; o = o->next) o->pval[slot(e, 28)].l = 1;
        state.ResumeTiming();
        ZBstripHydrogens(e, 0, nullptr);
        state.PauseTiming();
        ZBdestroyEns(e, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_AddPerAtom)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddWhole)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strip)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
