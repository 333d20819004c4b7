// The SMILES writer: unique Kekule output, notation rules, size limits and
// uniqueness over atom orders and Kekule forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "tests/linenotation/zb_smiles_fixture.h"

using zbsmi::build;
using zbsmi::build_shuffled;
using zbsmi::smiles;
using zbsmi::write;

namespace {

struct Case {
    const char *input;  // Kekule fixture text
    const char *expect;
    const char *params;
};

TEST(SmilesWrite, UniqueKekuleOutputs) {
    const Case cases[] = {
        {"CCO", "CCO", nullptr},
        {"CC(=O)O", "CC(O)=O", nullptr},
        {"OC(=O)C", "CC(O)=O", nullptr},
        {"c1=cc=cc=c1", "C1=CC=CC=C1", nullptr},
        {"c1=cc=c[nH]1", "[NH]1C=CC=C1", nullptr},
        {"c1=cc=c[nH]1", "[nH]1cccc1", "unique 1 usearo 1"},
        {"Cn1c=cc=c1", "C[N]1C=CC=C1", nullptr},
        {"Cn1c=cc=c1", "Cn1cccc1", "unique 1 usearo 1"},
        {"[NH4+]", "[NH4+]", nullptr},
        {"[H][H]", "[H][H]", nullptr},
        {"[13CH4]", "[13CH4]", nullptr},
        {"CN(=O)=O", "C[N](=O)=O", nullptr},
        {"CS(C)=O", "C[S](C)=O", nullptr},
        {"CS(C)C", "C[SH](C)C", nullptr},
        {"N[C@@H](C)C(=O)O", "C[C@H](N)C(O)=O", nullptr},
        {"N[C@H](C)C(=O)O", "C[C@@H](N)C(O)=O", nullptr},
        {"C[C@H](N)C(=O)O", "C[C@H](N)C(O)=O", nullptr},
        {"F[C@](Cl)(Br)I", "F[C@](Cl)(Br)I", nullptr},
        {"Cl[C@@](F)(Br)I", "F[C@](Cl)(Br)I", nullptr},
        {"I[C@](Br)(Cl)F", "F[C@](Cl)(Br)I", nullptr},
        {"F/C=C/F", "F\\C=C\\F", nullptr},
        {"F/C=C\\F", "F\\C=C/F", nullptr},
        {"[Na+].[Cl-]", "[Na+].[Cl-]", nullptr},
        {"CCCCCCCCCC", "CCCCCCCCCC", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(write(c.input, c.params ? c.params : "unique 1 usearo 0"), c.expect) << c.input;
}

// An isotope, an atom mapping or a charge brackets its atom only where its
// parameter writes it: with the parameter off the atom stands bare, as an
// atom without the mark does (a mapping of 0 is a mark as well).
TEST(SmilesWrite, MarksBracketTheirAtomOnlyWhereWritten) {
    const Case cases[] = {
        {"[13CH3]C", "C[13CH3]", "unique 1 usearo 0 useisotope 1"},
        {"[13CH3]C", "CC", "unique 1 usearo 0 useisotope 0"},
        {"[CH3:7]C", "C[CH3:7]", "unique 1 usearo 0 usemapping 1"},
        {"[CH3:7]C", "CC", "unique 1 usearo 0 usemapping 0"},
        {"[CH3:0]C", "C[CH3:0]", "unique 1 usearo 0 usemapping 1"},
        {"[CH3:0]C", "CC", "unique 1 usearo 0 usemapping 0"},
        {"[13CH3:5]C", "C[13CH3:5]", "unique 1 usearo 0 useisotope 1 usemapping 1"},
        {"[13CH3:5]C", "C[CH3:5]", "unique 1 usearo 0 useisotope 0 usemapping 1"},
        {"[13CH3:5]C", "C[13CH3]", "unique 1 usearo 0 useisotope 1 usemapping 0"},
        {"[13CH3:5]C", "CC", "unique 1 usearo 0 useisotope 0 usemapping 0"},
        {"[CH2-]C", "C[CH2-]", "unique 1 usearo 0 useisotope 0 usemapping 0"},
        {"CC", "CC", "unique 1 usearo 0 useisotope 1 usemapping 1 usestereogroup 1"},
    };
    for (const Case &c : cases) EXPECT_EQ(write(c.input, c.params), c.expect) << c.input << " / " << c.params;
}

// A write whose inputs cannot be had fails before it reads the structure;
// the records the thread's writer kept from an earlier write (of another
// structure, which may be gone by then) are not touched on the way out.
int charges_fail(PropAccess *pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }

TEST(SmilesWrite, AFailedLoadLeavesAnotherStructureAlone) {
    zbsmi::Built earlier = build("CC(=O)NC");
    ASSERT_EQ(smiles(earlier.ens), "CNC(C)=O");
    for (zkit_chemobj *o = earlier.ens->a.first; o; o = o->next) o->scratch.l = 4711;
    for (zkit_chemobj *o = earlier.ens->b.first; o; o = o->next) o->scratch.l = 4711;
    zbsmi::Built later = build("CCO");
    ASSERT_EQ(ZBpurgeProperty(later.ens, ZBPROP("A_FORMAL_CHARGE"), 0, nullptr), 1);
    PropDefinitionP charge = ZBgetPropDefinition(ZBPROP("A_FORMAL_CHARGE"), 0);
    ASSERT_NE(charge, nullptr);
    const PropComputeFunc own = charge->computefunc;
    charge->computefunc = charges_fail;
    int ok = 1;
    EXPECT_EQ(smiles(later.ens, "unique 1 usearo 0", &ok), "<fail>");
    EXPECT_EQ(ok, 0);
    charge->computefunc = own;
    for (zkit_chemobj *o = earlier.ens->a.first; o; o = o->next) EXPECT_EQ(o->scratch.l, 4711);
    for (zkit_chemobj *o = earlier.ens->b.first; o; o = o->next) EXPECT_EQ(o->scratch.l, 4711);
    // and the next write of either is whole
    EXPECT_EQ(smiles(later.ens), "CCO");
    for (zkit_chemobj *o = earlier.ens->a.first; o; o = o->next) o->scratch = pv_null;
    for (zkit_chemobj *o = earlier.ens->b.first; o; o = o->next) o->scratch = pv_null;
    EXPECT_EQ(smiles(earlier.ens), "CNC(C)=O");
    zbsmi::destroy(later.ens);
    zbsmi::destroy(earlier.ens);
}

// The thread's text buffer keeps its room from one write to the next: a
// string shorter than the one before ends where it ends, one longer than
// any before is whole, and one read again for its ring numbers (atoms of
// another type) is the renumbered text; each the string a thread of its
// own writes.
TEST(SmilesWrite, EachStringEndsWhereItEndsAfterLongerOnes) {
    std::string ring;
    for (int i = 0; i < 30; i++) ring += "C1CCC(CC1)";
    ring += "C";
    struct Case {
        std::string smi;
        const char *params;
    };
    const Case cases[] = {
        {ring, "unique 1 usearo 0"},
        {"CC", "unique 1 usearo 0"},
        {"C", "unique 0"},
        {"C1CC2CCC1C2" + std::string(200, 'C'), "unique 1 usearo 0"},
        {"*C1CCC2CC1C2", "unique 1 usearo 0"},
        {"OCC", "unique 1 usearo 0"},
        {"*C1CCC2CC1C2.c1ccccc1", "unique 1 usearo 1"},
        {"N", "unique 0"},
    };
    auto write = [](const Case &c) {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, c.smi.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
        if (!ens) return std::string("<undecoded>");
        const std::string s = zbsmi::smiles(ens, c.params);
        zbsmi::destroy(ens);
        return s;
    };
    std::vector<std::string> own;
    for (const Case &c : cases) {
        std::string s;
        std::thread([&] { s = write(c); }).join();
        own.push_back(s);
    }
    for (int round = 0; round < 2; round++)
        for (size_t i = 0; i < std::size(cases); i++) {
            const std::string s = write(cases[i]);
            EXPECT_EQ(s, own[i]) << cases[i].smi.substr(0, 40) << " round " << round;
            EXPECT_TRUE(s != "<fail>" && s != "<undecoded>") << cases[i].smi.substr(0, 40);
            EXPECT_EQ(s.find('\0'), std::string::npos);
        }
    // (the short ones are short)
    EXPECT_EQ(own[1], "CC");
    EXPECT_EQ(own[7], "N");
}

TEST(SmilesWrite, EmptyEnsembleGivesEmptyString) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    int ok = 0;
    EXPECT_EQ(smiles(ens, "unique 1 usearo 0", &ok), "");
    EXPECT_EQ(ok, 1);
    zbsmi::destroy(ens);
}

TEST(SmilesWrite, SmilesIndexOfAmmonium) {
    zbsmi::Built b = build("[NH4+]");
    EXPECT_EQ(smiles(b.ens), "[NH4+]");
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP("A_SMILES_INDEX"), reinterpret_cast<zkit_majorobj *>(b.ens), nullptr, &pac));
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(b.atoms[0])->pval[pac.slot].l, 0);
    std::set<int> hs;
    for (size_t i = 1; i < b.atoms.size(); i++) hs.insert(reinterpret_cast<zkit_chemobj *>(b.atoms[i])->pval[pac.slot].l);
    EXPECT_EQ(hs, (std::set<int>{-3, -4, -5, -6}));
    zbsmi::destroy(b.ens);
}

TEST(SmilesWrite, RingDoubleBondFollowedAsBranch) {
    // cyclohexene from every start: the double bond is never the closure
    const char *forms[] = {"C1=CCCCC1", "C1CC=CCC1", "C1CCC=CC1", "C=1CCCCC=1"};
    std::set<std::string> out;
    for (const char *f : forms)
        for (unsigned seed = 0; seed < 20; seed++) {
            zbsmi::Built b = build_shuffled(f, seed);
            std::string s = smiles(b.ens);
            zbsmi::destroy(b.ens);
            EXPECT_EQ(s.find("=1"), std::string::npos) << s;
            EXPECT_EQ(s.find("1="), std::string::npos) << s;
            out.insert(s);
        }
    EXPECT_EQ(out.size(), 1u) << *out.begin();
}

// Several molecules: the fragments come out in one order whatever the order
// of the atoms (equal fragments and ions among them), and the atoms of the
// organic subset at their normal valences are written bare.
TEST(SmilesWrite, FragmentsInOneOrderForEveryAtomOrder) {
    const struct {
        const char *input;
        int fragments;
        const char *brackets;  // the bracket atoms, in the order written
    } cases[] = {
        {"CB(C)C.CN(C)C.COC.CF.CP(C)C.CSC.CCl.CBr.CI", 9, ""},
        {"CC.O.CC.N.O", 5, ""},
        {"[Na+].CC(=O)[O-].[Na+].[Cl-]", 4, "[Na+][O-][Na+][Cl-]"},
        {"[H][H].C.[H][H]", 3, "[H][H][H][H]"},
    };
    for (const auto &c : cases) {
        const std::string first = write(c.input);
        EXPECT_EQ(static_cast<int>(std::count(first.begin(), first.end(), '.')), c.fragments - 1) << first;
        std::string brackets, want = c.brackets;
        for (size_t k = first.find('['); k != std::string::npos; k = first.find('[', k + 1))
            brackets += first.substr(k, first.find(']', k) - k + 1);
        std::sort(brackets.begin(), brackets.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(brackets, want) << first;
        for (unsigned seed = 0; seed < 20; seed++) {
            zbsmi::Built b = build_shuffled(c.input, seed);
            EXPECT_EQ(smiles(b.ens), first) << c.input << " seed " << seed;
            zbsmi::destroy(b.ens);
        }
    }
}

TEST(SmilesWrite, RingNumbersInOrderOfAppearance) {
    std::string s = write("C1CC2CCC3CCCC3C2C1");  // three fused rings
    // numbers appear as 1, 2, 3 in order of first appearance
    std::string digits;
    for (char ch : s)
        if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
    std::string firsts;
    for (char ch : digits)
        if (firsts.find(ch) == std::string::npos) firsts += ch;
    EXPECT_EQ(firsts, "123") << s;
}

TEST(SmilesWrite, TooManyRingsAtOneAtomFail351) {
    // A wheel of twelve: the walk goes round the rim first (lower ranks), so
    // the hub closes eleven rings.
    std::string eleven = "C1%20C2C3C4C5C6C7C8C9C%10C%11C%12%20.C123456789%10%11%12";
    zbsmi::Built b = build(eleven);
    int ok = 1;
    smiles(b.ens, "unique 1 usearo 0", &ok);
    EXPECT_EQ(ok, 0);
    char buf[256];
    EXPECT_EQ(ZBgetLastError(0, buf, sizeof buf), 351);
    zbsmi::destroy(b.ens);
}

// Past 99 the lowest number closed at an earlier atom is taken again;
// strings that fit in 99 numbers keep them all distinct.
TEST(SmilesWrite, RingNumbersPast99AreReused) {
    auto rings = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += i ? ".C1CC1" : "C1CC1";
        return s;
    };
    auto expected = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++) {
            const int k = i < 99 ? i + 1 : 1;  // each ring closes before the next
            const std::string num = k > 9 ? "%" + std::to_string(k) : std::to_string(k);
            s += (i ? "." : "") + ("C" + num + "CC" + num);
        }
        return s;
    };
    EXPECT_EQ(write(rings(99)), expected(99));
    EXPECT_EQ(write(rings(101)), expected(101));
    // the walk without canonical order numbers in closing order, and past
    // 99 in the order of the string as well
    zbsmi::Built b = build(rings(101));
    int ok = 0;
    EXPECT_EQ(smiles(b.ens, "unique 0 usearo 0", &ok), expected(101));
    EXPECT_EQ(ok, 1);
    zbsmi::destroy(b.ens);
    // a ring of 100 cyclopropanes keeps one number open round the ring
    std::string wheel = "C9";
    for (int i = 0; i < 100; i++) wheel += "C1CC1";
    wheel += "C9";
    const std::string out = write(wheel);
    EXPECT_NE(out.find("C1"), std::string::npos);
    EXPECT_NE(out.find("%99"), std::string::npos);
    EXPECT_EQ(out.find("%("), std::string::npos) << out;
    EXPECT_EQ(write(out), out);
    EXPECT_EQ(zbsmi::parse(out).atoms.size(), zbsmi::parse(wheel).atoms.size());
}

// E or Z of each double bond of an unbranched chain of one-letter atoms,
// in the order of the string: "E" where the marks written before its first
// atom and after its second are alike, "Z" where they differ, "?" where one
// is missing.
std::string chain_configurations(const std::string &s) {
    std::string ez;
    auto mark = [&](size_t i) { return i < s.size() && (s[i] == '/' || s[i] == '\\') ? s[i] : 0; };
    for (size_t i = 2; i < s.size(); i++) {
        if (s[i] != '=') continue;
        const char before = mark(i - 2), after = mark(i + 2);
        ez += !before || !after ? '?' : before == after ? 'E' : 'Z';
    }
    return ez;
}

// The hydrogens on the ends of stereo double bonds stay atoms of the walk
// (their labels tell which way the marks go) while the other hydrogens are
// counted: decoded as the cleanup decodes, each end keeps its configuration.
TEST(SmilesWrite, HydrogensOnStereoBondEndsAsDecoded) {
    const Case cases[] = {
        {"[CH]1(/[CH]=[CH]/[B]2oc3ccccc3o2)[CH2][CH2]1", "C1CC1/C=C/B2OC3=CC=CC=C3O2", nullptr},
        {"O[C@H]1/C(=C/c2ccccc2)/CNC/C/1=C\\c1ccccc1", "O[C@H]1C(/CNC\\C1=C/C2=CC=CC=C2)=C/C3=CC=CC=C3", nullptr},
        {"CN([C@H](N(/N=C/c1ccccc1)C)c1ccccc1)/N=C\\c1ccccc1",
         "CN(\\N=C/C1=CC=CC=C1)[C@H](N(C)/N=C/C2=CC=CC=C2)C3=CC=CC=C3", nullptr},
        {"CC[C@@H]([C@H]1CC[C@@H]2[C@]1(C)CCC/C/2=C\\C=C\\1/C[C@@H](O)C(=C)[C@@H](C1)O)C",
         "CC[C@H](C)[C@H]1CC[C@H]2C(\\CCC[C@]12C)=C\\C=C3\\C[C@@H](O)C(=C)[C@H](O)C3", nullptr},
        {"C([H])([H])([H])/C(/[H])=C(\\[H])/C(=C(/C(/[H])=C(\\[H])/C([H])([H])[H])/C(/[H])=C(\\[H])/"
         "C([H])([H])[H])/C(/[H])=C(\\[H])/C([H])([H])[H]",
         "C\\C=C\\C(\\C=C\\C)=C(\\C=C\\C)/C=C/C", nullptr},
    };
    for (const Case &c : cases) {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, c.input, -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr) << c.input;
        EXPECT_EQ(smiles(ens, "unique 1 usearo 0"), c.expect) << c.input;
        zbsmi::destroy(ens);
    }
}

