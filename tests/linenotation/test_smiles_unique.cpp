// Uniqueness of the unique SMILES: every atom order and every Kekule form
// of a molecule gives one string, and the string reads back to itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numeric>
#include <pthread.h>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"
#include "zb_peerdata.h"

namespace {

using zbsmi::Mol;

// Every Kekule form: perfect matchings over the aromatic-flagged atoms that
// carry a double bond, using bonds between two aromatic atoms.
std::vector<Mol> kekule_forms(const Mol &m, size_t limit = 64, bool allmatched = false) {
    std::vector<int> matched(m.atoms.size(), 0);
    std::vector<size_t> cand;
    for (size_t i = 0; i < m.bonds.size(); i++) {
        const zbsmi::FBond &b = m.bonds[i];
        if (!m.atoms[static_cast<size_t>(b.a)].arom || !m.atoms[static_cast<size_t>(b.b)].arom) continue;
        cand.push_back(i);
        if (allmatched) matched[static_cast<size_t>(b.a)] = matched[static_cast<size_t>(b.b)] = 1;
        if (b.order == 2) matched[static_cast<size_t>(b.a)] = matched[static_cast<size_t>(b.b)] = 1;
    }
    std::vector<Mol> out;
    Mol work = m;
    for (size_t i : cand) work.bonds[i].order = 1;
    std::vector<int> used(m.atoms.size(), 0);
    std::function<void()> rec = [&]() {
        if (out.size() >= limit) return;
        int a = -1;
        for (size_t i = 0; i < m.atoms.size(); i++)
            if (matched[i] && !used[i]) {
                a = static_cast<int>(i);
                break;
            }
        if (a < 0) {
            out.push_back(work);
            return;
        }
        used[static_cast<size_t>(a)] = 1;
        for (size_t i : cand) {
            zbsmi::FBond &b = work.bonds[i];
            int o = b.a == a ? b.b : b.b == a ? b.a : -1;
            if (o < 0 || !matched[static_cast<size_t>(o)] || used[static_cast<size_t>(o)]) continue;
            used[static_cast<size_t>(o)] = 1;
            b.order = 2;
            rec();
            b.order = 1;
            used[static_cast<size_t>(o)] = 0;
        }
        used[static_cast<size_t>(a)] = 0;
    };
    rec();
    return out;
}

// Aromatic flags for read-back Kekule text: atoms of five- and six-membered
// rings whose atoms all carry one ring double bond, except at most one
// N, O or S without one in a five-ring.
void perceive(Mol &m) {
    const int n = static_cast<int>(m.atoms.size());
    std::vector<std::vector<std::pair<int, int>>> adj(static_cast<size_t>(n));
    std::vector<int> dbl(static_cast<size_t>(n), 0);
    for (const zbsmi::FBond &b : m.bonds) {
        adj[static_cast<size_t>(b.a)].push_back({b.b, b.order});
        adj[static_cast<size_t>(b.b)].push_back({b.a, b.order});
        if (b.order == 2) dbl[static_cast<size_t>(b.a)]++, dbl[static_cast<size_t>(b.b)]++;
    }
    std::vector<int> path;
    std::function<void(int, int)> dfs = [&](int start, int a) {
        if (path.size() > 6) return;
        for (auto [x, order] : adj[static_cast<size_t>(a)]) {
            (void)order;
            if (x == start && (path.size() == 5 || path.size() == 6)) {
                int odd = 0;
                bool ok = true;
                for (int y : path) {
                    if (dbl[static_cast<size_t>(y)] == 1) continue;
                    int el = m.atoms[static_cast<size_t>(y)].el;
                    if (path.size() == 5 && dbl[static_cast<size_t>(y)] == 0 && (el == 7 || el == 8 || el == 16))
                        odd++;
                    else
                        ok = false;
                }
                if (ok && odd <= (path.size() == 5 ? 1 : 0) && (path.size() == 6 || odd == 1))
                    for (int y : path) m.atoms[static_cast<size_t>(y)].arom = true;
                continue;
            }
            if (x < start || m.atoms[static_cast<size_t>(x)].isH) continue;
            if (std::find(path.begin(), path.end(), x) != path.end()) continue;
            path.push_back(x);
            dfs(start, x);
            path.pop_back();
        }
    };
    for (int a = 0; a < n; a++) {
        if (m.atoms[static_cast<size_t>(a)].isH) continue;
        path.assign(1, a);
        dfs(a, a);
    }
}

std::string write_mol(const Mol &m, unsigned seed) {
    std::vector<int> order(m.atoms.size()), border(m.bonds.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
    for (size_t i = 0; i < border.size(); i++) border[i] = static_cast<int>(i);
    if (seed) {
        std::mt19937 rng(seed);
        std::shuffle(order.begin(), order.end(), rng);
        std::shuffle(border.begin(), border.end(), rng);
    }
    zbsmi::Built b = zbsmi::build(m, order, border);
    std::string s = zbsmi::smiles(b.ens);
    zbsmi::destroy(b.ens);
    return s;
}

// Formula, charges, isotopes and hydrogen counts per atom, as a sorted list.
std::multiset<std::string> atom_signature(const Mol &m) {
    std::multiset<std::string> s;
    for (size_t i = 0; i < m.atoms.size(); i++) {
        const zbsmi::FAtom &a = m.atoms[i];
        int h = 0;
        for (const zbsmi::FBond &b : m.bonds) {
            int o = b.a == static_cast<int>(i) ? b.b : b.b == static_cast<int>(i) ? b.a : -1;
            if (o >= 0 && m.atoms[static_cast<size_t>(o)].isH) h++;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d/%d/%d/%d/%d", a.el, a.charge, a.iso, a.isH ? 1 : 0, h);
        s.insert(buf);
    }
    return s;
}

const char *kSet[] = {
    "c1=cc=cc=c1",                       // benzene
    "c1=cc=c2c=cc=cc2=c1",               // naphthalene
    "Clc1=c(C)c=cc=c1",                  // 2-chlorotoluene
    "c1=cc=c2[nH]c=cc2=c1",              // indole
    "c1=cc=c2n=cc=cc2=c1",               // quinoline
    "C12C3C4C1C5C2C3C45",                // cubane
    "C1C2CC3CC1CC(C2)C3",                // adamantane
    "C1CC1.C1CCCCC1",
    "[13CH3]CC",
    "[2H]C[3H]",
    "[CH3:1][CH3:2]",
    "N[C@@H](C)C(=O)O",                  // L-alanine
    "O[C@@H]([C@H](O)C(=O)O)C(=O)O",     // tartaric acid, two forms
    "O[C@H]([C@H](O)C(=O)O)C(=O)O",
    "C[C@H](O)C[C@@H](C)O",              // 2,4-pentanediol, two forms
    "C[C@H](O)C[C@H](C)O",
    "C/C=C/C=C\\C",                      // (E,Z)-hexa-2,4-diene
    "C/C=C/C=C/C",
    "[Na+].[O-]C(=O)C",
    "C[NH3+].[Cl-]",
    "[O-][N+](=O)c1=cc=cc=c1",
    "CC(=O)Oc1=cc=cc=c1C(=O)O",          // aspirin
    "Cn1c=nc2=c1C(=O)N(C)C(=O)N2C",      // caffeine
    "CC(C)Cc1=cc=c(c=c1)C(C)C(=O)O",     // ibuprofen
    "OC[C@H]1O[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O",  // a hexopyranose
    "[1H][C@@H](F)Cl",
    "c1=cc2=cc=c3c=cc=c4c=cc(=c1)c2=c34",   // pyrene
    "C1CCC2(CC1)CCCCC2",                 // spiro
    "CC=[C@]=CC",                        // penta-2,3-diene, both forms
    "CC=[C@@]=CC",
    "OC(=O)C=[C@@]=CC",
    "FC(Cl)=[C@]=C(F)Br",
    "F/C=C=C=C/F",                       // an even cumulene, both forms
    "F/C=C=C=C\\F",
    "CC=[C@]=CC.CC=[C@@]=CC",            // allenes that differ only in configuration
    "CC=[C@]=CC.CC=[C@]=CC",
    "OC(CC=[C@]=CC)CC=[C@@]=CC",
    "OC(CC=[C@]=CC)CC=[C@]=CC",
    "O=[n]1=cc=cc=c1",                   // ring N-oxides, pentavalent form
    "O=[n]1=cn=cc=c1",
    "Cn1c=nc2=c1c=cc=[n]2=O",
    "O=[n]1=c2CCCc2=cc=c1",
    "c1=cc=c(c=c1)/C=C/C=C(\\C=C\\c2=cc=cc=c2)/C=C/c2=cc=cc=c2",  // equal stereo branches
};

// The string of every Kekule form of smi in twelve atom orders each,
// expected to be one; the one read back writes itself (back).
std::string one_string(const char *smi, const Mol &m, Mol &back) {
    std::vector<Mol> forms = kekule_forms(m);
    EXPECT_FALSE(forms.empty()) << smi;
    if (forms.empty()) return {};
    std::set<std::string> seen;
    for (size_t f = 0; f < forms.size(); f++)
        for (unsigned seed = 0; seed < 12; seed++) seen.insert(write_mol(forms[f], seed + 97 * static_cast<unsigned>(f)));
    EXPECT_EQ(seen.size(), 1u) << smi << ": " << *seen.begin() << " / " << *seen.rbegin();
    const std::string s = *seen.begin();
    back = zbsmi::parse(s);
    perceive(back);
    EXPECT_EQ(write_mol(back, 0), s) << smi;
    return s;
}

TEST(SmilesUnique, OneStringPerMoleculeAndForm) {
    std::set<std::string> all;
    for (const char *smi : kSet) {
        Mol m = zbsmi::parse(smi), back;
        // Round trip: the string read again writes itself, with the same atoms.
        const std::string s = one_string(smi, m, back);
        if (s.empty()) continue;
        EXPECT_EQ(atom_signature(back), atom_signature(m)) << smi << " -> " << s;
        EXPECT_TRUE(all.insert(s).second) << "two molecules share " << s;
    }
}

// Hydrogens beside alternating rings that are not plain terminal ones (the
// load's graph edges and the ranking's ring bonds then differ): every atom
// order and Kekule form still gives one string, which reads back to itself.
TEST(SmilesUnique, RingsBesideHydrogensThatStayAtoms) {
    const char *cases[] = {
        "[H]c1=cc=cc=c1",                    // a plain hydrogen, for comparison
        "[2H]c1=cc=cc=c1",                   // an isotope
        "[H+].[H]c1=cc=cc=c1",               // a charged hydrogen alone
        "[H-][n+]1=cc=cc=c1",                // a charged hydrogen on the ring
        "[H][H].c1=cc=cc=c1",                // a hydrogen-only molecule
        "[H].c1=cc=cc=c1",                   // a hydrogen alone
        "c1=cc=c2c(=c1)[H]c1=cc=cc=c21",     // a hydrogen in a ring
        "[H][C@@](F)(Cl)c1=cc=cc=c1",        // a stereo centre's hydrogen
        "F[C@H](Cl)c1=cc=cc=c1",             // and its implicit one
        "C(=[H])c1=cc=cc=c1",                // a hydrogen on a double bond
        "[2H][C@@](F)(Cl)c1=cc=cc=c1",
    };
    for (const char *smi : cases) {
        Mol back;
        const std::string s = one_string(smi, zbsmi::parse(smi), back);
        EXPECT_EQ(s.find("<fail>"), std::string::npos) << smi;
    }
}

// Bonds the ranking's load takes in the general way (a marked double bond,
// a cumulene's, a hydrogen's that stays an atom, an atom of another type)
// met first, in the middle or last of the bond list, as the shuffled atom
// and bond orders place them, beside plain bonds and with isotopes or
// mappings or charges on some atoms: every order and Kekule form gives one string,
// which reads back to itself, and the configurations stay told apart.
TEST(SmilesUnique, GeneralBondsAnywhereInTheList) {
    struct Case {
        const char *smi, *other;  // other: the other configuration (or null)
    };
    const Case cases[] = {
        {"C/C=C/c1=cc=cc=c1", "C/C=C\\c1=cc=cc=c1"},
        {"c1=cc=cc=c1/C=C/CC/C=C/c1=cc=cc=c1", "c1=cc=cc=c1/C=C/CC/C=C\\c1=cc=cc=c1"},
        {"F/C=C=C=C/Cc1=cc=cc=c1", "F/C=C=C=C\\Cc1=cc=cc=c1"},
        {"CC=[C@]=CCc1=cc=cc=c1", "CC=[C@@]=CCc1=cc=cc=c1"},
        {"[H]C(=C)c1=cc=cc=c1[H]", nullptr},
        {"[2H]c1=cc=cc=c1/C=C/C", "[2H]c1=cc=cc=c1/C=C\\C"},
        {"[CH3:1]c1=cc=cc=c1/C=C/[13CH3]", "[CH3:1]c1=cc=cc=c1/C=C\\[13CH3]"},
        {"[NH3+]c1=cc=cc=c1/C=C/C[O-]", "[NH3+]c1=cc=cc=c1/C=C\\C[O-]"},
        {"C/C=C/C=C/C=C/Cc1=cc=cc=c1C", "C/C=C/C=C\\C=C/Cc1=cc=cc=c1C"},
        {"F[C@H](Cl)/C=C/c1=cc=cc=c1", "F[C@@H](Cl)/C=C/c1=cc=cc=c1"},
    };
    for (const Case &c : cases) {
        Mol back;
        const std::string s = one_string(c.smi, zbsmi::parse(c.smi), back);
        EXPECT_EQ(s.find("<fail>"), std::string::npos) << c.smi;
        if (!c.other) continue;
        Mol back2;
        const std::string t = one_string(c.other, zbsmi::parse(c.other), back2);
        EXPECT_NE(s, t) << c.smi << " and " << c.other;
    }
}

TEST(SmilesUnique, StereoFormsDiffer) {
    // the two tartaric acids, the two pentanediols and the two dienes differ
    EXPECT_NE(zbsmi::write("O[C@@H]([C@H](O)C(=O)O)C(=O)O"), zbsmi::write("O[C@H]([C@H](O)C(=O)O)C(=O)O"));
    EXPECT_NE(zbsmi::write("C[C@H](O)C[C@@H](C)O"), zbsmi::write("C[C@H](O)C[C@H](C)O"));
    EXPECT_NE(zbsmi::write("C/C=C/C=C\\C"), zbsmi::write("C/C=C/C=C/C"));
    // allene and cumulene forms
    EXPECT_NE(zbsmi::write("CC=[C@]=CC"), zbsmi::write("CC=[C@@]=CC"));
    EXPECT_NE(zbsmi::write("FC(Cl)=[C@]=C(F)Br"), zbsmi::write("FC(Cl)=[C@@]=C(F)Br"));
    EXPECT_NE(zbsmi::write("F/C=C=C=C/F"), zbsmi::write("F/C=C=C=C\\F"));
    // the isotope hydrogen is kept
    EXPECT_NE(zbsmi::write("[1H][C@@H](F)Cl").find("[1H]"), std::string::npos);
}

// Allene ends whose hydrogens are written as atoms of their own: each such
// hydrogen stands where it was written, before or after the other ligand,
// as any other atom does; the rows of a group are one configuration, and
// the group's mirror (first row with the other mark) another.
TEST(SmilesUnique, AlleneEndsWithWrittenHydrogens) {
    const std::vector<std::vector<std::string>> groups = {
        {"CC=[C@]=CC", "C[CH]=[C@]=[CH]C", "CC([H])=[C@]=CC", "C(C)([H])=[C@]=CC", "[H]C(C)=[C@@]=CC",
         "C([H])(C)=[C@@]=CC", "CC=[C@]=C([H])C", "CC=[C@@]=C(C)[H]", "[C@](=C(C)[H])=[CH]C",
         "[C@@](=C([H])C)=[CH]C", "C[C]([H])=[C@]=[C]([H])C", "[H][C](C)=[C@]=[C](C)[H]"},
        {"CC(F)=[C@]=CC", "CC(F)=[C@]=C([H])C", "CC(F)=[C@@]=C(C)[H]", "[C@](=C(C)F)=C([H])C",
         "FC(C)=[C@@]=C([H])C"},
    };
    for (const auto &group : groups) {
        const std::string want = zbsmi::write(group[0]);
        for (const std::string &smi : group) EXPECT_EQ(zbsmi::write(smi), want) << smi << " vs " << group[0];
        std::string mirror = group[0];
        const size_t at = mirror.find("[C@]");
        ASSERT_NE(at, std::string::npos);
        mirror.replace(at, 4, "[C@@]");
        EXPECT_NE(zbsmi::write(mirror), want) << mirror;
    }
}

// Ring systems of a public Kekule benchmark set: every shuffled copy gives
// the string of the first.
TEST(SmilesUnique, BenchmarkRingSystems) {
    ZB_PEER_DATA_OR_SKIP(path, "smilesreading/1-benchmarks/chembl.smi.gz");
    std::string cmd = "zcat '" + path + "' 2>/dev/null | head -n 1500";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[4096];
    int tested = 0, failed = 0;
    while (std::fgets(line, sizeof line, p)) {
        std::string smi(line);
        smi = smi.substr(0, smi.find_first_of(" \t\n"));
        Mol m;
        try {
            m = zbsmi::parse(smi);
        } catch (...) {
            continue;
        }
        std::string first = write_mol(m, 0);
        for (unsigned seed = 1; seed < 3; seed++) {
            std::string s = write_mol(m, seed);
            if (s != first) {
                if (failed++ < 10) ADD_FAILURE() << smi << ": " << first << " / " << s;
                break;
            }
        }
        tested++;
    }
    pclose(p);
    EXPECT_GT(tested, 700);
    EXPECT_EQ(failed, 0);
}

// C60 from its geometry (the truncated icosahedron), in several Kekule forms
// and atom orders: one string, quickly.
TEST(SmilesUnique, Fullerene) {
    const double ph = (1 + std::sqrt(5.0)) / 2;
    const double base[3][3] = {{0, 1, 3 * ph}, {1, 2 + ph, 2 * ph}, {ph, 2, 2 * ph + 1}};
    std::vector<std::array<double, 3>> pts;
    for (auto &b : base)
        for (int sx = -1; sx <= 1; sx += 2)
            for (int sy = -1; sy <= 1; sy += 2)
                for (int sz = -1; sz <= 1; sz += 2) {
                    double v[3] = {b[0] * sx, b[1] * sy, b[2] * sz};
                    for (int k = 0; k < 3; k++) {
                        std::array<double, 3> w = {v[k % 3], v[(k + 1) % 3], v[(k + 2) % 3]};
                        bool dup = false;
                        for (auto &q : pts)
                            dup = dup || std::fabs(q[0] - w[0]) + std::fabs(q[1] - w[1]) + std::fabs(q[2] - w[2]) < 1e-9;
                        if (!dup) pts.push_back(w);
                    }
                }
    ASSERT_EQ(pts.size(), 60u);
    Mol m;
    for (size_t i = 0; i < pts.size(); i++) {
        zbsmi::FAtom a;
        a.el = 6;
        a.arom = true;
        a.bracket = true;
        a.hcount = 0;
        m.atoms.push_back(a);
    }
    for (size_t i = 0; i < pts.size(); i++)
        for (size_t j = i + 1; j < pts.size(); j++) {
            double d = 0;
            for (int k = 0; k < 3; k++) d += (pts[i][k] - pts[j][k]) * (pts[i][k] - pts[j][k]);
            if (std::fabs(d - 4) < 1e-6) m.bonds.push_back({static_cast<int>(i), static_cast<int>(j), 1, 0});
        }
    ASSERT_EQ(m.bonds.size(), 90u);
    std::vector<Mol> forms = kekule_forms(m, 3, true);
    ASSERT_FALSE(forms.empty());
    std::set<std::string> seen;
    for (size_t f = 0; f < forms.size(); f++)
        for (unsigned seed = 0; seed < 6; seed++) seen.insert(write_mol(forms[f], seed + 11 * static_cast<unsigned>(f)));
    EXPECT_EQ(seen.size(), 1u) << *seen.begin() << " / " << *seen.rbegin();
}

// Large structures on a thread with a 256 KiB stack.
struct BigCase {
    std::string smi;
    std::string out;
    bool ok = false;
};

void *big_thread(void *arg) {
    BigCase *c = static_cast<BigCase *>(arg);
    zbsmi::Built b = zbsmi::build(zbsmi::parse(c->smi));
    int ok = 0;
    c->out = zbsmi::smiles(b.ens, "unique 1 usearo 0", &ok);
    c->ok = ok != 0;
    zbsmi::destroy(b.ens);
    return nullptr;
}

std::string run_small_stack(const std::string &smi) {
    BigCase c;
    c.smi = smi;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    EXPECT_EQ(pthread_create(&t, &attr, big_thread, &c), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(c.ok);
    return c.out;
}

// A polyacene of k rings, ring by ring (two ring numbers in turn).
std::string polyacene(int k) {
    std::string s = "C1=CC=C2C(=C1)";
    int open = 2;
    for (int r = 2; r < k; r++) {
        const int next = 3 - open;
        s += "C=C" + std::to_string(next) + "C(=C" + std::to_string(open) + ")";
        open = next;
    }
    return s + "C=CC=C" + std::to_string(open);
}

// 150 fused rings in a row: written in key order all would be open at
// once, so the walk goes ring by ring; one string for every atom order.
TEST(SmilesUnique, LongPolyaceneUnderAtomOrders) {
    const std::string input = polyacene(150);
    const std::string want = zbsmi::write(input);
    ASSERT_NE(want, "<fail>");
    EXPECT_EQ(zbsmi::write(want), want);
    EXPECT_EQ(zbsmi::parse(want).atoms.size(), zbsmi::parse(input).atoms.size());
    for (unsigned seed = 1; seed <= 4; seed++) {
        zbsmi::Built b = zbsmi::build_shuffled(input, seed);
        EXPECT_EQ(zbsmi::smiles(b.ens), want) << "seed " << seed;
        zbsmi::destroy(b.ens);
    }
}

// Strings about the 99 ring numbers a string can hold: polyacenes of 98
// to 101 rings (all open at once in key order up to 99, walked ring by ring
// past that), one of 99 with a 100th ring after them (on it or apart: 99
// open at once, the string in key order), a chain of 120 rings each closed before the next opens, 120
// rings in separate fragments, and a chain beside a 101-ring polyacene.
// Each string is pinned by its length, its highest ring number and a
// hash of its bytes; each reads back to its own string.
TEST(SmilesUnique, StringsAboutTheRingNumberLimit) {
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    };
    auto fragments = [](const std::string &s, int n) {
        std::string out = s;
        for (int i = 1; i < n; i++) out += "." + s;
        return out;
    };
    struct Case {
        std::string input;
        size_t length;
        int highest;
        uint64_t hash;
    };
    const Case cases[] = {
        {polyacene(98), 1143, 98, 0x066aa1b05ade7a14ULL},
        {polyacene(99), 1155, 99, 0x89e15153495f13e4ULL},
        {polyacene(99) + "C1CC1", 1160, 99, 0x5d03ca9e2ff00889ULL},
        {polyacene(99) + ".C1CC1", 1161, 99, 0x9c851ba13024d085ULL},
        {polyacene(100), 1361, 99, 0xdaadc754a6ce481dULL},
        {polyacene(101), 1371, 99, 0x7048878691d1e110ULL},
        {repeat("C1=CC=C(C=C1)", 120) + "C", 1919, 99, 0x00ed568205d1be73ULL},
        {fragments("C1=CC=CC=C1", 120), 1799, 99, 0xa352c084c5194969ULL},
        {repeat("C1=CC=C(C=C1)", 60) + "." + polyacene(101), 2150, 99, 0x0fbf687f579507c5ULL},
    };
    for (const Case &c : cases) {
        const std::string s = zbsmi::write(c.input);
        int highest = 0;
        for (size_t i = 0; i < s.size(); i++) {
            if (s[i] == '%' && i + 2 < s.size()) highest = std::max(highest, (s[i + 1] - '0') * 10 + (s[i + 2] - '0'));
            else if (s[i] >= '1' && s[i] <= '9' && (i == 0 || s[i - 1] != '%') && (i < 2 || s[i - 2] != '%'))
                highest = std::max(highest, s[i] - '0');
        }
        uint64_t h = 1469598103934665603ULL;
        for (char ch : s) h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
        EXPECT_EQ(s.size(), c.length) << c.input.substr(0, 40);
        EXPECT_EQ(highest, c.highest) << c.input.substr(0, 40);
        EXPECT_EQ(h, c.hash) << c.input.substr(0, 40);
        EXPECT_EQ(zbsmi::write(s), s) << c.input.substr(0, 40);
    }
}

// A brick-wall strip of fused hexagons: rows + 1 lines of cols carbons
// (both odd), in a Kekule form (pairs along the lines, the last column
// paired downwards).
Mol hexagon_ribbon(int cols, int rows) {
    Mol m;
    m.atoms.resize(static_cast<size_t>((rows + 1) * cols));
    for (auto &a : m.atoms) a.el = 6;
    auto id = [&](int i, int j) { return j * cols + i; };
    auto bond = [&](int a, int b, int order) {
        zbsmi::FBond fb{};
        fb.a = a;
        fb.b = b;
        fb.order = order;
        m.bonds.push_back(fb);
        m.atoms[static_cast<size_t>(a)].seq.push_back(b);
        m.atoms[static_cast<size_t>(b)].seq.push_back(a);
    };
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i + 1 < cols; i++) bond(id(i, j), id(i + 1, j), i % 2 == 0 ? 2 : 1);
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++)
            if ((i + j) % 2 == 0) bond(id(i, j), id(i, j + 1), i == cols - 1 && j % 2 == 0 ? 2 : 1);
    return m;
}

// The double bonds of a 3,000-atom ribbon are placed alike for every atom
// order (no step budget runs out half way).
TEST(SmilesUnique, LargeRibbonUnderAtomOrders) {
    const Mol m = hexagon_ribbon(301, 9);
    std::set<std::string> out;
    for (unsigned seed = 0; seed < 3; seed++) out.insert(write_mol(m, seed));
    ASSERT_EQ(out.size(), 1u);
    const std::string s = *out.begin();
    EXPECT_EQ(zbsmi::write(s), s);
    EXPECT_EQ(zbsmi::parse(s).atoms.size(), zbsmi::parse(zbsmi::write(s)).atoms.size());
}

// A ladder of fused five- and seven-membered rings (azulene units in a
// row), units * 8 + 2 carbons: two lines of units * 4 + 1 carbons joined by
// rungs at top 2k, bottom 4j (k = 2j) or 4j + 1 (k = 2j + 1), in a Kekule
// form: pairs along the lines and the last rung double, or with `first`
// the first rung double and the pairs one place on.
Mol azulene_ladder(int units, bool first = false) {
    const int len = 4 * units + 1;
    Mol m;
    m.atoms.resize(static_cast<size_t>(2 * len));
    for (auto &a : m.atoms) a.el = 6;
    auto bond = [&](int a, int b, int order) {
        zbsmi::FBond fb{};
        fb.a = a;
        fb.b = b;
        fb.order = order;
        m.bonds.push_back(fb);
        m.atoms[static_cast<size_t>(a)].seq.push_back(b);
        m.atoms[static_cast<size_t>(b)].seq.push_back(a);
    };
    for (int line = 0; line < 2; line++)
        for (int i = 0; i + 1 < len; i++) bond(line * len + i, line * len + i + 1, i % 2 == (first ? 1 : 0) ? 2 : 1);
    for (int k = 0; k <= 2 * units; k++)
        bond(2 * k, len + 4 * (k / 2) + k % 2, k == (first ? 0 : 2 * units) ? 2 : 1);
    return m;
}

// Odd rings all along a 194-atom and a 4,002-atom system: the double
// bonds are placed alike for two Kekule forms and every atom and bond
// order, and the string reads back to the same structure.
TEST(SmilesUnique, LargeOddRingSystemUnderAtomOrders) {
    for (int units : {24, 500}) {
        std::set<std::string> out;
        Mol m;
        for (bool first : {false, true}) {
            m = azulene_ladder(units, first);
            ASSERT_EQ(m.atoms.size(), static_cast<size_t>(8 * units + 2));
            for (unsigned seed = 0; seed < 3; seed++) out.insert(write_mol(m, seed));
        }
        ASSERT_EQ(out.size(), 1u) << units << " units:\n"
                                  << out.begin()->substr(0, 300) << "\n"
                                  << out.rbegin()->substr(0, 300);
        const std::string s = *out.begin();
        EXPECT_EQ(zbsmi::write(s), s);
        // the same carbons and carbon bonds, every carbon with one double bond
        const Mol back = zbsmi::parse(s);
        std::vector<int> dbl(back.atoms.size(), 0);
        long carbons = 0, cc = 0;
        for (const zbsmi::FAtom &a : back.atoms) carbons += a.el == 6;
        for (const zbsmi::FBond &b : back.bonds) {
            if (back.atoms[static_cast<size_t>(b.a)].isH || back.atoms[static_cast<size_t>(b.b)].isH) continue;
            cc++;
            if (b.order == 2) dbl[static_cast<size_t>(b.a)]++, dbl[static_cast<size_t>(b.b)]++;
        }
        EXPECT_EQ(carbons, static_cast<long>(m.atoms.size()));
        EXPECT_EQ(cc, static_cast<long>(m.bonds.size()));
        EXPECT_EQ(std::count(dbl.begin(), dbl.end(), 1), carbons);
    }
}

// A random carbon system with odd rings: a cycle through 2k carbons
// (double bonds on every other bond, or on the chords) with a random chord
// at every atom, so each carbon has three ring bonds and two Kekule forms
// are known.
Mol cycle_with_chords(int k, unsigned seed, bool chords_double) {
    std::mt19937 rng(seed);
    const int n = 2 * k;
    std::vector<int> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    Mol m;
    m.atoms.resize(static_cast<size_t>(n));
    for (auto &a : m.atoms) a.el = 6;
    std::set<std::pair<int, int>> have;
    auto bond = [&](int a, int b, int order) {
        zbsmi::FBond fb{};
        fb.a = a;
        fb.b = b;
        fb.order = order;
        m.bonds.push_back(fb);
        m.atoms[static_cast<size_t>(a)].seq.push_back(b);
        m.atoms[static_cast<size_t>(b)].seq.push_back(a);
        have.insert({std::min(a, b), std::max(a, b)});
    };
    for (int i = 0; i < n; i++) bond(i, (i + 1) % n, !chords_double && i % 2 == 0 ? 2 : 1);
    // chords pair the atoms in shuffled order; a chord along the cycle is
    // left out (that atom keeps two bonds) unless it carries the double bond
    for (int i = 0; i < n; i += 2) {
        const int a = perm[static_cast<size_t>(i)], b = perm[static_cast<size_t>(i) + 1];
        if (have.count({std::min(a, b), std::max(a, b)})) {
            if (chords_double)
                for (zbsmi::FBond &fb : m.bonds)
                    if (std::min(fb.a, fb.b) == std::min(a, b) && std::max(fb.a, fb.b) == std::max(a, b)) fb.order = 2;
            continue;
        }
        bond(a, b, chords_double ? 2 : 1);
    }
    return m;
}

// Both Kekule forms of each system, in several atom orders, give one string,
// which reads back to itself (the largest need ring numbers past 99, taken
// again with the bond symbols written before them).
TEST(SmilesUnique, RandomOddRingSystemsAgreeOverKekuleForms) {
    int tested = 0;
    for (int k : {6, 11, 25, 60, 140, 200})
        for (unsigned seed = 1; seed <= 6; seed++) {
            std::set<std::string> out;
            for (bool chords : {false, true}) {
                const Mol m = cycle_with_chords(k, seed * 7919u + static_cast<unsigned>(k), chords);
                for (unsigned order = 0; order < 3; order++) out.insert(write_mol(m, order * 31u + seed));
            }
            EXPECT_EQ(out.size(), 1u) << "k " << k << " seed " << seed << ":\n"
                                      << *out.begin() << "\n"
                                      << *out.rbegin();
            const std::string s = *out.begin();
            EXPECT_EQ(zbsmi::write(s), s) << "k " << k << " seed " << seed;
            tested++;
        }
    EXPECT_EQ(tested, 36);
}

TEST(SmilesUnique, LargeStructuresSmallStack) {
    std::string chain5k(5000, 'C');
    EXPECT_EQ(run_small_stack(chain5k), chain5k);
    std::string chain(100000, 'C');
    EXPECT_EQ(run_small_stack(chain), chain);
    std::string comb;
    for (int i = 0; i < 50000; i++) comb += "C(C)";
    std::string combout = run_small_stack(comb);
    EXPECT_EQ(zbsmi::parse(combout).atoms.size(), zbsmi::parse(comb).atoms.size());
    std::string big;
    for (int i = 0; i < 41000; i++) big += "C(Cl)";
    std::string bigout = run_small_stack(big);
    EXPECT_GT(bigout.size(), 200000u);
    EXPECT_EQ(zbsmi::parse(bigout).atoms.size(), zbsmi::parse(big).atoms.size());
}

// A structure's string does not depend on what was written before it on
// the thread: a unique string of another structure with as many atoms and
// bonds (its ranking's ring bonds are then at hand) changes no output.
TEST(SmilesUnique, StringsDoNotDependOnTheStructureWrittenBefore) {
    const struct {
        const char *before, *after;
    } cases[] = {
        {"C1CCC1", "CC1CC1"},         {"CC1CC1", "C1CCC1"},         {"c1ccccc1", "C=CC1CC1=C"},
        {"C=CC1CC1=C", "c1ccccc1"},   {"C1CC2CC12", "CC1CC1C"},     {"[H]C1CCC1", "C[H]C1CC1"},
    };
    const char *params[] = {"unique 1 usearo 0", "unique 1 usearo 1", "unique 0 usearo 0", "unique 0 usearo 1"};
    for (const auto &c : cases)
        for (const char *p : params) {
            zbsmi::Built first = zbsmi::build(c.after);
            const std::string alone = zbsmi::smiles(first.ens, p);
            zbsmi::destroy(first.ens);
            zbsmi::Built other = zbsmi::build(c.before);
            EXPECT_NE(zbsmi::smiles(other.ens, "unique 1 usearo 0"), "<fail>") << c.before;
            zbsmi::Built again = zbsmi::build(c.after);
            EXPECT_EQ(zbsmi::smiles(again.ens, p), alone) << c.before << " then " << c.after << " (" << p << ")";
            zbsmi::destroy(again.ens);
            zbsmi::destroy(other.ens);
        }
}

// Large structures one after another on the thread: chains whose lists
// (hydrogens included) pass the size up to which the writer makes room for
// every listed atom, whose records it keeps for the next call or gives back,
// and a polyacene whose Kekule placement splits its system into parts again
// and again.  Each string is the one the structure has alone, whatever was
// written before it; a chain's is its carbons.
TEST(SmilesUnique, LargeStringsDoNotDependOnTheSizesWrittenBefore) {
    const std::string inputs[] = {std::string(3000, 'C'), std::string(9000, 'C'), std::string(20000, 'C'),
                                  polyacene(600), std::string(100, 'C')};
    std::vector<std::string> alone;
    for (const std::string &in : inputs) {
        zbsmi::Built b = zbsmi::build(in);
        alone.push_back(zbsmi::smiles(b.ens));
        zbsmi::destroy(b.ens);
    }
    for (size_t i = 0; i < std::size(inputs); i++) {
        if (inputs[i].find('=') == std::string::npos) {
            EXPECT_EQ(alone[i], inputs[i]) << i;
        }
    }
    for (size_t i = 0; i < std::size(inputs); i++)
        for (size_t j = 0; j < std::size(inputs); j++) {
            zbsmi::Built before = zbsmi::build(inputs[i]);
            EXPECT_NE(zbsmi::smiles(before.ens), "<fail>") << i;
            zbsmi::destroy(before.ens);
            zbsmi::Built after = zbsmi::build(inputs[j]);
            EXPECT_EQ(zbsmi::smiles(after.ens), alone[j]) << "structure " << j << " after " << i;
            zbsmi::destroy(after.ens);
        }
}

// A structure whose ranks are held already is written from them, without a
// ranking: what the last ranking on the thread left of another structure
// with the same atoms and bonds in the same order, but other bond orders
// (its bond classes among them), changes no output; nor when several
// threads do so at once, each with structures of its own.
TEST(SmilesUnique, HeldRanksAfterAnotherStructureWithOtherBondOrders) {
    const struct {
        const char *held, *ranked;
    } cases[] = {
        {"C1=CCCCC1", "C1=CC=CC=C1"},
        {"C1=CCC=CC1", "C1=CC=CC=C1"},
        {"C1=CC=CC=C1", "C1=CCCCC1"},
        {"C1=CC=C2CCCCC2=C1", "C1=CC=C2C=CC=CC2=C1"},
        {"C1=CC=C2C=CC=CC2=C1", "C1CCC2=CC=CC=C2C1"},
        {"C1=CNC=C1", "C1=CC=CC1"},
        {"C1=CC=C(C=C1)C1=CC=CC=C1", "C1=CC=C(C=C1)C1CCCCC1"},
        {"C1CC=C(C=C1)C1=CC=CC=C1", "C1=CC=C(C=C1)C1=CC=CC=C1"},
        {"OC1=CC=CC=C1O", "OC1CC=CC=C1O"},
        // (hydrogens as many on every atom: the same atoms and bonds)
        {"[CH]1=[CH][CH]=[CH][CH]=[CH]1", "[CH]1=[CH][CH][CH]=[CH][CH]1"},
        {"[CH]1=[CH][CH][CH]=[CH][CH]1", "[CH]1=[CH][CH]=[CH][CH]=[CH]1"},
        {"[CH]1=[CH][CH]=[CH][CH]=[CH]1", "[CH]1=[CH][CH]=[CH][CH][CH]1"},
        {"[CH]1=[CH][CH]=[C]2[CH]=[CH][CH]=[CH][C]2=[CH]1", "[CH]1=[CH][CH]=[C]2[CH][CH][CH]=[CH][C]2=[CH]1"},
        {"[CH]1=[CH][CH]=[C]2[CH][CH][CH][CH][C]2=[CH]1", "[CH]1=[CH][CH]=[C]2[CH]=[CH][CH]=[CH][C]2=[CH]1"},
        {"[CH]1=[CH][NH][CH]=[CH]1", "[CH]1=[CH][NH][CH][CH]1"},
        {"O[C]1=[CH][CH]=[CH][CH]=[C]1O", "O[C]1=[CH][CH][CH]=[CH][C]1O"},
        // (and the other Kekule form of each held one)
        {"[CH]1[CH]=[CH][CH]=[CH][CH]=1", "[CH]1=[CH][CH][CH]=[CH][CH]1"},
        {"[CH]1[CH]=[CH][CH]=[CH][CH]=1", "[CH]1=[CH][CH]=[CH][CH][CH]1"},
        {"[CH]1[CH]=[CH][C]2=[CH][CH]=[CH][CH]=[C]2[CH]=1", "[CH]1=[CH][CH]=[C]2[CH][CH][CH]=[CH][C]2=[CH]1"},
        {"[CH]1[CH]=[CH][C]2=[CH][CH]=[CH][CH]=[C]2[CH]=1", "[CH]1[CH][CH][C]2=[CH][CH]=[CH][CH]=[C]2[CH]1"},
        {"O[C]1[CH]=[CH][CH]=[CH][C]=1O", "O[C]1=[CH][CH][CH]=[CH][C]1O"},
    };
    const char *params[] = {"unique 1 usearo 0", "unique 1 usearo 1"};
    // (each case: the held structure written first, then the other one,
    // then the held one again from its ranks)
    auto run = [&](const char *p, std::vector<std::string> &out) {
        for (const auto &c : cases) {
            zbsmi::Built held = zbsmi::build(c.held);
            out.push_back(zbsmi::smiles(held.ens, p));
            zbsmi::Built other = zbsmi::build(c.ranked);
            out.push_back(zbsmi::smiles(other.ens, p));
            out.push_back(zbsmi::smiles(held.ens, p));
            zbsmi::destroy(other.ens);
            zbsmi::destroy(held.ens);
        }
    };
    for (const char *p : params) {
        std::vector<std::string> out;
        run(p, out);
        for (size_t k = 0; k < std::size(cases); k++) {
            const auto &c = cases[k];
            // (a structure written alone)
            zbsmi::Built alone = zbsmi::build(c.held);
            const std::string a = zbsmi::smiles(alone.ens, p);
            zbsmi::destroy(alone.ens);
            EXPECT_NE(a, "<fail>") << c.held;
            EXPECT_EQ(out[3 * k], a) << c.held << " (" << p << ")";
            EXPECT_EQ(out[3 * k + 2], a) << c.held << " after " << c.ranked << " (" << p << ")";
            EXPECT_NE(out[3 * k + 1], a) << c.ranked;
        }
    }
    // (the parameters are the same for every thread)
    std::vector<std::string> want;
    run(params[0], want);
    constexpr int kThreads = 4;
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; i++) run(params[0], got[static_cast<size_t>(t)]);
        });
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < kThreads; t++) {
        ASSERT_EQ(got[static_cast<size_t>(t)].size(), 5 * want.size());
        for (size_t i = 0; i < got[static_cast<size_t>(t)].size(); i++)
            EXPECT_EQ(got[static_cast<size_t>(t)][i], want[i % want.size()]) << "thread " << t << ", write " << i;
    }
}

}  // namespace

