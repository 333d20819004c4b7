// The decoder's query notation and SMARTS output: the fixed query fields of
// bracket atoms and bonds, component groups, unwrapping, macros, the
// built-in rule texts, the written SMARTS of query trees and its round
// trip, and unique SMARTS of plain structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zb_smiles_fixture.h"
// The rule tables are data of the library that it does not export: the
// test reads its own copy.
#include "linenotation/zkit_tauto_rules.cpp"
#include "zb_treetext.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

// Initialized with the file's other namespace-scope objects, ahead of the tests, so that the
// library is up before the first decode; the tests here make no ZBinit call of their own.
const bool library_started = zbtest::start_library();

// A tree as text (nodes, values and operators; structures by their atom
// count).
std::string show(FeatureTreeP n) { return zbtree::tree_text(n, true); }

// Owns one decoded ensemble for the length of a scope. A failed decode leaves ens null with error
// and message set. The accessors below read through ens without checking it, so a test has to
// establish that ens is not null before it uses them.
struct Decoded {
    zkit_ens *ens = nullptr;
    int error = 0;
    std::string message;
    Decoded(const std::string &text, unsigned flags) {
        // Clears what an earlier decode or property computation left, so that error and message
        // are those of this decode.
        ZBresetError(-1);
        ens = ZBdecodeSmilesString(nullptr, text.c_str(), flags, nullptr, nullptr, nullptr);
        char buf[512];
        // Taken at once: later library calls of the test may set an error of their own, and
        // message has to outlive them.
        error = ZBgetLastError(1, buf, sizeof buf);
        message = buf;
    }
    // The E_SMARTS value goes first, while the ensemble that holds it still exists; the other
    // order would hand forget() a destroyed ensemble.
    ~Decoded() {
        if (ens) {
            forget(ens);
            ZBdestroyEns(ens, nullptr);
        }
    }
    static void forget(zkit_ens *e) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (ZBneedValid(ZBPROP("E_SMARTS"), reinterpret_cast<zkit_majorobj *>(e), nullptr, &pac))
            ZBsetPropDefault(&pac, 3);
    }
    // No copies: two objects with one ens would destroy it twice.
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
    // Walks the list from its first atom, i counted from 0 in the order of the list. An index past
    // the end gives null, which field() takes as an absent value but value() does not accept.
    zkit_chemobj *atom(int i) const {
        zkit_chemobj *o = ens->a.first;
        while (o && i--) o = o->next;
        return o;
    }
    zkit_chemobj *bond(int i) const {
        zkit_chemobj *o = ens->b.first;
        while (o && i--) o = o->next;
        return o;
    }
    // A field of A_QUERY (atom) or B_QUERY (bond); null when absent.
    PropValue field(zkit_chemobj *o, bool isbond, const char *name) const {
        // The tests run in order and stop at the first that fails: pac.slot is looked at only once
        // ZBneedValid has filled pac, and the object's cells are read only when the slot lies
        // below pvslot_alloc, the number of cells this object has.
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!o || !ZBneedValid(ZBPROP(isbond ? "B_QUERY" : "A_QUERY"),
                               reinterpret_cast<zkit_majorobj *>(ens), nullptr, &pac) ||
            pac.slot < 0 || pac.slot >= o->pvslot_alloc)
            return pv_null;
        const PropValue &c = o->pval[pac.slot];
        const int64_t f = ZBgetNamedCompoundFieldIndex(pac.ps, name);
        if (f < 0 || !c.c.fields) return pv_null;
        // The value is copied out, but the pointers in it (a query tree, a list's elements) still
        // lead into the ensemble's data, so they may be used only while the Decoded lives.
        return c.c.fields[f];
    }
    uint64_t afield(int atom, const char *name) const { return field(this->atom(atom), false, name).u; }
    uint64_t bfield(int b, const char *name) const { return field(this->bond(b), true, name).u; }
    FeatureTreeP tree(int atom) const {
        return static_cast<FeatureTreeP>(field(this->atom(atom), false, "query").qt.tr);
    }
    // Unlike field(), this goes through ZBneed, so properties that the decode itself did not set
    // can be asked for too. A failure gives -999, a number that none of the tests expects.
    long value(zkit_chemobj *o, const char *prop) const {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(prop), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac)) return -999;
        return o->pval[pac.slot].l;
    }
};

// E_SMARTS of an ensemble under the definition's parameters and extra ones.
std::string smarts_of(zkit_ens *ens, const char *extra = "", int *ok = nullptr) {
    // The parameters belong to the property definition, not to an ensemble, so whatever one call
    // sets is still there at the next. Each call therefore writes the whole list again; otherwise
    // the "unique 1" of one test would carry over to the next. The extra ones come last, so that
    // "unique 1" follows the "unique 0" of the base list and replaces it.
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("E_SMARTS"));
    std::string params =
        std::string("usearo 1 unique 0 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 "
                    "usestereogroup 0 smarts 1 usehcount 1 singleringupdownbond 1 useexplicith 1 "
                    "queryhatoms {} checkstereo 1 hideautoh 1 ") +
        extra;
    ZBsetPropCompParameterList(list, params.c_str(), nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBresetError(-1);
    // Forced, since the parameters have just been set and a value already held by the ensemble may
    // have been computed under others.
    const int r = ZBneed(ZBPROP("E_SMARTS"), reinterpret_cast<zkit_majorobj *>(ens), NEED_FORCE, nullptr, &pac);
    if (ok) *ok = r;
    // A failed computation gives "<fail>" and a null string gives "", so a test that compares
    // texts can tell the two apart without passing ok.
    if (!r) return "<fail>";
    const char *s = reinterpret_cast<zkit_chemobj *>(ens)->pval[pac.slot].S.s;
    return s ? s : "";
}

// kFull contains both bits of kSmarts (0xd6 & 0x12 is 0x12) and adds 0x80, 0x40 and 0x4. Tests or
// further bits into it, such as 0x800 or 0x400000, which it does not hold itself.
constexpr unsigned kSmarts = 0x12, kFull = 0xd6;  // (no hydrogens added)

// Releases an E_SMARTS value before its ensemble goes.
void forget_smarts(zkit_ens *ens) {
    // For ensembles that no Decoded owns, such as those of zbsmi::build; Decoded does the same in
    // its destructor.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedValid(ZBPROP("E_SMARTS"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &pac))
        ZBsetPropDefault(&pac, 3);
}

// ---- fixed query fields ------------------------------------------------------

