// Bond editing: order changes with electron bookkeeping, cutting, bond
// changes over atom lists, double-bond flips and drawing flags.
#include <gtest/gtest.h>

#include <cmath>

#include "zb_editbuild.h"
#include "zb_propslots.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

class Bonds : public ::testing::Test {
  protected:
    void SetUp() override {
        editing_setup();
        zbtest_last_error();
    }
};

zkit_bond *bond_between(zkit_atom *a, zkit_atom *b) {
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *x = a->bonds[i];
        if (x && x->nbatoms == 2 && (x->atoms[0] == b || x->atoms[1] == b)) return x;
    }
    return nullptr;
}

struct State {
    int order, c1, c2, f1, f2;
    bool operator==(const State &o) const {
        return order == o.order && c1 == o.c1 && c2 == o.c2 && f1 == o.f1 && f2 == o.f2;
    }
};
std::ostream &operator<<(std::ostream &os, const State &s) {
    return os << "order " << s.order << " charges " << s.c1 << "," << s.c2 << " free " << s.f1
              << "," << s.f2;
}
State state(zkit_ens *ens, zkit_atom *a, zkit_atom *b) {
    zkit_bond *x = bond_between(a, b);
    return {x ? get(ens, x, kB_ORDER) : 0, get(ens, a, kA_FORMAL_CHARGE),
            get(ens, b, kA_FORMAL_CHARGE), get(ens, a, kA_FREE_ELECTRONS),
            get(ens, b, kA_FREE_ELECTRONS)};
}

TEST_F(Bonds, EditBondModesKeepTheBookkeeping) {
    // Pentavalent nitro: N=O, then mode 2 gives [N+]-[O-] and mode 3 undoes it.
    Ens ens("CN(=O)=O");
    zkit_atom *n = heavy(ens)[1], *o = heavy(ens)[2];
    const State penta = state(ens, n, o);
    EXPECT_EQ(penta, (State{2, 0, 0, 0, 4}));
    ASSERT_EQ(ZBeditBond(&n, &o, 2, 0, 1, 2, nullptr), 1);
    EXPECT_EQ(state(ens, n, o), (State{1, 1, -1, 0, 6}));
    ASSERT_EQ(ZBeditBond(&n, &o, 3, 0, 1, 2, nullptr), 1);
    EXPECT_EQ(state(ens, n, o), penta);

    // Mode 0 with n at or above the order deletes the bond and gives back
    // each atom's electrons.
    Ens eth("C=C");
    zkit_atom *c1 = heavy(eth)[0], *c2 = heavy(eth)[1];
    ASSERT_EQ(ZBeditBond(&c1, &c2, 0, 0, 1, 0, nullptr), 1);
    EXPECT_EQ(state(eth, c1, c2), (State{1, 0, 0, 1, 1}));
    ASSERT_EQ(ZBeditBond(&c1, &c2, 0, 0, 5, 0, nullptr), 1);
    EXPECT_EQ(bond_between(c1, c2), nullptr);
    EXPECT_EQ(state(eth, c1, c2), (State{0, 0, 0, 2, 2}));
    // Mode 1 joins the two radicals again.
    ASSERT_EQ(ZBeditBond(&c1, &c2, 1, 0, 2, 0, nullptr), 1);
    EXPECT_EQ(state(eth, c1, c2), (State{2, 0, 0, 0, 0}));
}

