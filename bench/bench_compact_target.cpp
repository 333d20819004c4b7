// Prepared queries scanned over stored structures, in records per second:
// (a) the compact path, expanding each terse record and matching it in
// place; (b) decoding the same record into an ensemble and matching that
// (perception included), as a scan without compact records does; (c) the
// ensemble matcher on structures perceived beforehand.  Over the drug-like
// fixture set and a set of ring systems, for typical queries.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

using zbbench::druglike_smiles;

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;

// Each structure is kept in two forms under one index: ens[i] is the live ensemble and terse[i] a
// byte copy of its compact record. Both are appended only when encoding has worked, so the indexes
// stay in step, and the counting benchmarks rely on that when they pick either form by the same
// position. The set owns its ensembles and destroys them, so it is handed out by reference and not
// copied.
struct Set {
    std::vector<zkit_ens *> ens;
    std::vector<std::vector<unsigned char>> terse;
    explicit Set(const std::vector<std::string> &smiles) {
        for (const std::string &s : smiles) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, s.c_str(), 0, nullptr, nullptr, nullptr);
            // A SMILES that does not decode is left out, so a set may be smaller than its list.
            // Rates and indexes therefore use the size of terse, not the length of the list.
            if (!e) continue;
            size_t n = 0;
            CompactEns *t = ZBencodeMiniEns(e, 1, nullptr, nullptr, &n);
            if (!t) {
                ZBdestroyEns(e, nullptr);
                continue;
            }
            auto *tb = reinterpret_cast<unsigned char *>(t);
            // The n bytes are copied into a vector, so the library's buffer can be freed at once.
            terse.emplace_back(tb, tb + n);
            ZBfree(t);
            ens.push_back(e);
        }
    }
    ~Set() {
        for (zkit_ens *e : ens) ZBdestroyEns(e, nullptr);
    }
};

// The set is built on the first call and kept until the program ends. Callers ask for it before
// their timed loop starts, so decoding the SMILES is not measured, and a run that filters these
// benchmarks out does not build it.
const Set &druglike() {
    static const Set set(druglike_smiles());
    return set;
}

const Set &ringsystems() {
    static const Set set(std::vector<std::string>{
        "c1ccc2ccccc2c1", "c1ccc2cc3ccccc3cc2c1", "C1CCC2CCCCC2C1", "c1ccc2[nH]ccc2c1",
        "CC12CCC3C(CCC4CC(O)CCC34C)C1CCC2O", "c1ccc2c(c1)ccc1ccccc12", "C1CC2CCC1C2",
        "c1cnc2ncnc2c1", "O=C1NC(=O)c2ccccc21", "c1ccc(-c2ccccc2)cc1", "C1CC2CC3CC1CC(C2)C3",
        "c1ccc2c(c1)[nH]c1ccccc12", "c1ccc2ncccc2c1", "OC1C2CCC(C2)C1O", "c1ccc2occc2c1",
        "c1ccc2sccc2c1", "C1=CC2=CC=CC=CC2=C1", "c1cc2ccc3cccc4ccc(c1)c2c34"});
    return set;
}

// The benchmark argument is an index into this table, so the ranges 0 to 4 at the end of the file
// and the loop over five queries in the counting benchmarks must follow its length. Query treats
// index 2 specially, so the order matters too.
const char *const kQueries[] = {"c1ccccc1", "C(=O)N", "C(=O)[OH]", "c1ccc2ccccc2c1",
                                "[Xe]"};