TEST(SmartsNotation, FixedAtomFields) {
    // The count fields are 64-bit masks in which bit n stands for the count n, so alternatives are
    // or-ed and a negation is the complement. D2,D3 gives 4 | 8 = 12, !D3 gives ~8, and z{1-2}
    // sets bits 1 and 2, which is 6. Bit 0 means "none": !R is 1 and R is ~1. A ring has at least
    // three atoms, so a bare r is ~7, every bit from 3 up. The rows for "type" and "flags" hold
    // codes and flag bits instead of counts.
    struct Case {
        const char *text;
        const char *field;
        uint64_t value;
    } cases[] = {
        {"[C;D3]", "substituentcount", 1ULL << 3},
        {"[C;!D3]", "substituentcount", ~(1ULL << 3)},
        {"[C;D2,D3]", "substituentcount", (1ULL << 2) | (1ULL << 3)},
        {"[r5,r6]", "ringsize", (1ULL << 5) | (1ULL << 6)},
        {"[C;r]", "ringsize", ~7ULL},
        {"[C;r2]", "ringsize", 1},
        {"[C;!R]", "ringcount", 1},
        {"[C;R]", "ringcount", ~1ULL},
        {"[C;R2]", "ringcount", 1ULL << 2},
        {"[C;X3]", "neighborcount", 1ULL << 3},
        {"[C;v4]", "valencecount", 1ULL << 4},
        {"[C;T2]", "heterosubstituentcount", 1ULL << 2},
        {"[C;z{1-2}]", "heterosubstituentcount", 6},
        {"[C;x2]", "rbcount", 1ULL << 2},
        {"[C;m1]", "repeat", 2},
        {"[C;D99]", "substituentcount", 0},  // above 63: no bit
        // A negation before a primitive-only symbol applies to it.
        {"[!R]", "ringcount", 1},
        {"[!D2]", "substituentcount", ~(1ULL << 2)},
        {"[!a]", "flags", 0x20},
        {"[a]", "flags", 0x10},
        {"[A]", "flags", 0x20},
        {"[!#6]", "type", 7},
        {"[!#1]", "type", 6},
        {"[!N]", "type", 1},
        {"[!C]", "type", 7},
        {"[!H]", "type", 6},
        {"[#X]", "type", 4},
        {"[*]", "type", 1},
        {"[C,N,O]", "type", 2},
        {"[!C,N]", "type", 3},
        {"[#7]", "flags", 0x30},
        {"[C;^]", "flags", 0x8},
        {"[^C]", "flags", 0x8},
        {"[C;G1]", "flags", 0x4},
        {"[C;i0]", "flags", 0x20000000},
        {"[C@?H](F)(Cl)Br", "flags", 0x100000},
        {"[C+0]", "flags", 1ULL << 33},
        {"R", "ringsize", ~7ULL},
        {"a", "flags", 0x10},
        {"A", "flags", 0x20},
    };
    for (const Case &c : cases) {
        // The two flag sets share only the bit 0x2, and the fixed fields have to come out the same
        // under both.
        for (unsigned flags : {kSmarts, 0x82u}) {
            Decoded d(c.text, flags);
            ASSERT_NE(d.ens, nullptr) << c.text << ": " << d.message;
            EXPECT_EQ(d.afield(0, c.field), c.value) << c.text << " " << c.field;
        }
    }
    // The element list and its aromatic flag.
    Decoded list("[c,n]", kSmarts);
    ASSERT_NE(list.ens, nullptr);
    EXPECT_EQ(list.afield(0, "flags") & 0x10, 0x10u);
    PropValue l = list.field(list.atom(0), false, "list");
    // Asserted, not expected, because the next lines index the elements; these are atomic numbers,
    // 6 for c and 7 for n, in the order written.
    ASSERT_EQ(l.iv.size, 2u);
    EXPECT_EQ(l.iv.elements[0], 6);
    EXPECT_EQ(l.iv.elements[1], 7);
    // "R" and a count outside the full mode: substituent placeholders.
    Decoded rg("[CR2]", kSmarts);
    ASSERT_NE(rg.ens, nullptr);
    // The carbon and two placeholder atoms, the count after R giving their number. In the full
    // mode the same R2 is a ring count of the carbon and adds no atom.
    EXPECT_EQ(rg.ens->a.n, 3u);
    EXPECT_EQ(rg.afield(1, "type"), 13u);
    EXPECT_EQ(rg.value(rg.atom(1), "A_TYPE"), 2);
}

TEST(SmartsNotation, QueryBonds) {
    // In "order", bit n stands for bond order n and bit 0 for the "|" symbol: "-,=" is 2 | 4 =
    // 0x6, "-,#" is 2 | 8 = 0xa and "-,|" is 2 | 1 = 0x3. "~" sets every bit. The mask does not
    // depend on the order of writing, but B_ORDER can: "-,=" and "=,-" share 0x6 and keep 1 and 2,
    // while "#,=" keeps 2 and not 3. "ringsize" follows the atoms' masks, ~7 for a ring bond and 1
    // for a bond outside rings.
    struct Case {
        const char *text;
        int order;          // B_ORDER
        uint64_t flags;     // B_QUERY "flags"
        uint64_t orders;    // B_QUERY "order"
        uint64_t ringsize;  // B_QUERY "ringsize"
    } cases[] = {
        {"C~C", 1, 0x2000, ~0ULL, 0},
        {"C@C", 1, 0x2000, ~0ULL, ~7ULL},
        {"C!@C", 1, 0x2000, ~0ULL, 1},
        {"C-@C", 1, 0, 0, ~7ULL},
        {"C=!@C", 2, 0, 0, 1},
        {"C!:C", 1, 0x4, 0, 0},
        {"C:C", 1, 0x2, 0, 0},
        {"C-,:C", 1, 0x20, 0, 0},
        {"C=,:C", 2, 0x10, 0, 0},
        {"C-,=C", 1, 0, 0x6, 0},
        {"C=,-C", 2, 0, 0x6, 0},
        {"C-,#C", 1, 0, 0xa, 0},
        {"C#,=C", 2, 0, 0xc, 0},
        {"C=,#C", 2, 0, 0xc, 0},
        {"C#,-C", 1, 0, 0xa, 0},
        {"C-,|C", 1, 0, 0x3, 0},
        {"C=,|C", 2, 0, 0x5, 0},
        {"C|,-,=C", 1, 0, 0x7, 0},
        {"C~@C", 1, 0x2000, ~0ULL, ~7ULL},
    };
    for (const Case &c : cases) {
        Decoded d(c.text, kSmarts);
        ASSERT_NE(d.ens, nullptr) << c.text << ": " << d.message;
        // With exactly one bond in the ensemble, bond(0) below is sure to be the one the row
        // describes.
        ASSERT_EQ(d.ens->b.n, 1u) << c.text;
        EXPECT_EQ(d.value(d.bond(0), "B_ORDER"), c.order) << c.text;
        EXPECT_EQ(d.bfield(0, "flags"), c.flags) << c.text;
        EXPECT_EQ(d.bfield(0, "order"), c.orders) << c.text;
        EXPECT_EQ(d.bfield(0, "ringsize"), c.ringsize) << c.text;
    }
    // The negated bond.
    Decoded neg("C!C", kSmarts);
    ASSERT_NE(neg.ens, nullptr);
    // A "!" with no bond symbol after it shows in the bond's type; there is no alternative here
    // that a mask could leave out.
    EXPECT_EQ(neg.value(neg.bond(0), "B_TYPE"), 256);
    // An aromatic bond marks its atoms aromatic.
    Decoded arom("C:C", kSmarts);
    EXPECT_EQ(arom.afield(0, "flags") & 0x10, 0x10u);
    EXPECT_EQ(arom.afield(1, "flags") & 0x10, 0x10u);
    // Query bonds are SMARTS only.
    for (const char *t : {"C~C", "C@C", "C!@C"}) {
        // Decoded with no flags, as plain SMILES; the same three texts decode under kSmarts in the
        // table above.
        Decoded d(t, 0);
        EXPECT_EQ(d.ens, nullptr) << t;
        EXPECT_EQ(d.error, 403) << t;
    }
}

