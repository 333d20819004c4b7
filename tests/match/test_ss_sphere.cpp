// The search step of substructure matching: counts per mode, fragments and
// overlap, a brute-force reference over small molecules, order independence,
// very large structures on a small thread stack, the step limit and the
// interrupt.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zb_druglike.h"
#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;

struct Outcome {
    int result = 0;
    std::vector<std::vector<long>> maps;  // per match: structure atom index per query atom
    std::vector<std::string> traces;
};

int collect(void *d, MatchP r, SSMatchCallbackOp op, int index) {
    auto *run = static_cast<Outcome *>(d);
    if (op != SSCALLBACK_REGISTER) return 0;
    const MatchTab &t = r->matchtab[index];
    std::vector<long> m;
    for (int i = 0; i < t.nap; i++) m.push_back(t.ap[i] ? static_cast<long>(t.ap[i]->idx) : -1);
    run->maps.push_back(m);
    return 0;
}

Outcome search(zkit_ens *s, zkit_ens *q, SubstructureMatchMode mode = MATCH_ALL, int maxmatch = 100000,
           uint64_t cmpflags = 0, SSOverlapMode overlap = SSOVERLAP_NONE,
           unsigned long exclflags = 0x40) {
    Outcome run;
    run.result = ZBmatchSS(O(s), O(q), nullptr, 0, 0, 0, 0, cmpflags, 0, exclflags, 0, mode,
                           overlap, maxmatch, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                           collect, &run, nullptr, nullptr);
    return run;
}

std::set<std::vector<long>> atom_sets(const Outcome &r) {
    std::set<std::vector<long>> s;
    for (auto m : r.maps) {
        std::sort(m.begin(), m.end());
        s.insert(m);
    }
    return s;
}

TEST(SphereSearch, CountsPerMode) {
    struct Row {
        const char *query, *structure;
        SubstructureMatchMode mode;
        int maxmatch, count;
        int repeated = -1;  // mappings rejected as "no new labels", -1 not counted
    } rows[] = {
        {"c1ccccc1", "c1ccccc1", MATCH_ALL, 1000, 12, 0},
        {"c1ccccc1", "c1ccccc1", MATCH_DISTINCT_STRUCTURE_ATOMS, 1000, 1, 11},
        {"c1ccccc1", "c1ccccc1", MATCH_FIRST, 10, 1},
        {"c1ccccc1", "c1ccc2ccccc2c1", MATCH_ALL, 1000, 24},
        {"c1ccccc1", "c1ccc2ccccc2c1", MATCH_DISTINCT_STRUCTURE_ATOMS, 1000, 2},
        {"c1ccccc1", "c1ccc2ccccc2c1", MATCH_NOCOMMON, 1000, 1},
        {"c1ccccc1", "c1ccccc1.c1ccccc1", MATCH_MOLDISTINCT, 1000, 2},
        {"c1ccccc1", "c1ccccc1.c1ccccc1", MATCH_DISTINCT_STRUCTURE_ATOMS, 1000, 2},
        {"CC", "CCC", MATCH_ALL, 1000, 4},
        {"CC", "CCC", MATCH_ALL, 3, 3},
        {"CC", "CCC", MATCH_DISTINCT_STRUCTURE_ATOMS, 1000, 2, 2},
        // Terminal images take no part in the key: every C-C of isobutane
        // has the same inner atom.
        {"CC", "CC(C)C", MATCH_DISTINCT_NONTERMINAL_STRUCTURE_ATOMS, 1000, 1, 5},
        {"CC", "CC(C)C", MATCH_DISTINCT_STRUCTURE_ATOMS, 1000, 3, 3},
        {"CO", "OCCO", MATCH_ALL, 1000, 2},
        {"C(C)(C)C", "CC(C)(C)C", MATCH_ALL, 1000, 24},
        {"C(C)(C)C", "CC(C)(C)C", MATCH_DISTINCT_STRUCTURE_ATOMS, 1000, 4},
        {"CN", "CCO", MATCH_ALL, 1000, 0},
        // One match per class of symmetric atom sets.
        {"CC", "CCC", MATCH_UNIQUE, 1000, 1},
        {"CC", "CCCO", MATCH_UNIQUE, 1000, 2},
        {"c1ccccc1", "c1ccc2ccccc2c1", MATCH_UNIQUE, 1000, 1},
        {"c1ccccc1", "c1ccc2ccccc2c1", MATCH_DISTINCT_STRUCTURE_ATOMS, 1000, 2},
    };
    for (const Row &row : rows) {
        Smiles q(row.query, kNoH), s(row.structure);
        const Outcome r = search(s.ens, q.ens, row.mode, row.maxmatch);
        EXPECT_EQ(r.result, row.count) << row.query << " on " << row.structure << " mode " << row.mode;
        if (row.repeated >= 0) {
            // Every mapping built and decided: a check callback keeps the
            // symmetric mappings of the query from being left out at once.
            int n = -2;
            const std::string all = traced([&]() {
                n = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0x40, 0, row.mode, SSOVERLAP_NONE,
                              row.maxmatch, 0, 0, 0.0, 0, nullptr, nullptr,
                              [](void *, MatchP) { return 1; }, nullptr, nullptr, nullptr, nullptr, nullptr);
            });
            EXPECT_EQ(n, row.count) << row.query << " on " << row.structure << " mode " << row.mode;
            int repeated = 0;
            for (size_t at = all.find("no new labels were found"); at != std::string::npos;
                 at = all.find("no new labels were found", at + 1))
                repeated++;
            EXPECT_EQ(repeated, row.repeated) << row.query << " on " << row.structure << " mode " << row.mode;
        }
        EXPECT_EQ(static_cast<int>(r.maps.size()), row.count) << row.query << " on " << row.structure;
    }
}

