// Tautomer sets: every built-in rule decodes, the scoring definition is
// required, structures without mobile hydrogen, equal sets from two
// tautomers, keto and enol forms, the best member, the stored count, rules
// taken from the decoder cache, and sets independent of the atom order.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "linenotation/zkit_tauto_rules.cpp"
#include "tests/linenotation/zb_smiles_fixture.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

using zbtest::M;

// The unique SMILES, aromatic bonds in Kekule form.
std::string usmiles(zkit_ens *ens) { return zbsmi::smiles(ens); }

std::string canon(const char *smiles) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    std::string s = e ? usmiles(e) : "<bad>";
    if (e) ZBdestroyEns(e, nullptr);
    return s;
}

// The score: the number of C=O double bonds.
int carbonyl_score(PropAccess *pa) {
    auto *ens = reinterpret_cast<zkit_ens *>(pa->ctl->father);
    PropAccess el, bo;
    ZBinitPacs(pa->errfunc, &el, &bo, static_cast<PropAccessP>(nullptr));
    if (!ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, pa->errfunc, &el) ||
        !ZBneed(ZBPROP("B_ORDER"), M(ens), 0, pa->errfunc, &bo))
        return 0;
    long n = 0;
    for (zkit_chemobj *b = ens->b.first; b; b = b->next) {
        auto *bd = reinterpret_cast<zkit_bond *>(b);
        if (bd->nbatoms != 2 || b->pval[bo.slot].l != 2) continue;
        const long e1 = bd->atoms[0]->pval[el.slot].l, e2 = bd->atoms[1]->pval[el.slot].l;
        n += (e1 == 6 && e2 == 8) || (e1 == 8 && e2 == 6);
    }
    return ZBreplaceLongPacValue(pa, reinterpret_cast<zkit_chemobj *>(ens), n, pa->errfunc);
}

// A tie-break: the number of hydrogens on nitrogen or oxygen.
int hydroxy_tiebreak(PropAccess *pa) {
    auto *ens = reinterpret_cast<zkit_ens *>(pa->ctl->father);
    PropAccess el;
    ZBinitPac(&el, pa->errfunc);
    if (!ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, pa->errfunc, &el)) return 0;
    long n = 0;
    for (zkit_chemobj *b = ens->b.first; b; b = b->next) {
        auto *bd = reinterpret_cast<zkit_bond *>(b);
        if (bd->nbatoms != 2) continue;
        const long e1 = bd->atoms[0]->pval[el.slot].l, e2 = bd->atoms[1]->pval[el.slot].l;
        n += (e1 == 1 && (e2 == 7 || e2 == 8)) || ((e1 == 7 || e1 == 8) && e2 == 1);
    }
    return ZBreplaceLongPacValue(pa, reinterpret_cast<zkit_chemobj *>(ens), n, pa->errfunc);
}

// The Kekule set: one member, a copy of the ensemble.
// (set: the Kekule set made is empty)
bool empty_kekuleset = false;

int one_member_kekuleset(PropAccess *pa) {
    auto *ens = reinterpret_cast<zkit_ens *>(pa->ctl->father);
    zkit_dataset *ds = ZBcreateDataset(ens->context, pa->errfunc);
    if (!ds) return 0;
    if (empty_kekuleset) {
        PropValue v = pv_null;
        v.dp = ds;
        ZBsetObjectDeletability(ds, 0, 0);
        return ZBreplacePacValue(pa, reinterpret_cast<zkit_chemobj *>(ens), &v, 0);
    }
    zkit_ens *c = ZBdupEns2(nullptr, ens, 0, nullptr, 0, 0, nullptr, 0, 0, 2, nullptr, pa->errfunc);
    if (!c || !ZBappendChemobjList(&ds->d, reinterpret_cast<zkit_chemobj *>(c), 0, pa->errfunc)) {
        if (c) ZBdestroyEns(c, nullptr);
        ZBdestroyDataset(ds, nullptr);
        return 0;
    }
    PropValue v = pv_null;
    v.dp = ds;
    ZBsetObjectDeletability(ds, 0, 0);
    return ZBreplacePacValue(pa, reinterpret_cast<zkit_chemobj *>(ens), &v, 0);
}

