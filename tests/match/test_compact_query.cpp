// Matching with a compact record as the query: agreement with the ensemble
// matcher on the decoded record over the drug-like fixture and a set of
// fragments, the zero-atom rules, the pre-filters, the comparison table,
// the full-match rules, the compressed entry points, atom-order
// independence, refused modes and records, and threads.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zb_druglike.h"
#include "zb_faultrun.h"
#include "zb_propslots.h"
#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;
constexpr unsigned long kSearchExcl = 0x40 | 0x80;

int last_error() { return ZBgetLastError(1, nullptr, 0); }

// A full-layout record of a structure, owned.
struct Record {
    CompactEns *ce = nullptr;
    size_t size = 0;
    explicit Record(zkit_ens *e) {
        if (e) ce = ZBencodeMiniEns(e, 0, nullptr, nullptr, &size);
    }
    ~Record() { ZBfree(ce); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
};

// The structure a record decodes to, owned.
struct Decoded {
    zkit_ens *ens;
    explicit Decoded(const CompactEns *ce) : ens(ZBdecodeCompactEns(nullptr, ce, 0, nullptr)) {}
    ~Decoded() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
};

int mini(zkit_ens *s, const CompactEns *ce, uint64_t cmp = 0x8, unsigned long excl = kSearchExcl,
         SubstructureMatchMode mode = MATCH_FIRST, int maxmatch = 1,
         SSOverlapMode overlap = SSOVERLAP_NONE, unsigned long hit = 0,
         AnchorTable *anchors = nullptr) {
    return ZBmatchMinimolSubstructure(s, ce, anchors, cmp, hit, excl, 0, mode, overlap, maxmatch,
                                      nullptr, nullptr, nullptr);
}

int ens(zkit_ens *s, zkit_ens *q, uint64_t cmp = 0x8, unsigned long excl = kSearchExcl,
        SubstructureMatchMode mode = MATCH_FIRST, int maxmatch = 1,
        SSOverlapMode overlap = SSOVERLAP_NONE) {
    return ZBmatchSS(O(s), O(q), nullptr, 0, 0, 0, 0, cmp, 0, excl, 0, mode, overlap, maxmatch, 0,
                     1, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
}

const char *const kFragments[] = {
    "c1ccccc1", "c1ccncc1", "C(=O)O", "C(=O)N", "Clc1ccccc1", "Fc1ccccc1", "Brc1ccccc1",
    "C[N+](C)(C)C", "[13CH3]O", "C[C@H](N)C(=O)O", "CC", "c1ccc2ccccc2c1", "O=C1CCCN1",
    "C(F)(F)F", "S(=O)(=O)N", "[O-][N+](=O)c1ccccc1", "C=CC=O", "OCCN", "c1ccsc1", "C#N",
};

// The drug-like structures with their hydrogens.
const std::vector<std::unique_ptr<Smiles>> &druglike() {
    static const std::vector<std::unique_ptr<Smiles>> set = [] {
        std::vector<std::unique_ptr<Smiles>> v;
        for (const std::string &s : zbdata::druglike_smiles()) {
            auto m = std::make_unique<Smiles>(s.c_str());
            if (m->ens) v.push_back(std::move(m));
        }
        return v;
    }();
    return set;
}

TEST(CompactQuery, InitFillsTheViewAndTheCells) {
    Smiles m("CC(=O)O", kNoH);
    Record r(m.ens);
    ASSERT_NE(r.ce, nullptr);
    MinimolMatch view;
    void *atoms = nullptr, *bonds = nullptr;
    ASSERT_EQ(ZBinitMinimolMatchInfo(r.ce, &view, &atoms, &bonds), 1);
    const auto *base = reinterpret_cast<const unsigned char *>(r.ce);
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(view.ce_atoms), base + 20);
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(view.ce_bonds), base + 20 + 12 * 4);
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(view.ce_rings), base + 20 + 12 * 4 + 8 * 3);
    EXPECT_EQ(view.ce_reftype, 8);
    auto *a = static_cast<SSAtomMatchData *>(atoms);
    auto *b = static_cast<SSBondMatchData *>(bonds);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(a[i].aused, 1);
        EXPECT_EQ(a[i].aist, -1);
        EXPECT_EQ(a[i].amatched, 0);
    }
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(b[i].bused, 1);
        EXPECT_EQ(b[i].bist, -1);
    }
    ZBfree(atoms);
    ZBfree(bonds);
    // 256 atoms switch the references to two bytes.
    std::string chain(256, 'C');
    Smiles big(chain.c_str(), kNoH);
    Record rb(big.ens);
    ASSERT_NE(rb.ce, nullptr);
    ASSERT_EQ(ZBinitMinimolMatchInfo(rb.ce, &view, &atoms, &bonds), 1);
    EXPECT_EQ(view.ce_reftype, 16);
    ZBfree(atoms);
    ZBfree(bonds);
}

