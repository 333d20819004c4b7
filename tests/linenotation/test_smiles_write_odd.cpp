// The SMILES writer on odd structures: lone and bridging hydrogens, charges,
// isotopes and maps at their limits, atoms of many bonds and ring numbers,
// and the bond count a query writes after "X".
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "zb_start.h"
#include "zorbek.h"

namespace {

const bool library_started = zbtest::start_library();

// Every parameter of the string named, so that no setting of an earlier
// call stays.
constexpr const char *kUnique =
    "usearo 0 unique 1 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 usestereogroup 0 smarts 0 "
    "usehcount 1 singleringupdownbond 1 useexplicith 0 queryhatoms {} checkstereo 1 hideautoh 0";
constexpr const char *kPlain =
    "usearo 1 unique 0 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 usestereogroup 0 smarts 0 "
    "usehcount 1 singleringupdownbond 1 useexplicith 0 queryhatoms {} checkstereo 1 hideautoh 0";
constexpr const char *kSmartsOut =
    "usearo 1 unique 0 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 usestereogroup 0 smarts 1 "
    "usehcount 1 singleringupdownbond 1 useexplicith 1 queryhatoms {} checkstereo 1 hideautoh 1";

zkit_ens *decode(const std::string &text, unsigned flags = 0) {
    ZBresetError(-1);
    return ZBdecodeSmilesString(nullptr, text.c_str(), flags, nullptr, nullptr, nullptr);
}

std::string write(zkit_ens *ens, const char *params, int *error = nullptr) {
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES"));
    ZBsetPropCompParameterList(list, params, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBresetError(-1);
    const int r = ZBneed(ZBPROP("E_SMILES"), zbtest::M(ens), NEED_FORCE, nullptr, &pac);
    if (error) {
        char buf[256];
        *error = ZBgetLastError(1, buf, sizeof buf);
    }
    if (!r) return "<fail>";
    const char *s = zbtest::O(ens)->pval[pac.slot].S.s;
    return s ? s : "";
}

void destroy(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedValid(ZBPROP("E_SMILES"), zbtest::M(ens), nullptr, &pac)) ZBsetPropDefault(&pac, 3);
    ZBdestroyEns(ens, nullptr);
}

// The unique string of each text, and that string read and written again
// gives itself: nothing of the odd atom is lost on the way.
TEST(SmilesWriteOdd, UniqueStringsOfOddStructuresStand) {
    struct Case {
        const char *text, *unique;
    } cases[] = {
        // lone, paired and bridging hydrogens, hydrogen ions and isotopes
        {"[H]", "[H]"},
        {"[H+]", "[H+]"},
        {"[H-]", "[H-]"},
        {"[2H]", "[2H]"},
        {"[H][H]", "[H][H]"},
        {"[H].[H]", "[H].[H]"},
        {"[H].C", "[H].C"},
        {"C.[H][H]", "C.[H][H]"},
        {"C[H]C", "C[H]C"},
        {"[1H]O[1H]", "O([1H])[1H]"},
        {"[2H]C([2H])([2H])[2H]", "C([2H])([2H])([2H])[2H]"},
        // charges and isotopes past the short forms
        {"[O-2]", "[O--]"},
        {"[N-3]", "[N-3]"},
        {"[Zr+4]", "[Zr+4]"},
        {"[C+15]", "[C+15]"},
        {"[C-15]", "[C-15]"},
        {"[999C]", "[999C]"},
        {"[CH4:0]", "[CH4:0]"},
        {"[CH4:999]", "[CH4:999]"},
        // atoms of more than ten bonds, with and without ring digits
        {"[U](C)(C)(C)(C)(C)(C)(C)(C)(C)(C)(C)C", "C[U](C)(C)(C)(C)(C)(C)(C)(C)(C)(C)C"},
        {"[Fe]123456789%10.C1.C2.C3.C4.C5.C6.C7.C8.C9.C%10", "C[Fe](C)(C)(C)(C)(C)(C)(C)(C)C"},
        // a metal bonded to every atom of an eleven-membered ring: ten
        // ring closures at the metal, the most one atom may close
        {"[Fe]123456789%10%11.C1%91C2C3C4C5C6C7C8C9C%10C%11%91",
         "C12C3C4C5C6C7C8C9C%10C%11C1[Fe]23456789%10%11"},
    };
    for (const Case &c : cases) {
        zkit_ens *e = decode(c.text);
        ASSERT_NE(e, nullptr) << c.text;
        const std::string s = write(e, kUnique);
        EXPECT_EQ(s, c.unique) << c.text;
        destroy(e);
        zkit_ens *again = decode(s);
        ASSERT_NE(again, nullptr) << s;
        EXPECT_EQ(write(again, kUnique), s) << c.text;
        destroy(again);
    }
}

size_t atom_count(zkit_ens *e) {
    size_t n = 0;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) n++;
    return n;
}