TEST_F(Bonds, EditBondRefusesShortElectrons) {
    Ens ens("C.C");
    zkit_atom *a = heavy(ens)[0], *b = heavy(ens)[1];
    EXPECT_EQ(ZBeditBond(&a, &b, 1, 0, 1, 0, nullptr), 0);
    char text[256];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 230);
    EXPECT_STREQ(text, "Insufficient electrons for operation on atom 1, need 1, have 0");
    EXPECT_EQ(bond_between(a, b), nullptr);
    EXPECT_EQ(ens->b.n, 8u);
    // Mode 3 needs a pair on the second atom.
    Ens ox("CO");
    zkit_atom *c = heavy(ox)[0], *o = heavy(ox)[1];
    EXPECT_EQ(ZBeditBond(&o, &c, 3, 0, 1, 0, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 230);
    EXPECT_STREQ(text, "Insufficient electrons for operation on atom 1, need 2, have 0");
    // Modes that need a bond answer 0 without a message.
    EXPECT_EQ(ZBeditBond(&a, &b, 0, 0, 1, 0, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 0);
}

TEST_F(Bonds, QuerySuperatomTakesOneBondOnly) {
    // q: a lone carbon made a query atom with a valid A_QUERY whose query
    // type is set per case; b, c: methyl radicals.
    Ens ens("[C].[CH3].[CH3]");
    zkit_atom *q = heavy(ens)[0], *b = heavy(ens)[1], *c = heavy(ens)[2];
    set(ens, q, kA_TYPE, 2);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_GT(ZBattachProp(ZBPROP(156), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac),
              0);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    auto set_type = [&](int64_t type) {
        PropValue v = pv_null;
        v.u = static_cast<uint64_t>(type);
        ASSERT_EQ(ZBreplaceNamedCompoundField(&pac, reinterpret_cast<zkit_chemobj *>(q), "type",
                                              &v, 0),
                  1);
    };
    // Its first bond is allowed, a second one refused.
    set_type(20);
    ASSERT_EQ(ZBeditBond(&q, &b, 1, 0, 1, 0, nullptr), 1);
    ASSERT_NE(bond_between(q, b), nullptr);
    char text[256];
    for (int64_t type : {18, 30, 55}) {
        set_type(type);
        EXPECT_EQ(ZBeditBond(&q, &c, 1, 0, 1, 0, nullptr), 0) << type;
        EXPECT_EQ(zbtest_last_error(text, sizeof text), 412);
        EXPECT_STREQ(text, "Beilstein superatom 1 must be terminal");
        EXPECT_EQ(bond_between(q, c), nullptr);
        EXPECT_EQ(get(ens, c, kA_FREE_ELECTRONS), 1);
    }
    // Other query types take further bonds.
    set_type(17);
    ASSERT_EQ(ZBeditBond(&q, &c, 1, 0, 1, 0, nullptr), 1);
    EXPECT_NE(bond_between(q, c), nullptr);
    EXPECT_EQ(get(ens, q, kA_FREE_ELECTRONS), 2);
}

TEST_F(Bonds, CutWithHydrogensAndCaps) {
    Ens ens("CC");
    zkit_atom *a = heavy(ens)[0], *b = heavy(ens)[1];
    ASSERT_EQ(ZBeditBond(&a, &b, 6, 1, -1, 0, nullptr), 1);
    EXPECT_EQ(signature(ens), signature(Ens("C.C")));
    for (zkit_atom *c : heavy(ens)) EXPECT_EQ(get(ens, c, kA_FREE_ELECTRONS), 0);

    // Mode 5 caps each side with an atom of the partner's element.
    Ens cn("CN");
    a = heavy(cn)[0];
    b = heavy(cn)[1];
    ASSERT_EQ(ZBeditBond(&a, &b, 5, 1, -1, 0, nullptr), 1);
    EXPECT_EQ(signature(cn), signature(Ens("CN.NC")));
}

// A cut with hydrogens that runs out of memory once the bond order is
// lowered fails with error 1 and leaves no valence computed from the old
// bond valid (the ensemble lives in a pool whose room is used up first).
TEST_F(Bonds, CutShortOfMemoryLetsGoOfOldValues) {
    struct Case {
        const char *smiles;
        int n;
    } cases[] = {{"C=C", 1}, {"C#C", 1}, {"C#C", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.smiles << " by " << c.n);
        ContextP pool = ZBcreateContext(1 << 20, 0);
        ASSERT_NE(pool, nullptr);
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, c.smiles, 0, nullptr, pool, nullptr);
        ASSERT_NE(ens, nullptr);
        auto *m = reinterpret_cast<zkit_majorobj *>(ens);
        ASSERT_EQ(ZBneedMulti(m, nullptr, ZBPROP(kA_VALENCE), 0, nullptr, ZBPROP(kA_FREE_ELECTRONS), 0,
                              nullptr, ZBPROP(kA_FORMAL_CHARGE), 0, nullptr, ZBPROP(kB_ORDER), 0,
                              nullptr, ZBPROP(kB_TYPE), 0, nullptr, ZBPROP(kA_TYPE), 0, nullptr,
                              PropArg(0)),
                  1);
        for (size_t size : {size_t{65536}, size_t{4096}, size_t{256}, size_t{32}, size_t{1}})
            while (ZBcontextMalloc(size, pool)) {
            }
        zkit_atom *a = reinterpret_cast<zkit_atom *>(ens->a.first);
        zkit_atom *b = reinterpret_cast<zkit_atom *>(ens->a.first->next);
        zbtest_last_error();
        EXPECT_EQ(ZBeditBond(&a, &b, 6, 0, c.n, 0, nullptr), 0);
        EXPECT_EQ(zbtest_last_error(), 1);
        if (is_valid(ens, kA_VALENCE)) {
            zkit_bond *x = bond_between(a, b);
            const int order = x ? get(ens, x, kB_ORDER) : 0;
            // (each carbon keeps its two hydrogens besides the bond)
            EXPECT_EQ(get(ens, a, kA_VALENCE), order + 2 + (c.smiles[1] == '#' ? -1 : 0));
        }
        ZBdestroyEns(ens, nullptr);
        ZBfreeContext(pool);
    }
}

