// Text labels of atoms, fragment contraction, superatom group tags,
// template hiding and wedge marks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zorbek.h"

using namespace zbmol;

namespace {

constexpr int A_FLAGS = 34, A_XY = 50, B_FLAGS = 59, A_TEXTLABEL = 193, A_SUPERATOMSTRING = 157;
constexpr uint64_t kSymbol = uint64_t{1} << 37, kHidden = uint64_t{1} << 39,
                   kFirstHidden = uint64_t{1} << 40, kGroupFirst = uint64_t{1} << 41;

// Looks up a property code by name, for properties that have no constant here; an unknown name
// gives -1.
int code_of(const char *name) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    return ps ? static_cast<int>(ps->pid) : -1;
}

// A decoded structure whose heavy atoms get the coordinates given in atom
// order (hydrogens are placed on their heavy atom).
struct Drawn {
    zkit_ens *ens = nullptr;
    std::vector<zkit_atom *> atoms;
    PropAccess xy;
    Drawn(const char *smiles, std::vector<std::pair<double, double>> at) {
        start();
        ens = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
        EXPECT_NE(ens, nullptr) << smiles;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) atoms.push_back(reinterpret_cast<zkit_atom *>(o));
        ZBinitPac(&xy, nullptr);
        // Attaches the coordinate property with default values and marks it valid. This also sets
        // xy.slot, which the loop below needs to write the positions.
        ZBattachProp(ZBPROP(A_XY), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &xy);
        ZBpacSetPropStatus(&xy, 1, PROPORIGIN_FILE, -1);
        // Relies on the decoder putting the heavy atoms first, in the order of the SMILES text,
        // with the hydrogens behind them. Atoms from index at.size() on are treated as hydrogens.
        for (size_t i = 0; i < atoms.size(); i++) {
            std::pair<double, double> p{0, 0};
            if (i < at.size()) {
                p = at[i];
            } else if (atoms[i]->nabonds) {
                // A hydrogen has one bond, and h is the atom at its other end. The hydrogen is put
                // at a fixed offset from it: for a heavy atom at (1.5, 0) that is (1.8, 0.9), the
                // same point for all hydrogens of that atom.
                zkit_bond *b = atoms[i]->bonds[0];
                zkit_atom *h = b->atoms[0] == atoms[i] ? b->atoms[1] : b->atoms[0];
                for (size_t k = 0; k < at.size(); k++)
                    if (atoms[k] == h) p = {at[k].first + 0.3, at[k].second + 0.9};
            }
            obj(atoms[i])->pval[xy.slot].fp.fp_x = static_cast<float>(p.first);
            obj(atoms[i])->pval[xy.slot].fp.fp_y = static_cast<float>(p.second);
        }
    }
    ~Drawn() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    zkit_majorobj *major() const { return reinterpret_cast<zkit_majorobj *>(ens); }
    // Has the property computed if needed and returns a pointer to the value inside the object, so
    // callers can also write through it. Null means that the property could not be obtained.
    PropValue *cell(int code, const void *o, int flags = 0) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(code), major(), flags, nullptr, &pac) || pac.slot < 0) return nullptr;
        return &obj(o)->pval[pac.slot];
    }
    // Field 0 of the label is its text. An atom without a label gives an empty string, which is
    // kept apart from "<failed>", a computation that did not work.
    std::string label(int i) {
        PropValue *c = cell(A_TEXTLABEL, atoms[static_cast<size_t>(i)]);
        if (!c) return "<failed>";
        if (!c->c.fdata || !c->c.fields || !c->c.fields[0].S.s) return "";
        return c->c.fields[0].S.s;
    }
    long align(int i) {
        PropValue *c = cell(A_TEXTLABEL, atoms[static_cast<size_t>(i)]);
        // The alignment is the low byte read as a signed number, so a stored 0xFF comes out as -1.
        return c && c->c.fdata && c->c.fields ? static_cast<int8_t>(c->c.fields[1].l) : 0;
    }
    uint64_t aflags(const zkit_atom *a) {
        PropValue *c = cell(A_FLAGS, a, NEED_DEFAULTONFAIL | 2);
        return c ? c->u : 0;
    }
    // Finds the hydrogens among the bonded neighbours by their element, not by position in the
    // atom list.
    std::vector<zkit_atom *> hydrogens_of(int i) {
        std::vector<zkit_atom *> h;
        zkit_atom *a = atoms[static_cast<size_t>(i)];
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_bond *b = a->bonds[k];
            zkit_atom *n = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
            PropValue *z = cell(A_ELEMENT, n);
            if (z && z->l == 1) h.push_back(n);
        }
        return h;
    }
};

}  // namespace

