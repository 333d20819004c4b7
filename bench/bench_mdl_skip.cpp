// Passing over SD records without reading them, and counting them: the
// 500-record drug-like set of the peer data repeated to 1, 10 and 100 MB
// in a file.  Bytes per second should stay the same over the sizes (the
// cost linear in the file size).  Without the peer data the benchmark
// reports an error and measures nothing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "zorbek.h"

namespace {

const char *kSet = "/rdkit/Code/GraphMol/FileParsers/test_data/zinc.leads.500.q.sdf";

std::string fixture(int mb) {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/zbbenchmdlskipXXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
    }
    const std::string path = dir + "/set" + std::to_string(mb) + ".sdf";
    if (access(path.c_str(), R_OK) == 0) return path;
    std::ifstream in(std::string(ZB_PEER_DATA) + kSet, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return "";
    std::ofstream out(path, std::ios::binary);
    const size_t want = static_cast<size_t>(mb) << 20;
    for (size_t n = 0; n < want; n += text.size()) out << text;
    return path;
}

void BM_SdSkipLines(benchmark::State &state) {
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)started;
    const std::string path = fixture(static_cast<int>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("peer data absent: ../shared/peer-data beside the checkout");
        return;
    }
    int64_t records = 0, bytes = 0;
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
        if (!fi) {
            state.SkipWithError("cannot open the fixture");
            return;
        }
        while (ZBskipMolfile(fi, nullptr, 0, nullptr)) records++;
        bytes += static_cast<int64_t>(fi->startlength);
        ZBcloseFile(fi, 1);
    }
    state.SetBytesProcessed(bytes);
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SdSkipLines)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