// Structures with no ring double bond (rings of single bonds with double or
// triple bonds off them, chains) and alternating systems whose atoms meet
// their flexible bonds out of atom order: each gives one string over its
// atom orders and Kekule forms, the string pinned here, and the same string
// written after a larger alternating system on the thread.
TEST(SmilesUnique, KekulePlacementWithAndWithoutRingDoubleBonds) {
    const struct {
        const char *smi, *want;
    } cases[] = {
        {"O=C1CCCC1", "O=C1CCCC1"},
        {"C=C1CC1", "C=C1CC1"},
        {"N#CC1CCC1", "N#CC1CCC1"},
        {"C#CC1CC1C=C", "C=CC1CC1C#C"},
        {"CC=CC=CC#N", "CC=CC=CC#N"},
        {"C1CC1.C=CC=C", "C=CC=C.C1CC1"},
        {"C1=CCCC1", "C1CC=CC1"},
        {"C1CC=C1C=C", "C=CC1=CCC1"},
        {"c1=cc=cc=c1.C1CCCCC1", "C1CCCCC1.C2=CC=CC=C2"},
        {"c1=cc2=cc=cc=c2c=c1", "C1=CC=C2C=CC=CC2=C1"},
        {"C(c1=cc=cc=c1)c1=cc2=c(c=c1)c=cc=c2", "C(C1=CC=CC=C1)C2=CC3=CC=CC=C3C=C2"},
        {"n1=cc=cc2=c1c=cc1=c2c=cc=n1", "C1=CN=C2C=CC3=NC=CC=C3C2=C1"},
        // (larger fused systems, where the rank order of the flexible atoms
        // and of each one's neighbours decides most pairs: three and five
        // fused rings, two systems joined by single ring bonds, and odd
        // rings among the flexible bonds)
        {"C1=CC=C2C=C3C=CC=CC3=CC2=C1", "C1=CC=C2C=C3C=CC=CC3=CC2=C1"},
        {"C1=CC2=CC=CC3=C2C4=C1C=CC=C4C=C3", "C1=CC2=C3C(=C1)C=CC4=CC=CC(=C34)C=C2"},
        {"C1=CC=C2C(=C1)C3=CC=CC=C23", "C1=CC=C2C(=C1)C3=CC=CC=C23"},
        {"C1=CC2=CC=CC=CC2=C1", "C1=CC=C2C=CC=C2C=C1"},
        {"C1=CC=C2C=C3C=CC=C3C=C2C=C1", "C1=CC=C2C=C3C=CC=C3C=C2C=C1"},
        {"C1=CC=C2C(=C1)C=CC1=C2C=CC2=CC=CC=C12", "C1=CC=C2C(=C1)C=CC3=C2C=CC4=CC=CC=C34"},
        {"C1=CC2=C3C(=C1)C4=CC=CC5=C4C(=CC=C5)C3=CC=C2", "C1=CC2=C3C(=C1)C4=CC=CC5=C4C(=CC=C5)C3=CC=C2"},
    };
    const char *larger = "C1=CC=C2C=C3C=C4C=CC=CC4=CC3=CC2=C1";
    for (const auto &c : cases) {
        Mol back;
        const std::string s = one_string(c.smi, zbsmi::parse(c.smi), back);
        EXPECT_EQ(s, c.want) << c.smi;
        for (const char *p : {"unique 1 usearo 0", "unique 1 usearo 1"}) {
            const std::string alone = zbsmi::write(c.smi, p);
            zbsmi::Built big = zbsmi::build(larger);
            EXPECT_NE(zbsmi::smiles(big.ens, p), "<fail>");
            zbsmi::destroy(big.ens);
            EXPECT_EQ(zbsmi::write(c.smi, p), alone) << larger << " then " << c.smi << " (" << p << ")";
        }
    }
}

