// Superatoms: the dictionary's data, identifying labels, and expanding
// superatom atoms into their fragments.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zorbek.h"

using namespace zbmol;

namespace {

std::vector<std::string> codes_of(const zkit_superatom &r) {
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = r.codes ? r.codes : ""; ; p++) {
        if (!*p || std::isspace(static_cast<unsigned char>(*p))) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

std::string lazy_key(const std::string &code) {
    std::string k;
    for (char c : code)
        if (std::isalnum(static_cast<unsigned char>(c))) k += static_cast<char>(std::tolower(c));
    return k;
}

int count_of(const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

struct GivenRow {
    int row;
    const char *name, *codes, *smiles;
    int expandable, contractable, level;
    const char *textlabel;
};

const GivenRow kGiven[] = {
    {3, "tButyldimethylsiloxy", "TBDMSO OTBDMS", "[*]O[Si](C(C)(C)C)(C)C", 1, 1, 1, "OTBDMS"},
    {9, "BOC", "Boc COOtBu tBuOOC CO2tBu", "[*]C(=O)OC(C)(C)C", 1, 1, 2, "COOtBu"},
    {160, "Alanine", "!Al Ala", "[*]N[C@@H](C)C(=O)[*]", 1, 0, 1, "Ala"},
    {188, "Acetyl", "!Ac Ace COCH3 CH3CO COMe MeCO", "[*]C(=O)C", 1, 1, 1, "Ac"},
    {229, "Phenyl", "Ph C6H5", "[*]C1=CC=CC=C1", 1, 1, 2, "Ph"},
    {261, "Alkali and alkaline metal", "AMX", "[*][Li,Na,K,Rb,Cs,Be,Mg,Ca,Sr,Ba]", 1, 0, 3, nullptr},
    {267, "Rest, unspecified", "R R1 R2 R3 R4 R5 R6 R7 R8 R9 R10", nullptr, 0, 0, 4, nullptr},
};

bool same(const char *a, const char *b) {
    return (!a && !b) || (a && b && std::string(a) == b);
}

}  // namespace

TEST(SuperatomDictionary, RowCountTerminatorAndGivenRows) {
    int n = 0;
    while (supertab[n].name) n++;
    EXPECT_EQ(n, 271);
    EXPECT_EQ(supertab[271].level, -1);
    for (const GivenRow &g : kGiven) {
        const zkit_superatom &r = supertab[g.row];
        EXPECT_STREQ(r.name, g.name) << g.row;
        EXPECT_TRUE(same(r.codes, g.codes)) << g.row;
        EXPECT_TRUE(same(r.smiles, g.smiles)) << g.row;
        EXPECT_EQ(r.expandable, g.expandable) << g.row;
        EXPECT_EQ(r.contractable, g.contractable) << g.row;
        EXPECT_EQ(r.level, g.level) << g.row;
        EXPECT_TRUE(same(r.textlabel, g.textlabel)) << g.row;
    }
    // Match options: bit 53 on the CH2-linked and chain rows, bits 0 and 1
    // on 7-amido-4-methylcoumaryl, nothing elsewhere.
    int chained = 0;
    for (int i = 0; i < n; i++) {
        const uint64_t f = supertab[i].flags;
        if (f == (uint64_t{1} << 53)) {
            chained++;
        } else if (std::string(supertab[i].name) == "7-Amido-4-methylcoumaryl") {
            EXPECT_EQ(f, 3u);
        } else {
            EXPECT_EQ(f, 0u) << supertab[i].name;
        }
    }
    EXPECT_EQ(chained, 38);
}

TEST(SuperatomDictionary, RulesOfEveryRow) {
    start();
    std::set<std::string> keys;
    for (int i = 0; supertab[i].name; i++) {
        const zkit_superatom &r = supertab[i];
        SCOPED_TRACE(r.name);
        EXPECT_GE(r.level, 0);
        EXPECT_LE(r.level, 4);
        EXPECT_EQ(r.structure, nullptr);
        EXPECT_EQ(r.substructure, nullptr);
        if (r.level == 4) {
            EXPECT_EQ(r.smiles, nullptr);
            EXPECT_EQ(r.expandable, 0);
            EXPECT_EQ(r.contractable, 0);
        } else {
            ASSERT_NE(r.smiles, nullptr);
            const std::string s = r.smiles;
            EXPECT_EQ(s.rfind("[*]", 0), 0u) << "the first [*] is written first";
            const int stars = count_of(s, "[*]");
            EXPECT_TRUE(stars == 1 || stars == 2) << s;
            const std::string name = r.name;
            const bool twice = name.rfind("Alkyl-", 0) == 0 || (i >= 140 && i <= 161);
            if (twice) {
                EXPECT_EQ(stars, 2) << s;
            }
            // Every fragment decodes with the toolkit's own SMILES decoder
            // (element lists are read as "[*]").
            std::string plain = s;
            for (size_t a = plain.find('['); a != std::string::npos; a = plain.find('[', a + 1)) {
                const size_t b = plain.find(']', a);
                if (plain.substr(a, b - a).find(',') != std::string::npos)
                    plain.replace(a, b - a + 1, "[*]");
            }
            zkit_ens *e = ZBdecodeSmilesString(nullptr, plain.c_str(), 0x800, nullptr, nullptr,
                                               nullptr);
            ASSERT_NE(e, nullptr) << s;
            EXPECT_GE(e->a.n, 2u);
            ZBdestroyEns(e, nullptr);
        }
        const std::vector<std::string> codes = codes_of(r);
        EXPECT_FALSE(codes.empty());
        for (const std::string &c : codes) {
            const bool hidden = c[0] == '!';
            const std::string key = lazy_key(hidden ? c.substr(1) : c);
            EXPECT_TRUE(keys.insert(key).second) << "code " << c << " in two rows";
            // A row's own codes identify it; hidden ones only on request.
            const std::string plain = hidden ? c.substr(1) : c;
            EXPECT_EQ(ZBidentifySuperatom(plain.c_str(), 1), i) << c;
            EXPECT_EQ(ZBidentifySuperatom(plain.c_str(), 0), hidden ? -1 : i) << c;
        }
    }
}

TEST(SuperatomDictionary, IdentifyingLabels) {
    struct Case {
        const char *label;
        int allowhidden, row;
    } cases[] = {
        {"OTBDMS", 0, 3}, {"tbdms o", 0, 3}, {"  OTBDMS", 0, 3}, {"Ac", 0, -1}, {"Ac", 1, 188},
        {"Ph", 0, 229},   {"Boc", 0, 9},     {"CO2tBu", 0, 9},   {"R5", 0, 267}, {"", 0, -1},
        {" \t", 0, -1},   {"Al", 0, -1},     {"Al", 1, 160},     {"Ala", 0, 160}, {"NoSuchGroup", 1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZBidentifySuperatom(c.label, c.allowhidden), c.row) << '"' << c.label << '"';
    EXPECT_EQ(ZBidentifySuperatom(nullptr, 1), -1);
}

TEST(SuperatomDictionary, FragmentTableWaitsForTables) {
    start();
    EXPECT_EQ(ZBbuildFragmentTable(nullptr), 0);
}
