// Charge and radical normalisation: stored ensemble charges put onto atoms,
// over-bonded atoms, protonation of anions, radicals that stand for ions
// with the balancing that follows, metal charges with their counter
// charges, and the tainting of what depends on the free electrons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbek.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library();

using zbtest::M;

zkit_ens *decode(const std::string &smiles) {
    return ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
}

// One atom property of the heavy atoms, in atom order.
std::vector<int> heavy(zkit_ens *ens, const char *prop) {
    PropAccess el, p;
    ZBinitPacs(nullptr, &el, &p, nullptr);
    std::vector<int> out;
    if (!ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, nullptr, &el) ||
        !ZBneed(ZBPROP(prop), M(ens), 0, nullptr, &p))
        return {-99};
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (a->pval[el.slot].l != 1) out.push_back(a->pval[p.slot].l);
    return out;
}
std::vector<int> charges(zkit_ens *ens) { return heavy(ens, "A_FORMAL_CHARGE"); }
std::vector<int> electrons(zkit_ens *ens) { return heavy(ens, "A_FREE_ELECTRONS"); }
// A_RADICAL, computed now when its values were tainted.
std::vector<int> radicals(zkit_ens *ens) { return heavy(ens, "A_RADICAL"); }

// Every heavy atom keeps shell electrons = valence + charge + free
// electrons (valence recomputed).
void expect_bookkeeping(zkit_ens *ens) {
    const std::vector<int> se = heavy(ens, "A_SHELL_ELECTRONS"), va = heavy(ens, "A_VALENCE");
    const std::vector<int> ch = charges(ens), fe = electrons(ens);
    ASSERT_EQ(se.size(), ch.size());
    for (size_t i = 0; i < se.size(); i++)
        EXPECT_EQ(se[i], va[i] + ch[i] + fe[i]) << "atom " << i;
}

void store_charge(zkit_ens *ens, int q) {
    PropValue v = pv_null;
    v.l = q;
    ASSERT_EQ(ZBensProp(ZBPROP("E_CHARGE"), ens, &v, 0, nullptr, nullptr), 1);
}
int stored_charge(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP("E_CHARGE"), M(ens), nullptr, &pac)) return -99;
    return ens->pval[pac.slot].l;
}