// Centres across a small ring from an alternating ring's atoms: a fused
// atom whose paths to the four-ring's far atom match only in their
// hydrogen and carbon counts is no ring-skip allene centre, whatever bond
// of the alternating ring is written double there.  Every Kekule form in
// 32 atom orders gives one string, which keeps the centres' stereo when
// wanted, and reads back to itself with the same atoms.
TEST(SmilesUnique, CentresBesideFusedFourRingsUnderAtomOrders) {
    const struct {
        const char *smi;
        bool stereo;  // the string keeps a centre's configuration
    } cases[] = {
        {"C[C@]12c3=cc=cc=c3[C@@]1(O)c1=cc=cc=c21", true},
        {"COc1=cc=cc=c1[C@@]23c4=cc=cc=c4[C@]2(O)c5=cc=cc=c35", true},
        {"C[C@]12c3=cc=cc=c3[C@@]1(C)c1=cc=cc=c21", true},
        {"C[C@]12C(C)=C(C)[C@@]1(O)C(C)=C2C", true},
        {"C[C@]12CC[C@@]1(O)CC2", true},
        {"O[C@H]1Cc2=cc=cc=c21", true},
        {"O[C@H]1C(C)(C)c2=cc=cc=c21", true},
        {"CC1(C)Cc2=cc=cc=c21", false},
    };
    for (const auto &c : cases) {
        const Mol m = zbsmi::parse(c.smi);
        const std::vector<Mol> forms = kekule_forms(m);
        ASSERT_FALSE(forms.empty()) << c.smi;
        std::set<std::string> seen;
        for (size_t f = 0; f < forms.size(); f++)
            for (unsigned seed = 0; seed < 32; seed++)
                seen.insert(write_mol(forms[f], 1 + seed + 131 * static_cast<unsigned>(f)));
        EXPECT_EQ(seen.size(), 1u) << c.smi << ": " << *seen.begin() << " / " << *seen.rbegin();
        const std::string s = *seen.begin();
        EXPECT_EQ(s.find('@') != std::string::npos, c.stereo) << c.smi << " -> " << s;
        Mol back = zbsmi::parse(s);
        perceive(back);
        EXPECT_EQ(write_mol(back, 0), s) << c.smi;
        EXPECT_EQ(atom_signature(back), atom_signature(m)) << c.smi << " -> " << s;
    }
}

