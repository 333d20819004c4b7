// Element data and atom symbols.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// ---- the element table ----------------------------------------------------

TEST(ElementData, RowsAreIndexedByAtomicNumberWithUniqueSymbols) {
    // insert() returns false in its second member for a value already present, so a symbol used by
    // two rows fails at the later row.
    std::set<std::string> seen;
    for (int z = 0; z <= ZB_MAXELEMENT; z++) {
        // This one is an ASSERT because the symbol is turned into a std::string two lines down,
        // which is undefined for a null pointer. The checks after it can fail without harm and let
        // the loop go on.
        ASSERT_NE(eldata[z].symbol, nullptr) << z;
        EXPECT_EQ(eldata[z].number, z);
        EXPECT_TRUE(seen.insert(eldata[z].symbol).second) << eldata[z].symbol;
        EXPECT_NE(eldata[z].name, nullptr);
        EXPECT_NE(eldata[z].color1, nullptr);
        EXPECT_NE(eldata[z].color2, nullptr);
        EXPECT_EQ(eldata[z].reserved, 0);
        EXPECT_LE(eldata[z].isotopes.count, 10) << z;
        EXPECT_LE(eldata[z].allisotopes.count, 37) << z;
        // Group 0 belongs to row 0 alone; real elements start at 1. The upper limit is 20 rather
        // than 18 because 19 and 20 are also in use, for example by rows 58 and 90.
        EXPECT_GE(eldata[z].group, z ? 1 : 0);
        EXPECT_LE(eldata[z].group, 20);
        // This compares addresses, not contents: the row has to point at its own entry of
        // ValenceData, and an equal copy elsewhere would fail.
        EXPECT_EQ(eldata[z].valences.list, ValenceData[z]);
    }
    // The row at ZB_NELEMENTS is an end marker. Its null symbol is what identifies it, since
    // number 0 is also the number of the "?" row.
    EXPECT_EQ(eldata[ZB_NELEMENTS].symbol, nullptr);
    EXPECT_EQ(eldata[ZB_NELEMENTS].number, 0);
}

TEST(ElementData, NaturalIsotopesAddUpToTheStandardWeight) {
    for (int z = 1; z <= ZB_MAXELEMENT; z++) {
        const IsotopeList &nat = eldata[z].isotopes;
        // Elements without natural isotopes, such as 110, have nothing to add up and would fail
        // the 100 percent check.
        if (nat.count == 0) continue;
        double sum = 0, mass = 0;
        for (int i = 0; i < nat.count; i++) {
            sum += nat.list[i].abundance;
            // Abundances are percentages, hence the division by 100. For carbon, 98.9 * 12.0 / 100
            // = 11.868 and 1.1 * 13.00335 / 100 = 0.143, together 12.011; the trace of carbon 14
            // adds nothing visible.
            mass += nat.list[i].abundance * nat.list[i].weight / 100.0;
        }
        EXPECT_NEAR(sum, 100.0, 0.1) << eldata[z].symbol;
        // A weight of 0.0 stands for "unknown". The tolerance is relative, 0.1 percent of the
        // weight, so it would shrink to zero for such a row.
        if (eldata[z].weight != 0.0) {
            EXPECT_NEAR(mass, eldata[z].weight, eldata[z].weight * 0.001) << eldata[z].symbol;
        }
        // Every natural isotope is also among all isotopes, with the same mass.
        for (int i = 0; i < nat.count; i++) {
            // Isotopes are paired by mass number, not by position, because the two lists differ in
            // length. The flag makes a missing partner fail; without it the weight comparison
            // would just never run.
            bool found = false;
            const IsotopeList &all = eldata[z].allisotopes;
            for (int j = 0; j < all.count; j++)
                if (all.list[j].isotope == nat.list[i].isotope) {
                    found = true;
                    EXPECT_DOUBLE_EQ(all.list[j].weight, nat.list[i].weight);
                }
            EXPECT_TRUE(found) << eldata[z].symbol << nat.list[i].isotope;
        }
    }
}

TEST(ElementData, UnknownWeightsForActiniumPlutoniumAndAbove) {
    EXPECT_EQ(eldata[89].weight, 0.0);
    for (int z = 94; z <= ZB_MAXELEMENT; z++) EXPECT_EQ(eldata[z].weight, 0.0) << z;
    EXPECT_GT(eldata[92].weight, 238.0);
    EXPECT_GT(eldata[93].weight, 0.0);
}

