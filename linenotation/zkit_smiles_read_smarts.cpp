// SMILES decoding: the query notation of the SMARTS modes.
//
// Bracket atoms and bond symbols are read into the fixed fields of the
// A_QUERY and B_QUERY values where the notation allows; in the full mode
// (0x40) a bracket or bond run that is more than a plain atom or a simple
// bond symbol also keeps the tree of the full SMARTS parser.  In the fixed
// fields "&", "," and ";" carry no logic: all primitives of a bracket hold
// together, and the values of one primitive accumulate in its value set.
#include <cstring>
#include <string>
#include <vector>

#include "linenotation/zkit_smiles_smarts_int.h"
#include "linenotation/zkit_smarts_macros.h"
#include "objects/zkit_objects_int.h"
#include "zorbek.h"

namespace zbsmi {
namespace {

// Reported by store_queries for an element list that neither the list decoder nor a full tree can
// take.
constexpr int kErrSyntax = 138;

// In a value set bit n stands for the count n, so a set of all ones leaves the count free, while a
// set of 0 means that nothing was asked; store_queries does not write such a set.
constexpr uint64_t kAll = ~0ULL;
constexpr uint64_t kNotZero = ~1ULL;          // 1 and more
constexpr uint64_t kRingSizes = ~7ULL;        // 3 and more
constexpr uint64_t kFlagCountClass = 0x4;     // "G", "i": 1 and more
constexpr uint64_t kFlagNoCountClass = 0x20000000;
constexpr uint64_t kFlagCaret = 0x8;
constexpr uint64_t kFlagAromatic = 0x10;
constexpr uint64_t kFlagAliphatic = 0x20;
constexpr uint64_t kFlagChiralOpen = 0x100000;
constexpr uint64_t kFlagZeroCharge = 1ULL << 33;
// Flags a bracket's hydrogen atoms do not take over.
constexpr uint64_t kNotForHydrogens =
    0x4 | 0x10 | 0x20 | 0x100000 | 0x20000000 | (1ULL << 33);

constexpr uint64_t kBondAromatic = 0x2, kBondNotAromatic = 0x4, kBondDoubleArom = 0x10,
                   kBondSingleArom = 0x20, kBondStereoOpen = 0x80, kBondAny = 0x2000;

// Atom kinds of the fixed fields. 0 means an ordinary element atom, and 2 and 3 belong to element
// lists. The fields can express a negated element for hydrogen and carbon alone, by the last two
// kinds.
constexpr int kKindAny = 1, kKindConnectivity = 4, kKindNotH = 6, kKindNotC = 7;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

// A count outside 0 to 63 has no bit and gives the empty set, which also keeps the shift within
// the width of the type.
uint64_t bit(long n) { return n >= 0 && n <= 63 ? 1ULL << n : 0; }
// Both ends are included: 2 to 4 gives 0x1C. The loop stops at 63, so an open upper end can be
// passed as 63 and a larger one is cut there.
uint64_t bits(long from, long to) {
    uint64_t m = 0;
    for (long i = from < 0 ? 0 : from; i <= to && i <= 63; i++) m |= 1ULL << i;
    return m;
}

// A number at s (before e): its value, s moved past it; false when none.
bool number(const unsigned char *&s, const unsigned char *e, long *v) {
    // With no digit at s, neither s nor *v is touched, so callers may preset *v with a default.
    if (s >= e || !is_digit(*s)) return false;
    long x = 0;
    while (s < e && is_digit(*s)) {
        // Digits beyond the sixth are consumed but no longer counted. This keeps the value at
        // 999999 or less, so later casts to int cannot overflow, and s still ends behind the whole
        // number.
        if (x < 100000) x = x * 10 + (*s - '0');
        s++;
    }
    *v = x;
    return true;
}

// The value set after a primitive letter: n, {n-m}, {n-}, {-m}, or the
// bare letter's set.  false for a malformed range.
bool value_set(const unsigned char *&s, const unsigned char *e, uint64_t bare, bool ringsize,
               uint64_t *m) {
    long a = 0, b = 0;
    if (s < e && is_digit(*s)) {
        number(s, e, &a);
        // There are no rings of one or two atoms, so "r1" and "r2" are taken like "r0" and give
        // bit 0.
        if (ringsize && a < 3) a = 0;
        *m = bit(a);
        return true;
    }
    if (s < e && *s == '{') {
        // A second pointer reads the range, so s moves only when the whole range is well formed.
        // "{2-4}" gives 0x1C, "{-3}" gives 0xF and "{3-}" gives the bits 3 to 63.
        const unsigned char *q = s + 1;
        const bool hasa = number(q, e, &a);
        // The dash is required: "{3}" is malformed, and so is "{-}", which the next test refuses
        // because it has no number on either side.
        if (q >= e || *q != '-') return false;
        q++;
        const bool hasb = number(q, e, &b);
        if (q >= e || *q != '}' || (!hasa && !hasb)) return false;
        s = q + 1;
        *m = bits(hasa ? a : 0, hasb ? b : 63);
        return true;
    }
    *m = bare;
    return true;
}

// The element of a symbol (1 or 2 letters, first upper-case); 0 unknown.
int element_of(const char *sym) {
    int type = 0, element = 0, iso = 0;
    // A decoded symbol counts only with type 1; other symbol types are treated as unknown, so the
    // caller can go on to try another reading.
    if (!ZBdecodeAtomSymbol(sym, 0, 0, &type, &element, &iso, nullptr) || type != 1) return 0;
    return element;
}

// The end of a bracket atom that starts at p ("["): the position of its
// "]", counting nested brackets and parentheses of recursive expressions;
// nullptr when it does not close.
const unsigned char *bracket_end(const unsigned char *p) {
    int brackets = 0, parens = 0;
    for (const unsigned char *q = p; *q; q++) {
        // The opening bracket at p is itself counted, so the "]" of an inner atom as in
        // "[$([N,O])]" brings the count back to 1 and does not end the scan.
        if (*q == '[') brackets++;
        else if (*q == '(') parens++;
        else if (*q == ')' && parens > 0) parens--;
        else if (*q == ']' && --brackets == 0) return q;
    }
    return nullptr;
}

// Reads the text of one bracket atom into its ParsedAtom and AtomQuery. Plain items such as
// isotope, charge and class go to the atom, query conditions to the masks, flags and list. The
// references must outlive the object, which smarts_content uses for a single read.
class Fields {
  public:
    Fields(const SmartsContext &c, ParsedAtom &a, AtomQuery &q, bool lenient)
        : c_(c), a_(a), q_(q), lenient_(lenient) {}
    // Reads [s, e); plain says whether it was a plain atom (isotope,
    // symbol, charge, hydrogen count, chirality and class only).
    bool read(const unsigned char *s, const unsigned char *e, bool *plain);

