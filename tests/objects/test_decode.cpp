// Decoding structures from strings: recognition order, stored texts,
// targets, formulas and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "zorbek.h"
#include "zb_memlimit.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library(zbtest::Net::kOff);

// Text of an ensemble property and its slot's origin; "" and -1 when absent.
std::string text_of(zkit_ens *ens, const char *name, int *origin = nullptr) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0x2);
    if (origin) *origin = -1;
    if (!ps || !ZBfindPropertyOnChemobjList(ps, &ens->e, 0, nullptr, &pac) || pac.slot < 0)
        return "";
    if (origin) *origin = static_cast<int>(ens->e.propdesc[pac.slot].status.origin);
    const ZBString &s = ens->pval[pac.slot].S;
    // (a text's length is that of its characters up to its NUL)
    if (s.s) {
        EXPECT_EQ(ZB_STRLEN(s), std::strlen(s.s)) << name;
    }
    return s.s ? std::string(s.s) : std::string();
}

// Frees the ensemble's own text values (destruction does not free them yet).
void destroy(zkit_ens *ens) {
    for (const char *name : {"E_SMILES", "E_NAME", "E_SMARTS"}) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0x2);
        if (ps && ZBfindPropertyOnChemobjList(ps, &ens->e, 0, nullptr, &pac) && pac.slot >= 0)
            ZBfreePropSlot(&ens->e, pac.slot, ens->context);
    }
    ZBdestroyEns(ens, nullptr);
}

struct Result {
    zkit_ens *ens = nullptr;
    int error = 0;
    std::string message;
};

Result decode(const char *text, int flags = 0x400, ssize_t length = -1, void *target = nullptr) {
    ZBresetError(-1);
    Result r;
    r.ens = ZBdecodeEnsFromString(target, text, length, flags, nullptr, nullptr, nullptr);
    char buf[512];
    r.error = ZBgetLastError(1, buf, sizeof buf);
    r.message = buf;
    return r;
}

int count_element(zkit_ens *ens, int z) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBfindPropertyOnChemobjList(ZBgetPropDefinition(ZBPROP("A_ELEMENT"), 0x2), &ens->a, 0,
                                     nullptr, &pac))
        return -1;
    int n = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) n += o->pval[pac.slot].l == z;
    return n;
}

// A thread's destroyed ensembles lend their records, and the cells a new
// ensemble starts with, to its next ensembles: whatever the destroyed ones
// held, a new one starts with ZKIT_INITSLOTS cells of its own, those past
// its ensemble descriptors empty.
zkit_ens *made_ens(bool decoded) {
    return decoded ? ZBdecodeEnsFromString(nullptr, "CC(=O)Oc1ccccc1C(=O)O", -1, 0x400, nullptr, nullptr,
                                           nullptr)
                   : ZBcreateEns(0, nullptr, nullptr);
}

TEST(DecodeString, NewEnsemblesStartWithEmptyCellsOfTheirOwn) {
    const struct {
        const char *name;
        bool decoded;   // decoded ensembles (else created empty)
        int destroyed;  // ensembles destroyed first, their free cells filled
        int grown;      // the first one's cells grown to this many (0: not)
        int made;       // ensembles made after
    } cases[] = {{"decoded: one destroyed, one made", true, 1, 0, 1},
                 {"decoded: grown cells destroyed", true, 1, 64, 1},
                 {"decoded: two destroyed, three made", true, 2, 0, 3},
                 {"decoded: two destroyed, the first grown, two made", true, 2, 40, 2},
                 {"decoded: three destroyed, one made", true, 3, 0, 1},
                 {"created: two destroyed, two made", false, 2, 0, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<zkit_ens *> gone;
        for (int i = 0; i < c.destroyed; i++) {
            zkit_ens *ens = made_ens(c.decoded);
            ASSERT_NE(ens, nullptr);
            auto *o = reinterpret_cast<zkit_chemobj *>(ens);
            if (i == 0 && c.grown) {
                ASSERT_EQ(ZBenlargePropColumn(o, &ens->e, c.grown, nullptr), 1);
            }
            // (cells without a descriptor hold nothing to release)
            for (int k = static_cast<int>(ens->e.status.pvslot_alloc); k < o->pvslot_alloc; k++) {
                o->pval[k].ll = 1000 + k;
                o->ok[k] = 1;
            }
            gone.push_back(ens);
        }
        for (zkit_ens *ens : gone) EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
        std::vector<zkit_ens *> made;
        for (int i = 0; i < c.made; i++) {
            zkit_ens *ens = made_ens(c.decoded);
            ASSERT_NE(ens, nullptr);
            auto *o = reinterpret_cast<zkit_chemobj *>(ens);
            EXPECT_EQ(o->pvslot_alloc, ZKIT_INITSLOTS);
            EXPECT_EQ(o->cellflags & ZKIT_CELLS_INLINE, 0u);
            ASSERT_NE(o->pval, nullptr);
            ASSERT_NE(o->ok, nullptr);
            for (int k = static_cast<int>(ens->e.status.pvslot_alloc); k < ZKIT_INITSLOTS; k++) {
                EXPECT_EQ(o->pval[k].ll, 0) << k;
                EXPECT_EQ(o->ok[k], 0) << k;
            }
            for (zkit_ens *other : made) {
                const auto *p = reinterpret_cast<zkit_chemobj *>(other);
                EXPECT_NE(p->pval, o->pval);
                EXPECT_NE(p->ok, o->ok);
            }
            // (its cells take values as any ensemble's do)
            o->pval[ZKIT_INITSLOTS - 1].ll = i;
            made.push_back(ens);
        }
        for (size_t i = 0; i < made.size(); i++)
            EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(made[i])->pval[ZKIT_INITSLOTS - 1].ll,
                      static_cast<int64_t>(i));
        for (zkit_ens *ens : made) EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    }
    // A thread that ends with a destroyed ensemble's record kept gives it
    // back with its cells.
    std::thread([] {
        zkit_ens *ens = made_ens(true);
        ASSERT_NE(ens, nullptr);
        EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    }).join();
}

