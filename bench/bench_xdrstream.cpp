// Memory XDR streams of 1 to 100 MB: bytes per second encoding (the buffer
// growing as it fills) and decoding should stay about the same over the
// range, so the cost is linear in the size.
#include <benchmark/benchmark.h>

#include <vector>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include "zorbek.h"

namespace {

constexpr u_int kChunk = 4096;

// One record: a 32-bit count, then a chunk of opaque bytes.
void encode(FileBuffer *fb, size_t bytes, const std::vector<char> &chunk) {
    XDR x;
    xdrbuf_create(&x, fb, XDR_ENCODE);
    for (size_t done = 0; done < bytes; done += kChunk + 4) {
        int n = static_cast<int>(done);
        xdr_int(&x, &n);
        xdr_opaque(&x, const_cast<char *>(chunk.data()), kChunk);
    }
}

void BM_XdrMemoryEncode(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    std::vector<char> chunk(kChunk, 'z');
    for (auto _ : state) {
        FileBuffer fb;
        encode(&fb, bytes, chunk);
        benchmark::DoNotOptimize(fb.buf);
        ZBfreeFileBuffer(&fb);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_XdrMemoryDecode(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    std::vector<char> chunk(kChunk, 'z'), back(kChunk);
    FileBuffer fb;
    encode(&fb, bytes, chunk);
    char *end = fb.ptr;
    for (auto _ : state) {
        fb.ptr = end;
        XDR x;
        xdrbuf_create(&x, &fb, XDR_DECODE);
        int n = 0;
        while (xdr_int(&x, &n) && xdr_opaque(&x, back.data(), kChunk)) benchmark::DoNotOptimize(n);
        end = fb.buf + xdr_getpos(&x);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    ZBfreeFileBuffer(&fb);
}

}  // namespace

BENCHMARK(BM_XdrMemoryEncode)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XdrMemoryDecode)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
