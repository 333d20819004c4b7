// SMARTS primitive expressions: the tree of every primitive, the H rule,
// longest match, precedence, syntax errors, bond expressions, threads
// parsing at once, expressions of any length, and nested recursive
// expressions on a small stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include "zb_treetext.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

// Text goes through an atom or a bond parser, the resulting query tree is turned back into text,
// and that text is compared with a written expectation. Parsed makes this trip for one expression
// and keeps success, error code and tree text, while the constants and el() supply the recurring
// pieces of the expected strings. The nesting tests take another path: nested() builds the text,
// and run_nested() parses or decodes it on a pthread whose stack size the test picks, handing the
// result back in a NestedCase. Error state and globcontrol are shared library state, so the
// helpers reset the first and the compatibility test restores the second.
const bool library_started = zbtest::start_library();

// The tree as text: P=v, and(...), or(...), not(...), true, $(...); a
// node evaluated on the neighbours is marked with "nb:".
std::string show(FeatureTreeP n) { return zbtree::tree_text(n, false); }

// The outcome of one parse, made by the constructor and holding nothing of the library's
// afterwards. The tree text stays empty after a failure, and also after a success when shown is
// false, so an empty tree alone does not mean an error.
struct Parsed {
    int ok = 0, error = 0;
    std::string tree;
    // shown: the tree as text (off for long expressions).
    explicit Parsed(const std::string &text, bool bond = false, bool shown = true) {
        // Cleared first, so that the code read below belongs to this text and not to an earlier
        // one that failed.
        ZBresetError(-1);
        PropValue v = pv_null;
        ok = bond ? ZBparseFullBondSMARTS(text.data(), static_cast<int>(text.size()), 0xd6,
                                          nullptr, nullptr, nullptr, &v)
                  : ZBparseFullAtomSMARTS(text.data(), static_cast<int>(text.size()), 0xd6,
                                          nullptr, nullptr, nullptr, &v);
        char buf[256];
        error = ZBgetLastError(1, buf, sizeof buf);
        if (ok) {
            EXPECT_EQ(v.qt.type, FTREE_QUERYROOT);
            if (shown) tree = show(static_cast<FeatureTreeP>(v.qt.tr));
            // The text has to be taken before this call, because the tree goes away with the
            // value.
            ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
        } else {
            // A failed parse must not hand out a partial tree, since nothing on this path would
            // free it.
            EXPECT_EQ(v.qt.tr, nullptr);
        }
    }
};

// Hydrogen carries no aromaticity test, unlike the strings from el(), so it has a constant of its
// own.
const std::string kH = "and(A_TYPE=1,A_ELEMENT=1)";
const std::string kHetero = "and(A_TYPE=1,A_ELEMENT!=1,A_ELEMENT!=6)";
// The expected text of an element symbol: el(7) gives "and(A_TYPE=1,A_ELEMENT=7,A_ISAROMATIC=0)",
// and el(16, true) ends in "A_ISAROMATIC>0" instead.
std::string el(int z, bool aromatic = false) {
    return "and(A_TYPE=1,A_ELEMENT=" + std::to_string(z) + ",A_ISAROMATIC" +
           (aromatic ? ">0" : "=0") + ")";
}
const std::string kC = el(6), kN = el(7), kO = el(8);
// The tests of an element inside a flattened conjunction.
std::string in(const std::string &and_text) { return and_text.substr(4, and_text.size() - 5); }
// in() cuts four characters at the front and one at the end, so it fits only strings of the form
// "and(...)". For kH, 25 characters long, it keeps the 20 of "A_TYPE=1,A_ELEMENT=1".
const std::string kCi = in(kC), kNi = in(kN), kOi = in(kO);
const std::string kR = "A_RING_COUNT>0";