TEST_F(Bonds, MovedAtomsReachTheCaller) {
    Ens ens("[CH2]");
    // Fill the carbon's bond cells so that one more bond moves the record.
    zkit_atom *c = heavy(ens)[0];
    zkit_atom *x = ZBcreateLinkedAtom(ens, 4, nullptr);
    set(ens, x, kA_ELEMENT, 6);
    set(ens, x, kA_TYPE, 1);
    set(ens, x, kA_FREE_ELECTRONS, 4);
    while (c->nabonds < c->nabonds_alloc) {
        zkit_atom *h = ZBcreateLinkedAtom(ens, 1, nullptr);
        set(ens, h, kA_ELEMENT, 1);
        ASSERT_NE(ZBaddBond(&c, &h, 2, 1, 0, nullptr, nullptr, nullptr), nullptr);
    }
    set(ens, c, kA_FREE_ELECTRONS, 1);
    zkit_atom *before = c;
    ASSERT_EQ(ZBeditBond(&c, &x, 1, 0, 1, 0, nullptr), 1);
    EXPECT_NE(c, before);
    EXPECT_NE(bond_between(c, x), nullptr);
    EXPECT_EQ(get(ens, c, kA_FREE_ELECTRONS), 0);
}

TEST_F(Bonds, HeterolyticIncreaseTaintsChargeDependants) {
    Ens ens("C[N+](=O)[O-]");
    attach_valid(ens, kE_CHARGE);
    ASSERT_TRUE(is_valid(ens, kE_CHARGE));
    zkit_atom *n = heavy(ens)[1], *o = heavy(ens)[3];
    ASSERT_EQ(ZBeditBond(&n, &o, 3, 0, 1, 2, nullptr), 1);
    EXPECT_FALSE(is_valid(ens, kE_CHARGE));
    EXPECT_TRUE(is_valid(ens, kA_FREE_ELECTRONS));
    EXPECT_FALSE(is_locked(ens, kA_FREE_ELECTRONS));
    EXPECT_EQ(signature(ens), signature(Ens("CN(=O)=O")));
}