TEST(DistributeCharge, StoredChargesOntoAtoms) {
    struct Case {
        const char *smiles;
        int stored;  // -99: none stored
        int force;
        int result;
        std::vector<int> charges, electrons;
        int after;  // E_CHARGE afterwards
    };
    const Case cases[] = {
        // Nothing stored, or the sum already right: nothing changes.
        {"C[O]", -99, 0, 1, {0, 0}, {0, 5}, -99},
        {"[NH4+].[Cl-]", 0, 0, 1, {1, -1}, {0, 8}, 0},
        // Unbonded Mg gives its two free electrons up.
        {"[Mg]", 2, 0, 1, {2}, {0}, 2},
        {"[Ca].[Zn]", 4, 0, 1, {2, 2}, {0, 0}, 4},
        // A four-bonded nitrogen radical in the first pass; the carbon
        // radical only in the second.
        {"C[N](C)(C)C.[CH3]", 1, 0, 1, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, 1},
        {"[CH3]", 1, 0, 1, {1}, {0}, 1},
        {"C[N](C)(C)C.[CH3]", 2, 0, 1, {0, 1, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, 2},
        // A negative charge: oxygen radicals take it in the first pass.
        {"C[O].[CH3]", -1, 0, 1, {0, -1, 0}, {0, 6, 1}, -1},
        // The direction comes from the missing charge: the atoms sum +3
        // against a stored +1, and +1 against a stored 0.
        {"[NH4+].[NH4+].[NH4+].C[O].C[O]", 1, 0, 1, {1, 1, 1, 0, -1, 0, -1}, {0, 0, 0, 0, 6, 0, 6}, 1},
        {"[NH4+].C[O]", 0, 0, 1, {1, 0, -1}, {0, 0, 6}, 0},
        // Nothing to charge: 0, and E_CHARGE holds the atom sum, or the
        // stored charge with force.
        {"CC", 1, 0, 0, {0, 0}, {0, 0}, 0},
        {"CC", 1, 1, 0, {0, 0}, {0, 0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.smiles) + " stored " + std::to_string(c.stored));
        zkit_ens *ens = decode(c.smiles);
        ASSERT_NE(ens, nullptr);
        const std::vector<int> before = radicals(ens);
        if (c.stored != -99) store_charge(ens, c.stored);
        EXPECT_EQ(ZBdistributeEnsCharge(ens, c.force, nullptr), c.result);
        EXPECT_EQ(charges(ens), c.charges);
        EXPECT_EQ(electrons(ens), c.electrons);
        EXPECT_EQ(stored_charge(ens), c.after);
        expect_bookkeeping(ens);
        // What depends on the free electrons follows them.
        std::vector<int> now = radicals(ens), expect;
        for (int e : c.electrons) expect.push_back(e % 2 ? 2 : 0);
        EXPECT_EQ(now, expect);
        (void)before;
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(CorrectMultibondExcesses, LowersTheBondToATerminalAtom) {
    // Carbon with a valence of five or six and a double bond.
    struct Case {
        const char *smiles;
        int count;
        std::vector<int> electrons;
    };
    const Case cases[] = {
        {"CC(C)=O", 0, {0, 0, 0, 4}},                 // nothing over-bonded
        {"C[C](C)(C)=O", 1, {0, 0, 0, 0, 5}},         // to the terminal oxygen
        {"C[C](C)(C)(C)=O", 1, {0, -1, 0, 0, 0, 5}},  // one order per atom
        {"C[C](C)(C)=C", 0, {0, -1, 0, 0, 0}},        // the partner is not terminal
        {"C[C](C)(C)=O.C[C](C)(C)=O", 2, {0, 0, 0, 0, 5, 0, 0, 0, 0, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smiles);
        zkit_ens *ens = decode(c.smiles);
        ASSERT_NE(ens, nullptr);
        (void)radicals(ens);
        EXPECT_EQ(ZBcorrectMultibondExcesses(ens, nullptr), c.count);
        EXPECT_EQ(electrons(ens), c.electrons);
        expect_bookkeeping(ens);
        std::vector<int> expect;
        for (int e : c.electrons) expect.push_back(e % 2 ? 2 : 0);
        EXPECT_EQ(radicals(ens), expect);
        ZBdestroyEns(ens, nullptr);
    }
    EXPECT_EQ(ZBcorrectMultibondExcesses(nullptr, nullptr), -1);
}

// Marks a property as failing on the ensemble, so that requests for it
// fail until the next edit.
void make_failing(zkit_ens *ens, const char *prop) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(prop), 0);
    ASSERT_NE(ps, nullptr);
    ZBpurgeProperty(ens, ZBPROP(prop), 0, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP(prop), M(ens), nullptr, nullptr), 0) << prop;
    PropertyFailureMemory &fm = M(ens)->failure_memory;
    ASSERT_EQ(ZBaddToFailureMemory(&fm, ps, ens->context), 1);
    fm.modcounts[fm.nused - 1] = M(ens)->globmodcount;  // failed since the last edit
}

// Without the free electrons every operation fails cleanly, leaving the
// structure as it was.
TEST(Normalisation, WithoutTheirPropertiesTheOperationsFail) {
    const char *smiles = "C[C](C)(C)=O.[Na].[O-]C";
    auto run = [&](int (*op)(zkit_ens *), int failed) {
        zkit_ens *ens = decode(smiles);
        ASSERT_NE(ens, nullptr);
        make_failing(ens, "A_FREE_ELECTRONS");
        const uint32_t atoms = ens->a.n;
        EXPECT_EQ(op(ens), failed);
        EXPECT_EQ(ens->a.n, atoms);
        EXPECT_EQ(ZBneedValid(ZBPROP("A_FREE_ELECTRONS"), M(ens), nullptr, nullptr), 0);
        EXPECT_EQ(heavy(ens, "A_FORMAL_CHARGE"), (std::vector<int>{0, 0, 0, 0, 0, 0, -1, 0}));
        ZBdestroyEns(ens, nullptr);
    };
    run([](zkit_ens *e) { return ZBcorrectMultibondExcesses(e, nullptr); }, -1);
    run([](zkit_ens *e) { return ZBprotonateToNeutral(e, nullptr); }, 0);
    run([](zkit_ens *e) { return ZBchargeStrangeRadicals(e, 0, nullptr); }, 0);
    run([](zkit_ens *e) { return ZBaddMetalChargePairs(e, nullptr); }, 0);
    run(
        [](zkit_ens *e) {
            PropValue v = pv_null;
            v.l = 1;
            ZBensProp(ZBPROP("E_CHARGE"), e, &v, 0, nullptr, nullptr);
            return ZBdistributeEnsCharge(e, 0, nullptr);
        },
        0);
}

TEST(ProtonateToNeutral, AnionsTakeHydrogens) {
    struct Case {
        const char *smiles;
        std::vector<int> charges;
        int hydrogens;  // hydrogens added
    };
    const Case cases[] = {
        {"CC[O-]", {0, 0, 0}, 1},                   // an alkoxide alone
        {"C[N+](C)(C)C.CC[O-]", {0, 1, 0, 0, 0, 0, 0, -1}, 0},  // neutral: not protonated
        {"[O-]C(=O)C(=O)[O-]", {0, 0, 0, 0, 0, 0}, 2},
        {"[O-]C(=O)C(=O)[O-].C[N+](C)(C)C", {0, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0}, 1},
        {"[S-2]", {0}, 2},                          // up to its charge
        {"[Na+].[Cl-]", {1, -1}, 0},
        {"C[N+](C)(C)C", {0, 1, 0, 0, 0}, 0},
        {"[Na-]", {-1}, 0},                         // metals take none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smiles);
        zkit_ens *ens = decode(c.smiles);
        ASSERT_NE(ens, nullptr);
        const uint32_t n = ens->a.n;
        (void)radicals(ens);
        EXPECT_EQ(ZBprotonateToNeutral(ens, nullptr), 1);
        EXPECT_EQ(ens->a.n - n, static_cast<uint32_t>(c.hydrogens));
        EXPECT_EQ(charges(ens), c.charges);
        expect_bookkeeping(ens);
        std::vector<int> expect;
        for (int e : electrons(ens)) expect.push_back(e % 2 ? 2 : 0);
        EXPECT_EQ(radicals(ens), expect);
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(ChargeStrangeRadicals, RadicalsThatStandForIons) {
    struct Case {
        const char *smiles;
        std::vector<int> charges;
    };
    const Case cases[] = {
        // Unbonded Na and Cl radicals.
        {"[Na].[Cl]", {1, -1}},
        {"[K].[Br]", {1, -1}},
        // N(.) with four bonds, balanced by a neutral oxygen of one single
        // bond: the one with the fewest carbon neighbours.
        {"C[N](C)(C)C.C[O]", {0, 1, 0, 0, 0, 0, -1}},
        // A halide balanced by the nitrogen with the most carbon neighbours.
        {"[Cl].CN.CN(C)C", {-1, 0, 0, 0, 1, 0, 0}},
        // Terminal =N(3.) next to N+: an azide.
        {"C[N]=[N+]=[N]", {0, 0, 1, -1}},
        // Three-bonded oxygen radical: an oxonium; balanced by nothing.
        {"C[O](C)C", {0, 1, 0, 0}},
        // Four or more candidate oxygens: the balancing stops without choice.
        {"[Na].C[O].C[O].C[O].C[O]", {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"[Na].C[O].C[O].C[O]", {1, 0, -1, 0, 0, 0, 0}},
        // Nothing odd: nothing changes.
        {"CCO", {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smiles);
        zkit_ens *ens = decode(c.smiles);
        ASSERT_NE(ens, nullptr);
        (void)radicals(ens);
        EXPECT_EQ(ZBchargeStrangeRadicals(ens, 0, nullptr), 1);
        EXPECT_EQ(charges(ens), c.charges);
        expect_bookkeeping(ens);
        std::vector<int> expect;
        for (int e : electrons(ens)) expect.push_back(e % 2 ? 2 : 0);
        EXPECT_EQ(radicals(ens), expect);
        ZBdestroyEns(ens, nullptr);
    }
}

// The aromatic nitrogen: -N(3.)- with two aromatic bonds in a ring system
// that holds a three-bonded nitrogen of at most one free electron becomes
// -N(-)-, one such nitrogen per acceptor; skipped with the flag.
TEST(ChargeStrangeRadicals, AromaticNitrogen) {
    struct Case {
        const char *smiles;
        int skip;
        std::vector<int> charges;
    };
    const Case cases[] = {
        {"C[n+]1cc[n]c1", 0, {0, 1, 0, 0, -1, 0}},
        {"C[n+]1cc[n]c1", 1, {0, 1, 0, 0, 0, 0}},
        {"c1cc[n]c1", 0, {0, 0, 0, 0, 0}},  // no acceptor in the ring
        // Each ring system counts its own acceptors.
        {"[n]1cc[n+](C)c1.c1cc[n]c1", 0, {-1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.smiles) + (c.skip ? " skipped" : ""));
        zkit_ens *ens = decode(c.smiles);
        ASSERT_NE(ens, nullptr);
        EXPECT_EQ(ZBchargeStrangeRadicals(ens, c.skip, nullptr), 1);
        EXPECT_EQ(charges(ens), c.charges);
        expect_bookkeeping(ens);
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(AddMetalChargePairs, MetalsAndCounterCharges) {
    struct Case {
        const char *smiles;
        std::vector<int> charges;
    };
    const Case cases[] = {
        {"[Li].C[O]", {1, 0, -1}},
        {"[Mg].C[O].C[O]", {2, 0, -1, 0, -1}},
        {"[Al].C[O].C[O].C[N]C", {3, 0, -1, 0, -1, 0, -1, 0}},
        {"[Li].CC[N]C", {1, 0, 0, -1, 0}},
        // No radical: the metal alone is charged.
        {"[Na]", {1}},
        // A sulphur radical with =O: the radical moves to the oxygen.
        {"[Na].C[S](=O)(C)C", {1, 0, 0, -1, 0, 0}},
        // An enol carbon radical beside C=O: the radical moves to the oxygen.
        {"[Li].O=C[CH2]", {1, -1, 0, 0}},
        // Metals of other groups stay.
        {"[Fe].C[O]", {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smiles);
        zkit_ens *ens = decode(c.smiles);
        ASSERT_NE(ens, nullptr);
        (void)radicals(ens);
        EXPECT_EQ(ZBaddMetalChargePairs(ens, nullptr), 1);
        EXPECT_EQ(charges(ens), c.charges);
        expect_bookkeeping(ens);
        std::vector<int> expect;
        for (int e : electrons(ens)) expect.push_back(e % 2 ? 2 : 0);
        EXPECT_EQ(radicals(ens), expect);
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(Normalisation, NullEnsembles) {
    EXPECT_EQ(ZBdistributeEnsCharge(nullptr, 0, nullptr), 0);
    EXPECT_EQ(ZBprotonateToNeutral(nullptr, nullptr), 0);
    EXPECT_EQ(ZBchargeStrangeRadicals(nullptr, 0, nullptr), 0);
    EXPECT_EQ(ZBaddMetalChargePairs(nullptr, nullptr), 0);
}

}  // namespace
