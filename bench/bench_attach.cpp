// Attaching a property with its default to atom lists of 100 to 100,000
// atoms: the time per atom should stay flat.  Slot validity through the
// ensemble's direct lookup: constant however many slots the list holds.
#include <benchmark/benchmark.h>

#include <string>

#include "zorbek.h"

namespace {

// Looks the property up and creates it only if it is missing, so benchmarks can call this
// repeatedly with the same name. When the definition exists, cls, type and dflt are ignored. A
// default is stored as a copy, not as the caller's pointer.
PropDefinitionP definition(const char *name, PropObjectClass cls, PropValueType type,
                           const char *dflt) {
    // The first call sets up the database and the alias list, which the lookup below needs.
    if (!globcontrol.propdb.codes) {
        ZBinitPropertyDatabase(&globcontrol.propdb, nullptr, nullptr);
        ZBinitPropertyAliasList(&globcontrol.aliaslist);
    }
    PropDefinitionP d = ZBgetPropDefinition(ZBPROP(name), 2);
    if (d) return d;
    d = ZBcreatePropDefinition(ZBPROP(name), 1, 1, nullptr);
    ZBdynamizePropDefinition(d, 0);
    d->pobjclass = cls;
    d->pvtype = type;
    if (dflt) d->pdefault = ZBdupString(dflt, nullptr);
    return d;
}

// Makes unbonded atoms, after ensuring that the listed atom, bond and molecule properties are
// defined. The caller owns the ensemble.
zkit_ens *ensemble(int atoms) {
    for (const char *n : {"A_TYPE", "A_LABEL"}) definition(n, P_ATOM, P_INT, nullptr);
    for (const char *n : {"B_TYPE", "B_ORDER", "B_LABEL"}) definition(n, P_BOND, P_INT, nullptr);
    definition("M_LABEL", P_MOL, P_INT, nullptr);
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    for (int i = 0; i < atoms; i++) {
        zkit_chemobj *a = ZBcreateAtom(0, nullptr, nullptr);
        // Gives the atom the list's default properties before it joins that list.
        ZBaddDefaultProperties(&ens->a, a, nullptr);
        ZBappendChemobjList(&ens->a, a, 0, nullptr);
    }
    return ens;
}

void BM_AttachDefaultToAtoms(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    zkit_ens *ens = ensemble(n);
    PropDefinitionP d = definition("A_BENCHVALUE", P_ATOM, P_INT, "7");
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    for (auto _ : state) {
        PropAccess pac;
        ZBattachPropPS(d, major, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
        benchmark::DoNotOptimize(ens->a.last->pval[pac.slot].l);
        // Gives the slot back so that the next iteration attaches the property anew; this release
        // is part of the measured time.
        ZBfreePropSlot(&ens->a, pac.slot, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AttachDefaultToAtoms)->RangeMultiplier(10)->Range(100, 100000);

void BM_SlotValidityThroughLookup(benchmark::State &state) {
    int nprops = static_cast<int>(state.range(0));
    zkit_ens *ens = ensemble(10);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropDefinitionP last = nullptr;
    // Definitions outlive a run, so the run with 16 slots finds the first 4 already defined by the
    // run with 4. The last one attached is the one looked up.
    for (int i = 0; i < nprops; i++) {
        std::string name = "A_BENCHSLOT" + std::to_string(i);
        last = definition(name.c_str(), P_ATOM, P_INT, nullptr);
        ZBattachPropPS(last, major, ATTACH_MARKVALID, nullptr, nullptr);
    }
    for (auto _ : state) {
        PropAccess pac;
        benchmark::DoNotOptimize(ZBneedValidPS(last, major, nullptr, &pac));
    }
}
BENCHMARK(BM_SlotValidityThroughLookup)->RangeMultiplier(4)->Range(4, 256);

}  // namespace
