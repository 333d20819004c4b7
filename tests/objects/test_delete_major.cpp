// Destroying derived sets, ensembles, reactions and datasets.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/objects/zb_link_helpers.h"
#include "tests/support/zb_child.h"
#include "tests/support/zb_propslots.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

// Runs body in a forked child that starts the toolkit afresh; body ends
// the child with the number of the check that failed, else the child
// exits with 0.
template <typename F>
void in_fresh_child(F body) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ZBinit(nullptr, 0, nullptr, 1, "ZORBEK Depiction Library", "ZORBEK", nullptr, 7);
        body();
        _exit(0);
    }
    expect_child_exits_with_zero(pid);
}

// An ensemble with a chain of n carbons, molecules and two rings.
zkit_ens *chain(int n, ContextP pool = nullptr) {
    zkit_ens *ens = ZBcreateEns(0, pool, nullptr);
    auto at = add_atoms(ens, std::vector<int>(static_cast<size_t>(n), 6));
    for (int i = 0; i + 1 < n; i++) bond(at[i], at[i + 1]);
    ZBconstructMolecules(ens, nullptr);
    for (int r = 0; r < 2 && n >= 3; r++) {
        auto *ring = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(&ens->r, 3, 0, 1, nullptr));
        for (int i = 0; i < 3; i++) ring->objs[i] = obj(at[static_cast<size_t>(i)]);
    }
    ens->r.status.setup = 1;
    return ens;
}