struct Scores {
    std::vector<int> values;
    size_t next = 0;
    std::vector<std::pair<int, int>> calls;  // (op, index)
};

TEST(SphereSearch, BestScoreKeepsTheBestMatch) {
    // The four mappings of CO on a chain with four C-O pairs score 5, 5, 7, 3.
    Smiles q("CO", kNoH), s("OCC(O)C(O)CO", kNoH);
    Scores sc;
    sc.values = {5, 5, 7, 3};
    auto cb = [](void *d, MatchP, SSMatchCallbackOp op, int index) {
        static_cast<Scores *>(d)->calls.emplace_back(op, index);
        return 0;
    };
    MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0, 0, 0x40, 0, 0, 0, MATCH_BEST_SCORE,
                                 SSOVERLAP_NONE, 100, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                 nullptr, cb, &sc, nullptr);
    ASSERT_NE(r, nullptr);
    r->scoredata = &sc;
    r->scorefunc = [](void *d, MatchP) {
        auto *x = static_cast<Scores *>(d);
        return x->next < x->values.size() ? x->values[x->next++] : 0;
    };
    ZBresetSSMatchInfo(r);
    int n = -2;
    const std::string text = traced([&]() { n = ZBmatchPreparedSS(O(s.ens), r, 0, 0, nullptr); });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(sc.next, 4u);
    const size_t same = text.find("score 5 is no improvement, current best is 5, discard match");
    const size_t higher = text.find("score 7 is higher than current best 5, discard old matches");
    const size_t low = text.find("score 3 is too low, current best is 7, discard match");
    EXPECT_NE(same, std::string::npos) << text;
    EXPECT_NE(higher, std::string::npos) << text;
    EXPECT_NE(low, std::string::npos) << text;
    EXPECT_TRUE(same < higher && higher < low) << text;
    // Stored (5), rejected (5), table emptied with an unregister of 0 and
    // stored (7), rejected (3).
    ASSERT_EQ(sc.calls.size(), 3u);
    EXPECT_EQ(sc.calls[0], std::make_pair(int(SSCALLBACK_REGISTER), 0));
    EXPECT_EQ(sc.calls[1], std::make_pair(int(SSCALLBACK_UNREGISTER), 0));
    EXPECT_EQ(sc.calls[2], std::make_pair(int(SSCALLBACK_REGISTER), 0));
    ZBfreeMatchInfo(r, 1);
}

TEST(SphereSearch, ChainedSegments) {
    // Each further ethane image joins a stored one by a bond and shares no
    // atom with any.
    constexpr uint64_t kChained = 0x80000000000000ull;
    struct Row {
        const char *structure;
        SubstructureMatchMode mode;
        uint64_t cmpflags;
        int count;
        const char *trace;  // a line the run writes
    } rows[] = {
        {"CCCCCC", MATCH_DISTINCT_STRUCTURE_ATOMS, 0, 5, nullptr},
        {"CCCCCC", MATCH_DISTINCT_STRUCTURE_ATOMS, kChained, 3, "has been previously matched in match"},
        {"CCCCCC", MATCH_DISTINCT_STRUCTURE_ATOMS, kChained, 3, "found chained, previously matched structure atom"},
        {"CC.CC", MATCH_DISTINCT_STRUCTURE_ATOMS, kChained, 1,
         "match rejected because no fragment chain connection was found"},
        {"CCCC", MATCH_BEST_SCORE, kChained, 1, nullptr},
    };
    Smiles q("CC", kNoH);
    for (const Row &row : rows) {
        Smiles s(row.structure, kNoH);
        Outcome r;
        const std::string text = traced([&]() { r = search(s.ens, q.ens, row.mode, 1000, row.cmpflags); });
        EXPECT_EQ(r.result, row.count) << row.structure << " " << row.cmpflags;
        if (row.trace) {
            EXPECT_NE(text.find(row.trace), std::string::npos) << row.structure;
        }
    }
}

TEST(SphereSearch, FragmentsAndOverlap) {
    Smiles q("C.O", kNoH), s("CCO", kNoH), two("C.C", kNoH), ethane("CC", kNoH);
    // Fragment 1 (the first query fragment) then fragment 2, from a fresh start.
    Outcome r = search(s.ens, q.ens);
    EXPECT_EQ(r.result, 2);
    for (const auto &m : r.maps) EXPECT_EQ(m[1], 2);
    // Without overlap the second fragment cannot reuse the first one's atom.
    EXPECT_EQ(search(ethane.ens, two.ens).result, 2);
    EXPECT_EQ(search(ethane.ens, two.ens, MATCH_ALL, 1000, 0, SSOVERLAP_ANY).result, 4);
}