// Holds a query ensemble and the match information prepared from it, built once for each benchmark
// run and outside the timed loop.
struct Query {
    zkit_ens *q = nullptr;
    MatchP r = nullptr;
    explicit Query(int k) {
        const char *text = kQueries[k];
        // Query 2 writes its hydrogen out as [OH], so it is read without the flag that drops
        // hydrogens. The other four are read with it.
        q = ZBdecodeSmilesString(nullptr, text, k == 2 ? 0 : kNoH, nullptr, nullptr, nullptr);
        // The exclusion bits follow the same split: none for query 2, both bits for the others.
        const unsigned long excl = k == 2 ? 0 : 0x40 | 0x80;
        r = ZBinitSSMatchInfo(nullptr, reinterpret_cast<zkit_chemobj *>(q), nullptr, 0x8, 0, excl,
                              0, 0, 0, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 1,
                              0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    }
    ~Query() {
        // The match information was built over q, so it is released first, while the ensemble
        // still exists.
        if (r) ZBfreeMatchInfo(r, 1);
        if (q) ZBdestroyEns(q, nullptr);
    }
};

// One iteration scans the whole set, so the record count is iterations times set size, and kIsRate
// divides it by the elapsed time: 1,000 iterations over 18 records count as 18,000. The hits are
// those of one pass, which lets the three paths be compared for agreement.
void report(benchmark::State &state, const Set &set, long hits) {
    state.counters["records/s"] = benchmark::Counter(
        double(state.iterations()) * double(set.terse.size()), benchmark::Counter::kIsRate);
    state.counters["hits"] = double(hits);
}

void compact(benchmark::State &state, const Set &set) {
    Query q(int(state.range(0)));
    std::vector<unsigned char> buf(65536);
    long hits = 0;
    for (auto _ : state) {
        // Starting again from zero in each pass keeps the reported hits independent of how many
        // iterations the library chooses.
        hits = 0;
        for (const auto &t : set.terse) {
            // The buffer's capacity is passed by pointer, so it is set afresh for each record and
            // nothing written there by one call reaches the next.
            size_t n = buf.size();
            CompactEns *full = ZBexpandCompressedMiniEns(t.data(), t.size(), nullptr, buf.data(), &n);
            // One prepared query serves every record, so it is reset before each match to keep the
            // previous record's result out of this one.
            ZBresetSSMatchInfo(q.r);
            hits += ZBmatchPreparedSSonMinimol(full, q.r) > 0;
        }
    }
    report(state, set, hits);
}

// The expansion step is the same as in compact, so the difference between the two times comes from
// building, matching and destroying an ensemble instead of matching the expanded record directly.
void decoded(benchmark::State &state, const Set &set) {
    Query q(int(state.range(0)));
    std::vector<unsigned char> buf(65536);
    long hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto &t : set.terse) {
            size_t n = buf.size();
            CompactEns *full = ZBexpandCompressedMiniEns(t.data(), t.size(), nullptr, buf.data(), &n);
            zkit_ens *e = ZBdecodeCompactEns(nullptr, full, 0, nullptr);
            ZBresetSSMatchInfo(q.r);
            hits += ZBmatchPreparedSS(reinterpret_cast<zkit_chemobj *>(e), q.r, 0, 0, nullptr) > 0;
            // The ensemble lives for one record only, and its destruction is part of the measured
            // cost.
            ZBdestroyEns(e, nullptr);
        }
    }
    report(state, set, hits);
}

// The set is const, but the ensembles it points to are not: whatever the matcher stores in them
// stays for later runs, as the set is shared by all benchmarks that use it.
void perceived(benchmark::State &state, const Set &set) {
    Query q(int(state.range(0)));
    // One run first, so that the structures hold what the matcher computes.
    for (zkit_ens *e : set.ens) {
        ZBresetSSMatchInfo(q.r);
        ZBmatchPreparedSS(reinterpret_cast<zkit_chemobj *>(e), q.r, 0, 0, nullptr);
    }
    long hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (zkit_ens *e : set.ens) {
            ZBresetSSMatchInfo(q.r);
            hits += ZBmatchPreparedSS(reinterpret_cast<zkit_chemobj *>(e), q.r, 0, 0, nullptr) > 0;
        }
    }
    report(state, set, hits);
}

