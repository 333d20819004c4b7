// Codes computed twice under different parameters: the perturbed codes
// with isotope labels and the racemic codes of molecules and ensembles.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "compute/zkit_hash_int.h"
#include "zb_smilesfix.h"

using zbsmi::P;
using zbsmi::Smiles;

namespace {

// A null cell gives the marker 0xdeadbeef, so a failed lookup shows as a mismatch against a real
// code and not as a crash.
uint64_t u(const Smiles &s, const char *prop, const void *o, int flags = 0) {
    PropValue *c = s.cell(P(prop), o, 0, flags);
    return c ? c->u : 0xdeadbeefull;
}

// Returns a copy, so a snapshot taken before a computation stays comparable after the list has
// been changed. A null pointer and a null list both give the empty string.
std::string params_of(const char *prop) {
    char **list = ZBgetPropParameterFieldPtr(P(prop));
    return list && *list ? *list : "";
}

TEST(IsotopeCodes, EqualWithoutLabelsDifferentWithThem) {
    for (const char *smi : {"CCO", "c1ccccc1", "CC.CC"}) {
        Smiles s(smi);
        ASSERT_NE(s.ens, nullptr) << smi;
        EXPECT_EQ(u(s, "E_HASHIY", s.ens), u(s, "E_HASHY", s.ens)) << smi;
        EXPECT_EQ(u(s, "E_HASHISY", s.ens), u(s, "E_HASHSY", s.ens)) << smi;
    }
    // One label on a single carbon must move E_HASHIY away from E_HASHY, while E_HASHY itself must
    // match that of unlabelled methane.
    Smiles labelled("[13CH4]"), plain("C");
    ASSERT_NE(labelled.ens, nullptr);
    ASSERT_NE(plain.ens, nullptr);
    EXPECT_NE(u(labelled, "E_HASHIY", labelled.ens), u(labelled, "E_HASHY", labelled.ens));
    EXPECT_EQ(u(labelled, "E_HASHY", labelled.ens), u(plain, "E_HASHY", plain.ens));
}

TEST(IsotopeCodes, BorrowedCodesAndParameterListsAreGivenBack) {
    Smiles s("[2H]OC([13CH3])=O.CC");
    Smiles plain("[H]OC(C)=O.CC");
    ASSERT_NE(s.ens, nullptr);
    ASSERT_NE(plain.ens, nullptr);
    // Both lists are read before E_HASHIY is first computed, so the comparisons below notice a
    // switch that was left flipped.
    const std::string ebefore = params_of("E_HASHY"), mbefore = params_of("M_HASHY");
    const uint64_t iy = u(s, "E_HASHIY", s.ens);
    EXPECT_EQ(params_of("E_HASHY"), ebefore);
    EXPECT_EQ(params_of("M_HASHY"), mbefore);
    // E_HASHY and M_HASHY hold their values without isotopes.
    EXPECT_EQ(u(s, "E_HASHY", s.ens), u(plain, "E_HASHY", plain.ens));
    EXPECT_NE(iy, u(s, "E_HASHY", s.ens));
    std::vector<zkit_chemobj *> mols = s.mols(), pmols = plain.mols();
    ASSERT_EQ(mols.size(), 2u);
    EXPECT_EQ(u(s, "M_HASHY", mols[0]), u(plain, "M_HASHY", pmols[0]));
    // M_HASHIY is attached valid, with the isotope-aware molecule codes.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // ZBneedValid reports values that are already valid and does not compute them, so 1 here means
    // that the E_HASHIY call above left M_HASHIY behind.
    ASSERT_EQ(ZBneedValid(P("M_HASHIY"), s.major(), nullptr, &pac), 1);
    // The first molecule carries both labels (2H and 13C), so its two codes differ. The second,
    // CC, has none, so its isotope code equals the plain one.
    EXPECT_NE(mols[0]->pval[pac.slot].u, u(s, "M_HASHY", mols[0]));
    EXPECT_EQ(mols[1]->pval[pac.slot].u, u(s, "M_HASHY", mols[1]));
    // The plain codes stay those of the plain structure.
    EXPECT_EQ(u(s, "M_HASH", mols[0]), u(plain, "M_HASH", pmols[0]));
}

TEST(IsotopeCodes, AFailureLeavesTheParameterListsAndCodesAlone) {
    // The molecule codes cannot be stored without their definition: the
    // computation fails after both rounds of codes.
    Smiles s("[13CH3]O.CC");
    ASSERT_NE(s.ens, nullptr);
    // Computed before the forced failure, so that there are earlier values to lose or overwrite.
    const uint64_t ey = u(s, "E_HASHY", s.ens), my = u(s, "M_HASHY", s.mols().at(0));
    const std::string ebefore = params_of("E_HASHY"), mbefore = params_of("M_HASHY"),
                      abefore = params_of("A_HASH");
    PropDefinitionP def = ZBgetPropDefinition(P("M_HASHIY"), 1);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(ZBdeletePropDefinition(def, nullptr), 1);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(P("E_HASHIY"), s.major(), 0, nullptr, &pac), 0);
    zbtest_last_error();
    // The definition is put back because E_HASHIY fails without it, and HashThreads needs E_HASHIY
    // in the same process. The check on ZBneed above is an EXPECT, so this line runs even when
    // that check fails.
    zbtest_def("M_HASHIY", P_MOL, P_UINT64, "0");
    EXPECT_EQ(params_of("E_HASHY"), ebefore);
    EXPECT_EQ(params_of("M_HASHY"), mbefore);
    EXPECT_EQ(params_of("A_HASH"), abefore);
    // The borrowed codes hold the values they had.
    PropAccess ev;
    ZBinitPac(&ev, nullptr);
    // Asking only for valid values matters here: ZBneed could recompute a lost code and hide the
    // loss.
    ASSERT_EQ(ZBneedValid(P("E_HASHY"), s.major(), nullptr, &ev), 1);
    EXPECT_EQ(s.ens->pval[ev.slot].u, ey);
    PropAccess mv;
    ZBinitPac(&mv, nullptr);
    ASSERT_EQ(ZBneedValid(P("M_HASHY"), s.major(), nullptr, &mv), 1);
    EXPECT_EQ(s.mols().at(0)->pval[mv.slot].u, my);
}

