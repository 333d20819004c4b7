// The Index members of the value types: one part of a value (an element, a
// slice, a component, a field, a word) as a new value of its own, every
// text, vector and object of it a copy in the caller's context.
//
// Subscript codes: 32766 is the element count; a code c of 0 or more names
// the range start = c & 0x7FFF to end = (c >> 15) - 1 (cut to the last
// element), or, when end is below start, the single element c for c below
// 32768 and nothing above.  Names go through the type's Parse member.
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/stat.h>

#include "objects/zkit_objects_int.h"
#include "types/zkit_compare_int.h"
#include "types/zkit_output_int.h"
#include "types/zkit_parse_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zbcmp;

namespace {

// As a bare code this value would otherwise read as the single element 32766, so every reader of
// codes has to test for it before splitting the code into start and end.
constexpr int64_t kSize = 32766;

// Both bounds are inclusive positions. Single fills in start alone, and None and Size leave both
// at 0, so test the kind before using them.
struct Sub {
    enum Kind { None, Size, Single, Range } kind = None;
    int64_t start = 0, end = 0;
};

// What a code names in a value of n elements.
Sub decode(int64_t code, int64_t n) {
    // With n = 5, code 2 splits into start 2 and end -1 and names the single element 2. Elements 1
    // to 3 are coded as (3 + 1) * 32768 + 1 = 131073, which splits back into start 1 and end 3.
    Sub s;
    if (code == kSize) {
        s.kind = Sub::Size;
        return s;
    }
    // Negative codes name nothing here. A type that gives some of them a meaning has to handle
    // them before it calls decode.
    if (code < 0) return s;
    const int64_t start = code & 0x7fff, end = (code >> 15) - 1;
    // An end below start is either a plain element number or a range written backwards. Code 65539
    // has start 3 and end 1; being above 32767 it is the second case and yields None.
    if (end < start) {
        if (code >= 32768 || code >= n) return s;
        s.kind = Sub::Single;
        s.start = code;
        return s;
    }
    // This also covers n = 0, so a Range holds at least one element and end - start + 1 is 1 or
    // more. The copy loops and allocations of the callers count on that.
    if (start >= n) return s;
    s.kind = Sub::Range;
    s.start = start;
    // A range may run past the end: with n = 5, a request for 2 to 9 becomes 2 to 4.
    s.end = end >= n ? n - 1 : end;
    return s;
}

// The code of a name (through the type's Parse member) or the code given.
bool code_of(int type, const char *name, int64_t idx, PropDefinitionP ps, ErrorFuncP ef, int64_t *out) {
    // Without a name the number passes through unchecked, negative values included, and the result
    // is true. The caller has to range-check the code itself.
    if (!name) {
        *out = idx;
        return true;
    }
    // A type without a Parse member cannot resolve names, so a named subscript on it fails while a
    // numeric one still works.
    ZBPvParseFunc parse = zbparse::builtin_parse(type);
    if (!parse) return false;
    *out = parse(nullptr, ps, name, ef);
    // Just -1 counts as failure. Other negative codes pass as valid answers, which ZBstringIndex,
    // ZBunicodeIndex and ZBbvecIndex rely on.
    return *out != -1;
}

// The type pointer is optional, so a caller that already knows the type can pass null.
void set_type(PropValueType *rt, PropValueType t) {
    if (rt) *rt = t;
}

// Like the other put helpers, it reports the type even when out is null, so a caller can ask for
// the type of a part without building the value. The result 1 means the part exists.
int put_int(PropValueP out, PropValueType *rt, int64_t v, PropValueType t = P_INT) {
    set_type(rt, t);
    if (out) {
        *out = pv_null;
        // Except for P_INT64 the value goes into the 32-bit member, which keeps the low 32 bits of
        // v. P_BYTE, P_SHORT and P_BOOL results take this way too.
        if (t == P_INT64) out->ll = v;
        else out->l = static_cast<int32_t>(v);
    }
    return 1;
}

// The double counterpart of put_int, with the same contract: the type is set first and the value
// is skipped when out is null.
int put_double(PropValueP out, PropValueType *rt, double v, PropValueType t = P_DOUBLE) {
    set_type(rt, t);
    if (out) {
        *out = pv_null;
        out->d = v;
    }
    return 1;
}

// A copy of bytes as a text value (NULL for an empty range when asked).
int put_text(PropValueP out, PropValueType *rt, const char *s, size_t n, ContextP ctx, ErrorFuncP ef,
             bool null_when_empty = false) {
    // The type is set before anything can fail, so after a failed copy rt holds P_STRING while out
    // holds pv_null.
    set_type(rt, P_STRING);
    if (!out) return 1;
    *out = pv_null;
    // An absent text is a successful answer with a null pointer, which differs from the 0 that
    // callers return when the part does not exist. An empty but present text is still copied.
    if (!s || (null_when_empty && n == 0)) return 1;
    char *c = ZBdupStringBytes(s, n, ctx);
    if (!c) return ZBerror(ef, 1);
    out->S.s = c;
    // The length is measured on the copy, so it ends at the first zero byte even if n was larger.
    // The mask keeps the low 24 bits.
    out->S.len = static_cast<uint32_t>(std::strlen(c) & 0xffffff);
    return 1;
}

// Accepts a null text, which becomes a null text value with result 1.
int put_cstr(PropValueP out, PropValueType *rt, const char *s, ContextP ctx, ErrorFuncP ef) {
    return put_text(out, rt, s, s ? std::strlen(s) : 0, ctx, ef);
}

// A copy of n wide characters (all of them for n -1) as a Unicode value.
int put_wide(PropValueP out, PropValueType *rt, const wchar_t *s, int64_t n, ContextP ctx,
             ErrorFuncP ef) {
    // Follows the order of put_text: type first, then the check for a value, then the null text,
    // then the copy.
    set_type(rt, P_UNICODE);
    if (!out) return 1;
    *out = pv_null;
    if (!s) return 1;
    // A caller may pass a part of a longer text by giving n, since no terminator is looked for in
    // that case.
    const size_t len = n < 0 ? std::wcslen(s) : static_cast<size_t>(n);
    // One extra character leaves room for the terminator written below, which a slice from the
    // middle of a text does not bring along.
    auto *c = static_cast<wchar_t *>(ZBcontextMalloc((len + 1) * sizeof(wchar_t), ctx));
    if (!c) return ZBerror(ef, 1);
    std::wmemcpy(c, s, len);
    c[len] = 0;
    out->uc.ws = c;
    out->uc.len = static_cast<uint32_t>(len & ZB_STRING_LENMASK);
    return 1;
}

// A range of a counted vector of element type E as a new vector.
template <typename E>
int put_range(PropValueP out, PropValueType *rt, PropValueType t, const E *el, const Sub &s,
              ContextP ctx, ErrorFuncP ef) {
    // Needs a Range from decode: bounds within the vector and at least one element.
    set_type(rt, t);
    if (!out) return 1;
    *out = pv_null;
    // Both ends count, so 1 to 3 gives 3 elements.
    const uint32_t n = static_cast<uint32_t>(s.end - s.start + 1);
    auto *copy = static_cast<E *>(ZBcontextMalloc(n * sizeof(E), ctx));
    if (!copy) return ZBerror(ef, 1);
    // A byte copy is enough for elements that own nothing, such as numbers and pairs. Vectors of
    // texts go through copy_texts instead, because copied pointers would share their texts with
    // the source.
    std::memcpy(copy, el + s.start, n * sizeof(E));
    // Every counted vector is {uint32_t size, elements}.
    struct Counted {
        uint32_t size;
        E *elements;
    } v{n, copy};
    // The union member to fill depends on t, so the common layout is written over the start of the
    // value, where each of the vector members begins. A vector member with another layout could
    // not use this template.
    std::memcpy(out, &v, sizeof v);
    return 1;
}

// The plain numeric vectors: size, single element, range.
template <typename E, typename Single>
int numeric_index(int type, const PropValue *cell, uint32_t n, const E *el, const char *name,
                  int64_t idx, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out,
                  PropValueType *rt, PropValueType single_type, Single single) {
    // The work behind the blob and numeric vector members: resolve the code, decode it against the
    // element count, then build a count, one element or a slice.
    int64_t code;
    if (!code_of(type, name, idx, ps, ef, &code)) return 0;
    (void)cell;
    // A vector without an element array has nothing to select, so singles and ranges yield 0. The
    // Size answer below still reports n itself.
    const Sub s = decode(code, el ? n : 0);
    switch (s.kind) {
        case Sub::Size: return put_int(out, rt, n);
        case Sub::Single:
            // One element has its own type, such as P_BYTE for a blob, and the callback single
            // stores it in the union member that belongs to that type.
            set_type(rt, single_type);
            if (out) {
                *out = pv_null;
                single(out, el[s.start]);
            }
            return 1;
        // The type that selected the Parse member is also the type of the slice: a part of an
        // integer vector is again an integer vector.
        case Sub::Range: return put_range(out, rt, static_cast<PropValueType>(type), el, s, ctx, ef);
        default: return 0;
    }
}

// Word separators: the definition's, else a line feed when the text holds
// one, else a tab when it holds one, else any white space.
template <typename C>
std::basic_string<C> word_separators(const C *text, PropDefinitionP ps) {
    using Str = std::basic_string<C>;
    // An empty separator string counts as none and leaves the choice to the text.
    if (ps && ps->pseparator && *ps->pseparator) {
        if constexpr (sizeof(C) == 1) return Str(ps->pseparator);
        // The definition holds its separators in UTF-8, so for wide text they are decoded first.
        // If nothing can be decoded, the choice falls through to the rules based on the text.
        wchar_t w[256];
        const int n = ZBdecodeUTF8(w, 255, ps->pseparator);
        if (n > 0) return Str(w, w + n);
    }
    const Str t(text);
    // The line feed is tested first, so a text of lines with tabs inside is split into whole
    // lines: the words of "a\tb\nc" are "a\tb" and "c".
    if (t.find(C('\n')) != Str::npos) return Str(1, C('\n'));
    if (t.find(C('\t')) != Str::npos) return Str(1, C('\t'));
    // The closing 0 ends the list, since the string is built from a bare pointer.
    const C blanks[] = {' ', '\t', '\n', '\r', '\v', '\f', static_cast<C>(0xa0), 0};
    return Str(blanks);
}

// Used for trimming words. It is a fixed set that does not depend on the locale, and unlike the
// default separators above it leaves the character 0xa0 in place.
template <typename C>
bool is_space(C c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The n-th word of a text, trimmed of white space, or false.  A run of
// separators counts as one.
template <typename C>
bool nth_word(const C *text, const std::basic_string<C> &seps, int64_t n,
              std::basic_string<C> *word) {
    // Words are counted from 0 and found by walking from the start, so the cost grows with n. An
    // empty text still has a word 0, which is empty.
    const std::basic_string<C> t(text);
    size_t p = 0;
    for (int64_t k = 0;; k++) {
        size_t e = t.find_first_of(seps, p);
        if (e == std::basic_string<C>::npos) e = t.size();
        // The bounds are pulled inwards over white space before the copy. With "," as separator,
        // word 1 of "a, b" spans " b" and comes out as "b"; a word of blanks comes out empty.
        if (k == n) {
            size_t b = p;
            while (b < e && is_space(t[b])) b++;
            while (e > b && is_space(t[e - 1])) e--;
            *word = t.substr(b, e - b);
            return true;
        }
        // The last word ended at the end of the text and was not the one asked for, so word n does
        // not exist.
        if (e == t.size()) return false;
        // Jumps over the whole run of separators. If nothing follows it there is no further word:
        // "a," has one word. A leading separator does leave an empty word 0, because the first
        // search starts at position 0.
        p = t.find_first_not_of(seps, e);
        if (p == std::basic_string<C>::npos) return false;
    }
}

// Colons part the entries and commas part the spellings of one entry; the position of an entry is
// its code.
const char *const kQualifierNames = "none:=,eq,equal:<=,le:>=,ge:<,lt:>,gt:~,approx:null,n/a,missing";
// The positions are the case numbers in qualified_index, so entries can be respelled but not
// reordered without changing the switch there.
const char *const kQualFields = "value:qualifier:-delta:+delta:delta:lowbound:highbound";

// A name is taken as a number or looked up in the list, and without a name idx stands. An unknown
// name becomes -1, which the callers answer with 0.
int64_t named_or_number(const char *name, int64_t idx, const char *names) {
    if (!name) return idx;
    int64_t v;
    // The test for a leading digit sends signed names on to the list, where "-delta" and "+delta"
    // must be found, and reads "3" as code 3.
    if (std::isdigit(static_cast<unsigned char>(*name)) && isinteger(name, 0)) return std::strtoll(name, nullptr, 10);
    v = ZBdecodeNocaseEnum(name, names);
    return v == ZB_ENUM_NOMATCH ? -1 : v;
}

// Like named_or_number, but the names come from the subfields of the definition. Without a
// definition or subfields a name cannot be resolved and gives -1, while numbers still work.
int64_t subfield_or_number(const char *name, int64_t idx, PropDefinitionP ps) {
    if (!name) return idx;
    if (std::isdigit(static_cast<unsigned char>(*name)) && isinteger(name, 0)) return std::strtoll(name, nullptr, 10);
    if (!ps || !ps->subfields) return -1;
    int index = -1;
    if (!strnlstr(ps->subfields, name, -1, nullptr, &index)) return -1;
    return index;
}

// The name may lie in the local buffer, so it is returned as a string of its own. A code that
// cannot be encoded gives an empty text.
std::string qualifier_name(int vq) {
    char buf[32];
    int failed = 0;
    const char *n = ZBencodeEnum(buf, sizeof buf, vq, kQualifierNames, &failed);
    return n && !failed ? n : "";
}

// A qualified integer or float: value, qualifier name, the two deltas, their
// mean (integer division for integers) and the two bounds.
template <typename T, typename Q>
int qualified_index(T val, const Q *q, const char *name, int64_t idx, PropDefinitionP ps,
                    ContextP ctx, ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    // A definition can replace the names of the parts with its own enumeration. The codes keep
    // their meaning, so its entries have to follow the order of the switch below.
    const int64_t code = named_or_number(name, idx, ps && ps->penum && *ps->penum ? ps->penum : kQualFields);
    // Without a qualifier block both deltas are 0, so the two bounds equal the value.
    const T dm = q ? static_cast<T>(q->delta_minus) : T(0), dp = q ? static_cast<T>(q->delta_plus) : T(0);
    // Integer values leave as P_INT and the others as P_DOUBLE, whatever part was asked for.
    auto put = [&](T x) {
        if constexpr (std::is_integral_v<T>) return put_int(out, rt, x);
        else return put_double(out, rt, x);
    };
    switch (code) {
        case 0: return put(val);
        case 1: {
            // A value without a qualifier block reads as equal, so this part gives a name instead
            // of failing.
            const std::string n = qualifier_name(q ? q->vq : QUALIFIER_EQ);
            return put_text(out, rt, n.data(), n.size(), ctx, ef);
        }
        case 2: return put(dm);
        case 3: return put(dp);
        case 4:
            // Deltas of 1 and 2 have the mean 1 for integers and 1.5 for floats.
            if constexpr (std::is_integral_v<T>) return put((dm + dp) / 2);
            else return put((dm + dp) * 0.5);
        // The deltas are distances from the value: 10 with deltas 1 and 2 has the bounds 9 and 12.
        case 5: return put(val - dm);
        case 6: return put(val + dp);
        default: return 0;
    }
}

// A new array of copies of m texts (absent ones stay absent); NULL, with
// nothing left allocated, when memory runs out.
template <class C, class Dup>
C **copy_texts(C *const *src, uint32_t m, ContextP ctx, Dup dup) {
    // Zeroed memory makes the entries skipped in the loop null, so an absent text is absent in the
    // copy as well.
    auto **e = static_cast<C **>(ZBcontextCalloc(m * sizeof(C *), ctx));
    if (!e) return nullptr;
    for (uint32_t i = 0; i < m; i++) {
        // The entry is assigned inside the condition, and dup runs only for texts that are
        // present. A null result there means the copy failed, not that the source was absent.
        if (src[i] && !(e[i] = dup(src[i], ctx))) {
            // Entry i itself is null at this point, so freeing stops before it.
            for (uint32_t k = 0; k < i; k++) ZBcontextFree(e[k], ctx);
            ZBcontextFree(e, ctx);
            return nullptr;
        }
    }
    return e;
}

}  // namespace

extern "C" {

// Ranges count bytes, but a single code names a word, not a character. For "red green", code 1
// gives "green", and code 98304, the range 0 to 2, gives "red".
int ZBstringIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                  ErrorFuncP ef, PropValueP out, PropValueType *rt) try {
    int64_t code;
    if (!code_of(P_STRING, name, idx, ps, ef, &code)) return 0;
    // A null text is searched as an empty one, while the whole-text answer below uses the stored
    // pointer, so null stays null there.
    const char *t = v->S.s ? v->S.s : "";
    const int64_t n = static_cast<int64_t>(std::strlen(t));
    // Codes below -1 give the whole text; -1, which marks no part, is left for the test further
    // down.
    if (code < 0 && code != -1) return put_cstr(out, rt, v->S.s, ctx, ef);
    if (code == kSize) return put_int(out, rt, n);
    if (code < 0) return 0;
    const int64_t start = code & 0x7fff, end = (code >> 15) - 1;
    if (end < start) {
        // A range written backwards has a code above 32767 and must not be taken for a word
        // number.
        if (code >= 32768) return 0;
        std::string w;
        if (!nth_word(t, word_separators(t, ps), code, &w)) return 0;
        return put_text(out, rt, w.data(), w.size(), ctx, ef);
    }
    // A range that starts past the end succeeds with a null text, unlike the vector members, which
    // return 0. Ranges of an empty text end here too.
    if (start >= n) return put_text(out, rt, nullptr, 0, ctx, ef);
    const int64_t e = end >= n ? n - 1 : end;
    return put_text(out, rt, t + start, static_cast<size_t>(e - start + 1), ctx, ef);
} catch (...) {
    // Building strings can throw, and an exception must not leave a function with C linkage, so it
    // is reported and turned into 0.
    zkit::report_exception("ZBstringIndex", ef);
    return 0;
}

// The wide twin of ZBstringIndex: single codes are word numbers, while ranges and the size count
// wchar_t units. Keep the order of the tests in both the same.
int ZBunicodeIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                   ErrorFuncP ef, PropValueP out, PropValueType *rt) try {
    int64_t code;
    if (!code_of(P_UNICODE, name, idx, ps, ef, &code)) return 0;
    const wchar_t *t = v->uc.ws ? v->uc.ws : L"";
    const int64_t n = static_cast<int64_t>(std::wcslen(t));
    // The length -1 asks put_wide to measure the text itself; a null text stays null.
    if (code < 0 && code != -1) return put_wide(out, rt, v->uc.ws, -1, ctx, ef);
    if (code == kSize) return put_int(out, rt, n);
    if (code < 0) return 0;
    const int64_t start = code & 0x7fff, end = (code >> 15) - 1;
    if (end < start) {
        if (code >= 32768) return 0;
        std::wstring w;
        if (!nth_word(t, word_separators(t, ps), code, &w)) return 0;
        // The length is passed along so that the word need not be measured again.
        return put_wide(out, rt, w.c_str(), static_cast<int64_t>(w.size()), ctx, ef);
    }
    if (start >= n) return put_wide(out, rt, nullptr, 0, ctx, ef);
    const int64_t e = end >= n ? n - 1 : end;
    return put_wide(out, rt, t + start, e - start + 1, ctx, ef);
} catch (...) {
    zkit::report_exception("ZBunicodeIndex", ef);
    return 0;
}

int ZBucvecIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                 ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_UNICODEVEC, name, idx, ps, ef, &code)) return 0;
    const UnicodeVec &u = v->ucv;
    // A missing element array counts as no elements, so the accesses to u.elements below happen
    // only when the array exists.
    const Sub s = decode(code, u.elements ? u.size : 0);
    switch (s.kind) {
        case Sub::Size: return put_int(out, rt, u.size);
        // An absent element gives a null text with result 1, since its position does exist.
        case Sub::Single: return put_wide(out, rt, u.elements[s.start], -1, ctx, ef);
        case Sub::Range: {
            set_type(rt, P_UNICODEVEC);
            if (!out) return 1;
            *out = pv_null;
            const uint32_t m = static_cast<uint32_t>(s.end - s.start + 1);
            // Each text is duplicated, because the result has to own its elements apart from v.
            wchar_t **e = copy_texts(u.elements + s.start, m, ctx, ZBdupUnicodeString);
            if (!e) return ZBerror(ef, 1);
            out->ucv = UnicodeVec{m, e};
            return 1;
        }
        default: return 0;
    }
}

int ZBurlIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
               ErrorFuncP ef, PropValueP out, PropValueType *rt) try {
    int64_t code;
    if (!code_of(P_URL, name, idx, ps, ef, &code)) return 0;
    // The whole URL is answered before the checks below, so a null URL succeeds here while the
    // other parts return 0 for it.
    if (code == 3) return put_cstr(out, rt, v->S.s, ctx, ef);
    std::string part;
    // The range test comes first, so url_part sees codes 0 to 13 only, and sees them only for a
    // URL that is present.
    if (code < 0 || code > 13 || !v->S.s || !zbvout::url_part(v->S.s, code, &part)) return 0;
    // This part leaves as a number; a text without leading digits becomes 0.
    if (code == 5) return put_int(out, rt, std::atoi(part.c_str()));
    // These two parts give a null text once url_part has accepted the URL, whatever it put into
    // part.
    if (code == 8 || code == 11) return put_cstr(out, rt, nullptr, ctx, ef);
    return put_text(out, rt, part.data(), part.size(), ctx, ef);
} catch (...) {
    zkit::report_exception("ZBurlIndex", ef);
    return 0;
}

int ZBblobIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    // A single element is a P_BYTE stored in the integer member, and a range is a new blob.
    return numeric_index(P_BLOB, v, v->b.size, v->b.data, name, idx, ps, ctx, ef, out, rt, P_BYTE,
                         [](PropValueP o, uint8_t e) { o->l = e; });
}

int ZBbvecIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_BITVEC, name, idx, ps, ef, &code)) return 0;
    const BitVec &bv = v->bv;
    const uint32_t n = bv.elements ? bv.size : 0;
    // Bit 0 is the highest bit of the first word. Bit 33 is in word 1 and is shifted down by 31 -
    // 1 = 30.
    auto bit = [&](uint32_t i) { return (bv.elements[i / 32] >> (31 - i % 32)) & 1u; };
    // The codes -3 and -4 give the number of set and of clear bits. They have to be caught before
    // decode, which turns negative codes into None.
    if (code == -3 || code == -4) {
        const int set = ZBbvecBitcount(&bv);
        return put_int(out, rt, code == -3 ? set : static_cast<int64_t>(n) - set);
    }
    const Sub s = decode(code, n);
    switch (s.kind) {
        case Sub::Size: return put_int(out, rt, n);
        case Sub::Single: return put_int(out, rt, bit(static_cast<uint32_t>(s.start)), P_BOOL);
        case Sub::Range: {
            set_type(rt, P_BITVEC);
            if (!out) return 1;
            *out = pv_null;
            const uint32_t m = static_cast<uint32_t>(s.end - s.start + 1);
            // Zeroed memory is needed because the loop only adds set bits. The size has to include
            // one word beyond the bits for the count stored below.
            auto *w = static_cast<uint32_t *>(ZBcontextCalloc(ZB_BITVEC_WORDS(m) * sizeof(uint32_t), ctx));
            if (!w) return ZBerror(ef, 1);
            uint32_t count = 0;
            // Bits are moved one at a time because a range can start inside a word: bit s.start of
            // the source becomes bit 0 of the copy.
            for (uint32_t i = 0; i < m; i++)
                if (bit(static_cast<uint32_t>(s.start) + i)) {
                    w[i / 32] |= 0x80000000u >> (i % 32);
                    count++;
                }
            // The count of set bits sits right after the last data word: 40 bits fill words 0 and
            // 1, and the count goes into word 2. The index relies on m being at least 1, which
            // decode ensures.
            w[(m - 1) / 32 + 1] = count;
            out->bv = BitVec{m, w};
            return 1;
        }
        default: return 0;
    }
}