// Kekule texts of one molecule and the count of its nitrogens written [NH].
struct KekuleForms {
    std::vector<const char *> forms;
    int nh;
};

// The unique strings the decoder's readings of each form give: the form
// itself (as written, or written back as a plain text from the structure
// built of it when rebuilt) and the form in `orders` random atom orders,
// each written as a plain (not unique) text under the current aromaticity
// model.
static std::set<std::string> unique_strings_under_orders(const std::vector<const char *> &forms, unsigned orders,
                                                         bool rebuilt) {
    std::set<std::string> seen;
    for (const char *form : forms)
        for (unsigned seed = 0; seed <= orders; seed++) {
            std::string text = form;
            if (seed || rebuilt) {
                zbsmi::Built b = seed ? zbsmi::build_shuffled(form, seed) : zbsmi::build(form);
                text = zbsmi::smiles(b.ens, "unique 0 usearo 0");
                zbsmi::destroy(b.ens);
            }
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), static_cast<ssize_t>(text.size()), 0x400,
                                                  nullptr, nullptr, nullptr);
            if (!ens) {
                ADD_FAILURE() << "not decoded: " << text;
                continue;
            }
            seen.insert(zbsmi::smiles(ens));
            zbsmi::destroy(ens);
        }
    if (seen.empty()) seen.insert("");
    return seen;
}