PropDefinitionP define(const char *name, PropComputeFunc f) {
    std::string n = std::string("NAME ") + name;
    const char *with[] = {n.c_str(), "VALTYPE P_INT", "ATTACHMENT P_ENS", "DEFAULT 0",
                          "FUNCTYPE PF_C", nullptr};
    const char *without[] = {n.c_str(), "VALTYPE P_INT", "ATTACHMENT P_ENS", "DEFAULT 0", nullptr};
    return ZBreadPropDefinitionStrings(f ? with : without, &globcontrol.propdb, f, nullptr);
}

PropDefinitionP define_dataset(const char *name, PropComputeFunc f) {
    std::string n = std::string("NAME ") + name;
    const char *lines[] = {n.c_str(), "VALTYPE P_DATASETDATA", "ATTACHMENT P_ENS", "FUNCTYPE PF_C",
                           nullptr};
    return ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, f, nullptr);
}

// The test definitions, made once per process.
bool ensure_defs() {
    static const bool ok = define("E_TAUTOMER_SCORE", carbonyl_score) &&
                           define_dataset("E_KEKULESET", one_member_kekuleset) &&
                           define("E_TAUTO_TIEBREAK", hydroxy_tiebreak) &&
                           define("E_TAUTOMER_COUNT", nullptr);
    return ok;
}

std::set<std::string> members(zkit_dataset *ds) {
    std::set<std::string> s;
    for (zkit_chemobj *m = ds->d.first; m; m = m->next) s.insert(usmiles(reinterpret_cast<zkit_ens *>(m)));
    return s;
}

size_t count(zkit_dataset *ds) {
    size_t n = 0;
    for (zkit_chemobj *m = ds->d.first; m; m = m->next) n++;
    return n;
}

std::set<std::string> tautomers(const char *smiles, int flags = 0, double timeout = 0) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    if (!e) return {"<bad input>"};
    zkit_dataset *ds = ZBmakeTautoset(e, -1, -1, timeout, ZBPROP("E_TAUTO_TIEBREAK"), flags, nullptr);
    std::set<std::string> s = ds ? members(ds) : std::set<std::string>{"<null>"};
    if (ds) ZBdestroyDataset(ds, nullptr);
    ZBdestroyEns(e, nullptr);
    return s;
}

TEST(Tautoset, AllRuleTextsDecode) {
    int n = 0;
    for (const zbtauto::TautoRule *t : {zbtauto::tx49a, zbtauto::tx49b, zbtauto::tx48a, zbtauto::tx48b})
        for (; t->text; t++, n++) {
            zkit_reaction *rx = ZBdecodeReactionSmiles(nullptr, t->text, 0x80d6, nullptr, nullptr, nullptr);
            EXPECT_NE(rx, nullptr) << t->text;
            if (rx) ZBdestroyReaction(rx, nullptr);
        }
    EXPECT_EQ(n, 52);
}

// Before the score is defined the call refuses.
TEST(Tautoset, ScoreDefinitionRequired) {
    if (ZBgetPropDefinition(ZBPROP("E_TAUTOMER_SCORE"), 0x2)) GTEST_SKIP() << "score defined by an earlier test";
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CC(C)=O", 0, nullptr, nullptr, nullptr);
    ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(ZBmakeTautoset(e, -1, -1, 0, ZBPROP("E_NAME"), 0, nullptr), nullptr);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 377);
    ZBdestroyEns(e, nullptr);
    EXPECT_TRUE(ensure_defs());
}

TEST(Tautoset, Sets) {
    ASSERT_TRUE(ensure_defs());
    // Nothing mobile: the copy alone.
    EXPECT_EQ(tautomers("CCCC"), std::set<std::string>{canon("CCCC")});
    // Both tautomers give the same set.
    const std::set<std::string> a = tautomers("Oc1ccccn1"), b = tautomers("O=C1C=CC=CN1");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.count(canon("O=C1C=CC=CN1")));
    EXPECT_TRUE(a.count(canon("OC1=NC=CC=C1")));
    // Keto and enol forms.
    const std::set<std::string> d = tautomers("CC(=O)CC(C)=O");
    EXPECT_TRUE(d.count(canon("CC(=O)CC(C)=O")));
    EXPECT_TRUE(d.count(canon("CC(O)=CC(C)=O")));
}

