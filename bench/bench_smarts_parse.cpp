// SMARTS atom expressions parsed into query trees: generated expressions
// of 10 to 10,000 primitives (juxtaposed, "&", "," and ";" chains with
// negations), and expressions nested by leading "!"s up to depth 50.  Items
// are primitives: the time per primitive should stay about constant.
// Whole SMARTS patterns through the decoder: the built-in tautomer rule
// texts (items are patterns) and recursive expressions nested up to depth
// 50 (items are primitives).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zorbek.h"
// The rule tables are library data it does not export: a copy of its own.
#include "linenotation/zkit_tauto_rules.cpp"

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

// Both sides of every built-in rule (the 4.9 and 4.8 tables), decoded in the
// full SMARTS mode.
void BM_SmartsRuleTexts(benchmark::State &state) {
    start();
    std::vector<std::string> sides;
    for (const zbtauto::TautoRule *table : {zbtauto::tx49a, zbtauto::tx49b, zbtauto::tx48a, zbtauto::tx48b})
        for (const zbtauto::TautoRule *r = table; r->text; r++) {
            const std::string t(r->text);
            const std::string smirks = t.substr(0, t.find(' '));
            const size_t arrow = smirks.find(">>");
            sides.push_back(smirks.substr(0, arrow));
            sides.push_back(smirks.substr(arrow + 2));
        }
    int64_t bytes = 0;
    for (const std::string &x : sides) bytes += static_cast<int64_t>(x.size());
    for (auto _ : state) {
        for (const std::string &x : sides) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, x.c_str(), 0xd6, nullptr, nullptr, nullptr);
            if (!e) {
                state.SkipWithError("decode failed");
                return;
            }
            ZBdestroyEns(e, nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sides.size()));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SmartsRuleTexts);

// A pattern of recursive expressions nested to the given depth, each level
// an atom expression of four primitives around the next level:
// "[C;R;X3;$(C;R;X3;$(...))]".
void BM_SmartsRecursiveNesting(benchmark::State &state) {
    start();
    const int depth = static_cast<int>(state.range(0));
    std::string inner = "[C;R;X3]";
    for (int i = 0; i < depth; i++) inner = "[C;R;X3;$(" + inner + ")]";
    for (auto _ : state) {
        zkit_ens *e = ZBdecodeSmilesString(nullptr, inner.c_str(), 0xd6, nullptr, nullptr, nullptr);
        if (!e) {
            state.SkipWithError("decode failed");
            return;
        }
        ZBdestroyEns(e, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 3 * (depth + 1));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(inner.size()));
}
BENCHMARK(BM_SmartsRecursiveNesting)->Arg(1)->Arg(10)->Arg(50);

}  // namespace
