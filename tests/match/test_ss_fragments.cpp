// Query fragments beyond a one-to-one atom map: the overlap rules between
// the images of query molecules, open query atoms, R-group bonds and
// superatoms, the fragment size and the exclusive not-to-match molecules.
#include <gtest/gtest.h>

#include <unistd.h>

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

template <class F>
std::string traced(F f) {
    FILE *trace = std::tmpfile();
    FILE *oldfp = globcontrol.tracefp;
    const uint64_t oldmask = globcontrol.tracemask;
    globcontrol.tracefp = trace;
    globcontrol.tracemask = 0x10000u;
    f();
    globcontrol.tracefp = oldfp;
    globcontrol.tracemask = oldmask;
    std::string text;
    std::rewind(trace);
    char line[512];
    while (std::fgets(line, sizeof line, trace)) text += line;
    std::fclose(trace);
    return text;
}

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

TEST(QueryFragments, WithdrawHitsOfABadStartPair) {
    ssmatch r{};
    MatchTab t[3] = {};
    const int starts[3][2] = {{1, 2}, {3, 4}, {1, 2}};
    for (int i = 0; i < 3; i++) {
        t[i].ss_startatom_idx = starts[i][0];
        t[i].st_startatom_idx = starts[i][1];
        t[i].score = i;
    }
    std::vector<int> gone;
    r.matchtab = t;
    r.matchcnt = 3;
    r.ss.cd.startatom_idx = 1;
    r.st.cd.startatom_idx = 2;
    r.matchcallbackdata = &gone;
    r.matchcallback = [](void *d, MatchP, SSMatchCallbackOp op, int index) {
        if (op == SSCALLBACK_UNREGISTER) static_cast<std::vector<int> *>(d)->push_back(index);
        return 0;
    };
    EXPECT_EQ(ZBremoveBadNotToMatchHits(&r), 0);  // the switch is off
    EXPECT_EQ(r.matchcnt, 3);
    r.cmpflags = 0x4000;
    EXPECT_EQ(ZBremoveBadNotToMatchHits(&r), 2);
    EXPECT_EQ(gone, (std::vector<int>{0, 1}));  // indexes in the closed-up table
    ASSERT_EQ(r.matchcnt, 1);
    EXPECT_EQ(t[0].score, 1);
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

}  // namespace
