// The compressed-byte container: compression and expansion of binary
// record-like buffers from 64 bytes to 1 MB under each method, in raw and
// base64 form; bytes per second, where the time per byte should stay
// about constant as the buffers grow.
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

// Big-endian small integers with some noise, like binary records.
std::vector<unsigned char> sample(size_t n) {
    std::vector<unsigned char> v(n);
    unsigned x = 7;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        v[i] = i % 4 == 3 ? static_cast<unsigned char>(x >> 24 & 31) : 0;
    }
    return v;
}

void BM_Compress(benchmark::State &state) {
    const auto in = sample(static_cast<size_t>(state.range(0)));
    const int method = static_cast<int>(state.range(1));
    const int encoding = static_cast<int>(state.range(2));
    size_t n = 0;
    for (auto _ : state) {
        void *r = ZBcompressBuffer(in.data(), in.size(), encoding, method, -1, 0xFFFFFF, nullptr,
                                   nullptr, &n);
        benchmark::DoNotOptimize(r);
        ZBfree(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.counters["out_bytes"] = static_cast<double>(n);
}

void BM_Unpack(benchmark::State &state) {
    const auto in = sample(static_cast<size_t>(state.range(0)));
    const int method = static_cast<int>(state.range(1));
    const int encoding = static_cast<int>(state.range(2));
    size_t tn = 0;
    char *text = static_cast<char *>(ZBcompressBuffer(in.data(), in.size(), encoding, method, -1,
                                                      0xFFFFFF, nullptr, nullptr, &tn));
    if (!text) {
        state.SkipWithError("compression failed");
        return;
    }
    for (auto _ : state) {
        size_t n = 0;
        void *r = ZBunpackBuffer(text, tn, encoding, method, nullptr, nullptr, &n);
        benchmark::DoNotOptimize(r);
        ZBfree(r);
    }
    ZBfree(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Args(benchmark::internal::Benchmark *b) {
    for (long size : {64L, 4096L, 65536L, 1L << 20})
        for (long method : {0L, 1L, 6L})
            for (long encoding : {0L, 2L}) b->Args({size, method, encoding});
}

}  // namespace

BENCHMARK(BM_Compress)->Apply(Args);
BENCHMARK(BM_Unpack)->Apply(Args);