// A hydrogen that no text of its neighbour shows (one on another hydrogen,
// on a query atom) is written as an atom: the string read back has every
// atom of the structure.
TEST(SmilesWriteOdd, HydrogensNoNeighbourShowsAreWrittenAsAtoms) {
    struct Case {
        const char *text, *params, *expect;
    } cases[] = {
        {"C[H][H]", kUnique, "C[H][H]"},
        {"O[H][H]", kUnique, "O[H][H]"},
        {"[N+][H][H]", kUnique, "[N+][H][H]"},
        {"*[H]", kPlain, "[?][H]"},
        {"[*]([H])C", kPlain, "[?]([H])C"},
        {"C[H]C", kUnique, "C[H]C"},
        // a hydrogen whose only bond is a bridge: no count shows it
        {"C|[H]", kUnique, "C|[H]"},
        {"C|[H]", kPlain, "C|[H]"},
        {"[H]|[H]", kUnique, "[H]|[H]"},
        // hydrogens their atom's count or symbol shows stay folded
        {"[H]C([H])([H])[H]", kUnique, "C"},
        {"[OH2][H]", kUnique, "[OH3]"},
        {"[H][Fe][H]", kUnique, "[FeH2]"},
        {"[H][H]", kUnique, "[H][H]"},
    };
    for (const Case &c : cases) {
        zkit_ens *e = decode(c.text);
        ASSERT_NE(e, nullptr) << c.text;
        const std::string s = write(e, c.params);
        EXPECT_EQ(s, c.expect) << c.text;
        const size_t n = atom_count(e);
        destroy(e);
        zkit_ens *again = decode(s);
        ASSERT_NE(again, nullptr) << s;
        EXPECT_EQ(atom_count(again), n) << c.text << " -> " << s;
        destroy(again);
    }
}

// Hydrogens the decoder adds to a text with atom classes (for the implicit
// counts of bare atoms, and a quencher on an odd aromatic ring) are
// unmapped like every atom written without a class: written as atoms of
// their own they carry no class, while a class written on a hydrogen, 0
// too, and the bracket's own hydrogens stay as they were.
TEST(SmilesWriteOdd, AddedHydrogensOfMappedTextsHaveNoClass) {
    constexpr const char *kExplicit =
        "usearo 0 unique 1 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 usestereogroup 0 smarts 0 "
        "usehcount 1 singleringupdownbond 1 useexplicith 1 queryhatoms {} checkstereo 1 hideautoh 0";
    constexpr const char *kNumbered =
        "usearo 0 unique 0 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 usestereogroup 0 smarts 0 "
        "usehcount 1 singleringupdownbond 1 useexplicith 2 queryhatoms {} checkstereo 1 hideautoh 0";
    struct Case {
        const char *text, *params, *expect;
    } cases[] = {
        {"C[C:3]", kExplicit, "[C:3]C([H])([H])[H]"},
        {"C[C:3]", kNumbered, "C([C:3])([#1])([#1])[#1]"},
        {"CC.[NH2:1]", kNumbered, "C(C([#1])([#1])[#1])([#1])([#1])[#1].[N:1]([#1])[#1]"},
        {"CC(=O)[O-:1]", kExplicit, "C(C([O-:1])=O)([H])([H])[H]"},
        {"c1cccc1[CH3:1]", kExplicit, "[C:1](C1=C(C(C(=C1[H])[H])([H])[H])[H])([H])([H])[H]"},
        {"C[H:0]", kExplicit, "C([H:0])([H])([H])[H]"},
        {"C[H:7]", kNumbered, "C([#1:7])([#1])([#1])[#1]"},
        {"[CH3:3]", kExplicit, "[C:3]([H])([H])[H]"},
        {"[CH3:3]C", kUnique, "C[CH3:3]"},
    };
    for (const Case &c : cases) {
        zkit_ens *e = decode(c.text);
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_EQ(write(e, c.params), c.expect) << c.text;
        destroy(e);
    }
}

// The count after "X" and "!X" is the atom's bond count, every digit of it:
// an atom of ten or more bonds does not get the count of its last digit
// (which a reader takes for another number of bonds).
TEST(SmilesWriteOdd, QueryBondCountsWrittenWhole) {
    constexpr uint64_t kX = 1ULL << 35, kNotX = 1ULL << 36;
    struct Case {
        int bonds;
        uint64_t flag;
        const char *expect;  // part of the metal's text
    } cases[] = {
        {4, kX, ";X4]"},   {9, kX, ";X9]"},      {10, kX, ";X10]"},
        {12, kX, ";X12]"}, {10, kNotX, ";!X10]"}, {13, kNotX, ";!X13]"},
    };
    for (const Case &c : cases) {
        std::string text = "[U+0]";  // (a query of its own)
        for (int i = 1; i < c.bonds; i++) text += "(C)";
        text += "C";
        zkit_ens *e = decode(text, 0x12);  // query notation, no hydrogens added
        ASSERT_NE(e, nullptr) << text;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_TRUE(ZBneedValid(ZBPROP("A_QUERY"), zbtest::M(e), nullptr, &pac)) << text;
        zkit_chemobj *metal = e->a.first;
        ASSERT_TRUE(pac.slot >= 0 && pac.slot < metal->pvslot_alloc);
        PropValue &q = metal->pval[pac.slot];
        const int64_t f = ZBgetNamedCompoundFieldIndex(pac.ps, "flags");
        ASSERT_TRUE(f >= 0 && q.c.fields) << text;
        q.c.fields[f].u |= c.flag;
        const std::string s = write(e, kSmartsOut);
        EXPECT_NE(s.find(c.expect), std::string::npos) << c.bonds << " bonds: " << s;
        destroy(e);
    }
}