  private:
    // What read returns for text the fields cannot express. With a tree beside them this is no
    // error: the read stops early with true and plain still false, so the tree is kept. Without a
    // tree the atom is refused.
    bool fail() { return lenient_; }
    // Adds to the set rather than replacing it: "D2,D3" collects 0x4 and 0x8 into 0xC. A negated
    // primitive adds all bits except its own.
    void set(QueryMask f, uint64_t m, bool neg) { q_.mask[f] |= neg ? ~m : m; }
    bool primitive(const unsigned char *&s, const unsigned char *e, bool neg);
    const SmartsContext &c_;
    ParsedAtom &a_;
    AtomQuery &q_;
    bool lenient_;  // a tree of the full parser stands beside the fields
};

// Works in a fixed order: prefixes, isotope, symbol, element list, charge written before its sign,
// then a loop over the remaining items. The caller must preset plain to false, since the early
// returns for text beyond the fields leave it alone.
bool Fields::read(const unsigned char *s, const unsigned char *e, bool *plain) {
    bool simple = true;
    if (s < e && *s == '^') {
        q_.flags |= kFlagCaret;
        simple = false;
        s++;
    }
    if (e - s >= 3 && s[0] == '{' && (s[1] == 'R' || s[1] == 'S') && s[2] == '}') {
        // The prefixes "{R}" and "{S}" become 1 and -1. They do not clear simple, so an atom with
        // such a prefix can still count as plain.
        a_.cip = s[1] == 'R' ? 1 : -1;
        s += 3;
    }
    // A negation of the atom.
    bool neg = false;
    if (s < e && *s == '!') {
        neg = true;
        s++;
    } else if (e - s >= 4 && std::memcmp(s, "NOT ", 4) == 0) {
        neg = true;
        s += 4;
    } else if (s + 1 < e && *s == '-' && (is_upper(s[1]) || is_lower(s[1]) || s[1] == '#')) {
        // A minus straight before a letter or "#" is read as "not". Before a digit, another sign
        // or the end it is left for the charge branch of the loop.
        neg = true;
        s++;
    }
    if (neg) simple = false;
    long v = 0;
    if (s < e && is_digit(*s)) {
        number(s, e, &v);
        a_.isotope = static_cast<int>(v > 999 ? 999 : v);
        // The "m" of an isotope such as "99mTc" is stepped over and not stored. Left in place, it
        // would be taken for the start of the symbol.
        if (s < e && *s == 'm') s++;
    }
    // The symbol.
    const unsigned char *sym = s;
    const unsigned char c = s < e ? *s : 0;
    const unsigned char c1 = s + 1 < e ? s[1] : 0;
    bool element = false;   // a plain element symbol was read
    bool numbered = false;  // "#n"
    bool primitives_first = false;
    if (c == '$') {
        // A recursive expression: the tree holds it.
        q_.kind = kKindAny;
        *plain = false;
        // smarts_content runs the full parser for any content with a "$", so a tree stands behind
        // this atom and the rest of the text need not be read.
        return lenient_ || !c;
    } else if (c == '#') {
        if (c1 == 'X') {
            q_.kind = kKindConnectivity;
            s += 2;
        } else {
            s++;
            // Atomic numbers must lie between 1 and ZB_MAXELEMENT; a "#" without a number is
            // refused in the same way.
            if (!number(s, e, &v) || v < 1 || v > ZB_MAXELEMENT) return fail();
            numbered = true;
            // A number says nothing about aromaticity, so both flags are set: "#6" takes aromatic
            // and aliphatic carbon alike. The numbered mark later keeps the letter-case rule from
            // adding a flag.
            q_.flags |= kFlagAromatic | kFlagAliphatic;
            if (neg)
                q_.kind = v == 1 ? kKindNotH : v == 6 ? kKindNotC : kKindAny;
            else
                a_.element = static_cast<int>(v), element = true;
        }
    } else if (c == '*' || c == '?') {
        q_.kind = kKindAny;
        s++;
    } else if (c == 'H' && (c1 == 'A' || c1 == 'D')) {
        // Tested before the element symbols, because otherwise "HA" would be read as hydrogen
        // followed by the primitive "A".
        q_.kind = kKindAny;  // pseudo atoms: the tree tells them apart
        s += 2;
        simple = false;
    } else if (c == 'A' || c == 'a' || c == 'R' || c == 'r' || c == 'i' || c == 'x' ||
               (c == 'D' && is_digit(c1)) || c == 'X' || c == '+' || c == '-' || c == 0) {
        q_.kind = c == 'X' ? kKindConnectivity : kKindAny;
        if (c == 'X') s++;
        // The letter stays unread here, so the loop below takes it as the first primitive. A
        // leading sign stays unread too and goes to the charge branch.
        primitives_first = c != '+' && c != '-' && c != 0 && c != 'X';
        if (primitives_first) simple = false;
    } else if (is_upper(c) || is_lower(c)) {
        const bool arom = is_lower(c);
        char name[3] = {static_cast<char>(arom ? c - 32 : c), 0, 0};
        int z = 0;
        // Two letters are tried before one, so "Cl" is chlorine and not carbon. "x" and "z" are
        // kept out of the symbol because they open count primitives: in "Cx2" the symbol is "C"
        // and the loop reads "x2".
        if (is_lower(c1) && c1 != 'x' && c1 != 'z') {
            name[1] = static_cast<char>(c1);
            z = element_of(name);
            if (z) s += 2;
            // Cuts the name back to one letter for the second try when the pair was no element.
            name[1] = 0;
        }
        if (!z) {
            // A single lower-case letter is accepted as an aromatic element for these six symbols
            // only.
            if (arom && !std::strchr("bcnops", c)) return fail();
            z = element_of(name);
            if (!z) {
                // "D" and "T" and the other symbols outside the element rows.
                int type = 0, iso = 0;
                if (!ZBdecodeAtomSymbol(name, 1, 0, &type, &z, &iso, nullptr) || type != 1 || z < 1)
                    return fail();
                // An isotope that belongs to the symbol itself, as with "D", is used only if none
                // was written in front of it.
                if (!a_.isotope) a_.isotope = iso;
            }
            s++;
        }
        a_.arom = arom;
        a_.element = z;
        element = true;
    } else {
        return fail();
    }
    // An element list: a "," behind the symbol, or more behind a negated one.
    const bool list = s < e && (*s == ',' || (neg && element && *s == '&'));
    if (list) {
        // The list runs to a ";" or to an atom class, a ":" followed by a digit. In "C,N;H1" the
        // list is "C,N" and the loop below goes on with ";H1".
        const unsigned char *le = s;
        while (le < e && *le != ';' && !(*le == ':' && le + 1 < e && is_digit(le[1]))) le++;
        q_.list.clear();
        if (neg) q_.list.push_back('!');
        // Copies from sym, so the symbol already read becomes the first entry while isotope and
        // prefixes stay out. A leading negation was consumed earlier and is therefore put back as
        // "!".
        for (const unsigned char *x = sym; x < le; x++) q_.list.push_back(static_cast<char>(*x));
        bool lower = true, letters = false;
        for (const unsigned char *x = sym; x < le; x++) {
            if (is_upper(*x)) lower = false;
            if (is_lower(*x) || is_upper(*x)) letters = true;
        }
        // A list such as "c,n" without any upper-case letter asks for aromatic atoms. The letters
        // test keeps a list of bare numbers, "#6,#7", from being taken for one.
        if (lower && letters) q_.flags |= kFlagAromatic;
        // The first symbol was entered as the atom's own element; it is now just one choice of the
        // list, so element and aromaticity are taken back.
        a_.element = 0;
        a_.arom = false;
        q_.kind = 2;  // the list decoder writes 2 or 3
        s = le;
        simple = false;
        element = false;
        numbered = false;
    } else if (neg && element) {
        // A negated single element.
        q_.kind = a_.element == 1 ? kKindNotH : a_.element == 6 ? kKindNotC : kKindAny;
        a_.element = 0;
        a_.arom = false;
        element = false;
    }
    // The case of a letter decides: lower case asks for an aromatic atom, while upper case asks
    // for an aliphatic one only if the context says so.
    if (element && !numbered) {
        if (a_.arom)
            q_.flags |= kFlagAromatic;
        else if (c_.flags & kSmartsAliphatic)
            q_.flags |= kFlagAliphatic;
    }
    // A number directly followed by a sign is a charge ("Fe2+").
    if (s < e && is_digit(*s) && !primitives_first) {
        // Looks ahead with a copy of s: in "Fe2+" the number and the sign are consumed and the
        // charge is 2. Digits without a sign behind them stay unread for the loop.
        const unsigned char *q = s;
        number(q, e, &v);
        if (q < e && (*q == '+' || *q == '-')) {
            a_.charge = static_cast<int>(*q == '+' ? v : -v);
            s = q + 1;
        }
    }
    // The primitives; the first one takes a negation of a primitive-only atom.
    bool negnext = primitives_first && neg;
    // Tells whether the conditions have begun. Until then, outside the full mode, an "R" counts
    // substituents; afterwards it is the ring count primitive.
    bool inprims = primitives_first;
    while (s < e) {
        const unsigned char x = *s;
        if (x == ';' || x == '&' || x == ',') {
            s++;
            inprims = true;
            simple = false;
            continue;
        }
        if (x == '~') {
            // A label: letters, digits, "_" and "-"; it changes nothing.
            s++;
            while (s < e && (is_upper(*s) || is_lower(*s) || is_digit(*s) || *s == '_' || *s == '-')) s++;
            continue;
        }
        if (x == '!') {
            negnext = true;
            simple = false;
            s++;
            continue;
        }
        // The negation is taken over and cleared at once, so it covers the one item that follows.
        // Separators and labels are handled above this point and do not use it up.
        const bool n = negnext;
        negnext = false;
        // Unless the context makes "H" a primitive, it is the plain hydrogen count of the atom:
        // "H" is 1 and "H3" is 3. Otherwise it falls through to primitive and becomes a value set.
        if (x == 'H' && !(c_.flags & kSmartsHPrimitive)) {
            s++;
            long h = 1;
            if (s < e && is_digit(*s)) number(s, e, &h);
            // With both context flags set, a hydrogen count directly before an operator is entered
            // as 0: "[CH2;R1]" leaves hcount at 0.
            if ((c_.flags & kSmartsFull) && (c_.flags & kSmartsHBeforeOp) && s < e &&
                (*s == ',' || *s == '&' || *s == ';'))
                h = 0;
            // hcount can hold one exact number, so a negated count needs the mask: "!H0" sets all
            // bits but bit 0.
            if (n) {
                set(kQHydrogens, bit(h), true);
            } else {
                a_.hcount = static_cast<int>(h > 127 ? 127 : h);
            }
            continue;
        }
        if (x == '+' || x == '-') {
            s++;
            long k = 1;
            if (s < e && is_digit(*s)) {
                number(s, e, &k);
                // A written zero charge needs its own flag, because a charge of 0 alone looks the
                // same as no charge written.
                if (k == 0) q_.flags |= kFlagZeroCharge;
            } else {
                while (s < e && *s == x) k++, s++;
            }
            // "+" gives 1, "+2" gives 2 and "++" also 2, by counting the repeated sign. A later
            // charge replaces an earlier one.
            a_.charge = static_cast<int>(x == '+' ? k : -k);
            continue;
        }
        if (x == '@') {
            // "@" is -1 and "@@" is 1: the first "@" is consumed here and another one flips the
            // sign below.
            int mark = -1;
            s++;
            if (e - s >= 2 && ((s[0] == 'A' && s[1] == 'L') || (s[0] == 'T' && s[1] == 'B') ||
                               (s[0] == 'O' && s[1] == 'H'))) {
                s += 2;
                // The numbered "AL", "TB" and "OH" classes are reduced to two marks by parity:
                // "@TB1" stays -1 and "@OH2" becomes 1.
                if (number(s, e, &v) && v % 2 == 0) mark = 1;
            } else if (e - s >= 3 && s[0] == 'S' && s[1] == 'P' && s[2] >= '1' && s[2] <= '3') {
                // The three square-planar classes get marks of their own, 2, 4 and 3 for "SP1",
                // "SP2" and "SP3". They are outside the pair 1 and -1, so the flip below leaves
                // them alone.
                mark = s[2] == '1' ? 2 : (s[2] == '2' ? 4 : 3);
                s += 3;
            }
            while (s < e && *s == '@') {
                if (mark == 1 || mark == -1) mark = -mark;
                s++;
            }
            const bool open = s < e && *s == '?';
            if (open) s++;
            // "!@" asks for an atom without that mark: it is no chirality
            // of the query atom (the tree holds the condition).
            if (n) continue;
            // The mark is kept together with the flag: "@?" stores -1 and notes that an
            // unspecified centre is allowed too.
            if (open) q_.flags |= kFlagChiralOpen;
            a_.chiral = mark;
            continue;
        }
        if (x == ':') {
            s++;
            // A ":" without a number is stored as -1, which keeps it apart from an atom that has a
            // class number.
            if (number(s, e, &v))
                a_.mapping = v;
            else
                a_.mapping = -1;
            continue;
        }
        if (x == 'R' && !inprims && !(c_.flags & kSmartsFull)) {
            // Substituent placeholders.
            s++;
            long k = 1;
            if (s < e && is_digit(*s)) number(s, e, &k);
            // The count defaults to 1 and is cut at 16, so "[CR20]" stores 16.
            q_.rcount = static_cast<int>(k > 16 ? 16 : k);
            simple = false;
            continue;
        }
        simple = false;
        // From the first real primitive on, an "R" is a ring count: in "[Cx2R]" it goes to
        // primitive and not to the placeholder branch.
        inprims = true;
        if (!primitive(s, e, n)) return fail();
    }
    *plain = simple;
    // plain is written just before this, after the whole text was read, so a read that stopped
    // early cannot pass for a plain atom.
    return true;
}

// One primitive at s (not a plain item); s moves past it.
bool Fields::primitive(const unsigned char *&s, const unsigned char *e, bool neg) {
    // Consumes the letter, then any count behind it. A false result means a malformed count or a
    // letter that the fields cannot hold, and read passes it through fail.
    const unsigned char x = *s++;
    uint64_t m = 0;
    switch (x) {
        case 'D':
            if (!value_set(s, e, kNotZero, false, &m)) return false;
            set(kQDegree, m, neg);
            return true;
        case 'H':
            // A bare "H" means exactly one hydrogen, unlike the other counts here, where the bare
            // letter means one or more. It gets here only when the context makes "H" a primitive.
            if (!value_set(s, e, bit(1), false, &m)) return false;
            set(kQHydrogens, m, neg);
            return true;
        case 'X':
            if (!value_set(s, e, kNotZero, false, &m)) return false;
            set(kQNeighbors, m, neg);
            return true;
        case 'v':
            if (!value_set(s, e, kNotZero, false, &m)) return false;
            set(kQValence, m, neg);
            return true;
        case 'x':
            // The meaning of "x" depends on the global compatibility version: below 4.9 it fills
            // the same set as "T" and "z", from 4.9 on the ring bond set.
            if (!value_set(s, e, kNotZero, false, &m)) return false;
            set(globcontrol.compatversion < 4.9 ? kQHetero : kQRingBonds, m, neg);
            return true;
        case 'R':
            if (!value_set(s, e, kNotZero, false, &m)) return false;
            set(kQRingCount, m, neg);
            return true;
        case 'r':
            // A bare "r" asks for any ring size from 3 up, and "r0" sets bit 0.
            if (!value_set(s, e, kRingSizes, true, &m)) return false;
            set(kQRingSize, m, neg);
            return true;
        case 'm':
            if (!value_set(s, e, kNotZero, false, &m)) return false;
            set(kQRepeat, m, neg);
            return true;
        case 'T':
        case 'z':
            if (!value_set(s, e, kNotZero, false, &m)) return false;
            set(kQHetero, m, neg);
            return true;
        // An atom is either aromatic or aliphatic, so the negation of one flag is expressed by
        // setting the other.
        case 'A': q_.flags |= neg ? kFlagAromatic : kFlagAliphatic; return true;
        case 'a':
            // "a" with a count is the aromatic bond count: the tree's.
            if (s < e && (is_digit(*s) || *s == '{')) return value_set(s, e, 0, false, &m);
            q_.flags |= neg ? kFlagAliphatic : kFlagAromatic;
            return true;
        case 'G':
        case 'i': {
            long v = 1;
            const bool given = number(s, e, &v);
            if (!given && s < e && *s == '{') {
                if (!value_set(s, e, 0, false, &m)) return false;
            }
            // The fields know only "none" and "one or more" here: "i0" and a negated "i" give the
            // first, "i" and "i2" the second. A range in braces is checked for its form, but its
            // limits are not kept.
            q_.flags |= (neg || (given && v == 0)) ? kFlagNoCountClass : kFlagCountClass;
            return true;
        }
        case '^':
            q_.flags |= kFlagCaret;
            if (s < e && is_digit(*s)) s++;
            return true;
        case 'h': {
            long v = 0;
            // The count of "h" has no field. It is consumed so that reading can go on behind it,
            // and a malformed range still fails.
            if (!number(s, e, &v) && s < e && *s == '{') return value_set(s, e, 0, false, &m);
            return true;
        }
        case 'e':
            return value_set(s, e, 0, false, &m);
        case 'g': {
            long v = 0;
            const bool minus = s < e && *s == '-';
            if (minus) s++;
            if (!number(s, e, &v)) return false;
            // The group number may be 0 or negative, so a separate mark tells store_queries that
            // one was given.
            q_.group = true;
            q_.stereogroup = static_cast<int>(minus ? -v : v);
            return true;
        }
        case '~':
            // A label: letters, digits, "_" and "-".
            while (s < e && (is_upper(*s) || is_lower(*s) || is_digit(*s) || *s == '_' || *s == '-')) s++;
            return true;
        case '$': {
            // A recursive expression: the tree holds it.
            int depth = 0;
            for (; s < e; s++) {
                // Counts parentheses up to the one that closes the expression: in "$(C(=O)N)" the
                // depth goes 1, 2, 1, 0. Text that ends before that is refused.
                if (*s == '(') depth++;
                if (*s == ')' && --depth == 0) {
                    s++;
                    return true;
                }
            }
            return false;
        }
        default:
            // Further element symbols and numbers belong to the tree only.
            if (lenient_) {
                while (s < e && (is_lower(*s) || is_digit(*s))) s++;
                return true;
            }
            // Without a tree nothing would record this condition, so the atom is refused rather
            // than matched too widely.
            return false;
    }
}

// Tells which bond runs the fixed fields can hold completely, so that smarts_bond needs no tree
// for them in the full mode. A run added here must also be understood by the loop in smarts_bond.
bool simple_bond_combo(const unsigned char *t, size_t n) {
    if (n == 1) return true;
    auto is = [&](const char *w) { return std::strlen(w) == n && std::memcmp(t, w, n) == 0; };
    if (n == 2) {
        for (const char *w : {"/?", "\\?", "!@", "!:", "@-", "@=", "@#", "-@", "=@", "#@"})
            if (is(w)) return true;
        return false;
    }
    if (n == 3) {
        // Takes two simple symbols joined by a comma, such as "-,=" or "=,:". The characters come
        // from bond_char and are not zero, which strchr would otherwise match.
        if (std::strchr("-=#:", t[0]) && t[1] == ',' && std::strchr("-=#:", t[2])) return true;
        for (const char *w : {"-!@", "=!@", "#!@", "!@-", "!@=", "!@#"})
            if (is(w)) return true;
    }
    return false;
}

// The test for zero matters: strchr also finds the end of its string, and without the test the
// scan in smarts_bond would run past the end of the text.
bool bond_char(unsigned char c) { return c && std::strchr("-/\\?=#|:~@,!;&", c) != nullptr; }

}  // namespace

namespace {

// The content [s, end) of a bracket atom, or a recursive expression written
// as an atom of its own.
bool smarts_content(const unsigned char *s, const unsigned char *end, const SmartsContext &c,
                    ParsedAtom &a, AtomQuery &q) {
    a.bracket = true;
    if (s >= end) return false;  // "[]"
    // A "$" calls for the full parser even outside the full mode, since a recursive expression has
    // no place in the fixed fields.
    const bool full = (c.flags & kSmartsFull) || std::memchr(s, '$', static_cast<size_t>(end - s));
    if (full) {
        // The tree is built before the fields are read, because its presence decides how strict
        // Fields is: what the fields cannot express passes only if the tree holds it.
        if (!ZBparseFullAtomSMARTS(reinterpret_cast<const char *>(s), static_cast<int>(end - s),
                                   static_cast<int>(c.flags), c.macroset, c.pool, c.ef, &q.tree))
            return false;
    }
    bool plain = false;
    Fields f(c, a, q, full);
    if (!f.read(s, end, &plain)) {
        // On failure the tree is released here and the value cleared, so that free_queries does
        // not free it a second time.
        if (q.tree.qt.tr) ZBrecursiveTreeFree(static_cast<FeatureTreeP>(q.tree.qt.tr), 0, nullptr);
        q.tree = pv_null;
        return false;
    }
    // "[13CH3+]" loses its tree here, as kind 0 and plain together mean that the fields are
    // complete. "[*]" has the any-atom kind and keeps it.
    if (full && plain && q.kind == 0) {
        // A plain atom: its fields say it all.
        ZBrecursiveTreeFree(static_cast<FeatureTreeP>(q.tree.qt.tr), 0, nullptr);
        q.tree = pv_null;
    }
    // Any kind other than 0 makes the atom a query atom; it must not carry an element besides.
    if (q.kind) {
        a.type = 2;
        a.element = 0;
    }
    if (q.list.empty() && q.kind == 2) q.kind = kKindAny;
    return true;
}

}  // namespace

// Reads one bracket atom, or a recursive expression standing alone, at p. p moves behind the
// closing character only on success; on false it is unchanged, but a and q may already be partly
// filled.
bool smarts_bracket(const unsigned char *&p, const SmartsContext &c, ParsedAtom &a, AtomQuery &q) {
    if (*p == '$') {
        // "$(" ... ")" or "$$(" ... ")" standing for an atom.
        const unsigned char *s = p + (p[1] == '$' ? 2 : 1);
        // Finds the closing parenthesis by depth, so that branches inside the expression do not
        // end it. Reaching the end of the text first is an error.
        int depth = 0;
        for (; *s; s++) {
            if (*s == '(') depth++;
            if (*s == ')' && --depth == 0) break;
        }
        if (!*s) return false;
        // The text is passed from its "$" on, which makes smarts_content use the full parser and
        // lets Fields stop at the first character.
        if (!smarts_content(p, s + 1, c, a, q)) return false;
        p = s + 1;
        return true;
    }
    const unsigned char *end = bracket_end(p);
    if (!end) return false;
    // Only the text between the brackets is passed on; the outer pair is no part of the
    // expression.
    if (!smarts_content(p + 1, end, c, a, q)) return false;
    p = end + 1;
    return true;
}

bool smarts_plain_atom(unsigned char symbol, const SmartsContext &c, ParsedAtom &a, AtomQuery &q) {
    switch (symbol) {
        case 'R':
            a.type = 2;
            a.element = 0;
            q.kind = kKindAny;
            // Outside brackets "R" stands for any ring atom, expressed as a ring size of 3 or
            // more.
            q.mask[kQRingSize] = kRingSizes;
            return true;
        case 'A':
            q.kind = kKindAny;
            q.flags = kFlagAliphatic;
            return true;
        case 'a':
            q.kind = kKindAny;
            q.flags = kFlagAromatic;
            return true;
        case '*':
        case '?':
            q.kind = kKindAny;
            return true;
        default: break;
    }
    if (a.arom) {
        q.flags = kFlagAromatic;
        return true;
    }
    if (c.flags & kSmartsAliphatic) {
        q.flags = kFlagAliphatic;
        return true;
    }
    return false;
}

// Reads the run of bond symbols at p. Returns 0 if there is none, 1 if one was read and -1 for an
// error; p moves only with 1.
int smarts_bond(const unsigned char *&p, const SmartsContext &c, Pending &b, BondQuery &q) {
    size_t n = 0;
    while (bond_char(p[n])) n++;
    // Nothing has been changed up to here, so b keeps its state for a bond that is not written.
    if (n == 0) return 0;
    const unsigned char *t = p;
    // True if b already holds a direction other than the two slash marks. A slash in this run then
    // leaves that direction as it is.
    const bool designated = b.dir != 0 && b.dir != 100 && b.dir != -100;
    b.written = true;
    if ((c.flags & kSmartsFull) && !simple_bond_combo(t, n)) {
        if (!ZBparseFullBondSMARTS(reinterpret_cast<const char *>(t), static_cast<int>(n),
                                   static_cast<int>(c.flags), c.macroset, c.pool, c.ef, &q.tree))
            return -1;
        // The type for bonds described by a tree. The order is 0, since the fixed fields say
        // nothing about such a bond.
        b.type = 1024;
        b.order = 0;
        p += n;
        return 1;
    }
    // A lone "!" is a symbol of its own with its own type. It must be caught before the loop,
    // where a "!" with nothing behind it is an error.
    if (n == 1 && t[0] == '!') {
        b.type = 256;
        b.order = 0;
        p += n;
        return 1;
    }
    bool neg = false, comma = false, orderwritten = false, arom = false;
    uint64_t set = 0;
    int first = 0;  // first order symbol of a list
    int order = 1;
    bool complexonly = false;
    for (size_t i = 0; i < n; i++) {
        const unsigned char x = t[i];
        const bool ng = neg;
        neg = false;
        switch (x) {
            // Toggles, so "!!" cancels out. The negation reaches just the next symbol, because neg
            // was cleared at the top of the step.
            case '!': neg = !ng; continue;
            case ',': comma = true; continue;
            case ';':
            case '&': continue;
            case '-':
            case '=':
            case '#':
            case '|': {
                const int o = x == '-' ? 1 : x == '=' ? 2 : x == '#' ? 3 : 0;
                if (!first) first = x;
                // The first order symbol sets the order, while set collects all of them for a
                // list: "-,=" gives order 1 and the set 0x6.
                if (!orderwritten) order = o;
                set |= bit(o);
                orderwritten = true;
                complexonly = x == '|' && !comma && n == 1;
                continue;
            }
            case '/':
            case '\\':
                if (!first) first = '-';
                if (!orderwritten) order = 1;
                set |= bit(1);
                orderwritten = true;
                if (!designated) b.dir = x == '/' ? 100 : -100;
                // A doubled backslash, as found in text with escapes, is taken as one symbol by
                // skipping the second.
                if (x == '\\' && i + 1 < n && t[i + 1] == '\\') i++;  // one symbol
                continue;
            case '?': q.flags |= kBondStereoOpen; continue;
            case ':':
                if (ng) {
                    q.flags |= kBondNotAromatic;
                } else {
                    if (!first) first = ':';
                    arom = true;
                }
                continue;
            case '~':
                q.flags |= kBondAny;
                q.order = kAll;
                orderwritten = true;
                continue;
            case '@':
                q.hasringsize = true;
                // "!@" stores bit 0 alone, meaning in no ring; "@" stores the sizes from 3 up.
                q.ringsize = ng ? 1 : kRingSizes;
                continue;
            default: return -1;
        }
    }
    if (neg) return -1;  // a trailing "!"
    // A list of aromatic with single or double has a flag of its own: "-,:" gives the single flag
    // with order 1, "=,:" the double flag with order 2. Otherwise the bond is simply aromatic,
    // with order 1.
    if (arom) {
        if (comma && (set & bit(1))) {
            q.flags |= kBondSingleArom;
            order = 1;
        } else if (comma && (set & bit(2))) {
            q.flags |= kBondDoubleArom;
            order = 2;
        } else {
            q.flags |= kBondAromatic;
            order = 1;
        }
        set = 0;
        orderwritten = true;
    } else if (comma && set) {
        // The set is stored for lists only; a single symbol is fully described by its order. The
        // order beside the set is one representative: 2 for "=,#" and for "#,=", 1 for "#,-".
        q.order = set;
        order = first == '=' ? 2 : (first == '#' && (set & bit(2))) ? 2 : 1;
    }
    if (!orderwritten && q.hasringsize) {
        // A ring condition alone leaves the order free.
        q.flags |= kBondAny;
        q.order = kAll;
        order = 1;
    }
    // Marks a full-mode run without an order symbol, such as "@" or "!:". The block above leaves
    // orderwritten false on purpose for this test.
    if ((c.flags & kSmartsFull) && !orderwritten) q.flags |= 0x800;
    b.order = order;
    // A "|" standing alone gets the type also used for tree bonds; in a list it is an ordinary
    // bond query whose set contains bit 0.
    b.type = complexonly ? 0x400 : 2;
    p += n;
    return 1;
}

namespace {

// Positions of the named fields in the compound atom query. -1 stands for a field that the
// property definition does not have, and put skips it.
struct QueryFields {
    int64_t type = -1, flags = -1, component = -1, query = -1, mask[kQMasks];
    QueryFields() {
        for (int64_t &m : mask) m = -1;
    }
};

// Attaches the query property to the ensemble with default values. A negative slot counts as
// failure too, because the later writes go through pac.
bool attach_query(zkit_ens *ens, int code, ErrorFuncP ef, PropAccess *pac) {
    ZBinitPac(pac, ef);
    return ZBattachProp(ZBPROP(code), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, ef, pac) &&
           pac->slot >= 0;
}

bool put(PropAccess *pac, zkit_chemobj *o, int64_t field, PropValue v) {
    // A missing field counts as success, so its condition is dropped quietly. Trees must not take
    // this way without a check: the caller clears its own pointer afterwards, and the tree would
    // be lost.
    return field < 0 || ZBreplaceCompoundField(pac, o, field, &v, 1);
}
PropValue u64(uint64_t x) {
    PropValue v = pv_null;
    v.u = x;
    return v;
}
PropValue i32(int x) {
    PropValue v = pv_null;
    v.l = x;
    return v;
}

}  // namespace

// Writes the collected queries to the atoms and bonds of the ensemble. Trees pass to the property
// values one by one and are cleared here. After a failure the vectors may still hold trees, which
// free_queries releases.
bool store_queries(zkit_ens *ens, const Slots &, std::vector<AtomRec> &atoms,
                   const std::vector<std::pair<int, int>> &atomq, std::vector<AtomQuery> &aqs,
                   const std::vector<std::pair<zkit_bond *, int>> &bondq,
                   std::vector<BondQuery> &bqs, bool, ErrorFuncP ef) {
    // Numbers the atoms from 1, so that a bond's atoms lead back to their index in atoms. A
    // scratch value of 0 then means no atom of this list.
    for (size_t i = 0; i < atoms.size(); i++) obj(atoms[i].atom)->scratch.ll = static_cast<int64_t>(i) + 1;
    // Aromatic bonds mark their atoms aromatic.
    std::vector<int> qof(atoms.size(), -1);
    // qof maps an atom index to its record in aqs, with -1 for none. The steps below may add
    // records for atoms that had no query of their own.
    for (const auto &l : atomq) qof[static_cast<size_t>(l.first)] = l.second;
    for (const auto &l : bondq) {
        if (!(bqs[static_cast<size_t>(l.second)].flags & kBondAromatic)) continue;
        for (zkit_atom *x : {l.first->atoms[0], l.first->atoms[1]}) {
            const int i = static_cast<int>(obj(x)->scratch.ll) - 1;
            // Guards against an atom outside the list, whose scratch value need not be a valid
            // index.
            if (i < 0 || static_cast<size_t>(i) >= atoms.size()) continue;
            int &qi = qof[static_cast<size_t>(i)];
            // qi refers into qof, not into aqs, so it stays valid when aqs grows here.
            if (qi < 0) {
                qi = static_cast<int>(aqs.size());
                aqs.emplace_back();
            }
            aqs[static_cast<size_t>(qi)].flags |= kFlagAromatic;
        }
    }
    bool anyatom = false;
    for (int qi : qof) anyatom = anyatom || qi >= 0;
    if (anyatom) {
        const size_t made = atoms.size();
        // Hydrogen atoms of a bracket take its flags.
        for (size_t i = 0; i < made; i++) {
            if (qof[i] < 0) continue;
            // Copied by value, because aqs grows in the inner loop and a reference into it could
            // dangle. Of the flags that Fields sets, only the one for "^" gets past the mask.
            const uint64_t fl = aqs[static_cast<size_t>(qof[i])].flags & ~kNotForHydrogens;
            if (!fl) continue;
            // Relies on the hydrogens following directly behind their atom; the run ends at the
            // first atom that is not marked as one. A hydrogen with a query of its own keeps it.
            for (size_t j = i + 1; j < made && atoms[j].hydrogen; j++) {
                if (qof[j] >= 0) continue;
                qof[j] = static_cast<int>(aqs.size());
                AtomQuery hq;
                hq.flags = fl;
                aqs.push_back(hq);
            }
        }
        PropAccess pac;
        if (!attach_query(ens, 156, ef, &pac)) return false;
        QueryFields f;
        // The names must stand in the order of the QueryMask values, because the index m pairs
        // each name with its mask.
        static const char *const names[kQMasks] = {
            "hydrogencount", "neighborcount", "valencecount", "ringcount", "ringsize",
            "rbcount", "substituentcount", "heterosubstituentcount", "repeat"};
        f.type = ZBgetNamedCompoundFieldIndex(pac.ps, "type");
        f.flags = ZBgetNamedCompoundFieldIndex(pac.ps, "flags");
        f.component = ZBgetNamedCompoundFieldIndex(pac.ps, "component");
        f.query = ZBgetNamedCompoundFieldIndex(pac.ps, "query");
        for (int m = 0; m < kQMasks; m++) f.mask[m] = ZBgetNamedCompoundFieldIndex(pac.ps, names[m]);
        // The stereo group property is attached when the first atom with a group turns up, so an
        // ensemble without groups does not get it.
        int groupslot = -1;
        for (size_t i = 0; i < qof.size(); i++) {
            if (qof[i] < 0) continue;
            AtomQuery &q = aqs[static_cast<size_t>(qof[i])];
            zkit_chemobj *o = obj(atoms[i].atom);
            if (!put(&pac, o, f.type, i32(q.kind)) || !put(&pac, o, f.flags, u64(q.flags))) return false;
            for (int m = 0; m < kQMasks; m++)
                if (q.mask[m] && !put(&pac, o, f.mask[m], u64(q.mask[m]))) return false;
            if (q.component && !put(&pac, o, f.component, i32(q.component))) return false;
            // Must come after the type was written, since the decoder replaces it with 2 or 3. A
            // list it cannot read is an error only if no tree holds the condition.
            if (!q.list.empty() && !ZBdecodeSearchList(q.list.c_str(), atoms[i].atom, &pac, ef) &&
                !q.tree.qt.tr) {
                ZBerror(ef, kErrSyntax, q.list.c_str());
                return false;
            }
            if (q.tree.qt.tr) {
                // put would report success for a missing field, and the tree would then be cleared
                // below without an owner.
                if (f.query < 0) return false;
                if (!put(&pac, o, f.query, q.tree)) return false;
                q.tree = pv_null;  // the value owns it now
            }
            if (q.group) {
                if (groupslot < 0) {
                    PropAccess g;
                    ZBinitPac(&g, ef);
                    if (!ZBattachProp(ZBPROP("A_STEREO_GROUP"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                                      ef, &g) ||
                        g.slot < 0)
                        return false;
                    groupslot = g.slot;
                }
                set_cell(o, groupslot, q.stereogroup);
            }
        }
    }
    // Bonds follow the same scheme as atoms: flags are written for each listed bond, order and
    // ring size only when given, and a tree passes to the property value.
    if (!bondq.empty()) {
        PropAccess pac;
        if (!attach_query(ens, 76, ef, &pac)) return false;
        const int64_t fflags = ZBgetNamedCompoundFieldIndex(pac.ps, "flags");
        const int64_t forder = ZBgetNamedCompoundFieldIndex(pac.ps, "order");
        const int64_t fring = ZBgetNamedCompoundFieldIndex(pac.ps, "ringsize");
        const int64_t fquery = ZBgetNamedCompoundFieldIndex(pac.ps, "query");
        for (const auto &l : bondq) {
            BondQuery &q = bqs[static_cast<size_t>(l.second)];
            zkit_chemobj *o = obj(l.first);
            if (!put(&pac, o, fflags, u64(q.flags))) return false;
            if (q.order && !put(&pac, o, forder, u64(q.order))) return false;
            if (q.hasringsize && !put(&pac, o, fring, u64(q.ringsize))) return false;
            if (q.tree.qt.tr) {
                if (fquery < 0 || !put(&pac, o, fquery, q.tree)) return false;
                q.tree = pv_null;
            }
        }
    }
    return true;
}

// Releases the trees that were not handed over. The pointers are cleared afterwards, so calling it
// after store_queries, or twice, does no harm.
void free_queries(std::vector<AtomQuery> &aqs, std::vector<BondQuery> &bqs) {
    for (AtomQuery &q : aqs)
        if (q.tree.qt.tr) ZBrecursiveTreeFree(static_cast<FeatureTreeP>(q.tree.qt.tr), 0, nullptr), q.tree = pv_null;
    for (BondQuery &q : bqs)
        if (q.tree.qt.tr) ZBrecursiveTreeFree(static_cast<FeatureTreeP>(q.tree.qt.tr), 0, nullptr), q.tree = pv_null;
}

// Strips the wrapping from a pattern that is one recursive atom: "[$(CCO)]" has 8 characters, and
// the 3 from position 3 on remain. text is unchanged when the result is false.
bool unwrap(std::string &text) {
    const size_t n = text.size();
    if (n < 5 || text.compare(0, 3, "[$(") != 0 || text.compare(n - 2, 2, ")]") != 0) return false;
    // "[$(C),$(N)]" begins and ends in the same way but holds two expressions; a second "$"
    // therefore rules out the unwrapping.
    if (text.find('$', 3) != std::string::npos) return false;
    text = text.substr(3, n - 5);
    return true;
}

// Makes one pass over the text and replaces the known "$name" references. Returns 1 if text
// changed, 0 if not and -1 if the result would exceed limit. References inside an inserted pattern
// are not expanded in the same pass.
int expand_macros(std::string &text, const char *set, size_t limit, const char *source,
                  ErrorFuncP ef) {
    if (!zb_smarts_macro_table_exists() || text.size() < 4 || text.find('$') == std::string::npos)
        return 0;
    std::string out;
    out.reserve(std::max<size_t>(256, 3 * text.size()));
    bool replaced = false;
    const char *t = text.c_str();
    for (size_t i = 0; i < text.size();) {
        // A macro needs a letter behind the "$", so "$(" of a recursive expression is copied as it
        // is. Reading t[i + 1] at the last character gives the terminating zero.
        if (t[i] != '$' || !(is_upper(static_cast<unsigned char>(t[i + 1])) ||
                             is_lower(static_cast<unsigned char>(t[i + 1])))) {
            out += t[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && (is_upper(static_cast<unsigned char>(t[j])) ||
                                   is_lower(static_cast<unsigned char>(t[j])) ||
                                   is_digit(static_cast<unsigned char>(t[j]))))
            j++;
        std::string pattern;
        if (zb_smarts_macro_lookup(set, t + i + 1, j - i - 1, &pattern)) {
            // Adds up the text so far, the pattern, the 3 characters of "$(" and ")" and the rest
            // still to be copied. Testing before the append keeps the buffer from growing past the
            // limit.
            if (out.size() + pattern.size() + 3 + (text.size() - j) > limit) {
                // Macros whose patterns hold references to each other
                // multiply the text pass after pass.
                ZBerror(ef, 138, source);
                return -1;
            }
            // The pattern goes in as a recursive expression, so it acts as one condition wherever
            // the name stood.
            out += "$(";
            out += pattern;
            out += ')';
            replaced = true;
        } else {
            // An unknown name is copied together with its "$" and does not count as a replacement.
            out.append(t + i, j - i);
        }
        i = j;
    }
    if (!replaced) return 0;
    // text changes only here, so the returns of 0 and -1 leave it as it was.
    text.swap(out);
    return 1;
}

}  // namespace zbsmi
