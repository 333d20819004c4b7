// Value text input: integer and double vectors of 1 to 1,000,000 elements
// and bit vectors of 1 to 1,000,000 bits; items are elements (bits), so the
// rate should stay flat as the vectors grow.
#include <benchmark/benchmark.h>

#include <string>

#include "zorbek.h"

namespace {

std::string numbers(int64_t n, bool fractions) {
    std::string s;
    s.reserve(static_cast<size_t>(n) * 8);
    for (int64_t i = 0; i < n; i++) {
        if (i) s += ' ';
        s += std::to_string(i * 7919 % 100000);
        if (fractions) s += ".25";
    }
    return s;
}

void read_vector(benchmark::State &state, PropValueType type, const std::string &text) {
    ZBPvStringInputFunc in = pvtab[type].stringinput;
    for (auto _ : state) {
        PropValue v = pv_null;
        if (!in(text.c_str(), nullptr, nullptr, -1, nullptr, nullptr, &v)) state.SkipWithError("read failed");
        ZBfreePropValue(&v, type, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadIntVector(benchmark::State &state) { read_vector(state, P_INTVEC, numbers(state.range(0), false)); }
void BM_ReadDoubleVector(benchmark::State &state) { read_vector(state, P_DOUBLEVEC, numbers(state.range(0), true)); }
void BM_ReadBitVector(benchmark::State &state) {
    std::string bits(static_cast<size_t>(state.range(0)), '0');
    for (size_t i = 0; i < bits.size(); i += 3) bits[i] = '1';
    read_vector(state, P_BITVEC, bits);
}

}  // namespace

BENCHMARK(BM_ReadIntVector)->RangeMultiplier(100)->Range(1, 1000000);
BENCHMARK(BM_ReadDoubleVector)->RangeMultiplier(100)->Range(1, 1000000);
BENCHMARK(BM_ReadBitVector)->RangeMultiplier(100)->Range(1, 1000000);