// H is the element when it opens the expression or follows only a charge or a "!", as in "H+",
// "+H" and "!H"; after an element or an isotope it is a hydrogen count, as in "CH" and "2H".
// Longest match shows in "D", "D2" and "Dy", which are deuterium, a degree and dysprosium. In
// "+12" the charge takes one digit and the 2 left over becomes an isotope.
TEST(SmartsParse, PrimitivesAndTheHydrogenRule) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"H", kH},
        {"CH", "and(" + kCi + ",A_HCOUNT=1)"},
        {"2H", "and(A_ISOTOPE=2,A_HCOUNT=1)"},
        {"H+", "and(" + in(kH) + ",A_FORMAL_CHARGE=1)"},
        {"+H", "and(A_FORMAL_CHARGE=1," + in(kH) + ")"},
        {"!H", "and(A_TYPE=1,A_ELEMENT!=1)"},
        {"C!H", "and(" + kCi + ",A_HCOUNT!=1)"},
        {"C!H0", "and(" + kCi + ",A_HCOUNT!=0)"},
        {"CH{2-3}", "and(" + kCi + ",A_HCOUNT>=2,A_HCOUNT<=3)"},
        {"+12", "and(A_FORMAL_CHARGE=1,A_ISOTOPE=2)"},
        {"--", "A_FORMAL_CHARGE=-2"},
        {"-3", "A_FORMAL_CHARGE=-3"},
        {"+", "A_FORMAL_CHARGE=1"},
        {"+++", "A_FORMAL_CHARGE=3"},
        {"D", "and(A_TYPE=1,A_ISOTOPE=2,A_ELEMENT=1)"},
        {"D2", "A_DEGREE=2"},
        {"Dy", el(66)},
        {"T", "A_HETERO_SUBSTITUENT_COUNT>=1"},
        {"z2", "A_HETERO_SUBSTITUENT_COUNT=2"},
        {"Ti", el(22)},
        {"R", kR},
        {"r", kR},
        {"R2", "A_RING_COUNT=2"},
        {"r5", "A_SMALLEST_RING=5"},
        {"R{2-}", "A_RING_COUNT>=2"},
        {"X", kHetero},
        {"X3", "A_NEIGHBORS=3"},
        {"x", "A_RING_BOND_COUNT>=1"},
        {"x{-2}", "A_RING_BOND_COUNT<=2"},
        {"v4", "A_VALENCE=4"},
        {"e", "R_PI_ELECTRON_COUNT>0"},
        {"e6", "R_PI_ELECTRON_COUNT=6"},
        {"G", "A_INSATURATION>0"},
        {"i1", "A_INSATURATION=1"},
        {"a", "A_ISAROMATIC>0"},
        {"a2", "A_AROBOND_COUNT=2"},
        {"A", "A_ISAROMATIC=0"},
        {"h", "A_IMPLICIT_HCOUNT=1"},
        {"h0", "A_IMPLICIT_HCOUNT=0"},
        {"m", "true"},
        {"*", "true"},
        {"?", "true"},
        {"#7", "and(A_TYPE=1,A_ELEMENT=7)"},
        {"#X", kHetero},
        {"@", "A_LABEL_STEREO=-1"},
        {"@@", "A_LABEL_STEREO=1"},
        {"@?", "or(A_LABEL_STEREO=0,A_LABEL_STEREO=-1)"},
        {"@@?", "or(A_LABEL_STEREO=0,A_LABEL_STEREO=1)"},
        {"@SP", "A_LABEL_STEREO=2"},
        {"@SP3", "A_LABEL_STEREO=3"},
        {"@TB5OH12", "A_LABEL_STEREO=-1"},
        {"@TH1", "and(A_LABEL_STEREO=-1,A_HETERO_SUBSTITUENT_COUNT>=1,A_HCOUNT=1)"},
        {"HA", "and(A_TYPE=1,A_HYDROGEN_BONDING>=3)"},
        {"HD", "and(nb:and(A_HYDROGEN_BONDING>0,A_HYDROGEN_BONDING<3),A_TYPE=1)"},
        {"se", "and(" + in(el(16, true)) + ",R_PI_ELECTRON_COUNT>0)"},
        {"as", "and(A_ISAROMATIC>0," + in(el(16, true)) + ")"},
        {"Cl", el(17)},
        {"Sc", el(21)},
        {"Co", el(27)},
        {"Hg", el(80)},
        {"Md", el(101)},
        {"c", el(6, true)},
        {"C:3", kC},
        {"C~label-2", kC},
        {"[C]", kC},
        {"C\n", kC},
        {"H\n", kH},
    };
    // Text is compared, so the order of the tests inside a conjunction counts as well: "H+" and
    // "+H" hold the same tests but expect different strings.
    for (const auto &[text, tree] : cases) {
        Parsed p(text);
        EXPECT_EQ(p.ok, 1) << text;
        EXPECT_EQ(p.tree, tree) << text;
    }
}

