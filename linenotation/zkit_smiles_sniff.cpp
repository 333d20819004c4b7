// SMILES sniffing: a cheap test, without decoding, whether a text can be a
// SMILES (or SMARTS, or reaction SMILES) string.  A wrong "yes" costs a
// failed decode, a wrong "no" sends SMILES to other decoders, so the rules
// are tuned to reject names, formulas, identifiers and numbers.
#include <cstring>

#include "zorbek.h"

namespace {

bool is_sniff_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

bool is_word_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The base character set; SMARTS and reaction characters come on request.
bool allowed_char(unsigned char c, bool smarts, bool reaction) {
    if (c >= 'a' && c <= 'z') return c != 'j';
    if (c >= 'A' && c <= 'Z') return c != 'J';
    if (is_digit(c)) return true;
    if (c && std::strchr("+-=#:|()[].%* \t\n,@\\/", c)) return true;
    if (smarts && c && std::strchr("!?~;{}&$^'", c)) return true;
    if (reaction && c == '>') return true;
    return false;
}

}  // namespace

extern "C" int ZBcheckSmilesCompatibility(const char *text, int allowsmarts, int allowreaction) {
    if (!text) return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    while (*s && is_sniff_space(*s)) s++;
    if (!*s) return 0;
    const size_t len = std::strlen(reinterpret_cast<const char *>(s));
    const bool smarts = allowsmarts != 0;
    const bool reaction = allowreaction != 0;

    if (std::strchr("|/\\-=#,@)%+:.H", s[0])) return 0;
    if (s[len - 1] == '\\') return 0;
    if (is_digit(s[0])) return 0;
    if (len >= 6 && strncasecmp(reinterpret_cast<const char *>(s), "INCHI=", 6) == 0) return 0;

    size_t arrows = 0, open_paren = 0, close_paren = 0, open_br = 0, close_br = 0, open_brace = 0,
           close_brace = 0;
    bool word_ended = false;
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = s[i];
        if (!allowed_char(c, smarts, reaction)) return 0;
        if (is_word_space(c)) {
            word_ended = true;
            continue;
        }
        if (word_ended) return 0;  // a second word
        switch (c) {
        case '>': arrows++; break;
        case '(': open_paren++; break;
        case ')': close_paren++; break;
        case '[': open_br++; break;
        case ']': close_br++; break;
        case '{': open_brace++; break;
        case '}': close_brace++; break;
        default: break;
        }
    }
    if (!reaction && arrows) return 0;
    if (reaction && arrows != 0 && arrows != 2) return 0;
    if (open_paren != close_paren || open_br != close_br || open_brace != close_brace) return 0;

    int bracket = 0, brace = 0;
    size_t nbrackets = 0, run = 0;
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = s[i];
        if (is_digit(c)) {
            run++;
            const size_t limit = bracket > 0 ? 3 : (nbrackets ? 9 : 4);
            if (run > limit) return 0;
            continue;
        }
        run = 0;
        if (c == '[') {
            bracket++;
            nbrackets++;
            // "[12;": a number where an isotope would stand, then a SMARTS
            // separator, is not an atom.
            size_t d = 0;
            while (d < 3 && i + 1 + d < len && is_digit(s[i + 1 + d])) d++;
            if ((d == 1 || d == 2) && i + 1 + d < len && s[i + 1 + d] == ';') return 0;
            continue;
        }
        if (c == ']') {
            bracket--;
            continue;
        }
        if (c == '{') {
            brace++;
            continue;
        }
        if (c == '}') {
            brace--;
            continue;
        }
        if (bracket > 0) continue;
        if (brace > 0) {
            if (!(i > 0 && s[i - 1] == '{' && i + 1 < len && s[i + 1] == '}' &&
                  std::strchr("RSEZCT", c)))
                return 0;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '*') continue;  // bond, ring and branch characters
        if ((c == 'C' && i + 1 < len && s[i + 1] == 'l') ||
            (c == 'B' && i + 1 < len && s[i + 1] == 'r')) {
            i++;
            continue;
        }
        const unsigned char up = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
        if (!std::strchr("CBNOFSPI*XRAH", up)) return 0;
    }
    return 1;
}
