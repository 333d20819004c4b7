// Raw line reading of files of 1 to 100 MB made of 80-byte lines: bytes
// and lines per second should stay about the same over the range, so the
// cost is linear in the file size.  ZBgetRawFileLine reads through a file
// record (stdio source), ZBgetFPLine from a plain stream.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zorbek.h"

namespace {

// A file of `mb` megabytes of 80-byte lines (79 characters and LF), made
// once per size.
std::string fixture(int mb) {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/zbbenchfreadXXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
    }
    const std::string path = dir + "/lines" + std::to_string(mb);
    if (access(path.c_str(), R_OK) == 0) return path;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::string line(79, 'c');
    line += '\n';
    const long lines = (static_cast<long>(mb) << 20) / 80;
    for (long i = 0; i < lines; i++) std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    return path;
}

void report(benchmark::State &state, int64_t bytes, int64_t lines) {
    state.SetBytesProcessed(bytes);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines),
                                                   benchmark::Counter::kIsRate);
}

void BM_GetRawFileLine(benchmark::State &state) {
    const std::string path = fixture(static_cast<int>(state.range(0)));
    int64_t bytes = 0, lines = 0;
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
        fi->fp = std::fopen(path.c_str(), "rb");
        int len = 0;
        while (char *l = ZBgetRawFileLine(fi, &len, 0)) {
            benchmark::DoNotOptimize(l);
            bytes += len;
            lines++;
        }
        std::fclose(fi->fp);
        fi->fp = nullptr;
        ZBdestroyFileInfo(fi);
    }
    report(state, bytes, lines);
}

void BM_GetFPLine(benchmark::State &state) {
    const std::string path = fixture(static_cast<int>(state.range(0)));
    int64_t bytes = 0, lines = 0;
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    for (auto _ : state) {
        FILE *fp = std::fopen(path.c_str(), "rb");
        while (char *l = ZBgetFPLine(fp, 0, &fb)) {
            benchmark::DoNotOptimize(l);
            bytes += fb.ptr - fb.buf;
            lines++;
        }
        std::fclose(fp);
    }
    ZBfreeFileBuffer(&fb);
    report(state, bytes, lines);
}

BENCHMARK(BM_GetRawFileLine)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFPLine)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