TEST(SmartsParse, HybridisationDigits) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("A_HYBRIDIZATION"), 0x2);
    ASSERT_NE(ps, nullptr);
    for (const auto &[digit, name] : std::vector<std::pair<char, const char *>>{
             {'0', "s"}, {'1', "sp"}, {'2', "sp2"}, {'3', "sp3"}, {'5', "sp3d"}, {'6', "sp3d2"}}) {
        Parsed p(std::string("^") + digit);
        // The number comes from the property's own enumeration by name, because the digit is not
        // the key: 5 stands for sp3d and 6 for sp3d2, and there is no entry for 4, which the
        // syntax test expects to fail.
        EXPECT_EQ(p.tree, "A_HYBRIDIZATION=" + std::to_string(decode_enum(name, ps->penum)))
            << digit;
    }
    // sp3d and sp3d2 are told apart.
    EXPECT_NE(Parsed("^5").tree, Parsed("^6").tree);
}

// Primitives written side by side bind tighter than a leading "!", so "!CR" negates both, while in
// "!C&R" the "&" ends its reach. Next come "&", then ",", then ";". A negated single comparison is
// turned round in place (A_RING_COUNT>0 becomes <=0), whereas an element, being several tests, is
// wrapped in not(...).
TEST(SmartsParse, Precedence) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C!NO", "and(" + kCi + ",not(" + kN + ")," + kOi + ")"},
        {"!CR", "not(and(" + kCi + "," + kR + "))"},
        {"!C&R", "and(not(" + kC + ")," + kR + ")"},
        {"!C,N", "or(not(" + kC + ")," + kN + ")"},
        {"C&R&X2", "and(" + kCi + "," + kR + ",A_NEIGHBORS=2)"},
        {"C,N&R", "or(" + kC + ",and(" + kNi + "," + kR + "))"},
        {"C;N,R", "and(" + kC + ",or(" + kN + "," + kR + "))"},
        {"C,N;R", "and(or(" + kC + "," + kN + ")," + kR + ")"},
        {"!!C", "not(not(" + kC + "))"},
        {"CR!N", "and(and(" + kCi + "," + kR + "),not(" + kN + "))"},
        {"C!R!N", "and(and(" + kCi + ",A_RING_COUNT<=0),not(" + kN + "))"},
        {"C!RN", "and(" + kCi + ",A_RING_COUNT<=0," + kNi + ")"},
    };
    for (const auto &[text, tree] : cases) {
        Parsed p(text);
        EXPECT_EQ(p.ok, 1) << text;
        EXPECT_EQ(p.tree, tree) << text;
    }
}

TEST(SmartsParse, SyntaxErrors) {
    // Some of these are close to valid texts: "!!C" parses but "C!!N" does not, and "[C]" parses
    // but "[[C]]" does not. The empty text is an error too, not an expression that matches
    // anything.
    for (const char *text : {"^4", "v", "E", "L", "M", "Z", "g2", "g-2", "R{5}", "C!!N", "C&&N",
                             "&C", "C&", ",C", "C,", ";C", "C;", "", "!", "[C", "C]", "[C]]",
                             "[[C]]", "C[", "{", "C\xc3\xa9", "$(CC", "C$(CC"}) {
        Parsed p(text);
        EXPECT_EQ(p.ok, 0) << text;
        EXPECT_EQ(p.error, 257) << text;
    }
    // The message is the error table's, with the parser's reason.
    Parsed p("C&&N");
    ZBresetError(-1);
    PropValue v = pv_null;
    EXPECT_EQ(ZBparseFullAtomSMARTS("C&&N", 4, 0, nullptr, nullptr, nullptr, &v), 0);
    char buf[256];
    ASSERT_EQ(ZBgetLastError(1, buf, sizeof buf), 257);
    // The expectation is built from the table's format string by putting the reason in place of
    // its "%s", so rewording the table entry does not break the test as long as that placeholder
    // stays.
    std::string expected = ZBfindError(257)->txt;
    expected.replace(expected.find("%s"), 2, "syntax error");
    EXPECT_NE(std::string(buf).find(expected), std::string::npos) << buf;
    // Only the given bytes are read.
    EXPECT_EQ(ZBparseFullAtomSMARTS("C&&N", 1, 0, nullptr, nullptr, nullptr, &v), 1);
    // With a length of 1 only "C" counts, so the result is plain carbon and the "&&" behind it
    // causes no error.
    EXPECT_EQ(show(static_cast<FeatureTreeP>(v.qt.tr)), kC);
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}

