// Reading property definitions from text: a file of 10 to 10,000 keyword
// or XML records, read and linked (later rounds replace the same names).
// The time per record should stay roughly constant.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "zorbek.h"

namespace {

// Builds one definition text in memory per benchmark size, then times opening it as a stream,
// parsing it with ZBreadPropDefinitionFile and closing it. Both generators feed the same loop in
// read_all, which calls start() first so that the library is initialised once, before the first
// parse. Generating the text lies outside the timed loop.
void start() {
    static bool done = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)done;
}

std::string keyword_file(int n) {
    std::string t = "# ZORBEK Property Definition by bench\n";
    for (int i = 0; i < n; ++i) {
        // The dashes stand between records only: n records give n - 1 separator lines, and the
        // first record follows the header directly.
        if (i) t += "-----\n";
        t += "NAME A_BENCHK" + std::to_string(i) + "\n";
        t += "DESCRIPTION \"Benchmark property " + std::to_string(i) + "\"\n";
        t += "VALTYPE P_INT\nATTACHMENT atom\nDEFAULT 0\nMAGIC -1\n";
        t += "DEPENDS \"A_ELEMENT A_TYPE\"\nINVALIDATION INVAL_ACHNGE|INVAL_BCHNGE\n";
        t += "FLAGS trusted|portable\nFUNCTYPE none\n";
    }
    return t;
}

std::string xml_file(int n) {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    for (int i = 0; i < n; ++i) {
        t += "<property name=\"A_BENCHX" + std::to_string(i) + "\" objclass=\"atom\" datatype=\"integer\">\n";
        t += "\t<description>Benchmark property</description>\n\t<default>0</default>\n\t<magic>-1</magic>\n";
        t += "\t<flags>TRUSTED|PORTABLE</flags>\n\t<invalidation>INVAL_ATOMCHANGE</invalidation>\n";
        t += "\t<propertyreferences>\n\t\t<reference class=\"input\">A_ELEMENT</reference>\n\t</propertyreferences>\n";
        t += "</property>\n";
    }
    return t;
}

void read_all(benchmark::State &state, const std::string &text) {
    start();
    for (auto _ : state) {
        // fmemopen wants a non-const pointer, but mode "r" never writes through it. The stream
        // reads straight from text, which must outlive it, and a new stream each round makes every
        // parse start at offset 0.
        FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        int n = ZBreadPropDefinitionFile(fp, nullptr, 0, nullptr, nullptr);
        std::fclose(fp);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadKeywordDefinitions(benchmark::State &state) {
    read_all(state, keyword_file(static_cast<int>(state.range(0))));
}
void BM_ReadXMLDefinitions(benchmark::State &state) {
    read_all(state, xml_file(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_ReadKeywordDefinitions)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadXMLDefinitions)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond);

}  // namespace