TEST(SphereSearch, MatchedAtomsExcludedFromLaterMatches) {
    Smiles q("CC", kNoH), s("CCCC", kNoH);
    const int bit = ZBreserveBitSlot(&s.ens->a, nullptr);
    ASSERT_GE(bit, 0);
    auto run = [&](unsigned long hitflags) {
        return ZBmatchSS(O(s.ens), O(q.ens), nullptr, 1ul << bit, 0, 0, 0, 0, hitflags, 0x40, 0,
                         MATCH_ALL, SSOVERLAP_NONE, 100, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    EXPECT_EQ(run(0), 6);
    // Each match takes its atoms out: C1-C2 ends every mapping through them.
    EXPECT_EQ(run(0x100), 2);
    int marked = 0;
    for (zkit_chemobj *a = s.ens->a.first; a; a = a->next) marked += (a->bits >> bit) & 1;
    EXPECT_EQ(marked, 4);
    for (zkit_chemobj *a = s.ens->a.first; a; a = a->next) a->bits &= ~(1u << bit);
    ZBreleaseBitSlot(&s.ens->a, bit);
}

TEST(SphereSearch, TerminalRuleCountsOpenLinks) {
    constexpr uint64_t kTwo = 0x800000000000000ull, kMore = 0x1000000000000000ull;
    struct Row {
        const char *structure;
        uint64_t cmpflags;
        int maxopenlinks, count;
    } rows[] = {
        {"CCC", 0x10, 1, 4},
        {"CCCC", 0x10, 1, 4},           // C1-C2 leaves two query atoms open
        {"CCCC", 0x10, 2, 6},
        {"CC(C)(C)C", 0x10, 1, 0},      // three open neighbours need both switches
        {"CC(C)(C)C", 0x10 | kTwo, 1, 0},
        {"CC(C)(C)C", 0x10 | kTwo | kMore, 1, 8},
        {"CC(C)C", 0x10, 1, 0},         // two open neighbours need the first
        {"CC(C)C", kTwo, 1, 6},
        {"CCC", 0, 0, 4},               // no rule without the switches
    };
    Smiles q("CC", kNoH);
    for (const Row &row : rows) {
        Smiles s(row.structure);
        const int n = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, row.cmpflags, 0, 0x40, 0,
                                MATCH_ALL, SSOVERLAP_NONE, 100, 0, row.maxopenlinks, 0.0, 0,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
        EXPECT_EQ(n, row.count) << row.structure << " " << std::hex << row.cmpflags;
    }
}

// A query atom pinned by an anchor lands only on its structure atom: as the
// start atom (one start candidate), and as a later atom (the full-match
// rule rejects the others); a pin on an atom the query cannot reach gives
// no match, and a pair given by labels alone pins nothing.
TEST(SphereSearch, AnchorsPinQueryAtoms) {
    Smiles q("CO", kNoH), s("OCCO", kNoH);
    auto run = [&](AnchorAtomPair pair, SubstructureMatchMode mode = MATCH_ALL) {
        AnchorTable t{1, 1, 0, 0, &pair};
        Outcome o;
        o.result = ZBmatchSS(O(s.ens), O(q.ens), &t, 0, 0, 0, 0, 0, 0, 0x40, 0, mode,
                             SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                             nullptr, collect, &o, nullptr, nullptr);
        return o;
    };
    // Query C (atom 0) on structure atom 2, then on 1.
    for (size_t st : {size_t{1}, size_t{2}}) {
        const Outcome o = run(AnchorAtomPair{s.atom(st), q.atom(0), -1, -1});
        EXPECT_EQ(o.result, 1) << st;
        ASSERT_EQ(o.maps.size(), 1u);
        EXPECT_EQ(o.maps[0][0], static_cast<long>(st));
    }
    // Query O (atom 1, not the start atom) on structure atom 3.
    Outcome o = run(AnchorAtomPair{s.atom(3), q.atom(1), -1, -1});
    EXPECT_EQ(o.result, 1);
    ASSERT_EQ(o.maps.size(), 1u);
    EXPECT_EQ(o.maps[0][1], 3);
    // Query C on an oxygen: nothing.
    EXPECT_EQ(run(AnchorAtomPair{s.atom(0), q.atom(0), -1, -1}).result, 0);
    // A structure atom that must be matched, whatever query atom lands on it.
    EXPECT_EQ(run(AnchorAtomPair{s.atom(3), nullptr, -1, -1}).result, 1);
    // Labels only: both matches.
    EXPECT_EQ(run(AnchorAtomPair{nullptr, nullptr, 3, 1}).result, 2);
}

// exclflags 0x200: the first match maps the whole query; after it the first
// query atom is left out, so the later matches are those of the query
// without it (each structure atom order gives the same counts).
TEST(SphereSearch, FirstAtomExcludedAfterTheFirstMatch) {
    struct Row {
        const char *query, *structure;
        SubstructureMatchMode mode;
        int plain, ruled;
        size_t lastsize;  // query atoms mapped by the last match under the rule
    };
    const Row rows[] = {
        {"CO", "OCCO", MATCH_ALL, 2, 3, 1},
        {"ClCC", "ClCCCC", MATCH_ALL, 1, 7, 2},
        {"ClCC", "ClCCCC", MATCH_DISTINCT_STRUCTURE_ATOMS, 1, 4, 2},
        // Without its centre the query falls apart into C, C and O, three
        // fragments on any two of the four carbons and the oxygen.
        {"C(C)(C)O", "CC(C)(C)O", MATCH_DISTINCT_STRUCTURE_ATOMS, 3, 7, 3},
        {"OC=O", "OC(=O)CC(=O)O", MATCH_ALL, 4, 5, 2},  // bond orders not compared
        {"OC=O", "OC(=O)CC(=O)O", MATCH_FIRST, 1, 1, 3},
    };
    std::mt19937 rng(79);
    for (const Row &row : rows) {
        Smiles q(row.query, kNoH), s(row.structure, kNoH);
        EXPECT_EQ(search(s.ens, q.ens, row.mode).result, row.plain) << row.query << " on " << row.structure;
        const Outcome ruled = search(s.ens, q.ens, row.mode, 1000, 0, SSOVERLAP_NONE, 0x40 | 0x200);
        EXPECT_EQ(ruled.result, row.ruled) << row.query << " on " << row.structure;
        ASSERT_EQ(ruled.maps.size(), static_cast<size_t>(row.ruled));
        // The first match holds the first query atom, no later one does.
        EXPECT_GE(ruled.maps[0][0], 0);
        for (size_t i = 1; i < ruled.maps.size(); i++) EXPECT_EQ(ruled.maps[i][0], -1) << row.query;
        const std::vector<long> &last = ruled.maps.back();
        EXPECT_EQ(static_cast<size_t>(std::count_if(last.begin(), last.end(), [](long x) { return x >= 0; })),
                  row.lastsize);
        for (int round = 0; round < 4; round++) {
            Smiles shuffled(row.structure, kNoH);
            std::vector<zkit_chemobj *> atoms;
            for (zkit_chemobj *a = shuffled.ens->a.first; a; a = a->next) atoms.push_back(a);
            std::shuffle(atoms.begin(), atoms.end(), rng);
            for (zkit_chemobj *a : atoms) {
                ASSERT_EQ(ZBunlinkChemobjFromChemobjList(&shuffled.ens->a, a, 0), a);
                ASSERT_EQ(ZBappendChemobjList(&shuffled.ens->a, a, 1, nullptr), 1);
            }
            EXPECT_EQ(search(shuffled.ens, q.ens, row.mode, 1000, 0, SSOVERLAP_NONE, 0x40 | 0x200).result,
                      row.ruled)
                << row.query << " on a shuffled " << row.structure;
        }
    }
}

// A prepared record: after a run the first query atom carries the slot bit
// and natomstomatch is one lower; a reset takes both back, so that every
// structure is searched with the whole query first.
TEST(SphereSearch, FirstAtomRuleStateIsResetForTheNextStructure) {
    Smiles q("ClCC", kNoH), s("ClCCCC", kNoH), t("ClCC", kNoH);
    ssmatch record;
    ASSERT_NE(ZBinitSSMatchInfo(&record, O(q.ens), nullptr, 0, 0, 0x40 | 0x200, 0, 0, 0, MATCH_ALL,
                                SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
              nullptr);
    ASSERT_GE(record.ss.exclslot_ss_h, 0);
    const uint32_t bit = 1u << record.ss.exclslot_ss_h;
    zkit_chemobj *first = q.ens->a.first;
    EXPECT_EQ(record.ss.natomstomatch, 3);
    EXPECT_EQ(first->bits & bit, 0u);
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(ZBmatchPreparedSS(O(s.ens), &record, 0, 0, nullptr), 7) << round;
        EXPECT_NE(first->bits & bit, 0u);
        EXPECT_EQ(record.ss.natomstomatch, 2);
        ZBresetSSMatchInfo(&record);
        EXPECT_EQ(first->bits & bit, 0u);
        EXPECT_EQ(record.ss.natomstomatch, 3);
        // Chloroethane: the whole query once, then C-C both ways.
        EXPECT_EQ(ZBmatchPreparedSS(O(t.ens), &record, 0, 0, nullptr), 3) << round;
        ZBresetSSMatchInfo(&record);
    }
    // No match: nothing is left out.
    Smiles none("CCO", kNoH);
    EXPECT_EQ(ZBmatchPreparedSS(O(none.ens), &record, 0, 0, nullptr), 0);
    EXPECT_EQ(first->bits & bit, 0u);
    EXPECT_EQ(record.ss.natomstomatch, 3);
    ZBfreeMatchInfo(&record, 0);
}

// Every injective map of the query atoms onto the structure atoms that keeps
// elements and carries every query bond onto a structure bond (of the same
// order when asked), by plain enumeration.
struct Graph {
    std::vector<int> el;
    std::vector<std::map<int, int>> nb;  // neighbour index -> bond order
};

Graph graph(zkit_ens *e, const Smiles &s) {
    Graph g;
    std::map<const zkit_chemobj *, int> pos;
    for (zkit_chemobj *a = e->a.first; a; a = a->next) {
        pos[a] = static_cast<int>(g.el.size());
        g.el.push_back(static_cast<int>(s.get(ZBPROP(kA_ELEMENT), a)));
    }
    g.nb.resize(g.el.size());
    for (zkit_chemobj *o = e->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        const int x = pos[reinterpret_cast<zkit_chemobj *>(b->atoms[0])];
        const int y = pos[reinterpret_cast<zkit_chemobj *>(b->atoms[1])];
        const int order = static_cast<int>(s.get(ZBPROP("B_ORDER"), b));
        g.nb[static_cast<size_t>(x)][y] = order;
        g.nb[static_cast<size_t>(y)][x] = order;
    }
    return g;
}

std::set<std::vector<long>> brute_force(const Graph &q, const Graph &s, bool orders) {
    std::set<std::vector<long>> out;
    const size_t n = q.el.size();
    std::vector<long> map(n, -1);
    std::vector<char> used(s.el.size(), 0);
    std::function<void(size_t)> go = [&](size_t i) {
        if (i == n) {
            out.insert(map);
            return;
        }
        for (size_t y = 0; y < s.el.size(); y++) {
            if (used[y] || s.el[y] != q.el[i]) continue;
            bool ok = true;
            for (const auto &[j, order] : q.nb[i]) {
                if (static_cast<size_t>(j) >= i) continue;
                auto it = s.nb[y].find(static_cast<int>(map[static_cast<size_t>(j)]));
                if (it == s.nb[y].end() || (orders && it->second != order)) ok = false;
            }
            if (!ok) continue;
            used[y] = 1;
            map[i] = static_cast<long>(y);
            go(i + 1);
            used[y] = 0;
        }
        map[i] = -1;
    };
    go(0);
    return out;
}

const char *const kSmall[] = {
    "CCCCO",     "CC(C)CN",     "C1CCCCC1",     "C1CCC2CCCCC2C1", "C1CC2CCC1C2", "C=CC=CC",
    "OC(=O)CN",  "C1CCOC1",     "CC(C)(C)C(C)O", "N1CCNCC1",      "C1CC1CC1CC1", "C#CCS",
    "C[N+](C)(C)C", "C1CC2(C1)CCC2", "OCC(O)CO",  "CC1CCC(N)CC1",
};

TEST(SphereSearch, AgreesWithBruteForceEnumeration) {
    const std::vector<const char *> small(std::begin(kSmall), std::end(kSmall));
    for (const char *qs : small) {
        Smiles q(qs, kNoH);
        if (q.ens->a.n > 8) continue;
        for (const char *ss : small) {
            Smiles s(ss, kNoH);
            if (s.ens->a.n > 12) continue;
            const Graph gq = graph(q.ens, q), gs = graph(s.ens, s);
            for (const bool orders : {false, true}) {
                const uint64_t cmp = orders ? 0x8 : 0;
                // Plain queries compare charges: leave out charged pairs.
                const auto want = brute_force(gq, gs, orders);
                const Outcome all = search(s.ens, q.ens, MATCH_ALL, 1000000, cmp);
                std::set<std::vector<long>> got;
                std::vector<long> structure_index;
                for (zkit_chemobj *a = s.ens->a.first; a; a = a->next)
                    structure_index.push_back(static_cast<long>(reinterpret_cast<zkit_atom *>(a)->idx));
                for (const auto &m : all.maps) {
                    std::vector<long> v;
                    for (long idx : m) {
                        const auto it = std::find(structure_index.begin(), structure_index.end(), idx);
                        v.push_back(static_cast<long>(it - structure_index.begin()));
                    }
                    got.insert(v);
                }
                EXPECT_EQ(all.maps.size(), got.size()) << qs << " on " << ss << " (a map twice)";
                EXPECT_EQ(got, want) << qs << " on " << ss << " orders " << orders;
                std::set<std::vector<long>> sets;
                for (auto v : want) {
                    std::sort(v.begin(), v.end());
                    sets.insert(v);
                }
                const Outcome distinct = search(s.ens, q.ens, MATCH_DISTINCT_STRUCTURE_ATOMS, 1000000, cmp);
                EXPECT_EQ(static_cast<size_t>(distinct.result), sets.size()) << qs << " on " << ss;
            }
        }
    }
}

// The drug-like and the brute-force structures with their atom and bond
// lists in random orders: the same count in every mode whose result does
// not depend on which match comes first (MATCH_NOCOMMON keeps the first of
// overlapping matches, so its count may), and the same matched atom sets.
TEST(SphereSearch, SameCountsAndSetsInRandomAtomAndBondOrders) {
    std::vector<std::string> texts(std::begin(kSmall), std::end(kSmall));
    const std::vector<std::string> drugs = zbdata::druglike_smiles();
    ASSERT_GT(drugs.size(), 60u);
    texts.insert(texts.end(), drugs.begin(), drugs.begin() + 60);
    const char *queries[] = {"c1ccccc1", "C(=O)O", "CC(C)C", "C1CCCCC1", "CN", "OCC"};
    const SubstructureMatchMode modes[] = {MATCH_ALL, MATCH_DISTINCT_STRUCTURE_ATOMS, MATCH_FIRST,
                                           MATCH_MOLDISTINCT, MATCH_DISTINCT_NONH_STRUCTURE_ATOMS,
                                           MATCH_UNIQUE};
    using Sets = std::set<std::vector<int>>;
    struct Found {
        std::map<const zkit_atom *, int> place;  // atom -> position in the text's order
        Sets sets;
    };
    auto cb = [](void *d, MatchP r, SSMatchCallbackOp op, int index) {
        if (op != SSCALLBACK_REGISTER) return 0;
        auto *f = static_cast<Found *>(d);
        const MatchTab &t = r->matchtab[index];
        std::vector<int> v;
        for (int i = 0; i < t.nap; i++)
            if (t.ap[i]) v.push_back(f->place.at(t.ap[i]));
        std::sort(v.begin(), v.end());
        f->sets.insert(v);
        return 0;
    };
    std::mt19937 rng(79);
    int compared = 0;
    for (const std::string &text : texts) {
        Smiles s(text.c_str(), kNoH);
        ASSERT_NE(s.ens, nullptr) << text;
        Found found;
        int k = 0;
        for (zkit_chemobj *a = s.ens->a.first; a; a = a->next) found.place[reinterpret_cast<zkit_atom *>(a)] = k++;
        for (const char *qs : queries) {
            Smiles q(qs, kNoH);
            std::vector<int> counts;
            std::vector<Sets> sets;
            for (int round = 0; round < 4; round++) {
                if (round > 0) {
                    for (zkit_control *list : {&s.ens->a, &s.ens->b}) {
                        std::vector<zkit_chemobj *> objs;
                        for (zkit_chemobj *o = list->first; o; o = o->next) objs.push_back(o);
                        std::shuffle(objs.begin(), objs.end(), rng);
                        for (zkit_chemobj *o : objs) {
                            ASSERT_EQ(ZBunlinkChemobjFromChemobjList(list, o, 0), o);
                            ASSERT_EQ(ZBappendChemobjList(list, o, 1, nullptr), 1);
                        }
                    }
                }
                for (size_t m = 0; m < std::size(modes); m++) {
                    found.sets.clear();
                    const int n = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0x40, 0, modes[m],
                                            SSOVERLAP_NONE, 100000, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                            nullptr, cb, &found, nullptr, nullptr);
                    if (round == 0) {
                        counts.push_back(n);
                        sets.push_back(found.sets);
                        continue;
                    }
                    EXPECT_EQ(n, counts[m]) << qs << " on " << text << " mode " << modes[m] << " round " << round;
                    if (modes[m] == MATCH_ALL || modes[m] == MATCH_DISTINCT_STRUCTURE_ATOMS) {
                        EXPECT_EQ(found.sets, sets[m]) << qs << " on " << text << " mode " << modes[m];
                    }
                    compared++;
                }
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

// A SMILES text of the same molecule with the atoms in another order, from a
// random ring-free spanning tree walk; here: the SMILES writer is not needed,
// since shuffling the input atoms of a dot-separated atom list keeps bonds.
TEST(SphereSearch, SameResultsInAnyAtomOrder) {
    // The same bond graph written from different start atoms.
    const std::vector<std::vector<const char *>> forms = {
        {"OC(=O)c1ccccc1O", "Oc1ccccc1C(O)=O", "c1ccc(O)c(C(=O)O)c1"},
        {"CC(C)Cc1ccc(cc1)C(C)C(O)=O", "OC(=O)C(C)c1ccc(CC(C)C)cc1"},
    };
    const char *queries[] = {"c1ccccc1", "C(=O)O", "cO", "CC(C)C"};
    const SubstructureMatchMode modes[] = {MATCH_ALL, MATCH_DISTINCT_STRUCTURE_ATOMS,
                                           MATCH_NOCOMMON, MATCH_FIRST};
    for (const auto &group : forms)
        for (const char *qs : queries) {
            Smiles q(qs, kNoH);
            for (const SubstructureMatchMode mode : modes) {
                int count = -2;
                for (const char *form : group) {
                    Smiles s(form, kNoH);
                    const int n = search(s.ens, q.ens, mode).result;
                    if (count == -2) count = n;
                    EXPECT_EQ(n, count) << qs << " on " << form << " mode " << mode;
                }
            }
        }
}

struct Big {
    zkit_ens *ens;
    bool ok = false;
    double seconds = 0;
    int result = 0;
    std::string error;
};

// Decoded on the test's thread; the match alone runs on the small stack.
void *match_on_itself(void *arg) {
    auto *b = static_cast<Big *>(arg);
    struct {
        zkit_ens *ens;
    } s{b->ens};
    const auto t0 = std::chrono::steady_clock::now();
    const Outcome r = search(s.ens, s.ens, MATCH_FIRST, 1);
    b->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    b->result = r.result;
    char buf[256] = "";
    if (ZBgetLastError(1, buf, sizeof buf)) b->error = buf;
    b->ok = r.result == 1 && r.maps.size() == 1 &&
            r.maps[0].size() == static_cast<size_t>(s.ens->a.n);
    return nullptr;
}

void run_small_stack(Big *b) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, match_on_itself, b), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(SphereSearch, LargeStructuresOnASmallStack) {
    // Object indexes are 16-bit: 65,000 atoms is about the largest structure
    // the match record can index; above that the run fails cleanly.
    std::string chain(65000, 'C');
    Smiles cs(chain.c_str(), kNoH);
    ASSERT_EQ(cs.ens->a.n, 65000u);
    Big c{cs.ens, false, 0, 0, {}};
    run_small_stack(&c);
    EXPECT_TRUE(c.ok) << "65000-atom chain: " << c.result << " " << c.error;
    EXPECT_LT(c.seconds, 20.0);
    std::string longer(100000, 'C');
    Smiles ls(longer.c_str(), kNoH);
    Big l{ls.ens, false, 0, 0, {}};
    run_small_stack(&l);
    EXPECT_EQ(l.result, -1);
    // A comb: a 5000-atom backbone with one branch atom on each.
    std::string comb;
    for (int i = 0; i < 5000; i++) comb += "C(O)";
    Smiles ks(comb.c_str(), kNoH);
    ASSERT_EQ(ks.ens->a.n, 10000u);
    Big k{ks.ens, false, 0, 0, {}};
    run_small_stack(&k);
    EXPECT_TRUE(k.ok) << "10000-atom comb: " << k.result << " " << k.error;
}

TEST(SphereSearch, AtomWithTwentyFourNeighbours) {
    std::string smiles = "[Xe]";
    for (int i = 0; i < 23; i++) smiles += "(C)";
    smiles += "N";
    Smiles s(smiles.c_str(), kNoH), q(smiles.c_str(), kNoH);
    ASSERT_EQ(s.ens->a.n, 25u);
    const Outcome r = search(s.ens, q.ens, MATCH_FIRST, 1);
    EXPECT_EQ(r.result, 1);
    // N is unique: the query's N lands on it.
    Smiles qn("[Xe]N", kNoH);
    EXPECT_EQ(search(s.ens, qn.ens).result, 1);
}

// Buckminsterfullerene as SMILES: the truncated icosahedron built from the
// icosahedron (one atom per directed edge), written depth first with ring
// closure numbers.
std::string c60_smiles() {
    const double f = (1 + std::sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> v;
    for (int a : {-1, 1})
        for (int b : {-1, 1}) {
            v.push_back({0, double(a), b * f});
            v.push_back({double(a), b * f, 0});
            v.push_back({a * f, 0, double(b)});
        }
    auto d2 = [&](size_t i, size_t j) {
        double s = 0;
        for (int k = 0; k < 3; k++) s += (v[i][k] - v[j][k]) * (v[i][k] - v[j][k]);
        return s;
    };
    std::map<std::pair<size_t, size_t>, int> id;  // directed edge -> atom
    std::vector<std::vector<size_t>> around(12);
    for (size_t u = 0; u < 12; u++) {
        for (size_t w = 0; w < 12; w++)
            if (w != u && std::fabs(d2(u, w) - 4) < 1e-6) around[u].push_back(w);
        // Cyclic order of the five neighbours in the plane normal to u.
        const auto &n = v[u];
        std::array<double, 3> e1{}, e2{};
        const auto &p = v[around[u][0]];
        double dot = 0, nn = 0;
        for (int k = 0; k < 3; k++) dot += p[k] * n[k], nn += n[k] * n[k];
        for (int k = 0; k < 3; k++) e1[k] = p[k] - dot / nn * n[k];
        e2 = {n[1] * e1[2] - n[2] * e1[1], n[2] * e1[0] - n[0] * e1[2], n[0] * e1[1] - n[1] * e1[0]};
        auto angle = [&](size_t w) {
            double x = 0, y = 0;
            for (int k = 0; k < 3; k++) x += v[w][k] * e1[k], y += v[w][k] * e2[k];
            return std::atan2(y, x);
        };
        std::sort(around[u].begin(), around[u].end(),
                  [&](size_t a, size_t b) { return angle(a) < angle(b); });
        for (size_t w : around[u]) id.emplace(std::make_pair(u, w), static_cast<int>(id.size()));
    }
    std::vector<std::vector<int>> nb(60);
    auto edge = [&](int a, int b) {
        nb[static_cast<size_t>(a)].push_back(b);
        nb[static_cast<size_t>(b)].push_back(a);
    };
    for (size_t u = 0; u < 12; u++)
        for (size_t i = 0; i < 5; i++) {
            const size_t w = around[u][i], w2 = around[u][(i + 1) % 5];
            edge(id[{u, w}], id[{u, w2}]);
            if (u < w) edge(id[{u, w}], id[{w, u}]);
        }
    // Every bond a ring closure; the atoms in order, joined by dots.  A
    // number freed at an atom is reused only from the next atom on.
    std::map<std::pair<int, int>, int> open;
    std::set<int> free;
    for (int k = 10; k < 99; k++) free.insert(k);
    std::string out;
    for (int a = 0; a < 60; a++) {
        out += a ? ".C" : "C";
        std::vector<int> freed;
        for (int b : nb[static_cast<size_t>(a)]) {
            const auto key = std::minmax(a, b);
            auto it = open.find(key);
            if (it != open.end()) {
                out += "%" + std::to_string(it->second);
                freed.push_back(it->second);
                open.erase(it);
            } else {
                const int k = *free.begin();
                free.erase(free.begin());
                open[key] = k;
                out += "%" + std::to_string(k);
            }
        }
        free.insert(freed.begin(), freed.end());
    }
    return out;
}

TEST(SphereSearch, StepLimitStopsPathologicalSearches) {
    // A 30-atom ring of any-atoms and any-bonds.
    std::string ring = "*1";
    for (int i = 0; i < 28; i++) ring += "~*";
    ring += "~*~1";
    Smiles q(ring.c_str(), kNoH | 0x10);
    ASSERT_EQ(q.ens->a.n, 30u);
    const std::string c60 = c60_smiles();
    Smiles fullerene(c60.c_str(), kNoH);
    ASSERT_NE(fullerene.ens, nullptr);
    ASSERT_EQ(fullerene.ens->a.n, 60u);
    ASSERT_EQ(fullerene.ens->b.n, 90u);
    Smiles *s = &fullerene;
    ZBresetError(-1);
    const auto t0 = std::chrono::steady_clock::now();
    const Outcome r = search(s->ens, q.ens, MATCH_ALL, 1 << 30);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    char buf[256];
    const int code = ZBgetLastError(1, buf, sizeof buf);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(code, 503);
    EXPECT_STREQ(buf, "Substructure match step limit 10000000 exceeded");
    EXPECT_LT(sec, 60.0);  // well under a second unloaded; without the limit, hours
    // A small limit stops a search that has many matches; 0 is no limit.
    const long saved = globcontrol.ssmatchsteplimit;
    Smiles benzene("c1ccccc1", kNoH), naph("c1ccc2ccccc2c1", kNoH);
    globcontrol.ssmatchsteplimit = 20;
    ZBresetError(-1);
    EXPECT_EQ(search(naph.ens, benzene.ens).result, -1);
    EXPECT_EQ(ZBgetLastError(1, buf, sizeof buf), 503);
    EXPECT_STREQ(buf, "Substructure match step limit 20 exceeded");
    globcontrol.ssmatchsteplimit = 0;
    EXPECT_EQ(search(naph.ens, benzene.ens).result, 24);
    globcontrol.ssmatchsteplimit = saved;
    EXPECT_EQ(search(naph.ens, benzene.ens).result, 24);
}

TEST(SphereSearch, InterruptStopsTheSearch) {
    Smiles benzene("c1ccccc1", kNoH), naph("c1ccc2ccccc2c1", kNoH);
    globcontrol.interruptflag = 1;
    const int n = search(naph.ens, benzene.ens).result;
    const int ignored = ZBmatchSS(O(naph.ens), O(benzene.ens), nullptr, 0, 0, 0, 0, 0, 0, 0x40,
                                  0x8, MATCH_ALL, SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    globcontrol.interruptflag = 0;
    EXPECT_EQ(n, -1);
    EXPECT_EQ(ignored, 24);
    // Raised during the run, while one level goes through its candidates
    // (a one-atom query on a chain): the next candidate is not tried.
    Smiles carbon("C", kNoH), chain("CCCCCCCCCC", kNoH);
    int checks = 0;
    auto raise = [](void *d, MatchP) {
        ++*static_cast<int *>(d);
        globcontrol.interruptflag = 1;
        return 1;
    };
    const int stopped = ZBmatchSS(O(chain.ens), O(carbon.ens), nullptr, 0, 0, 0, 0, 0, 0, 0x40, 0, MATCH_ALL,
                                  SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr, nullptr, raise, &checks, nullptr,
                                  nullptr, nullptr, nullptr);
    globcontrol.interruptflag = 0;
    EXPECT_EQ(stopped, -1);
    EXPECT_EQ(checks, 1);
}

TEST(SphereSearch, HugeMaxmatchStoresEveryMatch) {
    Smiles benzene("c1ccccc1", kNoH), naph("c1ccc2ccccc2c1", kNoH);
    EXPECT_EQ(search(naph.ens, benzene.ens, MATCH_ALL, 2000000000).result, 24);
}

TEST(SphereSearch, ManyMatchesAllStored) {
    // Hexane query on a 40-atom ring: 2 x 40 placements of a six-atom path.
    std::string ring = "C1" + std::string(38, 'C') + "C1";
    Smiles s(ring.c_str(), kNoH), q("CCCCCC", kNoH);
    const Outcome r = search(s.ens, q.ens);
    EXPECT_EQ(r.result, 80);
    EXPECT_EQ(atom_sets(r).size(), 40u);
}

// The tautomer rules of a complete mapping (cmpflags 0x200): the
// unsaturation of the mapped bonds must agree, and a query tautomeric
// hydrogen taking part needs one of the structure's in the same system.
TEST(SphereSearch, TautomerRulesOnCompleteMappings) {
    Smiles enol("C=CO"), keto("CC=O"), ethanol("CCO"), ether("C=COC");
    EXPECT_EQ(search(keto.ens, enol.ens, MATCH_FIRST, 1, 0x208, SSOVERLAP_NONE, 0xc0).result, 1);
    EXPECT_EQ(search(keto.ens, enol.ens, MATCH_FIRST, 1, 0x8, SSOVERLAP_NONE, 0xc0).result, 0);
    EXPECT_EQ(search(ethanol.ens, enol.ens, MATCH_FIRST, 1, 0x208, SSOVERLAP_NONE, 0xc0).result, 0);
    EXPECT_EQ(search(ether.ens, enol.ens, MATCH_FIRST, 1, 0x208, SSOVERLAP_NONE, 0xc0).result, 1);
    EXPECT_EQ(search(ether.ens, enol.ens, MATCH_FIRST, 1, 0x208, SSOVERLAP_NONE, 0).result, 0);
    EXPECT_EQ(search(enol.ens, enol.ens, MATCH_FIRST, 1, 0x208, SSOVERLAP_NONE, 0).result, 1);
    // Aromatic bonds keep no unsaturation of their own: benzene lies on
    // either ring of naphthalene whatever the Kekule form.
    Smiles benzene("c1ccccc1"), naph("c1ccc2ccccc2c1");
    EXPECT_EQ(search(naph.ens, benzene.ens, MATCH_DISTINCT_STRUCTURE_ATOMS, 100, 0x208,
                     SSOVERLAP_NONE, 0xc0).result,
              2);
}

// The count check before the search (query atoms by element and aromatic
// ring count against the structure's) never hides a match: over the
// drug-like set, single-fragment queries count the same without overlap
// (where the check runs) as with overlap allowed (where it does not), and
// the check does turn structures away.
TEST(SphereSearch, CountCheckHidesNoMatch) {
    const struct Row {
        const char *query;
        uint64_t cmpflags;
    } rows[] = {
        {"c1ccccc1", 0x8},      {"c1ccc2ccccc2c1", 0x8}, {"c1ccncc1", 0x8}, {"Clc1ccccc1", 0x8},
        {"c1ccc2ccccc2c1", 0},  {"C(=O)N", 0x8},         {"C1CCCCC1", 0},   {"CCCCCCCCCC", 0},
        {"OCCOCCO", 0x8},       {"c1ccc(cc1)-c1ccccc1", 0x8 | 0x400},      {"FC(F)(F)c", 0x8},
    };
    std::vector<std::unique_ptr<Smiles>> set;
    for (const std::string &t : zbdata::druglike_smiles()) {
        set.emplace_back(new Smiles(t.c_str()));
        if (!set.back()->ens) set.pop_back();
    }
    ASSERT_GT(set.size(), 100u);
    int turned_away = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.query);
        Smiles q(row.query, kNoH);
        ASSERT_NE(q.ens, nullptr);
        auto count = [&](zkit_ens *s, SSOverlapMode overlap) {
            return ZBmatchSS(O(s), O(q.ens), nullptr, 0, 0, 0, 0, row.cmpflags, 0, 0xc0, 0,
                             MATCH_DISTINCT_STRUCTURE_ATOMS, overlap, 1000, 0, 1, 0.0, 0, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        };
        for (const auto &s : set) {
            int checked = 0;
            const std::string text = traced([&]() { checked = count(s->ens, SSOVERLAP_NONE); });
            ASSERT_EQ(checked, count(s->ens, SSOVERLAP_ANY));
            turned_away += text.find("too few structure atoms") != std::string::npos;
        }
    }
    EXPECT_GT(turned_away, 100);
}

}  // namespace