TEST(SmartsNotation, FullModeKeepsTreesOnlyWhereNeeded) {
    // A bracket that reduces to a plain atom keeps no tree.
    for (const char *t : {"[CH2]", "[#6]", "[13C]", "[N+]", "[C@@H](F)(Cl)Br", "[C:3]", "[cH]1ccccc1"}) {
        Decoded d(t, kFull);
        ASSERT_NE(d.ens, nullptr) << t << ": " << d.message;
        // tree() is null both when A_QUERY has no tree and when the atom has no A_QUERY value at
        // all; either meets the rule.
        EXPECT_EQ(d.tree(0), nullptr) << t;
    }
    Decoded c("[C;R]", kFull);
    ASSERT_NE(c.ens, nullptr);
    ASSERT_NE(c.tree(0), nullptr);
    // An upper-case C stands for three tests (a plain atom, element 6, not aromatic), and ";R"
    // adds the fourth to the same conjunction.
    EXPECT_EQ(show(c.tree(0)), "and(A_TYPE=1,A_ELEMENT=6,A_ISAROMATIC=0,A_RING_COUNT>0)");
    // The ring condition is held twice, as a node of the tree and as the mask of the fixed field,
    // and the two have to agree: a count above 0 is every bit but bit 0.
    EXPECT_EQ(c.afield(0, "ringcount"), ~1ULL);
    // Lower-case symbols set the aromatic flag, upper-case ones the
    // aliphatic flag only with 0x800.
    Decoded ar("[c:1]", kFull);
    EXPECT_EQ(ar.afield(0, "flags"), 0x10u);
    Decoded al("[C:1]", kFull | 0x800);
    EXPECT_EQ(al.afield(0, "flags"), 0x20u);
    // A complex bond run goes to the full bond parser: type 1024, order 0.
    Decoded b("C-;!@C", kFull);
    ASSERT_NE(b.ens, nullptr) << b.message;
    EXPECT_EQ(b.value(b.bond(0), "B_TYPE"), 1024);
    EXPECT_NE(b.field(b.bond(0), true, "query").qt.tr, nullptr);
    // A bond without an order symbol is the implicit SMARTS bond.
    Decoded imp("CC", kFull);
    // This 0x800 is a bit of the bond's "flags" field and has nothing to do with the decode flag
    // 0x800 passed a few lines above.
    EXPECT_EQ(imp.bfield(0, "flags"), 0x800u);
    // Syntax errors of the full parser are the decode's.
    Decoded bad("[C&&N]", kFull);
    EXPECT_EQ(bad.ens, nullptr);
    // The full parser reports 257 here, whereas the malformed brackets in ComponentGroups, decoded
    // under kSmarts, report 138.
    EXPECT_EQ(bad.error, 257);
}

// A chirality mark gives the query atom its stereo value; a negated mark
// ("!@") is a condition of the tree only and leaves the atom without one.
TEST(SmartsNotation, NegatedChiralityIsNoMarkOfTheAtom) {
    // The centre is written between F, Cl, Br and I, four different neighbours, so that a mark on
    // it can mean something. The two outcomes are independent: [*@*] has a stereo value and a
    // tree, [C@] the value alone, [C;!@] the tree alone.
    struct Case {
        const char *centre;
        bool stereo;
        bool tree;
    } cases[] = {
        {"[*@*]", true, true},    {"[C@]", true, false},     {"[C@@]", true, false},
        {"[*!@*]", false, true},  {"[C;!@]", false, true},   {"[C;!@@]", false, true},
        {"[C;!@?]", false, true}, {"[C;!@SP1]", false, true}, {"[C;!@;R]", false, true},
    };
    for (const Case &c : cases) {
        const std::string text = std::string("F") + c.centre + "(Cl)(Br)I";
        Decoded d(text, kFull);
        ASSERT_NE(d.ens, nullptr) << text << ": " << d.message;
        // Atom 1 is the centre, since the F is written before it.
        EXPECT_EQ(d.value(d.atom(1), "A_LABEL_STEREO") != 0, c.stereo) << text;
        EXPECT_EQ(d.tree(1) != nullptr, c.tree) << text;
        if (!c.stereo) {
            // 0x100000 is the flag that "[C@?H]" sets in FixedAtomFields; a negated mark, even
            // "!@?", must not leave it on the atom.
            EXPECT_EQ(d.afield(1, "flags") & 0x100000, 0u) << text;
        }
    }
}

TEST(SmartsNotation, RecursiveExpressionsNest) {
    Decoded d("[$(C$(N))]", kFull);
    ASSERT_NE(d.ens, nullptr) << d.message;
    FeatureTreeP t = d.tree(0);
    ASSERT_NE(t, nullptr);
    // The expression is all there is in the bracket, so the structure node is the root of the tree
    // and not a child of a conjunction. The pattern inside it is an ensemble of its own, reached
    // through the node.
    ASSERT_EQ(t->type, FTREE_STRUCTURE);
    ASSERT_NE(t->ens, nullptr);
    Decoded inner("[$(CC)]", kFull);
    ASSERT_NE(inner.ens, nullptr);
    // Outside the full mode a recursive expression is parsed all the same.
    Decoded plain("[C;$(CO)]", kSmarts);
    ASSERT_NE(plain.ens, nullptr) << plain.message;
    EXPECT_NE(plain.tree(0), nullptr);
    // The parenthesis is not closed before the bracket ends, so the decode has to fail.
    Decoded open("[$(CC]", kFull);
    EXPECT_EQ(open.ens, nullptr);
}

