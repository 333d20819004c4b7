// Writers of one item at a time into a caller's stream: an XML element of a
// long, a number through the double member, an escaped XML text, to a
// regular (fully buffered) file, and the same elements into a pipe drained
// by another thread.
//
// "bench_item_write --items KIND N" writes N items of one kind (xml, double
// or text) to a regular file and nothing else, for instruction counts:
//   ../shared/tools/instructions.sh 100000 build/bench/bench_item_write --items xml @N@
#include <benchmark/benchmark.h>

#include "bench/bench_setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "zkit_xml.h"
#include "zorbek.h"

namespace {

enum Kind { kXml, kDouble, kText };

int write_item(FILE *fp, Kind kind, long i) {
    switch (kind) {
    case kXml:
        return ZBwriteXMLLongItem(fp, 1, "count", nullptr, i, "\n");
    case kDouble:
        return ZBsimpleDoubleFileOutput(fp, 0, 0, static_cast<double>(i) * 0.25, 3);
    case kText:
        return ZBprintXMLString(fp, "a <b> & c", -1);
    }
    return 0;
}

void items_to_file(benchmark::State &state, Kind kind) {
    FILE *fp = std::tmpfile();
    if (!fp) {
        state.SkipWithError("no temporary file");
        return;
    }
    long i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(write_item(fp, kind, i++));
        if ((i & 0xFFFF) == 0) std::rewind(fp);
    }
    std::fclose(fp);
    state.SetItemsProcessed(state.iterations());
}

void BM_XmlItemToFile(benchmark::State &state) { items_to_file(state, kXml); }
BENCHMARK(BM_XmlItemToFile);
void BM_DoubleItemToFile(benchmark::State &state) { items_to_file(state, kDouble); }
BENCHMARK(BM_DoubleItemToFile);
void BM_TextItemToFile(benchmark::State &state) { items_to_file(state, kText); }
BENCHMARK(BM_TextItemToFile);

// Into a pipe: each element that may reach the descriptor holds SIGPIPE.
void BM_XmlItemToPipe(benchmark::State &state) {
    int p[2];
    if (pipe(p) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    std::thread drain([fd = p[0]] {
        char buf[65536];
        while (read(fd, buf, sizeof buf) > 0) {
        }
    });
    FILE *fp = fdopen(p[1], "w");
    long i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(write_item(fp, kXml, i++));
    std::fclose(fp);
    drain.join();
    close(p[0]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XmlItemToPipe);

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--items") == 0) {
        const Kind kind = std::strcmp(argv[2], "double") == 0 ? kDouble
                          : std::strcmp(argv[2], "text") == 0 ? kText
                                                               : kXml;
        const long n = std::atol(argv[3]);
        FILE *fp = std::tmpfile();
        if (!fp) return 1;
        for (long i = 0; i < n; i++) write_item(fp, kind, i);
        std::fclose(fp);
        return 0;
    }
    return zbbench::run_benchmarks(argc, argv);
}