TEST(Destroy, NullObjects) {
    EXPECT_EQ(ZBdestroyEns(nullptr, nullptr), 1);
    EXPECT_EQ(ZBdestroyReaction(nullptr, nullptr), 1);
    EXPECT_EQ(ZBdestroyDatasetEx(nullptr, 1, nullptr), 0);
    EXPECT_EQ(ZBresetEns(nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(ZBresetReaction(nullptr, nullptr), 1);
    EXPECT_EQ(ZBdestroyMolecules(nullptr, 0, nullptr), 1);
    EXPECT_EQ(ZBdestroyEnsembleData(nullptr, 0, 0, nullptr), 0);
}

TEST(Destroy, EnsembleCountsAndContent) {
    const int before = globcontrol.nens;
    zkit_ens *ens = chain(6);
    ASSERT_EQ(ens->a.n, 6u);
    ASSERT_EQ(ens->m.n, 1u);
    ASSERT_EQ(ZBcreateChemobjListItemArray(&ens->a, nullptr), 1);  // a heap part
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    EXPECT_EQ(globcontrol.nens, before);
}

TEST(Destroy, PooledEnsembleReleasesEverything) {
    ContextP pool = ZBcreateContext(1 << 20, 0);
    ASSERT_NE(pool, nullptr);
    const int before = globcontrol.nens;
    zkit_ens *ens = chain(50, pool);
    ASSERT_EQ(ens->a.n, 50u);
    ASSERT_EQ(ZBcreateChemobjListItemArray(&ens->b, nullptr), 1);
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    EXPECT_EQ(globcontrol.nens, before);
    // The pool can serve a new ensemble.
    zkit_ens *again = chain(10, pool);
    EXPECT_EQ(again->a.n, 10u);
    EXPECT_EQ(ZBdestroyEns(again, nullptr), 1);
    ZBfreeContext(pool);
}

TEST(Destroy, ResetKeepsTheRecord) {
    zkit_ens *ens = chain(4);
    EXPECT_EQ(ZBresetEns(ens, 0, 0, nullptr), 1);
    EXPECT_EQ(ens->a.n, 0u);
    EXPECT_EQ(ens->b.n, 0u);
    EXPECT_TRUE(ens->gflags & 64u);
    auto at = add_atoms(ens, {6, 8});
    EXPECT_NE(bond(at[0], at[1]), nullptr);
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
}

TEST(Destroy, OnlyEnsembleOfAReactionLeavesTheEmptyReaction) {
    zkit_reaction *rx = ZBcreateReaction(2, 0, nullptr, nullptr);
    zkit_ens *ens = chain(3);
    ASSERT_EQ(ZBlinkEnsToReaction(ens, &rx->x, nullptr, nullptr), ens);
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    EXPECT_EQ(rx->nens, 0u);
    EXPECT_EQ(rx->e[0], nullptr);
    EXPECT_EQ(ZBdestroyReaction(rx, nullptr), 1);
}

TEST(Destroy, ReactionDestroysItsEnsemblesLastToFirst) {
    const int before = globcontrol.nens;
    const int rbefore = globcontrol.nreactions;
    zkit_reaction *rx = ZBcreateReaction(2, 0, nullptr, nullptr);
    zkit_ens *e[3];
    for (auto &x : e) {
        x = chain(3);
        ZBlinkEnsToReaction(x, &rx->x, nullptr, nullptr);
    }
    // The middle one is undeletable: it stays alive, out of the reaction.
    e[1]->status |= MAJOROBJ_UNDELETABLE;
    EXPECT_EQ(globcontrol.nens, before + 3);
    EXPECT_EQ(ZBdestroyReaction(rx, nullptr), 1);
    EXPECT_EQ(globcontrol.nens, before + 1);
    EXPECT_EQ(globcontrol.nreactions, rbefore);
    EXPECT_EQ(e[1]->x, nullptr);
    e[1]->status &= ~MAJOROBJ_UNDELETABLE;
    EXPECT_EQ(ZBdestroyEns(e[1], nullptr), 1);
    EXPECT_EQ(globcontrol.nens, before);
}

TEST(Destroy, ReactionKeepingItsEnsembles) {
    zkit_reaction *rx = ZBcreateReaction(2, 0, nullptr, nullptr);
    zkit_ens *a = chain(2), *b = chain(2);
    ZBlinkEnsToReaction(a, &rx->x, nullptr, nullptr);
    ZBlinkEnsToReaction(b, &rx->x, nullptr, nullptr);
    EXPECT_EQ(ZBdestroyReactionEx(rx, 1, nullptr), 1);
    EXPECT_EQ(a->x, nullptr);
    EXPECT_EQ(b->x, nullptr);
    EXPECT_EQ(a->a.n, 2u);
    ZBdestroyEns(a, nullptr);
    ZBdestroyEns(b, nullptr);
}

TEST(Destroy, LeavingAReactionPurgesItsReactionValues) {
    in_fresh_child([&] {
        // A reaction value that depends on the reaction's ensembles.
        PropDefinitionP ps = ZBdefineSimpleProperty(P_REACTION, "LEAVETEST", P_INT, 0, nullptr);
        if (!ps) _exit(2);
        ps->pinvalmode = 0x20000;
        zkit_reaction *rx = ZBcreateReaction(2, 0, nullptr, nullptr);
        zkit_ens *a = chain(2), *b = chain(2);
        ZBlinkEnsToReaction(a, &rx->x, nullptr, nullptr);
        ZBlinkEnsToReaction(b, &rx->x, nullptr, nullptr);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (ZBattachPropPS(ps, major(rx), ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac) <= 0)
            _exit(3);
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
        if (!ZBneedValidPS(ps, major(rx), nullptr, nullptr)) _exit(4);
        if (!ZBremoveEnsFromReaction(a, nullptr, 1)) _exit(5);
        if (ZBneedValidPS(ps, major(rx), nullptr, nullptr)) _exit(6);
        if (rx->nens != 1 || rx->e[0] != b || a->x) _exit(7);
        ZBdestroyReaction(rx, nullptr);
        ZBdestroyEns(a, nullptr);
        _exit(0);
    });
}

// Destroying a list or an ensemble releases its slots whether or not their
// descriptors are locked: every definition's reference comes back.
TEST(Destroy, LockedSlotsGoWithTheirList) {
    in_fresh_child([&] {
        const struct {
            PropObjectClass cls;
            const char *name;
        } defs[] = {{P_ATOM, "LOCKA1"}, {P_ATOM, "LOCKA2"}, {P_ATOM, "LOCKA3"}, {P_BOND, "LOCKB1"},
                    {P_ENS, "LOCKE1"}};
        constexpr int kDefs = 5;
        PropDefinitionP ps[kDefs];
        int base[kDefs];
        for (int i = 0; i < kDefs; i++) {
            ps[i] = ZBdefineSimpleProperty(defs[i].cls, defs[i].name, P_INT, 0, nullptr);
            if (!ps[i]) _exit(2);
            base[i] = ZBgetPropRefcount(ps[i]);
        }
        // (locked: a bit per definition; whole: the ensemble goes, else its
        // atom and bond lists first)
        const struct {
            unsigned locked;
            bool whole;
        } cases[] = {{0u, false}, {1u, false}, {0x1Fu, false}, {0x15u, false},
                     {0u, true},  {0x2u, true}, {0x1Fu, true}, {0x1Au, true}};
        int code = 10;
        for (const auto &c : cases) {
            zkit_ens *ens = chain(4);
            for (int i = 0; i < kDefs; i++) {
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                if (ZBattachPropPS(ps[i], major(ens), ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac) <= 0)
                    _exit(3);
                if (ZBgetPropRefcount(ps[i]) <= base[i]) _exit(4);
                if (c.locked & (1u << i)) pac.ctl->propdesc[pac.slot].status.locked = 1;
            }
            if (!c.whole) {
                if (ZBdestroyChemobjListData(&ens->a, 1, nullptr, nullptr) != 1) _exit(code);
                if (ZBdestroyChemobjListData(&ens->b, 1, nullptr, nullptr) != 1) _exit(code + 1);
                if (ens->a.propdesc || ens->b.propdesc || ens->a.n || ens->b.n) _exit(code + 2);
                for (int i = 0; i < 4; i++)
                    if (defs[i].cls != P_ENS && ZBgetPropRefcount(ps[i]) != base[i]) _exit(code + 3);
            }
            if (ZBdestroyEns(ens, nullptr) != 1) _exit(code + 4);
            for (int i = 0; i < kDefs; i++)
                if (ZBgetPropRefcount(ps[i]) != base[i]) _exit(code + 5);
            code += 10;
        }
        _exit(0);
    });
}

TEST(Destroy, DescriptorTextsGoWithTheirList) {
    in_fresh_child([&] {
        PropDefinitionP atomdef = ZBdefineSimpleProperty(P_ATOM, "TEXTSA1", P_INT, 0, nullptr);
        PropDefinitionP ensdef = ZBdefineSimpleProperty(P_ENS, "TEXTSE1", P_INT, 0, nullptr);
        if (!atomdef || !ensdef) _exit(2);
        const int base_a = ZBgetPropRefcount(atomdef), base_e = ZBgetPropRefcount(ensdef);
        const std::string text(2000, 'x');
        // (texts: a bit each for the parameter list, the information and the
        // comments; dim: dimensions as well; whole: the ensemble goes, else
        // its atom list first)
        const struct {
            unsigned texts;
            bool dim;
            bool whole;
        } cases[] = {{1u, false, false}, {2u, false, false}, {4u, false, false}, {7u, false, false},
                     {5u, false, true},  {7u, false, true},  {1u, true, false},  {7u, true, true},
                     {0u, true, true}};
        int code = 10;
        for (const auto &c : cases) {
            const size_t before = mallinfo2().uordblks;
            for (int round = 0; round < 1000; round++) {
                zkit_ens *ens = chain(6);
                for (PropDefinitionP ps : {atomdef, ensdef}) {
                    PropAccess pac;
                    ZBinitPac(&pac, nullptr);
                    if (ZBattachPropPS(ps, major(ens), ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac) <= 0)
                        _exit(3);
                    PropMetadata &md = pac.ctl->propdesc[pac.slot].metadata;
                    if (c.texts & 1u) {
                        ZBcontextFree(md.parameters, ens->context);
                        md.parameters = ZBdupString(text.c_str(), ens->context);
                    }
                    if (c.texts & 2u) md.info = ZBdupString(text.c_str(), ens->context);
                    if (c.texts & 4u) md.comments = ZBdupString(text.c_str(), ens->context);
                    if (c.dim) {
                        md.dim = static_cast<Dimensionality *>(ZBcontextCalloc(sizeof(Dimensionality), ens->context));
                        md.dim->unit = ZBdupString(text.c_str(), ens->context);
                    }
                }
                if (!c.whole) {
                    if (ZBdestroyChemobjListData(&ens->a, 1, nullptr, nullptr) != 1) _exit(code);
                    if (ens->a.propdesc || ens->a.n) _exit(code + 1);
                    if (ZBgetPropRefcount(atomdef) != base_a) _exit(code + 2);
                }
                if (ZBdestroyEns(ens, nullptr) != 1) _exit(code + 3);
                if (ZBgetPropRefcount(atomdef) != base_a || ZBgetPropRefcount(ensdef) != base_e) _exit(code + 4);
            }
            // 1,000 rounds that kept a text of each list would hold 2 MB.
            if (mallinfo2().uordblks > before + (512u << 10)) _exit(code + 5);
            code += 10;
        }
        _exit(0);
    });
}

TEST(Destroy, ValuesGoWithTheEnsemble) {
    in_fresh_child([&] {
        PropDefinitionP enstext = ZBdefineSimpleProperty(P_ENS, "OWNTEXTE1", P_STRING, 0, nullptr);
        PropDefinitionP ensint = ZBdefineSimpleProperty(P_ENS, "OWNINTE1", P_INT, 0, nullptr);
        PropDefinitionP atomtext = ZBdefineSimpleProperty(P_ATOM, "OWNTEXTA1", P_STRING, 0, nullptr);
        if (!enstext || !ensint || !atomtext) _exit(2);
        PropDefinitionP defs[] = {enstext, ensint, atomtext};
        int base[3];
        for (int i = 0; i < 3; i++) base[i] = ZBgetPropRefcount(defs[i]);
        const std::string text(2000, 'x');
        // (texts: a bit for the ensemble's text, one for the atoms' texts;
        // pooled: the ensemble in a pool of its own)
        const struct {
            unsigned texts;
            bool pooled;
        } cases[] = {{0u, false}, {1u, false}, {2u, false}, {3u, false}, {3u, true}};
        int code = 10;
        for (const auto &c : cases) {
            const size_t before = mallinfo2().uordblks;
            for (int round = 0; round < 1000; round++) {
                ContextP pool = c.pooled ? ZBcreateContext(1 << 16, 0) : nullptr;
                zkit_ens *ens = chain(6, pool);
                int ensslot[2] = {-1, -1};
                for (int i = 0; i < 3; i++) {
                    PropAccess pac;
                    ZBinitPac(&pac, nullptr);
                    if (ZBattachPropPS(defs[i], major(ens), ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac) <= 0)
                        _exit(3);
                    if (i < 2) ensslot[i] = pac.slot;
                    if (i == 1) pac.ctl->first->pval[pac.slot].l = 7;
                    if (i == 0 && (c.texts & 1u) &&
                        !ZBreplaceStringPacValue(&pac, pac.ctl->first, text.c_str(), nullptr))
                        _exit(4);
                    if (i == 2 && (c.texts & 2u))
                        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
                            if (!ZBreplaceStringPacValue(&pac, o, text.c_str(), nullptr)) _exit(5);
                }
                if (ZBdestroyEns(ens, nullptr) != 1) _exit(code);
                for (int i = 0; i < 3; i++)
                    if (ZBgetPropRefcount(defs[i]) != base[i]) _exit(code + 1);
                if (pool) ZBfreeContext(pool);
                // The next ensemble (on the record just freed, where it is
                // kept) holds none of the values, nor their slots.
                zkit_ens *next = chain(2);
                for (int i = 0; i < 2; i++) {
                    if (next->plookup[defs[i]->pid] != 0) _exit(code + 2);
                    const int s = ensslot[i];
                    if (s >= 0 && s < next->pvslot_alloc && (next->pval[s].u != 0 || next->ok[s] != 0))
                        _exit(code + 3);
                }
                if (next->plookup[atomtext->pid] != 0) _exit(code + 4);
                if (ZBdestroyEns(next, nullptr) != 1) _exit(code + 5);
            }
            // 1,000 rounds that kept the texts would hold 2 MB and more.
            if (mallinfo2().uordblks > before + (512u << 10)) _exit(code + 6);
            code += 10;
        }
        _exit(0);
    });
}

TEST(Destroy, RingSystemsGoBeforeRings) {
    zkit_ens *ens = chain(4);
    zkit_control *systems = ZBfindChemobjList(13, major(ens), 1, nullptr);
    ASSERT_NE(systems, nullptr);
    auto *sys = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(systems, 2, 0, 0, nullptr));
    sys->objs[0] = ens->r.first;
    sys->objs[1] = ens->r.last;
    systems->status.setup = 1;
    EXPECT_EQ(ZBdestroyRings(ens, 0, nullptr), 1);
    EXPECT_EQ(systems->n, 0u);
    EXPECT_EQ(ens->r.n, 0u);
    EXPECT_FALSE(ens->r.status.setup);
    EXPECT_FALSE(systems->status.setup);
    ZBdestroyEns(ens, nullptr);
}

// The derived sets kept in auxiliary lists: destroying one is a no-op on an
// ensemble without auxiliary lists, and empties the list of its class (and
// only that one) where there are some.  The built-in lists are of classes
// before all of them.
TEST(Destroy, AuxiliarySetsByClass) {
    struct Case {
        int row;
        int (*destroy)(zkit_ens *, int, ErrorFuncP);
    };
    const Case cases[] = {{5, ZBdestroySigma},   {6, ZBdestroyPi},      {7, ZBdestroyGroups},
                          {12, ZBdestroySurface}, {13, ZBdestroyRingsystems}};
    for (const char *name : {"atoms", "bonds", "mols", "rings", "ens"}) {
        const int row = ZBdecodeObjectClass(name, 1);
        for (const Case &c : cases) EXPECT_LT(row, c.row) << name;
    }
    for (const Case &c : cases) {
        zkit_ens *ens = chain(4);
        EXPECT_EQ(ens->nauxctl, 0);
        EXPECT_EQ(c.destroy(ens, 0, nullptr), 1) << c.row;
        EXPECT_EQ(ens->nauxctl, 0) << c.row;
        EXPECT_EQ(ens->r.n, 2u) << c.row;
        // With a list of another class first and one of this class after it.
        const int other = c.row == 13 ? 5 : 13;
        zkit_control *first = ZBfindChemobjList(other, major(ens), 1, nullptr);
        zkit_control *mine = ZBfindChemobjList(c.row, major(ens), 1, nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(mine, nullptr);
        ASSERT_NE(ZBlinkChemobj(first, 1, 0, 0, nullptr), nullptr);
        ASSERT_NE(ZBlinkChemobj(mine, 1, 0, 0, nullptr), nullptr);
        EXPECT_EQ(c.destroy(ens, 0, nullptr), 1) << c.row;
        EXPECT_EQ(mine->n, 0u) << c.row;
        EXPECT_EQ(first->n, 1u) << c.row;
        EXPECT_EQ(ens->r.n, 2u) << c.row;
        ZBdestroyEns(ens, nullptr);
    }
}

// Destroying a list that is already bare (no members, descriptors or index
// array) resets its fields and counts one modification each time; the
// ensemble builds its molecules again afterwards.
TEST(Destroy, BareListsStayBareAndCount) {
    zkit_ens *ens = chain(3);
    zkit_control *lists[] = {&ens->m, &ens->r};
    for (zkit_control *l : lists) {
        ASSERT_EQ(ZBdestroyChemobjListData(l, 1, nullptr, nullptr), 1);
        l->status.locked = 1;
        l->status.setup = 1;
        const uint32_t mod = l->modcount;
        for (int round = 1; round <= 2; round++) {
            EXPECT_EQ(ZBdestroyChemobjListData(l, 1, nullptr, nullptr), 1);
            EXPECT_EQ(l->first, nullptr);
            EXPECT_EQ(l->propdesc, nullptr);
            EXPECT_EQ(l->n, 0u);
            EXPECT_EQ(l->status.pvslot_alloc, 0u);
            EXPECT_FALSE(l->status.locked);
            EXPECT_FALSE(l->status.setup);
            EXPECT_EQ(l->modcount, mod + static_cast<uint32_t>(round));
        }
    }
    EXPECT_EQ(ZBdestroyMoleculesAndRings(ens, nullptr), 1);
    EXPECT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    EXPECT_EQ(ens->m.n, 1u);
    ZBdestroyEns(ens, nullptr);
}

// An ensemble destroyed with bare molecule and ring lists (never derived, or
// destroyed before) leaves nothing of them behind: the next ensemble of the
// thread, which may be made in the same record, starts with empty derived
// sets that derive afresh, with or without a pool, whatever the lists held.
TEST(Destroy, NextEnsembleStartsWithEmptyDerivedSets) {
    struct Case {
        const char *name;
        bool derived;     // molecules and rings made before the destruction
        bool destroyed;   // and destroyed again (bare lists)
        bool pooled;
    };
    const Case cases[] = {
        {"derived", true, false, false},        {"derived, destroyed", true, true, false},
        {"never derived", false, false, false}, {"derived, pooled", true, false, true},
        {"derived, destroyed, pooled", true, true, true}, {"never derived, pooled", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ContextP pool = c.pooled ? ZBcreateContext(1 << 16, 0) : nullptr;
        for (int round = 0; round < 3; round++) {
            zkit_ens *ens = nullptr;
            if (c.derived) {
                ens = chain(4 + round, pool);
                if (c.destroyed) {
                    ASSERT_EQ(ZBdestroyMoleculesAndRings(ens, nullptr), 1);
                }
            } else {
                ens = ZBcreateEns(0, pool, nullptr);
                auto at = add_atoms(ens, {6, 6, 8});
                bond(at[0], at[1]);
            }
            ASSERT_NE(ens, nullptr);
            ASSERT_EQ(ZBdestroyEns(ens, nullptr), 1);
            zkit_ens *next = ZBcreateEns(0, pool, nullptr);
            ASSERT_NE(next, nullptr);
            for (const zkit_control *l : {&next->m, &next->r}) {
                EXPECT_EQ(l->first, nullptr);
                EXPECT_EQ(l->last, nullptr);
                EXPECT_EQ(l->n, 0u);
                EXPECT_EQ(l->array, nullptr);
                EXPECT_FALSE(l->status.locked);
                EXPECT_EQ(l->father, major(next));
            }
            // Two molecules derive from the new atoms alone.
            auto at = add_atoms(next, {6, 6, 7, 8});
            bond(at[0], at[1]);
            bond(at[2], at[3]);
            ASSERT_NE(ZBconstructMolecules(next, nullptr), nullptr);
            EXPECT_EQ(next->m.n, 2u);
            EXPECT_EQ(next->r.n, 0u);
            EXPECT_EQ(ZBdestroyEns(next, nullptr), 1);
        }
        if (pool) ZBfreeContext(pool);
    }
}

// The records of a destroyed ensemble go back to the heap layer's block
// cache under the size they were made with (records with their cells in
// their block tell it from their last filter byte; records whose cells
// moved out, and records past the cache's largest blocks, are measured by
// the C library): requests of those sizes right after are served with the
// same blocks, whatever the mix of sizes along the lists.
TEST(Destroy, RecordsGoBackUnderTheirSizes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no block cache under the address sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "no block cache under the address sanitizer";
#endif
#endif
    struct Case {
        const char *what;
        int atoms;
        int own_cells_every;  // every k-th atom's cells moved out (0: none)
        int grow_every;       // every k-th atom given room for more bonds (0: none)
        int extra_bonds;
    };
    const Case cases[] = {
        {"plain chain", 12, 0, 0, 0},
        {"cells moved out", 12, 3, 0, 0},
        {"grown records", 12, 0, 4, 6},
        {"records past the cache", 8, 0, 2, 200},
        {"everything mixed", 20, 3, 5, 10},
        // runs of every length from one to five records, ending on either
        // record of a pair, and lists of one, two and three records
        {"one atom", 1, 0, 0, 0},
        {"two atoms", 2, 0, 0, 0},
        {"three atoms", 3, 0, 0, 0},
        {"every second record grown", 9, 0, 2, 6},
        {"every third record grown", 10, 0, 3, 6},
        {"every fourth record grown", 13, 0, 4, 6},
        {"every fifth record grown", 16, 0, 5, 6},
        {"every second record's cells moved out", 9, 2, 0, 0},
        {"every third record's cells moved out", 11, 3, 0, 0},
    };
    for (const Case &c : cases) {
        zkit_ens *ens = chain(c.atoms);
        ASSERT_NE(ens, nullptr) << c.what;
        int i = 0;
        for (zkit_chemobj *o = ens->a.first, *next = nullptr; o; o = next, i++) {
            next = o->next;
            if (c.grow_every && i % c.grow_every == 1)
                o = ZBenlargeAtomBondArea(o, c.extra_bonds, nullptr);
            ASSERT_NE(o, nullptr) << c.what;
            if (c.own_cells_every && i % c.own_cells_every == 0) {
                ASSERT_EQ(ZBenlargePropColumn(o, &ens->a, o->pvslot_alloc + 8, nullptr), 1) << c.what;
                EXPECT_FALSE(o->cellflags & ZKIT_CELLS_INLINE) << c.what;
            }
        }
        // Every record's block and the size a request for it takes.
        std::vector<std::pair<void *, size_t>> blocks;
        for (zkit_control *l : {&ens->a, &ens->b})
            for (zkit_chemobj *o = l->first; o; o = o->next)
                blocks.push_back({o, malloc_usable_size(o)});
        std::set<void *> freed;
        for (auto &b : blocks) freed.insert(b.first);
        ASSERT_EQ(ZBdestroyEns(ens, nullptr), 1) << c.what;
        // The blocks just filed lie at the top of their sizes' lists (only
        // the list parts freed after them may lie above them).
        std::map<size_t, size_t> per_size;
        size_t cached = 0;
        for (auto &b : blocks)
            if (b.second <= 1032) per_size[b.second]++, cached++;
        std::vector<void *> again;
        for (auto &[size, k] : per_size)
            for (size_t j = 0; j < k + 8; j++) again.push_back(ZBmalloc(size));
        size_t reused = 0;
        for (void *p : again) {
            ASSERT_NE(p, nullptr);
            std::memset(p, 0x5a, malloc_usable_size(p));
            if (freed.count(p)) reused++;
        }
        EXPECT_EQ(reused, cached) << c.what;
        for (void *p : again) ZBfree(p);
    }
}

// A thread whose block cache is at its bound gives the records of a
// destroyed ensemble back as far as there is room and frees the others; the
// blocks it is served afterwards are whole.
TEST(Destroy, RecordsOfAThreadWithAFullCache) {
    std::thread worker([] {
        std::vector<void *> fill;
        for (int i = 0; i < 20000; i++) fill.push_back(ZBmalloc(1000));
        for (void *p : fill) ZBfree(p);
        zkit_ens *ens = chain(40);
        ASSERT_NE(ens, nullptr);
        std::vector<size_t> sizes;
        for (zkit_control *l : {&ens->a, &ens->b})
            for (zkit_chemobj *o = l->first; o; o = o->next) sizes.push_back(malloc_usable_size(o));
        EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
        std::vector<void *> again;
        for (size_t n : sizes) {
            void *p = ZBmalloc(n);
            ASSERT_NE(p, nullptr);
            std::memset(p, 0x5a, malloc_usable_size(p));
            again.push_back(p);
        }
        for (void *p : again) ZBfree(p);
    });
    worker.join();
}

TEST(Destroy, LockedMoleculeListSurvives) {
    zkit_ens *ens = chain(4);
    ens->m.status.locked = 1;
    EXPECT_EQ(ZBdestroyMoleculesAndRings(ens, nullptr), 1);
    EXPECT_EQ(ens->m.n, 1u);
    EXPECT_EQ(ens->r.n, 0u);
    ens->m.status.locked = 0;
    EXPECT_EQ(ZBdestroyMoleculesAndRings(ens, nullptr), 1);
    EXPECT_EQ(ens->m.n, 0u);
    EXPECT_EQ(ZBdestroyBonds(ens, 0, 1, nullptr), 1);
    EXPECT_EQ(ens->b.n, 0u);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        EXPECT_EQ(reinterpret_cast<zkit_atom *>(o)->nabonds, 0u);
    ZBdestroyEns(ens, nullptr);
}

TEST(Destroy, UndeletableDatasetMemberStaysAliveAndUnlinked) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    zkit_ens *kept = chain(2), *gone = chain(2);
    ASSERT_EQ(ZBmoveChemobj(obj(kept), &ds->d, -1, nullptr), 1);
    ASSERT_EQ(ZBmoveChemobj(obj(gone), &ds->d, -1, nullptr), 1);
    ASSERT_EQ(ds->d.n, 2u);
    kept->status |= MAJOROBJ_UNDELETABLE;
    zkit_dataset *ref = ds;
    ds->xrefs[0] = &ref;
    const int before = globcontrol.nens;
    EXPECT_EQ(ZBdestroyDatasetEx(ds, 1, nullptr), 1);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(globcontrol.nens, before - 1);
    EXPECT_EQ(kept->d, nullptr);
    EXPECT_EQ(kept->a.n, 2u);
    kept->status &= ~MAJOROBJ_UNDELETABLE;
    EXPECT_EQ(ZBdestroyEns(kept, nullptr), 1);
}

// Emptying a dataset releases its own values too (a text value would leak
// otherwise), and the dataset takes values again afterwards.
TEST(Destroy, CleaningADatasetReleasesItsOwnValues) {
    PropDefinitionP ps = zbtest_def("D_CLEANTEXT", P_DATASET, P_STRING, "");
    ASSERT_NE(ps, nullptr);
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ZBmoveChemobj(obj(chain(2)), &ds->d, -1, nullptr), 1);
    for (int round = 0; round < 2; round++) {
        PropValue v = pv_null;
        v.S.s = const_cast<char *>("a text the dataset owns a copy of");
        v.S.len = 33;
        ASSERT_EQ(ZBdatasetProp(ZBPROP("D_CLEANTEXT"), ds, &v, 1, nullptr, nullptr), 1);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        EXPECT_TRUE(ZBneedValid(ZBPROP("D_CLEANTEXT"), reinterpret_cast<zkit_majorobj *>(ds), nullptr, &pac));
        EXPECT_EQ(ZBcleanDataset(ds, nullptr), 1);
        EXPECT_EQ(ds->d.n, 0u);
        EXPECT_FALSE(ZBneedValid(ZBPROP("D_CLEANTEXT"), reinterpret_cast<zkit_majorobj *>(ds), nullptr, &pac));
    }
    EXPECT_EQ(ZBdestroyDataset(ds, nullptr), 1);
}

TEST(Destroy, ScriptReferencesKeepTheRecord) {
    zkit_ens *ens = chain(3);
    ens->nscriptrefs = 1;
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    EXPECT_TRUE(ens->status & MAJOROBJ_DEFERRED);
    EXPECT_EQ(ens->a.n, 3u);
    // The script layer releases it when its last reference goes.
    ens->nscriptrefs = 0;
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
}

TEST(Destroy, UndeletableEnsemble) {
    zkit_ens *ens = chain(2);
    ens->status |= MAJOROBJ_UNDELETABLE;
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    EXPECT_EQ(ens->a.n, 2u);
    ens->status &= ~MAJOROBJ_UNDELETABLE;
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
}

// After start-up the slots hold the database's definitions: destroying heap
// and pooled ensembles gives every reference back.  In a child, so that the
// start-up stays out of the test process.
TEST(Destroy, DefinitionReferencesComeBack) {
    in_fresh_child([&] {
        const int codes[] = {A_TYPE, A_ELEMENT, A_LABEL, B_TYPE, B_ORDER, B_LABEL, A_MOL_LABEL,
                             M_LABEL};
        int before[8];
        for (int i = 0; i < 8; i++) {
            PropDefinitionP d = ZBgetPropDefinitionFromID(static_cast<PropCode>(codes[i]), 0);
            if (!d) _exit(2);
            before[i] = ZBgetPropRefcount(d);
        }
        ContextP pool = ZBcreateContext(1 << 20, 0);
        zkit_ens *heap = chain(8);
        zkit_ens *pooled = chain(8, pool);
        if (heap->b.propdesc[slot(heap, B_ORDER)].ps !=
            ZBgetPropDefinitionFromID(static_cast<PropCode>(B_ORDER), 0))
            _exit(3);
        int during = ZBgetPropRefcount(ZBgetPropDefinitionFromID(static_cast<PropCode>(B_ORDER), 0));
        if (during != before[4] + 2) _exit(4);
        if (!ZBdestroyEns(heap, nullptr) || !ZBdestroyEns(pooled, nullptr)) _exit(5);
        ZBfreeContext(pool);
        for (int i = 0; i < 8; i++)
            if (ZBgetPropRefcount(ZBgetPropDefinitionFromID(static_cast<PropCode>(codes[i]), 0)) !=
                before[i])
                _exit(10 + i);
        _exit(0);
    });
}

}  // namespace

