// Atom editing: inverting stereocentres (descriptors and wedges), replacing
// atoms by template atoms, atoms from symbol texts, and declaring and
// counting defined stereo elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

// Exercises the library's atom-editing calls on small molecules decoded from SMILES. A test stores
// the properties it wants to watch, makes the edit, then reads values back through helpers that
// look up the property's slot anew and index the object's pval cells with it. Ensembles are
// destroyed by hand at the end of a test. A template from another ensemble given to ZBreplaceAtom
// is used up by the call even when the merge fails, while the molecule given to
// ZBchangeEncodedAtom is copied and stays with the caller. The library is started by this
// initializer, ahead of the test bodies.
const bool library_started = zbtest::start_library();

using zbtest::M;
using zbtest::O;

// Bits of B_FLAGS. A wedge is hashed when kDotted and kDashed are both set, and inversion toggles
// the two together. kHigh and kLow tell which end is narrow by comparing atom labels. kBold serves
// as an unrelated bit that must survive.
constexpr uint64_t kDotted = 0x2, kDashed = 0x4, kHigh = 0x20, kLow = 0x40, kBold = 0x1;

// Unless hydrogens is set, no hydrogen atoms are created, so atom positions and counts follow the
// heavy atoms of the SMILES text. The caller owns the result. The check is an EXPECT because
// ASSERT macros only work in functions returning void.
zkit_ens *decode(const char *smiles, bool hydrogens = false) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles, hydrogens ? 0 : ZB_SMILES_NOHYDROGENS,
                                         nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr) << smiles;
    return ens;
}

// The slot in the returned PropAccess is the index into pval for objects of this ensemble.
PropAccess need(zkit_ens *ens, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP(name), M(ens), 0, nullptr, &pac), 1) << name;
    return pac;
}
// Reads the integer member of the cell, so it suits integer properties only. A failed lookup
// yields -9999, which matches none of the values expected here.
int get(zkit_ens *ens, void *o, const char *name) {
    PropAccess pac = need(ens, name);
    return pac.slot >= 0 ? O(o)->pval[pac.slot].l : -9999;
}
// Asks through ZBneedValid, not ZBneed: the tests rely on a purged property being reported as gone
// and not being brought back by the question.
bool valid(zkit_ens *ens, const char *name) {
    return ZBneedValid(ZBPROP(name), M(ens), nullptr, nullptr) != 0;
}
// A property stored valid on ens, every object at its default.
PropAccess stored(zkit_ens *ens, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBattachProp(ZBPROP(name), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac))
        << name;
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    return pac;
}
// All bits set stands for "B_FLAGS is not valid", which keeps that case apart from 0, a bond
// without flags.
uint64_t flags_of(zkit_ens *ens, zkit_bond *b) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP("B_FLAGS"), M(ens), nullptr, &pac)) return ~0ull;
    return O(b)->pval[pac.slot].u;
}
// Overwrites the whole cell directly. B_FLAGS must already be valid, so stored(ens, "B_FLAGS") has
// to run first.
void set_flags(zkit_ens *ens, zkit_bond *b, uint64_t f) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("B_FLAGS"), M(ens), nullptr, &pac), 1);
    O(b)->pval[pac.slot].u = f;
}
// A snapshot in list order. Edits that swap atoms make it stale, so tests call it again afterwards
// or keep just the pointers that survive.
std::vector<zkit_atom *> atoms(zkit_ens *ens) {
    std::vector<zkit_atom *> v;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) v.push_back(reinterpret_cast<zkit_atom *>(o));
    return v;
}
// The atom passed must be an end of the bond; for a stranger this returns atoms[0] without
// complaint.
zkit_atom *other_end(zkit_bond *b, zkit_atom *a) { return b->atoms[0] == a ? b->atoms[1] : b->atoms[0]; }
// Empty cells in the bond array are skipped. Returns null when the two atoms are not bonded.
zkit_bond *bond_between(zkit_atom *a, zkit_atom *b) {
    for (uint32_t i = 0; i < a->nabonds; i++)
        if (a->bonds[i] && other_end(a->bonds[i], a) == b) return a->bonds[i];
    return nullptr;
}
// The wedge flag that puts a wedge's narrow end at tip.
uint64_t wedge_at(zkit_ens *ens, zkit_atom *tip, zkit_atom *far) {
    // With tip labelled 2 and far labelled 3 the tip is the lower end, giving kLow; with the roles
    // swapped it gives kHigh.
    return get(ens, tip, "A_LABEL") > get(ens, far, "A_LABEL") ? kHigh : kLow;
}
// Counts hydrogens present as atoms, so an ensemble decoded without them gives 0.
int hydrogens_on(zkit_ens *ens, zkit_atom *a) {
    int n = 0;
    for (uint32_t i = 0; i < a->nabonds; i++)
        if (a->bonds[i] && get(ens, other_end(a->bonds[i], a), "A_ELEMENT") == 1) n++;
    return n;
}

