// XDR codecs of values: integer vectors of 1 to 1,000,000 elements and
// 10,000 small ensembles, encoded into and decoded from memory streams.
// Bytes per second should stay about constant over the vector sizes: the
// codecs are linear in the data.
#include <benchmark/benchmark.h>

#include <vector>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include "zorbek.h"

namespace {

// Measures XDR encoding and decoding separately, for integer vectors and for a small molecule.
// Encoders write over the same memory buffer again and again; decoders read a buffer filled once
// before timing and free each result inside the loop, so allocation and release count towards
// decoding. Only the ensemble benchmarks need the library initialised, and they see to it through
// small_ensemble().
PropValue int_vector(int64_t n) {
    PropValue v = pv_null;
    v.iv.size = static_cast<uint32_t>(n);
    v.iv.elements = static_cast<int32_t *>(ZBmalloc(static_cast<size_t>(n) * 4));
    // The product is formed in 64 bits and then narrowed. From i = 271,182 it no longer fits a
    // signed 32-bit integer, so in the largest vector the values wrap and cover negative numbers
    // too.
    for (int64_t i = 0; i < n; i++) v.iv.elements[i] = static_cast<int32_t>(i * 7919);
    return v;
}

void BM_IntVectorEncode(benchmark::State &state) {
    PropValue v = int_vector(state.range(0));
    // Four bytes per element plus 16 to spare for what the codec adds: 20 bytes for one element,
    // 4,000,016 for a million.
    std::vector<char> buf(static_cast<size_t>(state.range(0)) * 4 + 16);
    for (auto _ : state) {
        XDR x = {};
        xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
        benchmark::DoNotOptimize(xdr_ivec(&x, &v, nullptr));
    }
    // Counts the elements alone, at four bytes each, so encode and decode rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 4);
    ZBfreePropValue(&v, P_INTVEC, nullptr, nullptr);
}

void BM_IntVectorDecode(benchmark::State &state) {
    PropValue v = int_vector(state.range(0));
    std::vector<char> buf(static_cast<size_t>(state.range(0)) * 4 + 16);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    xdr_ivec(&x, &v, nullptr);
    for (auto _ : state) {
        XDR d = {};
        xdrmem_create(&d, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
        // Starts as a null value so that the decoder has no earlier array to reuse; each iteration
        // pays for a new one.
        PropValue out = pv_null;
        benchmark::DoNotOptimize(xdr_ivec(&d, &out, nullptr));
        ZBfreePropValue(&out, P_INTVEC, nullptr, nullptr);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 4);
    ZBfreePropValue(&v, P_INTVEC, nullptr, nullptr);
}

// The sizes are 1, 100, 10,000 and 1,000,000.
BENCHMARK(BM_IntVectorEncode)->RangeMultiplier(100)->Range(1, 1000000);
BENCHMARK(BM_IntVectorDecode)->RangeMultiplier(100)->Range(1, 1000000);

// A small ensemble: ethanol, read from its SMILES text.
zkit_ens *small_ensemble() {
    // Initialises only if nothing has done so yet, since both ensemble benchmarks come through
    // here.
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
}

constexpr int kEnsembles = 10000;

void BM_EnsemblesEncode(benchmark::State &state) {
    zkit_ens *e = small_ensemble();
    // Holds one encoded ensemble, not all 10,000: the stream is created anew at the start of the
    // buffer for each.
    std::vector<char> buf(1 << 16);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEnsembles; i++) {
            XDR x = {};
            xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
            benchmark::DoNotOptimize(xdr_ens(&x, &e));
            // Read after encoding, when the position equals the size of this one record.
            bytes += xdr_getpos(&x);
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEnsembles);
    ZBdestroyEns(e, nullptr);
}

void BM_EnsemblesDecode(benchmark::State &state) {
    zkit_ens *e = small_ensemble();
    std::vector<char> buf(1 << 16);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    xdr_ens(&x, &e);
    // The size of the single record that every decode reads again. It bounds the input stream and,
    // multiplied by the number of decodes, gives the bytes processed.
    const u_int len = xdr_getpos(&x);
    for (auto _ : state) {
        for (int i = 0; i < kEnsembles; i++) {
            XDR d = {};
            xdrmem_create(&d, buf.data(), len, XDR_DECODE);
            // Passed as null so that decoding produces a separate ensemble, which is destroyed
            // before the next.
            zkit_ens *out = nullptr;
            benchmark::DoNotOptimize(xdr_ens(&d, &out));
            ZBdestroyEns(out, nullptr);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEnsembles * len);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEnsembles);
    ZBdestroyEns(e, nullptr);
}

BENCHMARK(BM_EnsemblesEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsemblesDecode)->Unit(benchmark::kMillisecond);

}  // namespace
