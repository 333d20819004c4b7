// Database text input: integer and double array columns of 1 to 1,000,000
// elements read through ZBdecodeSqlString (items are elements, so the rate
// should stay flat as the arrays grow), and the coordinate vector's text
// input of 100,000 points (items are points).
#include <benchmark/benchmark.h>

#include <string>

#include "zorbek.h"

namespace {

// Builds the array literal: three elements give {0,7919,15838}, or {0.25,7919.25,15838.25} with
// fractions, and none give {}.
std::string column(int64_t n, bool fractions) {
    std::string s = "{";
    // Nine bytes cover the longest element: five digits, a comma and .25. Two more are for the
    // braces, so the text does not reallocate while it grows.
    s.reserve(static_cast<size_t>(n) * 9 + 2);
    for (int64_t i = 0; i < n; i++) {
        if (i) s += ',';
        s += std::to_string(i * 7919 % 100000);
        if (fractions) s += ".25";
    }
    return s + "}";
}

// Finds the named property or creates it, after starting the library if nothing has done so yet.
// The value type is set on each call, so an existing definition takes the type asked for. Returns
// null if there is no definition to be had.
PropDefinitionP definition(const char *name, PropValueType type) {
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    PropDefinitionP d = ZBgetPropDefinition(ZBPROP(name), 2);
    if (!d) d = ZBcreatePropDefinition(ZBPROP(name), 1, 1, nullptr);
    if (d) d->pvtype = type;
    return d;
}

void read_column(benchmark::State &state, const char *name, PropValueType type, bool fractions) {
    PropDefinitionP d = definition(name, type);
    if (!d) {
        state.SkipWithError("no definition");
        return;
    }
    // The text is built before the loop, so only reading it and freeing the value are timed.
    const std::string text = column(state.range(0), fractions);
    for (auto _ : state) {
        PropValue v = pv_null;
        if (!ZBdecodeSqlString(text.c_str(), d, 0, nullptr, nullptr, &v)) state.SkipWithError("read failed");
        ZBfreePropValue(&v, type, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SqlIntArray(benchmark::State &state) { read_column(state, "E_BENCHSQLINT", P_INTVEC, false); }
void BM_SqlDoubleArray(benchmark::State &state) { read_column(state, "E_BENCHSQLDOUBLE", P_DOUBLEVEC, true); }

// Points follow each other without a separator. Point 120 is written as (20.125,9.5,-10.75), as
// the three moduli differ.
std::string points_text(int64_t n) {
    std::string text;
    for (int64_t i = 0; i < n; i++) {
        text += "(" + std::to_string(i % 100) + ".125," + std::to_string(i % 37) + ".5,-" +
                std::to_string(i % 11) + ".75)";
    }
    return text;
}

// With once set, the text is rebuilt inside the loop and so counted; with read off, nothing else
// is. The difference between the two kinds of run is the cost of reading.
void read_points(benchmark::State &state, bool once, bool read) {
    // Called for its side effect of starting the library, which has to come before the type is
    // looked up by name; the definition itself is not used here.
    definition("E_BENCHCOORVEC", P_INT);
    // The type number is found at run time and then serves as the index into pvtab, so a negative
    // result must stop the run here.
    const int type = ZBdecodeValueType("coorvec", 0);
    if (type < 0) {
        state.SkipWithError("no coordinate-vector type");
        return;
    }
    ZBPvStringInputFunc in = pvtab[type].stringinput;
    std::string text = once ? std::string() : points_text(state.range(0));
    for (auto _ : state) {
        if (once) text = points_text(state.range(0));
        if (!read) continue;
        PropValue v = pv_null;
        // A failed read is no error when zero points were asked for, since the text is then empty.
        if (!in(text.c_str(), nullptr, nullptr, -1, nullptr, nullptr, &v) && state.range(0))
            state.SkipWithError("read failed");
        // The value is freed through the table entry of the type that read it, in each iteration,
        // so that memory does not pile up.
        pvtab[type].freevalue(&v, -1, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_CoorvecTextInput(benchmark::State &state) { read_points(state, false, true); }
void BM_OnceCoorvec(benchmark::State &state) { read_points(state, true, true); }
void BM_OnceCoorvecText(benchmark::State &state) { read_points(state, true, false); }

// One read of n elements, and the building of its text alone: callgrind
// counts of the two, with and without elements, give the instructions per
// element of the read.
void once(benchmark::State &state, PropValueType type, bool fractions, bool read) {
    // The names are those of the rate benchmarks, so both kinds share one definition for each
    // type.
    PropDefinitionP d = definition(type == P_INTVEC ? "E_BENCHSQLINT" : "E_BENCHSQLDOUBLE", type);
    for (auto _ : state) {
        const std::string text = column(state.range(0), fractions);
        if (!read) continue;
        PropValue v = pv_null;
        ZBdecodeSqlString(text.c_str(), d, 0, nullptr, nullptr, &v);
        ZBfreePropValue(&v, type, nullptr, nullptr);
    }
}
void BM_OnceSqlInt(benchmark::State &state) { once(state, P_INTVEC, false, true); }
void BM_OnceSqlIntText(benchmark::State &state) { once(state, P_INTVEC, false, false); }
void BM_OnceSqlDouble(benchmark::State &state) { once(state, P_DOUBLEVEC, true, true); }
void BM_OnceSqlDoubleText(benchmark::State &state) { once(state, P_DOUBLEVEC, true, false); }

}  // namespace

// One iteration makes the counts exact. Per element, the read costs ((read 1000 - text 1000) -
// (read 0 - text 0)) / 1000, which removes both the text building and the fixed cost of a run.
BENCHMARK(BM_OnceSqlInt)->Iterations(1)->Arg(0)->Arg(1000);
BENCHMARK(BM_OnceSqlIntText)->Iterations(1)->Arg(0)->Arg(1000);
BENCHMARK(BM_OnceSqlDouble)->Iterations(1)->Arg(0)->Arg(1000);
BENCHMARK(BM_OnceSqlDoubleText)->Iterations(1)->Arg(0)->Arg(1000);
BENCHMARK(BM_OnceCoorvec)->Iterations(1)->Arg(0)->Arg(1000);
BENCHMARK(BM_OnceCoorvecText)->Iterations(1)->Arg(0)->Arg(1000);
// The sizes are 1, 100, 10,000 and 1,000,000 elements.
BENCHMARK(BM_SqlIntArray)->RangeMultiplier(100)->Range(1, 1000000);
BENCHMARK(BM_SqlDoubleArray)->RangeMultiplier(100)->Range(1, 1000000);
BENCHMARK(BM_CoorvecTextInput)->Arg(100000);
