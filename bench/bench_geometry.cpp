// Coordinate-side properties: Voronoi cells of random and grid-like
// drawings of 10 to 10,000 atoms (n log n: time per atom should grow
// slowly), and the drawing's box and standard bond length on chains of 100
// to 100,000 atoms (linear: flat time per atom).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

constexpr int kA_TYPE = 23, kA_ELEMENT = 44, kA_FORMAL_CHARGE = 47, kA_XY = 50;

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

using zbbench::stored;

struct Pt {
    float x, y;
};

// Carbons at the points; with chain set each is bonded to the next.
zkit_ens *drawing(const std::vector<Pt> &pts, bool chain) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    PropAccess el = stored(ens, kA_ELEMENT), ch = stored(ens, kA_FORMAL_CHARGE), ty = stored(ens, kA_TYPE),
               xy = stored(ens, kA_XY);
    ZBaddAtomChain(ens, static_cast<int>(pts.size()), 1, nullptr);
    std::vector<zkit_atom *> at;
    size_t i = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, i++) {
        o->pval[el.slot].l = 6;
        o->pval[ch.slot].l = 0;
        o->pval[ty.slot].l = 1;
        o->pval[xy.slot].fp.fp_x = pts[i].x;
        o->pval[xy.slot].fp.fp_y = pts[i].y;
        at.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    if (chain)
        for (size_t k = 0; k + 1 < at.size(); k++) ZBaddBond(&at[k], &at[k + 1], 1, 1, 0, nullptr, nullptr, nullptr);
    ZBpacGetMagicBits(&xy);
    return ens;
}

std::vector<Pt> random_points(int n) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 1.5f * std::sqrt(static_cast<float>(n)));
    std::vector<Pt> v;
    for (int i = 0; i < n; i++) v.push_back({u(rng), u(rng)});
    return v;
}

// A hexagonal-like lattice: rows of points 1.5 apart, every other row shifted.
std::vector<Pt> grid_points(int n) {
    std::vector<Pt> v;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int i = 0; static_cast<int>(v.size()) < n; i++)
        v.push_back({1.5f * static_cast<float>(i % side) + ((i / side) % 2 ? 0.75f : 0.0f),
                     1.3f * static_cast<float>(i / side)});
    return v;
}

// A zigzag chain of n atoms.
std::vector<Pt> zigzag(int n) {
    std::vector<Pt> v;
    for (int i = 0; i < n; i++) v.push_back({1.3f * static_cast<float>(i), i % 2 ? 0.75f : 0.0f});
    return v;
}

void compute(benchmark::State &state, const std::vector<Pt> &pts, bool chain, const char *prop) {
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = drawing(pts, chain);
        // The inputs of the cells are made beforehand; only the cells count.
        if (prop[0] == 'A') {
            PropAccess in;
            ZBinitPac(&in, nullptr);
            ZBneed(ZBPROP("E_XYEXTENT"), major(ens), 0, nullptr, &in);
            ZBneed(ZBPROP("E_STDBLE"), major(ens), 0, nullptr, &in);
        }
        state.ResumeTiming();
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        benchmark::DoNotOptimize(ZBneed(ZBPROP(prop), major(ens), 0, nullptr, &pac));
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size()));
}

void BM_VoronoiRandom(benchmark::State &s) {
    compute(s, random_points(static_cast<int>(s.range(0))), false, "A_VORONOI_POLYGON");
}
void BM_VoronoiGrid(benchmark::State &s) {
    compute(s, grid_points(static_cast<int>(s.range(0))), false, "A_VORONOI_POLYGON");
}
void BM_XYExtent(benchmark::State &s) { compute(s, zigzag(static_cast<int>(s.range(0))), true, "E_XYEXTENT"); }
void BM_StandardBondLength(benchmark::State &s) {
    compute(s, zigzag(static_cast<int>(s.range(0))), true, "E_STDBLE");
}
// Without bonds the length comes from the closest pair of atoms.
void BM_StandardBondLengthUnbonded(benchmark::State &s) {
    compute(s, random_points(static_cast<int>(s.range(0))), false, "E_STDBLE");
}

BENCHMARK(BM_VoronoiRandom)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VoronoiGrid)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XYExtent)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandardBondLength)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandardBondLengthUnbonded)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