TEST(DecodeString, SmilesAsTheCleanupPassesIt) {
    const std::string smiles = "CCO";
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smiles.c_str(), ssize_t(smiles.size()), 0x400,
                                          nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    int origin = 0;
    EXPECT_EQ(text_of(ens, "E_SMILES", &origin), "CCO");
    EXPECT_EQ(origin, PROPORIGIN_RECALC);
    EXPECT_EQ(text_of(ens, "E_NAME"), "");
    EXPECT_EQ(ens->m.n, 0u);
    EXPECT_EQ(count_element(ens, 6), 2);
    destroy(ens);
}

TEST(DecodeString, WordAndName) {
    struct Case {
        const char *text;
        const char *smiles, *name;
    } cases[] = {
        {"  CCO\tethanol", "CCO", "ethanol"},
        {"smiles:CCO ethanol", "CCO", "ethanol"},
        {"SMILES:c1ccccc1  benzene ring ", "c1ccccc1", "benzene ring"},
        {"CCO", "CCO", ""},
    };
    for (const Case &c : cases) {
        Result r = decode(c.text);
        ASSERT_NE(r.ens, nullptr) << c.text << ": " << r.message;
        int o1 = 0, o2 = 0;
        EXPECT_EQ(text_of(r.ens, "E_SMILES", &o1), c.smiles) << c.text;
        EXPECT_EQ(text_of(r.ens, "E_NAME", &o2), c.name) << c.text;
        EXPECT_EQ(o1, PROPORIGIN_RECALC);
        if (*c.name) {
            EXPECT_EQ(o2, PROPORIGIN_RECALC);
        }
        destroy(r.ens);
    }
}

// A text of a given length is cut at its first blank inside that length.
TEST(DecodeString, WordAndNameOfATextOfAGivenLength) {
    struct Case {
        std::string text;
        ssize_t length;
        const char *smiles, *name;
    } cases[] = {
        {"CCCC propane", 4, "CCCC", ""},
        {"c1ccccc1 benzene", 12, "c1ccccc1", "ben"},
        {"CCO\tethanol", 11, "CCO", "ethanol"},
        {"CCOC", 4, "CCOC", ""},
        // a NUL just past the length is not read
        {std::string("CCO\0N", 5), 3, "CCO", ""},
        // white space before the word
        {"\nCCO", 4, "CCO", ""},
        {" CCO", 4, "CCO", ""},
    };
    for (const Case &c : cases) {
        Result r = decode(c.text.c_str(), 0x400, c.length);
        ASSERT_NE(r.ens, nullptr) << c.text << ": " << r.message;
        EXPECT_EQ(text_of(r.ens, "E_SMILES"), c.smiles) << c.text;
        EXPECT_EQ(text_of(r.ens, "E_NAME"), c.name) << c.text;
        destroy(r.ens);
    }
}

