// Acceptance rules of complete mappings (must-map, alkyl links,
// components, whole molecules and ensembles) and the hit properties of
// accepted matches.
#include <gtest/gtest.h>

#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;

int run(zkit_ens *s, zkit_ens *q, uint64_t cmpflags, unsigned long hitflags = 0,
        unsigned long ignoreflags = 0) {
    return ZBmatchSS(O(s), O(q), nullptr, 0, 0, 0, 0, cmpflags, hitflags, 0x40, ignoreflags,
                     MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 0, 0.0, 0, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(MatchRules, SwitchedRules) {
    struct Row {
        const char *query, *structure;
        uint64_t cmpflags;
        int count;
    } rows[] = {
        // alkyl links: a free carbon next to the match with only carbon
        // and hydrogen beyond it
        {"c1ccccc1", "Cc1ccccc1", 0x20000000000000ull, 0},
        {"c1ccccc1", "Cc1ccccc1", 0, 1},
        {"c1ccccc1", "OC(=O)c1ccccc1", 0x20000000000000ull, 1},  // the double bond stops it
        {"c1ccccc1", "OCc1ccccc1", 0x20000000000000ull, 1},      // so does the oxygen
        {"c1ccccc1", "Oc1ccccc1", 0x20000000000000ull, 1},
        // whole ensemble: every structure atom matched
        {"CC", "CC", 0x8000000000000ull, 1},
        {"CC", "CCC", 0x8000000000000ull, 0},
        // whole molecule: no unmatched atom next to a matched one
        {"CC", "CC.CCC", 0x4000000000000ull, 1},
        {"CC", "CC.CCC", 0, 3},
        // full rings: no structure ring only partly matched
        {"C1CCCCC1", "C1CCCCC1", 0x400000000000ull, 1},
        {"CCC", "C1CCCCC1", 0x400000000000ull, 0},
        {"CCC", "C1CCCCC1", 0, 6},
        {"CCC", "CCCC1CC1", 0x400000000000ull, 1},  // ring bond counts agree on the chain only
    };
    for (const Row &row : rows) {
        Smiles q(row.query, kNoH), s(row.structure, kNoH);
        EXPECT_EQ(run(s.ens, q.ens, row.cmpflags), row.count) << row.query << " on " << row.structure;
    }
}

TEST(MatchRules, FullRingCheck) {
    // The check on its own, inside a run: a mapping covering part of a
    // structure ring fails, one covering all of it passes.
    struct Seen {
        int partial = -1, whole = -1;
    };
    auto check = [](void *d, MatchP r) {
        auto *seen = static_cast<Seen *>(d);
        const uint64_t keep = r->cmpflags;
        r->cmpflags |= 0x400000000000ull;
        const int ok = ZBcheckFullRingsystemMatch(r);
        r->cmpflags = keep;
        (r->ss.cd.ep->a.n == 3 ? seen->partial : seen->whole) = ok;
        return 1;
    };
    Smiles part("CCC", kNoH), ring("C1CCCCC1", kNoH), s("C1CCCCC1", kNoH);
    Seen seen;
    for (zkit_ens *q : {part.ens, ring.ens})
        ZBmatchSS(O(s.ens), O(q), nullptr, 0, 0, 0, 0, 0, 0, 0x40, 0, MATCH_FIRST, SSOVERLAP_NONE, 1, 0, 0,
                  0.0, 0, nullptr, nullptr, check, &seen, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(seen.partial, 0);
    EXPECT_EQ(seen.whole, 1);
    EXPECT_EQ(ZBcheckFullRingsystemMatch(nullptr), 1);
}

TEST(MatchRules, StructureMustMapAndComponents) {
    // A structure atom flagged "mustmap" must be matched.
    Smiles q("CO", kNoH), s("OCCO", kNoH);
    EXPECT_EQ(run(s.ens, q.ens, 0), 2);
    ASSERT_TRUE(set_bits(s.ens, kA_QUERY, s.atom(3), "flags", 0x40));
    EXPECT_EQ(run(s.ens, q.ens, 0), 1);
    // Query atoms of one component land in one structure molecule.
    Smiles q2("C.O", kNoH), t("CO.CO", kNoH);
    EXPECT_EQ(run(t.ens, q2.ens, 0), 4);
    ASSERT_TRUE(set_int(q2.ens, kA_QUERY, q2.atom(0), "component", 1));
    ASSERT_TRUE(set_int(q2.ens, kA_QUERY, q2.atom(1), "component", 1));
    EXPECT_EQ(run(t.ens, q2.ens, 0), 2);
    // Different components: different molecules.
    ASSERT_TRUE(set_int(q2.ens, kA_QUERY, q2.atom(1), "component", 2));
    EXPECT_EQ(run(t.ens, q2.ens, 0), 2);
    Smiles one("COC", kNoH);
    EXPECT_EQ(run(one.ens, q2.ens, 0), 0);
}

TEST(MatchRules, ComponentCases) {
    // Query atoms of one component number land in one structure molecule,
    // those of different numbers in different ones; 0 leaves an atom free.
    // (the matches counted are the distinct sets of structure atoms)
    struct Row {
        const char *query;
        int components[4];
        const char *structure;
        int count;
    } rows[] = {
        {"C.O", {1, 1}, "CO.CO", 2},
        {"C.O", {1, 2}, "CO.CO", 2},
        {"C.O", {1, 2}, "COC", 0},
        {"C.O", {0, 1}, "CO.CO", 4},
        {"C.O", {0, 0}, "COC", 2},
        {"C.C.C", {1, 2, 3}, "C.C.C", 1},
        {"C.C.C", {1, 2, 3}, "CC.C", 0},
        {"C.C.C", {1, 1, 2}, "CC.C", 1},
        {"C.C.C", {1, 1, 2}, "CC.CC", 4},
        {"C.C.C", {2, 1, 2}, "CC.C", 1},
        {"C.C.C", {2, 1, 2}, "CCC", 0},
        {"C.C", {5, 5}, "C.C", 0},
        {"C.C", {5, 5}, "CC", 1},
        {"C.O.N.S", {1, 2, 1, 2}, "CN.OS", 1},
        {"C.O.N.S", {1, 2, 1, 2}, "CS.ON", 0},
        {"C.O.N.S", {1, 2, 0, 2}, "CN.OS", 1},
        {"C.O.N.S", {1, 1, 2, 3}, "CO.N.S.CONS", 4},
    };
    for (const Row &row : rows) {
        Smiles q(row.query, kNoH), s(row.structure, kNoH);
        int i = 0;
        for (zkit_chemobj *o = q.ens->a.first; o; o = o->next, i++)
            if (row.components[i]) {
                ASSERT_TRUE(set_int(q.ens, kA_QUERY, o, "component", row.components[i]));
            }
        EXPECT_EQ(run(s.ens, q.ens, 0), row.count) << row.query << " " << row.components[0] << row.components[1]
                                                     << row.components[2] << row.components[3] << " on "
                                                     << row.structure;
    }
}

TEST(MatchRules, NonBondSymmetry) {
    // Two carbons joined by a "nobond" query bond (their images must not be
    // bonded): "symmetric" asks for images of equal hash code,
    // "asymmetric" for different ones.
    struct Row {
        const char *structure;
        uint64_t flag;
        int count;
    } rows[] = {
        {"CC(C)O", 0x100, 1},  // the two methyls
        {"CC(C)O", 0x200, 0},
        {"CCCO", 0x100, 0},  // a methyl and the CH2 next to oxygen
        {"CCCO", 0x200, 1},
    };
    for (const Row &row : rows) {
        Smiles q("CC", kNoH), s(row.structure, kNoH);
        set_cell(q.ens, kB_TYPE, q.ens->b.first, 0x100);
        ASSERT_TRUE(set_bits(q.ens, kB_QUERY, q.ens->b.first, "flags", row.flag));
        EXPECT_EQ(run(s.ens, q.ens, 0), row.count) << row.structure << " " << row.flag;
    }
}

TEST(MatchRules, McssStructures) {
    // The mapped part of the query must also match every MCSS structure.
    Smiles q("CCO", kNoH), s("CCOC", kNoH), same("CCO", kNoH), part("CC", kNoH);
    auto with = [&](zkit_ens *m) {
        zkit_ens *list[1] = {m};
        return ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0x40, 0, MATCH_DISTINCT_STRUCTURE_ATOMS,
                         SSOVERLAP_NONE, 100, 0, 0, 0.0, 1, list, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr);
    };
    EXPECT_EQ(with(same.ens), 1);
    EXPECT_EQ(with(part.ens), 0);
    // The two bit slots are given back.
    EXPECT_EQ(free_slots(&q.ens->a), free_slots(&same.ens->a));
}

TEST(MatchRules, HitProperties) {
    Smiles q("CO", kNoH), s("OCCO", kNoH);
    // Each match fills a fresh instance of A_SSMATCH with the query labels.
    EXPECT_EQ(run(s.ens, q.ens, 0, 0x200 | 0x400), 2);
    PropAccess a1, a2, a3, b1;
    ZBinitPacs(nullptr, &a1, &a2, &a3, &b1, static_cast<PropAccessP>(nullptr));
    ASSERT_EQ(ZBneedValid(ZBPROP("A_SSMATCH"), s.major(), nullptr, &a1), 1);
    ASSERT_EQ(ZBneedValid(ZBPROP("A_SSMATCH/2"), s.major(), nullptr, &a2), 1);
    EXPECT_EQ(ZBneedValid(ZBPROP("A_SSMATCH/3"), s.major(), nullptr, &a3), 0);
    ASSERT_EQ(ZBneedValid(ZBPROP("B_SSMATCH"), s.major(), nullptr, &b1), 1);
    const long lc = ZBgetObjectLabel(O(q.atom(0))), lo = ZBgetObjectLabel(O(q.atom(1)));
    auto value = [](const PropAccess &p, void *o) { return O(o)->pval[p.slot].l; };
    // the first match: C1 and O0; the second: C2 and O3
    EXPECT_EQ(value(a1, s.atom(1)), lc);
    EXPECT_EQ(value(a1, s.atom(0)), lo);
    EXPECT_EQ(value(a2, s.atom(2)), lc);
    EXPECT_EQ(value(a2, s.atom(3)), lo);
    // Counts add up over matches (A_STMATCH, which would go on the query,
    // has no definition here and is skipped).
    Smiles q2("CO", kNoH), s2("OCCO", kNoH);
    EXPECT_EQ(run(s2.ens, q2.ens, 0, 0x10000000 | 0x20000), 2);
    PropAccess cnt;
    ZBinitPac(&cnt, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("A_SSMATCH_COUNT"), s2.major(), nullptr, &cnt), 1);
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(value(cnt, s2.atom(i)), 1);
    // ignoreflags 0x100: no hit property is written.
    Smiles q3("CO", kNoH), s3("OCCO", kNoH);
    EXPECT_EQ(run(s3.ens, q3.ens, 0, 0x200, 0x100), 2);
    PropAccess none;
    ZBinitPac(&none, nullptr);
    EXPECT_EQ(ZBneedValid(ZBPROP("A_SSMATCH"), s3.major(), nullptr, &none), 0);
    // ... while the highlight lists of the matches are built all the same.
    Smiles q4("CO", kNoH), s4("OCCO", kNoH);
    int listed = 0;
    auto cb = [](void *d, MatchP r, SSMatchCallbackOp op, int i) {
        if (op == SSCALLBACK_REGISTER)
            *static_cast<int *>(d) += r->matchtab[i].nhighlightatoms + r->matchtab[i].nhighlightbonds;
        return 0;
    };
    EXPECT_EQ(ZBmatchSS(O(s4.ens), O(q4.ens), nullptr, 0, 0, 0, 0, 0, 0x200, 0x40, 0x100,
                        MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 0, 0.0, 0, nullptr, nullptr,
                        nullptr, nullptr, cb, &listed, nullptr, nullptr),
              2);
    EXPECT_EQ(listed, 6);  // two atoms and a bond per match
    EXPECT_EQ(ZBneedValid(ZBPROP("A_SSMATCH"), s4.major(), nullptr, &none), 0);
}

}  // namespace

