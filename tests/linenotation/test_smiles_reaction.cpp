// Reaction SMILES: the parts, their roles and ensembles, the reaction name,
// the "!" marks, failures with and without a caller's reaction, SMARTS
// parts with their maps, and unique SMILES of the parts whatever the order
// of their atoms.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

using zbtest::M;

zkit_reaction *decode(const char *text, unsigned flags = 0) {
    return ZBdecodeReactionSmiles(nullptr, text, flags, nullptr, nullptr, nullptr);
}

// E_REACTION_ROLE of an ensemble, -1 when it is not valid.
int role_property(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP("E_REACTION_ROLE"), M(ens), nullptr, &pac) || pac.slot < 0) return -1;
    return ens->pval[pac.slot].l;
}

int molecules(zkit_ens *ens) {
    if (!ZBneed(ZBPROP("M_NATOMS"), M(ens), 0, nullptr, nullptr)) return -1;
    return static_cast<int>(ens->m.n);
}

int heavy_atoms(zkit_ens *ens) {
    PropAccess el;
    ZBinitPac(&el, nullptr);
    if (!ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, nullptr, &el)) return -1;
    int n = 0;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) n += a->pval[el.slot].l != 1;
    return n;
}

std::string reaction_name(zkit_reaction *rx) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP("X_NAME"), M(rx), nullptr, &pac) || pac.slot < 0) return "<none>";
    const char *s = rx->pval[pac.slot].S.s;
    return s ? s : "";
}

TEST(ReactionSmiles, PartsRolesAndEnsembles) {
    struct Part {
        int role, molecules, heavy;
    };
    struct Case {
        const char *text;
        std::vector<Part> parts;  // in the reaction's ensemble order
        const char *name;
    };
    const Case cases[] = {
        // Decoded reactants, products, agents: the agent comes last.
        {"CC(=O)O.OCC>[H+]>CC(=O)OCC.O", {{1, 2, 7}, {2, 2, 7}, {8, 1, 0}}, ""},
        {"CC>>CC", {{1, 1, 2}, {2, 1, 2}}, ""},
        {">>CC", {{2, 1, 2}}, ""},
        {"CC>>", {{1, 1, 2}}, ""},
        {">O>", {{8, 1, 1}}, ""},
        {"C>>C esterification", {{1, 1, 1}, {2, 1, 1}}, "esterification"},
        {"C>>  N   two words  ", {{1, 1, 1}, {2, 1, 1}}, "two words"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        zkit_reaction *rx = decode(c.text);
        ASSERT_NE(rx, nullptr);
        ASSERT_EQ(rx->nens, c.parts.size());
        for (size_t i = 0; i < c.parts.size(); i++) {
            zkit_ens *ens = rx->e[i];
            EXPECT_EQ(ens->x, &rx->x);
            EXPECT_EQ(ens->reaction, c.parts[i].role) << i;
            EXPECT_EQ(role_property(ens), c.parts[i].role) << i;
            EXPECT_EQ(molecules(ens), c.parts[i].molecules) << i;
            EXPECT_EQ(heavy_atoms(ens), c.parts[i].heavy) << i;
        }
        EXPECT_EQ(reaction_name(rx), *c.name ? c.name : "<none>");
        ZBdestroyReaction(rx, nullptr);
    }
}

TEST(ReactionSmiles, WrongArrowCountsAndBadPartsFail) {
    const int before = globcontrol.nreactions;
    const char *const wrong[] = {"CC>CC", "CC>>CC>C", "CC", "", ">>>"};
    for (const char *t : wrong) {
        ZBresetError(-1);
        EXPECT_EQ(decode(t), nullptr) << t;
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 138) << t;
    }
    EXPECT_EQ(ZBdecodeReactionSmiles(nullptr, nullptr, 0, nullptr, nullptr, nullptr), nullptr);
    // A bad products part after good reactants, or a bad agents part after
    // both: nothing of the new reaction survives.
    for (const char *t : {"CC>>C1CC", "CC>C(>CC", "C(C>>CC"}) {
        ZBresetError(-1);
        EXPECT_EQ(decode(t), nullptr) << t;
        EXPECT_NE(ZBgetLastError(1, nullptr, 0), 0) << t;
    }
    EXPECT_EQ(globcontrol.nreactions, before);
}

