// Neutralisation and nitro recoding on structures read by the SMILES
// decoder (aromatic input included), compared by an order-free signature.
#include <gtest/gtest.h>

#include <string>

#include "zb_editbuild.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

struct Decoded {
    zkit_ens *e;
    explicit Decoded(const char *smiles)
        : e(ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr)) {}
    ~Decoded() {
        if (e) ZBdestroyEns(e, nullptr);
    }
    operator zkit_ens *() const { return e; }
    zkit_ens *operator->() const { return e; }
};

class Decoded_ : public ::testing::Test {
  protected:
    void SetUp() override { editing_setup(); }
};

std::string sig(const char *smiles) {
    Decoded d(smiles);
    return d.e ? signature(d) : "<undecoded>";
}

TEST_F(Decoded_, UnchargeTable) {
    const struct {
        const char *in, *out;
        int result;
    } cases[] = {
        {"CCO", "CCO", 0},
        {"[NH4+]", "N", 1},
        {"C[NH3+]", "CN", 1},
        {"c1cc[nH+]cc1", "c1ccncc1", 1},
        {"C[N+](C)(C)C", "C[N+](C)(C)C", 0},
        {"C[N+](=O)[O-]", "C[N+](=O)[O-]", 0},
        {"[NH3+]CC(=O)[O-]", "NCC(=O)O", 2},
        {"[O-]C(=O)C[NH3+]", "NCC(=O)O", 2},
        {"CC(=O)[O-].[Na+]", "CC(=O)O.[Na+]", 1},
        {"[S-2]", "[SH-]", 1},
        {"[BH4-]", "[BH4-]", 0},
        {"C[C+](C)(C)C", "CC(C)(C)C", 0},
        {"C[B+](C)(C)C", "C[B-](C)(C)C", 0},
        {"F[P-](F)(F)(F)(F)F", "F[P-](F)(F)(F)(F)F", 0},
    };
    for (const auto &c : cases) {
        Decoded d(c.in);
        ASSERT_NE(d.e, nullptr) << c.in;
        EXPECT_EQ(ZBuncharge(d, 0, 0, nullptr, 0, nullptr), c.result) << c.in;
        EXPECT_EQ(signature(d), sig(c.out)) << c.in;
    }
}

// Charged structures that every pass leaves as they are need no run, and
// those next to them that some pass changes must still change: an anion
// held by a cation without hydrogens, a nitrogen or oxygen cation with or
// without a proton, an anion of an atom at its highest valence with and
// without the mode that turns charge into electrons (flags 0x2000), and a
// neutral atom lacking an electron beside charges that stay.  out is null
// where only a change is asked for.
TEST_F(Decoded_, UnchargeSettledOrNot) {
    const struct {
        const char *in, *out;
        int flags, result;
    } cases[] = {
        {"C[N+](=O)[O-]", "C[N+](=O)[O-]", 0, 0},
        {"[O-][N+](=O)c1ccccc1", "[O-][N+](=O)c1ccccc1", 0, 0},
        {"C[N+]([O-])(C)C", "C[N+]([O-])(C)C", 0, 0},
        {"C[P+](C)(C)C", "C[P+](C)(C)C", 0, 0},
        {"C[S+](C)C", "C[S+](C)C", 0, 0},
        {"C[O+](C)C", "C[O+](C)C", 0, 0},
        {"C[n+]1ccccc1", "C[n+]1ccccc1", 0, 0},
        {"CN=[N+]=[N-]", "CN=[N+]=[N-]", 0, 0},
        {"C[N+](=O)[O-]", "C[N+](=O)[O-]", 0x2000, 0},
        {"F[P-](F)(F)(F)(F)F", "F[P-](F)(F)(F)(F)F", 0, 0},
        {"F[P-](F)(F)(F)(F)F", nullptr, 0x2000, 0},
        {"C[N+](C)(C)C.C(C)(C)(C)(C)C", "C[N+](C)(C)C.C(C)(C)(C)(C)C", 0, 0},
        {"C[NH+](C)C", "CN(C)C", 0, 1},
        {"C[N+](C)(C)C.C[O-]", "C[N+](C)(C)C.CO", 0, 1},
        {"[O-][N+](=O)c1ccc(cc1)C(=O)[O-]", "[O-][N+](=O)c1ccc(cc1)C(=O)O", 0, 1},
        {"C[N+](=O)[O-].[NH4+]", "C[N+](=O)[O-].N", 0, 1},
        {"C[OH2+]", "CO", 0, 1},
        {"C[SH+]C", "CSC", 0, 1},
        {"C[CH2+]", "CC", 0, 1},
        {"C[NH2+][O-]", nullptr, 0, -2},
    };
    for (const auto &c : cases) {
        Decoded d(c.in);
        ASSERT_NE(d.e, nullptr) << c.in;
        const std::string before = signature(d);
        const int result = ZBuncharge(d, 0, 0, nullptr, c.flags, nullptr);
        if (c.result >= 0) {
            EXPECT_EQ(result, c.result) << c.in;
        }
        if (c.out) {
            EXPECT_EQ(signature(d), sig(c.out)) << c.in;
        } else {
            EXPECT_NE(signature(d), before) << c.in;
        }
    }
}

