// The SMARTS primitive expression parser: the text between the brackets of
// a bracket atom, or one run of bond symbols, becomes a query tree whose
// leaves compare one atom or bond property with a value and whose inner
// nodes are and, or and not.
//
// The scanner cuts the text into tokens by longest match (between equal
// lengths the earlier rule wins) and makes each primitive's nodes at once;
// the grammar combines them: juxtaposition binds tightest ("!" inside a
// chain negates the one primitive after it), then a leading "!" (the whole
// chain after it), then "&", "," and ";", each left-associative.
//
// All parser state lives in one record on the caller's stack, so a
// recursive expression ("$(...)") that decodes its body, which parses
// again, needs no save and restore, and threads may parse at once.
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/zorbek.h"
#include "match/zkit_tree_int.h"

namespace {

constexpr int kErrNoMemory = 1;
constexpr int kErrSyntax = 257;
constexpr int kErrNoProperty = 377;
// Bounds the leading "!"s that unary() counts, each of which becomes a node of its own: 10000
// pass, the next one fails.
constexpr size_t kMaxPendingNots = 10000;
// Each "$(...)" decodes its body inside the decode that reads it, on the
// same stack: the nesting is bounded so that a small thread stack holds it.
constexpr unsigned kMaxRecursionDepth = 32;
// The levels being decoded on this thread, and whether a body was refused
// for its depth: the levels around it then fail without an error of their
// own, so that the reason stays the last error.  (One word of the thread's
// data, whose room is small.)
struct Nesting {
    uint16_t depth;
    bool too_deep;
};
// A nested body is parsed by a Parser of its own, reached through the decoder, so the depth cannot
// live in the parser record. Being per thread, it needs no lock.
thread_local Nesting nesting = {0, false};
constexpr unsigned kAliphaticUpper = 0x800;
// The largest number a comparison holds (its value is 32 bits wide).
constexpr long kMaxValue = 2147483647;
// Passed to the structure node for "$$("; a plain "$(" passes 0.
constexpr uint64_t kExclusiveRecursion = 0x10000000;

// The properties the primitives test, looked up once.
enum Prop {
    // These values index both kPropNames and prop_codes, so a new property must take the same
    // place here and in the name table, ahead of kNProps.
    kAType, kAElement, kAIsAromatic, kAFormalCharge, kAValence, kADegree, kRPiElectronCount,
    kAInsaturation, kARingCount, kASmallestRing, kANeighbors, kAHeteroSubstituentCount,
    kAHybridization, kARingBondCount, kAHCount, kAAroBondCount, kAImplicitHCount,
    kALabelStereo, kAIsotope, kAHydrogenBonding, kBType, kBOrder, kBIsAromatic, kBRingCount,
    kNProps
};
const char *const kPropNames[kNProps] = {
    "A_TYPE", "A_ELEMENT", "A_ISAROMATIC", "A_FORMAL_CHARGE", "A_VALENCE", "A_DEGREE",
    "R_PI_ELECTRON_COUNT", "A_INSATURATION", "A_RING_COUNT", "A_SMALLEST_RING", "A_NEIGHBORS",
    "A_HETERO_SUBSTITUENT_COUNT", "A_HYBRIDIZATION", "A_RING_BOND_COUNT", "A_HCOUNT",
    "A_AROBOND_COUNT", "A_IMPLICIT_HCOUNT", "A_LABEL_STEREO", "A_ISOTOPE", "A_HYDROGEN_BONDING",
    "B_TYPE", "B_ORDER", "B_ISAROMATIC", "B_RING_COUNT"};
// Codes of the properties once found; a code finds its definition cheaply.
std::atomic<int64_t> prop_codes[kNProps];

// A remembered code is trusted only if the definition it finds still bears the expected name;
// otherwise the name is looked up again and the code replaced. Relaxed order is enough, because a
// code is checked on its own and guards no other data. Null when the name has no definition.
PropDefinitionP definition(Prop p) {
    const int64_t code = prop_codes[p].load(std::memory_order_relaxed);
    if (code > 0) {
        PropDefinitionP ps = ZBgetPropDefinition(static_cast<PropArg>(code), 0x2);
        if (ps && std::strcmp(ps->author.itemname, kPropNames[p]) == 0) return ps;
    }
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(kPropNames[p]), 0x2);
    if (ps) prop_codes[p].store(static_cast<int64_t>(ps->pid), std::memory_order_relaxed);
    return ps;
}

enum Token {
    TOK_END = 0,
    TOK_ATOMCOMPARISON = 258,
    TOK_BONDCOMPARISON = 259,
    TOK_OPENBRACKET = 260,
    TOK_CLOSEBRACKET = 261,
    TOK_NOT = 262,
    TOK_STRONGAND = 263,
    TOK_WEAKAND = 264,
    TOK_OR = 265,
    TOK_EOF = 266,
    TOK_ERROR = 267,
    TOK_RECURSIVE_SMARTS = 268,
    TOK_IGNORE = 269,
};

