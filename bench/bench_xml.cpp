// XML output of values: the XML writer over 100,000 integer and double
// values (items are values) and over one integer vector of 1,000,000
// elements (items are elements); bytes are the text written.
//
// bench_xml --count int|double|vector N writes N values (or a vector of N
// elements) once, for instruction counts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorbek.h"

namespace {

constexpr int kValues = 100000;
constexpr uint32_t kElements = 1000000;

FILE *sink() {
    // The stream is opened once, on the first call, and the same pointer is handed out from then
    // on. The null device discards the text, so the timings hold formatting and stdio buffering
    // but no disk writes.
    static FILE *f = std::fopen("/dev/null", "w");
    return f;
}

std::vector<PropValue> values(int type, long n) {
    std::vector<PropValue> v(static_cast<size_t>(n), pv_null);
    for (long i = 0; i < n; i++) {
        // Integers run from -300000 upwards in steps of 7, so for 100,000 values the last is
        // 399993 and both signs and several digit counts occur. The member set here must match the
        // type later passed to the writer.
        if (type == P_INT) v[static_cast<size_t>(i)].l = static_cast<int32_t>(i * 7 - 300000);
        else v[static_cast<size_t>(i)].d = static_cast<double>(i) * 0.37 - 1000.0;
    }
    return v;
}

long write_values(int type, std::vector<PropValue> &v) {
    long bytes = 0;
    // The sum relies on the writer returning the length of the text it wrote.
    for (PropValue &x : v) bytes += ZBprintXMLPropValue(sink(), &x, type, -1, -1, 1, nullptr, 6, "\n", nullptr);
    return bytes;
}

void BM_XmlValues(benchmark::State &state) {
    const int type = static_cast<int>(state.range(0));
    auto v = values(type, kValues);
    long bytes = 0;
    // The byte count already adds up over all iterations, so it is reported as it is, while the
    // item count has to be multiplied by the iterations.
    for (auto _ : state) bytes += write_values(type, v);
    state.SetItemsProcessed(state.iterations() * kValues);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_XmlValues)->Arg(P_INT)->Arg(P_DOUBLE)->Unit(benchmark::kMillisecond);

// Ties an integer vector value to the storage behind it. The value points into the elements, so a
// copied object would still point at the elements of its source; use it in place.
struct Vector {
    std::vector<int32_t> e;
    PropValue v = pv_null;
    explicit Vector(uint32_t n) : e(n) {
        for (uint32_t i = 0; i < n; i++) e[i] = static_cast<int32_t>(i * 37 % 100000);
        v.iv = IntVec{n, e.data()};
    }
};

void BM_XmlIntVector(benchmark::State &state) {
    Vector vec(kElements);
    long bytes = 0;
    for (auto _ : state)
        bytes += ZBprintXMLPropValue(sink(), &vec.v, P_INTVEC, -1, -1, 1, nullptr, 0, "\n", nullptr);
    state.SetItemsProcessed(state.iterations() * kElements);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_XmlIntVector)->Unit(benchmark::kMillisecond);

int count_mode(const char *kind, long n) {
    long bytes = 0;
    // A kind other than "vector" or "int" is taken as double.
    if (std::strcmp(kind, "vector") == 0) {
        Vector vec(static_cast<uint32_t>(n));
        bytes = ZBprintXMLPropValue(sink(), &vec.v, P_INTVEC, -1, -1, 1, nullptr, 0, "\n", nullptr);
    } else {
        const int type = std::strcmp(kind, "int") == 0 ? P_INT : P_DOUBLE;
        auto v = values(type, n);
        bytes = write_values(type, v);
    }
    std::printf("%ld\n", bytes);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Count mode is tested before the benchmark library sees the arguments, so a single plain
    // write runs without its repeated timing loops.
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0)
        return count_mode(argv[2], std::atol(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