// Long chains of stereo double bonds, apart (a saturated atom between two)
// and conjugated (two neighbours share the mark of the bond between them),
// keep every bond's configuration, in the canonical walk and in the walk
// of the stored order, written with their hydrogens as atoms or counted;
// the canonical string is its own canonical string.
TEST(SmilesWrite, ConfigurationsOfLongPolyenes) {
    std::mt19937 rng(29);
    for (const int n : {1, 2, 3, 64, 65, 3000}) {
        for (const bool conjugated : {false, true}) {
            std::string smi, ez;
            if (conjugated) {
                // F/C=C/C=C\...=C/F: n + 1 marks for n bonds
                std::string marks;
                for (int i = 0; i <= n; i++) marks += rng() % 2 ? '/' : '\\';
                smi = "F";
                for (int i = 0; i < n; i++) {
                    smi += std::string(1, marks[static_cast<size_t>(i)]) + "C=C";
                    ez += marks[static_cast<size_t>(i)] == marks[static_cast<size_t>(i) + 1] ? 'E' : 'Z';
                }
                smi += std::string(1, marks[static_cast<size_t>(n)]) + "F";
            } else {
                // C/C=C/C/C=C\C...
                smi = "C";
                for (int i = 0; i < n; i++) {
                    const bool e = rng() % 2;
                    smi += e ? "/C=C/C" : "/C=C\\C";
                    ez += e ? 'E' : 'Z';
                }
            }
            const std::string reversed(ez.rbegin(), ez.rend());
            for (const char *params : {"unique 1 usearo 0", "unique 0 usearo 0"}) {
                // (built from the atoms and bonds with their hydrogens, and
                // decoded as the cleanup decodes, with implicit ones)
                zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
                ASSERT_NE(ens, nullptr);
                const std::string decoded = smiles(ens, params);
                zbsmi::destroy(ens);
                for (const std::string &out : {write(smi, params), decoded}) {
                    const std::string got = chain_configurations(out);
                    EXPECT_TRUE(got == ez || got == reversed)
                        << n << (conjugated ? " conjugated " : " apart ") << params << ": " << got.substr(0, 80)
                        << " for " << ez.substr(0, 80);
                    if (params[7] == '1') {
                        EXPECT_EQ(write(out, params), out) << n;
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// What the writer and the ranks trace in their areas (SMILES, STEREO,
// PCALC, HASH), and nothing when the areas are off.
std::string traced(const char *smi, const char *params, uint64_t mask) {
    FILE *fp = tmpfile();
    globcontrol.tracefp = fp;
    globcontrol.tracemask = mask;
    std::string s = write(smi, params);
    globcontrol.tracemask = 0;
    globcontrol.tracefp = nullptr;
    rewind(fp);
    std::string text;
    for (int c; (c = fgetc(fp)) != EOF;) text.push_back(static_cast<char>(c));
    fclose(fp);
    return text;
}

TEST(SmilesWrite, TraceLines) {
    const uint64_t all = 0x8000000u | 0x80u | 0x2u | 0x2000000u;
    std::string t = traced("F/C=C/C1CC1", "unique 1 usearo 0", all);
    for (const char *line : {"add atom ", "encode bond ", "add 1 ring closures", "close ring ", "open ",
                             "set 1st db ligand bond ", "complete 2nd db ligand bond ", "initial code for idx ",
                             "distinct atom ranks"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
    std::string s = traced("C[S@](=O)CC", "unique 1 usearo 0 checkstereo 0", 0x2u);
    EXPECT_NE(s.find("add implicit free electron to SMILES environment at atom"), std::string::npos) << s;
    EXPECT_EQ(traced("F/C=C/C1CC1", "unique 1 usearo 0", 0x4u).find("add atom"), std::string::npos);
}

}  // namespace

namespace {

// Hydrogens still needed are computed for the output only and purged when
// the string is stored; values the ensemble had before stay.
TEST(SmilesWrite, HydrogensNeededPurgedWhenComputedHere) {
    zbsmi::Built b = build("CCO");
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(b.ens);
    EXPECT_EQ(smiles(b.ens), "CCO");
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBneedValid(ZBPROP("A_HYDROGENS_NEEDED"), mo, nullptr, &pac));
    ASSERT_GE(pac.slot, 0);
    b.ens->a.propdesc[pac.slot].status.locked = 0;
    ZBfreePropSlot(&b.ens->a, pac.slot, nullptr);
    ASSERT_FALSE(ZBneedValid(ZBPROP("A_HYDROGENS_NEEDED"), mo, nullptr, nullptr));
    EXPECT_EQ(smiles(b.ens), "CCO");
    EXPECT_FALSE(ZBneedValid(ZBPROP("A_HYDROGENS_NEEDED"), mo, nullptr, nullptr));
    zbsmi::destroy(b.ens);
}

}  // namespace

namespace {

// The writer counts the hydrogens an atom still needs, and takes the symbols
// of normal atoms from their elements, by the rules of those computations
// when the values are not valid: the strings are those written from the
// computed values, over atoms short of hydrogens, charges, radicals, sulphur
// valences, isotopes, any atoms and hydrogen-only molecules.
TEST(SmilesWrite, InputsCountedAsComputed) {
    const char *const inputs[] = {
        "[CH3]C",      "[CH2]CC",   "C[CH]C",     "[C]",        "C[N]C",      "[NH]C",      "C[O]",
        "[OH]",        "[S]C",      "C[SH]",      "CS(C)C",     "C[S](C)(C)C", "CS(=O)(=O)C", "C[SH2]C",
        "[PH]C",       "CP(C)C",    "C[P](C)(C)(C)C", "[BH2]C", "C[B]C",     "[SiH3]C",    "[GeH2]",
        "[SnH2]",      "[Sn]",      "[PbH2]",     "[InH]",      "[Tl]",       "[TlH2]",     "[AsH]",
        "[SbH3]",      "[BiH]",     "[SeH]",      "[TeH]",      "[IH]",       "[IH3]",      "[ClH3]",
        "[NH2-]",      "[NH3+]C",   "[CH2-]C",    "[CH+]C",     "[O-]C",      "[S-]C",      "[N-]C",
        "C[N+](C)C",   "[BH3-]C",   "[Ga]",       "[Al-]",      "*C",         "[*]CC",      "[H][H]",
        "[H]",         "[2H]C",     "[Na]",       "[Fe]",       "c1ccccc1",   "c1cc[nH]c1", "[13CH2]C",
        "C[C@H](N)O",  "[CH2]=C",   "C#[C]",      "N#[N+][O-]", "C=[S](=O)",  "O=[Cl](=O)[O-]",
        "[3H]C",       "[2H][2H]",  "[U]",        "C[Xe]C",     "[Hg]C",
        // (hydrogens as atoms on one bond: single, double, charged, with
        // isotopes or stereo, next to charged atoms, on a radical)
        "[H]C",        "[H]O[H]",   "[H]Cl",      "C=[H]",      "[H]#C",      "[H+]C",      "[H-]C",
        "[H][N+]([H])([H])[H]",     "[H]/C=C/[H]", "[2H]O[H]",  "[H][CH2]",   "[H][O]",     "[H][H+]",
    };
    // (pass 0 counts from the bonds, pass 1 reads the computed count, pass 2
    // counts from held valences and free electrons)
    for (const char *smi : inputs) {
        std::string direct, computed, held;
        for (int pass = 0; pass < 3; pass++) {
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi, -1, 0x400, nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr) << smi;
            zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens);
            ASSERT_FALSE(ZBneedValid(ZBPROP("A_HYDROGENS_NEEDED"), mo, nullptr, nullptr)) << smi;
            if (pass == 1) {
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                ASSERT_TRUE(ZBneed(ZBPROP("A_HYDROGENS_NEEDED"), mo, 0, nullptr, &pac)) << smi;
                ASSERT_TRUE(ZBneed(ZBPROP("A_SYMBOL"), mo, 0, nullptr, &pac)) << smi;
            }
            if (pass == 2) {
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                ASSERT_TRUE(ZBneed(ZBPROP("A_VALENCE"), mo, 0, nullptr, &pac)) << smi;
                ASSERT_TRUE(ZBneed(ZBPROP("A_FREE_ELECTRONS"), mo, 0, nullptr, &pac)) << smi;
            }
            int ok = 0;
            (pass == 0 ? direct : pass == 1 ? computed : held) = smiles(ens, "unique 1 usearo 0", &ok);
            EXPECT_EQ(ok, 1) << smi;
            // (counted, not stored)
            if (pass == 0) {
                EXPECT_FALSE(ZBneedValid(ZBPROP("A_HYDROGENS_NEEDED"), mo, nullptr, nullptr)) << smi;
            }
            zbsmi::destroy(ens);
        }
        EXPECT_EQ(direct, computed) << smi;
        EXPECT_EQ(held, computed) << smi;
    }
}

// The writer keeps its indices in the atoms' and bonds' scratch cells while
// it works: every cell is cleared when the call ends, in unique and plain
// output, with aromatic symbols, over several molecules, where the
// hydrogen count is computed for the output and purged again (as a traced
// call counts it), and in structures large enough that the adjacency clears
// the cells of bonds to terminal atoms itself (terminal atoms after and
// before their neighbours, and rings).
TEST(SmilesWrite, ScratchCellsClearedAfterWriting) {
    struct ScratchCase {
        std::string smi;
        const char *params;
        uint64_t trace;
    };
    std::string branched = "OC";
    for (int i = 0; i < 1500; i++) branched += "C(C)(O)";
    std::string rings, phenyls;
    for (int i = 0; i < 700; i++) rings += "C1CC1(F)";
    for (int i = 0; i < 7000; i++) phenyls += "c1ccccc1";
    const ScratchCase cases[] = {
        {"CCO", "unique 1 usearo 0", 0},
        {"Oc1ccccc1.[Na+].[Cl-]", "unique 1 usearo 0", 0},
        {"c1cc[nH]c1", "unique 1 usearo 1", 0},
        {"F/C=C/C1CC1", "unique 0", 0},
        {"[H][H].[2H]C", "unique 1 usearo 0", 0},
        {"N[C@@H](C)C(=O)O", "unique 1 usearo 0", 0x8000000u},
        {"CCO", "unique 0 usearo 0", 0x8000000u},
        {std::string(5000, 'C'), "unique 1 usearo 0", 0},
        {branched, "unique 1 usearo 0", 0},
        {branched, "unique 0", 0},
        {rings + "c1ccccc1", "unique 1 usearo 1", 0},
        // (more than 65,536 atoms: the kept arrays and the shared ranks)
        {std::string(40000, 'C'), "unique 1 usearo 0", 0},
        {phenyls, "unique 1 usearo 1", 0},
        {phenyls, "unique 0", 0},
    };
    for (const ScratchCase &c : cases) {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, c.smi.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr) << c.smi;
        FILE *fp = c.trace ? tmpfile() : nullptr;
        if (fp) {
            globcontrol.tracefp = fp;
            globcontrol.tracemask = c.trace;
        }
        int ok = 0;
        smiles(ens, c.params, &ok);
        if (fp) {
            globcontrol.tracemask = 0;
            globcontrol.tracefp = nullptr;
            fclose(fp);
        }
        EXPECT_EQ(ok, 1) << c.smi;
        int set = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) set += o->scratch.ll != 0;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) set += o->scratch.ll != 0;
        EXPECT_EQ(set, 0) << c.smi << " " << c.params;
        zbsmi::destroy(ens);
    }
}

// Values other computations left in the scratch cells, among them the
// negative ones the writer itself gives the bonds of hydrogens it counts,
// and bits in the cells' high words, which the writer leaves while it runs,
// change nothing: each structure is written as with cleared cells, and
// every cell is cleared whole afterwards.
TEST(SmilesWrite, LeftScratchValuesAreNotTakenForCountedHydrogensAndClearedAfter) {
    const char *const smis[] = {"CCO", "OC(=O)c1ccccc1N", "C[C@H](N)C(=O)O", "F/C=C/CC=C", "[2H]C([H])C.[NH4+]"};
    const char *const params[] = {"unique 1 usearo 0", "unique 1 usearo 1", "unique 0"};
    // (the values a bond's cell gets from its place in the list)
    const std::function<int32_t(int)> left[] = {
        [](int) { return -2; },
        [](int i) { return -2 - i; },
        [](int i) { return -2 - 2 * i; },
        [](int) { return std::numeric_limits<int32_t>::min(); },
    };
    for (const char *smi : smis)
        for (const char *par : params) {
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi, -1, 0x400, nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr) << smi;
            int ok = 0;
            const std::string clean = smiles(ens, par, &ok);
            ASSERT_EQ(ok, 1) << smi << " " << par;
            for (const auto &value : left) {
                int i = 0;
                const int64_t high = int64_t{0x5a5a} << 32;
                for (zkit_chemobj *o = ens->b.first; o; o = o->next)
                    o->scratch.ll = high | static_cast<uint32_t>(value(i++));
                for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch.ll = high | 7;
                EXPECT_EQ(smiles(ens, par, &ok), clean) << smi << " " << par << " " << value(1);
                EXPECT_EQ(ok, 1);
                int set = 0;
                for (zkit_chemobj *o = ens->a.first; o; o = o->next) set += o->scratch.ll != 0;
                for (zkit_chemobj *o = ens->b.first; o; o = o->next) set += o->scratch.ll != 0;
                EXPECT_EQ(set, 0) << smi << " " << par;
            }
            zbsmi::destroy(ens);
        }
}

// In a structure of many atoms the atom of a counted hydrogen is found by
// its record, the record after the last one found or the one its scratch
// cell names: values left there that name made records of other atoms, for
// hydrogens listed before their atoms and after them, change nothing.
TEST(SmilesWrite, LargeStructuresWithLeftScratchValuesWriteAsWithClearedCells) {
    std::string before = "[H]", after = "C", mixed = "OC", branched = "OC";
    for (int i = 0; i < 3000; i++) before += "C([H])([H])";
    for (int i = 0; i < 3000; i++) after += "C";
    for (int i = 0; i < 1500; i++) mixed += "C([H])[2H]C([H])(F)[C@@H](Cl)";
    for (int i = 0; i < 1500; i++) branched += "C(C)([NH3+])";
    // (hydrogens on stereo centres listed after them, whose own hydrogens
    // stay records, after many that are counted)
    std::string centres = std::string(3000, 'C');
    for (int i = 0; i < 200; i++) centres += ".[H]1.F[C@@]1(Cl)CC";
    // (the values an atom's cell gets from its place in the list)
    const std::function<int32_t(int)> left[] = {
        [](int i) { return i; },
        [](int i) { return i / 3; },
        [](int i) { return i + 1; },
        [](int) { return 0; },
    };
    for (const std::string &smi : {before, after, mixed, branched, centres})
        for (const char *par : {"unique 1 usearo 0", "unique 0"}) {
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr);
            EXPECT_GT(ens->a.n, 9000u);
            int ok = 0;
            const std::string clean = smiles(ens, par, &ok);
            ASSERT_EQ(ok, 1) << smi.substr(0, 24) << " " << par;
            for (const auto &value : left) {
                int i = 0;
                for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch.ll = value(i++);
                // (compared whole, not printed: the texts are long)
                EXPECT_TRUE(smiles(ens, par, &ok) == clean) << smi.substr(0, 24) << " " << par << " " << value(7);
                EXPECT_EQ(ok, 1);
                int set = 0;
                for (zkit_chemobj *o = ens->a.first; o; o = o->next) set += o->scratch.ll != 0;
                for (zkit_chemobj *o = ens->b.first; o; o = o->next) set += o->scratch.ll != 0;
                EXPECT_EQ(set, 0) << smi.substr(0, 24) << " " << par;
            }
            zbsmi::destroy(ens);
        }
}

