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
