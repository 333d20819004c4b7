// Small decoders of query texts: comparison operators, element lists of
// query atoms, and references to objects of a list ("#3", "7", "primary",
// "A_ELEMENT 8").
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kTraceInit = 0x4u;

// Tests the byte ranges directly rather than calling isspace, so the answer doesn't depend on the
// locale. The range '\t' to '\r' takes in newline, vertical tab and form feed.
bool is_ws(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Needs a non-null text, which the callers see to. Text of blanks alone gives an empty string: the
// first loop stops at the terminator, so n is 0 and the second never runs.
std::string trimmed(const char *text) {
    const char *s = text;
    while (is_ws(static_cast<unsigned char>(*s))) s++;
    size_t n = std::strlen(s);
    while (n && is_ws(static_cast<unsigned char>(s[n - 1]))) n--;
    return std::string(s, n);
}

bool starts_nocase(const std::string &s, const char *prefix) {
    return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}
bool contains(const std::string &s, const char *form) { return s.find(form) != std::string::npos; }

// Unsigned decimal digits only, at most 9 of them.
bool parse_count(const std::string &s, long *out) {
    // Nine digits end at 999999999, which fits a 32-bit int. So strtol cannot overflow, and the
    // callers may narrow the result to int or int32_t without loss. An empty string is refused
    // here, which also rejects a bare "#" or "%".
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *out = std::strtol(s.c_str(), nullptr, 10);
    return true;
}

// The words of text between runs of the separator characters.
std::vector<std::string> words(const char *text, const char *separators) {
    std::vector<std::string> out;
    const char *p = text;
    while (*p) {
        p += std::strspn(p, separators);
        // Separators at the end of the text leave nothing to copy; without this stop an empty word
        // would be added, and callers look at w[0].
        if (!*p) break;
        const size_t n = std::strcspn(p, separators);
        out.emplace_back(p, n);
        p += n;
    }
    return out;
}

// The class description of a list ("atom", "bond", "molecule").
std::string class_description(const zkit_control *list) {
    // Falls back from the class comment to the item name and then to "object", so the error text
    // has a noun even for a list without class data.
    const zkit_objclassdesc *row = list ? list->typedata : nullptr;
    std::string d = row && row->author.comment ? row->author.comment
                    : row && row->author.itemname ? row->author.itemname
                                                  : "object";
    if (!d.empty()) d[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(d[0])));
    return d;
}

// Finds the object of the list whose property has the given value. The property must be computable
// for the list's father, and the value text is decoded by the property's own definition before the
// search.
zkit_chemobj *by_property_value(zkit_control *list, const std::string &name,
                                const std::string &value, ErrorFuncP ef) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name.c_str()), 0x2);
    if (!ps || !list->father) return nullptr;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    // A known property may still belong to another class of object. Its values would then lie in a
    // different list, and the search would return an object that isn't a member of this one.
    if (ZBneed(ZBPROP(ZBgetPropCode(ps)), list->father, 0, ef, &pac) != 1 || pac.ctl != list)
        return nullptr;
    PropValue v = pv_null;
    if (!ZBdecodePropString(value.c_str(), ps, -1, nullptr, ef, &v)) return nullptr;
    zkit_chemobj *found = ZBfindObjectWithPropValue(&pac, &v, -1, -1);
    // The decoded value may own memory, so it is released once the search is over, whether or not
    // something was found.
    ZBfreePropValue(&v, ps->pvtype, nullptr, nullptr);
    return found;
}

// Looks up an object by the integer label in the key property of its class. With backup set, the
// lookup uses the property whose name has "%" appended.
zkit_chemobj *by_label(zkit_control *list, long n, bool backup, ErrorFuncP ef) {
    const zkit_objclassdesc *row = list->typedata;
    if (!row || row->keyprop <= 0 || !list->father) return nullptr;
    PropDefinitionP key = ZBgetPropDefinition(ZBPROP(row->keyprop), 0x2);
    if (!key || !key->author.itemname) return nullptr;
    std::string name = key->author.itemname;
    if (backup) name += "%";
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (ZBneed(ZBPROP(name.c_str()), list->father, 0, ef, &pac) != 1 || pac.ctl != list ||
        pac.slot < 0)
        return nullptr;
    auto holds = [&](zkit_chemobj *o) {
        // The slot is checked against each object's own allocation, since a value array may be
        // shorter than the slot number requires.
        return o && pac.slot < o->pvslot_alloc && o->pval && o->pval[pac.slot].l == n;
    };
    // The object at position n is the likely one.
    if (list->array && n >= 1 && n <= static_cast<long>(list->n) && holds(list->array[n - 1]))
        return list->array[n - 1];
    const bool single = row->pobjclass == P_ENS;
    for (zkit_chemobj *o = list->first; o; o = single ? nullptr : o->next)
        if (holds(o)) return o;
    return nullptr;
}