// The bonds of a large structure's counted hydrogens, which end its list
// one after the other, are passed by without being read: a bond of two
// heavy atoms moved among them, as the next to last of the list, is still
// written.
TEST(SmilesWrite, ABondAmongTheCountedHydrogensBondsAtTheListsEndIsWritten) {
    const std::string smi(4000, 'C');
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    const std::string clean = smiles(ens, "unique 1 usearo 0");
    EXPECT_EQ(clean, smi);
    zkit_chemobj *moved = ens->b.first, *last = ens->b.last, *before = last->prev;
    ASSERT_NE(moved->next, nullptr);
    ens->b.first = moved->next;
    moved->next->prev = nullptr;
    before->next = moved;
    moved->prev = before;
    moved->next = last;
    last->prev = moved;
    EXPECT_TRUE(smiles(ens, "unique 1 usearo 0") == clean);
    zbsmi::destroy(ens);
}

// A structure of more than 65,536 atoms takes the ranks from the ranking's
// share when its request computes them, and from the atoms' cells when they
// were valid before (the second writing): both give the same string.
TEST(SmilesWrite, VeryLargeStructuresWriteAlikeWithRanksNewOrKept) {
    std::string phenyls, branched = "OC";
    for (int i = 0; i < 7000; i++) phenyls += "c1ccccc1";
    for (int i = 0; i < 12000; i++) branched += "C(C)(O)";
    struct LargeCase {
        std::string smi;
        const char *params;
        std::string expect;  // empty: not known beforehand
    };
    const LargeCase cases[] = {
        {std::string(40000, 'C'), "unique 1 usearo 0", std::string(40000, 'C')},
        {branched, "unique 1 usearo 0", ""},
        {phenyls, "unique 1 usearo 1", ""},
    };
    for (const LargeCase &c : cases) {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, c.smi.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        EXPECT_GT(ens->a.n, 65536u);
        const std::string first = smiles(ens, c.params), again = smiles(ens, c.params);
        EXPECT_EQ(first, again) << c.smi.substr(0, 24);
        if (!c.expect.empty()) {
            EXPECT_EQ(first, c.expect);
        }
        zbsmi::destroy(ens);
        // (the structure again, the first one of its size since a small one)
        EXPECT_EQ(write("CCO"), "CCO");
        zkit_ens *other = ZBdecodeEnsFromString(nullptr, c.smi.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(smiles(other, c.params), first) << c.smi.substr(0, 24);
        zbsmi::destroy(other);
    }
}

// A structure of many atoms (whose walks over its long lists ask ahead for
// the records they come to) is written as its small pieces are: copies of one small
// structure give that structure's text once per copy (ring numbers aside,
// which go on rising: the cases have no rings).  The cases hold terminal atoms of every sort (bare and
// isotope hydrogens, hydrogens on charged atoms, double and triple bonds to
// a terminal atom, atoms without bonds, a hydrogen molecule), and bonds
// with direction marks.
TEST(SmilesWrite, ManyCopiesWriteAsOneCopy) {
    const struct {
        const char *smi;
        const char *params;
    } cases[] = {
        {"CCO", "unique 1 usearo 0"},
        {"[2H]C([2H])O", "unique 1 usearo 0"},
        {"C[NH3+]", "unique 1 usearo 0"},
        {"[H][H]", "unique 1 usearo 0"},
        {"[H]C([H])([H])[H]", "unique 1 usearo 0"},
        {"O=C=O", "unique 1 usearo 0"},
        {"CC#N", "unique 1 usearo 0"},
        {"CS(=O)(=O)[O-]", "unique 1 usearo 0"},
        {"[Cl-]", "unique 1 usearo 0"},
        {"[CH3]", "unique 1 usearo 0"},
        {"OC=CC=C", "unique 1 usearo 1"},
        {"C[C@H](N)C(=O)O", "unique 1 usearo 0"},
        {"[H]C([H])(C)C([H])([H])O", "unique 0"},
        {"[H][W]([H])([H])([H])([H])([H])([H])([H])([H])C", "unique 1 usearo 0"},
        {"[H]C([H])([H])C[N+]([H])([H])[H]", "unique 0"},
        // (bonds with direction marks among many without)
        {"F/C=C/CCCC", "unique 1 usearo 0"},
        {"C/C=C\\C(C)CC", "unique 0"},
    };
    constexpr int kCopies = 2100;
    for (const auto &c : cases) {
        zkit_ens *one = ZBdecodeEnsFromString(nullptr, c.smi, -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(one, nullptr) << c.smi;
        const std::string small = smiles(one, c.params);
        zbsmi::destroy(one);
        std::string many, expect;
        for (int i = 0; i < kCopies; i++) {
            if (i) many += '.', expect += '.';
            many += c.smi;
            expect += small;
        }
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, many.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr) << c.smi;
        EXPECT_GE(ens->a.n, 2048u) << c.smi;
        EXPECT_EQ(smiles(ens, c.params), expect) << c.smi;
        zbsmi::destroy(ens);
    }
}

// The bond lists of a structure of many atoms are read from their copies in
// the adjacency's room, where the bond pass puts each bond's entries: odd
// lists are written as they are in a small structure.  Each copy of "CCO"
// (heavy atoms A, B and O in the list's order, with their hydrogens as
// atoms) gets, by case: an empty entry at
// O, O's bond listed twice, the bond A-B listed by O as well, a third atom
// (O) on the bond A-B, or its bonds listed in reverse order at B; or every
// atom's bonds in reverse order, also about an atom of ten bonds; the text
// of many copies is the text of one, once per copy.
TEST(SmilesWrite, OddBondListsOfManyAtomsWriteAsInOneCopy) {
    enum Odd { kEmptyEntry, kTwice, kNotItsOwn, kThreeAtoms, kReversed, kAllReversed };
    const struct {
        const char *smi;
        Odd odd;
    } cases[] = {
        {"CCO", kEmptyEntry}, {"CCO", kTwice},       {"CCO", kNotItsOwn},
        {"CCO", kThreeAtoms}, {"CCO", kReversed},    {"CCO", kAllReversed},
        {"[Fe](C)(C)(C)(C)(C)(C)(C)(C)(C)(C)", kAllReversed},
    };
    auto make_odd = [](zkit_ens *ens, Odd odd) {
        if (odd == kAllReversed) {
            for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                zkit_atom *a = reinterpret_cast<zkit_atom *>(o);
                std::reverse(a->bonds, a->bonds + a->nabonds);
            }
            return;
        }
        std::vector<zkit_atom *> atoms;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            if (reinterpret_cast<zkit_atom *>(o)->nabonds > 1) atoms.push_back(reinterpret_cast<zkit_atom *>(o));
        ASSERT_EQ(atoms.size() % 3, 0u);
        for (size_t i = 0; i < atoms.size(); i += 3) {
            zkit_atom *a = atoms[i], *b = atoms[i + 1], *o = atoms[i + 2];
            ASSERT_EQ(a->nabonds, 4u);
            ASSERT_EQ(b->nabonds, 4u);
            ASSERT_EQ(o->nabonds, 2u);
            switch (odd) {
                case kEmptyEntry:
                    ASSERT_LT(o->nabonds, o->nabonds_alloc);
                    o->bonds[o->nabonds++] = nullptr;
                    break;
                case kTwice:
                    ASSERT_NE(ZBaddBondToAtom(o, o->bonds[0], nullptr, 0), nullptr);
                    break;
                case kNotItsOwn:
                    ASSERT_NE(ZBaddBondToAtom(o, a->bonds[0], nullptr, 0), nullptr);
                    break;
                case kThreeAtoms:
                    ASSERT_NE(ZBaddAtomToBond(a->bonds[0], o, nullptr, 0), nullptr);
                    break;
                case kReversed:
                    std::swap(b->bonds[0], b->bonds[1]);
                    break;
                case kAllReversed:
                    break;
            }
        }
    };
    constexpr int kCopies = 1000;  // (at least 9,000 atoms)
    for (const auto &c : cases) {
        const Odd odd = c.odd;
        zkit_ens *one = ZBdecodeEnsFromString(nullptr, c.smi, -1, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(one, nullptr);
        const size_t natoms = one->a.n;
        make_odd(one, odd);
        int okone = 0;
        const std::string small = smiles(one, "unique 0", &okone);
        zbsmi::destroy(one);
        std::string many = c.smi, expect = small;
        for (int i = 1; i < kCopies; i++) {
            many += '.';
            many += c.smi;
            expect += '.';
            expect += small;
        }
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, many.c_str(), -1, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        ASSERT_EQ(ens->a.n, natoms * kCopies);
        make_odd(ens, odd);
        int ok = 0;
        const std::string text = smiles(ens, "unique 0", &ok);
        EXPECT_EQ(ok, okone) << odd;
        if (okone) {
            EXPECT_EQ(text, expect) << odd << " " << small;
        }
        int set = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) set += o->scratch.ll != 0;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) set += o->scratch.ll != 0;
        EXPECT_EQ(set, 0) << odd;
        zbsmi::destroy(ens);
    }
}

// The strings written from two fresh decodes of smi with params, before
// aromaticity is computed and after; waited counts the first writes that left
// it not computed (the writer found the aromatic atoms itself or needed none).
std::pair<std::string, std::string> written_before_and_after(const char *smi, const char *params, int &waited) {
    std::string out[2];
    for (int pass = 0; pass < 2; pass++) {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi, -1, 0x400, nullptr, nullptr, nullptr);
        if (!ens) {
            ADD_FAILURE() << smi;
            return {};
        }
        zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens);
        if (pass == 1) {
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            EXPECT_TRUE(ZBneed(ZBPROP("A_ISAROMATIC"), mo, 0, nullptr, &pac)) << smi;
        }
        int ok = 0;
        out[pass] = smiles(ens, params, &ok);
        EXPECT_EQ(ok, 1) << smi;
        if (pass == 0 && !ZBneedValid(ZBPROP("A_ISAROMATIC"), mo, nullptr, nullptr)) waited++;
        zbsmi::destroy(ens);
    }
    return {out[0], out[1]};
}

// Runs each(strict, exodb1pe, model) with the ring aromaticity's two
// switches set each way and under every aromaticity model; the switches and
// the model are put back afterwards.
void under_ring_switches_and_models(const std::function<void(int, int, int)> &each) {
    PropDefinitionP rps = ZBgetPropDefinition(ZBPROP("R_AROMATIC"), 0);
    ASSERT_NE(rps, nullptr);
    char **field = ZBgetPropParameterFieldPtr(reinterpret_cast<PropArg>(rps->author.itemname));
    ASSERT_NE(field, nullptr);
    char *saved = *field ? strdup(*field) : nullptr;
    const int savedmodel = globcontrol.aromaticitymodel;
    for (int strict : {0, 1})
        for (int exo : {0, 1}) {
            ASSERT_EQ(ZBsetLongPropCompParameter(field, "strict", strict), 1);
            ASSERT_EQ(ZBsetLongPropCompParameter(field, "exodb1pe", exo), 1);
            for (int model : {0, 1, 2}) {
                globcontrol.aromaticitymodel = model;
                each(strict, exo, model);
            }
        }
    globcontrol.aromaticitymodel = savedmodel;
    ZBrestorePropParameters(reinterpret_cast<PropArg>(rps->author.itemname), saved, 1, 0);
    free(saved);
}

// Each input written with and without its aromaticity asked for first
// (the two must agree) under every ring-set mode, switch and model, which
// are put back afterwards; waited counts the writes made without the
// rings.  The inputs whose string changes with the mode, the switches or
// the model.
template <class Inputs>
size_t inputs_changed_under_every_mode(const Inputs &all, int &waited, const char *params = "unique 1 usearo 0") {
    const int savedmode = globcontrol.ringsetmode;
    std::map<std::string, std::set<std::string>> strings;  // by input, over models and switches
    for (int mode : {0, 1, 2, 3}) {
        globcontrol.ringsetmode = mode;
        under_ring_switches_and_models([&](int strict, int exo, int model) {
            for (const auto &input : all) {
                const std::string smi(input);
                const auto [later, first] = written_before_and_after(smi.c_str(), params, waited);
                EXPECT_EQ(later, first) << smi << " ring-set mode " << mode << " strict " << strict << " exodb1pe "
                                        << exo << " model " << model;
                strings[smi].insert(first);
            }
        });
    }
    globcontrol.ringsetmode = savedmode;
    size_t changed = 0;
    for (const auto &e : strings) changed += e.second.size() > 1;
    return changed;
}

// Kekule output asks for aromaticity only where an atom outside the
// alternating systems could be aromatic; the string is the one written
// after aromaticity was computed.
TEST(SmilesWrite, AromaticityLeftOutOnlyWhereNoAtomCanBeAromatic) {
    const char *const inputs[] = {
        // saturated rings, rings beside benzene, ring carbonyls
        "C1CCNCC1", "C1CCN(CC1)c1ccccc1", "c1ccc2c(c1)CCN2", "O=C1CCCCN1", "O=C1NC(=O)C=C1", "C1CC1",
        "C1CC2CCC1C2", "C12C3C4C1C5C2C3C45", "C1CCC2(CC1)CCNCC2", "C1C2CC3CC1CC(C2)C3", "OC1CCOC1",
        "C1CCPCC1", "FC1(F)CCNCC1", "C1CC[NH2+]CC1", "C1=CCNCC1", "C1=CC=CC1", "C1=CC=CC=CC=C1",
        // five-rings and hetero rings whose atoms keep their lone pair
        "c1cc[nH]c1", "C1=CNC=C1", "c1ccoc1", "c1ccsc1", "c1cnc[nH]1", "Cn1ccnc1", "c1ccc2[nH]ccc2c1",
        "O=c1cccc[nH]1", "B1C=CC=C1", "C1=CP=CC=C1", "C[n+]1ccccc1", "[O-][n+]1ccccc1", "c1ccc2c(c1)[nH]c1ccccc12",
        "N1C=CC=C1C1CCCCC1", "c1cc2ccc3cccc4ccc(c1)c2c34", "C1=CC2=CC=CC2=C1", "[cH-]1cccc1", "c1cc[cH+]cc1",
        "C1=CC(=O)C=CC1=O", "O=C1C=CNC=C1", "C1=CSC=N1", "C1CCC(CC1)n1cccc1", "c1ccc(cc1)P1CCCC1",
        "*C1CCNCC1", "C1CCN(CC1)C=[*]", "c1cc[nH]c1*",
        // atoms between rings that may be aromatic, on no ring of pi centres
        "C1c2ccccc2Nc2ccccc21", "C1=CC2(C=C1)C=CNC=C2", "N1c2ccccc2Cc2cc3ccccc3cc12", "c1ccc2c(c1)Nc1ccccc1S2",
        "C1c2ccccc2N(C)c2ccccc21", "B1c2ccccc2Cc2ccccc21", "C1=CC2(C=C1)C=C[NH2+]C=C2",
    };
    int waited = 0;
    for (const char *params : {"unique 1 usearo 0", "usearo 0"})
        for (const char *smi : inputs) {
            const auto [later, first] = written_before_and_after(smi, params, waited);
            EXPECT_EQ(later, first) << smi << " " << params;
        }
    // (the shortcut was taken for some of them)
    EXPECT_GT(waited, 10);
}

