// The SMARTS matcher against the answers of an independent toolkit: every
// pattern of its SMARTS test list on every structure of its atom-typing set,
// compared with the atoms it lists as matched.  The two toolkits differ in a
// few conventions (aromaticity model, hydrogen counting, primitives read
// differently); those cases are listed below with the reason, and every
// other answer must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zb_peerdata.h"
#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;
constexpr uint64_t kTrees = 0x4000000 | 0x8000000;
// The SMARTS reading of the peer: query trees, charges (0x2), stereo
// (0x4), bond orders (0x8) with neither a single (0x40) nor a double
// (0x80) query bond on an aromatic bond, isotopes (0x100).
constexpr uint64_t kCmp = kTrees | 0x2 | 0x4 | 0x8 | 0x40 | 0x80 | 0x100;
// SMARTS with the full parser (0x40), upper-case symbols aliphatic
// (0x800), "H" a hydrogen count (0x8000), no hydrogen atoms added.
constexpr unsigned kSmarts = 0x40 | 0x800 | 0x8000 | kNoH;

std::vector<std::string> first_words(const std::string &path, bool keep_blank) {
    std::vector<std::string> v;
    FILE *f = std::fopen(path.c_str(), "r");
    char line[4096];
    while (f && std::fgets(line, sizeof line, f)) {
        std::string t(line);
        const size_t start = t.find_first_not_of(" \t\r\n");
        if (start == std::string::npos) {
            if (keep_blank) v.push_back("");
            continue;
        }
        t = t.substr(start);
        t = t.substr(0, t.find_first_of(" \t\r\n"));
        if (t[0] != '#') v.push_back(t);
    }
    if (f) std::fclose(f);
    return v;
}

using AtomSet = std::set<int>;

// The place in the SMILES text of each atom (by list position, which the
// matcher reports as the atom's index), 0 for the
// hydrogens the decoder added for bracket and implicit counts (those with
// one heavy neighbour); the heavy atoms keep the text's order in the list.
std::vector<int> smiles_numbers(const Smiles &s) {
    std::vector<int> number;
    int next = 0;
    for (zkit_chemobj *o : s.atoms()) {
        zkit_atom *a = reinterpret_cast<zkit_atom *>(o);
        const bool added = s.get(ZBPROP(kA_ELEMENT), a) == 1 && a->nabonds == 1;
        number.push_back(added ? 0 : ++next);
    }
    return number;
}

// The union of the structure atoms (list positions + 1) over every match.
struct Collector {
    AtomSet atoms;
    static int cb(void *data, MatchP r, SSMatchCallbackOp what, int idx) {
        if (what == SSCALLBACK_REGISTER) {
            const MatchTab &t = r->matchtab[idx];
            for (int i = 0; i < t.nhighlightatoms; i++)
                static_cast<Collector *>(data)->atoms.insert(t.highlightatoms[i].aist + 1);
        }
        return 1;
    }
};

std::string text(const AtomSet &s) {
    std::string out;
    for (int a : s) out += (out.empty() ? "" : " ") + std::to_string(a);
    return "{" + out + "}";
}

