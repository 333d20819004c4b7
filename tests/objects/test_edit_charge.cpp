// Charge neutralisation, charge moves and nitro-type group recoding.
#include <gtest/gtest.h>

#include <climits>

#include <string>

#include "zb_editbuild.h"
#include "zb_propslots.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

// Drives charge neutralisation, single-atom charge changes and nitro recoding on small structures
// built from SMILES, with editing_setup run before every test. The table tests edit one structure,
// compare its signature with that of a freshly built expected structure, and then check the
// electrons of each atom with expect_bookkeeping. The return value is checked separately, because
// it does not tell whether the structure changed. Other tests look at what an edit leaves behind:
// cached properties, locks, stereo marks and labels.
class Charges : public ::testing::Test {
  protected:
    void SetUp() override {
        editing_setup();
        zbtest_last_error();
    }
};

zkit_majorobj *M(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// Passes an empty filter set, so only the flags limit the run. The result counts neutralisations,
// but some changes go uncounted, so 0 does not mean that the structure is unchanged.
int uncharge(zkit_ens *ens, int flags = 0) {
    return ZBuncharge(ens, 0, 0, nullptr, flags, nullptr);
}

// Sums the charges atom by atom and does not read E_CHARGE, which some tests attach by hand with a
// value that goes stale.
int net_charge(zkit_ens *ens) {
    int c = 0;
    for (zkit_atom *a : atoms(ens)) c += get(ens, a, kA_FORMAL_CHARGE);
    return c;
}

// Every normal atom's electrons agree with its element, bonds and charge.
void expect_bookkeeping(zkit_ens *ens, const char *what) {
    for (zkit_atom *a : atoms(ens)) {
        int bonds = 0;
        // A bond slot may be null, so the pointer is tested before its type is read. Bonds without
        // type bit 2 take no part in the electron sum.
        for (uint32_t i = 0; i < a->nabonds; i++)
            if (a->bonds[i] && (get(ens, a->bonds[i], kB_TYPE) & 2))
                bonds += get(ens, a->bonds[i], kB_ORDER);
        const int z = get(ens, a, kA_ELEMENT);
        // In C[N+](=O)[O-] the nitrogen gives 5 - 4 - 1 = 0 free electrons and the charged oxygen
        // 6 - 1 + 1 = 6. An edit that moves a charge without adjusting bonds or free electrons
        // fails here.
        EXPECT_EQ(get(ens, a, kA_FREE_ELECTRONS),
                  eldata[z].shellelectrons - bonds - get(ens, a, kA_FORMAL_CHARGE))
            << what << ": atom of element " << z;
    }
}

// In the neutralisation table the result is a count. In the recoding table it is 1 even where in
// and out are the same, so there only the structure shows whether anything happened.
struct Case {
    const char *in, *out;
    int result;
};

TEST_F(Charges, UnchargeTable) {
    // An ammonium loses a proton, but a quaternary nitrogen has none to give and stays. Its
    // carboxylate is still protonated when the two are not adjacent, even though that leaves a net
    // charge of +1, while the adjacent pair of a nitro group is kept. [S-2] takes up one proton
    // only and ends as [SH-]. The borane cation turns into a borate with result 0.
    const Case cases[] = {
        {"CCO", "CCO", 0},
        {"[NH4+]", "N", 1},
        {"C[NH3+]", "CN", 1},
        {"C1=CC=[NH+]C=C1", "C1=CC=NC=C1", 1},
        {"C[N+](C)(C)C", "C[N+](C)(C)C", 0},
        {"C[N+](=O)[O-]", "C[N+](=O)[O-]", 0},
        {"C[S+](C)C", "C[S+](C)C", 0},
        {"[NH3+]CC(=O)[O-]", "NCC(=O)O", 2},
        {"[O-]C(=O)C[NH3+]", "NCC(=O)O", 2},
        {"C[N+](C)(C)CC(=O)[O-]", "C[N+](C)(C)CC(=O)O", 1},
        {"CC(=O)[O-].[Na+]", "CC(=O)O.[Na+]", 1},
        {"[OH-]", "O", 1},
        {"C[O-]", "CO", 1},
        {"CC[S-]", "CCS", 1},
        {"[Cl-]", "Cl", 1},
        {"[C-]#N", "C#N", 1},
        {"[CH3-]", "C", 1},
        {"[S-2]", "[SH-]", 1},
        {"[BH4-]", "[BH4-]", 0},
        {"C[NH2+][BH3-]", "C[NH2+][BH3-]", 0},
        {"[OH3+]", "O", 1},
        {"CC=[OH+]", "CC=O", 1},
        {"C[OH+]C", "COC", 1},
        {"C[C+](C)C", "CC(C)C", 1},
        {"[CH3+]", "C", 1},
        {"C[B+](C)(C)C", "C[B-](C)(C)C", 0},
        {"F[P-](F)(F)(F)(F)F", "F[P-](F)(F)(F)(F)F", 0},
        {"F[Sb-](F)(F)(F)(F)F", "F[Sb-](F)(F)(F)(F)F", 0},
        {"F[As-](F)(F)(F)(F)F", "F[As-](F)(F)(F)(F)F", 0},
        // The result does not depend on which of the pair comes first.
        {"[O-][N+](C)C", "CN(C)O", 1},
        {"C[N+](C)[O-]", "CN(C)O", 1},
    };
    for (const Case &c : cases) {
        Ens ens(c.in);
        EXPECT_EQ(uncharge(ens), c.result) << c.in;
        // The signature does not depend on atom order: both glycine zwitterions, written from
        // either end, must match the same NCC(=O)O.
        EXPECT_EQ(signature(ens), signature(Ens(c.out))) << c.in;
        expect_bookkeeping(ens, c.in);
    }
    // The sodium salt also with metals left alone explicitly.
    Ens salt("CC(=O)[O-].[Na+]");
    EXPECT_EQ(uncharge(salt, 0x10), 1);
    EXPECT_EQ(signature(salt), signature(Ens("CC(=O)O.[Na+]")));
}

TEST_F(Charges, NothingChangedNothingPurged) {
    Ens ens("CCO");
    attach_valid(ens, kE_CHARGE);
    // Read after attach_valid, so that only a change made by the neutraliser itself can move the
    // counter.
    const uint32_t mod = ens->globmodcount;
    EXPECT_EQ(uncharge(ens), 0);
    EXPECT_TRUE(is_valid(ens, kE_CHARGE));
    EXPECT_EQ(ens->globmodcount, mod);
}

TEST_F(Charges, UncountedChangesStillPurge) {
    // The central carbon has four bonds and no hydrogen to gain or lose, so only its charge and
    // free electrons change. The call returns 0 for this, yet the attached E_CHARGE of 1 is now
    // wrong and must be dropped.
    Ens ens("C[C+](C)(C)C");
    attach_valid(ens, kE_CHARGE, 1);
    EXPECT_EQ(uncharge(ens), 0);
    EXPECT_FALSE(is_valid(ens, kE_CHARGE));
    EXPECT_EQ(net_charge(ens), 0);
    // A lone hydride becomes a neutral hydrogen atom with its electron.
    Ens hydride("[H-]");
    EXPECT_EQ(uncharge(hydride), 0);
    zkit_atom *h = atoms(hydride)[0];
    EXPECT_EQ(get(hydride, h, kA_FORMAL_CHARGE), 0);
    // The hydride starts with 1 - 0 + 1 = 2 free electrons. Losing the charge leaves 1 - 0 - 0 =
    // 1.
    EXPECT_EQ(get(hydride, h, kA_FREE_ELECTRONS), 1);
}

TEST_F(Charges, Flags) {
    // The columns without and with hold the results of the run without and with the flag. The
    // aluminium row is 0 in both, because that change is not counted, so its charges are compared
    // separately after the loop.
    const struct {
        int flag;
        const char *in;
        int without, with;
    } cases[] = {
        {0x10, "C[Al+](C)(C)C", 0, 0},
        {0x80, "C[NH3+]", 1, 0},
        {0x100, "C[O-]", 1, 0},
        {0x200, "C[SH+](C)C", 1, 0},
        {0x400, "[Cl-]", 1, 0},
        {0x2000, "C[O-]", 1, 0},
    };
    for (const auto &c : cases) {
        Ens without(c.in), with(c.in);
        EXPECT_EQ(uncharge(without), c.without) << c.in;
        EXPECT_EQ(uncharge(with, c.flag), c.with) << c.in << " flag " << std::hex << c.flag;
        // With 0x2000 the call also returns 0, but the structure does change, so it cannot be
        // compared with the input.
        if (c.flag != 0x2000) {
            EXPECT_EQ(signature(with), signature(Ens(c.in))) << c.in;
        }
    }
    // Metals: the aluminium cation becomes an aluminate without 0x10 only.
    Ens al("C[Al+](C)(C)C"), kept("C[Al+](C)(C)C");
    uncharge(al);
    uncharge(kept, 0x10);
    // Index 1 among the heavy atoms is the second atom of the SMILES, and hydrogens that come or
    // go do not shift it.
    EXPECT_EQ(get(al, heavy(al)[1], kA_FORMAL_CHARGE), -1);
    EXPECT_EQ(get(kept, heavy(kept)[1], kA_FORMAL_CHARGE), 1);
    // 0x2000 absorbs the charge into the free electrons.
    Ens rad("C[O-]");
    uncharge(rad, 0x2000);
    EXPECT_EQ(get(rad, heavy(rad)[1], kA_FORMAL_CHARGE), 0);
    // The oxygen keeps its single bond, so 6 - 1 - 0 = 5 electrons stay free. With a proton added
    // it would have two bonds and 4 free electrons.
    EXPECT_EQ(get(rad, heavy(rad)[1], kA_FREE_ELECTRONS), 5);
    EXPECT_EQ(hcount(rad, heavy(rad)[1]), 0);
}

TEST_F(Charges, HydrideAndRadicalPairPasses) {
    // A hydride on a cation hands over its charge.
    Ens h("[NH3+][H-]");
    EXPECT_EQ(uncharge(h), 1);
    EXPECT_EQ(net_charge(h), 0);
    expect_bookkeeping(h, "hydride");
    // A radical pair becomes a charge pair.
    Ens r("C[N](C)(C)O");
    // The fifth heavy atom is the oxygen, which is given -1 free electrons by hand to mark a
    // missing electron. The nitrogen has four bonds and no charge, so 5 - 4 = 1 electron is free
    // to move across. That takes the oxygen from -1 to 0 with charge -1 and leaves the nitrogen at
    // +1. The forced value does not fit the formula of expect_bookkeeping, so the fields are
    // checked one by one.
    zkit_atom *o = heavy(r)[4];
    set(r, o, kA_FREE_ELECTRONS, -1);
    EXPECT_EQ(uncharge(r), 1);
    EXPECT_EQ(get(r, heavy(r)[1], kA_FORMAL_CHARGE), 1);
    EXPECT_EQ(get(r, o, kA_FORMAL_CHARGE), -1);
    EXPECT_EQ(get(r, o, kA_FREE_ELECTRONS), 0);
}

TEST_F(Charges, StereoMarksOfUnchangedCentresSurvive) {
    // The marked carbon keeps its four neighbours, since protons come and go only on the nitrogen
    // and the oxygen next to it.
    Ens keep("C[C@@H]([NH3+])C(=O)[O-]");
    EXPECT_EQ(uncharge(keep), 2);
    ASSERT_TRUE(is_valid(keep, kA_LABEL_STEREO));
    EXPECT_FALSE(is_locked(keep, kA_LABEL_STEREO));
    EXPECT_EQ(get(keep, heavy(keep)[1], kA_LABEL_STEREO), 1);
    // Here the marked nitrogen itself gives up the proton. With only three neighbours left its
    // mark must be reset to 0.
    Ens lose("C[N@@H+](CC)CCC");
    EXPECT_EQ(uncharge(lose), 1);
    EXPECT_EQ(get(lose, heavy(lose)[1], kA_LABEL_STEREO), 0);
}

TEST_F(Charges, ChangeAtomCharge) {
    // The oxygen starts with charge -1 and 6 free electrons. The lowest deltas in the loop would
    // overflow int if the new values were computed before the range check: 6 - (INT_MIN + 6) is
    // one more than INT_MAX, and -1 + INT_MIN falls below INT_MIN.
    Ens ens("C[O-]");
    zkit_atom *o = heavy(ens)[1];
    attach_valid(ens, kE_CHARGE, -1);
    EXPECT_EQ(ZBchangeAtomCharge(o, 7, nullptr), 0);  // above the free electrons
    EXPECT_EQ(ZBchangeAtomCharge(o, -3, nullptr), 0); // charge -4
    // Deltas at the ends of int are refused as any impossible charge.
    for (int delta : {INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1, INT_MIN + 6})
        EXPECT_EQ(ZBchangeAtomCharge(o, delta, nullptr), 0) << delta;
    // A refused call must leave the atom as it was and keep E_CHARGE valid. Only the accepted
    // change further down may purge it.
    EXPECT_EQ(get(ens, o, kA_FORMAL_CHARGE), -1);
    EXPECT_EQ(get(ens, o, kA_FREE_ELECTRONS), 6);
    EXPECT_TRUE(is_valid(ens, kE_CHARGE));
    EXPECT_EQ(ZBchangeAtomCharge(o, 1, nullptr), 1);
    EXPECT_EQ(get(ens, o, kA_FORMAL_CHARGE), 0);
    // Raising the charge takes one free electron, 6 - 1 = 5, and adds no hydrogen, unlike the
    // protonation done by uncharge.
    EXPECT_EQ(get(ens, o, kA_FREE_ELECTRONS), 5);
    EXPECT_FALSE(is_valid(ens, kE_CHARGE));
}

int recode(zkit_ens *ens, NitroStyle style, int extended = 0) {
    return ZBrecodeNitro(ens, style, extended, nullptr);
}

TEST_F(Charges, RecodePentavalent) {
    // A single bond from a charged centre to a terminal O- becomes a double bond and both charges
    // drop by one. In nitromethane the nitrogen goes from four to five bond orders, 5 - 5 - 0 = 0
    // free electrons, and the oxygen from 6 free electrons to 6 - 2 - 0 = 4. Ylides, azides and
    // diazo groups have no such oxygen and stay.
    const Case cases[] = {
        {"C[N+](=O)[O-]", "CN(=O)=O", 1},
        {"C[N+]([O-])=O", "CN(=O)=O", 1},
        {"C[N+](C)(C)[O-]", "CN(C)(C)=O", 1},
        {"C=[N+](C)[O-]", "C=N(C)=O", 1},
        {"[O-][N+]1=CC=CC=C1", "O=N1=CC=CC=C1", 1},
        {"C[S+](C)[O-]", "CS(C)=O", 1},
        {"C[S+](C)(=O)[O-]", "CS(C)(=O)=O", 1},
        {"C[P+](C)(C)[O-]", "CP(C)(C)=O", 1},
        {"O[N+](=O)[O-]", "ON(=O)=O", 1},
        {"[O-][N+](=O)[O-]", "[O-]N(=O)=O", 1},
        {"CO[N+](=O)[O-]", "CON(=O)=O", 1},
        {"CO[N+]([O-])=O", "CON(=O)=O", 1},
        {"C[S+2](C)([O-])[O-]", "C[S+2](C)([O-])[O-]", 1},
        {"CN=O", "CN=O", 1},
        {"CN(C)[O]", "CN(C)[O]", 1},
        {"CN(C)O", "CN(C)O", 1},
        {"CN=[N+]=[N-]", "CN=[N+]=[N-]", 1},
        {"C=[N+]=[N-]", "C=[N+]=[N-]", 1},
        {"C[S+](C)[CH2-]", "C[S+](C)[CH2-]", 1},
        // Two terminal singly bonded oxygens on a sulphur-type centre stay,
        // wherever its third oxygen stands among its bonds.
        {"[O-][S+](=O)([O-])C", "[O-][S+](=O)([O-])C", 1},
        {"[O-][S+]([O-])(=O)C", "[O-][S+]([O-])(=O)C", 1},
        {"O=[S+]([O-])([O-])C", "O=[S+]([O-])([O-])C", 1},
        {"O=[Se+]([O-])[O-]", "O=[Se+]([O-])[O-]", 1},
        {"[O-][Se+]([O-])=O", "[O-][Se+]([O-])=O", 1},
        // No centre with a terminal singly bonded chalcogen.
        {"CN(=O)=O", "CN(=O)=O", 1},
        {"CS(C)(=O)=O", "CS(C)(=O)=O", 1},
        {"CCOCC", "CCOCC", 1},
        {"[O-]C(=O)C", "[O-]C(=O)C", 1},
        {"C[N+](C)(C)C", "C[N+](C)(C)C", 1},
    };
    for (const Case &c : cases) {
        Ens ens(c.in);
        const uint32_t natoms = ens->a.n;
        EXPECT_EQ(recode(ens, NITROSTYLE_PENTA), c.result) << c.in;
        EXPECT_EQ(signature(ens), signature(Ens(c.out))) << c.in;
        // Recoding moves only bond orders, charges and electrons, so no hydrogen may appear or
        // vanish.
        EXPECT_EQ(ens->a.n, natoms);
        expect_bookkeeping(ens, c.in);
    }
    // The charge of the nitrate stays.
    Ens nitrate("[O-][N+](=O)[O-]");
    recode(nitrate, NITROSTYLE_PENTA);
    // The charges -1, +1 and -1 become -1, 0 and 0: only one of the two charged oxygens can pair
    // with the nitrogen.
    EXPECT_EQ(net_charge(nitrate), -1);
}

TEST_F(Charges, RecodeExtendedAndIonic) {
    // Extended mode also recodes the doubly charged sulphur and the diazo group, but still not the
    // azide. The ionic style splits N=O and P=O, while sulphoxides and sulphones keep their double
    // bonds.
    const struct {
        const char *in, *out;
        NitroStyle style;
        int extended;
    } cases[] = {
        {"C[S+2](C)([O-])[O-]", "CS(C)(=O)=O", NITROSTYLE_PENTA, 1},
        {"C=[N+]=[N-]", "C=N#N", NITROSTYLE_PENTA, 1},
        {"CN=[N+]=[N-]", "CN=[N+]=[N-]", NITROSTYLE_PENTA, 1},
        {"C=N#N", "C=[N+]=[N-]", NITROSTYLE_IONIC, 1},
        {"CN(=O)=O", "C[N+](=O)[O-]", NITROSTYLE_IONIC, 0},
        {"CP(C)(C)=O", "C[P+](C)(C)[O-]", NITROSTYLE_IONIC, 0},
        {"CS(C)(=O)=O", "CS(C)(=O)=O", NITROSTYLE_IONIC, 0},
        {"CS(C)=O", "CS(C)=O", NITROSTYLE_IONIC, 0},
    };
    for (const auto &c : cases) {
        Ens ens(c.in);
        EXPECT_EQ(recode(ens, c.style, c.extended), 1) << c.in;
        EXPECT_EQ(signature(ens), signature(Ens(c.out))) << c.in << " style " << c.style;
        expect_bookkeeping(ens, c.in);
    }
    // Ionic: the negative charge goes to the oxygen that comes first among
    // the nitrogen's bonds; back and forth gives the ionic group again.
    Ens ens("C[N+](=O)[O-]");
    ASSERT_EQ(recode(ens, NITROSTYLE_PENTA), 1);
    ASSERT_EQ(recode(ens, NITROSTYLE_IONIC), 1);
    zkit_atom *n = heavy(ens)[1];
    std::vector<zkit_atom *> oxygens;
    // Collected in the order of the nitrogen's own bonds, since that order decides which oxygen
    // gets the charge. The nitrogen may be either end of a bond, so the neighbour is whichever end
    // it is not.
    for (uint32_t i = 0; i < n->nabonds; i++) {
        zkit_bond *b = n->bonds[i];
        zkit_atom *x = b->atoms[0] == n ? b->atoms[1] : b->atoms[0];
        if (get(ens, x, kA_ELEMENT) == 8) oxygens.push_back(x);
    }
    ASSERT_EQ(oxygens.size(), 2u);
    EXPECT_EQ(get(ens, oxygens[0], kA_FORMAL_CHARGE), -1);
    EXPECT_EQ(get(ens, oxygens[1], kA_FORMAL_CHARGE), 0);
}

TEST_F(Charges, RecodeAsIsScopeAndLocks) {
    Ens ens("C[N+](=O)[O-]");
    const std::string before = signature(ens);
    EXPECT_EQ(recode(ens, NITROSTYLE_ASIS), 1);
    // The call also accepts a single atom in place of the whole structure.
    EXPECT_EQ(ZBrecodeNitro(ens->a.first, NITROSTYLE_ASIS, 0, nullptr), 1);
    EXPECT_EQ(signature(ens), before);
    // Outside the scope of A_ELEMENT nothing changes.
    PropAccess el;
    ZBinitPac(&el, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP(kA_ELEMENT), M(ens), nullptr, &el));
    // Every atom is first put in scope and only then is the scope switched on, so that the
    // nitrogen, cleared afterwards, is the only atom outside it. The nitro group then stays ionic
    // although the pentavalent style is asked for, and the call still returns 1.
    for (zkit_atom *a : atoms(ens)) a->ok[el.slot] = 1;
    ens->a.propdesc[el.slot].status.scopevalid = 1;
    heavy(ens)[1]->ok[el.slot] = 0;
    EXPECT_EQ(recode(ens, NITROSTYLE_PENTA), 1);
    EXPECT_EQ(signature(ens), before);
    // An unlocked A_XYZ is unlocked after the call, a locked one locked.
    for (bool locked : {false, true}) {
        Ens x("C[N+](=O)[O-]");
        attach_valid(x, kA_XYZ);
        set_locked(x, kA_XYZ, locked);
        EXPECT_EQ(recode(x, NITROSTYLE_PENTA), 1);
        EXPECT_EQ(is_locked(x, kA_XYZ), locked);
        EXPECT_TRUE(is_valid(x, kA_XYZ));
    }
}

