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

// The neutraliser on structures whose valences are not valid: the test of
// charges every pass leaves then counts them from the bonds (the sum of the
// orders of an atom's bonds of type normal).  For each structure the count
// must be the property's value on every atom, and the neutraliser must give
// the same result and structure as on a copy whose valences are valid.  The
// structures: the charged ones of the tables above and of the drug-like
// test set, with flags.
TEST_F(Decoded_, UnchargeWithoutValences) {
    const struct {
        const char *in;
        int flags;
    } cases[] = {
        {"[NH4+]", 0},
        {"C[NH3+]", 0},
        {"c1cc[nH+]cc1", 0},
        {"C[N+](C)(C)C", 0},
        {"C[N+](=O)[O-]", 0},
        {"C[N+](=O)[O-]", 0x2000},
        {"[NH3+]CC(=O)[O-]", 0},
        {"CC(=O)[O-].[Na+]", 0},
        {"[S-2]", 0},
        {"[BH4-]", 0},
        {"C[C+](C)(C)C", 0},
        {"C[B+](C)(C)C", 0},
        {"F[P-](F)(F)(F)(F)F", 0},
        {"F[P-](F)(F)(F)(F)F", 0x2000},
        {"[O-][N+](=O)c1ccccc1", 0},
        {"C[N+]([O-])(C)C", 0},
        {"C[P+](C)(C)C", 0},
        {"C[S+](C)C", 0},
        {"C[O+](C)C", 0},
        {"C[n+]1ccccc1", 0},
        {"CN=[N+]=[N-]", 0},
        {"C[N+](C)(C)C.C(C)(C)(C)(C)C", 0},
        {"C[NH+](C)C", 0},
        {"C[N+](C)(C)C.C[O-]", 0},
        {"[O-][N+](=O)c1ccc(cc1)C(=O)[O-]", 0},
        {"C[N+](=O)[O-].[NH4+]", 0},
        {"C[OH2+]", 0},
        {"C[SH+]C", 0},
        {"C[CH2+]", 0},
        {"COC(=O)C1=C(C)NC(C)=C(C1c1ccccc1[N+](=O)[O-])C(=O)OC", 0},
        {"Cc1ncc([N+](=O)[O-])n1CCO", 0},
        {"Cc1cn([C@H]2C[C@H](N=[N+]=[N-])[C@@H](CO)O2)c(=O)[nH]c1=O", 0},
        {"CN/C(=C/[N+](=O)[O-])NCCSCc1ccc(CN(C)C)o1", 0},
        {"[Na+].[Cl-]", 0},
        {"[NH4+].[NH4+].[O-]S([O-])(=O)=O", 0},
        {"O=[N+]([O-])c1ccc(cc1)[N+](=O)[O-]", 0},
        {"Cc1c(cc(cc1[N+](=O)[O-])[N+](=O)[O-])[N+](=O)[O-]", 0},
        {"C[S+](C)[O-]", 0},
        {"[O-][N+]#N", 0},
        {"[Cu+2].[O-]S([O-])(=O)=O", 0},
        {"[Fe+3].[Cl-].[Cl-].[Cl-]", 0},
    };
    for (const auto &c : cases) {
        Decoded counted(c.in), valid(c.in);
        ASSERT_NE(counted.e, nullptr) << c.in;
        ASSERT_NE(valid.e, nullptr) << c.in;
        ZBpurgeProperty(counted, ZBPROP(kA_VALENCE), 0, nullptr);
        ASSERT_FALSE(is_valid(counted, kA_VALENCE)) << c.in;
        ASSERT_TRUE(is_valid(counted, kB_ORDER)) << c.in;
        ASSERT_TRUE(is_valid(counted, kB_TYPE)) << c.in;
        ASSERT_TRUE(is_valid(counted, kA_TYPE)) << c.in;
        ASSERT_EQ(ZBneed(ZBPROP(kA_VALENCE), reinterpret_cast<zkit_majorobj *>(valid.e), 0, nullptr, nullptr), 1)
            << c.in;
        // The count against the property, on a third copy.
        {
            Decoded d(c.in);
            ZBpurgeProperty(d, ZBPROP(kA_VALENCE), 0, nullptr);
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            ASSERT_EQ(ZBneed(ZBPROP(kA_VALENCE), reinterpret_cast<zkit_majorobj *>(d.e), 0, nullptr, &pac), 1);
            for (zkit_atom *a : atoms(d)) {
                ASSERT_EQ(get(d, a, kA_TYPE), 1) << c.in;
                int v = 0;
                for (uint32_t i = 0; i < a->nabonds; i++)
                    if (a->bonds[i] && get(d, a->bonds[i], kB_TYPE) == 2) v += get(d, a->bonds[i], kB_ORDER);
                EXPECT_EQ(v, get(d, a, kA_VALENCE)) << c.in;
            }
        }
        const int rv = ZBuncharge(valid, 0, 0, nullptr, c.flags, nullptr);
        const int rc = ZBuncharge(counted, 0, 0, nullptr, c.flags, nullptr);
        EXPECT_EQ(rc, rv) << c.in;
        EXPECT_EQ(signature(counted), signature(valid)) << c.in;
    }
}

