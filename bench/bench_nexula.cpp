// Cleanup through the class Nexula (begin, canonical form, end) on a set of
// drug-like SMILES: molecules per second on one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/nexula.h"
#include "zorbek.h"

namespace {

// The first word of every line of the fixture file.
std::vector<std::string> fixture() {
    std::vector<std::string> out;
    std::ifstream in(ZB_NEXULA_FIXTURE);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (words >> first && first[0] != '#') out.push_back(first);
    }
    return out;
}

void BM_NexulaCleanup(benchmark::State &state) {
    static const std::vector<std::string> set = fixture();
    if (set.empty()) {
        state.SkipWithError("no fixture SMILES");
        return;
    }
    // Failures are counted; stderr carries the toolkit's lines for them.
    size_t i = 0, failed = 0;
    for (auto _ : state) {
        Nexula n;
        n.beginSmiles(set[i]);
        try {
            benchmark::DoNotOptimize(n.getCanForm());
        } catch (const std::exception &) {
            ++failed;
        }
        n.endSmiles();
        if (++i == set.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = double(failed);
}
BENCHMARK(BM_NexulaCleanup)->Unit(benchmark::kMicrosecond);

// ---- large structures ---------------------------------------------------------
//
// Cleanup of one structure of n atoms: an alkane chain, a polyacene, a
// ribbon of ten lines of fused hexagons and a ladder of fused five- and
// seven-membered rings, from 100 to 100,000 atoms; items are atoms, so the
// time per atom can be read across the sizes.

// SMILES of a carbon graph in a Kekule form (adjacency with bond orders),
// written column by column so that few ring numbers are open at once.
std::string graph_smiles(std::vector<std::vector<std::pair<int, int>>> adj, const std::function<int(int)> &column) {
    const int n = static_cast<int>(adj.size());
    for (auto &nbs : adj)
        std::sort(nbs.begin(), nbs.end(), [&](const std::pair<int, int> &x, const std::pair<int, int> &y) {
            return std::make_pair(column(x.first), x.first) < std::make_pair(column(y.first), y.first);
        });
    // Depth first: the tree, then each ring bond at its earlier atom.
    std::vector<int> pos(static_cast<size_t>(n), -1), parent(static_cast<size_t>(n), -1);
    std::vector<std::vector<std::pair<int, int>>> kids(static_cast<size_t>(n)), rings(static_cast<size_t>(n));
    std::vector<std::pair<int, size_t>> st{{0, 0}};
    int seen = 0;
    pos[0] = seen++;
    while (!st.empty()) {
        auto &[v, k] = st.back();
        if (k >= adj[static_cast<size_t>(v)].size()) {
            st.pop_back();
            continue;
        }
        const auto [w, o] = adj[static_cast<size_t>(v)][k++];
        if (pos[static_cast<size_t>(w)] < 0) {
            pos[static_cast<size_t>(w)] = seen++;
            parent[static_cast<size_t>(w)] = v;
            kids[static_cast<size_t>(v)].push_back({w, o});
            st.push_back({w, 0});
        } else if (w != parent[static_cast<size_t>(v)] && parent[static_cast<size_t>(w)] != v &&
                   pos[static_cast<size_t>(w)] < pos[static_cast<size_t>(v)]) {
            rings[static_cast<size_t>(w)].push_back({v, o});
        }
    }
    std::string out;
    std::vector<int> freenums;
    int top = 0;
    std::vector<std::vector<std::pair<int, int>>> closing(static_cast<size_t>(n));  // (number, order)
    auto num = [](int k) { return k < 10 ? std::to_string(k) : "%" + std::to_string(k); };
    struct Item {
        int atom, order;
        char text;
    };
    std::vector<Item> todo{{0, 1, 0}};
    while (!todo.empty()) {
        const Item it = todo.back();
        todo.pop_back();
        if (it.text) {
            out += it.text;
            continue;
        }
        const int v = it.atom;
        out += it.order == 2 ? "=C" : "C";
        std::vector<int> closed;
        for (auto [k, o] : closing[static_cast<size_t>(v)]) {
            out += (o == 2 ? "=" : "") + num(k);
            closed.push_back(k);
        }
        for (auto [w, o] : rings[static_cast<size_t>(v)]) {
            int k;
            if (!freenums.empty()) {
                auto m = std::min_element(freenums.begin(), freenums.end());
                k = *m;
                freenums.erase(m);
            } else {
                k = ++top;
            }
            out += (o == 2 ? "=" : "") + num(k);
            closing[static_cast<size_t>(w)].push_back({k, o});
        }
        freenums.insert(freenums.end(), closed.begin(), closed.end());
        const auto &ks = kids[static_cast<size_t>(v)];
        for (size_t i = ks.size(); i-- > 0;) {
            if (i + 1 < ks.size()) {
                todo.push_back({0, 0, ')'});
                todo.push_back({ks[i].first, ks[i].second, 0});
                todo.push_back({0, 0, '('});
            } else {
                todo.push_back({ks[i].first, ks[i].second, 0});
            }
        }
    }
    return out;
}

// A brick-wall strip of fused hexagons, rows + 1 lines of cols carbons
// (both odd; rows 1 is a polyacene).
std::string hexagon_ribbon(int cols, int rows) {
    const int n = (rows + 1) * cols;
    auto id = [&](int i, int j) { return j * cols + i; };
    std::vector<std::vector<std::pair<int, int>>> adj(static_cast<size_t>(n));
    auto bond = [&](int a, int b, int order) {
        adj[static_cast<size_t>(a)].push_back({b, order});
        adj[static_cast<size_t>(b)].push_back({a, order});
    };
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i + 1 < cols; i++) bond(id(i, j), id(i + 1, j), i % 2 == 0 ? 2 : 1);
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++)
            if ((i + j) % 2 == 0) bond(id(i, j), id(i, j + 1), i == cols - 1 && j % 2 == 0 ? 2 : 1);
    return graph_smiles(std::move(adj), [cols](int a) { return a % cols; });
}