// Builds a member with C linkage around numeric_index. The assign argument is a lambda whose
// commas must stay inside parentheses, or the preprocessor would split it into several arguments.
#define ZB_NUMERIC_INDEX(fn, type, member, single_type, assign)                                   \
    int fn(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,          \
           ErrorFuncP ef, PropValueP out, PropValueType *rt) {                                     \
        return numeric_index(type, v, v->member.size, v->member.elements, name, idx, ps, ctx, ef, \
                             out, rt, single_type, assign);                                        \
    }
// Each lambda writes the union member that fits its element type: small integers widen into l, and
// float and double both go into d. numeric_index has set the cell to pv_null before the call.
ZB_NUMERIC_INDEX(ZBcvecIndex, P_BYTEVEC, cv, P_BYTE, [](PropValueP o, uint8_t e) { o->l = e; })
ZB_NUMERIC_INDEX(ZBsvecIndex, P_SHORTVEC, sv, P_SHORT, [](PropValueP o, int16_t e) { o->l = e; })
ZB_NUMERIC_INDEX(ZBivecIndex, P_INTVEC, iv, P_INT, [](PropValueP o, int32_t e) { o->l = e; })
ZB_NUMERIC_INDEX(ZBfvecIndex, P_FLOATVEC, fv, P_FLOAT, [](PropValueP o, float e) { o->d = e; })
ZB_NUMERIC_INDEX(ZBdvecIndex, P_DOUBLEVEC, dv, P_DOUBLE, [](PropValueP o, double e) { o->d = e; })
ZB_NUMERIC_INDEX(ZBuint64vecIndex, P_UINT64VEC, hv, P_UINT64, [](PropValueP o, uint64_t e) { o->u = e; })
ZB_NUMERIC_INDEX(ZBintpairvecIndex, P_INTPAIRVEC, ipv, P_INTPAIR, [](PropValueP o, IntPair e) { o->ip = e; })
#undef ZB_NUMERIC_INDEX

int ZBzvecIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_STRINGVEC, name, idx, ps, ef, &code)) return 0;
    const StringVec &z = v->zv;
    const Sub s = decode(code, z.elements ? z.size : 0);
    switch (s.kind) {
        case Sub::Size: return put_int(out, rt, z.size);
        // An absent text in the vector gives a null text with result 1.
        case Sub::Single: return put_cstr(out, rt, z.elements[s.start], ctx, ef);
        case Sub::Range: {
            set_type(rt, P_STRINGVEC);
            if (!out) return 1;
            *out = pv_null;
            const uint32_t m = static_cast<uint32_t>(s.end - s.start + 1);
            // The pointers cannot simply be copied as in put_range, since the new vector has to
            // own its texts.
            char **e = copy_texts(z.elements + s.start, m, ctx, ZBdupString);
            if (!e) return ZBerror(ef, 1);
            out->zv = StringVec{m, e};
            return 1;
        }
        default: return 0;
    }
}

int ZBsparseivecIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP,
                      ErrorFuncP, PropValueP out, PropValueType *rt) {
    const int64_t p = subfield_or_number(name, idx, ps);
    // Type and null value are set before the checks, so out holds pv_null when this returns 0,
    // unlike in most members here.
    set_type(rt, P_INT);
    if (out) *out = pv_null;
    // A position has to fit into the ten low bits it is stored in.
    if (p < 0 || p > 1023) return 0;
    // Each element packs a position in its low ten bits and the value above them: 5123 = 5 * 1024
    // + 3 holds the value 5 at position 3. The elements are searched in order, so the first one
    // with the position wins.
    for (uint32_t i = 0; i < v->siv.size; i++)
        if ((v->siv.elements[i] & 0x3ff) == p) {
            if (out) out->l = v->siv.elements[i] >> 10;
            return 1;
        }
    // A position without an element is reported as not found, not as the value 0.
    return 0;
}

int ZBcolorvecIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                    ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    // The subscript is a plain position or a subfield name. The element count code and ranges have
    // no meaning here, so 32766 is just another position.
    const int64_t n = subfield_or_number(name, idx, ps);
    if (n < 0 || n >= v->cov.size || !v->cov.elements) return 0;
    set_type(rt, P_COLOR);
    if (!out) return 1;
    *out = pv_null;
    out->color.rgba = v->cov.elements[n].rgba;
    // The name is duplicated so that the result does not point into the vector. The colour value
    // is already set if this copy fails.
    if (v->cov.elements[n].name && !(out->color.name = ZBdupString(v->cov.elements[n].name, ctx)))
        return ZBerror(ef, 1);
    return 1;
}

int ZBchoicevecIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                     ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    const int64_t n = subfield_or_number(name, idx, ps);
    if (n < 0 || n >= v->chv.size || !v->chv.elements) return 0;
    set_type(rt, P_CHOICE);
    // The element is duplicated as a whole, including whatever its value owns, with ps as its
    // definition.
    if (out) *out = ZBdupPropValue(&v->chv.elements[n], P_CHOICE, ps, ctx, ef);
    return 1;
}

