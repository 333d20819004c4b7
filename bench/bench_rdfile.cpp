// RD files of 1 to 10,000 reaction records, read through the read hook in
// reaction scope (reagents and products as two ensembles of a reaction,
// data fields on the reaction) and written back through the RD writer.
// Records per second should stay the same over the sizes (constant time
// per record).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zorbek.h"

namespace {

// Builds an RD text in memory, times reading it record by record, and times writing one parsed
// reaction many times. reader() points a file info at the text without copying it, and
// read_reaction() turns each record into a reaction that the caller must destroy. Before a file
// info is destroyed, the pointers to memory owned by the benchmark are cleared. Two more
// benchmarks of a single iteration are registered during static initialisation if the command line
// names them.
void start() {
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)started;
}

// A chain of n carbons as a molfile.
std::string mol(const char *name, int n) {
    std::string s = std::string(name) + "\n  bench   01022415302D\n\n";
    char b[96];
    // A chain of n atoms has n - 1 bonds. The counts are three columns wide, so n must stay below
    // 1000; the callers use 4, 6 and 10.
    std::snprintf(b, sizeof b, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", n, n - 1);
    s += b;
    for (int i = 0; i < n; i++) {
        // The atoms zigzag, 1.5 apart in x with y alternating between 0 and 0.5: i = 3 lies at
        // (4.5, 0.5).
        std::snprintf(b, sizeof b, "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0  0  0  0\n", 1.5 * i,
                      0.5 * (i % 2), 0.0);
        s += b;
    }
    // Molfile atoms are numbered from 1, so n = 4 gives the bonds 1-2, 2-3 and 3-4.
    for (int i = 1; i < n; i++) {
        std::snprintf(b, sizeof b, "%3d%3d  1  0  0  0  0\n", i, i + 1);
        s += b;
    }
    return s + "M  END\n";
}

std::string rd_file(int records) {
    // The counts "2  1" must agree with the blocks that follow: two reagents, then one product.
    std::string body = "$RXN\nbench reaction\n  bench   010220241530\n\n  2  1\n$MOL\n" + mol("acid", 6) +
                       "$MOL\n" + mol("alcohol", 4) + "$MOL\n" + mol("ester", 10) +
                       "$DTYPE RXN:VARIATION(1):STEPNO(1):REACTANT(1):NAME\n$DATUM acetic acid\n"
                       "$DTYPE RXN:YIELD\n$DATUM 87.5\n"
                       "$DTYPE RXN:COMMENT(1):TEXT\n$DATUM a comment that goes on+\nover two lines\n";
    std::string s = "$RDFILE 1\n$DATM    01/02/24 15:30\n";
    // The 24 spare bytes per record cover the 13 characters of "$RFMT $RIREG ", the newline and up
    // to 10 digits, so the string does not reallocate while it grows.
    s.reserve(s.size() + size_t(records) * (body.size() + 24));
    for (int i = 1; i <= records; i++) s += "$RFMT $RIREG " + std::to_string(i) + "\n" + body;
    return s;
}

zkit_fileinfo *reader(std::string &text) {
    zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
    fi->flags |= FI_READ | FI_SEEKABLE;
    // The text is used in place: it must outlive the file info and must not be resized meanwhile.
    fi->mapaddr = fi->mapptr = &text[0];
    fi->maplen = text.size();
    fi->fmt = FILE_RDF;
    fi->filetabidx = ZBgetFileFormatIndex(FILE_RDF);
    fi->readhint.readscope = READ_REACTION;
    fi->haddmode = H_ASIS;
    fi->status.rc = 1;
    return fi;
}

// One reaction record: reagents, then products, into a new reaction.
zkit_reaction *read_reaction(zkit_fileinfo *fi) {
    zkit_ens *first = ZBcreateEns(0, nullptr, nullptr);
    // Linking with a null reaction supplies a new one, which is then reached through
    // first->x->father; that pointer cannot be read before this call.
    ZBlinkEnsToReaction(first, nullptr, first->context, nullptr);
    auto *rx = reinterpret_cast<zkit_reaction *>(first->x->father);
    int ok = ZBreadRDFile(fi, first, nullptr);
    // The second ensemble is made only if the first read stopped short of the end of the reaction.
    // Otherwise another read would run on into the next record.
    if (ok && fi->status.eor < EOR_REACTION) {
        zkit_ens *second = ZBcreateEns(0, nullptr, nullptr);
        ZBlinkEnsToReaction(second, &rx->x, rx->context, nullptr);
        ok = ZBreadRDFile(fi, second, nullptr);
    }
    // ok holds the result of the last read made, so a failure in either half discards the whole
    // reaction. The null result is also what ends the loop in BM_RdRead.
    if (!ok) {
        ZBdestroyReaction(rx, nullptr);
        return nullptr;
    }
    return rx;
}

void BM_RdRead(benchmark::State &state) {
    start();
    std::string text = rd_file(static_cast<int>(state.range(0)));
    int64_t records = 0;
    for (auto _ : state) {
        zkit_fileinfo *fi = reader(text);
        while (zkit_reaction *rx = read_reaction(fi)) {
            records++;
            ZBdestroyReaction(rx, nullptr);
        }
        // The memory belongs to text, so the file info must let go of it before it is destroyed.
        fi->mapaddr = fi->mapptr = nullptr;
        ZBdestroyFileInfo(fi);
    }
    // A failed read ends the inner loop early and leaves the total short: 10 iterations over 100
    // records must give 1000.
    if (records != int64_t(state.iterations()) * state.range(0)) state.SkipWithError("records lost");
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    // The inverted rate is time divided by records: 2000 records in 0.01 s give 5e-6 s each.
    state.counters["us/record"] =
        benchmark::Counter(double(records), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}
BENCHMARK(BM_RdRead)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RdWrite(benchmark::State &state) {
    start();
    // One reaction is read before timing starts, and the same object is then written n times in
    // each iteration.
    std::string text = rd_file(1);
    zkit_fileinfo *in = reader(text);
    zkit_reaction *rx = read_reaction(in);
    in->mapaddr = in->mapptr = nullptr;
    ZBdestroyFileInfo(in);
    if (!rx) {
        state.SkipWithError("reaction not read");
        return;
    }
    // Held in a named string because the hint takes a writable pointer; it has to live as long as
    // any file info that points to it.
    std::string list = "X_*STEP1_REA1_NAME* X_*YIELD* X_*TEXT*";
    const int n = static_cast<int>(state.range(0));
    int64_t records = 0;
    for (auto _ : state) {
        // Written to a stream (a memory text would reach its size limit).
        zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
        fi->fp = std::fopen("/dev/null", "w");
        fi->flags |= FI_WRITE;
        fi->fmt = FILE_RDF;
        fi->filetabidx = ZBgetFileFormatIndex(FILE_RDF);
        fi->status.rc = 1;
        fi->writehint.positive_list = &list[0];
        for (int i = 0; i < n; i++)
            if (ZBwriteRDFile(fi, rx, nullptr)) records++;
        // The list belongs to this function and the stream is closed here, so both pointers are
        // cleared before the file info is destroyed.
        fi->writehint.positive_list = nullptr;
        if (fi->fp) std::fclose(fi->fp);
        fi->fp = nullptr;
        ZBdestroyFileInfo(fi);
    }
    ZBdestroyReaction(rx, nullptr);
    if (records != int64_t(state.iterations()) * n) state.SkipWithError("records not written");
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    state.counters["us/record"] =
        benchmark::Counter(double(records), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}
BENCHMARK(BM_RdWrite)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A fixed number of records read and written once, for instruction
// counts: registered only when asked for, by the filter
// "--benchmark_filter=BM_RdFixedRead/N" (or ...Write/N) on the command line.
int fixed_records() {
    // Registration runs before main receives its arguments, so they are read from the Linux
    // process file. They are separated by null bytes, which append(buf, n) keeps, so the search
    // covers all of them.
    std::FILE *f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return -1;
    std::string cmd;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) cmd.append(buf, n);
    std::fclose(f);
    for (const char *key : {"BM_RdFixedRead/", "BM_RdFixedWrite/"}) {
        const size_t at = cmd.find(key);
        // strtol stops at the first character that is not a digit: "BM_RdFixedRead/500" gives 500,
        // and nothing after the slash gives 0, which still registers. The one number found serves
        // both benchmarks.
        if (at != std::string::npos) return static_cast<int>(std::strtol(cmd.c_str() + at + std::strlen(key), nullptr, 10));
    }
    return -1;
}

const bool fixed_registered = [] {
    const int records = fixed_records();
    if (records < 0) return false;
    const std::string suffix = "/" + std::to_string(records);
    // records is captured by value because the benchmark body runs long after this initialiser has
    // returned.
    benchmark::RegisterBenchmark(("BM_RdFixedRead" + suffix).c_str(), [records](benchmark::State &state) {
        start();
        std::string text = rd_file(records);
        for (auto _ : state) {
            zkit_fileinfo *fi = reader(text);
            // Makes exactly this many attempts, so a run with 0 records measures the set-up alone.
            for (int i = 0; i < records; i++)
                if (zkit_reaction *rx = read_reaction(fi)) ZBdestroyReaction(rx, nullptr);
            fi->mapaddr = fi->mapptr = nullptr;
            ZBdestroyFileInfo(fi);
        }
    })->Iterations(1);
    benchmark::RegisterBenchmark(("BM_RdFixedWrite" + suffix).c_str(), [records](benchmark::State &state) {
        start();
        std::string text = rd_file(1);
        zkit_fileinfo *in = reader(text);
        zkit_reaction *rx = read_reaction(in);
        in->mapaddr = in->mapptr = nullptr;
        ZBdestroyFileInfo(in);
        std::string list = "X_*STEP1_REA1_NAME* X_*YIELD* X_*TEXT*";
        for (auto _ : state) {
            zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
            fi->fp = std::fopen("/dev/null", "w");
            fi->flags |= FI_WRITE;
            fi->fmt = FILE_RDF;
            fi->filetabidx = ZBgetFileFormatIndex(FILE_RDF);
            fi->status.rc = 1;
            fi->writehint.positive_list = &list[0];
            // Without a reaction the loop ends at once and nothing is written.
            for (int i = 0; i < records && rx; i++) ZBwriteRDFile(fi, rx, nullptr);
            fi->writehint.positive_list = nullptr;
            if (fi->fp) std::fclose(fi->fp);
            fi->fp = nullptr;
            ZBdestroyFileInfo(fi);
        }
        if (rx) ZBdestroyReaction(rx, nullptr);
    })->Iterations(1);
    return true;
}();

}  // namespace