// A text of a given length that holds a NUL within it is decoded whole or
// not at all: the part before the NUL is no decoding of it.  Undecodable
// as SMILES, formula or prefixed text, it fails with error 283, into a
// target as well (which keeps no atoms).
TEST(DecodeString, ATextWithANulWithinItsLengthIsUndecodable) {
    struct Case {
        std::string text;
        int flags;
    } cases[] = {
        {std::string("CC\0O", 4), 0x400},
        {std::string("CC\0O ethanol", 12), 0x400},
        {std::string("CCN\0 amine", 10), 0x400},
        {std::string("CCO\0", 4), 0x400},
        {std::string("c1ccccc1 benz\0ene", 17), 0x400},
        {std::string("smiles:CC\0O", 11), 0x400},
        {std::string("smarts:[#6]\0O", 13), 0x400},
        {std::string("C6H6\0O", 6), 0x2000000},
        {std::string("formula C2H6\0O", 14), 0x400},
        {std::string("434F\0", 5), 0x400},
        {std::string("CC\0O", 4), 0x400 | 0x20000},
    };
    for (const Case &c : cases) {
        Result r = decode(c.text.c_str(), c.flags, static_cast<ssize_t>(c.text.size()));
        EXPECT_EQ(r.ens, nullptr) << c.text;
        EXPECT_EQ(r.error, 283) << c.text << ": " << r.message;
        if (r.ens) destroy(r.ens);
        zkit_ens *target = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(target, nullptr);
        r = decode(c.text.c_str(), c.flags, static_cast<ssize_t>(c.text.size()), target);
        EXPECT_EQ(r.ens, nullptr) << c.text;
        EXPECT_EQ(r.error, 283) << c.text << ": " << r.message;
        EXPECT_EQ(target->a.n, 0u) << c.text;
        destroy(target);
    }
    // The same texts up to the NUL are read.
    Result r = decode(std::string("CC\0O", 4).c_str(), 0x400, 2);
    ASSERT_NE(r.ens, nullptr) << r.message;
    EXPECT_EQ(count_element(r.ens, 6), 2);
    destroy(r.ens);
}

// A text whose copy cannot be made fails with the toolkit's error 1 (the
// exception of the failed allocation stays inside the library).
TEST(DecodeString, ATextTooLongToCopyFailsWithError1) {
    for (void *target : {static_cast<void *>(nullptr), static_cast<void *>(ZBcreateEns(0, nullptr, nullptr))}) {
        Result r;
        EXPECT_NO_THROW(r = decode("CCO", 0x400, PTRDIFF_MAX, target));
        EXPECT_EQ(r.ens, nullptr);
        EXPECT_EQ(r.error, 1) << r.message;
        if (target) destroy(static_cast<zkit_ens *>(target));
    }
}

// Hexadecimal text holds the bytes of a structure text: its first word is
// decoded as SMILES.
TEST(DecodeString, HexadecimalText) {
    struct Case {
        const char *text;
        const char *smiles;
        int carbons;
    } cases[] = {
        {"434F", "CO", 1},
        {"0x434F", "CO", 1},
        {"63316363636363312062656E7A656E65", "c1ccccc1", 6},  // "c1ccccc1 benzene"
        {"4343204E616D65", "CC", 2},            // "CC Name": the first word
    };
    for (const Case &c : cases) {
        Result r = decode(c.text);
        ASSERT_NE(r.ens, nullptr) << c.text << ": " << r.message;
        EXPECT_EQ(text_of(r.ens, "E_SMILES"), c.smiles) << c.text;
        EXPECT_EQ(count_element(r.ens, 6), c.carbons) << c.text;
        destroy(r.ens);
    }
    // Digit pairs that make no structure text are no structure.
    EXPECT_EQ(decode("0102").ens, nullptr);
    EXPECT_EQ(decode("ZZ").ens, nullptr);
}

// Base64 text holds a compressed structure file: it is read as one record
// of the format its content shows.
std::string base64(const std::string &bytes) {
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += i + 1 < bytes.size() ? abc[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    return out;
}

TEST(DecodeString, Base64OfACompressedFile) {
    zkit_fileinfo *probe = ZBopenMemoryString("C\n", 2, 0, "r", FILE_SMILES, nullptr);
    if (!probe) GTEST_SKIP() << "memory strings are not available";
    ZBcloseFile(probe, 1);
    std::string mol = "propanol\n  test\n\n  4  3  0  0  0  0  0  0  0  0999 V2000\n";
    for (const char *a : {"C", "C", "C", "O"})
        mol += std::string("    0.0000    0.0000    0.0000 ") + a + "   0  0  0  0  0  0  0  0  0  0  0  0\n";
    mol += "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\n  3  4  1  0  0  0  0\nM  END\n$$$$\n";
    uLongf n = compressBound(mol.size());
    std::string z(n, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef *>(&z[0]), &n, reinterpret_cast<const Bytef *>(mol.data()),
                       mol.size()),
              Z_OK);
    z.resize(n);
    const std::string text = base64(z);
    ASSERT_GT(text.size(), 120u);
    Result r = decode(text.c_str());
    ASSERT_NE(r.ens, nullptr) << r.message;
    EXPECT_EQ(r.ens->a.n, 4u);
    // (a record read from a file computes its elements on demand)
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_ELEMENT"), reinterpret_cast<zkit_majorobj *>(r.ens), 0, nullptr, &pac));
    EXPECT_EQ(count_element(r.ens, 6), 3);
    EXPECT_EQ(count_element(r.ens, 8), 1);
    destroy(r.ens);
    // Base64 that inflates to nothing readable is no structure.
    EXPECT_EQ(decode(base64(std::string(150, 'x')).c_str()).ens, nullptr);
}

