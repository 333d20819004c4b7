// SMILES sniffing: a cheap test, without decoding, whether a text can be a
// SMILES (or SMARTS, or reaction SMILES) string.  A wrong "yes" costs a
// failed decode, a wrong "no" sends SMILES to other decoders, so the rules
// are tuned to reject names, formulas, identifiers and numbers.
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "zorbek.h"

namespace {

bool is_sniff_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

// Character classes, one table lookup a character.
enum : uint16_t {
    kBase = 1,        // the base character set
    kSmartsChar = 2,  // allowed with SMARTS
    kReactChar = 4,   // allowed in reactions
    kWordSpace = 8,   // ends a word
    kDigit = 16,
    kCounted = 32,    // "><>[]{}" and parentheses: counted for balance
    kGroup = 64,      // "[]{}"
    kAtomLetter = 128,  // letters and "*"
    kOrganic = 256,     // atom letters of the organic set ("CBNOFSPI*XRAH", either case)
    kBadStart = 512,    // may not start a text
    kTwoLetterHead = 1024,  // "C" and "B" (of "Cl" and "Br")
};

struct CharClasses {
    uint16_t c[256] = {};
    constexpr void mark(const char *chars, uint16_t bits) {
        for (; *chars; chars++) c[static_cast<unsigned char>(*chars)] |= bits;
    }
    constexpr CharClasses() {
        for (int x = 'a'; x <= 'z'; x++) c[x] |= (x != 'j' ? kBase : 0) | kAtomLetter;
        for (int x = 'A'; x <= 'Z'; x++) c[x] |= (x != 'J' ? kBase : 0) | kAtomLetter;
        for (int x = '0'; x <= '9'; x++) c[x] |= kBase | kDigit;
        mark("+-=#:|()[].%* \t\n,@\\/", kBase);
        mark("!?~;{}&$^'", kSmartsChar);
        mark(">", kReactChar);
        mark(" \t\n", kWordSpace);
        mark("()[]{}>", kCounted);
        mark("[]{}", kGroup);
        mark("*", kAtomLetter);
        mark("CBNOFSPI*XRAHcbnofspixrah", kOrganic);
        mark("|/\\-=#,@)%+:.H", kBadStart);
        mark("CB", kTwoLetterHead);
    }
};
constexpr CharClasses kClasses;

// What the scan does with a character in the two states most text is in:
// outside brackets and braces (out) and inside a bracket (in).  kGo passes
// it by at once, and outside, digits are measured at once too; anything
// else takes the full rules below.  Outside, a passing character's entry
// is what it adds to the count of open branches (1 for "(", -1 for ")", 0
// for the rest), so that letters and branches pass through one test.
// (Outside, the organic letters pass, "C" and "B" too: the "l" of a "Cl"
// is let through by the full rules, after a "C", and the "r" of "Br" is an
// organic letter anyway.)
enum : int8_t { kGo = 0, kOpen = 1, kClose = -1, kRules = 2, kNumber = 3 };
struct StepTables {
    int8_t out[256] = {};
    int8_t in[256] = {};
    constexpr StepTables() {
        for (int x = 0; x < 256; x++) {
            const uint16_t t = kClasses.c[x];
            const bool plain = (t & kBase) && !(t & (kWordSpace | kDigit | kCounted));
            in[x] = plain ? kGo : kRules;
            out[x] = plain && (!(t & kAtomLetter) || (t & kOrganic)) ? kGo : kRules;
        }
        out[static_cast<unsigned char>('(')] = kOpen;
        out[static_cast<unsigned char>(')')] = kClose;
        for (int x = '0'; x <= '9'; x++) out[x] = kNumber;
    }
};
// Whether an outside entry passes the character by (kClose, kGo, kOpen).
constexpr bool passes(int step) { return static_cast<unsigned>(step - kClose) <= unsigned(kOpen - kClose); }
constexpr StepTables kSteps;

// Ring numbers standing after an atom outside brackets, met as a run of
// digits [p, q) longer than the plain limit allows.  The two digits of a
// "%" ring number right before the run are a number of their own, not part
// of the run.  Before any "[" the run of single-digit ring numbers left
// after them is held to 4 digits; once a "[" was seen, to 9, or, longer
// (the ring bonds of a metal atom), to a run each of whose digits either
// closes a ring number open at that point or opens one that the run does
// not meet again: that is every run of ring numbers an atom can have, and
// no run of 21 digits or more, nor most shorter numbers.  open holds the
// single-digit ring numbers open before the run (ring_numbers).
[[gnu::noinline, gnu::cold]] bool ring_run_ok(const unsigned char *s, const unsigned char *p,
                                              const unsigned char *q, bool bracketed, unsigned open) {
    if (p - s >= 1 && p[-1] == '%' && q - p >= 2) p += 2;
    if (q - p <= (bracketed ? 9 : 4)) return true;
    if (!bracketed) return false;
    unsigned opened = 0;
    for (; p < q; p++) {
        const unsigned bit = 1u << (*p - '0');
        if (opened & bit) return false;  // a ring from the atom to itself
        if (open & bit) {
            open &= ~bit;
        } else {
            open |= bit;
            opened |= bit;
        }
    }
    return true;
}

// The single-digit ring numbers open after a run of digits [p, q) outside
// brackets, open those before it: each digit opens or closes its number,
// but for the two of a "%" ring number right before the run.
unsigned ring_numbers(const unsigned char *s, const unsigned char *p, const unsigned char *q, unsigned open) {
    if (p - s >= 1 && p[-1] == '%' && q - p >= 2) p += 2;
    for (; p < q; p++) open ^= 1u << (*p - '0');
    return open;
}

// The scan.  A run of digits outside brackets longer than the plain limits
// sends the text to the scan with kRings (scan_rings), which keeps the
// open ring numbers as it goes (ring_numbers) from the start, for the runs
// of that length (ring_run_ok): the scan of nearly every text keeps none.
// s is the text from its first character on, allowed the character
// classes it may hold.
template <bool kRings>
int scan(const unsigned char *s, uint16_t allowed, bool reaction);

[[gnu::noinline, gnu::cold]] int scan_rings(const unsigned char *s, uint16_t allowed, bool reaction) {
    return scan<true>(s, allowed, reaction);
}

template <bool kRings>
int scan(const unsigned char *s, uint16_t allowed, bool reaction) {
    const uint16_t *cls = kClasses.c;

    // Every rule is a condition the whole text must meet, so the scan may
    // meet them in any order: it stops at the first one broken.  (The
    // counts of "()", "[]" and "{}" are kept as their differences.)
    size_t arrows = 0;
    long parens = 0;
    int bracket = 0, brace = 0;
    bool bracketed = false;  // a "[" was seen
    [[maybe_unused]] unsigned open = 0;  // (with kRings) the single-digit ring numbers open
    const unsigned char *p = s;
    for (;;) {
        unsigned char c = *p;
        if (bracket > 0) {
            while (kSteps.in[c] == kGo) c = *++p;
        } else if (brace <= 0) {
            for (;;) {
                int step = kSteps.out[c];
                while (passes(step)) {
                    parens += step;
                    c = *++p;
                    step = kSteps.out[c];
                }
                if (step != kNumber) break;
                // (as below, outside a bracket)
                const unsigned char *q = p + 1;
                while (cls[*q] & kDigit) q++;
                if (q - p > (bracketed ? 9 : 4)) {
                    if constexpr (!kRings) return scan_rings(s, allowed, reaction);
                    else if (!ring_run_ok(s, p, q, bracketed, open)) return 0;
                }
                if constexpr (kRings) open = ring_numbers(s, p, q, open);
                p = q;
                c = *p;
            }
        }
        if (!c) break;
        const uint16_t t = cls[c];
        if (!(t & allowed)) return 0;
        if (t & kDigit) {
            // a run of digits: at most 3 in a bracket, else ring numbers
            // (ring_run_ok)
            const unsigned char *q = p + 1;
            while (cls[*q] & kDigit) q++;
            const long limit = bracket > 0 ? 3 : (bracketed ? 9 : 4);
            if (q - p > limit) {
                if (bracket > 0) return 0;
                if constexpr (!kRings) return scan_rings(s, allowed, reaction);
                else if (!ring_run_ok(s, p, q, bracketed, open)) return 0;
            }
            // (digits in a brace count as ring numbers too)
            if constexpr (kRings)
                if (bracket <= 0) open = ring_numbers(s, p, q, open);
            p = q;
            continue;
        }
        if (t & kWordSpace) {
            // the word ends: only word spaces may follow, and none stands
            // in a brace
            if (bracket <= 0 && brace > 0) return 0;
            const unsigned char *q = p + 1;
            while (cls[*q] & kWordSpace) q++;
            if (*q) return 0;  // a second word
            p = q;
            break;
        }
        if (t & kCounted) {
            switch (c) {
            case '>': arrows++; break;
            case '(': parens++; break;
            case ')': parens--; break;
            case '[': {
                bracket++;
                bracketed = true;
                // "[12;": a number where an isotope would stand, then a SMARTS
                // separator, is not an atom.
                int d = 0;
                while (d < 3 && (cls[p[1 + d]] & kDigit)) d++;
                if ((d == 1 || d == 2) && p[1 + d] == ';') return 0;
                break;
            }
            case ']': bracket--; break;
            case '{': brace++; break;
            case '}': brace--; break;
            default: break;
            }
            if (t & kGroup) {
                p++;
                continue;
            }
        }
        if (bracket > 0) {
            p++;
            continue;
        }
        if (brace > 0) {
            if (!(p > s && p[-1] == '{' && p[1] == '}' && std::strchr("RSEZCT", c))) return 0;
            p++;
            continue;
        }
        if ((t & kAtomLetter) && !(t & kOrganic) && !(c == 'l' && p > s && p[-1] == 'C'))
            return 0;  // ("Cl": its "l" stands after a "C")
        p++;
    }
    if (p[-1] == '\\') return 0;
    if (!reaction && arrows) return 0;
    if (reaction && arrows != 0 && arrows != 2) return 0;
    if (parens != 0 || bracket != 0 || brace != 0) return 0;
    return 1;
}

}  // namespace

extern "C" int ZBcheckSmilesCompatibility(const char *text, int allowsmarts, int allowreaction) {
    if (!text) return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    while (*s && is_sniff_space(*s)) s++;
    if (!*s) return 0;
    const bool reaction = allowreaction != 0;
    const uint16_t allowed = static_cast<uint16_t>(kBase | (allowsmarts ? kSmartsChar : 0) |
                                                   (reaction ? kReactChar : 0));

    if (kClasses.c[s[0]] & (kBadStart | kDigit)) return 0;
    if ((s[0] | 0x20) == 'i' && strncasecmp(reinterpret_cast<const char *>(s), "INCHI=", 6) == 0) return 0;
    return scan<false>(s, allowed, reaction);
}