// One parse.
struct Parser {
    const char *text;
    size_t len, pos = 0;
    bool bond;
    unsigned flags;
    const char *macroset;
    ContextP pool;
    ErrorFuncP ef;
    // Tells a leading "H" from a later one, see rows 19 and 20 of atom_token(). Charges and "h" do
    // not add to it; operators and brackets do.
    int tokens = 0;         // counted tokens so far
    // Once set, lex() yields nothing but error tokens and later errors are not reported, so the
    // first reason stands while the grammar unwinds.
    bool failed = false;    // an error was reported already
    int token = TOK_END;    // look-ahead
    // Owned by the parser until take() hands it to the grammar; parse() frees one left behind by
    // an error.
    FeatureTreeP value = nullptr;  // its node

    // Zero past the end lets the rules look several characters ahead without bounds checks, and
    // the text need not be terminated. A zero byte inside the text ends it too.
    int at(size_t i) const { return i < len ? static_cast<unsigned char>(text[i]) : 0; }

    // ---- nodes --------------------------------------------------------------------

    FeatureTreeP cmp(Prop p, long v, ComparisonMode op) {
        PropDefinitionP ps = definition(p);
        if (!ps) return missing(p);
        PropValue pv = pv_null;
        // number_at() may return more than 32 bits hold, so the value is clamped: 99999999999 is
        // compared as 2147483647.
        pv.l = static_cast<int32_t>(v > kMaxValue ? kMaxValue : v < -kMaxValue ? -kMaxValue : v);
        FeatureTreeP n = ZBappendQueryNode(nullptr, nullptr, &pv,
                                           static_cast<PropArg>(ps->pid), -1, op, pool, ef);
        if (!n) fail_memory();
        return n;
    }
    // The parameter text hides the parser's text here: it is the part of the token after its
    // letter, such as "3" or "{2-4}". Rows whose bare letter has no branch of its own pass an
    // empty text with a fallback, "1" for "H" and "{1-}" for "x".
    FeatureTreeP range(Prop p, const char *text, const char *fallback, bool negate) {
        PropDefinitionP ps = definition(p);
        if (!ps) return missing(p);
        FeatureTreeP n = ZBappendQueryRangeNode(nullptr, nullptr, text, fallback,
                                                static_cast<PropArg>(ps->pid), -1, negate,
                                                pool, ef);
        if (!n) fail_memory();
        return n;
    }
    FeatureTreeP logic(FeatureTreeNodeType type, FeatureTreeP a, FeatureTreeP b = nullptr) {
        return logic3(type, a, b, nullptr, false);
    }
    // The flag makes a null third child a failure; without it logic3() could not tell a failed
    // operand from an absent one.
    FeatureTreeP logic(FeatureTreeNodeType type, FeatureTreeP a, FeatureTreeP b, FeatureTreeP c) {
        return logic3(type, a, b, c, true);
    }
    // Takes over its operands whatever the outcome: they end up in the new node or are freed.
    // Callers can therefore nest cmp() and logic() calls without testing each result.
    FeatureTreeP logic3(FeatureTreeNodeType type, FeatureTreeP a, FeatureTreeP b, FeatureTreeP c,
                        bool c3) {
        // No error is raised for a null operand, because the builder that returned it has already
        // reported one and set failed.
        if (!a || (type != FTREE_NOT && !b) || (c3 && !c)) {
            ZBrecursiveTreeFree(a, 0, nullptr);
            ZBrecursiveTreeFree(b, 0, nullptr);
            ZBrecursiveTreeFree(c, 0, nullptr);
            return nullptr;
        }
        FeatureTreeP kids[3] = {a, b, c};
        const size_t count = type == FTREE_NOT ? 1 : c3 ? 3 : 2;
        FeatureTreeP n = zktree::logic_node(nullptr, nullptr, type, kids, count, pool, ef);
        if (!n) {
            fail_memory();
            ZBrecursiveTreeFree(a, 0, nullptr);
            ZBrecursiveTreeFree(b, 0, nullptr);
            ZBrecursiveTreeFree(c, 0, nullptr);
        }
        return n;
    }
    FeatureTreeP truth() {
        FeatureTreeP n = zktree::logic_node(nullptr, nullptr, FTREE_TRUE, nullptr, 0, pool, ef);
        if (!n) fail_memory();
        return n;
    }
    FeatureTreeP hydrogen_atom() {
        return logic(FTREE_AND, cmp(kAType, 1, OP_EQ), cmp(kAElement, 1, OP_EQ));
    }
    // Neither hydrogen nor carbon: nitrogen (7) passes both inequalities, carbon (6) fails the
    // second.
    FeatureTreeP heteroatom() {
        return logic(FTREE_AND, cmp(kAType, 1, OP_EQ), cmp(kAElement, 1, OP_NE),
                     cmp(kAElement, 6, OP_NE));
    }
    FeatureTreeP missing(Prop p) {
        if (!failed) ZBerror(ef, kErrNoProperty, 0, kPropNames[p]);
        failed = true;
        return nullptr;
    }
    void fail_memory() {
        if (!failed) ZBerror(ef, kErrNoMemory);
        failed = true;
    }

