// Test helpers for SMILES record files: numbered records "C r1", "CC r2"
// ..., and the names of the records a file reads from its position on.
#ifndef ZB_SMIFILE_H
#define ZB_SMIFILE_H

#include <string>
#include <vector>

#include "zb_filefix.h"

namespace zbsmifile {

// n records named r<first> ... r<first+n-1>; record k holds a chain of
// ((k-1) % 5) + 1 carbons.
inline std::string records(int n, int first = 1) {
    std::string s;
    for (int k = first; k < first + n; k++)
        s += std::string(static_cast<size_t>((k - 1) % 5 + 1), 'C') + " r" + std::to_string(k) + "\n";
    return s;
}

inline std::string name_of(zkit_ens *ens) { return zbfix::text(ens, "E_NAME"); }

// Reads at most limit records and gives their names.
inline std::vector<std::string> names(zkit_fileinfo *fi, int limit = 1 << 30) {
    std::vector<std::string> out;
    zkit_ens *ens = nullptr;
    while (static_cast<int>(out.size()) < limit && ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens))
        out.push_back(name_of(ens));
    if (ens) ZBdestroyEns(ens, nullptr);
    return out;
}

inline std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> out;
    for (int k = from; k <= to; k++) out.push_back("r" + std::to_string(k));
    return out;
}

}  // namespace zbsmifile

#endif