// The pre-match memory of a record atom, set from outside the search: a
// record index beyond the record's atoms sets nothing and answers 0, and
// so does any index without the structure side set up.
TEST(CompactQuery, MemoryBitOfARecordIndex) {
    Smiles q("CO", kNoH), s("OCCO", kNoH);
    Record r(q.ens);
    ASSERT_NE(r.ce, nullptr);
    ssmatch rec;
    ASSERT_NE(ZBinitSSMatchInfo(&rec, nullptr, nullptr, 0x8, 0, 0, 0, 0, 0, MATCH_FIRST,
                                SSOVERLAP_NONE, 1, 0, 1, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
              nullptr);
    ASSERT_EQ(ZBinitSTMatchInfo(&rec, s.ens), 1);
    void *atoms = nullptr, *bonds = nullptr;
    ASSERT_EQ(ZBinitMinimolMatchInfo(r.ce, &rec.ss.mm, &atoms, &bonds), 1);
    rec.ss.amatch = static_cast<SSAtomMatchData *>(atoms);
    rec.ss.bmatch = static_cast<SSBondMatchData *>(bonds);
    zkit_atom *st = s.atom(0);
    EXPECT_EQ(ZBsetSSMinimolMatchMemoryBit(1, st, &rec, 1), 1);
    EXPECT_NE(rec.ss.amatch[1].prematch, nullptr);
    for (int q : {2, -1}) {
        EXPECT_EQ(ZBsetSSMinimolMatchMemoryBit(q, st, &rec, 1), 0) << q;
    }
    // (the cell after the record's atoms stays untouched)
    EXPECT_EQ(rec.ss.amatch[2].prematch, nullptr);
    for (int i = 0; i < 3; i++) {
        ZBfree(rec.ss.amatch[i].prematch);
        rec.ss.amatch[i].prematch = nullptr;
    }
    ZBfreeSTMatchInfo(&rec);
    EXPECT_EQ(ZBsetSSMinimolMatchMemoryBit(1, st, &rec, 1), 0);
    EXPECT_EQ(rec.ss.amatch[1].prematch, nullptr);
    ZBfreeSSMatchInfo(&rec);
}

// Every fragment record on every drug-like structure, and every drug-like
// record on every fragment, against the ensemble matcher with the decoded
// record as the query, under the switches the structure search uses.  The
// tests a record cannot drive (the count sets of a query atom, the
// smallest-ring test of cmpflags bit 52, the ring-bond-count equality of
// bit 46) are not reached by these switches, so every count is equal.
TEST(CompactQuery, AgreesWithTheEnsembleMatcher) {
    const auto &set = druglike();
    ASSERT_GT(set.size(), 100u);
    std::vector<std::unique_ptr<Smiles>> frags;
    for (const char *f : kFragments) frags.push_back(std::make_unique<Smiles>(f));
    const uint64_t flagsets[] = {0x8, 0xc0, 0x8 | 0x200, 0xc0 | 0x200};
    const SubstructureMatchMode modes[] = {MATCH_FIRST, MATCH_DISTINCT_STRUCTURE_ATOMS};
    long pairs = 0, hits = 0;
    auto check = [&](zkit_ens *query, zkit_ens *structure, const char *what) {
        Record rec(query);
        ASSERT_NE(rec.ce, nullptr) << what;
        Decoded back(rec.ce);
        ASSERT_NE(back.ens, nullptr) << what;
        for (const uint64_t cmp : flagsets)
            for (const SubstructureMatchMode mode : modes) {
                const int maxmatch = mode == MATCH_FIRST ? 1 : 1000;
                const int want = ens(structure, back.ens, cmp, kSearchExcl, mode, maxmatch);
                const int got = mini(structure, rec.ce, cmp, kSearchExcl, mode, maxmatch);
                ASSERT_EQ(got, want) << what << " cmpflags " << cmp << " mode " << mode;
                pairs++;
                hits += got > 0;
            }
    };
    for (size_t f = 0; f < frags.size(); f++)
        for (size_t i = 0; i < set.size(); i++) {
            const std::string what = std::string(kFragments[f]) + " on druglike " + std::to_string(i);
            check(frags[f]->ens, set[i]->ens, what.c_str());
        }
    // The other way round: mostly refused by the pre-filters.
    for (size_t i = 0; i < set.size(); i += 7)
        for (size_t f = 0; f < frags.size(); f++) {
            const std::string what = "druglike " + std::to_string(i) + " on " + kFragments[f];
            check(set[i]->ens, frags[f]->ens, what.c_str());
        }
    EXPECT_GT(hits, pairs / 10);
}

TEST(CompactQuery, ZeroAtomRecords) {
    Smiles s("CCO", kNoH);
    Smiles h("[H][H]", 0);
    Record rh(h.ens);
    ASSERT_NE(rh.ce, nullptr);
    EXPECT_EQ(mini(s.ens, rh.ce, 0x8, 0x40), 1);
    EXPECT_EQ(mini(s.ens, rh.ce, 0x8 | 0x800000000ull, 0x40), 0);
    // Without 0x40 the hydrogens take part: compared like any atoms, they
    // find no partner here; a lone hydrogen record finds one in a structure
    // with its hydrogens.
    EXPECT_EQ(mini(s.ens, rh.ce, 0x8, 0), 0);
    Smiles lone("[H]", 0), withh("CCO");
    Record rl(lone.ens);
    ASSERT_NE(rl.ce, nullptr);
    EXPECT_EQ(mini(withh.ens, rl.ce, 0, 0), 1);
    EXPECT_EQ(mini(s.ens, rl.ce, 0, 0), 0);
    Record rc(s.ens);
    EXPECT_EQ(mini(s.ens, rc.ce, 0x8, 0, MATCH_FIRST, 0), 0);  // maxmatch 0
    EXPECT_EQ(mini(s.ens, nullptr), 1);
    EXPECT_EQ(mini(s.ens, nullptr, 0x800000000ull), 0);
    EXPECT_EQ(mini(nullptr, rc.ce), -1);
}

// A record with explicit hydrogens on a structure without them: decided by
// the search under exclflags 0x40 (the hydrogens do not take part).
TEST(CompactQuery, HydrogensLeftOutPassTheFormulaTest) {
    Smiles q("CO");  // CH3OH with its four hydrogens
    Smiles s("CCO", kNoH);
    Record r(q.ens);
    ASSERT_NE(r.ce, nullptr);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, 0x40), 1);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, 0), 0);
}

