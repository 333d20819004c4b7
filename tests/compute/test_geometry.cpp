// Coordinate-side properties: the standard bond length, 2D and 3D boxes,
// distances, atom and bond annotation texts, multiple groups with their
// boxes and sizes, and the Voronoi cells of a drawing.  Coordinates are set
// by hand; unset atoms keep the magic value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zb_smilesfix.h"

namespace {

using zbsmi::P;
using zbsmi::Smiles;

// Places small molecules at coordinates set by hand, lets the library compute properties from them
// and compares boxes, distances, texts, groups and polygons with values worked out beforehand. The
// drawing tests mostly build a Drawn, which fills A_XY before anything is computed, and read
// results through floats, stdble or polygon, which request the property on demand. A computed
// result stays with its ensemble, so a test that changes an input in place purges the result
// before it reads again. Changes to shared property definitions are undone by the destructors of
// AnnotationDefs and VoronoiParams.
zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }
zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// A property attached by hand with its default in every object, valid.
PropAccess attach(zkit_ens *ens, const char *name) {
    // A failed attach is only recorded by EXPECT_GT and the function still returns pac, so callers
    // index pval with its slot without a further check.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_GT(ZBattachProp(P(name), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac), 0) << name;
    return pac;
}

// 123456 is below 2^24 and therefore exact in a float, so the marker can be recognised by
// comparing for equality.
constexpr float kUnset = 123456.0f;

// A structure with 2D (or 3D) coordinates for its first atoms; the rest keep
// the magic value.
struct Drawn {
    Smiles m;
    PropAccess xy{};
    // With the default flags the atoms are those written in the SMILES, and pts follows their
    // order. With flags 0 hydrogens are added behind the heavy atoms, so "CC" takes two carbon
    // points first and then six hydrogen points.
    explicit Drawn(const char *smiles, std::vector<std::pair<float, float>> pts,
                   unsigned flags = ZB_SMILES_NOHYDROGENS)
        : m(smiles, flags) {
        xy = attach(m.ens, "A_XY");
        auto atoms = m.atoms();
        for (size_t i = 0; i < atoms.size(); i++) {
            // Both coordinates become kUnset when pts is too short: "CCC" with two points leaves
            // the third atom unset. Surplus points are ignored.
            FloatPair &p = atoms[i]->pval[xy.slot].fp;
            p.fp_x = i < pts.size() ? pts[i].first : kUnset;
            p.fp_y = i < pts.size() ? pts[i].second : kUnset;
        }
        // Comes after the loop because the cells were written directly, without any library call
        // that could have noticed the values.
        ZBpacGetMagicBits(&xy);
    }
    // Writes the cell and nothing else. Results already computed from the old position stay in the
    // ensemble until the caller reports the change with ZBtaintedPropPS.
    void move(size_t i, float x, float y) {
        FloatPair &p = m.atoms()[i]->pval[xy.slot].fp;
        p.fp_x = x;
        p.fp_y = y;
    }
    // Returns a copy, so the numbers outlive a later purge of the property. A missing cell gives
    // an empty vector, which differs from every box expected in these tests.
    std::vector<float> floats(const char *prop, void *o) {
        PropValue *c = m.cell(P(prop), o);
        if (!c) return {};
        return std::vector<float>(c->fv.elements, c->fv.elements + c->fv.size);
    }
    double stdble() { return m.getd(P("E_STDBLE"), m.ens); }
};

// The structures go through the sources of E_STDBLE in turn: bonds between heavy atoms, bonds to
// hydrogen divided by 0.62, the default of 1.0 for a lone atom, and half the closest distance when
// there is no bond.
TEST(Geometry, StandardBondLength) {
    // Ethane drawn with explicit hydrogens: the C-C bond alone counts.
    Drawn ethane("CC", {{0, 0}, {1.5f, 0}, {0, 1}, {0, -1}, {-1, 0}, {1.5f, 1}, {1.5f, -1}, {2.5f, 0}}, 0);
    ASSERT_EQ(ethane.m.atoms().size(), 8u);
    EXPECT_NEAR(ethane.stdble(), 1.5, 1e-6);
    // Only bonds to hydrogens: their mean over 0.62.
    Drawn methane("C", {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}, 0);
    // The four C-H bonds have length 1, so the mean is 1 and the result about 1.613.
    EXPECT_NEAR(methane.stdble(), 1.0 / 0.62, 1e-5);
    Drawn one("[C]", {{3, 4}});
    EXPECT_NEAR(one.stdble(), 1.0, 1e-9);  // the default
    Drawn two("[C].[C]", {{0, 0}, {3, 0}});
    // No bond here: the two atoms are 3 apart, and half of that is used.
    EXPECT_NEAR(two.stdble(), 1.5, 1e-6);
    // A bond between two hydrogens is taken as it is; scaling would give 0.74 / 0.62, about 1.19.
    Drawn hh("[H][H]", {{0, 0}, {0.74f, 0}}, 0);
    EXPECT_NEAR(hh.stdble(), 0.74, 1e-6);
    // Atoms without coordinates take no part.
    Drawn partial("CCC", {{0, 0}, {2, 0}});
    EXPECT_NEAR(partial.stdble(), 2.0, 1e-6);
}

// Without bonds the closest pair of atoms decides; an atom whose coordinates
// are not numbers has no distance to any other and must not upset the
// search among the rest.
TEST(Geometry, StandardBondLengthIgnoresCoordinatesThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The closest atoms are 0.1 apart, which gives 0.05. The atom at 0.1 stands behind the one
    // that is not a number, so a search that ended there would see 0.2 as the smallest distance
    // and give 0.1.
    Drawn d("[C].[C].[C].[C].[C]", {{0, 0}, {0.2f, 0}, {10, 0}, {nan, 0}, {0.1f, 0}});
    EXPECT_NEAR(d.stdble(), 0.05, 1e-6);
    // Now y is the bad coordinate; the other two atoms are 3 apart, half of which is 1.5.
    Drawn y("[C].[C].[C]", {{0, 0}, {0, nan}, {0, 3}});
    EXPECT_NEAR(y.stdble(), 1.5, 1e-6);
}