TEST(SmartsParse, BondExpressions) {
    const std::string single = "and(B_TYPE=2,B_ORDER=1,B_ISAROMATIC=0)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-", single},
        {"=", "and(B_TYPE=2,B_ORDER=2,B_ISAROMATIC=0)"},
        {"#", "and(B_TYPE=2,B_ORDER=3,B_ISAROMATIC=0)"},
        {"/", single},
        {"\\?", single},
        {"~", "true"},
        {":", "B_ISAROMATIC>0"},
        {"|", "B_TYPE!=2"},
        {"@", "B_RING_COUNT>0"},
        {"!@", "B_RING_COUNT<=0"},
        {"-!@:", "and(" + in(single) + ",B_RING_COUNT<=0,B_ISAROMATIC>0)"},
        {"-,=", "or(" + single + ",and(B_TYPE=2,B_ORDER=2,B_ISAROMATIC=0))"},
        {"-;@", "and(" + in(single) + ",B_RING_COUNT>0)"},
    };
    for (const auto &[text, tree] : cases) {
        Parsed p(text, true);
        EXPECT_EQ(p.ok, 1) << text;
        EXPECT_EQ(p.tree, tree) << text;
    }
    // "-!@:" is accepted above, yet a second negation in the same run, as in "-!@!:", is refused.
    // Brackets and atom symbols have no place in a bond expression.
    for (const char *text : {"-@!:", "-!@!:", "[-]", "1", "C", "--&", ""}) {
        Parsed p(text, true);
        EXPECT_EQ(p.ok, 0) << text;
        EXPECT_EQ(p.error, 257) << text;
    }
}

TEST(SmartsParse, CompatibilityLevelSelectsTheMeaningOfX) {
    const double saved = globcontrol.compatversion;
    globcontrol.compatversion = 4.8;
    Parsed old("x2");
    // Put back before the second parse, which must see the normal level, and before the checks.
    // The first result is already stored as text, so it can be compared later.
    globcontrol.compatversion = saved;
    EXPECT_EQ(old.tree, "A_HETERO_SUBSTITUENT_COUNT=2");
    EXPECT_EQ(Parsed("x2").tree, "A_RING_BOND_COUNT=2");
}

TEST(SmartsParse, ThreadsParseAtOnce) {
    const std::string text = "C,N&R;!#8&X{2-3}";
    const std::string expected = Parsed(text).tree;
    ASSERT_FALSE(expected.empty());
    std::vector<std::thread> threads;
    // One counter for each thread, so the threads add to separate elements and need no lock. They
    // are read only after the joins.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; i++) {
                PropValue v = pv_null;
                // The || keeps show() from running on a failed parse. The value is freed on both
                // paths.
                if (!ZBparseFullAtomSMARTS(text.data(), static_cast<int>(text.size()), 0xd6,
                                           nullptr, nullptr, nullptr, &v) ||
                    show(static_cast<FeatureTreeP>(v.qt.tr)) != expected)
                    wrong[static_cast<size_t>(t)]++;
                ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
            }
        });
    for (std::thread &t : threads) t.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