// Gives one of the eight bytes as a number, by position and without regard to where the text ends.
int ZBsstringIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP,
                   ErrorFuncP, PropValueP out, PropValueType *rt) {
    const int64_t n = subfield_or_number(name, idx, ps);
    if (n < 0 || n > 7) return 0;
    // The cast keeps bytes above 127 positive: 0xE9 gives 233, not -23.
    return put_int(out, rt, static_cast<unsigned char>(v->ss.s[n]), P_BYTE);
}

int ZBbitIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP,
               ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_BIT, name, idx, ps, ef, &code)) return 0;
    if (code < 0 || code > 63) return 0;
    // Code 0 is the lowest bit, the reverse of the order in ZBbvecIndex. For the value 5, codes 0
    // and 2 give 1 and code 1 gives 0.
    return put_int(out, rt, (v->u >> code) & 1u, P_BOOL);
}

int ZBidxIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP,
               ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_IDX, name, idx, ps, ef, &code)) return 0;
    // The order of this array defines the codes 0 to 3, so it has to agree with the names that the
    // P_IDX Parse member resolves.
    const uint16_t f[4] = {v->ix.e_nth, v->ix.e_idx, v->ix.m_nth, v->ix.m_idx};
    if (code < 0 || code > 3) return 0;
    return put_int(out, rt, f[code], P_SHORT);
}

int ZBiquadIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP,
                 ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_IQUAD, name, idx, ps, ef, &code)) return 0;
    // As in ZBidxIndex, the array order is the code order. The check below must stay ahead of the
    // access, since a numeric subscript arrives here unchecked.
    const int16_t f[4] = {v->iq.iq_x1, v->iq.iq_y1, v->iq.iq_x2, v->iq.iq_y2};
    if (code < 0 || code > 3) return 0;
    return put_int(out, rt, f[code], P_SHORT);
}

int ZBintpairIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP,
                   ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_INTPAIR, name, idx, ps, ef, &code)) return 0;
    // Any code but these two is refused; without this test every nonzero code would select ip_y.
    if (code != 0 && code != 1) return 0;
    return put_int(out, rt, code ? v->ip.ip_y : v->ip.ip_x);
}

int ZBfloatpairIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP,
                     ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_FLOATPAIR, name, idx, ps, ef, &code)) return 0;
    if (code != 0 && code != 1) return 0;
    // The components are handed out as P_DOUBLE.
    return put_double(out, rt, code ? v->fp.fp_y : v->fp.fp_x);
}

int ZBifpIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP,
               ErrorFuncP, PropValueP out, PropValueType *rt) {
    const int64_t code = named_or_number(name, idx, ps && ps->penum && *ps->penum ? ps->penum : kQualFields);
    // The result type depends on the part: code 0 gives a P_INT and code 1 a P_DOUBLE, so a caller
    // has to look at rt.
    if (code == 0) return put_int(out, rt, v->ifp.iv);
    if (code == 1) return put_double(out, rt, v->ifp.fv);
    return 0;
}

int ZBiqualIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                 ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    const IntQualifier *q = v->qi.q;
    // The value is widened to 64 bits, which selects the integer branches of qualified_index and
    // lets the bounds be computed in 64 bits before put_int narrows them.
    return qualified_index(static_cast<int64_t>(v->qi.iv), q, name, idx, ps, ctx, ef, out, rt);
}

int ZBfqualIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                 ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    const FloatQualifier *q = v->qf.q;
    // Passing a double selects the floating-point branches, where the mean of the deltas keeps its
    // fraction.
    return qualified_index(static_cast<double>(v->qf.fv), q, name, idx, ps, ctx, ef, out, rt);
}

int ZBcurrencyIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP,
                    ErrorFuncP, PropValueP out, PropValueType *rt) {
    // The names of a definition take the place of the built-in ones. In the built-in list "amount"
    // and "value" both mean code 0, and "currency" is code 1.
    const int64_t code =
        named_or_number(name, idx, ps && ps->penum && *ps->penum ? ps->penum : "amount,value:currency");
    if (code == 0) return put_double(out, rt, v->m.amount);
    if (code != 1) return 0;
    set_type(rt, P_SHORTSTRING);
    if (out) {
        *out = pv_null;
        // A fixed four bytes are copied into the short string inside the cell, so nothing is
        // allocated and no context is needed.
        std::memcpy(out->ss.s, v->m.currency, 4);
    }
    return 1;
}

int ZBcolorIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                 ErrorFuncP ef, PropValueP out, PropValueType *rt) try {
    int64_t code;
    if (!code_of(P_COLOR, name, idx, ps, ef, &code)) return 0;
    // Red is the lowest byte and alpha the highest: 0x00FF8040 has red 64, green 128, blue 255 and
    // alpha 0.
    const uint32_t c = v->color.rgba;
    const int r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff, a = (c >> 24) & 0xff;
    // Builds an integer vector in the caller's context from the components in the order given. It
    // returns the result for the whole member, so the cases can return it directly.
    auto vec = [&](std::initializer_list<int> parts) {
        set_type(rt, P_INTVEC);
        if (!out) return 1;
        *out = pv_null;
        auto *e = static_cast<int32_t *>(ZBcontextMalloc(parts.size() * sizeof(int32_t), ctx));
        if (!e) return ZBerror(ef, 1);
        int k = 0;
        for (int p : parts) e[k++] = p;
        out->iv = IntVec{static_cast<uint32_t>(parts.size()), e};
        return 1;
    };
    const char *nm = v->color.name ? v->color.name : "";
    switch (code) {
        case 0: return put_int(out, rt, r);
        case 1: return put_int(out, rt, g);
        case 2: return put_int(out, rt, b);
        case 3: return vec({r, g, b});
        case 4: return put_int(out, rt, a);
        case 5: return vec({r, g, b, a});
        // A weighted sum that stays a double: red 64, green 128 and blue 255 give 19.2 + 75.52 +
        // 28.05 = 122.77.
        case 6: return put_double(out, rt, 0.3 * r + 0.59 * g + 0.11 * b);
        case 7: return put_cstr(out, rt, v->color.name, ctx, ef);
        case 8: {
            // Alpha 0 gives the plain name. Any other alpha gives "transparent" for a colour
            // without a name, or the name with "ghost" in front.
            if (a == 0) return put_cstr(out, rt, v->color.name, ctx, ef);
            if (!*nm) return put_cstr(out, rt, "transparent", ctx, ef);
            // The name is cut to 75 characters, so the result has at most 80.
            const std::string s = "ghost" + std::string(nm).substr(0, 75);
            return put_text(out, rt, s.data(), s.size(), ctx, ef);
        }
        case 9: {
            // Seven characters and the terminator fill the buffer exactly; each component is
            // masked to a byte, so it prints as two digits.
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02X%02X%02X", r, g, b);
            return put_cstr(out, rt, hex, ctx, ef);
        }
        case 10: return vec({a, r, g, b});
        default: return 0;
    }
} catch (...) {
    zkit::report_exception("ZBcolorIndex", ef);
    return 0;
}

int ZBdateIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_DATE, name, idx, ps, ef, &code)) return 0;
    // The zone is kept in minutes and is added to the seconds before the time is broken up, so
    // that day, month and year also shift when the offset crosses midnight.
    const time_t t = static_cast<time_t>(v->tsp.ti + 60 * static_cast<int64_t>(v->tsp.tz));
    struct tm tm;
    // A time that cannot be broken up has no parts at all, so every code returns 0.
    if (!ZBgetLocalTime(&t, &tm)) return 0;
    // The fields read as their text output prints them: the calendar year,
    // the month from 0, the weekday from 0 (Sunday) and the yearday from 0.
    char buf[32];
    switch (code) {
        // tm_year counts from 1900, so a stored 124 is the year 2024.
        case 0: return put_int(out, rt, tm.tm_year + 1900);
        case 1: return put_int(out, rt, tm.tm_mon);
        case 2: return put_int(out, rt, tm.tm_mday);
        case 3: return put_int(out, rt, tm.tm_hour);
        case 4: return put_int(out, rt, tm.tm_min);
        case 5: return put_int(out, rt, tm.tm_sec);
        case 6: return put_int(out, rt, tm.tm_wday);
        case 7: return put_int(out, rt, tm.tm_yday);
        case 8: std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm); return put_cstr(out, rt, buf, ctx, ef);
        case 9: std::strftime(buf, sizeof buf, "%H:%M:%S", &tm); return put_cstr(out, rt, buf, ctx, ef);
        default: return 0;
    }
}

int ZBdictionaryIndex(PropValueP v, const char *name, int64_t, PropDefinitionP, ContextP ctx,
                      ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    // Entries are reached by key only, so a numeric subscript is an error and not merely a missing
    // part.
    if (!name) return ZBerror(ef, 290);
    const char *val = ZBgetDictionaryValue(v->di, name);
    // A missing key returns 0 without raising an error.
    if (!val) return 0;
    return put_cstr(out, rt, val, ctx, ef);
}

int ZBcompoundIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                    ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    const Compound &c = v->c;
    if (!c.fdata || !c.fields || c.fdata->nvec < 1) return 0;
    // The caller's definition takes precedence over the one stored with the data.
    PropDefinitionP d = ps ? ps : c.fdata->ps;
    if (!d) return 0;
    const int64_t f = name ? ZBgetNamedCompoundFieldIndex(d, name) : idx;
    // The index has to fit both the definition, which gives the field's type, and the data, which
    // holds its value. The two counts may differ.
    if (f < 0 || f >= d->cpdinfo.nfields || f >= c.fdata->nfields || !d->cpdinfo.fields) return 0;
    const CompoundFieldInfo &fi = d->cpdinfo.fields[f];
    set_type(rt, fi.pt);
    // The type and definition of the field steer the copy, so they must describe the same position
    // as the value.
    if (out) *out = ZBdupPropValue(&c.fields[f], fi.pt, fi.ps, ctx, ef);
    return 1;
}

int ZBcompoundvecIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                       ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    const Compound &c = v->c;
    if (!c.fdata || !c.fields || c.fdata->nvec < 1) return 0;
    PropDefinitionP d = ps ? ps : c.fdata->ps;
    if (!d || !d->cpdinfo.fields) return 0;
    const int64_t nf = c.fdata->nfields;
    // The definition needs at least as many fields as one record, since it is indexed below with
    // positions up to nf - 1.
    if (nf < 1 || d->cpdinfo.nfields < nf) return 0;
    int64_t cell = idx;
    if (name) {
        const char *comma = std::strchr(name, ',');
        // A name such as "2,x" is record 2, field x. If a record has 3 fields and x is field 1,
        // the cell is 2 * 3 + 1 = 7.
        if (std::isdigit(static_cast<unsigned char>(*name)) && comma) {
            const int64_t row = std::strtoll(name, nullptr, 10);
            const int64_t f = ZBgetNamedCompoundFieldIndex(d, comma + 1);
            // The row is checked before the multiplication, so a huge number in the name cannot
            // overflow it. The field is checked as well, or it would spill into the next record.
            if (f < 0 || f >= nf || row >= c.fdata->nvec) return 0;
            cell = row * nf + f;
        } else if (std::isdigit(static_cast<unsigned char>(*name)) && isinteger(name, 0)) {
            cell = std::strtoll(name, nullptr, 10);
        } else {
            // A field name alone means the first record, whose cells are numbered like the fields.
            // An unknown name that gives a negative index is refused by the next check.
            cell = ZBgetNamedCompoundFieldIndex(d, name);
            if (cell >= nf) return 0;
        }
    }
    // Numeric subscripts run through all records, one after the other, so the limit is the total
    // number of cells.
    if (cell < 0 || cell >= c.fdata->nvec * nf) return 0;
    // The remainder turns the cell back into a field position: cell 7 with 3 fields per record is
    // field 1.
    const CompoundFieldInfo &fi = d->cpdinfo.fields[cell % nf];
    set_type(rt, fi.pt);
    if (out) *out = ZBdupPropValue(&c.fields[cell], fi.pt, fi.ps, ctx, ef);
    return 1;
}

int ZBchoiceIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                  ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    const Choice &ch = v->ch;
    int64_t pos = idx;
    if (name) {
        if (std::isdigit(static_cast<unsigned char>(*name)) && isinteger(name, 0)) {
            pos = std::strtoll(name, nullptr, 10);
        } else {
            // The caller's definition is preferred for names; an empty choice without any
            // definition gives -1.
            PropDefinitionP d = ps ? ps : (ch.cdata ? ch.cdata->ps : nullptr);
            pos = d ? ZBgetNamedCompoundFieldIndex(d, name) : -1;
        }
    }
    // The pseudo fields 256-260 as Parse gives them are positions 0-4.
    if (pos >= 256 && pos <= 260) pos -= 256;
    if (pos < 0) return 0;
    // The active alternative is looked up in the definition stored with the choice, not in ps,
    // because choiceidx refers to that one.
    PropDefinitionP cps = ch.cdata ? ch.cdata->ps : nullptr;
    // Stays null for an empty choice or an index outside the definition; the cases below handle
    // null wherever they use it.
    const CompoundFieldInfo *alt = nullptr;
    if (ch.cdata && cps && cps->cpdinfo.fields && ch.cdata->choiceidx >= 0 &&
        ch.cdata->choiceidx < cps->cpdinfo.nfields)
        alt = &cps->cpdinfo.fields[ch.cdata->choiceidx];
    switch (pos) {
        case 0: {
            if (!ch.cdata) return put_cstr(out, rt, nullptr, ctx, ef);
            const int t = ch.cdata->pt;
            char buf[256] = "";
            // The type code is checked against the table size before it is used as an index;
            // otherwise the name stays empty.
            if (t >= 0 && t < ZB_MAX_VALUE_TYPES && pvtab[t].aliases) {
                const char *a = pvtab[t].aliases;
                // Only the first alias is wanted, so the text is cut at the first comma or
                // semicolon.
                const size_t n = std::strcspn(a, ";,");
                std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(n), a);
            }
            return put_cstr(out, rt, buf, ctx, ef);
        }
        case 1:
            // An empty choice has no value and returns 0, although its type name succeeds with a
            // null text and its index reads as -1.
            if (!ch.cdata || !ch.pv) return 0;
            set_type(rt, ch.cdata->pt);
            // Without a known alternative the value is still copied, just without a definition.
            if (out) *out = ZBdupPropValue(ch.pv, ch.cdata->pt, alt ? alt->ps : nullptr, ctx, ef);
            return 1;
        case 2:
            return put_cstr(out, rt, alt && alt->ps ? alt->ps->author.itemname : nullptr, ctx, ef);
        case 3: return put_int(out, rt, ch.cdata ? ch.cdata->choiceidx : -1);
        case 4: return put_cstr(out, rt, alt ? alt->primaryname : nullptr, ctx, ef);
        default: return 0;
    }
}

}  // extern "C"