TEST(DecodeString, NothingToDecode) {
    for (const char *t : {"", "   ", "\t\n"}) {
        Result r = decode(t);
        EXPECT_EQ(r.ens, nullptr);
        EXPECT_EQ(r.error, 0) << r.message;
    }
    Result zero = decode("CCO", 0x400, 0);
    EXPECT_EQ(zero.ens, nullptr);
    // The length counts: only "CC" of "CCO" is read.
    Result two = decode("CCO", 0x400, 2);
    ASSERT_NE(two.ens, nullptr);
    EXPECT_EQ(text_of(two.ens, "E_SMILES"), "CC");
    destroy(two.ens);
}

TEST(DecodeString, UndecodableText) {
    for (const char *t : {"C1CC", "12345", "CID:123", "50-00-0", "Jasmine", "smiles:C1CC",
                          "formula C6H6", "\x01\x02\x03"}) {
        Result r = decode(t);
        EXPECT_EQ(r.ens, nullptr) << t;
        EXPECT_EQ(r.error, 283) << t << ": " << r.message;
        if (r.error == 283) {
            // The table's message of error 283.
            EXPECT_EQ(r.message.rfind("Failed to decode structure data", 0), 0u) << r.message;
        }
    }
    Result http = decode("http://example.org/structure/1");
    EXPECT_EQ(http.ens, nullptr);
    EXPECT_EQ(http.error, 429);
}

TEST(DecodeString, Targets) {
    zkit_ens *target = ZBcreateEns(0, nullptr, nullptr);
    Result r = decode("CC", 0x400, -1, target);
    ASSERT_EQ(r.ens, target);
    EXPECT_EQ(target->a.n, 8u);
    // A failed SMILES resets the target and keeps it.
    Result bad = decode("C1CC", 0x400, -1, target);
    EXPECT_EQ(bad.ens, nullptr);
    EXPECT_EQ(target->a.n, 0u);
    destroy(target);

    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    Result wrong = decode("CCO", 0x400, -1, rx);
    EXPECT_EQ(wrong.ens, nullptr);
    EXPECT_EQ(wrong.error, 467);
    EXPECT_EQ(wrong.message, "Illegal object class of passed major object, must be ens,dataset");
    ZBdestroyReaction(rx, nullptr);
}

TEST(DecodeString, DataUriPayload) {
    // 65 characters: a data URI whose payload is a SMILES.
    std::string payload(65 - std::string("data:text/plain,").size(), 'C');
    std::string uri = "data:text/plain," + payload;
    ASSERT_EQ(uri.size(), 65u);
    Result r = decode(uri.c_str());
    ASSERT_NE(r.ens, nullptr) << r.message;
    EXPECT_EQ(count_element(r.ens, 6), static_cast<int>(payload.size()));
    destroy(r.ens);
    std::string shorter = uri.substr(0, 64);
    Result s = decode(shorter.c_str());
    EXPECT_EQ(s.ens, nullptr);
    EXPECT_EQ(s.error, 283);
}

// Nested data URIs are unwrapped without a level of recursion or a copy of
// the rest of the text each; encoded levels (each decoded into a buffer of
// its own) are limited.
TEST(DecodeString, NestedDataUris) {
    const std::string smiles(70, 'C');
    std::string plain;
    for (int i = 0; i < 18000; ++i) plain += "data:,";
    plain += smiles;
    Result r = decode(plain.c_str());
    ASSERT_NE(r.ens, nullptr) << r.message;
    EXPECT_EQ(count_element(r.ens, 6), 70);
    destroy(r.ens);

    // Each level escapes the next: "%" as "%25" and its first letter as "%64".
    auto nest_encoded = [&](int levels) {
        std::string t = "data:," + smiles;
        for (int i = 1; i < levels; ++i) {
            std::string e;
            for (char c : t) e += c == '%' ? std::string("%25") : std::string(1, c);
            t = "data:,%64" + e.substr(1);
        }
        return t;
    };
    Result deep = decode(nest_encoded(17).c_str());
    ASSERT_NE(deep.ens, nullptr) << deep.message;
    EXPECT_EQ(count_element(deep.ens, 6), 70);
    destroy(deep.ens);
    Result too_deep = decode(nest_encoded(18).c_str());
    EXPECT_EQ(too_deep.ens, nullptr);
    EXPECT_EQ(too_deep.error, 175);
}

