// The parsed parameter table of a definition: entries made from the
// parameter lists or added with types, bounds and constraints, the value
// checks of an entry, and the edits of the table (add, delete, set, move,
// duplicate).  Every edit holds the definition's write lock and marks the
// definition's parameters as edited.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "properties/zkit_param_int.h"
#include "properties/zkit_propdata.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_malloc_int.h"

namespace {

using zb11::blank;
using zb11::dup_text;

// Types whose value is a string in S; they need neither a registered reader nor a used row in
// pvtab to be decoded and freed.
bool text_type(int t) { return t == P_STRING || t == P_URL || t == P_XMLSTRING; }
// P_UNKNOWN counts as a number here, so an entry without a settled type is read as a double.
bool float_type(int t) { return t == P_UNKNOWN || t == P_FLOAT || t == P_DOUBLE; }
bool int_type(int t) {
    return t == P_BOOL || t == P_BYTE || t == P_SHORT || t == P_INT || t == P_INT64 ||
           t == P_UINT64 || t == P_BIT;
}

// The bounds test comes first because an initialised entry has type -1, which must not index
// pvtab. NULL covers both an out-of-range type and a free row.
const zkit_valuetypedesc *row(int t) {
    if (t < 0 || t >= ZB_MAX_VALUE_TYPES || pvtab[t].inuse == PVT_FREE) return nullptr;
    return &pvtab[t];
}

// Plain decimal numbers and texts for the rows whose own text input is not
// registered.
int plain_input(const char *text, int type, ContextP pool, PropValueP out) {
    *out = pv_null;
    // Blank text is a success that leaves the null value, so an empty parameter does not fail as a
    // bad number or text.
    if (text_type(type)) return blank(text) ? 1 : ZBsetString(&out->S, text, 0, pool);
    while (*text && std::strchr(ZB_WHITESPACE, *text)) text++;
    if (!*text) return 1;
    char *end = nullptr;
    // The strto functions report overflow only through errno and never clear it, so a stale error
    // would fail a good number at the test below.
    errno = 0;
    if (float_type(type)) {
        out->d = zkit::c_strtod(text, &end);
    } else if (type == P_INT64 || type == P_UINT64 || type == P_BIT) {
        // Base 0 takes the C prefixes: "0x10" reads as 16 and "010" as 8.
        out->ll = std::strtoll(text, &end, 0);
    } else {
        long v = std::strtol(text, &end, 0);
        // The range is tested on the long before narrowing, so with a 64-bit long 2147483648 is
        // refused and does not wrap to a negative number.
        if (v < INT32_MIN || v > INT32_MAX) return 0;
        out->l = static_cast<int32_t>(v);
    }
    // No digits at all leaves end at the start of the text; a value out of range leaves errno set.
    // Both are refused.
    if (end == text || errno) return 0;
    while (*end && std::strchr(ZB_WHITESPACE, *end)) end++;
    // Only whitespace may follow the number: "12 " passes, "12x" fails.
    return *end ? 0 : 1;
}

// Lets the add skip decoding for types that are kept as text only. It must stay in step with the
// cases decode can handle.
bool has_input(int type) {
    const zkit_valuetypedesc *r = row(type);
    return (r && r->stringinput) || text_type(type) || float_type(type) || int_type(type);
}

// 1 decoded, 0 failed, -1 the type has no text input.
int decode(const char *text, int type, const char *penum, ContextP pool, ErrorFuncP ef,
           PropValueP out) {
    *out = pv_null;
    const zkit_valuetypedesc *r = row(type);
    // A file parameter names any file: it need not exist yet.
    if (type == P_DISKFILE || type == P_MAPFILE)
        return ZBparamFileStringInput(text, penum, nullptr, -1, pool, ef, out) ? 1 : 0;
    // A registered reader goes before the plain one, so plain_input serves only rows that have
    // none.
    if (r && r->stringinput) return r->stringinput(text, penum, nullptr, -1, pool, ef, out) ? 1 : 0;
    if (text_type(type) || float_type(type) || int_type(type))
        return plain_input(text, type, pool, out);
    // Kept apart from 0 because callers treat it differently: ZBparseParameter accepts the entry
    // as text, while a bound that gives -1 fails the validation.
    return -1;
}

// Text values are released even when their row is free; other types without a row own nothing
// known here and are just cleared. Ending at pv_null keeps a second call from releasing the same
// value again.
void free_value(PropValueP v, int type, ContextP pool) {
    if (text_type(type)) {
        ZBfreePropValue(v, static_cast<PropValueType>(type), pool, nullptr);
    } else if (row(type)) {
        ZBfreePropValue(v, static_cast<PropValueType>(type), pool, nullptr);
    }
    *v = pv_null;
}

// Reports the entry's name and text with the reason, and hands back ZBerror's result so that a
// check can return it directly as its failure.
int fail(PropParam *e, const char *reason, ErrorFuncP ef) {
    return ZBerror(ef, 471, e->name ? e->name : "", e->val ? e->val : "", reason);
}

// Returns the first match without regard to case, or -1. The index holds only until the next
// removal or move, since both shift entries.
int find_entry(PropDefinitionP ps, const char *name) {
    if (!name) return -1;
    for (int i = 0; i < ps->nparams; i++)
        if (ps->params[i].name && strcasecmp(ps->params[i].name, name) == 0) return i;
    return -1;
}

// Holds the definition's write lock for one edit and releases it on every return. Callers must
// test refused() before they touch the table.
struct WriteLock {
    PropDefinitionP ps;
    int token;
    explicit WriteLock(PropDefinitionP d) : ps(d), token(ZBlockPropertyMutex(d, 1)) {
        // The mark is set as soon as the lock is held, so an edit that then finds no such name
        // still leaves the definition marked.
        if (token != ZB_LOCK_REFUSED) __atomic_or_fetch(&d->pstatus, PS_PARAMSEDITED, __ATOMIC_RELEASE);
    }
    // (refused inside the thread's own read hold: error 451, nothing changed)
    bool refused() const { return token == ZB_LOCK_REFUSED; }
    ~WriteLock() { ZBunlockPropertyMutex(ps, token); }
    // A copy would unlock the same token a second time.
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;
};

// Shifts the entries between the two places by one and keeps the order of the others: A B C D
// moved from 0 to 2 gives B C A D. The structs move bytewise, so ownership of texts and values
// moves with them and nothing is copied or freed.
void move_entry(PropDefinitionP ps, int from, int to) {
    PropParam tmp = ps->params[from];
    if (from < to)
        std::memmove(&ps->params[from], &ps->params[from + 1],
                     sizeof(PropParam) * static_cast<size_t>(to - from));
    else if (from > to)
        std::memmove(&ps->params[to + 1], &ps->params[to],
                     sizeof(PropParam) * static_cast<size_t>(from - to));
    ps->params[to] = tmp;
}

// Frees the entry, rotates its emptied slot to the end and shrinks the count, so the used entries
// stay contiguous from 0. The index must be below nparams.
int remove_entry(PropDefinitionP ps, int i) {
    ZBfreeParsedPropParameter(&ps->params[i], nullptr);
    move_entry(ps, i, ps->nparams - 1);
    ZBinitParsedPropParameter(&ps->params[ps->nparams - 1]);
    ps->nparams--;
    return 1;
}

// True when the text splits and each word passes ok. A list of no words passes; allow_empty lets
// empty words through without asking ok.
bool all_words(const char *text, bool allow_empty, bool (*ok)(const char *)) {
    int n = 0;
    char **w = nullptr;
    if (!strsplit(text, nullptr, &n, &w)) return false;
    bool good = true;
    for (int i = 0; i < n && good; i++)
        if (!(allow_empty && !*w[i]) && !ok(w[i])) good = false;
    // One call releases the array and its words together, so no word may be kept past this point.
    ZBfree(w);
    return good;
}

bool known_property(const char *w) {
    return ZBgetPropDefinition(reinterpret_cast<PropArg>(w), 1) ||
           ZBgetPropDefinitionOriginal(w);
}
bool known_filter(const char *w) { return ZBdecodeFilter(w, 1) != nullptr; }
bool integer_word(const char *w) { return isinteger(w, 1) != 0; }

// The file checks of a disk-file parameter; NULL when the name passes.
const char *check_file(const char *name, uint64_t c) {
    // The standard stream names are judged by name alone, with no look at the file system.
    bool out = !std::strcmp(name, "stdout") || !std::strcmp(name, "stderr");
    bool in = !std::strcmp(name, "stdin");
    // A leading "|" would make the file opener run a command: never accepted
    // as a parameter value.
    if (name[0] == '|') return "not a regular file";
    if (out && (c & 0x80)) return "file not readable";
    if (in && (c & 0x100)) return "file not writable";
    if ((out || in) && (c & 0x400)) return "not a directory";
    // Streams leave before stat, so the existence and regular-file bits do not apply to them.
    if (out || in) return nullptr;
    struct stat st;
    bool exists = stat(name, &st) == 0;
    if ((c & 0x20) && !exists) return "file does not exist";
    if ((c & 0x40) && exists) return "file does exist";
    if ((c & 0x80) && access(name, R_OK) != 0) return "file not readable";
    // A file that does not exist yet counts as writable when its directory is: "out/log" tests
    // "out", "log" tests "." and "/log" tests "/".
    if (c & 0x100) {
        if (exists) {
            if (access(name, W_OK) != 0) return "file not writable";
        } else {
            std::string dir = name;
            size_t slash = dir.rfind('/');
            dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
            if (access(dir.c_str(), W_OK) != 0) return "directory not writable";
        }
    }
    if (c & 0x200) {
        // st is filled only when stat succeeded, so its mode may be read only after this test.
        if (!exists) return "cannot get file stats";
        if (!S_ISREG(st.st_mode)) return "not a regular file";
    }
    if (c & 0x400) {
        if (!exists) return "cannot get file stats";
        if (!S_ISDIR(st.st_mode)) return "not a directory";
    }
    return nullptr;
}

// The reason a text value fails its constraints, or NULL.
const char *check_text(const char *v, uint64_t c) {
    // The word test accepts anything, so only the splitting itself can fail here.
    if ((c & 0x800) && !all_words(v, true, [](const char *) { return true; }))
        return "is not a properly formed list";
    if ((c & 0x1000) && !blank(v) && !known_property(v)) return "is not a known property";
    // Empty words are looked up like others in this list, whereas the filter list below skips
    // them.
    if ((c & 0x2000) && !all_words(v, false, known_property)) return "is not a known property";
    if ((c & 0x4000) && !all_words(v, false, integer_word)) return "is not an integer";
    if ((c & 0x8000) && !blank(v) && !known_filter(v)) return "is not a known filter";
    if ((c & 0x10000) && !all_words(v, true, known_filter)) return "is not a known filter";
    return nullptr;
}

}  // namespace

