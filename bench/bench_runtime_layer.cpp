// What the memory and string layer costs next to its plain libc and heap
// counterparts: the toolkit's string hash, lazy comparison and pool
// allocation.
#include <benchmark/benchmark.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zorbek.h"

namespace {

// Times toolkit routines and their standard counterparts on the same input, so that their results
// can be compared directly. The string benchmarks step through this shared list, built once on
// first use, with one call per iteration. The allocation benchmarks handle kRecords blocks per
// iteration, sized by record_size, and report their rate per block.
const std::vector<std::string> &names() {
    static const std::vector<std::string> v = {
        "E_SMILES", "A_ELEMENT", "M_NATOMS", "B_ORDER", "A_HYDROGENS_NEEDED",
        "A_FORMAL_CHARGE", "E_IDENT", "M_WEIGHT", "a hydrogens needed", "m natoms"};
    return v;
}

void BM_strhash(benchmark::State &state) {
    const auto &v = names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strhash(v[i].c_str(), 1, -1));
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_strhash);

void BM_std_hash(benchmark::State &state) {
    const auto &v = names();
    std::hash<std::string_view> h;
    size_t i = 0;
    for (auto _ : state) {
        // The view takes its length from the std::string, so no scan for the terminator is timed
        // here.
        benchmark::DoNotOptimize(h(std::string_view(v[i])));
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_std_hash);

void BM_strlazycmp(benchmark::State &state) {
    const auto &v = names();
    size_t i = 0;
    for (auto _ : state) {
        // Each name meets the one 8 places on, modulo 10: entry 0 with entry 8, entry 9 with entry
        // 7. No pair is equal, and only "m natoms" and "M_WEIGHT" share a first letter, ignoring
        // case. The other comparison benchmarks must keep this pairing to stay comparable.
        benchmark::DoNotOptimize(strlazycmp(v[i].c_str(), v[(i + 8) % v.size()].c_str()));
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_strlazycmp);

void BM_strcasecmp(benchmark::State &state) {
    const auto &v = names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strcasecmp(v[i].c_str(), v[(i + 8) % v.size()].c_str()));
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_strcasecmp);

void BM_strcmp(benchmark::State &state) {
    const auto &v = names();
    size_t i = 0;
    for (auto _ : state) {
        // Case counts here, so even "m natoms" and "M_WEIGHT" differ at the first byte.
        benchmark::DoNotOptimize(std::strcmp(v[i].c_str(), v[(i + 8) % v.size()].c_str()));
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_strcmp);

// The pattern of a structure's records: many small allocations, then all
// released at once (a pool reset; the heap frees them one by one).
constexpr int kRecords = 256;

// Cycles through 24, 40, 56, 72 and 88 bytes; 256 records come to 14304 bytes.
size_t record_size(int i) { return 24 + (i % 5) * 16; }

void BM_pool_alloc_reset(benchmark::State &state) {
    ContextP ctx = ZBcreateContext(1 << 20, 0);
    for (auto _ : state) {
        for (int i = 0; i < kRecords; i++) benchmark::DoNotOptimize(ZBcontextMalloc(record_size(i), ctx));
        // The reset ends the life of all blocks of the round, which is why no pointers are kept.
        // The context itself is reused for the next round.
        ZBresetContext(ctx);
    }
    ZBfreeContext(ctx);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_pool_alloc_reset);

void BM_heap_alloc_free(benchmark::State &state) {
    void *blocks[kRecords];
    for (auto _ : state) {
        for (int i = 0; i < kRecords; i++) {
            blocks[i] = std::malloc(record_size(i));
            // Keeps the compiler from removing a malloc and free pair whose memory is never used.
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (int i = 0; i < kRecords; i++) std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_heap_alloc_free);

void BM_ZBmalloc_free(benchmark::State &state) {
    void *blocks[kRecords];
    for (auto _ : state) {
        for (int i = 0; i < kRecords; i++) {
            blocks[i] = ZBmalloc(record_size(i));
            benchmark::DoNotOptimize(blocks[i]);
        }
        // Blocks from ZBmalloc go back through ZBfree, in the order they were allocated, as in the
        // plain heap benchmark.
        for (int i = 0; i < kRecords; i++) ZBfree(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ZBmalloc_free);

}  // namespace