TEST(Geometry, QueryBondsCountOnlyWithoutNormalHeavyBonds) {
    // The first bond is 0.8 long, the second 2.0. If both counted alike their mean would be 1.4,
    // so the expected 2.0 shows that the query bond is left out.
    Drawn d("C*.CC", {{0, 0}, {0.8f, 0}, {5, 5}, {7, 5}});
    PropAccess at;
    ZBinitPac(&at, nullptr);
    ASSERT_TRUE(ZBneed(P("A_TYPE"), major(d.m.ens), 0, nullptr, &at));
    // The second atom made a query atom: its bond is used only when no
    // normal heavy-atom bond is there.
    d.m.atoms()[1]->pval[at.slot].l = 2;
    ZBclearFilters(&d.m.ens->a);
    EXPECT_NEAR(d.stdble(), 2.0, 1e-6);
    Drawn q("C*", {{0, 0}, {0.8f, 0}});
    // The access record still describes the first ensemble and is reset before it is used for q,
    // whose slot for A_TYPE need not be the same.
    ZBinitPac(&at, nullptr);
    ASSERT_TRUE(ZBneed(P("A_TYPE"), major(q.m.ens), 0, nullptr, &at));
    q.m.atoms()[1]->pval[at.slot].l = 2;
    ZBclearFilters(&q.m.ens->a);
    // The query bond is the only one and is used at its full length, without scaling.
    EXPECT_NEAR(q.stdble(), 0.8, 1e-6);
}

// The four numbers of a 2D box are xmin, xmax, ymin and ymax, in this order.
TEST(Geometry, ExtentsSkipHiddenAtomsAndFollowMolecules) {
    Drawn d("CC.O", {{0, 0}, {2, 1}, {10, -3}});
    PropAccess fl = attach(d.m.ens, "A_FLAGS");
    d.m.atoms()[2]->pval[fl.slot].u = 1ull << 39;  // hidden
    EXPECT_EQ(d.floats("E_XYEXTENT", d.m.ens), (std::vector<float>{0, 2, 0, 1}));
    // The flag below is changed directly in the cell, so the box computed while the atom was
    // hidden has to be removed for the next request to compute a new one.
    ZBpurgeProperty(d.m.ens, P("E_XYEXTENT"), 0, nullptr);
    d.m.atoms()[2]->pval[fl.slot].u = 0;
    EXPECT_EQ(d.floats("E_XYEXTENT", d.m.ens), (std::vector<float>{0, 10, -3, 1}));
    auto mols = d.m.mols();
    ASSERT_EQ(mols.size(), 2u);
    EXPECT_EQ(d.floats("M_XYEXTENT", mols[0]), (std::vector<float>{0, 2, 0, 1}));
    // A molecule of one atom has a box without area: minimum and maximum are equal.
    EXPECT_EQ(d.floats("M_XYEXTENT", mols[1]), (std::vector<float>{10, 10, -3, -3}));
}

TEST(Geometry, ThreeDimensionalExtentsAndDistances) {
    Smiles m("CCO.N", ZB_SMILES_NOHYDROGENS);
    PropAccess xyz = attach(m.ens, "A_XYZ");
    const float pts[3][3] = {{0, 0, 0}, {3, 4, 0}, {0, 0, -2}};
    auto atoms = m.atoms();
    // The loop stops at three of the four atoms. The nitrogen keeps the default that attach has
    // set, and this default counts as having no 3D point.
    for (size_t i = 0; i < 3; i++) std::memcpy(atoms[i]->pval[xyz.slot].fv.elements, pts[i], sizeof pts[i]);
    ZBpacGetMagicBits(&xyz);
    auto get = [&](const char *prop, void *o) {
        PropValue *c = m.cell(P(prop), o);
        return c ? std::vector<float>(c->fv.elements, c->fv.elements + c->fv.size) : std::vector<float>{};
    };
    // Pairs of minimum and maximum for x, y and z. The nitrogen adds nothing to the box of the
    // ensemble.
    EXPECT_EQ(get("E_XYZEXTENT", m.ens), (std::vector<float>{0, 3, 0, 4, -2, 0}));
    EXPECT_EQ(get("M_XYZEXTENT", m.mols()[0]), (std::vector<float>{0, 3, 0, 4, -2, 0}));
    EXPECT_EQ(get("M_XYZEXTENT", m.mols()[1]), (std::vector<float>(6, 0.0f)));  // no 3D point
    std::vector<std::vector<float>> d;
    for (zkit_chemobj *a : atoms) d.push_back(get("A_DISTANCE", a));
    // An atom's vector has one entry for each atom of the ensemble, also for those of other
    // molecules, so d is a square matrix.
    ASSERT_EQ(d[0].size(), 4u);
    EXPECT_FLOAT_EQ(d[0][1], 5.0f);
    // The two atoms differ by (3, 4, 2), and 9 + 16 + 4 = 29.
    EXPECT_FLOAT_EQ(d[1][2], std::sqrt(29.0f));
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(d[i][i], 0.0f);
        for (size_t j = 0; j < 4; j++) EXPECT_EQ(d[i][j], d[j][i]);
    }
    // The loop leaves out d[3][3]: the distance of an atom to itself is 0 even without a 3D point,
    // as checked above.
    for (size_t j = 0; j < 3; j++) EXPECT_EQ(d[3][j], -1.0f);  // the nitrogen has no 3D point
}

