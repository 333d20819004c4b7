// Query fragments beyond a one-to-one atom map: the overlap rules between
// the images of query molecules, open query atoms, R-group bonds and
// superatoms, the fragment size and the exclusive not-to-match molecules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;
constexpr int kTypeSuper = 16, kTypeOpen = 256, kBondRgroup = 0x80;

// What the check callback saw of the query atom `watch` (list position) in
// each complete mapping that reached it: the list position of its image,
// -1 none.
struct Seen {
    int watch = -1;
    std::vector<long> images;
    std::vector<int> matched;  // structure atoms marked matched at that time
};

int check(void *d, MatchP r) {
    auto *seen = static_cast<Seen *>(d);
    if (seen->watch >= 0) {
        zkit_atom *s = r->ss.amatch[seen->watch].apst;
        seen->images.push_back(s ? static_cast<long>(s->idx) : -1);
    }
    int n = 0;
    for (zkit_chemobj *o = r->st.cd.ep->a.first; o; o = o->next)
        n += r->st.amatch[reinterpret_cast<zkit_atom *>(o)->idx].amatched != 0;
    seen->matched.push_back(n);
    return 1;
}

int search(zkit_ens *s, zkit_ens *q, SSOverlapMode overlap = SSOVERLAP_NONE, uint64_t cmpflags = 0,
           unsigned long hitflags = 0, Seen *seen = nullptr, SubstructureMatchMode mode = MATCH_ALL) {
    return ZBmatchSS(O(s), O(q), nullptr, 0, 0, 0, 0, cmpflags, hitflags, 0x40, 0, mode, overlap, 1000,
                     0, 0, 0.0, 0, nullptr, nullptr, seen ? check : nullptr, seen, nullptr, nullptr,
                     nullptr, nullptr);
}

zkit_bond *bond_of(zkit_atom *a, zkit_atom *b) {
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *x = a->bonds[i];
        if (x && x->nbatoms == 2 && (x->atoms[0] == b || x->atoms[1] == b)) return x;
    }
    return nullptr;
}

struct Image {
    int qmol;
    std::vector<int> labels;  // -1: an unmapped atom
    int smol;
};

// The overlap test on the images of two query molecules.
int overlap(SSOverlapMode mode, const Image &a, const Image &b) {
    std::vector<int> t;
    for (const Image *im : {&b, &a})  // unsorted on entry
        for (int l : im->labels) t.insert(t.end(), {im->qmol, l < 0 ? -1 : im->smol, l});
    ssmatch r{};
    r.overlap = mode;
    return ZBcheckInitializedOverlapConstraints(&r, static_cast<int>(t.size() / 3), t.data());
}

TEST(QueryFragments, OverlapOfImages) {
    struct Row {
        Image a, b;
        int distinctatoms, partialonly, distinctmols, any;
    } rows[] = {
        {{1, {1, 2, 3}, 1}, {2, {1, 2, 3}, 1}, 0, 0, 0, 1},   // identical images
        {{1, {1, 2, 3}, 1}, {2, {3, 4}, 1}, 1, 1, 0, 1},      // partial overlap
        {{1, {1, 2, 3}, 1}, {2, {2, 3}, 1}, 1, 0, 0, 1},      // one holds the other
        {{1, {2, 3}, 1}, {2, {1, 2, 3}, 1}, 1, 0, 0, 1},
        {{1, {1, 2}, 1}, {2, {5, 6}, 2}, 1, 1, 1, 1},         // other structure molecules
        // Unmapped atoms are no part of an image: {2,3} still lies in {1,2,3},
        // and two molecules leaving an atom each unmapped are not one molecule.
        {{1, {-1, 2, 3}, 1}, {2, {1, 2, 3}, 1}, 1, 0, 0, 1},
        {{1, {-1, 1, 2}, 1}, {2, {-1, 5, 6}, 2}, 1, 1, 1, 1},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(overlap(SSOVERLAP_DISTINCTATOMS, row.a, row.b), row.distinctatoms);
        EXPECT_EQ(overlap(SSOVERLAP_PARTIALONLY, row.a, row.b), row.partialonly);
        EXPECT_EQ(overlap(SSOVERLAP_DISTINCTMOLS, row.a, row.b), row.distinctmols);
        EXPECT_EQ(overlap(SSOVERLAP_ANY, row.a, row.b), row.any);
    }
    // One query molecule passes every mode.
    int one[] = {1, 1, 1, 1, 1, 2};
    ssmatch r{};
    r.overlap = SSOVERLAP_PARTIALONLY;
    EXPECT_EQ(ZBcheckInitializedOverlapConstraints(&r, 2, one), 1);
    // Sort order: query molecule, then label.
    int x[] = {2, 0, 1}, y[] = {1, 0, 9}, z[] = {1, 0, 3};
    EXPECT_GT(ZBqsortCompareOverlap(x, y), 0);
    EXPECT_GT(ZBqsortCompareOverlap(y, z), 0);
    EXPECT_EQ(ZBqsortCompareOverlap(z, z), 0);
}

TEST(QueryFragments, OverlapModesInTheSearch) {
    // Two ethane query molecules: 4 directed images each.
    Smiles q("CC.CC", kNoH), chain("CCC", kNoH), two("CC.CC", kNoH), four("CCCC", kNoH);
    struct Row {
        zkit_ens *structure;
        SSOverlapMode mode;
        int count;
    } rows[] = {
        {chain.ens, SSOVERLAP_ANY, 16},
        {chain.ens, SSOVERLAP_DISTINCTATOMS, 8},  // not both on one atom pair
        {chain.ens, SSOVERLAP_PARTIALONLY, 8},
        {chain.ens, SSOVERLAP_NONE, 0},
        {two.ens, SSOVERLAP_DISTINCTMOLS, 8},
        {two.ens, SSOVERLAP_NONE, 8},
        {four.ens, SSOVERLAP_DISTINCTMOLS, 0},    // one structure molecule
        {four.ens, SSOVERLAP_NONE, 8},
    };
    for (const Row &row : rows) EXPECT_EQ(search(row.structure, q.ens, row.mode), row.count) << row.mode;
}