TEST(CompactQuery, PreFiltersOnlyWithoutOverlap) {
    Smiles q("ClCCCl", kNoH);
    Smiles s("ClCCCCCCCCO", kNoH);
    Record r(q.ens);
    ASSERT_NE(r.ce, nullptr);
    const long limit = globcontrol.ssmatchsteplimit;
    // With a step limit of one any search fails: a 0 is the pre-filter's.
    globcontrol.ssmatchsteplimit = 1;
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, MATCH_FIRST, 1, SSOVERLAP_NONE), 0);
    Smiles small("CC", kNoH);
    EXPECT_EQ(mini(small.ens, r.ce, 0x8, kSearchExcl, MATCH_FIRST, 1, SSOVERLAP_NONE), 0);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, MATCH_FIRST, 1, SSOVERLAP_ANY), -1);
    EXPECT_EQ(last_error(), 503);
    globcontrol.ssmatchsteplimit = limit;
    // With another overlap mode the counts are the ensemble matcher's.
    Decoded back(r.ce);
    for (SSOverlapMode ov : {SSOVERLAP_ANY, SSOVERLAP_NOBONDS, SSOVERLAP_DISTINCTATOMS}) {
        EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, MATCH_ALL, 100, ov),
                  ens(s.ens, back.ens, 0x8, kSearchExcl, MATCH_ALL, 100, ov))
            << ov;
        EXPECT_EQ(mini(small.ens, r.ce, 0x8, kSearchExcl, MATCH_ALL, 100, ov),
                  ens(small.ens, back.ens, 0x8, kSearchExcl, MATCH_ALL, 100, ov))
            << ov;
    }
}

