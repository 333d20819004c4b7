// The Comparison operations of the text types: 8-bit, short and wide
// strings and the two string-vector types, with text preparation (case,
// blanks, dashes) and the final pattern step (regular expression, shell
// pattern or byte comparison).
//
// Prepared copies live in a small buffer on the stack and move to the heap
// above it, so that texts of any length compare in threads with small
// stacks; wide texts are prepared into UTF-8 and keep every character.
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <strings.h>
#include <vector>

#include "runtime/zkit_cnumeric_int.h"
#include "types/zkit_compare_int.h"

using namespace zbcmp;

namespace {

// These are the flags that change the bytes of a text. ZBprepareComparisonString tests them when
// its skip argument is set and, finding none, returns the text itself instead of a copy.
constexpr uint32_t kPrepFlags = kIgnorecase | kTrim | kIgnoreWhitespace | kIgnoreDashes;

// Library comparisons promise just the sign of their result, so it is reduced to -1, 0 or 1 before
// it leaves the text comparisons.
inline int sgn(long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
inline bool blank(unsigned char c) { return std::isspace(c) != 0; }

// A text buffer: on the stack up to its inline size, else on the heap.
class TextBuf {
  public:
    // Up to 512 bytes, terminator included, stay inline; a text of 512 characters needs 513 bytes
    // and goes to the heap. If that allocation yields null, get() returns null, so users test it
    // before writing.
    explicit TextBuf(size_t n) : p_(n <= sizeof small_ ? small_ : static_cast<char *>(ZBmalloc(n))) {}
    ~TextBuf() {
        if (p_ != small_) ZBfree(p_);
    }
    // p_ may point into the object's own small_, and a heap block has one owner. A copy would keep
    // the address of the other object's buffer or free the same block twice.
    TextBuf(const TextBuf &) = delete;
    TextBuf &operator=(const TextBuf &) = delete;
    char *get() { return p_; }

  private:
    char small_[512];
    char *p_;
};

// Prepares into a buffer of its own (fold: whether "ignorecase" folds).
struct Prepared {
    TextBuf buf;
    // Points into buf, or at the caller's text when there was no memory, so it must not outlive
    // either. It stays null for a null t.
    const char *text;
    Prepared(const char *t, uint32_t lo, uint32_t hi, bool fold)
        : buf(t ? std::strlen(t) + 1 : 1), text(nullptr) {
        if (!t) return;
        if (!buf.get()) {
            text = t;  // no memory: compare unprepared rather than fail
            return;
        }
        const uint32_t f = fold ? lo : (lo & ~kIgnorecase);
        // Preparation drops or folds bytes but adds none, so strlen + 1 bytes are enough.
        // kPrepared is cleared because with it the call would return t as it is.
        text = ZBprepareComparisonString(buf.get(), t, f & ~kPrepared, hi,
                                         static_cast<int>(std::min<size_t>(std::strlen(t), INT_MAX)),
                                         0);
    }
};

// Walks both texts skipping blanks (and dashes); the first unequal pair of
// characters decides by their signed byte values.
int walk_skipping(const char *a, const char *b, bool dashes) {
    // Skipping runs before each comparison, so blanks count for nothing wherever they stand: "a b
    // " equals "ab", and with dashes set so does "a-b". Case is not folded here.
    auto skip = [dashes](const char *&p) {
        while (*p && (blank(static_cast<unsigned char>(*p)) || (dashes && *p == '-'))) p++;
    };
    for (;;) {
        skip(a);
        skip(b);
        // As signed values, bytes from 0x80 up are negative and order before ASCII: 0xE4 is -28
        // and comes before 'a', which is 97. The cast keeps this order the same whether or not the
        // platform's char is signed.
        if (*a != *b) return static_cast<signed char>(*a) < static_cast<signed char>(*b) ? -1 : 1;
        if (!*a) return 0;
        a++;
        b++;
    }
}

int wwalk_skipping(const wchar_t *a, const wchar_t *b, bool dashes) {
    auto skip = [dashes](const wchar_t *&p) {
        while (*p && (std::iswspace(static_cast<wint_t>(*p)) || (dashes && *p == L'-'))) p++;
    };
    for (;;) {
        skip(a);
        skip(b);
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
        a++;
        b++;
    }
}

// "asnumber": the larger number orders first; a NaN after every number.
int as_numbers(double x, double y) { return relative_order(x, y, true); }

// The scan stops at a digit, a minus or a point, so "ab-12.5" is read from "-12.5", while a plus
// sign is passed over.
double first_number(const char *s) {
    while (*s && !std::isdigit(static_cast<unsigned char>(*s)) && *s != '-' && *s != '.') s++;
    return zkit::c_strtod(s, nullptr);
}

double first_wnumber(const wchar_t *s) {
    while (*s && !std::iswdigit(static_cast<wint_t>(*s)) && *s != L'-' && *s != L'.') s++;
    // wcstod uses the decimal point of the current locale and returns 0 when nothing converts, so
    // a text without a number counts as 0.
    return std::wcstod(s, nullptr);
}

// Dice similarity of the two texts' sets of distinct bigrams.
int dice(const char *a, const char *b) {
    // Two neighbouring bytes are packed into one 16-bit number, the first byte high. Sorting and
    // removing duplicates turns the list into the ascending set that the merge below needs: "aaaa"
    // leaves the single entry "aa".
    auto bigrams = [](const char *s) {
        std::vector<uint16_t> v;
        const size_t n = std::strlen(s);
        if (n >= 2) v.reserve(n - 1);
        for (size_t i = 0; i + 1 < n; i++)
            v.push_back(static_cast<uint16_t>(static_cast<unsigned char>(s[i]) << 8 |
                                              static_cast<unsigned char>(s[i + 1])));
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    // A text of fewer than two bytes has no bigram and scores 0. Leaving here also keeps the
    // divisor at the end above zero.
    if (std::strlen(a) < 2 || std::strlen(b) < 2) return 0;
    const std::vector<uint16_t> p = bigrams(a), q = bigrams(b);
    size_t c = 0;
    for (size_t i = 0, j = 0; i < p.size() && j < q.size();) {
        if (p[i] == q[j]) c++, i++, j++;
        else if (p[i] < q[j]) i++;
        else j++;
    }
    // The result is a score from 0 to 100, not an order. "night" and "nacht" have four bigrams
    // each and share "ht", so 200 * 1 / 8 gives 25.
    return static_cast<int>(200 * c / (p.size() + q.size()));
}

const char *case_str(const char *hay, const char *needle) { return strcasestr(hay, needle); }

int substring_test(const char *a, const char *b, uint32_t lo) {
    const char *found;
    // Searches for b inside a and answers 0 for found and 1 for not found, so the result is a test
    // and cannot sort texts. kApproximate takes precedence over kIgnorecase.
    if (lo & kApproximate)
        found = strlazystr(a, b, (lo & kUsenumbers) ? 1 : 0);
    else if (lo & kIgnorecase)
        found = case_str(a, b);
    else
        found = std::strstr(a, b);
    return found ? 0 : 1;
}

const wchar_t *wcase_str(const wchar_t *hay, const wchar_t *needle) {
    const size_t n = std::wcslen(needle);
    for (; *hay; hay++) {
        size_t i = 0;
        // The test of hay[i] ends the match at the haystack's terminator when the needle is longer
        // than what is left.
        while (i < n && hay[i] && std::towlower(static_cast<wint_t>(hay[i])) ==
                                      std::towlower(static_cast<wint_t>(needle[i])))
            i++;
        if (i == n) return hay;
    }
    // An empty haystack never enters the loop, yet an empty needle has to match it too, as it does
    // with wcsstr.
    return n == 0 ? hay : nullptr;
}

int wcasecmp(const wchar_t *a, const wchar_t *b) {
    for (;; a++, b++) {
        const wint_t x = std::towlower(static_cast<wint_t>(*a)), y = std::towlower(static_cast<wint_t>(*b));
        if (x != y) return x < y ? -1 : 1;
        // x equals y here, so a zero means that both texts ended together. A text that ends
        // earlier has already ordered first, its terminator being the smaller value.
        if (!x) return 0;
    }
}

// Appends one wide character as UTF-8.
char *put_utf8(char *o, uint32_t c) {
    // No form is longer than four bytes, which is what WPrepared reserves per wide character.
    // U+00E9 takes the second form: 0xc0 | 3 gives 0xc3, and 0x80 | 0x29 gives 0xa9.
    if (c < 0x80) {
        *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *o++ = static_cast<char>(0xc0 | (c >> 6));
        *o++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *o++ = static_cast<char>(0xe0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *o++ = static_cast<char>(0x80 | (c & 0x3f));
    } else {
        if (c > 0x10ffff) c = 0xfffd;
        *o++ = static_cast<char>(0xf0 | (c >> 18));
        *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *o++ = static_cast<char>(0x80 | (c & 0x3f));
    }
    return o;
}

// Prepared UTF-8 copy of a wide text.
struct WPrepared {
    TextBuf buf;
    const char *text = nullptr;
    WPrepared(const wchar_t *t, uint32_t lo, uint32_t hi) : buf(t ? 4 * std::wcslen(t) + 1 : 1) {
        // Wide characters cannot be read as a char text, so unlike Prepared this falls back to an
        // empty text. The member text is therefore never null.
        if (!t || !buf.get()) {
            if (buf.get()) buf.get()[0] = 0;
            text = buf.get() ? buf.get() : "";
            return;
        }
        // With kPrepared the call would return the address of the wide text itself, cast to char,
        // so the flag is cleared to get UTF-8 in buf.
        text = ZBprepareUnicodeComparisonString(
            buf.get(), t, lo & ~kPrepared, hi, static_cast<int>(std::min<size_t>(std::wcslen(t), INT_MAX)));
    }
};

}  // namespace

extern "C" {

// Callers must use the return value, not out: it is text itself when nothing needs doing, and null
// when text is null or a needed out is missing. out must hold the bytes taken from text plus a
// terminator; a negative maxlen sets no limit.
char *ZBprepareComparisonString(char *out, const char *text, uint32_t lo, uint32_t, int maxlen,
                                int skip) {
    if (!text) return nullptr;
    if ((lo & kPrepared) || (skip && !(lo & kPrepFlags))) return const_cast<char *>(text);
    if (!out) return nullptr;
    char *o = out;
    bool leading = true;
    for (int i = 0; text[i] && (maxlen < 0 || i < maxlen); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (blank(c)) {
            if (lo & kIgnoreWhitespace) continue;
            if ((lo & kTrim) && leading) continue;
        }
        // Cleared before the dash test, so a dropped dash still ends the leading blanks: with
        // kTrim and kIgnoreDashes, "- a" becomes " a".
        leading = false;
        if ((lo & kIgnoreDashes) && c == '-') continue;
        // Case folds whenever "ignorecase" is set, also with "ignoredashes".
        *o++ = (lo & kIgnorecase) ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    }
    // A trailing blank cannot be told from an inner one until the text ends, so blanks are copied
    // first and cut here: "  a b " becomes "a b".
    if ((lo & kTrim) && !(lo & kIgnoreWhitespace))
        while (o > out && blank(static_cast<unsigned char>(o[-1]))) o--;
    *o = 0;
    return out;
}

char *ZBprepareUnicodeComparisonString(char *out, const wchar_t *text, uint32_t lo, uint32_t,
                                       int maxlen) {
    if (!text) return nullptr;
    if (lo & kPrepared) return reinterpret_cast<char *>(const_cast<wchar_t *>(text));
    if (!out) return nullptr;
    char *o = out;
    bool leading = true;
    // End of the output after the last character that is not blank. A wide blank can take several
    // bytes in UTF-8 (U+2003 takes three), so trimming returns to this position instead of testing
    // bytes backwards.
    char *lastkept = out;
    for (int i = 0; text[i] && (maxlen < 0 || i < maxlen); i++) {
        wint_t c = static_cast<wint_t>(text[i]);
        const bool sp = std::iswspace(c) != 0;
        if (sp) {
            if (lo & kIgnoreWhitespace) continue;
            if ((lo & kTrim) && leading) continue;
        }
        leading = false;
        if ((lo & kIgnoreDashes) && c == L'-') continue;
        if (lo & kIgnorecase) c = std::towupper(c);
        o = put_utf8(o, static_cast<uint32_t>(c));
        if (!sp) lastkept = o;
    }
    if ((lo & kTrim) && !(lo & kIgnoreWhitespace)) o = lastkept;
    *o = 0;
    return out;
}

// For patterns 0 means a match, 1 no match and -1 a regular expression that is missing or does not
// compile; without a pattern flag the result is a byte order. kRegexp takes precedence over kGlob.
int ZBcomplexStringComparison(const char *text, const char *pattern, uint32_t lo, uint32_t hi,
                              int64_t, int64_t) {
    if (!text) text = "";
    if (lo & kRegexp) {
        if (!pattern) return -1;
        if (lo & kPrepared) {
            // The pattern is a compiled record.
            return ZBmatchRegexp(text, const_cast<char *>(pattern), 0, 0) ? 0 : 1;
        }
        // Compiled and freed again within this one call; passing a compiled record with kPrepared
        // avoids that cost for repeated matches.
        CompiledRegexp rec{};
        if (!ZBcompileRegexp(1, pattern, lo, hi, 0, nullptr, &rec)) return -1;
        const int m = ZBmatchRegexp(text, &rec, 0, 0);
        ZBfreeCompiledRegexp(&rec);
        return m ? 0 : 1;
    }
    if (!pattern) pattern = "";
    // With flags 0 a '*' also matches '/', so "*.c" matches "dir/a.c".
    if (lo & kGlob) return fnmatch(pattern, text, 0) == 0 ? 0 : 1;
    return sgn(std::strcmp(text, pattern));
}

int32_t ZBstringComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                           int64_t p2) {
    // The flag is removed before the recursive call, which would otherwise exchange the values for
    // ever.
    if (lo & kSwaproles) return ZBstringComparison(v2, v1, lo & ~kSwaproles, hi, p1, p2);
    const char *a = v1->S.s, *b = v2->S.s;
    lo &= ~kUnique;
    // Past this line both texts are non-null, which the branches below rely on.
    if ((!lo && !hi) || !a || !b) return sgn(xstrcmp(a, b));
    if (lo & kSubstring) return substring_test(a, b, lo);
    const bool prep_nofold = lo & (kTrim | kIgnoreWhitespace | kIgnoreDashes);
    if (hi & (kLeftHi | kRightHi | kLikeHi)) {
        const char *x = a, *y = b;
        // Folding is left to the case-insensitive functions below, hence fold is false. Without
        // preparation flags null is passed, no text is copied, and x and y keep pointing at the
        // originals.
        Prepared pa(prep_nofold ? a : nullptr, lo, hi, false), pb(prep_nofold ? b : nullptr, lo, hi, false);
        if (prep_nofold) x = pa.text, y = pb.text;
        const bool nocase = lo & kIgnorecase;
        if (hi & kLeftHi) {
            // Just the length of the second text counts, so "abcdef" against "abc" gives 0, while
            // "ab" against "abc" does not.
            const size_t n = std::strlen(y);
            return sgn(nocase ? strncasecmp(x, y, n) : std::strncmp(x, y, n));
        }
        if (hi & kRightHi) return sgn(nocase ? strrcasecmp(x, y) : strrcmp(x, y));
        return strlike(x, y, '\\', nocase ? 1 : 0) ? 0 : 1;
    }
    if (!hi) {
        if (lo == kIgnorecase) return sgn(strcasecmp(a, b));
        if ((lo & ~kIgnorecase) == kDictionary) return sgn(strdictcmp(a, b));
        // Trimming adds nothing where blanks are skipped anyway, so the flag is masked out and the
        // texts are compared in place. kIgnorecase stays in rest, which sends folded comparisons
        // on to Prepared.
        const uint32_t rest = lo & ~kTrim;
        if (rest == kIgnoreWhitespace) return walk_skipping(a, b, false);
        if (rest == (kIgnoreWhitespace | kIgnoreDashes)) return walk_skipping(a, b, true);
    }
    if ((lo & kApproximate) && !(lo & kRegexp))
        return sgn((lo & kUsenumbers) ? strlazycmp(a, b) : strverylazycmp(a, b));
    // A regular expression goes on unchanged: it may be a compiled record instead of text, and
    // upper-casing would alter its escapes. A shell pattern with kIgnorecase continues below,
    // where both sides are upper-cased because fnmatch gets no folding flag.
    if ((lo & kRegexp) || ((lo & kGlob) && !(lo & kIgnorecase)))
        return ZBcomplexStringComparison(a, b, lo, hi, p1, p2);
    if (lo & kAsnumber) return as_numbers(first_number(a), first_number(b));
    Prepared pa(a, lo, hi, true), pb(b, lo, hi, true);
    if (hi & kDiceHi) return dice(pa.text, pb.text);
    return ZBcomplexStringComparison(pa.text, pb.text, lo, hi, p1, p2);
}

int32_t ZBshortStringComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                                int64_t p2) {
    lo &= ~kUnique;
    if (lo & kSwaproles) return ZBshortStringComparison(v2, v1, lo & ~kSwaproles, hi, p1, p2);
    const char *a = v1->ss.s, *b = v2->ss.s;
    // The field is read as at most eight bytes, so a full one needs no terminator.
    if (!lo && !hi) return sgn(std::strncmp(a, b, 8));
    if (lo == kIgnorecase && !hi) return sgn(strncasecmp(a, b, 8));
    // The ninth byte holds the terminator that preparation and the string functions below depend
    // on.
    char ca[9], cb[9], pa[9], pb[9];
    std::memcpy(ca, a, 8);
    std::memcpy(cb, b, 8);
    ca[8] = cb[8] = 0;
    // skip is 1, so x is ca itself when there is nothing to prepare, and pa otherwise. Preparation
    // comes before the substring and number tests here, unlike in ZBstringComparison, so those see
    // trimmed and folded text.
    const char *x = ZBprepareComparisonString(pa, ca, lo & ~kPrepared, hi, 8, 1);
    const char *y = ZBprepareComparisonString(pb, cb, lo & ~kPrepared, hi, 8, 1);
    if (lo & kSubstring) return substring_test(x, y, lo);
    if ((lo & kApproximate) && !(lo & kRegexp))
        return sgn((lo & kUsenumbers) ? strlazycmp(x, y) : strverylazycmp(x, y));
    if (lo & kAsnumber) return as_numbers(first_number(x), first_number(y));
    return ZBcomplexStringComparison(x, y, lo, hi, p1, p2);
}

int32_t ZBunicodeComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                            int64_t p2) {
    lo &= ~kUnique;
    if (lo & kSwaproles) return ZBunicodeComparison(v2, v1, lo & ~kSwaproles, hi, p1, p2);
    const wchar_t *a = v1->uc.ws, *b = v2->uc.ws;
    if ((!lo && !hi) || !a || !b) return sgn(xwcscmp(a, b));
    if (lo & kSubstring) {
        const wchar_t *found;
        if (lo & kApproximate)
            found = wcslazywcs(a, b, (lo & kUsenumbers) ? 1 : 0);
        else if (lo & kIgnorecase)
            found = wcase_str(a, b);
        else
            found = std::wcsstr(a, b);
        return found ? 0 : 1;
    }
    if (!hi) {
        if (lo == kIgnorecase) return wcasecmp(a, b);
        const uint32_t rest = lo & ~kTrim;
        if (rest == kIgnoreWhitespace) return wwalk_skipping(a, b, false);
        if (rest == (kIgnoreWhitespace | kIgnoreDashes)) return wwalk_skipping(a, b, true);
    }
    if ((lo & kApproximate) && !(lo & kRegexp))
        return sgn((lo & kUsenumbers) ? wcslazycmp(a, b) : wcsverylazycmp(a, b));
    if (lo & kAsnumber) return as_numbers(first_wnumber(a), first_wnumber(b));
    // UTF-8 bytes sort under strcmp in code point order, so the conversion does not disturb the
    // ordering of valid texts.
    WPrepared pa(a, lo, hi), pb(b, lo, hi);
    return ZBcomplexStringComparison(pa.text, pb.text, lo, hi, p1, p2);
}

}  // extern "C"