void BM_ScanCompactDruglike(benchmark::State &s) { compact(s, druglike()); }
void BM_ScanDecodedDruglike(benchmark::State &s) { decoded(s, druglike()); }
void BM_ScanPerceivedDruglike(benchmark::State &s) { perceived(s, druglike()); }
void BM_ScanCompactRings(benchmark::State &s) { compact(s, ringsystems()); }
void BM_ScanDecodedRings(benchmark::State &s) { decoded(s, ringsystems()); }
void BM_ScanPerceivedRings(benchmark::State &s) { perceived(s, ringsystems()); }

// For instruction counts: "--benchmark_filter=BM_ScanCount<Path><Set>/Q/N"
// (Path Compact, Decoded or Perceived; Set Druglike or Rings; Q the query)
// scans N records, going round the set, in one iteration, so that the
// counts of N and of 0 records differ by the records alone.
const bool counts_registered = [] {
    const char *const paths[] = {"Compact", "Decoded", "Perceived"};
    const char *const sets[] = {"Druglike", "Rings"};
    for (int p = 0; p < 3; p++)
        for (int s = 0; s < 2; s++)
            for (int k = 0; k < 5; k++) {
                const std::string key = std::string("BM_ScanCount") + paths[p] + sets[s] + "/" +
                                        std::to_string(k) + "/";
                // The record count N comes from the filter text. A negative result means that this
                // combination was not asked for, and it is not registered; zero is valid and gives
                // the baseline run.
                const int n = zbbench::filter_number(key.c_str());
                if (n < 0) continue;
                // The captures are by value because the function runs long after these loops have
                // ended.
                benchmark::RegisterBenchmark((key + std::to_string(n)).c_str(), [p, s, k, n](benchmark::State &state) {
                    const Set &set = s == 0 ? druglike() : ringsystems();
                    Query q(k);
                    std::vector<unsigned char> buf(65536);
                    // This warm-up does not depend on n, so its cost is the same in the runs of N
                    // and of 0 records and cancels out in their difference.
                    if (p == 2)
                        for (zkit_ens *e : set.ens) {
                            ZBresetSSMatchInfo(q.r);
                            ZBmatchPreparedSS(reinterpret_cast<zkit_chemobj *>(e), q.r, 0, 0, nullptr);
                        }
                    long hits = 0;
                    for (auto _ : state)
                        for (int i = 0; i < n; i++) {
                            // Wraps round the set: with 18 records, i = 20 reads record 2.
                            const size_t at = size_t(i) % set.terse.size();
                            const auto &t = set.terse[at];
                            size_t len = buf.size();
                            if (p == 2) {
                                ZBresetSSMatchInfo(q.r);
                                hits += ZBmatchPreparedSS(reinterpret_cast<zkit_chemobj *>(set.ens[at]), q.r, 0, 0, nullptr) > 0;
                                continue;
                            }
                            CompactEns *full = ZBexpandCompressedMiniEns(t.data(), t.size(), nullptr, buf.data(), &len);
                            ZBresetSSMatchInfo(q.r);
                            if (p == 0) {
                                hits += ZBmatchPreparedSSonMinimol(full, q.r) > 0;
                            } else {
                                zkit_ens *e = ZBdecodeCompactEns(nullptr, full, 0, nullptr);
                                hits += ZBmatchPreparedSS(reinterpret_cast<zkit_chemobj *>(e), q.r, 0, 0, nullptr) > 0;
                                ZBdestroyEns(e, nullptr);
                            }
                        }
                    // The hits are summed over all n records without a reset, which is right
                    // because the benchmark is fixed at one iteration.
                    state.counters["hits"] = double(hits);
                })->Iterations(1);
            }
    return true;
}();

BENCHMARK(BM_ScanCompactDruglike)->DenseRange(0, 4);
BENCHMARK(BM_ScanDecodedDruglike)->DenseRange(0, 4);
BENCHMARK(BM_ScanPerceivedDruglike)->DenseRange(0, 4);
BENCHMARK(BM_ScanCompactRings)->DenseRange(0, 4);
BENCHMARK(BM_ScanDecodedRings)->DenseRange(0, 4);
BENCHMARK(BM_ScanPerceivedRings)->DenseRange(0, 4);

}  // namespace