    // ---- scanner ------------------------------------------------------------------

    size_t digits(size_t i) const {
        size_t n = 0;
        while (at(i + n) >= '0' && at(i + n) <= '9') n++;
        return n;
    }
    // A braced range {n-}, {-m} or {n-m} at i: its length, else 0.
    size_t braced_range(size_t i) const {
        // "{2-}" and "{-3}" give 4 and "{1-12}" gives 6. "{-}" has no bound and "{3}" no dash, so
        // both give 0 and the brace is left to other rules.
        if (at(i) != '{') return 0;
        size_t j = i + 1, a = digits(j);
        j += a;
        if (at(j) != '-') return 0;
        j++;
        size_t b = digits(j);
        j += b;
        if ((a == 0 && b == 0) || at(j) != '}') return 0;
        return j + 1 - i;
    }
    // n or {r} at i: its length, else 0.
    size_t count_or_range(size_t i) const {
        size_t d = digits(i);
        return d ? d : braced_range(i);
    }
    std::string slice(size_t from, size_t n) const { return std::string(text + from, n); }

    // An element symbol at s (helium to mendelevium, upper-case first
    // letter, or an aromatic b, c, n, o, p, s): its length and atomic
    // number, else 0.
    static size_t symbol_length(const char *s, size_t avail, int *z = nullptr) {
        // Atomic numbers by the symbol's letters: [first][0] for one-letter
        // symbols, [first][second - 'a' + 1] for two.
        struct Symbols {
            unsigned char z[26][27] = {};
            Symbols() {
                // Starts at 2 because "H" has rules of its own in atom_rule(), where its meaning
                // depends on what surrounds it. A zero entry in the table means no such symbol,
                // and numbers up to 101 fit an unsigned char.
                for (int e = 2; e <= 101; e++) {
                    const char *sym = eldata[e].symbol;
                    if (!sym || sym[0] < 'A' || sym[0] > 'Z') continue;
                    if (!sym[1]) z[sym[0] - 'A'][0] = static_cast<unsigned char>(e);
                    else if (sym[1] >= 'a' && sym[1] <= 'z' && !sym[2])
                        z[sym[0] - 'A'][sym[1] - 'a' + 1] = static_cast<unsigned char>(e);
                }
            }
        };
        // Filled once at first use; C++ makes the initialisation of a local static wait for a
        // thread already doing it.
        static const Symbols table;
        if (avail == 0) return 0;
        const int c = static_cast<unsigned char>(s[0]);
        // The test for zero is needed, as strchr also finds the terminating zero of its string.
        if (c && std::strchr("bcnops", c)) {
            const int e = table.z[c - 'a'][0];
            if (z) *z = e;
            return e ? 1 : 0;
        }
        if (c < 'A' || c > 'Z') return 0;
        const int c1 = avail > 1 ? static_cast<unsigned char>(s[1]) : 0;
        // Two letters are tried before one, so "Cl" is chlorine; where the pair is no symbol, as
        // in "CH", the single letter counts and the second is left for the next token.
        if (c1 >= 'a' && c1 <= 'z' && table.z[c - 'A'][c1 - 'a' + 1]) {
            if (z) *z = table.z[c - 'A'][c1 - 'a' + 1];
            return 2;
        }
        if (table.z[c - 'A'][0]) {
            if (z) *z = table.z[c - 'A'][0];
            return 1;
        }
        return 0;
    }

    struct Match {
        size_t length = 0;
        int row = 0;
    };
    // Only a strictly longer match replaces the best, so among equal lengths the call made first
    // wins. The order of the calls in atom_rule() is thus part of the grammar.
    static void consider(Match &best, size_t length, int row) {
        if (length > best.length) best = {length, row};
    }