// Each form in 24 atom orders, written as a plain (not unique) text under the
// current aromaticity model and read back by the decoder, gives one unique
// string with the expected [NH] count.
static void expect_one_string_under_orders(const KekuleForms &c) {
    const std::set<std::string> seen = unique_strings_under_orders(c.forms, 23, true);
    EXPECT_EQ(seen.size(), 1u) << c.forms[0] << ": " << *seen.begin() << " / " << *seen.rbegin();
    int nh = 0;
    for (size_t at = seen.begin()->find("[NH]"); at != std::string::npos; at = seen.begin()->find("[NH]", at + 1))
        nh++;
    EXPECT_EQ(nh, c.nh) << c.forms[0] << " -> " << *seen.begin();
}

// Under the default aromaticity model, rings alike but for their place in
// the ring list or their Kekule form (two rings through one spiro cation,
// the pyrrole rings of a macrocycle) are classified alike: each Kekule text
// in 24 atom orders, read by the decoder, gives one unique string for the
// molecule, and the two ways of writing one atom never mix (the aromatic
// ring nitrogens are written [NH]).
TEST(SmilesUnique, RingsAlikeThroughOneAtomUnderAtomOrdersDefaultModel) {
    const int savedmodel = globcontrol.aromaticitymodel;
    globcontrol.aromaticitymodel = 0;
    const KekuleForms cases[] = {
        {{"C1=CC=C2C(=C1)NC1=CC=CC=C1[P+]21C2=CC=CC=C2NC2=CC=CC=C12",
          "C12=CC=CC=C1NC6=C([P+]24C3=C(C=CC=C3)NC5=CC=CC=C45)C=CC=C6",
          "C13=C(C=CC=C1)[P+]5(C2=CC=CC=C2N3)C4=C(C=CC=C4)NC6=CC=CC=C56",
          "C1=C6C(=CC=C1)[P+]2(C4=C(NC3=C2C=CC=C3)C=CC=C4)C5=CC=CC=C5N6",
          "C56=C([P+]2(C1=CC=CC=C1NC3=CC=CC=C23)C4=CC=CC=C4N5)C=CC=C6"},
         2},
        {{"C1=CC=C2C(=C1)OC1=CC=CC=C1[P+]21C2=CC=CC=C2OC2=CC=CC=C12",
          "C12=CC=CC=C1OC6=C([P+]24C3=C(C=CC=C3)OC5=CC=CC=C45)C=CC=C6"},
         0},
        {{"C1=CC2=NC1=CC3=CC=C(N3)C=C4C=CC(=N4)C=C5C=CC(=C2)N5"}, 2},
        {{"C1=CC=C2C(=C1)C1=NC3=NC(=NC4=C5C=CC=CC5=C(N4)N=C4N=C(N=C2N1)C1=CC=CC=C14)C1=CC=CC=C13"}, 2},
        {{"C1=CC=C2C=CC=CC2=C1", "C1=CC2=CC=CC=C2C=C1"}, 0},
        {{"C1=CC=C2NC=CC2=C1", "C1=CC2=C(C=C1)NC=C2"}, 1},
    };
    for (const auto &c : cases)
        expect_one_string_under_orders(c);
    globcontrol.aromaticitymodel = savedmodel;
}