extern "C" {

// Overwrites without freeing, so texts must be released first. The type is set to -1 because zero
// bytes would pass for a type number, and row() answers NULL for -1.
void ZBinitParsedPropParameter(PropParam *e) {
    if (!e) return;
    std::memset(e, 0, sizeof *e);
    e->pv = pv_null;
    e->pt = static_cast<PropValueType>(-1);
}

// Flag 0x1 says the entry is live and owns its texts; without it nothing is released, which makes
// calls on empty slots harmless. Flag 0x2 says pv holds a decoded value.
void ZBfreeParsedPropParameter(PropParam *e, ContextP pool) {
    if (!e || !(e->flags & 0x1)) return;
    char **texts[] = {&e->enumeration, &e->val,    &e->defaultval, &e->description, &e->label,
                      &e->minval,      &e->maxval, &e->regexp,     &e->name,        &e->xname};
    for (char **t : texts) {
        ZBfree(*t);
        *t = nullptr;
    }
    // The value is released according to pt, so pt must not change while 0x2 is set.
    if (e->flags & 0x2) free_value(&e->pv, e->pt, pool);
    ZBinitParsedPropParameter(e);
}

void ZBfreeParsedPropParameters(PropDefinitionP ps) {
    if (!ps) return;
    // Walks the whole array and not just nparams entries; slots without flag 0x1 are skipped by
    // the call.
    for (int i = 0; i < ZB_MAXPROPPARAMS; i++) ZBfreeParsedPropParameter(&ps->params[i], nullptr);
    ps->nparams = 0;
}

// Builds the table from the standard list, with defaults matched by name. A blank list returns 1
// and leaves the existing table alone, so a caller that wants it emptied frees it first, as
// ZBreparsePropParameters does.
int ZBsetupParsedPropParameters(PropDefinitionP ps, ErrorFuncP ef) {
    if (!ps) return 0;
    if (blank(ps->parameters)) return 1;
    int n = 0, nd = 0;
    char **w = nullptr, **dw = nullptr;
    const char *name = ps->author.itemname ? ps->author.itemname : "";
    // (a split that found no room is no malformed list: error 1)
    const unsigned failed_before = zkmem::failed_allocations();
    auto short_of_memory = [&] { return zkmem::failed_allocations() != failed_before; };
    // The words alternate name and value, so "a 1 b 2" gives n = 4 and two entries.
    if (!zb11::split_pairs(ps->parameters, &n, &w))
        return short_of_memory() ? ZBerror(ef, 1) : ZBerror(ef, 448, "standard", ps->parameters, name);
    if (!blank(ps->default_parameters) && !zb11::split_pairs(ps->default_parameters, &nd, &dw)) {
        ZBfree(w);
        return short_of_memory() ? ZBerror(ef, 1)
                                 : ZBerror(ef, 448, "default", ps->default_parameters, name);
    }
    // One slot stays free so that an entry can still be duplicated.
    if (n / 2 > ZB_MAXPROPPARAMS - 1) {
        ZBfree(w);
        ZBfree(dw);
        return ZBerror(ef, 449, n / 2, name);
    }
    // The old table goes only after both lists have split and the count fits; each error above
    // leaves it in place.
    ZBfreeParsedPropParameters(ps);
    bool lost = false;
    for (int i = 0; i + 1 < n; i += 2) {
        PropParam *e = &ps->params[i / 2];
        ZBinitParsedPropParameter(e);
        // The lists carry no types, so each entry starts as a string with its value undecoded.
        e->pt = P_STRING;
        // Set before the texts are copied, so that the cleanup after a failed copy frees those
        // that did arrive.
        e->flags = 0x1;
        e->name = dup_text(w[i]);
        e->val = dup_text(w[i + 1]);
        if (!e->name || !e->val) lost = true;
        // Defaults are found by name and not by position, so the two lists may differ in order; a
        // name missing there gets no default.
        for (int j = 0; j + 1 < nd; j += 2)
            if (strcasecmp(dw[j], w[i]) == 0) {
                e->defaultval = dup_text(dw[j + 1]);
                if (!e->defaultval) lost = true;
                break;
            }
    }
    ps->nparams = n / 2;
    ZBfree(w);
    ZBfree(dw);
    // (a table short of a text is no table: none is kept)
    if (lost) {
        ZBfreeParsedPropParameters(ps);
        return ZBerror(ef, 1);
    }
    return 1;
}

// Empties the table first, so a list that fails to parse leaves no entries and not the old ones.
int ZBreparsePropParameters(PropDefinitionP ps, ErrorFuncP ef) {
    if (!ps) return 0;
    ZBfreeParsedPropParameters(ps);
    return ZBsetupParsedPropParameters(ps, ef);
}

// Copies the struct bytewise and then replaces each owned pointer, so the two entries share
// nothing. What dst held is not released, so it must be empty. A failed text copy shows only as
// NULL; callers that care compare the failed-allocation count.
void ZBdupParsedPropParameter(PropParam *dst, const PropParam *src, ContextP pool) {
    if (!dst || !src || !(src->flags & 0x1)) return;
    *dst = *src;
    dst->enumeration = dup_text(src->enumeration);
    dst->val = dup_text(src->val);
    dst->defaultval = dup_text(src->defaultval);
    dst->description = dup_text(src->description);
    dst->label = dup_text(src->label);
    dst->minval = dup_text(src->minval);
    dst->maxval = dup_text(src->maxval);
    dst->regexp = dup_text(src->regexp);
    dst->name = dup_text(src->name);
    dst->xname = dup_text(src->xname);
    // Drops the bytewise copy of the value, which still belongs to src, before a copy of its own
    // is made.
    dst->pv = pv_null;
    if (src->flags & 0x2) {
        PropValue v = src->pv;
        dst->pv = ZBdupPropValue(&v, src->pt, nullptr, pool, nullptr);
    }
}

void ZBdupParsedPropParameters(PropDefinitionP dstps, PropDefinitionP srcps) {
    // Copying a definition onto itself would free the source entries before they are read.
    if (!dstps || !srcps || dstps == srcps) return;
    ZBfreeParsedPropParameters(dstps);
    for (int i = 0; i < srcps->nparams; i++) {
        ZBinitParsedPropParameter(&dstps->params[i]);
        ZBdupParsedPropParameter(&dstps->params[i], &srcps->params[i], nullptr);
    }
    dstps->nparams = srcps->nparams;
}

// Writes the table back into the text lists, quoting values where needed: a = "x y" and b = ""
// give "a {x y} b {}". Types, bounds and constraints have no place in the lists and live only in
// the table.
int ZBrestoreSimplePropParameters(PropDefinitionP ps, ErrorFuncP) try {
    if (!ps) return 0;
    std::string std_list, def_list;
    for (int i = 0; i < ps->nparams; i++) {
        const PropParam &e = ps->params[i];
        // A value without its name would shift the pairs after it.
        if (!e.name) continue;
        if (!std_list.empty()) std_list += ' ';
        if (!def_list.empty()) def_list += ' ';
        std_list += e.name;
        std_list += ' ';
        zb11::append_value(std_list, e.val ? e.val : "");
        def_list += e.name;
        def_list += ' ';
        // An entry without a default gets its current value, so the default list names the same
        // parameters as the standard one.
        zb11::append_value(def_list, e.defaultval ? e.defaultval : (e.val ? e.val : ""));
    }
    if (!ZBdynamizePropDefinition(ps, PS_PARAMSOWNED)) return 0;
    // The default list is owned only by a definition that owns its texts.
    const bool own_defaults = ps->pstatus & PS_OWNED;
    // (both lists are made before either is given up: short of memory both
    // stay as they were)
    char *std_text = zb11::list_text(std_list.c_str());
    char *def_text = own_defaults ? dup_text(def_list.c_str()) : nullptr;
    if (!std_text || (own_defaults && !def_text)) {
        ZBfree(std_text);
        ZBfree(def_text);
        return ZBerror(nullptr, 1);
    }
    ZBfree(ps->parameters);
    ps->parameters = std_text;
    zbp::parameters_changed();
    if (own_defaults) {
        ZBfree(ps->default_parameters);
        ps->default_parameters = def_text;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBrestoreSimplePropParameters", nullptr);
    return 0;
}

// Decodes val into pv once; while flag 0x2 is set later calls return at once, so whoever replaces
// val must clear the flag.
int ZBparseParameter(PropParam *e, ContextP pool, ErrorFuncP ef) {
    if (!e) return 0;
    if (e->flags & 0x2) return 1;
    // No text counts as decoded to the null value.
    if (!e->val) {
        e->pv = pv_null;
        e->flags |= 0x2;
        return 1;
    }
    PropValue v;
    int r = decode(e->val, e->pt, e->enumeration, pool, ef, &v);
    if (r == 0) return 0;
    if (r < 0) return 1;  // kept as text only (file names, colours, ...)
    e->pv = v;
    e->flags |= 0x2;
    return 1;
}

}  // extern "C"

namespace {

// Runs the checks in order: emptiness, decoding, bounds, regular expression, then those of the
// type. The first failure is reported and ends the run.
int validate_entry(PropParam *e, ContextP pool, ErrorFuncP ef) {
    uint64_t c = e->constraints;
    if ((c & 0x10) && blank(e->val)) return fail(e, "value cannot be empty", ef);
    if (!ZBparseParameter(e, pool, ef)) return 0;
    const zkit_valuetypedesc *r = row(e->pt);
    // Bounds need a decoded value and an ordered type; entries kept as text only skip them.
    if (!(r && (r->flags & PVT_UNORDERED)) && (e->flags & 0x2)) {
        const char *bounds[2] = {e->minval, e->maxval};
        for (int k = 0; k < 2; k++) {
            if (blank(bounds[k])) continue;
            PropValue b;
            // A bound that cannot be decoded as the entry's type fails the entry.
            if (decode(bounds[k], e->pt, e->enumeration, pool, ef, &b) != 1) return 0;
            int cmp = ZBcomparePropValues(&e->pv, &b, e->pt, 0, 0, 0, 0, ef);
            // Released before the comparison is judged, because both failures below return at
            // once.
            free_value(&b, e->pt, pool);
            // With minval 5 and value 3 the comparison is negative and fails; a value equal to
            // either bound passes.
            if (k == 0 && cmp < 0) return fail(e, "minimum value exceeded", ef);
            if (k == 1 && cmp > 0) return fail(e, "maximum value exceeded", ef);
        }
    }
    if (!blank(e->regexp)) {
        CompiledRegexp compiled{};
        if (!ZBcompileRegexp(0, e->regexp, 0, 0, 0, ef, &compiled)) return 0;
        int match = ZBmatchRegexp(e->val ? e->val : "", &compiled, 0, 0);
        ZBfreeCompiledRegexp(&compiled);
        if (!match) return fail(e, "regular expression does not match", ef);
    }
    const char *v = e->val ? e->val : "";
    const char *reason = nullptr;
    // The constraint bits for words are looked at only for strings and those for files only for
    // disk files; on other types they have no effect.
    if (e->pt == P_STRING) {
        reason = check_text(v, c);
    } else if (e->pt == P_DISKFILE) {
        reason = check_file(v, c);
    } else if (e->pt == P_URL) {
        if (!blank(v) && !ZBlooksLikeURL(v, 0)) reason = "not a well-formed URL";
    } else if (e->pt == P_COLOR) {
        if (!blank(v) && !ZBdecodeColor(v, nullptr, nullptr, nullptr, nullptr)) reason = "not a valid color";
    }
    if (reason) return fail(e, reason, ef);
    e->flags |= 0x1;
    return 1;
}

}  // namespace

extern "C" {

// The entry's texts stay owned whatever the outcome, so its usable flag is
// back on every way out (a failed check would otherwise leak them and hide
// the entry from duplication and freeing).
int ZBvalidateParameter(PropParam *e, ContextP pool, ErrorFuncP ef) {
    if (!e) return 0;
    unsigned long usable = e->flags & 0x1ul;
    e->flags &= ~0x1ul;
    int r = validate_entry(e, pool, ef);
    e->flags |= usable;
    return r;
}

// Returns the index of the new entry or -1. An entry of the same name is replaced, and the new one
// goes to the end of the table, not to the old place.
int ZBaddPropertyParameter(PropDefinitionP ps, const char *name, int type, const char *value,
                           const char *minval, const char *maxval, const char *regexp,
                           const char *enumeration, const char *description, const char *label,
                           uint32_t constraints_low, uint32_t constraints_high, const char *xname,
                           int strict, ErrorFuncP ef) {
    if (!ps || blank(name)) return -1;
    WriteLock lock(ps);
    if (lock.refused()) return -1;
    int old = find_entry(ps, name);
    if (old >= 0) remove_entry(ps, old);
    if (ps->nparams >= ZB_MAXPROPPARAMS) return -1;
    // (a text given but not copied, short of memory, fails the entry)
    bool lost = false;
    auto keep = [&](const char *s) {
        char *c = dup_text(s);
        if (!c && !blank(s)) lost = true;
        return c;
    };
    // Blank options are stored as NULL, so a blank bound or pattern means none.
    auto opt = [&](const char *s) { return blank(s) ? nullptr : keep(s); };
    if (type < 0) type = P_STRING;
    int i = ps->nparams;
    PropParam *e = &ps->params[i];
    ZBinitParsedPropParameter(e);
    e->name = keep(name);
    e->pt = static_cast<PropValueType>(type);
    e->enumeration = opt(enumeration);
    e->description = keep(description);
    e->defaultval = opt(value);
    e->minval = opt(minval);
    e->maxval = opt(maxval);
    e->regexp = opt(regexp);
    e->label = opt(label);
    e->xname = keep(xname);
    // Joins the two halves: high 1 and low 0x10 give 0x100000010.
    e->constraints = (static_cast<uint64_t>(constraints_high) << 32) | constraints_low;
    e->flags = 0x1;
    e->val = opt(value);
    // Counted before the failure test because remove_entry works only on counted entries.
    ps->nparams++;
    if (lost) {
        remove_entry(ps, i);
        return ZBerror(ef, 1), -1;
    }
    // Only decoding is tried here; bounds and constraints wait for ZBvalidateParameter. Without
    // strict, a value that does not decode stays as text.
    if (e->val && has_input(type)) {
        PropValue v;
        int r = decode(e->val, type, e->enumeration, nullptr, ef, &v);
        if (r == 1) {
            e->pv = v;
            e->flags |= 0x2;
        } else if (strict) {
            remove_entry(ps, i);
            return -1;
        }
    }
    ZBrestoreSimplePropParameters(ps, ef);
    return i;
}

int ZBdeletePropertyParameter(PropDefinitionP ps, const char *name, ErrorFuncP ef) {
    if (!ps) return 0;
    WriteLock lock(ps);
    if (lock.refused()) return 0;
    int i = find_entry(ps, name);
    if (i < 0) {
        ZBrestoreSimplePropParameters(ps, ef);
        return 0;
    }
    return remove_entry(ps, i);
}

int ZBsetPropertyParameter(PropDefinitionP ps, const char *name, const char *text, int validate,
                           ErrorFuncP ef) {
    if (!ps) return 0;
    WriteLock lock(ps);
    if (lock.refused()) return 0;
    int i = find_entry(ps, name);
    if (i < 0) return ZBerror(ef, 455, name ? name : "");
    PropParam *e = &ps->params[i];
    // Copied before the old text is freed, because text may be the entry's own val, and so that a
    // failed copy leaves the entry as it was.
    char *val = dup_text(text);
    if (text && !val) return ZBerror(ef, 1);
    if (e->flags & 0x2) free_value(&e->pv, e->pt, nullptr);
    // With 0x2 still set ZBparseParameter would return at once and the new text would never be
    // decoded.
    e->flags &= ~0x2ul;
    ZBfree(e->val);
    e->val = val;
    // The new text is already in place, so a result of 0 does not bring the old one back.
    return validate ? ZBvalidateParameter(e, nullptr, ef) : ZBparseParameter(e, nullptr, ef);
}

int ZBmovePropertyParameter(PropDefinitionP ps, const char *name, int position, ErrorFuncP ef) {
    if (!ps) return 0;
    WriteLock lock(ps);
    if (lock.refused()) return 0;
    int i = find_entry(ps, name);
    if (i < 0) {
        ZBrestoreSimplePropParameters(ps, ef);
        return 0;
    }
    // A position out of range means the end: with four entries both -1 and 9 become 3.
    if (position < 0 || position >= ps->nparams) position = ps->nparams - 1;
    move_entry(ps, i, position);
    return 1;
}

// Renames the entry until no other has its name, by raising the first run of digits or adding "2":
// "col" becomes "col2", then "col3", and "a9b" becomes "a10b". It takes no lock itself, so the
// caller must hold one.
void ZBuniquePropertyParameterName(PropDefinitionP ps, int index) try {
    if (!ps || index < 0 || index >= ps->nparams || !ps->params[index].name) return;
    for (;;) {
        char *name = ps->params[index].name;
        bool dup = false;
        for (int i = 0; i < ps->nparams && !dup; i++)
            if (i != index && ps->params[i].name && strcasecmp(ps->params[i].name, name) == 0)
                dup = true;
        if (!dup) return;
        std::string s = name;
        size_t d = s.find_first_of("0123456789");
        if (d == std::string::npos) {
            s += '2';
        } else {
            size_t e = s.find_first_not_of("0123456789", d);
            if (e == std::string::npos) e = s.size();
            unsigned long long n = std::strtoull(s.substr(d, e - d).c_str(), nullptr, 10);
            s.replace(d, e - d, std::to_string(n + 1));
        }
        char *next = dup_text(s.c_str());
        // The clash then remains; ZBdupPropertyParameter finds it by looking the name up again.
        if (!next) return;
        ZBfree(name);
        ps->params[index].name = next;
    }
} catch (...) {
    zkit::report_exception("ZBuniquePropertyParameterName", nullptr);
}

int ZBdupPropertyParameter(PropDefinitionP ps, const char *name, int position, ErrorFuncP ef) {
    if (!ps) return 0;
    WriteLock lock(ps);
    if (lock.refused()) return 0;
    int i = find_entry(ps, name);
    if (i < 0 || ps->nparams > ZB_MAXPROPPARAMS - 2 || !(ps->params[i].flags & 0x1)) {
        ZBrestoreSimplePropParameters(ps, ef);
        return 0;
    }
    // Taken before the copy is counted, so it is the last index of the original entries.
    int last = ps->nparams - 1;
    int n = ps->nparams;
    ZBinitParsedPropParameter(&ps->params[n]);
    const unsigned failed_before = zkmem::failed_allocations();
    ZBdupParsedPropParameter(&ps->params[n], &ps->params[i], nullptr);
    ps->nparams++;
    ZBuniquePropertyParameterName(ps, n);
    // (short of memory the copy goes again and the table is as it was: a
    // copy without a text, or without a name of its own, is no copy)
    if (zkmem::failed_allocations() != failed_before || find_entry(ps, ps->params[n].name) != n) {
        // The copy is still last here, so removing it shifts no other entry.
        remove_entry(ps, n);
        return ZBerror(ef, 1);
    }
    // A position past the old last index is cut to it: with three entries, 9 puts the copy at 2. A
    // negative position leaves it at the end.
    if (position >= 0) move_entry(ps, n, position > last ? last : position);
    if (!ZBrestoreSimplePropParameters(ps, ef)) {
        // Works out the same index as the move above, because the copy may no longer be last.
        remove_entry(ps, position >= 0 ? (position > last ? last : position) : n);
        return 0;
    }
    return 1;
}

}  // extern "C"
