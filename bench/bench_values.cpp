// Value types: type lookup by name, string setting and appending, and the
// copy and release of compound values and string vectors.
#include <benchmark/benchmark.h>

#include "zorbek.h"

// Measures small operations on library values: resolving type names, growing a string by repeated
// appends, and duplicating then releasing string vectors and compounds. The copy benchmarks
// prepare one source value before timing, and each iteration frees only its own duplicate, so the
// source stays intact until the end.
static void BM_DecodeValueType(benchmark::State &state) {
    const char *names[] = {"P_INT", "integer", "doublevec", "Compound", "#25", "uint8vec"};
    for (auto _ : state)
        for (const char *n : names) benchmark::DoNotOptimize(ZBdecodeValueType(n, 0));
    // The 6 is the number of entries in names and must change with it.
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_DecodeValueType);

static void BM_SetStringAppendComma(benchmark::State &state) {
    for (auto _ : state) {
        // Starts empty in every iteration, so the cost of growing the string from nothing is part
        // of the time.
        ZBString s{nullptr, 0};
        for (int i = 0; i < state.range(0); ++i) ZBsetString(&s, "C1=CC=CC=C1", SETSTR_APPEND_COMMA, nullptr);
        PropValue c = pv_null;
        // ZBstringFree takes a PropValue, so the string is handed over in one. Both then refer to
        // the same text, which is released once, through c.
        c.S = s;
        ZBstringFree(&c, -1, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetStringAppendComma)->Arg(16)->Arg(256);

static void BM_StringVectorCopyAndRelease(benchmark::State &state) {
    PropValue v = pv_null;
    v.zv.size = static_cast<uint32_t>(state.range(0));
    v.zv.elements = static_cast<char **>(ZBcalloc(v.zv.size * sizeof(char *)));
    for (uint32_t i = 0; i < v.zv.size; ++i) v.zv.elements[i] = ZBdupString("CCO", nullptr);
    ContextP ctx = ZBcreateContext(1 << 20, 0);
    for (auto _ : state) {
        // The copy is made in ctx and must be released with the same ctx. The source was allocated
        // without a context, so its own release passes null.
        PropValue c = ZBdupPropValue(&v, P_STRINGVEC, nullptr, ctx, nullptr);
        ZBfreePropValue(&c, P_STRINGVEC, ctx, nullptr);
    }
    ZBfreeContext(ctx);
    ZBfreePropValue(&v, P_STRINGVEC, nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringVectorCopyAndRelease)->Arg(8)->Arg(128);

static void BM_CompoundCopyAndRelease(benchmark::State &state) {
    PropDefinitionP d = ZBcreatePropDefinition(ZBPROP("A_BENCH_RESIDUE"), 0, 0, nullptr);
    d->pvtype = P_COMPOUND;
    d->subfields = ZBdupString("name:string number:int chain:string x,xcoord:double", nullptr);
    // The field text must be parsed before a value is allocated from the definition. Fields are
    // then addressed by their position in that text: 0 is name and 2 is chain, both strings.
    ZBparsePropDefinitionCompoundFields(d, nullptr);
    PropValue v;
    ZBallocateEmptyCompoundValue(&v, d, 1, nullptr);
    ZBsetString(&v.c.fields[0].S, "ALA", 0, nullptr);
    ZBsetString(&v.c.fields[2].S, "A", 0, nullptr);
    for (auto _ : state) {
        PropValue c = ZBdupPropValue(&v, P_COMPOUND, d, nullptr, nullptr);
        ZBfreePropValue(&c, P_COMPOUND, nullptr, nullptr);
    }
    ZBfreePropValue(&v, P_COMPOUND, nullptr, nullptr);
    ZBfree(d->subfields);
    ZBdeletePropDefinition(d, nullptr);
}
BENCHMARK(BM_CompoundCopyAndRelease);