TEST(ElementData, GroupsAndPeriodsOfTheBlocks) {
    // The last column is the stored pserow, which need not be the textbook period: 108 is in row 7
    // but 109 and 110 are in row 8. Rows 57 and 89 stay in group 3, while 58 to 71 are sampled at
    // both ends for group 19 and 90 to 103 for group 20.
    struct { int z, group, row; } cases[] = {
        {57, 3, 6}, {89, 3, 7}, {58, 19, 6}, {71, 19, 6}, {90, 20, 7}, {103, 20, 7},
        {109, 9, 8}, {110, 10, 8}, {108, 8, 7}, {2, 18, 1}, {55, 1, 6}, {80, 12, 6},
    };
    for (auto &c : cases) {
        EXPECT_EQ(eldata[c.z].group, c.group) << eldata[c.z].symbol;
        EXPECT_EQ(eldata[c.z].pserow, c.row) << eldata[c.z].symbol;
    }
}

// Expected contents of one table row. The valences are held in a vector so that their number is
// checked along with the values; nnatural and nall are the lengths of the isotopes and allisotopes
// lists.
struct TellingRow {
    int z;
    const char *symbol, *name;
    int group, pserow, shell, metal;
    double weight, vdw, cov;
    const char *color1, *color2;
    std::vector<int> valences;
    int nnatural, nall;
};

TEST(ElementData, TellingRows) {
    const TellingRow rows[] = {
        {0, "?", "unknown", 0, 0, 8, 0, 0.0, 1.0, 0.2, "red", "red", {1}, 1, 1},
        {1, "H", "hydrogen", 1, 1, 1, 0, 1.0079, 1.2, 0.32, "paleturquoise1", "paleturquoise4", {1}, 3, 4},
        {6, "C", "carbon", 14, 2, 4, 0, 12.011, 1.7, 0.77, "slategrey", "darkslategrey", {4}, 3, 13},
        {7, "N", "nitrogen", 15, 2, 5, 0, 14.0067, 1.55, 0.75, "deepskyblue", "blue", {3}, 2, 12},
        {16, "S", "sulphur", 16, 3, 6, 0, 32.06, 1.8, 1.02, "yellow", "yellow3", {2, 4, 6}, 4, 18},
        {26, "Fe", "iron", 8, 4, 8, 1, 55.847, 2.46, 1.17, "orange", "orange", {0, 2, 3}, 4, 21},
        {110, "Ds", "darmstadtium", 10, 8, 10, 1, 0.0, 0.0, 0.0, "turquoise", "turquoise3", {}, 0, 12},
    };
    for (const TellingRow &r : rows) {
        const ElementData &e = eldata[r.z];
        // Adds the symbol to every failure message raised in this pass, so the checks below need
        // no text of their own.
        SCOPED_TRACE(r.symbol);
        EXPECT_STREQ(e.symbol, r.symbol);
        EXPECT_STREQ(e.name, r.name);
        EXPECT_EQ(e.group, r.group);
        EXPECT_EQ(e.pserow, r.pserow);
        EXPECT_EQ(e.shellelectrons, r.shell);
        EXPECT_EQ(e.ismetal, r.metal);
        EXPECT_DOUBLE_EQ(e.weight, r.weight);
        EXPECT_DOUBLE_EQ(e.vdwradius, r.vdw);
        EXPECT_DOUBLE_EQ(e.covradius, r.cov);
        EXPECT_STREQ(e.color1, r.color1);
        EXPECT_STREQ(e.color2, r.color2);
        // The count must agree before the values are read, otherwise the loop could run past the
        // end of a shorter list. For row 110 both are empty and the loop does nothing.
        ASSERT_EQ(e.valences.count, static_cast<int>(r.valences.size()));
        for (size_t i = 0; i < r.valences.size(); i++) EXPECT_EQ(e.valences.list[i], r.valences[i]);
        EXPECT_EQ(e.isotopes.count, r.nnatural);
        EXPECT_EQ(e.allisotopes.count, r.nall);
    }
    // Row 0 carries one isotope with a finite half-life. Start-up must therefore leave it alone,
    // which is checked again after ZBinitElementSymbols() further down.
    const IsotopeData &any = eldata[0].isotopes.list[0];
    EXPECT_EQ(any.isotope, 1);
    EXPECT_DOUBLE_EQ(any.weight, 1.00727647);
    EXPECT_DOUBLE_EQ(any.abundance, 100.0);
    EXPECT_DOUBLE_EQ(any.halflife, 55200.0);
    EXPECT_STREQ(eldata[24].name, "chrome");
    EXPECT_STREQ(eldata[13].name, "aluminum");
    EXPECT_STREQ(eldata[101].name, "medelevium");
}