TEST(InvertAtom, DescriptorsAndWedgesTwiceRestores) {
    zkit_ens *ens = decode("C[C@](N)(O)F");
    std::vector<zkit_atom *> a = atoms(ens);
    zkit_atom *centre = a[1];
    // The square is 1 for both +1 and -1, so the test demands a defined centre without fixing
    // which descriptor it has.
    ASSERT_EQ(get(ens, centre, "A_LABEL_STEREO") * get(ens, centre, "A_LABEL_STEREO"), 1);
    const int before = get(ens, centre, "A_LABEL_STEREO");
    // A stored, locked CIP descriptor follows the inversion.
    PropAccess cip = stored(ens, "A_CIP_STEREO");
    O(centre)->pval[cip.slot].l = 1;
    ZBsetPacLock(&cip, 1);
    stored(ens, "B_FLAGS");
    zkit_bond *plain = bond_between(centre, a[2]), *hashed = bond_between(centre, a[3]);
    zkit_bond *away = bond_between(centre, a[4]);
    const uint64_t high = 1ull << 40;
    // kBold and bit 40 are passengers. Bit 40 lies above the low 32 bits, so handling the flags in
    // a 32-bit integer would lose it. If the centre has the lower label, the low bits go from 0x41
    // to 0x47 on inversion.
    set_flags(ens, plain, wedge_at(ens, centre, a[2]) | kBold | high);
    set_flags(ens, hashed, wedge_at(ens, centre, a[3]) | kDotted | kDashed);
    // A wedge whose narrow end lies at the other atom stays as it is.
    set_flags(ens, away, wedge_at(ens, a[4], centre));
    const uint64_t f_plain = flags_of(ens, plain), f_hashed = flags_of(ens, hashed),
                   f_away = flags_of(ens, away);
    // Computed beforehand so that the check for purged properties has a valid value to see
    // disappear.
    need(ens, "A_STEREOINFO");

    ASSERT_EQ(ZBinvertAtom(centre, nullptr), 1);
    EXPECT_EQ(get(ens, centre, "A_LABEL_STEREO"), -before);
    EXPECT_EQ(O(centre)->pval[cip.slot].l, -1);
    EXPECT_EQ(flags_of(ens, plain), f_plain | kDotted | kDashed);
    EXPECT_EQ(flags_of(ens, hashed), f_hashed & ~(kDotted | kDashed));
    EXPECT_EQ(flags_of(ens, away), f_away);
    for (const char *purged : {"A_STEREOINFO", "B_STEREOINFO", "A_STEREOGENIC", "B_STEREOGENIC"})
        EXPECT_FALSE(valid(ens, purged)) << purged;

    ASSERT_EQ(ZBinvertAtom(centre, nullptr), 1);
    EXPECT_EQ(get(ens, centre, "A_LABEL_STEREO"), before);
    EXPECT_EQ(O(centre)->pval[cip.slot].l, 1);
    EXPECT_EQ(flags_of(ens, plain), f_plain);
    EXPECT_EQ(flags_of(ens, hashed), f_hashed);
    ZBdestroyEns(ens, nullptr);
}