namespace {

// A string property of a structure or reaction, computed on demand.
int object_text(void *major, const char *prop, ContextP ctx, ErrorFuncP ef, PropValueP out,
                PropValueType *rt) {
    // The property has to be a text, since the slot is read through S.s without a look at its
    // type.
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBneed(ZBPROP(prop), static_cast<zkit_majorobj *>(major), 0, ef, &pac)) return 0;
    // The slot number is used as an index into the first record, so it is checked against the
    // slots allocated there.
    if (!pac.ctl || !pac.ctl->first || pac.slot < 0 || pac.slot >= pac.ctl->first->pvslot_alloc)
        return 0;
    // The text belongs to the property data of the object, so the caller gets a copy.
    return put_cstr(out, rt, pac.ctl->first->pval[pac.slot].S.s, ctx, ef);
}

}  // namespace

extern "C" {

int ZBstructureIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                     ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_STRUCTURE, name, idx, ps, ef, &code)) return 0;
    // The position is the code. The null entries are code 5, which is refused below, and code 6,
    // which is handled before the table is used.
    static const char *const props[12] = {"E_SMILES",     "E_SMARTS",     "E_STDINCHI",
                                          "E_JME_STRING", "E_SLN_STRING", nullptr,
                                          nullptr,        "E_SDF_STRING", "E_MOL2_STRING",
                                          "E_MRV_STRING", "E_CML_STRING", "E_PDB_STRING"};
    if (code == 6) {
        // The packed form: the structure blob text with the default options.
        if (!v->ep) return put_cstr(out, rt, nullptr, ctx, ef);
        size_t len = 0;
        // The blob is a temporary outside the caller's context. It is copied into ctx and released
        // right after.
        char *blob = ZBcreateEnsBlob(v->ep, &len, nullptr, nullptr, 0, 1, nullptr, ef);
        if (!blob) return 0;
        // The result is kept in a variable so that the blob is freed whether or not the copy
        // succeeds.
        const int r = put_text(out, rt, blob, len, ctx, ef);
        ZBfree(blob);
        return r;
    }
    if (code < 0 || code > 11 || !props[code]) return 0;
    // An absent structure gives a null text for a valid code, while an invalid code has already
    // returned 0.
    if (!v->ep) return put_cstr(out, rt, nullptr, ctx, ef);
    return object_text(v->ep, props[code], ctx, ef, out, rt);
}

int ZBreactionIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                    ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    int64_t code;
    if (!code_of(P_REACTIONDATA, name, idx, ps, ef, &code)) return 0;
    // Code 2 is null here because the packed form is answered before the table is read; the other
    // codes are properties computed by object_text.
    static const char *const props[6] = {"X_SMILES",     "X_SMIRKS",     nullptr,
                                         "X_RXN_STRING", "X_MRV_STRING", "X_CML_STRING"};
    if (code == 2) {
        // The packed form: the reaction blob text with the default options.
        if (!v->xp) return put_cstr(out, rt, nullptr, ctx, ef);
        size_t len = 0;
        char *blob = ZBcreateReactionBlob(v->xp, &len, nullptr, nullptr, 0, 1, nullptr, 1, ef);
        // A blob that cannot be built returns 0, in contrast to an absent reaction, which succeeds
        // with a null text.
        if (!blob) return 0;
        const int r = put_text(out, rt, blob, len, ctx, ef);
        ZBfree(blob);
        return r;
    }
    if (code < 0 || code > 5 || !props[code]) return 0;
    if (!v->xp) return put_cstr(out, rt, nullptr, ctx, ef);
    return object_text(v->xp, props[code], ctx, ef, out, rt);
}

int ZBdatasetIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                   ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    zkit_dataset *d = v->dp;
    if (!d) return 0;
    // Members are named by position or subfield name; there is no code for the count or for a
    // range.
    const int64_t n = subfield_or_number(name, idx, ps);
    if (n < 0 || n >= d->d.n) return 0;
    zkit_chemobj *m = ZBfindIndexedChemobjListObject(&d->d, static_cast<int>(n));
    if (!m) return 0;
    // A copy: the caller releases its result, which must not be the
    // dataset's own member.
    const int cls = zkobj::class_code(m->control);
    // The class of the member decides both the result type and which duplicate function may be
    // used, as the casts below depend on it.
    if (cls == P_ENS) {
        set_type(rt, P_STRUCTURE);
        if (!out) return 1;
        *out = pv_null;
        out->ep = ZBdupEnsSimple(reinterpret_cast<zkit_ens *>(m), ctx, ef);
        // When the copy fails the result is 0, with rt already set and out holding a null object.
        return out->ep ? 1 : 0;
    }
    if (cls == P_REACTION) {
        set_type(rt, P_REACTIONDATA);
        if (!out) return 1;
        *out = pv_null;
        out->xp = ZBdupReaction(reinterpret_cast<zkit_reaction *>(m), ctx, ef);
        return out->xp ? 1 : 0;
    }
    // Members of any other class have no value type to travel in and count as not found.
    return 0;
}

}  // extern "C"

namespace {

// Sets just the seconds; the other fields keep what pv_null gives them.
int put_time(PropValueP out, PropValueType *rt, time_t t) {
    set_type(rt, P_DATETIME);
    if (out) {
        *out = pv_null;
        out->tsp.ti = static_cast<int64_t>(t);
    }
    return 1;
}

// Content in base64 (padded or not) or as upper-case hexadecimal digits.
std::string encoded(const char *data, int64_t n, int form) {
    // Unsigned bytes keep the shift and the mask below within 0 to 15: the byte 0xAF gives "AF".
    const auto *u = reinterpret_cast<const unsigned char *>(data);
    if (form == 12) {
        static const char digits[] = "0123456789ABCDEF";
        std::string h;
        h.reserve(static_cast<size_t>(2 * n));
        for (int64_t i = 0; i < n; i++) {
            h += digits[u[i] >> 4];
            h += digits[u[i] & 15];
        }
        return h;
    }
    // Every 3 bytes become 4 characters, and the extra 8 cover an incomplete last group and the
    // terminator. For 10 bytes that is 3 * 4 + 8 = 20, where 16 characters are needed.
    std::string b(static_cast<size_t>(n / 3 * 4 + 8), '\0');
    const int k = ZBencodeBase64(&b[0], static_cast<unsigned>(b.size()), u, static_cast<unsigned>(n),
                                 form == 11 ? 1 : 0);
    // The buffer shrinks to the length the encoder returned; a result of 0 or less gives an empty
    // text.
    b.resize(k > 0 ? static_cast<size_t>(k) : 0);
    return b;
}

// A tree value's part: the subtree a path names, or an index path.
int tree_index(int type, PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
               ErrorFuncP ef, PropValueP out, PropValueType *rt) {
    auto *root = static_cast<FeatureTreeP>(v->tr.tr);
    if (!root) return 0;
    FeatureTreeP sub = nullptr;
    if (name) {
        // A name takes precedence over idx, which serves as an index path when no name is given.
        sub = ZBfindSubtreeByName(root, name);
    } else {
        int64_t path = idx;
        sub = ZBfindSubtreeByIndex(root, &path);
    }
    if (!sub) return 0;
    // The type in a definition wins over the one the caller stands for.
    set_type(rt, ps ? ps->pvtype : static_cast<PropValueType>(type));
    if (!out) return 1;
    *out = pv_null;
    // The subtree is copied, so the result outlives the tree it came from and can be released on
    // its own.
    FeatureTreeP copy = ZBdupTree(sub, ctx, ef);
    if (!copy) return 0;
    out->tr.tr = copy;
    out->tr.type = v->tr.type;
    return 1;
}

}  // namespace