// Structures of more atoms than a long list's bound (2,048; the walk that
// looks for anything to change goes from the last member there): what is
// to change may lie at either end, in the middle or nowhere, and an atom
// that makes the full run go may change nothing.
TEST_F(Decoded_, UnchargeOnLongChains) {
    const std::string chain(1200, 'C'), half(600, 'C');
    const struct {
        std::string in, out;
        int result;
    } cases[] = {
        {chain, chain, 0},
        {"[NH3+]" + chain, "N" + chain, 1},
        {half + "([NH3+])" + half, half + "(N)" + half, 1},
        {chain + "[NH3+]", chain + "N", 1},
        {chain + "[O-]", chain + "O", 1},
        {"[O-]" + chain + "[NH3+]", "O" + chain + "N", 2},
        {chain + "C(C)(C)(C)(C)C", chain + "C(C)(C)(C)(C)C", 0},
        {chain + ".[H-]", chain + ".[H]", 0},
        {chain + "C[N+](=O)[O-]", chain + "C[N+](=O)[O-]", 0},
    };
    for (const auto &c : cases) {
        Decoded d(c.in.c_str());
        ASSERT_NE(d.e, nullptr) << c.in.substr(c.in.size() - 20);
        ASSERT_GE(d->a.n, 2048u);
        EXPECT_EQ(ZBuncharge(d, 0, 0, nullptr, 0, nullptr), c.result) << c.in.substr(c.in.size() - 20);
        EXPECT_EQ(signature(d), sig(c.out.c_str())) << c.in.substr(c.in.size() - 20);
    }
}

TEST_F(Decoded_, RecodeTable) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"C[N+](=O)[O-]", "CN(=O)=O"},
        {"C[N+]([O-])=O", "CN(=O)=O"},
        {"[O-][n+]1ccccc1", "O=N1=CC=CC=C1"},
        {"C[S+](C)[O-]", "CS(C)=O"},
        {"CO[N+]([O-])=O", "CON(=O)=O"},
        {"CN=[N+]=[N-]", "CN=[N+]=[N-]"},
    };
    for (const auto &c : cases) {
        Decoded d(c.in);
        ASSERT_NE(d.e, nullptr) << c.in;
        EXPECT_EQ(ZBrecodeNitro(d, NITROSTYLE_PENTA, 0, nullptr), 1) << c.in;
        EXPECT_EQ(signature(d), sig(c.out)) << c.in;
    }
}