// The valences and element groups a run needs are made by the neutraliser
// from the bonds and elements when they are not valid (no computation is
// run for them; the decoder leaves the valences not valid, the groups
// valid where it added no hydrogen): with every charged atom left alone (flags 0x80 | 0x100)
// nothing changes, and the two must then be valid, marked computed, and on
// every atom what their computations give on a second copy of the
// structure, atoms outside a count's scope (open valences, any-atoms)
// included.  With the charges taken away the structure must be that copy's.
TEST_F(Decoded_, UnchargeCountsItsOwnInputs) {
    const char *cases[] = {
        "CC(=O)[O-]",
        "C[NH3+]",
        "[NH4+].[Cl-]",
        "[NH3+]CC(=O)[O-]",
        "[O-]C(=O)c1ccccc1C[NH3+]",
        "*C(=O)[O-]",
        "RC[NH3+]",
        "[Na+].[O-]c1ccccc1",
        "[Cu+2].[O-]S([O-])(=O)=O",
        "[Fe+3].[Cl-].[Cl-].[Cl-]",
        "C#C[C-]1C=CC=C1",
        "[2H]OC(=O)[O-]",
        "[O-][N+](=O)c1ccc(cc1)C(=O)[O-]",
        "CC[S-].[Rb+]",
    };
    for (const char *in : cases) {
        Decoded d(in), ref(in), plain(in);
        ASSERT_NE(d.e, nullptr) << in;
        ASSERT_NE(ref.e, nullptr) << in;
        ASSERT_FALSE(is_valid(d, kA_VALENCE)) << in;
        EXPECT_EQ(ZBuncharge(d, 0, 0, nullptr, 0x80 | 0x100, nullptr), 0) << in;
        ASSERT_EQ(ZBneedMulti(reinterpret_cast<zkit_majorobj *>(ref.e), nullptr, ZBPROP(kA_VALENCE), 0,
                              static_cast<PropAccessP>(nullptr), ZBPROP(kA_IUPAC_GROUP), 0,
                              static_cast<PropAccessP>(nullptr), PropArg(0)),
                  1)
            << in;
        for (int code : {kA_VALENCE, kA_IUPAC_GROUP}) {
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            ASSERT_TRUE(ZBneedValid(ZBPROP(code), reinterpret_cast<zkit_majorobj *>(d.e), nullptr, &pac))
                << in << " " << code;
            ASSERT_GE(pac.slot, 0);
            EXPECT_EQ(pac.ctl->propdesc[pac.slot].status.origin, PROPORIGIN_CALC) << in << " " << code;
            const std::vector<zkit_atom *> mine = atoms(d), theirs = atoms(ref);
            ASSERT_EQ(mine.size(), theirs.size()) << in;
            for (size_t i = 0; i < mine.size(); i++) {
                EXPECT_EQ(get(d, mine[i], code), get(ref, theirs[i], code)) << in << " atom " << i << " " << code;
            }
        }
        ASSERT_NE(plain.e, nullptr) << in;
        EXPECT_EQ(ZBuncharge(d, 0, 0, nullptr, 0, nullptr), ZBuncharge(plain, 0, 0, nullptr, 0, nullptr)) << in;
        EXPECT_EQ(signature(d), signature(plain)) << in;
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
        {"C[N+](C)(C)[O-]", "CN(C)(C)=O"},
        {"C[P+](C)(C)[S-]", "CP(C)(C)=S"},
        // Terminal chalcogens on a centre by double bonds only, and centres
        // whose one-bond neighbours are hydrogens: nothing to recode.
        {"CS(N)(=O)=O", "CS(N)(=O)=O"},
        {"CP(C)(C)=S", "CP(C)(C)=S"},
        {"CNC(=O)NS", "CNC(=O)NS"},
        {"OCCN(C)C", "OCCN(C)C"},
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

    // A marked double bond to a hydrogen that leaves as a proton goes with
    // it: the check of the marks afterwards does not read the freed bond.
    for (const char *in :
         {"CN/C(=H/[N+](=O)[O-])NC", "CN/C(=H/[NH3+])NC", "CN/C(=H/[N+](=O)[O-])NCCSCc1#cc(CN(C)C)o1",
          // (two such bonds, the later one's proton first)
          "[NH3+]2CCCCCCCN/C(=H/[NH3+])NCCCCCN/C(=H/2)NC", "C1CCCCC[NH3+]/H=C(/NC)NCCCCN/C(=H/[NH3+]1)NC"}) {
        Decoded h(in);
        ASSERT_NE(h.e, nullptr) << in;
        ASSERT_TRUE(is_valid(h, kB_LABEL_STEREO)) << in;
        EXPECT_GE(ZBuncharge(h, 0, 0, nullptr, 0, nullptr), 1) << in;
    }
    Decoded nitro("CN/C(=H/[N+](=O)[O-])NC");  // its one proton is the bridging hydrogen
    ASSERT_GE(ZBuncharge(nitro, 0, 0, nullptr, 0, nullptr), 1);
    for (zkit_chemobj *o = nitro->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        if (get(nitro, a, kA_ELEMENT) == 1) {
            EXPECT_EQ(a->nabonds, 1u);
        }
    }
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