TEST(Tautoset, BestMemberAndCount) {
    ASSERT_TRUE(ensure_defs());
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CC(=O)CC(C)=O", 0, nullptr, nullptr, nullptr);
    zkit_dataset *all = ZBmakeTautoset(e, -1, -1, 0, ZBPROP("E_TAUTO_TIEBREAK"), 0x1, nullptr);
    ASSERT_NE(all, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP("E_TAUTOMER_COUNT"), M(e), nullptr, &pac));
    EXPECT_EQ(static_cast<size_t>(e->pval[pac.slot].l), count(all));
    EXPECT_GE(count(all), 2u);
    ZBdestroyDataset(all, nullptr);
    zkit_dataset *best = ZBmakeTautoset(e, -1, -1, 0, ZBPROP("E_TAUTO_TIEBREAK"), 0x80, nullptr);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(members(best), std::set<std::string>{canon("CC(=O)CC(C)=O")});
    ZBdestroyDataset(best, nullptr);
    ZBdestroyEns(e, nullptr);
}

TEST(Tautoset, EqualScoresKeepTheLargerTieBreak) {
    ASSERT_TRUE(ensure_defs());
    // No form has a C=O bond; the one with most N-H and O-H wins.
    const std::set<std::string> all = tautomers("CC=NO");
    ASSERT_TRUE(all.count(canon("C=CNO")));
    EXPECT_EQ(tautomers("CC=NO", 0x80), std::set<std::string>{canon("C=CNO")});
}

TEST(Tautoset, StereoBondSingleElsewhereLosesItsDescriptor) {
    ASSERT_TRUE(ensure_defs());
    // The enol's double bond is single in the ketone: no member keeps the
    // double-bond descriptor.
    const std::set<std::string> all = tautomers("C/C(O)=C/C");
    EXPECT_TRUE(all.count(canon("CCC(C)=O")));
    EXPECT_GE(all.size(), 2u);
    for (const std::string &m : all) EXPECT_EQ(m.find_first_of("/\\"), std::string::npos) << m;
    // The enol's double bond is marked as drawn either way (B_FLAGS 0x2000).
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "C/C(O)=C/C", 0, nullptr, nullptr, nullptr);
    zkit_dataset *ds = ZBmakeTautoset(e, -1, -1, 0, ZBPROP("E_TAUTO_TIEBREAK"), 0, nullptr);
    ASSERT_NE(ds, nullptr);
    int marked = 0;
    for (zkit_chemobj *m = ds->d.first; m; m = m->next) {
        PropAccess el, bo, fl;
        ZBinitPacs(nullptr, &el, &bo, &fl, static_cast<PropAccessP>(nullptr));
        ASSERT_TRUE(ZBneed(ZBPROP("A_ELEMENT"), M(m), 0, nullptr, &el));
        ASSERT_TRUE(ZBneed(ZBPROP("B_ORDER"), M(m), 0, nullptr, &bo));
        if (!ZBneedValid(ZBPROP("B_FLAGS"), M(m), nullptr, &fl) || fl.slot < 0) continue;
        for (zkit_chemobj *b = reinterpret_cast<zkit_ens *>(m)->b.first; b; b = b->next) {
            const zkit_bond *bd = reinterpret_cast<const zkit_bond *>(b);
            if (b->pval[bo.slot].l == 2 && bd->atoms[0]->pval[el.slot].l == 6 &&
                bd->atoms[1]->pval[el.slot].l == 6 && (b->pval[fl.slot].l & 0x2000))
                marked++;
        }
    }
    EXPECT_GE(marked, 1);
    ZBdestroyDataset(ds, nullptr);
    ZBdestroyEns(e, nullptr);
}

// The stereo bond penalty of the score goes to the calling thread's
// parameters, never to the definition's own list.
// A stereocentre away from every change keeps its descriptor in each
// member (the reconciliation's stereo values are computed, not defaulted).
TEST(Tautoset, StereocentresAwayFromTheChangeAreKept) {
    ASSERT_TRUE(ensure_defs());
    const std::set<std::string> far = tautomers("F[C@@H](Cl)CCC(C)=O");
    EXPECT_EQ(far, (std::set<std::string>{canon("F[C@@H](Cl)CCC(C)=O"), canon("F[C@@H](Cl)CCC(O)=C"),
                                          canon("F[C@@H](Cl)CC=C(C)O")}));
    EXPECT_EQ(far.count(canon("FC(Cl)CCC(C)=O")), 0u);
}