extern "C" {

int ZBfileIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx,
                ErrorFuncP ef, PropValueP out, PropValueType *rt) try {
    int64_t code;
    if (!code_of(P_DISKFILE, name, idx, ps, ef, &code)) return 0;
    if (code < 0 || code > 12) return 0;
    const FileObjInfo *info = v->f.info;
    // These parts are answered from what v already holds, without opening or reading the file.
    switch (code) {
        case 0: return put_cstr(out, rt, v->f.name, ctx, ef);
        // Keeps the low 32 bits of the length; a file without info reads as 0.
        case 2: return put_int(out, rt, static_cast<int32_t>(info ? info->len & 0xFFFFFFFF : 0));
        case 4: return put_cstr(out, rt, info ? info->mimetype : nullptr, ctx, ef);
        default: break;
    }
    // Code 4 lies in this span but has already returned above.
    if (code >= 3 && code <= 9) {
        // Status fields of the opened file.
        if (!v->f.name || !ZBensureFileIsOpened(v)) return 0;
        struct stat st;
        // The info is read from v again because opening the file may have set it since the local
        // pointer was taken.
        FILE *fp = v->f.info ? v->f.info->fp : nullptr;
        // An open handle is preferred, so the status describes the very file that is being read.
        // Without a handle the name is used.
        if (fp ? fstat(fileno(fp), &st) != 0 : stat(v->f.name, &st) != 0) return 0;
        switch (code) {
            case 3: {
                set_type(rt, P_BIT);
                if (out) {
                    *out = pv_null;
                    out->u = static_cast<uint64_t>(st.st_mode);
                }
                return 1;
            }
            case 5: return put_int(out, rt, static_cast<int64_t>(st.st_uid));
            case 6: return put_int(out, rt, static_cast<int64_t>(st.st_gid));
            case 7: return put_time(out, rt, st.st_atime);
            case 8: return put_time(out, rt, st.st_mtime);
            case 9: return put_time(out, rt, st.st_ctime);
            default: return 0;
        }
    }
    // Content forms read the content only where it may be read.
    int64_t n = 0;
    // The content is a temporary buffer that has to be released, so the branches below store their
    // result in r and run on to the common free at the end.
    char *content = ZBgetFileContent(v, &n, 2);
    if (!content) return 0;
    int r = 0;
    if (code == 1) {
        set_type(rt, P_BLOB);
        r = 1;
        if (out) {
            *out = pv_null;
            // Empty content is a valid blob without data, so nothing is allocated and the result
            // stays 1.
            if (n > 0) {
                auto *data = static_cast<uint8_t *>(ZBcontextMalloc(static_cast<size_t>(n), ctx));
                if (!data) {
                    // The error is stored instead of returned, or the content would not be freed.
                    r = ZBerror(ef, 1);
                } else {
                    std::memcpy(data, content, static_cast<size_t>(n));
                    out->b.size = static_cast<uint32_t>(n);
                    out->b.data = data;
                }
            }
        }
    } else {
        std::string text = encoded(content, n, static_cast<int>(code));
        if (code == 11) {
            const char *m = info ? info->mimetype : nullptr;
            // A MIME type that is missing or consists of blanks is replaced, since the data URL
            // built next needs one.
            if (!m || !*(m + std::strspn(m, " \t\r\n"))) m = "application/octet-stream";
            text = std::string("data:") + m + ";base64," + text;
        }
        r = put_text(out, rt, text.data(), text.size(), ctx, ef);
    }
    ZBfree(content);
    return r;
} catch (...) {
    zkit::report_exception("ZBfileIndex", ef);
    return 0;
}

// P_TREE is just the fallback type; the type in the definition is used when there is one.
int ZBtreeIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef,
                PropValueP out, PropValueType *rt) {
    return tree_index(P_TREE, v, name, idx, ps, ctx, ef, out, rt);
}

// Differs from ZBtreeIndex in the fallback type alone, so a part of a query is reported as a
// query.
int ZBqueryIndex(PropValueP v, const char *name, int64_t idx, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef,
                 PropValueP out, PropValueType *rt) {
    return tree_index(P_QUERY, v, name, idx, ps, ctx, ef, out, rt);
}

}  // extern "C"

namespace zbparse {

// Maps a value type to its Index member. Several types share one member, which then resolves names
// by the Parse member of the type written in its code, not by the type looked up here.
ZBPvIndexFunc builtin_index(int code) {
    switch (code) {
        // XML text is indexed like plain text, and its parts are reported as P_STRING.
        case P_STRING:
        case P_XMLSTRING: return ZBstringIndex;
        case P_URL: return ZBurlIndex;
        case P_UNICODE: return ZBunicodeIndex;
        case P_UNICODEVEC: return ZBucvecIndex;
        case P_BLOB: return ZBblobIndex;
        case P_BITVEC: return ZBbvecIndex;
        case P_BYTEVEC: return ZBcvecIndex;
        case P_SHORTVEC: return ZBsvecIndex;
        case P_INTVEC: return ZBivecIndex;
        case P_FLOATVEC: return ZBfvecIndex;
        // A tensor is indexed as a flat vector of doubles, so a range of it comes back as
        // P_DOUBLEVEC.
        case P_DOUBLEVEC:
        case P_TENSOR: return ZBdvecIndex;
        case P_UINT64VEC: return ZBuint64vecIndex;
        case P_STRINGVEC: return ZBzvecIndex;
        case P_INTPAIRVEC: return ZBintpairvecIndex;
        case P_SPARSEINTVEC: return ZBsparseivecIndex;
        case P_COLORVEC: return ZBcolorvecIndex;
        case P_CHOICEVEC: return ZBchoicevecIndex;
        case P_BIT: return ZBbitIndex;
        case P_IDX: return ZBidxIndex;
        case P_IQUAD: return ZBiquadIndex;
        case P_INTPAIR: return ZBintpairIndex;
        case P_FLOATPAIR: return ZBfloatpairIndex;
        case P_IFPAIR: return ZBifpIndex;
        case P_IQUAL: return ZBiqualIndex;
        case P_FQUAL: return ZBfqualIndex;
        case P_CURRENCY: return ZBcurrencyIndex;
        case P_COLOR: return ZBcolorIndex;
        // All three offer the same ten parts, whatever the type is meant to show.
        case P_DATE:
        case P_TIME:
        case P_DATETIME: return ZBdateIndex;
        case P_COMPOUND: return ZBcompoundIndex;
        case P_COMPOUNDVEC: return ZBcompoundvecIndex;
        case P_CHOICE: return ZBchoiceIndex;
        case P_DICTIONARY:
        case P_TYPEDDICTIONARY: return ZBdictionaryIndex;
        // A substructure shares the member of a structure, so names are resolved by the
        // P_STRUCTURE Parse member.
        case P_STRUCTURE:
        case P_SUBSTRUCTURE: return ZBstructureIndex;
        case P_REACTIONDATA: return ZBreactionIndex;
        case P_DISKFILE:
        case P_MAPFILE: return ZBfileIndex;
        case P_TREE: return ZBtreeIndex;
        case P_QUERY: return ZBqueryIndex;
        // Types without an Index member give null, which the caller has to test before the call.
        default: return nullptr;
    }
}

}  // namespace zbparse