TEST_F(Bonds, ChangeBondErrors) {
    struct Case {
        const char *smiles;
        std::vector<int> atoms;  // heavy atom positions
        int btype, delta, flags, options, result, error;
    };
    const Case cases[] = {
        {"C#C", {0, 1}, 2, 2, 0, 0, -1, 245},
        {"CC", {0, 1}, 2, -1, 0, 0, -1, 246},
        {"C.C", {0, 1}, 2, 1, 0, 0, -1, 243},
        {"CCC", {0, 1, 2}, 2, 1, 1, 0, -1, 244},
        {"C.C", {0, 1}, 32, 0, 1, 0, -1, 250},
        {"C.C", {0, 1}, 64, 0, 1, 0, -1, 251},
        {"C.C.C", {0, 1, 2}, 256, 0, 1, 0, -1, 252},
        {"C.C.C", {0, 1, 2}, 8, 0, 1, 0, -1, 248},
        {"C.C.C", {0, 1, 2}, 4, 0, 1, 0, -1, 247},
        {"C.C", {0, 1}, 16, 0, 1, 0, -1, 249},
        {"[CH3].[CH2]", {0, 1}, 2, 1, 1, 8, -1, 325},
    };
    for (const Case &c : cases) {
        Ens ens(c.smiles);
        std::vector<zkit_atom *> hv = heavy(ens);
        std::vector<zkit_atom *> at;
        for (int i : c.atoms) at.push_back(hv[i]);
        const uint32_t nb = ens->b.n;
        EXPECT_EQ(ZBchangeBond(ens, static_cast<int>(at.size()), at.data(), c.btype, c.delta, 0,
                               c.flags, c.options, nullptr),
                  c.result)
            << c.smiles << " type " << c.btype;
        EXPECT_EQ(zbtest_last_error(), c.error) << c.smiles << " type " << c.btype;
        EXPECT_EQ(ens->b.n, nb) << "no bond left behind: " << c.smiles;
    }
}

// A change refused after flag 0x10 moved an electron between the charged
// pair (here: a radical left behind, option 8) keeps no value computed from
// the charges it had valid.
TEST_F(Bonds, RefusedChangeLetsGoOfChargeValues) {
    Ens ens("[CH2+][CH-]");
    attach_valid(ens, kE_CHARGE);
    zkit_atom *at[2] = {heavy(ens)[0], heavy(ens)[1]};
    const int c0 = get(ens, at[0], kA_FORMAL_CHARGE), c1 = get(ens, at[1], kA_FORMAL_CHARGE);
    ASSERT_TRUE(is_valid(ens, kA_HYDROGENS_NEEDED));
    EXPECT_EQ(ZBchangeBond(ens, 2, at, 2, 1, 0, 0x10, 8, nullptr), -1);
    EXPECT_EQ(zbtest_last_error(), 325);
    if (get(ens, at[0], kA_FORMAL_CHARGE) != c0 || get(ens, at[1], kA_FORMAL_CHARGE) != c1) {
        EXPECT_FALSE(is_valid(ens, kA_HYDROGENS_NEEDED));
        EXPECT_FALSE(is_valid(ens, kE_CHARGE));
    }
}

TEST_F(Bonds, ChangeBondOrders) {
    Ens ens("CC");
    zkit_atom *at[2] = {heavy(ens)[0], heavy(ens)[1]};
    zkit_bond *b = bond_between(at[0], at[1]);
    const int label = get(ens, b, kB_LABEL);
    // Hydrogen mode 1 makes room by removing hydrogens of atoms short of
    // electrons; the result is the bond's label.
    EXPECT_EQ(ZBchangeBond(ens, 2, at, 2, 1, 0, 0, 1, nullptr), label);
    EXPECT_EQ(get(ens, b, kB_ORDER), 2);
    EXPECT_EQ(signature(ens), signature(Ens("C=C")));
    // Down to 0 with flag 2 deletes the bond.
    EXPECT_EQ(ZBchangeBond(ens, 2, at, 2, -2, 0, 2, 0, nullptr), 0);
    EXPECT_EQ(bond_between(at[0], at[1]), nullptr);
    EXPECT_EQ(get(ens, at[0], kA_FREE_ELECTRONS), 2);

    // Flag 0x10 moves an electron before they run short: an ylide pair
    // becomes a double bond.
    Ens yl("[CH2-][N+](C)(C)C");
    zkit_atom *c = heavy(yl)[0], *n = heavy(yl)[1];
    zkit_atom *pair[2] = {n, c};
    EXPECT_EQ(ZBchangeBond(yl, 2, pair, 2, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(zbtest_last_error(), 230);
    EXPECT_GT(ZBchangeBond(yl, 2, pair, 2, 1, 0, 0x10, 0, nullptr), 0);
    EXPECT_EQ(get(yl, n, kA_FORMAL_CHARGE), 0);
    EXPECT_EQ(get(yl, c, kA_FORMAL_CHARGE), 0);
    EXPECT_EQ(get(yl, bond_between(n, c), kB_ORDER), 2);
}

TEST_F(Bonds, FlipBondFlags) {
    struct Case {
        uint64_t before, after;
        int result;
    } cases[] = {
        {0x20, 0x24, 1},           {0x40 | 0x2, 0x40, 1},    {0x20 | 0x6, 0x20, 1},
        {0x800, 0x1000, 1},        {0x1000 | 0x1, 0x801, 1}, {0x200000, 0x400000, 1},
        {0x400000 | (1ull << 40), 0x200000 | (1ull << 40), 1}, {0x1, 0x1, 0},
        {0, 0, 0},
    };
    Ens ens("CC");
    attach_valid(ens, kB_FLAGS);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP(kB_FLAGS), reinterpret_cast<zkit_majorobj *>(ens.e), nullptr,
                            &pac));
    zkit_bond *b = bond_between(heavy(ens)[0], heavy(ens)[1]);
    for (const Case &c : cases) {
        setu(ens, b, kB_FLAGS, c.before);
        EXPECT_EQ(ZBflipBondFlags(b, &pac), c.result) << std::hex << c.before;
        EXPECT_EQ(getu(ens, b, kB_FLAGS), c.after) << std::hex << c.before;
    }
}