// The methyl carbon has no descriptor, so even a wedge with its narrow end there must stay put,
// and stereo data computed earlier remains valid. A null atom also answers 0.
TEST(InvertAtom, NoStereoNothingChanges) {
    zkit_ens *ens = decode("C[C@](N)(O)F");
    zkit_atom *methyl = atoms(ens)[0];
    EXPECT_EQ(get(ens, methyl, "A_LABEL_STEREO"), 0);
    stored(ens, "B_FLAGS");
    zkit_bond *b = methyl->bonds[0];
    set_flags(ens, b, wedge_at(ens, methyl, other_end(b, methyl)));
    const uint64_t f = flags_of(ens, b);
    need(ens, "A_STEREOINFO");
    EXPECT_EQ(ZBinvertAtom(methyl, nullptr), 0);
    EXPECT_EQ(flags_of(ens, b), f);
    EXPECT_TRUE(valid(ens, "A_STEREOINFO"));
    EXPECT_EQ(ZBinvertAtom(nullptr, nullptr), 0);
    ZBdestroyEns(ens, nullptr);
}

TEST(InvertAtom, AlleneCentreFlipsTheWedgesAtBothEnds) {
    zkit_ens *ens = decode("ClC(F)=[C@]=C(Br)I");
    std::vector<zkit_atom *> a = atoms(ens);
    zkit_atom *centre = a[3];
    ASSERT_EQ(get(ens, centre, "A_ALLENE"), 2);
    ASSERT_NE(get(ens, centre, "A_LABEL_STEREO"), 0);
    stored(ens, "B_FLAGS");
    // The wedges sit at a[1] and a[4], the outer carbons of the allene, and not at the inverted
    // atom a[3]. One starts plain and the other hashed, so both directions of the toggle are
    // covered.
    zkit_bond *w1 = bond_between(a[1], a[0]), *w2 = bond_between(a[4], a[5]);
    set_flags(ens, w1, wedge_at(ens, a[1], a[0]));
    set_flags(ens, w2, wedge_at(ens, a[4], a[5]) | kDotted | kDashed);
    const uint64_t f1 = flags_of(ens, w1), f2 = flags_of(ens, w2);
    ASSERT_EQ(ZBinvertAtom(centre, nullptr), 1);
    EXPECT_EQ(flags_of(ens, w1), f1 | kDotted | kDashed);
    EXPECT_EQ(flags_of(ens, w2), f2 & ~(kDotted | kDashed));
    ASSERT_EQ(ZBinvertAtom(centre, nullptr), 1);
    EXPECT_EQ(flags_of(ens, w1), f1);
    EXPECT_EQ(flags_of(ens, w2), f2);
    ZBdestroyEns(ens, nullptr);
}