// Sets A_HASH_STEREO of atom i to value (the stereo descriptors of hash
// codes), the other atoms and every bond to none.
void hash_stereo(const Smiles &s, size_t i, long value) {
    for (const char *prop : {"A_HASH_STEREO", "B_HASH_STEREO"}) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        // A failed ASSERT in this helper returns from the helper only; the calling test goes on.
        ASSERT_GE(ZBattachProp(P(prop), s.ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &pac), 1);
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
        // Only the atom property gets the value; the bond property keeps its defaults. An index
        // past the last atom throws from at().
        if (prop[0] == 'A') s.atoms().at(i)->pval[pac.slot].l = value;
    }
}

TEST(RacemicCodes, MirrorImagesShareTheirCode) {
    Smiles r("FC(Cl)(Br)I"), sx("FC(Cl)(Br)I"), achiral("CCO");
    ASSERT_NE(r.ens, nullptr);
    ASSERT_NE(sx.ens, nullptr);
    ASSERT_NE(achiral.ens, nullptr);
    // Atom 1 is the carbon, since the SMILES starts with F. The descriptors +1 and -1 make two
    // mirror images out of the same string.
    hash_stereo(r, 1, 1);
    hash_stereo(sx, 1, -1);
    zkit_chemobj *mr = r.mols().at(0), *ms = sx.mols().at(0);
    // The stereo codes have to differ first, otherwise equal racemic codes would prove nothing.
    ASSERT_NE(u(r, "M_HASHSY", mr), u(sx, "M_HASHSY", ms));
    const uint64_t hsy = u(r, "M_HASHSY", mr), ash = u(r, "A_STEREO_HASH", r.atoms()[1]);
    EXPECT_EQ(u(r, "M_RACEMIC_STEREO_HASH", mr), u(sx, "M_RACEMIC_STEREO_HASH", ms));
    // The borrowed codes keep their values.
    EXPECT_EQ(u(r, "M_HASHSY", mr), hsy);
    EXPECT_EQ(u(r, "A_STEREO_HASH", r.atoms()[1]), ash);
    // With no stereo descriptor there is no mirror image to merge, so the racemic code is the
    // plain stereo code.
    EXPECT_EQ(u(achiral, "M_RACEMIC_STEREO_HASH", achiral.mols().at(0)), u(achiral, "M_HASHSY", achiral.mols().at(0)));
}