namespace {

TEST(MatchRules, StrangestStartAtom) {
    struct Row {
        const char *query;
        unsigned long exclflags;
        int start;  // atom index
    } rows[] = {
        {"CCO", 0, 2},     // oxygen 1 + 10 above carbons 4 and 6
        {"CCN", 0, 2},     // nitrogen 2 + 14
        {"OCCl", 0, 2},    // chlorine 1700
        {"C=CC", 0, 1},    // (1 + 1) x 2 + 4 above 3 + 4 and 4
        {"OCO", 0, 0},     // ties keep the earlier atom
        {"OCO", 0x200, 2}, // the first atom is left out
    };
    for (const Row &row : rows) {
        Smiles q(row.query, ZB_SMILES_NOHYDROGENS);
        zkit_atom *a = ZBfindStrangeAtom(nullptr, q.ens, nullptr, row.exclflags);
        ASSERT_NE(a, nullptr) << row.query;
        EXPECT_EQ(a, q.atom(static_cast<size_t>(row.start))) << row.query;
    }
    // The prepared record starts there.
    Smiles q("CCO", ZB_SMILES_NOHYDROGENS);
    MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0, 0, 0x40, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE, 10, 0, 0,
                                 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ss.firstmatchap, q.atom(2));
    ZBfreeMatchInfo(r, 1);
    EXPECT_EQ(ZBfindStrangeAtom(nullptr, nullptr, nullptr, 0), nullptr);
}

