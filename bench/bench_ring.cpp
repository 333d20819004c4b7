// Ring perception (ring-set mode 1) with aromaticity on families of growing
// size: linear acenes, two-row hexagon strips, para-polyphenylenes and
// cycloalkanes.  Time per atom should stay roughly flat within a family.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/support/zb_graphfix.h"
#include "bench/bench_graphs.h"
#include "zorbek.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

constexpr int kR_AROMATIC = 173;

struct G {
    int n = 0;
    std::vector<zbbench::CarbonBond> bonds;
    int add() { return n++; }
};

// Hydrogens are left implicit: the structures are carbon skeletons.
zkit_ens *build(const G &g) { return zbbench::carbons(g.n, g.bonds); }

// A brick-wall hexagon lattice of `rows` rows of k hexagons.
G strip(int k, int rows) {
    G g;
    const int cols = 2 * k + 2;
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i < cols; i++) g.add();
    auto id = [&](int i, int j) { return j * cols + i; };
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i + 1 < cols; i++) g.bonds.push_back({id(i, j), id(i + 1, j), (i % 2) ? 1 : 2});
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++)
            if ((i + j) % 2 == 0) g.bonds.push_back({id(i, j), id(i, j + 1), 1});
    return g;
}

G polyphenylene(int k) {
    G g;
    int prev = -1;
    for (int r = 0; r < k; r++) {
        int first = g.n;
        for (int i = 0; i < 6; i++) g.add();
        for (int i = 0; i < 6; i++) g.bonds.push_back({first + i, first + (i + 1) % 6, (i % 2) ? 1 : 2});
        if (prev >= 0) g.bonds.push_back({prev, first, 1});
        prev = first + 3;
    }
    return g;
}

G cycloalkane(int n) {
    G g;
    for (int i = 0; i < n; i++) g.add();
    for (int i = 0; i < n; i++) g.bonds.push_back({i, (i + 1) % n, 1});
    return g;
}

void run(benchmark::State &state, const G &g) {
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = build(g);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZBconstructRings(ens, nullptr));
        benchmark::DoNotOptimize(ZBneed(static_cast<PropArg>(kR_AROMATIC),
                                        reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, nullptr));
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * g.n);
}

void BM_Acene(benchmark::State &s) { run(s, strip(static_cast<int>(s.range(0)), 1)); }
void BM_HexagonStrip(benchmark::State &s) { run(s, strip(static_cast<int>(s.range(0)), 2)); }
void BM_Polyphenylene(benchmark::State &s) { run(s, polyphenylene(static_cast<int>(s.range(0)))); }
void BM_Cycloalkane(benchmark::State &s) { run(s, cycloalkane(static_cast<int>(s.range(0)))); }

BENCHMARK(BM_Acene)->Arg(25)->Arg(100)->Arg(400)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexagonStrip)->Arg(12)->Arg(50)->Arg(200)->Arg(700)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polyphenylene)->Arg(16)->Arg(100)->Arg(400)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cycloalkane)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A ring of k cyclopropanes joined by single bonds (the triangles' short
// sides and the joins make the large ring): the simple paths around it
// double with every triangle, the time per ring should not grow.
G cyclopropane_ring(int k) {
    G g;
    const int first = g.add();
    int prev = first;
    for (int r = 0; r < k; r++) {
        const int a = g.add(), b = g.add(), c = g.add();
        g.bonds.push_back({prev, a, 1});
        g.bonds.push_back({a, b, 1});
        g.bonds.push_back({b, c, 1});
        g.bonds.push_back({c, a, 1});
        prev = c;
    }
    const int last = g.add();
    g.bonds.push_back({prev, last, 1});
    g.bonds.push_back({last, first, 1});
    return g;
}

void BM_CyclopropaneRing(benchmark::State &s) {
    run(s, cyclopropane_ring(static_cast<int>(s.range(0))));
    s.counters["rings"] = benchmark::Counter(static_cast<double>(s.iterations() * s.range(0)),
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CyclopropaneRing)->Arg(20)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

// The C60 cage of the test fixtures (single bonds) as a carbon skeleton.
G c60() {
    const zbfix::Graph cage = zbfix::c60();
    G g;
    g.n = static_cast<int>(cage.z.size());
    for (const auto &b : cage.bonds) g.bonds.push_back({b.a, b.b, b.order});
    return g;
}

void BM_C60(benchmark::State &s) { run(s, c60()); }
BENCHMARK(BM_C60)->Unit(benchmark::kMillisecond);

}  // namespace
