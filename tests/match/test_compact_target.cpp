// Matching query ensembles on compact records as the structure: agreement
// with the ensemble matcher on the decoded record over the drug-like
// fixture and peer SMILES in several modes and switch words, the driver's
// zero and NULL rules, the refusals (-2) and the fallback of the prepared
// compressed entry point, the multi-query combinations, atom-order
// independence and threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zb_druglike.h"
#include "zb_peerdata.h"
#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;
// Both bits go together to the matcher for queries decoded with 0x40. The drug-like test also uses
// the pair as a mask that separates tree rows of kQueries from plain ones.
constexpr uint64_t kTrees = 0x4000000 | 0x8000000;

// A full-layout record of a structure, owned.
struct Record {
    // Stays null when the ensemble is null, for instance after a SMILES that did not decode. The
    // loops over structure sets test it and pass over such a structure instead of failing.
    CompactEns *ce = nullptr;
    // Byte length written by the encoder; DriverRules needs it to copy the record as raw bytes.
    size_t size = 0;
    explicit Record(zkit_ens *e) {
        if (e) ce = ZBencodeMiniEns(e, 0, nullptr, nullptr, &size);
    }
    ~Record() { ZBfree(ce); }
    // The destructor frees ce, so a copy would lead to a second free of the same record.
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
};

// A terse record compressed as the scan files store it, owned.
struct Packed {
    void *data = nullptr;
    size_t size = 0;
    explicit Packed(zkit_ens *e) {
        if (e) data = ZBencodeCompressedCompactEns(e, 6, nullptr, nullptr, &size);
    }
    ~Packed() { ZBfree(data); }
    Packed(const Packed &) = delete;
    Packed &operator=(const Packed &) = delete;
};

// Owns the ensemble read back from a record. The ensemble matcher is run on this one instead of
// the parsed structure, so that both matchers work from what the record kept, and any difference
// lies in the matching and not in the encoding.
struct Decoded {
    zkit_ens *ens;
    explicit Decoded(const CompactEns *ce) : ens(ZBdecodeCompactEns(nullptr, ce, 0, nullptr)) {}
    ~Decoded() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
};

// The match sets a run stores: the sorted structure labels of each stored
// match, withdrawn ones taken out again.
struct Sets {
    // Keyed by the index in the match table, so that a match withdrawn later is erased by the same
    // index under which it was registered.
    std::map<int, std::vector<long>> live;
    // Match callback for ZBinitSSMatchInfo; data must be the Sets object given along with it.
    // Record and ensemble runs both report through here, so their sets can be compared directly as
    // long as both number the structure atoms alike.
    static int cb(void *data, MatchP r, SSMatchCallbackOp what, int idx) {
        auto *s = static_cast<Sets *>(data);
        if (what == SSCALLBACK_REGISTER) {
            const MatchTab &t = r->matchtab[idx];
            std::vector<long> v;
            for (int i = 0; i < t.nhighlightatoms; i++) v.push_back(t.highlightatoms[i].aist + 1);
            // The highlighted atoms arrive in the order the matcher stored them. After sorting, a
            // match reported as atoms 5, 3 and one reported as 3, 5 both give {3, 5}, so only the
            // atoms covered count.
            std::sort(v.begin(), v.end());
            s->live[idx] = v;
        } else if (what == SSCALLBACK_UNREGISTER) {
            s->live.erase(idx);
        }
        return 1;
    }
    // Drops the table indices, which may differ between two runs with the same result. A multiset
    // keeps repeats: two stored matches on atoms {1, 2}, one for each direction of a symmetric
    // query, stay two entries, and losing one of them shows up as a difference.
    std::multiset<std::vector<long>> all() const {
        std::multiset<std::vector<long>> m;
        for (auto &kv : live) m.insert(kv.second);
        return m;
    }
};

struct Query {
    // Borrowed, not copied; the peer pattern test points it into a std::string, which has to
    // outlive the row.
    const char *text;
    unsigned flags;       // SMILES decoder flags (SMARTS modes)
    uint64_t cmpflags;
    SubstructureMatchMode mode;
    SSOverlapMode overlap;
    unsigned long exclflags;
    int maxmatch;
};

// A prepared query with its match-set collector.
struct Prepared {
    Smiles q;
    // Its address is stored in r as callback data, so a Prepared must stay where it was built.
    // That is one reason why copying is deleted.
    Sets sets;
    // Remains null when the query text does not decode. The on_ methods use r without a test, so
    // callers check it first.
    MatchP r = nullptr;
    explicit Prepared(const Query &row) : q(row.text, row.flags) {
        // A query that did not decode has no ensemble to prepare; r stays null as the sign of
        // that.
        if (!q.ens) return;
        r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, row.cmpflags, 0, row.exclflags, 0, 0, 0,
                              row.mode, row.overlap, row.maxmatch, 0, 1, 0.0, 0, nullptr, nullptr,
                              nullptr, nullptr, &Sets::cb, &sets, nullptr);
    }
    // The body runs before the members are destroyed, so r is released while the query ensemble
    // and the collector it was given still exist.
    ~Prepared() {
        if (r) ZBfreeMatchInfo(r, 1);
    }
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;
    // The three on_ methods share one r and one collector. Each clears the collector and resets r
    // before its run, so sets afterwards describes that run alone; a caller that wants to compare
    // two runs must copy the sets in between.
    int on_record(const CompactEns *ce) {
        sets.live.clear();
        ZBresetSSMatchInfo(r);
        return ZBmatchPreparedSSonMinimol(ce, r);
    }
    int on_ens(zkit_ens *e) {
        sets.live.clear();
        ZBresetSSMatchInfo(r);
        return ZBmatchPreparedSS(O(e), r, 0, 0, nullptr);
    }
    // Entry point for the compressed form; it gives a count where on_record may answer -2.
    int on_packed(const Packed &p) {
        sets.live.clear();
        ZBresetSSMatchInfo(r);
        return ZBmatchPreparedSSonCompressedMinimolStructure(p.size, p.data, r);
    }
};