// The switches of the ring aromaticity (a heavy atom on two multiple bonds
// excluded; an exocyclic double bond to an atom other than carbon giving an
// electron) under each model: cycles of their own found without the rings
// give the strings of the computed aromaticity with each switch on.
TEST(SmilesWrite, AromaticityOfLoneCyclesUnderTheRingSwitches) {
    const char *const inputs[] = {
        "O=C1C=CC=CN1", "O=C1C=CNC=C1", "N=C1NC=CC=C1", "S=C1C=CC=CN1", "C=C1C=CNC=C1", "O=C1NC=CC1=O",
        "C1=CS(=O)C=CN1", "O=S1(=O)C=CNC=C1", "O=S1C=CC=C1", "O=[Se]1C=CC=C1", "C1=C[Se]C=[Se]1", "O=P1C=CC=C1",
        "O=C1C=CC(=O)N1", "O=C1OC=CN1", "CC1=CC(=O)C=CN1C", "O=C1C=COC=C1", "[O-][N+]1=CC=CC=C1.C1=CNC=C1",
        "C1=CC(=S(=O)=O)C=CN1", "O=C1C=CC=C1", "O=C1C=CNC1=O",
    };
    int waited = 0;
    std::map<std::string, std::set<std::string>> strings;  // by input and model, over the switches
    under_ring_switches_and_models([&](int strict, int exo, int model) {
        for (const char *smi : inputs) {
            const auto [later, first] = written_before_and_after(smi, "unique 1 usearo 0", waited);
            EXPECT_EQ(later, first) << smi << " strict " << strict << " exodb1pe " << exo << " model " << model;
            strings[std::string(smi) + " " + std::to_string(model)].insert(first);
        }
    });
    // (most of them were found without the rings, and the switches change
    // some strings)
    EXPECT_GT(waited, 100);
    size_t changed = 0;
    for (const auto &e : strings) changed += e.second.size() > 1;
    EXPECT_GT(changed, 0u);
}

// The ring aromaticity's switches as the writer reads them follow every
// change of the list between writes of one thread: lists met again, lists
// of the same switches in other words, and lists too long to be shared
// texts (each written whole, in place of the one before), in an order that
// goes back and forth.  The strings stay those of the computed aromaticity,
// and the two settings of the switches give different strings for some
// input, so that answers kept from another list would show.
TEST(SmilesWrite, RingSwitchesFollowEveryChangeOfTheirList) {
    const char *const inputs[] = {
        "O=C1C=CC=CN1", "N=C1NC=CC=C1", "S=C1C=CC=CN1", "C=C1C=CNC=C1", "O=S1C=CC=C1", "O=[Se]1C=CC=C1",
        "C1=C[Se]C=[Se]1", "O=P1C=CC=C1", "C1=CC(=S(=O)=O)C=CN1", "O=C1C=CNC1=O",
    };
    PropDefinitionP rps = ZBgetPropDefinition(ZBPROP("R_AROMATIC"), 0);
    ASSERT_NE(rps, nullptr);
    const PropArg name = reinterpret_cast<PropArg>(rps->author.itemname);
    char **field = ZBgetPropParameterFieldPtr(name);
    ASSERT_NE(field, nullptr);
    char *saved = *field ? strdup(*field) : nullptr;
    const int savedmodel = globcontrol.aromaticitymodel;
    globcontrol.aromaticitymodel = 1;
    const std::string pad = " padding " + std::string(600, 'x');
    struct Case {
        std::string list;
        int on;  // both switches on
    };
    const Case cases[] = {
        {"strict 0 exodb1pe 0", 0},
        {"strict 1 exodb1pe 1", 1},
        {"strict 0 exodb1pe 0", 0},
        {"exodb1pe 1 strict 1", 1},
        {"strict 0 exodb1pe 0" + pad, 0},
        {"strict 1 exodb1pe 1" + pad, 1},
        {"", 0},
        {"strict 1 exodb1pe 1", 1},
        {"strict 1 exodb1pe 1" + pad, 1},
        {"strict 0 exodb1pe 0", 0},
    };
    int waited = 0;
    std::map<std::string, std::set<std::string>> strings[2];  // by input, for each setting
    for (const Case &c : cases) {
        ZBrestorePropParameters(name, const_cast<char *>(c.list.c_str()), 1, 0);
        for (const char *smi : inputs) {
            const auto [later, first] = written_before_and_after(smi, "unique 1 usearo 0", waited);
            EXPECT_EQ(later, first) << smi << " list \"" << c.list.substr(0, 24) << "\"";
            strings[c.on][smi].insert(first);
        }
    }
    globcontrol.aromaticitymodel = savedmodel;
    ZBrestorePropParameters(name, saved, 1, 0);
    free(saved);
    EXPECT_GT(waited, 0);
    size_t differ = 0;
    for (const char *smi : inputs) {
        // (each setting gives one string whatever the list's words)
        EXPECT_EQ(strings[0][smi].size(), 1u) << smi;
        EXPECT_EQ(strings[1][smi].size(), 1u) << smi;
        differ += strings[0][smi] != strings[1][smi];
    }
    EXPECT_GT(differ, 0u);
}

// Threads writing at once, each with ring-aromaticity switches of its own
// list set for the thread and changed between rounds: every write follows
// the list its own thread has at that moment, as a thread writing alone
// does (the switches are kept per thread with the list they were read from).
TEST(SmilesWrite, RingSwitchesOfThreadsWritingAtOnceFollowEachThreadsList) {
    const char *const inputs[] = {"O=C1C=CC=CN1", "N=C1NC=CC=C1", "S=C1C=CC=CN1", "C=C1C=CNC=C1",
                                  "O=S1C=CC=C1", "O=P1C=CC=C1", "O=C1C=CNC1=O"};
    const char *const lists[2] = {"strict 0 exodb1pe 0", "strict 1 exodb1pe 1"};
    const int savedmodel = globcontrol.aromaticitymodel;
    globcontrol.aromaticitymodel = 1;
    auto write_all = [&](int setting) {
        std::vector<std::string> out;
        EXPECT_EQ(ZBsetThreadPropertyParameterList("R_AROMATIC", lists[setting], nullptr), 1);
        for (const char *smi : inputs) {
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi, -1, 0x400, nullptr, nullptr, nullptr);
            if (!ens) {
                out.emplace_back("<no structure>");
                continue;
            }
            out.push_back(smiles(ens, "unique 1 usearo 0"));
            zbsmi::destroy(ens);
        }
        return out;
    };
    std::vector<std::string> expected[2];
    for (int setting = 0; setting < 2; setting++) std::thread([&] { expected[setting] = write_all(setting); }).join();
    ASSERT_NE(expected[0], expected[1]);
    constexpr int kThreads = 4, kRounds = 30;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; round++) {
                const int setting = (t + round) % 2;
                wrong[static_cast<size_t>(t)] += write_all(setting) != expected[setting];
            }
        });
    for (std::thread &th : threads) th.join();
    globcontrol.aromaticitymodel = savedmodel;
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

// Where every ring is a cycle of its own, the writer finds the aromatic
// atoms itself: the same strings as after aromaticity was computed, under
// each aromaticity model, for cycles that are aromatic, antiaromatic, too
// large, undecided or excluded.
TEST(SmilesWrite, AromaticityOfLoneCyclesAsComputed) {
    const char *const inputs[] = {
        // pyrrole-type atoms in five-rings, alone and beside other cycles
        "C1=CNC=C1", "CN1C=CC=C1", "[H]N1C=CC=C1", "C1=CN=CN1", "C1=CC=NN1", "C1=NN=CN1", "C1=NN=NN1",
        "C1=CC=CN1C1=CC=CN1", "C1=COC(=C1)C1=CC=CN1", "C1=CSC(=C1)C1=CC=CN1", "C1CCC(CC1)N1C=CC=C1",
        "C1=CPC=C1", "C1=CBC=C1", "C1=C[SiH2]C=C1N", "C1=C[Se]C=C1C1=CC=CN1", "C1=CC(=CN1)C1=C[Se]C=[Se]1",
        // ring carbonyls and exocyclic double bonds (the carbon rule of one model)
        "O=C1C=CC=CN1", "O=C1C=CNC=C1", "O=C1C=CNC(=O)N1", "CC1=CNC(=O)NC1=O", "C=C1C=CNC=C1", "C=C1C=CC=CN1",
        "S=C1C=CC=CN1", "O=C1OC=CN1", "O=C1NC=CS1", "O=C1NC=CC1=O", "N=C1NC=CC=C1", "O=C1C=CC(=O)N1",
        "C1=CS(=O)C=CN1", "O=S1(=O)C=CNC=C1", "CC1=CC(=O)C=CN1C",
        // other sizes: three-, seven- and nine-rings, past ten atoms, saturated
        "C1=CN1", "O=C1C=C1N", "C1=CC=CNC=C1", "O=C1C=CC=CC=C1N1C=CC=C1", "C1=CC=CNC=CC=C1",
        "C1=CC=CC=CNC=CC=C1", "C1=CCNC1", "C1CC=CN1", "C1=CC2(C=C1)C=CNC=C2",
        // charged and heavy atoms, two rings with an atom between
        "C1=CC=[N+](C)C=C1.C1=CNC=C1", "C1=CNC=C1C1=C[Te]C=C1", "C1=CNC=C1CC1=CC=CN1",
        // cycles of their own beside fused and spiro rings, which the screen
        // judges (or which send the request to the computation)
        "C1=CC=C2C=CC=CC2=C1C1=CC=CN1", "C1CCC2CCCCC2C1C1=CC=CN1", "C1=CNC(=C1)C1=CNC2=CC=CC=C12",
        "O=C1C=CNC2=CC=CC=C12.C1=CNC=C1", "C1=CC(=C2C=CC=C2)C=CN1", "C1=CNC=C1C1CCC2(CC1)CCCC2",
        "C1=CN=C(N1)C1=NC2=CC=CC=C2N1", "O=C1C=CC=CN1C1CC2CCC1C2", "C1=CNC=C1C1=CC=C2NC=CC2=C1",
        "C1=CNC=C1C1=CC=CC2=CC=CC=C12.C1CC2CCC1N2", "C1=CN(C=C1)C1=CC2=C(C=C1)C=CN2", "C1=CC2=CC=CC=CC2=C1.N1C=CC=C1",
    };
    const int savedmodel = globcontrol.aromaticitymodel;
    int waited = 0;
    for (int model : {0, 1, 2}) {
        globcontrol.aromaticitymodel = model;
        for (const char *params : {"unique 1 usearo 0", "usearo 0"})
            for (const char *smi : inputs) {
                const auto [later, first] = written_before_and_after(smi, params, waited);
                EXPECT_EQ(later, first) << smi << " " << params << " model " << model;
            }
    }
    globcontrol.aromaticitymodel = savedmodel;
    // (most of them were found without the rings)
    EXPECT_GT(waited, 150);
    // An aromatic pyrrole-type nitrogen keeps its brackets, one of a ring
    // that is not aromatic does not.
    auto decoded = [](const char *smi) {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi, -1, 0x400, nullptr, nullptr, nullptr);
        EXPECT_NE(ens, nullptr) << smi;
        if (!ens) return std::string();
        const std::string out = smiles(ens, "unique 1 usearo 0");
        zbsmi::destroy(ens);
        return out;
    };
    EXPECT_EQ(decoded("C1=CNC=C1"), "[NH]1C=CC=C1");
    EXPECT_EQ(decoded("C1=CC=CNC=CC=C1"), "[NH]1C=CC=CC=CC=C1");
    EXPECT_EQ(decoded("C1=CC=CNC=C1"), "N1C=CC=CC=C1");
    EXPECT_EQ(decoded("C1=CCNC1"), "C1NCC=C1");
    // More than a few cycles go the computation's way; past the limit of
    // rings the construction refuses them, and the aromaticity is not
    // computed: five-rings alone are then guessed (here nine-rings, which
    // stay without brackets).
    auto copies = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += i ? ".C1=CC=CNC=CC=C1" : "C1=CC=CNC=CC=C1";
        return s;
    };
    const std::string nine = decoded(copies(9).c_str());
    EXPECT_EQ(std::count(nine.begin(), nine.end(), 'H'), 9) << nine;
    ASSERT_GT(globcontrol.maxrings, 8);
    const std::string past = decoded(copies(globcontrol.maxrings + 1).c_str());
    EXPECT_FALSE(past.empty());
    EXPECT_EQ(past.find('H'), std::string::npos);
}