// The annotation item of an ensemble: a choice vector whose first kind is a
// record with a position, a width and an alignment.
struct AnnotationDefs {
    // The subfields of list name E_ANNOTATION_ITEM, so item is created and parsed first and
    // deleted last.
    PropDefinitionP item, list;
    AnnotationDefs() {
        zbtest_init_propdb();
        item = ZBcreatePropDefinition(P("E_ANNOTATION_ITEM"), 0, 0, nullptr);
        item->pvtype = P_COMPOUND;
        item->pobjclass = P_ENS;
        // The order of the fields matters: the test writes them by index, with 0 for coords, 1 for
        // width and 2 for align.
        item->subfields = ZBdupString("coords:floatpair width:double align:int height:double valign:int", nullptr);
        // A constructor cannot use the ASSERT macros, because they return a value-less return from
        // the function; a failure here is recorded and construction goes on.
        EXPECT_EQ(ZBparsePropDefinitionCompoundFields(item, nullptr), 1);
        list = ZBcreatePropDefinition(P("E_ANNOTATION"), 0, 0, nullptr);
        list->pvtype = P_CHOICEVEC;
        list->pobjclass = P_ENS;
        list->subfields = ZBdupString("item:E_ANNOTATION_ITEM text:string", nullptr);
        EXPECT_EQ(ZBparsePropDefinitionCompoundFields(list, nullptr), 1);
    }
    ~AnnotationDefs() {
        ZBdeletePropDefinition(list, nullptr);
        ZBdeletePropDefinition(item, nullptr);
    }
};

TEST(Geometry, AnnotationItemsAndGroupBracketsWidenTheBox) {
    // Declared before d, so that it is destroyed after it: the structure holds values described by
    // these definitions.
    AnnotationDefs defs;
    Drawn d("CC", {{0, 0}, {1, 1}});
    PropAccess an;
    ZBinitPac(&an, nullptr);
    // Attached without ATTACH_SETDEFAULT; the choice vector is then filled element by element.
    ASSERT_GT(ZBattachProp(P("E_ANNOTATION"), d.m.ens, ATTACH_MARKVALID, nullptr, &an), 0);
    PropValue *cell = &obj(d.m.ens)->pval[an.slot];
    // The third argument picks the kind by its place in the subfields: 0 is the item record, the 1
    // further down is the text.
    PropValueP e = ZBenlargeChoiceVec(&cell->chv, defs.list, 0, d.m.ens->context, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->ch.pv, nullptr);
    PropValue *f = e->ch.pv->c.fields;
    f[0].fp = {0, 0};
    f[1].d = 2;
    f[2].l = 2;  // the text ends at the point
    // A text of width 2 that ends at x = 0 covers -2 to 0. Together with the atoms at 0 and 1 the
    // box runs from -2 to 1, while y is still given by the atoms.
    EXPECT_EQ(d.floats("E_XYEXTENT", d.m.ens), (std::vector<float>{-2, 1, 0, 1}));
    // An item of another kind is not read.
    ZBpurgeProperty(d.m.ens, P("E_XYEXTENT"), 0, nullptr);
    PropValueP t = ZBenlargeChoiceVec(&cell->chv, defs.list, 1, d.m.ens->context, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(d.floats("E_XYEXTENT", d.m.ens), (std::vector<float>{-2, 1, 0, 1}));
}

// --- annotations ------------------------------------------------------------

std::string atom_text(zkit_atom *a, uint32_t options, int limit = 2, size_t size = 256) {
    std::vector<char> buf(size + 8, '#');
    char *r = ZBatomAnnotation(buf.data(), size, a, options, limit, nullptr);
    // A null result becomes a text of its own, so that the comparison in the caller fails
    // readably; a std::string must not be built from a null pointer.
    if (!r) return "<null>";
    EXPECT_EQ(buf[size + 1], '#');  // nothing written past the size
    return r;
}

// Writes one named field in the compound value of one object and attaches the property first if
// the ensemble has no valid one. Fields set by earlier calls are kept, so a test builds a query up
// step by step and writes 0 to switch a part off. A failing ASSERT leaves only this helper, and
// the calling test goes on.
void set_field(zkit_ens *ens, const char *prop, zkit_chemobj *o, const char *name, PropValue v) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(P(prop), major(ens), nullptr, &pac)) {
        // The failed lookup is expected for the first field of a property, so its error is cleared
        // and the access record reset before attaching.
        ZBresetError(-1);
        ZBinitPac(&pac, nullptr);
        ASSERT_GT(ZBattachProp(P(prop), ens, ATTACH_MARKVALID, nullptr, &pac), 0);
    }
    PropValue *c = &o->pval[pac.slot];
    // The property is attached without defaults, so an object's cell gets its field array when it
    // is first written. Allocating it on later calls as well would lose the fields already set.
    if (!c->c.fields) {
        ASSERT_EQ(ZBallocateEmptyCompoundValue(c, pac.ps, 1, ens->context), 1);
    }
    ASSERT_EQ(ZBreplaceNamedCompoundField(&pac, o, name, &v, 0), 1) << name;
}
// Starts from pv_null so that the parts of the value which the assigned member does not cover are
// defined too.
PropValue bits(uint64_t u) {
    PropValue v = pv_null;
    v.u = u;
    return v;
}
PropValue integer(int32_t l) {
    PropValue v = pv_null;
    v.l = l;
    return v;
}

// Bit n stands for the count n, and neighbouring bits are joined to a range. A run from bit 0
// loses its lower number: 0x1f, the bits 0 to 4, gives "-4". A run up to bit 63 with end 64 loses
// its upper number.
TEST(Annotation, SearchBitRanges) {
    struct Case {
        uint64_t set;
        // The first bit that is no longer read: with 9, a set that is open upwards from 2 is
        // written as "2-8".
        int end;
        const char *text;
    } cases[] = {
        {0, 17, ""},
        {1u << 3, 17, "(X3)"},
        {0x1f, 17, "(X-4)"},
        {(1u << 2) | (1u << 3) | (1u << 7), 17, "(X2-3,7)"},
        {~0x1full, 64, "(X5-)"},
        {~0x3ull, 9, "(X2-8)"},
        {1ull << 40, 17, ""},  // beyond the end
    };
    for (const Case &c : cases) {
        char buf[ZB_SEARCHBITRANGE_BUFSIZE];
        // The 64-bit set is passed as two words, the low half first.
        EXPECT_STREQ(ZBprintSearchBitRange(buf, 'X', static_cast<uint32_t>(c.set), static_cast<uint32_t>(c.set >> 32), c.end),
                     c.text)
            << c.set;
    }
    // Every other bit: the longest text fits the documented size.
    char buf[ZB_SEARCHBITRANGE_BUFSIZE];
    // Only the even bits 0 to 62 are set, so nothing can be joined to a range. The length has to
    // stay below the size, which leaves room for the closing null.
    EXPECT_LT(std::strlen(ZBprintSearchBitRange(buf, 'X', 0x55555555u, 0x55555555u, 64)), sizeof buf);
}

