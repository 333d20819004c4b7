// ZBneed of a valid atom property by code and by name on ensembles of 100 to
// 100,000 atoms (the answer comes from one lookup, so the time per call is
// flat), and a forced computation of a trivial compute function with and
// without the fault guards.
#include <benchmark/benchmark.h>

#include "zorbek.h"

namespace {

int trivial(PropAccessP) { return 1; }

// An existing definition of that name is returned as it is, so cls and f take effect only on the
// call that creates it. Repeated runs of a benchmark, one per ensemble size, thus share one
// definition instead of creating duplicates.
PropDefinitionP definition(const char *name, PropObjectClass cls, PropComputeFunc f) {
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    // The database must exist before the lookup and the creation below; it is set up here only if
    // its code table is still absent.
    if (!globcontrol.propdb.codes) {
        ZBinitPropertyDatabase(&globcontrol.propdb, nullptr, nullptr);
        ZBinitPropertyAliasList(&globcontrol.aliaslist);
    }
    PropDefinitionP d = ZBgetPropDefinition(ZBPROP(name), 2);
    if (d) return d;
    d = ZBcreatePropDefinition(ZBPROP(name), 1, 1, nullptr);
    ZBdynamizePropDefinition(d, 0);
    d->pobjclass = cls;
    d->pvtype = P_INT;
    d->pdefault = ZBdupString("0", nullptr);
    d->pftype = PF_C;
    d->computefunc = f;
    return d;
}

zkit_ens *ensemble(int atoms) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    for (int i = 0; i < atoms; i++) {
        zkit_chemobj *a = ZBcreateAtom(0, nullptr, nullptr);
        ZBaddDefaultProperties(&ens->a, a, nullptr);
        ZBappendChemobjList(&ens->a, a, 0, nullptr);
    }
    return ens;
}

void BM_NeedValid(benchmark::State &state, bool byname) {
    PropDefinitionP d = definition("A_BENCHNEED", P_ATOM, trivial);
    zkit_ens *ens = ensemble(static_cast<int>(state.range(0)));
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    // This first request gets the property computed before timing starts, so the loop below
    // measures only requests for a value that is already there.
    ZBneed(ZBPROP("A_BENCHNEED"), major, 0, nullptr, nullptr);
    // A PropArg carries either a numeric code or a pointer to a name, and one loop serves both
    // cases.
    PropArg arg = byname ? ZBPROP("A_BENCHNEED") : ZBPROP(d->pid);
    for (auto _ : state) benchmark::DoNotOptimize(ZBneed(arg, major, 0, nullptr, nullptr));
}
void BM_NeedValidByCode(benchmark::State &state) { BM_NeedValid(state, false); }
void BM_NeedValidByName(benchmark::State &state) { BM_NeedValid(state, true); }
BENCHMARK(BM_NeedValidByCode)->RangeMultiplier(10)->Range(100, 100000);
BENCHMARK(BM_NeedValidByName)->RangeMultiplier(10)->Range(100, 100000);

void BM_ForcedComputation(benchmark::State &state) {
    PropDefinitionP d = definition("E_BENCHTRIVIAL", P_ENS, trivial);
    // The definition outlives each run, so the flag is set or cleared explicitly; otherwise
    // TRUSTED from Arg(1) would stay on for a later guarded run.
    if (state.range(0))
        d->pflags |= TRUSTED;
    else
        d->pflags &= ~TRUSTED;
    // No atoms are needed, since trivial ignores its argument and the time is then mostly the cost
    // of the call around it.
    zkit_ens *ens = ensemble(0);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZBneed(ZBPROP(d->pid), major, 0x10, nullptr, nullptr));
    state.SetLabel(state.range(0) ? "trusted" : "guarded");
}
BENCHMARK(BM_ForcedComputation)->Arg(0)->Arg(1);

}  // namespace