TEST(RacemicCodes, GroupsAndTheEnsembleCode) {
    Smiles s("CCO.CC.CCO.CCO");
    ASSERT_NE(s.ens, nullptr);
    std::vector<zkit_chemobj *> mols = s.mols();
    ASSERT_EQ(mols.size(), 4u);
    std::vector<int> nth, gidx;
    for (zkit_chemobj *m : mols) {
        PropValue *g = s.cell(P("M_RACEMIC_STEREO_HASH_GROUP"), m);
        ASSERT_NE(g, nullptr);
        nth.push_back(g->ix.e_nth);
        gidx.push_back(g->ix.e_idx);
    }
    // The three CCO molecules form group 1 with ordinals 1, 2 and 3; CC, second in the list, is
    // the first member of group 2.
    EXPECT_EQ(nth, (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(gidx, (std::vector<int>{1, 2, 1, 1}));
    // Rotated by the ordinal less one, without reduction.
    uint64_t want = 0;
    for (size_t i = 0; i < mols.size(); i++) {
        uint64_t v = u(s, "M_RACEMIC_STEREO_HASH", mols[i]);
        // Without the rotation equal codes would cancel under XOR: the three CCO codes v ^ v ^ v
        // would leave v, as if there were one. Here they enter unrotated, rotated by 1 and rotated
        // by 2.
        if (nth[i] > 1) v = zbhash::rotate(v, static_cast<unsigned>(nth[i] - 1));
        want ^= v;
    }
    EXPECT_EQ(u(s, "E_RACEMIC_STEREO_HASH", s.ens), want);
}

TEST(HashThreads, EveryThreadGetsTheValuesOfOne) {
    const char *fixtures[] = {"CCO", "[13CH4]", "c1ccccc1C(=O)O", "CC.CC"};
    struct Values {
        uint64_t y, iy, rac;
    };
    auto compute = [&](std::vector<Values> &out) {
        for (const char *smi : fixtures) {
            Smiles s(smi);
            if (!s.ens) {
                // A placeholder keeps the results aligned with the fixtures, so index i means the
                // same structure in every list.
                out.push_back({0, 0, 0});
                continue;
            }
            out.push_back({u(s, "E_HASHY", s.ens), u(s, "E_HASHIY", s.ens),
                           u(s, "M_RACEMIC_STEREO_HASH", s.mols().at(0))});
        }
    };
    // The switches the computations flip, as the default lists read them.
    auto defaults = [] {
        std::string text;
        for (const char *prop : {"E_HASHY", "M_HASHY", "A_HASH", "A_STEREO_HASH"}) {
            PropDefinitionP ps = ZBgetPropDefinition(P(prop), 1);
            // Reads the list in the definition itself, not the one ZBgetPropParameterFieldPtr
            // returns to params_of.
            const char *list = ps ? ps->parameters : nullptr;
            text += std::to_string(ZBgetBooleanPropCompParameter(list, "useisotope", 0, nullptr)) +
                    std::to_string(ZBgetBooleanPropCompParameter(list, "useenantiomer", 0, nullptr));
        }
        return text;
    };
    const std::string before = defaults();
    std::vector<Values> one;
    // The reference values come from this thread alone, before any other thread starts.
    compute(one);
    constexpr int kThreads = 6;
    // Sized before the threads start: each thread writes only to its own element and the outer
    // vector never reallocates, so no lock is needed.
    std::vector<std::vector<Values>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            // Registration encloses all library work of the thread, and compute destroys its
            // structures before the thread unregisters.
            ZBregisterLibraryThread();
            for (int round = 0; round < 5; round++) {
                // Each round starts empty, so the values compared below are those of the fifth
                // round.
                got[static_cast<size_t>(t)].clear();
                compute(got[static_cast<size_t>(t)]);
            }
            ZBunregisterLibraryThread();
        });
    // The results may be read only after every thread has been joined.
    for (std::thread &th : threads) th.join();
    // The temporary changes went to the threads' own lists only.
    EXPECT_EQ(defaults(), before);
    for (int t = 0; t < kThreads; t++) {
        ASSERT_EQ(got[static_cast<size_t>(t)].size(), one.size());
        for (size_t i = 0; i < one.size(); i++) {
            EXPECT_EQ(got[static_cast<size_t>(t)][i].y, one[i].y) << fixtures[i];
            EXPECT_EQ(got[static_cast<size_t>(t)][i].iy, one[i].iy) << fixtures[i];
            EXPECT_EQ(got[static_cast<size_t>(t)][i].rac, one[i].rac) << fixtures[i];
        }
    }
}

}  // namespace