// Where the rings are two fused at one bond (and cycles of their own), the
// writer finds the aromatic atoms itself: the same strings as after
// aromaticity was computed, for the two-ring systems of drug-like
// structures with hetero atoms at and beside the fusion, exocyclic double
// bonds and charges, under each aromaticity model, both ring switches and
// each ring-set mode (whatever rings the mode adds).
TEST(SmilesWrite, AromaticityOfFusedPairsAsComputed) {
    const char *const inputs[] = {
        // five and six: indole-type, benzofuran, benzothiophene, azoles, purines
        "C1=CC=C2NC=CC2=C1", "CN1C=CC2=CC=CC=C12", "C1=CC=C2OC=CC2=C1", "C1=CC=C2SC=CC2=C1", "C1=CC=C2NC=NC2=C1",
        "C1=CC=C2OC=NC2=C1", "C1=CC=C2SC=NC2=C1", "C1=CC=C2NN=CC2=C1", "C1=CC2=CNN=C2C=C1", "C1=CC=C2NN=NC2=C1",
        "C1=NC2=C(N1)C=NC=N2", "NC1=NC=NC2=C1N=CN2", "O=C1NC(=O)C2=C(N1)N=CN2", "C1=CN=C2C=CNC2=C1",
        "C1=CC2=C(S1)C=CN=C2", "C1=CC2=C(O1)C=CC=N2", "C1=CC2=C(N1)C=NC=N2", "C1=NC2=CC=CC=C2S1", "C1=NN=C2C=CC=CN12",
        // partly saturated and with ring carbonyls
        "C1CC2=CC=CC=C2N1", "O=C1CC2=CC=CC=C2N1", "O=C1NC2=CC=CC=C2C1=O", "O=C1NC(=O)C2=CC=CC=C12",
        "C1OC2=CC=CC=C2O1", "O=C1CCC2=CC=CC=C12", "C1=CC2=C(C1)C=CC=C2", "C1=CC2=CC=CC2=C1", "O=C1C=CC2=C1C=CC=C2",
        "O=C1NC=NC2=C1C=CN2", "S=C1NC2=CC=CC=C2N1", "O=C1OC2=CC=CC=C2N1", "N=C1NC2=CC=CC=C2N1", "C=C1C=CC2=CC=CC=C12",
        // six and six: naphthalene-type, quinolines, diazines, coumarins, quinolones
        "C1=CC=C2C=CC=CC2=C1", "C1=CC=C2N=CC=CC2=C1", "C1=CC=C2C=NC=CC2=C1", "C1=CC=C2N=CN=CC2=C1",
        "C1=CC=C2N=CC=NC2=C1", "C1=CN=C2N=CC=NC2=N1", "O=C1C=CC2=CC=CC=C2O1", "O=C1C=COC2=CC=CC=C12",
        "O=C1C=CNC2=CC=CC=C12", "O=C1C=CC2=CC=CC=C2N1", "O=C1NC(=O)C2=CC=CC=C2N1", "C1CCC2=CC=CC=C2C1",
        "C1CNCC2=CC=CC=C12", "C1=CC2=CC=CC=C2OC1", "O=C1C2=CC=CC=C2C(=O)C=C1", "O=S1(=O)C=CC2=CC=CC=C12",
        "O=S1(=O)NC=NC2=CC=CC=C12", "C1=CC2=C(C=C1)[Se]C=C2", "O=C1C=CC(=O)C2=C1C=CC=C2",
        // five and five, five and seven, six and seven, small and large rings
        "C1=CC2=CC=CN2C1", "C1=CN2C=CC=C2C1", "C1=CC2=C(N1)C=CS2", "C1=CC2=C(S1)C=CS2", "C1=CC2=C(C=C1)C=CC=C2",
        "C1=CC2=CC=CC=CC2=C1", "C1=CC=C2C=CC=CC=C2C1", "C1=CC=C2NC=CC=CC2=C1", "O=C1CCNC2=CC=CC=C2N1",
        "C1=CC2=C(C=C1)C1CC21", "C1=CC2CC2C=C1", "C1=CC=C2C=CC=C2C=C1", "C1=CC=CC2=CC=CC=CC=C12",
        "C1=CC=CC2=CC=CC=CC=CC=C12", "C1=CC=CC=C2C=CC=CC=CC=C12", "C1CC2=CC=CC=C12", "C1=CC2=CC=CC=C2N1",
        // at the fusion: nitrogen, boron, a saturated or exocyclic carbon
        "C1=CC=C2N(C=C1)C=CC2", "C1=CN2C=CC=CC2=N1", "C1=CC2=CC=CN2C=C1", "C1=CC2=CC=CB2C=C1",
        "CC12C=CC=CC1=CC=C2", "C1=CC2(C=C1)C=CC=C2", "C1=CC=C2P(C=C1)C=CC2", "O=C1C=CN2C=CC=CC2=N1",
        "CC1=C(CCN2CCCC2)C(=O)N2CCCCC2=N1", "O=C1C=CN2C=NC=C2N1", "C1=CC=C2[Se](C=C1)C=CC2", "C1CN2C=CC=C2C1",
        // charged atoms, on or off the rings
        "C[N+]1=CC=CC2=CC=CC=C12", "[O-][N+]1=CC=CC2=CC=CC=C12", "C1=CC=C2[N-]C=CC2=C1", "[CH-]1C=CC2=CC=CC=C12",
        "[O-]C(=O)C1=CNC2=CC=CC=C12", "C[N+](C)(C)CC1=CNC2=CC=CC=C12", "C1=CC=C2C=C[NH+]=CC2=C1",
        // beside other rings and other fused pairs
        "C1=CC=C2NC=CC2=C1.C1=CC=CC=C1", "C1=CNC(=C1)C1=CNC2=CC=CC=C12", "C1=CC=C2NC(=CC2=C1)C1=CC2=CC=CC=C2N1",
        "C1CCCCC1C1=CC=C2C=CC=CC2=C1", "C1=CC=C2C=C(C=CC2=C1)C1=CC=C2C=CC=CC2=C1.C1=CC=CC=C1.C1CC1",
        "C1=CC=C2C=C(C=CC2=C1)C1=CC=C2C=CC=CC2=C1.C1=CC=C2C=CC=CC2=C1",
        // a pair mark that decides the envelope
        "C12=C[Se]C(=O)C2=BN=PC(=O)C1(=C)", "C12=CC(=O)OC2=NSC(=S)C(=S)[NH][NH]1", "C12=CC(=O)OC2=CC=C[NH]S[NH]1",
        // three fused rings and bridged rings go to the road of fused systems
        "C1=CC=C2C(=C1)C=CC1=CC=CC=C12", "C1=CC=C2C(=C1)NC1=CC=CC=C12", "C1CC2CCC1C2",
    };
    // Two rings of three to eight atoms fused at one bond, with atoms of
    // each kind above at random places and double bonds placed at random
    // (made once by a seeded generator; some are not valid structures, and
    // both roads take them the same way).
    const char *const random[] = {
        "C12=BC(=N)BC2=CB=N[NH][NH]C1", "C12=BC=C2C=NS1", "C12=BCC=C2[Se]C[SiH2]O1", "C12=BC[NH]C2=CB=NCC1(=N)", "C12=BOSN2=NOC1", "C12=CBC=PC2[NH][N+]([O-])[NH][N+]1([O-])",
        "C12=CC(=C)C(=N)C2=CC=N[SiH2][N+]([O-])[N+]1([O-])", "C12=CC(=C)C2[NH]C[NH]1", "C12=CC(=N)C2=CC(=O)C[N+]1([O-])", "C12=CC(=O)C(=S)C(=O)C2[Se]C(=O)[NH]C1(=O)", "C12=CC(=O)N=C2N=CC(=N)C1(=O)", "C12=CC(=S)[NH]C=C2NS[NH][SiH2]1",
        "C12=CC2=C[NH]N=C1", "C12=CC2=C[NH][Se]C1(=C)", "C12=CC2C(=N)OS[SiH2]1", "C12=CC2[SiH2][SiH2]C=P1", "C12=CC=CC2[NH][N+]([O-])SP1", "C12=CC=NC2[Se]COC1(=O)",
        "C12=CCC=N2C(=O)N=CC=B1", "C12=CCSC2[SiH2]C(=S)P1", "C12=CC[Se]C2=NSB1", "C12=CSC(=S)C2C[N+]([O-])[N+]([O-])C(=N)C(=O)O1", "C12=CSC2[SiH2]CCC1(=O)", "C12=C[N+]([O-])C2C(=O)[SiH2]C1(=O)",
        "C12=C[NH]C2=COO1", "C12=C[NH]CC=N2C(=O)B[Se]N1", "C12=C[NH][NH]C=C2OS[N+]([O-])C(=N)[Se]1", "C12=C[Se]CC2C(=S)BC1(=N)", "C12=C[SiH2]C=C2C=BONC(=S)C1", "C12=NB=C2C(=O)N=N[NH]1",
        "C12=NC(=C)C2C=N[NH]1", "C12=NC2C(=S)NP=B1", "C12=NC2C(=S)SP=C1", "C12=NC=C2[NH]CC1(=O)", "C12=NCC(=N)C2[Se]C(=S)BC(=C)C1(=O)", "C12=NCC(=S)NC2[N+]([O-])[SiH2]C(=S)[NH]1",
        "C12=NN=C2CC(=C)C(=O)P1", "C12=NNC(=S)C2[NH]C[N+]([O-])C1(=S)", "C12=NN[N+]([O-])C2S[N+]([O-])[NH]C(=N)[NH]1", "C12=NP=C2[N+]([O-])[NH]C1(=C)", "C12=N[N+]([O-])[Se]BC2=CC(=O)C[NH]C1(=S)", "C12=N[NH][NH]C2=NCO[SiH2]1",
        "C12=N[Se]C2C(=N)[NH]C1", "C12=N[Se][SiH2]N=C2SC[NH][NH]B1", "C12=N[SiH2]C2C(=O)C[NH]O1", "C12=N[SiH2]C[NH]C2C=CC(=C)[NH]1", "C12=PC(=N)CN2B=N[Se]C(=S)C1", "C12=PP=CC2[N+]([O-])C(=C)CC(=O)C1(=O)",
        "C12C(=C)P=C2C=CC(=C)[SiH2]1", "C12C(=C)[NH]OC=C2[NH]CC(=O)B1", "C12C(=N)C2=CC(=N)CS1", "C12C(=N)CC(=O)C2=NP=PC1", "C12C(=N)CN=C2N[Se][SiH2]S1", "C12C(=O)C(=O)PSN2[SiH2][NH]SNC1(=N)",
        "C12C(=O)N2C(=N)C(=O)[Se][Se]1", "C12C(=O)N=CC2C[NH]C(=S)C[NH]S1", "C12C(=O)OCC=C2C(=S)N=NN=C1", "C12C(=O)SNN2=BS[NH][Se][N+]1([O-])", "C12C(=O)[N+]([O-])OC2O[N+]([O-])B[NH]C1(=O)", "C12C(=S)C=C2[NH]N=N[N+]1([O-])",
        "C12C(=S)C[N+]([O-])N2=NN[Se]C(=C)[NH]1", "C12C(=S)N=N2CC(=S)S1", "C12C(=S)N[NH]CC2[N+]([O-])C(=N)[NH]C1(=N)", "C12C(=S)[Se]C(=O)N2C(=O)SC(=C)[Se]1", "C12C(=S)[Se][NH]N2=CC[NH]OC1(=O)", "C12C=C2C(=O)C(=S)N=C1",
        "C12C=CN2=N[NH]C1(=S)", "C12C=NC=C2C(=O)COC(=S)N[N+]1([O-])", "C12C[SiH2]CC2=PNC(=N)P[NH][NH]1", "C12C[SiH2]OP=N2N[N+]([O-])C=C1", "C12N=CC2=CNSC1", "C12OC(=N)C(=O)C2=CC(=O)N1",
        "C12OC(=S)[NH]C=C2C(=S)N[NH]C[NH]1", "C12OC=CC=C2CC(=S)NC1(=N)", "C12O[NH]C2N=N[Se]1", "C12SC[N+]([O-])C2=CN=BC1(=C)", "C12S[NH][NH]C2=BC(=S)C(=O)[NH]1", "C12S[Se]C2=BCC1(=C)",
        "C12[N+]([O-])C=C[SiH2]C2=CSC=N1", "C12[NH]BC(=N)C2=C[SiH2]C1(=S)", "C12[NH]B[NH]C(=O)C2[N+]([O-])CO[Se]1", "C12[NH]C(=N)ON2=CC(=C)[NH][NH]C1(=N)", "C12[NH]C(=O)CC2C=P[SiH2]1", "C12[NH]C(=S)BCC2=BCP=CO1",
        "C12[NH]C2=C[NH]CO1", "C12[NH]C=CCC2=PCC(=N)C[NH]1", "C12[NH]CC2=NP=C1", "C12[NH]P=CC2C(=O)C(=C)[SiH2]C=P1", "C12[NH][NH]N=N2NC(=O)NO1", "C12[NH][NH]OC2=CC(=C)CO[SiH2]1",
        "C12[NH][Se]C(=S)[SiH2]C2=CNC(=O)C=N1", "C12[NH][SiH2]CC=C2[N+]([O-])C[Se]C1(=S)", "C12[Se]NN=C2C=CP[NH]1", "C12[SiH2]C=C2OC=C1", "C12[SiH2]C[NH]C=C2N=CC(=S)[Se]O1", "C12[SiH2][SiH2]N=C2[SiH2]CCC(=O)C(=O)[NH]1",
        "C1=2B[Se]C2[NH][NH][NH][Se]1", "C1=2B[Se]NC2[N+]([O-])OC(=O)[NH]C1", "C1=2C(=C)B=COC2[NH][SiH2]NS[Se]1", "C1=2C(=C)B[NH]C2C(=S)[NH]SC=C1", "C1=2C(=C)C2[NH][N+]([O-])P=C1", "C1=2C(=C)N=CC2[NH][NH]C(=O)SCC1(=O)",
        "C1=2C(=C)OC2C(=O)[Se]S1", "C1=2C(=C)SC2SCB=C1", "C1=2C(=N)B=NC2C[NH]C(=N)PC1(=C)", "C1=2C(=N)CC(=N)C2C(=N)P=C1", "C1=2C(=N)CC2C(=S)C(=C)C1(=O)", "C1=2C(=N)[SiH2]C(=N)[NH]C2CN=N[Se]C1",
        "C1=2C(=N)[SiH2]C2SCON1", "C1=2C(=O)BOC2CN=N1", "C1=2C(=O)C2C(=C)[Se][Se]C1", "C1=2C(=O)N=C[Se]C2SN=N[Se][Se]1", "C1=2C(=O)N=NC2[NH][NH]CC(=O)C(=O)C1", "C1=2C(=O)O[NH]C2C[Se][SiH2][NH]1",
        "C1=2C(=O)S[N+]([O-])[NH]C2[N+]([O-])[SiH2]C[N+]1([O-])", "C1=2C(=O)[NH]C2[NH]C[NH]1", "C1=2C(=S)BC(=C)CC2B=CC(=N)[N+]([O-])O1", "C1=2C(=S)C(=C)C2CO[N+]([O-])[NH]1", "C1=2C(=S)C(=N)NOC2CCC(=C)N1", "C1=2C(=S)C[NH]C2P=CC1(=C)",
        "C1=2C=BC(=C)C2[NH]C(=C)C(=C)CO1", "C1=2C=CC(=C)C2S[NH]C=CC1(=C)", "C1=2C=CN2CCC1(=C)", "C1=2C=NN2C(=N)N=CC1(=C)", "C1=2C=NSC2CN=N[N+]([O-])CC1(=O)", "C1=2C=N[NH][N+]([O-])C2[N+]([O-])C=C[Se]1",
        "C1=2C=POC2N=BSC1(=O)", "C1=2CC(=C)C[NH]C2[NH]C=P[NH]1", "C1=2CC(=C)NN2B[NH][N+]([O-])S1", "C1=2CC(=O)PC2[NH][N+]([O-])BC1", "C1=2CC2N[NH]C[SiH2]1", "C1=2CC2[NH]C(=O)N[N+]1([O-])",
        "C1=2CC=P[Se]N2C(=O)[N+]([O-])C[N+]1([O-])", "C1=2C[NH]C2C=N[NH]1", "C1=2C[NH][NH]C2C(=O)[SiH2]BPC(=O)C1", "C1=2C[Se][NH]C2SCC(=O)C=C1", "C1=2N=BC(=O)C2PC=C1", "C1=2N=CC(=O)C2N=BC(=C)C1",
        "C1=2N=CO[SiH2]C2OC=NC(=S)[N+]1([O-])", "C1=2N=C[NH]C(=N)C2C[Se]NN=C1", "C1=2N=NC(=N)C2N=C[NH]SC=N1", "C1=2NC2[Se]CSN1", "C1=2NC[SiH2]C2[Se][NH]C(=N)[NH]C=C1", "C1=2NN=NC2[NH]SO1",
        "C1=2N[N+]([O-])C2NC(=O)CO1", "C1=2N[Se]B[Se]C2S[Se][Se][Se]1", "C1=2N[Se][Se]C(=C)C2C(=S)[NH]C(=S)C1(=C)", "C1=2N[Se][SiH2][Se]C2SC=CPC1", "C1=2N[SiH2]C2S[N+]([O-])CC1(=S)", "C1=2OC(=N)NC2C=NC(=O)P1",
        "C1=2OCC(=N)[N+]([O-])C2C(=C)[NH]C(=C)[SiH2]1", "C1=2OPC(=N)CC2C[N+]([O-])PP=N1", "C1=2OSC(=O)C(=C)C2[N+]([O-])C=B[Se]1", "C1=2O[NH]C2C(=O)B[N+]([O-])C1(=S)", "C1=2P=CC(=S)[NH]C2C(=O)[NH]N=C1", "C1=2P=PC2C(=O)C[Se]1",
        "C1=2PC(=N)C2[N+]([O-])N[NH][N+]1([O-])", "C1=2PN=CC2OC(=S)CC=P1", "C1=2SN=NC(=O)C2SP[NH]C1(=N)", "C1=2[N+]([O-])C2[N+]([O-])N=CC1(=C)", "C1=2[N+]([O-])NC2NNPC1(=N)", "C1=2[N+]([O-])[NH]C(=S)SC2B=NC=P1",
        "C1=2[NH]C(=O)PC2N[N+]([O-])N1", "C1=2[NH]C(=S)C(=C)C2C(=O)PSS[NH]1", "C1=2[NH]C2C(=N)C(=O)C=N1", "C1=2[NH]C2[Se][NH]N=P1", "C1=2[NH]C=P[Se]C2C(=S)N[Se]C1", "C1=2[NH]CC(=S)C2CC=CBC1(=S)",
        "C1=2[NH]CC2C=C[SiH2][NH]1", "C1=2[NH]CC2[NH][Se]C1(=C)", "C1=2[NH]C[NH]OC2C(=N)C(=O)CC1(=C)", "C1=2[NH]N=CC2N=CC=CC1", "C1=2[NH]NC(=N)C(=O)C2NC[NH][NH][NH]1", "C1=2[NH][NH]CN2C(=N)[NH][NH]1",
        "C1=2[NH][NH][NH]C2C(=S)[SiH2]N=CN1", "C1=2[NH][NH][NH]C2OC=CC1", "C1=2[Se]C(=S)SC2CC=B[NH]C[SiH2]1", "C1=2[Se]CC(=N)[N+]([O-])C2SP[N+]([O-])C[NH]1", "C1=2[Se]NC2C(=O)N=CC1(=N)", "C1=2[Se]ONC2SC(=C)[Se]1",
        "C1=2[Se][NH]B=CC2C(=N)PN=PC1(=O)", "C1=2[Se][NH]C=NN2C[N+]([O-])C=NO1", "C1=2[SiH2]CC(=O)C2[SiH2][SiH2][Se]1", "C1=2[SiH2]P[Se]C2C[Se]CC(=O)N1", "C=12B=C2C=C[NH]C1", "C=12B=CC2[NH]OC1",
        "C=12BC(=N)N=C2C(=O)N=C[NH][Se]N1", "C=12C(=N)C(=C)N=C2[NH]C=C[NH]N1", "C=12C(=N)[N+]([O-])[SiH2]C2C=NOS[Se]N1", "C=12C(=O)CC(=C)P=C2C(=S)C(=C)[SiH2]B1", "C=12C(=O)N[NH]N2=C[NH]C(=O)C(=O)P1", "C=12C(=O)SC=C2C(=O)NB1",
        "C=12C(=S)CC=NC2[Se][N+]([O-])CP1", "C=12C(=S)N=N2[NH][Se]C1", "C=12C(=S)[NH]C(=N)N=C2C[NH]NC1", "C=12C=NC(=S)C2=C[SiH2][Se]S[N+]([O-])N1", "C=12C=PC(=N)N2[NH][NH]B1", "C=12CC(=C)[Se]C2=C[SiH2]C1",
        "C=12CC=C2C(=C)ON1", "C=12CSC(=S)C2=CN[NH][NH]P1", "C=12C[NH]C2=N[NH]C1", "C=12C[SiH2]CC2=P[SiH2]C(=N)[NH][SiH2]P1", "C=12C[SiH2][SiH2]C2=CC[N+]([O-])C1", "C=12N=CC[NH]C2C[SiH2]C=NC1",
        "C=12N=NC=CC2C(=S)CC=NC1", "C=12N=N[Se][NH]C2C(=O)[NH][NH]BP1", "C=12NNC(=N)C2C(=O)[Se][SiH2]C(=C)[NH]C1", "C=12NO[N+]([O-])N2C(=S)SC(=S)C(=O)N1", "C=12NSC(=S)C=C2O[NH]C(=S)C1", "C=12OCN=C2C(=C)[NH]PC(=C)N1",
        "C=12O[NH][NH]N2C=CC1", "C=12P=COC2CC(=O)OSC1", "C=12PC(=O)CC2=COBC1", "C=12P[NH]C(=N)C2=NC(=S)C(=S)C1", "C=12SC(=S)C=C2[NH]S[N+]([O-])C1", "C=12S[N+]([O-])[N+]([O-])C2=CNC(=C)[NH]C(=C)C1",
        "C=12S[Se]NC2=CPC1", "C=12[N+]([O-])C(=S)C(=O)B=C2[Se][N+]([O-])[NH]N1", "C=12[N+]([O-])[SiH2][NH][NH]C2=CC[NH]C1", "C=12[NH]C(=C)NC2=CC(=O)C1", "C=12[NH]C(=C)OC2O[Se]OB1", "C=12[NH]C(=N)CSN2B=PC(=S)N1",
        "C=12[NH]CB=C2[NH]C(=C)C(=O)C(=C)C1", "C=12[NH]ONC2SC(=S)C1", "C=12[NH]SC(=O)C2=B[Se][SiH2]N1", "C=12[NH][NH][NH]C2C=NC1", "C=12[Se]C(=N)C=N2N=NC(=O)C1", "C=12[Se]C[N+]([O-])C2=CC=CCC(=N)N1",
        "C=12[Se][NH]C(=N)C2O[N+]([O-])C1", "C=12[SiH2]C(=S)C2[NH]CC(=C)B1", "C=12[SiH2]SC=N2[Se]NN1", "C=12[SiH2][NH]C(=S)C2=C[N+]([O-])B[N+]([O-])C1", "N12=CCC(=O)N2=PNC(=O)CC=B1", "N12=CC[Se]C2=CC(=C)N=CC1",
        "N12=C[NH]SC2BN[NH][N+]1([O-])", "N12=C[NH][NH]C=C2C=C[NH][N+]([O-])[NH]1", "N12=NC=N2NBC1(=O)", "N12=N[NH]C(=O)C(=S)C2=CC[N+]([O-])[Se]C1", "N12C(=N)[NH]N2=C[N+]([O-])S1", "N12C(=O)C(=S)C2=CC(=C)C=N1",
        "N12C(=O)[N+]([O-])N2=NC(=O)SC1", "N12C=BSC2=CCC(=O)C1(=C)", "N12[NH]C(=S)N=C2C=BCC(=C)[NH]1", "N12[NH]C[NH]C2C(=C)[NH]OC(=C)NC1(=S)", "N12[NH]SC2SC=B1", "N12[NH][N+]([O-])P=C2[SiH2]CONC=C1",
        "N12[SiH2]PC(=O)[NH]C2C(=O)[NH]C[NH]1", "N1=2C(=O)B=CC2[Se]CC1(=S)", "N1=2C(=O)SBC2[NH]S[SiH2]1", "N1=2C(=O)[N+]([O-])C2[NH]C[N+]([O-])[Se]1", "N1=2C[N+]([O-])N=PC2SN=C[N+]([O-])C1(=O)", "N1=2C[SiH2]C2C(=S)[N+]([O-])C=C1",
        "N1=2OS[Se]C2[Se]C(=C)[NH]NC(=C)[N+]1([O-])", "N1=2O[NH]C(=O)C2OSC1(=S)", "N1=2SC(=O)C(=O)C2N[NH][N+]1([O-])", "N1=2SCOC2C(=O)P=C1", "N1=2[NH]CC2PC=CN1", "N1=2[Se][SiH2][SiH2]C2[N+]([O-])NN1",
        "N=12C=NOOC2[NH]NC=CN1", "N=12OC(=C)C2OC(=N)C(=C)C1"
    };
    std::vector<const char *> all(std::begin(inputs), std::end(inputs));
    all.insert(all.end(), std::begin(random), std::end(random));
    int waited = 0;
    const size_t changed = inputs_changed_under_every_mode(all, waited);
    // (most of them were found without the rings: 14,244 of the 17,280
    // writes; and the models and switches change the strings of about a
    // third of the inputs)
    EXPECT_GT(waited, 14000);
    EXPECT_GT(changed, 100u);
}

