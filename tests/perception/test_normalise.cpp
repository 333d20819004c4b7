// Bond and charge normalisation rules: a table of structures drawn the way
// files draw them, the rule applied, the number of changes and the bonds,
// charges and free electrons that result; then what every rule keeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zb_molbuild.h"

using namespace zbmol;

namespace {

constexpr int A_LABEL_STEREO = 36;

// A null result means that the two atoms share no bond; bond() turns that into text, while the
// other callers use the pointer directly and so need a bond that exists.
zkit_bond *between(Mol &m, int i, int j) { return ZBfindBond(m[i], m[j], nullptr, 0); }

// "order/type" of the bond i-j, "none" when there is none.
std::string bond(Mol &m, int i, int j) {
    // Order and type are joined in one string so that a single comparison checks both, and a
    // failure prints both. An absent bond reads "none", which differs from a complex bond: that
    // one exists with order 0.
    zkit_bond *b = between(m, i, j);
    if (!b) return "none";
    return std::to_string(m.get(B_ORDER, b)) + "/" + std::to_string(m.get(B_TYPE, b));
}
long charge(Mol &m, int i) { return m.get(A_FORMAL_CHARGE, m[i]); }
// The expected counts in the table follow outer electrons minus formal charge minus the sum of the
// bond orders. A nitrogen of charge +1 with one double and two single bonds has 5 - 1 - 4 = 0; a
// singly bonded oxygen of charge -1 has 6 + 1 - 1 = 6.
long electrons(Mol &m, int i) { return m.get(A_FREE_ELECTRONS, m[i]); }

// One table row. The test runs build, then rule, then check on the same Mol; changes is what rule
// must return. Atom indices in check are positions in the order build added the atoms, so the
// heavy atoms come first and the hydrogens after them.
struct Case {
    const char *what;
    std::function<void(Mol &)> build;
    std::function<int(Mol &)> rule;
    int changes;
    std::function<void(Mol &)> check;
};

// These are texts in the form bond() returns, not fractions: "1/2" is order 1 with type 2. A
// single and a double bond differ in the order only, a complex bond in both parts.
const std::string kSingle = "1/2", kDouble = "2/2", kComplex = "0/1024";

}  // namespace