// Fused five- and seven-membered rings in a row (azulene units), two lines
// of units * 4 + 1 carbons joined by rungs; odd rings all along.
std::string azulene_ladder(int units) {
    const int len = 4 * units + 1;
    std::vector<std::vector<std::pair<int, int>>> adj(static_cast<size_t>(2 * len));
    auto bond = [&](int a, int b, int order) {
        adj[static_cast<size_t>(a)].push_back({b, order});
        adj[static_cast<size_t>(b)].push_back({a, order});
    };
    for (int line = 0; line < 2; line++)
        for (int i = 0; i + 1 < len; i++) bond(line * len + i, line * len + i + 1, i % 2 == 0 ? 2 : 1);
    for (int k = 0; k <= 2 * units; k++) bond(2 * k, len + 4 * (k / 2) + k % 2, k == 2 * units ? 2 : 1);
    return graph_smiles(std::move(adj), [len](int a) { return a % len; });
}

// A peptide of the given number of residues: a proline every fifth, the
// others valine, threonine, serine and leucine in turn (a stereo centre in
// every residue, tied methyls in two of the five), about eight heavy atoms
// a residue; cyclic: the ends joined in one large ring, which each
// proline's ring shares a bond with.
std::string peptide(int residues, bool cyclic) {
    static const char *const side[] = {"C(C)C", "[C@@H](C)O", "CO", "CC(C)C"};
    std::string s;
    for (int i = 0; i < residues; i++) {
        const bool last = i + 1 == residues;
        std::string carbonyl = cyclic && last ? "C%99=O" : "C(=O)";
        if (i % 5 == 4)
            s += "N1CCC[C@H]1" + carbonyl;
        else
            s += std::string(i == 0 && cyclic ? "N%99" : "N") + "[C@@H](" + side[i % 5] + ")" + carbonyl;
    }
    return cyclic ? s : s + "O";
}

// kind 0 alkane, 1 polyacene, 2 ribbon of ten lines, 3 azulene ladder,
// 4 peptide, 5 cyclic peptide; about n atoms.
std::string large_structure(int kind, int n) {
    if (kind == 0) return std::string(static_cast<size_t>(n), 'C');
    if (kind == 4 || kind == 5) return peptide(std::max(5, n / 8), kind == 5);
    if (kind == 1) return hexagon_ribbon(std::max(3, (n / 2) | 1), 1);
    if (kind == 3) return azulene_ladder(std::max(1, n / 8));
    return hexagon_ribbon(std::max(3, (n / 10) | 1), 9);
}