// Two later tests pick rows by position: the atom order test takes 0, 1, 3 and 24 (the cyclohexane
// ring with 0x400000000000), the thread test takes 1. Add new rows at the end, or adapt those
// indices. The drug-like test further relies on the number of kTrees rows, twelve at present.
const Query kQueries[] = {
    {"c1ccccc1", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C(=O)N", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C(=O)[OH]", 0, 0, MATCH_ALL, SSOVERLAP_NONE, 0, 100},
    {"CC", kNoH, 0x8, MATCH_ALL, SSOVERLAP_NONE, 0x40 | 0x80, 1000},
    {"CN", kNoH, 0x8, MATCH_FIRST, SSOVERLAP_NONE, 0x40 | 0x80, 10},
    {"c1ccc2ccccc2c1", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[N+](=O)[O-]", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"Cl", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[13C]", kNoH, 0x108, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C[C@H](N)C(=O)O", kNoH, 0x4 | 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C/C=C/C", kNoH, 0x4 | 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"O=CN", 0, 0x200, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0, 100},
    {"CO.CN", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"CO.CN", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_ANY, 0x40 | 0x80, 100},
    {"CC.CC", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NOBONDS, 0x40 | 0x80, 100},
    {"CC.CC", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_DISTINCTATOMS, 0x40 | 0x80, 100},
    {"C=O", kNoH, 0x8, MATCH_MOLDISTINCT, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C=O", kNoH, 0x8, MATCH_DISTINCT_NONH_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0, 100},
    {"C=O", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_BONDS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C=O", kNoH, 0x8, MATCH_SSDISTINCT, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C=O", kNoH, 0x8, MATCH_DUALDISTINCT, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C=O", kNoH, 0x8, MATCH_NOCOMMON, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[Xe]", kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    // Whole ring systems: every ring touched is matched whole.
    {"c1ccccc1", kNoH, 0x8 | 0x400000000000ull, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C1CCCCC1", kNoH, 0x400000000000ull, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"c1ccc2ccccc2c1", kNoH, 0x8 | 0x400000000000ull, MATCH_ALL, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C~C", 0x10 | kNoH, 0x400000000000ull, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 1000},
    // SMARTS in the fixed query fields.
    {"[#7;R]", 0x10 | kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[C;R0]=O", 0x10 | kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[N;H2]", 0x10 | kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[N+]", 0x10 | kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"a:a", 0x10 | kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 1000},
    {"[r6]", 0x10 | kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"*~*", 0x10 | kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 1000},
    {"[C;D3]", 0x10 | kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"C@C", 0x10 | kNoH, 0x8, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    // Full SMARTS with trees and recursion.
    {"[C;$(C=O)]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[#6;X3]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[CX4;!R]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[N;H1]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[#8;-1]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[C;!a]=O", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[c,n;R]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[#6]-,=[#7,#8]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 1000},
    {"[#6]!@[#7]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 1000},
    {"[$(c1ccccc1);!$(c[OH])]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[N;$(NC=O)]C", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
    {"[v4;#6]", 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
};

// Compares record and decoded-ensemble runs of a query on one structure;
// counts the refusals.  Returns false after a reported disagreement.
bool agree(Prepared &p, zkit_ens *structure, const std::string &what, int *refusals) {
    Record rec(structure);
    // A structure without a record, or whose record does not decode, is passed over: it counts as
    // agreement and no matcher is run.
    if (!rec.ce) return true;
    Decoded d(rec.ce);
    if (!d.ens) return true;
    const int a = p.on_record(rec.ce);
    // Taken before the ensemble run, because on_ens clears the collector.
    const auto asets = p.sets.all();
    const int b = p.on_ens(d.ens);
    const auto bsets = p.sets.all();
    // A refusal is no disagreement; it is counted, and the caller decides how many are acceptable.
    // The match sets are not compared here, as a refused run has none to offer.
    if (a == -2) {
        ++*refusals;
    } else {
        // EXPECT and not ASSERT, as the function returns a value. The plain comparison after the
        // two checks repeats the test so that the caller can count failures.
        EXPECT_EQ(a, b) << what;
        EXPECT_EQ(asets, bsets) << what;
        if (a != b || asets != bsets) return false;
    }
    // Encoded from the structure itself and in the terse layout, so this run also shows that the
    // shorter record is enough for the same count.
    Packed packed(structure);
    if (packed.data) {
        const int c = p.on_packed(packed);
        // Checked after a refusal too: the prepared compressed entry point falls back to the
        // ensemble, so it must give b even where on_record gave -2. Counts are compared here, not
        // match sets.
        EXPECT_EQ(c, b) << what << " (compressed)";
        if (c != b) return false;
    }
    return true;
}

TEST(CompactTarget, AgreesWithTheEnsembleMatcherOnTheDruglikeSet) {
    const std::vector<std::string> smiles = zbdata::druglike_smiles();
    ASSERT_GT(smiles.size(), 100u);
    // Decoding happens once, before the loop over the queries, and the same ensembles serve all
    // rows. The unique_ptr lets the vector grow without copying or moving a Smiles.
    std::vector<std::unique_ptr<Smiles>> structures;
    for (const std::string &s : smiles) structures.emplace_back(new Smiles(s.c_str()));
    int total_refused = 0, hits = 0, trees_run = 0;
    for (const Query &row : kQueries) {
        Prepared p(row);
        ASSERT_NE(p.r, nullptr) << row.text;
        int refusals = 0, failures = 0;
        // A row stops after three disagreeing structures, so that a broken query does not flood
        // the log with the whole fixture.
        for (size_t i = 0; i < structures.size() && failures < 3; i++) {
            if (!structures[i]->ens) continue;
            const std::string what = std::string(row.text) + " mode " + std::to_string(row.mode) +
                                     " overlap " + std::to_string(row.overlap) + " on " + smiles[i];
            if (!agree(p, structures[i]->ens, what, &refusals)) failures++;
            // Judged from the collector as the last run inside agree left it, so this counts
            // structures with stored matches, not the matches themselves.
            hits += !p.sets.live.empty();
        }
        total_refused += refusals;
        // Adds one for a tree row that went through its structures without a single refusal.
        if (row.cmpflags & kTrees) trees_run += refusals == 0;
        // Plain queries run on records; tree queries are refused.
        if (!(row.cmpflags & kTrees)) {
            // A refusal of a plain query would be hidden by the fallback of the compressed form,
            // so it has to be ruled out here by its own check.
            EXPECT_EQ(refusals, 0) << row.text;
        }
    }
    // Guards against an empty success: if neither matcher found anything, all comparisons of zero
    // with zero would hold.
    EXPECT_GT(hits, 500);
    // kQueries holds twelve rows with kTrees, so the limit asks that each of them ran on records
    // without a refusal. When tree rows are added or taken out, this number has to follow.
    EXPECT_GE(trees_run, 12);
    std::printf("refused runs: %d, tree queries run on records: %d\n", total_refused, trees_run);
}

TEST(CompactTarget, AgreesOnPeerSmiles) {
    ZB_PEER_DATA_OR_SKIP(path, "smilesreading/1-benchmarks/chembl.smi.gz");
    // The quotes keep a path with blanks in one piece. head ends the pipe after 300 lines, which
    // bounds the run time, as each structure is matched with every row of kQueries.
    std::string cmd = "zcat '" + path + "' 2>/dev/null | head -n 300";
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> smiles;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        // Keeps the first column: "CCO name" becomes "CCO". Without a separator find_first_of
        // gives npos and substr returns the whole text. Empty results are dropped by the next
        // line.
        s = s.substr(0, s.find_first_of(" \t\r\n"));
        if (!s.empty()) smiles.push_back(s);
    }
    pclose(pipe);
    std::vector<std::unique_ptr<Smiles>> structures;
    for (const std::string &s : smiles) structures.emplace_back(new Smiles(s.c_str()));
    int tested = 0;
    for (const Query &row : kQueries) {
        Prepared p(row);
        ASSERT_NE(p.r, nullptr);
        int refusals = 0, failures = 0;
        for (size_t i = 0; i < structures.size() && failures < 3; i++) {
            if (!structures[i]->ens) continue;
            if (!agree(p, structures[i]->ens, std::string(row.text) + " on " + smiles[i], &refusals))
                failures++;
            tested++;
        }
    }
    // Counts pairs of query and structure. With the 48 rows of kQueries, more than 1000 pairs
    // means some 21 structures per row on average, so an empty or unreadable input cannot pass as
    // agreement.
    EXPECT_GT(tested, 1000);
}

// The SMARTS patterns of a peer toolkit's cross-check on its structures:
// records give the ensemble matcher's answers.
TEST(CompactTarget, AgreesOnPeerSmartsPatterns) {
    ZB_PEER_DATA_OR_SKIP(patterns, "openbabel/smartstest.txt");
    ZB_PEER_DATA_OR_SKIP(molecules, "openbabel/attype.00.smi");
    // Reads the first column of each line and leaves out lines starting with '#'. A file that does
    // not open gives an empty vector, which the size checks below turn into a failure.
    auto lines = [](const std::string &path) {
        std::vector<std::string> v;
        FILE *f = std::fopen(path.c_str(), "r");
        char line[4096];
        while (f && std::fgets(line, sizeof line, f)) {
            std::string t(line);
            t = t.substr(0, t.find_first_of(" \t\r\n"));
            if (!t.empty() && t[0] != '#') v.push_back(t);
        }
        if (f) std::fclose(f);
        return v;
    };
    const std::vector<std::string> smarts = lines(patterns), smiles = lines(molecules);
    ASSERT_GT(smarts.size(), 100u);
    ASSERT_GT(smiles.size(), 200u);
    std::vector<std::unique_ptr<Smiles>> structures;
    for (const std::string &s : smiles) structures.emplace_back(new Smiles(s.c_str()));
    int queries = 0, refused = 0, compared = 0;
    for (const std::string &pattern : smarts) {
        // Each pattern becomes a row like the tree rows of kQueries, but with room for 1000
        // matches, as short patterns can match many atoms. pattern lives until the end of the loop
        // body and so outlasts p, which borrows its text.
        const Query row{pattern.c_str(), 0x40 | kNoH, kTrees, MATCH_DISTINCT_STRUCTURE_ATOMS,
                        SSOVERLAP_NONE, 0x40 | 0x80, 1000};
        Prepared p(row);
        // Patterns for which no match record could be prepared are left out; the check on queries
        // at the end makes sure that more than a hundred remain.
        if (!p.r) continue;
        queries++;
        int failures = 0;
        for (size_t i = 0; i < structures.size() && failures < 3; i++) {
            if (!structures[i]->ens) continue;
            // refused is declared outside the loop and adds up over all patterns, unlike in the
            // tests on kQueries, where it starts at zero for each row.
            if (!agree(p, structures[i]->ens, pattern + " on " + smiles[i], &refused)) failures++;
            compared++;
        }
    }
    std::printf("patterns %d, runs %d, refused %d\n", queries, compared, refused);
    EXPECT_GT(queries, 100);
    // Only a record whose ring counts are left open refuses.
    EXPECT_LT(refused, compared / 100);
}

// ---- the driver ------------------------------------------------------------------

TEST(CompactTarget, DriverRules) {
    // The queries and the glycol are read without hydrogens. The dihydrogen molecule takes the
    // default flags, since its hydrogens are the atoms to be matched.
    Smiles q("CO", kNoH), s("OCCO", kNoH), h("[H][H]");
    Record rec(s.ens), hrec(h.ens);
    ASSERT_NE(rec.ce, nullptr);
    ASSERT_NE(hrec.ce, nullptr);
    // Shortens the one-shot entry point to the arguments that vary. The defaults are no
    // exclusions, no comparison switches and one match per distinct set of structure atoms.
    auto one = [&](const CompactEns *ce, zkit_ens *query, int maxmatch, unsigned long excl = 0,
                   uint64_t cmp = 0, SubstructureMatchMode mode = MATCH_DISTINCT_STRUCTURE_ATOMS) {
        return ZBmatchMinimolStructure(ce, query, nullptr, cmp, 0, excl, 0, mode, SSOVERLAP_NONE,
                                       maxmatch, nullptr, nullptr, nullptr);
    };
    // A null record is an error (-1) only when matches are asked for; with maxmatch 0 the answer
    // is plain zero.
    EXPECT_EQ(one(nullptr, q.ens, 0), 0);
    EXPECT_EQ(one(nullptr, q.ens, 1), -1);
    // OCCO has two C-O bonds on different atoms, hence 2. MATCH_FIRST in the next check stops
    // after one of them.
    EXPECT_EQ(one(rec.ce, q.ens, 10), 2);
    EXPECT_EQ(one(rec.ce, q.ens, 10, 0, 0, MATCH_FIRST), 1);
    Smiles hq("[H]");
    // The same query and record give 0 or 2 depending on the exclusion bit 0x80, which keeps
    // hydrogens out of the match. That is why tests about hydrogens further down leave this bit
    // out.
    EXPECT_EQ(one(hrec.ce, hq.ens, 10, 0x80), 0);
    EXPECT_EQ(one(hrec.ce, hq.ens, 10, 0), 2);
    // Query without atoms, or none at all.
    Smiles empty("");
    // An empty query counts as one match, and a null query is treated the same way. The switch
    // 0x800000000 turns both answers into 0.
    EXPECT_EQ(one(rec.ce, empty.ens, 10), 1);
    EXPECT_EQ(one(rec.ce, empty.ens, 10, 0, 0x800000000ull), 0);
    EXPECT_EQ(one(rec.ce, nullptr, 10), 1);
    EXPECT_EQ(one(rec.ce, nullptr, 10, 0, 0x800000000ull), 0);
    // A damaged record fails.
    std::vector<unsigned char> bad(reinterpret_cast<unsigned char *>(rec.ce),
                                   reinterpret_cast<unsigned char *>(rec.ce) + rec.size);
    // Just the first two bytes change; the rest is the record that matched above. The expected -1
    // is an error and must not be confused with -2, the refusal of a valid record.
    bad[0] = 0xff;
    bad[1] = 0xff;
    EXPECT_EQ(one(reinterpret_cast<CompactEns *>(bad.data()), q.ens, 10), -1);
}

TEST(CompactTarget, CompressedEntryPointsAndCombinations) {
    // On OCCN the first query matches the C-O bond, "Cl" matches nothing, and "CN" matches the C-N
    // bond. The combinations below are built from these one, zero and one results.
    Smiles s("OCCN", kNoH), two("CO", kNoH), none("Cl", kNoH), once("CN", kNoH);
    Packed p(s.ens);
    ASSERT_NE(p.data, nullptr);
    zkit_ens *qs[] = {two.ens, none.ens, once.ens};
    // Runs n queries against the one compressed record with a given combination; matching flags
    // are zero and the mode is MATCH_ALL throughout.
    auto multi = [&](int comb, zkit_ens **v, int n) {
        return ZBmultiMatchCompressedMinimolStructure(p.size, p.data, comb, n, v, 0, 0, 0, 0,
                                                      MATCH_ALL, SSOVERLAP_NONE, 10, nullptr,
                                                      nullptr, nullptr);
    };
    EXPECT_EQ(ZBmatchCompressedMinimolStructure(p.size, p.data, two.ens, 0, 0, 0, 0, MATCH_ALL,
                                                SSOVERLAP_NONE, 10, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(multi(STREE_ORCONT, qs, 3), 1);
    EXPECT_EQ(multi(STREE_OR, qs, 3), 1);
    // The miss comes first here, so OR has to go on to the second query to reach its match. In the
    // list before, the first query already matched.
    zkit_ens *later[] = {none.ens, once.ens};
    EXPECT_EQ(multi(STREE_OR, later, 2), 1);
    // One query without a match, the chlorine, is enough to make AND give 0.
    EXPECT_EQ(multi(STREE_AND, qs, 3), 0);
    zkit_ens *both[] = {two.ens, once.ens};
    EXPECT_EQ(multi(STREE_AND, both, 2), 1);
    // A combination code that the function does not know is an error, not a miss.
    EXPECT_EQ(multi(99, qs, 3), -1);
    // Without queries the answer is 1, and 0 with the switch 0x800000000, the same rule as for an
    // empty query in DriverRules.
    EXPECT_EQ(multi(STREE_AND, qs, 0), 1);
    EXPECT_EQ(ZBmultiMatchCompressedMinimolStructure(p.size, p.data, STREE_AND, 0, qs, 0x800000000ull,
                                                     0, 0, 0, MATCH_ALL, SSOVERLAP_NONE, 10,
                                                     nullptr, nullptr, nullptr),
              0);
    // Bytes that are no packed record fail.
    const char junk[] = "not a record";
    EXPECT_EQ(ZBmatchCompressedMinimolStructure(sizeof junk, junk, two.ens, 0, 0, 0, 0, MATCH_ALL,
                                                SSOVERLAP_NONE, 10, nullptr, nullptr, nullptr),
              -1);
}

// ---- refusals ----------------------------------------------------------------------

TEST(CompactTarget, RefusalsFallBackToTheEnsembleAnswer) {
    Smiles s("CC(=O)NC1CCCCC1", kNoH);
    Record rec(s.ens);
    Packed packed(s.ens);
    ASSERT_NE(rec.ce, nullptr);
    ASSERT_NE(packed.data, nullptr);
    Decoded d(rec.ce);
    // Each row alters one thing in an otherwise ordinary query, so the refusal can be put down to
    // that one thing. Zero in a field means that part is left as read.
    struct Row {
        const char *name;
        const char *query;
        unsigned flags;
        uint64_t cmpflags;
        SubstructureMatchMode mode;
        unsigned long hitflags;
        uint64_t aqflags;   // A_QUERY "flags" on the first atom
        uint64_t bqflags;   // B_QUERY "flags" on the first bond
        int error;          // error raised, 0 none
    } rows[] = {
        {"unique mode", "CC", kNoH, 0, MATCH_UNIQUE, 0, 0, 0, 0},
        {"hit flag 0x10", "CC", kNoH, 0, MATCH_ALL, 0x10, 0, 0, 0},
        {"hit flag 0x1000", "CC", kNoH, 0, MATCH_ALL, 0x1000, 0, 0, 0},
        {"structure atom marks", "CC", kNoH, 0, MATCH_ALL, 0x40, 0, 0, 0},
        {"query atom marks", "CC", kNoH, 0, MATCH_ALL, 0x100000, 0, 0, 0},
        {"A_SSMATCH", "CC", kNoH, 0, MATCH_ALL, 0x200, 0, 0, 0},
        {"inversion", "CC", kNoH, 0, MATCH_ALL, 0, 0x8000000, 0, 0},
        {"retention", "CC", kNoH, 0, MATCH_ALL, 0, 0x10000000, 0, 0},
        {"change of presence", "CC", kNoH, 0, MATCH_ALL, 0, 0x2000000000ull, 0, 0},
        {"symmetric bond", "CC", kNoH, 0, MATCH_ALL, 0, 0, 0x100, 0},
        {"pi-centre measure", "CC", kNoH, 0x80000, MATCH_ALL, 0, 0, 0, 0},
        {"asymmetric bond", "CC", kNoH, 0, MATCH_ALL, 0, 0, 0x200, 0},
        {"recursive overlap", "[C;$(C=O)]", 0x40 | kNoH, kTrees | 0x10000000, MATCH_ALL, 0, 0, 0,
         390},
        {"tree property", "[C;^2]", 0x40 | kNoH, kTrees, MATCH_ALL, 0, 0, 0, 389},
    };
    // A second, unrelated record, to show that the refusal belongs to the prepared query and not
    // to the record it was first run on.
    Smiles follow("C=O", kNoH);
    Record next(follow.ens);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Smiles q(row.query, row.flags);
        ASSERT_NE(q.ens, nullptr);
        // The query marks are written before ZBinitSSMatchInfo is called, so that the match record
        // is prepared from the marked query.
        if (row.aqflags) {
            ASSERT_TRUE(set_bits(q.ens, kA_QUERY, q.atom(0), "flags", row.aqflags));
        }
        if (row.bqflags) {
            ASSERT_TRUE(set_bits(q.ens, kB_QUERY, q.ens->b.first, "flags", row.bqflags));
        }
        MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, row.cmpflags, row.hitflags, 0, 0, 0,
                                     0, row.mode, SSOVERLAP_NONE, 100, 0, 1, 0.0, 0, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        // The result is dropped; the call is there so that the error number read after the run
        // comes from the refusal and not from an earlier step.
        ZBgetLastError(1, nullptr, 0);
        EXPECT_EQ(ZBmatchPreparedSSonMinimol(rec.ce, r), -2);
        if (row.error) {
            EXPECT_EQ(ZBgetLastError(1, nullptr, 0), row.error);
        }
        ZBresetSSMatchInfo(r);
        // The expected value is computed, not written down: for several of these rows the interest
        // lies in both paths giving the same answer, whatever it is. The reset before it is needed
        // because r has just been through a refused run.
        const int expect = ZBmatchPreparedSS(O(d.ens), r, 0, 0, nullptr);
        ZBresetSSMatchInfo(r);
        EXPECT_EQ(ZBmatchPreparedSSonCompressedMinimolStructure(packed.size, packed.data, r), expect);
        // Reset, the record runs again (and refuses again, cleanly).
        ZBresetSSMatchInfo(r);
        EXPECT_EQ(ZBmatchPreparedSSonMinimol(next.ce, r), -2);
        ZBfreeMatchInfo(r, 1);
    }
}

// A query with a 3D constraint group (a distance between its first two
// atoms) is refused by both record entry points; the prepared compressed
// form gives the ensemble answer.
TEST(CompactTarget, ConstraintGroupsAreRefused) {
    Smiles q("CC", kNoH), s("CCO", kNoH);
    ASSERT_NE(q.ens, nullptr);
    // The constraint is built by hand from here on: a group is linked into the query's group list,
    // given two atoms as members, and its G_CONSTRAINT value filled with one entry.
    zkit_control *list = ZBfindChemobjList(P_GROUP, reinterpret_cast<zkit_majorobj *>(q.ens), 1, nullptr);
    ASSERT_NE(list, nullptr);
    list->status.setup = 1;
    auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(list, 2, 0, 0, nullptr));
    ASSERT_NE(g, nullptr);
    // The two members are the first and second atom of the query, the pair whose distance is
    // constrained.
    g->nobjs = 2;
    g->objs[0] = q.ens->a.first;
    g->objs[1] = q.ens->a.first->next;
    PropAccess cons;
    ZBinitPac(&cons, nullptr);
    // Attaching with defaults gives each group a cell for the property and fills cons with its
    // slot, on which the cell address below depends.
    ZBattachProp(ZBPROP("G_CONSTRAINT"), q.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &cons);
    ASSERT_GE(cons.slot, 0);
    PropValue *cell = &O(g)->pval[cons.slot];
    // The cell already holds the default value. It is released and set to null before a new
    // compound is allocated in it, as overwriting it would lose what the default owns.
    ZBfreePropValue(cell, P_COMPOUND, q.ens->context, nullptr);
    *cell = pv_null;
    // Makes room for one constraint whose fields are still empty; type and range are then filled
    // in by name at index 0.
    ASSERT_TRUE(ZBallocateEmptyCompoundValue(cell, cons.ps, 1, q.ens->context));
    PropValue v = pv_null;
    v.l = 1;  // a distance
    ZBreplaceNamedCompoundField(&cons, O(g), "type", &v, 0);
    v = pv_null;
    // The allowed range is 1.0 to 2.0. The numbers have no influence on the record entry points,
    // which must refuse the query before any distance is looked at.
    v.fp.fp_x = 1.0f;
    v.fp.fp_y = 2.0f;
    ZBreplaceNamedCompoundField(&cons, O(g), "range", &v, 0);
    ZBpacSetPropStatus(&cons, 1, PROPORIGIN_CALC, -1);
    Record rec(s.ens);
    Packed packed(s.ens);
    Decoded d(rec.ce);
    MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, MATCH_ALL,
                                 SSOVERLAP_NONE, 10, 0, 1, 0.0, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    // Makes sure the hand-built group was recognised while preparing. Without this check, a -2
    // below might have some other cause, or the group might have been ignored.
    ASSERT_TRUE(r->ss.has_constraint);
    EXPECT_EQ(ZBmatchPreparedSSonMinimol(rec.ce, r), -2);
    ZBresetSSMatchInfo(r);
    const int want = ZBmatchPreparedSS(O(d.ens), r, 0, 0, nullptr);
    ZBresetSSMatchInfo(r);
    EXPECT_EQ(ZBmatchPreparedSSonCompressedMinimolStructure(packed.size, packed.data, r), want);
    ZBfreeMatchInfo(r, 1);
    // The one-shot form refuses as well, unlike the prepared compressed form above, which falls
    // back and returns the ensemble's count.
    EXPECT_EQ(ZBmatchMinimolStructure(rec.ce, q.ens, nullptr, 0, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE,
                                      10, nullptr, nullptr, nullptr),
              -2);
}

TEST(CompactTarget, PreparedRecordRunsOnRecordAfterRecord) {
    Smiles q("C=O", kNoH);
    MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0x8, 0, 0x40 | 0x80, 0, 0, 0,
                                 MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 1, 0.0, 0,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    // Structure and expected count of C=O: acetone has one, propane none, glyoxal and oxalic acid
    // two each.
    const char *rows[][2] = {{"CC(=O)C", "1"}, {"CCC", "0"}, {"O=CC=O", "2"}, {"OC(=O)C(=O)O", "2"}};
    // The second pass puts the first row right after the last one, so each record is also run
    // after one with a different result. A count carried over from the run before would show.
    for (int pass = 0; pass < 2; pass++)
        for (auto &row : rows) {
            // Structure and record are destroyed at the end of each round while r lives on, so a
            // run must not lean on a record seen earlier.
            Smiles s(row[0], kNoH);
            Record rec(s.ens);
            ZBresetSSMatchInfo(r);
            EXPECT_EQ(ZBmatchPreparedSSonMinimol(rec.ce, r), std::stoi(row[1])) << row[0];
        }
    ZBfreeMatchInfo(r, 1);
}

// ---- atom and bond tests ------------------------------------------------------------

// One query atom or bond test on a record, next to the ensemble answer on
// the decoded record.
struct TestRow {
    const char *name;
    const char *query;
    const char *structure;
    uint64_t cmpflags;
    unsigned long exclflags;
    const char *field;   // A_QUERY (atom 0) or B_QUERY (bond 0) field, or NULL
    bool bondfield;
    uint64_t bits;
    int structtype;      // A_TYPE given to structure atom 0, 0 as read
    // -2 stands for a refusal; in that case the ensemble run is left out, as there is no count to
    // compare.
    int expect;          // record result; the ensemble agrees unless -2
};

TEST(CompactTarget, AtomAndBondTests) {
    // The ring size field is a bit set with bit n for size n: 0x60 is bits 5 and 6, and 0x1 is bit
    // 0, no ring at all. So 0x1 on CC1CC1 selects just the methyl carbon (1), and 0x60 on
    // cyclohexane selects six atoms, or six bonds when set on the bond. The last two rows differ
    // in the exclusion bit 0x8 alone: without it a search atom in the record is refused, with it
    // the run is decided.
    const TestRow rows[] = {
        {"ringsize 0 on acyclic", "C", "CC1CC1", 0, 0xc0, "ringsize", false, 0x1, 0, 1},
        {"ringsize 0 on cyclic only", "C", "C1CC1", 0, 0xc0, "ringsize", false, 0x1, 0, 0},
        {"ringsize 5,6 on a 6-ring", "C", "C1CCCCC1", 0, 0xc0, "ringsize", false, 0x60, 0, 6},
        {"ringsize 5,6 on a 3-ring", "C", "C1CC1", 0, 0xc0, "ringsize", false, 0x60, 0, 0},
        {"O on S with 0x10000000000", "O", "CS", 0x10000000000ull, 0xc0, nullptr, false, 0, 0, 1},
        {"O on C with 0x10000000000", "O", "CC", 0x10000000000ull, 0xc0, nullptr, false, 0, 0, 0},
        {"bond ring sizes 5,6 on a 6-ring", "CC", "C1CCCCC1", 0, 0xc0, "ringsize", true, 0x60, 0, 6},
        {"bond ring sizes 5,6 on a chain", "CC", "CCC", 0, 0xc0, "ringsize", true, 0x60, 0, 0},
        {"aromatic flag", "C", "c1ccccc1C", 0x8, 0xc0, "flags", false, 0x10, 0, 0},
        {"aliphatic flag", "C", "c1ccccc1C", 0x8, 0xc0, "flags", false, 0x20, 0, 7},
        {"search atom in the record", "C", "CC", 0, 0xc0, nullptr, false, 0, 2, -2},
        {"search atom in the record, 0x8", "C", "CC", 0, 0xc8, nullptr, false, 0, 2, 1},
    };
    for (const TestRow &row : rows) {
        SCOPED_TRACE(row.name);
        Smiles q(row.query, kNoH), s(row.structure, kNoH);
        ASSERT_NE(q.ens, nullptr);
        ASSERT_NE(s.ens, nullptr);
        if (row.field) {
            // set_bits takes an untyped object pointer, so the bond needs a cast to give both
            // branches one type.
            void *o = row.bondfield ? static_cast<void *>(q.ens->b.first) : q.atom(0);
            ASSERT_TRUE(set_bits(q.ens, row.bondfield ? kB_QUERY : kA_QUERY, o, row.field, row.bits));
        }
        // The type is changed on the structure before it is encoded, so that it becomes part of
        // the record and of the ensemble decoded from it.
        if (row.structtype) set_cell(s.ens, kA_TYPE, s.atom(0), row.structtype);
        Record rec(s.ens);
        ASSERT_NE(rec.ce, nullptr);
        Decoded d(rec.ce);
        MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, row.cmpflags, 0, row.exclflags, 0,
                                     0, 0, MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0,
                                     1, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ZBmatchPreparedSSonMinimol(rec.ce, r), row.expect);
        if (row.expect != -2) {
            ZBresetSSMatchInfo(r);
            EXPECT_EQ(ZBmatchPreparedSS(O(d.ens), r, 0, 0, nullptr), row.expect);
        }
        ZBfreeMatchInfo(r, 1);
    }
}

// A one-atom query whose only atom test is the tree "prop op value".
std::unique_ptr<Smiles> tree_query(const char *prop, long value, ComparisonMode op) {
    // The SMARTS is read only to obtain an atom whose A_QUERY value already carries an expression
    // tree. The X3 test itself is thrown away further down.
    std::unique_ptr<Smiles> q(new Smiles("[*;X3]", 0x40 | kNoH));
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!q->ens || !ZBneedValid(ZBPROP("A_QUERY"), q->major(), nullptr, &pac) || pac.slot < 0)
        return nullptr;
    // The position of the tree inside the compound value is looked up by field name, so the helper
    // does not depend on the order of the fields.
    const int64_t f = ZBgetNamedCompoundFieldIndex(pac.ps, "query");
    zkit_chemobj *a = q->ens->a.first;
    // Checked before the cell is read: the atom may have fewer cells allocated than the slot
    // number asks for, or a value without fields.
    if (f < 0 || pac.slot >= a->pvslot_alloc || !a->pval[pac.slot].c.fields) return nullptr;
    // A reference, so that the assignment at the end changes the atom's own value and not a copy.
    PropValue &tree = a->pval[pac.slot].c.fields[f];
    PropValue pv = pv_null;
    pv.l = static_cast<int32_t>(value);
    FeatureTreeP n = ZBappendQueryNode(nullptr, nullptr, &pv, ZBPROP(prop), -1, op, nullptr, nullptr);
    if (!n) return nullptr;
    // The new node is built before the old tree is freed. Had building failed, the query would
    // still hold its intact tree when q is destroyed. From the assignment on, the query holds n,
    // and nothing here frees it.
    ZBrecursiveTreeFree(static_cast<FeatureTreeP>(tree.qt.tr), 0, nullptr);
    tree.qt.tr = n;
    return q;
}

// Tree nodes on the values a record supplies by name select the same atoms
// of every drug-like structure as on the decoded ensemble; a carbon with a
// double bond has an insaturation of at least 1.
TEST(CompactTarget, TreePropertiesTheRecordSupplies) {
    const std::vector<std::string> smiles = zbdata::druglike_smiles();
    struct Row {
        const char *prop;
        long value;
        ComparisonMode op;
        // False means that the row compares the two matchers only and asks for no minimum number
        // of hits.
        bool hits;  // some atoms are selected
    } rows[] = {
        {"A_INSATURATION", 1, OP_GE, true},
        {"A_DEGREE", 3, OP_GE, true},
        {"A_DEGREE", 1, OP_EQ, true},
        {"A_RING_BOND_COUNT", 2, OP_GE, true},
        {"A_HETERO_SUBSTITUENT_COUNT", 1, OP_GE, true},
        {"A_HYDROGEN_BONDING", 0, OP_EQ, true},
        {"A_HYDROGEN_BONDING", 1, OP_GE, false},
        {"A_IMPLICIT_HCOUNT", 0, OP_EQ, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.prop);
        std::unique_ptr<Smiles> q = tree_query(row.prop, row.value, row.op);
        ASSERT_NE(q, nullptr);
        Sets sets;
        MatchP r = ZBinitSSMatchInfo(nullptr, O(q->ens), nullptr, kTrees, 0, 0, 0, 0, 0,
                                     MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 1000, 0, 1,
                                     0.0, 0, nullptr, nullptr, nullptr, nullptr, &Sets::cb, &sets,
                                     nullptr);
        ASSERT_NE(r, nullptr);
        int hits = 0, failures = 0;
        for (size_t i = 0; i < smiles.size() && failures < 3; i++) {
            Smiles s(smiles[i].c_str());
            Record rec(s.ens);
            if (!rec.ce) continue;
            Decoded d(rec.ce);
            ASSERT_NE(d.ens, nullptr);
            sets.live.clear();
            ZBresetSSMatchInfo(r);
            const int a = ZBmatchPreparedSSonMinimol(rec.ce, r);
            const auto asets = sets.all();
            sets.live.clear();
            ZBresetSSMatchInfo(r);
            const int b = ZBmatchPreparedSS(O(d.ens), r, 0, 0, nullptr);
            // There is no allowance for a refusal here: a record run that answered -2 could not
            // equal the ensemble's count. The test thus demands that the record can supply each
            // property named in the rows.
            EXPECT_EQ(a, b) << smiles[i];
            EXPECT_EQ(asets, sets.all()) << smiles[i];
            if (a != b) failures++;
            // Counts structures with at least one selected atom, not the atoms; rows with hits set
            // need more than ten of them.
            hits += a > 0;
        }
        if (row.hits) {
            EXPECT_GT(hits, 10);
        }
        ZBfreeMatchInfo(r, 1);
    }
    // Insaturation: the two carbons of the double bond, none of propane.
    std::unique_ptr<Smiles> q = tree_query("A_INSATURATION", 1, OP_GE);
    ASSERT_NE(q, nullptr);
    // Propene has two carbons at its double bond and a methyl carbon that does not count, which
    // gives 2. Propane gives 0. These fixed counts stand beside the comparisons above, which would
    // not notice both matchers being wrong in the same way.
    for (const auto &c : {std::make_pair("C=CC", 2), std::make_pair("CCC", 0)}) {
        Smiles s(c.first, kNoH);
        Record rec(s.ens);
        EXPECT_EQ(ZBmatchMinimolStructure(rec.ce, q->ens, nullptr, kTrees, 0, 0, 0,
                                          MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100,
                                          nullptr, nullptr, nullptr),
                  c.second)
            << c.first;
    }
}

// Refusals of the record (a search atom), of the query (a script check),
// and a record that runs after a refusal with the same prepared record.
TEST(CompactTarget, PreparedRecordRunsAfterARefusal) {
    Smiles q("C=O", kNoH), plain("OC(=O)CC=O", kNoH), search("CC(=O)C", kNoH);
    // Turns the first atom of acetone into a search atom before encoding. The query atoms stay
    // ordinary, so the refusal comes from this record.
    set_cell(search.ens, kA_TYPE, search.atom(0), 2);
    Record prec(plain.ens), srec(search.ens);
    ASSERT_NE(prec.ce, nullptr);
    ASSERT_NE(srec.ce, nullptr);
    Decoded d(prec.ce);
    MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0x8, 0, 0x40, 0, 0, 0,
                                 MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 1, 0.0, 0,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    // The carboxylic acid and the aldehyde of this structure each have one C=O, hence the 2
    // checked next.
    const int want = ZBmatchPreparedSS(O(d.ens), r, 0, 0, nullptr);
    EXPECT_EQ(want, 2);
    // Refused and ordinary record alternate on the same r, so the second pass also covers a
    // refusal that follows a successful run.
    for (int pass = 0; pass < 2; pass++) {
        ZBresetSSMatchInfo(r);
        EXPECT_EQ(ZBmatchPreparedSSonMinimol(srec.ce, r), -2);
        // A refused run must not leave matches counted in r, even though acetone has a C=O that
        // would fit.
        EXPECT_EQ(r->matchcnt, 0);
        ZBresetSSMatchInfo(r);
        EXPECT_EQ(ZBmatchPreparedSSonMinimol(prec.ce, r), want);
    }
    ZBfreeMatchInfo(r, 1);
    // A "hetero" query atom on a search atom of the record: refused, but
    // decided (as on the ensemble) when search atoms are matched by type.
    Smiles hq("O", kNoH), hs("CO", kNoH);
    make_search_atom(hq.ens, hq.atom(0), 4);
    set_cell(hs.ens, kA_TYPE, hs.atom(1), 2);
    Record hrec(hs.ens);
    ASSERT_NE(hrec.ce, nullptr);
    Decoded hd(hrec.ce);
    // The two values differ in 0x8, the bit that lets search atoms of the structure be matched by
    // type. Only with this bit is the answer decided on the record and compared with the
    // ensemble's.
    for (unsigned long excl : {0x40ul, 0x48ul}) {
        MatchP h = ZBinitSSMatchInfo(nullptr, O(hq.ens), nullptr, 0, 0, excl, 0, 0, 0,
                                     MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 1, 0.0,
                                     0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        const int got = ZBmatchPreparedSSonMinimol(hrec.ce, h);
        ZBresetSSMatchInfo(h);
        const int ens = ZBmatchPreparedSS(O(hd.ens), h, 0, 0, nullptr);
        if (excl & 0x8) {
            EXPECT_EQ(got, ens);
        } else {
            EXPECT_EQ(got, -2);
        }
        ZBfreeMatchInfo(h, 1);
    }
    // A script named as the check of every match.
    MatchP t = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0x8, 0, 0x40, 0, 0, 0,
                                 MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 1, 0.0, 0,
                                 nullptr, "checkproc", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ZBmatchPreparedSSonMinimol(prec.ce, t), -2);
    ZBfreeMatchInfo(t, 1);
}

// The modes of non-terminal and of non-hydrogen distinct atom sets, and
// the first match, agree with the ensemble matcher on the drug-like set.
TEST(CompactTarget, AgreesInFurtherModes) {
    const std::vector<std::string> smiles = zbdata::druglike_smiles();
    // Few rows with a limit on hits for each row, so that no mode can agree by finding nothing.
    const Query rows[] = {
        {"C=O", kNoH, 0x8, MATCH_DISTINCT_NONTERMINAL_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
        {"CC", kNoH, 0x8, MATCH_DISTINCT_NONTERMINAL_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0x40 | 0x80, 100},
        {"CN", kNoH, 0x8, MATCH_DISTINCT_NONH_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0, 100},
        {"c1ccccc1", kNoH, 0x8, MATCH_FIRST, SSOVERLAP_NONE, 0x40 | 0x80, 10},
    };
    for (const Query &row : rows) {
        Prepared p(row);
        ASSERT_NE(p.r, nullptr) << row.text;
        int refusals = 0, failures = 0, hits = 0;
        for (size_t i = 0; i < smiles.size() && failures < 3; i++) {
            Smiles s(smiles[i].c_str());
            if (!s.ens) continue;
            if (!agree(p, s.ens, std::string(row.text) + " on " + smiles[i], &refusals)) failures++;
            hits += !p.sets.live.empty();
        }
        EXPECT_EQ(refusals, 0) << row.text;
        EXPECT_GT(hits, 10) << row.text;
    }
}

// The record of a structure, its decoded ensemble and its compressed form,
// with a run of one prepared query on each of the three.
struct Three {
    // The order of these members matters: dec is initialised from rec.ce, and members are
    // constructed in the order of their declaration.
    Record rec;
    Decoded dec;
    Packed packed;
    explicit Three(zkit_ens *e) : rec(e), dec(rec.ce), packed(e) {}
    struct Runs {
        // Counts of the three runs, and the match sets of the first two. The sets stay empty when
        // run is called without a collector.
        int record, ensemble, compressed;
        std::multiset<std::vector<long>> rsets, esets;
    };
    // When given, sets must be the same object that r was prepared with, because the callback
    // writes there and this method merely clears and copies it.
    Runs run(MatchP r, Sets *sets = nullptr) {
        Runs out{};
        // Common frame for one run: empty the collector, reset r, match, then copy the sets before
        // the next run clears them.
        auto go = [&](auto f, std::multiset<std::vector<long>> *into) {
            if (sets) sets->live.clear();
            ZBresetSSMatchInfo(r);
            const int n = f();
            if (sets && into) *into = sets->all();
            return n;
        };
        out.record = go([&] { return ZBmatchPreparedSSonMinimol(rec.ce, r); }, &out.rsets);
        out.ensemble = go([&] { return ZBmatchPreparedSS(O(dec.ens), r, 0, 0, nullptr); }, &out.esets);
        // No place for sets is passed, so for the compressed form the caller can check the count
        // alone.
        out.compressed = go([&] {
            return ZBmatchPreparedSSonCompressedMinimolStructure(packed.size, packed.data, r);
        }, nullptr);
        return out;
    }
};

// Prepares a query with the settings the tests below share: at most 100 matches and no check
// script. The collector callback is installed only when sets is given. The caller frees the result
// with ZBfreeMatchInfo.
MatchP prepare(zkit_ens *q, uint64_t cmpflags, unsigned long exclflags, Sets *sets = nullptr,
               int nmcss = 0, zkit_ens **mcss = nullptr,
               SubstructureMatchMode mode = MATCH_DISTINCT_STRUCTURE_ATOMS) {
    return ZBinitSSMatchInfo(nullptr, O(q), nullptr, cmpflags, 0, exclflags, 0, 0, 0, mode,
                             SSOVERLAP_NONE, 100, 0, 1, 0.0, nmcss, mcss, nullptr, nullptr, nullptr,
                             sets ? &Sets::cb : nullptr, sets, nullptr);
}

// Generic group query atoms on records: the group claimed behind the image
// (with its hydrogens where the structure holds them), the heavy-atom rule
// counting the claims, and the hydrogen placement check give the ensemble
// matcher's counts and match sets; "har" accepts an atom of two aromatic
// rings of a heteroaromatic system.
TEST(CompactTarget, GenericGroupsOnRecords) {
    constexpr int kG = 18, kAcy = 22, kAch = 23, kAlk = 28, kAel = 30, kCyc = 40, kCbc = 42,
                  kAry = 44, kHar = 52;
    // With this switch OCCC still matches, since oxygen and the claimed propyl group cover the
    // heavy atoms. In OCCC.C the lone carbon belongs to neither, and the count drops to 0.
    constexpr uint64_t kHeavy = 0x100000000000ull;
    // atom is the index of the query atom that is turned into a generic group of the given type;
    // the rest of the query stays as read.
    const struct Row {
        const char *query;
        int atom, type;
        const char *structure;
        bool hydrogens;  // the structure with its hydrogens as atoms
        uint64_t cmpflags;
        int count;
    } rows[] = {
        {"OC", 1, kAlk, "OCCC", true, 0, 1},
        {"OC", 1, kAlk, "OCC=C", true, 0, 0},
        {"OC", 1, kAel, "OCC=C", true, 0, 1},
        {"OC", 1, kAry, "Oc1ccccc1", true, 0, 1},
        {"OC", 1, kAry, "OC1CCCCC1", true, 0, 0},
        {"OC", 1, kCbc, "OC1CCCCC1", false, 0, 1},
        {"OC", 1, kAcy, "OCC1CC1", false, 0, 0},
        {"OC", 1, kCyc, "OCC1CC1", false, 0, 1},
        {"OC", 1, kCyc, "OCCC", false, 0, 0},
        {"OC.N", 1, kG, "OCCN", false, 0, 0},
        {"CC", 1, kAch, "CC", true, 0, 1},
        {"OC", 1, kAlk, "OCCC", false, kHeavy, 1},
        {"OC", 1, kAlk, "OCCC.C", false, kHeavy, 0},
        // "har": every ring atom of quinoline (the two fusion carbons lie in
        // two aromatic rings), with the whole system claimed; naphthalene
        // holds no heteroatom
        {"C", 0, kHar, "c1ccc2ncccc2c1", true, 0x8, 10},
        {"C", 0, kHar, "c1ccc2ccccc2c1", true, 0x8, 0},
        {"OC", 1, kHar, "Oc1ccc2ncccc2c1", true, 0x8, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.query) + " type " + std::to_string(row.type) + " on " +
                     row.structure);
        // Without kNoH the structure keeps its hydrogens as atoms, which the claimed group then
        // has to take along.
        Smiles q(row.query, kNoH), s(row.structure, row.hydrogens ? 0 : kNoH);
        ASSERT_NE(q.ens, nullptr);
        ASSERT_NE(s.ens, nullptr);
        make_search_atom(q.ens, q.atom(static_cast<size_t>(row.atom)), row.type);
        Three t(s.ens);
        ASSERT_NE(t.rec.ce, nullptr);
        ASSERT_NE(t.dec.ens, nullptr);
        Sets sets;
        // Only 0x40 is excluded here. Adding 0x80 would keep the hydrogens out of the match, and
        // the rows that carry them as atoms would lose their point.
        MatchP r = prepare(q.ens, row.cmpflags, 0x40, &sets);
        ASSERT_NE(r, nullptr);
        const Three::Runs got = t.run(r, &sets);
        // The table is checked against the ensemble matcher, and the record forms against the
        // ensemble. A wrong table entry thus shows as one failure and not as three.
        EXPECT_EQ(got.ensemble, row.count);
        EXPECT_EQ(got.record, got.ensemble);
        EXPECT_EQ(got.rsets, got.esets);
        EXPECT_EQ(got.compressed, got.ensemble);
        ZBfreeMatchInfo(r, 1);
    }
}

// An MCSS structure list on records: the mapped part of the query must
// match every listed structure; the bit slots the rule takes are free
// again after each run.
TEST(CompactTarget, McssListOnRecords) {
    Smiles q("CCO", kNoH), s("CCOC", kNoH), same("CCO", kNoH), part("CC", kNoH);
    Three t(s.ens);
    ASSERT_NE(t.rec.ce, nullptr);
    // The query CCO occurs in CCOC either way. It also fits the listed CCO, giving 1, but not the
    // listed CC, which has no oxygen, giving 0.
    for (auto [m, want] : {std::pair<zkit_ens *, int>{same.ens, 1}, {part.ens, 0}}) {
        zkit_ens *list[1] = {m};
        MatchP r = prepare(q.ens, 0, 0x40, nullptr, 1, list);
        ASSERT_NE(r, nullptr);
        // Counted after preparing, so that slots which preparing keeps for itself do not matter;
        // what is compared below is the effect of the three runs alone.
        const int free_atoms = free_slots(&q.ens->a), free_bonds = free_slots(&q.ens->b);
        const Three::Runs got = t.run(r);
        EXPECT_EQ(got.record, want);
        EXPECT_EQ(got.ensemble, want);
        EXPECT_EQ(got.compressed, want);
        // A slot that a run failed to give back would make this number smaller, and repeated
        // searches with the same query would use up the supply.
        EXPECT_EQ(free_slots(&q.ens->a), free_atoms);
        EXPECT_EQ(free_slots(&q.ens->b), free_bonds);
        ZBfreeMatchInfo(r, 1);
    }
}

// An R-group bond whose member has no partner in the structure rejects the
// mapping on a record, and leaves nothing registered: the same prepared
// query then matches the next record.
TEST(CompactTarget, RgroupBondWithoutPartner) {
    constexpr int kBondRgroup = 0x80;
    Smiles q("CCO", kNoH), apart("CC.O", kNoH), whole("CCO", kNoH);
    zkit_bond *t = nullptr;
    // Finds the C-O bond among the bonds of the middle atom. Both ends are compared because the
    // order of the two atoms in a bond is not relied on.
    for (uint32_t i = 0; i < q.atom(1)->nabonds; i++)
        if (q.atom(1)->bonds[i]->atoms[0] == q.atom(2) || q.atom(1)->bonds[i]->atoms[1] == q.atom(2))
            t = q.atom(1)->bonds[i];
    ASSERT_NE(t, nullptr);
    // Done before preparing. In "CC.O" the carbons and the oxygen exist, but there is no bond
    // between them for this member to find.
    set_cell(q.ens, kB_TYPE, t, kBondRgroup);
    Record a(apart.ens), w(whole.ens);
    ASSERT_NE(a.ce, nullptr);
    ASSERT_NE(w.ce, nullptr);
    MatchP r = prepare(q.ens, 0, 0x40);
    ASSERT_NE(r, nullptr);
    // A value no check expects, so that a lambda that was not run could not pass as a count of 0.
    int n = -3;
    const std::string text = traced([&]() {
        ZBresetSSMatchInfo(r);
        n = ZBmatchPreparedSSonMinimol(a.ce, r);
    });
    // The mapping is rejected, which is a miss (0), not a refusal (-2). The trace texts checked
    // next show that the rejection came from the R-group rule; whoever rewords those messages has
    // to change this test too.
    EXPECT_EQ(n, 0);
    EXPECT_NE(text.find("no Rgroup match for bond"), std::string::npos);
    EXPECT_NE(text.find("match rejected because of open valence/rgroup mismatch"), std::string::npos);
    // Match and rejection alternate twice, so anything left registered by the rejected mapping
    // would disturb the following run on the connected record.
    for (int round = 0; round < 2; round++) {
        ZBresetSSMatchInfo(r);
        EXPECT_EQ(ZBmatchPreparedSSonMinimol(w.ce, r), 1) << round;
        ZBresetSSMatchInfo(r);
        EXPECT_EQ(ZBmatchPreparedSSonMinimol(a.ce, r), 0) << round;
    }
    ZBfreeMatchInfo(r, 1);
}

// Bond tests of the tautomer mode and of aromatic query bonds, on records
// and on the decoded ensemble: a query bond allowing order 1 only accepts
// a tautomeric double bond in tautomer mode (the enol query on the keto
// bonds of acetone, either methyl); an aromatic query bond on a non-aromatic single bond fails with
// the strict bond order switch (0x8) and passes when 0x400 lets aromatic
// query bonds match any bond.
TEST(CompactTarget, TautomerAndAromaticBondTests) {
    // The order field is a bit set with bit n for order n: 0x2 allows single and 0x4 double bonds.
    // In acetone the query OC=C fits through either methyl, which gives the 2 of the first row.
    // The same query without 0x200 gives 0.
    const struct Row {
        const char *name, *query, *structure;
        uint64_t order;  // B_QUERY "order" of the query bond, 0 none
        bool aromatic;   // the query bond made aromatic
        uint64_t cmpflags;
        int count;
    } rows[] = {
        {"order {1} on a tautomeric double bond", "OC=C", "CC(=O)C", 0x2, false, 0x200 | 0x8, 2},
        {"order {1} on the double bond, no tautomer mode", "OC=C", "CC(=O)C", 0x2, false, 0x8, 0},
        {"order {2} on tautomeric single bonds", "CC", "CC(=O)C", 0x4, false, 0x200 | 0x8, 2},
        {"order {2} on single bonds, no tautomer mode", "CC", "CC(=O)C", 0x4, false, 0x8, 0},
        {"aromatic bond on a single bond, 0x8", "CC", "CC", 0, true, 0x8, 0},
        {"aromatic bond on a single bond, 0x8|0x400", "CC", "CC", 0, true, 0x8 | 0x400, 1},
        {"plain bond on a single bond, 0x8", "CC", "CC", 0, false, 0x8, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The query is read without hydrogens, the structure with them. Preparing with 0x40 | 0x80
        // then keeps the hydrogens from being matched as atoms.
        Smiles q(row.query, kNoH), s(row.structure);
        ASSERT_NE(q.ens, nullptr);
        ASSERT_NE(s.ens, nullptr);
        // The first bond as read: the O-C bond of OC=C, and the one bond of CC.
        zkit_bond *b = reinterpret_cast<zkit_bond *>(q.ens->b.first);
        if (row.order) {
            ASSERT_TRUE(set_bits(q.ens, kB_QUERY, b, "order", row.order));
        }
        if (row.aromatic) {
            // The property is computed first, which makes sure the cell exists. Then the count is
            // overwritten with 1, so the matcher sees an aromatic bond in a query that has no
            // ring.
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            ASSERT_TRUE(ZBneed(ZBPROP("B_ARORING_COUNT"), q.major(), 0, nullptr, &pac));
            ASSERT_GE(pac.slot, 0);
            O(b)->pval[pac.slot].l = 1;
        }
        Three t(s.ens);
        ASSERT_NE(t.rec.ce, nullptr);
        MatchP r = prepare(q.ens, row.cmpflags, 0x40 | 0x80);
        ASSERT_NE(r, nullptr);
        const Three::Runs got = t.run(r);
        EXPECT_EQ(got.ensemble, row.count);
        EXPECT_EQ(got.record, got.ensemble);
        EXPECT_EQ(got.compressed, got.ensemble);
        ZBfreeMatchInfo(r, 1);
    }
}

// Tautomer mode with the query's hydrogens taking part: each tautomeric
// hydrogen of the query needs one of the structure's in the same system,
// which a record tells from its bonds as an ensemble does.
TEST(CompactTarget, TautomericHydrogensOfTheQueryOnRecords) {
    // The counts follow the hydrogens: formamide has two on its nitrogen, N-methylformamide just
    // one, so NC=O on CNC=O gives 0. Likewise the ether C=COC lacks the hydroxyl hydrogen of C=CO.
    const struct Row {
        const char *query, *structure;
        int count;
    } rows[] = {
        {"C=CO", "C=CO", 1},
        {"C=CO", "CC=O", 0},
        {"C=CO", "C=COC", 0},
        {"OC=C", "OC=CC", 0},
        {"NC=O", "NC=O", 1},
        {"NC=O", "CNC=O", 0},
        {"OC=CC=O", "OC=CC=O", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.query) + " on " + row.structure);
        // Both sides are read with hydrogens as atoms, and the exclusion flags passed below are 0,
        // so that the hydrogens of query and structure take part.
        Smiles q(row.query), s(row.structure);
        ASSERT_NE(q.ens, nullptr);
        ASSERT_NE(s.ens, nullptr);
        Three t(s.ens);
        ASSERT_NE(t.rec.ce, nullptr);
        MatchP r = prepare(q.ens, 0x200 | 0x8, 0);
        ASSERT_NE(r, nullptr);
        const Three::Runs got = t.run(r);
        EXPECT_EQ(got.ensemble, row.count);
        EXPECT_EQ(got.record, got.ensemble);
        EXPECT_EQ(got.compressed, got.ensemble);
        ZBfreeMatchInfo(r, 1);
    }
}

// A query atom with 24 neighbours: no sphere cap, the record (which holds
// at most 15 bonds an atom) gives the ensemble's answer; with 4 of them
// the centre of neopentane matches.
TEST(CompactTarget, QueryAtomWithManyNeighbours) {
    Smiles s("CC(C)(C)C", kNoH);
    Record rec(s.ens);
    ASSERT_NE(rec.ce, nullptr);
    Decoded d(rec.ce);
    // For 4 the text becomes C(C)(C)(C)(C), the skeleton of neopentane. For 24 no atom of the
    // structure has enough neighbours.
    for (int n : {24, 4}) {
        std::string text = "C";
        for (int i = 0; i < n; i++) text += "(C)";
        Smiles q(text.c_str(), kNoH);
        ASSERT_NE(q.ens, nullptr);
        // Makes sure that the decoder kept all neighbours, so that the 24 really reach the
        // matcher.
        ASSERT_EQ(q.atom(0)->nabonds, static_cast<uint32_t>(n));
        const int got = ZBmatchMinimolStructure(rec.ce, q.ens, nullptr, 0, 0, 0, 0,
                                                MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100,
                                                nullptr, nullptr, nullptr);
        const int want = ZBmatchSS(O(d.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
                                   MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 1, 0.0,
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
        EXPECT_EQ(got, want) << n;
        // The four branches can be assigned in many ways, but they cover the same five atoms, so
        // in this mode they count as one match.
        EXPECT_EQ(got, n == 4 ? 1 : 0) << n;
    }
}

// A record of 16,000 atoms searched on a thread with a 256 KiB stack.
TEST(CompactTarget, LargeRecordOnASmallStack) {
    std::string smi = "F";
    // After the step with index c the chain has 3(c + 1) carbon and fluorine atoms plus the two
    // end fluorines, 3c + 5 in all. The loop ends after c = 5331, which makes 5332 units and
    // 15,998 atoms.
    for (int c = 0; 3 * c + 5 <= 16000; c++) smi += "C(F)(F)";
    smi += "F";
    Smiles s(smi.c_str(), kNoH);
    ASSERT_NE(s.ens, nullptr);
    ASSERT_GT(s.ens->a.n, 15990u);
    Record rec(s.ens);
    ASSERT_NE(rec.ce, nullptr);
    Smiles q("FC(F)C(F)(F)C(F)(F)C(F)F", kNoH);
    // pthread_create passes a single pointer, so input and results travel in one object. The -9
    // marks results that were not filled in.
    struct Job {
        const CompactEns *ce;
        zkit_ens *q;
        int first = -9, all = -9;
    } job{rec.ce, q.ens};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KiB over 15,998 atoms is about 16 bytes per atom, so a search that recursed once for
    // each atom of the structure would run out of stack.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t th;
    // The lambda captures nothing, which lets it convert to the plain function pointer that
    // pthread_create takes.
    auto body = [](void *p) -> void * {
        auto *j = static_cast<Job *>(p);
        j->first = ZBmatchMinimolStructure(j->ce, j->q, nullptr, 0, 0, 0, 0, MATCH_FIRST,
                                           SSOVERLAP_NONE, 10, nullptr, nullptr, nullptr);
        j->all = ZBmatchMinimolStructure(j->ce, j->q, nullptr, 0, 0, 0, 0,
                                         MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100000,
                                         nullptr, nullptr, nullptr);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&th, &attr, body, &job), 0);
    // job lives on this stack and is read below, so the thread has to be finished first.
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.first, 1);
    // The reference runs on the main thread with its normal stack, and on the parsed structure
    // itself.
    const int want = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
                               MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100000, 0, 1, 0.0,
                               0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    // The 5332 carbons of the chain contain 5329 runs of four, so a count near that is expected.
    // It lies well below the cap of 100,000, which therefore does not cut either result.
    EXPECT_GT(want, 5000);
    EXPECT_EQ(job.all, want);
}

// Every atom value the record supplies to the matcher equals the property
// the ensemble matcher computes on the decoded record, atom by atom over
// the drug-like set (read inside a run that maps one any-atom query atom
// onto each record atom in turn).
struct Values {
    // names, the array in access and the rows of want share one order and this length. A property
    // added to one has to be added to the others, and kPicenterRow must go on pointing at
    // A_PICENTER.
    static constexpr int kRows = 14, kPicenterRow = 12;
    static const char *const names[kRows];
    // Filled by load for one structure at a time; check compares the run against it.
    std::vector<std::vector<int>> want;  // per property, per decoded atom in list order
    std::map<std::string, int> wrong;
    int atoms = 0;
    // Gives the accessor the matcher itself uses for property k. It is read from r during the run,
    // so the slot is the one that applies to the record.
    static const PropAccess *access(MatchP r, int k) {
        const PropAccess *pacs[kRows] = {
            &r->st.cd.element, &r->st.cd.atype,    &r->st.cd.chrg,     &r->st.cd.aisaromatic,
            &r->st.cd.aringcnt, &r->st.cd.arbcount, &r->st.cd.amolnr,   &r->st.nneigh,
            &r->st.hcount,      &r->st.nvals,       &r->st.xcount,      &r->st.cd.hbonding,
            &r->st.cd.apicenter, &r->st.allene};
        return pacs[k];
    }
    // The ensemble's values, computed before the run.
    void load(zkit_ens *e) {
        want.assign(kRows, {});
        for (int k = 0; k < kRows; k++) {
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            const bool ok = ZBneed(ZBPROP(names[k]), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr,
                                   &pac) && pac.slot >= 0;
            for (zkit_chemobj *o = e->a.first; o; o = o->next)
                want[size_t(k)].push_back(ok && pac.slot < o->pvslot_alloc ? o->pval[pac.slot].l : -998);
        }
    }
    // Installed as the check called for each mapping. The query has one atom, so amatch[0] names
    // the structure atom it currently sits on, and the run steps through the structure atom by
    // atom.
    static int check(void *data, MatchP r) {
        auto *v = static_cast<Values *>(data);
        auto *s = reinterpret_cast<zkit_chemobj *>(r->ss.amatch[0].apst);
        // Rejects the mapping when there is no atom or no loaded value for it. The match count
        // then falls short of the number of atoms, which the test notices.
        if (!s || v->want.empty() || s->idx >= v->want[0].size()) return 0;
        v->atoms++;
        for (int k = 0; k < kRows; k++) {
            const PropAccess *pac = access(r, k);
            const int got = pac->slot >= 0 && pac->slot < s->pvslot_alloc ? s->pval[pac->slot].l : -999;
            int want = v->want[size_t(k)][s->idx];
            // A record keeps whether an atom is a pi centre, not its kind.
            if (k == kPicenterRow) want = want != 0;
            // Differences are tallied by property and do not stop the run, so that one pass shows
            // the extent of each.
            if (got != want) v->wrong[names[k]]++;
        }
        return 1;
    }
};
const char *const Values::names[Values::kRows] = {
    "A_ELEMENT", "A_TYPE", "A_FORMAL_CHARGE", "A_ARORING_COUNT", "A_RING_COUNT",
    "A_RING_BOND_COUNT", "A_MOL_NUMBER", "A_NEIGHBORS", "A_HCOUNT", "A_VALENCE",
    "A_HETERO_SUBSTITUENT_COUNT", "A_HYDROGEN_BONDING", "A_PICENTER", "A_ALLENE"};

TEST(CompactTarget, RecordValuesEqualTheEnsembleProperties) {
    const std::vector<std::string> smiles = zbdata::druglike_smiles();
    // One carbon, its element not compared: it maps onto every atom.
    Smiles q("C", kNoH);
    ASSERT_NE(q.ens, nullptr);
    Values values;
    // The exclusion flags are 0, so hydrogens are visited too. The match limit of 100,000 leaves
    // room for one match on each atom of a drug-like structure.
    MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, 0x200000000000ull | 0x100, 0, 0, 0, 0, 0, MATCH_ALL,
                                 SSOVERLAP_NONE, 100000, 0, 1, 0.0, 0, nullptr, nullptr,
                                 &Values::check, &values, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    for (const std::string &smi : smiles) {
        Smiles s(smi.c_str());
        Record rec(s.ens);
        if (!rec.ce) continue;
        Decoded d(rec.ce);
        ASSERT_NE(d.ens, nullptr);
        // Must come before the run, since check reads these values while the matcher is at work.
        values.load(d.ens);
        ZBresetSSMatchInfo(r);
        // Equality with the number of atoms shows that each atom was mapped and accepted by check,
        // so no atom escaped the comparison.
        EXPECT_EQ(ZBmatchPreparedSSonMinimol(rec.ce, r), static_cast<int>(d.ens->a.n)) << smi;
    }
    ZBfreeMatchInfo(r, 1);
    std::printf("atoms compared: %d\n", values.atoms);
    EXPECT_GT(values.atoms, 5000);
    for (const auto &kv : values.wrong) ADD_FAILURE() << kv.first << ": " << kv.second << " atoms differ";
}

// ---- order independence and threads -----------------------------------------------

void shuffle_atoms(zkit_ens *e, std::mt19937 &rng) {
    // The pointers are gathered first, because the loop below takes atoms out of the very list
    // that is being walked here.
    std::vector<zkit_chemobj *> atoms;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) atoms.push_back(o);
    std::shuffle(atoms.begin(), atoms.end(), rng);
    for (zkit_chemobj *o : atoms) {
        // Each atom is taken out and put back at the end. Once all have had their turn, the list
        // stands in the shuffled order. The assertions return from this helper only, not from the
        // calling test.
        ASSERT_EQ(ZBunlinkChemobjFromChemobjList(&e->a, o, 0), o);
        ASSERT_EQ(ZBappendChemobjList(&e->a, o, 1, nullptr), 1);
    }
}

TEST(CompactTarget, CountsDoNotDependOnAtomOrder) {
    const std::vector<std::string> smiles = zbdata::druglike_smiles();
    const Query rows[] = {kQueries[0], kQueries[1], kQueries[3], kQueries[24]};
    for (const Query &row : rows) {
        Prepared p(row);
        ASSERT_NE(p.r, nullptr);
        // Every seventh structure is enough here, as each is matched three times for each row.
        for (size_t i = 0; i < smiles.size(); i += 7) {
            Smiles a(smiles[i].c_str());
            Record ra(a.ens);
            const int want = p.on_record(ra.ce);
            for (unsigned seed = 1; seed <= 2; seed++) {
                // Decoded anew for each seed, so that each shuffle starts from the order of the
                // SMILES and not from an earlier shuffle.
                Smiles b(smiles[i].c_str());
                std::mt19937 rng(seed);
                shuffle_atoms(b.ens, rng);
                Record rb(b.ens);
                // Just the counts are compared: the stored sets hold atom numbers, and those
                // change with the order of the atoms.
                EXPECT_EQ(p.on_record(rb.ce), want) << row.text << " on " << smiles[i];
            }
        }
    }
}

TEST(CompactTarget, ThreadsShareNothing) {
    const std::vector<std::string> smiles = zbdata::druglike_smiles();
    std::vector<std::unique_ptr<Smiles>> structures;
    for (size_t i = 0; i < smiles.size() && i < 40; i++)
        structures.emplace_back(new Smiles(smiles[i].c_str()));
    std::vector<std::unique_ptr<Record>> recs;
    for (auto &s : structures) recs.emplace_back(new Record(s->ens));
    // A plain query and one with a tree and an embedded structure.
    const Query rows[] = {kQueries[1], {"[N;$(NC=O)]C", 0x40 | kNoH, kTrees,
                                        MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 0xc0, 100}};
    for (const Query &row : rows) {
        std::vector<int> want;
        {
            Prepared p(row);
            // Serial results by position in recs. A structure without a record gets -9 here and in
            // the threads, so the indices stay aligned.
            for (auto &r : recs) want.push_back(r->ce ? p.on_record(r->ce) : -9);
        }
        std::atomic<int> wrong{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < 4; t++)
            pool.emplace_back([&]() {
                // Each thread prepares its own query with its own collector; a match record holds
                // the state of a run and cannot serve two at once. The records are shared between
                // the threads, and matching takes them as const.
                Prepared p(row);
                for (int k = 0; k < 3; k++)
                    for (size_t i = 0; i < recs.size(); i++)
                        if ((recs[i]->ce ? p.on_record(recs[i]->ce) : -9) != want[i]) wrong++;
            });
        // Joined before wrong is read and before the query row and the records the threads refer
        // to go away.
        for (auto &th : pool) th.join();
        EXPECT_EQ(wrong.load(), 0) << row.text;
    }
}

}  // namespace