// Long expressions: thousands of primitives and "!"s parse without
// recursion as deep as the text; beyond 10,000 pending "!"s the parse
// reports exhausted memory.
TEST(SmartsParse, LongExpressions) {
    std::string ors = "C";
    for (int i = 0; i < 5000; i++) ors += ",N";
    // The tree is not turned into text here; only success matters for an expression of 5001
    // alternatives.
    EXPECT_EQ(Parsed(ors, false, false).ok, 1);
    std::string chain;
    for (int i = 0; i < 5000; i++) chain += "CR!N";
    EXPECT_EQ(Parsed(chain, false, false).ok, 1);
    // 9000 is under the limit of pending "!"s and 20000 is over it, so the two parses lie on
    // either side of it.
    EXPECT_EQ(Parsed(std::string(9000, '!') + "C", false, false).ok, 1);
    Parsed deep(std::string(20000, '!') + "C", false, false);
    EXPECT_EQ(deep.ok, 0);
    EXPECT_EQ(deep.error, 257);
}

// Nested recursive expressions: each level decodes its body inside the
// decode of the level around it, so the nesting is bounded (32 levels) and
// a deeper text fails with error 257 naming the depth as its reason, also
// on a 1 MB thread stack.
struct NestedCase {
    std::string text;
    unsigned flags;   // 0: the bracket content parsed alone, else a decode
    int ok, error;
    std::string message;  // the last error's text
};

// Thread entry for one NestedCase. The thread registers with the library before any other library
// call and unregisters as its last one. Results go into the caller's struct, so that struct must
// outlive the thread and be read only after the join.
void *run_nested(void *arg) {
    auto *c = static_cast<NestedCase *>(arg);
    ZBregisterLibraryThread();
    ZBresetError(-1);
    if (c->flags == 0) {
        PropValue v = pv_null;
        c->ok = ZBparseFullAtomSMARTS(c->text.data(), static_cast<int>(c->text.size()), 0xd6,
                                      nullptr, nullptr, nullptr, &v);
        if (c->ok) ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
    } else {
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, c->text.c_str(), c->flags, nullptr,
                                             nullptr, nullptr);
        c->ok = ens != nullptr;
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    char buf[256] = "";
    c->error = ZBgetLastError(0, buf, sizeof buf);
    c->message = buf;
    ZBunregisterLibraryThread();
    return nullptr;
}

// Each level adds one ")", so open must open exactly one parenthesis: nested("$(C", 2, "N") gives
// "$(C$(CN))".
std::string nested(const char *open, int depth, const char *inner) {
    std::string t;
    for (int i = 0; i < depth; i++) t += open;
    t += inner;
    return t + std::string(static_cast<size_t>(depth), ')');
}

TEST(SmartsParse, NestedRecursiveExpressionsAreBounded) {
    struct Case {
        const char *open, *inner, *before, *after;
        unsigned flags;
    };
    const Case shapes[] = {
        {"$(", "C", "", "", 0},             // bracket content
        {"$$(", "CC", "", "", 0},           // exclusive
        {"$(C", "N", "", "", 0},            // an atom before each level
        {"$(", "C", "[", "]", 0x40},        // a bracket atom of a full-mode decode
        {"$(", "C", "[", "]", 0x10},
        {"$(", "c1ccccc1", "C[", ";R]", 0x80},
        {"$(", "C", "", "", 0x40},          // standing for an atom
        {"$(", "C", "[$(N);", "]", 0x40},   // a sibling outside the nesting
    };
    for (const Case &s : shapes) {
        // 32 is the last depth accepted and 33 the first refused. At 100000 the text for "$(" and
        // "C" has 300001 characters, so the refusal must not itself recurse as deep as the text.
        for (int depth : {1, 32, 33, 1000, 100000}) {
            // The results start at -1, which no check accepts, so a thread that wrote nothing
            // cannot pass for a success.
            NestedCase c{s.before + nested(s.open, depth, s.inner) + s.after, s.flags, -1, -1, {}};
            SCOPED_TRACE(c.text.substr(0, 40) + " depth " + std::to_string(depth) + " flags " +
                         std::to_string(s.flags));
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            // (room for 32 levels also where a sanitizer's frames are larger)
            pthread_attr_setstacksize(&attr, 16 * 1024 * 1024);
            pthread_t t;
            ASSERT_EQ(pthread_create(&t, &attr, run_nested, &c), 0);
            pthread_join(t, nullptr);
            pthread_attr_destroy(&attr);
            if (depth <= 32) {
                EXPECT_EQ(c.ok, 1);
                EXPECT_EQ(c.error, 0);
            } else {
                EXPECT_EQ(c.ok, 0);
                EXPECT_EQ(c.error, 257);
                // (the reason, not the syntax error of a level around it)
                EXPECT_NE(c.message.find("nested too deep"), std::string::npos) << c.message;
            }
        }
    }
}

