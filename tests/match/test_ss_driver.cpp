// The match record and driver: the one-off match, prepared records run with
// reset, the exclusion slots, the init's refusals and the hash shortcut.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zb_faultrun.h"
#include "zb_heapuse.h"
#include "zb_propslots.h"
#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;

int match(zkit_ens *s, zkit_ens *q, uint64_t cmpflags = 0, unsigned long exclflags = 0,
          SubstructureMatchMode mode = MATCH_ALL, int maxmatch = 1000,
          sscheckcallbackfunc_t check = nullptr, unsigned long hitflags = 0) {
    return ZBmatchSS(O(s), O(q), nullptr, 0, 0, 0, 0, cmpflags, hitflags, exclflags, 0, mode,
                     SSOVERLAP_NONE, maxmatch, 0, 0, 0.0, 0, nullptr, nullptr, check, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
}

int last_error() { return zbtest_last_error(); }

std::vector<std::string> druglike() {
    std::vector<std::string> v;
    std::ifstream in(ZB_SOURCE_DIR "/tests/data/druglike.smi");
    std::string line;
    while (std::getline(in, line)) {
        const size_t sp = line.find_first_of(" \t");
        if (!line.empty()) v.push_back(line.substr(0, sp));
    }
    return v;
}

TEST(MatchDriver, NullQueryZeroMaxmatchAndEmptyStructures) {
    Smiles q("CC", kNoH), s("CCO");
    // A NULL query answers without looking at the structure.
    EXPECT_EQ(ZBmatchSS(nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, MATCH_ALL,
                        SSOVERLAP_NONE, 1, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(ZBmatchSS(nullptr, nullptr, nullptr, 0, 0, 0, 0, 0x800000000ull, 0, 0, 0,
                        MATCH_ALL, SSOVERLAP_NONE, 1, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(match(s.ens, q.ens, 0, 0, MATCH_ALL, 0), 0);
    EXPECT_EQ(ZBmatchSS(nullptr, O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0, 0, MATCH_ALL,
                        SSOVERLAP_NONE, 1, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr),
              -1);
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    EXPECT_EQ(match(empty, q.ens), 0);
    // A query without atoms matches always, or never with 0x800000000, and
    // the check callback has the last word.
    EXPECT_EQ(match(s.ens, empty), 1);
    EXPECT_EQ(match(s.ens, empty, 0x800000000ull), 0);
    EXPECT_EQ(match(s.ens, empty, 0, 0, MATCH_ALL, 1000, [](void *, MatchP) { return 0; }), 0);
    ZBdestroyEns(empty, nullptr);
    // Structure atoms all excluded: none countable.
    const int bit = ZBreserveBitSlot(&s.ens->a, "");
    EXPECT_EQ(ZBmatchSS(O(s.ens), O(q.ens), nullptr, 1ul << bit, 0, 0, 0, 0, 0, 0, 0, MATCH_ALL,
                        SSOVERLAP_NONE, 10, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr),
              0);
    ZBreleaseBitSlot(&s.ens->a, bit);
}

// Both sides are numbered by position in their lists: a side of more than
// 65,535 atoms or bonds cannot be, and the match fails (-1) at once.
TEST(MatchDriver, SidesOfMoreThan65535AtomsOrBondsFail) {
    auto ring = [](size_t atoms) { return "C1" + std::string(atoms - 2, 'C') + "C1"; };
    auto chain = [](size_t atoms) { return std::string(atoms, 'C'); };
    // (two triangles joined by a chain: one bond more than atoms)
    auto dumbbell = [](size_t atoms) { return "C1CC1" + std::string(atoms - 6, 'C') + "C1CC1"; };
    const struct {
        std::string structure, query;
        int result;
    } cases[] = {
        {ring(65535), "C", 1},       {ring(65536), "C", -1},       {chain(65535), "CC", 1},
        {chain(65536), "CC", -1},    {dumbbell(65534), "C", 1},    {dumbbell(65535), "C", -1},
        {"C", ring(65535), 0},       {"C", ring(65536), -1},       {"C", chain(65536), -1},
        {"C", dumbbell(65534), 0},   {"C", dumbbell(65535), -1},
    };
    for (const auto &c : cases) {
        Smiles s(c.structure.c_str(), kNoH), q(c.query.c_str(), kNoH);
        ASSERT_NE(s.ens, nullptr);
        ASSERT_NE(q.ens, nullptr);
        ZBresetError(-1);
        EXPECT_EQ(match(s.ens, q.ens, 0, 0, MATCH_FIRST, 1), c.result)
            << "atoms " << s.ens->a.n << "/" << q.ens->a.n << " bonds " << s.ens->b.n << "/"
            << q.ens->b.n;
        // (a side beyond the index range is refused with an error, as the
        // fragment matcher does)
        if (c.result < 0) {
            EXPECT_EQ(last_error(), 24) << "atoms " << s.ens->a.n << "/" << q.ens->a.n;
        }
    }
}

TEST(MatchDriver, CountsAndModes) {
    Smiles q("CC", kNoH), ethane("CC"), propane("CCC"), water("O");
    EXPECT_EQ(match(ethane.ens, q.ens), 2);  // both directions
    EXPECT_EQ(match(propane.ens, q.ens), 4);
    EXPECT_EQ(match(propane.ens, q.ens, 0, 0, MATCH_FIRST), 1);
    EXPECT_EQ(match(propane.ens, q.ens, 0, 0, MATCH_ALL, 3), 3);
    EXPECT_EQ(match(water.ens, q.ens), 0);
}

struct Collected {
    std::vector<int> indexes;
    std::vector<int> images;  // the image of query atom 0 per match
};

TEST(MatchDriver, MatchCallbackSeesStoredMatches) {
    Smiles q("CO", kNoH), s("OCCO");
    Collected c;
    auto cb = [](void *d, MatchP r, SSMatchCallbackOp op, int index) {
        auto *c = static_cast<Collected *>(d);
        if (op == SSCALLBACK_REGISTER) {
            c->indexes.push_back(index);
            c->images.push_back(r->matchtab[index].ap[0] ? r->matchtab[index].ap[0]->idx : -1);
        }
        return 0;
    };
    const int n = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0, 0, MATCH_ALL,
                            SSOVERLAP_NONE, 10, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                            cb, &c, nullptr, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(c.indexes, (std::vector<int>{0, 1}));
    ASSERT_EQ(c.images.size(), 2u);
    EXPECT_NE(c.images[0], c.images[1]);
}

TEST(MatchDriver, HitMarkingHighlightsMatchedAtoms) {
    Smiles q("CO", kNoH), s("CCO", kNoH);
    EXPECT_EQ(match(s.ens, q.ens, 0, 0, MATCH_FIRST, 1, nullptr, 0x40 | 0x10), 1);
    auto values = [&](int code, zkit_control *list) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        std::vector<uint64_t> v;
        if (!ZBneedValid(ZBPROP(code), reinterpret_cast<zkit_majorobj *>(s.ens), nullptr, &pac) ||
            pac.slot < 0)
            return v;
        for (zkit_chemobj *o = list->first; o; o = o->next) v.push_back(o->pval[pac.slot].u);
        return v;
    };
    const std::vector<uint64_t> flags = values(34, &s.ens->a);
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[0] & 0x800000, 0u);
    EXPECT_NE(flags[1] & 0x800000, 0u);
    EXPECT_NE(flags[2] & 0x800000, 0u);
    const std::vector<uint64_t> bflags = values(59, &s.ens->b);
    ASSERT_EQ(bflags.size(), 2u);
    EXPECT_EQ(bflags[0] & 0x2000000, 0u);
    EXPECT_NE(bflags[1] & 0x2000000, 0u);
    // "circled" (0x1000) only on a matched atom that no matched bond
    // touches: the oxygen of an oxygen query, none of C-O.
    for (const uint64_t f : flags) EXPECT_EQ(f & 0x1000, 0u);
    Smiles o("O", kNoH);
    EXPECT_EQ(match(s.ens, o.ens, 0, 0, MATCH_FIRST, 1, nullptr, 0x10), 1);
    const std::vector<uint64_t> lone = values(34, &s.ens->a);
    ASSERT_EQ(lone.size(), 3u);
    EXPECT_EQ(lone[0] & 0x1000, 0u);
    EXPECT_EQ(lone[1] & 0x1000, 0u);
    EXPECT_NE(lone[2] & 0x1000, 0u);
}

TEST(MatchDriver, PreparedRecordWithResetEqualsOneOffMatches) {
    const std::vector<std::string> texts = druglike();
    ASSERT_GT(texts.size(), 100u);
    for (const char *query : {"c1ccccc1", "C(=O)O", "CCN", "C=O"}) {
        Smiles q(query, kNoH);
        ssmatch record;
        ASSERT_NE(ZBinitSSMatchInfo(&record, O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, MATCH_ALL,
                                    SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr),
                  nullptr);
        int hits = 0;
        for (const std::string &t : texts) {
            Smiles s(t.c_str());
            if (!s.ens) continue;
            int conformer = 7;
            const int prepared = ZBmatchPreparedSS(O(s.ens), &record, 0, 0, &conformer);
            ZBresetSSMatchInfo(&record);
            EXPECT_EQ(prepared, match(s.ens, q.ens)) << query << " on " << t;
            EXPECT_EQ(conformer, -1);
            hits += prepared > 0;
        }
        EXPECT_GT(hits, 0) << query;
        ZBfreeMatchInfo(&record, 0);
    }
}

TEST(MatchDriver, ThreadsPreparingAndRunningRecordsAgree) {
    const std::vector<std::string> all = druglike();
    const std::vector<std::string> texts(all.begin(), all.begin() + 60);
    auto run = [&texts](std::vector<int> *out) {
        Smiles q("C(=O)N", kNoH);
        MatchP record = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, MATCH_ALL,
                                          SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!record) return;
        for (const std::string &t : texts) {
            Smiles s(t.c_str());
            out->push_back(s.ens ? ZBmatchPreparedSS(O(s.ens), record, 0, 0, nullptr) : -9);
            ZBresetSSMatchInfo(record);
        }
        ZBfreeMatchInfo(record, 1);
    };
    std::vector<int> one;
    run(&one);
    ASSERT_EQ(one.size(), texts.size());
    std::vector<std::vector<int>> results(4);
    std::vector<std::thread> threads;
    for (auto &r : results) threads.emplace_back(run, &r);
    for (auto &t : threads) t.join();
    for (const auto &r : results) EXPECT_EQ(r, one);
}

TEST(MatchDriver, HydrogenSlotsAreReleased) {
    Smiles methanol("CO"), ether("COC"), methane("C"), h("[H]", kNoH);
    const int qfree = free_slots(&methanol.ens->a), sfree = free_slots(&ether.ens->a);
    // The hydroxyl hydrogen has no counterpart in the ether, unless query
    // hydrogens are left out.
    EXPECT_EQ(match(ether.ens, methanol.ens), 0);
    EXPECT_GT(match(ether.ens, methanol.ens, 0, 0x40), 0);
    EXPECT_EQ(free_slots(&methanol.ens->a), qfree);
    EXPECT_EQ(free_slots(&ether.ens->a), sfree);
    // A hydrogen query finds methane's hydrogens, unless structure
    // hydrogens are left out.
    const int mfree = free_slots(&methane.ens->a);
    EXPECT_EQ(match(methane.ens, h.ens), 4);
    EXPECT_EQ(match(methane.ens, h.ens, 0, 0x80), 0);
    EXPECT_EQ(free_slots(&methane.ens->a), mfree);
}

TEST(MatchDriver, FirstAtomRuleIsDroppedForOneAtomQueries) {
    Smiles one("C", kNoH), two("CO", kNoH);
    ssmatch record;
    ASSERT_NE(ZBinitSSMatchInfo(&record, O(one.ens), nullptr, 0, 0, 0x200, 0, 0, 0, MATCH_ALL,
                                SSOVERLAP_NONE, 10, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(record.exclflags & 0x200, 0u);
    ZBfreeSSMatchInfo(&record);
    const int free2 = free_slots(&two.ens->a);
    ASSERT_NE(ZBinitSSMatchInfo(&record, O(two.ens), nullptr, 0, 0, 0x200, 0, 0, 0, MATCH_ALL,
                                SSOVERLAP_NONE, 10, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_NE(record.exclflags & 0x200, 0u);
    EXPECT_EQ(free_slots(&two.ens->a), free2 - 1);
    // The start atom is not the first atom of the list.
    EXPECT_NE(record.ss.firstmatchap, reinterpret_cast<zkit_atom *>(two.ens->a.first));
    ZBfreeSSMatchInfo(&record);
    EXPECT_EQ(free_slots(&two.ens->a), free2);
}

TEST(MatchDriver, InitRefusesQueriesBeyondTheTables) {
    // Stereo groups -32..31 fit the group table.
    for (int group : {31, -32, 32, -33}) {
        Smiles q("CC", kNoH);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_GT(ZBattachProp(ZBPROP("A_STEREO_GROUP"), q.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                               nullptr, &pac),
                  0);
        O(q.ens->a.first)->pval[pac.slot].l = group;
        MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, MATCH_ALL,
                                     SSOVERLAP_NONE, 10, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
        const bool fits = group >= -32 && group <= 31;
        EXPECT_EQ(r != nullptr, fits) << group;
        if (!fits) {
            EXPECT_EQ(last_error(), 150);
        }
        ZBfreeMatchInfo(r, 1);
    }
    // 62 fragments fit the fragment bits, 63 do not.
    for (int n : {62, 63}) {
        std::string text = "C";
        for (int i = 1; i < n; i++) text += ".C";
        Smiles q(text.c_str(), kNoH);
        MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, MATCH_ALL,
                                     SSOVERLAP_NONE, 10, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(r != nullptr, n == 62) << n;
        if (n == 63) {
            EXPECT_EQ(last_error(), 385);
        }
        ZBfreeMatchInfo(r, 1);
    }
}

TEST(MatchDriver, HashShortcutOnlyForPlainAtomsAndBonds) {
    Smiles plain("CCO", kNoH), search("CCO", kNoH), absent("CCO", kNoH), query("CCO", kNoH);
    EXPECT_EQ(ZBcanUseHashForFullStructureMatch(plain.ens, nullptr), 1);
    set_cell(search.ens, kA_TYPE, search.ens->a.first, 2);
    EXPECT_EQ(ZBcanUseHashForFullStructureMatch(search.ens, nullptr), 0);
    set_cell(absent.ens, kB_TYPE, absent.ens->b.first, 0x100);
    EXPECT_EQ(ZBcanUseHashForFullStructureMatch(absent.ens, nullptr), 0);
    set_bits(query.ens, kA_QUERY, query.ens->a.first, "ringcount", 0x2);
    EXPECT_EQ(ZBcanUseHashForFullStructureMatch(query.ens, nullptr), 0);
}

TEST(MatchDriver, ItemAtomCounts) {
    Smiles s("CC.O");  // 6 + 2 + 1 atoms... with hydrogens: ethane 8, water 3
    PropAccess at = s.need(ZBPROP(kA_TYPE));
    const int total = static_cast<int>(s.ens->a.n);
    EXPECT_EQ(ZBitemAtomCount(O(s.ens), nullptr, 0, -1, -1, nullptr, 0, 0, nullptr), total);
    EXPECT_EQ(ZBitemAtomCount(O(s.ens), nullptr, 0, -1, -1, &at, 19, 0, nullptr), total);
    std::vector<zkit_chemobj *> mols = s.mols();
    ASSERT_EQ(mols.size(), 2u);
    const int m0 = ZBitemAtomCount(mols[0], nullptr, 0, -1, -1, nullptr, 0, 0, nullptr);
    const int m1 = ZBitemAtomCount(mols[1], nullptr, 0, -1, -1, &at, 19, 0, nullptr);
    EXPECT_EQ(m0 + m1, total);
    EXPECT_TRUE((m0 == 8 && m1 == 3) || (m0 == 3 && m1 == 8)) << m0 << " " << m1;
    zkit_atom *first = nullptr;
    EXPECT_EQ(ZBitemAtomCount(O(s.ens->a.first), nullptr, 0, -1, -1, &at, 19, 0, &first), 1);
    EXPECT_EQ(ZBitemAtomCount(O(s.ens->b.first), nullptr, 0, -1, -1, &at, 19, 0, &first), 2);
    EXPECT_EQ(first, s.ens->b.first ? reinterpret_cast<zkit_bond *>(s.ens->b.first)->atoms[0]
                                    : nullptr);
    // An excluded atom is not counted.
    const int bit = ZBreserveBitSlot(&s.ens->a, nullptr);
    s.ens->a.first->bits |= 1u << bit;
    EXPECT_EQ(ZBitemAtomCount(O(s.ens), nullptr, 0, -1, -1, &at, 19, 1ul << bit, nullptr),
              total - 1);
    s.ens->a.first->bits &= ~(1u << bit);
    ZBreleaseBitSlot(&s.ens->a, bit);
    // A ring: its atom members.
    Smiles ring("C1CCCCC1", kNoH);
    ASSERT_NE(ring.need(ZBPROP(169)).slot, -1);
    ASSERT_NE(ring.ens->r.first, nullptr);
    EXPECT_EQ(ZBitemAtomCount(ring.ens->r.first, nullptr, 0, -1, -1, &at, 0xffff, 0, nullptr), 6);
    // A class without atoms.
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(ZBitemAtomCount(O(rx), nullptr, 0, -1, -1, &at, 19, 0, nullptr), -1);
    ZBdestroyReaction(rx, nullptr);
}

}  // namespace

// A prepared query in tautomer mode run over a series of structures, as a
// scan runs it, on ensembles and on their compact records: every structure
// gets the answer of a one-off match, also after the first.
TEST(MatchDriver, PreparedTautomerQueryAnswersEveryStructureAsAOneOffMatch) {
    Smiles q("C=CO");
    const char *structures[] = {"C=CO", "C=COC", "CC=O", "C=CO", "C=COC", "CCO", "OC=CCC=O"};
    constexpr uint64_t kTauto = 0x8 | 0x200;
    for (int onrecord = 0; onrecord < 2; onrecord++) {
        ssmatch record;
        ASSERT_NE(ZBinitSSMatchInfo(&record, O(q.ens), nullptr, kTauto, 0, 0, 0, 0, 0, MATCH_ALL,
                                    SSOVERLAP_NONE, 10, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr),
                  nullptr);
        for (const char *text : structures) {
            Smiles st(text);
            const int once = match(st.ens, q.ens, kTauto);
            ZBresetSSMatchInfo(&record);
            int prepared;
            if (onrecord) {
                size_t n = 0;
                CompactEns *ce = ZBencodeMiniEns(st.ens, 0, nullptr, nullptr, &n);
                ASSERT_NE(ce, nullptr) << text;
                prepared = ZBmatchPreparedSSonMinimol(ce, &record);
                ZBfree(ce);
            } else {
                prepared = ZBmatchPreparedSS(O(st.ens), &record, 0, 0, nullptr);
            }
            EXPECT_EQ(prepared, once) << text << (onrecord ? " (record)" : " (ensemble)");
        }
        ZBfreeSSMatchInfo(&record);
    }
}

namespace {

// A search of a record kept from run to run (as a structure node keeps
// its own) that a caught fault ends from inside (its check callback faults,
// in a guarded computation) leaves its run record behind; the next search
// takes it back: over many such faults the heap grows by far less than
// a run record each.
zkit_ens *fault_structure = nullptr;
MatchP fault_record = nullptr;
int fault_inside(void *, MatchP) {
    raise(SIGSEGV);
    return 1;
}
int search_until_fault(PropAccessP) {
    ZBresetSSMatchInfo(fault_record);
    ZBmatchPreparedSS(O(fault_structure), fault_record, 0, 0, nullptr);
    return 1;
}

// 0 when every fault was caught and the heap held still meanwhile.
// Runs once() 20 times, then 400 more, and tells whether every run caught
// its fault and what the heap grew by over the 400 ("faults caught 1" when
// all did, for the death tests' match).
template <class Once>
long faults_caught_and_growth(Once once, bool *ok) {
    *ok = true;
    for (int i = 0; i < 20; i++) *ok = once() && *ok;
    const size_t before = heap_in_use();
    for (int i = 0; i < 400; i++) *ok = once() && *ok;
    return static_cast<long>(heap_in_use()) - static_cast<long>(before);
}

// Tells whether every fault was caught and what the heap grew by; 0 when
// all were and it grew by far less than a record a fault.
int growth_told(bool ok, long grown) {
    std::fprintf(stderr, "faults caught %d, heap grown %ld\n", ok ? 1 : 0, grown);
    std::fflush(stderr);
    return ok && grown < 400 * 320 ? 0 : 1;
}

// A kept record of every match of query (at most most of them), whose
// check callback is check.
MatchP kept_record(zkit_ens *query, sscheckcallbackfunc_t check, AnchorTable *anchors = nullptr,
                   unsigned long exclflags = 0, int most = 10) {
    return ZBinitSSMatchInfo(nullptr, O(query), anchors, 0, 0, exclflags, 0, 0, 0, MATCH_ALL,
                             SSOVERLAP_NONE, most, 0, 0, 0.0, 0, nullptr, nullptr, check, nullptr,
                             nullptr, nullptr, nullptr);
}

int faults_in_searches() {
    Smiles st("CCCCCCO", kNoH), q("CO", kNoH), host("C", kNoH);
    fault_structure = st.ens;
    fault_record = kept_record(q.ens, fault_inside);
    if (!fault_record) return 2;
    guarded_computation("E_TESTSSFAULT", search_until_fault);
    auto once = [&] {
        const bool failed = fails_afresh(host.ens, "E_TESTSSFAULT");
        // (what the record's run had on its structure side is the record's,
        // given back here as its owner would)
        ZBfreeSTMatchInfo(fault_record);
        ZBfree(fault_record->ss.toexpand);
        fault_record->ss.toexpand = nullptr;
        return failed;
    };
    bool ok = false;
    const long grown = faults_caught_and_growth(once, &ok);
    // (a run record with its buffers is near 900 bytes here; what else a
    // caught fault leaves, the error records, is a tenth of that)
    return growth_told(ok, grown);
}

TEST(MatchDriver, SearchesLeftByAFaultLeaveNoRunRecordBehind) {
    if (!fault_tests_run()) GTEST_SKIP() << "the sanitizers keep their own heap and signal handling";
    EXPECT_EXIT(_exit(faults_in_searches()), ::testing::ExitedWithCode(0), "faults caught 1");
}

// Searches of a kept record that a caught fault ends, left without any
// clean-up by the record's owner between them: on the structure itself
// and, taking turns with those, on its compact record (whose runs lend the
// record their frame's arrays). A later search gives back what an earlier
// one left of the record's own and leaves the lent arrays alone.
const CompactEns *left_compact = nullptr;
int left_turn = 0;
int search_either_until_fault(PropAccessP) {
    ZBresetSSMatchInfo(fault_record);
    if (left_compact && left_turn++ % 2) ZBmatchPreparedSSonMinimol(left_compact, fault_record);
    else ZBmatchPreparedSS(O(fault_structure), fault_record, 0, 0, nullptr);
    return 1;
}

int faults_left_to_the_next_search(bool compact) {
    Smiles st("CCCCCCO", kNoH), q("CO", kNoH), host("C", kNoH);
    fault_structure = st.ens;
    size_t size = 0;
    CompactEns *ce = compact ? ZBencodeMiniEns(st.ens, 0, nullptr, nullptr, &size) : nullptr;
    if (compact && !ce) return 2;
    left_compact = ce;
    fault_record = kept_record(q.ens, fault_inside);
    if (!fault_record) return 2;
    guarded_computation("E_TESTSSLEFT", search_either_until_fault);
    auto once = [&] { return fails_afresh(host.ens, "E_TESTSSLEFT"); };
    bool ok = false;
    const long grown = faults_caught_and_growth(once, &ok);
    ZBfreeMatchInfo(fault_record, 1);
    ZBfree(ce);
    return growth_told(ok, grown);
}

TEST(MatchDriver, ArraysASearchLeftAreGivenBackByTheNextOne) {
    if (!fault_tests_run()) GTEST_SKIP() << "the sanitizers keep their own heap and signal handling";
    for (bool compact : {false, true})
        EXPECT_EXIT(_exit(faults_left_to_the_next_search(compact)), ::testing::ExitedWithCode(0),
                    "faults caught 1")
            << (compact ? "with compact-record searches" : "structure searches");
}

// What a search lends for its run and a caught fault ends it with: the
// kept record's own anchor table, which a compact-record run swaps for one
// of its frame's naming the record's atoms, and the hydrogen slot of the
// structure's atoms, which the ordinary search reserves when hydrogens are
// left out.  The fault gives them back: the record names the caller's table
// again and answers with it, and the structure has no slot more reserved.
bool fault_now = true;
int fault_when_asked(void *, MatchP) {
    if (fault_now) raise(SIGSEGV);
    return 1;
}
int search_compact_until_fault(PropAccessP) {
    ZBresetSSMatchInfo(fault_record);
    ZBmatchPreparedSSonMinimol(left_compact, fault_record);
    return 1;
}

int anchors_after_faults() {
    Smiles st("OCCCCCO", kNoH), q("CO", kNoH), host("C", kNoH);
    size_t size = 0;
    CompactEns *ce = ZBencodeMiniEns(st.ens, 0, nullptr, nullptr, &size);
    if (!ce) return 2;
    left_compact = ce;
    // (the query's carbon on the record's first atom, a carbon next to an
    // oxygen: one of the two matches)
    AnchorAtomPair pair{nullptr, q.atom(0), 1, -1};
    AnchorTable table{1, 1, 0, 0, &pair};
    fault_record = kept_record(q.ens, fault_when_asked, &table);
    if (!fault_record) return 2;
    guarded_computation("E_TESTSSANCHORS", search_compact_until_fault);
    bool ok = true;
    fault_now = true;
    for (int i = 0; i < 3; i++) {
        ok = fails_afresh(host.ens, "E_TESTSSANCHORS") && ok;
    }
    const bool same = fault_record->atable == &table;
    fault_now = false;
    ZBresetSSMatchInfo(fault_record);
    const int n = same ? ZBmatchPreparedSSonMinimol(ce, fault_record) : -9;
    ZBfreeMatchInfo(fault_record, 1);
    ZBfree(ce);
    std::fprintf(stderr, "faults caught %d, own table %d, matches %d\n", ok ? 1 : 0, same ? 1 : 0, n);
    std::fflush(stderr);
    return 0;
}

int slots_after_faults() {
    Smiles st("[H]OCCCC", 0), q("CO", kNoH), host("C", kNoH);
    fault_structure = st.ens;
    fault_record = kept_record(q.ens, fault_when_asked, nullptr, 0x80);
    if (!fault_record) return 2;
    guarded_computation("E_TESTSSSLOT", search_until_fault);
    const uint32_t before = st.ens->a.bitsused;
    bool ok = true;
    fault_now = true;
    // (more faults than the atom list has slots)
    for (int i = 0; i < 40; i++) {
        ok = fails_afresh(host.ens, "E_TESTSSSLOT") && ok;
    }
    const uint32_t after = st.ens->a.bitsused;
    ZBfreeMatchInfo(fault_record, 1);
    std::fputs(slots_told(ok, after, before).c_str(), stderr);
    std::fflush(stderr);
    return 0;
}

TEST(MatchDriver, AFaultInACompactRunGivesTheRecordItsAnchorTableBack) {
    if (!fault_tests_run()) GTEST_SKIP() << "the sanitizers keep their own heap and signal handling";
    EXPECT_EXIT(_exit(anchors_after_faults()), ::testing::ExitedWithCode(0),
                "faults caught 1, own table 1, matches 1\n");
}

TEST(MatchDriver, AFaultInASearchGivesTheHydrogenSlotBack) {
    if (!fault_tests_run()) GTEST_SKIP() << "the sanitizers keep their own heap and signal handling";
    Smiles st("[H]OCCCC", 0);
    const std::string want = slots_told(true, st.ens->a.bitsused, st.ens->a.bitsused);
    EXPECT_EXIT(_exit(slots_after_faults()), ::testing::ExitedWithCode(0), want);
}

// A compact-record run started from inside another's check callback (a
// nested run, which lays out a frame of its own) that a caught fault ends:
// the nested run's frame goes with the fault.  Over many faults the heap
// grows by far less than a frame each (near 3 kB here).
MatchP nested_record = nullptr;
int nested_run(void *, MatchP) {
    ZBresetSSMatchInfo(nested_record);
    ZBmatchPreparedSSonMinimol(left_compact, nested_record);
    return 1;
}

int nested_faults() {
    Smiles st("OCCCCCO", kNoH), q("CO", kNoH), host("C", kNoH);
    size_t size = 0;
    CompactEns *ce = ZBencodeMiniEns(st.ens, 0, nullptr, nullptr, &size);
    if (!ce) return 2;
    left_compact = ce;
    fault_record = kept_record(q.ens, nested_run);
    nested_record = kept_record(q.ens, fault_inside);
    if (!fault_record || !nested_record) return 2;
    guarded_computation("E_TESTSSNESTED", search_compact_until_fault);
    auto once = [&] { return fails_afresh(host.ens, "E_TESTSSNESTED"); };
    bool ok = false;
    const long grown = faults_caught_and_growth(once, &ok);
    ZBfreeMatchInfo(nested_record, 1);
    ZBfreeMatchInfo(fault_record, 1);
    ZBfree(ce);
    return growth_told(ok, grown);
}

TEST(MatchDriver, AFaultInANestedCompactRunLeavesNoFrameBehind) {
    if (!fault_tests_run()) GTEST_SKIP() << "the sanitizers keep their own heap and signal handling";
    EXPECT_EXIT(_exit(nested_faults()), ::testing::ExitedWithCode(0), "faults caught 1");
}

// A search of a kept record that a caught fault ends after it stored a
// match (the check callback accepts the first and faults at the second):
// the match table the run made goes with the fault, not with the reset
// the owner makes before the next run (which leaves a table to whoever
// holds it).  Over many faults the heap grows by far less than a table of
// 100 entries each.
int asked = 0;
int fault_at_second(void *, MatchP) {
    if (asked++ % 2) raise(SIGSEGV);
    return 1;
}

int stored_then_faulted(bool compact) {
    Smiles st("OCCCCCO", kNoH), q("CO", kNoH), host("C", kNoH);
    fault_structure = st.ens;
    size_t size = 0;
    CompactEns *ce = ZBencodeMiniEns(st.ens, 0, nullptr, nullptr, &size);
    if (!ce) return 2;
    left_compact = ce;
    fault_record = kept_record(q.ens, fault_at_second, nullptr, 0, 100);
    if (!fault_record) return 2;
    guarded_computation("E_TESTSSSTORED", compact ? search_compact_until_fault : search_until_fault);
    auto once = [&] {
        asked = 0;
        return fails_afresh(host.ens, "E_TESTSSSTORED") && asked == 2;
    };
    bool ok = false;
    const long grown = faults_caught_and_growth(once, &ok);
    ZBfreeMatchInfo(fault_record, 1);
    ZBfree(ce);
    return growth_told(ok, grown);
}

TEST(MatchDriver, AFaultAfterAStoredMatchLeavesNoMatchTableBehind) {
    if (!fault_tests_run()) GTEST_SKIP() << "the sanitizers keep their own heap and signal handling";
    for (bool compact : {false, true})
        EXPECT_EXIT(_exit(stored_then_faulted(compact)), ::testing::ExitedWithCode(0),
                    "faults caught 1")
            << (compact ? "compact-record searches" : "structure searches");
}

}  // namespace