TEST(SmartsNotation, ComponentGroups) {
    Decoded d("(C.C).(CC).C", kSmarts);
    ASSERT_NE(d.ens, nullptr) << d.message;
    // Groups are numbered from 1 in the order written, and 0 marks an atom outside any group. The
    // dot inside the first parentheses does not start a new group, so both of its atoms are 1, the
    // CC is 2 and the last C is 0.
    const uint64_t want[] = {1, 1, 2, 2, 0};
    // Only the low 32 bits of the field are compared.
    for (int i = 0; i < 5; i++) EXPECT_EQ(d.afield(i, "component") & 0xffffffff, want[i]) << i;
    for (const char *bad : {"(C", "(C)C", "C(C)(", "((C))"}) {
        Decoded b(bad, kSmarts);
        EXPECT_EQ(b.ens, nullptr) << bad;
    }
    for (const char *bad : {"[]", "C[", "[C;D3", "C~"}) {
        Decoded b(bad, kSmarts);
        EXPECT_EQ(b.ens, nullptr) << bad;
        EXPECT_EQ(b.error, 138) << bad;
    }
    // Without the SMARTS flags a leading parenthesis is a syntax error and not a group.
    Decoded smiles("(C)", 0);
    EXPECT_EQ(smiles.ens, nullptr);
    EXPECT_EQ(smiles.error, 138);
}

TEST(SmartsNotation, UnwrapAndMacros) {
    // With 0x80000 a pattern that is nothing but one recursive expression is replaced by what is
    // inside: the ensemble has the two carbons of CC in place of one atom with a tree, and E_QUERY
    // is 1.
    Decoded u("[$(CC)]", kSmarts | 0x80000);
    ASSERT_NE(u.ens, nullptr) << u.message;
    EXPECT_EQ(u.ens->a.n, 2u);
    EXPECT_EQ(u.tree(0), nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP("E_QUERY"), reinterpret_cast<zkit_majorobj *>(u.ens), nullptr, &pac));
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(u.ens)->pval[pac.slot].l, 1);
    // Two expressions in one bracket are both conditions on the same atom, so neither can take the
    // place of the pattern, and the atom keeps its tree.
    Decoded kept("[$(CC)$(CO)]", kSmarts | 0x80000);
    ASSERT_NE(kept.ens, nullptr) << kept.message;
    EXPECT_EQ(kept.ens->a.n, 1u);
    EXPECT_NE(kept.tree(0), nullptr);

    // The same name in the same set is added twice on purpose: "acid" must then mean C(=O)O. In
    // the set "other" the name stands for N, which does not disturb the first set. The test
    // removes none of these rows, so the tests further down use sets with names of their own.
    ASSERT_EQ(ZBaddSMARTSMacro(nullptr, "acid", "CC", nullptr), 1);
    ASSERT_EQ(ZBaddSMARTSMacro(nullptr, "acid", "C(=O)O", nullptr), 1);  // the newer pattern
    ASSERT_EQ(ZBaddSMARTSMacro(nullptr, "acyl", "C$acid", nullptr), 1);
    ASSERT_EQ(ZBaddSMARTSMacro(nullptr, "loop", "[C;$loop]", nullptr), 1);
    ASSERT_EQ(ZBaddSMARTSMacro("other", "acid", "N", nullptr), 1);
    const unsigned mf = kFull | 0x400000;
    {
        Decoded m("[C;$acid]", mf), e("[C;$(C(=O)O)]", mf);
        ASSERT_NE(m.ens, nullptr) << m.message;
        ASSERT_NE(e.ens, nullptr);
        // The macro must give the tree that its pattern gives when written out as a recursive
        // expression.
        EXPECT_EQ(show(m.tree(0)), show(e.tree(0)));
        ASSERT_EQ(m.tree(0)->children[1]->type, FTREE_STRUCTURE);
        // Three atoms show that the newer C(=O)O was used; the first pattern, CC, would give two.
        EXPECT_EQ(m.tree(0)->children[1]->ens->a.n, 3u);
    }
    {
        // A macro that refers to another is expanded in the next pass.
        Decoded m("[$acyl]", mf);
        ASSERT_NE(m.ens, nullptr) << m.message;
        ASSERT_EQ(m.tree(0)->type, FTREE_STRUCTURE);
        EXPECT_EQ(m.tree(0)->ens->a.n, 2u);  // "C" and its recursive atom
    }
    {
        // A macro set passes over the rows of other sets.
        zkit_ens *e = ZBdecodeSmilesString(nullptr, "[$acid]", mf, "other", nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        FeatureTreeP t = nullptr;
        {
            PropAccess q;
            ZBinitPac(&q, nullptr);
            ASSERT_TRUE(ZBneedValid(ZBPROP("A_QUERY"), reinterpret_cast<zkit_majorobj *>(e), nullptr, &q));
            const PropValue &c = e->a.first->pval[q.slot];
            // The tree is still the ensemble's, so the checks on it come before ZBdestroyEns.
            t = static_cast<FeatureTreeP>(c.c.fields[ZBgetNamedCompoundFieldIndex(q.ps, "query")].qt.tr);
        }
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->type, FTREE_STRUCTURE);
        EXPECT_EQ(t->ens->a.n, 1u);  // "N"
        ZBdestroyEns(e, nullptr);
    }
    {
        // "$(" is copied unchanged; unknown names stay as written.
        Decoded m("[$(C)]", mf);
        EXPECT_NE(m.ens, nullptr);
        Decoded n("[$nosuchmacro]", mf);
        EXPECT_EQ(n.ens, nullptr);
    }
    {
        // The pattern of "loop" contains $loop, so each pass leaves another reference to expand.
        // The decode has to give up with an error that quotes the pattern instead of going round
        // without end.
        Decoded m("[$loop]", mf);
        EXPECT_EQ(m.ens, nullptr);
        EXPECT_EQ(m.error, 138);
        EXPECT_NE(m.message.find("[$loop]"), std::string::npos) << m.message;
    }
}