TEST(CompactQuery, ComparisonTable) {
    struct Row {
        const char *record, *structure;
        uint64_t cmpflags;
        int want;
    } rows[] = {
        {"C", "N", 0x8, 0},
        {"C", "C", 0x8, 1},
        {"O", "N", 0x10000000000ull, 1},
        {"O", "C", 0x10000000000ull, 0},
        {"O", "S", 0x10000000000ull, 1},
        {"C", "N", 0x200000000000ull, 1},
        {"O", "[Fe]", 0x200000000000ull, 1},
        {"N", "[NH4+]", 0x2, 1},
        {"[NH4+]", "N", 0x2, 0},
        {"[NH4+]", "[NH4+]", 0x2, 1},
        {"[NH2-]", "[NH4+]", 0x2, 0},
        {"c1ccccc1", "C1=CC=CC=C1", 0x8, 1},  // the structure is perceived aromatic
        {"C1CCCCC1", "c1ccccc1", 0x8, 1},     // single bonds on aromatic ones
        {"C1CCCCC1", "c1ccccc1", 0xc0, 0},    // ... unless aromaticity is asked for
        {"C1CCCCC1", "c1ccccc1", 0x8 | 0x200000000ull, 0},  // aliphatic default
        {"CC", "c1ccccc1", 0x0, 1},
    };
    for (const Row &row : rows) {
        // With their hydrogens (left out of the match), so that aromatic
        // rings are perceived.
        Smiles q(row.record), s(row.structure);
        Record r(q.ens);
        ASSERT_NE(r.ce, nullptr) << row.record;
        EXPECT_EQ(mini(s.ens, r.ce, row.cmpflags, kSearchExcl), row.want)
            << row.record << " on " << row.structure << " cmpflags " << row.cmpflags;
    }
}

// An aromatic record bond on a Kekule single bond: the structure's ring is
// made non-aromatic by its ring counts.
TEST(CompactQuery, AromaticRecordBondOnASingleBond) {
    Smiles q("c1ccccc1");
    Smiles s("C1=CC=CC=C1");
    Record r(q.ens);
    ASSERT_NE(r.ce, nullptr);
    ASSERT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl), 1);
    for (zkit_chemobj *o : s.bonds()) set_cell(s.ens, 177, o, 0);
    for (zkit_chemobj *o : s.atoms()) set_cell(s.ens, 172, o, 0);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl), 0);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8 | 0x400, kSearchExcl), 1);
}

TEST(CompactQuery, TypeRules) {
    Smiles q("CC", kNoH);
    Record r(q.ens);
    ASSERT_NE(r.ce, nullptr);
    // A superatom or an atom of another type in the structure never takes a
    // normal record atom, as with an ensemble query.
    for (int t : {16, 64}) {
        Smiles s("CC", kNoH);
        set_cell(s.ens, kA_TYPE, s.atom(1), t);
        EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl), 0) << t;
        Decoded back(r.ce);
        EXPECT_EQ(ens(s.ens, back.ens), 0) << t;
    }
    // A search atom of the structure without query data takes any.
    {
        Smiles s("CN", kNoH);
        set_cell(s.ens, kA_TYPE, s.atom(1), 2);
        EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl), 1);
        EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl | 0x8), 0);
    }
    // A record search atom never goes on a normal atom.
    {
        Smiles qs("CC", kNoH);
        set_cell(qs.ens, kA_TYPE, qs.atom(1), 2);
        Record rs(qs.ens);
        ASSERT_NE(rs.ce, nullptr);
        Smiles s("CC", kNoH);
        EXPECT_EQ(mini(s.ens, rs.ce, 0x8, kSearchExcl), 0);
    }
}

// A structure atom whose A_QUERY ring-size set holds only six rejects a
// record atom that lies in a five-membered ring only.
TEST(CompactQuery, StructureRingSizeSetOnTheRecord) {
    Smiles five("C1CCCC1", kNoH), six("C1CCCCC1", kNoH);
    Record r5(five.ens), r6(six.ens);
    Smiles s("C1CCCCC1", kNoH);
    ASSERT_TRUE(set_bits(s.ens, kA_QUERY, s.atom(0), "ringsize", 1ull << 6));
    Smiles chain("CC", kNoH);
    Record rc(chain.ens);
    // Ring membership is relaxed so that the ring atoms may pair at all.
    EXPECT_EQ(mini(s.ens, r6.ce, 0, kSearchExcl), 1);
    EXPECT_EQ(mini(s.ens, r5.ce, 0, kSearchExcl, MATCH_FIRST, 1, SSOVERLAP_ANY), 0);
    // A chain atom of the record is in no ring: the set of six keeps it off
    // atom 0, so only the four ring bonds away from it take the record.
    EXPECT_EQ(mini(s.ens, rc.ce, 0, kSearchExcl, MATCH_DISTINCT_STRUCTURE_ATOMS, 100), 4);
    // Chain or six-ring: the chain atom passes.
    ASSERT_TRUE(set_bits(s.ens, kA_QUERY, s.atom(0), "ringsize", (1ull << 6) | 1));
    EXPECT_EQ(mini(s.ens, rc.ce, 0, kSearchExcl, MATCH_DISTINCT_STRUCTURE_ATOMS, 100), 6);
}