// A centre that one member lacks (it is a double-bond atom of an enol)
// loses its descriptor in every member.
TEST(Tautoset, ACentreOneMemberLacksLosesItsDescriptorEverywhere) {
    ASSERT_TRUE(ensure_defs());
    EXPECT_EQ(tautomers("C[C@@H](CC)C(C)=O"),
              (std::set<std::string>{canon("CCC(C)C(C)=O"), canon("CCC(C)=C(C)O"), canon("CCC(C)C(O)=C")}));
}

TEST(Tautoset, StereoBondPenaltyInTheThreadsParameters) {
    ASSERT_TRUE(ensure_defs());
    PropDefinitionP score = ZBgetPropDefinition(ZBPROP("E_TAUTOMER_SCORE"), 0x2);
    ASSERT_NE(score, nullptr);
    const std::string shared = score->parameters ? score->parameters : "";
    EXPECT_FALSE(tautomers("CC(=O)CC(C)=O", 0x20).empty());
    EXPECT_EQ(std::string(score->parameters ? score->parameters : ""), shared);
    char **mine = ZBgetPropParameterFieldPtr(ZBPROP("E_TAUTOMER_SCORE"));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(*mine, nullptr);
    EXPECT_NE(std::string(*mine).find("stereobondmalus"), std::string::npos);
}

TEST(Tautoset, RulesComeFromTheCache) {
    // After one call every rule is in the decoder cache: later calls decode
    // none again.
    ASSERT_TRUE(ensure_defs());
    EXPECT_FALSE(tautomers("CC(C)=O").empty());
    int found = 0, n = 0;
    for (const zbtauto::TautoRule *t = zbtauto::rules(globcontrol.compatversion, false); t->text; t++, n++) {
        int simple = 0;
        zkit_majorobj *m = ZBfindInSMILESCache(t->text, 0x80d6, &simple);
        if (m) {
            found++;
            ZBmajorObjMutexUnlock(m);
        }
    }
    EXPECT_EQ(found, n);
}

TEST(Tautoset, AtomOrderDoesNotMatter) {
    ASSERT_TRUE(ensure_defs());
    const std::set<std::string> a = tautomers("CC(=O)CC(C)=O"), b = tautomers("O=C(C)CC(=O)C");
    EXPECT_EQ(a, b);
}

TEST(Tautoset, StartFromTheKekuleSet) {
    ASSERT_TRUE(ensure_defs());
    for (const char *m : {"Oc1ccccn1", "CC(=O)CC(C)=O", "CCCC"})
        EXPECT_EQ(tautomers(m, 0x2), tautomers(m)) << m;
}

// A set asked for from an empty Kekule set, or after hydrogens could not be
// added, fails, its working copy given back once.
TEST(Tautoset, AnEmptyKekuleSetFailsTheSet) {
    ASSERT_TRUE(ensure_defs());
    empty_kekuleset = true;
    EXPECT_EQ(tautomers("CC(=O)CC(C)=O", 0x2), std::set<std::string>{"<null>"});
    empty_kekuleset = false;
    EXPECT_EQ(tautomers("CC(=O)CC(C)=O", 0x2), tautomers("CC(=O)CC(C)=O"));
}

TEST(Tautoset, TimeoutStopsTheEnumeration) {
    ASSERT_TRUE(ensure_defs());
    // A limit that has passed at the first check leaves the copy alone.
    EXPECT_EQ(tautomers("CC(=O)CC(C)=O", 0, 1e-9), std::set<std::string>{canon("CC(=O)CC(C)=O")});
    // A generous one changes nothing.
    EXPECT_EQ(tautomers("CC(=O)CC(C)=O", 0, 60), tautomers("CC(=O)CC(C)=O"));
}

TEST(Tautoset, ThreadsAgreeWithOne) {
    ASSERT_TRUE(ensure_defs());
    const char *const inputs[] = {"Oc1ccccn1", "CC(=O)CC(C)=O", "O=C1NC=CC=C1", "CC=NO",
                                  "Oc1ccc(O)cc1"};
    std::vector<std::set<std::string>> want;
    for (const char *m : inputs) want.push_back(tautomers(m));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; k++)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 2; round++)
                for (size_t i = 0; i < want.size(); i++)
                    if (tautomers(inputs[(i + static_cast<size_t>(k)) % want.size()]) !=
                        want[(i + static_cast<size_t>(k)) % want.size()])
                        wrong[static_cast<size_t>(k)]++;
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
