// Substructure search speed with a prepared record reused over structures
// perceived beforehand: typical queries over the drug-like fixture set
// (structure matches per second), whole-structure matches of chains and
// polyacenes of 100 to 100,000 atoms (time per target atom; the match record indexes at most 65,535 atoms), and MATCH_ALL
// with thousands of matches (time per match).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }

zkit_ens *decode(const std::string &text, unsigned flags) {
    return ZBdecodeSmilesString(nullptr, text.c_str(), flags, nullptr, nullptr, nullptr);
}

MatchP prepare(zkit_ens *q, SubstructureMatchMode mode, int maxmatch) {
    // Bond orders compared (0x8), query hydrogens left out (0x40).
    return ZBinitSSMatchInfo(nullptr, O(q), nullptr, 0x8, 0, 0x40, 0, 0, 0, mode, SSOVERLAP_NONE,
                             maxmatch, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr);
}

// The drug-like set with its hydrogens, matched once so that every property
// a search reads is already computed.
const std::vector<zkit_ens *> &structures() {
    static const std::vector<zkit_ens *> set = [] {
        std::vector<zkit_ens *> v;
        std::string here(__FILE__);
        here = here.substr(0, here.find_last_of('/'));
        std::ifstream in(here + "/../tests/data/druglike.smi");
        std::string line;
        zkit_ens *warm = decode("c1ccccc1C(=O)O", ZB_SMILES_NOHYDROGENS);
        MatchP r = prepare(warm, MATCH_FIRST, 1);
        while (std::getline(in, line)) {
            const size_t cut = line.find_first_of(" \t");
            if (!cut) continue;
            zkit_ens *e = decode(line.substr(0, cut), 0);
            if (!e) continue;
            if (r) ZBresetSSMatchInfo(r), ZBmatchPreparedSS(O(e), r, 0, 0, nullptr);
            v.push_back(e);
        }
        if (r) ZBfreeMatchInfo(r, 1);
        ZBdestroyEns(warm, nullptr);
        return v;
    }();
    return set;
}

const char *const kQueries[] = {
    "c1ccccc1",                        // benzene
    "C(=O)[OX2H1]",                    // carboxylic acid
    "C(=O)N",                          // amide
    "c1ccc2ccccc2c1",                  // 10-atom ring system
    "CC(C)Cc1ccc(cc1)C(C)C(=O)OCCNC",  // 20-atom fragment
    "[Si]~[Si]",                       // matches nothing in the set
};
const char *const kNames[] = {"benzene", "carboxylic acid", "amide", "naphthalene",
                              "20-atom fragment", "no match"};

void BM_QueryOverDrugLike(benchmark::State &state) {
    const size_t which = static_cast<size_t>(state.range(0));
    zkit_ens *q = decode(kQueries[which], ZB_SMILES_NOHYDROGENS | 0x10);
    MatchP r = q ? prepare(q, MATCH_FIRST, 1) : nullptr;
    if (!r) {
        state.SkipWithError("query not prepared");
        return;
    }
    const auto &set = structures();
    size_t n = 0, hits = 0;
    for (auto _ : state)
        for (zkit_ens *s : set) {
            hits += (ZBresetSSMatchInfo(r), ZBmatchPreparedSS(O(s), r, 0, 0, nullptr)) > 0;
            n++;
        }
    state.SetLabel(kNames[which]);
    state.counters["matches/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] = n ? double(hits) / double(n) : 0.0;
    ZBfreeMatchInfo(r, 1);
    ZBdestroyEns(q, nullptr);
}
BENCHMARK(BM_QueryOverDrugLike)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// A structure matched whole on itself (MATCH_FIRST): time per atom.
void self_match(benchmark::State &state, const std::string &text) {
    zkit_ens *s = decode(text, ZB_SMILES_NOHYDROGENS);
    MatchP r = s ? prepare(s, MATCH_FIRST, 1) : nullptr;
    if (!r) {
        state.SkipWithError("not prepared");
        return;
    }
    (ZBresetSSMatchInfo(r), ZBmatchPreparedSS(O(s), r, 0, 0, nullptr));
    int found = 0;
    for (auto _ : state) found += (ZBresetSSMatchInfo(r), ZBmatchPreparedSS(O(s), r, 0, 0, nullptr));
    if (found != static_cast<int>(state.iterations())) state.SkipWithError("no match");
    state.counters["atoms"] = double(s->a.n);
    state.counters["ns/atom"] = benchmark::Counter(
        double(s->a.n) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ZBfreeMatchInfo(r, 1);
    ZBdestroyEns(s, nullptr);
}

void BM_ChainOnItself(benchmark::State &state) {
    self_match(state, std::string(static_cast<size_t>(state.range(0)), 'C'));
}
BENCHMARK(BM_ChainOnItself)->RangeMultiplier(10)->Range(100, 10000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_PolyaceneOnItself(benchmark::State &state) {
    // n fused six-membered rings in a row (4n + 2 atoms; ring perception
    // stops at 1500 rings): the top row, each
    // rung's bottom atoms in a branch, the bottom row closed by ring bonds.
    const long rings = state.range(0);
    std::string t = "C(CC%10)";
    int prev = 10;
    for (long k = 1; k <= rings; k++) {
        t += "CC(C%" + std::to_string(prev);
        if (k < rings) {
            prev = prev == 10 ? 11 : 10;
            t += "C%" + std::to_string(prev);
        }
        t += ")";
    }
    self_match(state, t);
}
BENCHMARK(BM_PolyaceneOnItself)->RangeMultiplier(10)->Range(25, 1000)->Arg(1400)->Unit(benchmark::kMillisecond);

// MATCH_ALL of a six-atom chain on a ring of n atoms: 2n matches.
void BM_AllMatchesOnRing(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    zkit_ens *s = decode("C1" + std::string(n - 2, 'C') + "C1", ZB_SMILES_NOHYDROGENS);
    zkit_ens *q = decode("CCCCCC", ZB_SMILES_NOHYDROGENS);
    MatchP r = prepare(q, MATCH_ALL, 1 << 30);
    long matches = 0;
    for (auto _ : state) matches += (ZBresetSSMatchInfo(r), ZBmatchPreparedSS(O(s), r, 0, 0, nullptr));
    state.counters["ns/match"] = benchmark::Counter(
        double(matches), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ZBfreeMatchInfo(r, 1);
    ZBdestroyEns(q, nullptr);
    ZBdestroyEns(s, nullptr);
}
BENCHMARK(BM_AllMatchesOnRing)->RangeMultiplier(4)->Range(500, 32000)->Unit(benchmark::kMillisecond);

}  // namespace
