// Compact records: encoding (terse layout) of the drug-like fixture set
// whose perceived properties are already valid, expansion of the terse
// records into the full layout, and decoding of the full records into
// ensembles; records per second for each and the mean terse record size.
// The same three on chains of 10 to 16,000 atoms, where
// the time per atom should stay about constant.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

using zbbench::druglike_smiles;

// Ensembles with every property the encoder reads made valid once.
struct Set {
    std::vector<zkit_ens *> ens;
    std::vector<std::vector<unsigned char>> terse, full;
    size_t atoms = 0;
    explicit Set(const std::vector<std::string> &smiles) {
        for (const std::string &s : smiles) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, s.c_str(), 0, nullptr, nullptr, nullptr);
            if (!e) continue;
            size_t n = 0, m = 0;
            CompactEns *t = ZBencodeMiniEns(e, 1, nullptr, nullptr, &n);
            CompactEns *f = ZBencodeMiniEns(e, 0, nullptr, nullptr, &m);
            if (!t || !f) {
                ZBfree(t);
                ZBfree(f);
                ZBdestroyEns(e, nullptr);
                continue;
            }
            auto *tb = reinterpret_cast<unsigned char *>(t);
            auto *fb = reinterpret_cast<unsigned char *>(f);
            terse.emplace_back(tb, tb + n);
            full.emplace_back(fb, fb + m);
            ZBfree(t);
            ZBfree(f);
            atoms += e->a.n;
            ens.push_back(e);
        }
    }
    ~Set() {
        for (zkit_ens *e : ens) ZBdestroyEns(e, nullptr);
    }
};

void report(benchmark::State &state, const Set &set) {
    const double recs = double(state.iterations()) * double(set.ens.size());
    state.counters["records/s"] = benchmark::Counter(recs, benchmark::Counter::kIsRate);
    state.counters["atoms/s"] = benchmark::Counter(double(state.iterations()) * double(set.atoms),
                                                   benchmark::Counter::kIsRate);
    state.counters["ns/atom"] = benchmark::Counter(
        double(state.iterations()) * double(set.atoms),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    size_t bytes = 0;
    for (const auto &t : set.terse) bytes += t.size();
    state.counters["terse bytes/record"] = double(bytes) / double(set.terse.size());
}

void encode(benchmark::State &state, const Set &set) {
    for (auto _ : state)
        for (zkit_ens *e : set.ens) {
            size_t n = 0;
            CompactEns *r = ZBencodeMiniEns(e, 1, nullptr, nullptr, &n);
            benchmark::DoNotOptimize(r);
            ZBfree(r);
        }
    report(state, set);
}

void expand(benchmark::State &state, const Set &set) {
    std::vector<unsigned char> buf(1 << 20);
    for (auto _ : state)
        for (const auto &t : set.terse) {
            size_t n = buf.size();
            benchmark::DoNotOptimize(
                ZBexpandCompressedMiniEns(t.data(), t.size(), nullptr, buf.data(), &n));
        }
    report(state, set);
}

void decode(benchmark::State &state, const Set &set) {
    for (auto _ : state)
        for (const auto &f : set.full) {
            zkit_ens *e =
                ZBdecodeCompactEns(nullptr, reinterpret_cast<const CompactEns *>(f.data()), 0, nullptr);
            benchmark::DoNotOptimize(e);
            ZBdestroyEns(e, nullptr);
        }
    report(state, set);
}

const Set &druglike() {
    static const Set set(druglike_smiles());
    return set;
}

// A fluorocarbon chain: three atoms per carbon, and no hydrogens (a
// record holds at most 8,191 standard hydrogens).
const Set &chain(int atoms) {
    static std::vector<std::pair<int, Set *>> made;
    for (auto &m : made)
        if (m.first == atoms) return *m.second;
    std::string s = "F";
    for (int c = 0; 3 * c + 5 <= atoms; c++) s += "C(F)(F)";
    s += "F";
    made.push_back({atoms, new Set({s})});
    return *made.back().second;
}

void BM_EncodeTerseDruglike(benchmark::State &state) { encode(state, druglike()); }
void BM_ExpandDruglike(benchmark::State &state) { expand(state, druglike()); }
void BM_DecodeDruglike(benchmark::State &state) { decode(state, druglike()); }
void BM_EncodeTerseChain(benchmark::State &state) { encode(state, chain(int(state.range(0)))); }
void BM_ExpandChain(benchmark::State &state) { expand(state, chain(int(state.range(0)))); }
void BM_DecodeChain(benchmark::State &state) { decode(state, chain(int(state.range(0)))); }

BENCHMARK(BM_EncodeTerseDruglike);
BENCHMARK(BM_ExpandDruglike);
BENCHMARK(BM_DecodeDruglike);
BENCHMARK(BM_EncodeTerseChain)->Arg(10)->Arg(100)->Arg(1000)->Arg(16000);
BENCHMARK(BM_ExpandChain)->Arg(10)->Arg(100)->Arg(1000)->Arg(16000);
BENCHMARK(BM_DecodeChain)->Arg(10)->Arg(100)->Arg(1000)->Arg(16000);

}  // namespace
