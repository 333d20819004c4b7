// Bond numbering, bond classes, the ensemble formula and molecule weights on
// carbon chains and on ladders of fused four-membered rings: time per atom
// should stay flat with size (n log n at most for the sorted numbering).
#include <benchmark/benchmark.h>

#include "bench/bench_graphs.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

using zbbench::Shape;
constexpr int kE_FORMULA = 14, kM_WEIGHT = 16, kB_SEQUENCE_NUMBER = 56, kB_CLASS = 69;

void BM_BondSequenceChain(benchmark::State &s) { zbbench::time_property(s, kB_SEQUENCE_NUMBER, Shape::kChain); }
void BM_BondSequenceLadder(benchmark::State &s) { zbbench::time_property(s, kB_SEQUENCE_NUMBER, Shape::kLadder); }
void BM_BondClassChain(benchmark::State &s) { zbbench::time_property(s, kB_CLASS, Shape::kChain); }
void BM_BondClassLadder(benchmark::State &s) { zbbench::time_property(s, kB_CLASS, Shape::kLadder); }
void BM_FormulaChain(benchmark::State &s) { zbbench::time_property(s, kE_FORMULA, Shape::kChain); }
void BM_FormulaLadder(benchmark::State &s) { zbbench::time_property(s, kE_FORMULA, Shape::kLadder); }
void BM_MolWeightChain(benchmark::State &s) { zbbench::time_property(s, kM_WEIGHT, Shape::kChain); }
void BM_MolWeightLadder(benchmark::State &s) { zbbench::time_property(s, kM_WEIGHT, Shape::kLadder); }

#define ZB_SIZES ->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BondSequenceChain) ZB_SIZES;
BENCHMARK(BM_BondSequenceLadder) ZB_SIZES;
BENCHMARK(BM_BondClassChain) ZB_SIZES;
BENCHMARK(BM_BondClassLadder) ZB_SIZES;
BENCHMARK(BM_FormulaChain) ZB_SIZES;
BENCHMARK(BM_FormulaLadder) ZB_SIZES;
BENCHMARK(BM_MolWeightChain) ZB_SIZES;
BENCHMARK(BM_MolWeightLadder) ZB_SIZES;

}  // namespace