TEST(Annotation, ChargeRadicalIsotopeAndMapping) {
    struct Case {
        const char *smiles;
        // Selects the kinds of text: 0x20 the charge, 0x100 the isotope, 0x400 the mapping number.
        // With 0 the charge of the last row is not written. The row for [2H] shows that deuterium
        // gets no isotope text.
        uint32_t options;
        // The largest charge written as repeated signs. With 2, a charge of -2 gives "--" but +3
        // gives "3+"; with 0 even a single charge is written with its number.
        int limit;
        const char *text;
    } cases[] = {
        {"[C+3]", 0x20, 2, "3+"},   {"[C-2]", 0x20, 2, "--"}, {"[C+]", 0x20, 0, "1+"},
        {"[C+2]", 0x20, 3, "++"},   {"[13C]", 0x100, 2, "[13]"}, {"[2H]", 0x100, 2, ""},
        {"[C:7]", 0x400, 2, "<7>"}, {"[C+3]", 0, 2, ""},
    };
    for (const Case &c : cases) {
        Smiles m(c.smiles, ZB_SMILES_NOHYDROGENS);
        ASSERT_NE(m.ens, nullptr) << c.smiles;
        EXPECT_EQ(atom_text(m.atom(0), c.options, c.limit), c.text) << c.smiles;
    }
    Smiles r("[CH3]", ZB_SMILES_NOHYDROGENS);
    PropAccess rad = attach(r.ens, "A_RADICAL");
    r.atoms()[0]->pval[rad.slot].l = 2;
    // 0x60 asks for the charge and the radical; the carbon is uncharged, so the radical mark
    // stands alone.
    EXPECT_EQ(atom_text(r.atom(0), 0x60), "^");
}

TEST(Annotation, StereoGroupsAndDescriptors) {
    Smiles m("CC", ZB_SMILES_NOHYDROGENS);
    PropAccess grp = attach(m.ens, "A_STEREO_GROUP");
    PropAccess cip = attach(m.ens, "A_CIP_STEREO");
    // The number tells the kind of group: 99 is written as "abs", -2 as "or2", and the 3 set
    // further down as "&3".
    m.atoms()[0]->pval[grp.slot].l = 99;
    m.atoms()[1]->pval[grp.slot].l = -2;
    m.atoms()[0]->pval[cip.slot].l = 1;
    EXPECT_EQ(atom_text(m.atom(0), 0x800), "abs");
    EXPECT_EQ(atom_text(m.atom(1), 0x800), "or2");
    // The additional bit 0x1 puts the descriptor in front of the group, separated by a space.
    EXPECT_EQ(atom_text(m.atom(0), 0x801), "R abs");
    m.atoms()[1]->pval[grp.slot].l = 3;
    EXPECT_EQ(atom_text(m.atom(1), 0x800), "&3");
}

TEST(Annotation, BondStereoAndQueries) {
    Smiles m("CC=CC", ZB_SMILES_NOHYDROGENS);
    auto bonds = m.bonds();
    zkit_bond *db = reinterpret_cast<zkit_bond *>(bonds[1]);
    PropAccess cip = attach(m.ens, "B_CIP_STEREO");
    PropAccess ct = attach(m.ens, "B_CISTRANS_STEREO");
    bonds[1]->pval[cip.slot].l = -1;
    bonds[1]->pval[ct.slot].l = 1;
    char buf[ZB_ANNOTATION_BUFSIZE];
    // Bit 1 of the options selects the E/Z descriptor and bit 2 the cis/trans word; a colon joins
    // them when both are written.
    EXPECT_STREQ(ZBbondAnnotation(buf, db, 3, 0), "E:trans");
    EXPECT_STREQ(ZBbondAnnotation(buf, db, 2, 0), "trans");
    // The last argument asks for query features. This bond has none, so the text is empty.
    EXPECT_STREQ(ZBbondAnnotation(buf, db, 0, 1), "");
    struct Case {
        // Bit n means order n or ring size n. 0x6 holds the orders 1 and 2 and gives "s/d"; 0x38
        // holds the sizes 3, 4 and 5. Size bit 0 alone means no ring, and all bits from 3 to 31
        // any ring.
        uint64_t order, ringsize;
        const char *text;
    } cases[] = {
        {0x6, 0, "(s/d)"}, {0xe, 0, "(~)"}, {0x2, 0, "(O1)"}, {0, 0x1, "(!R)"}, {0, 0xfffffff8ull, "(R)"},
        {0, 0x38, "(R3-5)"},
    };
    zkit_chemobj *b = bonds[0];
    for (const Case &c : cases) {
        // Both fields are written in every round, so that the 0 of one row removes what the row
        // before has set.
        set_field(m.ens, "B_QUERY", b, "order", bits(c.order));
        set_field(m.ens, "B_QUERY", b, "ringsize", bits(c.ringsize));
        EXPECT_STREQ(ZBbondAnnotation(buf, reinterpret_cast<zkit_bond *>(b), 0, 1), c.text) << c.text;
    }
    set_field(m.ens, "B_QUERY", b, "order", bits(0));
    set_field(m.ens, "B_QUERY", b, "ringsize", bits(0));
    // Two flags give two bracketed texts, one behind the other.
    set_field(m.ens, "B_QUERY", b, "flags", bits(0x2 | 0x20));
    EXPECT_STREQ(ZBbondAnnotation(buf, reinterpret_cast<zkit_bond *>(b), 0, 1), "(a)(s/a)");
    // The computed property writes the same texts.
    EXPECT_EQ(m.gets(P("B_ANNOTATION"), bonds[0]), "(a)(s/a)");
    EXPECT_EQ(m.gets(P("B_ANNOTATION"), bonds[1]), "E:trans");
}