TEST(DecodeString, Formulas) {
    Result r = decode("formula:C6H6");
    ASSERT_NE(r.ens, nullptr) << r.message;
    EXPECT_EQ(r.ens->a.n, 12u);
    EXPECT_EQ(r.ens->b.n, 0u);
    EXPECT_EQ(count_element(r.ens, 6), 6);
    EXPECT_EQ(count_element(r.ens, 1), 6);
    destroy(r.ens);

    // The atom limit of formulas is a setting: beyond it error 432.
    Result most = decode("formula:C10000");
    ASSERT_NE(most.ens, nullptr) << most.message;
    EXPECT_EQ(most.ens->a.n, 10000u);
    destroy(most.ens);
    Result big = decode("formula:C100000");
    EXPECT_EQ(big.ens, nullptr);
    EXPECT_EQ(big.error, 432);
    EXPECT_EQ(big.message, "Structure too large (100000 atoms, maximum supported size is 10000 atoms)");
    const int saved = globcontrol.maxformulaatoms;
    globcontrol.maxformulaatoms = 12;
    Result benzene = decode("formula:C6H6");
    ASSERT_NE(benzene.ens, nullptr) << benzene.message;
    destroy(benzene.ens);
    Result more = decode("formula:C6H7");
    EXPECT_EQ(more.ens, nullptr);
    EXPECT_EQ(more.error, 432);
    globcontrol.maxformulaatoms = saved;

    Result fe = decode("Fe2 2+", 0x2000000);
    ASSERT_NE(fe.ens, nullptr) << fe.message;
    EXPECT_EQ(count_element(fe.ens, 26), 2);
    EXPECT_EQ(fe.ens->a.n, 2u);
    destroy(fe.ens);

    struct Case {
        const char *text;
        int natoms;
    } cases[] = {{"CO", 2}, {"Co", 1}, {"C0", -1}, {"Fe2 2+", 2}, {"formula:C6H12O6", 24},
                 {"C999999999", -1}, {"C600000H600000", -1}};
    for (const Case &c : cases) {
        zkit_ens *ens = ZBdecodeFormula(nullptr, c.text, 0, nullptr, nullptr);
        if (c.natoms < 0) {
            EXPECT_EQ(ens, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(ens, nullptr) << c.text;
        EXPECT_EQ(static_cast<int>(ens->a.n), c.natoms) << c.text;
        ZBdestroyEns(ens, nullptr);
    }
}

// A formula decoded short of memory fails, and nothing its own
// allocations throw reaches the caller (each call in a child process whose
// allocations fail past a margin).
TEST(DecodeString, AFormulaShortOfMemoryThrowsNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    std::string text;
    for (int i = 0; i < 5000; i++) text += "CH";
    for (long margin : {0L, 1L << 12, 1L << 14, 1L << 16}) {
        const int outcome = zbtest::outcome_in_child(margin, [&] {
            try {
                return ZBdecodeFormula(nullptr, text.c_str(), 0, nullptr, nullptr) ? 0 : 1;
            } catch (...) {
                return 2;
            }
        });
        EXPECT_TRUE(outcome == 0 || outcome == 1) << "margin " << margin << ": " << outcome;
    }
}

TEST(DecodeString, LooksLikeFormula) {
    struct Case {
        const char *text;
        int expected;
    } cases[] = {{"C6H6", 1},  {"formula:C6H6", 1}, {"  formula C6H6", 0}, {"Co", 1},
                 {"Fe2 2+", 1}, {"NaCl", 1},        {"C6H6 benzene", 0},  {"6CH", 0},
                 {"Xx", 0},    {"", 0},            {"CH3-", 0},          {"H2 O", 0}};
    for (const Case &c : cases) EXPECT_EQ(ZBlooksLikeFormula(c.text), c.expected) << c.text;
}

TEST(DecodeString, ReactionsAreNotReadYet) {
    ZBresetError(-1);
    EXPECT_EQ(ZBdecodeReactionFromString(nullptr, "CC>>CC", -1, 0, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 284);
    EXPECT_EQ(ZBdecodeReactionFromString(nullptr, "  ", -1, 0, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
