// The binary connectivity and property sections of alkane chains of 100 to
// 100,000 carbons (with their hydrogens) carrying ten atom properties,
// written to and read from memory streams.  Time per atom should stay about
// constant over the chain lengths.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include "zkit_filefmt.h"
#include "zorbek.h"

namespace {

// chain requests each of these before any timing starts, so computing them is not part of the
// measured encoding.
const char *const kProps[] = {"A_ELEMENT", "A_FORMAL_CHARGE", "A_WEIGHT",  "A_LABEL",
                              "A_SYMBOL",  "A_RADICAL",       "A_ISOTOPE", "A_HYDROGENS",
                              "A_ISAROMATIC", "A_RING_COUNT"};

// A SMILES string of n letters C is an unbranched alkane. The caller owns the ensemble and has to
// destroy it.
zkit_ens *chain(int64_t n) {
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    std::string smiles(static_cast<size_t>(n), 'C');
    zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
    for (const char *p : kProps) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBneed(ZBPROP(p), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, &pac);
    }
    return e;
}

// Writes connectivity first, then the two property sections, stopping at the first failure. The
// stream is sequential, so BM_BinDecode has to read in this same order.
bool write(XDR *x, zkit_ens *e) {
    return ZBwriteBinConnectivity(x, e) && ZBwriteBinProperties(x, e, 1, 1, nullptr) &&
           ZBwriteBinProperties(x, e, 2, 1, nullptr);
}

void BM_BinEncode(benchmark::State &state) {
    zkit_ens *e = chain(state.range(0));
    // A memory stream cannot grow, so the buffer is sized beforehand: 256 bytes per atom plus
    // 4,096 for what does not depend on size.
    std::vector<char> buf(static_cast<size_t>(e->a.n) * 256 + 4096);
    u_int used = 0;
    for (auto _ : state) {
        // A new stream in each iteration starts again at the beginning of the buffer.
        XDR x = {};
        xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
        benchmark::DoNotOptimize(write(&x, e));
        used = xdr_getpos(&x);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * e->a.n);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * used);
    ZBdestroyEns(e, nullptr);
}

void BM_BinDecode(benchmark::State &state) {
    zkit_ens *e = chain(state.range(0));
    std::vector<char> buf(static_cast<size_t>(e->a.n) * 256 + 4096);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    write(&x, e);
    // Limits the decoding streams to the bytes really written, not the whole buffer.
    const u_int used = xdr_getpos(&x);
    // Saved now because the ensemble is destroyed before the item count is reported.
    const int64_t atoms = e->a.n;
    ZBdestroyEns(e, nullptr);
    for (auto _ : state) {
        // Each pass reads into an empty ensemble; creating it is timed, while destroying it below
        // is not.
        zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
        XDR d = {};
        xdrmem_create(&d, buf.data(), used, XDR_DECODE);
        benchmark::DoNotOptimize(ZBreadBinConnectivity(&d, r, nullptr) &&
                                 ZBreadBinProps(&d, reinterpret_cast<zkit_majorobj *>(r), 0, 19,
                                                nullptr, nullptr, nullptr) == 1);
        state.PauseTiming();
        ZBdestroyEns(r, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * atoms);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * used);
}

BENCHMARK(BM_BinEncode)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BinDecode)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);

}  // namespace