TEST(ElementData, CarbonIsotopes) {
    const IsotopeList &c = eldata[6].isotopes;
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.list[0].isotope, 12);
    EXPECT_DOUBLE_EQ(c.list[0].weight, 12.0);
    EXPECT_DOUBLE_EQ(c.list[0].abundance, 98.9);
    EXPECT_EQ(c.list[1].isotope, 13);
    EXPECT_DOUBLE_EQ(c.list[1].weight, 13.00335);
    EXPECT_DOUBLE_EQ(c.list[1].abundance, 1.1);
    EXPECT_EQ(c.list[2].isotope, 14);
    EXPECT_DOUBLE_EQ(c.list[2].weight, 14.003241989);
    // Carbon 14 is listed as natural with a trace abundance. It has to be above zero, yet too
    // small to disturb the sum of 98.9 and 1.1.
    EXPECT_GT(c.list[2].abundance, 0.0);
    EXPECT_LT(c.list[2].abundance, 1e-6);
    // Half-lives are in seconds: 1.8e11 s is about 5700 years.
    EXPECT_DOUBLE_EQ(c.list[2].halflife, 1.8e11);
}

TEST(ElementData, QuotedValenceLists) {
    struct { int z; std::vector<int> v; } cases[] = {
        {0, {1}}, {1, {1}}, {5, {3}}, {6, {4}}, {7, {3}}, {8, {2}}, {9, {1}}, {15, {3, 5}},
        {16, {2, 4, 6}}, {17, {1, 7}}, {35, {1, 7}}, {53, {1, 7}}, {34, {2, 6}}, {26, {0, 2, 3}},
        {25, {0, 2, 3, 4, 5, 6, 7}}, {76, {0, 2, 3, 4, 6, 8}}, {92, {3, 4, 5, 6}},
        {2, {0}}, {10, {0}}, {18, {0}}, {36, {0}}, {54, {0}}, {86, {0}},
    };
    for (auto &c : cases) {
        // As in the row test, equal counts are a precondition for indexing the list. A failure
        // here leaves the whole test, so later cases are then not checked.
        ASSERT_EQ(eldata[c.z].valences.count, static_cast<int>(c.v.size())) << eldata[c.z].symbol;
        for (size_t i = 0; i < c.v.size(); i++) EXPECT_EQ(eldata[c.z].valences.list[i], c.v[i]);
    }
    // An empty list is different from the list {0} of the noble gases above: those have one entry,
    // the valence zero, while these rows have no valence data at all.
    for (int z = 104; z <= 110; z++) EXPECT_EQ(eldata[z].valences.count, 0) << z;
}

TEST(ElementData, ShellElectrons) {
    // Filled d shells are not counted: iron has 6 d and 2 s electrons and gives 8, but copper
    // gives 1 and zinc 2. Row 0 is set to 8.
    struct { int z, n; } cases[] = {{1, 1}, {6, 4}, {7, 5}, {16, 6}, {26, 8}, {30, 2}, {110, 10},
                                    {0, 8}, {29, 1}, {47, 1}, {17, 7}, {2, 2}, {10, 8}, {21, 3}};
    for (auto &c : cases) EXPECT_EQ(eldata[c.z].shellelectrons, c.n) << eldata[c.z].symbol;
    // Subshell capacities in filling order, 2 for s, 6 for p, 10 for d and 14 for f. The first
    // five add up to 18, all fifteen to 86.
    const int caps[15] = {2, 2, 6, 2, 6, 2, 10, 6, 2, 10, 6, 2, 14, 10, 6};
    for (int i = 0; i < 15; i++) EXPECT_EQ(shellelectrons[i], caps[i]);
}

