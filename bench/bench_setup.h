// What the benchmarks share: the library's start-up, the drug-like fixture
// set, a property stored on an ensemble, fixture files kept between runs
// and the record counts of single runs for instruction counts.
#ifndef BENCH_SETUP_H
#define BENCH_SETUP_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "zorbek.h"

namespace zbbench {

// The benchmarks' own main, after its modes of single runs: every
// benchmark the arguments name is run.
inline int run_benchmarks(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The library is started once, before the first benchmark runs.
inline const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

// A molfile reader over text held in memory (the caller keeps the text).
inline zkit_fileinfo *memory_molfile(std::string &text) {
    zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
    fi->flags |= FI_READ | FI_SEEKABLE;
    fi->mapaddr = fi->mapptr = &text[0];
    fi->maplen = text.size();
    fi->fmt = FILE_MOLFILE;
    fi->status.rc = 1;
    return fi;
}
inline void drop_memory_molfile(zkit_fileinfo *fi) {
    fi->mapaddr = fi->mapptr = nullptr;
    ZBdestroyFileInfo(fi);
}

// The SMILES texts of the drug-like fixture set, read once.
inline const std::vector<std::string> &druglike_smiles() {
    static const std::vector<std::string> set = [] {
        std::vector<std::string> v;
        std::string here(__FILE__);
        here = here.substr(0, here.find_last_of('/'));
        std::ifstream in(here + "/../tests/data/druglike.smi");
        std::string line;
        while (std::getline(in, line)) {
            const size_t cut = line.find_first_of(" \t");
            if (cut) v.push_back(line.substr(0, cut));
        }
        return v;
    }();
    return set;
}

// Property code attached to the ensemble, its values valid.
inline PropAccess stored(zkit_ens *ens, int code) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBattachProp(static_cast<PropArg>(code), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    return pac;
}

// A directory of this user alone, /tmp/zbbench<name>-<uid>, for fixtures
// kept between runs (so that counting instructions does not count making
// them); a new private one when that name is not such a directory.
inline std::string fixture_dir(const char *name) {
    std::string d = std::string("/tmp/zbbench") + name + "-" + std::to_string(getuid());
    mkdir(d.c_str(), 0700);
    struct stat st;
    if (lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077)) {
        std::string pattern = std::string("/tmp/zbbench") + name + "XXXXXX";
        d = mkdtemp(pattern.data()) ? pattern : "/tmp";
    }
    return d;
}

// A fixture file kept between runs: written with make() when it is not
// there yet; its size in bytes in *bytes.
template <class Make>
std::string kept_file(const std::string &path, Make make, int64_t *bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        f = std::fopen(path.c_str(), "wb");
        const std::string t = make();
        std::fwrite(t.data(), 1, t.size(), f);
        std::fclose(f);
        f = std::fopen(path.c_str(), "rb");
    }
    std::fseek(f, 0, SEEK_END);
    *bytes = std::ftell(f);
    std::fclose(f);
    return path;
}

// N of a benchmark asked for as "--benchmark_filter=<key>N" on the command
// line (key ends in "/"), -1 when not asked for: benchmarks of single runs
// for instruction counts are registered only then.
inline int filter_number(const char *key) {
    std::FILE *f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return -1;
    std::string cmd;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) cmd.append(buf, n);
    std::fclose(f);
    const size_t at = cmd.find(key);
    return at == std::string::npos ? -1 : static_cast<int>(std::strtol(cmd.c_str() + at + std::strlen(key), nullptr, 10));
}

}  // namespace zbbench

#endif
