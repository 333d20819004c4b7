// The drug-like fixture set of the tests: the first word of each line of
// tests/data/druglike.smi (empty when the file cannot be read).
#ifndef ZB_DRUGLIKE_H
#define ZB_DRUGLIKE_H

#include <cstdio>
#include <string>
#include <vector>

namespace zbdata {

inline std::vector<std::string> druglike_smiles() {
    std::vector<std::string> v;
    FILE *f = std::fopen(ZB_SOURCE_DIR "/tests/data/druglike.smi", "r");
    if (!f) return v;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string s(line);
        const size_t cut = s.find_first_of(" \t\r\n");
        if (cut != 0) v.push_back(s.substr(0, cut));
    }
    std::fclose(f);
    return v;
}

}  // namespace zbdata

#endif