// Tries the forms in a fixed order: "primary", "#n", prefixed property with value, then plain
// label. Text that has taken one of the first three forms doesn't fall through to the next when
// its lookup fails.
zkit_chemobj *resolve(zkit_control *list, const std::string &t, ErrorFuncP ef) {
    const zkit_objclassdesc *row = list->typedata;
    if (row && row->pobjclass == P_MOL && strcasecmp(t.c_str(), "primary") == 0) {
        // The cast below is valid only if the father really is an ensemble, so its class is
        // checked through its own control first.
        if (!list->father || !list->father->control || !list->father->control->typedata ||
            list->father->control->typedata->pobjclass != P_ENS)
            return nullptr;
        return ZBgetLargestMol(reinterpret_cast<zkit_ens *>(list->father), ef);
    }
    long n = 0;
    if (t.size() > 1 && t[0] == '#') {
        if (!parse_count(t.substr(1), &n) || n < 1) return nullptr;
        // Positions in the text count from 1, the list index from 0: "#3" asks for index 2.
        return ZBfindIndexedChemobjListObject(list, static_cast<int>(n - 1));
    }
    const char *prefix = row ? row->prefix : nullptr;
    const size_t plen = prefix ? std::strlen(prefix) : 0;
    // With prefix "A", the text "A_ELEMENT 8" has '_' at index 1 and its first blank at index 9,
    // giving name "A_ELEMENT" and value "8". The value runs to the end of the text, so it may
    // contain blanks itself.
    if (plen && t.size() > plen + 1 && strncasecmp(t.c_str(), prefix, plen) == 0 && t[plen] == '_') {
        const size_t end = t.find_first_of(" \t\n\r\v\f");
        if (end == std::string::npos) return nullptr;
        const size_t vstart = t.find_first_not_of(" \t\n\r\v\f", end);
        if (vstart == std::string::npos) return nullptr;
        return by_property_value(list, t.substr(0, end), t.substr(vstart), ef);
    }
    // "7%" is label 7 in the backup property, "7" is label 7 in the key property.
    const bool backup = !t.empty() && t.back() == '%';
    if (!parse_count(backup ? t.substr(0, t.size() - 1) : t, &n)) return nullptr;
    return by_label(list, n, backup, ef);
}

}  // namespace