TEST(TextLabels, HydrogensWithTheHeteroAtom) {
    // atom is the index of the hetero atom in the SMILES text. An align of -1 goes with a text
    // that starts with the atom itself, 1 with a text that ends with it, and 0 with neither side
    // preferred.
    struct Case {
        const char *smiles;
        std::vector<std::pair<double, double>> at;
        int atom;
        const char *label;
        long align;
    } cases[] = {
        {"CO", {{0, 0}, {1.5, 0}}, 1, "OH", -1},            // carbon on the left
        {"CO", {{1.5, 0}, {0, 0}}, 1, "HO", 1},             // carbon on the right
        {"CN", {{0, 0}, {1.5, 0.2}}, 1, "NH2", -1},
        {"CN", {{1.5, 0}, {0, 0.2}}, 1, "H2N", 1},
        {"CS", {{0, 0}, {1.3, 0.75}}, 1, "SH", -1},
        // A ring NH keeps ALIGN: two ring neighbours, none horizontal.
        {"C1CCNC1", {{0, 0}, {1.4, 0}, {1.85, 1.3}, {0.7, 2.1}, {-0.45, 1.3}}, 3, "NH", 0},
    };
    for (const Case &c : cases) {
        Drawn d(c.smiles, c.at);
        SCOPED_TRACE(c.label);
        EXPECT_EQ(d.label(c.atom), c.label);
        EXPECT_EQ(d.align(c.atom), c.align);
        for (zkit_atom *h : d.hydrogens_of(c.atom)) EXPECT_TRUE(d.aflags(h) & kHidden);
        // Hydrogens of carbon stay visible, carbon has no label.
        EXPECT_EQ(d.label(0), "");
        for (zkit_atom *h : d.hydrogens_of(0)) EXPECT_FALSE(d.aflags(h) & kHidden);
    }
}

TEST(TextLabels, NoContractionAtLevelZero) {
    Drawn d("CC(=O)O", {{0, 0}, {1.5, 0}, {2.25, 1.3}, {2.25, -1.3}});
    // Without contraction the acid carbon has no label, the hydroxyl oxygen keeps its own "OH" and
    // the double-bonded oxygen stays visible.
    EXPECT_EQ(d.label(1), "");
    EXPECT_EQ(d.label(3), "OH");
    EXPECT_FALSE(d.aflags(d.atoms[2]) & kHidden);
}