// A ring graph for the generator below: atoms with their symbols, bonds
// with their orders, written as SMILES by a depth-first walk (ring bonds
// closed by digits, substituents as branches).
struct RingGraph {
    std::vector<std::string> symbol, extra;  // extra: a branch written after the atom
    std::vector<std::vector<std::pair<int, int>>> nb;  // (atom, bond)
    std::vector<int> order;
    int atom(const char *s) {
        symbol.emplace_back(s);
        extra.emplace_back();
        nb.emplace_back();
        return static_cast<int>(symbol.size()) - 1;
    }
    void bond(int a, int b) {
        nb[static_cast<size_t>(a)].push_back({b, static_cast<int>(order.size())});
        nb[static_cast<size_t>(b)].push_back({a, static_cast<int>(order.size())});
        order.push_back(1);
    }
    std::string text() const {
        const size_t n = symbol.size();
        std::vector<int> parent(n, -1), seen(n, 0);
        std::vector<std::vector<int>> kids(n);
        std::vector<std::vector<std::pair<int, int>>> opens(n), closes(n);  // (digit, bond)
        int digits = 0;
        std::function<void(int, int)> walk = [&](int v, int via) {
            seen[static_cast<size_t>(v)] = 1;
            for (auto [w, b] : nb[static_cast<size_t>(v)]) {
                if (b == via) continue;
                if (!seen[static_cast<size_t>(w)]) {
                    kids[static_cast<size_t>(v)].push_back(w);
                    parent[static_cast<size_t>(w)] = b;
                    walk(w, b);
                } else if (seen[static_cast<size_t>(w)] == 1) {
                    ++digits;
                    opens[static_cast<size_t>(w)].push_back({digits, b});
                    closes[static_cast<size_t>(v)].push_back({digits, b});
                }
            }
            seen[static_cast<size_t>(v)] = 2;
        };
        walk(0, -1);
        auto sym = [&](int b) { return order[static_cast<size_t>(b)] == 2 ? std::string("=") : std::string(); };
        auto digit = [](int d) { return d < 10 ? std::to_string(d) : "%" + std::to_string(d); };
        std::function<std::string(int)> emit = [&](int v) {
            std::string s = symbol[static_cast<size_t>(v)];
            for (auto [d, b] : closes[static_cast<size_t>(v)]) s += sym(b) + digit(d);
            for (auto [d, b] : opens[static_cast<size_t>(v)]) s += sym(b) + digit(d);
            s += extra[static_cast<size_t>(v)];
            const auto &k = kids[static_cast<size_t>(v)];
            for (size_t i = 0; i < k.size(); i++) {
                const std::string sub = sym(parent[static_cast<size_t>(k[i])]) + emit(k[i]);
                s += i + 1 < k.size() ? "(" + sub + ")" : sub;
            }
            return s;
        };
        return emit(0);
    }
};

// Ring systems of three independent rings (and a few of two or four): rings
// of three to eight atoms fused at a bond of the last ring or of any ring,
// around an atom shared by three rings, or bridged across a ring, with
// atoms of the kinds of the fused-pair table, double bonds and exocyclic
// double bonds at random places (a seeded generator; some are not valid
// structures, and both roads take them the same way).
std::vector<std::string> random_ring_systems(unsigned seed, int count) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char *const kinds[] = {"C", "C", "C", "C", "C", "N", "N", "O", "S", "[NH]", "B", "P", "[Se]", "[SiH2]", "[N+]([O-])"};
    const char *const exo[] = {"(=O)", "(=S)", "(=C)", "(=N)", "(C)"};
    std::vector<std::string> out;
    while (static_cast<int>(out.size()) < count) {
        RingGraph g;
        std::vector<std::pair<int, int>> outer;  // bonds that new rings may fuse at
        auto path = [&](int from, int to, int inner) {
            int prev = from;
            for (int i = 0; i < inner; i++) {
                const int x = g.atom(kinds[pick(15)]);
                g.bond(prev, x);
                outer.push_back({prev, x});
                prev = x;
            }
            g.bond(prev, to);
            outer.push_back({prev, to});
        };
        const int first = 3 + pick(6);
        const int a0 = g.atom(kinds[pick(15)]);
        int prev = a0;
        for (int i = 1; i < first; i++) {
            const int x = g.atom(kinds[pick(15)]);
            g.bond(prev, x);
            outer.push_back({prev, x});
            prev = x;
        }
        g.bond(prev, a0);
        outer.push_back({prev, a0});
        const int rings = pick(8) == 0 ? 2 + 2 * pick(2) : 3;
        const int kind = pick(4);
        for (int r = 1; r < rings; r++) {
            if (kind == 3 && r == rings - 1) {
                // a bridge between two atoms of the system
                const int n = static_cast<int>(g.symbol.size());
                const int u = pick(n), v = pick(n);
                if (u == v) break;
                if (pick(5)) g.symbol[static_cast<size_t>(u)] = g.symbol[static_cast<size_t>(v)] = "C";
                int inner = pick(3);
                for (const auto &e : g.nb[static_cast<size_t>(u)]) inner += e.first == v && !inner ? 1 : 0;
                path(u, v, inner);
                continue;
            }
            // fused at a bond: of the ring made last (chains), of any ring
            // (angular ones and atoms shared by three rings)
            const size_t k = kind == 0 ? outer.size() - 1 - static_cast<size_t>(pick(3)) : static_cast<size_t>(pick(static_cast<int>(outer.size())));
            const auto [u, v] = outer[k];
            // (mostly carbons at the fusion: another atom there takes the
            // writer's road only on no multiple bond)
            if (pick(5)) g.symbol[static_cast<size_t>(u)] = g.symbol[static_cast<size_t>(v)] = "C";
            path(u, v, 1 + pick(6));
        }
        // double bonds: each bond with a chance where both atoms have none yet
        std::vector<int> has(g.symbol.size(), 0);
        for (size_t a = 0; a < g.symbol.size(); a++)
            for (auto [w, b] : g.nb[a]) {
                if (static_cast<size_t>(w) < a || has[a] || has[static_cast<size_t>(w)] || pick(3) == 0) continue;
                g.order[static_cast<size_t>(b)] = 2;
                has[a] = has[static_cast<size_t>(w)] = 1;
            }
        for (size_t a = 0; a < g.symbol.size(); a++)
            if (!has[a] && g.nb[a].size() == 2 && pick(5) == 0) g.extra[a] = exo[pick(5)];
        // (kept where the decoder takes it)
        const std::string text = g.text();
        if (zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), -1, 0x400, nullptr, nullptr, nullptr)) {
            zbsmi::destroy(ens);
            out.push_back(text);
        }
    }
    return out;
}

// Bridged systems of two independent rings: two bridgehead carbons joined
// by three bridges of one to three atoms, with a double bond at each
// bridgehead where one can be placed, further double bonds and hetero atoms
// at random, and the atoms and bonds made in a random order (a seeded
// generator).  Their smallest sets of rings are not unique (two bridges of
// equal length give two smallest rings through the third), so which set the
// ring list holds is not known to the writer's road, and the road must
// leave them to the computation.
std::vector<std::string> random_bridged_systems(unsigned seed, int count) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char *const kinds[] = {"C", "C", "C", "C", "N", "[NH]", "O"};
    static constexpr int kLengths[5][3] = {{2, 2, 2}, {3, 2, 2}, {3, 3, 2}, {1, 2, 2}, {3, 3, 3}};
    std::vector<std::string> out;
    while (static_cast<int>(out.size()) < count) {
        const int *len = kLengths[pick(5)];
        // atoms 0 and 1 are the bridgeheads
        std::vector<std::string> sym = {"C", "C"};
        std::vector<std::pair<int, int>> bonds;
        for (int b = 0; b < 3; b++) {
            int prev = 0;
            for (int i = 0; i < len[b]; i++) {
                sym.push_back(kinds[pick(7)]);
                const int x = static_cast<int>(sym.size()) - 1;
                bonds.push_back({prev, x});
                prev = x;
            }
            bonds.push_back({prev, 1});
        }
        const size_t n = sym.size();
        std::vector<int> dbl(bonds.size(), 0), has(n, 0);
        auto place = [&](size_t k) {
            dbl[k] = 1;
            has[static_cast<size_t>(bonds[k].first)] = has[static_cast<size_t>(bonds[k].second)] = 1;
        };
        for (int h = 0; h < 2; h++) {
            std::vector<size_t> cand;
            for (size_t k = 0; k < bonds.size(); k++) {
                const int u = bonds[k].first, v = bonds[k].second;
                if ((u == h || v == h) && !has[static_cast<size_t>(u)] && !has[static_cast<size_t>(v)]) cand.push_back(k);
            }
            if (!cand.empty()) place(cand[static_cast<size_t>(pick(static_cast<int>(cand.size())))]);
        }
        for (size_t k = 0; k < bonds.size(); k++)
            if (!has[static_cast<size_t>(bonds[k].first)] && !has[static_cast<size_t>(bonds[k].second)] && pick(2)) place(k);
        for (size_t a = 2; a < n; a++)
            if (sym[a] == "[NH]" && has[a]) sym[a] = "N";
        // (the atoms and the bonds in a random order, which decides the
        // writer's search tree and so the smallest set it would take)
        std::vector<int> perm(n);
        for (size_t i = 0; i < n; i++) perm[i] = static_cast<int>(i);
        std::shuffle(perm.begin(), perm.end(), rng);
        RingGraph g;
        std::vector<int> at(n);
        for (size_t i = 0; i < n; i++) at[static_cast<size_t>(perm[i])] = g.atom(sym[static_cast<size_t>(perm[i])].c_str());
        std::vector<size_t> bo(bonds.size());
        for (size_t k = 0; k < bonds.size(); k++) bo[k] = k;
        std::shuffle(bo.begin(), bo.end(), rng);
        for (size_t k : bo) {
            g.bond(at[static_cast<size_t>(bonds[k].first)], at[static_cast<size_t>(bonds[k].second)]);
            if (dbl[k]) g.order.back() = 2;
        }
        const std::string text = g.text();
        if (zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), -1, 0x400, nullptr, nullptr, nullptr)) {
            zbsmi::destroy(ens);
            out.push_back(text);
        }
    }
    return out;
}