    // The longest atom rule at the current position.
    Match atom_rule() const {
        Match m;
        const size_t p = pos;
        const int c = at(p), c1 = at(p + 1);
        // One digit belongs to the sign: "+2" is a single token of length 2. A run such as "---"
        // is measured next and stands for charge -3.
        if ((c == '+' || c == '-') && c1 >= '0' && c1 <= '9') consider(m, 2, 1);
        if (c == '-' || c == '+') {
            size_t k = 0;
            while (at(p + k) == c) k++;
            consider(m, k, c == '-' ? 2 : 3);
        }
        if (c == 'v' && count_or_range(p + 1)) consider(m, 1 + count_or_range(p + 1), 4);
        // "D2" is a degree and beats the bare "D" of row 32, which is deuterium, by its length.
        // "Dy" beats that row in the same way through the element symbols.
        if (c == 'D' && digits(p + 1)) consider(m, 1 + digits(p + 1), 5);
        if (c == 'e') consider(m, 1 + count_or_range(p + 1), 6);
        if (c == 'G' || c == 'i') consider(m, 1 + count_or_range(p + 1), 7);
        if (c == 'm') consider(m, 1 + count_or_range(p + 1), 8);
        if (c == ':' && digits(p + 1)) consider(m, 1 + digits(p + 1), 9);
        if (c == 'R') consider(m, 1 + count_or_range(p + 1), 10);
        if (c == 'r') consider(m, 1 + count_or_range(p + 1), 11);
        if (c == 'g') {
            if (digits(p + 1)) consider(m, 1 + digits(p + 1), 12);
            if (c1 == '-' && digits(p + 2)) consider(m, 2 + digits(p + 2), 12);
        }
        if (c == 'X') consider(m, 1 + count_or_range(p + 1), 13);
        if (c == 'T' || c == 'z') consider(m, 1 + count_or_range(p + 1), 14);
        if (c == '^' && c1 && std::strchr("012356", c1)) consider(m, 2, 15);
        if (c == 'x') consider(m, 1 + count_or_range(p + 1), 16);
        // The newline is looked at but not part of the length; lex() skips it afterwards as row
        // 49.
        if (c == 'H' && c1 == ':' && digits(p + 2) && at(p + 2 + digits(p + 2)) == '\n')
            consider(m, 2 + digits(p + 2), 17);
        // As long as the bare "H" of row 20 but considered earlier, so an "H" before a newline is
        // the hydrogen atom whatever came before it.
        if (c == 'H' && c1 == '\n') consider(m, 1, 18);
        // Taken as one token, being longer than the "!" of row 36, so the grammar sees no
        // negation: the range node carries it instead.
        if (c == '!' && c1 == 'H') consider(m, 2 + count_or_range(p + 2), 19);
        if (c == 'H') consider(m, 1 + count_or_range(p + 1), 20);
        if (c == 'a') consider(m, 1 + count_or_range(p + 1), 21);
        if (c == 'h') consider(m, 1 + count_or_range(p + 1), 22);
        if (c == '@') {
            if (c1 == '@' && at(p + 2) == '?') consider(m, 3, 23);
            if (c1 == '@') consider(m, 2, 24);
            if (c1 == '?') consider(m, 2, 25);
            // A digit from 1 to 3 is part of the token; with anything else after it "@SP" matches
            // alone, as row 29, and gets the same node as "@SP1".
            if (c1 == 'S' && at(p + 2) == 'P') {
                const int d = at(p + 3);
                consider(m, d == '1' || d == '2' || d == '3' ? 4 : 3,
                         d == '1' ? 26 : d == '2' ? 27 : d == '3' ? 28 : 29);
            }
            consider(m, 1, 30);
            if (c1 == 'T' && at(p + 2) == 'B') {
                // "@TB" k "OH" l, k and l from 1 to 99 without a leading zero.
                auto number = [&](size_t i) -> size_t {
                    size_t d = digits(i);
                    if (d == 0 || d > 2 || at(i) == '0') return 0;
                    return d;
                };
                const size_t k = number(p + 3);
                if (k && at(p + 3 + k) == 'O' && at(p + 4 + k) == 'H') {
                    // "@TB3OH12" has k = 1 and l = 2 digits, hence 5 + 1 + 2 = 8 characters. It
                    // shares row 30 with the bare "@", and so the same node.
                    const size_t l = number(p + 5 + k);
                    if (l) consider(m, 5 + k + l, 30);
                }
            }
        }
        if (c == '*' || c == '?') consider(m, 1, 31);
        if (c == 'D') consider(m, 1, 32);
        if (c == '[') consider(m, 1, 33);
        if (c == ']') consider(m, 1, 34);
        if (c == 'A') consider(m, 1, 35);
        if (c == '!') consider(m, 1, 36);
        if (c == '&') consider(m, 1, 37);
        if (c == ';') consider(m, 1, 38);
        if (c == ',') consider(m, 1, 39);
        if (c == '$' && c1 == '$' && at(p + 2) == '(') consider(m, 3, 40);
        if (c == '$' && c1 == '(') consider(m, 2, 41);
        if (c == 'H' && c1 == 'A') consider(m, 2, 42);
        if (c == 'H' && c1 == 'D') consider(m, 2, 43);
        if (c == '~') {
            size_t k = 1;
            // at() gives 0 to 255, the range isalnum accepts. A "~" with no name after it falls
            // through to row 48, an error.
            for (int x; (x = at(p + k)) && (std::isalnum(x) || x == '_' || x == '-');) k++;
            if (k > 1) consider(m, k, 44);
        }
        if (digits(p)) consider(m, digits(p), 45);
        if (c == '#' && c1 == 'X') consider(m, 2, 46);
        if (c == '#' && digits(p + 1)) consider(m, 1 + digits(p + 1), 47);
        consider(m, symbol_length(text + p, len - p), 47);
        // Must come before row 48, which also matches one character: in the other order a newline
        // would be an error instead of being skipped.
        if (c == '\n') consider(m, 1, 49);
        // Catches whatever no other rule takes, so at least one character is matched before the
        // end of the text and lex() always moves on.
        if (c) consider(m, 1, 48);
        return m;
    }