TEST(AddEncodedAtom, SymbolTexts) {
    struct Case {
        const char *text;
        // An element of -1, an isotope of 0 or a null symbol means that column is not checked for
        // the case.
        int type, element, isotope;
        const char *symbol;
    } cases[] = {
        {"Cl", 1, 17, 0, "Cl"},   {"17", 1, 17, 0, "Cl"}, {"13C", 1, 6, 13, "C"},
        {"'OMe'", 16, -1, 0, "R"}, {"[C,N]", 2, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        // A fresh one-atom ensemble for each text, which is why the count after adding is 2.
        zkit_ens *ens = decode("C");
        zkit_atom *a = ZBaddEncodedAtom(ens, c.text, nullptr);
        ASSERT_NE(a, nullptr) << c.text;
        EXPECT_EQ(ens->a.n, 2u);
        EXPECT_EQ(get(ens, a, "A_TYPE"), c.type) << c.text;
        if (c.element >= 0) {
            EXPECT_EQ(get(ens, a, "A_ELEMENT"), c.element) << c.text;
        }
        if (c.isotope) {
            EXPECT_EQ(get(ens, a, "A_ISOTOPE"), c.isotope) << c.text;
        }
        if (c.symbol) {
            PropAccess sym = need(ens, "A_SYMBOL");
            // strnlen stops after 8 characters, so the symbol need not end in a zero byte within
            // its cell.
            EXPECT_EQ(std::string(O(a)->pval[sym.slot].ss.s, strnlen(O(a)->pval[sym.slot].ss.s, 8)),
                      c.symbol)
                << c.text;
        }
        if (c.type == 16) {
            PropAccess sup;
            ZBinitPac(&sup, nullptr);
            ASSERT_EQ(ZBneedValid(ZBPROP("A_SUPERATOMSTRING"), M(ens), nullptr, &sup), 1);
            ASSERT_NE(O(a)->pval[sup.slot].S.s, nullptr);
            EXPECT_NE(std::strstr(O(a)->pval[sup.slot].S.s, "OMe"), nullptr);
        }
        if (c.type == 2) {
            PropAccess q;
            ZBinitPac(&q, nullptr);
            ASSERT_EQ(ZBneedValid(ZBPROP("A_QUERY"), M(ens), nullptr, &q), 1);
            // The field is located by name in the property's definition, and a negative index must
            // be caught before it is used on the fields array.
            const int64_t field = ZBgetNamedCompoundFieldIndex(q.ps, "type");
            ASSERT_GE(field, 0);
            EXPECT_EQ(O(a)->pval[q.slot].c.fields[field].l, 2);
        }
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(AddEncodedAtom, UnknownSymbolLeavesTheEnsemble) {
    zkit_ens *ens = decode("CC");
    // Drops an error recorded earlier, so the 458 read below belongs to this call.
    zbtest_last_error();
    EXPECT_EQ(ZBaddEncodedAtom(ens, "Xx", nullptr), nullptr);
    char text[256];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 458);
    EXPECT_STREQ(text, "Failed to decode atom symbol `Xx'");
    EXPECT_EQ(ens->a.n, 2u);
    ZBdestroyEns(ens, nullptr);
}

// Propane with 2D positions and drawing flags on its bonds.
zkit_ens *propane(bool hydrogens) {
    zkit_ens *ens = decode("CCC", hydrogens);
    PropAccess xy = stored(ens, "A_XY");
    float x = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, x += 1.5f) {
        // Atom k lands at (1.5k, -1.5k), so the middle carbon of the hydrogen-free chain is at
        // (1.5, -1.5) and no two atoms share a position.
        o->pval[xy.slot].fp.fp_x = x;
        o->pval[xy.slot].fp.fp_y = -x;
    }
    PropAccess bf = stored(ens, "B_FLAGS");
    uint64_t f = 0x100;
    // Every bond gets a bit of its own, 0x100, 0x200 and so on, so flags copied to the wrong bond
    // show up. Bit 45 checks that the upper half of the 64-bit value is carried over too.
    for (zkit_chemobj *o = ens->b.first; o; o = o->next, f <<= 1) o->pval[bf.slot].u = f | (1ull << 45);
    return ens;
}

TEST(ReplaceAtom, OneAtomTemplateTakesThePlace) {
    zkit_ens *ens = propane(false);
    std::vector<zkit_atom *> a = atoms(ens);
    zkit_atom *mid = a[1];
    const int label = get(ens, mid, "A_LABEL");
    const uint64_t f1 = flags_of(ens, bond_between(a[0], mid)), f2 = flags_of(ens, bond_between(mid, a[2]));
    PropAccess xy = need(ens, "A_XY");
    const FloatPair pos = O(mid)->pval[xy.slot].fp;
    stored(ens, "A_XYZ");
    // Taken before the template is decoded, so an equal count after the call means the template
    // ensemble was destroyed.
    const int nens = globcontrol.nens;
    zkit_ens *tpl = decode("N");
    zkit_atom *n = atoms(tpl)[0];
    // The atom is passed by address, and from here on n is read as an atom of ens. It must have
    // inherited the old atom's label, bonds, bond flags and 2D position.
    ASSERT_EQ(ZBreplaceAtom(mid, &n, 0, 0, nullptr), 1);
    EXPECT_EQ(globcontrol.nens, nens);  // the template went
    ASSERT_EQ(ens->a.n, 3u);
    EXPECT_EQ(get(ens, n, "A_ELEMENT"), 7);
    EXPECT_EQ(get(ens, n, "A_LABEL"), label);
    ASSERT_NE(bond_between(a[0], n), nullptr);
    ASSERT_NE(bond_between(n, a[2]), nullptr);
    EXPECT_EQ(get(ens, bond_between(a[0], n), "B_ORDER"), 1);
    EXPECT_EQ(flags_of(ens, bond_between(a[0], n)), f1);
    EXPECT_EQ(flags_of(ens, bond_between(n, a[2])), f2);
    // The slot is looked up again after the merge instead of relying on the one found before it.
    xy = need(ens, "A_XY");
    EXPECT_FLOAT_EQ(O(n)->pval[xy.slot].fp.fp_x, pos.fp_x);
    EXPECT_FLOAT_EQ(O(n)->pval[xy.slot].fp.fp_y, pos.fp_y);
    // A_XYZ was not locked before and is not locked after.
    PropAccess xyz;
    ZBinitPac(&xyz, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("A_XYZ"), M(ens), nullptr, &xyz), 1);
    EXPECT_EQ(xyz.ctl->propdesc[xyz.slot].status.locked, 0u);
    ZBdestroyEns(ens, nullptr);
}

