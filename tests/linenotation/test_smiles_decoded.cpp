// The writer on structures from the SMILES decoder: the cleanup's strings.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"
#include "zb_peerdata.h"

namespace {

// A SMILES text is decoded into a structure and written out again, and nearly all the tests
// compare that output with a fixed string or with the output of another spelling of the same
// molecule. roundtrip() is the common path; ranked_writing() also reports the rank and index the
// writer gave each atom, and in_random_order() respells a text so that dependence on atom order
// shows. A failed decode comes back as text beginning with "<", which the tests look for so that
// two failures do not count as agreement. Writer parameters and the aromaticity model are global,
// so tests that change them put them back.
std::string roundtrip(const char *in, const char *params = "unique 1 usearo 0") {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, in, 0, nullptr, nullptr, nullptr);
    if (!ens) return "<decode failed>";
    int ok = 0;
    std::string s = zbsmi::smiles(ens, params, &ok);
    if (!ok) {
        // The error text is appended to whatever was written, so the comparison in the test fails
        // and its message shows the reason.
        char buf[512];
        ZBgetLastError(0, buf, sizeof buf);
        s += std::string(" ") + buf;
    }
    zbsmi::destroy(ens);
    return s;
}

// The marks are restated for the order in which neighbours are written. "Cl[C@@](F)(Br)I" becomes
// "F[C@](Cl)(Br)I" because exchanging F and Cl is one swap, which turns @@ into @. Writing all
// four neighbours backwards, as in "I[C@](Br)(Cl)F", is two swaps, so @ stays. For double bonds
// only the relation of the two slashes counts: "F/C=C/F" and "F\\C=C\\F" are the same isomer.
TEST(SmilesDecoded, CleanupStrings) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"CCO", "CCO"},
        {"CC(=O)O", "CC(O)=O"},
        {"c1ccccc1", "C1=CC=CC=C1"},
        {"C1=CC=CC=C1", "C1=CC=CC=C1"},
        {"Oc1ccccc1", "OC1=CC=CC=C1"},
        {"C1=CC(O)=CC=C1", "OC1=CC=CC=C1"},
        {"c1cc[nH]c1", "[NH]1C=CC=C1"},
        {"Cn1cccc1", "C[N]1C=CC=C1"},
        {"CS(C)=O", "C[S](C)=O"},
        {"C[N](=O)=O", "C[N](=O)=O"},
        {"N[C@@H](C)C(=O)O", "C[C@H](N)C(O)=O"},
        {"C[C@H](N)C(=O)O", "C[C@H](N)C(O)=O"},
        {"N[C@H](C)C(=O)O", "C[C@@H](N)C(O)=O"},
        {"F[C@](Cl)(Br)I", "F[C@](Cl)(Br)I"},
        {"Cl[C@@](F)(Br)I", "F[C@](Cl)(Br)I"},
        {"I[C@](Br)(Cl)F", "F[C@](Cl)(Br)I"},
        {"F/C=C/F", "F\\C=C\\F"},
        {"F/C=C\\F", "F\\C=C/F"},
        {"[NH4+]", "[NH4+]"},
        {"[H][H]", "[H][H]"},
        {"[13CH4]", "[13CH4]"},
        {"[Na+].[Cl-]", "[Na+].[Cl-]"},
        {"NCC(=O)O", "NCC(O)=O"},
        {"CN", "CN"},
        {"CCC", "CCC"},
    };
    for (const Case &c : cases) EXPECT_EQ(roundtrip(c.in), c.out) << c.in;
}

// The string, and every atom's rank and output index in list order, of
// structures whose hydrogens are of every kind: on one bond to a heavy atom
// (written as a count or left implicit), isotopic, charged, bridging, bonded
// to one another, alone, next to stereo centres, double bonds and allenes,
// and written as atoms where a parameter asks for them.  The values are
// those the writer and the ranking give as they stand; a hydrogen folded
// into its atom's count has the index its place in the count gives it, one
// left implicit -1, and every hydrogen outside the ranked graph one rank.
std::string ranked_writing(const char *in, const char *params) {
    // This decode takes an explicit length and other flags than roundtrip(), so outputs of the two
    // helpers need not agree for the same input.
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, in, ssize_t(std::strlen(in)), 0x400, nullptr, nullptr, nullptr);
    if (!ens) return "<decode failed>";
    int ok = 0;
    std::string s = zbsmi::smiles(ens, params, &ok);
    // Collects one property over all atoms as a comma-separated list in the order of the atom
    // list. For "[2H]C" the ranks read 2,1,3,3,3: the deuterium as written first, the carbon, then
    // the three hydrogens added to it.
    auto values = [&](const char *name) {
        std::string v;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        // A property that cannot be had is shown as "-" instead of failing the helper. The cases
        // with "unique 0" rely on this: they expect "-" where the ranks would stand, followed by
        // the indices.
        if (!ZBneedValid(ZBPROP(name), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &pac) || pac.slot < 0)
            return std::string("-");
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            // The separator goes before each value but the first. No value is empty text, so an
            // empty string does mean that this is the first atom.
            if (!v.empty()) v += ',';
            // An atom may have no value block, or one too short for this slot; both are shown as
            // 0, and the bounds test must come before the slot is read.
            v += std::to_string(pac.slot < o->pvslot_alloc && o->pval ? o->pval[pac.slot].l : 0);
        }
        return v;
    };
    // The values are stored in the atoms, so they are read before the structure is destroyed.
    // After a failed writing they are left out, and the result is just the text.
    if (ok) s += " " + values("A_SMILES_RANK") + " " + values("A_SMILES_INDEX");
    zbsmi::destroy(ens);
    return s;
}