// Label stereo (cmpflags 0x4): a centre or a double bond of the record on
// the same configuration matches, on the mirror image or the other isomer
// not; without the switch both match.  Hydrogens left out or taking part.
// An allene centre is compared through the ligands of its chain ends.
TEST(CompactQuery, StereoOfCentresAndDoubleBonds) {
    struct Row {
        const char *record, *same, *other;
    } rows[] = {
        {"C[C@H](N)C(=O)O", "OC(=O)[C@H](C)N", "C[C@@H](N)C(=O)O"},
        {"N[C@](C)(F)Cl", "Cl[C@@](C)(F)N", "N[C@@](C)(F)Cl"},
        {"C/C=C/C", "C\\C=C\\C", "C/C=C\\C"},
        {"F/C=C/Cl", "Cl/C=C/F", "F/C=C\\Cl"},
        {"FC(Cl)=[C@]=C(Br)I", "IC(Br)=[C@]=C(Cl)F", "FC(Cl)=[C@@]=C(Br)I"},  // allene centre
    };
    for (const Row &row : rows)
        for (unsigned long excl : {kSearchExcl, 0ul}) {
            Smiles q(row.record), same(row.same), other(row.other);
            Record r(q.ens);
            ASSERT_NE(r.ce, nullptr) << row.record;
            EXPECT_EQ(mini(same.ens, r.ce, 0x8 | 0x4, excl), 1) << row.record << " on " << row.same;
            EXPECT_EQ(mini(other.ens, r.ce, 0x8 | 0x4, excl), 0) << row.record << " on " << row.other;
            EXPECT_EQ(mini(other.ens, r.ce, 0x8, excl), 1) << row.record << " on " << row.other;
        }
}

TEST(CompactQuery, TautomerMode) {
    // A hydroxy record (enol) on the keto form.
    Smiles q("C=CO");
    Smiles keto("CC=O");
    Record r(q.ens);
    ASSERT_NE(r.ce, nullptr);
    EXPECT_EQ(mini(keto.ens, r.ce, 0x8 | 0x200, kSearchExcl), 1);
    EXPECT_EQ(mini(keto.ens, r.ce, 0x8, kSearchExcl), 0);
    // With the hydrogens taking part, each tautomeric hydrogen of the record
    // takes one of the structure's in the same system.
    Smiles enol("C=CO");
    EXPECT_EQ(mini(enol.ens, r.ce, 0x8 | 0x200, 0), 1);
    // Unsaturation must agree: the enol on the saturated alcohol fails.
    Smiles ethanol("CCO");
    EXPECT_EQ(mini(ethanol.ens, r.ce, 0x8 | 0x200, kSearchExcl), 0);
    // The record's tautomeric hydrogen needs one in the structure: an ether
    // oxygen offers none.
    Smiles ether("C=COC");
    EXPECT_EQ(mini(ether.ens, r.ce, 0x8 | 0x200, kSearchExcl), 1);
    EXPECT_EQ(mini(ether.ens, r.ce, 0x8 | 0x200, 0), 0);
}

TEST(CompactQuery, DistinctAtomSetsCountOnce) {
    Smiles q("CC", kNoH), s("CC", kNoH);
    Record r(q.ens);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, MATCH_ALL, 100), 2);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, MATCH_DISTINCT_STRUCTURE_ATOMS, 100), 1);
    Smiles ring("c1ccccc1", kNoH);
    Record rr(ring.ens);
    EXPECT_EQ(mini(ring.ens, rr.ce, 0x8, kSearchExcl, MATCH_ALL, 100), 12);
    EXPECT_EQ(mini(ring.ens, rr.ce, 0x8, kSearchExcl, MATCH_DISTINCT_STRUCTURE_ATOMS, 100), 1);
}

TEST(CompactQuery, WholeMoleculeRule) {
    Smiles q("CCO", kNoH);
    Record r(q.ens);
    Smiles two("CCO.CCCC", kNoH), part("CCOC", kNoH);
    const uint64_t whole = 0x8 | 0x4000000000000ull;
    EXPECT_EQ(mini(two.ens, r.ce, whole, kSearchExcl), 1);
    EXPECT_EQ(mini(part.ens, r.ce, whole, kSearchExcl), 0);
    EXPECT_EQ(mini(part.ens, r.ce, 0x8, kSearchExcl), 1);
    // Every structure atom (bit 51), and every heavy atom (bit 44).
    EXPECT_EQ(mini(two.ens, r.ce, 0x8 | 0x8000000000000ull, kSearchExcl), 0);
    Smiles same("OCC", kNoH);
    EXPECT_EQ(mini(same.ens, r.ce, 0x8 | 0x8000000000000ull, kSearchExcl), 1);
    Smiles withh("CCO");
    EXPECT_EQ(mini(withh.ens, r.ce, 0x8 | 0x100000000000ull, 0x40), 1);
    EXPECT_EQ(mini(two.ens, r.ce, 0x8 | 0x100000000000ull, kSearchExcl), 0);
}