// Under the default aromaticity model, a fusion atom whose double bond lies
// on another ring's edge gives its electron to a ring exactly when another
// Kekule form can move the bond there: the macrocycles whose pyrrole rings
// have their double bonds outside them in one form (porphyrins, porphycenes,
// phthalocyanines and their metal complexes) come out the same from each of
// their forms in 24 atom orders, with the same [NH] count.  The two forms
// of a diazocine-fused dihydroquinoxaline differ only in the eight-ring;
// the bridged ferrocene is a guard for rings through a metal.
TEST(SmilesUnique, MacrocyclesUnderKekuleFormsDefaultModel) {
    const int savedmodel = globcontrol.aromaticitymodel;
    globcontrol.aromaticitymodel = 0;
    const KekuleForms cases[] = {
        // porphyrin-type macrocycle, one NH
        {{"C2=C1C=CC(=N1)C=C4C=CC(=CC3=NC(=CC=CC=C2)C=C3)N4",
          "C23=CC4=CC=C(C=C1C=CC(=N1)C=CC=CC=CC(=N2)C=C3)[NH]4"},
         1},
        // porphycene
        {{"N1=C2C=CC1=CC4=CC=C(C=CC=CC=CC3=NC(=C2)C=C3)[NH]4",
          "N1=C2C=CC1=CC=CC=CC=C4NC(=CC3=NC(=C2)C=C3)C=C4"},
         1},
        // expanded macrocycle with four NH
        {{"C3=C6NC(=CC1=CC=C([NH]1)C=C2N=C(C=C2)C=C5NC(=CC4=CC=C3[NH]4)C=C5)C=C6",
          "C14=CC=C([NH]1)C=C6NC(=CC2=CC=C([NH]2)C=C3N=C(C=C3)C=C5NC(=C4)C=C5)C=C6"},
         4},
        // Fe(OH) porphyrin
        {{"C2=C1N=C(C=C1)C=C5N4[Fe]([N]3C2=CC=C3C=C6N=C(C=C4C=C5)C=C6)O",
          "C26=NC(=CC1=CC=C4[N]1[Fe](O)N3C(=C2)C=CC3=CC5=NC(=C4)C=C5)C=C6"},
         0},
        // Zn chlorin with two N+
        {{"C13=C4C=C7[N]1[Zn--]56[N+]2=C(CCC2=C3CC4=O)C=C9N5C(=CC8=[N+]6C(=C7)C=C8)C=C9",
          "C9C5=C3C(=CC4=CC8=[N+]2C(=CC1=CC=C7[N]1[Zn--]2(N34)[N+]6=C5CCC6=C7)C=C8)C9=O"},
         0},
        // Si(OH)2 phthalocyanine
        {{"C%10=C9C3=NC(=NC1=C8C(=C2N=C6N=C(N=C4N([Si]([N]12)(O)O)C(=N3)C5=CC=CC=C45)C7=CC=CC=C67)C=CC=C8)C9=CC=C%10",
          "N3=C2C1=CC=CC=C1C(=N2)N=C5C%10=C(C6=NC8=NC(=NC4=C7C(=C3[N]4[Si](N56)(O)O)C=CC=C7)C9=CC=CC=C89)C=CC=C%10"},
         0},
        // indolocarbazole
        {{"C12=CC=CC=C1[NH]C5=C2C=CC4=C(C3=CC=CC=C3[NH]4)C=C5",
          "C3=C2NC1=CC=C4C(=CC=C1C2=CC=C3)NC5=C4C=CC=C5"},
         2},
        // ferrocene with two [C-] bridged by a ring
        {{"CC(=O)[C]1%10=C7[Fe++]1234589%11C6=C2C3=C4[C-]56C(CC[C-]78C9=C%10%11)=O"},
         0},
        // diazocine-fused dihydroquinoxaline: the eight-ring's two forms
        {{"C1=CC2=C(NC3=CC=CC=C3N2)C=CN=N1", "N1=CC=C2NC3=CC=CC=C3NC2=CC=N1"}, 2},
    };
    for (const auto &c : cases)
        expect_one_string_under_orders(c);
    globcontrol.aromaticitymodel = savedmodel;
}