TEST(ReplaceAtom, HydrogensMakeRoomAndLocksStay) {
    zkit_ens *ens = propane(true);
    zkit_atom *mid = nullptr;
    // Picks the CH2 carbon: it carries two hydrogens, the end carbons three.
    for (zkit_atom *x : atoms(ens))
        if (get(ens, x, "A_ELEMENT") == 6 && hydrogens_on(ens, x) == 2) mid = x;
    ASSERT_NE(mid, nullptr);
    // A_XYZ stays locked when it was.
    PropAccess xyz = stored(ens, "A_XYZ");
    ZBsetPacLock(&xyz, 1);
    zkit_ens *tpl = decode("N", true);  // NH3
    zkit_atom *n = atoms(tpl)[0];
    // The fourth argument is 1 here, unlike in the tests without hydrogens. NH3 brings three
    // hydrogens and takes over two carbon bonds, so two of them give way and 3 - 2 = 1 is left.
    ASSERT_EQ(ZBreplaceAtom(mid, &n, 0, 1, nullptr), 1);
    EXPECT_EQ(get(ens, n, "A_ELEMENT"), 7);
    EXPECT_EQ(hydrogens_on(ens, n), 1);  // dimethylamine
    int carbons = 0;
    for (uint32_t i = 0; i < n->nabonds; i++)
        carbons += get(ens, other_end(n->bonds[i], n), "A_ELEMENT") == 6;
    EXPECT_EQ(carbons, 2);
    ZBinitPac(&xyz, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("A_XYZ"), M(ens), nullptr, &xyz), 1);
    EXPECT_EQ(xyz.ctl->propdesc[xyz.slot].status.locked, 1u);
    ZBdestroyEns(ens, nullptr);
}

