// Superstructure tests with compact records as the queries: the records of
// small fragments laid onto every structure of the drug-like fixture set
// (records per second), against the same tests with the decoded records
// as ensemble queries.  The switches are the structure search's: bond
// orders compared, hydrogens of both sides left out, the first match.
//
// For instruction counts, ZB_BENCH_ROUNDS=N makes BM_CompactQueryRounds
// and BM_EnsembleQueryRounds run N passes over every (fragment, structure)
// pair in one iteration:
//   instructions.sh 10 env ZB_BENCH_ROUNDS=@N@ bench_compact_query
//       --benchmark_filter=CompactQueryRounds   (one command line)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

using zbbench::druglike_smiles;

const char *const kFragments[] = {"c1ccccc1", "c1ccncc1", "C(=O)O", "C(=O)N", "Clc1ccccc1",
                                  "C[N+](C)(C)C", "[13CH3]O", "C[C@H](N)C(=O)O"};

struct Set {
    std::vector<zkit_ens *> structures, decoded;
    std::vector<CompactEns *> records;
    Set() {
        for (const std::string &s : druglike_smiles()) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, s.c_str(), 0, nullptr, nullptr, nullptr);
            if (e) structures.push_back(e);
        }
        for (const char *f : kFragments) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, f, 0, nullptr, nullptr, nullptr);
            size_t n = 0;
            CompactEns *r = e ? ZBencodeMiniEns(e, 0, nullptr, nullptr, &n) : nullptr;
            if (e) ZBdestroyEns(e, nullptr);
            if (!r) continue;
            records.push_back(r);
            decoded.push_back(ZBdecodeCompactEns(nullptr, r, 0, nullptr));
        }
        // One pass of each so that every property the tests read is valid.
        pass(true);
        pass(false);
    }
    long pass(bool compact) const {
        long hits = 0;
        for (size_t f = 0; f < records.size(); f++)
            for (zkit_ens *s : structures) {
                const int n =
                    compact ? ZBmatchMinimolSubstructure(s, records[f], nullptr, 0x8, 0, 0xc0, 0,
                                                         MATCH_FIRST, SSOVERLAP_NONE, 1, nullptr,
                                                         nullptr, nullptr)
                            : ZBmatchSS(reinterpret_cast<zkit_chemobj *>(s),
                                        reinterpret_cast<zkit_chemobj *>(decoded[f]), nullptr, 0,
                                        0, 0, 0, 0x8, 0, 0xc0, 0, MATCH_FIRST, SSOVERLAP_NONE, 1,
                                        0, 1, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
                hits += n > 0;
            }
        return hits;
    }
    size_t pairs() const { return records.size() * structures.size(); }
};

const Set &set() {
    static const Set s;
    return s;
}

void run(benchmark::State &state, bool compact) {
    const Set &s = set();
    long hits = 0;
    for (auto _ : state) hits += s.pass(compact);
    state.counters["tests/s"] = benchmark::Counter(
        double(s.pairs()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] =
        double(hits) / (double(s.pairs()) * double(state.iterations()));
}

void BM_CompactQuery(benchmark::State &state) { run(state, true); }
void BM_EnsembleQuery(benchmark::State &state) { run(state, false); }
BENCHMARK(BM_CompactQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsembleQuery)->Unit(benchmark::kMillisecond);

void rounds(benchmark::State &state, bool compact) {
    const char *env = std::getenv("ZB_BENCH_ROUNDS");
    const long n = env ? std::atol(env) : 1;
    const Set &s = set();
    for (auto _ : state)
        for (long k = 0; k < n; k++) benchmark::DoNotOptimize(s.pass(compact));
    state.counters["pairs"] = double(s.pairs());
}
void BM_CompactQueryRounds(benchmark::State &state) { rounds(state, true); }
void BM_EnsembleQueryRounds(benchmark::State &state) { rounds(state, false); }
BENCHMARK(BM_CompactQueryRounds)->Iterations(1);
BENCHMARK(BM_EnsembleQueryRounds)->Iterations(1);

}  // namespace