    long number_at(size_t i) const { return std::strtol(slice(i, digits(i)).c_str(), nullptr, 10); }

    // The node of an atom rule that yields one; counted says whether the
    // token adds to the count.
    int atom_token(const Match &m, bool *counted) {
        // pos still points at the token here; lex() moves it after this call returns. Rows 9, 40,
        // 41, 44 and 49 do not arrive, as lex() deals with them itself.
        const size_t p = pos;
        const std::string rest = m.length > 1 ? slice(p + 1, m.length - 1) : std::string();
        const bool bare = m.length == 1;
        *counted = true;
        FeatureTreeP n = nullptr;
        switch (m.row) {
            case 1:
                *counted = false;
                n = cmp(kAFormalCharge, (text[p] == '-' ? -1 : 1) * (text[p + 1] - '0'), OP_EQ);
                break;
            case 2:
            case 3:
                *counted = false;
                n = cmp(kAFormalCharge, (m.row == 2 ? -1 : 1) * static_cast<long>(m.length),
                        OP_EQ);
                break;
            case 4: n = range(kAValence, rest.c_str(), nullptr, false); break;
            case 5: n = cmp(kADegree, number_at(p + 1), OP_EQ); break;
            case 6:
                n = bare ? cmp(kRPiElectronCount, 0, OP_GT)
                         : range(kRPiElectronCount, rest.c_str(), nullptr, false);
                break;
            case 7:
                n = bare ? cmp(kAInsaturation, 0, OP_GT)
                         : range(kAInsaturation, rest.c_str(), nullptr, false);
                break;
            case 8:
            case 31: n = truth(); break;
            case 10:
                n = bare ? cmp(kARingCount, 0, OP_GT)
                         : range(kARingCount, rest.c_str(), nullptr, false);
                break;
            // The bare letter and the numbered form test different properties: "r" asks for a ring
            // count above 0, as "R" does, while "r5" asks for a smallest ring of 5.
            case 11:
                n = bare ? cmp(kARingCount, 0, OP_GT)
                         : range(kASmallestRing, rest.c_str(), nullptr, false);
                break;
            case 12: return TOK_IGNORE;
            case 13:
                n = bare ? heteroatom() : range(kANeighbors, rest.c_str(), nullptr, false);
                break;
            case 14: n = range(kAHeteroSubstituentCount, rest.c_str(), "{1-}", false); break;
            case 15: n = hybridization(text[p + 1]); break;
            // Below compatibility version 4.9 "x" counts hetero substituents, as "z" does; from
            // 4.9 on it counts ring bonds.
            case 16:
                n = range(compat_version() < 4.9 ? kAHeteroSubstituentCount : kARingBondCount,
                          rest.c_str(), "{1-}", false);
                break;
            case 17:
            case 18: n = hydrogen_atom(); break;
            case 19:
                // With nothing counted before it, "!H" means an atom that is not hydrogen. Later,
                // or with a number, it is a negated hydrogen count: "C!H" is a carbon whose count
                // is not 1.
                if (m.length == 2 && tokens == 0) {
                    *counted = false;
                    n = logic(FTREE_AND, cmp(kAType, 1, OP_EQ), cmp(kAElement, 1, OP_NE));
                } else {
                    n = range(kAHCount, slice(p + 2, m.length - 2).c_str(), "1", true);
                }
                break;
            case 20:
                // In "H+" nothing is counted yet, so "H" is the hydrogen atom itself. In "CH" the
                // carbon was counted, so "H" is a hydrogen count of 1. "H2" is a count in either
                // place.
                if (bare && tokens == 0) {
                    *counted = false;
                    n = hydrogen_atom();
                } else {
                    n = range(kAHCount, rest.c_str(), "1", false);
                }
                break;
            case 21:
                n = bare ? cmp(kAIsAromatic, 0, OP_GT)
                         : range(kAAroBondCount, rest.c_str(), nullptr, false);
                break;
            case 22:
                *counted = false;
                n = range(kAImplicitHCount, rest.c_str(), "1", false);
                break;
            // "@@" stands for the value 1 and "@" for -1; the "?" forms accept 0 as well, so an
            // atom without a set descriptor still matches.
            case 23:
                n = logic(FTREE_OR, cmp(kALabelStereo, 0, OP_EQ), cmp(kALabelStereo, 1, OP_EQ));
                break;
            case 24: n = cmp(kALabelStereo, 1, OP_EQ); break;
            case 25:
                n = logic(FTREE_OR, cmp(kALabelStereo, 0, OP_EQ), cmp(kALabelStereo, -1, OP_EQ));
                break;
            // The stored values do not follow the digits: "@SP1" is 2, "@SP2" is 4 and "@SP3" is
            // 3.
            case 26:
            case 29: n = cmp(kALabelStereo, 2, OP_EQ); break;
            case 27: n = cmp(kALabelStereo, 4, OP_EQ); break;
            case 28: n = cmp(kALabelStereo, 3, OP_EQ); break;
            case 30: n = cmp(kALabelStereo, -1, OP_EQ); break;
            case 32:
                n = logic(FTREE_AND, cmp(kAType, 1, OP_EQ), cmp(kAIsotope, 2, OP_EQ),
                          cmp(kAElement, 1, OP_EQ));
                break;
            case 33: return TOK_OPENBRACKET;
            case 34: return TOK_CLOSEBRACKET;
            case 35: n = cmp(kAIsAromatic, 0, OP_EQ); break;
            case 36: return TOK_NOT;
            case 37: return TOK_STRONGAND;
            case 38: return TOK_WEAKAND;
            case 39: return TOK_OR;
            case 42:
                n = logic(FTREE_AND, cmp(kAType, 1, OP_EQ), cmp(kAHydrogenBonding, 3, OP_GE));
                break;
            case 43: {
                // Values strictly between 0 and 3 qualify. The neighbour flag is set on this inner
                // pair alone, so the type test must stay outside it in a node of its own; merging
                // the three tests would put the type under the flag too.
                FeatureTreeP inner = logic(FTREE_AND, cmp(kAHydrogenBonding, 0, OP_GT),
                                           cmp(kAHydrogenBonding, 3, OP_LT));
                if (inner) {
                    inner->flags |= FTREE_FLAG_NEIGHBORS;
                    inner->combine = 0;
                }
                n = logic(FTREE_AND, inner, cmp(kAType, 1, OP_EQ));
                break;
            }
            case 45: n = cmp(kAIsotope, number_at(p), OP_EQ); break;
            case 46: n = heteroatom(); break;
            case 47: n = element(p, m.length); break;
            default: *counted = false; return TOK_ERROR;
        }
        // The builder may have failed without a node, and value stays null as lex() left it;
        // nothing has to be freed.
        if (!n) return TOK_ERROR;
        value = n;
        return TOK_ATOMCOMPARISON;
    }