namespace {

// The release of values of one type made to report a failure (the values
// still released) while a test holds it.
ZBPvFreeFunc real_release = nullptr;
int failing_release(PropValueP v, int64_t idx, ContextP ctx) {
    real_release(v, idx, ctx);
    return 0;
}

// Whether a descriptor of the list names ps.
bool names(const zkit_control &list, PropDefinitionP ps) {
    for (unsigned i = 0; list.propdesc && i < list.status.pvslot_alloc; i++)
        if (list.propdesc[i].ps == ps) return true;
    return false;
}

}  // namespace

// A destroy that stops on the bond list, after the atom list went, and is
// tried again gives every definition's reference back once; in between no
// descriptor names a released definition and the lookup by code finds no
// descriptor of the atoms.
TEST(Destroy, StoppedAndRepeatedDestroyGivesBackOnce) {
    in_fresh_child([&] {
        // (the type of the bond values: one whose values own memory and that
        // no atom of the chain holds)
        zkit_ens *probe = chain(4);
        int type = -1;
        for (int t = 0; t < ZB_MAX_VALUE_TYPES && type < 0; t++) {
            if (!pvtab[t].freevalue) continue;
            bool held = false;
            for (const zkit_control *l : {&probe->a, &probe->e})
                for (unsigned i = 0; l->propdesc && i < l->status.pvslot_alloc; i++)
                    if (l->propdesc[i].ps && l->propdesc[i].ps->pvtype == t) held = true;
            if (!held) type = t;
        }
        if (ZBdestroyEns(probe, nullptr) != 1 || type < 0) _exit(2);
        PropDefinitionP atomdef = ZBdefineSimpleProperty(P_ATOM, "RETRYA1", P_INT, 0, nullptr);
        PropDefinitionP ensdef = ZBdefineSimpleProperty(P_ENS, "RETRYE1", P_INT, 0, nullptr);
        PropDefinitionP bonddef =
            ZBdefineSimpleProperty(P_BOND, "RETRYB1", static_cast<PropValueType>(type), 0, nullptr);
        if (!atomdef || !ensdef || !bonddef) _exit(3);
        PropDefinitionP defs[] = {atomdef, ensdef, bonddef};
        int base[3];
        for (int i = 0; i < 3; i++) base[i] = ZBgetPropRefcount(defs[i]);
        for (int round = 0; round < 20; round++) {
            zkit_ens *ens = chain(6);
            for (PropDefinitionP ps : defs) {
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                if (ZBattachPropPS(ps, major(ens), ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac) <= 0)
                    _exit(4);
            }
            real_release = pvtab[type].freevalue;
            pvtab[type].freevalue = failing_release;
            const int stopped = ZBdestroyEns(ens, nullptr);
            pvtab[type].freevalue = real_release;
            if (stopped != 0) _exit(10);
            // (the atoms' and bonds' definitions went, the ensemble's own
            // list, which goes after them, still holds its one)
            for (int i = 0; i < 3; i++)
                if (ZBgetPropRefcount(defs[i]) != base[i] + (defs[i] == ensdef)) _exit(11 + i);
            if (ens->a.n || names(ens->a, atomdef) || names(ens->b, bonddef)) _exit(14);
            // (nor does the lookup by code lead to a descriptor of the atoms)
            const int entry = ens->plookup[atomdef->pid];
            if (entry > 0 && ens->a.propdesc && entry <= static_cast<int>(ens->a.status.pvslot_alloc)) _exit(15);
            if (ZBdestroyEns(ens, nullptr) != 1) _exit(16);
            for (int i = 0; i < 3; i++)
                if (ZBgetPropRefcount(defs[i]) != base[i]) _exit(17 + i);
            // The next ensemble (made where the record was kept) holds none
            // of them.
            zkit_ens *next = chain(3);
            for (PropDefinitionP ps : defs)
                if (names(next->a, ps) || names(next->b, ps) || names(next->e, ps)) _exit(20);
            if (ZBdestroyEns(next, nullptr) != 1) _exit(21);
        }
        _exit(0);
    });
}

