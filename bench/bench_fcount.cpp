// Counting the records of SMILES files of 1,000 to 1,000,000 records by
// skipping (the cost per record should stay the same over the range) and
// once the statistics thread has filled the register (the count then
// costs the same whatever the size); reading records from a text in
// memory; writing a file with in-memory edits anew (linear in records).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_setup.h"

namespace {

const bool kStarted = zbbench::started;

// Fixtures are kept between runs (so that counting instructions does not
// count making them) in a directory of this user alone.
const std::string &dir() {
    static const std::string d = zbbench::fixture_dir("fcount");
    return d;
}

std::string text_of(long n) {
    std::string s;
    for (long i = 0; i < n; i++) s += "CCO r" + std::to_string(i) + "\n";
    return s;
}

std::string fixture(long n, int64_t *bytes) {
    return zbbench::kept_file(dir() + "/c" + std::to_string(n) + ".smi", [n] { return text_of(n); }, bytes);
}

void BM_CountBySkipping(benchmark::State &state) {
    const long n = state.range(0);
    int64_t bytes = 0;
    const std::string path = fixture(n, &bytes);
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
        benchmark::DoNotOptimize(ZBcountFileRecords(fi, -1, nullptr));
        ZBcloseFile(fi, 0);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CountBySkipping)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// Single runs for counting instructions (0 records: the baseline).
BENCHMARK(BM_CountBySkipping)->Arg(0)->Arg(10000)->Arg(100000)->Iterations(1);

void BM_CountAfterStatisticsThread(benchmark::State &state) {
    const long n = state.range(0);
    int64_t bytes = 0;
    const std::string path = fixture(n, &bytes);
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0x200, nullptr);
    ZBwaitFileStatisticsThread(fi);
    for (auto _ : state) benchmark::DoNotOptimize(ZBcountFileRecords(fi, -1, nullptr));
    ZBcloseFile(fi, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountAfterStatisticsThread)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_ReadMemoryString(benchmark::State &state) {
    const long n = state.range(0);
    const std::string text = text_of(n);
    zkit_ens *ens = nullptr;
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenMemoryString(text.data(), text.size(), 0, "r", FILE_SMILES, nullptr);
        while (ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) {
        }
        ZBcloseFile(fi, 0);
    }
    if (ens) ZBdestroyEns(ens, nullptr);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadMemoryString)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMemoryString)->Arg(0)->Arg(1000)->Iterations(1);

void BM_VirtualFileRewrite(benchmark::State &state) {
    const long n = state.range(0);
    int64_t bytes = 0;
    const std::string src = fixture(n, &bytes);
    const std::string path = dir() + "/rewrite.smi";
    zkit_ens *extra = ZBdecodeSmilesString(nullptr, "CCN", 0, nullptr, nullptr, nullptr);
    void *objs[] = {extra};
    for (auto _ : state) {
        state.PauseTiming();
        {
            FILE *in = std::fopen(src.c_str(), "rb"), *out = std::fopen(path.c_str(), "wb");
            ZBcopyFile(in, out, 0, nullptr);
            std::fclose(in);
            std::fclose(out);
        }
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
        ZBvirtualFileRecordAppend(fi, 1, objs, nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZBvirtualFileRewrite(fi, "", nullptr));
        ZBcloseFile(fi, 0);
    }
    ZBdestroyEns(extra, nullptr);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_VirtualFileRewrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirtualFileRewrite)->Arg(0)->Arg(10000)->Iterations(1);

}  // namespace