void BM_CleanupLarge(benchmark::State &state) {
    const std::string smi = large_structure(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const double atoms = static_cast<double>(std::count(smi.begin(), smi.end(), 'C'));
    size_t failed = 0;
    for (auto _ : state) {
        Nexula n;
        n.beginSmiles(smi);
        try {
            benchmark::DoNotOptimize(n.getCanForm());
        } catch (const std::exception &) {
            ++failed;
        }
        n.endSmiles();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * atoms));
    state.counters["per_atom"] = benchmark::Counter(static_cast<double>(state.iterations()) * atoms,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_CleanupLarge)
    ->ArgNames({"kind", "atoms"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {100, 1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);
// (the cyclic peptide's ring list grows as the square of its size: one ring
// round the whole molecule through each proline's ring)
BENCHMARK(BM_CleanupLarge)
    ->ArgNames({"kind", "atoms"})
    ->ArgsProduct({{5}, {100, 1000, 10000}})
    ->Unit(benchmark::kMillisecond);
// ---- growth on hostile shapes ----------------------------------------------------
// Each shape is cleaned at n and 4n: the ratio of the best of five times
// (counter "growth") is 4 for linear work and about 4.6 for n log n, and
// quadratic work gives 16; above 10 the benchmark fails.  The work itself is
// linear (four times the instructions at 4n), but the larger structures miss
// the caches more, which lifts the ratio of times to 6-9.5 on a busy
// machine: the former span of 2 with a bound of 3 left no room between that
// and quadratic work.  The times are the calling thread's processor time,
// which other work on the machine does not stretch as it does wall time.

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double seconds_to_clean(const std::string &smiles) {
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        const double t0 = thread_seconds();
        Nexula n;
        n.beginSmiles(smiles);
        try {
            benchmark::DoNotOptimize(n.getCanForm());
        } catch (const std::exception &) {
        }
        n.endSmiles();
        best = std::min(best, thread_seconds() - t0);
    }
    return best;
}

std::string repeat(const std::string &unit, long n) {
    std::string out;
    out.reserve(unit.size() * static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) out += unit;
    return out;
}

void growth(benchmark::State &state, const std::function<std::string(long)> &shape) {
    const long n = state.range(0);
    double small = 0, large = 0;
    for (auto _ : state) {
        small = seconds_to_clean(shape(n));
        large = seconds_to_clean(shape(4 * n));
    }
    const double ratio = large / std::max(small, 1e-9);
    state.counters["n_seconds"] = small;
    state.counters["4n_seconds"] = large;
    state.counters["growth"] = ratio;
    if (ratio > 10.0) {
        std::fprintf(stderr, "n = %ld: %.4f s, 4n: %.4f s\n", n, small, large);
        state.SkipWithError("time grows faster than n log n");
    }
}

void BM_GrowthHydrogenChain(benchmark::State &state) {
    growth(state, [](long n) { return repeat("[H]", n); });
}
BENCHMARK(BM_GrowthHydrogenChain)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GrowthManyMolecules(benchmark::State &state) {
    growth(state, [](long n) { return repeat("C.", n) + "C"; });
}
BENCHMARK(BM_GrowthManyMolecules)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GrowthNestedDataUris(benchmark::State &state) {
    growth(state, [](long n) { return repeat("data:,", n) + std::string(70, 'C'); });
}
BENCHMARK(BM_GrowthNestedDataUris)->Arg(9000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Fused rings in a row: a polyacene and a ladder of five- and seven-rings
// (every ring's aromaticity is decided, the double bonds are placed).
void BM_GrowthFusedRings(benchmark::State &state) {
    growth(state, [](long n) { return hexagon_ribbon(static_cast<int>(n) | 1, 1); });
}
BENCHMARK(BM_GrowthFusedRings)->Arg(251)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GrowthOddRings(benchmark::State &state) {
    growth(state, [](long n) { return azulene_ladder(static_cast<int>(n)); });
}
BENCHMARK(BM_GrowthOddRings)->Arg(125)->Iterations(1)->Unit(benchmark::kMillisecond);

// A peptide: a stereo centre in every residue, and methyls that only the
// search over ties tells apart.
void BM_GrowthPeptide(benchmark::State &state) {
    growth(state, [](long n) { return peptide(static_cast<int>(n), false); });
}
BENCHMARK(BM_GrowthPeptide)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

// Formulas of any size the setting allows (raised here past the default).
void BM_GrowthFormula(benchmark::State &state) {
    const int saved = globcontrol.maxformulaatoms;
    globcontrol.maxformulaatoms = 1000000;
    growth(state, [](long n) { return "formula:C" + std::to_string(n); });
    globcontrol.maxformulaatoms = saved;
}
BENCHMARK(BM_GrowthFormula)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
