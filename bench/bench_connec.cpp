// Bonds from coordinates on water boxes and saturated hydrocarbon chains of
// 100 to 100,000 atoms (time per atom should stay flat above 300 atoms,
// where the grid search takes over), and pi-system construction on
// polyenes of 1,000 to 100,000 atoms (one conjugated system as long as the
// chain, walked without recursion).
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

constexpr int kA_TYPE = 23, kA_ELEMENT = 44, kA_FORMAL_CHARGE = 47, kA_FREE_ELECTRONS = 48,
              kA_XYZ = 51, kB_TYPE = 55, kB_ORDER = 57, kA_PSE_ROW = 82, kB_ISAROMATIC = 199;

struct At {
    int z;
    float x, y, zc;
};

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

using zbbench::stored;

// An ensemble of atoms with coordinates and no bonds.
zkit_ens *place(const std::vector<At> &atoms) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    PropAccess el = stored(ens, kA_ELEMENT), ch = stored(ens, kA_FORMAL_CHARGE),
               ty = stored(ens, kA_TYPE), xyz = stored(ens, kA_XYZ);
    ZBaddAtomChain(ens, static_cast<int>(atoms.size()), 1, nullptr);
    size_t i = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, i++) {
        o->pval[el.slot].l = atoms[i].z;
        o->pval[ch.slot].l = 0;
        o->pval[ty.slot].l = 1;
        float v[3] = {atoms[i].x, atoms[i].y, atoms[i].zc};
        PropValue val = pv_null;
        val.fv.size = 3;
        val.fv.elements = v;
        ZBreplacePacValue(&xyz, o, &val, 1);
    }
    return ens;
}

// Water molecules on a cubic lattice 3.1 apart, about n atoms.
std::vector<At> water_box(int n) {
    std::vector<At> v;
    const int side = static_cast<int>(std::ceil(std::cbrt(n / 3.0)));
    for (int i = 0; i < side && static_cast<int>(v.size()) < n; i++)
        for (int j = 0; j < side && static_cast<int>(v.size()) < n; j++)
            for (int k = 0; k < side && static_cast<int>(v.size()) < n; k++) {
                const float x = i * 3.1f, y = j * 3.1f, z = k * 3.1f;
                v.push_back({8, x, y, z});
                v.push_back({1, x + 0.96f, y, z});
                v.push_back({1, x - 0.24f, y + 0.93f, z});
            }
    return v;
}

// A zigzag chain of CH2 groups (C-C 1.54, C-H 1.09), about n atoms.
std::vector<At> alkane(int n) {
    std::vector<At> v;
    for (int i = 0; static_cast<int>(v.size()) < n; i++) {
        const float x = i * 1.26f, y = (i % 2) ? 0.89f : 0.0f, hy = (i % 2) ? 0.89f + 0.63f : -0.63f;
        v.push_back({6, x, y, 0});
        v.push_back({1, x, hy, 0.89f});
        v.push_back({1, x, hy, -0.89f});
    }
    return v;
}

void connect(benchmark::State &state, const std::vector<At> &atoms) {
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = place(atoms);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZBgetConnectivity(ens, 0, -1, nullptr));
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(atoms.size()));
}

void BM_ConnectivityWater(benchmark::State &s) { connect(s, water_box(static_cast<int>(s.range(0)))); }
void BM_ConnectivityAlkane(benchmark::State &s) { connect(s, alkane(static_cast<int>(s.range(0)))); }
BENCHMARK(BM_ConnectivityWater)->Arg(100)->Arg(300)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectivityAlkane)->Arg(100)->Arg(300)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// Carbons 3 A apart on a cube (no two bonded) and one atom at minus
// infinity: the grid is spread over the finite positions, so the time per
// atom is that of a lattice without it (as the water boxes'; with the odd
// atom in the grid's origin every other atom fell into one cell, and 64,000
// atoms took seconds).
std::vector<At> lattice_with_unplaced_atom(int side) {
    std::vector<At> v;
    for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++)
            for (int k = 0; k < side; k++) v.push_back({6, 3.0f * i, 3.0f * j, 3.0f * k});
    const float inf = std::numeric_limits<float>::infinity();
    v.push_back({6, -inf, -inf, -inf});
    return v;
}
void BM_ConnectivityUnplacedAtom(benchmark::State &s) {
    connect(s, lattice_with_unplaced_atom(static_cast<int>(s.range(0))));
}
BENCHMARK(BM_ConnectivityUnplacedAtom)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// n carbons at one point, or spread over a cube 0.3 A wide (no pair far
// enough apart to bond): every atom falls into one cell of the grid, and the
// time per atom should still stay flat.
std::vector<At> one_point(int n) { return std::vector<At>(static_cast<size_t>(n), At{6, 1.0f, 2.0f, 3.0f}); }
std::vector<At> tight_cluster(int n, int z = 6, float width = 0.3f) {
    std::vector<At> v;
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n))));
    const float step = width / static_cast<float>(side);
    for (int i = 0; i < side && static_cast<int>(v.size()) < n; i++)
        for (int j = 0; j < side && static_cast<int>(v.size()) < n; j++)
            for (int k = 0; k < side && static_cast<int>(v.size()) < n; k++)
                v.push_back({z, step * i, step * j, step * k});
    return v;
}
void BM_ConnectivityOnePoint(benchmark::State &s) { connect(s, one_point(static_cast<int>(s.range(0)))); }
void BM_ConnectivityTightCluster(benchmark::State &s) {
    connect(s, tight_cluster(static_cast<int>(s.range(0))));
}
// Hydrogens over a cube 1.5 A wide: none bonded, every one a radical, each
// tried against the atoms within a walk of it only.
void BM_ConnectivityHydrogenCluster(benchmark::State &s) {
    connect(s, tight_cluster(static_cast<int>(s.range(0)), 1, 1.5f));
}
BENCHMARK(BM_ConnectivityOnePoint)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectivityTightCluster)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectivityHydrogenCluster)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A polyene of n carbons, alternating double and single bonds, without
// hydrogens; the properties the construction reads are computed first.
zkit_ens *polyene(int n) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    PropAccess el = stored(ens, kA_ELEMENT), ch = stored(ens, kA_FORMAL_CHARGE), ty = stored(ens, kA_TYPE);
    ZBaddAtomChain(ens, n, 1, nullptr);
    std::vector<zkit_atom *> at;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->pval[el.slot].l = 6;
        o->pval[ch.slot].l = 0;
        o->pval[ty.slot].l = 1;
        at.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    for (int i = 0; i + 1 < n; i++)
        ZBaddBond(&at[static_cast<size_t>(i)], &at[static_cast<size_t>(i + 1)], 2, i % 2 ? 1 : 2, 0,
                  nullptr, nullptr, nullptr);
    for (int code : {kA_FREE_ELECTRONS, kB_ISAROMATIC, kB_TYPE, kB_ORDER, kA_PSE_ROW})
        ZBneed(static_cast<PropArg>(code), major(ens), 0, nullptr, nullptr);
    return ens;
}

void BM_ConstructPisPolyene(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = polyene(n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZBconstructPis(ens, nullptr));
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ConstructPisPolyene)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