    double compat_version() const { return globcontrol.compatversion; }

    FeatureTreeP hybridization(char digit) {
        PropDefinitionP ps = definition(kAHybridization);
        if (!ps) return missing(kAHybridization);
        const char *name = digit == '0'   ? "s"
                           : digit == '1' ? "sp"
                           : digit == '2' ? "sp2"
                           : digit == '3' ? "sp3"
                           : digit == '5' ? "sp3d"
                                          : "sp3d2";
        // The value is found by name in the property's own enumeration rather than fixed here. A
        // name it lacks is reported like a missing property.
        const int v = decode_enum(name, ps->penum);
        if (v < 0) return missing(kAHybridization);
        return cmp(kAHybridization, v, OP_EQ);
    }

    FeatureTreeP element(size_t p, size_t n) {
        // "#6" leaves aromaticity open and matches any carbon, whereas "C" demands a non-aromatic
        // and "c" an aromatic one.
        if (text[p] == '#') return logic(FTREE_AND, cmp(kAType, 1, OP_EQ),
                                         cmp(kAElement, number_at(p + 1), OP_EQ));
        int z = 0;
        if (symbol_length(text + p, n, &z) != n || z <= 0) return nullptr;
        const bool aromatic = text[p] >= 'a' && text[p] <= 'z';
        return logic(FTREE_AND, cmp(kAType, 1, OP_EQ), cmp(kAElement, z, OP_EQ),
                     cmp(kAIsAromatic, 0, aromatic ? OP_GT : OP_EQ));
    }