TEST(QueryFragments, OpenAtomOnTheFirstFreeNeighbour) {
    // C-C-*: the open atom lands on the first free heavy neighbour (in bond
    // order) of the second carbon's image; without one the mapping fails.
    struct Row {
        const char *structure;
        int count;
        std::vector<long> images;
    } rows[] = {
        {"CCO", 1, {2}},      // (C0,C1): O; (C1,C0): nothing free
        {"CC(O)N", 1, {2}},   // O before N
        {"CC", 0, {}},
        {"OC(C)C", 2, {0, 0}},
    };
    for (const Row &row : rows) {
        Smiles q("CCC", kNoH), s(row.structure, kNoH);
        set_cell(q.ens, kA_TYPE, q.atom(2), kTypeOpen);
        Seen seen;
        seen.watch = 2;  // list position (the index once the match is prepared)
        EXPECT_EQ(search(s.ens, q.ens, SSOVERLAP_NONE, 0, 0, &seen), row.count) << row.structure;
        EXPECT_EQ(seen.images, row.images) << row.structure;
        // The open atom's structure atom counts as matched during the
        // decision and no longer afterwards.
        for (int n : seen.matched) EXPECT_EQ(n, 3) << row.structure;
    }
}

TEST(QueryFragments, RgroupBondTiesMemberToAnchor) {
    // C-C~O with an R-group bond from the second carbon (anchor) to O (a
    // query molecule of its own for the search).
    struct Row {
        const char *structure;
        int count;
    } rows[] = {{"CCO", 1}, {"CC.O", 0}, {"OCCO", 2}};
    for (const Row &row : rows) {
        Smiles q("CCO", kNoH), s(row.structure, kNoH);
        zkit_bond *t = bond_of(q.atom(1), q.atom(2));
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->atoms[0], q.atom(1));
        set_cell(q.ens, kB_TYPE, t, kBondRgroup);
        int n = -2;
        const std::string text = traced([&]() { n = search(s.ens, q.ens); });
        EXPECT_EQ(n, row.count) << row.structure;
        EXPECT_NE(text.find("no Rgroup match for bond"), std::string::npos) << row.structure;
        EXPECT_NE(text.find("match rejected because of open valence/rgroup mismatch"), std::string::npos);
    }
}

TEST(QueryFragments, SuperatomExpansionShape) {
    constexpr uint64_t kBranched = 0x40000000, kLinear = 0x80000000;
    struct Row {
        const char *structure;
        uint64_t flags;
        int count;
    } rows[] = {
        {"OC(C)C", kLinear, 0},   // isopropyl: branched
        {"OC(C)C", kBranched, 1},
        {"OC(C)C", 0, 1},
        {"OCCC", kBranched, 0},   // n-propyl: linear
        {"OCCC", kLinear, 1},
    };
    for (const Row &row : rows) {
        Smiles q("OC", kNoH), s(row.structure, kNoH);
        set_cell(q.ens, kA_TYPE, q.atom(1), kTypeSuper);
        if (row.flags) {
            ASSERT_TRUE(set_bits(q.ens, kA_QUERY, q.atom(1), "flags", row.flags));
        }
        Seen seen;
        EXPECT_EQ(search(s.ens, q.ens, SSOVERLAP_NONE, 0, 0x4000000, &seen), row.count)
            << row.structure << " " << row.flags;
        // The claimed atoms count as matched for the rules after the claim.
        for (int n : seen.matched) EXPECT_EQ(n, 4) << row.structure;
    }
}

TEST(QueryFragments, SuperatomAttachedTwice) {
    // O-[super] and O: the image of the superatom reaches the second O's
    // image through the rest of the chain.
    Smiles q("OC.O", kNoH), s("OCCO", kNoH), open("OCCC.O", kNoH);
    set_cell(q.ens, kA_TYPE, q.atom(1), kTypeSuper);
    EXPECT_EQ(search(s.ens, q.ens, SSOVERLAP_NONE, 0, 0x4000000), 2);
    std::string text;
    int n = -2;
    text = traced([&]() { n = search(s.ens, q.ens, SSOVERLAP_NONE, 0x40000000000ull, 0x4000000); });
    EXPECT_EQ(n, 0);
    EXPECT_NE(text.find("is disallowed multiple attachment"), std::string::npos);
    EXPECT_NE(text.find("match rejected because superatom/rgroup expansion failed"), std::string::npos);
    EXPECT_EQ(search(open.ens, q.ens, SSOVERLAP_NONE, 0x40000000000ull, 0x4000000), 1);
    // Without the expansion switches there is no expansion to fail.
    EXPECT_EQ(search(s.ens, q.ens, SSOVERLAP_NONE, 0x40000000000ull, 0), 2);
}

}  // namespace