// Why answers differ.  Structures the two toolkits perceive differently
// may differ on any pattern (molecule numbers are lines of the structure
// file); patterns whose primitives the two read differently may differ on
// any structure.  Every other answer must agree.
struct Expected {
    const char *reason;
    std::vector<std::string> patterns;  // empty: any pattern
    std::vector<int> molecules;         // empty: any structure
};
const std::vector<Expected> &expected_differences() {
    static const std::vector<Expected> table = {
        {"aromaticity model: rings written aromatic around an exocyclic C=O or C=S (pyridones, "
         "pyranones, coumarins, thiones) are not aromatic here",
         {},
         {41, 51, 56, 57, 86, 140, 141, 142, 143, 144, 145, 146, 154, 217, 267, 269}},
        {"an aromatic n(=O) is read as the charge-separated N-oxide [n+][O-]", {}, {177, 202}},
        {"a bridging hydrogen atom (C[H]C): hydrogen atoms take no part (exclflags 0x80)", {}, {274}},
        {"H standing first in brackets is the element hydrogen; the peer reads a count",
         {"[H0]", "[H1]", "[H2]", "[H3]"},
         {}},
        {"D alone is deuterium (the peer: degree 1)", {"[D]"}, {}},
        {"X alone is a heteroatom (the peer: connectivity 1)", {"[X]"}, {}},
        {"a chirality mark on a lone query atom is compared over mapped neighbours only; the "
         "peer takes it as 'has a chirality mark'",
         {"[@]", "[@@]"},
         {}},
        {"a negated chirality mark is a tree condition only, and stereo conditions hold where "
         "no neighbourhood is compared: every atom passes; the peer matches none",
         {"[*!@*]"},
         {}},
        {"hydrogens that carry stereo (bracket H of a chiral atom, H on a stereo double bond) "
         "stay atoms: they count as neighbours (D) and are not implicit (h)",
         {"[D2]", "[D3]", "[D4]", "[h]", "[h1]"},
         {}},
        {"ring counts over this toolkit's ring set, not the peer's smallest set",
         {"[R1]", "[R2]", "[R3]"},
         {}},
        {"r n is the smallest ring of the atom; the peer: any ring of size n", {"[r5]", "[r6]"}, {}},
        {"there are no two-letter aromatic symbols: as is aromatic and sulphur (the peer: arsenic)",
         {"[as]"},
         {}},
    };
    return table;
}

// The reason an answer may differ, or NULL.
const char *expected_reason(const std::vector<Expected> &table, const std::string &pattern,
                            int molecule) {
    for (const Expected &e : table) {
        const bool p = e.patterns.empty() ||
                       std::find(e.patterns.begin(), e.patterns.end(), pattern) != e.patterns.end();
        const bool m = e.molecules.empty() ||
                       std::find(e.molecules.begin(), e.molecules.end(), molecule) != e.molecules.end();
        if (p && m) return e.reason;
    }
    return nullptr;
}

// Patterns this toolkit's SMARTS reader refuses.
const std::vector<Expected> kUndecodable = {{"v needs a value", {"[v]"}, {}}};

// The fixed-field reading: query notation without the full parser (0x10),
// upper-case symbols aliphatic, "H" a hydrogen count; the same comparison
// switches without query trees.
constexpr unsigned kFixed = 0x10 | 0x800 | 0x8000 | kNoH;
constexpr uint64_t kFixedCmp = kCmp & ~kTrees;

const std::vector<Expected> &fixed_field_differences() {
    const std::vector<Expected> &all = expected_differences();
    static const std::vector<Expected> table = {
        all[0],  // the aromaticity model
        all[1],  // aromatic N-oxides
        all[2],  // a bridging hydrogen
        all[4],  // [D]
        all[5],  // [X]
        {"ring counts over this toolkit's ring set, not the peer's smallest set",
         {"[R1]", "[R2]", "[R3]"},
         {}},
        {"ring sizes over this toolkit's ring set, which holds rings the peer's smallest set "
         "leaves out",
         {"[r6]"},
         {}},
        {"a ring size below 3 in the fixed fields stands for 'in no ring' (bit 0 of \"ringsize\"); "
         "the peer: no atom has such a ring",
         {"[r1]", "[r2]"},
         {}},
        {"the fixed fields compare an isotope only with the A_ISOTOPE values a structure holds, "
         "and these structures hold none: any isotope passes (the query tree compares it)",
         {"[12]", "[16]", "[35*]", "[35Cl]"},
         {}},
    };
    return table;
}