namespace {

// The definitions each list of an ensemble's descriptors name, in order.
std::vector<PropDefinitionP> described(const zkit_ens *ens) {
    std::vector<PropDefinitionP> v;
    for (const zkit_control *l : {&ens->a, &ens->b, &ens->e, &ens->m, &ens->r}) {
        v.push_back(nullptr);
        for (unsigned i = 0; l->propdesc && i < l->status.pvslot_alloc; i++) v.push_back(l->propdesc[i].ps);
    }
    return v;
}

// An ensemble of a chain of n carbons and nothing derived.
zkit_ens *bare_chain(int n) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    auto at = add_atoms(ens, std::vector<int>(static_cast<size_t>(n), 6));
    for (int i = 0; i + 1 < n; i++) bond(at[i], at[i + 1]);
    return ens;
}

}  // namespace

// After an ensemble whose atom list grew a very large descriptor vector, the
// next ensembles start as a first one does, and the large vector is not
// kept past its ensemble, while an ordinary one is taken again by the
// thread's next ensemble.
TEST(Destroy, EnsemblesAfterALargeOneStartAlike) {
    // (nothing is kept under the address sanitizer, and the sanitizers'
    // allocators tell the C library's counts nothing)
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kKept = false, kCounted = false;
#elif defined(__SANITIZE_THREAD__)
    constexpr bool kKept = true, kCounted = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kKept = false, kCounted = false;
#elif __has_feature(thread_sanitizer)
    constexpr bool kKept = true, kCounted = false;
#else
    constexpr bool kKept = true, kCounted = true;
#endif
#else
    constexpr bool kKept = true, kCounted = true;
#endif
    in_fresh_child([&] {
        zkit_ens *first = bare_chain(5);
        const std::vector<PropDefinitionP> fresh = described(first);
        if (ZBdestroyEns(first, nullptr) != 1) _exit(2);
        // (some 48 KB of descriptors, past what a thread keeps and below
        // the C library's mapped blocks)
        const int count = static_cast<int>((48u << 10) / sizeof(zkit_propdesc));
        for (int round = 0; round < 200; round++) {
            zkit_ens *big = bare_chain(5);
            if (ZBenlargePropdescVector(&big->a, count, nullptr) != 1) _exit(3);
            const size_t with_big = mallinfo2().uordblks;
            if (ZBdestroyEns(big, nullptr) != 1) _exit(4);
            if (kCounted && mallinfo2().uordblks + (40u << 10) > with_big) _exit(5);
            for (int k = 0; k < 3; k++) {
                zkit_ens *next = bare_chain(5);
                if (described(next) != fresh) _exit(6);
                zkit_propdesc *const atoms = next->a.propdesc, *const bonds = next->b.propdesc;
                if (ZBdestroyEns(next, nullptr) != 1) _exit(7);
                zkit_ens *again = bare_chain(4);
                if (kKept && (again->a.propdesc != atoms || again->b.propdesc != bonds)) _exit(8);
                if (described(again) != fresh) _exit(9);
                if (ZBdestroyEns(again, nullptr) != 1) _exit(10);
            }
        }
        _exit(0);
    });
}