extern "C" {

int ZBdecodeComparisonMode(const char *text, int allowsets, int exact) try {
    if (!text) return OP_UNDEFINED;
    const std::string t = trimmed(text);
    // Exact mode wants the whole trimmed text to be one operator, ignoring case. The other mode
    // searches for the operator inside the text, so there the order of the tests matters.
    if (exact) {
        auto is = [&](const char *form) { return strcasecmp(t.c_str(), form) == 0; };
        if (allowsets) {
            if (is("!><") || is("notin") || is("!in")) return OP_NOTIN;
            if (is("><") || is("in")) return OP_IN;
        }
        if (is("<->") || is("range")) return OP_RANGE;
        if (is(">=")) return OP_GE;
        if (is("<=")) return OP_LE;
        if (is("<>") || is("!=") || is("!~")) return OP_NE;
        if (is(">")) return OP_GT;
        if (is("<")) return OP_LT;
        if (is("=") || is("~")) return OP_EQ;
        return OP_UNDEFINED;
    }
    if (allowsets) {
        // Must come before the test for "><", which is also found inside "!><".
        if (contains(t, "!><") || starts_nocase(t, "notin") || strcasecmp(t.c_str(), "!in") == 0)
            return OP_NOTIN;
        if (contains(t, "><") || starts_nocase(t, "in")) return OP_IN;
    }
    // The longer signs go before the single characters they contain: "<->" tested later would be
    // taken for ">", and so would ">=".
    if (contains(t, "<->") || starts_nocase(t, "range")) return OP_RANGE;
    if (contains(t, ">=")) return OP_GE;
    if (contains(t, "<=")) return OP_LE;
    if (contains(t, "<>") || contains(t, "!=") || contains(t, "!~")) return OP_NE;
    if (contains(t, ">")) return OP_GT;
    if (contains(t, "<")) return OP_LT;
    if (contains(t, "=") || contains(t, "~")) return OP_EQ;
    return OP_UNDEFINED;
} catch (...) {
    zkit::report_exception("ZBdecodeComparisonMode", nullptr);
    return OP_UNDEFINED;
}

// Fills the atom's compound value with a list of elements. The text is decoded completely before
// the value is touched, so an unreadable word returns 0 and leaves the atom as it was.
int ZBdecodeSearchList(const char *text, zkit_atom *atom, PropAccess *pac, ErrorFuncP errfunc) try {
    zkit_chemobj *cp = reinterpret_cast<zkit_chemobj *>(atom);
    if (!text || !cp || !pac || !pac->ps || pac->slot < 0) return 0;
    if (words(text, " \t\n{[()]},!").empty()) return 0;
    const char *s = text;
    while (is_ws(static_cast<unsigned char>(*s))) s++;
    bool negated = false;
    // NOT counts only as a word of its own, followed by a separator or the end; otherwise the
    // letters stay part of the first word.
    if (strncasecmp(s, "NOT", 3) == 0 && (!s[3] || std::strchr(" \t\n{[()]},", s[3]))) {
        negated = true;
        s += 3;
    } else if (*s == '!') {
        negated = true;
        s++;
    }
    std::vector<int32_t> elements;
    // Here '!' is no separator, so it stays on its word and is seen below, while '&' is one.
    // "!C&!N" yields "C" and "!N" after the leading '!' is taken off.
    for (std::string w : words(s, " \t\n{[()]},&")) {
        if (w[0] == '!') {
            // There is a single flag for the whole list, not one per element.
            negated = true;
            w.erase(0, 1);
            if (w.empty()) continue;
        }
        long z = 0;
        if (w[0] == '#') {
            if (!parse_count(w.substr(1), &z)) return 0;
        } else {
            int type = 0, element = 0, isotope = 0;
            if (!ZBdecodeAtomSymbol(w.c_str(), 0, 0, &type, &element, &isotope, errfunc)) return 0;
            z = element;
        }
        elements.push_back(static_cast<int32_t>(z));
    }
    if (elements.empty()) return 0;
    PropValue *cell = pac->slot < cp->pvslot_alloc && cp->pval ? &cp->pval[pac->slot] : nullptr;
    if (!cell) return 0;
    PropValue type = pv_null;
    // A value without field data gets a first write of the type field, because the list field is
    // reached through the compound's fields below.
    if (!cell->c.fdata && !ZBreplaceNamedCompoundField(pac, cp, "type", &type, 1)) return 0;
    const int64_t listfield = ZBgetNamedCompoundFieldIndex(pac->ps, "list");
    if (listfield < 0 ||
        !ZBresizeNamedCompoundField(pac, cp, "list", static_cast<int>(elements.size())))
        return 0;
    IntVec &iv = cell->c.fields[listfield].iv;
    // Confirms that the resized vector can hold the elements before the raw copy into it.
    if (!iv.elements || iv.size < elements.size()) return 0;
    std::memcpy(iv.elements, elements.data(), elements.size() * sizeof(int32_t));
    // The type is written last, once the elements are in place: 3 for a negated list, 2 for a
    // plain one.
    type.l = negated ? 3 : 2;
    return ZBreplaceNamedCompoundField(pac, cp, "type", &type, 1);
} catch (...) {
    zkit::report_exception("ZBdecodeSearchList", errfunc);
    return 0;
}

zkit_chemobj *ZBdecodeChemobjID(zkit_control *list, const char *text, ErrorFuncP errfunc) try {
    if (!list) return nullptr;
    const zkit_objclassdesc *row = list->typedata;
    // Lists may be set up on first use; resolving needs the members, so this comes first. If the
    // setup fails, null is returned without error 459.
    if (!list->status.setup) {
        ZBtrace(kTraceInit, 0, "set up control %s for %s",
                row && row->author.itemname ? row->author.itemname : "",
                list->father ? list->father->handle : "");
        if (!row || !ZBsetupChemobjList(row->pobjclass, list, list->father, errfunc)) return nullptr;
    }
    const std::string t = trimmed(text ? text : "");
    zkit_chemobj *found = t.empty() ? nullptr : resolve(list, t, errfunc);
    // Empty text and a failed lookup end in the same error, which quotes the caller's text
    // untrimmed.
    if (!found) ZBerror(errfunc, 459, class_description(list).c_str(), text ? text : "");
    return found;
} catch (...) {
    zkit::report_exception("ZBdecodeChemobjID", errfunc);
    return nullptr;
}

}  // extern "C"