// Patterns the fixed-field reader refuses, with the reason (the full
// parser reads them into query trees).
const std::vector<Expected> kFixedRefused = {
    {"H standing first is the element hydrogen, and a count is no primitive after it",
     {"[H0]", "[H1]", "[H2]", "[H3]"},
     {}},
    {"h, v and X may not stand first: they are primitives after a symbol only",
     {"[h]", "[h1]", "[h2]", "[h3]", "[v]", "[v1]", "[v2]", "[v3]", "[v4]", "[X1]", "[X2]", "[X3]", "[X4]"},
     {}},
    {"a bracket needs a symbol before a chirality mark", {"[@]", "[@@]", "[@?]"}, {}},
    {"there are no two-letter aromatic symbols: [as] is no element", {"[as]"}, {}},
    {"cc is read as the symbol Cc, which is no element", {"[cc]"}, {}},
    {"a bracket holds one atom: bonds, ring digits and further atoms inside it are the full "
     "parser's",
     {"[*@*]", "[*!@*]", "[*!-*]", "[c1ncccc1]", "[C1CCCC1]", "[CC]", "[c-c]", "[CaaO]", "[CaaaN]"},
     {}},
};

// The peer's patterns, structures and answers, read where they lie.
struct PeerData {
    std::vector<std::string> smarts, smiles;
    // Per structure, one entry per pattern: the matched atoms (1-based,
    // SMILES order), empty when nothing matched.
    std::vector<AtomSet> peer;
    // Structures with their hydrogens as atoms, as this toolkit keeps them;
    // the matcher leaves the hydrogens out (exclflags 0x80), and each other
    // atom is numbered by its place in the SMILES text.
    std::vector<std::unique_ptr<Smiles>> structures;
    std::vector<std::vector<int>> numbers;
};

void load(PeerData *d, const std::string &patterns, const std::string &molecules,
          const std::string &results) {
    d->smarts = first_words(patterns, false);
    d->smiles = first_words(molecules, false);
    ASSERT_EQ(d->smarts.size(), 120u);
    ASSERT_EQ(d->smiles.size(), 274u);
    FILE *f = std::fopen(results.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[8192];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);  // "120 patterns"
    while (std::fgets(line, sizeof line, f)) {
        std::istringstream in(line);
        AtomSet s;
        for (int a; in >> a;) s.insert(a);
        d->peer.push_back(s);
    }
    std::fclose(f);
    ASSERT_EQ(d->peer.size(), d->smarts.size() * d->smiles.size());
    for (const std::string &s : d->smiles) {
        d->structures.emplace_back(new Smiles(s.c_str()));
        ASSERT_NE(d->structures.back()->ens, nullptr) << s;
        d->numbers.push_back(smiles_numbers(*d->structures.back()));
    }
}

// How patterns are read and compared in one run of the comparison.
struct Reading {
    unsigned decode;                       // SMILES decoder flags
    uint64_t cmp;                          // comparison switches
    bool (*use)(const std::string &);      // patterns taken, NULL: all
    const std::vector<Expected> *table;    // the differences allowed
    const std::vector<Expected> *refused;  // patterns the reader may refuse, with the reason
};

