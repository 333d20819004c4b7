// Splitting a multipart mail body into its part files when the message is
// opened: the cost per body byte should stay the same whether the body is
// a few large parts or many small ones, and grow linearly with its size.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_setup.h"

namespace {

const bool kStarted = zbbench::started;

// Fixtures live in a directory of this user alone and are kept between runs.
const std::string &dir() {
    static const std::string d = zbbench::fixture_dir("mail");
    return d;
}

// A message of `parts` parts of `lines` SMILES records each.
std::string fixture(long parts, long lines, int64_t *bytes) {
    const std::string path = dir() + "/m" + std::to_string(parts) + "x" + std::to_string(lines) + ".txt";
    return zbbench::kept_file(path, [&] {
        std::string m = "From: bench@example.org\nContent-Type: multipart/mixed; boundary=\"=b\"\n\n";
        for (long p = 0; p < parts; p++) {
            m += "--=b\nContent-Type: chemical/x-daylight-smiles\n\n";
            for (long i = 0; i < lines; i++) m += "CCO r" + std::to_string(i) + "\n";
        }
        m += "--=b--\n";
        return m;
    }, bytes);
}

void BM_SplitMultipart(benchmark::State &state) {
    const long parts = state.range(0), lines = state.range(1);
    int64_t bytes = 0;
    const std::string path = fixture(parts, lines, &bytes);
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
        if (!fi || !fi->fileset) {
            state.SkipWithError("no file set");
            break;
        }
        ZBcloseFile(fi, 0);
    }
    state.SetItemsProcessed(state.iterations() * parts * lines);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SplitMultipart)
    ->Args({2, 1000})
    ->Args({2, 10000})
    ->Args({2, 100000})
    ->Args({200, 1000})
    ->Unit(benchmark::kMillisecond);
// Single runs for counting instructions (one record a part: the baseline;
// parts without records make no part files, and the message no file).
BENCHMARK(BM_SplitMultipart)->Args({2, 1})->Args({2, 100000})->Iterations(1);

}  // namespace
