// Text output of values: the double and integer StringOutput members
// writing a million values each (items are values), and whole integer
// vectors and strings of growing size (bytes are the text written).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zorbek.h"

namespace {

constexpr int kValues = 1000000;

// Every element starts as pv_null, and fill gets it by reference with its index, so each benchmark
// sets just the member that its output function reads.
template <typename Fill>
std::vector<PropValue> values(Fill fill) {
    std::vector<PropValue> v(kValues, pv_null);
    for (int i = 0; i < kValues; i++) fill(v[i], i);
    return v;
}

// All values go into the same small buffer, each overwriting the last, so the time is that of
// formatting and not of growing memory.
void run(benchmark::State &state, ZBPvStringOutputFunc f, std::vector<PropValue> &v,
         uint32_t flags) {
    char buf[256];
    size_t len;
    for (auto _ : state)
        for (PropValue &x : v) {
            f(buf, sizeof buf, &x, flags, 0, nullptr, 0, nullptr, -1, &len);
            benchmark::DoNotOptimize(buf);
        }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_DoubleOutput(benchmark::State &state) {
    // The values run from -1000.0 at i = 0 to 368999.63 at i = 999999, which mixes signs and
    // lengths.
    auto v = values([](PropValue &p, int i) { p.d = i * 0.37 - 1000.0; });
    run(state, ZBdoubleStringOutput, v, static_cast<uint32_t>(state.range(0)));
}
BENCHMARK(BM_DoubleOutput)->Arg(0)->Arg(PVOUT_COMPACT)->Unit(benchmark::kMillisecond);

void BM_IntOutput(benchmark::State &state) {
    // The values run from -3000000 to 3999993 and turn positive after i = 428571, which gives -3.
    auto v = values([](PropValue &p, int i) { p.l = i * 7 - 3000000; });
    run(state, ZBintStringOutput, v, 0);
}
BENCHMARK(BM_IntOutput)->Unit(benchmark::kMillisecond);

void BM_IntVectorOutput(benchmark::State &state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<int32_t> e(n);
    // The modulus keeps every value between 0 and 99999, so no element takes more than five
    // digits.
    for (uint32_t i = 0; i < n; i++) e[i] = static_cast<int32_t>(i * 37 % 100000);
    PropValue v = pv_null;
    // The vector points into e, which must therefore stay alive and unresized until the loop ends.
    v.iv = IntVec{n, e.data()};
    // Eight bytes an element leave three beyond the five digits for separators; the extra 16 are
    // for the braces and the terminator, which matter most at n = 1.
    std::vector<char> buf(static_cast<size_t>(n) * 8 + 16);
    size_t len = 0;
    for (auto _ : state) {
        ZBivecStringOutput(buf.data(), buf.size(), &v, PVOUT_BRACES, 0, nullptr, 0, nullptr, -1,
                           &len);
        benchmark::DoNotOptimize(buf.data());
    }
    // Every iteration writes the same text, so the length left by the last call stands for all of
    // them.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len));
}
BENCHMARK(BM_IntVectorOutput)->RangeMultiplier(100)->Range(1, 1000000);

void BM_StringOutput(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::string text(n, 'a');
    for (size_t i = 0; i < n; i += 7) text[i] = '"';  // quoted forms escape these
    PropValue v = pv_null;
    v.S = ZBString{text.data(), static_cast<uint32_t>(n)};
    // Twice the length has room even if every character were escaped to two; the extra 16 cover
    // the enclosing quotes and the terminator.
    std::vector<char> buf(n * 2 + 16);
    size_t len = 0;
    for (auto _ : state) {
        ZBstringStringOutput(buf.data(), buf.size(), &v, PVOUT_QUOTE, 0, nullptr, 0, nullptr, -1,
                             &len);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len));
}
// The steps between the ends are powers of 16, so the sizes are 1024, 4096, 65536, 1048576 and
// 16777216 characters.
BENCHMARK(BM_StringOutput)->RangeMultiplier(16)->Range(1 << 10, 16 << 20);

}  // namespace