// Alternating rings of eight or more atoms whose double bonds carry marks:
// each text, read by the decoder as written and in 20 atom orders (written
// as a plain text and read back), gives one unique string, and that string
// keeps direction marks (a ten-ring of five double bonds is aromatic and
// keeps none, in every order alike).  The unique writer's Kekule placement
// may move such a ring's double bonds; the marks must not be lost with them.
TEST(SmilesUnique, MarkedAlternatingLargeRingsOneStringUnderOrders) {
    struct Case {
        std::vector<const char *> forms;
        bool marks;
    };
    const std::vector<Case> cases = {
        // eight-ring, all cis, in two texts
        {{"C(\\C=1)=C\\C=C/C=C\\C1", "C/1=C/C=C\\C=C/C=C1"}, true},
        {{"C/1=C\\C=C/C=C\\C=C1"}, true},
        // eight-ring, cis and trans
        {{"C/1=C/C=C/C=C\\C=C1"}, true},
        // eight-ring fused to a benzene
        {{"C/1=C/C=C\\C2=CC=CC=C2/C=C1"}, true},
        // ten-rings (aromatic)
        {{"C/1=C/C=C\\C=C/C=C\\C=C1"}, false},
        {{"C/1=C/C=C\\C=C/C2=CC=CC=C2/C=C1"}, false},
        // twelve-rings, all cis and mixed
        {{"C/1=C/C=C\\C=C/C=C\\C=C/C=C1"}, true},
        {{"C/1=C/C=C/C=C\\C=C/C=C\\C=C1"}, true},
        // sixteen-ring
        {{"C/1=C/C=C\\C=C/C=C\\C=C/C=C\\C=C/C=C1"}, true},
    };
    for (const Case &c : cases) {
        const std::set<std::string> seen = unique_strings_under_orders(c.forms, 20, false);
        EXPECT_EQ(seen.size(), 1u) << c.forms[0] << ": " << *seen.begin() << " / " << *seen.rbegin();
        for (const std::string &s : seen)
            EXPECT_EQ(s.find_first_of("/\\") != std::string::npos, c.marks) << c.forms[0] << " -> " << s;
    }
}