TEST(ElementData, FormulaOrders) {
    // Each sequence must be a permutation of the atomic numbers from 0 to ZB_MAXELEMENT. Values in
    // range, no repeats and the right number of entries prove that together.
    for (const int32_t *seq : {inorganic_esymbol_sequence, organic_esymbol_sequence}) {
        std::set<int> seen;
        for (int i = 0; i <= ZB_MAXELEMENT; i++) {
            ASSERT_GE(seq[i], 0);
            ASSERT_LE(seq[i], ZB_MAXELEMENT);
            EXPECT_TRUE(seen.insert(seq[i]).second);
        }
        // The list ends with -1, which cannot be mistaken for an atomic number because 0 is a
        // regular entry.
        EXPECT_EQ(seq[ZB_NELEMENTS], -1);
    }
    // By symbol bytes: "?" then Ac, Ag, Al ...; Hill order: C, H, "?", Ac ...
    const int inorganic[] = {0, 89, 47, 13, 95, 18, 33, 85, 79, 5, 56};
    for (int i = 0; i < 11; i++) EXPECT_EQ(inorganic_esymbol_sequence[i], inorganic[i]);
    const int organic[] = {6, 1, 0, 89, 47, 13};
    for (int i = 0; i < 6; i++) EXPECT_EQ(organic_esymbol_sequence[i], organic[i]);
    // Comparing neighbours with a strict "less than" proves the order for the whole list. The loop
    // stops one short of ZB_MAXELEMENT so that i + 1 never reaches the closing -1, which would
    // index eldata out of bounds.
    for (int i = 1; i < ZB_MAXELEMENT; i++) {
        const char *a = eldata[inorganic_esymbol_sequence[i]].symbol;
        const char *b = eldata[inorganic_esymbol_sequence[i + 1]].symbol;
        EXPECT_LT(strcmp(a, b), 0) << a << " " << b;
    }
}

TEST(ElementData, StartupRanksSymbolsAndMakesStableHalfLivesInfinite) {
    // Before start-up stable isotopes carry -1.
    if (!std::isinf(eldata[6].isotopes.list[0].halflife)) {
        // The tables are global and start-up rewrites them in place. If start-up has already run
        // in this process the value is infinite, and the check for -1 no longer applies.
        EXPECT_EQ(eldata[6].isotopes.list[0].halflife, -1.0);
    }
    ZBinitElementSymbols();
    // The sequence member is the one-based position in the Hill order: carbon is entry 0 of
    // organic_esymbol_sequence and gets 1. With rows 0 to 110 the ranks run from 1 to 111, so the
    // last symbol gets 111.
    EXPECT_EQ(eldata[6].sequence, 1);
    EXPECT_EQ(eldata[1].sequence, 2);
    EXPECT_EQ(eldata[0].sequence, 3);
    EXPECT_EQ(eldata[89].sequence, 4);   // Ac
    EXPECT_EQ(eldata[47].sequence, 5);   // Ag
    EXPECT_EQ(eldata[13].sequence, 6);   // Al
    EXPECT_EQ(eldata[40].sequence, 111); // Zr, last in byte order
    // No -1 may be left in either list. Infinity passes the comparison, a NaN would not.
    for (int z = 1; z <= ZB_MAXELEMENT; z++)
        for (const IsotopeList *l : {&eldata[z].isotopes, &eldata[z].allisotopes})
            for (int i = 0; i < l->count; i++) EXPECT_GE(l->list[i].halflife, 0.0) << z;
    EXPECT_TRUE(std::isinf(eldata[6].isotopes.list[0].halflife));
    // Only the stable marker is replaced; real half-lives keep their values.
    EXPECT_DOUBLE_EQ(eldata[6].isotopes.list[2].halflife, 1.8e11);
    EXPECT_DOUBLE_EQ(eldata[0].isotopes.list[0].halflife, 55200.0);
    // A second start-up changes nothing.
    ZBinitElementSymbols();
    EXPECT_EQ(eldata[40].sequence, 111);
}

TEST(ElementData, VdwGuessAndMetalFlag) {
    EXPECT_EQ(ZBguessElementFromVDW(1.7), 6);
    EXPECT_EQ(ZBguessElementFromVDW(1.2), 1);
    // Zero is also the stored radius of rows without data, such as 110, and must give 0 instead of
    // one of those elements. A radius that fits nothing gives 0 as well.
    EXPECT_EQ(ZBguessElementFromVDW(0.0), 0);
    EXPECT_EQ(ZBguessElementFromVDW(9.9), 0);
    EXPECT_EQ(ZBelementIsMetal(26), 1);
    EXPECT_EQ(ZBelementIsMetal(6), 0);
    // Numbers outside the table, on either side, count as non-metals; 111 is the first one past
    // the end.
    EXPECT_EQ(ZBelementIsMetal(-1), 0);
    EXPECT_EQ(ZBelementIsMetal(111), 0);
}