TEST(ReactionSmiles, CallersReactionKeepsWhatWasFilled) {
    zkit_reaction *rx = ZBcreateReaction(4, 0, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    const int ensembles = globcontrol.nens;
    EXPECT_EQ(ZBdecodeReactionSmiles(rx, "CCO>>C1CC", 0, nullptr, nullptr, nullptr), nullptr);
    ASSERT_EQ(rx->nens, 1u);
    EXPECT_EQ(rx->e[0]->reaction, 1);
    EXPECT_EQ(heavy_atoms(rx->e[0]), 3);
    EXPECT_EQ(globcontrol.nens, ensembles + 1);
    // Filled again: the ensembles it has take the parts in decoding order,
    // and the one more part gets a new ensemble.
    zkit_ens *first = rx->e[0];
    EXPECT_EQ(ZBdecodeReactionSmiles(rx, "N>O>S", 0, nullptr, nullptr, nullptr), rx);
    ASSERT_EQ(rx->nens, 3u);
    EXPECT_EQ(rx->e[0], first);
    EXPECT_EQ(heavy_atoms(first), 4);  // CCO and N
    EXPECT_EQ(first->reaction, 1);
    EXPECT_EQ(rx->e[1]->reaction, 2);
    EXPECT_EQ(rx->e[2]->reaction, 8);
    ZBdestroyReaction(rx, nullptr);
    EXPECT_EQ(globcontrol.nens, ensembles);
}

// Trailing "!" marks are dropped from every part, also before a name.
TEST(ReactionSmiles, TrailingMarksAreDropped) {
    struct Case {
        const char *text;
        std::vector<int> heavy;
        const char *name;
    };
    const Case cases[] = {{"CC!>>CO!!", {2, 2}, "<none>"},
                          {"C!>N!>O", {1, 1, 1}, "<none>"},
                          {"C>>C! name", {1, 1}, "name"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        zkit_reaction *rx = decode(c.text);
        ASSERT_NE(rx, nullptr);
        ASSERT_EQ(rx->nens, c.heavy.size());
        for (size_t i = 0; i < c.heavy.size(); i++) EXPECT_EQ(heavy_atoms(rx->e[i]), c.heavy[i]);
        EXPECT_EQ(reaction_name(rx), c.name);
        ZBdestroyReaction(rx, nullptr);
    }
}

// The query of the first atom of an ensemble (null when there is none).
PropValue first_query(zkit_ens *ens) {
    PropAccess q;
    ZBinitPac(&q, nullptr);
    if (!ens || !ens->a.first || !ZBneedValid(ZBPROP("A_QUERY"), M(ens), nullptr, &q) || q.slot < 0)
        return pv_null;
    return ens->a.first->pval[q.slot];
}
bool same_query(PropValue a, PropValue b) {
    return ZBcomparePropValues(&a, &b, P_QUERY, 0, 0, 0, 0, nullptr) == 0;
}

// In SMARTS mode the marks of reactants and products add flag 0x800 (upper
// case aliphatic) to their decode; the agents are decoded with the flags as
// given.  Each part's query is compared with a direct decode under either
// flag word.
TEST(ReactionSmiles, TrailingMarksSelectTheAliphaticReading) {
    zkit_ens *marked = ZBdecodeSmilesString(nullptr, "C", 0x810, nullptr, nullptr, nullptr);
    zkit_ens *plain = ZBdecodeSmilesString(nullptr, "C", 0x10, nullptr, nullptr, nullptr);
    const PropValue qm = first_query(marked), qp = first_query(plain);
    const bool visible = marked && plain && qm.qt.tr && qp.qt.tr && !same_query(qm, qp);
    if (!visible) {
        ZBdestroyEns(marked, nullptr);
        ZBdestroyEns(plain, nullptr);
        GTEST_SKIP() << "the decoder's SMARTS modes do not read flag 0x800 in this build";
    }
    zkit_reaction *rx = decode("C!>C!>C!", 0x10);
    ASSERT_NE(rx, nullptr);
    ASSERT_EQ(rx->nens, 3u);
    EXPECT_TRUE(same_query(first_query(rx->e[0]), qm));  // reactants
    EXPECT_TRUE(same_query(first_query(rx->e[1]), qm));  // products
    EXPECT_TRUE(same_query(first_query(rx->e[2]), qp));  // agents
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyEns(marked, nullptr);
    ZBdestroyEns(plain, nullptr);
}

// A SMIRKS transform decoded in SMARTS mode keeps its atom maps.
TEST(ReactionSmiles, SmirksKeepsItsMaps) {
    zkit_ens *probe = ZBdecodeSmilesString(nullptr, "[C:1]=[O:2]", 0x10, nullptr, nullptr, nullptr);
    if (!probe) GTEST_SKIP() << "the decoder's SMARTS modes are not built";
    ZBdestroyEns(probe, nullptr);
    zkit_reaction *rx = decode("[C:1][OH:2]>>[C:1]=[O:2]", 0x10);
    ASSERT_NE(rx, nullptr);
    ASSERT_EQ(rx->nens, 2u);
    for (uint32_t i = 0; i < rx->nens; i++) {
        PropAccess map;
        ZBinitPac(&map, nullptr);
        ASSERT_EQ(ZBneedValid(ZBPROP("A_MAPPING"), M(rx->e[i]), nullptr, &map), 1) << i;
        std::vector<int> maps;
        for (zkit_chemobj *a = rx->e[i]->a.first; a; a = a->next)
            if (a->pval[map.slot].l > 0) maps.push_back(a->pval[map.slot].l);
        EXPECT_EQ(maps, (std::vector<int>{1, 2})) << i;
    }
    ZBdestroyReaction(rx, nullptr);
}

// Each part's unique SMILES is one string for every atom order written.
TEST(ReactionSmiles, UniqueSmilesOfThePartsIgnoreAtomOrder) {
    const std::vector<const char *> writings = {
        "CC(=O)O.OCC>[H+]>CC(=O)OCC.O",
        "OCC.OC(C)=O>[H+]>O.O=C(OCC)C",
        "C(O)C.C(=O)(O)C>[H+]>C(C)OC(=O)C.O",
    };
    std::vector<std::string> first;
    for (const char *t : writings) {
        SCOPED_TRACE(t);
        zkit_reaction *rx = decode(t);
        ASSERT_NE(rx, nullptr);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < rx->nens; i++) {
            int ok = 0;
            out.push_back(zbsmi::smiles(rx->e[i], "unique 1 usearo 0", &ok));
            EXPECT_EQ(ok, 1);
        }
        if (first.empty()) first = out;
        EXPECT_EQ(out, first);
        ZBdestroyReaction(rx, nullptr);
    }
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[0], first[1]);
}