    // "$(" or "$$(" and the body up to the matching ")".
    int recursive(size_t start, bool exclusive) {
        // Depth starts at 1 because the opening parenthesis was part of the token. In "$(C(N)O)"
        // it rises to 2 and falls back to 1 around N, and the last ")" brings it to 0, leaving the
        // body "C(N)O".
        size_t i = start, depth = 1;
        for (; i < len && text[i]; i++) {
            if (text[i] == '(') depth++;
            if (text[i] == ')' && --depth == 0) break;
        }
        // Ran out of text before the closing parenthesis. Moving to the end keeps the unfinished
        // body from being scanned as primitives.
        if (depth != 0 || i >= len) {
            pos = len;
            return TOK_ERROR;
        }
        // Tested before the decode: levels 1 to 32 run and the 33rd is refused. The flag tells the
        // levels around it why they fail.
        if (nesting.depth >= kMaxRecursionDepth) {
            if (!failed) ZBerror(ef, kErrSyntax, "recursive expressions nested too deep");
            failed = true;
            nesting.too_deep = true;
            pos = len;
            return TOK_ERROR;
        }
        const std::string body = slice(start, i - start);
        pos = i + 1;
        // (the decoder catches what its work throws: the count comes back down)
        nesting.depth++;
        // Cleared first, so that a refusal in an earlier expression on this thread is not taken
        // for the reason of this one.
        nesting.too_deep = false;
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, body.c_str(), flags | kAliphaticUpper,
                                             macroset, pool, ef);
        nesting.depth--;
        if (!ens) {
            // The decoder has reported why; the error token makes it a
            // syntax error of this expression too, but for a nesting too
            // deep, whose reason stays the error.
            if (nesting.too_deep) failed = true;
            return TOK_ERROR;
        }
        value = ZBappendStructureNode(nullptr, nullptr, ens, OP_GE,
                                      exclusive ? kExclusiveRecursion : 0, pool, ef);
        // The structure is not in any node yet, so it has to be destroyed here.
        if (!value) {
            ZBdestroyEns(ens, nullptr);
            fail_memory();
            return TOK_ERROR;
        }
        // lex() returns this token directly and skips its own counting, so the count is raised
        // here.
        tokens++;
        return TOK_RECURSIVE_SMARTS;
    }

    int bond_token() {
        const int c = at(pos);
        FeatureTreeP n = nullptr;
        size_t length = 1;
        switch (c) {
            case 0: return TOK_EOF;
            case '-':
            case '=':
            case '#':
                // The aromaticity test keeps "-" and "=" from matching aromatic bonds, which ":"
                // is there for.
                n = logic(FTREE_AND, cmp(kBType, 2, OP_EQ),
                          cmp(kBOrder, c == '-' ? 1 : c == '=' ? 2 : 3, OP_EQ),
                          cmp(kBIsAromatic, 0, OP_EQ));
                break;
            // Builds the same node as "-": the direction is not recorded in the tree. A "?" after
            // the slash is consumed with it.
            case '/':
            case '\\':
                if (at(pos + 1) == '?') length = 2;
                n = logic(FTREE_AND, cmp(kBType, 2, OP_EQ), cmp(kBOrder, 1, OP_EQ),
                          cmp(kBIsAromatic, 0, OP_EQ));
                break;
            case '~': n = truth(); break;
            case ':': n = cmp(kBIsAromatic, 0, OP_GT); break;
            // Matches exactly the bonds whose type rules out "-", "=" and "#".
            case '|': n = cmp(kBType, 2, OP_NE); break;
            case '@': n = cmp(kBRingCount, 0, OP_GT); break;
            case '!': pos++; return TOK_NOT;
            case '&': pos++; return TOK_STRONGAND;
            case ';': pos++; return TOK_WEAKAND;
            case ',': pos++; return TOK_OR;
            default: pos++; return TOK_ERROR;
        }
        pos += length;
        if (!n) return TOK_ERROR;
        value = n;
        return TOK_BONDCOMPARISON;
    }

    // The next token; skipped rows are passed over.
    int lex() {
        value = nullptr;
        for (;;) {
            // After a reported error no more text is read, so the grammar meets an error token and
            // unwinds.
            if (failed) return TOK_ERROR;
            if (pos >= len || at(pos) == 0) return TOK_EOF;
            if (at(pos) > 127) {
                pos++;
                return TOK_ERROR;
            }
            if (bond) {
                if (at(pos) == '\n') {
                    pos++;
                    continue;
                }
                return bond_token();
            }
            const Match m = atom_rule();
            // Rows 9, 44 and 49, that is ":3", "~name" and newlines, are consumed without a node
            // and without being counted, so an "H" after them may still be the first token.
            if (m.row == 9 || m.row == 44 || m.row == 49) {
                pos += m.length;
                continue;
            }
            if (m.row == 40 || m.row == 41) return recursive(pos + m.length, m.row == 40);
            bool counted = true;
            const int t = atom_token(m, &counted);
            pos += m.length;
            if (counted) tokens++;
            return t;
        }
    }

    // ---- grammar -------------------------------------------------------------------

    void advance() { token = lex(); }
    bool simple() const {
        return token == TOK_ATOMCOMPARISON || token == TOK_BONDCOMPARISON ||
               token == TOK_RECURSIVE_SMARTS;
    }
    // The node must be taken out before advance(), because lex() clears value as its first step.
    FeatureTreeP take() {
        FeatureTreeP n = value;
        value = nullptr;
        advance();
        return n;
    }
    FeatureTreeP error() {
        if (!failed) ZBerror(ef, kErrSyntax, "syntax error");
        failed = true;
        return nullptr;
    }

    // A chain of juxtaposed primitives, "!" negating the one after it (for
    // bonds only after the first primitive).
    FeatureTreeP chain() {
        // "C+" becomes an AND of two comparisons, and "C!+" an AND of C with a NOT around the
        // charge. Operands pass to logic(), which frees them if a node cannot be made.
        if (!simple()) return error();
        FeatureTreeP left = take();
        int length = 1;
        for (;;) {
            if (simple()) {
                left = logic(FTREE_AND, left, take());
            } else if (token == TOK_NOT && !(bond && length >= 2)) {
                advance();
                if (!simple()) {
                    ZBrecursiveTreeFree(left, 0, nullptr);
                    return error();
                }
                left = logic(FTREE_AND, left, logic(FTREE_NOT, take()));
            } else {
                return left;
            }
            if (!left) return nullptr;
            length++;
        }
    }
    // Leading "!"s negate the chain after them.
    FeatureTreeP unary() {
        // The count is kept and applied after the chain is parsed: "!C+" is NOT of (C and +).
        // Double negations are not cancelled; "!!C" gets two nested NOT nodes.
        size_t nots = 0;
        while (token == TOK_NOT) {
            if (++nots > kMaxPendingNots) {
                if (!failed) ZBerror(ef, kErrSyntax, "memory exhausted");
                failed = true;
                return nullptr;
            }
            advance();
        }
        FeatureTreeP n = chain();
        while (n && nots--) n = logic(FTREE_NOT, n);
        return n;
    }
    // Left-associative levels: "&" over unary, "," over "&", ";" over ",".
    FeatureTreeP level(int op) {
        // Each level parses its operands one level tighter, ending in unary(). "C,N&+;R" is
        // therefore read as (C or (N and +)) and R.
        FeatureTreeP left = op == TOK_STRONGAND ? unary()
                                                : level(op == TOK_OR ? TOK_STRONGAND : TOK_OR);
        while (left && token == op) {
            advance();
            FeatureTreeP right = op == TOK_STRONGAND ? unary()
                                                     : level(op == TOK_OR ? TOK_STRONGAND
                                                                          : TOK_OR);
            // The right side has cleaned up after itself, so only the left tree is still held
            // here.
            if (!right) {
                ZBrecursiveTreeFree(left, 0, nullptr);
                return nullptr;
            }
            // "&" and ";" make the same AND node; they differ only in how tightly they bind.
            left = logic(op == TOK_OR ? FTREE_OR : FTREE_AND, left, right);
        }
        return left;
    }

    FeatureTreeP declaration() {
        advance();
        // Brackets around an atom expression are optional, but an opened one must be closed. Bond
        // text has none.
        const bool bracket = !bond && token == TOK_OPENBRACKET;
        if (bracket) advance();
        FeatureTreeP root = level(TOK_WEAKAND);
        // A lower level may return null after reporting its own error, in which case no second one
        // is raised.
        if (!root) return failed ? nullptr : error();
        if (bracket) {
            if (token != TOK_CLOSEBRACKET) {
                ZBrecursiveTreeFree(root, 0, nullptr);
                return error();
            }
            advance();
        }
        // Anything left over makes the whole text fail: in "[C]N" the tree for C is freed, and the
        // node of N, still the look-ahead, is freed by parse().
        if (token != TOK_EOF) {
            ZBrecursiveTreeFree(root, 0, nullptr);
            return error();
        }
        return root;
    }
};

