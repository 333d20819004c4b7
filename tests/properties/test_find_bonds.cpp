// Bonds and neighbours of atoms: bond lookup by type, common neighbours,
// ligands with exclusions, neighbour lists and walks by bond distance.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/objects/zb_link_helpers.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

constexpr int kNormal = 2, kHbond = 4, kDative = 8;

// C0-C1-O2 with H3 on C0, an hbond O2...N4 and a dative N4->C5.
struct BondFinders : ::testing::Test {
    zkit_ens *ens = nullptr;
    std::vector<zkit_atom *> a;
    zkit_bond *cc = nullptr, *co = nullptr, *ch = nullptr, *hb = nullptr, *dat = nullptr;
    PropAccess typepac;

    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        a = add_atoms(ens, {6, 6, 8, 1, 7, 6});
        for (zkit_atom *x : a) setival(ens, x, A_TYPE, 1);
        cc = bond(a[0], a[1]);
        co = bond(a[1], a[2]);
        ch = bond(a[0], a[3]);
        hb = bond(a[2], a[4], 1, kHbond);
        dat = bond(a[4], a[5], 1, kDative);
        a = atoms_of(ens);  // records may have moved while growing
        ASSERT_TRUE(cc && co && ch && hb && dat);
        ZBinitPac(&typepac, nullptr);
        ASSERT_EQ(ZBneed(B_TYPE, reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &typepac), 1);
    }
    void TearDown() override { ZBdestroyEns(ens, nullptr); }
};

TEST_F(BondFinders, FindBondByType) {
    EXPECT_EQ(ZBfindBond(a[0], a[1], nullptr, 0), cc);
    EXPECT_EQ(ZBfindBond(a[1], a[0], &typepac, kNormal), cc);
    EXPECT_EQ(ZBfindBond(a[1], a[0], &typepac, kHbond), nullptr);
    EXPECT_EQ(ZBfindBond(a[1], a[0], nullptr, kHbond), cc);  // no record: any type
    EXPECT_EQ(ZBfindBond(a[2], a[4], &typepac, kHbond | kDative), hb);
    EXPECT_EQ(ZBfindBond(a[0], a[2], nullptr, 0), nullptr);
    EXPECT_EQ(ZBfindBond(nullptr, a[2], nullptr, 0), nullptr);

    EXPECT_EQ(ZBfindBridgeAtom(a[0], a[2], nullptr, nullptr, 0), a[1]);
    EXPECT_EQ(ZBfindBridgeAtom(a[0], a[2], a[1], nullptr, 0), nullptr);
    EXPECT_EQ(ZBfindBridgeAtom(a[1], a[4], nullptr, &typepac, kNormal), nullptr);
    EXPECT_EQ(ZBfindBridgeAtom(a[1], a[4], nullptr, &typepac, kHbond), a[2]);
}