// The same inputs are run under five parameter lists: plain, hydrogens as atoms, no hydrogen
// counts, no canonical order, and aromatic symbols with hydrogens as "#1". A change in how
// hydrogens are handled therefore tends to show in several rows, and comparing the rows of one
// input tells which parameter it touches.
TEST(SmilesDecoded, HydrogensOfEveryKind) {
    struct Case {
        // The expected text is three fields parted by blanks: string, ranks, indices. Counting
        // places from 0, a hydrogen folded into a bracket also takes a place, and its index is
        // minus that place minus 2. In "[NH4+]" the nitrogen is 0 and the hydrogens at places 1 to
        // 4 show -3,-4,-5,-6. In "F[C@H](Cl)Br" the hydrogen at place 2 shows -4, and chlorine
        // follows at 3. This keeps folded hydrogens apart from the -1 of implicit ones.
        const char *in, *params, *out;
    } cases[] = {
        {"C", "unique 1 usearo 0", "C 1,2,2,2,2 0,-1,-1,-1,-1"},
        {"CCO", "unique 1 usearo 0", "CCO 1,3,2,4,4,4,4,4,4 0,1,2,-1,-1,-1,-1,-1,-1"},
        {"c1cc[nH]c1", "unique 1 usearo 0", "[NH]1C=CC=C1 5,4,2,1,6,3,6,6,6,6 4,3,2,0,-3,5,-1,-1,-1,-1"},
        {"C[NH3+]", "unique 1 usearo 0", "C[NH3+] 1,2,3,3,3,3,3,3 0,1,-4,-5,-6,-1,-1,-1"},
        {"[NH4+]", "unique 1 usearo 0", "[NH4+] 1,2,2,2,2 0,-3,-4,-5,-6"},
        {"[OH-]", "unique 1 usearo 0", "[OH-] 1,2 0,-3"},
        {"O", "unique 1 usearo 0", "O 1,2,2 0,-1,-1"},
        {"[OH2]", "unique 1 usearo 0", "O 1,2,2 0,-1,-1"},
        {"[H]O[H]", "unique 1 usearo 0", "O 2,1,2 -1,0,-1"},
        {"[H+]", "unique 1 usearo 0", "[H+] 1 0"},
        {"[H-]", "unique 1 usearo 0", "[H-] 1 0"},
        {"[H]", "unique 1 usearo 0", "[H] 1 0"},
        {"[H][H]", "unique 1 usearo 0", "[H][H] 1,2 0,1"},
        {"[2H]C", "unique 1 usearo 0", "C[2H] 2,1,3,3,3 1,0,-1,-1,-1"},
        {"[2H][2H]", "unique 1 usearo 0", "[2H][2H] 1,2 0,1"},
        {"[3H]O", "unique 1 usearo 0", "O[3H] 2,1,3 1,0,-1"},
        {"[1H]C", "unique 1 usearo 0", "C[1H] 2,1,3,3,3 1,0,-1,-1,-1"},
        {"C([2H])([2H])[2H]", "unique 1 usearo 0", "C([2H])([2H])[2H] 1,2,3,4,5 0,1,2,3,-1"},
        {"[H]C([H])([H])[H]", "unique 1 usearo 0", "C 2,1,2,2,2 -1,0,-1,-1,-1"},
        {"[H]C", "unique 1 usearo 0", "C 2,1,2,2,2 -1,0,-1,-1,-1"},
        {"[2H+]", "unique 1 usearo 0", "[2H+] 1 0"},
        {"[H-].[Na+]", "unique 1 usearo 0", "[H-].[Na+] 1,2 0,1"},
        {"[NaH]", "unique 1 usearo 0", "[NaH] 1,2 0,-3"},
        {"[H][Na]", "unique 1 usearo 0", "[NaH] 2,1 -3,0"},
        {"[H]1[BH2][H][BH2]1", "unique 1 usearo 0", "[BH2]1[H][BH2][H]1 3,1,5,5,4,2,5,5 3,0,-3,-4,7,4,-7,-8"},
        {"[BH4-]", "unique 1 usearo 0", "[BH4-] 1,2,2,2,2 0,-3,-4,-5,-6"},
        {"[H+].[Cl-]", "unique 1 usearo 0", "[H+].[Cl-] 1,2 0,1"},
        {"[H][H].C", "unique 1 usearo 0", "C.[H][H] 2,3,1,4,4,4,4 1,2,0,-1,-1,-1,-1"},
        {"[H].[H]", "unique 1 usearo 0", "[H].[H] 1,2 0,1"},
        {"[13CH4]", "unique 1 usearo 0", "[13CH4] 1,2,2,2,2 0,-3,-4,-5,-6"},
        {"[CH3-]", "unique 1 usearo 0", "[CH3-] 1,2,2,2 0,-3,-4,-5"},
        {"[CH2]", "unique 1 usearo 0", "[CH2] 1,2,2 0,-3,-4"},
        {"[CH3]", "unique 1 usearo 0", "[CH3] 1,2,2,2 0,-3,-4,-5"},
        {"C[SiH3]", "unique 1 usearo 0", "C[SiH3] 1,2,3,3,3,3,3,3 0,1,-4,-5,-6,-1,-1,-1"},
        {"[PH4+]", "unique 1 usearo 0", "[PH4+] 1,2,2,2,2 0,-3,-4,-5,-6"},
        {"[SH-]", "unique 1 usearo 0", "[SH-] 1,2 0,-3"},
        {"N[C@@H](C)C(=O)O", "unique 1 usearo 0", "C[C@H](N)C(O)=O 2,5,7,1,6,4,3,7,7,7,7,7,7 3,1,-4,0,4,6,5,-1,-1,-1,-1,-1,-1"},
        {"[H][C@](F)(Cl)Br", "unique 1 usearo 0", "F[C@@H](Cl)Br 5,4,1,2,3 -4,1,0,3,4"},
        {"F[C@H](Cl)Br", "unique 1 usearo 0", "F[C@H](Cl)Br 1,4,5,2,3 0,1,-4,3,4"},
        {"[H][C@@]1(O)CCCC1", "unique 1 usearo 0", "OC1CCCC1 7,6,1,4,2,3,5,7,7,7,7,7,7,7,7,7 -1,1,0,2,3,4,5,-1,-1,-1,-1,-1,-1,-1,-1,-1"},
        {"C[C@H]1CCCC[C@@H]1C", "unique 1 usearo 0", "C[C@H]1CCCC[C@@H]1C 1,7,9,5,3,4,6,8,9,2,9,9,9,9,9,9,9,9,9,9,9,9,9,9 0,1,-4,3,4,5,6,7,-10,9,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1"},
        {"F/C=C/F", "unique 1 usearo 0", "F\\C=C\\F 1,3,4,2,5,5 0,1,2,3,-1,-1"},
        {"[H]/C(F)=C/F", "unique 1 usearo 0", "F\\C=C/F 5,3,1,4,2,5 -1,1,0,2,3,-1"},
        {"C/C=C/C", "unique 1 usearo 0", "C\\C=C\\C 1,3,4,2,5,5,5,5,5,5,5,5 0,1,2,3,-1,-1,-1,-1,-1,-1,-1,-1"},
        {"CC=[C@]=CC", "unique 1 usearo 0", "C[CH]=[C@]=[CH]C 1,3,5,4,2,6,6,6,6,6,6,6,6 0,1,3,4,6,-1,-1,-1,-4,-7,-1,-1,-1"},
        {"C/C=C=C=C/C", "unique 1 usearo 0", "C\\C=C=C=C\\C 1,3,5,6,4,2,7,7,7,7,7,7,7,7 0,1,2,3,4,5,-1,-1,-1,-1,-1,-1,-1,-1"},
        {"N[C@@H]([2H])C(=O)O", "unique 1 usearo 0", "N[C@@H]([2H])C(O)=O 2,5,7,1,6,4,3,7,7,7 0,1,-4,3,4,6,5,-1,-1,-1"},
        {"[2H][C@](F)(Cl)Br", "unique 1 usearo 0", "F[C@@]([2H])(Cl)Br 1,5,2,3,4 2,1,0,3,4"},
        {"OC(=O)[C@@H]([H])N", "unique 1 usearo 0", "NCC(O)=O 2,5,3,4,6,6,1,6,6,6 3,2,4,1,-1,-1,0,-1,-1,-1"},
        {"C(=O)O", "unique 1 usearo 0", "OC=O 3,2,1,4,4 1,2,0,-1,-1"},
        {"[H]C(=O)O", "unique 1 usearo 0", "OC=O 4,3,2,1,4 -1,1,2,0,-1"},
        {"NC(N)=O", "unique 1 usearo 0", "NC(N)=O 1,4,2,3,5,5,5,5 0,1,2,3,-1,-1,-1,-1"},
        {"CC(C)(C)[NH3+]", "unique 1 usearo 0", "CC(C)(C)[NH3+] 1,5,2,3,4,6,6,6,6,6,6,6,6,6,6,6,6 0,1,2,3,4,-7,-8,-9,-1,-1,-1,-1,-1,-1,-1,-1,-1"},
        {"[H]N([H])[H]", "unique 1 usearo 0", "N 2,1,2,2 -1,0,-1,-1"},
        {"[H][N+]([H])([H])[H]", "unique 1 usearo 0", "[NH4+] 2,1,2,2,2 -3,0,-4,-5,-6"},
        {"c1ccccc1[H]", "unique 1 usearo 0", "C1=CC=CC=C1 1,2,4,6,5,3,7,7,7,7,7,7 0,1,2,3,4,5,-1,-1,-1,-1,-1,-1"},
        {"[H]c1ccccc1", "unique 1 usearo 0", "C1=CC=CC=C1 7,1,2,4,6,5,3,7,7,7,7,7 -1,0,1,2,3,4,5,-1,-1,-1,-1,-1"},
        {"C1CC1", "unique 1 usearo 0", "C1CC1 1,2,3,4,4,4,4,4,4 0,1,2,-1,-1,-1,-1,-1,-1"},
        {"[H]C1([H])CC1", "unique 1 usearo 0", "C1CC1 4,1,4,2,3,4,4,4,4 -1,0,-1,1,2,-1,-1,-1,-1"},
        {"C", "unique 1 usearo 0 useexplicith 1", "C([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"CCO", "unique 1 usearo 0 useexplicith 1", "C(C(O[H])([H])[H])([H])([H])[H] 1,3,2,4,4,4,4,4,4 0,1,2,6,7,8,4,5,3"},
        {"c1cc[nH]c1", "unique 1 usearo 0 useexplicith 1", "[N]1(C(=C(C(=C1[H])[H])[H])[H])[H] 5,4,2,1,6,3,6,6,6,6 3,2,1,0,9,4,6,7,8,5"},
        {"C[NH3+]", "unique 1 usearo 0 useexplicith 1", "C([N+]([H])([H])[H])([H])([H])[H] 1,2,3,3,3,3,3,3 0,1,2,3,4,5,6,7"},
        {"[NH4+]", "unique 1 usearo 0 useexplicith 1", "[N+]([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"[OH-]", "unique 1 usearo 0 useexplicith 1", "[O-][H] 1,2 0,1"},
        {"O", "unique 1 usearo 0 useexplicith 1", "O([H])[H] 1,2,2 0,1,2"},
        {"[OH2]", "unique 1 usearo 0 useexplicith 1", "O([H])[H] 1,2,2 0,1,2"},
        {"[H]O[H]", "unique 1 usearo 0 useexplicith 1", "O([H])[H] 2,1,2 1,0,2"},
        {"[H+]", "unique 1 usearo 0 useexplicith 1", "[H+] 1 0"},
        {"[H-]", "unique 1 usearo 0 useexplicith 1", "[H-] 1 0"},
        {"[H]", "unique 1 usearo 0 useexplicith 1", "[H] 1 0"},
        {"[H][H]", "unique 1 usearo 0 useexplicith 1", "[H][H] 1,2 0,1"},
        {"[2H]C", "unique 1 usearo 0 useexplicith 1", "C([2H])([H])([H])[H] 2,1,3,3,3 1,0,2,3,4"},
        {"[2H][2H]", "unique 1 usearo 0 useexplicith 1", "[2H][2H] 1,2 0,1"},
        {"[3H]O", "unique 1 usearo 0 useexplicith 1", "O([3H])[H] 2,1,3 1,0,2"},
        {"[1H]C", "unique 1 usearo 0 useexplicith 1", "C([1H])([H])([H])[H] 2,1,3,3,3 1,0,2,3,4"},
        {"C([2H])([2H])[2H]", "unique 1 usearo 0 useexplicith 1", "C([2H])([2H])([2H])[H] 1,2,3,4,5 0,1,2,3,4"},
        {"[H]C([H])([H])[H]", "unique 1 usearo 0 useexplicith 1", "C([H])([H])([H])[H] 2,1,2,2,2 1,0,2,3,4"},
        {"[H]C", "unique 1 usearo 0 useexplicith 1", "C([H])([H])([H])[H] 2,1,2,2,2 1,0,2,3,4"},
        {"[2H+]", "unique 1 usearo 0 useexplicith 1", "[2H+] 1 0"},
        {"[H-].[Na+]", "unique 1 usearo 0 useexplicith 1", "[H-].[Na+] 1,2 0,1"},
        {"[NaH]", "unique 1 usearo 0 useexplicith 1", "[Na][H] 1,2 0,1"},
        {"[H][Na]", "unique 1 usearo 0 useexplicith 1", "[Na][H] 2,1 1,0"},
        {"[H]1[BH2][H][BH2]1", "unique 1 usearo 0 useexplicith 1", "[B]1([H][B]([H]1)([H])[H])([H])[H] 3,1,5,5,4,2,5,5 1,0,6,7,3,2,4,5"},
        {"[BH4-]", "unique 1 usearo 0 useexplicith 1", "[B-]([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"[H+].[Cl-]", "unique 1 usearo 0 useexplicith 1", "[H+].[Cl-] 1,2 0,1"},
        {"[H][H].C", "unique 1 usearo 0 useexplicith 1", "C([H])([H])([H])[H].[H][H] 2,3,1,4,4,4,4 5,6,0,1,2,3,4"},
        {"[H].[H]", "unique 1 usearo 0 useexplicith 1", "[H].[H] 1,2 0,1"},
        {"[13CH4]", "unique 1 usearo 0 useexplicith 1", "[13C]([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"[CH3-]", "unique 1 usearo 0 useexplicith 1", "[C-]([H])([H])[H] 1,2,2,2 0,1,2,3"},
        {"[CH2]", "unique 1 usearo 0 useexplicith 1", "[C]([H])[H] 1,2,2 0,1,2"},
        {"[CH3]", "unique 1 usearo 0 useexplicith 1", "[C]([H])([H])[H] 1,2,2,2 0,1,2,3"},
        {"C[SiH3]", "unique 1 usearo 0 useexplicith 1", "C([Si]([H])([H])[H])([H])([H])[H] 1,2,3,3,3,3,3,3 0,1,2,3,4,5,6,7"},
        {"[PH4+]", "unique 1 usearo 0 useexplicith 1", "[P+]([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"[SH-]", "unique 1 usearo 0 useexplicith 1", "[S-][H] 1,2 0,1"},
        {"N[C@@H](C)C(=O)O", "unique 1 usearo 0 useexplicith 1", "C([C@H](N([H])[H])C(O[H])=O)([H])([H])[H] 2,5,7,1,6,4,3,7,7,7,7,7,7 3,1,-4,0,6,9,7,4,5,10,11,12,8"},
        {"[H][C@](F)(Cl)Br", "unique 1 usearo 0 useexplicith 1", "F[C@@H](Cl)Br 5,4,1,2,3 -4,1,0,3,4"},
        {"F[C@H](Cl)Br", "unique 1 usearo 0 useexplicith 1", "F[C@H](Cl)Br 1,4,5,2,3 0,1,-4,3,4"},
        {"[H][C@@]1(O)CCCC1", "unique 1 usearo 0 useexplicith 1", "O(C1(C(C(C(C1([H])[H])([H])[H])([H])[H])([H])[H])[H])[H] 7,6,1,4,2,3,5,7,7,7,7,7,7,7,7,7 14,1,0,2,3,4,5,15,12,13,10,11,8,9,6,7"},
        {"C[C@H]1CCCC[C@@H]1C", "unique 1 usearo 0 useexplicith 1", "C([C@H]1C(C(C(C([C@@H]1C([H])([H])[H])([H])[H])([H])[H])([H])[H])([H])[H])([H])([H])[H] 1,7,9,5,3,4,6,8,9,2,9,9,9,9,9,9,9,9,9,9,9,9,9,9 0,1,-4,3,4,5,6,7,-10,9,21,22,23,19,20,17,18,15,16,13,14,10,11,12"},
        {"F/C=C/F", "unique 1 usearo 0 useexplicith 1", "F\\C(=C(\\F)[H])[H] 1,3,4,2,5,5 0,1,2,3,5,4"},
        {"[H]/C(F)=C/F", "unique 1 usearo 0 useexplicith 1", "F\\C(=C(/F)[H])[H] 5,3,1,4,2,5 5,1,0,2,3,4"},
        {"C/C=C/C", "unique 1 usearo 0 useexplicith 1", "C(\\C(=C(\\C([H])([H])[H])[H])[H])([H])([H])[H] 1,3,4,2,5,5,5,5,5,5,5,5 0,1,2,3,9,10,11,8,7,4,5,6"},
        {"CC=[C@]=CC", "unique 1 usearo 0 useexplicith 1", "C([C](=[C@@]=[C](C([H])([H])[H])[H])[H])([H])([H])[H] 1,3,5,4,2,6,6,6,6,6,6,6,6 0,1,2,3,4,10,11,12,9,8,5,6,7"},
        {"C/C=C=C=C/C", "unique 1 usearo 0 useexplicith 1", "C(\\C(=C=C=C(\\C([H])([H])[H])[H])[H])([H])([H])[H] 1,3,5,6,4,2,7,7,7,7,7,7,7,7 0,1,2,3,4,5,11,12,13,10,9,6,7,8"},
        {"N[C@@H]([2H])C(=O)O", "unique 1 usearo 0 useexplicith 1", "N([C@@H]([2H])C(O[H])=O)([H])[H] 2,5,7,1,6,4,3,7,7,7 0,1,-4,3,4,7,5,8,9,6"},
        {"[2H][C@](F)(Cl)Br", "unique 1 usearo 0 useexplicith 1", "F[C@@]([2H])(Cl)Br 1,5,2,3,4 2,1,0,3,4"},
        {"OC(=O)[C@@H]([H])N", "unique 1 usearo 0 useexplicith 1", "N(C(C(O[H])=O)([H])[H])([H])[H] 2,5,3,4,6,6,1,6,6,6 3,2,5,1,6,7,0,4,8,9"},
        {"C(=O)O", "unique 1 usearo 0 useexplicith 1", "O(C(=O)[H])[H] 3,2,1,4,4 1,2,0,3,4"},
        {"[H]C(=O)O", "unique 1 usearo 0 useexplicith 1", "O(C(=O)[H])[H] 4,3,2,1,4 3,1,2,0,4"},
        {"NC(N)=O", "unique 1 usearo 0 useexplicith 1", "N(C(N([H])[H])=O)([H])[H] 1,4,2,3,5,5,5,5 0,1,2,5,6,7,3,4"},
        {"CC(C)(C)[NH3+]", "unique 1 usearo 0 useexplicith 1", "C(C(C([H])([H])[H])(C([H])([H])[H])[N+]([H])([H])[H])([H])([H])[H] 1,5,2,3,4,6,6,6,6,6,6,6,6,6,6,6,6 0,1,2,6,10,11,12,13,14,15,16,3,4,5,7,8,9"},
        {"[H]N([H])[H]", "unique 1 usearo 0 useexplicith 1", "N([H])([H])[H] 2,1,2,2 1,0,2,3"},
        {"[H][N+]([H])([H])[H]", "unique 1 usearo 0 useexplicith 1", "[N+]([H])([H])([H])[H] 2,1,2,2,2 1,0,2,3,4"},
        {"c1ccccc1[H]", "unique 1 usearo 0 useexplicith 1", "C1(=C(C(=C(C(=C1[H])[H])[H])[H])[H])[H] 1,2,4,6,5,3,7,7,7,7,7,7 0,1,2,3,4,5,6,11,10,9,8,7"},
        {"[H]c1ccccc1", "unique 1 usearo 0 useexplicith 1", "C1(=C(C(=C(C(=C1[H])[H])[H])[H])[H])[H] 7,1,2,4,6,5,3,7,7,7,7,7 11,0,1,2,3,4,5,10,9,8,7,6"},
        {"C1CC1", "unique 1 usearo 0 useexplicith 1", "C1(C(C1([H])[H])([H])[H])([H])[H] 1,2,3,4,4,4,4,4,4 0,1,2,7,8,5,6,3,4"},
        {"[H]C1([H])CC1", "unique 1 usearo 0 useexplicith 1", "C1(C(C1([H])[H])([H])[H])([H])[H] 4,1,4,2,3,4,4,4,4 7,0,8,1,2,5,6,3,4"},
        {"C", "unique 1 usearo 0 usehcount 0", "C([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"CCO", "unique 1 usearo 0 usehcount 0", "C(C(O[H])([H])[H])([H])([H])[H] 1,3,2,4,4,4,4,4,4 0,1,2,6,7,8,4,5,3"},
        {"c1cc[nH]c1", "unique 1 usearo 0 usehcount 0", "[N]1(C(=C(C(=C1[H])[H])[H])[H])[H] 5,4,2,1,6,3,6,6,6,6 3,2,1,0,9,4,6,7,8,5"},
        {"C[NH3+]", "unique 1 usearo 0 usehcount 0", "C([N+]([H])([H])[H])([H])([H])[H] 1,2,3,3,3,3,3,3 0,1,2,3,4,5,6,7"},
        {"[NH4+]", "unique 1 usearo 0 usehcount 0", "[N+]([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"[OH-]", "unique 1 usearo 0 usehcount 0", "[O-][H] 1,2 0,1"},
        {"O", "unique 1 usearo 0 usehcount 0", "O([H])[H] 1,2,2 0,1,2"},
        {"[OH2]", "unique 1 usearo 0 usehcount 0", "O([H])[H] 1,2,2 0,1,2"},
        {"[H]O[H]", "unique 1 usearo 0 usehcount 0", "O([H])[H] 2,1,2 1,0,2"},
        {"[H+]", "unique 1 usearo 0 usehcount 0", "[H+] 1 0"},
        {"[H-]", "unique 1 usearo 0 usehcount 0", "[H-] 1 0"},
        {"[H]", "unique 1 usearo 0 usehcount 0", "[H] 1 0"},
        {"[H][H]", "unique 1 usearo 0 usehcount 0", "[H][H] 1,2 0,1"},
        {"[2H]C", "unique 1 usearo 0 usehcount 0", "C([2H])([H])([H])[H] 2,1,3,3,3 1,0,2,3,4"},
        {"[2H][2H]", "unique 1 usearo 0 usehcount 0", "[2H][2H] 1,2 0,1"},
        {"[3H]O", "unique 1 usearo 0 usehcount 0", "O([3H])[H] 2,1,3 1,0,2"},
        {"[1H]C", "unique 1 usearo 0 usehcount 0", "C([1H])([H])([H])[H] 2,1,3,3,3 1,0,2,3,4"},
        {"C([2H])([2H])[2H]", "unique 1 usearo 0 usehcount 0", "C([2H])([2H])([2H])[H] 1,2,3,4,5 0,1,2,3,4"},
        {"[H]C([H])([H])[H]", "unique 1 usearo 0 usehcount 0", "C([H])([H])([H])[H] 2,1,2,2,2 1,0,2,3,4"},
        {"[H]C", "unique 1 usearo 0 usehcount 0", "C([H])([H])([H])[H] 2,1,2,2,2 1,0,2,3,4"},
        {"[2H+]", "unique 1 usearo 0 usehcount 0", "[2H+] 1 0"},
        {"[H-].[Na+]", "unique 1 usearo 0 usehcount 0", "[H-].[Na+] 1,2 0,1"},
        {"[NaH]", "unique 1 usearo 0 usehcount 0", "[Na][H] 1,2 0,1"},
        {"[H][Na]", "unique 1 usearo 0 usehcount 0", "[Na][H] 2,1 1,0"},
        {"[H]1[BH2][H][BH2]1", "unique 1 usearo 0 usehcount 0", "[B]1([H][B]([H]1)([H])[H])([H])[H] 3,1,5,5,4,2,5,5 1,0,6,7,3,2,4,5"},
        {"[BH4-]", "unique 1 usearo 0 usehcount 0", "[B-]([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"[H+].[Cl-]", "unique 1 usearo 0 usehcount 0", "[H+].[Cl-] 1,2 0,1"},
        {"[H][H].C", "unique 1 usearo 0 usehcount 0", "C([H])([H])([H])[H].[H][H] 2,3,1,4,4,4,4 5,6,0,1,2,3,4"},
        {"[H].[H]", "unique 1 usearo 0 usehcount 0", "[H].[H] 1,2 0,1"},
        {"[13CH4]", "unique 1 usearo 0 usehcount 0", "[13C]([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"[CH3-]", "unique 1 usearo 0 usehcount 0", "[C-]([H])([H])[H] 1,2,2,2 0,1,2,3"},
        {"[CH2]", "unique 1 usearo 0 usehcount 0", "[C]([H])[H] 1,2,2 0,1,2"},
        {"[CH3]", "unique 1 usearo 0 usehcount 0", "[C]([H])([H])[H] 1,2,2,2 0,1,2,3"},
        {"C[SiH3]", "unique 1 usearo 0 usehcount 0", "C([Si]([H])([H])[H])([H])([H])[H] 1,2,3,3,3,3,3,3 0,1,2,3,4,5,6,7"},
        {"[PH4+]", "unique 1 usearo 0 usehcount 0", "[P+]([H])([H])([H])[H] 1,2,2,2,2 0,1,2,3,4"},
        {"[SH-]", "unique 1 usearo 0 usehcount 0", "[S-][H] 1,2 0,1"},
        {"N[C@@H](C)C(=O)O", "unique 1 usearo 0 usehcount 0", "C([C@](N([H])[H])C(O[H])=O)([H])([H])[H] 2,5,7,1,6,4,3,7,7,7,7,7,7 3,1,-4,0,6,9,7,4,5,10,11,12,8"},
        {"[H][C@](F)(Cl)Br", "unique 1 usearo 0 usehcount 0", "F[C@@](Cl)Br 5,4,1,2,3 -4,1,0,3,4"},
        {"F[C@H](Cl)Br", "unique 1 usearo 0 usehcount 0", "F[C@](Cl)Br 1,4,5,2,3 0,1,-4,3,4"},
        {"[H][C@@]1(O)CCCC1", "unique 1 usearo 0 usehcount 0", "O(C1(C(C(C(C1([H])[H])([H])[H])([H])[H])([H])[H])[H])[H] 7,6,1,4,2,3,5,7,7,7,7,7,7,7,7,7 14,1,0,2,3,4,5,15,12,13,10,11,8,9,6,7"},
        {"C[C@H]1CCCC[C@@H]1C", "unique 1 usearo 0 usehcount 0", "C([C@]1C(C(C(C([C@@]1C([H])([H])[H])([H])[H])([H])[H])([H])[H])([H])[H])([H])([H])[H] 1,7,9,5,3,4,6,8,9,2,9,9,9,9,9,9,9,9,9,9,9,9,9,9 0,1,-4,3,4,5,6,7,-10,9,21,22,23,19,20,17,18,15,16,13,14,10,11,12"},
        {"F/C=C/F", "unique 1 usearo 0 usehcount 0", "F\\C(=C(\\F)[H])[H] 1,3,4,2,5,5 0,1,2,3,5,4"},
        {"[H]/C(F)=C/F", "unique 1 usearo 0 usehcount 0", "F\\C(=C(/F)[H])[H] 5,3,1,4,2,5 5,1,0,2,3,4"},
        {"C/C=C/C", "unique 1 usearo 0 usehcount 0", "C(\\C(=C(\\C([H])([H])[H])[H])[H])([H])([H])[H] 1,3,4,2,5,5,5,5,5,5,5,5 0,1,2,3,9,10,11,8,7,4,5,6"},
        {"CC=[C@]=CC", "unique 1 usearo 0 usehcount 0", "C([C](=[C@@]=[C](C([H])([H])[H])[H])[H])([H])([H])[H] 1,3,5,4,2,6,6,6,6,6,6,6,6 0,1,2,3,4,10,11,12,9,8,5,6,7"},
        {"C/C=C=C=C/C", "unique 1 usearo 0 usehcount 0", "C(\\C(=C=C=C(\\C([H])([H])[H])[H])[H])([H])([H])[H] 1,3,5,6,4,2,7,7,7,7,7,7,7,7 0,1,2,3,4,5,11,12,13,10,9,6,7,8"},
        {"N[C@@H]([2H])C(=O)O", "unique 1 usearo 0 usehcount 0", "N([C@@]([2H])C(O[H])=O)([H])[H] 2,5,7,1,6,4,3,7,7,7 0,1,-4,3,4,7,5,8,9,6"},
        {"[2H][C@](F)(Cl)Br", "unique 1 usearo 0 usehcount 0", "F[C@@]([2H])(Cl)Br 1,5,2,3,4 2,1,0,3,4"},
        {"OC(=O)[C@@H]([H])N", "unique 1 usearo 0 usehcount 0", "N(C(C(O[H])=O)([H])[H])([H])[H] 2,5,3,4,6,6,1,6,6,6 3,2,5,1,6,7,0,4,8,9"},
        {"C(=O)O", "unique 1 usearo 0 usehcount 0", "O(C(=O)[H])[H] 3,2,1,4,4 1,2,0,3,4"},
        {"[H]C(=O)O", "unique 1 usearo 0 usehcount 0", "O(C(=O)[H])[H] 4,3,2,1,4 3,1,2,0,4"},
        {"NC(N)=O", "unique 1 usearo 0 usehcount 0", "N(C(N([H])[H])=O)([H])[H] 1,4,2,3,5,5,5,5 0,1,2,5,6,7,3,4"},
        {"CC(C)(C)[NH3+]", "unique 1 usearo 0 usehcount 0", "C(C(C([H])([H])[H])(C([H])([H])[H])[N+]([H])([H])[H])([H])([H])[H] 1,5,2,3,4,6,6,6,6,6,6,6,6,6,6,6,6 0,1,2,6,10,11,12,13,14,15,16,3,4,5,7,8,9"},
        {"[H]N([H])[H]", "unique 1 usearo 0 usehcount 0", "N([H])([H])[H] 2,1,2,2 1,0,2,3"},
        {"[H][N+]([H])([H])[H]", "unique 1 usearo 0 usehcount 0", "[N+]([H])([H])([H])[H] 2,1,2,2,2 1,0,2,3,4"},
        {"c1ccccc1[H]", "unique 1 usearo 0 usehcount 0", "C1(=C(C(=C(C(=C1[H])[H])[H])[H])[H])[H] 1,2,4,6,5,3,7,7,7,7,7,7 0,1,2,3,4,5,6,11,10,9,8,7"},
        {"[H]c1ccccc1", "unique 1 usearo 0 usehcount 0", "C1(=C(C(=C(C(=C1[H])[H])[H])[H])[H])[H] 7,1,2,4,6,5,3,7,7,7,7,7 11,0,1,2,3,4,5,10,9,8,7,6"},
        {"C1CC1", "unique 1 usearo 0 usehcount 0", "C1(C(C1([H])[H])([H])[H])([H])[H] 1,2,3,4,4,4,4,4,4 0,1,2,7,8,5,6,3,4"},
        {"[H]C1([H])CC1", "unique 1 usearo 0 usehcount 0", "C1(C(C1([H])[H])([H])[H])([H])[H] 4,1,4,2,3,4,4,4,4 7,0,8,1,2,5,6,3,4"},
        {"C", "unique 0 usearo 0", "C([H])([H])([H])[H] - 0,1,2,3,4"},
        {"CCO", "unique 0 usearo 0", "C(C(O[H])([H])[H])([H])([H])[H] - 0,1,2,6,7,8,4,5,3"},
        {"c1cc[nH]c1", "unique 0 usearo 0", "C1(=C([N](C(=C1[H])[H])[H])[H])[H] - 0,4,3,2,7,1,9,5,6,8"},
        {"C[NH3+]", "unique 0 usearo 0", "C([N+]([H])([H])[H])([H])([H])[H] - 0,1,2,3,4,5,6,7"},
        {"[NH4+]", "unique 0 usearo 0", "[N+]([H])([H])([H])[H] - 0,1,2,3,4"},
        {"[OH-]", "unique 0 usearo 0", "[O-][H] - 0,1"},
        {"O", "unique 0 usearo 0", "O([H])[H] - 0,1,2"},
        {"[OH2]", "unique 0 usearo 0", "O([H])[H] - 0,1,2"},
        {"[H]O[H]", "unique 0 usearo 0", "O([H])[H] - 1,0,2"},
        {"[H+]", "unique 0 usearo 0", "[H+] - 0"},
        {"[H-]", "unique 0 usearo 0", "[H-] - 0"},
        {"[H]", "unique 0 usearo 0", "[H] - 0"},
        {"[H][H]", "unique 0 usearo 0", "[H][H] - 0,1"},
        {"[2H]C", "unique 0 usearo 0", "C([2H])([H])([H])[H] - 1,0,2,3,4"},
        {"[2H][2H]", "unique 0 usearo 0", "[2H][2H] - 0,1"},
        {"[3H]O", "unique 0 usearo 0", "O([3H])[H] - 1,0,2"},
        {"[1H]C", "unique 0 usearo 0", "C([1H])([H])([H])[H] - 1,0,2,3,4"},
        {"C([2H])([2H])[2H]", "unique 0 usearo 0", "C([2H])([2H])([2H])[H] - 0,1,2,3,4"},
        {"[H]C([H])([H])[H]", "unique 0 usearo 0", "C([H])([H])([H])[H] - 1,0,2,3,4"},
        {"[H]C", "unique 0 usearo 0", "C([H])([H])([H])[H] - 1,0,2,3,4"},
        {"[2H+]", "unique 0 usearo 0", "[2H+] - 0"},
        {"[H-].[Na+]", "unique 0 usearo 0", "[H-].[Na+] - 0,1"},
        {"[NaH]", "unique 0 usearo 0", "[Na][H] - 0,1"},
        {"[H][Na]", "unique 0 usearo 0", "[Na][H] - 1,0"},
        {"[H]1[BH2][H][BH2]1", "unique 0 usearo 0", "[B]1([H][B]([H]1)([H])[H])([H])[H] - 1,0,6,7,3,2,4,5"},
        {"[BH4-]", "unique 0 usearo 0", "[B-]([H])([H])([H])[H] - 0,1,2,3,4"},
        {"[H+].[Cl-]", "unique 0 usearo 0", "[H+].[Cl-] - 0,1"},
        {"[H][H].C", "unique 0 usearo 0", "[H][H].C([H])([H])([H])[H] - 0,1,2,3,4,5,6"},
        {"[H].[H]", "unique 0 usearo 0", "[H].[H] - 0,1"},
        {"[13CH4]", "unique 0 usearo 0", "[13C]([H])([H])([H])[H] - 0,1,2,3,4"},
        {"[CH3-]", "unique 0 usearo 0", "[C-]([H])([H])[H] - 0,1,2,3"},
        {"[CH2]", "unique 0 usearo 0", "[C]([H])[H] - 0,1,2"},
        {"[CH3]", "unique 0 usearo 0", "[C]([H])([H])[H] - 0,1,2,3"},
        {"C[SiH3]", "unique 0 usearo 0", "C([Si]([H])([H])[H])([H])([H])[H] - 0,1,2,3,4,5,6,7"},
        {"[PH4+]", "unique 0 usearo 0", "[P+]([H])([H])([H])[H] - 0,1,2,3,4"},
        {"[SH-]", "unique 0 usearo 0", "[S-][H] - 0,1"},
        {"N[C@@H](C)C(=O)O", "unique 0 usearo 0", "N([C@@](C([H])([H])[H])C(=O)O[H])([H])[H] - 0,1,-4,3,7,8,9,11,12,4,5,6,10"},
        {"[H][C@](F)(Cl)Br", "unique 0 usearo 0", "[C@](F)(Cl)Br - -3,0,2,3,4"},
        {"F[C@H](Cl)Br", "unique 0 usearo 0", "F[C@](Cl)Br - 0,1,-4,3,4"},
        {"[H][C@@]1(O)CCCC1", "unique 0 usearo 0", "C1([H])(C(C(C(C1([H])[H])([H])[H])([H])[H])([H])[H])O[H] - 1,0,14,5,4,3,2,15,6,7,8,9,10,11,12,13"},
        {"C[C@H]1CCCC[C@@H]1C", "unique 0 usearo 0", "C([C@@]1[C@](C(C(C(C1([H])[H])([H])[H])([H])[H])([H])[H])C([H])([H])[H])([H])([H])[H] - 0,1,-4,8,7,6,5,3,-6,17,21,22,23,9,10,11,12,13,14,15,16,18,19,20"},
        {"F/C=C/F", "unique 0 usearo 0", "F\\C(=C(\\F)[H])[H] - 0,1,2,3,5,4"},
        {"[H]/C(F)=C/F", "unique 0 usearo 0", "C(/[H])(F)=C(\\F)[H] - 1,0,2,3,4,5"},
        {"C/C=C/C", "unique 0 usearo 0", "C(\\C(=C(\\C([H])([H])[H])[H])[H])([H])([H])[H] - 0,1,2,3,9,10,11,8,7,4,5,6"},
        {"CC=[C@]=CC", "unique 0 usearo 0", "C([C](=[C@@]=[C](C([H])([H])[H])[H])[H])([H])([H])[H] - 0,1,2,3,4,10,11,12,9,8,5,6,7"},
        {"C/C=C=C=C/C", "unique 0 usearo 0", "C(\\C(=C=C=C(\\C([H])([H])[H])[H])[H])([H])([H])[H] - 0,1,2,3,4,5,11,12,13,10,9,6,7,8"},
        {"N[C@@H]([2H])C(=O)O", "unique 0 usearo 0", "N([C@@]([2H])C(=O)O[H])([H])[H] - 0,1,-4,3,4,5,6,8,9,7"},
        {"[2H][C@](F)(Cl)Br", "unique 0 usearo 0", "[C@]([2H])(F)(Cl)Br - 1,0,2,3,4"},
        {"OC(=O)[C@@H]([H])N", "unique 0 usearo 0", "O(C(=O)C([H])([H])N([H])[H])[H] - 0,1,2,3,4,5,6,9,7,8"},
        {"C(=O)O", "unique 0 usearo 0", "C(=O)(O[H])[H] - 0,1,2,4,3"},
        {"[H]C(=O)O", "unique 0 usearo 0", "C([H])(=O)O[H] - 1,0,2,3,4"},
        {"NC(N)=O", "unique 0 usearo 0", "N(C(N([H])[H])=O)([H])[H] - 0,1,2,5,6,7,3,4"},
        {"CC(C)(C)[NH3+]", "unique 0 usearo 0", "C(C(C([H])([H])[H])(C([H])([H])[H])[N+]([H])([H])[H])([H])([H])[H] - 0,1,2,6,10,11,12,13,14,15,16,3,4,5,7,8,9"},
        {"[H]N([H])[H]", "unique 0 usearo 0", "N([H])([H])[H] - 1,0,2,3"},
        {"[H][N+]([H])([H])[H]", "unique 0 usearo 0", "[N+]([H])([H])([H])[H] - 1,0,2,3,4"},
        {"c1ccccc1[H]", "unique 0 usearo 0", "C1(=C(C(=C(C(=C1[H])[H])[H])[H])[H])[H] - 0,1,2,3,4,5,6,11,10,9,8,7"},
        {"[H]c1ccccc1", "unique 0 usearo 0", "C1(=C(C(=C(C(=C1[H])[H])[H])[H])[H])[H] - 11,0,1,2,3,4,5,10,9,8,7,6"},
        {"C1CC1", "unique 0 usearo 0", "C1(C(C1([H])[H])([H])[H])([H])[H] - 0,2,1,7,8,3,4,5,6"},
        {"[H]C1([H])CC1", "unique 0 usearo 0", "C1([H])(C(C1([H])[H])([H])[H])[H] - 1,0,8,3,2,4,5,6,7"},
        {"C", "unique 1 usearo 1 useexplicith 2", "C([#1])([#1])([#1])[#1] 1,2,2,2,2 0,1,2,3,4"},
        {"CCO", "unique 1 usearo 1 useexplicith 2", "C(C(O[#1])([#1])[#1])([#1])([#1])[#1] 1,3,2,4,4,4,4,4,4 0,1,2,6,7,8,4,5,3"},
        {"c1cc[nH]c1", "unique 1 usearo 1 useexplicith 2", "n1(c(c(c(c1[#1])[#1])[#1])[#1])[#1] 5,4,2,1,6,3,6,6,6,6 3,2,1,0,9,4,6,7,8,5"},
        {"C[NH3+]", "unique 1 usearo 1 useexplicith 2", "C([N+]([#1])([#1])[#1])([#1])([#1])[#1] 1,2,3,3,3,3,3,3 0,1,2,3,4,5,6,7"},
        {"[NH4+]", "unique 1 usearo 1 useexplicith 2", "[N+]([#1])([#1])([#1])[#1] 1,2,2,2,2 0,1,2,3,4"},
        {"[OH-]", "unique 1 usearo 1 useexplicith 2", "[O-][#1] 1,2 0,1"},
        {"O", "unique 1 usearo 1 useexplicith 2", "O([#1])[#1] 1,2,2 0,1,2"},
        {"[OH2]", "unique 1 usearo 1 useexplicith 2", "O([#1])[#1] 1,2,2 0,1,2"},
        {"[H]O[H]", "unique 1 usearo 1 useexplicith 2", "O([#1])[#1] 2,1,2 1,0,2"},
        {"[H+]", "unique 1 usearo 1 useexplicith 2", "[#1+] 1 0"},
        {"[H-]", "unique 1 usearo 1 useexplicith 2", "[#1-] 1 0"},
        {"[H]", "unique 1 usearo 1 useexplicith 2", "[#1] 1 0"},
        {"[H][H]", "unique 1 usearo 1 useexplicith 2", "[#1][#1] 1,2 0,1"},
        {"[2H]C", "unique 1 usearo 1 useexplicith 2", "C([2#1])([#1])([#1])[#1] 2,1,3,3,3 1,0,2,3,4"},
        {"[2H][2H]", "unique 1 usearo 1 useexplicith 2", "[2#1][2#1] 1,2 0,1"},
        {"[3H]O", "unique 1 usearo 1 useexplicith 2", "O([3#1])[#1] 2,1,3 1,0,2"},
        {"[1H]C", "unique 1 usearo 1 useexplicith 2", "C([1#1])([#1])([#1])[#1] 2,1,3,3,3 1,0,2,3,4"},
        {"C([2H])([2H])[2H]", "unique 1 usearo 1 useexplicith 2", "C([2#1])([2#1])([2#1])[#1] 1,2,3,4,5 0,1,2,3,4"},
        {"[H]C([H])([H])[H]", "unique 1 usearo 1 useexplicith 2", "C([#1])([#1])([#1])[#1] 2,1,2,2,2 1,0,2,3,4"},
        {"[H]C", "unique 1 usearo 1 useexplicith 2", "C([#1])([#1])([#1])[#1] 2,1,2,2,2 1,0,2,3,4"},
        {"[2H+]", "unique 1 usearo 1 useexplicith 2", "[2#1+] 1 0"},
        {"[H-].[Na+]", "unique 1 usearo 1 useexplicith 2", "[#1-].[Na+] 1,2 0,1"},
        {"[NaH]", "unique 1 usearo 1 useexplicith 2", "[Na][#1] 1,2 0,1"},
        {"[H][Na]", "unique 1 usearo 1 useexplicith 2", "[Na][#1] 2,1 1,0"},
        {"[H]1[BH2][H][BH2]1", "unique 1 usearo 1 useexplicith 2", "[B]1([#1][B]([#1]1)([#1])[#1])([#1])[#1] 3,1,5,5,4,2,5,5 1,0,6,7,3,2,4,5"},
        {"[BH4-]", "unique 1 usearo 1 useexplicith 2", "[B-]([#1])([#1])([#1])[#1] 1,2,2,2,2 0,1,2,3,4"},
        {"[H+].[Cl-]", "unique 1 usearo 1 useexplicith 2", "[#1+].[Cl-] 1,2 0,1"},
        {"[H][H].C", "unique 1 usearo 1 useexplicith 2", "C([#1])([#1])([#1])[#1].[#1][#1] 2,3,1,4,4,4,4 5,6,0,1,2,3,4"},
        {"[H].[H]", "unique 1 usearo 1 useexplicith 2", "[#1].[#1] 1,2 0,1"},
        {"[13CH4]", "unique 1 usearo 1 useexplicith 2", "[13C]([#1])([#1])([#1])[#1] 1,2,2,2,2 0,1,2,3,4"},
        {"[CH3-]", "unique 1 usearo 1 useexplicith 2", "[C-]([#1])([#1])[#1] 1,2,2,2 0,1,2,3"},
        {"[CH2]", "unique 1 usearo 1 useexplicith 2", "[C]([#1])[#1] 1,2,2 0,1,2"},
        {"[CH3]", "unique 1 usearo 1 useexplicith 2", "[C]([#1])([#1])[#1] 1,2,2,2 0,1,2,3"},
        {"C[SiH3]", "unique 1 usearo 1 useexplicith 2", "C([Si]([#1])([#1])[#1])([#1])([#1])[#1] 1,2,3,3,3,3,3,3 0,1,2,3,4,5,6,7"},
        {"[PH4+]", "unique 1 usearo 1 useexplicith 2", "[P+]([#1])([#1])([#1])[#1] 1,2,2,2,2 0,1,2,3,4"},
        {"[SH-]", "unique 1 usearo 1 useexplicith 2", "[S-][#1] 1,2 0,1"},
        {"N[C@@H](C)C(=O)O", "unique 1 usearo 1 useexplicith 2", "C([C@](N([#1])[#1])C(O[#1])=O)([#1])([#1])[#1] 2,5,7,1,6,4,3,7,7,7,7,7,7 3,1,-4,0,6,9,7,4,5,10,11,12,8"},
        {"[H][C@](F)(Cl)Br", "unique 1 usearo 1 useexplicith 2", "F[C@@](Cl)Br 5,4,1,2,3 -4,1,0,3,4"},
        {"F[C@H](Cl)Br", "unique 1 usearo 1 useexplicith 2", "F[C@](Cl)Br 1,4,5,2,3 0,1,-4,3,4"},
        {"[H][C@@]1(O)CCCC1", "unique 1 usearo 1 useexplicith 2", "O(C1(C(C(C(C1([#1])[#1])([#1])[#1])([#1])[#1])([#1])[#1])[#1])[#1] 7,6,1,4,2,3,5,7,7,7,7,7,7,7,7,7 14,1,0,2,3,4,5,15,12,13,10,11,8,9,6,7"},
        {"C[C@H]1CCCC[C@@H]1C", "unique 1 usearo 1 useexplicith 2", "C([C@]1C(C(C(C([C@@]1C([#1])([#1])[#1])([#1])[#1])([#1])[#1])([#1])[#1])([#1])[#1])([#1])([#1])[#1] 1,7,9,5,3,4,6,8,9,2,9,9,9,9,9,9,9,9,9,9,9,9,9,9 0,1,-4,3,4,5,6,7,-10,9,21,22,23,19,20,17,18,15,16,13,14,10,11,12"},
        {"F/C=C/F", "unique 1 usearo 1 useexplicith 2", "F\\C(=C(\\F)[#1])[#1] 1,3,4,2,5,5 0,1,2,3,5,4"},
        {"[H]/C(F)=C/F", "unique 1 usearo 1 useexplicith 2", "F\\C(=C(/F)[#1])[#1] 5,3,1,4,2,5 5,1,0,2,3,4"},
        {"C/C=C/C", "unique 1 usearo 1 useexplicith 2", "C(\\C(=C(\\C([#1])([#1])[#1])[#1])[#1])([#1])([#1])[#1] 1,3,4,2,5,5,5,5,5,5,5,5 0,1,2,3,9,10,11,8,7,4,5,6"},
        {"CC=[C@]=CC", "unique 1 usearo 1 useexplicith 2", "C([C](=[C@@]=[C](C([#1])([#1])[#1])[#1])[#1])([#1])([#1])[#1] 1,3,5,4,2,6,6,6,6,6,6,6,6 0,1,2,3,4,10,11,12,9,8,5,6,7"},
        {"C/C=C=C=C/C", "unique 1 usearo 1 useexplicith 2", "C(\\C(=C=C=C(\\C([#1])([#1])[#1])[#1])[#1])([#1])([#1])[#1] 1,3,5,6,4,2,7,7,7,7,7,7,7,7 0,1,2,3,4,5,11,12,13,10,9,6,7,8"},
        {"N[C@@H]([2H])C(=O)O", "unique 1 usearo 1 useexplicith 2", "N([C@@]([2#1])C(O[#1])=O)([#1])[#1] 2,5,7,1,6,4,3,7,7,7 0,1,-4,3,4,7,5,8,9,6"},
        {"[2H][C@](F)(Cl)Br", "unique 1 usearo 1 useexplicith 2", "F[C@@]([2#1])(Cl)Br 1,5,2,3,4 2,1,0,3,4"},
        {"OC(=O)[C@@H]([H])N", "unique 1 usearo 1 useexplicith 2", "N(C(C(O[#1])=O)([#1])[#1])([#1])[#1] 2,5,3,4,6,6,1,6,6,6 3,2,5,1,6,7,0,4,8,9"},
        {"C(=O)O", "unique 1 usearo 1 useexplicith 2", "O(C(=O)[#1])[#1] 3,2,1,4,4 1,2,0,3,4"},
        {"[H]C(=O)O", "unique 1 usearo 1 useexplicith 2", "O(C(=O)[#1])[#1] 4,3,2,1,4 3,1,2,0,4"},
        {"NC(N)=O", "unique 1 usearo 1 useexplicith 2", "N(C(N([#1])[#1])=O)([#1])[#1] 1,4,2,3,5,5,5,5 0,1,2,5,6,7,3,4"},
        {"CC(C)(C)[NH3+]", "unique 1 usearo 1 useexplicith 2", "C(C(C([#1])([#1])[#1])(C([#1])([#1])[#1])[N+]([#1])([#1])[#1])([#1])([#1])[#1] 1,5,2,3,4,6,6,6,6,6,6,6,6,6,6,6,6 0,1,2,6,10,11,12,13,14,15,16,3,4,5,7,8,9"},
        {"[H]N([H])[H]", "unique 1 usearo 1 useexplicith 2", "N([#1])([#1])[#1] 2,1,2,2 1,0,2,3"},
        {"[H][N+]([H])([H])[H]", "unique 1 usearo 1 useexplicith 2", "[N+]([#1])([#1])([#1])[#1] 2,1,2,2,2 1,0,2,3,4"},
        {"c1ccccc1[H]", "unique 1 usearo 1 useexplicith 2", "c1(c(c(c(c(c1[#1])[#1])[#1])[#1])[#1])[#1] 1,2,4,6,5,3,7,7,7,7,7,7 0,1,2,3,4,5,6,11,10,9,8,7"},
        {"[H]c1ccccc1", "unique 1 usearo 1 useexplicith 2", "c1(c(c(c(c(c1[#1])[#1])[#1])[#1])[#1])[#1] 7,1,2,4,6,5,3,7,7,7,7,7 11,0,1,2,3,4,5,10,9,8,7,6"},
        {"C1CC1", "unique 1 usearo 1 useexplicith 2", "C1(C(C1([#1])[#1])([#1])[#1])([#1])[#1] 1,2,3,4,4,4,4,4,4 0,1,2,7,8,5,6,3,4"},
        {"[H]C1([H])CC1", "unique 1 usearo 1 useexplicith 2", "C1(C(C1([#1])[#1])([#1])[#1])([#1])[#1] 4,1,4,2,3,4,4,4,4 7,0,8,1,2,5,6,3,4"},
    };
    // (the writer's parameters as they were afterwards: a list set merges
    // into the one before, and the later cases of this program write with
    // the stock one)
    PropDefinitionP sps = ZBgetPropDefinition(ZBPROP("E_SMILES"), 0);
    // Both lookups are asserted, since the code below follows these pointers; without them there
    // would be no parameter list to save.
    ASSERT_NE(sps, nullptr);
    char **field = ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES"));
    ASSERT_NE(field, nullptr);
    // A copy is needed because the writings below change the list that the field refers to. A list
    // that was not set stays null, and both the restore call and free() then receive that null.
    char *saved = *field ? strdup(*field) : nullptr;
    // The cases run in one go and with EXPECT, so a wrong row does not stop the others or skip the
    // restoring step that follows.
    for (const Case &c : cases) EXPECT_EQ(ranked_writing(c.in, c.params), c.out) << c.in << " / " << c.params;
    // Must come after the last writing. The copy is still owned here and is released only once the
    // restore has read it.
    ZBrestorePropParameters(reinterpret_cast<PropArg>(sps->author.itemname), saved, 1, 0);
    free(saved);
}


// Writings of one molecule that differ in their Kekule form or in marks the
// string need not show give one string, and that string writes itself again.
TEST(SmilesDecoded, WritingsAgreeAndRewriteThemselves) {
    // Each inner list holds spellings of one molecule, and its first entry is the reference for
    // the others. A list with a single entry, like the one with unknown atoms, checks only that
    // the molecule is written and that the output rewrites itself.
    const std::vector<std::vector<const char *>> groups = {
        {"O=[N]1=CN=CC=C1", "O=[N]1=CC=CN=C1"},
        {"O=[N]1=CC=CC=N1", "O=[N]1=NC=CC=C1"},
        {"O=[N]1=CN=NC=C1", "O=[N]1=CC=NN=C1"},
        {"C[N]1C=NC2=C1C=CC=[N]2=O", "C[N]1C=NC2=[N](=O)C=CC=C12"},
        {"O=[N]1=C2CCCC2=CC=C1", "O=[N]1=CC=CC2=C1CCC2"},
        {"O=[N]1=C2C=NOC2=CC=C1", "O=[N]1=CC=CC2=C1C=NO2"},
        // conjugated C=N chains whose marked single bonds serve two double bonds
        {"CC(=N\\NC(=O)CC1=CC=CC=C1)/C(=N/O)/C(C)=N/NC(=O)CC2=CC=CC=C2",
         "CC(=N/NC(=O)CC1=CC=CC=C1)\\C(=N/O)/C(C)=N/NC(=O)CC2=CC=CC=C2"},
        {"CC1(C)CC(=N\\NC(N)=S)/C(=N/O)/C(C1)=N/NC(N)=S", "CC%81(CC(\\C(\\C(=N\\NC(N)=S)C%81)=N/O)=N/NC(=S)N)C"},
        // a marked spiro centre joining two even rings, read over its own neighbours
        {"O=[N](=O)C1=CC=CC(=C1)[CH]2OC[C@@]3(CO2)CO[CH](OC3)C4=CC(=CC=C4)[N](=O)=O",
         "C%48O[CH](C2=CC([N](=O)=O)=CC=C2)OC[C@]%40%48CO[CH](OC%40)C=9C=CC=C(C9)[N](=O)=O"},
        // an alternating system reaching past the aromatic rings: no atom of
        // it is bracketed by where the placement puts its double bond
        {"O[P+]1(N2C3=CC4=NC(=CC5=CC=C(N15)C=C6N=C(C=C6)C=C2C=C3)C=C4)O",
         "O[P+]1(O)[N]2[C]3=CC4=NC(=CC5=CC=C(C=C6C=CC(=N6)C=C2C=C3)[N]15)C=C4",
         "O[P+]%67(O)[N]%87[C]=%73C=CC%87=CC=%79C=CC(N%79)=CC%54=CC=C(C=C%46C=CC(C%73)=N%46)[N]%54%67"},
        // (a mutated input with unknown atoms: written without fault)
        {"C1C(=N)C2=CC=CC=C2SAC=C2SA2SA(=O)(=O)CC1"},
        {"c1ccc(/C=C/C=C(\\C=C\\c2ccccc2)/C=C/c2ccccc2)cc1",
         "C1=CC=C(C=C1)/C=C/C=C(/C=C/C2=CC=CC=C2)\\C=C\\C3=CC=CC=C3",
         "C1=CC=C(C=C1)/C=C/C=C(\\C=C\\C2=CC=CC=C2)/C=C/C3=CC=CC=C3"},
    };
    // A sulfonyl or nitro group (two double bonds at one atom, no allene
    // chain) does not change how the rest of the molecule is written: the
    // ring-skip system stays without brackets, as without the group.
    EXPECT_EQ(roundtrip("O=[N](=O)C1=CC=CC(=C1)C2OCC3(CO2)COC(OC3)C4=CC=CC=C4").find("[C"), std::string::npos);
    // The sulfur gets a bracket of its own, but the ring carbons, the chain double bond and the
    // acid stay plain.
    EXPECT_EQ(roundtrip("CS(=O)(=O)C1CCC(=CC(=O)O)CC1"), "C[S](=O)(=O)C1CCC(CC1)=CC(O)=O");
    for (const auto &g : groups) {
        const std::string first = roundtrip(g[0]);
        // Without this test a group whose members all failed to decode would agree on "<decode
        // failed>" and pass.
        EXPECT_EQ(first.find('<'), std::string::npos) << g[0] << ": " << first;
        for (const char *in : g) EXPECT_EQ(roundtrip(in), first) << in;
        // The output is fed back as input: a canonical string that changed on a second pass would
        // not identify the molecule.
        EXPECT_EQ(roundtrip(first.c_str()), first) << g[0];
    }
}

}  // namespace

namespace {

// Shuffled copies written with "unique" 0 and decoded again give the string
// of the original, for ring systems of a public Kekule benchmark set and a
// few stereo and charged molecules.
TEST(SmilesDecoded, ShuffledCopiesDecodeToOneString) {
    // These eight are tested on any machine, with or without the benchmark file. They cover
    // tetrahedral centres, double bond geometry, charges, a salt of two fragments, and rings given
    // in a Kekule form.
    std::vector<std::string> inputs = {"N[C@@H](C)C(=O)O", "O[C@@H]([C@H](O)C(=O)O)C(=O)O", "C/C=C/C=C\\C",
                                       "C[C@H](O)C[C@@H](C)O", "[Na+].[O-]C(=O)C", "C[N+](=O)[O-]",
                                       "ClC1=C(C)C=CC=C1", "C1=CC=C2C=CC=CC2=C1"};
    std::string path = peer_data_path("smilesreading/1-benchmarks/chembl.smi.gz");
    // At most 400 lines are taken, which bounds the run time. Messages of the shell command are
    // dropped, so a file that cannot be read simply adds no inputs.
    std::string cmd = "zcat '" + path + "' 2>/dev/null | head -n 400";
    // With an empty path no process is started and the null pointer skips the whole block, so
    // pclose() is reached only for a pipe that was opened.
    if (FILE *p = path.empty() ? nullptr : popen(cmd.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, p)) {
            std::string smi(line);
            // Keeps the first field of the line: "CCO name\n" gives "CCO". With none of the
            // separators present the whole line is kept.
            inputs.push_back(smi.substr(0, smi.find_first_of(" \t\n")));
        }
        pclose(p);
    }
    int tested = 0, failed = 0;
    for (const std::string &in : inputs) {
        std::string first = roundtrip(in.c_str());
        // Only a "<" at the very start counts here, which is how roundtrip() begins its failure
        // text. Such inputs are left out of both counters.
        if (first.rfind("<", 0) == 0) continue;  // not decodable here
        zbsmi::Mol m;
        try {
            // A trial run: the fixture's parser throws on texts it does not take, and those inputs
            // are passed over before build_shuffled() is given the same text. They do not count as
            // tested either.
            m = zbsmi::parse(in);
        } catch (...) {
            continue;
        }
        // Fixed seeds, so a molecule that fails does so again on the next run with the same
        // shuffle.
        for (unsigned seed = 1; seed <= 3; seed++) {
            zbsmi::Built b = zbsmi::build_shuffled(in, seed);
            // This writing is an intermediate text only. It is not compared with anything itself,
            // because without canonical ordering it may differ from one shuffle to the next; what
            // must agree is the canonical string after decoding it again.
            std::string plain = zbsmi::smiles(b.ens, "unique 0 usearo 0");
            zbsmi::destroy(b.ens);
            std::string again = roundtrip(plain.c_str());
            if (again != first) {
                // The counter goes up for each failure, but only the first ten are printed in
                // full. The break leaves the seed loop, so failed counts molecules and not
                // shuffles.
                if (failed++ < 10) ADD_FAILURE() << in << ": " << first << " / " << plain << " -> " << again;
                break;
            }
        }
        tested++;
    }
    // Stands before the skip below, so failures among the listed molecules are reported even when
    // the benchmark file is absent.
    EXPECT_EQ(failed, 0);
    if (path.empty())
        GTEST_SKIP() << "peer data absent (" << ZB_PEER_DATA
                     << "/smilesreading): only the listed molecules were tested";
    // Reached only when the benchmark path is known, because the skip returns from the test. Of at
    // most 408 inputs (8 listed and 400 read) more than 300 must have been tested, so an
    // unreadable file or a decoder that rejects most lines cannot pass unnoticed.
    EXPECT_GT(tested, 300);
}

}  // namespace

namespace {

// A SMILES text without stereo marks written again with its atoms in a
// random order: every atom as written (bracketed or not, in either case),
// every bond with the symbol written for it, from a random start along
// branches taken in a random order, ring bonds numbered afresh.
std::string in_random_order(const std::string &smi, std::mt19937 &rng) {
    // a and b are positions in atoms, and sym is the bond symbol as written, empty where the text
    // had none. Keeping it empty matters: an unmarked bond must be written unmarked again so that
    // the decoder makes the same choice for it.
    struct Bond {
        int a, b;
        std::string sym;
    };
    std::vector<std::string> atoms;
    std::vector<Bond> bonds;
    std::vector<int> branches;
    // Ring numbers that have been opened and not yet closed, each with the atom that opened it and
    // the symbol written before the number.
    std::map<int, std::pair<int, std::string>> open;
    // The atom the next one is bonded to, or -1 at the start and after a ".", where the next atom
    // has no predecessor.
    int prev = -1;
    std::string pending;
    // The loop header does not advance i. An atom moves it by its own length, any other character
    // by one, and "%" by two digits more.
    for (size_t i = 0; i < smi.size();) {
        const char c = smi[i];
        std::string atom;
        if (c == '[') {
            // The bracket is taken whole with both its ends, so "[nH]" is one four-character
            // token, and charges, isotopes and hydrogen counts travel with the atom unread.
            atom = smi.substr(i, smi.find(']', i) - i + 1);
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            // Outside brackets only "Cl" and "Br" are two letters long. Everything else is one
            // atom a letter, so "Cccc" gives four atoms and "Cn" gives two.
            const bool two = i + 1 < smi.size() && ((c == 'C' && smi[i + 1] == 'l') || (c == 'B' && smi[i + 1] == 'r'));
            atom = smi.substr(i, two ? 2 : 1);
        }
        if (!atom.empty()) {
            i += atom.size();
            atoms.push_back(atom);
            const int k = static_cast<int>(atoms.size()) - 1;
            // The symbol read since the last atom belongs to this bond. It is cleared below, so
            // that it does not stick to the following one.
            if (prev >= 0) bonds.push_back({prev, k, pending});
            prev = k;
            pending.clear();
            continue;
        }
        i++;
        if (c == '(') {
            // "(" remembers the atom the branch hangs on and ")" returns to it: in "C(O)N" the N
            // is bonded to C and not to O. The text must be balanced, as there is no test for an
            // empty stack.
            branches.push_back(prev);
        } else if (c == ')') {
            prev = branches.back();
            branches.pop_back();
        } else if (c == '.') {
            prev = -1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '%') {
            int num = c - '0';
            if (c == '%') {
                // i already stands behind the "%", so the two characters here are the digits:
                // "%12" gives 12. The value computed from the "%" itself is replaced.
                num = std::stoi(smi.substr(i, 2));
                i += 2;
            }
            auto it = open.find(num);
            if (it == open.end()) {
                // First sight of the number: no bond yet, only the near end is noted together with
                // a symbol such as the "=" in "C=1".
                open[num] = {prev, pending};
            } else {
                // Second sight closes the ring. A symbol may stand at either end; the one at the
                // opening end wins, and the closing end's is used only if the first is empty. The
                // entry is erased afterwards because a text may use the same number again for
                // another ring.
                bonds.push_back({it->second.first, prev, it->second.second.empty() ? pending : it->second.second});
                open.erase(it);
            }
            // A symbol before a ring number belongs to that ring bond: in "C=1CC1" the "=" must
            // not pass on to the second carbon.
            pending.clear();
        } else {
            // Any other character is taken as a bond symbol, such as "=", "#" or ":". Direction
            // marks would be copied too, but their meaning depends on the order of writing, which
            // is why the input must have no stereo marks.
            pending = std::string(1, c);
        }
    }
    const size_t n = atoms.size();
    // Each bond is entered at both its atoms with its position in bonds. That position identifies
    // it below, when tree bonds are told from ring bonds and ring numbers are looked up.
    std::vector<std::vector<std::pair<int, size_t>>> adj(n);
    for (size_t k = 0; k < bonds.size(); k++) {
        adj[static_cast<size_t>(bonds[k].a)].push_back({bonds[k].b, k});
        adj[static_cast<size_t>(bonds[k].b)].push_back({bonds[k].a, k});
    }
    // This order decides which branch is taken first and in what sequence ring numbers appear at
    // an atom. Together with the order of the starts below it is the only source of randomness.
    for (auto &l : adj) std::shuffle(l.begin(), l.end(), rng);
    std::vector<size_t> starts(n);
    std::iota(starts.begin(), starts.end(), size_t{0});
    std::shuffle(starts.begin(), starts.end(), rng);
    // A spanning forest: the other bonds are written as ring bonds.
    std::vector<char> seen(n, 0), tree(bonds.size(), 0);
    // The tree bonds leading away from each atom, in the order grow() took them, which is also the
    // order in which write() emits them.
    std::vector<std::vector<std::pair<int, size_t>>> children(n);
    std::vector<size_t> roots;
    // Goes depth first, marking an atom as it is reached, so each atom gets one parent at most.
    // Because a branch is followed to its end before the next is tried, a bond left outside the
    // tree joins an atom to one of its own ancestors. Both its ends are then written, one after
    // the other, within a single fragment.
    std::function<void(size_t)> grow = [&](size_t x) {
        for (auto [y, k] : adj[x]) {
            if (seen[static_cast<size_t>(y)]) continue;
            seen[static_cast<size_t>(y)] = 1;
            tree[k] = 1;
            children[x].push_back({y, k});
            grow(static_cast<size_t>(y));
        }
    };
    // One root for each fragment: after grow() the rest of that fragment is marked and passed over
    // when its atoms come up in the list. Atoms without bonds become roots as well.
    for (size_t r : starts) {
        if (seen[r]) continue;
        seen[r] = 1;
        roots.push_back(r);
        grow(r);
    }
    std::string out;
    // Numbers of ring bonds whose first end has been written, keyed by bond. An entry is dropped
    // when the second end is written.
    std::map<size_t, int> ringnum;
    // Marks the numbers in use at the moment, so that a number can be given out again after its
    // ring is closed.
    std::vector<char> used(100, 0);
    // Numbers from 10 on need the "%" form: 7 gives "7" and 12 gives "%12", since a bare "12"
    // would be read as two ring numbers.
    auto digits = [](int d) { return d < 10 ? std::to_string(d) : "%" + std::to_string(d); };
    // Emits an atom, its ring numbers and then its subtrees, with sym being the bond to its parent
    // (empty for a root). "OC=N" begun at the N comes out as "N=CO"; begun at the C it is "C(O)=N"
    // or "C(=N)O", depending on the shuffle.
    std::function<void(size_t, const std::string &)> write = [&](size_t x, const std::string &sym) {
        out += sym + atoms[x];
        for (auto [y, k] : adj[x]) {
            (void)y;
            // Tree bonds are written by the loop over the children further down; writing them here
            // too would double them.
            if (tree[k]) continue;
            auto it = ringnum.find(k);
            // The number is known, so the other end is already written. Only the number goes out,
            // as the symbol stands at the opening end, and then the number is free for another
            // ring.
            if (it != ringnum.end()) {
                out += digits(it->second);
                used[static_cast<size_t>(it->second)] = 0;
                ringnum.erase(it);
                continue;
            }
            // The lowest free number is taken, and the search starts at 1, so 0 is not handed out.
            int d = 1;
            while (used[static_cast<size_t>(d)]) d++;
            used[static_cast<size_t>(d)] = 1;
            ringnum[k] = d;
            out += bonds[k].sym + digits(d);
        }
        for (size_t i = 0; i < children[x].size(); i++) {
            // The last subtree goes without parentheses and carries on the main chain: an atom X
            // with subtrees a, b and c is written X(a)(b)c.
            const bool last = i + 1 == children[x].size();
            if (!last) out += "(";
            write(static_cast<size_t>(children[x][i].first), bonds[children[x][i].second].sym);
            if (!last) out += ")";
        }
    };
    for (size_t i = 0; i < roots.size(); i++) {
        // Fragments are parted by a dot, which keeps the last atom of one from being bonded to the
        // first of the next.
        if (i) out += ".";
        write(roots[i], "");
    }
    return out;
}

// Aromatic input that has no Kekule form as written: which atoms of a
// system (or of a chain written aromatic) stay without a double bond (and
// take a hydrogen, or stay radicals where they are bracketed) does not
// depend on the order of the atoms.
TEST(SmilesDecoded, AromaticInputWithoutKekuleFormUnderAtomOrders) {
    const char *cases[] = {
        "n1c2ccccc2[n]c1C",
        "Cc1nc2cccc(C)c2[n]1",
        "Cc1ncc[n]1",
        "n1c[n]nn1",
        "[n]12ccc[n]c1N=CN=2",
        "c12cc(ccc1cc[nH]2)=O",
        "O=c1ccc2[nH]ccc2c1",
        "Cn1cccc(O)c1",
        "CCc1ccc(C)n(N)c1",
        "Cc1cccn(N)c1N",
        "Nn1cccc2ccccc12",
        "N#CBn1ccc(cc1)C(=O)NNCc1ccccc1",
        "CSc1c2cccnc2n2c(c1C#N)n(C)c1ccccc21",
        "BrCC(=O)N=n1c2ccccc2nc2c1c1cccc3cccc2c13",
        "Cn1ccc2c(C)c3[nH]c4ccccc4c3c(C)c2c1",
        "c1:c:[Te+]:c:c:c:1",
        "O=c1ccc2ccccc2c1",
        "c1ccccc1c1cccc1",
        "c1c2n(cc3c(c2)cccc3)ccn1",
        "CN(C)CCNC(=O)c1cccc2c(NC(CCCNC(=N)N)C(=O)O)c3ccccc3n(C)c12",
        "c1ccc(cc1)c1sc(c2ccccc2)c2c1nn1ccc3ccccc3c21",
        // (atoms written aromatic on no ring: chain pairs)
        "Cccc",
        "Cc(c)cc",
        "c1ccccc1ccc",
    };
    // A fixed seed makes the sequence of orders repeat from run to run, though a text added to the
    // list changes the orders of those after it.
    std::mt19937 rng(29);
    for (const char *in : cases) {
        // The text as listed sets the reference. The test does not say which string is right, only
        // that the twelve random orders give the same one.
        const std::string first = roundtrip(in);
        EXPECT_EQ(first.find('<'), std::string::npos) << in << ": " << first;
        for (int k = 0; k < 12; k++) {
            const std::string again = in_random_order(in, rng);
            EXPECT_EQ(roundtrip(again.c_str()), first) << in << " written " << again;
        }
    }
    // The hydrogens of a bracketed atom are those written: the unbracketed
    // atom takes the one the system lacks, and none is left a radical.
    EXPECT_EQ(roundtrip("n1c2ccccc2[n]c1C"), roundtrip("[nH]1c2ccccc2nc1C"));
    // The bracketed [n] is written without a hydrogen and stays so, which leaves the plain n to
    // take it. The right-hand side spells out that choice.
    EXPECT_EQ(roundtrip("Cc1ncc[n]1"), roundtrip("Cc1[nH]cc[n]1"));
}

// A bracketed aromatic atom written without hydrogens, with two bonds and
// two free electrons (a ring carbon radical), keeps its count of none and
// takes part in its ring's double bonds where the ring can be paired with
// it: the radical with the ring's Kekule form, in every atom order and under
// either aromaticity model.  Charged neighbours, which have an odd count
// already, and rings that cannot be paired with such an atom in them keep
// the readings they had.
TEST(SmilesDecoded, AromaticRadicalCentresTakeTheirRingsDoubleBonds) {
    // Unlike the test above, this one fixes the result as well as its independence of the order:
    // all spellings of a case must give the one string in out.
    struct Case {
        // Spellings of one molecule that begin at different atoms. In the phenyl case the six ring
        // atoms pair into three double bonds with the radical centre in one of them; in the
        // five-membered carbon ring the centre stays out and the other four atoms form two.
        std::vector<const char *> orders;
        const char *out;
    } cases[] = {
        // phenyl
        {{"c1cc[c]cc1", "[c]1ccccc1", "c1[c]cccc1", "c1c[c]ccc1", "c1ccc[c]c1", "c1cccc[c]1"}, "[C]1=CC=CC=C1"},
        {{"c1cc[13c]cc1", "[13c]1ccccc1", "c1cccc[13c]1"}, "[13C]1=CC=CC=C1"},
        // pyridyls
        {{"[c]1ccncc1", "n1cc[c]cc1", "c1c[c]ccn1"}, "[C]1=CC=NC=C1"},
        {{"[c]1ccccn1", "n1[c]cccc1", "c1ccn[c]c1"}, "[C]1=CC=CC=N1"},
        {{"[c]1cccnc1", "n1c[c]ccc1", "c1cnc[c]c1"}, "[C]1=CC=CN=C1"},
        // naphthyls
        {{"[c]1ccc2ccccc2c1", "c1ccc2c[c]ccc2c1", "c12ccccc1cc[c]c2"}, "[C]1=CC=C2C=CC=CC2=C1"},
        {{"c1ccc2ccc[c]c2c1", "[c]1cccc2ccccc12", "c12ccccc1[c]ccc2"}, "[C]1=CC=CC2=CC=CC=C12"},
        // two centres in one ring
        {{"[c]1cc[c]cc1", "c1[c]cc[c]c1"}, "[C]1=CC=[C]C=C1"},
        // (contrast) charged neighbours
        {{"c1cc[c+]cc1", "[c+]1ccccc1", "c1cccc[c+]1"}, "C1=CC=[C+]C=C1"},
        {{"c1cc[c-]cc1", "[c-]1ccccc1", "c1cccc[c-]1"}, "C1=CC=[C-]C=C1"},
        // (contrast) a ring that cannot be paired with it: the centre stays out
        {{"[c]1cccc1", "c1c[c]cc1", "c1cc[c]c1"}, "[C]1C=CC=C1"},
        // (contrast) a ring oxygen's pair
        {{"c1cc[o]c1", "[o]1cccc1"}, "O1C=CC=C1"},
    };
    const int savedmodel = globcontrol.aromaticitymodel;
    std::mt19937 rng(41);
    // The current model is tried first and then a different one: 0 if the current one is 1, and 1
    // in any other case, so the two runs differ whatever the setting was.
    for (int model : {savedmodel, savedmodel == 1 ? 0 : 1}) {
        globcontrol.aromaticitymodel = model;
        for (const Case &c : cases) {
            for (const char *in : c.orders) {
                EXPECT_EQ(roundtrip(in), c.out) << in << " under model " << model;
                for (int k = 0; k < 4; k++) {
                    // Brackets are copied as whole tokens, so an atom such as [13c] or [c-]
                    // reaches the decoder unchanged and only its position in the text varies.
                    const std::string again = in_random_order(in, rng);
                    EXPECT_EQ(roundtrip(again.c_str()), c.out) << in << " written " << again << " under model " << model;
                }
            }
        }
    }
    // The model is a global setting that later decodes would otherwise inherit. The checks above
    // use EXPECT, which does not return, so a failure does not skip this line.
    globcontrol.aromaticitymodel = savedmodel;
}

}  // namespace

namespace {

// Hydrogen isotopes and hydrogens that the string shows as atoms: every
// isotope is written as a bracket atom with its mass, hydrogens start a
// fragment only in hydrogen-only molecules, bridging hydrogens keep their
// bonds, and without "useisotope" the isotope and the atoms it made visible
// disappear.
TEST(SmilesDecoded, HydrogenIsotopes) {
    // In the expected strings a chain starts at the heavy atom: "[2H]C([3H])" becomes
    // "C([2H])[3H]". A [2H] counts as a neighbour of its own, so its stereo centre keeps the mark,
    // while the centre with [1H] and H loses it. With "useisotope 0" a deuterium goes back into
    // the count, and "[2H][NH3+]" is written "[NH4+]".
    struct Case {
        const char *in, *params, *out;
    } cases[] = {
        {"[2H]C", "unique 1 usearo 0", "C[2H]"},
        {"C[2H]", "unique 1 usearo 0", "C[2H]"},
        {"[3H]C", "unique 1 usearo 0", "C[3H]"},
        {"[1H]C", "unique 1 usearo 0", "C[1H]"},
        {"[2H]C([2H])([2H])[2H]", "unique 1 usearo 0", "C([2H])([2H])([2H])[2H]"},
        {"[2H]C([3H])", "unique 1 usearo 0", "C([2H])[3H]"},
        {"[2H]O[2H]", "unique 1 usearo 0", "O([2H])[2H]"},
        {"[2H][2H]", "unique 1 usearo 0", "[2H][2H]"},
        {"[2H]", "unique 1 usearo 0", "[2H]"},
        {"[H]", "unique 1 usearo 0", "[H]"},
        {"[H+]", "unique 1 usearo 0", "[H+]"},
        {"[2H+]", "unique 1 usearo 0", "[2H+]"},
        {"[H-]", "unique 1 usearo 0", "[H-]"},
        {"[H]C([H])([H])[H]", "unique 1 usearo 0", "C"},
        {"[2H][NH3+]", "unique 1 usearo 0", "[NH3+][2H]"},
        {"[13CH3][2H]", "unique 1 usearo 0", "[13CH3][2H]"},
        {"[1H][C@@H](F)Cl", "unique 1 usearo 0", "FC([1H])Cl"},
        {"[2H][C@@H](F)Cl", "unique 1 usearo 0", "F[C@H]([2H])Cl"},
        {"[2H][C@H](F)Cl", "unique 1 usearo 0", "F[C@@H]([2H])Cl"},
        {"F[C@H]([2H])Cl", "unique 1 usearo 0", "F[C@H]([2H])Cl"},
        {"[2H]c1ccccc1", "unique 1 usearo 0", "C1=CC=C([2H])C=C1"},
        {"[2H]/C=C/F", "unique 1 usearo 0", "F/C=C/[2H]"},
        {"[2H]/C=C\\F", "unique 1 usearo 0", "F\\C=C/[2H]"},
        {"[H]/C=C/F", "unique 1 usearo 0", "FC=C"},
        {"[H][H]", "unique 1 usearo 0", "[H][H]"},
        {"[H][2H]", "unique 1 usearo 0", "[H][2H]"},
        {"[2H][H]", "unique 1 usearo 0", "[H][2H]"},
        {"[Na+].[2H-]", "unique 1 usearo 0", "[2H-].[Na+]"},
        {"[2H]C", "unique 0 usearo 0", "C[2H]"},
        // a hydrogen bridging two atoms keeps both bonds
        {"C[H]C", "unique 1 usearo 0", "C[H]C"},
        {"B1[H]B[H]1", "unique 1 usearo 0", "B1[H]B[H]1"},
        {"[Mn][H][Mn]", "unique 1 usearo 0", "[Mn][H][Mn]"},
        {"[BH2]1[H][BH2][H]1", "unique 1 usearo 0", "[BH2]1[H][BH2][H]1"},
        {"[2H]C", "unique 1 usearo 0 useisotope 0", "C"},
        {"[13CH4]", "unique 1 usearo 0 useisotope 0", "C"},
        {"[2H][2H]", "unique 1 usearo 0 useisotope 0", "[H][H]"},
        {"[2H][NH3+]", "unique 1 usearo 0 useisotope 0", "[NH4+]"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(roundtrip(c.in, c.params), c.out) << c.in << " / " << c.params;
        // The expected string is an input too and must come back unchanged under the same
        // parameters, which catches an output that the decoder reads differently from what the
        // writer meant.
        EXPECT_EQ(roundtrip(c.out, c.params), c.out) << c.out << " / " << c.params;
    }
}

}  // namespace

namespace {

// Square-planar centres: the form is restated for the written neighbour
// order, so every way of writing one isomer gives one string, and the three
// isomers (F trans to Br, to Cl, to I) give three.
TEST(SmilesDecoded, SquarePlanarForms) {
    // Shared by all the writings of this test, so a difference between two strings comes from the
    // input and not from the settings.
    const char *params = "unique 1 usearo 0 checkstereo 0";
    const std::string transBr = roundtrip("F[Pt@SP1](Cl)(Br)I", params);
    // The form must be written at all, and the next check excludes an undefined one; otherwise the
    // comparisons below could pass on strings without any stereo in them.
    EXPECT_NE(transBr.find("@SP"), std::string::npos) << transBr;
    EXPECT_EQ(transBr.find("@SP?"), std::string::npos) << transBr;
    // Each spelling pairs F with Br and Cl with I. "Cl[Pt@SP1](Br)(I)F" sets the first neighbour,
    // Cl, opposite the third, I, which leaves Br and F opposite each other. "F[Pt@SP2](Br)(Cl)I"
    // sets F opposite the second, Br, directly.
    for (const char *same : {"Cl[Pt@SP1](Br)(I)F", "F[Pt@SP3](Cl)(I)Br", "F[Pt@SP2](Br)(Cl)I", "I[Pt@SP1](Br)(Cl)F"})
        EXPECT_EQ(roundtrip(same, params), transBr) << same;
    const std::string transCl = roundtrip("F[Pt@SP2](Cl)(Br)I", params);
    const std::string transI = roundtrip("F[Pt@SP3](Cl)(Br)I", params);
    // All three pairs are compared, since two isomers that fell together would otherwise go
    // unnoticed.
    EXPECT_NE(transCl, transBr);
    EXPECT_NE(transI, transBr);
    EXPECT_NE(transI, transCl);
    // Here Br is opposite the fourth neighbour, I, so F and Cl are the other pair: the same isomer
    // as transCl, written from a different atom and with a different number.
    EXPECT_EQ(roundtrip("Br[Pt@SP3](F)(Cl)I", params), transCl);
    // Reading an output back must keep its isomer, so each string has to reproduce itself.
    for (const std::string &s : {transBr, transCl, transI}) EXPECT_EQ(roundtrip(s.c_str(), params), s);
}

}  // namespace