TEST(ReplaceAtom, ManyNeighboursAllKept) {
    // A metal centre with 60 complex bonds keeps every one of them.
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    zkit_atom *c = ZBaddEncodedAtom(ens, "Fe", nullptr);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 60; i++) {
        zkit_atom *x = ZBaddEncodedAtom(ens, "O", nullptr);
        // Both atoms go in by address, which keeps c current should its record move as the bonds
        // pile up.
        ASSERT_NE(ZBaddBond(&c, &x, 1024, 1, 0, nullptr, nullptr, nullptr), nullptr);
    }
    zkit_ens *tpl = decode("[Co]");
    zkit_atom *co = atoms(tpl)[0];
    ASSERT_EQ(ZBreplaceAtom(c, &co, 0, 0, nullptr), 1);
    EXPECT_EQ(co->nabonds, 60u);
    EXPECT_EQ(get(ens, co, "A_ELEMENT"), 27);
    ZBdestroyEns(ens, nullptr);
}

TEST(ReplaceAtom, SameEnsembleRefused) {
    zkit_ens *ens = decode("CC");
    std::vector<zkit_atom *> a = atoms(ens);
    zkit_atom *b = a[1];
    // The replacement atom already belongs to the ensemble being edited. The call answers 0 and,
    // unlike a failed merge, destroys nothing: both atoms are still there.
    EXPECT_EQ(ZBreplaceAtom(a[0], &b, 0, 0, nullptr), 0);
    EXPECT_EQ(ens->a.n, 2u);
    ZBdestroyEns(ens, nullptr);
}

TEST(ReplaceAtom, AFailedMergeStillConsumesTheTemplate) {
    // A property whose merge function is missing makes the merge fail.
    PropDefinitionP d = zbtest_def("A_REPLACETEST_NOFN", P_ATOM, P_INT, "0");
    ZBfree(d->mergefuncname);
    // Allocated with ZBmalloc because the name is released with ZBfree. The 14 characters and the
    // terminator fit in 16 bytes.
    d->mergefuncname = static_cast<char *>(ZBmalloc(16));
    std::strcpy(d->mergefuncname, "ZBmergeNowhere");
    // With the function pointer cleared, only the unresolvable name is left to merge by.
    d->mergefunc = nullptr;
    zkit_ens *ens = decode("CCC"), *tpl = decode("N");
    // The property is stored on both ensembles so that the merge has values to combine.
    stored(ens, "A_REPLACETEST_NOFN");
    stored(tpl, "A_REPLACETEST_NOFN");
    PropAccess xyz = stored(ens, "A_XYZ");
    // Counted with the template already alive, so its destruction shows as one ensemble fewer.
    const int nens = globcontrol.nens;
    zkit_atom *n = atoms(tpl)[0];
    EXPECT_EQ(ZBreplaceAtom(atoms(ens)[1], &n, 0, 0, nullptr), 0);
    EXPECT_EQ(globcontrol.nens, nens - 1);  // the template is gone
    ZBinitPac(&xyz, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("A_XYZ"), M(ens), nullptr, &xyz), 1);
    EXPECT_EQ(xyz.ctl->propdesc[xyz.slot].status.locked, 0u);  // its lock state came back
    ZBdestroyEns(ens, nullptr);
    // Takes the bad name out of the definition again, which is not owned by either ensemble.
    ZBfree(d->mergefuncname);
    d->mergefuncname = nullptr;
}

// Propane with its atoms at (k, 2k, 0) and a template whose first atom sits
// at (9, 9, 9), the others without coordinates.
struct PlacedReplacement {
    // There is no destructor. The test destroys ens itself, and tpl is consumed by ZBreplaceAtom.
    zkit_ens *ens = nullptr, *tpl = nullptr;
    PropAccess xyz;
    explicit PlacedReplacement(const char *templ) {
        ens = decode("CCC");
        xyz = stored(ens, "A_XYZ");
        float k = 0;
        // Gives (0,0,0), (1,2,0) and (2,4,0); the tests replace the middle atom and expect its
        // (1,2,0) back.
        for (zkit_chemobj *o = ens->a.first; o; o = o->next, k += 1) place(&xyz, o, k, 2 * k, 0);
        tpl = decode(templ);
        PropAccess t = stored(tpl, "A_XYZ");
        // Only the first atom is placed; the others keep the default that stored() set.
        place(&t, tpl->a.first, 9, 9, 9);
    }
    // The ASSERT sits in a void helper because gtest's fatal checks cannot be used in a
    // constructor.
    static void place(PropAccess *pac, zkit_chemobj *o, float x, float y, float z) {
        float v[3] = {x, y, z};
        PropValue cell = pv_null;
        cell.fv.size = 3;
        cell.fv.elements = v;
        ASSERT_EQ(ZBreplacePacValue(pac, o, &cell, 1), 1);
    }
};