// ---- atom symbols -----------------------------------------------------------

struct SymbolCase {
    const char *text;
    int extended, nocase;
    // Expected outputs. The meaning of element depends on type: for type 1 it is the atomic
    // number, for type 2 the query code, so "Q" gives 4 without meaning beryllium. Every rejected
    // text in the table yields type 0, element 1 and isotope 0.
    int result, type, element, isotope;
};

TEST(AtomSymbols, Decoding) {
    // Digits before letters are a mass number, so "13C" is element 6 with isotope 13, but digits
    // alone are an atomic number, so "8" is oxygen. D and T are known only in extended mode, where
    // they become element 1 with isotope 2 or 3. Case matters in extended mode unless nocase is
    // set.
    const SymbolCase cases[] = {
        {"13C", 0, 0, 1, 1, 6, 13},
        {"C", 0, 0, 1, 1, 6, 0},
        {"  C\t", 1, 0, 1, 1, 6, 0},
        {"cl", 0, 0, 1, 1, 17, 0},
        {"cl", 1, 0, 0, 0, 1, 0},          // exact in extended mode
        {"cl", 1, 1, 1, 1, 17, 0},
        {"#92", 0, 0, 1, 1, 92, 0},
        {"8", 0, 0, 1, 1, 8, 0},
        {"#6", 1, 0, 1, 1, 6, 0},
        {"0", 0, 0, 0, 0, 1, 0},
        {"0", 1, 0, 0, 0, 1, 0},
        {"#200", 0, 0, 0, 0, 1, 0},
        {"111", 1, 1, 0, 0, 1, 0},
        {"#99999999999999999999", 0, 0, 0, 0, 1, 0},
        {"D", 1, 0, 1, 1, 1, 2},
        {"T", 1, 0, 1, 1, 1, 3},
        {"d", 1, 1, 1, 1, 1, 2},
        {"t", 1, 1, 1, 1, 1, 3},
        {"d", 1, 0, 0, 0, 1, 0},
        {"D", 0, 0, 0, 0, 1, 0},
        {"Y", 1, 0, 1, 1, 39, 0},
        {"Y", 0, 0, 1, 1, 39, 0},
        {"Z", 1, 0, 1, 2, 10, 0},
        {"L", 1, 0, 1, 2, 2, 0},
        {"[C,N]", 1, 0, 1, 2, 2, 0},
        {"{C,N}", 1, 0, 1, 2, 2, 0},
        {"(C,N)", 1, 0, 1, 2, 2, 0},
        {"[Q]", 1, 0, 1, 2, 4, 0},
        {"Q", 1, 0, 1, 2, 4, 0},
        {"Het", 1, 0, 1, 2, 4, 0},
        {"[1A]", 1, 0, 1, 2, 56, 0},
        {"QH", 1, 0, 1, 2, 7, 0},
        {"[lp]", 1, 0, 1, 4, 1, 0},
        {"[lp]", 1, 1, 1, 4, 1, 0},
        {"[LP]", 1, 0, 1, 2, 2, 0},         // an element list in case-exact mode
        {"[LP]", 1, 1, 1, 4, 1, 0},
        {"LP", 1, 0, 1, 4, 1, 0},
        {":", 1, 0, 1, 4, 1, 0},
        {"'OMe'", 1, 0, 1, 16, 0, 0},
        {"\"OMe\"", 1, 0, 1, 16, 0, 0},
        {"~x", 1, 0, 1, 16, 0, 0},
        {"*", 1, 0, 1, 256, 1, 0},
        {"OV", 1, 0, 1, 256, 1, 0},
        {"?", 1, 0, 1, 2, 1, 0},
        {"undef", 1, 0, 1, 0, 1, 0},
        {"hev", 1, 0, 1, 2, 6, 0},
        {"HAL", 1, 0, 1, 2, 5, 0},
        {"<>", 1, 0, 1, 2, 14, 0},
        {"HA", 1, 0, 1, 2, 12, 0},
        {"HD", 1, 0, 1, 2, 11, 0},
        {"R", 1, 0, 1, 2, 13, 0},
        {"@", 1, 0, 1, 32, 1, 0},
        {"polymer", 1, 0, 1, 64, 1, 0},
        {"Protein X", 1, 0, 1, 512, 1, 0},
        {"E", 1, 0, 1, 512, 1, 0},
        {"3dpoint", 1, 0, 1, 8, 1, 0},
        {"DU", 1, 0, 1, 8, 1, 0},
        {"superatom", 1, 0, 1, 16, 1, 0},
        {"open", 1, 0, 1, 256, 1, 0},
        {"Xx", 1, 0, 0, 0, 1, 0},
        {"", 0, 0, 0, 0, 1, 0},
    };
    for (const SymbolCase &c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' extended " + std::to_string(c.extended) +
                     " nocase " + std::to_string(c.nocase));
        // No case expects -5, so an output the decoder leaves unwritten shows up, on failure as
        // well as on success.
        int type = -5, element = -5, isotope = -5;
        // The result is dropped on purpose: an error left by an earlier row must not be taken for
        // one of this row.
        ZBgetLastError(1, nullptr, 0);
        EXPECT_EQ(ZBdecodeAtomSymbol(c.text, c.extended, c.nocase, &type, &element, &isotope, nullptr),
                  c.result);
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), c.result ? 0 : 50);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(element, c.element);
        EXPECT_EQ(isotope, c.isotope);
    }
}