// Macros whose patterns refer to each other more than once multiply the
// text pass after pass: the expansion stops with error 138 naming the text
// once it would add more than 1 MiB, in one pass or over several.
TEST(SmartsNotation, MacrosThatMultiplyTheTextFail) {
    // 1000 bytes, so that sizes are easy to follow: each $long adds about 1 kB and each $twice
    // about 2 kB, the latter after a second pass.
    const std::string chain(1000, 'C');
    // "dbl" doubles its references in each pass (1, 2, 4, 8 and so on) and "tri" triples them.
    // "ping" and "pong" double them too, but neither names itself, so a check for direct
    // self-reference alone would not stop them.
    ASSERT_EQ(ZBaddSMARTSMacro("grow", "dbl", "[$dbl,$dbl]", nullptr), 1);
    ASSERT_EQ(ZBaddSMARTSMacro("grow", "tri", "C$tri$tri$tri", nullptr), 1);
    ASSERT_EQ(ZBaddSMARTSMacro("grow", "ping", "[$pong,$pong]", nullptr), 1);
    ASSERT_EQ(ZBaddSMARTSMacro("grow", "pong", "[$ping;$ping]", nullptr), 1);
    ASSERT_EQ(ZBaddSMARTSMacro("grow", "long", chain.c_str(), nullptr), 1);
    ASSERT_EQ(ZBaddSMARTSMacro("grow", "twice", "$long$long", nullptr), 1);
    // Makes n references joined by dots, such as "$long.$long" for n = 2, so that every copy is a
    // component of its own.
    auto refs = [](const char *name, int n) {
        std::string t;
        for (int i = 0; i < n; i++) t += std::string(i ? "." : "") + "$" + name;
        return t;
    };
    // The limit is 1048576 bytes. 1100 times $long comes to 1.1 million in the first pass. 600
    // times $twice is short after the first pass, as each becomes just $long$long, and reaches 1.2
    // million in the second. 250 times $twice ends at half a million and decodes.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"[$dbl]", false},
        {"C$tri", false},
        {"[$ping]", false},
        {refs("long", 1100), false},   // 1.1 MB in one pass
        {refs("twice", 600), false},   // over 1 MiB in the second pass
        {refs("long", 500), true},     // 0.5 MB
        {refs("twice", 250), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
        ZBresetError(-1);
        zkit_ens *e = ZBdecodeSmilesString(nullptr, c.text.c_str(), kFull | 0x400000, "grow",
                                           nullptr, nullptr);
        char buf[256];
        const int error = ZBgetLastError(1, buf, sizeof buf);
        if (c.ok) {
            ASSERT_NE(e, nullptr) << buf;
            EXPECT_EQ(error, 0);
            ZBdestroyEns(e, nullptr);
        } else {
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(error, 138);
            // The first 20 characters are enough to recognize the text, which is too long to fit
            // whole into buf.
            EXPECT_NE(std::string(buf).find(c.text.substr(0, 20)), std::string::npos) << buf;
            // The expectations above do not leave the test, so an ensemble that was not expected
            // is still released.
            if (e) ZBdestroyEns(e, nullptr);
        }
    }
}

TEST(SmartsNotation, RuleTextsDecodeWithTheirMaps) {
    // Counts the sides decoded. The check against 104 at the end, 52 rules of two sides, keeps the
    // test from passing when a table ends early and little or nothing was decoded.
    int sides = 0;
    for (const zbtauto::TautoRule *table : {zbtauto::tx49a, zbtauto::tx49b, zbtauto::tx48a, zbtauto::tx48b}) {
        for (const zbtauto::TautoRule *r = table; r->text; r++) {
            const std::string text(r->text);
            // The reaction is the part before the first blank; a text without one is taken whole,
            // since substr accepts npos as its length.
            const std::string smirks = text.substr(0, text.find(' '));
            const size_t arrow = smirks.find(">>");
            ASSERT_NE(arrow, std::string::npos) << text;
            for (const std::string &side : {smirks.substr(0, arrow), smirks.substr(arrow + 2)}) {
                Decoded d(side, kFull);
                ASSERT_NE(d.ens, nullptr) << side << ": " << d.message;
                // Every bracket's map number, in order.
                std::vector<long> want, got;
                // Takes each ':' as the start of a map number; strtol stops at the first character
                // that is no digit, and i++ moves past the colon so that the next search finds the
                // following one.
                for (size_t i = 0; (i = side.find(':', i)) != std::string::npos; i++)
                    want.push_back(std::strtol(side.c_str() + i + 1, nullptr, 10));
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                ASSERT_TRUE(ZBneedValid(ZBPROP("A_MAPPING"), reinterpret_cast<zkit_majorobj *>(d.ens),
                                        nullptr, &pac))
                    << side;
                for (zkit_chemobj *o = d.ens->a.first; o; o = o->next)
                    if (o->pval[pac.slot].l >= 0) got.push_back(o->pval[pac.slot].l);
                // Compared as sequences, so the atoms must be in the ensemble's list in the order
                // in which the text writes them, each with its own number.
                EXPECT_EQ(got, want) << side;
                sides++;
            }
        }
    }
    EXPECT_EQ(sides, 104);
    // The version picks the pair of tables and the second argument the one within the pair, true
    // for "a" and false for "b".
    EXPECT_EQ(zbtauto::rules(4.9, true), zbtauto::tx49a);
    EXPECT_EQ(zbtauto::rules(4.8, false), zbtauto::tx48b);
}

// The trees and fixed fields of every atom of a decoded pattern, as text.
std::string describe(const std::string &text, unsigned flags) {
    Decoded d(text, flags);
    // A failure becomes text as well, with its error number, so that callers can compare failed
    // decodes like any others.
    if (!d.ens) return "<fail " + std::to_string(d.error) + ">";
    std::string s;
    for (uint32_t i = 0; i < d.ens->a.n; i++) {
        s += show(d.tree(static_cast<int>(i))) + " " + std::to_string(d.afield(static_cast<int>(i), "flags")) + " " +
             std::to_string(d.afield(static_cast<int>(i), "ringcount")) + ";";
    }
    return s;
}

