// SMARTS atom expressions parsed into query trees: generated expressions
// of 10 to 10,000 primitives (juxtaposed, "&", "," and ";" chains with
// negations), and expressions nested by leading "!"s up to depth 50.  Items
// are primitives: the time per primitive should stay about constant.
#include <benchmark/benchmark.h>

#include <string>

#include "zorbek.h"

namespace {

void start() {
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)started;
}

// n primitives drawn from a fixed cycle, joined by the operators in turn.
std::string expression(int n) {
    static const char *const primitives[] = {"C", "N", "R", "X3", "H1", "+", "r5", "D2",
                                             "a", "#8", "v4", "x2", "!O", "c", "!R"};
    static const char *const joins[] = {"", "&", ",", ";", ""};
    std::string s;
    for (int i = 0; i < n; i++) {
        if (i) s += joins[i % 5];
        s += primitives[i % 15];
    }
    return s;
}

void run(benchmark::State &state, const std::string &text, int primitives) {
    start();
    for (auto _ : state) {
        PropValue v = pv_null;
        if (!ZBparseFullAtomSMARTS(text.data(), static_cast<int>(text.size()), 0xd6, nullptr,
                                   nullptr, nullptr, &v)) {
            state.SkipWithError("parse failed");
            break;
        }
        ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * primitives);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_SmartsPrimitives(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    run(state, expression(n), n);
}
BENCHMARK(BM_SmartsPrimitives)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

void BM_SmartsNestedNegations(benchmark::State &state) {
    const int depth = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < 20; i++) {
        if (i) text += ",";
        text += std::string(static_cast<size_t>(depth), '!') + "CR";
    }
    run(state, text, 40);
}
BENCHMARK(BM_SmartsNestedNegations)->Arg(1)->Arg(10)->Arg(50);

}  // namespace