// Threads decode reactions side by side, and store and find them in the
// decoder cache at once.
TEST(ReactionSmiles, ThreadsDecodeAndCacheAtOnce) {
    const char *const texts[] = {"CC(=O)O.OCC>[H+]>CC(=O)OCC.O", "CC>>CC", "C>>C name",
                                 "C1CCCCC1>>C1CCCCC1"};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; i++) {
                const char *text = texts[(i + t) % 4];
                zkit_reaction *rx = decode(text);
                if (!rx || rx->nens < 2) {
                    wrong++;
                    continue;
                }
                if (!ZBregisterInSMILESCache(text, M(rx), 0x80d6, nullptr)) wrong++;
                if (zkit_majorobj *o = ZBfindInSMILESCache(text, 0x80d6, nullptr)) {
                    if (reinterpret_cast<zkit_reaction *>(o)->nens != rx->nens) wrong++;
                    ZBmajorObjMutexUnlock(o);
                }
                ZBdestroyReaction(rx, nullptr);
            }
        });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    ZBflushSMILESCache();
}

// Decoding into an ensemble that has atoms adds atoms and leaves the values
// of those it had.
TEST(DecodeIntoEnsemble, KeepsTheValuesOfItsAtoms) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "[NH4+]", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    ASSERT_EQ(ZBdecodeSmilesString(ens, "C[O-]", 0, nullptr, nullptr, nullptr), ens);
    PropAccess el, ch;
    ZBinitPacs(nullptr, &el, &ch, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, nullptr, &el), 1);
    ASSERT_EQ(ZBneed(ZBPROP("A_FORMAL_CHARGE"), M(ens), 0, nullptr, &ch), 1);
    std::vector<int> elements, charges;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (a->pval[el.slot].l != 1) {
            elements.push_back(a->pval[el.slot].l);
            charges.push_back(a->pval[ch.slot].l);
        }
    EXPECT_EQ(elements, (std::vector<int>{7, 6, 8}));
    EXPECT_EQ(charges, (std::vector<int>{1, 0, -1}));
    EXPECT_EQ(ens->a.n, 5u + 5u);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