// Systems of three rings (chains, angular ones, an atom shared by three
// rings, bridges) beside cycles and pairs: the writer finds the aromatic
// atoms itself, and the strings are the ones written after aromaticity was
// computed, under each ring-set mode (whatever rings it adds), both ring
// switches and each model.
TEST(SmilesWrite, AromaticityOfFusedSystemsAsComputed) {
    std::vector<std::string> all = {
        // chains and angular systems of six-rings, and with five-rings
        "C1=CC=C2C=C3C=CC=CC3=CC2=C1", "C1=CC=C2C(=C1)C=CC1=CC=CC=C12", "C1=CC=C2C(=C1)NC1=CC=CC=C12",
        "C1=CC=C2C(=C1)OC1=CC=CC=C12", "C1=CC=C2C(=C1)SC1=CC=CC=C12", "C1=CC=C2C(=C1)CC1=CC=CC=C12",
        "O=C1C2=CC=CC=C2C(=O)C2=CC=CC=C12", "O=C1C2=CC=CC=C2NC2=CC=CC=C12", "C1=CC=C2C(=C1)C=NC1=CC=CC=C12",
        "C1=CC=C2N=C3C=CC=CC3=NC2=C1", "C1=CC=C2C(=C1)N=CC1=CC=CC=C12", "C1=CN=C2C(=C1)C=CC1=CC=CN=C12",
        "C1=CC2=C(C=C1)C1=C(C2)C=CC=C1", "C1=CC=C2C(=C1)C1=CC=CC=C1C2=O", "C1=CC2=CC3=CC=CC=C3N2C=C1",
        "C1=CC2=C(N1)C1=CC=CC=C1C=C2", "C1=CC=C2C(=C1)C1=C(N2)C=CN=C1", "C1=NC2=C(N1)C1=CC=CC=C1N=C2",
        "O=C1NC2=CC=CC=C2C2=CC=CC=C12", "C1CC2=CC=CC=C2C2=CC=CC=C12", "C1CCC2=C(C1)C1=CC=CC=C1N2",
        "C1CC2=C(C1)C1=CC=CC=C1N2", "C1=CC2=C(S1)C1=C(S2)C=CS1", "C1=CC=C2C(=C1)SC1=CC=CC=C1N2",
        "C1=CC=C2C(=C1)CCC1=CC=CC=C1N2", "C1=CC=C2C(=C1)C=CC1=CC=CC=C1N2", "O=C1C=CC2=C(O1)C1=CC=CC=C1C=C2",
        // five-rings only, and small rings
        "C1=CC2=C(N1)C1=C(N2)C=CN1", "C1=CC2=C(C1)C1=C(C2)C=C1", "C1CC2C(C1)C1CC21", "C1=CC2=CC3=CC3=C2C=C1",
        // an atom shared by three rings, bridged and cage systems
        "C1=CC2=CC=CC3=CC=CC(=C1)C23", "C1=CC2=CC=CC3=C2C(=C1)C=C3", "C1CC2CCC1C2", "C1CC2CC1C1C2C=CC1",
        "C1=CC2C=CC1C2", "C1=CC2CC1C1=CC=CC=C21", "C12C3C1C23", "C1C2CC3CC1CC(C2)C3", "C1=CC2=CC=C1CC1=CC=C(C2)C=C1",
        // hetero atoms beside the fusions, exocyclic double bonds, charges
        "C1=CC=C2C(=C1)[NH]C1=C2C=CC=N1", "O=C1C=CC2=CC3=CC=CC=C3N=C2N1", "S=C1NC2=CC3=CC=CC=C3C=C2N1",
        "C1=CC=C2C(=C1)[Se]C1=CC=CC=C12", "C1=CC=C2C(=C1)BC1=CC=CC=C12", "C1=CC=C2C(=C1)PC1=CC=CC=C12",
        "C[N+]1=CC=CC2=CC3=CC=CC=C3C=C21", "C=C1C2=CC=CC=C2C=C2C=CC=CC12", "O=S1(=O)C2=CC=CC=C2C2=CC=CC=C12",
        // nitrogen and other atoms on no multiple bond at a fusion or shared by three rings
        "ClC1=CC2=C(C=C1)N1C=NN=C1CN=C2C1=CC=CC=C1", "CC1COC2=C(N3CCN(C)CC3)C(=CC3=C2N1C=C(C(O)=O)C3=O)F",
        "C1=CC2=CC=C3N2C1=CC=C3", "C1=CC2=CC=CN2C2=CC=CC=C12", "C1=CC=C2N(C=C1)C1=CC=CC=C1C2=O",
        "C1=CN2C=CC3=CC=CC=C3C2=N1", "C1=CC=C2P3C=CC=C3C=CC2=C1", "C1CC2=CC=CN3C2=C(C1)C=C3",
        // beside other rings, pairs and systems; four rings go to the computation
        "C1=CC=C2C=C3C=CC=CC3=CC2=C1.C1=CC=CC=C1", "C1=CC=C2C(=C1)NC1=CC=CC=C12.C1=CC=C2C=CC=CC2=C1",
        "C1=CC=C(C=C1)C1=CC=C2C(=C1)NC1=CC=CC=C12", "C1=CC=C2C(=C1)C=CC1=C2C=CC2=CC=CC=C12",
        "C1CCC2C(C1)CCC1C2CCC2CCCC12", "C1=CC2=CC=C3C=CC=C4C=CC(=C1)C2=C34",
        // a fused pair whose envelope a pair mark decides, with a third ring
        "C12=CC(=O)OC2=C3CCC3=C[NH]S[NH]1", "C12=CC(=O)OC2=C3CC3=C[NH]S[NH]1", "C12=CC(=O)OC2=C3CCCC3=C[NH]S[NH]1",
        "C12=CC(=O)OC2=C3C=CC=CC3=C[NH]S[NH]1", "C12=CC(=O)OC2=C3C=CCC3=C[NH]S[NH]1", "C12=CC(=O)OC2=C3[NH]C=CC3=C[NH]S[NH]1",        // an aromatic envelope of 15 atoms (a benzene and an 11-ring) marks
        // its atoms as of an annulene, and then the five-ring fused to the
        // 11-ring, of four electrons with one pair, is aromatic for those
        // marks (model 1, where the ring-set mode lists the envelope)
        "C%11%10=CC=CC=C%11C=C%12C([NH]C(=O)C%12=O)=C[NH]C=CO[NH]%10",
        // bridged systems whose smallest set of rings is not unique: the
        // aromatic atoms depend on the set the ring list holds
        "C=12CCC(=NC=1)[NH]O[NH]2", "[NH]2C1=CN=CC(CCN1)=NN2", "C=2N=CC=1O[NH]CC=2[NH]OC=1",
    };
    for (std::string &s : random_ring_systems(20261230u, 600)) all.push_back(s);
    for (std::string &s : random_bridged_systems(20261231u, 600)) all.push_back(s);
    int waited = 0;
    const size_t changed = inputs_changed_under_every_mode(all, waited);
    // (42,008 of the 61,104 writes were made without the rings; the models
    // and switches change the strings of 265 inputs)
    EXPECT_GT(waited, 41500);
    EXPECT_GT(changed, 100u);
}

// Where a write perceives stereo (a mark in the input), the stereo load
// finds the rings and their aromaticity itself for structures of simple
// ring blocks, or reads the aromaticity of the constructed rings, and the
// writer takes the aromatic atoms from it: the same
// strings as after the aromaticity was computed, under every ring-set
// mode, switch and model.  Charged ring atoms keep the writer's own roads
// away, so such inputs are written without the rings only through the
// stereo load's answer; random ring systems each beside a stereocentre of
// its own (a fragment of its own, so that the centre changes no ring)
// bring every kind of block the load takes and many it refuses.
TEST(SmilesWrite, AromaticityFromTheStereoLoadAsComputed) {
    // (each with a centre whose two ethyl-like branches only the stereo
    // perception tells apart, so that the write runs the stereo load; the
    // other marks alone are settled without it, and so would the random
    // systems' own be)
    std::vector<std::string> charged = {
        "C[C@H](N)C1=CC=CN1.C[N+]1=CC=CC=C1", "C[C@H](O)C1=C[N+](C)=CN1", "C[C@H](Cl)C1=CC=C(N1)C1=CC=[N+](C)C=C1",
        "C[C@@H](O)C1=CC2=C(N1)C=CC=C2.C[N+]1=CC=CC=C1", "[O-][N+]1=CC=C(C=C1)[C@@H](C)C1=CC=CN1",
        "C[C@H](O)C1=CN=C[N-]1", "C[C@H](F)C1=CC=CN1C1=CC=[N+](C)C=C1", "C[C@@H](N)C1=CC=C2N=CC=[N+](C)C2=C1.N1C=CC=C1",
    };
    const char *const kUnsettled = ".CCC[C@H](CC)O";
    for (std::string &s : charged) s += kUnsettled;
    std::vector<std::string> plain = {
        "C[C@H](N)C1=CC=CC=C1", "C[C@@H](O)C1=CC=C2C=CC=CC2=C1", "F/C=C/C1=CC=CN1", "C[C@H]1CCC2=CC=CC=C2N1",
        "C[C@H](Cl)C1=CC2=CC3=CC=CC=C3C=C2C=C1", "O=C1C=CC=CN1[C@H](C)F", "C[C@H](F)C1=CC2=C(C=C1)N=CC=C2",
        "C1=CC=C2C(=C1)C=CC1=C2C=CC2=CC=CC=C12.C[C@H](F)Cl", "C1CC2=CC=CC=C2C2=CC=CC=C12.C[C@H](F)Cl",
    };
    for (std::string &s : plain) s += kUnsettled;
    // (the stereo marks checked: the write then perceives stereo)
    const char *const kChecked = "unique 1 usearo 0 checkstereo 1";
    std::vector<std::string> all = charged;
    all.insert(all.end(), plain.begin(), plain.end());
    for (std::string &s : random_ring_systems(20270101u, 200)) all.push_back(s + kUnsettled);
    for (std::string &s : random_bridged_systems(20270102u, 100)) all.push_back(s + kUnsettled);
    int waited = 0;
    inputs_changed_under_every_mode(all, waited, kChecked);
    // (15,216 of the 31,104 writes were made without the rings; 9,264 where
    // the systems' marks were settled without the load)
    EXPECT_GT(waited, 12000);
    // The charged inputs alone: only the stereo load's answer leaves the
    // rings unmade, and it does so for most of them.
    int chargedwaited = 0;
    inputs_changed_under_every_mode(charged, chargedwaited, kChecked);
    // (every write: under ring-set modes 0 and 1 the load finds these rings
    // itself, under the others it reads the aromaticity of the constructed
    // rings; four modes, four settings of the switches, three models)
    EXPECT_EQ(chargedwaited, static_cast<int>(charged.size()) * 4 * 4 * 3);
    // Without the stereo marks the same inputs go to the computation.
    std::vector<std::string> unmarked;
    for (const std::string &s : charged) {
        std::string u;
        for (size_t i = 0; i < s.size(); i++) {
            if (s.compare(i, 2, "@@") == 0) i++;
            else if (s[i] != '@' && s[i] != '/') u += s[i];
        }
        unmarked.push_back(u);
    }
    int unmarkedwaited = 0;
    inputs_changed_under_every_mode(unmarked, unmarkedwaited, kChecked);
    EXPECT_EQ(unmarkedwaited, 0);
}

// The stereo load's aromatic atoms go to the write of the same thread and
// structure alone: threads writing different structures with stereo marks
// at once, each structure written twice (the second write takes the
// answer of its own load, not one left by the first), give the strings of
// one thread writing alone; and a structure edited between two writes is
// written as a fresh decode of the edited one.
TEST(SmilesWrite, AromaticAtomsOfTheStereoLoadStayWithTheirWrite) {
    std::vector<std::string> inputs = {
        "C[C@H](N)C1=CC=CN1.C[N+]1=CC=CC=C1", "C[C@H](O)C1=C[N+](C)=CN1", "C[C@H](F)C1=CC=CN1C1=CC=[N+](C)C=C1",
        "C[C@@H](O)C1=CC2=C(N1)C=CC=C2.C[N+]1=CC=CC=C1", "C[C@H](Cl)C1CCCCC1", "C[C@H](O)C1=CN=C[N-]1",
        "C[C@@H](N)C1=CC=C2N=CC=[N+](C)C2=C1.N1C=CC=C1", "F[C@H](Cl)C1=CC=CC=C1",
    };
    // (each led by a centre whose two ethyl-like branches only the stereo
    // perception tells apart, so that every write runs the stereo load; the
    // structure's last atom, taken off below, stays a ring atom)
    for (std::string &s : inputs) s = "CCC[C@H](CC)O." + s;
    const char *const params = "unique 1 usearo 0 checkstereo 1";
    auto write_all = [&](int from) {
        std::vector<std::string> out;
        const size_t n = std::size(inputs);
        for (size_t k = 0; k < n; k++) {
            const char *smi = inputs[(k + static_cast<size_t>(from)) % n].c_str();
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi, -1, 0x400, nullptr, nullptr, nullptr);
            if (!ens) {
                out.emplace_back("<no structure>");
                continue;
            }
            const std::string first = smiles(ens, params);
            out.push_back(smiles(ens, params) == first ? first : "<second write differs>");
            zbsmi::destroy(ens);
        }
        std::rotate(out.begin(), out.end() - from % static_cast<int>(n), out.end());
        return out;
    };
    std::vector<std::string> expected;
    std::thread([&] { expected = write_all(0); }).join();
    for (const std::string &e : expected) ASSERT_NE(e.find('@'), std::string::npos) << e;
    constexpr int kThreads = 4, kRounds = 25;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; round++)
                wrong[static_cast<size_t>(t)] += write_all(t + round) != expected;
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
    // An atom taken off between two writes: the second write is that of the
    // edited structure with its aromaticity computed.
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, inputs[0].c_str(), -1, 0x400, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    const std::string before = smiles(ens, params);
    EXPECT_EQ(before, expected[0]);
    ASSERT_GT(ZBdeleteAtomPlusH(reinterpret_cast<zkit_atom *>(ens->a.last), 0, nullptr, 0, nullptr, nullptr), 0);
    const std::string edited = smiles(ens, params);
    EXPECT_NE(edited, before);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBneed(ZBPROP("A_ISAROMATIC"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac));
    EXPECT_EQ(smiles(ens, params), edited);
    zbsmi::destroy(ens);
}

// A write after the ranks were asked for (read from their cells, not made
// by the write's own ranking) and a second write of one ensemble give the
// string of a first write of a fresh one, under each parameter list.
TEST(SmilesWrite, WritesAfterTheRanksWereAskedForAndAgain) {
    const char *const inputs[] = {
        "CCO", "OC(C1=CC=CC=C1)C1=CC=CC=C1", "C[C@H](O)C1=CC=CC=C1", "F/C=C/C(=O)[O-].[Na+]", "[CH3:1]C[OH:2]",
        "[13CH3]C(=O)N[2H]", "C1=CC=C2NC=CC2=C1", "O=C1NC(=O)C2=C(N1)N=CN2", "[H][H].CC", "C1CC2CCC1CC2",
        "[O-][N+](=O)C1=CC=CC=C1", "C[N+](C)(C)CC1=CNC2=CC=CC=C12", "c1ccc2c(c1)[nH]c1ccccc12", "[CH2]C[NH-]",
        "C12=CC=CC2[NH][N+]([O-])SP1", "N[C@@H](CC1=CC=CC=C1)C(=O)O", "C/C=C\\C=C\\C", "[Cl-].[NH4+]",
    };
    const char *const lists[] = {"unique 1 usearo 0", "unique 1 usearo 1", "unique 1 usearo 0 stereo 1", "unique 0 usearo 0"};
    for (const char *params : lists)
        for (const char *smi : inputs) {
            std::string out[3];
            for (int pass = 0; pass < 3; pass++) {
                zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi, -1, 0x400, nullptr, nullptr, nullptr);
                ASSERT_NE(ens, nullptr) << smi;
                if (pass == 1) {
                    PropAccess pac;
                    ZBinitPac(&pac, nullptr);
                    EXPECT_TRUE(ZBneed(ZBPROP("A_SMILES_RANK"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac))
                        << smi;
                }
                int ok = 0;
                out[pass] = smiles(ens, params, &ok);
                EXPECT_EQ(ok, 1) << smi << " " << params;
                if (pass == 2) out[pass] = smiles(ens, params);
                zbsmi::destroy(ens);
            }
            EXPECT_EQ(out[1], out[0]) << smi << " " << params;
            EXPECT_EQ(out[2], out[0]) << smi << " " << params;
        }
}