TEST_F(BondFinders, Neighbours) {
    zkit_atom *out[8] = {};
    ASSERT_EQ(ZBgetNeighbors(a[0], 0, 0, nullptr, 8, out), 2);
    EXPECT_EQ(out[0], a[1]);
    EXPECT_EQ(out[1], a[3]);
    EXPECT_EQ(ZBgetNeighbors(a[0], 0, 0, nullptr, 1, out), 1);
    EXPECT_EQ(ZBgetNeighbors(a[0], 0, 0, nullptr, 0, out), 0);
    zkit_atom *ex[] = {a[1]};
    ASSERT_EQ(ZBgetNeighbors(a[0], 0, 1, ex, 8, out), 1);
    EXPECT_EQ(out[0], a[3]);
    // O2: C1 over a normal bond, N4 over the hbond.
    EXPECT_EQ(ZBgetNeighbors(a[2], 0, 0, nullptr, 8, nullptr), 2);
    ASSERT_EQ(ZBgetNeighbors(a[2], kHbond, 0, nullptr, 8, out), 1);
    EXPECT_EQ(out[0], a[4]);
    ASSERT_EQ(ZBgetNeighbors(a[4], kNormal | kDative, 0, nullptr, 8, out), 1);
    EXPECT_EQ(out[0], a[5]);

    // Ligands: the first neighbour left after the exclusions.
    EXPECT_EQ(ZBfindLigand(a[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              a[1]);
    EXPECT_EQ(ZBfindLigand(a[0], a[1], nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              a[3]);
    EXPECT_EQ(ZBfindLigand(a[0], nullptr, nullptr, nullptr, nullptr, a[1], nullptr, 0, nullptr),
              a[3]);
    EXPECT_EQ(ZBfindLigand(a[0], a[1], a[3], nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              nullptr);
    EXPECT_EQ(ZBfindLigand(a[4], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kDative,
                           nullptr),
              a[5]);
    EXPECT_EQ(ZBfindLigand(a[4], nullptr, nullptr, nullptr, nullptr, nullptr, &typepac, kHbond,
                           nullptr),
              a[2]);
    // With a filter record only atoms whose filter byte has bit 0x4 count.
    PropAccess epac;
    ZBinitPac(&epac, nullptr);
    ASSERT_EQ(ZBneed(A_ELEMENT, reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &epac), 1);
    for (zkit_atom *x : a) reinterpret_cast<zkit_chemobj *>(x)->ok[epac.slot] = 0;
    EXPECT_EQ(ZBfindLigand(a[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &epac),
              nullptr);
    reinterpret_cast<zkit_chemobj *>(a[3])->ok[epac.slot] = 0x4;
    EXPECT_EQ(ZBfindLigand(a[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &epac),
              a[3]);
}

TEST_F(BondFinders, BondTypesByNameAndCount) {
    struct {
        const char *text;
        int bits;
    } cases[] = {{"dihedral", 32}, {"angle", 32}, {"normal", 2}, {"vb", 2},   {"hydrogen", 4},
                 {"ionic", 2048},  {"none", 0},   {"normal|hbond", 6},         {"not", 256},
                 {"nosuchtype", -1}};
    for (auto &c : cases) EXPECT_EQ(ZBdecodeBondTypeSpec(c.text), c.bits) << c.text;
    EXPECT_EQ(ZBdecodeBondTypeSpec(nullptr), -1);

    zkit_bond *first = nullptr;
    EXPECT_EQ(ZBcountBondsOfType(ens, kNormal, &first, nullptr), 3);
    EXPECT_EQ(first, cc);
    EXPECT_EQ(ZBcountBondsOfType(ens, kHbond | kDative, &first, nullptr), 2);
    EXPECT_EQ(first, hb);
    EXPECT_EQ(ZBcountBondsOfType(ens, 32, &first, nullptr), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(ZBcountBondsOfType(ens, kNormal, nullptr, nullptr), 3);
    EXPECT_EQ(ZBcountBondsOfType(nullptr, kNormal, nullptr, nullptr), -1);
}

// A chain of atoms a0-a1-...; every bond runs from the lower to the higher.
struct ChainWalk : ::testing::Test {
    zkit_ens *ens = nullptr;
    std::vector<zkit_atom *> a;
    void make(std::vector<int> elements) {
        ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        a = add_atoms(ens, elements);
        for (zkit_atom *x : a) setival(ens, x, A_TYPE, 1);
        for (size_t i = 0; i + 1 < a.size(); i++) {
            a = atoms_of(ens);
            ASSERT_NE(bond(a[i], a[i + 1]), nullptr);
        }
        a = atoms_of(ens);
    }
    void TearDown() override {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
};

TEST_F(ChainWalk, ExtendedNeighboursBySphere) {
    make({6, 6, 6});
    struct {
        int flags;
        std::vector<int> found;  // positions in the chain
        std::vector<int> spheres;
    } cases[] = {
        {0x0, {0, 2}, {1, 1}},
        {0x1, {0, 2, 1}, {1, 1, 2}},
        {0x2, {0, 2, 1, 1}, {1, 1, 2, 2}},
    };
    const uint32_t bitsbefore = ens->a.bitsused;
    for (auto &c : cases) {
        zkit_atom *out[8] = {};
        int sph[8] = {};
        int n = ZBgetExtendedNeighbors(a[1], 2, c.flags, nullptr, 0, 0, nullptr, nullptr, 8, out,
                                       sph);
        ASSERT_EQ(n, static_cast<int>(c.found.size())) << "flags " << c.flags;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(out[i], a[static_cast<size_t>(c.found[static_cast<size_t>(i)])])
                << "flags " << c.flags << " entry " << i;
            EXPECT_EQ(sph[i], c.spheres[static_cast<size_t>(i)]);
        }
        // Without spheres the visited atoms are never listed again.
        EXPECT_EQ(ZBgetExtendedNeighbors(a[1], 2, c.flags, nullptr, 0, 0, nullptr, nullptr, 8, out,
                                         nullptr),
                  2);
        EXPECT_EQ(ens->a.bitsused, bitsbefore);
    }
    zkit_atom *out[8] = {};
    int sph[8] = {};
    EXPECT_EQ(ZBgetExtendedNeighbors(a[1], 0, 0, nullptr, 0, 0, nullptr, nullptr, 8, out, sph), 0);
    ASSERT_EQ(ZBgetExtendedNeighbors(a[0], 1, 0, nullptr, 0, 0, nullptr, nullptr, 8, out, sph), 1);
    EXPECT_EQ(out[0], a[1]);
    for (int s : sph) EXPECT_EQ(s, 1);  // depth 1 sets all max sphere entries
    // max ends the walk.
    EXPECT_EQ(ZBgetExtendedNeighbors(a[1], 2, 0x2, nullptr, 0, 0, nullptr, nullptr, 3, out, sph), 3);
    EXPECT_EQ(ens->a.bitsused, bitsbefore);
}

TEST_F(ChainWalk, ExtendedNeighboursByDirectionAndElement) {
    make({6, 6, 1, 6, 6});  // a2 is a hydrogen in the middle of the chain
    zkit_atom *out[8] = {};
    int sph[8] = {};
    const uint32_t bitsbefore = ens->a.bitsused;
    // From a1 to depth 3: a0 and a2, then a3, then a4.
    EXPECT_EQ(ZBgetExtendedNeighbors(a[1], 3, 0, nullptr, 0, 0, nullptr, nullptr, 8, out, sph), 4);
    EXPECT_EQ(sph[3], 3);
    int forward = 0x40, backward = 0x20;
    ASSERT_EQ(ZBgetExtendedNeighbors(a[1], 3, 0, &forward, 0, 0, nullptr, nullptr, 8, out, sph), 3);
    EXPECT_EQ(out[0], a[2]);
    EXPECT_EQ(out[1], a[3]);
    EXPECT_EQ(out[2], a[4]);
    ASSERT_EQ(ZBgetExtendedNeighbors(a[3], 3, 0, &backward, 0, 0, nullptr, nullptr, 8, out, sph), 3);
    EXPECT_EQ(out[0], a[2]);
    EXPECT_EQ(out[2], a[0]);
    ASSERT_EQ(ZBgetExtendedNeighbors(a[1], 1, 0, &forward, 0, 0, nullptr, nullptr, 8, out, sph), 1);
    EXPECT_EQ(out[0], a[2]);
    // 0x8 skips the hydrogen, which also ends the walk through it.
    ASSERT_EQ(ZBgetExtendedNeighbors(a[1], 3, 0x8, nullptr, 0, 0, nullptr, nullptr, 8, out, sph), 1);
    EXPECT_EQ(out[0], a[0]);
    // 0x4 takes only A_TYPE 1 atoms.
    setival(ens, a[0], A_TYPE, 2);
    ASSERT_EQ(ZBgetExtendedNeighbors(a[1], 3, 0x4, nullptr, 0, 0, nullptr, nullptr, 8, out, sph), 3);
    EXPECT_EQ(out[0], a[2]);
    // Excluded atoms are never taken.
    zkit_atom *ex[] = {a[3]};
    EXPECT_EQ(ZBgetExtendedNeighbors(a[1], 3, 0, nullptr, 0, 1, ex, nullptr, 8, out, sph), 2);
    EXPECT_EQ(ZBgetExtendedNeighbors(a[1], 1, 0, nullptr, 0, 1, ex, nullptr, 8, out, sph), 2);
    EXPECT_EQ(ens->a.bitsused, bitsbefore);
}

// Visited atoms listed again over a long chain, from one end.  With 0x2
// the start atom comes back once, in the second sphere, and every other
// atom is listed once; with 0x1 a sphere lists again the atoms one step
// back from the last one's (a1 | a0 a2 | a1 a3 | a0 a2 a4 ...) up to the
// most asked for.  Whether an atom was found before is looked up, not
// searched for along the atoms found: the walk takes time in proportion to
// the chain.
TEST(LongChainWalk, VisitedAtomsListedAgainInTimeInProportion) {
    constexpr int n = 200000;
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    zkit_atom *prev = ZBcreateLinkedAtom(ens, 4, nullptr);
    for (int i = 1; i < n; i++) {
        zkit_atom *next = ZBcreateLinkedAtom(ens, 4, nullptr);
        ASSERT_NE(ZBaddBond(&prev, &next, 2, 1, 0, nullptr, nullptr, nullptr), nullptr);
        prev = next;
    }
    std::vector<zkit_atom *> chain;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) chain.push_back(reinterpret_cast<zkit_atom *>(o));
    std::vector<zkit_atom *> out(2 * n);
    std::vector<int> sph(2 * n);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(ZBgetExtendedNeighbors(chain[0], n, 0x2, nullptr, 0, 0, nullptr, nullptr, 2 * n, out.data(), sph.data()), n);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(out[0], chain[1]);
    EXPECT_EQ(out[1], chain[0]);
    EXPECT_EQ(sph[1], 2);
    EXPECT_EQ(out[2], chain[2]);
    for (int i = 3; i < n; i++) {
        ASSERT_EQ(out[static_cast<size_t>(i)], chain[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(sph[static_cast<size_t>(i)], i) << i;
    }
    ASSERT_EQ(ZBgetExtendedNeighbors(chain[0], n, 0x1, nullptr, 0, 0, nullptr, nullptr, 2 * n, out.data(), sph.data()), 2 * n);
    const int first[] = {1, 0, 2, 1, 3, 0, 2, 4, 1, 3, 5};
    const int spheres[] = {1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 5};
    for (size_t i = 0; i < std::size(first); i++) {
        EXPECT_EQ(out[i], chain[static_cast<size_t>(first[i])]) << i;
        EXPECT_EQ(sph[i], spheres[i]) << i;
    }
    ZBdestroyEns(ens, nullptr);
}

TEST_F(ChainWalk, BitSlotsAreReleasedOnEveryPath) {
    make({6, 6, 6, 6});
    zkit_atom *out[8] = {};
    const uint32_t bitsbefore = ens->a.bitsused;
    for (int i = 0; i < 40; i++) {
        ZBgetExtendedNeighbors(a[1], 3, i % 4, nullptr, 0, 0, nullptr, nullptr, 1 + i % 3, out,
                               nullptr);
        ZBgetExtendedNeighbors(a[1], 3, 0x8, nullptr, 32, 0, nullptr, nullptr, 8, out, nullptr);
    }
    EXPECT_EQ(ens->a.bitsused, bitsbefore);
    // With every bit slot taken the walk finds nothing and takes none.
    int held[32], nheld = 0;
    for (int b; (b = ZBreserveBitSlot(&ens->a, nullptr)) >= 0;) held[nheld++] = b;
    EXPECT_EQ(ZBgetExtendedNeighbors(a[1], 2, 0, nullptr, 0, 0, nullptr, nullptr, 8, out, nullptr),
              0);
    for (int i = 0; i < nheld; i++) ZBreleaseBitSlot(&ens->a, held[i]);
    EXPECT_EQ(ens->a.bitsused, bitsbefore);
}

}  // namespace