TEST(ReplaceAtom, ThreeDimensionalPositionKept) {
    PlacedReplacement r("N");
    zkit_ens *ens = r.ens, *tpl = r.tpl;
    PropAccess xyz = r.xyz;
    // Fetched before the call, since tpl no longer exists after it.
    zkit_atom *n = atoms(tpl)[0];
    ASSERT_EQ(ZBreplaceAtom(atoms(ens)[1], &n, 0, 0, nullptr), 1);
    ZBinitPac(&xyz, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("A_XYZ"), M(ens), nullptr, &xyz), 1);
    const FloatVec &p = O(n)->pval[xyz.slot].fv;
    // The size is checked first because the element reads below depend on it.
    ASSERT_EQ(p.size, 3u);
    EXPECT_NEAR(p.elements[0], 1.0, 1e-5);
    EXPECT_NEAR(p.elements[1], 2.0, 1e-5);
    EXPECT_NEAR(p.elements[2], 0.0, 1e-5);
    ZBdestroyEns(ens, nullptr);
}

// Template atoms without coordinates (the unset value) are neither used to
// orient the template nor moved with it: they stay unset.
TEST(ReplaceAtom, UnsetTemplateCoordinatesStayUnset) {
    PlacedReplacement r("NC");
    zkit_ens *ens = r.ens, *tpl = r.tpl;
    PropAccess xyz = r.xyz;
    zkit_atom *n = atoms(tpl)[0], *c = atoms(tpl)[1];
    ASSERT_EQ(ZBreplaceAtom(atoms(ens)[1], &n, 0, 0, nullptr), 1);
    ZBinitPac(&xyz, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("A_XYZ"), M(ens), nullptr, &xyz), 1);
    const FloatVec &p = O(n)->pval[xyz.slot].fv;
    ASSERT_EQ(p.size, 3u);
    EXPECT_NEAR(p.elements[0], 1.0, 1e-5);
    EXPECT_NEAR(p.elements[1], 2.0, 1e-5);
    EXPECT_NEAR(p.elements[2], 0.0, 1e-5);
    const FloatVec &q = O(c)->pval[xyz.slot].fv;
    ASSERT_EQ(q.size, 3u);
    // An exact comparison is right for a value that must not be touched. Moving the template from
    // (9,9,9) to (1,2,0) shifts x by -8, which would turn 123456 into 123448.
    for (int i = 0; i < 3; i++) EXPECT_EQ(q.elements[i], 123456.0f) << i;
    ZBdestroyEns(ens, nullptr);
}