// Bond orders far past any valence (a byte-typed cell holds any integer,
// as read from an XDR image or a text): an atom of two such bonds is
// written as one of two bonds of order 100, not as the negative sum their
// ints wrap to, which took hydrogens that are not there.
TEST(SmilesWriteOdd, HugeBondOrdersSumWithoutWrapping) {
    struct Case {
        int order0, order1;
    } cases[] = {
        {0x40000001, 0x40000001}, {0x7fffffff, 0x7fffffff}, {0x7fffffff, 1}, {1279345221, 1129270351},
        {-0x7fffffff, -0x7fffffff},
    };
    auto text_with = [](const char *smiles, int order0, int order1, const char *params) {
        zkit_ens *e = decode(smiles);
        if (!e) return std::string("<no decode>");
        PropAccess bo;
        ZBinitPac(&bo, nullptr);
        if (!ZBneed(ZBPROP("B_ORDER"), zbtest::M(e), 0, nullptr, &bo)) return std::string("<no order>");
        int k = 0;
        for (zkit_chemobj *b = e->b.first; b; b = b->next) {
            const zkit_bond *bd = reinterpret_cast<const zkit_bond *>(b);
            const bool heavy = bd->atoms[0] && bd->atoms[1] && bd->atoms[0]->pval && bd->atoms[1]->pval &&
                               b->pvslot_alloc > bo.slot;
            if (heavy && k < 2) b->pval[bo.slot].l = k++ ? order1 : order0;
        }
        const std::string s = write(e, params);
        destroy(e);
        return s;
    };
    for (const char *params : {kPlain, kUnique})
        for (const Case &c : cases) {
            const int ref0 = c.order0 < 0 ? -100 : c.order0 > 100 ? 100 : c.order0;
            const int ref1 = c.order1 < 0 ? -100 : c.order1 > 100 ? 100 : c.order1;
            EXPECT_EQ(text_with("C(C)C", c.order0, c.order1, params), text_with("C(C)C", ref0, ref1, params))
                << c.order0 << " " << c.order1;
        }
}

}  // namespace

namespace {

// The text of a structure whose first heavy atom has one cell of an atom
// property set to a value (the property computed first, so that the writer
// reads the cell as it stands).
std::string text_with_cell(const char *smiles, const char *prop, int value, const char *params) {
    zkit_ens *e = decode(smiles);
    if (!e) return "<no decode>";
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneed(ZBPROP(prop), zbtest::M(e), 0, nullptr, &pac) || pac.slot < 0) {
        destroy(e);
        return "<no cell>";
    }
    zkit_chemobj *a = e->a.first;
    if (a && pac.slot < a->pvslot_alloc) a->pval[pac.slot].l = value;
    std::string s = write(e, params);
    destroy(e);
    // (a charge or isotope is written as it is held: its digits stand as #)
    const std::string digits = std::to_string(value < 0 ? -static_cast<int64_t>(value) : value);
    for (size_t at = s.find(digits); at != std::string::npos; at = s.find(digits, at)) s.replace(at, digits.size(), "#");
    return s;
}

}  // namespace

// Valence, free electron, charge, isotope and hydrogen count cells at the
// ends of the int range (a byte-typed cell holds any int): the hydrogen
// arithmetic holds them and writes the atom as one of a cell merely far
// past any atom (its own digits aside), never a sum that wrapped.
TEST(SmilesWriteOdd, CellsAtTheEndsOfTheIntRangeWriteAsFarOnes) {
    constexpr int kFar = 1 << 20;
    const char *props[] = {"A_VALENCE", "A_FREE_ELECTRONS", "A_FORMAL_CHARGE", "A_ISOTOPE", "A_HYDROGENS_NEEDED"};
    const char *structures[] = {"CCO", "c1ccccc1N", "OS(=O)(=O)O", "[NH4+]"};
    for (const char *params : {kPlain, kUnique})
        for (const char *prop : props)
            for (const char *smiles : structures) {
                const std::string hi = text_with_cell(smiles, prop, INT_MAX, params);
                const std::string lo = text_with_cell(smiles, prop, INT_MIN, params);
                EXPECT_NE(hi, "<fail>") << prop << " " << smiles;
                EXPECT_NE(lo, "<fail>") << prop << " " << smiles;
                EXPECT_EQ(hi, text_with_cell(smiles, prop, kFar, params)) << prop << " " << smiles;
                EXPECT_EQ(lo, text_with_cell(smiles, prop, -kFar, params)) << prop << " " << smiles;
            }
}