// The deepest nesting taken fits a small thread stack: a decode inside
// another keeps its working state off the stack.
TEST(SmartsParse, DeepestNestingOnASmallStack) {
    const std::pair<const char *, const char *> opens[] = {{"$(", "C"}, {"$$(", "CC"}, {"$(C", "N"}};
    const std::pair<const char *, const char *> wraps[] = {{"", ""}, {"[", "]"}, {"C[", ";R]"}};
    for (const auto &o : opens) {
        for (const auto &w : wraps) {
            for (unsigned flags : {0u, 0x10u, 0x40u, 0x80u}) {
                // The pairs that remain are the bare text with flags 0 and the two wrapped forms
                // with each decode flag: 1 + 2 * 3 = 7 for each opening, 21 threads in all.
                if (flags == 0 && *w.first) continue;  // (the bracket content alone)
                if (flags != 0 && !*w.first) continue;
                NestedCase c{w.first + nested(o.first, 32, o.second) + w.second, flags, -1, -1, {}};
                SCOPED_TRACE(c.text.substr(0, 40) + " flags " + std::to_string(flags));
                pthread_attr_t attr;
                pthread_attr_init(&attr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
                pthread_attr_setstacksize(&attr, 1024 * 1024);
#else
                // 256 KiB over 32 levels leaves 8 KiB a level on average, with the rest of the
                // thread's frames included, so a large local buffer in the recursive path would
                // show up here.
                pthread_attr_setstacksize(&attr, 256 * 1024);
#endif
                pthread_t t;
                ASSERT_EQ(pthread_create(&t, &attr, run_nested, &c), 0);
                pthread_join(t, nullptr);
                pthread_attr_destroy(&attr);
                EXPECT_EQ(c.ok, 1);
                EXPECT_EQ(c.error, 0);
            }
        }
    }
}

}  // namespace

// A number too large for a property value stands for the largest value
// (which no atom has) rather than wrapping round to a small one.
TEST(SmartsParse, HugeNumbersSaturate) {
    // The large inputs sit just above 2^32, so a wrapped value would look plausible: 4294967302 is
    // 2^32 + 6 and would turn into carbon. The row of zeros before a 6 shows that the value
    // decides and not the number of digits.
    const std::string kMax = "2147483647";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#4294967302", "and(A_TYPE=1,A_ELEMENT=" + kMax + ")"},
        {"#99999999999999999999999", "and(A_TYPE=1,A_ELEMENT=" + kMax + ")"},
        {"4294967309", "A_ISOTOPE=" + kMax},
        {"D4294967298", "A_DEGREE=" + kMax},
        {"X4294967298", "A_NEIGHBORS=" + kMax},
        {"X{4294967298-}", "A_NEIGHBORS>=" + kMax},
        {"R{-4294967298}", "A_RING_COUNT<=" + kMax},
        {"CH4294967297", "and(" + kCi + ",A_HCOUNT=" + kMax + ")"},
        {"X{2-4294967298}", "and(A_NEIGHBORS>=2,A_NEIGHBORS<=" + kMax + ")"},
        {"#0000000000006", "and(A_TYPE=1,A_ELEMENT=6)"},
        {"X2147483647", "A_NEIGHBORS=" + kMax},
    };
    for (const auto &[text, tree] : cases) {
        Parsed p(text);
        EXPECT_EQ(p.ok, 1) << text;
        EXPECT_EQ(p.tree, tree) << text;
    }
}