TEST(AtomSymbols, UnidentifiedSymbolMessage) {
    char msg[200];
    // The text in the message is the trimmed one: " 0 " is quoted as '0'.
    EXPECT_EQ(ZBdecodeAtomSymbol(" 0 ", 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), 50);
    EXPECT_STREQ(msg, "Element '0' not identified - replaced by 'any atom'");
    EXPECT_EQ(ZBdecodeAtomSymbol("#200", 1, 1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), 50);
    EXPECT_STREQ(msg, "Element '#200' not identified - replaced by 'any atom'");
}

TEST(AtomSymbols, OptionalOutputsAndLongTexts) {
    EXPECT_EQ(ZBdecodeAtomSymbol("N", 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ZBdecodeAtomSymbol(nullptr, 1, 1, nullptr, nullptr, nullptr, nullptr), 0);
    // Far longer than any symbol; the text must be rejected without overrunning a buffer. The
    // element still receives the failure value 1, which is why it starts at 0.
    std::string longtext(5000, 'x');
    int element = 0;
    EXPECT_EQ(ZBdecodeAtomSymbol(longtext.c_str(), 1, 0, nullptr, &element, nullptr, nullptr), 0);
    EXPECT_EQ(element, 1);
    // Forty digits do not fit a 64-bit integer. The number must be refused rather than wrapped
    // into some mass number for the carbon.
    std::string manydigits = std::string(40, '9') + "C";
    EXPECT_EQ(ZBdecodeAtomSymbol(manydigits.c_str(), 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(AtomSymbols, AtomTypeNames) {
    struct { const char *name; int nocase, result, type; } cases[] = {
        {"normal", 0, 1, 1}, {"element", 0, 1, 1}, {"query", 0, 1, 2}, {"lp", 0, 1, 4},
        {"[bq]", 0, 1, 8},   {"super", 0, 1, 16},  {"deloc", 0, 1, 32}, {"poly", 0, 1, 64},
        {"annot", 0, 1, 128}, {"open", 0, 1, 256}, {"protein", 0, 1, 512},
        {"unspecified", 0, 1, 1024}, {"undef", 0, 1, 0}, {"LP", 0, 0, -1}, {"LP", 1, 1, 4},
        {"nosuch", 1, 0, -1}, {"[", 0, 0, -1},
    };
    for (auto &c : cases) {
        // A failed lookup leaves the output untouched, so -1 survives in those rows;
        // ZBdecodeAtomSymbol, in contrast, writes its outputs on failure. Since "undef" succeeds
        // with type 0, only the return value tells success from failure.
        int type = -1;
        EXPECT_EQ(ZBdecodeAtomType(c.name, &type, c.nocase), c.result) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    EXPECT_EQ(ZBdecodeAtomType(nullptr, nullptr, 1), 0);
}

// ---- query atom symbols -----------------------------------------------------

TEST(QueryAtomSymbols, TableShape) {
    // The table ends at the first null symbol, so n counts the usable rows and the last one is 76.
    int n = 0;
    while (beilsteinTable[n].symbol) n++;
    EXPECT_EQ(n, 77);
    EXPECT_STREQ(beilsteinTable[0].symbol, "ACY");
    EXPECT_STREQ(beilsteinTable[76].symbol, "HET");
    // Codes are not row indexes: row 76 has code 86, and "ACY" in row 0 has code 22.
    EXPECT_EQ(beilsteinTable[76].code, 86);
}

TEST(QueryAtomSymbols, Encoding) {
    struct { int code, result; const char *text; } cases[] = {
        {5, 1, "[X]"}, {36, 0, ""}, {56, 1, "[1A]"}, {4, 1, "[Q]"}, {22, 1, "[ACY]"}, {-1, 0, ""},
    };
    for (auto &c : cases) {
        // The buffer starts with text so that a code without a symbol, such as 36, has to
        // overwrite it with an empty string.
        char buf[20] = "junk";
        EXPECT_EQ(ZBencodeBeilsteinSymbol(c.code, buf, sizeof buf), c.result) << c.code;
        EXPECT_STREQ(buf, c.text) << c.code;
    }
    char small[3];
    EXPECT_EQ(ZBencodeBeilsteinSymbol(22, small, sizeof small), 1);
    // "[ACY]" needs six bytes with its terminator. Three bytes hold two characters and the
    // terminator, and the call still returns 1, so a cut symbol is not reported to the caller.
    EXPECT_EQ(strlen(small), 2u);
}

TEST(QueryAtomSymbols, Decoding) {
    // With prefix set, text may follow the symbol and the first table entry that fits wins, so
    // "QH" gives code 4 with one character used. Without it the whole text must match. The
    // consumed count includes brackets and leading blanks: " [Q]CC" uses 1 + 3 = 4.
    struct { const char *text; int prefix, nocase, result, code, consumed; } cases[] = {
        {"QH", 1, 0, 1, 4, 1},       // "Q" precedes "QH"
        {"QH", 0, 0, 1, 7, 2},
        {"qh", 0, 0, 0, 0, 0},
        {"qh", 0, 1, 1, 7, 2},
        {"[Q]", 0, 0, 1, 4, 3},
        {"[QH]", 0, 0, 1, 7, 4},
        {"[Q]CC", 1, 0, 1, 4, 3},
        {"[Q]CC", 0, 0, 0, 0, 0},
        {"[1A]", 0, 0, 1, 56, 4},
        {"Hal", 0, 0, 1, 5, 3},
        {"  \t", 0, 0, 0, 0, 0},
        {"", 1, 0, 0, 0, 0},
        {"Zz", 1, 1, 0, 0, 0},
        // Leading white space is skipped (and counted as consumed).
        {"  QH", 0, 0, 1, 7, 4},
        {" [Q]CC", 1, 0, 1, 4, 4},
        {"\tHal", 0, 0, 1, 5, 4},
    };
    for (auto &c : cases) {
        // consumed starts at -1 because a failed decode must set it to 0.
        int type = 0, code = 0, consumed = -1;
        EXPECT_EQ(ZBdecodeBeilsteinSymbol(c.text, c.prefix, c.nocase, &type, &code, &consumed), c.result)
            << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
        if (c.result) {
            EXPECT_EQ(type, 2);
        }
    }
    int consumed = -1;
    EXPECT_EQ(ZBdecodeBeilsteinSymbol(nullptr, 1, 1, nullptr, nullptr, &consumed), 0);
    EXPECT_EQ(consumed, 0);
}

}  // namespace

namespace {

// Start-up orders the symbols; run in a child so the test process keeps its
// own signal dispositions.
TEST(ElementData, LibraryStartupOrdersTheSymbols) {
    // The child works on its own copy of the tables, so the start-up there does not change eldata
    // for the tests in this process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ZBinit(nullptr, 0, nullptr, 1, "ZORBEK Depiction Library", "ZORBEK", nullptr, 7);
        // Test macros in the child would not reach the parent's report, so the checks are folded
        // into one flag that travels back as the exit status.
        bool ok = eldata[6].sequence == 1 && eldata[1].sequence == 2 && eldata[0].sequence == 3 &&
                  eldata[89].sequence == 4 && eldata[40].sequence == 111 &&
                  std::isinf(eldata[8].isotopes.list[0].halflife);
        // _exit() skips exit handlers and the flushing of stdio buffers inherited from the parent,
        // and it keeps the child from going on with the remaining tests.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status is meaningful only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
