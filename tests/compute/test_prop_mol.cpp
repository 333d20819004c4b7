// Molecule numbering, molecule and ensemble counts, atom ranges and running
// atom numbers, also on structures far too long for a recursive walk.
#include <gtest/gtest.h>
#include <pthread.h>

#include "zb_molbuild.h"

using namespace zbmol;

namespace {

// Ethanol and water, hydrogens explicit when asked.
void ethanol_water(Mol &m, bool hydrogens) {
    int c1 = m.atom(6), c2 = m.atom(6), o = m.atom(8), w = m.atom(8);
    m.bond(c1, c2);
    m.bond(c2, o);
    if (hydrogens) {
        m.hydrogens(c1, 3);
        m.hydrogens(c2, 2);
        m.hydrogens(o, 1);
        m.hydrogens(w, 2);
    }
}

// Runs f on a thread with a 256 KiB stack.
template <class F>
void on_small_stack(F f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    auto thunk = [](void *p) -> void * {
        (*static_cast<F *>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, thunk, &f), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace

TEST(Molecules, EthanolAndWater) {
    for (bool h : {false, true}) {
        Mol m;
        ethanol_water(m, h);
        EXPECT_EQ(m.eget(E_NMOLECULES), 2);
        ASSERT_TRUE(m.need(M_NATOMS));
        auto mols = m.mols();
        ASSERT_EQ(mols.size(), 2u);
        EXPECT_EQ(m.get(M_NATOMS, mols[0]), h ? 9 : 3);
        EXPECT_EQ(m.get(M_NATOMS, mols[1]), h ? 3 : 1);
        EXPECT_EQ(m.get(M_NBONDS, mols[0]), h ? 8 : 2);
        EXPECT_EQ(m.eget(E_NATOMS), h ? 12 : 4);
        EXPECT_EQ(m.eget(E_NBONDS), h ? 10 : 2);
        EXPECT_EQ(m.get(M_MOL_NUMBER, mols[1]), 2);
        EXPECT_EQ(m.get(A_MOL_LABEL, m[3]), 2);
    }
}

// Hydrogen bonds do not join molecules; ionic, dative and complex bonds do.
TEST(Molecules, BondTypesThatJoin) {
    struct Case {
        int type;
        long molecules;
    } cases[] = {{HBOND, 2}, {IONIC, 1}, {DATIVE, 1}, {COMPLEX, 1}, {NORMAL, 1}};
    for (const Case &c : cases) {
        Mol m;
        int o1 = m.atom(8), o2 = m.atom(8);
        m.hydrogens(o1, 2);
        m.hydrogens(o2, 2);
        zkit_bond *contact = m.bond(2, o2, 1, c.type);  // a hydrogen of the first water
        EXPECT_EQ(m.eget(E_NMOLECULES), c.molecules) << c.type;
        if (c.type == HBOND || c.type == IONIC) {
            EXPECT_EQ(m.get(B_MOL_NUMBER, contact), c.type == HBOND ? 0 : 1);
        }
    }
}

TEST(Molecules, IsolatedPointBelongsToNoMolecule) {
    Mol m;
    m.atom(6);
    int p = m.atom(0, 0, 8);
    EXPECT_EQ(m.get(A_MOL_NUMBER, m[p]), 0);
    EXPECT_EQ(m.eget(E_NMOLECULES), 1);
    ASSERT_TRUE(m.need(M_NATOMS));
    auto mols = m.mols();
    ASSERT_EQ(mols.size(), 1u);
    EXPECT_EQ(m.get(M_NATOMS, mols[0]), 1);
    EXPECT_EQ(m.eget(E_NORM_ATOMS), 1);
}

TEST(Molecules, AtomRangesAndSequenceNumbers) {
    Mol m;
    // Atoms interleaved in the list: molecule 1 = {0, 2, 4}, 2 = {1, 3}.
    int a0 = m.atom(6), b0 = m.atom(8), a1 = m.atom(6), b1 = m.atom(8), a2 = m.atom(6);
    m.bond(a0, a1);
    m.bond(a1, a2);
    m.bond(b0, b1);
    // A third molecule of query atoms only.
    int q0 = m.atom(6, 0, 2), q1 = m.atom(6, 0, 2);
    m.bond(q0, q1);
    ASSERT_TRUE(m.need(M_ATOM_RANGE));
    auto mols = m.mols();
    ASSERT_EQ(mols.size(), 3u);
    PropValue *r0 = m.cell(M_ATOM_RANGE, mols[0]);
    PropValue *r1 = m.cell(M_ATOM_RANGE, mols[1]);
    PropValue *r2 = m.cell(M_ATOM_RANGE, mols[2]);
    ASSERT_TRUE(r0 && r1 && r2);
    EXPECT_EQ(r0->ip.ip_x, 1);
    EXPECT_EQ(r0->ip.ip_y, 3);
    EXPECT_EQ(r1->ip.ip_x, 4);
    EXPECT_EQ(r1->ip.ip_y, 5);
    EXPECT_EQ(r2->ip.ip_x, 0);
    EXPECT_EQ(r2->ip.ip_y, 0);
    const long want[5] = {1, 4, 2, 5, 3};
    for (int i = 0; i < 5; i++) EXPECT_EQ(m.get(A_SEQUENCE_NUMBER, m[i]), want[i]) << i;
}

TEST(Molecules, EmptyEnsemble) {
    Mol m;
    EXPECT_EQ(m.eget(E_NATOMS), 0);
    EXPECT_EQ(m.eget(E_NBONDS), 0);
    EXPECT_EQ(m.eget(E_NMOLECULES), 0);
}

// The molecule with number k is the one at position k of the list.
TEST(Molecules, MoleculeListFollowsTheNumbers) {
    Mol m;
    int a = m.atom(6), b = m.atom(7), c = m.atom(8);
    m.bond(b, c);
    ASSERT_TRUE(m.need(M_NATOMS));
    auto mols = m.mols();
    ASSERT_EQ(mols.size(), 2u);
    EXPECT_EQ(m.get(A_MOL_NUMBER, m[a]), 1);
    EXPECT_EQ(m.get(A_MOL_NUMBER, m[c]), 2);
    EXPECT_EQ(m.get(M_NATOMS, mols[0]), 1);
    EXPECT_EQ(m.get(M_NATOMS, mols[1]), 2);
}

// No depth limit by atom count: a 100,000-atom chain and ring numbered on
// a thread with a 256 KiB stack.
TEST(Molecules, LongChainAndRingOnASmallStack) {
    for (bool ring : {false, true}) {
        Mol m;
        const int n = 100000;
        zkit_atom *first = ZBaddAtomChain(m.ens, n, 1, nullptr);
        ASSERT_NE(first, nullptr);
        m.refresh();
        std::vector<zkit_atom *> at;
        for (zkit_chemobj *o = m.ens->a.first; o; o = o->next)
            at.push_back(reinterpret_cast<zkit_atom *>(o));
        ASSERT_EQ(at.size(), static_cast<size_t>(n));
        for (int i = 0; i + 1 < n; i++)
            ZBaddBond(&at[static_cast<size_t>(i)], &at[static_cast<size_t>(i + 1)], NORMAL, 1, 0,
                      nullptr, nullptr, nullptr);
        if (ring)
            ZBaddBond(&at[static_cast<size_t>(n - 1)], &at[0], NORMAL, 1, 0, nullptr, nullptr,
                      nullptr);
        long natoms = -1;
        on_small_stack([&] {
            if (!m.need(M_NATOMS)) return;
            auto mols = m.mols();
            if (mols.size() == 1) natoms = m.get(M_NATOMS, mols[0]);
        });
        EXPECT_EQ(natoms, n) << (ring ? "ring" : "chain");
    }
}
