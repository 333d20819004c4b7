// Superatoms: the dictionary's data, identifying labels, and expanding
// superatom atoms into their fragments.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zorbek.h"

using namespace zbmol;

namespace {

std::vector<std::string> codes_of(const zkit_superatom &r) {
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = r.codes ? r.codes : ""; ; p++) {
        if (!*p || std::isspace(static_cast<unsigned char>(*p))) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

std::string lazy_key(const std::string &code) {
    std::string k;
    for (char c : code)
        if (std::isalnum(static_cast<unsigned char>(c))) k += static_cast<char>(std::tolower(c));
    return k;
}

int count_of(const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

struct GivenRow {
    int row;
    const char *name, *codes, *smiles;
    int expandable, contractable, level;
    const char *textlabel;
};

const GivenRow kGiven[] = {
    {3, "tButyldimethylsiloxy", "TBDMSO OTBDMS", "[*]O[Si](C(C)(C)C)(C)C", 1, 1, 1, "OTBDMS"},
    {9, "BOC", "Boc COOtBu tBuOOC CO2tBu", "[*]C(=O)OC(C)(C)C", 1, 1, 2, "COOtBu"},
    {160, "Alanine", "!Al Ala", "[*]N[C@@H](C)C(=O)[*]", 1, 0, 1, "Ala"},
    {188, "Acetyl", "!Ac Ace COCH3 CH3CO COMe MeCO", "[*]C(=O)C", 1, 1, 1, "Ac"},
    {229, "Phenyl", "Ph C6H5", "[*]C1=CC=CC=C1", 1, 1, 2, "Ph"},
    {261, "Alkali and alkaline metal", "AMX", "[*][Li,Na,K,Rb,Cs,Be,Mg,Ca,Sr,Ba]", 1, 0, 3, nullptr},
    {267, "Rest, unspecified", "R R1 R2 R3 R4 R5 R6 R7 R8 R9 R10", nullptr, 0, 0, 4, nullptr},
};

bool same(const char *a, const char *b) {
    return (!a && !b) || (a && b && std::string(a) == b);
}

}  // namespace

TEST(SuperatomDictionary, RowCountTerminatorAndGivenRows) {
    int n = 0;
    while (supertab[n].name) n++;
    EXPECT_EQ(n, 271);
    EXPECT_EQ(supertab[271].level, -1);
    for (const GivenRow &g : kGiven) {
        const zkit_superatom &r = supertab[g.row];
        EXPECT_STREQ(r.name, g.name) << g.row;
        EXPECT_TRUE(same(r.codes, g.codes)) << g.row;
        EXPECT_TRUE(same(r.smiles, g.smiles)) << g.row;
        EXPECT_EQ(r.expandable, g.expandable) << g.row;
        EXPECT_EQ(r.contractable, g.contractable) << g.row;
        EXPECT_EQ(r.level, g.level) << g.row;
        EXPECT_TRUE(same(r.textlabel, g.textlabel)) << g.row;
    }
    // Match options: bit 53 on the CH2-linked and chain rows, bits 0 and 1
    // on 7-amido-4-methylcoumaryl, nothing elsewhere.
    int chained = 0;
    for (int i = 0; i < n; i++) {
        const uint64_t f = supertab[i].flags;
        if (f == (uint64_t{1} << 53)) {
            chained++;
        } else if (std::string(supertab[i].name) == "7-Amido-4-methylcoumaryl") {
            EXPECT_EQ(f, 3u);
        } else {
            EXPECT_EQ(f, 0u) << supertab[i].name;
        }
    }
    EXPECT_EQ(chained, 38);
}

TEST(SuperatomDictionary, RulesOfEveryRow) {
    start();
    std::set<std::string> keys;
    for (int i = 0; supertab[i].name; i++) {
        const zkit_superatom &r = supertab[i];
        SCOPED_TRACE(r.name);
        EXPECT_GE(r.level, 0);
        EXPECT_LE(r.level, 4);
        EXPECT_EQ(r.structure, nullptr);
        EXPECT_EQ(r.substructure, nullptr);
        if (r.level == 4) {
            EXPECT_EQ(r.smiles, nullptr);
            EXPECT_EQ(r.expandable, 0);
            EXPECT_EQ(r.contractable, 0);
        } else {
            ASSERT_NE(r.smiles, nullptr);
            const std::string s = r.smiles;
            EXPECT_EQ(s.rfind("[*]", 0), 0u) << "the first [*] is written first";
            const int stars = count_of(s, "[*]");
            EXPECT_TRUE(stars == 1 || stars == 2) << s;
            const std::string name = r.name;
            const bool twice = name.rfind("Alkyl-", 0) == 0 || (i >= 140 && i <= 161);
            if (twice) {
                EXPECT_EQ(stars, 2) << s;
            }
            // Every fragment decodes with the toolkit's own SMILES decoder
            // (element lists are read as "[*]").
            std::string plain = s;
            for (size_t a = plain.find('['); a != std::string::npos; a = plain.find('[', a + 1)) {
                const size_t b = plain.find(']', a);
                if (plain.substr(a, b - a).find(',') != std::string::npos)
                    plain.replace(a, b - a + 1, "[*]");
            }
            zkit_ens *e = ZBdecodeSmilesString(nullptr, plain.c_str(), 0x800, nullptr, nullptr,
                                               nullptr);
            ASSERT_NE(e, nullptr) << s;
            EXPECT_GE(e->a.n, 2u);
            ZBdestroyEns(e, nullptr);
        }
        const std::vector<std::string> codes = codes_of(r);
        EXPECT_FALSE(codes.empty());
        for (const std::string &c : codes) {
            const bool hidden = c[0] == '!';
            const std::string key = lazy_key(hidden ? c.substr(1) : c);
            EXPECT_TRUE(keys.insert(key).second) << "code " << c << " in two rows";
            // A row's own codes identify it; hidden ones only on request.
            const std::string plain = hidden ? c.substr(1) : c;
            EXPECT_EQ(ZBidentifySuperatom(plain.c_str(), 1), i) << c;
            EXPECT_EQ(ZBidentifySuperatom(plain.c_str(), 0), hidden ? -1 : i) << c;
        }
    }
}

TEST(SuperatomDictionary, IdentifyingLabels) {
    struct Case {
        const char *label;
        int allowhidden, row;
    } cases[] = {
        {"OTBDMS", 0, 3}, {"tbdms o", 0, 3}, {"  OTBDMS", 0, 3}, {"Ac", 0, -1}, {"Ac", 1, 188},
        {"Ph", 0, 229},   {"Boc", 0, 9},     {"CO2tBu", 0, 9},   {"R5", 0, 267}, {"", 0, -1},
        {" \t", 0, -1},   {"Al", 0, -1},     {"Al", 1, 160},     {"Ala", 0, 160}, {"NoSuchGroup", 1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZBidentifySuperatom(c.label, c.allowhidden), c.row) << '"' << c.label << '"';
    EXPECT_EQ(ZBidentifySuperatom(nullptr, 1), -1);
}

TEST(SuperatomDictionary, FragmentTableWaitsForTables) {
    start();
    EXPECT_EQ(ZBbuildFragmentTable(nullptr), 0);
}

namespace {

constexpr int A_XY = 50, A_SUPERATOMSTRING = 157, A_TEXTLABEL = 193;

// The code of a property of the extra set.
int code_of(const char *name) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    return ps ? static_cast<int>(ps->pid) : -1;
}

void set_xy(Mol &m, const void *o, double x, double y) {
    PropAccess pac = m.stored(A_XY);
    ASSERT_GE(pac.slot, 0);
    PropValue *c = &obj(o)->pval[pac.slot];
    c->fp.fp_x = static_cast<float>(x);
    c->fp.fp_y = static_cast<float>(y);
}

// A superatom atom (A_TYPE 16) carrying a label.
int superatom(Mol &m, const char *label) {
    const int s = m.atom(0, 0, 16);
    PropAccess pac = m.stored(A_SUPERATOMSTRING);
    EXPECT_EQ(ZBreplaceStringPacValue(&pac, obj(m[s]), label, nullptr), 1);
    return s;
}

std::vector<zkit_atom *> atoms_of(zkit_ens *e) {
    std::vector<zkit_atom *> v;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) v.push_back(reinterpret_cast<zkit_atom *>(o));
    return v;
}

zkit_atom *other_of(zkit_bond *b, const zkit_atom *a) {
    return b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
}

// Gives the dictionary's decoded phenyl fragment a 2D layout: the
// attachment at the origin, the ring a regular hexagon of unit bonds
// centred at (2, 0), the connecting carbon at (1, 0).
void lay_out_phenyl() {
    {
        Mol warm;
        const int c = warm.atom(6);
        warm.bond(c, superatom(warm, "Ph"));
        ASSERT_EQ(ZBexpandSuperatoms(warm.ens, 0, 0, 0, nullptr), 1);
    }
    zkit_ens *frag = supertab[229].structure;
    ASSERT_NE(frag, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBattachProp(ZBPROP(A_XY), frag, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    std::vector<zkit_atom *> a = atoms_of(frag);
    ASSERT_GE(a.size(), 7u);
    auto put = [&](zkit_atom *o, double x, double y) {
        obj(o)->pval[pac.slot].fp.fp_x = static_cast<float>(x);
        obj(o)->pval[pac.slot].fp.fp_y = static_cast<float>(y);
    };
    // The hydrogens have no coordinates.
    for (zkit_atom *o : a) put(o, 123456.0, 123456.0);
    put(a[0], 0, 0);
    for (int i = 0; i < 6; i++) {
        const double pi = std::acos(-1.0);
        const double t = pi - i * pi / 3;
        put(a[static_cast<size_t>(i + 1)], 2 + std::cos(t), std::sin(t));
    }
}

}  // namespace

TEST(SuperatomExpansion, PhenylAlongTheOldBond) {
    lay_out_phenyl();
    Mol m;
    const int c = m.atom(6);
    const int s = superatom(m, "Ph");
    m.bond(c, s);
    set_xy(m, m[c], 0.0, 0.0);
    set_xy(m, m[s], 0.0, 1.5);
    ASSERT_EQ(ZBexpandSuperatoms(m.ens, 0, 1, 0, nullptr), 1);
    std::vector<zkit_atom *> a = atoms_of(m.ens);
    zkit_atom *methyl = a[0], *first = a[1];
    // The superatom object is the ring's first carbon, still bonded to the
    // methyl carbon.
    EXPECT_EQ(m.get(A_ELEMENT, first), 6);
    EXPECT_EQ(m.get(A_TYPE, first), 1);
    ASSERT_GE(first->nabonds, 3u);
    EXPECT_EQ(other_of(first->bonds[0], first), methyl);
    // Six ring carbons with alternating orders.
    std::vector<zkit_atom *> ring{first};
    std::vector<long> orders;
    zkit_atom *prev = nullptr, *cur = first;
    for (int step = 0; step < 6; step++) {
        zkit_atom *next = nullptr;
        for (uint32_t i = 0; i < cur->nabonds && !next; i++) {
            zkit_atom *o = other_of(cur->bonds[i], cur);
            if (o != prev && o != methyl && m.get(A_ELEMENT, o) == 6 &&
                (step < 5 ? o != first : o == first)) {
                next = o;
                orders.push_back(m.get(B_ORDER, cur->bonds[i]));
            }
        }
        ASSERT_NE(next, nullptr) << step;
        prev = cur;
        cur = next;
        if (cur != first) ring.push_back(cur);
    }
    EXPECT_EQ(ring.size(), 6u);
    for (size_t i = 0; i < orders.size(); i++) EXPECT_NE(orders[i], orders[(i + 1) % 6]) << i;
    // The ring lies along the old bond: the rotation by a1 - a2 = -90
    // degrees maps the fragment's offsets (scaled to bond length 1.5) onto
    // x = sx + dy', y = ... : the ring's centre is at (0, 3).
    PropAccess xy;
    ZBinitPac(&xy, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP(A_XY), m.major(), nullptr, &xy));
    double cx = 0, cy = 0;
    for (zkit_atom *r : ring) {
        cx += obj(r)->pval[xy.slot].fp.fp_x / 6.0;
        cy += obj(r)->pval[xy.slot].fp.fp_y / 6.0;
    }
    EXPECT_NEAR(cx, 0.0, 1e-4);
    EXPECT_NEAR(cy, 3.0, 1e-4);
    EXPECT_NEAR(obj(first)->pval[xy.slot].fp.fp_x, 0.0, 1e-4);
    EXPECT_NEAR(obj(first)->pval[xy.slot].fp.fp_y, 1.5, 1e-4);
    // The carbon opposite the first lies at (0, 4.5).
    EXPECT_NEAR(obj(ring[3])->pval[xy.slot].fp.fp_x, 0.0, 1e-4);
    EXPECT_NEAR(obj(ring[3])->pval[xy.slot].fp.fp_y, 4.5, 1e-4);
    // The group: type "SUP", name "Ph", the superatom first.
    zkit_control *groups = ZBfindChemobjList(7, m.major(), 0, nullptr);
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->n, 1u);
    auto *g = reinterpret_cast<zkit_chemobj_container *>(groups->first);
    ASSERT_GE(g->nobjs, 6u);

    EXPECT_EQ(g->objs[0], obj(first));
    EXPECT_EQ(m.gets(code_of("G_NAME"), g), "Ph");
    EXPECT_EQ(m.get(code_of("G_TYPE"), g), 1);
}

TEST(SuperatomExpansion, AlanineBetweenTwoAtoms) {
    Mol m;
    // X-[Ala]-Y with a third neighbour Z on Y before the bond to Ala.
    const int x = m.atom(6), s = superatom(m, "Ala"), y = m.atom(6), z = m.atom(8);
    m.bond(x, s);
    m.bond(y, z);
    m.bond(s, y);
    m.bond(y, m.atom(7));
    zkit_atom *sa = m[s];
    PropAccess type, btype, order;
    ZBinitPacs(nullptr, &type, &btype, &order, nullptr);
    ASSERT_TRUE(ZBneedMulti(m.major(), nullptr, ZBPROP(A_TYPE), 0, &type, ZBPROP(B_TYPE), 0, &btype,
                            ZBPROP(B_ORDER), 0, &order, ZBPROP(0)));
    // N, CA, CB, C, O and the hydrogens of N, CA and CB; the two "[*]" do
    // not count.
    const int n = ZBreplaceFragment(m.ens, &sa, 160, &type, &btype, &order, 0, nullptr);
    zkit_ens *ala = ZBdecodeSmilesString(nullptr, "[*]N[C@@H](C)C(=O)[*]", 0x800, nullptr, nullptr,
                                         nullptr);
    ASSERT_NE(ala, nullptr);
    EXPECT_EQ(n, static_cast<int>(ala->a.n) - 2);
    ZBdestroyEns(ala, nullptr);
    // The superatom is the nitrogen, bonded to X; Y is bonded to the
    // carbonyl carbon at the place its bond to the superatom had.
    EXPECT_EQ(m.get(A_ELEMENT, sa), 7);
    m.refresh();
    zkit_atom *ya = m[y];
    ASSERT_EQ(ya->nabonds, 3u);
    zkit_atom *carbonyl = other_of(ya->bonds[1], ya);
    EXPECT_EQ(m.get(A_ELEMENT, carbonyl), 6);
    bool has_oxo = false;
    for (uint32_t i = 0; i < carbonyl->nabonds; i++) {
        zkit_atom *o = other_of(carbonyl->bonds[i], carbonyl);
        if (m.get(A_ELEMENT, o) == 8 && m.get(B_ORDER, carbonyl->bonds[i]) == 2) has_oxo = true;
        EXPECT_NE(o, sa);
    }
    EXPECT_TRUE(has_oxo);
    EXPECT_EQ(m.get(A_ELEMENT, other_of(ya->bonds[0], ya)), 8);
    EXPECT_EQ(m.get(A_ELEMENT, other_of(ya->bonds[2], ya)), 7);
    bool tox = false;
    for (uint32_t i = 0; i < sa->nabonds; i++) tox = tox || other_of(sa->bonds[i], sa) == m[x];
    EXPECT_TRUE(tox);
}

// A fragment whose two attachments sit on its connecting atom ("SO2",
// "[*]S(=O)(=O)[*]"): the superatom becomes that atom and keeps both of its
// bonds, each with its neighbour's place in that neighbour's bond list.
TEST(SuperatomExpansion, BothAttachmentsOnTheConnectingAtom) {
    struct Case {
        const char *label;
        int element;
        unsigned oxygens;
    } cases[] = {{"SO2", 16, 2}, {"Sulfenyl", 16, 0}, {"CO", 6, 1}};
    for (const Case &k : cases) {
        Mol m;
        const int x = m.atom(6), s = superatom(m, k.label), y = m.atom(7);
        m.bond(x, s);
        m.bond(s, y);
        m.bond(y, m.atom(8));
        ASSERT_EQ(ZBexpandSuperatoms(m.ens, 1, 0, 0, nullptr), 1) << k.label;
        m.refresh();
        zkit_atom *sa = m[s];
        EXPECT_EQ(m.get(A_ELEMENT, sa), k.element) << k.label;
        ASSERT_EQ(sa->nabonds, 2 + k.oxygens) << k.label;
        EXPECT_EQ(other_of(sa->bonds[0], sa), m[x]) << k.label;
        EXPECT_EQ(other_of(sa->bonds[1], sa), m[y]) << k.label;
        for (uint32_t i = 2; i < sa->nabonds; i++)
            EXPECT_EQ(m.get(A_ELEMENT, other_of(sa->bonds[i], sa)), 8) << k.label;
        zkit_atom *ya = m[y];
        ASSERT_EQ(ya->nabonds, 2u) << k.label;
        EXPECT_EQ(other_of(ya->bonds[0], ya), sa) << k.label;
        // X, the superatom, Y, Y's oxygen and the fragment's oxygens.
        EXPECT_EQ(m.ens->a.n, 4 + k.oxygens) << k.label;
        EXPECT_EQ(m.ens->b.n, 3 + k.oxygens) << k.label;
    }
}

TEST(SuperatomExpansion, WhatIsNotExpanded) {
    // "R" is generic, an unknown label stays, an atom labelled with its own
    // element symbol is that element.
    for (const char *label : {"R", "R5", "NoSuchGroup"}) {
        Mol m;
        const int c = m.atom(6), s = superatom(m, label);
        m.bond(c, s);
        EXPECT_EQ(ZBexpandSuperatoms(m.ens, 1, 0, 0, nullptr), 0) << label;
        EXPECT_EQ(m.ens->a.n, 2u);
        EXPECT_EQ(m.get(A_TYPE, m[s]), 16);
        EXPECT_EQ(m.gets(A_SUPERATOMSTRING, m[s]), label);
    }
    struct Case {
        int z;
        const char *label;
    } own[] = {{27, "Co"}, {102, "No"}, {89, "Ac"}};
    for (const Case &k : own) {
        Mol m;
        const int c = m.atom(6), a = m.atom(k.z);
        m.bond(c, a);
        PropAccess tl = m.stored(A_TEXTLABEL);
        PropValue v = pv_null;
        ZBtmpString(&v.S, k.label);
        ASSERT_EQ(ZBreplaceNamedCompoundField(&tl, obj(m[a]), "label", &v, 0), 1);
        EXPECT_EQ(ZBexpandSuperatoms(m.ens, 1, 0, 0, nullptr), 0) << k.label;
        EXPECT_EQ(m.ens->a.n, 2u);
        EXPECT_EQ(m.get(A_ELEMENT, m[a]), k.z);
    }
    // A text label that is an abbreviation is expanded ("CO" on a carbon
    // is carbonyl, but "Co" on cobalt stays).
    Mol m;
    const int c = m.atom(6), a = m.atom(6);
    m.bond(c, a);
    PropAccess tl = m.stored(A_TEXTLABEL);
    PropValue v = pv_null;
    ZBtmpString(&v.S, "OMe");
    ASSERT_EQ(ZBreplaceNamedCompoundField(&tl, obj(m[a]), "label", &v, 0), 1);
    EXPECT_EQ(ZBexpandSuperatoms(m.ens, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(m.get(A_ELEMENT, m.ens->a.first->next), 8);
}

TEST(SuperatomExpansion, ImplicitHydrogensAndHydrogenRepair) {
    for (int strip : {0, 1}) {
        Mol m;
        const int c = m.atom(6), s = superatom(m, "OMe");
        m.bond(c, s);
        ASSERT_EQ(ZBexpandSuperatoms(m.ens, 0, 0, strip, nullptr), 1);
        int hydrogens = 0;
        for (zkit_chemobj *o = m.ens->a.first; o; o = o->next) {
            if (m.get(A_ELEMENT, o) == 1) hydrogens++;
            if (m.get(A_TYPE, o) == 1 && m.get(A_ELEMENT, o) != 1) {
                EXPECT_GE(static_cast<int8_t>(m.get(A_FREE_ELECTRONS, o)), 0);
            }
        }
        EXPECT_EQ(hydrogens, strip ? 0 : 3) << strip;
    }
    // A superatom on a carbon that has its full hydrogen count: the carbon
    // gives up a hydrogen for the new bond's electrons.
    Mol m;
    const int c = m.atom(6), s = superatom(m, "CF3");
    m.hydrogens(c, 4);
    m.bond(c, s);
    ASSERT_EQ(ZBexpandSuperatoms(m.ens, 0, 0, 0, nullptr), 1);
    int h = 0;
    for (uint32_t i = 0; i < m[c]->nabonds; i++)
        if (m.get(A_ELEMENT, other_of(m[c]->bonds[i], m[c])) == 1) h++;
    EXPECT_EQ(h, 3);
    for (zkit_chemobj *o = m.ens->a.first; o; o = o->next) {
        if (m.get(A_ELEMENT, o) != 1) {
            EXPECT_GE(static_cast<int8_t>(m.get(A_FREE_ELECTRONS, o)), 0);
        }
    }
}

TEST(SuperatomExpansion, ContainerReferencesExchanged) {
    Mol m;
    const int a = m.atom(6), b = m.atom(6), c = m.atom(8);
    m.bond(a, b);
    zkit_control *groups = ZBconstructGroups(m.ens, nullptr);
    ASSERT_NE(groups, nullptr);
    for (int k = 0; k < 2; k++) {
        auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(groups, 2, 0, 0, nullptr));
        ASSERT_NE(g, nullptr);
        g->objs[0] = obj(m[a]);
        g->objs[1] = obj(k ? m[a] : m[b]);
        g->nobjs = 2;
    }
    zkit_chemobj *from[2] = {obj(m[a]), obj(m[b])}, *to[2] = {obj(m[c]), obj(m[a])};
    // a occurs three times, b once: four references exchanged.
    EXPECT_EQ(ZBglobalChemobjPointerExchange(m.ens, 2, from, to), 4);
    auto *g1 = reinterpret_cast<zkit_chemobj_container *>(groups->first);
    auto *g2 = reinterpret_cast<zkit_chemobj_container *>(groups->first->next);
    EXPECT_EQ(g1->objs[0], obj(m[c]));
    EXPECT_EQ(g1->objs[1], obj(m[a]));
    EXPECT_EQ(g2->objs[0], obj(m[c]));
    EXPECT_EQ(g2->objs[1], obj(m[c]));
    EXPECT_EQ(ZBglobalChemobjPointerExchange(m.ens, 0, from, to), 0);
    // A list that is not set up is left alone.
    groups->status.setup = 0;
    EXPECT_EQ(ZBglobalChemobjPointerExchange(m.ens, 2, to, from), 0);
    groups->status.setup = 1;
}

TEST(SuperatomExpansion, TwoThreadsExpandAtOnce) {
    start();
    std::atomic<int> ready{0};
    std::atomic<int> good{0};
    std::atomic<zkit_ens *> seen[2] = {nullptr, nullptr};
    std::atomic<int> who{0};
    auto work = [&] {
        const int me = who++;
        ZBregisterLibraryThread();
        for (int round = 0; round < 20; round++) {
            Mol m;
            const int c = m.atom(6), s = superatom(m, "Ph");
            m.bond(c, s);
            if (round == 0) {
                ready++;
                while (ready.load() < 2) {
                }
            }
            if (ZBexpandSuperatoms(m.ens, 0, 1, 0, nullptr) == 1 && m.ens->a.n == 12u) good++;
            if (round == 0) seen[me] = supertab[229].structure;
        }
        ZBunregisterLibraryThread();
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    EXPECT_EQ(good.load(), 40);
    // Both threads used the one decoded fragment.
    EXPECT_NE(seen[0].load(), nullptr);
    EXPECT_EQ(seen[0].load(), seen[1].load());
    EXPECT_EQ(supertab[229].structure, seen[0].load());
}

namespace {
int refusing_merge(void *, void *) { return 0; }
}  // namespace

TEST(SuperatomExpansion, CoordinateMergeIsPassedNotSwapped) {
    lay_out_phenyl();
    PropDefinitionP xy = ZBgetPropDefinition(ZBPROP(A_XY), 2);
    ASSERT_NE(xy, nullptr);
    const PropMergeFunc own = xy->mergefunc;
    // Another merge function in the shared definition: plain merges use it
    // (and fail), the expansion places its fragment with the coordinate
    // merge all the same and leaves the definition as it found it.
    xy->mergefunc = refusing_merge;
    Mol a, b;
    set_xy(a, a[a.atom(6)], 0, 0);
    set_xy(b, b[b.atom(6)], 0, 0);
    EXPECT_EQ(ZBmergeEns(a.ens, b.ens, 0, nullptr), nullptr);
    Mol m;
    const int c = m.atom(6), s = superatom(m, "Ph");
    m.bond(c, s);
    set_xy(m, m[c], 0.0, 0.0);
    set_xy(m, m[s], 1.5, 0.0);
    EXPECT_EQ(ZBexpandSuperatoms(m.ens, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(xy->mergefunc, refusing_merge);
    xy->mergefunc = own;
    std::vector<zkit_atom *> atoms = atoms_of(m.ens);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP(A_XY), m.major(), nullptr, &pac));
    // The carbon opposite the first lies 3 bond lengths along the old bond.
    bool found = false;
    for (zkit_atom *o : atoms)
        if (std::fabs(obj(o)->pval[pac.slot].fp.fp_x - 4.5) < 1e-4 &&
            std::fabs(obj(o)->pval[pac.slot].fp.fp_y) < 1e-4)
            found = true;
    EXPECT_TRUE(found);
}
