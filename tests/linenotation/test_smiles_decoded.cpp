// The writer on structures from the SMILES decoder: the cleanup's strings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"
#include "zb_peerdata.h"

namespace {

std::string roundtrip(const char *in, const char *params = "unique 1 usearo 0") {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, in, 0, nullptr, nullptr, nullptr);
    if (!ens) return "<decode failed>";
    int ok = 0;
    std::string s = zbsmi::smiles(ens, params, &ok);
    if (!ok) {
        char buf[512];
        ZBgetLastError(0, buf, sizeof buf);
        s += std::string(" ") + buf;
    }
    zbsmi::destroy(ens);
    return s;
}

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

// Writings of one molecule that differ in their Kekule form or in marks the
// string need not show give one string, and that string writes itself again.
TEST(SmilesDecoded, WritingsAgreeAndRewriteThemselves) {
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
    EXPECT_EQ(roundtrip("CS(=O)(=O)C1CCC(=CC(=O)O)CC1"), "C[S](=O)(=O)C1CCC(CC1)=CC(O)=O");
    for (const auto &g : groups) {
        const std::string first = roundtrip(g[0]);
        EXPECT_EQ(first.find('<'), std::string::npos) << g[0] << ": " << first;
        for (const char *in : g) EXPECT_EQ(roundtrip(in), first) << in;
        EXPECT_EQ(roundtrip(first.c_str()), first) << g[0];
    }
}

}  // namespace

namespace {

// Shuffled copies written with "unique" 0 and decoded again give the string
// of the original, for ring systems of a public Kekule benchmark set and a
// few stereo and charged molecules.
TEST(SmilesDecoded, ShuffledCopiesDecodeToOneString) {
    std::vector<std::string> inputs = {"N[C@@H](C)C(=O)O", "O[C@@H]([C@H](O)C(=O)O)C(=O)O", "C/C=C/C=C\\C",
                                       "C[C@H](O)C[C@@H](C)O", "[Na+].[O-]C(=O)C", "C[N+](=O)[O-]",
                                       "ClC1=C(C)C=CC=C1", "C1=CC=C2C=CC=CC2=C1"};
    std::string path = peer_data_path("smilesreading/1-benchmarks/chembl.smi.gz");
    std::string cmd = "zcat '" + path + "' 2>/dev/null | head -n 400";
    if (FILE *p = path.empty() ? nullptr : popen(cmd.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, p)) {
            std::string smi(line);
            inputs.push_back(smi.substr(0, smi.find_first_of(" \t\n")));
        }
        pclose(p);
    }
    int tested = 0, failed = 0;
    for (const std::string &in : inputs) {
        std::string first = roundtrip(in.c_str());
        if (first.rfind("<", 0) == 0) continue;  // not decodable here
        zbsmi::Mol m;
        try {
            m = zbsmi::parse(in);
        } catch (...) {
            continue;
        }
        for (unsigned seed = 1; seed <= 3; seed++) {
            zbsmi::Built b = zbsmi::build_shuffled(in, seed);
            std::string plain = zbsmi::smiles(b.ens, "unique 0 usearo 0");
            zbsmi::destroy(b.ens);
            std::string again = roundtrip(plain.c_str());
            if (again != first) {
                if (failed++ < 10) ADD_FAILURE() << in << ": " << first << " / " << plain << " -> " << again;
                break;
            }
        }
        tested++;
    }
    EXPECT_EQ(failed, 0);
    if (path.empty())
        GTEST_SKIP() << "peer data absent (" << ZB_PEER_DATA
                     << "/smilesreading): only the listed molecules were tested";
    EXPECT_GT(tested, 300);
}

}  // namespace

namespace {

// Hydrogen isotopes and hydrogens that the string shows as atoms: every
// isotope is written as a bracket atom with its mass, hydrogens start a
// fragment only in hydrogen-only molecules, bridging hydrogens keep their
// bonds, and without "useisotope" the isotope and the atoms it made visible
// disappear.
TEST(SmilesDecoded, HydrogenIsotopes) {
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
        EXPECT_EQ(roundtrip(c.out, c.params), c.out) << c.out << " / " << c.params;
    }
}

}  // namespace

namespace {

// Square-planar centres: the form is restated for the written neighbour
// order, so every way of writing one isomer gives one string, and the three
// isomers (F trans to Br, to Cl, to I) give three.
TEST(SmilesDecoded, SquarePlanarForms) {
    const char *params = "unique 1 usearo 0 checkstereo 0";
    const std::string transBr = roundtrip("F[Pt@SP1](Cl)(Br)I", params);
    EXPECT_NE(transBr.find("@SP"), std::string::npos) << transBr;
    EXPECT_EQ(transBr.find("@SP?"), std::string::npos) << transBr;
    for (const char *same : {"Cl[Pt@SP1](Br)(I)F", "F[Pt@SP3](Cl)(I)Br", "F[Pt@SP2](Br)(Cl)I", "I[Pt@SP1](Br)(Cl)F"})
        EXPECT_EQ(roundtrip(same, params), transBr) << same;
    const std::string transCl = roundtrip("F[Pt@SP2](Cl)(Br)I", params);
    const std::string transI = roundtrip("F[Pt@SP3](Cl)(Br)I", params);
    EXPECT_NE(transCl, transBr);
    EXPECT_NE(transI, transBr);
    EXPECT_NE(transI, transCl);
    EXPECT_EQ(roundtrip("Br[Pt@SP3](F)(Cl)I", params), transCl);
    for (const std::string &s : {transBr, transCl, transI}) EXPECT_EQ(roundtrip(s.c_str(), params), s);
}

}  // namespace
