// Value comparison: fingerprint similarity, case-blind text comparison by
// text length, and a cached regular expression over many short texts.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

constexpr uint32_t kIgnorecase = 0x1, kRegexp = 0x200, kTanimoto = 0x10000;

// 10,000 fingerprints of 1,024 bits, about 15 % of the bits set.
struct Fingerprints {
    std::vector<std::vector<uint32_t>> words;
    // The values own nothing: each points into the vector of the same index in words, which must
    // not be resized afterwards.
    std::vector<PropValue> values;
    Fingerprints() : words(10000), values(10000, pv_null) {
        // The fixed seed gives the same fingerprints in every run, so timings can be compared.
        std::mt19937 rng(5);
        for (size_t i = 0; i < words.size(); i++) {
            words[i].assign(ZB_BITVEC_WORDS(1024), 0);
            uint32_t count = 0;
            // Bits are numbered from the top of each word: bit 33 is mask 0x40000000 in word 1.
            for (int b = 0; b < 1024; b++)
                if (rng() % 100 < 15) words[i][b / 32] |= 0x80000000u >> (b % 32), count++;
            // The 1,024 bits fill words 0 to 31, and the number of set bits follows in word 32, so
            // the vector needs at least 33 words.
            words[i][32] = count;
            values[i].bv = BitVec{1024, words[i].data()};
        }
    }
};

void BM_TanimotoFingerprints(benchmark::State &state) {
    static Fingerprints fp;
    // This copies the pointer, not the bits, so the first comparison in each pass is of a
    // fingerprint with itself.
    PropValue query = fp.values[0];
    for (auto _ : state)
        for (PropValue &v : fp.values)
            benchmark::DoNotOptimize(ZBcomparePropValues(&query, &v, P_BITVEC, kTanimoto, 0, 0, 0, nullptr));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fp.values.size()));
}
BENCHMARK(BM_TanimotoFingerprints)->Unit(benchmark::kMillisecond);

void BM_StringIgnorecase(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    // The texts differ in case alone, so no early mismatch can end the comparison and the whole
    // length is measured.
    std::string a(n, 'x'), b(n, 'X');
    PropValue x = pv_null, y = pv_null;
    x.S.s = a.data();
    x.S.len = static_cast<uint32_t>(n);
    y.S.s = b.data();
    y.S.len = static_cast<uint32_t>(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZBcomparePropValues(&x, &y, P_STRING, kIgnorecase | 0x20, 0, 0, 0, nullptr));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_StringIgnorecase)->RangeMultiplier(10)->Range(10, 1000000);

void BM_CachedRegexp(benchmark::State &state) {
    std::vector<std::string> texts(100000);
    // For i = 200 this gives CAS-583800-0. Every text fits the pattern below, so each comparison
    // is a successful match.
    for (size_t i = 0; i < texts.size(); i++) texts[i] = "CAS-" + std::to_string(i * 7919 % 1000000) + "-" + std::to_string(i % 10);
    PropValue pat = pv_null;
    // The pattern stays the same for the whole run. The cast only fits the literal to the field's
    // type; the text must not be written to.
    pat.S.s = const_cast<char *>("^CAS-[0-9]+-[0-9]$");
    for (auto _ : state)
        for (std::string &t : texts) {
            PropValue v = pv_null;
            v.S.s = t.data();
            benchmark::DoNotOptimize(ZBcomparePropValues(&v, &pat, P_STRING, kRegexp, 0, 0, 0, nullptr));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_CachedRegexp)->Unit(benchmark::kMillisecond);

}  // namespace
