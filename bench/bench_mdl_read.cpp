// SD reading through the molfile read hook: the 500-record drug-like set of
// the peer data, repeated in memory to 1, 10 and 100 MB.  Records per second
// and bytes per second should stay the same over the sizes (constant time
// per record); the finishing pass is included.  Without the peer data the
// benchmark reports an error and measures nothing.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

const char *kSet = "/rdkit/Code/GraphMol/FileParsers/test_data/zinc.leads.500.q.sdf";

const std::string &source() {
    static const std::string text = [] {
        std::ifstream in(std::string(ZB_PEER_DATA) + kSet, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return text;
}

std::string repeated(int mb) {
    const std::string &s = source();
    std::string out;
    if (s.empty()) return out;
    const size_t want = static_cast<size_t>(mb) << 20;
    out.reserve(want + s.size());
    while (out.size() < want) out += s;
    return out;
}

void BM_SdRead(benchmark::State &state) {
    std::string text = repeated(static_cast<int>(state.range(0)));
    if (text.empty()) {
        state.SkipWithError("peer data absent: ../shared/peer-data beside the checkout");
        return;
    }
    int64_t records = 0, atoms = 0, bytes = 0;
    for (auto _ : state) {
        zkit_fileinfo *fi = zbbench::memory_molfile(text);
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        for (;;) {
            ZBresetEns(ens, 0, 1, nullptr);
            if (!ZBreadMolfile(fi, ens, nullptr)) break;
            records++;
            atoms += ens->a.n;
            if (fi->status.eof) break;
        }
        ZBdestroyEns(ens, nullptr);
        zbbench::drop_memory_molfile(fi);
        bytes += static_cast<int64_t>(text.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    state.counters["atoms/record"] = records ? double(atoms) / double(records) : 0.0;
}
BENCHMARK(BM_SdRead)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// One record whose data group's text is continued over N "M  SCD" lines:
// the lines read a second should stay the same from 30,000 to 120,000 lines (the
// text is joined once, not copied again at every line).
void BM_ContinuedDataText(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    std::string text = "name\n  BenchProg01022415302D\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n";
    for (int i = 0; i < 2; i++) text += "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";
    text += "  1  2  1  0\nM  STY  1   1 DAT\nM  SAL   1  1   1\nM  SDT   1 NOTE\n";
    for (int i = 0; i < n; i++) text += "M  SCD   1 text " + std::to_string(i) + " of a long data line;\n";
    text += "M  SED   1 end\nM  END\n";
    for (auto _ : state) {
        zkit_fileinfo *fi = zbbench::memory_molfile(text);
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        if (!ZBreadMolfile(fi, ens, nullptr)) state.SkipWithError("the record did not read");
        ZBdestroyEns(ens, nullptr);
        zbbench::drop_memory_molfile(fi);
    }
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContinuedDataText)->Arg(30000)->Arg(120000)->Unit(benchmark::kMillisecond);

}  // namespace