TEST(ChangeEncodedAtom, SymbolAndTemplateWithAnchor) {
    zkit_ens *ens = decode("CCC");
    zkit_atom *mid = atoms(ens)[1];
    ASSERT_EQ(ZBchangeEncodedAtom(mid, "O", nullptr, nullptr, 0, nullptr), 1);
    int oxygens = 0;
    // The atom list is read afresh, since mid has been replaced and its pointer must not be used
    // any more.
    for (zkit_atom *a : atoms(ens)) oxygens += get(ens, a, "A_ELEMENT") == 8;
    EXPECT_EQ(oxygens, 1);
    EXPECT_EQ(ens->a.n, 3u);
    EXPECT_EQ(ZBchangeEncodedAtom(atoms(ens)[0], "Xx", nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 458);

    // A molecule of another ensemble, attached by its second atom (the N):
    // the methyl on the left is now bonded to nitrogen.
    zkit_ens *src = decode("CN.O");
    // Asking for a molecule property makes sure the ensemble's molecule list is there before
    // src->m.first is taken from it.
    ZBneed(ZBPROP("M_NATOMS"), M(src), 0, nullptr, nullptr);
    ASSERT_GE(src->m.n, 1u);
    zkit_atom *end = atoms(ens)[0];
    // With a null symbol text the molecule serves as the template, and "#2" names its second atom
    // as the point of attachment. The first molecule of "CN.O" is C-N, so the separate O is not
    // brought along: 3 - 1 + 2 = 4 atoms.
    ASSERT_EQ(ZBchangeEncodedAtom(end, nullptr, src->m.first, "#2", 0, nullptr), 1);
    EXPECT_EQ(src->a.n, 3u);  // the template is copied, not taken
    EXPECT_EQ(ens->a.n, 4u);  // O, C, N, C minus the old carbon plus C-N
    zkit_atom *nitrogen = nullptr;
    for (zkit_atom *a : atoms(ens))
        if (get(ens, a, "A_ELEMENT") == 7) nitrogen = a;
    ASSERT_NE(nitrogen, nullptr);
    int heavy = 0;
    // Counts every bond without looking at the element. That equals the heavy neighbours because
    // both ensembles were decoded without hydrogens.
    for (uint32_t i = 0; i < nitrogen->nabonds; i++) heavy++;
    EXPECT_EQ(heavy, 2);  // its template carbon and the oxygen of the chain
    ZBdestroyEns(src, nullptr);
    ZBdestroyEns(ens, nullptr);
}

TEST(StereoPure, SetAndCount) {
    zkit_ens *ens = decode("C[C@](N)(O)F");
    ASSERT_EQ(ZBsetAllStereoPure(ens, nullptr), 1);
    zkit_atom *centre = atoms(ens)[1];
    EXPECT_EQ(get(ens, centre, "A_RACEMAT"), 2);
    EXPECT_FALSE(valid(ens, "B_RACEMAT"));  // no stereo bonds
    // Starting at -1 makes an output that was never written fail the checks below.
    int na = -1, nb = -1;
    ASSERT_EQ(ZBcountDefinedStereocenters(ens, nullptr, &na, &nb), 1);
    EXPECT_EQ(na, 1);
    EXPECT_EQ(nb, 0);
    // A racemic centre is not a defined one.
    PropAccess rac = need(ens, "A_RACEMAT");
    // Changing the centre from 2, the value set for pure centres, to 1 lowers the count from 1 to
    // 0 although its stereo descriptor is untouched.
    O(centre)->pval[rac.slot].l = 1;
    ASSERT_EQ(ZBcountDefinedStereocenters(ens, nullptr, &na, &nb), 1);
    EXPECT_EQ(na, 0);
    ZBdestroyEns(ens, nullptr);

    zkit_ens *flat = decode("CCO");
    // Both properties are planted on a molecule without stereo elements. ZBsetAllStereoPure must
    // remove them, not just leave them unset.
    stored(flat, "A_RACEMAT");
    stored(flat, "B_RACEMAT");
    ASSERT_EQ(ZBsetAllStereoPure(flat, nullptr), 1);
    EXPECT_FALSE(valid(flat, "A_RACEMAT"));
    EXPECT_FALSE(valid(flat, "B_RACEMAT"));
    ZBdestroyEns(flat, nullptr);

    // The double bond counts as defined from its SMILES marks alone; no B_RACEMAT value is stored
    // first.
    zkit_ens *alkene = decode("C/C=C/C", true);
    ASSERT_EQ(ZBcountDefinedStereocenters(alkene, nullptr, &na, &nb), 1);
    EXPECT_EQ(na, 0);
    EXPECT_EQ(nb, 1);
    ZBdestroyEns(alkene, nullptr);
}

}  // namespace