TEST(TextLabels, CarboxylContracted) {
    start();
    // Raises the contraction level for every structure drawn while this object is in scope, up to
    // the end of the test.
    Params level("A_TEXTLABEL", "level 2");
    for (int mirrored : {0, 1}) {
        // Mirroring x puts the methyl carbon to the right of the group. The label must then end
        // with the carbon that carries the bond, so "COOH" turns into "HOOC" and the alignment
        // changes sign.
        const double s = mirrored ? -1 : 1;
        Drawn d("CC(=O)O", {{0, 0}, {1.5 * s, 0}, {2.25 * s, 1.3}, {2.25 * s, -1.3}});
        SCOPED_TRACE(mirrored);
        EXPECT_EQ(d.label(1), mirrored ? "HOOC" : "COOH");
        EXPECT_EQ(d.align(1), mirrored ? 1 : -1);
        EXPECT_TRUE(d.aflags(d.atoms[1]) & kSymbol);
        EXPECT_FALSE(d.aflags(d.atoms[1]) & kHidden);
        // The oxygens and the acid hydrogen are hidden, the anchor (the
        // methyl carbon) and its hydrogens are not.
        EXPECT_TRUE(d.aflags(d.atoms[2]) & kHidden);
        EXPECT_TRUE(d.aflags(d.atoms[3]) & kHidden);
        // The group label sits on the carbon, so the oxygen must not show its "OH" beside it.
        EXPECT_EQ(d.label(3), "");
        for (zkit_atom *h : d.hydrogens_of(3)) EXPECT_TRUE(d.aflags(h) & kHidden);
        EXPECT_FALSE(d.aflags(d.atoms[0]) & kHidden);
        for (zkit_atom *h : d.hydrogens_of(0)) EXPECT_FALSE(d.aflags(h) & kHidden);
        EXPECT_EQ(d.label(0), "");
    }
    // A reversed text longer than 32 characters shows "?".
    const char *saved = supertab[177].textlabel;
    // Nine times "COOH" makes 36 characters. The table is global, so the old pointer is put back
    // at the end; the checks in between are EXPECTs, which do not leave the test before that.
    supertab[177].textlabel = "COOHCOOHCOOHCOOHCOOHCOOHCOOHCOOHCOOH";
    {
        // The group points to the left here, so its text would have to be reversed. The next block
        // draws it to the right, where the same long text is used unchanged.
        Drawn d("CC(=O)O", {{0, 0}, {-1.5, 0}, {-2.25, 1.3}, {-2.25, -1.3}});
        EXPECT_EQ(d.label(1), "?");
    }
    {
        Drawn d("CC(=O)O", {{0, 0}, {1.5, 0}, {2.25, 1.3}, {2.25, -1.3}});
        EXPECT_EQ(d.label(1), supertab[177].textlabel);
    }
    supertab[177].textlabel = saved;
}

TEST(TextLabels, NeedsCoordinates) {
    start();
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CO", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    // The label depends on where the neighbours lie. Without coordinates the request has to fail
    // with 0.
    EXPECT_EQ(ZBneed(ZBPROP(A_TEXTLABEL), reinterpret_cast<zkit_majorobj *>(e), NEED_QUIET, nullptr,
                     nullptr),
              0);
    ZBdestroyEns(e, nullptr);
}

TEST(DisplayMarks, GroupTagOfASuperatomGroup) {
    Mol m;
    const int c = m.atom(6), s = m.atom(0, 0, 16);
    PropAccess str = m.stored(A_SUPERATOMSTRING);
    // The superatom's text must be stored before the expansion, which turns it into real atoms and
    // a group named after it.
    ASSERT_EQ(ZBreplaceStringPacValue(&str, obj(m[s]), "Ph", nullptr), 1);
    m.bond(c, s);
    ASSERT_EQ(ZBexpandSuperatoms(m.ens, 0, 1, 0, nullptr), 1);
    zkit_control *groups = ZBfindChemobjList(7, m.major(), 0, nullptr);
    ASSERT_NE(groups, nullptr);
    auto *g = reinterpret_cast<zkit_chemobj_container *>(groups->first);
    ASSERT_NE(g, nullptr);
    PropAccess gtype, gname;
    ZBinitPacs(nullptr, &gtype, &gname, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP(code_of("G_TYPE")), m.major(), nullptr, &gtype));
    ASSERT_TRUE(ZBneedValid(ZBPROP(code_of("G_NAME")), m.major(), nullptr, &gname));
    // Cleared before each call so that the bits checked afterwards come from that call alone.
    PropValue flags = pv_null;
    zkit_chemobj_container *found = nullptr;
    auto *first = reinterpret_cast<zkit_atom *>(g->objs[0]);
    // Only the first atom of the group returns the tag and gets the kGroupFirst bit. The other
    // member tried below returns null with kHidden, though the group is still reported through
    // found.
    const char *tag = ZBgetGroupTag(first, &gtype, &gname, &flags, &found);
    ASSERT_NE(tag, nullptr);
    EXPECT_STREQ(tag, "Ph");
    EXPECT_EQ(found, g);
    EXPECT_EQ(flags.u, kGroupFirst);
    flags = pv_null;
    EXPECT_EQ(ZBgetGroupTag(reinterpret_cast<zkit_atom *>(g->objs[1]), &gtype, &gname, &flags, &found),
              nullptr);
    EXPECT_EQ(flags.u, kHidden);
    EXPECT_EQ(found, g);
    // An atom outside every group.
    flags = pv_null;
    EXPECT_EQ(ZBgetGroupTag(m[c], &gtype, &gname, &flags, &found), nullptr);
    EXPECT_EQ(flags.u, 0u);
    // found still held the group from the call before, so the null shows that it is reset for an
    // atom outside every group.
    EXPECT_EQ(found, nullptr);
}