TEST_F(Bonds, FlipDoubleBond) {
    Ens single("CC");
    EXPECT_EQ(ZBflipDoubleBond(bond_between(heavy(single)[0], heavy(single)[1]), nullptr), 0);

    // F-CH=CH-C chain: the side with the smaller terminal distance is
    // mirrored across the double bond's line.
    Ens ens("FC=CC");
    std::vector<zkit_atom *> hv = heavy(ens);
    zkit_bond *db = bond_between(hv[1], hv[2]);
    attach_valid(ens, kB_RING_COUNT);
    attach_valid(ens, kB_LABEL_STEREO);
    set(ens, db, kB_LABEL_STEREO, 1);
    attach_valid(ens, kA_TERMINAL_DISTANCE);
    for (zkit_atom *a : atoms(ens)) set(ens, a, kA_TERMINAL_DISTANCE, 5);
    set(ens, hv[1], kA_TERMINAL_DISTANCE, 1);
    PropAccess xy;
    ZBinitPac(&xy, nullptr);
    ASSERT_GT(ZBattachProp(ZBPROP(kA_XY), ens.e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &xy),
              0);
    auto pos = [&](zkit_atom *a) -> FloatPair & {
        return reinterpret_cast<zkit_chemobj *>(a)->pval[xy.slot].fp;
    };
    pos(hv[2]) = {0.0f, 0.0f};  // Q
    pos(hv[1]) = {1.0f, 0.0f};  // P, the pivot
    pos(hv[0]) = {1.5f, 0.8f};  // F on P's side
    pos(hv[3]) = {-0.5f, 0.8f};
    EXPECT_EQ(ZBflipDoubleBond(db, nullptr), 1);
    EXPECT_EQ(get(ens, db, kB_LABEL_STEREO), -1);
    // Across the x axis through P: (1.5, 0.8) goes to (1.5, -0.8).
    EXPECT_NEAR(pos(hv[0]).fp_x, 1.5, 1e-5);
    EXPECT_NEAR(pos(hv[0]).fp_y, -0.8, 1e-5);
    EXPECT_NEAR(pos(hv[3]).fp_y, 0.8, 1e-6);
    EXPECT_NEAR(pos(hv[1]).fp_x, 1.0, 1e-6);

    // A stereogenic ring bond cannot be mirrored: the layout goes.
    Ens ring("C1=CCCCC1");
    hv = heavy(ring);
    db = bond_between(hv[0], hv[1]);
    attach_valid(ring, kB_RING_COUNT, 1);
    attach_valid(ring, 133, 1);  // stereogenic
    attach_valid(ring, kA_XY);
    ASSERT_TRUE(is_valid(ring, kA_XY));
    EXPECT_EQ(ZBflipDoubleBond(db, nullptr), 1);
    EXPECT_FALSE(is_valid(ring, kA_XY));
}

}  // namespace
