// Editing large structures: merging many small molecules one by one into
// one ensemble, and deleting atoms of polyacenes whose rings were built
// (every deletion must drop the atom's bonds from the ring containers).
// Also a group built one member at a time.  The time per merged molecule
// or deleted atom should stay flat; a group member's grows with the group
// (each is looked for among the members before it), not with its copies.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_graphs.h"
#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

using zbbench::CarbonBond;
using zbbench::carbons;

// A polyacene of k fused hexagons (two rails of 2k + 2 atoms, rungs at the
// even positions).
zkit_ens *polyacene(int k) {
    const int cols = 2 * k + 2;
    std::vector<CarbonBond> bonds;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i + 1 < cols; i++)
            bonds.push_back({j * cols + i, j * cols + i + 1, (i % 2) ? 1 : 2});
    for (int i = 0; i < cols; i += 2) bonds.push_back({i, cols + i, 1});
    return carbons(2 * cols, bonds);
}

// Merges n propanes one by one into an empty ensemble.
void BM_MergeMolecules(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<zkit_ens *> parts;
        parts.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) parts.push_back(carbons(3, {{0, 1, 1}, {1, 2, 1}}));
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        state.ResumeTiming();
        for (zkit_ens *p : parts) benchmark::DoNotOptimize(ZBmergeEns(ens, p, 0, nullptr));
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Times edit(ens) on a new polyacene of k rings with its ring list built, per
// iteration; items: what one edit takes out.
template <class Edit>
void time_on_built_polyacene(benchmark::State &state, int items, const Edit &edit) {
    const int k = static_cast<int>(state.range(0));
    uint32_t rings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = polyacene(k);
        ZBconstructRings(ens, nullptr);
        rings = ens->r.n;
        edit(state, ens);
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.counters["rings"] = static_cast<double>(rings);
    state.SetItemsProcessed(state.iterations() * items);
}

// Deletes every other atom of one rail of a polyacene of k rings whose ring
// list was built; the deletions announce nothing, so the rings stay and
// every deleted bond is dropped from them.
void BM_DeleteWithRings(benchmark::State &state) {
    const int k = static_cast<int>(state.range(0));
    time_on_built_polyacene(state, k + 1, [k](benchmark::State &st, zkit_ens *ens) {
        std::vector<zkit_atom *> victims;
        int i = 0;
        for (zkit_chemobj *o = ens->a.first; o && i <= 2 * k + 1; o = o->next, i++)
            if (i % 2 == 1) victims.push_back(reinterpret_cast<zkit_atom *>(o));
        st.ResumeTiming();
        for (zkit_atom *a : victims) benchmark::DoNotOptimize(ZBdeleteAtom(a, 0, 1, nullptr));
    });
}

// Deletes every bond of a polyacene of k rings with its rings built, in one
// call by bond type.
void BM_DeleteBondTypeWithRings(benchmark::State &state) {
    time_on_built_polyacene(state, static_cast<int>(state.range(0)), [](benchmark::State &st, zkit_ens *ens) {
        st.ResumeTiming();
        benchmark::DoNotOptimize(ZBdeleteBondType(ens, ~0, nullptr));
    });
}

// Builds a group of the n atoms of a chain one member at a time.
void BM_GroupOneMemberAtATime(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<CarbonBond> chain;
    for (int i = 0; i + 1 < n; i++) chain.push_back({i, i + 1, 1});
    zkit_ens *ens = carbons(n, chain);
    zkit_control *groups = ZBconstructGroups(ens, nullptr);
    std::vector<zkit_chemobj *> atoms;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) atoms.push_back(o);
    for (auto _ : state) {
        state.PauseTiming();
        auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(groups, 0, 0, 1, nullptr));
        state.ResumeTiming();
        for (zkit_chemobj *a : atoms) benchmark::DoNotOptimize(ZBaddToGroup(&g, a, nullptr));
        state.PauseTiming();
        if (!g || g->nobjs != static_cast<uint32_t>(n)) state.SkipWithError("group incomplete");
        ZBdestroyGroups(ens, 0, nullptr);
        groups = ZBconstructGroups(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    ZBdestroyEns(ens, nullptr);
}

BENCHMARK(BM_MergeMolecules)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
// (ring construction leaves no rings on polyacenes of some thousands of
// rings: the sizes stop at 1,000)
BENCHMARK(BM_DeleteWithRings)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteBondTypeWithRings)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupOneMemberAtATime)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