namespace {

constexpr uint64_t kDontmatch = 0x8;

int run_flags(zkit_ens *s, zkit_ens *q, SubstructureMatchMode mode, unsigned long exclflags = 0x40,
              SSOverlapMode ov = SSOVERLAP_NONE) {
    return ZBmatchSS(O(s), O(q), nullptr, 0, 0, 0, 0, 0, 0, exclflags, 0, mode, ov, 1000, 0, 0, 0.0, 0,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(QueryFragments, NotToMatchAtoms) {
    struct Row {
        const char *query;
        std::vector<int> avoid;  // query atoms flagged "dontmatch"
        const char *structure;
        SSOverlapMode overlap;
        int count;
    } rows[] = {
        // A carbon without an oxygen neighbour.
        {"CO", {1}, "CC", SSOVERLAP_NONE, 2},
        {"CO", {1}, "CCO", SSOVERLAP_NONE, 1},
        {"CO", {1}, "OCO", SSOVERLAP_NONE, 0},
        // A carbon without a methoxy: the whole not-to-match chain must map.
        {"COC", {1, 2}, "CCO", SSOVERLAP_NONE, 2},
        {"COC", {1, 2}, "CCOC", SSOVERLAP_NONE, 1},
        // A ring closure between not-to-match atoms is tested.
        {"CC1CC1", {1, 2, 3}, "CCCC", SSOVERLAP_NONE, 4},
        {"CC1CC1", {1, 2, 3}, "CC1CC1", SSOVERLAP_NONE, 3},
        // An isolated not-to-match molecule: no oxygen anywhere else.
        {"C.O", {1}, "CC", SSOVERLAP_NONE, 2},
        {"C.O", {1}, "CCO", SSOVERLAP_NONE, 0},
        {"C.O", {1}, "CO", SSOVERLAP_NONE, 0},
        // Only not-to-match atoms: 1 when the structure lacks them.
        {"O", {0}, "CC", SSOVERLAP_NONE, 1},
        {"O", {0}, "CCO", SSOVERLAP_NONE, 0},
        {"N.O", {0, 1}, "CO", SSOVERLAP_NONE, 0},
        {"N.O", {0, 1}, "CC", SSOVERLAP_NONE, 1},
    };
    for (const Row &row : rows) {
        Smiles q(row.query, kNoH), s(row.structure, kNoH);
        for (int i : row.avoid) ASSERT_TRUE(set_bits(q.ens, kA_QUERY, q.atom(static_cast<size_t>(i)), "flags", kDontmatch));
        EXPECT_EQ(run_flags(s.ens, q.ens, MATCH_ALL, 0x40, row.overlap), row.count)
            << row.query << " on " << row.structure;
    }
}

TEST(QueryFragments, NotToMatchMoleculeMarksAndSize) {
    Smiles q("CC.OO.N", kNoH);
    ASSERT_TRUE(set_bits(q.ens, kA_QUERY, q.atom(2), "flags", kDontmatch));
    ASSERT_TRUE(set_bits(q.ens, kA_QUERY, q.atom(3), "flags", kDontmatch));
    MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0, 0, 0x40, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE,
                                 100, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(r, nullptr);
    std::vector<int> sizes[3];
    for (size_t i = 0; i < 5; i++)
        for (int kind = 0; kind < 3; kind++) {
            int th = -1;
            sizes[kind].push_back(ZBgetSubstructureFragmentSize(r, q.atom(i), kind, &th));
            EXPECT_EQ(th, 0);
        }
    const int marked = ZBmarkExclusiveNoMatchFragments(r);
    int starts = 0;
    for (size_t i = 0; i < 5; i++) starts += r->ss.amatch[q.atom(i)->idx].anomatchstart ? 1 << i : 0;
    ZBfreeMatchInfo(r, 1);
    EXPECT_EQ(sizes[0], (std::vector<int>{2, 2, 2, 2, 1}));
    EXPECT_EQ(sizes[1], (std::vector<int>{2, 2, 0, 0, 1}));
    EXPECT_EQ(sizes[2], (std::vector<int>{0, 0, 2, 2, 0}));
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(starts, 1 << 2);  // the first atom of O-O
}

// The unregister callback is told each withdrawn hit's index in the
// closed-up table and finds the hit there, its arrays still held.
TEST(QueryFragments, WithdrawHitsOfABadStartPair) {
    ssmatch r{};
    MatchTab t[3] = {};
    const int starts[3][2] = {{1, 2}, {3, 4}, {1, 2}};
    for (int i = 0; i < 3; i++) {
        t[i].ss_startatom_idx = starts[i][0];
        t[i].st_startatom_idx = starts[i][1];
        t[i].score = 10 + i;
        t[i].nlabels = 1;
        t[i].labels = static_cast<long *>(ZBmalloc(sizeof(long)));
        ASSERT_NE(t[i].labels, nullptr);
        t[i].labels[0] = 20 + i;
    }
    // (index, the score and first label the callback found there)
    std::vector<std::vector<long>> gone;
    r.matchtab = t;
    r.matchcnt = 3;
    r.ss.cd.startatom_idx = 1;
    r.st.cd.startatom_idx = 2;
    r.matchcallbackdata = &gone;
    r.matchcallback = [](void *d, MatchP m, SSMatchCallbackOp op, int index) {
        if (op != SSCALLBACK_UNREGISTER) return 0;
        const MatchTab &e = m->matchtab[index];
        static_cast<std::vector<std::vector<long>> *>(d)->push_back(
            {index, e.score, e.labels ? e.labels[0] : -1});
        return 0;
    };
    EXPECT_EQ(ZBremoveBadNotToMatchHits(&r), 0);  // the switch is off
    EXPECT_EQ(r.matchcnt, 3);
    r.cmpflags = 0x4000;
    EXPECT_EQ(ZBremoveBadNotToMatchHits(&r), 2);
    EXPECT_EQ(gone, (std::vector<std::vector<long>>{{0, 10, 20}, {1, 12, 22}}));
    ASSERT_EQ(r.matchcnt, 1);
    EXPECT_EQ(t[0].score, 11);
    EXPECT_EQ(t[0].labels[0], 21);
    ZBfreeMatch(&t[0]);
}

// The smallest step limit under which a run completes.
int steps_needed(zkit_ens *s, zkit_ens *q, SubstructureMatchMode mode, int *count) {
    const long old = globcontrol.ssmatchsteplimit;
    long lo = 1, hi = 1000000;
    while (lo < hi) {
        const long mid = (lo + hi) / 2;
        globcontrol.ssmatchsteplimit = mid;
        if (run_flags(s, q, mode, 0) >= 0) hi = mid;
        else lo = mid + 1;
    }
    globcontrol.ssmatchsteplimit = lo;
    *count = run_flags(s, q, mode, 0);
    globcontrol.ssmatchsteplimit = old;
    return static_cast<int>(lo);
}

TEST(QueryFragments, HydrogenPruning) {
    // Ethane with its hydrogens on itself: 72 mappings differing only in
    // the hydrogens.  Keys without hydrogens, or a first match, let the
    // search skip a structure hydrogen after another one; all mappings
    // need every permutation tried.
    Smiles q("[H]C([H])([H])C([H])([H])[H]"), s("[H]C([H])([H])C([H])([H])[H]");
    int nonh = 0, all = 0, first = 0;
    const int pruned = steps_needed(s.ens, q.ens, MATCH_DISTINCT_NONH_STRUCTURE_ATOMS, &nonh);
    const int full = steps_needed(s.ens, q.ens, MATCH_ALL, &all);
    const int once = steps_needed(s.ens, q.ens, MATCH_FIRST, &first);
    EXPECT_EQ(nonh, 1);
    EXPECT_EQ(run_flags(s.ens, q.ens, MATCH_DISTINCT_STRUCTURE_ATOMS, 0), 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(all, 72);
    RecordProperty("steps_nonh", pruned);
    RecordProperty("steps_all", full);
    RecordProperty("steps_first", once);
    EXPECT_LT(pruned * 4, full) << pruned << " " << full;
    EXPECT_LE(once, pruned);
}

}  // namespace

namespace {

TEST(MatchHits, GroupPerMatch) {
    Smiles q("CC", kNoH), s("CCO", kNoH);
    struct Row {
        unsigned long hitflags, ignoreflags;
        int groups;
    } rows[] = {{0x1000, 0, 2}, {0x1000, 0x100, 0}, {0, 0, 0}};
    for (const Row &row : rows) {
        Smiles st("CCO", kNoH);
        const int n = ZBmatchSS(O(st.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, row.hitflags, 0x40, row.ignoreflags,
                                MATCH_ALL, SSOVERLAP_NONE, 100, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(n, 2);
        zkit_control *groups = ZBconstructGroups(st.ens, nullptr);
        ASSERT_NE(groups, nullptr);
        EXPECT_EQ(static_cast<int>(groups->n), row.groups) << row.hitflags;
        for (zkit_chemobj *g = groups->first; g; g = g->next) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(g);
            ASSERT_EQ(c->nobjs, 2u);
            // Carbons only: C0-C1 both ways.
            for (uint32_t i = 0; i < c->nobjs; i++) EXPECT_LT(reinterpret_cast<zkit_atom *>(c->objs[i])->idx, 2u);
        }
    }
    (void)s;
}

TEST(MatchHits, UnmappedBondsPairedForHighlights) {
    // C-C-C with the second bond left out of the search: the third carbon is
    // a fragment of its own, and its bond to the second is paired with the
    // structure bond between their images only under hit flag 0x200000.
    Smiles q("CCC", kNoH), s("CCC", kNoH);
    const int bit = ZBreserveBitSlot(&q.ens->b, nullptr);
    ASSERT_GE(bit, 0);
    zkit_bond *b = bond_of(q.atom(1), q.atom(2));
    reinterpret_cast<zkit_chemobj *>(b)->bits |= 1u << bit;
    struct Got {
        std::vector<int> bonds;
    };
    auto cb = [](void *d, MatchP r, SSMatchCallbackOp op, int index) {
        if (op == SSCALLBACK_REGISTER) static_cast<Got *>(d)->bonds.push_back(r->matchtab[index].nhighlightbonds);
        return 0;
    };
    for (unsigned long hit : {0ul, 0x200000ul}) {
        Got got;
        const int n = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 1ul << bit, 0, hit, 0x40, 0, MATCH_ALL,
                                SSOVERLAP_NONE, 100, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr, cb, &got,
                                nullptr, nullptr);
        EXPECT_EQ(n, 4);
        int two = 0;
        for (int k : got.bonds) two += k == 2;
        EXPECT_EQ(two, hit ? 2 : 0) << hit;
    }
    reinterpret_cast<zkit_chemobj *>(b)->bits &= ~(1u << bit);
    ZBreleaseBitSlot(&q.ens->b, bit);
}

}  // namespace

namespace {

// Standard error of f, read back from a temporary file.
template <class F>
std::string stderr_of(F f) {
    std::fflush(stderr);
    FILE *tmp = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(tmp), 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(tmp);
    char line[512];
    while (std::fgets(line, sizeof line, tmp)) text += line;
    std::fclose(tmp);
    return text;
}

TEST(MatchRecord, RegisterPairsAndPrintTheMapping) {
    // Inside a run of [He] on [He]: the helium pair is registered by the
    // search; the test adds and takes back the carbon pair C-C and its bond.
    Smiles q("[He].CC", kNoH), s("[He].CC", kNoH);
    std::string printed;
    bool ran = false;
    with_record(s.ens, q.ens, 0, 0x40, 0, [&](MatchP r) {
        ran = true;
        zkit_atom *qa = q.atom(1), *sa = s.atom(2);
        zkit_bond *qb = q.atom(1)->bonds[0], *sb = s.atom(2)->bonds[0];
        const long before = r->ss.namatched;
        EXPECT_EQ(ZBregisterAtomMatch(sa, qa, r, 3), 1);
        EXPECT_EQ(ZBregisterBondMatch(sb, qb, r, 3), 1);
        EXPECT_EQ(r->ss.namatched, before + 1);
        EXPECT_EQ(r->ss.amatch[qa->idx].apst, sa);
        EXPECT_EQ(r->st.amatch[sa->idx].apss, qa);
        EXPECT_EQ(r->st.amatch[sa->idx].fragbits & 0x4, 0x4u);
        EXPECT_EQ(r->ss.bmatch[qb->idx].bpst, sb);
        printed = stderr_of([&]() { ZBprintMatch(r, 0, 0); });
        EXPECT_EQ(ZBunregisterBondMatch(sb, qb, r, 3), 1);
        EXPECT_EQ(ZBunregisterAtomMatch(sa, qa, r, 3), 1);
        EXPECT_EQ(r->ss.namatched, before);
        EXPECT_EQ(r->ss.amatch[qa->idx].apst, nullptr);
        EXPECT_EQ(r->st.amatch[sa->idx].fragbits & 0x4, 0u);
        EXPECT_EQ(r->ss.bmatch[qb->idx].bpst, nullptr);
    });
    ASSERT_TRUE(ran);
    // The helium pair is the only atom not left out by the query mask.
    EXPECT_NE(printed.find("Current match SS->ST:\n  1 ->   1\nread ptr 0, write ptr 0\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("atoms of"), std::string::npos);
    EXPECT_EQ(ZBregisterAtomMatch(nullptr, nullptr, nullptr, 0), 0);
}

// The decision on a mapping the record holds, called outside the search's
// own step: the same mapping a second time is refused in the modes that
// keep matches apart (the stored match's key is rebuilt from the table),
// and a rule that fails rejects it.
TEST(MatchRecord, ProcessFullMatchOnTheRecordsMapping) {
    struct Row {
        SubstructureMatchMode mode;
        uint64_t cmpflags;
        int first, second;
    };
    const Row rows[] = {
        {MATCH_ALL, 0, 1, 1},
        {MATCH_FIRST, 0, 1, 1},
        {MATCH_DISTINCT_STRUCTURE_ATOMS, 0, 1, 0},
        {MATCH_DISTINCT_STRUCTURE_BONDS, 0, 1, 0},
        {MATCH_NOCOMMON, 0, 1, 0},
        {MATCH_ALL, 0x8000000000000ull, 0, 0},  // every structure atom must be matched
    };
    for (const Row &row : rows) {
        Smiles q("[He].CC", kNoH), s("[He].CC", kNoH);
        int got[2] = {-1, -1};
        int stored = -1;
        std::string text;
        with_record(s.ens, q.ens, 0, 0x40, 0, [&](MatchP r) {
            const auto mode = r->mode;
            const auto check = r->checkcallback;
            const uint64_t cmp = r->cmpflags;
            const int maxmatch = r->maxmatch;
            r->checkcallback = nullptr;
            r->mode = row.mode;
            r->cmpflags = row.cmpflags;
            r->maxmatch = 10;
            text = traced([&]() {
                got[0] = ZBprocessFullMatch(r);
                got[1] = ZBprocessFullMatch(r);
            });
            stored = r->matchcnt;
            for (int i = 0; i < r->matchcnt; i++) ZBfreeMatch(&r->matchtab[i]);
            r->matchcnt = 0;
            r->mode = mode;
            r->checkcallback = check;
            r->cmpflags = cmp;
            r->maxmatch = maxmatch;
        });
        SCOPED_TRACE(static_cast<int>(row.mode));
        EXPECT_EQ(got[0], row.first);
        EXPECT_EQ(got[1], row.second);
        EXPECT_EQ(stored, row.first + row.second);
        if (row.cmpflags) {
            EXPECT_NE(text.find("full ens/molecule mismatch"), std::string::npos) << text;
        } else if (row.mode == MATCH_DISTINCT_STRUCTURE_ATOMS) {
            EXPECT_NE(text.find("no new labels were found"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(ZBprocessFullMatch(nullptr), 0);
}

// A sphere record over caller-owned arrays of the given room.
struct SphereStore {
    std::vector<zkit_atom *> qa, sa;
    std::vector<zkit_bond *> qb, sb;
    std::vector<int> qai, qbi, sai, sbi, map;
    std::vector<char> used, real, pre;
    SSSphere sp{};
    SphereStore(int posroom, int slotroom)
        : qa(posroom), sa(slotroom), qb(posroom), sb(slotroom), qai(posroom), qbi(posroom),
          sai(slotroom), sbi(slotroom), map(posroom), used(slotroom), real(posroom), pre(posroom) {
        sp.ssatoms = qa.data();
        sp.ssatomidx = qai.data();
        sp.ssbonds = qb.data();
        sp.ssbondidx = qbi.data();
        sp.statoms = sa.data();
        sp.statomidx = sai.data();
        sp.stbonds = sb.data();
        sp.stbondidx = sbi.data();
        sp.map = map.data();
        sp.slot_used = used.data();
        sp.pos_real = real.data();
        sp.premapped = pre.data();
        sp.posroom = posroom;
        sp.slotroom = slotroom;
    }
};

// The odometer visits every injective assignment of the positions to the
// real and empty slots once, in lexicographic order, and keeps its counts.
TEST(MatchSphere, OdometerVisitsEveryInjectiveAssignmentInOrder) {
    struct Row {
        int nss, nst, nnull;
        long count;  // (nst + nnull)! / (nst + nnull - nss)!
    };
    const Row rows[] = {{0, 0, 0, 1}, {1, 1, 0, 1}, {1, 3, 0, 3}, {2, 3, 0, 6}, {3, 3, 0, 6},
                        {3, 5, 0, 60}, {2, 2, 1, 6}, {2, 1, 1, 2}, {4, 2, 0, 0}, {24, 24, 0, -1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.nss * 10000 + row.nst * 100 + row.nnull);
        SphereStore st(row.nss + 1, row.nst + row.nnull + 1);
        SSSphere &sp = st.sp;
        sp.nss = row.nss;
        sp.nst = row.nst;
        sp.nnull = row.nnull;
        for (int k = 0; k < row.nst; k++) sp.statomidx[k] = k;  // stands for a real slot
        if (row.count == 0) {
            EXPECT_EQ(ZBinitMapping(&sp), 0);
            continue;
        }
        ASSERT_EQ(ZBinitMapping(&sp), 1);
        for (int k = row.nst; k < row.nst + row.nnull; k++) EXPECT_EQ(sp.statomidx[k], -1);
        if (row.count < 0) {
            // 24 positions on 24 slots: 24! assignments; the first few are
            // the last positions' permutations.
            std::vector<int> before(sp.map, sp.map + sp.nss);
            ASSERT_EQ(ZBgenerateNextMapping(&sp), 1);
            EXPECT_EQ(sp.map[22], 23);
            EXPECT_EQ(sp.map[23], 22);
            EXPECT_TRUE(std::equal(before.begin(), before.begin() + 22, sp.map));
            continue;
        }
        long n = 0;
        std::vector<int> last;
        do {
            std::vector<int> cur(sp.map, sp.map + sp.nss);
            std::vector<char> seen(static_cast<size_t>(row.nst + row.nnull), 0);
            int real = 0, empty = 0;
            for (int p = 0; p < sp.nss; p++) {
                ASSERT_GE(cur[p], 0);
                ASSERT_LT(cur[p], row.nst + row.nnull);
                EXPECT_FALSE(seen[cur[p]]) << "slot used twice";
                seen[cur[p]] = 1;
                EXPECT_EQ(sp.pos_real[p] != 0, cur[p] < row.nst);
                (cur[p] < row.nst ? real : empty)++;
            }
            EXPECT_EQ(sp.nreal, real);
            EXPECT_EQ(sp.nnullused, empty);
            if (n > 0) {
                EXPECT_TRUE(last < cur) << "not in lexicographic order";
            }
            last = cur;
            EXPECT_EQ(sp.nmappings, n);
            n++;
        } while (ZBgenerateNextMapping(&sp));
        EXPECT_EQ(n, row.count);
        EXPECT_EQ(ZBgenerateNextMapping(&sp), 0);  // stays exhausted
    }
    EXPECT_EQ(ZBinitMapping(nullptr), 0);
    EXPECT_EQ(ZBgenerateNextMapping(nullptr), 0);
}

// The structure side of a sphere: the usable bonds of the centre in bond
// order, without the bonds and atoms the fragment may not use; the trace
// lists both sides.
TEST(MatchSphere, StructureSlotsAndTrace) {
    Smiles q("[He].CC", kNoH), s("[He].CC(N)O", kNoH);
    zkit_atom *centre = s.atom(2);
    struct Row {
        unsigned long typemask;
        int slotroom;
        int fragment, claimedfrag;  // fragment of the sphere, fragment holding the N bond (0 none)
        SSOverlapMode overlap;
        int expect;  // slots, -1 refused
    };
    const Row rows[] = {
        {19, 4, 1, 0, SSOVERLAP_NONE, 3},         {0, 4, 1, 0, SSOVERLAP_NONE, 0},
        {19, 2, 1, 0, SSOVERLAP_NONE, -1},        {19, 4, 1, 1, SSOVERLAP_NONE, 2},
        {19, 4, 2, 1, SSOVERLAP_NONE, 2},         {19, 4, 2, 1, SSOVERLAP_ANY, 3},
        {19, 4, 2, 1, SSOVERLAP_NOBONDS, 2},
    };
    std::string printed;
    for (const Row &row : rows) {
        int got = -2;
        std::vector<long> slots;
        with_record(s.ens, q.ens, 0, 0x40, 0, [&](MatchP r) {
            SphereStore st(1, row.slotroom);
            st.sp.nss = 1;
            zkit_atom *n = s.atom(3);
            zkit_bond *nb = bond_of(centre, n);
            const SSOverlapMode overlap = r->overlap;
            r->overlap = row.overlap;
            const uint64_t bit = row.claimedfrag ? 1ull << (row.claimedfrag - 1) : 0;
            r->st.amatch[n->idx].fragbits |= bit;
            r->st.bmatch[nb->idx].fragbits |= bit;
            got = ZBsetupStructureSphere(r, centre, row.typemask, row.fragment, &st.sp);
            for (int k = 0; got > 0 && k < st.sp.nst; k++) slots.push_back(st.sp.statomidx[k]);
            if (row.expect == 3) {
                st.sp.ssatoms[0] = q.atom(1);
                st.sp.nnull = 0;
                printed = stderr_of([&]() { ZBprintSphere(&st.sp, r, q.atom(1), centre); });
            }
            r->st.amatch[n->idx].fragbits &= ~bit;
            r->st.bmatch[nb->idx].fragbits &= ~bit;
            r->overlap = overlap;
            EXPECT_EQ(ZBsetupStructureSphere(nullptr, centre, 19, 1, &st.sp), -1);
        });
        SCOPED_TRACE(&row - rows);
        EXPECT_EQ(got, row.expect);
        const std::vector<long> want = row.expect == 3   ? std::vector<long>{1, 3, 4}
                                       : row.expect == 2 ? std::vector<long>{1, 4}
                                                         : std::vector<long>{};
        EXPECT_EQ(slots, want);
    }
    EXPECT_EQ(printed, "Sphere setup with 1 SS atoms around atom 2, 3 ST atoms around atom 3:\nSS: 2\nST: 2 4 5\n");
}

// The search called on a record inside a run: around the registered start
// pair it finds the mapping again, stores it and leaves the pair
// registered; calls in another state are refused.
TEST(MatchSphere, SearchFromTheRegisteredStartPair) {
    Smiles q("[He].CC", kNoH), s("[He].CC", kNoH);
    int around = -2, stored = -1, refused[4] = {-2, -2, -2, -2}, isolated = -2, full = -2;
    bool still = false;
    with_record(s.ens, q.ens, 0, 0x40, 0, [&](MatchP r) {
        const auto mode = r->mode;
        const auto check = r->checkcallback;
        const int maxmatch = r->maxmatch;
        r->checkcallback = nullptr;
        r->mode = MATCH_ALL;
        r->maxmatch = 10;
        zkit_atom *qh = q.atom(0), *sh = s.atom(0);
        refused[0] = ZBmatchSphere(sh, qh, r, 1, 0, 0, 0, 2);           // phase 2
        refused[1] = ZBmatchSphere(s.atom(1), qh, r, 1, 0, 0, 0, 1);    // not the pair's image
        refused[2] = ZBmatchSphere(nullptr, qh, r, 1, 0, 0, 0, 1);      // a pair is mapped
        refused[3] = ZBmatchSphere(sh, qh, nullptr, 1, 0, 0, 0, 1);
        isolated = ZBmatchSphere(nullptr, nullptr, r, 1, 0, 0, 0, 1);   // no not-to-match molecule
        around = ZBmatchSphere(sh, qh, r, 1, 0, 0, 0, 1);
        stored = r->matchcnt;
        still = r->ss.amatch[qh->idx].apst == sh && r->ss.namatched == 1;
        r->maxmatch = r->matchcnt;
        full = ZBmatchSphere(sh, qh, r, 1, 0, 0, 0, 1);
        for (int i = 0; i < r->matchcnt; i++) ZBfreeMatch(&r->matchtab[i]);
        r->matchcnt = 0;
        r->mode = mode;
        r->checkcallback = check;
        r->maxmatch = maxmatch;
    });
    for (int v : refused) EXPECT_EQ(v, -1);
    EXPECT_EQ(isolated, 0);
    EXPECT_EQ(around, 1);
    EXPECT_EQ(stored, 1);
    EXPECT_TRUE(still);
    EXPECT_EQ(full, 0);
}

// Empty slots: up to maxssunmapped query atoms stay unmapped (atoms
// reached only through them too), each mapping counted like any other in
// the distinct modes; a "fuzz" of 0 on a query atom forbids an unmapped
// neighbour of it.
TEST(MatchSphere, EmptySlots) {
    struct Row {
        const char *query, *structure;
        int maxssunmapped;
        int fuzzatom;  // query atom given "fuzz" 0, -1 none
        SubstructureMatchMode mode;
        int count;
    };
    const Row rows[] = {
        {"CC(C)C", "CCC", 0, -1, MATCH_DISTINCT_STRUCTURE_ATOMS, 0},
        {"CC(C)C", "CCC", 1, -1, MATCH_DISTINCT_STRUCTURE_ATOMS, 1},
        {"CC(C)C", "CCC", 1, 1, MATCH_DISTINCT_STRUCTURE_ATOMS, 0},   // the centre's fuzz 0
        {"CC(C)C", "CCC", 1, 2, MATCH_DISTINCT_STRUCTURE_ATOMS, 1},   // a neighbour's, mapped
        {"CC(C)C", "CCC", 1, -1, MATCH_ALL, 4},                       // 2 x 2 of (C0, C2, C3) on 3 slots
        {"CC(C)C", "CC(C)C", 1, -1, MATCH_DISTINCT_STRUCTURE_ATOMS, 4},  // all four, and three-atom sets
        {"CCCC", "CC", 1, -1, MATCH_DISTINCT_STRUCTURE_ATOMS, 0},     // two would stay unmapped
        {"CCCC", "CC", 2, -1, MATCH_DISTINCT_STRUCTURE_ATOMS, 1},
        {"CCCC", "CCC", 2, -1, MATCH_DISTINCT_STRUCTURE_ATOMS, 3},   // {1,2,3}, {1,2} and {2,3}
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.query) + " on " + row.structure + " max " +
                     std::to_string(row.maxssunmapped));
        Smiles q(row.query, kNoH), s(row.structure, kNoH);
        if (row.fuzzatom >= 0) {
            // (An A_QUERY value is made for every atom: the others say "no limit".)
            for (zkit_chemobj *o = q.ens->a.first; o; o = o->next) set_int(q.ens, kA_QUERY, o, "fuzz", -1);
            set_int(q.ens, kA_QUERY, q.atom(row.fuzzatom), "fuzz", 0);
        }
        const int n = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0x40, 0, row.mode,
                                SSOVERLAP_NONE, 1000, row.maxssunmapped, 0, 0.0, 0, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(n, row.count);
    }
}

// A query tree on a stereo centre (cmpflags 0x4000000) is evaluated in the
// stereo test with the parity of the neighbour lists: its "@" for carbon
// holds for the structure written either way round and fails for the
// mirror image, whatever the atom's own descriptor (here the last one the
// text gave, "@@" of silicon) says after it.
TEST(MatchStereo, QueryTreeReadsTheParity) {
    const char *query = "F[C@,Si@@](Cl)(Br)I";
    struct Row {
        const char *structure;
        bool treeholds;  // the tree's carbon "@" agrees
    };
    const Row rows[] = {{"F[C@](Cl)(Br)I", true},
                        {"F[C@@](Br)(Cl)I", true},
                        {"F[C@@](Cl)(Br)I", false},
                        {"F[C@](Br)(Cl)I", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.structure);
        Smiles q(query, 0x40 | kNoH), s(row.structure, kNoH);
        ASSERT_NE(q.ens, nullptr);
        int plain = -2, tree = -2;
        const std::string text = traced([&]() {
            plain = search(s.ens, q.ens, SSOVERLAP_NONE, 0x4, 0, nullptr, MATCH_FIRST);
            tree = search(s.ens, q.ens, SSOVERLAP_NONE, 0x4 | 0x4000000, 0, nullptr, MATCH_FIRST);
        });
        EXPECT_EQ(plain, row.treeholds ? 0 : 1);  // the atom's descriptor alone
        EXPECT_EQ(tree, 0);                       // tree and descriptor disagree
        EXPECT_EQ(text.find("atom stereo tree check failed") != std::string::npos, !row.treeholds) << text;
    }
}

// A query tree on a stereo double bond (cmpflags 0x8000000) is evaluated in
// the stereo test with the parity of the neighbours at both ends: a tree
// asking for the query's own descriptor holds for the image written either
// way round; one asking for the other descriptor rejects the image that the
// bond's descriptor alone accepts.
TEST(MatchStereo, BondQueryTreeReadsTheParity) {
    struct Row {
        const char *structure;
        bool trans;  // the image has the query's configuration
    };
    const Row rows[] = {{"F/C=C/F", true}, {"F\\C=C\\F", true}, {"F/C=C\\F", false}, {"F\\C=C/F", false}};
    for (const int sign : {1, -1}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.structure) + (sign > 0 ? " tree: own descriptor" : " tree: the other"));
            // With hydrogens: the descriptors need them (query hydrogens are
            // left out of the match).
            Smiles q("F/C=C/F"), s(row.structure);
            ASSERT_NE(q.ens, nullptr);
            zkit_bond *dbl = nullptr;
            for (zkit_chemobj *o = q.ens->b.first; o; o = o->next)
                if (q.get(ZBPROP("B_ORDER"), o) == 2) dbl = reinterpret_cast<zkit_bond *>(o);
            ASSERT_NE(dbl, nullptr);
            const long dq = q.get(ZBPROP("B_LABEL_STEREO"), dbl);
            ASSERT_NE(dq, 0);
            PropValue v = pv_null;
            v.l = sign * dq;
            FeatureTreeP top = ZBappendQueryNode(nullptr, nullptr, &v, ZBPROP("B_LABEL_STEREO"), -1, OP_EQ,
                                                 nullptr, nullptr);
            ASSERT_NE(top, nullptr);
            PropAccess pac = query_access(q.ens, kB_QUERY);
            ASSERT_GE(pac.slot, 0);
            PropValue tv = pv_null;
            tv.qt.tr = top;
            tv.qt.type = FTREE_QUERYROOT;
            ASSERT_TRUE(ZBreplaceNamedCompoundField(&pac, reinterpret_cast<zkit_chemobj *>(dbl), "query", &tv, 1));
            int plain = -2, tree = -2, nostereo = -2;
            const std::string text = traced([&]() {
                plain = search(s.ens, q.ens, SSOVERLAP_NONE, 0x4, 0, nullptr, MATCH_FIRST);
                tree = search(s.ens, q.ens, SSOVERLAP_NONE, 0x4 | 0x8000000, 0, nullptr, MATCH_FIRST);
                nostereo = search(s.ens, q.ens, SSOVERLAP_NONE, 0x8000000, 0, nullptr, MATCH_FIRST);
            });
            EXPECT_EQ(plain, row.trans ? 1 : 0);  // the bond's descriptor alone
            EXPECT_EQ(tree, row.trans && sign > 0 ? 1 : 0);
            EXPECT_EQ(nostereo, 1);  // no stereo comparison: the tree is not asked
            const bool treefailed = row.trans && sign < 0;
            EXPECT_EQ(text.find("bond stereo match for sphere failed") != std::string::npos, !row.trans || treefailed)
                << text;
        }
    }
}

}  // namespace

namespace {

// What the check callback saw of the record's matched-bond count in each
// complete mapping.
int count_bonds(void *d, MatchP r) {
    static_cast<std::vector<long> *>(d)->push_back(r->ss.nbmatched);
    return 1;
}

TEST(QueryFragments, RgroupBondOfAnOpenAndAMappedMemberCountsOnce) {
    // C-C with an R-group bond from the second carbon (anchor) to O and to
    // the open atom of *-C: both the tie of the mapped member and the
    // placed open atom name the same bond in one decision.
    Smiles q("CCO.CC", kNoH), s("CC(O)CC(O)C", kNoH);
    zkit_bond *t = bond_of(q.atom(1), q.atom(2));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->atoms[0], q.atom(1));
    t = ZBaddAtomToBond(t, q.atom(3), nullptr, 1);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(ZBaddBondToAtom(q.atom(3), t, nullptr, 1), nullptr);
    ASSERT_EQ(t->nbatoms, 3u);
    set_cell(q.ens, kB_TYPE, t, kBondRgroup);
    set_cell(q.ens, kA_TYPE, q.atom(3), kTypeOpen);
    std::vector<long> counts;
    const int n = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0x40, 0, MATCH_ALL,
                            SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr, nullptr, count_bonds, &counts,
                            nullptr, nullptr, nullptr, nullptr);
    EXPECT_GT(n, 0);
    ASSERT_FALSE(counts.empty());
    for (long c : counts) EXPECT_EQ(c, counts.front());
}

}  // namespace