TEST(DisplayMarks, HidingATemplate) {
    Drawn d("CCO", {{0, 0}, {1.5, 0}, {2.25, 1.3}});
    // The marks beside the default "node" and "symbol" display flags.
    auto marks = [&](const zkit_atom *a) { return d.aflags(a) & ~(kSymbol | uint64_t{1} << 36); };
    // The template fits the second carbon and the oxygen of the drawn "CCO"; the methyl carbon is
    // not bonded to the oxygen and stays out of the match.
    zkit_ens *tmpl = ZBdecodeSmilesString(nullptr, "CO", 0x2, nullptr, nullptr, nullptr);
    ASSERT_NE(tmpl, nullptr);
    // An earlier mark on the methyl carbon goes with clear.
    PropValue *m0 = d.cell(A_FLAGS, d.atoms[0], NEED_DEFAULTONFAIL | 2);
    ASSERT_NE(m0, nullptr);
    // Two bits are planted: clear must remove the hidden mark, while bit 5 has nothing to do with
    // hiding and must survive.
    m0->u |= kHidden | (uint64_t{1} << 5);
    ASSERT_EQ(ZBhideTemplate(d.ens, tmpl, 0, 1, nullptr), 1);
    EXPECT_EQ(marks(d.atoms[0]), uint64_t{1} << 5);
    // The first matched atom gets kFirstHidden in addition to kHidden, the second only kHidden.
    // Hydrogens on matched atoms are hidden with them.
    EXPECT_EQ(marks(d.atoms[1]), kHidden | kFirstHidden);
    EXPECT_EQ(marks(d.atoms[2]), kHidden);
    for (int i : {1, 2})
        for (zkit_atom *h : d.hydrogens_of(i)) EXPECT_EQ(marks(h), kHidden);
    for (zkit_atom *h : d.hydrogens_of(0)) EXPECT_EQ(marks(h), 0u);
    // Without clear the marks stay; an empty template matches nothing.
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_EQ(ZBhideTemplate(d.ens, empty, 0, 0, nullptr), 1);
    EXPECT_EQ(marks(d.atoms[2]), kHidden);
    ZBdestroyEns(empty, nullptr);
    ZBdestroyEns(tmpl, nullptr);
}

