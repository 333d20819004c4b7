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

}  // namespace

extern "C" int ZBcheckSmilesCompatibility(const char *text, int allowsmarts, int allowreaction) {
    if (!text) return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    while (*s && is_sniff_space(*s)) s++;
    if (!*s) return 0;
    const size_t len = std::strlen(reinterpret_cast<const char *>(s));
    const bool reaction = allowreaction != 0;
    const uint16_t *cls = kClasses.c;
    const uint16_t allowed = static_cast<uint16_t>(kBase | (allowsmarts ? kSmartsChar : 0) |
                                                   (reaction ? kReactChar : 0));

    if (cls[s[0]] & (kBadStart | kDigit)) return 0;
    if (s[len - 1] == '\\') return 0;
    if (len >= 6 && (s[0] | 0x20) == 'i' && strncasecmp(reinterpret_cast<const char *>(s), "INCHI=", 6) == 0)
        return 0;

    size_t arrows = 0, open_paren = 0, close_paren = 0, open_br = 0, close_br = 0, open_brace = 0,
           close_brace = 0;
    bool word_ended = false;
    int bracket = 0, brace = 0;
    size_t nbrackets = 0, run = 0;
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = s[i];
        const uint16_t t = cls[c];
        if (!(t & allowed)) return 0;
        if (t & kWordSpace)
            word_ended = true;
        else if (word_ended)
            return 0;  // a second word
        if (t & kDigit) {
            run++;
            const size_t limit = bracket > 0 ? 3 : (nbrackets ? 9 : 4);
            if (run > limit) return 0;
            continue;
        }
        run = 0;
        if (t & kCounted) {
            switch (c) {
            case '>': arrows++; break;
            case '(': open_paren++; break;
            case ')': close_paren++; break;
            case '[': {
                open_br++;
                bracket++;
                nbrackets++;
                // "[12;": a number where an isotope would stand, then a SMARTS
                // separator, is not an atom.
                size_t d = 0;
                while (d < 3 && i + 1 + d < len && (cls[s[i + 1 + d]] & kDigit)) d++;
                if ((d == 1 || d == 2) && i + 1 + d < len && s[i + 1 + d] == ';') return 0;
                break;
            }
            case ']':
                close_br++;
                bracket--;
                break;
            case '{':
                open_brace++;
                brace++;
                break;
            case '}':
                close_brace++;
                brace--;
                break;
            default: break;
            }
            if (t & kGroup) continue;
        }
        if (bracket > 0) continue;
        if (brace > 0) {
            if (!(i > 0 && s[i - 1] == '{' && i + 1 < len && s[i + 1] == '}' &&
                  std::strchr("RSEZCT", c)))
                return 0;
            continue;
        }
        if (!(t & kAtomLetter)) continue;  // bond, ring and branch characters
        // ("Cl" and "Br": the second letter, allowed and of the same word,
        // is passed over)
        if ((t & kTwoLetterHead) && i + 1 < len && s[i + 1] == (c == 'C' ? 'l' : 'r')) {
            i++;
            continue;
        }
        if (!(t & kOrganic)) return 0;
    }
    if (!reaction && arrows) return 0;
    if (reaction && arrows != 0 && arrows != 2) return 0;
    if (open_paren != close_paren || open_br != close_br || open_brace != close_brace) return 0;
    return 1;
}