TEST(CompactQuery, HitsRecordedAsNewInstances) {
    Smiles q("CO", kNoH), s("CCO", kNoH);
    Record r(q.ens);
    ASSERT_NE(r.ce, nullptr);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, MATCH_FIRST, 1, SSOVERLAP_NONE, 0x200 | 0x400), 1);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, MATCH_FIRST, 1, SSOVERLAP_NONE, 0x200), 1);
    auto values = [&](const char *name, zkit_control *list) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        std::string v;
        if (!ZBneedValid(ZBPROP(name), s.major(), nullptr, &pac) || pac.slot < 0) return std::string("none");
        for (zkit_chemobj *o = list->first; o; o = o->next) v += std::to_string(o->pval[pac.slot].l) + ",";
        return v;
    };
    // Record atom 0 is the carbon, 1 the oxygen: on the structure's last two.
    EXPECT_EQ(values("A_SSMATCH", &s.ens->a), "0,1,2,");
    EXPECT_EQ(values("A_SSMATCH/2", &s.ens->a), "0,1,2,");
    EXPECT_EQ(values("A_SSMATCH/3", &s.ens->a), "none");
    EXPECT_EQ(values("B_SSMATCH", &s.ens->b), "0,1,");
    EXPECT_EQ(values("B_SSMATCH/2", &s.ens->b), "none");
}

TEST(CompactQuery, AnchorsPinTheStart) {
    Smiles q("CO", kNoH), s("OCCO", kNoH);
    Record r(q.ens);
    AnchorAtomPair pair{nullptr, nullptr, -1, -1};
    AnchorTable t{1, 1, 0, 0, &pair};
    // Record atom of the oxygen pinned to the structure's last atom.
    int oxygen = -1;
    for (int i = 0; i < 2; i++)
        if ((reinterpret_cast<const unsigned char *>(r.ce)[20 + 12 * i] >> 2) == 8) oxygen = i;
    ASSERT_GE(oxygen, 0);
    pair.ssatom = reinterpret_cast<zkit_atom *>(&pair);  // marks a query anchor
    pair.sslabel = oxygen;
    pair.statom = s.atom(3);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, MATCH_ALL, 10, SSOVERLAP_NONE, 0, &t), 1);
    pair.statom = s.atom(1);
    EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, MATCH_ALL, 10, SSOVERLAP_NONE, 0, &t), 0);
}

TEST(CompactQuery, RefusedModesAndRecords) {
    Smiles q("CC", kNoH), s("CCC", kNoH);
    Record r(q.ens);
    for (SubstructureMatchMode m : {MATCH_BEST_SCORE, MATCH_BEST_SCORES, MATCH_DISTINCT_BEST_SCORES}) {
        EXPECT_EQ(mini(s.ens, r.ce, 0x8, kSearchExcl, m, 10), -1);
        EXPECT_EQ(last_error(), 390);
    }
    // A record whose bond list points past its end.
    std::vector<unsigned char> bad(reinterpret_cast<unsigned char *>(r.ce),
                                   reinterpret_cast<unsigned char *>(r.ce) + r.size);
    bad[20 + 8] = 0xff;
    EXPECT_EQ(mini(s.ens, reinterpret_cast<CompactEns *>(bad.data())), -1);
    EXPECT_EQ(last_error(), 399);
}