// Threads decoding SMARTS with recursive expressions and macros, while
// another thread adds macros, get the results of one thread.
TEST(SmartsNotation, ThreadsDecodeRecursiveSmartsAtOnce) {
    ASSERT_EQ(ZBaddSMARTSMacro("threads", "carbonyl", "C=O", nullptr), 1);
    const std::vector<std::string> texts = {"[$(C$(N))]", "[C;R;$(CO)]", "[N,n;X2]=[C,c]", "(C.C).[$(CC=O)]",
                                            "[C;$carbonyl]", "[!R]C@C"};
    const unsigned flags = kFull | 0x400000;
    std::vector<std::string> want;
    // The reference results are made here, before any other thread exists. The macros are
    // exercised by the direct decode with the set "threads"; describe() names no set, so its texts
    // are compared without one.
    for (const std::string &t : texts) {
        zkit_ens *e = ZBdecodeSmilesString(nullptr, t.c_str(), flags, "threads", nullptr, nullptr);
        ASSERT_NE(e, nullptr) << t;
        ZBdestroyEns(e, nullptr);
        want.push_back(describe(t, kFull));
    }
    // One counter per thread: each thread writes its own element and the main thread reads them
    // after the joins, so no lock is needed.
    std::vector<int> bad(8, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; k++)
        threads.emplace_back([&, k] {
            // Each thread registers before its first decode and unregisters after its last.
            ZBregisterLibraryThread();
            for (int i = 0; i < 40; i++) {
                // Seven threads read and the eighth adds 40 macros, to the set "other", so the
                // rows change in number while the readers' results must stay the same.
                if (k == 7) {
                    // Writers beside the readers: other sets and names.
                    ZBaddSMARTSMacro("other", ("m" + std::to_string(i)).c_str(), "CC", nullptr);
                    continue;
                }
                for (size_t j = 0; j < texts.size(); j++) {
                    if (describe(texts[j], kFull) != want[j]) bad[static_cast<size_t>(k)]++;
                    zkit_ens *e = ZBdecodeSmilesString(nullptr, texts[j].c_str(), flags, "threads", nullptr, nullptr);
                    if (!e) bad[static_cast<size_t>(k)]++;
                    else ZBdestroyEns(e, nullptr);
                }
            }
            ZBunregisterLibraryThread();
        });
    for (std::thread &t : threads) t.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

// compatversion selects "x" or "z" for hetero substituents in the
// notation, the parser and the output alike.
TEST(SmartsNotation, CompatVersionSelectsTheHeteroLetter) {
    // compatversion is global to the process, so it has to be put back for the tests that follow.
    // The checks in between are all EXPECTs; a failing ASSERT would return from the test before
    // the last line restores it.
    const double saved = globcontrol.compatversion;
    {
        Decoded d("[C;x2]", kSmarts);
        EXPECT_EQ(d.afield(0, "rbcount"), 1ULL << 2);
        EXPECT_EQ(d.afield(0, "heterosubstituentcount"), 0u);
        // Without a tree the element is written by its number, as #6; the full mode below keeps
        // the upper-case C, which also says "not aromatic".
        EXPECT_EQ(smarts_of(d.ens), "[#6;x2]");
        Decoded t("[C;x2]", kFull);
        EXPECT_EQ(show(t.tree(0)), "and(A_TYPE=1,A_ELEMENT=6,A_ISAROMATIC=0,A_RING_BOND_COUNT=2)");
        EXPECT_EQ(smarts_of(t.ens), "[C;x2]");
        Decoded z("[C;z2]", kFull);
        EXPECT_EQ(smarts_of(z.ens), "[C;z2]");
    }
    // From here "x2" means two hetero substituents and no longer two ring bonds, in the fixed
    // fields as in the tree.
    globcontrol.compatversion = 4.8;
    {
        Decoded d("[C;x2]", kSmarts);
        EXPECT_EQ(d.afield(0, "heterosubstituentcount"), 1ULL << 2);
        EXPECT_EQ(d.afield(0, "rbcount"), 0u);
        EXPECT_EQ(smarts_of(d.ens), "[#6;x2]");
        Decoded t("[C;x2]", kFull);
        EXPECT_EQ(show(t.tree(0)),
                  "and(A_TYPE=1,A_ELEMENT=6,A_ISAROMATIC=0,A_HETERO_SUBSTITUENT_COUNT=2)");
        EXPECT_EQ(smarts_of(t.ens), "[C;x2]");
        Decoded z("[C;z2]", kFull);
        // "z" is still read at this version, with the same meaning, but written as "x".
        EXPECT_EQ(smarts_of(z.ens), "[C;x2]");
    }
    globcontrol.compatversion = saved;
}

// The hydrogen atoms of a bracket take its query flags, less the ones that
// describe the atom itself.
TEST(SmartsNotation, BracketHydrogensTakeTheQueryFlags) {
    // With the bit 0x2 cleared, the H2 of the bracket becomes two atoms of the ensemble, 1 and 2.
    Decoded d("[C;^;a;H2]", kSmarts & ~0x2u);
    ASSERT_NE(d.ens, nullptr) << d.message;
    // 0x10 for "a" and 0x8 for "^". The hydrogens below have just 0x8: being aromatic describes
    // the carbon and is not passed on.
    EXPECT_EQ(d.afield(0, "flags"), 0x18u);
    EXPECT_EQ(d.afield(1, "flags"), 0x8u);
    EXPECT_EQ(d.afield(2, "flags"), 0x8u);
}

// ---- output ----------------------------------------------------------------------

TEST(SmartsOutput, QueryTreeTexts) {
    // The output is a normal form, not a copy of the input. A test that excludes nothing new is
    // dropped ("+0", or "*" beside another test), and a conjunction at the top is written with
    // ";". A negated range becomes the opposite range: "!H{2-}", not two or more, is "H{-1}", and
    // "!H{-3}" is "H{4-}". A range closed at both ends becomes two tests. "C,N&R" keeps its "&",
    // because ";" binds less tightly than "," and would change the meaning.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"[c;R]", "[c;R]"},
        {"[C;R]", "[C;R]"},
        {"[#6;R]", "[#6;R]"},
        {"[C;+0]", "[C]"},
        {"[C;+4]", "[C;+4]"},
        {"[C;--]", "[C;--]"},
        {"[C;H2]", "[C;H2]"},
        {"[C;H]", "[C;H]"},
        {"[C;!H{2-}]", "[C;H{-1}]"},
        {"[C;H{-3}]", "[C;H{-3}]"},
        {"[C;H{2-}]", "[C;H{2-}]"},
        {"[C;!H{-3}]", "[C;H{4-}]"},
        {"[C;!H2]", "[C;!H2]"},
        {"[C;X{1-2}]", "[C;X{1-};X{-2}]"},
        {"[C;D2]", "[C;D2]"},
        {"[C;v4]", "[C;v4]"},
        {"[C;z2]", "[C;z2]"},
        {"[C;x]", "[C;x]"},
        {"[C;r5]", "[C;r5]"},
        {"[C;R2]", "[C;R2]"},
        {"[C;a]", "[C;a]"},
        {"[C;A]", "[C;A]"},
        {"[N;^2]", "[N;^2]"},
        {"[C;13]", "[C;13]"},
        {"[*;R]", "[R]"},
        {"[!H]", "[!H]"},
        {"[C!NO]", "[C;!N;O]"},
        {"[!CR]", "[!CR]"},
        {"[!C&R]", "[!C;R]"},
        {"[!C,N]", "[!C,N]"},
        {"[C&R&X2]", "[C;R;X2]"},
        {"[C,N&R]", "[C,N&R]"},
        {"[C;N,R]", "[C;N,R]"},
        {"[C,N;R]", "[C,N;R]"},
        {"[!!C]", "[C]"},
        {"[$(CO)]", "[$([C][O])]"},
        {"[$(cO)]", "[$(c[O])]"},
        {"[$$(CO)]", "[$$([C][O])]"},
        {"[C;$(C=O):2]", "[C;$([C]=[O]):2]"},
        {"$(C$(N))", "[$([C][$([N])])]"},
    };
    for (const Case &c : cases) {
        Decoded d(c.in, kFull);
        ASSERT_NE(d.ens, nullptr) << c.in << ": " << d.message;
        EXPECT_EQ(smarts_of(d.ens), c.out) << c.in;
    }
}

