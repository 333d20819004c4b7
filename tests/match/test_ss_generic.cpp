// Generic group query atoms: the substituent behind the image of a group
// atom is claimed and checked after a complete mapping (chain or ring,
// elements, bond orders, heteroatom, multiple bond, ring atom), the
// hydrogen placement check, claims that live for one mapping only, and a
// very long substituent claimed on a small thread stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;

// Generic type codes.
enum : int {
    kG = 18, kGStar = 20, kAcy = 22, kAch = 23, kAlk = 28, kAel = 30, kAhc = 32, kCyc = 40,
    kCbc = 42, kAry = 44,
};

struct Stored {
    std::vector<long> claimed_heavy;  // structure atom indexes claimed (not images), heavy atoms
    int claimed_h = 0;                // claimed hydrogens
    int claimed_bonds = 0;
};

struct Outcome {
    int result = 0;
    std::vector<Stored> matches;
    int calls = 0;         // check callback calls
    int reject_first = 0;  // the check callback rejects this many calls
};

int element_of(zkit_ens *e, zkit_atom *a) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBneed(ZBPROP(kA_ELEMENT), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, &pac);
    return pac.slot >= 0 ? O(a)->pval[pac.slot].l : -1;
}

int collect(void *d, MatchP r, SSMatchCallbackOp op, int index) {
    auto *run = static_cast<Outcome *>(d);
    if (op != SSCALLBACK_REGISTER) return 0;
    const MatchTab &t = r->matchtab[index];
    Stored s;
    std::set<zkit_atom *> images;
    for (int i = 0; i < t.nap; i++) images.insert(t.ap[i]);
    for (int i = 0; i < t.nhighlightatoms; i++) {
        zkit_atom *a = t.highlightatoms[i].apst;
        if (images.count(a)) continue;
        if (element_of(r->st.cd.ep, a) == 1) s.claimed_h++;
        else s.claimed_heavy.push_back(a->idx);
    }
    for (int i = 0; i < t.nhighlightbonds; i++)
        if (!t.highlightbonds[i].bpss) s.claimed_bonds++;
    std::sort(s.claimed_heavy.begin(), s.claimed_heavy.end());
    run->matches.push_back(s);
    return 0;
}

int check(void *d, MatchP) {
    auto *run = static_cast<Outcome *>(d);
    return run->calls++ < run->reject_first ? 0 : 1;
}

Outcome search(zkit_ens *s, zkit_ens *q, SubstructureMatchMode mode = MATCH_ALL, int reject_first = 0,
               uint64_t cmpflags = 0) {
    Outcome run;
    run.reject_first = reject_first;
    run.result = ZBmatchSS(O(s), O(q), nullptr, 0, 0, 0, 0, cmpflags, 0, 0x40, 0, mode, SSOVERLAP_NONE,
                           100000, 0, 0, 0.0, 0, nullptr, nullptr, check, &run, collect, &run,
                           nullptr, nullptr);
    return run;
}

TEST(GenericGroups, SubstituentCharacter) {
    struct Row {
        const char *query;  // the atom at position `atom` becomes the group
        int atom, type;
        const char *structure;
        int count;
        std::vector<long> heavy;  // claimed heavy atoms of the first match
        int hydrogens;            // claimed hydrogens of the first match, -1 unchecked
    } rows[] = {
        // propyl: the other two carbons and every hydrogen of the group
        {"OC", 1, kAlk, "OCCC", 1, {2, 3}, 7},
        {"OC", 1, kAlk, "OCC=C", 0, {}, -1},  // the double bond is outside mask 2
        {"OC", 1, kAel, "OCC=C", 1, {2, 3}, 5},
        {"OC", 1, kAel, "OCCC", 0, {}, -1},  // no multiple bond
        {"OC", 1, kAry, "Oc1ccccc1", 1, {2, 3, 4, 5, 6}, 5},
        {"OC", 1, kCbc, "OC1CCCCC1", 1, {2, 3, 4, 5, 6}, 11},
        {"OC", 1, kAry, "OC1CCCCC1", 0, {}, -1},  // not aromatic
        {"OC", 1, kAcy, "OCC1CC1", 0, {}, -1},    // runs into a ring
        {"OC", 1, kAcy, "OCCC", 1, {2, 3}, 7},
        {"OC", 1, kCyc, "OCC1CC1", 1, {2, 3, 4}, 7},
        {"OC", 1, kCyc, "OCCC", 0, {}, -1},       // no ring atom claimed
        // methoxymethyl: the oxygen counts; ethyl has no heteroatom (on
        // chlorine, which carries no hydrogen the group could take)
        {"ClC", 1, kAhc, "ClCOC", 1, {2, 3}, 5},
        {"ClC", 1, kAhc, "ClCC", 0, {}, -1},
        // a group running into another atom of the match
        {"OC.N", 1, kG, "OCCN", 0, {}, -1},
        {"OC.N", 1, kGStar, "OCCN", 1, {2}, -1},
    };
    for (const Row &row : rows) {
        Smiles q(row.query, kNoH), s(row.structure);
        make_search_atom(q.ens, q.atom(static_cast<size_t>(row.atom)), row.type);
        const Outcome r = search(s.ens, q.ens);
        const std::string what = std::string(row.query) + " type " + std::to_string(row.type) + " on " + row.structure;
        EXPECT_EQ(r.result, row.count) << what;
        ASSERT_EQ(static_cast<int>(r.matches.size()), row.count) << what;
        if (!row.count) continue;
        const Stored &m = r.matches[0];
        if (row.type == kGStar) {
            // the matched nitrogen is reached and claimed too
            EXPECT_EQ(m.claimed_heavy.size(), 1u) << what;
        } else {
            EXPECT_EQ(m.claimed_heavy, row.heavy) << what;
        }
        if (row.hydrogens >= 0) {
            EXPECT_EQ(m.claimed_h, row.hydrogens) << what;
            EXPECT_EQ(m.claimed_bonds, static_cast<int>(row.heavy.size()) + row.hydrogens) << what;
        }
    }
}