// Three structures of which the second gives no match.
TEST(CompactQuery, CompressedEntryPoints) {
    Smiles q("c1ccccc1O");
    size_t n = 0;
    void *packed = ZBencodeCompressedCompactEns(q.ens, 6, nullptr, nullptr, &n);
    ASSERT_NE(packed, nullptr) << last_error();
    Smiles a("Oc1ccccc1C"), b("CCCC"), c("Oc1ccccc1");
    Record full(q.ens);
    for (Smiles *s : {&a, &b, &c})
        EXPECT_EQ(ZBmatchCompressedMinimolSubstructure(s->ens, n, packed, 0x8, 0, kSearchExcl, 0,
                                                       MATCH_FIRST, SSOVERLAP_NONE, 1, nullptr,
                                                       nullptr, nullptr),
                  mini(s->ens, full.ce));
    struct Count {
        int calls = 0;
    } count;
    auto cb = [](void *d, MatchP, SSMatchCallbackOp op, int) {
        if (op == SSCALLBACK_REGISTER) static_cast<Count *>(d)->calls++;
        return 0;
    };
    zkit_ens *three[] = {a.ens, b.ens, c.ens};
    auto multi = [&](int comb, int cnt) {
        count.calls = 0;
        return ZBmultiMatchCompressedMinimolSubstructure(comb, cnt, three, n, packed, 0x8, 0,
                                                         kSearchExcl, 0, MATCH_FIRST,
                                                         SSOVERLAP_NONE, 1, cb, &count, nullptr);
    };
    EXPECT_EQ(multi(STREE_AND, 3), 0);
    EXPECT_EQ(count.calls, 1);  // two matches run, the first found one
    EXPECT_EQ(multi(STREE_OR, 3), 1);
    EXPECT_EQ(count.calls, 1);
    zkit_ens *later[] = {b.ens, b.ens, c.ens};
    three[0] = later[0], three[1] = later[1], three[2] = later[2];
    EXPECT_EQ(multi(STREE_OR, 3), 1);
    EXPECT_EQ(multi(STREE_ORCONT, 3), 1);
    EXPECT_EQ(multi(STREE_NOT, 3), -1);
    EXPECT_EQ(multi(STREE_AND, 0), 0);
    // Data that does not unpack.
    const char junk[] = "not a record";
    EXPECT_EQ(ZBmatchCompressedMinimolSubstructure(a.ens, sizeof junk, junk, 0x8, 0, kSearchExcl,
                                                   0, MATCH_FIRST, SSOVERLAP_NONE, 1, nullptr,
                                                   nullptr, nullptr),
              -1);
    ZBfree(packed);
    // A record whose full layout is larger than 65,536 bytes.
    std::string chain(6000, 'C');
    Smiles big(chain.c_str(), kNoH);
    void *bp = ZBencodeCompressedCompactEns(big.ens, 6, nullptr, nullptr, &n);
    ASSERT_NE(bp, nullptr);
    Record bigfull(big.ens);
    ASSERT_GT(bigfull.size, 65536u);
    EXPECT_EQ(ZBmatchCompressedMinimolSubstructure(big.ens, n, bp, 0x8, 0, kSearchExcl, 0,
                                                   MATCH_FIRST, SSOVERLAP_NONE, 1, nullptr,
                                                   nullptr, nullptr),
              1);
    ZBfree(bp);
}

// Random atom orders of the structure and of the encoded molecule.
void shuffle_atoms(zkit_ens *e, std::mt19937 &rng) {
    std::vector<zkit_chemobj *> atoms;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) atoms.push_back(o);
    std::shuffle(atoms.begin(), atoms.end(), rng);
    for (zkit_chemobj *o : atoms) {
        ASSERT_EQ(ZBunlinkChemobjFromChemobjList(&e->a, o, 0), o);
        ASSERT_EQ(ZBappendChemobjList(&e->a, o, 1, nullptr), 1);
    }
}

TEST(CompactQuery, SameCountsInAnyAtomOrder) {
    std::mt19937 rng(83);
    const char *records[] = {"c1ccccc1", "C(=O)O", "CC(C)C", "c1ccncc1", "C(=O)N"};
    const char *structures[] = {"OC(=O)c1ccccc1O", "CC(C)Cc1ccc(cc1)C(C)C(O)=O",
                                "NC(=O)c1cccnc1"};
    for (const char *rs : records)
        for (const char *ss : structures)
            for (SubstructureMatchMode mode : {MATCH_FIRST, MATCH_DISTINCT_STRUCTURE_ATOMS, MATCH_ALL}) {
                int first = -2;
                for (int round = 0; round < 4; round++) {
                    Smiles q(rs), s(ss);
                    if (round) {
                        shuffle_atoms(q.ens, rng);
                        shuffle_atoms(s.ens, rng);
                    }
                    Record r(q.ens);
                    ASSERT_NE(r.ce, nullptr);
                    const int got = mini(s.ens, r.ce, 0x8, kSearchExcl, mode, 1000);
                    if (first == -2) first = got;
                    EXPECT_EQ(got, first) << rs << " on " << ss << " mode " << mode << " round " << round;
                }
            }
}

TEST(CompactQuery, StereoInAnyAtomOrder) {
    std::mt19937 rng(1083);
    struct Row {
        const char *record, *structure;
        int want;
    } rows[] = {
        {"C[C@H](N)C(=O)O", "OC(=O)[C@H](C)N", 1},
        {"C[C@H](N)C(=O)O", "OC(=O)[C@@H](C)N", 0},
        {"F/C=C/Cl", "Cl/C=C/F", 1},
        {"F/C=C/Cl", "Cl/C=C\\F", 0},
        {"FC(Cl)=[C@]=C(Br)I", "IC(Br)=[C@]=C(Cl)F", 1},
        {"FC(Cl)=[C@]=C(Br)I", "IC(Br)=[C@@]=C(Cl)F", 0},
    };
    for (const Row &row : rows)
        for (int round = 0; round < 6; round++) {
            Smiles q(row.record), s(row.structure);
            shuffle_atoms(q.ens, rng);
            shuffle_atoms(s.ens, rng);
            Record r(q.ens);
            ASSERT_NE(r.ce, nullptr);
            EXPECT_EQ(mini(s.ens, r.ce, 0x8 | 0x4, round % 2 ? 0ul : kSearchExcl), row.want)
                << row.record << " on " << row.structure << " round " << round;
        }
}

