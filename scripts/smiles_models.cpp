// Writes E_SMILES of every SMILES line of a file under a given aromaticity
// model, three ways per input: Kekule output, aromatic output, and aromatic
// output after A_ISAROMATIC was computed on the structure (the ring
// properties' aromaticity instead of the writer's own).  The lines of two
// builds are compared to see that a change leaves the output as it was.
// Usage: smiles_models MODEL IN OUT
// (scripts/smiles_models.sh builds it against a tree and compares two)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "zorbek.h"

namespace {

std::string smiles(zkit_ens *ens, const char *params) {
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES"));
    ZBsetPropCompParameterList(list, params, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), NEED_FORCE, nullptr, &pac))
        return "<fail>";
    const char *s = reinterpret_cast<zkit_chemobj *>(ens)->pval[pac.slot].S.s;
    return s ? s : "";
}

void destroy(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedValid(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &pac))
        ZBsetPropDefault(&pac, 3);
    ZBdestroyEns(ens, nullptr);
}


}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODEL IN OUT\n", argv[0]);
        return 2;
    }
    ZBinit(nullptr, 0, nullptr, 1, "models", "models", nullptr, 7);
    globcontrol.netaccess = 0;
    globcontrol.aromaticitymodel = std::atoi(argv[1]);
    std::ifstream in(argv[2]);
    std::FILE *out = std::fopen(argv[3], "w");
    if (!in || !out) return 1;
    std::string line;
    while (std::getline(in, line)) {
        std::string r;
        for (int way = 0; way < 3; way++) {
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, line.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
            if (!ens) {
                r += way ? "" : "<no structure>";
                break;
            }
            if (way == 2) {
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                r += ZBneed(ZBPROP("A_ISAROMATIC"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac) ? "" : "<no arom>";
            }
            r += smiles(ens, way == 0 ? "unique 1 usearo 0" : "unique 1 usearo 1");
            r += way < 2 ? " " : "";
            destroy(ens);
        }
        std::fprintf(out, "%s\n", r.c_str());
    }
    std::fclose(out);
    return 0;
}