TEST_F(Charges, RecodeReactionMemberByMember) {
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    zkit_ens *a = build("C[N+](=O)[O-]"), *b = build("C[P+](C)(C)[O-]");
    ASSERT_NE(ZBlinkEnsToReaction(a, &rx->x, nullptr, nullptr), nullptr);
    ASSERT_NE(ZBlinkEnsToReaction(b, &rx->x, nullptr, nullptr), nullptr);
    // One call on the reaction must reach both members, a nitrogen centre in the first and a
    // phosphorus centre in the second.
    EXPECT_EQ(ZBrecodeNitro(rx, NITROSTYLE_PENTA, 0, nullptr), 1);
    EXPECT_EQ(signature(a), signature(Ens("CN(=O)=O")));
    EXPECT_EQ(signature(b), signature(Ens("CP(C)(C)=O")));
    ZBdestroyReaction(rx, nullptr);
}

TEST_F(Charges, StereoMarksSurviveRecoding) {
    // The sulphur keeps the same three neighbours when S-O becomes S=O, so its mark must come
    // through unchanged.
    Ens s("C[S@+](CC)[O-]");
    EXPECT_EQ(recode(s, NITROSTYLE_PENTA), 1);
    EXPECT_EQ(get(s, heavy(s)[1], kA_LABEL_STEREO), -1);
    EXPECT_TRUE(is_valid(s, kA_LABEL_STEREO));
    Ens d("[O-][N+](=O)C=CF");
    attach_valid(d, kB_LABEL_STEREO);
    zkit_bond *db = nullptr;
    // Looks for the C=C bond. Testing one end for carbon is enough, because the other double bond
    // is N=O and has no carbon at either end.
    for (zkit_chemobj *o = d->b.first; o; o = o->next)
        if (get(d, o, kB_ORDER) == 2 && get(d, reinterpret_cast<zkit_bond *>(o)->atoms[0], kA_ELEMENT) == 6)
            db = reinterpret_cast<zkit_bond *>(o);
    ASSERT_NE(db, nullptr);
    set(d, db, kB_LABEL_STEREO, 1);
    EXPECT_EQ(recode(d, NITROSTYLE_PENTA), 1);
    EXPECT_EQ(get(d, db, kB_LABEL_STEREO), 1);
    EXPECT_TRUE(is_valid(d, kB_LABEL_STEREO));
}