TEST(Annotation, AtomQueryFeatures) {
    Smiles m("CC", ZB_SMILES_NOHYDROGENS);
    zkit_chemobj *a = m.atoms()[0];
    // With fuzz at -1 none of the texts expected below has an entry for it.
    set_field(m.ens, "A_QUERY", a, "fuzz", integer(-1));
    set_field(m.ens, "A_QUERY", a, "hydrogencount", bits(0x3));
    EXPECT_EQ(atom_text(m.atom(0), 0x80), "(H-1)");
    // All counts from 2 on are set, yet the text ends at 8: hydrogen counts have an upper limit,
    // whereas the ring sizes below are written as the open range "5-".
    set_field(m.ens, "A_QUERY", a, "hydrogencount", bits(~0x3ull));
    EXPECT_EQ(atom_text(m.atom(0), 0x80), "(H2-8)");
    set_field(m.ens, "A_QUERY", a, "hydrogencount", bits(0));
    set_field(m.ens, "A_QUERY", a, "ringsize", bits(~0x1full));
    EXPECT_EQ(atom_text(m.atom(0), 0x80), "(R5-)");
    set_field(m.ens, "A_QUERY", a, "ringsize", bits(0));
    // Aromatic and aliphatic cancel; an explicit zero charge writes "+0".
    set_field(m.ens, "A_QUERY", a, "flags", bits(0x10 | 0x20 | 0x8 | 0x1 | 0x200000000ull));
    EXPECT_EQ(atom_text(m.atom(0), 0x80), "+0(x,*)");
    // Every bit from 1 to 31 but not bit 0: at least one ring, which is shortened to "(R)".
    set_field(m.ens, "A_QUERY", a, "ringcount", bits(0xfffffffeull));
    EXPECT_EQ(atom_text(m.atom(0), 0x80), "+0(x,*)(R)");
}

TEST(Annotation, LongTextsAreNeverCut) {
    Smiles m("CC", ZB_SMILES_NOHYDROGENS);
    zkit_chemobj *a = m.atoms()[0];
    // Every field of the query set, the count sets to every other count.
    set_field(m.ens, "A_QUERY", a, "flags", bits(~0ull));
    for (const char *f : {"neighborcount", "valencecount", "substituentcount", "heterosubstituentcount",
                          "hydrogencount", "rbcount", "repeat", "ringsize", "ringcount"})
        set_field(m.ens, "A_QUERY", a, f, bits(0x5555555555555555ull));
    set_field(m.ens, "A_QUERY", a, "rgmember", integer(12));
    set_field(m.ens, "A_QUERY", a, "rgattach", integer(3));
    set_field(m.ens, "A_QUERY", a, "fuzz", integer(4));
    // 4096 bytes are enough for the whole text, which serves as the reference for the shorter
    // buffers.
    const std::string full = atom_text(m.atom(0), 0x1fff, 2, 4096);
    EXPECT_GT(full.size(), 300u);
    // A buffer of n bytes has to receive the first n - 1 characters and the closing null, so size
    // 1 gives an empty text. Even 256 is less than the full length.
    for (size_t size : {1u, 2u, 16u, 100u, 256u}) {
        const std::string cut = atom_text(m.atom(0), 0x1fff, 2, size);
        EXPECT_EQ(cut, full.substr(0, size - 1)) << size;
    }
    // The computed property (the default options) holds the whole text.
    const std::string dflt = atom_text(m.atom(0), 0xfe7, 2, 4096);
    // More than the 256 bytes that atom_text uses by default, so the comparison below also proves
    // that the property is not limited to such a buffer.
    EXPECT_GT(dflt.size(), 300u);
    EXPECT_EQ(m.gets(P("A_ANNOTATION"), a), dflt);
}

// --- multiple groups -----------------------------------------------------------

const PropValue *sgfield(const PropAccess &sg, zkit_chemobj *g, const char *name) {
    // Returned when the field is missing: the failure is recorded, but the callers can still
    // dereference the result without a check.
    static const PropValue none = pv_null;
    const int64_t idx = ZBgetNamedCompoundFieldIndex(sg.ps, name);
    const PropValue *c = &g->pval[sg.slot];
    if (idx < 0 || !c->c.fields) {
        ADD_FAILURE() << "no field " << name;
        return &none;
    }
    return &c->c.fields[idx];
}

// Gives null when the list has no entry i; the loop tests g before it counts down.
zkit_chemobj_container *group_at(zkit_control *groups, size_t i) {
    zkit_chemobj *g = groups->first;
    while (g && i--) g = g->next;
    return reinterpret_cast<zkit_chemobj_container *>(g);
}