TEST(SmartsOutput, FixedFieldsAndBonds) {
    // The flags matter to the result. A plain CC bond read as SMILES is written "-", but read in
    // the full mode it stays without a symbol. "[!C,N]" under kSmarts is one negated list, so it
    // comes out as "!#6&!#7", while the tree of the full mode in the table above negates the C
    // alone.
    struct Case {
        const char *in;
        unsigned flags;
        const char *out;
    } cases[] = {
        {"CCO", 0, "[#6]-[#6]-[#8]"},
        {"c1ccccc1", 0, "c1ccccc1"},
        {"C=C", 0, "[#6]=[#6]"},
        {"[NH4+]", 0, "[#7+]"},
        {"C~C", kSmarts, "[#6]~[#6]"},
        {"C@C", kSmarts, "[#6]@[#6]"},
        {"C!@C", kSmarts, "[#6]!@[#6]"},
        {"C-,=C", kSmarts, "[#6]-,=[#6]"},
        {"C=,:C", kSmarts, "[#6]=,:[#6]"},
        {"C:C", kSmarts, "c:c"},
        {"C!C", kSmarts, "[#6]![#6]"},
        {"[C;D3]", kSmarts, "[#6;D3]"},
        {"[C;R]", kSmarts, "[#6;R]"},
        {"[C;!R]", kSmarts, "[#6;!R]"},
        {"[r5,r6]", kSmarts, "[*;r5,r6]"},
        {"[!#6]", kSmarts, "[!#6]"},
        {"[C,N]", kSmarts, "[#6,#7]"},
        {"[c,n]", kSmarts, "[c,n]"},
        {"[!C,N]", kSmarts, "[!#6&!#7]"},
        {"CC", kFull, "[#6][#6]"},
        {"C-;!@C", kFull, "[#6]-;!@[#6]"},
    };
    for (const Case &c : cases) {
        Decoded d(c.in, c.flags);
        ASSERT_NE(d.ens, nullptr) << c.in << ": " << d.message;
        EXPECT_EQ(smarts_of(d.ens), c.out) << c.in;
    }
}

// An aromaticity test beside an element test folds into the element's
// letter case (the test after it first, then the one before it; a folded
// pair is passed over whole), and a conjunction of any length is written
// in time linear in its length.
TEST(SmartsOutput, AromaticityFoldsIntoTheElement) {
    // Rows that show the choice of partner: in "[a;#6;a]" the element takes the test after it, so
    // the first "a" is left over. In "[#6;#6;a;a]" the second #6 has an "a" after it and folds,
    // which leaves one "#6" and one "a". A negated test ("!a") does not fold, nor does the letter
    // C.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"[a#6]", "[c]"},           {"[#6a]", "[c]"},
        {"[aC]", "[a;C]"},          {"[Ca]", "[Ca]"},
        {"[#6&A]", "[C]"},          {"[#6&!a]", "[#6;!a]"},
        {"[#6;a;#7;A]", "[c;N]"},   {"[a;#6;a]", "[a;c]"},
        {"[#6;#6;a;a]", "[#6;c;a]"}, {"[aCaC]", "[a;Ca;C]"},
        {"[NaC]", "[Na;C]"},        {"[CH2;a;R;C]", "[C;H2;a;R;C]"},
        {"[a&C,a&N]", "[a&C,a&N]"}, {"[a&$(C)&C]", "[a;$([C]);C]"},
        {"C[a;C]N", "[#6][a;C][#7]"}, {"[C;$([a;#7])]", "[C;$([n])]"},
    };
    for (const Case &c : cases) {
        Decoded d(c.in, kFull);
        ASSERT_NE(d.ens, nullptr) << c.in << ": " << d.message;
        EXPECT_EQ(smarts_of(d.ens), c.out) << c.in;
    }
    // (in, out) repeated n times inside one bracket, joined by "&" and ";".
    struct Long {
        // For the first row and n = 3 the input is "[#6&a&#6&a&#6&a]" and the output "[c;c;c]".
        // The last row has an "a" too many in front and a "#7" too many behind, which must stay
        // apart from the folded pairs between them.
        const char *first, *unit, *last, *out_first, *out_unit, *out_last;
    } longs[] = {
        {"", "#6&a", "", "", "c", ""},
        {"", "#8&A", "", "", "O", ""},
        {"", "C", "", "", "C", ""},
        {"a&", "#7&a", "&#7", "a;", "n", ";N"},
    };
    for (const Long &l : longs) {
        // 3 gives a text that can be read when a check fails; 20000 is long enough that work
        // growing with the square of the length would be felt in the running time.
        for (int n : {3, 20000}) {
            std::string in = std::string("[") + l.first, out = std::string("[") + l.out_first;
            for (int i = 0; i < n; i++) {
                if (i) in += '&', out += ';';
                in += l.unit;
                out += l.out_unit;
            }
            in += std::string(l.last) + "]";
            out += std::string(l.out_last) + "]";
            SCOPED_TRACE(in.substr(0, 40) + " n " + std::to_string(n));
            Decoded d(in, kFull);
            ASSERT_NE(d.ens, nullptr) << d.message;
            EXPECT_EQ(smarts_of(d.ens), out);
        }
    }
}