// The labels of a list in list order, runs of consecutive labels as a-b.
std::string label_runs(zkit_ens *ens, zkit_control *list, int code) {
    std::string out;
    bool open = false;
    int first = 0, last = 0;
    // Writes the run that is open, a single label as 7 and a longer run as 1-5. Before the first
    // label there is none, so an empty list gives an empty string.
    auto flush = [&] {
        if (!open) return;
        if (!out.empty()) out += ' ';
        out += std::to_string(first);
        if (last != first) out += '-' + std::to_string(last);
    };
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        const int v = get(ens, o, code);
        // Only a label one above its predecessor in the list extends a run, so 9, 10, 91 gives
        // 9-10 91 and a step down starts a new run.
        if (open && v == last + 1) {
            last = v;
            continue;
        }
        flush();
        open = true;
        first = last = v;
    }
    // The last run has no following label to close it.
    flush();
    return out;
}

// Hydrogens taken off and put on in turn: every new atom and bond takes the
// largest label of its list plus one, also when the hydrogen that went held
// the largest or the smallest label (relabelled: the atom of that place in
// the list gets that label first).
TEST_F(Charges, LabelsAfterNeutralisation) {
    // The place counts from 0 and includes hydrogens. In [NH3+]CC(=O)[O-] the heavy atoms are 1-5
    // and the hydrogens 6-10; atom 6 leaves and the new one gets 11, hence 1-5 7-11. If place 5,
    // the leaving atom, is relabelled 90, the new label is still 11, as 90 is gone by then.
    struct LabelCase {
        const char *in;
        int place, label;  // atom relabelled (-1 none) and its label
        const char *atoms, *bonds;
    };
    std::string chain = "C";
    // Each unit holds one cation, one anion and seven hydrogens, so the twelve lost labels lie
    // seven apart, from 90 to 167. The 173 atoms at the start give the new hydrogens 174 to 185.
    // The table keeps c_str() pointers into this string, so it must not change after this loop.
    for (int i = 0; i < 12; i++) chain += "C([NH3+])CC(C(=O)[O-])";
    const LabelCase cases[] = {
        {"[NH3+]CC(=O)[O-]", -1, 0, "1-5 7-11", "1-4 6-10"},
        {"[O-]C(=O)C[NH3+]", -1, 0, "1-7 9-11", "1-6 8-10"},
        {"C[NH3+].[O-]C", -1, 0, "1-7 9-14", "1-5 7-12"},
        {"[O-]C.C[NH3+]", -1, 0, "1-10 12-14", "1-8 10-12"},
        {"[Na+].[O-]C(=O)C", -1, 0, "1-9", "1-7"},
        {"[NH4+].[Cl-]", -1, 0, "1-2 4-7", "2-5"},
        {"C[N+](=O)[O-].[O-]CC[NH3+]", -1, 0, "1-15 17-19", "1-13 15-17"},
        {"[O-]S(=O)(=O)CC[NH2+]CC([O-])=O.[K+]", -1, 0, "1-16 18-22", "1-14 16-20"},
        {"[NH3+]CC(=O)[O-]", 7, 90, "1-5 7 90 9-10 91", "1-4 6-10"},
        {"[NH3+]CC(=O)[O-]", 3, -5, "1-3 -5 5 7-11", "1-4 6-10"},
        {"[NH3+]CC(=O)[O-]", 5, 90, "1-5 7-11", "1-4 6-10"},
        {"[NH3+]CC(=O)[O-]", 5, -5, "1-5 7-11", "1-4 6-10"},
        {"[NH3+]CC(=O)[O-]", 0, 90, "90 2-5 7-10 91", "1-4 6-10"},
        {"C[NH3+].[O-]C", 4, 0, "1-4 0 6-7 9-14", "1-5 7-12"},
        {chain.c_str(), -1, 0,
         "1-89 91-96 98-103 105-110 112-117 119-124 126-131 133-138 140-145 147-152 154-159 "
         "161-166 168-185",
         "1-88 90-95 97-102 104-109 111-116 118-123 125-130 132-137 139-144 146-151 153-158 "
         "160-165 167-184"},
        {chain.c_str(), 20, 1000,
         "1-20 1000 22-89 91-96 98-103 105-110 112-117 119-124 126-131 133-138 140-145 147-152 "
         "154-159 161-166 168-173 1001-1012",
         "1-88 90-95 97-102 104-109 111-116 118-123 125-130 132-137 139-144 146-151 153-158 "
         "160-165 167-184"},
        {chain.c_str(), 89, 1000,
         "1-89 91-96 98-103 105-110 112-117 119-124 126-131 133-138 140-145 147-152 154-159 "
         "161-166 168-185",
         "1-88 90-95 97-102 104-109 111-116 118-123 125-130 132-137 139-144 146-151 153-158 "
         "160-165 167-184"},
        {chain.c_str(), 96, -1,
         "1-89 91-96 98-103 105-110 112-117 119-124 126-131 133-138 140-145 147-152 154-159 "
         "161-166 168-185",
         "1-88 90-95 97-102 104-109 111-116 118-123 125-130 132-137 139-144 146-151 153-158 "
         "160-165 167-184"},
    };
    for (const LabelCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " " << c.place << " " << c.label);
        Ens ens(c.in);
        if (c.place >= 0) {
            set(ens, atoms(ens).at(static_cast<size_t>(c.place)), kA_LABEL, c.label);
            // Must follow the relabelling and precede the neutralisation, which picks new labels
            // from the largest one present.
            ZBclearAllEnsFiltersAndMinMax(ens);
        }
        ASSERT_GE(uncharge(ens), 1);
        EXPECT_EQ(label_runs(ens, &ens->a, kA_LABEL), c.atoms);
        EXPECT_EQ(label_runs(ens, &ens->b, kB_LABEL), c.bonds);
    }
}

TEST_F(Charges, TheCleanupRoadInOneCase) {
    Ens ens("[O-][N+](=O)C1=CC=C(C=C1)C(=O)[O-]");
    // Only the carboxylate counts. The nitro oxygen is held by its adjacent N+ and is left for the
    // recoding step.
    EXPECT_EQ(uncharge(ens), 1);
    EXPECT_EQ(recode(ens, NITROSTYLE_PENTA), 1);
    EXPECT_EQ(signature(ens), signature(Ens("O=N(=O)C1=CC=C(C=C1)C(=O)O")));
    expect_bookkeeping(ens, "road");
}

}  // namespace
