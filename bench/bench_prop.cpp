// Molecule numbering with atom counts, and hydrogens needed, on one chain
// and on many small molecules: time per atom should stay flat with size.
#include <benchmark/benchmark.h>

#include "bench/bench_graphs.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

using zbbench::Shape;
constexpr int kM_NATOMS = 21, kA_HYDROGENS_NEEDED = 65;

void BM_MolNumbersAndAtomCountChain(benchmark::State &s) { zbbench::time_property(s, kM_NATOMS, Shape::kChain); }
void BM_MolNumbersAndAtomCountPieces(benchmark::State &s) { zbbench::time_property(s, kM_NATOMS, Shape::kPieces); }
void BM_HydrogensNeededChain(benchmark::State &s) { zbbench::time_property(s, kA_HYDROGENS_NEEDED, Shape::kChain); }
void BM_HydrogensNeededPieces(benchmark::State &s) { zbbench::time_property(s, kA_HYDROGENS_NEEDED, Shape::kPieces); }

BENCHMARK(BM_MolNumbersAndAtomCountChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MolNumbersAndAtomCountPieces)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HydrogensNeededChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HydrogensNeededPieces)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
