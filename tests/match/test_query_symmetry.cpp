// Symmetric queries in a run that keeps one match per structure atom set:
// the search tries one mapping per set of symmetric ones, and must still
// find every set that the mappings of a run keeping all of them give.
#include <gtest/gtest.h>

#include <memory>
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

using AtomSets = std::set<std::vector<long>>;

struct Collect {
    AtomSets sets;
    std::vector<std::vector<long>> pairs;  // query index, structure index per stored match
    static int cb(void *data, MatchP r, SSMatchCallbackOp what, int idx) {
        if (what != SSCALLBACK_REGISTER) return 1;
        const MatchTab &t = r->matchtab[idx];
        std::vector<long> v;
        for (int i = 0; i < t.nhighlightatoms; i++) v.push_back(t.highlightatoms[i].aist);
        std::sort(v.begin(), v.end());
        static_cast<Collect *>(data)->sets.insert(v);
        return 1;
    }
};

// The sets of one run of a query on a structure.
AtomSets run(zkit_ens *query, zkit_ens *structure, SubstructureMatchMode mode, uint64_t cmpflags,
             unsigned long exclflags, int *count) {
    Collect c;
    *count = ZBmatchSS(O(structure), O(query), nullptr, 0, 0, 0, 0, cmpflags, 0, exclflags, 0,
                       mode, SSOVERLAP_NONE, 100000, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                       nullptr, &Collect::cb, &c, nullptr, nullptr);
    return c.sets;
}

TEST(QuerySymmetry, OneMatchPerSetFindsEverySet) {
    struct Row {
        const char *query;
        unsigned flags;
    };
    const Row queries[] = {
        {"c1ccccc1", kNoH},        {"c1ccc2ccccc2c1", kNoH}, {"C1CCCCC1", kNoH},
        {"C1CCCC1", kNoH},         {"CC(C)C", kNoH},         {"CC(C)(C)C", kNoH},
        {"c1ccccc1C", kNoH},       {"O=C(O)C", kNoH},        {"c1ccncc1", kNoH},
        {"C1CC2CCC1C2", kNoH},     {"c1cc2ccc3cccc4ccc(c1)c2c34", kNoH},
        {"FC(F)(F)", kNoH},        {"c1ccccc1", 0},          {"OCCO", kNoH},
    };
    const uint64_t switches[] = {0, 0x8, 0x8 | 0x40 | 0x80, 0x2 | 0x8 | 0x100, 0x8 | 0x400};
    std::vector<std::string> smiles = zbdata::druglike_smiles();
    for (const char *extra : {"c1ccc2cc3ccccc3cc2c1", "C1CC2CC3CC1CC(C2)C3", "C12C3C4C1C5C2C3C45",
                              "c1ccc(-c2ccccc2)cc1", "CC(C)(C)C(C)(C)C"})
        smiles.push_back(extra);
    std::vector<std::unique_ptr<Smiles>> structures;
    for (const std::string &s : smiles) structures.emplace_back(new Smiles(s.c_str()));
    long compared = 0, found = 0;
    for (const Row &row : queries) {
        Smiles q(row.query, row.flags);
        ASSERT_NE(q.ens, nullptr) << row.query;
        for (uint64_t cf : switches)
            for (unsigned long excl : {0ul, 0x40ul | 0x80ul}) {
                int failures = 0;
                for (size_t i = 0; i < structures.size() && failures < 3; i++) {
                    if (!structures[i]->ens) continue;
                    int all = 0, distinct = 0;
                    const AtomSets every =
                        run(q.ens, structures[i]->ens, MATCH_ALL, cf, excl, &all);
                    const AtomSets sets = run(q.ens, structures[i]->ens,
                                              MATCH_DISTINCT_STRUCTURE_ATOMS, cf, excl, &distinct);
                    compared++;
                    found += distinct;
                    EXPECT_EQ(distinct, static_cast<int>(every.size()))
                        << row.query << " switches " << cf << " on " << smiles[i];
                    EXPECT_EQ(sets, every) << row.query << " switches " << cf << " on " << smiles[i];
                    if (sets != every) failures++;
                }
            }
    }
    EXPECT_GT(compared, 10000);
    EXPECT_GT(found, 1000);
}

}  // namespace

namespace {

// What the check callback of a run of a symmetric two-atom query does: it
// moves the start pair to the query's first atom and the higher-numbered
// structure atom and searches again around that pair alone, keeping one
// match per structure atom set.
struct AroundPair {
    zkit_atom *q[2];
    zkit_atom *s[2];
    zkit_bond *qb, *sb;
    int found = -2;
    static int cb(void *data, MatchP r) {
        auto *d = static_cast<AroundPair *>(data);
        if (d->found != -2) return 1;
        zkit_atom *img[2] = {r->ss.amatch[d->q[0]->idx].apst, r->ss.amatch[d->q[1]->idx].apst};
        if (!img[0] || !img[1]) return 1;
        if (d->s[0]->idx > d->s[1]->idx) std::swap(d->s[0], d->s[1]);
        ZBunregisterBondMatch(d->sb, d->qb, r, 1);
        for (int i = 0; i < 2; i++) ZBunregisterAtomMatch(img[i], d->q[i], r, 1);
        ZBregisterAtomMatch(d->s[1], d->q[0], r, 1);
        const auto mode = r->mode;
        const auto check = r->checkcallback;
        const int maxmatch = r->maxmatch, stored = r->matchcnt;
        r->mode = MATCH_DISTINCT_STRUCTURE_ATOMS;
        r->checkcallback = nullptr;
        r->maxmatch = 10;
        d->found = ZBmatchSphere(d->s[1], d->q[0], r, 1, 0, 0, 0, 1);
        for (int i = stored; i < r->matchcnt; i++) ZBfreeMatch(&r->matchtab[i]);
        r->matchcnt = stored;
        r->mode = mode;
        r->checkcallback = check;
        r->maxmatch = maxmatch;
        ZBunregisterAtomMatch(d->s[1], d->q[0], r, 1);
        for (int i = 0; i < 2; i++) ZBregisterAtomMatch(img[i], d->q[i], r, 1);
        ZBregisterBondMatch(d->sb, d->qb, r, 1);
        return 1;
    }
};

}  // namespace

// A search around a given start pair has one candidate for the first query
// atom: the mapping that puts the symmetric atoms in increasing order may
// not start there, so the one that does start there is kept.
TEST(QuerySymmetry, ASearchAroundAStartPairFindsItsSet) {
    Smiles q("CC", kNoH), s("CC", kNoH);
    ASSERT_NE(q.ens, nullptr);
    ASSERT_NE(s.ens, nullptr);
    AroundPair d;
    for (int i = 0; i < 2; i++) {
        d.q[i] = q.atom(i);
        d.s[i] = s.atom(i);
    }
    d.qb = d.q[0]->bonds[0];
    d.sb = d.s[0]->bonds[0];
    const int n = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0, 0, MATCH_FIRST,
                            SSOVERLAP_NONE, 1, 0, 0, 0.0, 0, nullptr, nullptr, &AroundPair::cb, &d,
                            nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d.found, 1);  // the set {0, 1}, reached as 0 -> 1, 1 -> 0
}
