// Native binary and text files: writing and reading 1 to 10,000 drug-size
// records through the file layer, and reaction blobs made and decoded.
// Records per second and MB/s; time per record should stay about constant
// over the record counts.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "zorbek.h"

namespace {

// Imatinib with its hydrogens: a drug-size record.
constexpr const char *kDrug = "Cc1ccc(NC(=O)c2ccc(CN3CCN(C)CC3)cc2)cc1Nc1nccc(-c2cccnc2)n1";

// Starts the library on the first use only, then decodes a fresh ensemble on each call. The caller
// has to destroy the result or link it into an object that is destroyed later.
zkit_ens *drug() {
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return ZBdecodeSmilesString(nullptr, kDrug, 0, nullptr, nullptr, nullptr);
}

// The process id keeps benchmark processes running at the same time from writing to each other's
// files. The suffix is all that tells the formats apart here, since the open calls name none.
std::string scratch(const char *suffix) {
    return std::string("/tmp/zb_bench_") + std::to_string(getpid()) + suffix;
}

// A file that cannot be examined counts as 0 bytes, which shows up as a zero byte rate instead of
// stopping the run.
int64_t file_size(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Opening and closing are part of the measured work, so with one record they weigh far more per
// record than with 10,000.
void write_n(const std::string &p, zkit_ens *e, int64_t n) {
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "w", nullptr, 0, nullptr);
    for (int64_t i = 0; i < n; i++) benchmark::DoNotOptimize(ZBwriteRecord(fi, e, nullptr));
    ZBcloseFile(fi, 1);
}

int64_t read_all(const std::string &p) {
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    fi->readhint.rflags |= 1ull << 33;
    // One handle is passed to each read and destroyed once after the loop, not after every record.
    zkit_ens *e = nullptr;
    int64_t n = 0;
    while (ZBnextRecord(fi, nullptr, nullptr, nullptr, &e)) n++;
    if (e) ZBdestroyEns(e, nullptr);
    ZBcloseFile(fi, 0);
    return n;
}

void BM_FileWrite(benchmark::State &state, const char *suffix) {
    zkit_ens *e = drug();
    const std::string p = scratch(suffix);
    // Each iteration writes the same path again, so the file left at the end is the output of one
    // iteration.
    for (auto _ : state) write_n(p, e, state.range(0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    // The size has to be taken before the file is removed; it is that of one iteration and is
    // therefore multiplied.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file_size(p));
    unlink(p.c_str());
    ZBdestroyEns(e, nullptr);
}

void BM_FileRead(benchmark::State &state, const char *suffix) {
    zkit_ens *e = drug();
    const std::string p = scratch(suffix);
    // The input is written once, before timing starts.
    write_n(p, e, state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(read_all(p));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file_size(p));
    unlink(p.c_str());
    ZBdestroyEns(e, nullptr);
}

void BM_ZbinWrite(benchmark::State &state) { BM_FileWrite(state, ".zbin"); }
void BM_ZbinRead(benchmark::State &state) { BM_FileRead(state, ".zbin"); }
void BM_ZasciiWrite(benchmark::State &state) { BM_FileWrite(state, ".zas"); }
void BM_ZasciiRead(benchmark::State &state) { BM_FileRead(state, ".zas"); }

void BM_ReactionBlob(benchmark::State &state) {
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    // Two separately decoded ensembles are linked into the reaction, and only the reaction is
    // destroyed at the end.
    for (int i = 0; i < 2; i++) ZBlinkEnsToReaction(drug(), &rx->x, nullptr, nullptr);
    size_t n = 0;
    for (auto _ : state) {
        // Every pass overwrites n with the blob size. The total below multiplies the last size by
        // the iterations, which holds because the same reaction is encoded each time.
        char *blob = ZBcreateReactionBlob(rx, &n, nullptr, nullptr, 0, 6, nullptr, 1, nullptr);
        zkit_reaction *back = ZBdecodeReactionBlob(nullptr, blob, 0, 6, 0, nullptr);
        benchmark::DoNotOptimize(back);
        ZBdestroyReaction(back, nullptr);
        ZBfree(blob);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
    ZBdestroyReaction(rx, nullptr);
}

}  // namespace

BENCHMARK(BM_ZbinWrite)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZbinRead)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
// The text formats stop at 1,000 records while the binary ones go to 10,000, so compare the two at
// 1 and 100 records.
BENCHMARK(BM_ZasciiWrite)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZasciiRead)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReactionBlob)->Unit(benchmark::kMicrosecond);