TEST(Groups, StackedCopiesBecomeOneMultipleGroup) {
    // Three CH2 units drawn on top of each other: carbons at one position,
    // the first hydrogens at another and the second ones at a third.
    Drawn d("C([H])[H].C([H])[H].C([H])[H]",
            {{0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 1}}, ZB_SMILES_NOHYDROGENS);
    auto atoms = d.m.atoms();
    ASSERT_EQ(atoms.size(), 9u);
    PropAccess sg;
    ZBinitPac(&sg, nullptr);
    ASSERT_TRUE(ZBneed(P("G_SGROUP"), major(d.m.ens), 0, nullptr, &sg));
    // The detection has already created the list, and this call returns it with the found group in
    // it.
    zkit_control *groups = ZBconstructGroups(d.m.ens, nullptr);
    ASSERT_EQ(groups->n, 1u);
    zkit_chemobj_container *g = group_at(groups, 0);
    ASSERT_EQ(g->nobjs, 9u);
    // Copy by copy: the atoms of each molecule together.
    const std::vector<size_t> expect = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<size_t> got;
    // Turns the object pointers of the group back into positions in atoms.
    for (uint32_t i = 0; i < g->nobjs; i++)
        for (size_t k = 0; k < atoms.size(); k++)
            if (g->objs[i] == atoms[k]) got.push_back(k);
    ASSERT_EQ(got.size(), 9u);
    // Each unit has three atoms, so atom k belongs to unit k / 3. Three neighbouring entries must
    // come from one unit; which unit comes first is left open.
    for (size_t c = 0; c < 3; c++) {
        std::vector<size_t> copy(got.begin() + static_cast<long>(3 * c), got.begin() + static_cast<long>(3 * c + 3));
        for (size_t k : copy) EXPECT_EQ(k / 3, copy[0] / 3);
    }
    EXPECT_EQ(sgfield(sg, obj(g), "minmultiplier")->l, 3);
    EXPECT_EQ(sgfield(sg, obj(g), "maxmultiplier")->l, 3);
    EXPECT_EQ(sgfield(sg, obj(g), "type")->l, 2);
    // The brackets stand half a standard bond length outside the atoms. All bonds lead to
    // hydrogens and have length 1, so the standard length is 1 / 0.62 and h about 0.806. The first
    // bracket runs upwards on the left, the second downwards on the right.
    const double h = d.stdble() / 2;
    const XYVec &b1 = sgfield(sg, obj(g), "bracket1")->xy, &b2 = sgfield(sg, obj(g), "bracket2")->xy;
    ASSERT_EQ(b1.size, 2u);
    ASSERT_EQ(b2.size, 2u);
    EXPECT_NEAR(b1.elements[0].x, -h, 1e-5);
    EXPECT_NEAR(b1.elements[0].y, -h, 1e-5);
    EXPECT_NEAR(b1.elements[1].y, 1 + h, 1e-5);
    EXPECT_NEAR(b2.elements[0].x, 1 + h, 1e-5);
    EXPECT_NEAR(b2.elements[1].y, -h, 1e-5);
    // The brackets widen the ensemble's box.
    const std::vector<float> box = d.floats("E_XYEXTENT", d.m.ens);
    EXPECT_NEAR(box[0], -h, 1e-5);
    EXPECT_NEAR(box[1], 1 + h, 1e-5);
    EXPECT_EQ(d.m.get(P("G_TYPE"), g), 2);
    PropAccess fl;
    ZBinitPac(&fl, nullptr);
    ASSERT_TRUE(ZBneedValid(P("A_FLAGS"), major(d.m.ens), nullptr, &fl));
    // The bit 0x20 marks the atoms of the repeated copies: atoms 0 to 2 stay without it, 3 to 8
    // carry it.
    for (size_t k = 0; k < 9; k++) EXPECT_EQ((atoms[k]->pval[fl.slot].u & 0x20) != 0, k >= 3) << k;
    EXPECT_EQ(d.m.get(P("G_SIZE"), g), 9);
}

TEST(Groups, DisagreeingStackFailsAndKeepsTheGroups) {
    // The oxygen lies on the first carbon, but its molecule has no atom to match the second
    // carbon, so the two are not copies of each other.
    Drawn d("CC.O", {{0, 0}, {1, 0}, {0, 0}});
    zkit_control *groups = ZBconstructGroups(d.m.ens, nullptr);
    zkit_chemobj *kept = ZBlinkChemobj(groups, 4, 0, 1, nullptr);
    ASSERT_NE(kept, nullptr);
    // The count is set to 0 before the first ZBaddToGroup, so the group starts empty.
    reinterpret_cast<zkit_chemobj_container *>(kept)->nobjs = 0;
    ZBaddToGroup(reinterpret_cast<zkit_chemobj_container **>(&kept), d.m.atoms()[1], nullptr);
    PropAccess sg;
    ZBinitPac(&sg, nullptr);
    EXPECT_EQ(ZBneed(P("G_SGROUP"), major(d.m.ens), NEED_QUIET, nullptr, &sg), 0);
    ZBresetError(-1);
    ASSERT_EQ(groups->n, 1u);
    EXPECT_EQ(groups->first, kept);
    // The flags of the atoms are as they were.
    PropAccess fl;
    ZBinitPac(&fl, nullptr);
    // After the failed detection A_FLAGS may not exist at all; then no atom can carry the mark and
    // there is nothing to compare.
    if (ZBneedValid(P("A_FLAGS"), major(d.m.ens), nullptr, &fl)) {
        for (zkit_chemobj *a : d.m.atoms()) EXPECT_EQ(a->pval[fl.slot].u & 0x20, 0u);
    }
    ZBresetError(-1);
}

TEST(Groups, OtherGroupsStayAndRepeatedDetectionReplacesItsOwn) {
    Drawn d("CC.CC", {{0, 0}, {1, 0}, {0, 0}, {1, 0}});
    zkit_control *groups = ZBconstructGroups(d.m.ens, nullptr);
    // A group made by hand before the detection; it has to keep its place at the head of the list.
    zkit_chemobj *mine = ZBlinkChemobj(groups, 4, 0, 1, nullptr);
    reinterpret_cast<zkit_chemobj_container *>(mine)->nobjs = 0;
    ZBaddToGroup(reinterpret_cast<zkit_chemobj_container **>(&mine), d.m.atoms()[0], nullptr);
    PropAccess sg;
    ZBinitPac(&sg, nullptr);
    ASSERT_TRUE(ZBneed(P("G_SGROUP"), major(d.m.ens), 0, nullptr, &sg));
    ASSERT_EQ(groups->n, 2u);
    EXPECT_EQ(groups->first, mine);
    EXPECT_EQ(group_at(groups, 1)->nobjs, 4u);
    // The purge forces a second detection. The count must stay at 2: the group found the first
    // time is replaced, not joined by another.
    ZBpurgeProperty(d.m.ens, P("G_SGROUP"), 0, nullptr);
    ZBinitPac(&sg, nullptr);
    ASSERT_TRUE(ZBneed(P("G_SGROUP"), major(d.m.ens), 0, nullptr, &sg));
    EXPECT_EQ(groups->n, 2u);
    EXPECT_EQ(groups->first, mine);
}

