// SD reading through the molfile read hook: the 500-record drug-like set of
// the peer data, repeated in memory to 1, 10 and 100 MB.  Records per second
// and bytes per second should stay the same over the sizes (constant time
// per record); the finishing pass is included.  Without the peer data the
// benchmark reports an error and measures nothing.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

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
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)started;
    std::string text = repeated(static_cast<int>(state.range(0)));
    if (text.empty()) {
        state.SkipWithError("peer data absent: ../shared/peer-data beside the checkout");
        return;
    }
    int64_t records = 0, atoms = 0, bytes = 0;
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
        fi->flags |= FI_READ | FI_SEEKABLE;
        fi->mapaddr = fi->mapptr = &text[0];
        fi->maplen = text.size();
        fi->fmt = FILE_MOLFILE;
        fi->status.rc = 1;
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        for (;;) {
            ZBresetEns(ens, 0, 1, nullptr);
            if (!ZBreadMolfile(fi, ens, nullptr)) break;
            records++;
            atoms += ens->a.n;
            if (fi->status.eof) break;
        }
        ZBdestroyEns(ens, nullptr);
        fi->mapaddr = fi->mapptr = nullptr;
        ZBdestroyFileInfo(fi);
        bytes += static_cast<int64_t>(text.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    state.counters["atoms/record"] = records ? double(atoms) / double(records) : 0.0;
}
BENCHMARK(BM_SdRead)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