// The fragment size of a record atom, read inside a run through the match
// callback (the record is prepared there).
TEST(CompactQuery, FragmentSizeOfARecordAtom) {
    Smiles q("CCO.N", kNoH), s("CCO.N", kNoH);
    Record r(q.ens);
    ASSERT_NE(r.ce, nullptr);
    struct Seen {
        std::vector<int> sizes;
    } seen;
    auto cb = [](void *d, MatchP m, SSMatchCallbackOp op, int) {
        if (op != SSCALLBACK_REGISTER) return 0;
        auto *out = static_cast<Seen *>(d);
        for (int i = 0; i < 4; i++) {
            int th = -1;
            out->sizes.push_back(ZBgetMinimolSubstructureFragmentSize(m, i, 0, &th));
            out->sizes.push_back(th);
        }
        return 0;
    };
    ASSERT_EQ(ZBmatchMinimolSubstructure(s.ens, r.ce, nullptr, 0x8, 0, kSearchExcl, 0, MATCH_FIRST,
                                         SSOVERLAP_NONE, 1, cb, &seen, nullptr),
              1);
    // Three atoms in the first molecule, one in the second; no tautomeric
    // hydrogens.
    int three = 0, one = 0;
    for (size_t i = 0; i < seen.sizes.size(); i += 2) {
        three += seen.sizes[i] == 3;
        one += seen.sizes[i] == 1;
        EXPECT_EQ(seen.sizes[i + 1], 0);
    }
    EXPECT_EQ(three, 3);
    EXPECT_EQ(one, 1);
}

TEST(CompactQuery, ThreadsMatchTheirOwnStructures) {
    Smiles q("c1ccccc1C(=O)O");
    Record r(q.ens);
    ASSERT_NE(r.ce, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            ZBregisterLibraryThread();
            for (int k = 0; k < 20; k++) {
                Smiles s(t % 2 ? "OC(=O)c1ccccc1N" : "CCCC");
                const int want = t % 2 ? 1 : 0;
                if (mini(s.ens, r.ce) != want) wrong++;
            }
            ZBunregisterLibraryThread();
        });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A compact-query search that a caught fault ends (its match callback
// faults, in a guarded computation) gives back the hydrogen slot it
// reserved in the structure's atoms: after more faults than the atom list
// has slots, none is held.
zkit_ens *slot_structure = nullptr;
const CompactEns *slot_query = nullptr;
int fault_on_match(void *, MatchP, SSMatchCallbackOp, int) {
    raise(SIGSEGV);
    return 1;
}
int search_until_fault(PropAccessP) {
    ZBmatchMinimolSubstructure(slot_structure, slot_query, nullptr, 0x8, 0, kSearchExcl, 0,
                               MATCH_ALL, SSOVERLAP_NONE, 10, fault_on_match, nullptr, nullptr);
    return 1;
}

int slots_after_faults() {
    Smiles q("CO", kNoH), s("[H]OCCCC", 0), host("C", kNoH);
    Record r(q.ens);
    if (!r.ce) return 2;
    slot_structure = s.ens;
    slot_query = r.ce;
    guarded_computation("E_TESTCQSLOT", search_until_fault);
    const uint32_t before = s.ens->a.bitsused;
    bool ok = true;
    for (int i = 0; i < 40; i++) {
        ok = fails_afresh(host.ens, "E_TESTCQSLOT") && ok;
    }
    std::fputs(slots_told(ok, s.ens->a.bitsused, before).c_str(), stderr);
    std::fflush(stderr);
    return 0;
}

TEST(CompactQuery, AFaultInASearchGivesTheHydrogenSlotBack) {
    if (!fault_tests_run()) GTEST_SKIP() << "the sanitizers keep their own heap and signal handling";
    Smiles s("[H]OCCCC", 0);
    const std::string want = slots_told(true, s.ens->a.bitsused, s.ens->a.bitsused);
    EXPECT_EXIT(_exit(slots_after_faults()), ::testing::ExitedWithCode(0), want);
}

}  // namespace