// A tree put into an atom's A_QUERY by hand: not(or(a, b)) at the root.
TEST(SmartsOutput, NegatedAlternativesAtTheRoot) {
    // Starts from a pattern that already has a tree, so that A_QUERY is there and its "query"
    // field can be replaced.
    Decoded d("[C;R]", kFull);
    ASSERT_NE(d.ens, nullptr);
    PropValue n = pv_null, o = pv_null;
    n.l = 7;
    o.l = 8;
    FeatureTreeP a = ZBappendQueryNode(nullptr, nullptr, &n, ZBPROP("A_ELEMENT"), -1, OP_EQ, nullptr, nullptr);
    FeatureTreeP b = ZBappendQueryNode(nullptr, nullptr, &o, ZBPROP("A_ELEMENT"), -1, OP_EQ, nullptr, nullptr);
    // Element 7 or 8 under a negation. The output has to move the negation inward: neither of them
    // is "!#7" and "!#8" together, joined by ";".
    FeatureTreeP alt = ZBappendLogicNode(nullptr, nullptr, FTREE_OR, nullptr, nullptr, a, b, nullptr);
    FeatureTreeP top = ZBappendLogicNode(nullptr, nullptr, FTREE_NOT, nullptr, nullptr, alt, nullptr);
    ASSERT_NE(top, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP("A_QUERY"), reinterpret_cast<zkit_majorobj *>(d.ens), nullptr, &pac));
    PropValue tv = pv_null;
    tv.qt.tr = top;
    tv.qt.type = FTREE_QUERYROOT;
    // From here on the tree is part of the atom's query value; the test does not release it
    // itself.
    ASSERT_TRUE(ZBreplaceNamedCompoundField(&pac, d.atom(0), "query", &tv, 1));
    EXPECT_EQ(smarts_of(d.ens), "[!#7;!#8]");
}

TEST(SmartsOutput, RoundTrip) {
    const char *patterns[] = {
        "H", "CH", "2H", "H+", "+H", "!H", "C!H", "C!H0", "+12", "--", "-3", "+", "D", "D2", "Dy",
        "T", "Ti", "R", "r", "R2", "r5", "R{2-}", "@TH1", "se", "as", "C:3", "C~label", "C!NO",
        "!CR", "!C&R", "!C,N", "C&R&X2", "C,N&R", "C;N,R", "C,N;R", "$(C$(N))", "C;$(CO)",
        "c;R", "N;X{2-3}", "O,S;X1", "#7;H1", "*;R", "Cl", "Br;-", "C;!+", "C;!@", "C;!a",
    };
    // "!!C" is written "[C]", whose tree is a plain atom (see QueryTreeTexts).
    for (const char *p : patterns) {
        // The patterns are listed without their brackets, which are added here.
        const std::string text = std::string("[") + p + "]";
        Decoded d(text, kFull);
        ASSERT_NE(d.ens, nullptr) << text << ": " << d.message;
        const std::string once = smarts_of(d.ens);
        Decoded again(once, kFull);
        ASSERT_NE(again.ens, nullptr) << text << " -> " << once << ": " << again.message;
        // The written text has to be a fixed point: it may differ from the pattern, but decoding
        // and writing it once more must change nothing.
        EXPECT_EQ(smarts_of(again.ens), once) << text;
        // A pattern that reduces to a plain atom has no tree to compare; for the others the trees
        // must also be equal, so that no condition is lost in the writing.
        if (d.tree(0)) {
            EXPECT_EQ(show(again.tree(0)), show(d.tree(0))) << text << " -> " << once;
        }
    }
}

TEST(SmartsOutput, RecursiveQueryThatCannotBeWrittenFails) {
    Decoded d("[C;$(CO)]", kFull);
    ASSERT_NE(d.ens, nullptr);
    FeatureTreeP t = d.tree(0);
    ASSERT_NE(t, nullptr);
    FeatureTreeP s = t->children[1];
    ASSERT_EQ(s->type, FTREE_STRUCTURE);
    // An inner structure whose E_SMARTS cannot be computed: a wheel whose
    // hub, written last, closes eleven rings.
    std::string wheel = "C1%10";
    // Twelve rim atoms open the closures %10 to %21. "%" takes two digits, so "%21" followed by
    // "1" reads as closure 21 and then closure 1, which closes the rim. The hub after the dot has
    // no bond of its own in the text and is joined by closing all twelve.
    for (int i = 11; i <= 21; i++) wheel += "C%" + std::to_string(i);
    wheel += "1.C";
    for (int i = 10; i <= 21; i++) wheel += "%" + std::to_string(i);
    zkit_ens *inner = ZBdecodeSmilesString(nullptr, wheel.c_str(), kSmarts, nullptr, nullptr, nullptr);
    ASSERT_NE(inner, nullptr) << wheel;
    {
        // Shows first that the wheel by itself fails with 351, so that the same error at the end
        // can be put down to the inner structure.
        int ok = 1;
        smarts_of(inner, "", &ok);
        ASSERT_EQ(ok, 0);
        ASSERT_EQ(ZBgetLastError(1, nullptr, 0), 351);
    }
    // The old inner ensemble is destroyed before its pointer is overwritten; after that it could
    // no longer be reached. The wheel now hangs in the tree of d, so the test does not destroy it
    // separately.
    ZBdestroyEns(s->ens, nullptr);
    s->ens = inner;
    int ok = 1;
    const std::string text = smarts_of(d.ens, "", &ok);
    EXPECT_EQ(ok, 0) << text;
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 351);
}

TEST(SmartsOutput, UniqueSmartsOfPlainStructuresIsOneString) {
    const char *molecules[] = {"OCC(=O)N", "c1=cc=c2c=cc=cc2=c1", "CC(C)(C)c1=cc=c(O)c=c1", "N[C@@H](C)C(=O)O",
                               "F/C=C/Cl", "[NH4+].[Cl-]"};
    for (const char *m : molecules) {
        std::string want;
        for (unsigned seed = 0; seed < 8; seed++) {
            // Seed 0 builds the molecule as written and gives the reference; seeds 1 to 7 build it
            // shuffled and must give the same string.
            zbsmi::Built b = seed ? zbsmi::build_shuffled(m, seed) : zbsmi::build(m);
            const std::string got = smarts_of(b.ens, "unique 1");
            // Released ahead of the assertion below, which leaves the test when it fails; got is a
            // copy and stays usable.
            forget_smarts(b.ens);
            zbsmi::destroy(b.ens);
            ASSERT_NE(got, "<fail>") << m;
            if (seed == 0)
                want = got;
            else
                EXPECT_EQ(got, want) << m << " seed " << seed;
        }
        // The string reads back as SMARTS.
        Decoded back(want, kSmarts);
        EXPECT_NE(back.ens, nullptr) << want << ": " << back.message;
    }
}

}  // namespace