// A hydrogen on one normal bond and a complex bond ("|", a hydrogen bridge)
// is written as an atom of its own: folded into its normal neighbour's count
// the bridge would be lost, and the one structure would come out as two
// pieces that read back as two molecules.  A hydrogen on a normal bond alone
// still folds, and bridges between heavy atoms are as before.
TEST(SmilesWrite, HydrogensOnBridgesStayAtoms) {
    const struct {
        const char *input, *expect;
    } cases[] = {
        {"CO[H]|OC", "CO|[H]OC"},          // two methanols held by a bridge
        {"O[H]|O", "O|[H]O"},              // a water pair
        {"CC(=O)O[H]|OC", "CO|[H]OC(C)=O"},
        {"C[H]|OC", "C[H]|OC"},
        {"B[H]|FB", "B[H]|FB"},
        {"bH|Fb", "B[H]|FB"},              // the bare hydrogen of the same structure
        {"OC[H]|[H]CO", "C(O)[H]|[H]CO"},  // two bridged hydrogens
        {"[H]C", "C"},                     // a terminal hydrogen, folded as before
        {"CC|OC", "C(C)|OC"},              // a bridge between heavy atoms
        {"[H]O[H]", "O"},
    };
    const char *params = "unique 1 usearo 0 useextrabondtypes 1";
    for (const auto &c : cases) {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, c.input, -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr) << c.input;
        const std::string once = smiles(ens, params);
        zbsmi::destroy(ens);
        EXPECT_EQ(once, c.expect) << c.input;
        // read back: the same string, the same number of pieces
        zkit_ens *back = ZBdecodeEnsFromString(nullptr, once.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(back, nullptr) << once;
        EXPECT_EQ(smiles(back, params), once) << c.input;
        zbsmi::destroy(back);
    }
}

}  // namespace

namespace {

// A decoded text, written (empty when it does not decode).
std::string decoded_written(const char *smi, const char *params = "unique 1 usearo 0") {
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smi, -1, 0x400, nullptr, nullptr, nullptr);
    if (!ens) return std::string();
    const std::string out = smiles(ens, params);
    zbsmi::destroy(ens);
    return out;
}

// The most rings a ring set may hold, set for a scope.
struct RingLimit {
    int saved = globcontrol.maxrings;
    explicit RingLimit(int most) { globcontrol.maxrings = most; }
    ~RingLimit() { globcontrol.maxrings = saved; }
};

}  // namespace

// Where the aromaticity computation fails (here the ring set refuses a
// structure of more rings than allowed), the atoms that give their lone pair
// to an alternating five-ring are told from the Kekule structure: they keep
// their brackets, as aromatic ones do, and other hetero atoms (of a
// seven-ring, of a five-ring with one double bond, on a double bond) do not:
// the strings of the computed aromaticity.
TEST(SmilesWrite, PyrroleTypeAtomsTakenFromTheKekuleStructureWithoutAromaticity) {
    const struct {
        const char *input, *expect;
    } cases[] = {
        {"C1=CNC=C1.C1=CNC=C1", "[NH]1C=CC=C1.[NH]2C=CC=C2"},
        {"C1=CC=C2NC=CC2=C1", "[NH]1C=CC2=CC=CC=C12"},
        {"CN1C=CC=C1.C1CC1", "C[N]1C=CC=C1.C2CC2"},
        {"C1=CC=CNC=C1.C1CC1", "C1CC1.N2C=CC=CC=C2"},
        {"C1=CCNC1.C1CC1", "C1CC1.C2NCC=C2"},
        {"C1=COC=C1.C1=CSC=C1", "O1C=CC=C1.S2C=CC=C2"},
        {"C1=CNC=C1C1=CC=CN1", "[NH]1C=CC(=C1)C2=CC=C[NH]2"},
        {"N1=CC=CN1.C1CC1", "C1CC1.[NH]2C=CC=N2"},
        {"C1=C[N-]C=C1.C1CC1", "C1CC1.[N-]2C=CC=C2"},
        {"C1=CC=CC1.C1CC1", "C1CC1.C2C=CC=C2"},
        {"C1=C[PH]C=C1.C1CC1", "C1CC1.[PH]2C=CC=C2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        // (with the aromaticity computed, the same strings)
        EXPECT_EQ(decoded_written(c.input), c.expect);
        RingLimit limit(1);
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, c.input, -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        EXPECT_EQ(smiles(ens), c.expect);
        // (the computation did fail: no aromaticity was left behind)
        EXPECT_FALSE(ZBneedValid(ZBPROP("A_ISAROMATIC"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, nullptr));
        zbsmi::destroy(ens);
    }
}

// The writer reads no bond for direction marks where the bond stereo slot
// tells that none holds one (a decoded text without "/" or "\" marks), and
// a configuration a host gives a double bond afterwards, by the value
// setters or by a write into the cell with the list's filter results
// cleared, is written all the same, as the text with its marks writes it.
TEST(SmilesWrite, BondConfigurationSetAfterDecodingIsWritten) {
    enum How { kLongValue, kValue, kCellAndClear };
    const struct {
        const char *input;
        int value;
        const char *marked;  // the same structure written with the configuration
    } cases[] = {
        {"CC=CC", 1, "C/C=C/C"},
        {"CC=CC", -1, "C/C=C\\C"},
        {"OCC=CCCl", 1, "OC/C=C/CCl"},
        {"OCC=CCCl", -1, "OC/C=C\\CCl"},
        {"C1CC1C(F)=C(Cl)C", 1, "C1CC1/C(F)=C(/Cl)C"},
        {"C1CC1C(F)=C(Cl)C", -1, "C1CC1/C(F)=C(\\Cl)C"},
    };
    for (const auto &c : cases)
        for (How how : {kLongValue, kValue, kCellAndClear}) {
            SCOPED_TRACE(testing::Message() << c.input << " " << c.value << " way " << how);
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, c.input, -1, 0x400, nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr);
            zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens);
            PropAccess bls, order;
            ZBinitPac(&bls, nullptr);
            ZBinitPac(&order, nullptr);
            ASSERT_TRUE(ZBneedValid(ZBPROP("B_LABEL_STEREO"), mo, nullptr, &bls));
            ASSERT_TRUE(ZBneed(ZBPROP("B_ORDER"), mo, 0, nullptr, &order));
            // (the decoder's count of bonds with a configuration: none)
            const zkit_propdesc &d = ens->b.propdesc[bls.slot];
            EXPECT_TRUE(d.status.nondefvalid);
            EXPECT_EQ(d.nnondefault, 0u);
            const std::string plain = smiles(ens);
            EXPECT_EQ(plain.find_first_of("/\\"), std::string::npos) << plain;
            zkit_chemobj *dbl = nullptr;
            for (zkit_chemobj *o = ens->b.first; o; o = o->next)
                if (o->pval[order.slot].l == 2) dbl = o;
            ASSERT_NE(dbl, nullptr);
            if (how == kLongValue) {
                ASSERT_TRUE(ZBreplaceLongPacValue(&bls, dbl, c.value, nullptr));
            } else if (how == kValue) {
                PropValue v = dbl->pval[bls.slot];
                v.l = c.value;
                ASSERT_TRUE(ZBreplacePacValue(&bls, dbl, &v, 0));
            } else {
                dbl->pval[bls.slot].l = c.value;
                ZBclearFilters(&ens->b);
            }
            EXPECT_FALSE(ens->b.propdesc[bls.slot].status.nondefvalid);
            EXPECT_EQ(smiles(ens), decoded_written(c.marked));
            EXPECT_NE(smiles(ens).find_first_of("/\\"), std::string::npos);
            zbsmi::destroy(ens);
        }
}

// A structure merged into a decoded one brings the counts of its bonds with
// a configuration along: the marks of either side are written.
TEST(SmilesWrite, BondConfigurationsOfAMergedStructureAreWritten) {
    const struct {
        const char *into, *merged;
        bool counted;  // the merged side's statistics made before the merge
    } cases[] = {
        {"CC=CC", "C/C=C/C", true},  {"CC=CC", "C/C=C/C", false}, {"C/C=C\\C", "CC=CC", true},
        {"OCC=CC", "F/C=C/C=C/F", true}, {"CCO", "CCN", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.into << " + " << c.merged << " " << c.counted);
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, c.into, -1, 0x400, nullptr, nullptr, nullptr);
        zkit_ens *other = ZBdecodeEnsFromString(nullptr, c.merged, -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        ASSERT_NE(other, nullptr);
        if (c.counted) {
            PropAccess bls;
            ZBinitPac(&bls, nullptr);
            ASSERT_TRUE(ZBneedValid(ZBPROP("B_LABEL_STEREO"), reinterpret_cast<zkit_majorobj *>(other), nullptr, &bls));
            ASSERT_TRUE(ZBpacGetMagicBits(&bls));
        }
        ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
        const std::string both = std::string(c.into) + "." + c.merged;
        EXPECT_EQ(smiles(ens), decoded_written(both.c_str()));
        zbsmi::destroy(ens);
    }
}

namespace {

// A hydrogen on one bond whose atom the hydrogen before it on the list was
// folded into is folded as well only where it is a plain hydrogen itself on
// a normal single bond: an isotope or a charge keeps it an atom of its own,
// wherever it stands among its atom's hydrogens, and the next atom's
// hydrogens are judged by that atom (one with a stereo mark keeps its
// hydrogens as atoms, as the mark's ligands are read through them).
TEST(SmilesWrite, HydrogenAfterAFoldedOneOnTheSameAtomIsJudgedByItself) {
    const struct {
        const char *input, *expect;
    } cases[] = {
        {"[H]C([H])([H])[H]", "C"},
        {"[H]C([H])([H])[2H]", "C[2H]"},
        {"[2H]C([H])([H])[H]", "C[2H]"},
        {"[H]C([H])([2H])[H]", "C[2H]"},
        {"[H]C([H])([H])[H+]", "C[H+]"},
        {"[H]C([H])([H+])[H]", "C[H+]"},
        {"[H]C([H])=O", "C=O"},
        {"[H]C([H])([H])O[H]", "CO"},
        {"[H]C([H])([H])O[2H]", "CO[2H]"},
        {"[H]OC([H])([H])[2H]", "C([2H])O"},
        {"[H][C@@](F)(Cl)C([H])([H])[H]", "C[C@H](F)Cl"},
        {"F/C([H])=C([H])/F", "F\\C=C\\F"},
        {"[H]C([H])([H])/C([H])=C([H])/C([H])([H])[H]", "C\\C=C\\C"},
        {"[H]C([H])([H])C([H])([H])[2H]", "CC[2H]"},
    };
    const char *params = "unique 1 usearo 0";
    for (const auto &c : cases) EXPECT_EQ(decoded_written(c.input, params), c.expect) << c.input;
}

// A write that checks its stereo marks settles some of them without the
// stereo perception (its flags are then not computed): exactly where the
// perception finds every marked atom a centre.  Each input is written
// fresh and again after the flags were computed first, to the same string;
// where the fresh write left the flags uncomputed, the perception's flag
// of every marked atom is 3.  The table's column tells which inputs are
// settled so.
TEST(SmilesWrite, MarksSettledWithoutTheStereoPerceptionAsWithIt) {
    const struct {
        const char *input;
        bool settled;
    } cases[] = {
        // neighbours apart by element, or by the elements beyond them
        {"F[C@H](Cl)Br", true},
        {"N[C@@H](C)C(=O)O", true},
        {"CN[C@@H](C)[C@H](O)c1ccccc1", true},
        {"C[C@H]([NH3+])C(=O)[O-]", true},
        {"C[C@@H](O)C[N+](C)(C)C", true},
        // hydrogens: one as an atom, plain or an isotope; two
        {"[H][C@](F)(Cl)Br", true},
        {"[2H][C@](F)(Cl)Br", true},
        {"[2H][C@]([3H])(F)Cl", false},
        {"C[C@@H](O)[2H]", false},
        // ring atoms, beside an aromatic ring or not
        {"CN1CCC[C@H]1c1cccnc1", true},
        {"O[C@H]1CCCN1", true},
        {"C[C@H]1CCCC[C@@H]1O", true},
        {"OC[C@H]1OC(O)[C@H](O)[C@@H](O)[C@@H]1O", false},
        {"C1C[C@H]2CC[C@@H]1C2", false},
        {"C[C@H]1C=CC=C1", false},
        // neighbours apart by their hydrogens, by the elements beyond them
        // counted over single bonds, and not so over a double bond
        {"C[C@H](C(C)C)CC", true},
        {"C[C@H](C(C)(C)O)C(C)(O)O", true},
        {"C[C@H](C=C)C(C)C", false},
        // neighbours alike by the elements beyond them: centres, a
        // pseudo-asymmetric one, and none
        {"C[C@H](CC)CCC", false},
        {"C[C@H](O)[C@@H](O)[C@H](C)O", false},
        {"C[C@@H](O)[C@H](O)[C@H](C)O", false},
        {"CC[C@H](C)CC", false},
        {"C[C@H](C)O", false},
        {"C[C@H](CC)C[C@H](C)CC", false},
        // isotopes tell apart what the elements do not
        {"[13CH3][C@H](O)C", false},
        {"[13CH3][C@H](Cl)Br", true},
        // other centres and elements
        {"C[N@@+]1(CC)CCCC1", false},
        {"CC[P@](C)c1ccccc1", false},
        {"C[S@](=O)CC", false},
        {"C[Si@H](Cl)Br", false},
        {"[CH2-][C@H](F)Cl", true},
        {"C[C@@H](F)[C-](C)C", true},
        // an allene; a mark beside a marked double bond (its flags come
        // with the decode)
        {"CC=[C@]=CC", false},
        {"NC(Br)=[C@]=C(O)C", false},
        {"F/C=C/[C@H](Cl)Br", false},
        // one mark that cannot be settled takes every mark to the perception
        {"F[C@H](Cl)Br.C[C@H](CC)CCC", false},
    };
    const char *const params = "unique 1 usearo 0 checkstereo 1";
    for (const auto &c : cases) {
        std::string out[2];
        for (int pass = 0; pass < 2; pass++) {
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, c.input, -1, 0x400, nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr) << c.input;
            zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens);
            PropAccess stg, marks;
            ZBinitPac(&stg, nullptr);
            ZBinitPac(&marks, nullptr);
            if (pass == 1) {
                ASSERT_TRUE(ZBneed(ZBPROP("A_STEREOGENIC"), mo, 0, nullptr, &stg)) << c.input;
            }
            int ok = 0;
            out[pass] = smiles(ens, params, &ok);
            EXPECT_EQ(ok, 1) << c.input;
            if (pass == 0) {
                const bool settled = !ZBneedValid(ZBPROP("A_STEREOGENIC"), mo, nullptr, nullptr);
                EXPECT_EQ(settled, c.settled) << c.input;
                if (settled) {
                    ASSERT_TRUE(ZBneed(ZBPROP("A_STEREOGENIC"), mo, 0, nullptr, &stg)) << c.input;
                    ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL_STEREO"), mo, 0, nullptr, &marks)) << c.input;
                    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                        if (o->pval[marks.slot].l != 0) {
                            EXPECT_EQ(o->pval[stg.slot].l, 3) << c.input;
                        }
                    }
                }
            }
            zbsmi::destroy(ens);
        }
        EXPECT_EQ(out[0], out[1]) << c.input;
    }
}

}  // namespace
