// Neutralisation and nitro recoding over a corpus of decoded structures:
// every atom keeps its electron count (free electrons + bond orders +
// charge), new hydrogens carry one electron, and a second run changes
// nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "zb_editbuild.h"
#include "zb_peerdata.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

// Adds up to the same number before and after a correct edit: a nitro nitrogen has 0 + 4 + 1 = 5
// in the ionic form and 0 + 5 + 0 = 5 in the pentavalent one.
int electrons(zkit_ens *ens, zkit_atom *a) {
    int bonds = 0;
    for (uint32_t i = 0; i < a->nabonds; i++)
        if (a->bonds[i] && (get(ens, a->bonds[i], kB_TYPE) & 2)) bonds += get(ens, a->bonds[i], kB_ORDER);
    return get(ens, a, kA_FREE_ELECTRONS) + bonds + get(ens, a, kA_FORMAL_CHARGE);
}

TEST(ChargeCorpus, ElectronCountsHoldAndASecondRunChangesNothing) {
    editing_setup();
    ZB_PEER_DATA_OR_SKIP(corpus, "openbabel/cansmi-roundtrip.smi");
    std::ifstream in(corpus);
    ASSERT_TRUE(in.good()) << corpus;
    std::string line;
    int decoded = 0, changed = 0;
    for (int n = 0; n < 2000 && std::getline(in, line); n++) {
        std::istringstream words(line);
        std::string smiles;
        if (!(words >> smiles)) continue;
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
        // Lines that do not decode are skipped, but the lower bound on decoded at the end keeps a
        // broken decoder from passing unnoticed.
        if (!ens) continue;
        decoded++;
        // Makes every property that the checks read valid before the first get.
        ASSERT_TRUE(ZBneedMulti(reinterpret_cast<zkit_majorobj *>(ens), nullptr,
                                ZBPROP(kA_FREE_ELECTRONS), 0, nullptr, ZBPROP(kA_FORMAL_CHARGE), 0,
                                nullptr, ZBPROP(kB_ORDER), 0, nullptr, ZBPROP(kB_TYPE), 0, nullptr,
                                ZBPROP(kA_TYPE), 0, nullptr, ZBPROP(kA_LABEL), 0, nullptr,
                                PropArg(0)))
            << smiles;
        // Keyed by label and not by pointer, because the neutraliser removes and adds atoms. A
        // label missing here later on marks a new hydrogen.
        std::map<int, int> before;  // by atom label
        for (zkit_atom *a : atoms(ens))
            if (get(ens, a, kA_TYPE) == 1) before[get(ens, a, kA_LABEL)] = electrons(ens, a);
        const int r = ZBuncharge(ens, 0, 0, nullptr, 0, nullptr);
        EXPECT_GE(r, 0) << smiles;
        changed += r > 0;
        const std::string neutral = signature(ens);
        EXPECT_EQ(ZBrecodeNitro(ens, NITROSTYLE_PENTA, 0, nullptr), 1) << smiles;
        // A recoded anion such as nitrate may be protonated by a later
        // neutralisation (neutralisation comes first on the cleanup road).
        const bool recoded = signature(ens) != neutral;
        for (zkit_atom *a : atoms(ens)) {
            if (get(ens, a, kA_TYPE) != 1) continue;
            auto it = before.find(get(ens, a, kA_LABEL));
            if (it == before.end()) {
                // A bonded, neutral hydrogen has 0 free electrons + 1 bond + 0 charge = 1.
                EXPECT_EQ(electrons(ens, a), 1) << smiles << ": a new hydrogen";
            } else if (get(ens, a, kA_ELEMENT) > 1) {
                EXPECT_EQ(electrons(ens, a), it->second) << smiles << ": atom " << it->first;
            }
        }
        const std::string once = signature(ens);
        EXPECT_EQ(ZBrecodeNitro(ens, NITROSTYLE_PENTA, 0, nullptr), 1) << smiles;
        EXPECT_EQ(signature(ens), once) << smiles;
        // Recoded nitrate, [O-]N(=O)=O, no longer has a cation beside its O-, so a second
        // neutralisation may change it. The repeat is therefore required to be idle only where
        // recoding changed nothing.
        if (!recoded) {
            EXPECT_EQ(ZBuncharge(ens, 0, 0, nullptr, 0, nullptr), 0) << smiles;
            EXPECT_EQ(signature(ens), once) << smiles;
        }
        ZBdestroyEns(ens, nullptr);
    }
    EXPECT_GT(decoded, 1900);
    // Without at least one counted neutralisation the corpus would prove nothing about the edits.
    EXPECT_GT(changed, 0);
}

}  // namespace