TEST_F(Decoded_, TheRoad) {
    Decoded d("[O-][N+](=O)c1ccc(cc1)C(=O)[O-]");
    ASSERT_NE(d.e, nullptr);
    EXPECT_EQ(ZBuncharge(d, 0, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(ZBrecodeNitro(d, NITROSTYLE_PENTA, 0, nullptr), 1);
    EXPECT_EQ(signature(d), sig("O=N(=O)c1ccc(cc1)C(=O)O"));
}

TEST_F(Decoded_, StereoMarks) {
    Decoded keep("C[C@@H]([NH3+])C(=O)[O-]");
    ASSERT_NE(keep.e, nullptr);
    zkit_atom *centre = heavy(keep)[1];
    const int before = get(keep, centre, kA_LABEL_STEREO);
    ASSERT_NE(before, 0);
    EXPECT_EQ(ZBuncharge(keep, 0, 0, nullptr, 0, nullptr), 2);
    EXPECT_EQ(get(keep, heavy(keep)[1], kA_LABEL_STEREO), before);
    EXPECT_TRUE(is_valid(keep, kA_LABEL_STEREO));

    Decoded lose("C[N@@H+](CC)CCC");
    ASSERT_NE(lose.e, nullptr);
    EXPECT_EQ(ZBuncharge(lose, 0, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(get(lose, heavy(lose)[1], kA_LABEL_STEREO), 0);

    Decoded sulf("C[S@+](CC)[O-]");
    ASSERT_NE(sulf.e, nullptr);
    const int s = get(sulf, heavy(sulf)[1], kA_LABEL_STEREO);
    ASSERT_NE(s, 0);
    EXPECT_EQ(ZBrecodeNitro(sulf, NITROSTYLE_PENTA, 0, nullptr), 1);
    EXPECT_EQ(get(sulf, heavy(sulf)[1], kA_LABEL_STEREO), s);

    Decoded db("[O-][N+](=O)/C=C/F");
    ASSERT_NE(db.e, nullptr);
    zkit_bond *dbl = nullptr;
    for (zkit_chemobj *o = db->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        if (get(db, b, kB_ORDER) == 2 && get(db, b->atoms[0], kA_ELEMENT) == 6 &&
            get(db, b->atoms[1], kA_ELEMENT) == 6)
            dbl = b;
    }
    ASSERT_NE(dbl, nullptr);
    const int bs = get(db, dbl, kB_LABEL_STEREO);
    ASSERT_NE(bs, 0);
    EXPECT_EQ(ZBrecodeNitro(db, NITROSTYLE_PENTA, 0, nullptr), 1);
    EXPECT_EQ(get(db, dbl, kB_LABEL_STEREO), bs);
}

}  // namespace

namespace {

TEST_F(Decoded_, FilterSetLimitsTheMainPass) {
    Decoded d("[NH3+]CC(=O)[O-]");
    ASSERT_NE(d.e, nullptr);
    FilterSetEntry e[2];
    char n1[] = "nitrogen";
    char *names[] = {n1};
    int count = 1;
    const int required =
        ZBprepareFilterSet(reinterpret_cast<zkit_majorobj *>(d.e), &count, names, e, nullptr, nullptr);
    ASSERT_EQ(required, 1);
    EXPECT_EQ(ZBuncharge(d, count, required, e, 0, nullptr), 1);
    EXPECT_EQ(signature(d), sig("NCC(=O)[O-]"));
}

// A proton taken from a cation can be a hydrogen bridging a ring (two
// bonds); the rings that held it are rebuilt, not read after it is freed.
TEST_F(Decoded_, BridgingProtonLeavesNoStaleRing) {
    Decoded d("C[N+]1(C)[H]c2ccccc2C1");
    ASSERT_NE(d.e, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("E_NRINGS"), reinterpret_cast<zkit_majorobj *>(d.e), 0, nullptr, &pac));
    EXPECT_EQ(d->pval[pac.slot].l, 3);  // both small rings and the envelope
    EXPECT_EQ(ZBuncharge(d, 0, 0, nullptr, 0, nullptr), 1);
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("E_NRINGS"), reinterpret_cast<zkit_majorobj *>(d.e), 0, nullptr, &pac));
    EXPECT_EQ(d->pval[pac.slot].l, 1);
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(d.e), 0, nullptr, &pac));
}

// Hydrogens added one by one to a highly charged anion move its record
// (more bonds than cells); the stereo reset at the end reaches the moved
// record, not the freed one.
TEST_F(Decoded_, AnionRecordMovedByAddedHydrogens) {
    Decoded d("F[C@H](Cl)C[C-8](C)C");
    ASSERT_NE(d.e, nullptr);
    EXPECT_EQ(ZBuncharge(d, 0, 0, nullptr, 0, nullptr), 4);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(d.e), 0, nullptr, &pac));
}

}  // namespace