// Threads making and destroying ensembles each start every ensemble as a
// first one does and give every reference back.
TEST(Destroy, ThreadsMakingAndDestroyingEnsembles) {
    // (0, or which check failed)
    auto run = [&]() -> int {
        PropDefinitionP atomdef = ZBdefineSimpleProperty(P_ATOM, "THREADSA1", P_INT, 0, nullptr);
        PropDefinitionP textdef = ZBdefineSimpleProperty(P_ATOM, "THREADST1", P_STRING, 0, nullptr);
        if (!atomdef || !textdef) return 2;
        const int base_a = ZBgetPropRefcount(atomdef), base_t = ZBgetPropRefcount(textdef);
        zkit_ens *first = chain(5);
        const std::vector<PropDefinitionP> fresh = described(first);
        if (ZBdestroyEns(first, nullptr) != 1) return 3;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; t++)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 300; round++) {
                    zkit_ens *ens[3];
                    for (zkit_ens *&e : ens) {
                        e = chain(3 + (round + t) % 5);
                        if (!e || described(e) != fresh) failures++;
                    }
                    for (PropDefinitionP ps : {atomdef, textdef}) {
                        PropAccess pac;
                        ZBinitPac(&pac, nullptr);
                        if (ZBattachPropPS(ps, major(ens[round % 3]), ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                                           nullptr, &pac) <= 0)
                            failures++;
                    }
                    // (destroyed in another order than made)
                    for (int k : {1, 0, 2})
                        if (ZBdestroyEns(ens[k], nullptr) != 1) failures++;
                }
            });
        for (std::thread &th : threads) th.join();
        if (failures.load()) return 4;
        if (ZBgetPropRefcount(atomdef) != base_a || ZBgetPropRefcount(textdef) != base_t) return 5;
        return 0;
    };
#if defined(__SANITIZE_THREAD__)
    // (the thread sanitizer follows no threads started in a forked child)
    ZBinit(nullptr, 0, nullptr, 1, "ZORBEK Depiction Library", "ZORBEK", nullptr, 7);
    EXPECT_EQ(run(), 0);
#else
    in_fresh_child([&] { _exit(run()); });
#endif
}