TEST(GenericGroups, HydrogenPlacementCheck) {
    // "ach" admits hydrogens: on ethane it may land on the other carbon or
    // on a hydrogen; the hydrogen placements are rejected because the
    // carbon carries a free carbon.
    Smiles q("CC", kNoH), s("CC");
    make_search_atom(q.ens, q.atom(1), kAch);
    Outcome r;
    const std::string text = traced([&]() { r = search(s.ens, q.ens); });
    EXPECT_EQ(r.result, 2);
    EXPECT_NE(text.find("Beilstein SS atom"), std::string::npos) << text;
    EXPECT_NE(text.find("could be matched on non-hydrogen unmatched atom"), std::string::npos);
    EXPECT_NE(text.find("match rejected because Beilstein fragment postprocessing failed"),
              std::string::npos);
}

TEST(GenericGroups, ClaimsLiveForOneMappingOnly) {
    // A lone "alk" atom on propane: the first mapping (on the first carbon)
    // is turned down by the check callback after its claims were made; the
    // next one, on the middle carbon, claims both end carbons.
    Smiles q("C", kNoH), s("CCC");
    make_search_atom(q.ens, q.atom(0), kAlk);
    const Outcome r = search(s.ens, q.ens, MATCH_ALL, 1);
    ASSERT_EQ(r.result, 2);
    EXPECT_EQ(r.matches[0].claimed_heavy, (std::vector<long>{0, 2}));
    EXPECT_EQ(r.matches[0].claimed_h, 8);
    EXPECT_EQ(r.matches[1].claimed_heavy, (std::vector<long>{0, 1}));
}

TEST(GenericGroups, HeavyAtomRuleCountsClaims) {
    // Every heavy atom matched or claimed: the group covers the rest.
    Smiles q("OC", kNoH), s("OCCC"), t("OCCC.N");
    make_search_atom(q.ens, q.atom(1), kAlk);
    EXPECT_EQ(search(s.ens, q.ens, MATCH_ALL, 0, 0x100000000000ull).result, 1);
    EXPECT_EQ(search(t.ens, q.ens, MATCH_ALL, 0, 0x100000000000ull).result, 0);
    Smiles plain("OC", kNoH);
    EXPECT_EQ(search(s.ens, plain.ens, MATCH_ALL, 0, 0x100000000000ull).result, 0);
}

TEST(GenericGroups, ExpansionEntryPoint) {
    // The exported expansion on a prepared record: counts and claims.
    Smiles q("OC", kNoH), s("OCC(O)C", kNoH);
    struct Seen {
        int n = -2, het = 0, multi = 0, ring = 0;
        std::vector<zkit_atom *> claims;
    } seen;
    auto cb = [](void *d, MatchP r) {
        auto *x = static_cast<Seen *>(d);
        zkit_ens *st = r->st.cd.ep;
        std::vector<zkit_atom *> ac(st->a.n, nullptr);
        std::vector<unsigned char> bc(st->b.n, 0);
        zkit_atom *qa = reinterpret_cast<zkit_atom *>(r->ss.cd.ep->a.first->next);
        zkit_atom *img = r->ss.amatch[qa->idx].apst;
        x->n = ZBexpandBeilsteinQueryAtoms(r, qa, img, img, ac.data(), bc.data(), 0, 0, &x->het,
                                           &x->multi, &x->ring);
        x->claims = ac;
        return 1;
    };
    ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0x40, 0, MATCH_FIRST, SSOVERLAP_NONE, 1, 0,
              0, 0.0, 0, nullptr, nullptr, cb, &seen, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(seen.n, 3);  // C, O, C behind the attachment carbon
    EXPECT_EQ(seen.het, 1);
    EXPECT_EQ(seen.multi, 0);
    ASSERT_EQ(seen.claims.size(), 5u);
    EXPECT_EQ(seen.claims[0], nullptr);  // matched
    EXPECT_NE(seen.claims[2], nullptr);
    EXPECT_NE(seen.claims[4], nullptr);
    int het = 0, multi = 0, ring = 0;
    EXPECT_EQ(ZBexpandBeilsteinQueryAtoms(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                          &het, &multi, &ring),
              -1);
}

struct Long {
    zkit_ens *s, *q;
    Outcome r;
};

void *long_match(void *arg) {
    auto *l = static_cast<Long *>(arg);
    l->r = search(l->s, l->q, MATCH_FIRST);
    return nullptr;
}

TEST(GenericGroups, LongSubstituentOnASmallStack) {
    // The longest chain the match record indexes (object indexes are 16
    // bits) behind "alk", claimed on a thread with a 256 KiB stack.
    const size_t n = 65000;
    std::string chain = "O" + std::string(n - 1, 'C');
    Smiles s(chain.c_str(), kNoH), q("OC", kNoH);
    ASSERT_EQ(s.ens->a.n, n);
    make_search_atom(q.ens, q.atom(1), kAlk);
    Long l{s.ens, q.ens, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, long_match, &l), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(l.r.result, 1);
    EXPECT_EQ(l.r.matches[0].claimed_heavy.size(), n - 2);
}

}  // namespace
