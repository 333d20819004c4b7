// The training run of a profile-guided build of the library: cleans every
// SMILES of the given files (the first word of each line; '#' lines are
// skipped) ROUNDS times through the class Nexula, as the module does.
// Usage: nexula_profile_train ROUNDS FILE...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/nexula.h"
#include "python/zorbekwrapper.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS FILE...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<std::string> smiles;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i]);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string first;
            if (words >> first && first[0] != '#') smiles.push_back(first);
        }
    }
    ZorbekWrapper::zorbekInit();
    ZorbekWrapper::HeldDiagnostics quiet;  // failed inputs say nothing
    long cleaned = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const std::string &s : smiles) {
            Nexula n;
            n.beginSmiles(s);
            try {
                if (!n.getCanForm().empty()) ++cleaned;
            } catch (const std::exception &) {
            }
            n.endSmiles();
        }
    }
    std::printf("%ld cleanups\n", cleaned);
    return 0;
}
