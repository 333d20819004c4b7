// CIP and hash stereo descriptors of L-polyalanine chains of 10 to 1,000
// residues (one centre per residue): A_CIP_STEREO (with B_CIP_STEREO) and
// A_HASH_STEREO (with B_HASH_STEREO) recomputed every iteration, the
// possible stereocentres and label descriptors staying valid.  The time per
// centre stays flat with the chain length.
#include <benchmark/benchmark.h>

#include <string>

#include "zorbek.h"

namespace {

zkit_ens *decode(const std::string &smi) {
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return ZBdecodeEnsFromString(nullptr, smi.c_str(), static_cast<ssize_t>(smi.size()), 0x400, nullptr,
                                 nullptr, nullptr);
}
zkit_ens *polyalanine(int residues) {
    std::string smi;
    for (int i = 0; i < residues; i++) smi += "N[C@@H](C)C(=O)";
    return decode(smi + "O");
}
// A chain of trans-1,4-cyclohexylene units: two ring cis/trans centres a
// ring, told apart only through the ring substituent pattern of the ring
// bonds between them.
zkit_ens *cyclohexylenes(int units) {
    std::string smi = "C";
    for (int i = 0; i < units; i++) smi += "[C@H]1CC[C@@H](CC1)";
    return decode(smi + "C");
}

// One recomputation (a function of its own, so that callgrind can count it
// alone: --toggle-collect='*recompute*').
__attribute__((noinline)) int recompute(zkit_majorobj *major, const char *prop) {
    return ZBneed(ZBPROP(prop), major, NEED_FORCE, nullptr, nullptr);
}

void run(benchmark::State &state, const char *prop, zkit_ens *(*make)(int) = polyalanine) {
    const int residues = static_cast<int>(state.range(0));
    zkit_ens *ens = make(residues);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    int ok = ens && ZBneed(ZBPROP(prop), major, 0, nullptr, &pac);
    long decided = 0;
    for (zkit_chemobj *o = ok ? ens->a.first : nullptr; o; o = o->next) decided += o->pval[pac.slot].l != 0;
    if (make != polyalanine) {
        // (the ring centres are tied: the ring bonds carry the decisions)
        PropAccess bonds;
        ZBinitPac(&bonds, nullptr);
        ok = ok && ZBneed(ZBPROP("B_HASH_STEREO"), major, 0, nullptr, &bonds);
        decided = 0;
        for (zkit_chemobj *o = ok ? ens->b.first : nullptr; o; o = o->next) decided += o->pval[bonds.slot].l != 0;
    }
    for (auto _ : state) ok &= recompute(major, prop);
    if (!ok || (make == polyalanine ? decided != residues : decided == 0)) state.SkipWithError("descriptors not computed");
    state.counters["centres"] = static_cast<double>(decided);
    state.counters["per_centre"] =
        benchmark::Counter(static_cast<double>(residues), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
    ZBdestroyEns(ens, nullptr);
}

void BM_CipPolyalanine(benchmark::State &state) { run(state, "A_CIP_STEREO"); }
void BM_HashStereoPolyalanine(benchmark::State &state) { run(state, "A_HASH_STEREO"); }
void BM_HashStereoCyclohexylenes(benchmark::State &state) { run(state, "A_HASH_STEREO", cyclohexylenes); }

}  // namespace

BENCHMARK(BM_CipPolyalanine)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashStereoPolyalanine)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashStereoCyclohexylenes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