TEST(Groups, BoxesOfNestedEmptyAndCyclicGroups) {
    Drawn d("CCCC", {{0, 0}, {1, 2}, {5, -1}, {7, 3}});
    zkit_control *groups = ZBconstructGroups(d.m.ens, nullptr);
    // Every call links one more empty group, so the order of the calls below fixes the order of
    // the list.
    auto make = [&]() {
        auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(groups, 4, 0, 1, nullptr));
        g->nobjs = 0;
        return g;
    };
    auto atoms = d.m.atoms();
    // The outer group comes first in the list, before the group it holds.
    zkit_chemobj_container *outer = make(), *inner = make(), *empty = make(), *c1 = make(), *c2 = make();
    ZBaddToGroup(&outer, atoms[0], nullptr);
    ZBaddToGroup(&outer, inner, nullptr);
    ZBaddToGroup(&inner, atoms[2], nullptr);
    ZBaddToGroup(&inner, d.m.bonds()[2], nullptr);  // the bond between atoms 2 and 3
    // c1 and c2 hold each other, and c2 also holds an atom. The search for their boxes has to come
    // to an end, and both get the default in spite of the atom.
    ZBaddToGroup(&c1, c2, nullptr);
    ZBaddToGroup(&c2, c1, nullptr);
    ZBaddToGroup(&c2, atoms[1], nullptr);
    // Atom 2 lies at (5, -1). The bond brings in atom 3 at (7, 3), which is no member itself but
    // widens the box.
    EXPECT_EQ(d.floats("G_XYEXTENT", inner), (std::vector<float>{5, 7, -1, 3}));
    // Atom 0 at the origin extends the inner box to x = 0. The inner group has to be resolved
    // although it comes later in the list.
    EXPECT_EQ(d.floats("G_XYEXTENT", outer), (std::vector<float>{0, 7, -1, 3}));
    // The default: four zeros.
    EXPECT_EQ(d.floats("G_XYEXTENT", empty), std::vector<float>(4, 0.0f));
    EXPECT_EQ(d.floats("G_XYEXTENT", c1), std::vector<float>(4, 0.0f));
    EXPECT_EQ(d.floats("G_XYEXTENT", c2), std::vector<float>(4, 0.0f));
    EXPECT_EQ(d.m.get(P("G_SIZE"), empty), 0);
    // Direct members are counted: one atom and one group, not the contents of that group.
    EXPECT_EQ(d.m.get(P("G_SIZE"), outer), 2);
}

// --- Voronoi cells -------------------------------------------------------------

std::vector<CoXY> polygon(Smiles &m, zkit_chemobj *a) {
    // The cells are computed on the first request with the parameters in force at that moment, so
    // these have to be set before. An empty result means that the atom has no polygon.
    PropValue *c = m.cell(P("A_VORONOI_POLYGON"), a);
    if (!c || !c->xy.elements) return {};
    return std::vector<CoXY>(c->xy.elements, c->xy.elements + c->xy.size);
}

// Whether a point lies inside a closed polygon (ray casting).
bool inside(const std::vector<CoXY> &p, double x, double y) {
    // j trails i and starts at the last point, so the closing edge is included; if the first point
    // is repeated, this edge has no length and changes nothing. Horizontal edges fail the first
    // comparison, which keeps the division from a zero divisor. Without points the loop does not
    // run.
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
            in = !in;
    return in;
}

void set_params(const char *text) {
    char **pp = ZBgetPropParameterFieldPtr(P("A_VORONOI_POLYGON"));
    ASSERT_NE(pp, nullptr);
    // The definition holds the text through this pointer, so the old one is freed and replaced by
    // a library-allocated copy. The new text applies to every structure computed afterwards.
    ZBfree(*pp);
    *pp = ZBdupString(text, nullptr);
}

// Sets the parameters for one scope. The destructor writes a fixed text and does not remember the
// one before, so two of these cannot be nested.
struct VoronoiParams {
    explicit VoronoiParams(const char *text) { set_params(text); }
    ~VoronoiParams() { set_params("polygonsonly 1 adddummies 1 extradummies 1 debug 0"); }
};

TEST(Voronoi, SingleAtomGetsAClosedCellInsideTheFrame) {
    Drawn d("[C]", {{2, 3}});
    const std::vector<CoXY> p = polygon(d.m, d.m.atoms()[0]);
    // The smallest closed polygon is a triangle whose first point is repeated at the end, hence
    // four points.
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p.front().x, p.back().x);
    EXPECT_EQ(p.front().y, p.back().y);
    EXPECT_TRUE(inside(p, 2, 3));
    for (const CoXY &q : p) {
        // A lone atom has the default bond length of 1.0, which gives the bounds used here.
        EXPECT_LE(std::fabs(q.x - 2), 1.0 + 1e-9);
        EXPECT_LE(std::fabs(q.y - 3), 1.0 + 1e-9);
        // No grid dummy within a bond length: the cell reaches at least
        // half of it.
        EXPECT_GE(std::hypot(q.x - 2, q.y - 3), 0.5 - 1e-9);
    }
}

