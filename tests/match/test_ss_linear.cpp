// The chain matcher: path and ring queries walked along the structure,
// other shapes answered by the full matcher.
#include <gtest/gtest.h>

#include <string>

#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;

TEST(LinearMatch, ChainsRingsAndBranches) {
    struct {
        const char *query, *structure;
        uint64_t cmpflags;
        int expected;
    } cases[] = {
        {"CCO", "CCO", 0, 1},        // ethanol
        {"CCO", "CCCO", 0, 1},       // propanol
        {"CCO", "COC", 0, 0},        // dimethyl ether
        {"OCC", "CCO", 0, 1},        // walked from its terminal atom either way
        {"O", "CCO", 0, 1},          // one atom
        {"N", "CCO", 0, 0},
        {"C=CC", "C=CC", 0x8, 1},    // propene
        {"C=CC", "CCC", 0x8, 0},     // propane
        {"C=CC", "CCC", 0, 1},       // orders not compared (the search step compares them)
        {"C1CC1", "CCC", 0, 0},      // the closing bond is compared
        {"C1CC1", "C1CC1", 0, 1},
        {"C1CCCCC1", "C1CCCCC1", 0, 1},
        {"C1CCCCC1", "CCCCCC", 0, 0},
        {"CC(C)C", "CC(C)C", 0, 1},  // branched: the full matcher
        {"CC(C)C", "CCCC", 0, 0},
        {"C.O", "CCO", 0, 1},        // two fragments: the full matcher
        {"C.N", "CCO", 0, 0},
    };
    for (const auto &c : cases) {
        Smiles q(c.query, kNoH), s(c.structure);
        ASSERT_NE(q.ens, nullptr);
        ASSERT_NE(s.ens, nullptr);
        EXPECT_EQ(ZBmatchLinearSS(s.ens, q.ens, c.cmpflags, 0, 0, nullptr), c.expected)
            << c.query << " on " << c.structure;
        // The same answer as the full matcher.
        const int full = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, c.cmpflags, 0, 0, 0,
                                   MATCH_FIRST, SSOVERLAP_NONE, 1, 0, 1, 0.0, 0, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!c.cmpflags && std::string(c.query) != "C=CC") {
            EXPECT_EQ(full > 0 ? 1 : 0, c.expected) << c.query << " on " << c.structure;
        }
    }
}

TEST(LinearMatch, LongQueriesAndEmptyOnes) {
    Smiles longq("CCCCCCCC", kNoH), s("CC", kNoH);
    // A query longer than the structure: nothing is computed.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    const bool before =
        ZBneedValid(ZBPROP(172), reinterpret_cast<zkit_majorobj *>(s.ens), nullptr, &pac) != 0;
    EXPECT_EQ(ZBmatchLinearSS(s.ens, longq.ens, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(ZBneedValid(ZBPROP(172), reinterpret_cast<zkit_majorobj *>(s.ens), nullptr, &pac) != 0,
              before);
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    EXPECT_EQ(ZBmatchLinearSS(s.ens, empty, 0, 0, 0, nullptr), 1);
    ZBdestroyEns(empty, nullptr);
    EXPECT_EQ(ZBmatchLinearSS(nullptr, longq.ens, 0, 0, 0, nullptr), -1);
    // A long chain (beyond the inline chain array) still embeds.
    std::string forty(40, 'C');
    Smiles q40(forty.c_str(), kNoH), s41((forty + "C").c_str());
    EXPECT_EQ(ZBmatchLinearSS(s41.ens, q40.ens, 0, 0, 0, nullptr), 1);
}

TEST(LinearMatch, QueryAtomsOfTheChainUseTheirQueryValues) {
    // C-[!C]: the second atom a list excluding carbon.
    Smiles q("CC", kNoH), ethanol("CCO", kNoH), propane("CCC", kNoH);
    zkit_atom *second = reinterpret_cast<zkit_atom *>(q.ens->a.first->next);
    make_search_atom(q.ens, second, 2);
    set_list(q.ens, second, {-6});
    EXPECT_EQ(ZBmatchLinearSS(ethanol.ens, q.ens, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(ZBmatchLinearSS(propane.ens, q.ens, 0, 0, 0, nullptr), 0);
}

// The walk along every path of a long structure is bounded like the full
// search: past the step limit (error 503) or on an interrupt it fails
// with -1 instead of walking on.
TEST(LinearMatch, StepLimitAndInterruptStopTheWalk) {
    // Twenty carbons and a nitrogen, on a chain of 300 carbons: every start
    // walks twenty steps before the nitrogen fails.
    Smiles q((std::string(20, 'C') + "N").c_str(), kNoH), chain(std::string(300, 'C').c_str(), kNoH);
    ASSERT_NE(q.ens, nullptr);
    ASSERT_NE(chain.ens, nullptr);
    const long saved = globcontrol.ssmatchsteplimit;
    struct {
        long limit;
        int interrupt;
        int expected, error;
    } cases[] = {
        {1000, 0, -1, 503},  // thousands of steps over the call, twenty a start
        {0, 0, 0, 0},        // 0: no limit
        {saved, 0, 0, 0},
        {saved, 1, -1, 0},
    };
    for (const auto &c : cases) {
        globcontrol.ssmatchsteplimit = c.limit;
        globcontrol.interruptflag = c.interrupt;
        ZBresetError(-1);
        const int got = ZBmatchLinearSS(chain.ens, q.ens, 0, 0, 0, nullptr);
        globcontrol.interruptflag = 0;
        char buf[256] = "";
        const int code = ZBgetLastError(1, buf, sizeof buf);
        EXPECT_EQ(got, c.expected) << c.limit << " " << c.interrupt;
        if (c.error) {
            EXPECT_EQ(code, c.error) << c.limit;
            EXPECT_STREQ(buf, "Substructure match step limit 1000 exceeded");
        }
    }
    globcontrol.ssmatchsteplimit = saved;
    // A match that the limit leaves room for still succeeds.
    Smiles ok((std::string(20, 'C') + "N").c_str(), kNoH);
    globcontrol.ssmatchsteplimit = 1000;
    EXPECT_EQ(ZBmatchLinearSS(ok.ens, q.ens, 0, 0, 0, nullptr), 1);
    globcontrol.ssmatchsteplimit = saved;
}

}  // namespace