TEST(Normalise, RulesByStructure) {
    const Case cases[] = {
        {"complex bonds: ethanol has nothing to change",
         [](Mol &m) {
             m.atoms_of({6, 6, 8});
             m.bond(0, 1);
             m.bond(1, 2);
             m.hydrogens(0, 3);
             m.hydrogens(1, 2);
             m.hydrogens(2, 1);
         },
         [](Mol &m) { return ZBsetBondsComplex(m.ens, nullptr, nullptr); }, 0,
         [](Mol &m) {
             EXPECT_EQ(bond(m, 0, 1), kSingle);
             EXPECT_EQ(bond(m, 1, 2), kSingle);
         }},
        {"nitrate with three single bonds and a neutral nitrogen",
         [](Mol &m) {
             m.atoms_of({7, 8, 8, 8});
             for (int o = 1; o <= 3; o++) m.bond(0, o);
         },
         [](Mol &m) { return ZBcorrectNitrate(m.ens, nullptr); }, 1,
         [](Mol &m) {
             // The neutral nitrogen starts with three single bonds and 5 - 3 = 2 free electrons.
             // One goes into the second bond to atom 1, the other to atom 2 as its negative
             // charge, which leaves the nitrogen at +1 with none.
             EXPECT_EQ(bond(m, 0, 1), kDouble);
             EXPECT_EQ(bond(m, 0, 2), kSingle);
             EXPECT_EQ(bond(m, 0, 3), kSingle);
             EXPECT_EQ(charge(m, 0), 1);
             EXPECT_EQ(charge(m, 1), 0);
             EXPECT_EQ(charge(m, 2), -1);
             EXPECT_EQ(charge(m, 3), 0);
             EXPECT_EQ(electrons(m, 0), 0);
             EXPECT_EQ(electrons(m, 1), 4);
             EXPECT_EQ(electrons(m, 2), 6);
             EXPECT_EQ(electrons(m, 3), 5);  // the third oxygen as it was
         }},
        {"nitrate with a charged oxygen already is not a candidate",
         [](Mol &m) {
             m.atoms_of({7, 8, 8});
             m.atom(8, -1);
             for (int o = 1; o <= 3; o++) m.bond(0, o);
             m.atom(7, 0);
             m.bond(4, 1);
         },
         [](Mol &m) { return ZBcorrectNitrate(m.ens, nullptr); }, 1,
         [](Mol &m) {
             EXPECT_EQ(bond(m, 0, 1), kDouble);
             EXPECT_EQ(charge(m, 2), -1);
             EXPECT_EQ(charge(m, 3), -1);
         }},
        {"sodium cation and a neutral chlorine atom",
         [](Mol &m) {
             m.atom(11, 1);
             m.atom(17);
         },
         [](Mol &m) { return ZBinventCounterCharges(m.ens, nullptr); }, 1,
         [](Mol &m) {
             EXPECT_EQ(charge(m, 1), -1);
             // The chlorine's seven outer electrons plus the one it gains with the charge.
             EXPECT_EQ(electrons(m, 1), 8);
             EXPECT_EQ(charge(m, 0) + charge(m, 1), 0);
         }},
        {"an anion finds a nitrogen to carry the counter charge",
         [](Mol &m) {
             m.atom(8, -1);
             m.atom(7);
             m.hydrogens(1, 3);
         },
         [](Mol &m) { return ZBinventCounterCharges(m.ens, nullptr); }, 1,
         [](Mol &m) { EXPECT_EQ(charge(m, 1), 1); }},
        {"vinyl alcohol with explicit hydrogens becomes acetaldehyde",
         [](Mol &m) {
             m.atoms_of({6, 6, 8});
             m.bond(0, 1, 2);
             m.bond(1, 2);
             m.hydrogens(0, 2);
             m.hydrogens(1, 1);
             m.hydrogens(2, 1);
         },
         [](Mol &m) { return ZBketonize(m.ens, nullptr); }, 1,
         [](Mol &m) {
             EXPECT_EQ(bond(m, 0, 1), kSingle);
             EXPECT_EQ(bond(m, 1, 2), kDouble);
             // The hydroxyl hydrogen moves to the far carbon: atom 0 goes from two hydrogens and a
             // carbon to three hydrogens and a carbon, and the oxygen keeps its carbon as sole
             // neighbour.
             EXPECT_EQ(m[0]->nabonds, 4u);  // CH3
             EXPECT_EQ(m[2]->nabonds, 1u);  // C=O
         }},
        {"terminal atom joined by a normal bond: no link shift",
         [](Mol &m) {
             m.atoms_of({6, 6, 6, 8});
             m.bond(0, 1);
             m.bond(1, 2);
             m.bond(1, 3);
         },
         [](Mol &m) { return ZBterminalLinkShift(m.ens, nullptr); }, 0,
         [](Mol &m) {
             EXPECT_EQ(bond(m, 0, 1), kSingle);
             EXPECT_EQ(bond(m, 1, 3), kSingle);
         }},
        {"terminal complex bond moves to a radical neighbour",
         [](Mol &m) {
             m.atoms_of({26, 6, 6});
             m.bond(0, 1, 0, COMPLEX);
             m.bond(1, 2);
             m.hydrogens(1, 2);
             m.hydrogens(2, 2);  // a radical centre with three bonds
         },
         [](Mol &m) { return ZBterminalLinkShift(m.ens, nullptr); }, 1,
         [](Mol &m) {
             EXPECT_EQ(bond(m, 0, 1), kSingle);
             EXPECT_EQ(bond(m, 1, 2), kComplex);
             // Atom 2 had three bonds and so 4 - 3 = 1 free electron. Its normal bond to atom 1
             // becomes a complex one of order 0, which gives the shared electron back: 1 + 1 = 2.
             EXPECT_EQ(electrons(m, 2), 2);
         }},
        {"ozone drawn O=O=O: one double bond becomes dative",
         [](Mol &m) {
             m.atoms_of({8, 8, 8});
             m.bond(0, 1, 2);
             m.bond(1, 2, 2);
         },
         [](Mol &m) { return ZBresolveFirstPeriodMultiDb(m.ens, nullptr); }, 1,
         [](Mol &m) {
             // Both double bonds are alike, so the expected values also fix which one changes: the
             // one to atom 0. The middle atom keeps two free electrons, since losing one bond
             // order and gaining a positive charge cancel out: 6 - 4 = 2 before, 6 - 1 - 3 = 2
             // after.
             EXPECT_EQ(bond(m, 1, 0), kSingle);
             EXPECT_EQ(bond(m, 1, 2), kDouble);
             EXPECT_EQ(charge(m, 1), 1);
             EXPECT_EQ(charge(m, 0), -1);
             EXPECT_EQ(charge(m, 2), 0);
             EXPECT_EQ(electrons(m, 0), 6);
             EXPECT_EQ(electrons(m, 1), 2);
             EXPECT_EQ(electrons(m, 2), 4);
         }},
        {"bonded sodium and chloride ions combine their charges",
         [](Mol &m) {
             m.atom(11, 1);
             m.atom(17, -1);
             m.bond(0, 1);
         },
         [](Mol &m) { return ZBcombineCharges(m.ens, nullptr); }, 1,
         [](Mol &m) {
             EXPECT_EQ(charge(m, 0), 0);
             EXPECT_EQ(charge(m, 1), 0);
             // With the charges gone the single bond takes one electron from each atom: 1 - 1 = 0
             // on the sodium, 7 - 1 = 6 on the chlorine.
             EXPECT_EQ(electrons(m, 0), 0);
             EXPECT_EQ(electrons(m, 1), 6);
         }},
        {"nitro group drawn charge-separated is left alone",
         [](Mol &m) {
             m.atom(6);
             m.atom(7, 1);
             m.atom(8);
             m.atom(8, -1);
             m.bond(0, 1);
             m.bond(1, 2, 2);
             m.bond(1, 3);
             m.hydrogens(0, 3);
         },
         [](Mol &m) { return ZBcombineCharges(m.ens, nullptr); }, 0,
         [](Mol &m) { EXPECT_EQ(charge(m, 1), 1); }},
        {"metal carbonyl: a complex bond to carbon monoxide",
         [](Mol &m) {
             m.atoms_of({28, 6, 8});
             m.bond(0, 1);
             m.bond(1, 2, 3);
         },
         [](Mol &m) { return ZBsetBondsComplex(m.ens, nullptr, nullptr); }, 0,
         [](Mol &m) {
             // The rule returns 0 here although it changes the bond and two charges, so its result
             // is no count of the complex bonds made. Only these checks show the change.
             EXPECT_EQ(bond(m, 0, 1), kComplex);
             EXPECT_EQ(bond(m, 1, 2), "3/2");
             EXPECT_EQ(electrons(m, 1), 2);
             EXPECT_EQ(electrons(m, 2), 2);
             EXPECT_EQ(charge(m, 1), -1);
             EXPECT_EQ(charge(m, 2), 1);
         }},
        {"allyl held by an iron atom: the radical end first, then the pi complex",
         [](Mol &m) {
             m.atoms_of({26, 6, 6, 6});
             m.bond(1, 2, 2);
             m.bond(2, 3);
             for (int c = 1; c <= 3; c++) m.bond(0, c);
         },
         [](Mol &m) { return ZBsetBondsComplex(m.ens, nullptr, nullptr); }, 1,
         [](Mol &m) {
             // Drawn without hydrogens, atom 1 has bond orders 2 + 1 and one free electron, atom 2
             // has none left (2 + 1 + 1) and atom 3 has two. Only the iron's bond to atom 1 is
             // expected to become complex.
             EXPECT_EQ(bond(m, 0, 1), kComplex);
             EXPECT_EQ(bond(m, 0, 2), kSingle);
             EXPECT_EQ(bond(m, 0, 3), kSingle);
             EXPECT_EQ(bond(m, 1, 2), kDouble);
         }},
        {"aromatic-flagged carbons round an iron atom: pi complex",
         [](Mol &m) {
             m.atoms_of({26, 6, 6, 6});
             m.bond(1, 2);
             m.bond(2, 3);
             for (int c = 1; c <= 3; c++) m.bond(0, c);
             m.hydrogens(1, 1);
             m.hydrogens(3, 1);
             for (int c = 1; c <= 2; c++) m.set(B_ISAROMATIC, between(m, c, c + 1), 1);
         },
         [](Mol &m) {
             // The flags that build set on the carbon bonds reach the rule through this accessor;
             // the other rows pass null in its place. The carbons form an open chain, so the
             // flags, not a ring, mark them as aromatic.
             PropAccess flag = m.stored(B_ISAROMATIC);
             return ZBsetBondsComplex(m.ens, &flag, nullptr);
         },
         0,
         [](Mol &m) {
             for (int c = 1; c <= 3; c++) EXPECT_EQ(bond(m, 0, c), kComplex) << c;
             EXPECT_EQ(bond(m, 1, 2), kSingle);
         }},
        {"ammonium-like nitrogen bonded to a metal",
         [](Mol &m) {
             m.atoms_of({29, 7});
             m.bond(0, 1);
             m.hydrogens(1, 3);
         },
         [](Mol &m) { return ZBsetBondsComplex(m.ens, nullptr, nullptr); }, 1,
         [](Mol &m) {
             // Four single bonds leave the neutral nitrogen 5 - 4 = 1 free electron. As a complex
             // bond the one to the metal takes none, so the lone pair is back: 5 - 3 = 2.
             EXPECT_EQ(bond(m, 0, 1), kComplex);
             EXPECT_EQ(electrons(m, 1), 2);
             EXPECT_EQ(charge(m, 1), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mol m;
        c.build(m);
        // Both properties are requested once the structure is complete and before the rule runs,
        // because a rule may leave a property that is not valid unset, as
        // ComplexBondsChangeChargesOnlyWhenTheyAreValid shows for the charges. A failed ASSERT
        // ends the whole test, so later rows do not run; a failed EXPECT goes on.
        ASSERT_TRUE(m.need(A_FREE_ELECTRONS));
        ASSERT_TRUE(m.need(A_FORMAL_CHARGE));
        EXPECT_EQ(c.rule(m), c.changes);
        c.check(m);
    }
}

TEST(Normalise, RulesDropValenceAndKeepStereoMarks) {
    // The lambdas give the rules one signature, as ZBsetBondsComplex takes an extra argument. The
    // loop ignores the returned counts: the valence must be dropped even by a rule with no target
    // here, such as the complex-bond rule, since the structure has no metal.
    const std::function<int(zkit_ens *)> rules[] = {
        [](zkit_ens *e) { return ZBsetBondsComplex(e, nullptr, nullptr); },
        [](zkit_ens *e) { return ZBterminalLinkShift(e, nullptr); },
        [](zkit_ens *e) { return ZBresolveFirstPeriodMultiDb(e, nullptr); },
        [](zkit_ens *e) { return ZBcombineCharges(e, nullptr); },
        [](zkit_ens *e) { return ZBinventCounterCharges(e, nullptr); },
        [](zkit_ens *e) { return ZBcorrectNitrate(e, nullptr); },
        [](zkit_ens *e) { return ZBketonize(e, nullptr); },
    };
    int n = 0;
    for (const auto &rule : rules) {
        SCOPED_TRACE(n++);
        // Ozone beside a stereocentre-marked carbon, a nitrate and an enol.
        Mol m;
        // Atoms 0 to 2 are the ozone, 3 the marked carbon, 4 to 7 the nitrate and 8 to 10 the
        // enol; the calls below rely on these positions.
        m.atoms_of({8, 8, 8, 6, 7, 8, 8, 8, 6, 6, 8});
        m.bond(0, 1, 2);
        m.bond(1, 2, 2);
        for (int o = 5; o <= 7; o++) m.bond(4, o);
        m.hydrogens(3, 4);
        m.bond(8, 9, 2);
        m.bond(9, 10);
        m.hydrogens(8, 2);
        m.hydrogens(9, 1);
        m.hydrogens(10, 1);
        m.set(A_LABEL_STEREO, m[3], 1);
        // The valence has to be valid before the rule, or the check for its absence afterwards
        // would prove nothing.
        ASSERT_TRUE(m.need(A_VALENCE));
        ASSERT_TRUE(m.need(A_FREE_ELECTRONS));
        rule(m.ens);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        EXPECT_EQ(ZBneedValid(ZBPROP(A_VALENCE), m.major(), nullptr, &pac), 0);
        EXPECT_EQ(ZBneedValid(ZBPROP(A_LABEL_STEREO), m.major(), nullptr, &pac), 1);
        // The value is read as well as the validity, since a property could stay valid and still
        // have lost the mark.
        EXPECT_EQ(m.get(A_LABEL_STEREO, m[3]), 1);
    }
}

TEST(Normalise, ComplexBondsChangeChargesOnlyWhenTheyAreValid) {
    for (bool valid : {false, true}) {
        SCOPED_TRACE(valid);
        Mol m;
        m.atoms_of({28, 6, 8});
        m.bond(0, 1);
        m.bond(1, 2, 3);
        ASSERT_TRUE(m.need(A_FREE_ELECTRONS));
        if (valid) ASSERT_TRUE(m.need(A_FORMAL_CHARGE));
        else ZBpurgeProperty(m.major(), ZBPROP(A_FORMAL_CHARGE), 0, nullptr);
        ZBsetBondsComplex(m.ens, nullptr, nullptr);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        const int stays = ZBneedValid(ZBPROP(A_FORMAL_CHARGE), m.major(), nullptr, &pac);
        EXPECT_EQ(stays, valid ? 1 : 0);
        if (valid) {
            EXPECT_EQ(m.get(A_FORMAL_CHARGE, m[2]), 1);
        }
    }
}

TEST(Normalise, MissingPropertiesChangeNothing) {
    // The input missing here is the ensemble itself: each rule must accept a null pointer and
    // report no changes.
    EXPECT_EQ(ZBsetBondsComplex(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZBterminalLinkShift(nullptr, nullptr), 0);
    EXPECT_EQ(ZBresolveFirstPeriodMultiDb(nullptr, nullptr), 0);
    EXPECT_EQ(ZBcombineCharges(nullptr, nullptr), 0);
    EXPECT_EQ(ZBinventCounterCharges(nullptr, nullptr), 0);
    EXPECT_EQ(ZBcorrectNitrate(nullptr, nullptr), 0);
    EXPECT_EQ(ZBketonize(nullptr, nullptr), 0);
}
