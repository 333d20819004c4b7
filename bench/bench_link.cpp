// Linking and deletion: building a chain bond by bond and destroying it, and
// the clean-up loop that deletes every molecule but one.
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

// Linking attaches and fills properties from the property database.
const bool started = [] {
    // Runs during static initialization, before any benchmark starts. The test keeps the library
    // from being set up twice when something else in the program has already done so.
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

// Each new atom is bonded to the one before it, so n atoms get n - 1 bonds: 99 for n = 100.
// Building and destroying are both timed.
void BM_ChainBuildAndDestroy(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        zkit_atom *prev = ZBcreateLinkedAtom(ens, 4, nullptr);
        for (int i = 1; i < n; i++) {
            zkit_atom *next = ZBcreateLinkedAtom(ens, 4, nullptr);
            ZBaddBond(&prev, &next, 2, 1, 0, nullptr, nullptr, nullptr);
            prev = next;
        }
        ZBdestroyEns(ens, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ChainBuildAndDestroy)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

// Every pair of bonded atoms is a molecule of its own, so n pairs give n molecules, of which n - 1
// are deleted. With n = 1 only the walk over the list is timed.
void BM_DeleteAllButOneMolecule(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        for (int i = 0; i < n; i++) {
            zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
            zkit_atom *b = ZBcreateLinkedAtom(ens, 4, nullptr);
            ZBaddBond(&a, &b, 2, 1, 0, nullptr, nullptr, nullptr);
        }
        // The molecule list has to be built before its first entry is read below.
        ZBconstructMolecules(ens, nullptr);
        state.ResumeTiming();
        zkit_chemobj *keep = ens->m.first;
        zkit_chemobj *next = nullptr;
        for (zkit_chemobj *m = ens->m.first; m; m = next) {
            // The successor is fetched first, because the molecule must not be touched once it is
            // deleted.
            next = m->next;
            if (m != keep) ZBdeleteMolecule(m, 0x400, nullptr, nullptr);
        }
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DeleteAllButOneMolecule)->RangeMultiplier(10)->Range(1, 1000)->Unit(benchmark::kMicrosecond);

}  // namespace