TEST(Voronoi, SquareCellsHoldTheirAtomsAndShareEdges) {
    Drawn d("C1CCC1", {{0, 0}, {1.5f, 0}, {1.5f, 1.5f}, {0, 1.5f}});
    auto atoms = d.m.atoms();
    std::vector<std::vector<CoXY>> cells;
    for (zkit_chemobj *a : atoms) cells.push_back(polygon(d.m, a));
    const float pts[4][2] = {{0, 0}, {1.5f, 0}, {1.5f, 1.5f}, {0, 1.5f}};
    for (size_t i = 0; i < 4; i++) {
        ASSERT_GE(cells[i].size(), 4u) << i;
        EXPECT_TRUE(inside(cells[i], pts[i][0], pts[i][1])) << i;
        // Neighbours around the square share two vertices (one edge).
        const std::vector<CoXY> &n = cells[(i + 1) % 4];
        int shared = 0;
        // The bounds leave out the last point, which repeats the first; otherwise one common
        // corner could count twice. An empty neighbour cell adds nothing, since b + 1 < 0 is
        // false.
        for (size_t a = 0; a + 1 < cells[i].size(); a++)
            for (size_t b = 0; b + 1 < n.size(); b++)
                if (std::fabs(cells[i][a].x - n[b].x) < 1e-6 && std::fabs(cells[i][a].y - n[b].y) < 1e-6) shared++;
        EXPECT_GE(shared, 2) << i;
    }
}

TEST(Voronoi, OpenHullCellsWithoutTheFrame) {
    Drawn d("C1CCC1", {{0, 0}, {1.5f, 0}, {1.5f, 1.5f}, {0, 1.5f}});
    {
        // Without dummy points around the drawing the outer cells stay open, and polygonsonly 1
        // gives no value for open cells.
        VoronoiParams p("polygonsonly 1 adddummies 0 extradummies 0 debug 0");
        for (zkit_chemobj *a : d.m.atoms()) EXPECT_TRUE(polygon(d.m, a).empty());
    }
    // Without the purge the second block would read the results of the first and its parameters
    // would have no effect.
    ZBpurgeProperty(d.m.ens, P("A_VORONOI_POLYGON"), 0, nullptr);
    {
        // Four atoms on a square have cells of two open edges: too few
        // for a chain.
        VoronoiParams p("polygonsonly 0 adddummies 0 extradummies 0 debug 0");
        for (zkit_chemobj *a : d.m.atoms()) EXPECT_TRUE(polygon(d.m, a).empty());
    }
    // Five atoms surround the one at (2, 2), so its cell closes without any dummy points. It is a
    // new ensemble and needs no purge.
    Drawn five("C1CCCC1.C", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {-1, 2}, {2, 2}});
    VoronoiParams p("polygonsonly 0 adddummies 0 extradummies 0 debug 0");
    // The inner atom's cell is closed; the outer ones are open chains of
    // their finite edges, the first point not repeated.
    auto atoms = five.m.atoms();
    const std::vector<CoXY> centre = polygon(five.m, atoms[5]);
    ASSERT_GE(centre.size(), 4u);
    EXPECT_EQ(centre.front().x, centre.back().x);
    EXPECT_TRUE(inside(centre, 2, 2));
}

TEST(Voronoi, UnsetCoincidentAndFlatDrawings) {
    // The third atom has no coordinates: no value, and no influence.
    Drawn d("CCC", {{0, 0}, {1.5f, 0}});
    EXPECT_TRUE(polygon(d.m, d.m.atoms()[2]).empty());
    Drawn two("CC", {{0, 0}, {1.5f, 0}});
    const std::vector<CoXY> a = polygon(d.m, d.m.atoms()[0]), b = polygon(two.m, two.m.atoms()[0]);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i].x, b[i].x, 1e-9);
    // Coincident atoms: the first takes part.
    Drawn co("CC.C", {{0, 0}, {1.5f, 0}, {0, 0}});
    EXPECT_FALSE(polygon(co.m, co.m.atoms()[0]).empty());
    EXPECT_TRUE(polygon(co.m, co.m.atoms()[2]).empty());
    // Atoms on one horizontal line: a box of zero height.
    Drawn flat("CCCC", {{0, 0}, {1.5f, 0}, {3, 0}, {4.5f, 0}});
    // The borders between atoms on one line are parallel and enclose nothing by themselves; the
    // added dummy points close the cells.
    for (zkit_chemobj *x : flat.m.atoms()) EXPECT_FALSE(polygon(flat.m, x).empty());
}

TEST(Voronoi, DebugLinesGoToTheTraceAndMovesInvalidate) {
    Drawn d("CC", {{0, 0}, {1.5f, 0}});
    {
        VoronoiParams p("polygonsonly 1 adddummies 1 extradummies 1 debug 1");
        // The capture starts before the first request, because the debug lines are written while
        // the cells are computed.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(polygon(d.m, d.m.atoms()[0]).empty());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    PropAccess vp;
    ZBinitPac(&vp, nullptr);
    ASSERT_TRUE(ZBneedValid(P("A_VORONOI_POLYGON"), major(d.m.ens), nullptr, &vp));
    d.move(1, 3, 0);
    // The move has only changed the cell; this call reports A_XY as changed, and the polygons
    // computed from it are no longer valid.
    ZBtaintedPropPS(d.m.ens, ZBgetPropDefinition(P("A_XY"), 1), 0, nullptr);
    ZBinitPac(&vp, nullptr);
    EXPECT_FALSE(ZBneedValid(P("A_VORONOI_POLYGON"), major(d.m.ens), nullptr, &vp));
    ZBresetError(-1);
}

TEST(Voronoi, RandomDrawingsGiveClosedCellsAroundTheirAtoms) {
    // The seed fixes the numbers of the generator, but the standard leaves the method of
    // uniform_real_distribution open, so the points can differ between libraries. The checks below
    // therefore name no coordinates.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 20);
    std::string smi;
    for (int i = 0; i < 60; i++) smi += i ? ".C" : "C";
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < 60; i++) pts.emplace_back(u(rng), u(rng));
    Drawn d(smi.c_str(), pts);
    auto atoms = d.m.atoms();
    int closed = 0;
    for (size_t i = 0; i < atoms.size(); i++) {
        const std::vector<CoXY> p = polygon(d.m, atoms[i]);
        // An atom without a cell is passed over here and shows up in the count below, which allows
        // at most five of the 60.
        if (p.empty()) continue;
        closed++;
        EXPECT_TRUE(inside(p, pts[i].first, pts[i].second)) << i;
    }
    EXPECT_GE(closed, 55);
}

}  // namespace
