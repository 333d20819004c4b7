// What the benchmarks share: the library's start-up, the drug-like fixture
// set and a property stored on an ensemble.
#ifndef BENCH_SETUP_H
#define BENCH_SETUP_H

#include <fstream>
#include <string>
#include <vector>

#include "zorbek.h"

namespace zbbench {

// The library is started once, before the first benchmark runs.
inline const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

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

}  // namespace zbbench

#endif