namespace {

// The element test of the string vectors: 0 when the element matches.
int element_test(const char *a, const char *b, uint32_t lo, uint32_t hi) {
    if ((!lo && !hi) || !a || !b) return sgn(xstrcmp(a, b));
    if (lo & kSubstring) return substring_test(a, b, lo);
    if (lo == kIgnorecase && !hi) return sgn(strcasecmp(a, b));
    if ((lo & kApproximate) && !(lo & kRegexp))
        return sgn((lo & kUsenumbers) ? strlazycmp(a, b) : strverylazycmp(a, b));
    Prepared pa(a, lo, hi, true), pb(b, lo, hi, true);
    return ZBcomplexStringComparison(pa.text, pb.text, lo, hi, 0, 0);
}

int welement_test(const wchar_t *a, const wchar_t *b, uint32_t lo, uint32_t hi) {
    if ((!lo && !hi) || !a || !b) return sgn(xwcscmp(a, b));
    if (lo & kSubstring) {
        const wchar_t *found = (lo & kApproximate) ? wcslazywcs(a, b, (lo & kUsenumbers) ? 1 : 0)
                               : (lo & kIgnorecase) ? wcase_str(a, b)
                                                    : std::wcsstr(a, b);
        return found ? 0 : 1;
    }
    if (lo == kIgnorecase && !hi) return wcasecmp(a, b);
    if ((lo & kApproximate) && !(lo & kRegexp))
        return sgn((lo & kUsenumbers) ? wcslazycmp(a, b) : wcsverylazycmp(a, b));
    WPrepared pa(a, lo, hi), pb(b, lo, hi);
    return ZBcomplexStringComparison(pa.text, pb.text, lo, hi, 0, 0);
}

template <typename T, typename Test>
int32_t vector_compare(uint32_t na, T *ea, uint32_t nb, T *eb, uint32_t lo, uint32_t hi, Test test) {
    lo &= ~kUnique;
    if (lo & (kAnyelement | kMissedelement)) {
        // These two checks also guarantee that eb[0] exists for the loop below.
        if (!na) return nb ? -1 : 0;
        if (!nb) return 1;
        const bool any = lo & kAnyelement, missed = lo & kMissedelement;
        // The element test must not see the two mode flags: with them gone, lo can be zero and
        // take the plain comparison.
        const uint32_t f = lo & ~(kAnyelement | kMissedelement);
        bool matched = false, miss = false;
        for (uint32_t i = 0; i < na; i++) {
            // Each element is tested against the first element of the second vector. {"a","b"}
            // against {"a"} satisfies any, missed and both together; {"a","a"} satisfies any
            // alone, since no element fails to match.
            const bool m = test(ea[i], eb[0], f, hi) == 0;
            matched = matched || m;
            miss = miss || !m;
            if (any && !missed && matched) return 0;
            if (missed && !any && miss) return 0;
            if (any && missed && matched && miss) return 0;
        }
        return 1;
    }
    // Size decides before content, so a shorter vector orders first whatever its elements are.
    if (na != nb) return na < nb ? -1 : 1;
    for (uint32_t i = 0; i < na; i++) {
        const int r = test(ea[i], eb[i], lo, hi);
        if (r) return r < 0 ? -1 : 1;
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t ZBzvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t, int64_t) {
    if (lo & kSwaproles) std::swap(v1, v2), lo &= ~kSwaproles;
    return vector_compare(v1->zv.size, v1->zv.elements, v2->zv.size, v2->zv.elements, lo, hi,
                          element_test);
}

int32_t ZBucvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t, int64_t) {
    if (lo & kSwaproles) std::swap(v1, v2), lo &= ~kSwaproles;
    return vector_compare(v1->ucv.size, v1->ucv.elements, v2->ucv.size, v2->ucv.elements, lo, hi,
                          welement_test);
}

}  // extern "C"