TEST(DisplayMarks, WedgePositions) {
    // Either tip bit makes a bond a wedge, and kWedgeLoc is the remembered mark. kBold and kHigh
    // are bystanders that must come through unchanged; kHigh lies above bit 31, so a mask cut to
    // 32 bits would lose it.
    constexpr uint64_t kBold = 0x1, kHighTip = 0x20, kLowTip = 0x40, kWedgeLoc = 0x80000,
                       kHigh = uint64_t{1} << 33;
    // Two molecules: C-C-O and C-N.
    Mol m;
    const int a = m.atom(6), b = m.atom(6), o = m.atom(8), c = m.atom(6), n = m.atom(7);
    zkit_bond *b1 = m.bond(a, b), *b2 = m.bond(b, o), *b3 = m.bond(c, n);
    // The call does not create the bond flags itself: it returns 0 until they are stored, which
    // the next line does.
    EXPECT_EQ(ZBrememberWedgePositions(m.ens, nullptr), 0) << "B_FLAGS not valid";
    PropAccess bf = m.stored(B_FLAGS);
    auto set = [&](zkit_bond *x, uint64_t v) { obj(x)->pval[bf.slot].u = v; };
    auto get = [&](zkit_bond *x) { return obj(x)->pval[bf.slot].u; };
    // Start state for each round: b1 and b3 are wedged without a mark, b2 has a mark left over but
    // is no wedge. A full update must therefore add, remove and add the mark.
    auto reset = [&] {
        set(b1, kHighTip | kBold | kHigh);
        set(b2, kWedgeLoc | kBold);
        set(b3, kLowTip);
    };
    reset();
    // For an atom only its own bonds are updated, so b2 loses its mark and the wedges elsewhere
    // stay unmarked.
    ASSERT_EQ(ZBrememberWedgePositions(m[o], nullptr), 1);  // the oxygen's one bond
    EXPECT_EQ(get(b1), kHighTip | kBold | kHigh);
    EXPECT_EQ(get(b2), kBold);
    EXPECT_EQ(get(b3), kLowTip);
    reset();
    ASSERT_NE(ZBconstructMolecules(m.ens, nullptr), nullptr);
    // The molecule is found through the number of one of its atoms, so the test does not depend on
    // the order of the molecule list.
    const long number = m.get(A_MOL_NUMBER, m[c]);
    ASSERT_EQ(m.mols().size(), 2u);
    zkit_chemobj *second = nullptr;
    for (zkit_chemobj *mol : m.mols())
        if (m.get(M_MOL_NUMBER, mol) == number) second = mol;
    ASSERT_NE(second, nullptr);
    // Only the C-N bond belongs to this molecule; b2 keeps its old mark because it lies in the
    // other one.
    ASSERT_EQ(ZBrememberWedgePositions(second, nullptr), 1);
    EXPECT_EQ(get(b1), kHighTip | kBold | kHigh);
    EXPECT_EQ(get(b2), kWedgeLoc | kBold);
    EXPECT_EQ(get(b3), kLowTip | kWedgeLoc);
    reset();
    ASSERT_EQ(ZBrememberWedgePositions(m.ens, nullptr), 1);
    EXPECT_EQ(get(b1), kHighTip | kBold | kHigh | kWedgeLoc);
    EXPECT_EQ(get(b2), kBold);
    EXPECT_EQ(get(b3), kLowTip | kWedgeLoc);
    // A bond given by itself only gains the mark when it is wedged.
    reset();
    ASSERT_EQ(ZBrememberWedgePositions(b1, nullptr), 1);
    // Here b2 keeps its mark, unlike in the calls for an atom or the whole ensemble, which take it
    // away from a bond that is not a wedge.
    ASSERT_EQ(ZBrememberWedgePositions(b2, nullptr), 1);
    EXPECT_EQ(get(b1), kHighTip | kBold | kHigh | kWedgeLoc);
    EXPECT_EQ(get(b2), kWedgeLoc | kBold);
    EXPECT_EQ(get(b3), kLowTip);
}

TEST(DisplayMarks, DictionaryOrderChecked) {
    start();
    // The check writes its complaints to stderr, so they are captured and searched below. The
    // capture has to be ended before the results are compared.
    testing::internal::CaptureStderr();
    const int rows = ZBcheckFragmentOrder();
    const std::string out = testing::internal::GetCapturedStderr();
    // The return value is the number of dictionary rows, so adding or removing a row means
    // changing this figure.
    EXPECT_EQ(rows, 271);
    EXPECT_EQ(out.find("fail self-match"), std::string::npos) << out;
    EXPECT_EQ(out.find(") error"), std::string::npos) << out;
}