// The strangeness of an atom whose cells hold values far past any atom's
// (a byte-typed cell holds any int, as read from an XDR image): the product
// does not wrap, so the largest element still leads (100 * 30000000 wrapped
// negative and the carbon led).
TEST(MatchRules, StrangestAtomOfHugeCells) {
    struct Row {
        int element;
        int start;
    } rows[] = {{30000000, 2}, {0x7fffffff, 2}, {-0x7fffffff, 1}, {16, 2}};
    for (const Row &row : rows) {
        Smiles q("CCS", ZB_SMILES_NOHYDROGENS);
        PropAccess el;
        ZBinitPac(&el, nullptr);
        ASSERT_TRUE(ZBneed(ZBPROP("A_ELEMENT"), reinterpret_cast<zkit_majorobj *>(q.ens), 0, nullptr, &el));
        zkit_chemobj *s = reinterpret_cast<zkit_chemobj *>(q.atom(2));
        ASSERT_GT(s->pvslot_alloc, el.slot);
        s->pval[el.slot].l = row.element;
        EXPECT_EQ(ZBfindStrangeAtom(nullptr, q.ens, nullptr, 0), q.atom(static_cast<size_t>(row.start))) << row.element;
    }
}

}  // namespace

namespace {

int full(zkit_ens *s, zkit_ens *q, SubstructureMatchMode mode, unsigned long ssatomexcl = 0,
         const char *script = nullptr, unsigned long ignoreflags = 0, int nmcss = 0, zkit_ens **mcss = nullptr) {
    return ZBmatchSS(O(s), O(q), nullptr, 0, 0, ssatomexcl, 0, 0, 0, 0x40, ignoreflags, mode, SSOVERLAP_NONE,
                     1000, 0, 0, 0.0, nmcss, mcss, script, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A script check names a procedure of an interpreter this library does not
// have: a non-empty name rejects every mapping and runs nothing.
TEST(MatchRules, ScriptCheckNameRejectsEveryMapping) {
    Smiles q("CO", kNoH), s("OCCO", kNoH);
    EXPECT_EQ(full(s.ens, q.ens, MATCH_ALL), 2);
    EXPECT_EQ(full(s.ens, q.ens, MATCH_ALL, 0, ""), 2);
    EXPECT_EQ(full(s.ens, q.ens, MATCH_ALL, 0, "checkproc"), 0);
    EXPECT_EQ(full(s.ens, q.ens, MATCH_ALL, 0, "exec rm -rf /"), 0);
}

// MATCH_DUALDISTINCT keeps (query label, structure label) pairs apart
// exactly: labels of 65536 and more would collide if packed into one word.
TEST(MatchRules, DualDistinctComparesLabelPairsExactly) {
    for (const long base : {1L, 0x30000L}) {
        Smiles q("CC", kNoH), s("CC", kNoH);
        PropAccess key;
        ZBinitPac(&key, nullptr);
        ASSERT_TRUE(ZBgetLabelPacOfChemobjList(&s.ens->a, nullptr, &key));
        ASSERT_GE(key.slot, 0);
        long next = base;
        for (zkit_chemobj *a = s.ens->a.first; a; a = a->next) a->pval[key.slot].l = next++;
        EXPECT_EQ(full(s.ens, q.ens, MATCH_DUALDISTINCT), 2) << "labels from " << base;
        EXPECT_EQ(full(s.ens, q.ens, MATCH_DISTINCT_STRUCTURE_ATOMS), 1) << "labels from " << base;
    }
}

// The next query fragment starts from an atom the exclusion mask leaves
// in: with its oxygen masked, C.OC is C.C.
TEST(MatchRules, ExcludedAtomsStartNoFragment) {
    Smiles q("C.OC", kNoH), ethane("CC", kNoH), methanol("CO", kNoH);
    const int bit = ZBreserveBitSlot(&q.ens->a, nullptr);
    ASSERT_GE(bit, 0);
    EXPECT_EQ(full(ethane.ens, q.ens, MATCH_ALL), 0);
    O(q.atom(1))->bits |= 1u << bit;
    EXPECT_EQ(full(ethane.ens, q.ens, MATCH_ALL, 1ul << bit), 2);
    EXPECT_EQ(full(methanol.ens, q.ens, MATCH_ALL, 1ul << bit), 0);
    O(q.atom(1))->bits &= ~(1u << bit);
    ZBreleaseBitSlot(&q.ens->a, bit);
}

// A sub-match on an MCSS structure that fails (here: the step limit on a
// large tree that holds no ring) fails the whole run with -1.
TEST(MatchRules, FailingMcssSubMatchFailsTheRun) {
    std::string comb = "C";
    for (int i = 0; i < 200; i++) comb += "C(C)";
    Smiles q("C1CCCCC1", kNoH), s("C1CCCCC1", kNoH), tree(comb.c_str(), kNoH), ring("C1CCCCC1CC", kNoH);
    zkit_ens *big[1] = {tree.ens}, *small[1] = {ring.ens};
    const long saved = globcontrol.ssmatchsteplimit;
    globcontrol.ssmatchsteplimit = 1000;
    EXPECT_EQ(full(s.ens, q.ens, MATCH_FIRST, 0, nullptr, 0, 1, small), 1);
    ZBresetError(-1);
    EXPECT_EQ(full(s.ens, q.ens, MATCH_FIRST, 0, nullptr, 0, 1, big), -1);
    char buf[256];
    EXPECT_EQ(ZBgetLastError(1, buf, sizeof buf), 503);
    globcontrol.ssmatchsteplimit = 0;
    EXPECT_EQ(full(s.ens, q.ens, MATCH_FIRST, 0, nullptr, 0, 1, big), 0);
    globcontrol.ssmatchsteplimit = saved;
}

}  // namespace
