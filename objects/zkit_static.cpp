// Atom symbols: decoding element symbols, pseudo and query atom symbols and
// atom type names, the query atom symbol table, and the start-up ranking of
// the element symbols.  The element rows themselves are in
// zkit_static_eldata.cpp.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <algorithm>

#include "zkit_enum.h"
#include "zkit_errfunc.h"
#include "zkit_mol.h"

namespace {

// The toolkit's white space: blank, tab, newline, carriage return, vertical
// tab, form feed and the non-breaking space 0xA0.
bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

bool same(const char *a, const char *b, bool nocase) {
    return nocase ? strcasecmp(a, b) == 0 : strcmp(a, b) == 0;
}

bool same_prefix(const char *text, const char *prefix, bool nocase) {
    size_t n = strlen(prefix);
    return nocase ? strncasecmp(text, prefix, n) == 0 : strncmp(text, prefix, n) == 0;
}

// A text made of decimal digits only.
bool is_digits(const char *s) {
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Parses a digit string; false when it does not fit an int.
bool parse_int(const char *s, long *out) {
    errno = 0;
    char *end = nullptr;
    long v = strtol(s, &end, 10);
    if (errno == ERANGE || v > INT_MAX) return false;
    *out = v;
    return true;
}

// The value enumeration of A_TYPE, as the built-in definition gives it; its
// bit-set entries are the A_TYPE codes.
const char *const atom_type_enumeration =
    "^undef:normal,element:search,query:epair,electron,ep,lp:3dpoint,bq,du:super,superatom:"
    "anchor,delocalized,deloc,@:polymer,poly:annotation,annot:open:enzyme,e,protein:unspecified";

// The A_TYPE definition, looked up once and kept (one reference) for the
// life of the process; its enumeration names the atom types.  Before the
// property database exists the built-in text serves.
const char *atom_type_names() {
    static PropDefinitionP atype = nullptr;
    PropDefinitionP def = __atomic_load_n(&atype, __ATOMIC_ACQUIRE);
    if (!def) {
        def = ZBgetPropDefinitionFromID(23, 0);
        if (!def) return atom_type_enumeration;
        PropDefinitionP expected = nullptr;
        if (__atomic_compare_exchange_n(&atype, &expected, def, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            ZBincrPropRefcount(def);
        else
            def = expected;
    }
    return def->penum ? def->penum : atom_type_enumeration;
}

int not_identified(ErrorFuncP errfunc, const char *text) {
    return ZBerror(errfunc, 50, text);
}

}  // namespace

extern "C" {

// Query atom symbols, in lookup order.  The first row of a code is its
// canonical spelling; codes 36 to 39 have none.
const BeilsteinSymbol beilsteinTable[] = {
    {"ACY", 22, {0, 0}},  {"ACH", 23, {0, 0}},  {"ABC", 24, {0, 0}},  {"ABH", 25, {0, 0}},
    {"AYL", 26, {0, 0}},  {"AYH", 27, {0, 0}},  {"ALK", 28, {0, 0}},  {"ALH", 29, {0, 0}},
    {"AEL", 30, {0, 0}},  {"AEH", 31, {0, 0}},  {"AHC", 32, {0, 0}},  {"AHH", 33, {0, 0}},
    {"AOX", 34, {0, 0}},  {"AOH", 35, {0, 0}},  {"CYC", 40, {0, 0}},  {"CYH", 41, {0, 0}},
    {"CBC", 42, {0, 0}},  {"CBH", 43, {0, 0}},  {"ARY", 44, {0, 0}},  {"ARH", 45, {0, 0}},
    {"CAL", 46, {0, 0}},  {"CAH", 47, {0, 0}},  {"CEL", 48, {0, 0}},  {"CEH", 49, {0, 0}},
    {"CHC", 50, {0, 0}},  {"CHH", 51, {0, 0}},  {"HAR", 52, {0, 0}},  {"HAH", 53, {0, 0}},
    {"CXX", 54, {0, 0}},  {"CXH", 55, {0, 0}},  {"XH", 17, {0, 0}},   {"Q", 4, {0, 0}},
    {"Het", 4, {0, 0}},   {"XX", 4, {0, 0}},    {"X", 5, {0, 0}},     {"Hal", 5, {0, 0}},
    {"QH", 7, {0, 0}},    {"AH", 15, {0, 0}},   {"A", 6, {0, 0}},     {"Hev", 6, {0, 0}},
    {"MH", 16, {0, 0}},   {"M", 8, {0, 0}},     {"GH*", 21, {0, 0}},  {"GH", 19, {0, 0}},
    {"G*", 20, {0, 0}},   {"G", 18, {0, 0}},    {"[1A]", 56, {0, 0}}, {"[2A]", 57, {0, 0}},
    {"[3A]", 58, {0, 0}}, {"[4A]", 59, {0, 0}}, {"[5A]", 60, {0, 0}}, {"[6A]", 61, {0, 0}},
    {"[7A]", 62, {0, 0}}, {"[8A]", 63, {0, 0}}, {"[1B]", 64, {0, 0}}, {"[2B]", 65, {0, 0}},
    {"[3B]", 66, {0, 0}}, {"[4B]", 67, {0, 0}}, {"[5B]", 68, {0, 0}}, {"[6B]", 69, {0, 0}},
    {"[7B]", 70, {0, 0}}, {"[8B]", 71, {0, 0}}, {"[8X]", 72, {0, 0}}, {"[8Y]", 73, {0, 0}},
    {"[8Z]", 74, {0, 0}}, {"[1M]", 75, {0, 0}}, {"[2M]", 76, {0, 0}}, {"[3M]", 77, {0, 0}},
    {"[TR]", 78, {0, 0}}, {"[LN]", 79, {0, 0}}, {"[AN]", 80, {0, 0}}, {"[4M]", 81, {0, 0}},
    {"[NM]", 82, {0, 0}}, {"CHK", 83, {0, 0}},  {"HEA", 84, {0, 0}},  {"HEF", 85, {0, 0}},
    {"HET", 86, {0, 0}},  {nullptr, 0, {0, 0}},
};

void ZBinitElementSymbols(void) {
    // Hill order: C, H, the any atom, then the other symbols by their bytes.
    eldata[6].sequence = 1;
    eldata[1].sequence = 2;
    eldata[0].sequence = 3;
    int rows[ZB_NELEMENTS];
    int n = 0;
    for (int z = 2; z <= ZB_MAXELEMENT; z++)
        if (z != 6) rows[n++] = z;
    std::sort(rows, rows + n,
              [](int a, int b) { return strcmp(eldata[a].symbol, eldata[b].symbol) < 0; });
    for (int i = 0; i < n; i++) eldata[rows[i]].sequence = 4 + i;
    for (int z = 1; z <= ZB_MAXELEMENT; z++) {
        IsotopeList *lists[2] = {&eldata[z].isotopes, &eldata[z].allisotopes};
        for (IsotopeList *l : lists)
            for (int i = 0; i < l->count; i++)
                if (l->list[i].halflife < 0) l->list[i].halflife = INFINITY;
    }
}

int ZBdecodeAtomType(const char *name, int *type, int nocase) {
    if (!name) return 0;
    char buf[512];
    size_t len = strlen(name);
    if (name[0] == '[') {
        // "[name]": drop the first and the last character.
        if (len < 2) return 0;
        len -= 2;
        name++;
    }
    if (len >= sizeof buf) return 0;
    memcpy(buf, name, len);
    buf[len] = '\0';
    const char *e = atom_type_names();
    int v = nocase ? ZBdecodeNocaseEnum(buf, e) : ZBdecodeCaseEnum(buf, e);
    if (v == ZB_ENUM_NOMATCH) return 0;
    if (type) *type = v;
    return 1;
}

int ZBdecodeBeilsteinSymbol(const char *text, int prefix, int nocase, int *type, int *code,
                            int *consumed) {
    if (consumed) *consumed = 0;
    if (!text) return 0;
    const char *start = text;
    while (*text && is_space(static_cast<unsigned char>(*text))) text++;
    if (!*text) return 0;
    // (the blanks skipped count as consumed)
    const int skipped = static_cast<int>(text - start);
    for (const BeilsteinSymbol *row = beilsteinTable; row->symbol; row++) {
        const char *sym = row->symbol;
        size_t n = strlen(sym);
        int used = 0;
        if (sym[0] != '[' && text[0] == '[') {
            // A bracketed spelling of a symbol stored without brackets.
            if (!same_prefix(text + 1, sym, nocase) || text[n + 1] != ']') continue;
            if (!prefix && text[n + 2] != '\0') continue;
            used = static_cast<int>(n) + 2;
        } else if (prefix) {
            if (!same_prefix(text, sym, nocase)) continue;
            used = static_cast<int>(n);
        } else {
            if (!same(text, sym, nocase)) continue;
            used = static_cast<int>(n);
        }
        if (type) *type = 2;
        if (code) *code = row->code;
        if (consumed) *consumed = skipped + used;
        return 1;
    }
    return 0;
}

int ZBencodeBeilsteinSymbol(int code, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    for (const BeilsteinSymbol *row = beilsteinTable; row->symbol; row++) {
        if (row->code != code) continue;
        if (row->symbol[0] == '[')
            snprintf(buffer, static_cast<size_t>(size), "%s", row->symbol);
        else
            snprintf(buffer, static_cast<size_t>(size), "[%s]", row->symbol);
        return 1;
    }
    return 0;
}

int ZBdecodeAtomSymbol(const char *symbol, int extended, int nocase, int *type, int *element,
                       int *isotope, ErrorFuncP errfunc) {
    if (type) *type = 0;
    if (element) *element = 1;
    if (isotope) *isotope = 0;
    if (!symbol) return not_identified(errfunc, "");

    char buf[512];
    const char *s = symbol;
    while (*s && is_space(static_cast<unsigned char>(*s))) s++;
    size_t len = strnlen(s, sizeof buf - 1);
    memcpy(buf, s, len);
    buf[len] = '\0';
    while (len > 0 && is_space(static_cast<unsigned char>(buf[len - 1]))) buf[--len] = '\0';

    auto done = [&](int t, int e, int iso) {
        if (type) *type = t;
        if (element) *element = e;
        if (isotope) *isotope = iso;
        return 1;
    };

    // A leading mass number: "13C".
    const char *text = buf;
    int iso = 0;
    if (text[0] >= '1' && text[0] <= '9' && !is_digits(text)) {
        char digits[16];
        size_t n = 0;
        while (text[n] >= '0' && text[n] <= '9') n++;
        long v = 0;
        if (n >= sizeof digits) return not_identified(errfunc, buf);
        memcpy(digits, text, n);
        digits[n] = '\0';
        if (!parse_int(digits, &v)) return not_identified(errfunc, buf);
        iso = static_cast<int>(v);
        text += n;
    }

    const bool exact = extended && !nocase;
    for (int z = 1; z <= ZB_MAXELEMENT; z++)
        if (same(text, eldata[z].symbol, !exact)) return done(1, z, iso);

    // Atomic numbers: "92" or "#92", within the element rows.
    const char *digits = nullptr;
    if (is_digits(text) && strcmp(text, "0") != 0)
        digits = text;
    else if (text[0] == '#' && is_digits(text + 1))
        digits = text + 1;
    if (digits) {
        long z = 0;
        if (!parse_int(digits, &z) || z > ZB_MAXELEMENT) return not_identified(errfunc, buf);
        return done(1, static_cast<int>(z), iso);
    }

    if (!extended) return not_identified(errfunc, buf);

    const bool ci = nocase != 0;  // keywords that follow the case mode
    len = strlen(text);
    const char first = text[0];
    const char last = len ? text[len - 1] : '\0';

    if (same(text, "D", ci)) return done(1, 1, 2);
    if (same(text, "T", ci)) return done(1, 1, 3);
    if (same(text, "L", ci)) return done(2, 2, iso);
    if (first == '[' && last == ']' && len >= 2) {
        // A bracketed text is an element list unless it names a query atom
        // symbol or an atom type.
        if (!ZBdecodeBeilsteinSymbol(text, 0, nocase, nullptr, nullptr, nullptr) &&
            !ZBdecodeAtomType(text, nullptr, nocase))
            return done(2, 2, iso);
    }
    if (len >= 2 && ((first == '{' && last == '}') || (first == '(' && last == ')')))
        return done(2, 2, iso);
    if (first == '~' || (len >= 2 && (first == '\'' || first == '"') && last == first))
        return done(16, 0, iso);
    if (same(text, "Z", ci)) return done(2, 10, iso);
    if (same(text, "R", ci)) return done(2, 13, iso);
    if (same(text, "<>", ci)) return done(2, 14, iso);
    if (same(text, "HA", ci)) return done(2, 12, iso);
    if (same(text, "HD", ci)) return done(2, 11, iso);
    if (first == '*' || same(text, "ov", true) || same(text, "r#", true) || same(text, "fh", true))
        return done(256, 1, iso);
    if (first == '?') return done(2, 1, iso);
    if (same(text, "UNDEF", true)) return done(0, 1, iso);
    if (same(text, "EPAIR", true) || same(text, "LP", ci) || same(text, "[LP]", true) ||
        same(text, "[EP]", true) || same(text, "EP", ci) || strcmp(text, ":") == 0)
        return done(4, 1, iso);
    if (same(text, "hev", true) || same(text, "[hev]", true)) return done(2, 6, iso);
    if (same(text, "het", true) || same(text, "[het]", true)) return done(2, 4, iso);
    if (same(text, "hal", true) || same(text, "[hal]", true)) return done(2, 5, iso);
    if (same(text, "@", ci) || same(text, "[@]", ci)) return done(32, 1, iso);
    if (same_prefix(text, "POLY", true)) return done(64, 1, iso);
    if (same_prefix(text, "ENZYME", true) || same_prefix(text, "PROT", true) ||
        same(text, "[E]", ci) || same(text, "E", ci))
        return done(512, 1, iso);
    // "3DPOINT" starts with a digit, so it is compared before the mass number
    // was split off; otherwise it could never match.
    if (same(buf, "3DPOINT", true) || same(text, "[BQ]", ci) || same(text, "[DU]", ci) ||
        same(text, "BQ", ci) || same(text, "DU", ci))
        return done(8, 1, same(buf, "3DPOINT", true) ? 0 : iso);
    int code = 0;
    if (ZBdecodeBeilsteinSymbol(text, 0, nocase, nullptr, &code, nullptr)) return done(2, code, iso);
    int t = 0;
    if (ZBdecodeAtomType(text, &t, nocase)) return done(t, 1, iso);
    return not_identified(errfunc, buf);
}

int ZBguessElementFromVDW(double radius) {
    const int want = static_cast<int>(radius * 100);
    for (int z = 1; z <= ZB_MAXELEMENT; z++) {
        // Rows of unknown radius (0.0) are no evidence for any element.
        if (eldata[z].vdwradius <= 0.0) continue;
        if (static_cast<int>(eldata[z].vdwradius * 100) == want) return z;
    }
    return 0;
}

int ZBelementIsMetal(int z) {
    if (z < 0 || z > ZB_MAXELEMENT) return 0;
    return eldata[z].ismetal;
}

}  // extern "C"