// Runs every pattern taken on every structure, prints the agreement and the
// listed differences by reason, and fails on any other difference.
void compare(const PeerData &d, const Reading &how) {
    int agree = 0, compared = 0, expected = 0, patterns = 0;
    std::map<std::string, int> unexpected_by_pattern;
    std::vector<std::string> undecoded;
    std::map<std::string, int> by_reason;
    std::string listing;
    for (size_t p = 0; p < d.smarts.size(); p++) {
        if (how.use && !how.use(d.smarts[p])) continue;
        patterns++;
        ZBresetError(-1);
        Smiles q(d.smarts[p].c_str(), how.decode);
        if (!q.ens) {
            char why[256] = "";
            ZBgetLastError(1, why, sizeof why);
            undecoded.push_back(d.smarts[p] + " (" + why + ")");
            continue;
        }
        Collector got;
        MatchP r = ZBinitSSMatchInfo(nullptr, O(q.ens), nullptr, how.cmp, 0, 0x40 | 0x80, 0, 0, 0,
                                     MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100000, 0, 1,
                                     0.0, 0, nullptr, nullptr, nullptr, nullptr, &Collector::cb,
                                     &got, nullptr);
        ASSERT_NE(r, nullptr) << d.smarts[p];
        for (size_t m = 0; m < d.smiles.size(); m++) {
            got.atoms.clear();
            ZBresetSSMatchInfo(r);
            const int n = ZBmatchPreparedSS(O(d.structures[m]->ens), r, 0, 0, nullptr);
            EXPECT_GE(n, 0) << d.smarts[p] << " on " << d.smiles[m];
            const AtomSet &want = d.peer[m * d.smarts.size() + p];
            AtomSet ours;
            for (int a : got.atoms) {
                ASSERT_LE(static_cast<size_t>(a), d.numbers[m].size()) << d.smarts[p] << " on " << d.smiles[m];
                ours.insert(d.numbers[m][static_cast<size_t>(a - 1)]);
            }
            compared++;
            if (ours == want) {
                agree++;
                continue;
            }
            if (const char *reason = expected_reason(*how.table, d.smarts[p], static_cast<int>(m + 1))) {
                by_reason[reason]++;
                expected++;
                continue;
            }
            unexpected_by_pattern[d.smarts[p]]++;
            listing += d.smarts[p] + " on " + std::to_string(m + 1) + " " + d.smiles[m] +
                       ": ours " + text(ours) + " peer " + text(want) + "\n";
        }
        ZBfreeMatchInfo(r, 1);
    }
    ASSERT_GT(compared, 0);
    std::printf("%d patterns, agreement %d of %d (%.2f%%), listed differences %d, unexpected %d\n",
                patterns, agree, compared, 100.0 * agree / compared, expected,
                compared - agree - expected);
    for (auto &kv : by_reason) std::printf("  %5d  %s\n", kv.second, kv.first.c_str());
    for (const std::string &u : undecoded) {
        const std::string pattern = u.substr(0, u.find(' '));
        const char *reason = expected_reason(*how.refused, pattern, 0);
        std::printf("  not decoded: %s: %s\n", u.c_str(), reason ? reason : "(no reason listed)");
        EXPECT_NE(reason, nullptr) << u;
    }
    for (auto &kv : unexpected_by_pattern)
        std::printf("  unexpected: %-20s on %d structures\n", kv.first.c_str(), kv.second);
    EXPECT_EQ(compared - agree - expected, 0) << listing;
}

#define ZB_PEER_SET_OR_SKIP(data)                                             \
    ZB_PEER_DATA_OR_SKIP(patterns, "openbabel/smartstest.txt");               \
    ZB_PEER_DATA_OR_SKIP(molecules, "openbabel/attype.00.smi");               \
    ZB_PEER_DATA_OR_SKIP(results, "openbabel/smartsresults.txt");             \
    PeerData data;                                                            \
    load(&data, patterns, molecules, results);                                \
    if (HasFatalFailure()) return

// Every pattern read with the full parser (query trees).
TEST(SmartsPeer, AnswersAgreeWithThePeerResults) {
    ZB_PEER_SET_OR_SKIP(data);
    compare(data, Reading{kSmarts, kCmp, nullptr, &expected_differences(), &kUndecodable});
}

// Patterns without recursion and without "&", "," or ";" inside brackets,
// read into the fixed query fields (no full parser, no query trees).
bool fixed_fields_pattern(const std::string &p) {
    if (p.find("$(") != std::string::npos) return false;
    bool inside = false;
    for (char c : p) {
        if (c == '[') inside = true;
        else if (c == ']') inside = false;
        else if (inside && (c == '&' || c == ',' || c == ';')) return false;
    }
    return true;
}

TEST(SmartsPeer, FixedQueryFieldsAgreeWithThePeerResults) {
    ZB_PEER_SET_OR_SKIP(data);
    compare(data, Reading{kFixed, kFixedCmp, fixed_fields_pattern, &fixed_field_differences(),
                          &kFixedRefused});
}

}  // namespace
