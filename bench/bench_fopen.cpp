// Opened files read line by line with ZBgetFileLine, mapped and through
// the stream, over files of 1 to 200 MB made of 80-byte lines: bytes and
// lines per second should stay about the same over the range (the cost is
// linear in the file size).  Opening a gzip file through the decompressor
// child and through zlib, with format detection and the first line.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zorbek.h"

namespace {

int check_bench(zkit_fileinfo *fi) {
    int len = 0;
    const char *l = ZBgetFileCheckLine(&len, fi);
    return l && !std::strncmp(l, "BENCH", 5);
}

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    FileExtension row;
    ZBinitFileExtension(&row);
    row.author.itemname = const_cast<char *>("BENCHLINES");
    row.name = const_cast<char *>("BENCHLINES");
    row.hooks[FILEHOOK_CHECK] = reinterpret_cast<FileHookFunc>(check_bench);
    ZBloadInlineFileXModule(&row, nullptr);
}

// The fixture directory is the same for every run of the program, so that
// instruction counts of a second run do not include making the files.
const std::string &fixture_dir() {
    static std::string dir;
    if (dir.empty()) {
        dir = "/tmp/zbbenchfopen-" + std::to_string(getuid());
        std::string cmd = "mkdir -p '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) dir = "/tmp";
    }
    return dir;
}

// `mb` megabytes of 80-byte lines after a first line "BENCH".
std::string fixture(int mb) {
    const std::string path = fixture_dir() + "/lines" + std::to_string(mb);
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string tmp = path + ".part";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    std::string line(79, 'c');
    line += '\n';
    std::fputs("BENCH\n", f);
    const long lines = (static_cast<long>(mb) << 20) / 80;
    for (long i = 0; i < lines; i++) std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
    return path;
}

std::string gz_fixture() {
    const std::string path = fixture_dir() + "/small.gz";
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string plain = fixture_dir() + "/small.txt";
    FILE *f = std::fopen(plain.c_str(), "wb");
    std::fputs("BENCH\n", f);
    for (int i = 0; i < 1000; i++) std::fputs("CCO ethanol\n", f);
    std::fclose(f);
    const std::string cmd = "gzip -c '" + plain + "' > '" + path + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return path;
}

void report(benchmark::State &state, int64_t bytes, int64_t lines) {
    state.SetBytesProcessed(bytes);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines),
                                                   benchmark::Counter::kIsRate);
}

void read_all(benchmark::State &state, bool mapped) {
    setup();
    const std::string path = fixture(static_cast<int>(state.range(0)));
    globcontrol.maxmmapsize = mapped ? (INT64_C(1) << 30) : 0;
    int64_t bytes = 0, lines = 0;
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
        if (!fi || (fi->mapaddr != nullptr) != mapped) {
            state.SkipWithError("open failed");
            break;
        }
        int len = 0;
        while (char *l = ZBgetFileLine(&len, fi)) {
            benchmark::DoNotOptimize(l);
            bytes += len;
            lines++;
        }
        ZBcloseFile(fi, 1);
    }
    globcontrol.maxmmapsize = 20000000;
    report(state, bytes, lines);
}

void BM_FileLineMapped(benchmark::State &state) { read_all(state, true); }
void BM_FileLineStream(benchmark::State &state) { read_all(state, false); }

void open_gzip(benchmark::State &state, int options) {
    setup();
    const std::string path = gz_fixture();
    if (path.empty()) {
        state.SkipWithError("no gzip");
        return;
    }
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, options, nullptr);
        if (!fi) {
            state.SkipWithError("open failed");
            break;
        }
        int len = 0;
        benchmark::DoNotOptimize(ZBgetFileLine(&len, fi));
        ZBcloseFile(fi, 1);
    }
}

void BM_OpenGzipChild(benchmark::State &state) { open_gzip(state, 0); }
void BM_OpenGzipZlib(benchmark::State &state) { open_gzip(state, 0x100); }

}  // namespace

BENCHMARK(BM_FileLineMapped)->Arg(1)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLineStream)->Arg(1)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGzipChild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGzipZlib)->Unit(benchmark::kMicrosecond);
