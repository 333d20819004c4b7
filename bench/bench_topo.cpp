// Per-atom topology counters (substituent counts, vertex degree, degree,
// insaturation, ring bond count, smallest ring) on chains and ladders of
// four-membered rings, and the bridgehead flag on triangular prism cages,
// whose every atom lies in up to five rings.  Rings are perceived once per
// structure; each iteration recomputes the counters.  Time per atom should
// stay flat as the structures grow.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/support/zb_graphfix.h"
#include "zorbek.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    globcontrol.maxrings = 1 << 20;  // the largest structures hold 50,000 rings
    return true;
}();

constexpr int kA_ELEMENT = 44, kB_ISAROMATIC = 199;

// A carbon skeleton with hydrogens left implicit, molecules and rings built.
// Its bonds are stored as not aromatic: aromaticity perception is not what
// is measured here.
zkit_ens *build(const zbfix::Graph &g) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    PropAccess el, aro;
    ZBinitPac(&el, nullptr);
    ZBinitPac(&aro, nullptr);
    ZBattachProp(kA_ELEMENT, ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &el);
    ZBaddAtomChain(ens, static_cast<int>(g.z.size()), 1, nullptr);
    std::vector<zkit_atom *> at;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->pval[el.slot].l = 6;
        at.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    for (const auto &b : g.bonds)
        ZBaddBond(&at[static_cast<size_t>(b.a)], &at[static_cast<size_t>(b.b)], 2, b.order, 0, nullptr, nullptr,
                  nullptr);
    ZBattachProp(kB_ISAROMATIC, ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &aro);
    ZBconstructMolecules(ens, nullptr);
    ZBconstructRings(ens, nullptr);
    return ens;
}

zbfix::Graph chain(int n) {
    zbfix::Graph g;
    for (int i = 0; i < n; i++) g.add(6);
    for (int i = 0; i + 1 < n; i++) g.bond(i, i + 1);
    return g;
}

// k parallel rows of n / k atoms, each row a chain, each column a ring of
// k atoms (k 2: a ladder of squares; k 3: a prism of triangles and squares),
// cut into fused blocks of at most 999 atoms joined by single bonds, the
// size that ring perception takes as one ring system.
zbfix::Graph rows(int n, int k) {
    zbfix::Graph g;
    const int cols = n / k, block = 999 / k;
    for (int i = 0; i < cols * k; i++) g.add(6);
    auto id = [&](int col, int row) { return col * k + row; };
    for (int c = 0; c < cols; c++) {
        for (int r = 0; r + 1 < k; r++) g.bond(id(c, r), id(c, r + 1));
        if (k > 2) g.bond(id(c, k - 1), id(c, 0));
        if (c + 1 == cols) continue;
        const bool fused = (c + 1) % block != 0;
        for (int r = 0; r < (fused ? k : 1); r++) g.bond(id(c, r), id(c + 1, r));
    }
    return g;
}

const char *const kCounters[] = {"A_SUBSTITUENT_COUNT", "A_HETERO_SUBSTITUENT_COUNT", "A_VERTEX_DEGREE",
                                 "A_DEGREE", "A_INSATURATION", "A_RING_BOND_COUNT", "A_SMALLEST_RING"};

void run(benchmark::State &state, zkit_ens *ens, const std::vector<const char *> &props) {
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
    for (const char *p : props) {  // inputs made valid before timing
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(p), major, 0, nullptr, &pac)) state.SkipWithError(p);
    }
    for (auto _ : state)
        for (const char *p : props) {
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            benchmark::DoNotOptimize(ZBneed(ZBPROP(p), major, NEED_FORCE, nullptr, &pac));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ens->a.n));
    ZBdestroyEns(ens, nullptr);
}

void BM_CountersChain(benchmark::State &state) {
    run(state, build(chain(static_cast<int>(state.range(0)))), {std::begin(kCounters), std::end(kCounters)});
}
void BM_CountersLadder(benchmark::State &state) {
    run(state, build(rows(static_cast<int>(state.range(0)), 2)), {std::begin(kCounters), std::end(kCounters)});
}
void BM_BridgeheadPrism(benchmark::State &state) {
    run(state, build(rows(static_cast<int>(state.range(0)), 3)), {"A_BRIDGEHEAD"});
}

BENCHMARK(BM_CountersChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountersLadder)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BridgeheadPrism)->Arg(99)->Arg(999)->Arg(9999)->Unit(benchmark::kMicrosecond);

}  // namespace