int parse(const char *text, int length, int flags, const char *macroset, ContextP pool,
          ErrorFuncP ef, PropValueP result, bool bond) {
    // Nothing can be returned without a result. Otherwise it is cleared first, so a failed parse
    // leaves a null value and never a partial tree.
    if (!result) return 0;
    *result = pv_null;
    if (!text || length < 0) return ZBerror(ef, kErrSyntax, "syntax error"), 0;
    Parser p{text, static_cast<size_t>(length), 0, bond, static_cast<unsigned>(flags),
             macroset, pool, ef};
    FeatureTreeP root = p.declaration();
    // Freed apart from the root, as a look-ahead node was never linked into the tree.
    if (p.value) ZBrecursiveTreeFree(p.value, 0, nullptr);
    if (!root || p.failed) {
        ZBrecursiveTreeFree(root, 0, nullptr);
        return 0;
    }
    // The nodes were linked bottom-up; their depths are set once here.
    ZBrecursiveTreeRestoration(root, 0);
    PropValue tree = pv_null;
    tree.qt.tr = root;
    tree.qt.type = FTREE_QUERYROOT;
    // The optimizer gets the value as well as the root and may change the tree held there, so the
    // failure path frees tree.qt.tr rather than root.
    if (!ZBoptimizeQueryTree(root, &tree, ef)) {
        ZBrecursiveTreeFree(static_cast<FeatureTreeP>(tree.qt.tr), 0, nullptr);
        return 0;
    }
    *result = tree;
    return 1;
}

}  // namespace

extern "C" {

// The result holds the query tree on 1 and a null value on 0. The text is one atom expression,
// with or without its brackets, and length rather than a terminator bounds it.
int ZBparseFullAtomSMARTS(const char *text, int length, int flags, const char *macroset,
                          ContextP pool, ErrorFuncP ef, PropValueP result) {
    return parse(text, length, flags, macroset, pool, ef, result, false);
}

// Takes a run of bond symbols. The grammar is shared with atoms, but the tokens come from
// bond_token() and brackets are not accepted.
int ZBparseFullBondSMARTS(const char *text, int length, int flags, const char *macroset,
                          ContextP pool, ErrorFuncP ef, PropValueP result) {
    return parse(text, length, flags, macroset, pool, ef, result, true);
}

}  // extern "C"
