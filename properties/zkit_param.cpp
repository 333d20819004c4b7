// Computation parameter lists: name-value texts read by compute functions.
// Getters are case-blind about names and never fail (a malformed list reads
// as empty); setters put the new pair first and keep the other pairs in
// their order, replacing only a pair whose name is equal, case included.
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "properties/zkit_param_int.h"
#include "properties/zkit_propdata.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_malloc_int.h"
#include "runtime/zkit_perthread_int.h"
#include "zorbek.h"

namespace zb11 {

bool blank(const char *s) { return !s || !strnonempty(s); }

bool split_pairs(const char *list, int *count, char ***words) {
    *count = 0;
    *words = nullptr;
    if (!strsplit(list, nullptr, count, words)) return false;
    if (*count % 2) {
        ZBfree(*words);
        *words = nullptr;
        *count = 0;
        return false;
    }
    return true;
}

void append_value(std::string &out, const char *v) {
    if (blank(v)) {
        out += "{}";
        return;
    }
    if (std::strpbrk(v, "{}[]\" \t\r\n")) {
        out += '{';
        out += v;
        out += '}';
        return;
    }
    out += v;
}

char *dup_text(const char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    char *p = static_cast<char *>(ZBmalloc(n + 1));
    if (p) std::memcpy(p, s, n + 1);
    return p;
}

// A parameter list for a definition's or thread's field: a shared text when
// it fits, which the slots computed with it then hold instead of copies
// (zb10::slot_params).  A list is replaced, never written in place.
char *list_text(const char *s) {
    if (!s) return nullptr;
    if (char *t = zkmem::shared_copy(s, std::strlen(s))) return t;
    return dup_text(s);
}

// ---- the threads' parsed lists ---------------------------------------------------
// Compute functions read their parameters at every computation from the
// few lists in force.  Each thread keeps the lists it read last split into
// their words, keyed by a hash of the text and checked against a copy of
// it, so that a list is split once per thread and text instead of at every
// read; a changed list is another text and is split afresh.

constexpr size_t kListText = 256;  // longer lists are split at every read
constexpr int kListWords = 32;     // as are lists of more words
constexpr int kListSlots = 16;
struct ParsedList {
    uint32_t len;                  // length of text; 0: empty entry
    int n;                         // words (an even number)
    char text[kListText];          // the list as it was
    char words[kListText + kListWords];  // its words, each NUL-terminated
    uint16_t at[kListWords];       // where each word starts in words
};
struct ParsedLists {
    ParsedList list[kListSlots];
};
constinit zkit::PerThread<ParsedLists> thread_lists;

// The parsed entry of list, filled when new; NULL when the list is not kept
// (too long, too many words, malformed).
const ParsedList *parsed(const char *list) {
    const size_t len = strnlen(list, kListText);
    if (len >= kListText) return nullptr;
    // (a thread that finds no room for its lists splits at every read)
    ParsedLists *mine = thread_lists.try_get();
    if (!mine) return nullptr;
    ParsedList (&parsed_lists)[kListSlots] = mine->list;
    // A list read before is found by its length and text, in any entry
    // (the few lists in force are compared faster than hashed).
    if (len)
        for (ParsedList &k : parsed_lists)
            if (k.len == len && k.text[0] == list[0] && std::memcmp(k.text, list, len) == 0)
                return &k;
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; i++) h = (h ^ static_cast<unsigned char>(list[i])) * 16777619u;
    ParsedList &e = parsed_lists[(h ^ (h >> 13)) % kListSlots];
    e.len = 0;
    int n = 0;
    char **w = nullptr;
    if (!split_pairs(list, &n, &w) || n > kListWords) {
        ZBfree(w);
        return nullptr;
    }
    size_t used = 0;
    for (int i = 0; i < n; i++) {
        size_t l = std::strlen(w[i]);
        if (used + l + 1 > sizeof e.words) {
            ZBfree(w);
            return nullptr;
        }
        std::memcpy(e.words + used, w[i], l + 1);
        e.at[i] = static_cast<uint16_t>(used);
        used += l + 1;
    }
    ZBfree(w);
    std::memcpy(e.text, list, len);
    e.n = n;
    e.len = static_cast<uint32_t>(len);
    return &e;
}

// The value of the first pair named `name` (case-blind), or NULL.  The
// returned text points into *words, which the caller frees, or, with
// *words NULL, into the thread's parsed list, valid until the thread's
// next read of a list.
const char *lookup(const char *list, const char *name, char ***words) {
    *words = nullptr;
    if (blank(list) || !name) return nullptr;
    if (const ParsedList *e = parsed(list)) {
        for (int i = 0; i + 1 < e->n; i += 2)
            if (strcasecmp(e->words + e->at[i], name) == 0) return e->words + e->at[i + 1];
        return nullptr;
    }
    int n = 0;
    const unsigned failed_before = zkmem::failed_allocations();
    if (!split_pairs(list, &n, words) || n < 2) {
        ZBfree(*words);
        *words = nullptr;
        // (a list that found no room to be split reads as empty too, but is
        // told: error 1)
        if (zkmem::failed_allocations() != failed_before) ZBerror(nullptr, 1);
        return nullptr;
    }
    for (int i = 0; i + 1 < n; i += 2)
        if (strcasecmp((*words)[i], name) == 0) return (*words)[i + 1];
    return nullptr;
}

}  // namespace zb11

using zb11::blank;

namespace {

// Runs `decode` on the value of `name` and reports whether it was found.
template <typename T, typename F>
T get_param(const char *list, const char *name, T def, int *found, F decode) {
    char **words = nullptr;
    const char *v = zb11::lookup(list, name, &words);
    if (found) *found = v ? 1 : 0;
    T result = v ? decode(v) : def;
    ZBfree(words);
    return result;
}

int insert_formatted(char **listptr, const char *name, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

int insert_formatted(char **listptr, const char *name, const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = zkit::c_vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return 0;
    return ZBinsertParam(listptr, name, buf);
}

int insert_value(char **listptr, const char *name, const char *value) {
    if (!name) return 0;
    std::string pair = name;
    pair += ' ';
    zb11::append_value(pair, value);
    return ZBinsertParam(listptr, name, pair.c_str());
}

}  // namespace

extern "C" {

char *ZBgetStringPropCompParameter(const char *list, const char *name, const char *def,
                                   int *found) {
    char **words = nullptr;
    const char *v = zb11::lookup(list, name, &words);
    if (found) *found = v ? 1 : 0;
    const char *src = v ? v : def;
    char *result = src && !strisnull(src) ? zb11::dup_text(src) : nullptr;
    ZBfree(words);
    return result;
}

PropDefinitionP ZBgetPropDefinitionPropCompParameter(const char *list, const char *name,
                                                     const char *def, int *found) {
    char **words = nullptr;
    const char *v = zb11::lookup(list, name, &words);
    if (found) *found = v ? 1 : 0;
    const char *src = v ? v : def;
    PropDefinitionP ps = nullptr;
    if (src && !strisnull(src)) ps = ZBgetPropDefinition(reinterpret_cast<PropArg>(src), 1);
    ZBfree(words);
    return ps;
}

int ZBgetBitsetEnumPropCompParameter(const char *list, const char *name, const char *enumstr,
                                     int def, int *found) {
    return get_param<int>(list, name, def, found,
                          [&](const char *v) { return ZBdecodeBitsetEnum(v, enumstr); });
}

int64_t ZBgetBitsetEnum64PropCompParameter(const char *list, const char *name,
                                           const char *enumstr, int64_t def, int *found) {
    return get_param<int64_t>(list, name, def, found,
                              [&](const char *v) { return ZBdecodeBitsetEnum64(v, enumstr); });
}

int ZBgetEnumPropCompParameter(const char *list, const char *name, const char *enumstr, int def,
                               int *found) {
    return get_param<int>(list, name, def, found,
                          [&](const char *v) { return ZBdecodeIntOrEnum(v, enumstr); });
}

int ZBgetBooleanPropCompParameter(const char *list, const char *name, int def, int *found) {
    return get_param<int>(list, name, def, found, [](const char *v) { return atob(v); });
}

long ZBgetLongPropCompParameter(const char *list, const char *name, long def, int *found) {
    return get_param<long>(list, name, def, found,
                           [](const char *v) { return std::strtol(v, nullptr, 10); });
}

unsigned long ZBgetULongPropCompParameter(const char *list, const char *name, unsigned long def,
                                          int *found) {
    return get_param<unsigned long>(list, name, def, found,
                                    [](const char *v) { return std::strtoul(v, nullptr, 10); });
}

double ZBgetDoublePropCompParameter(const char *list, const char *name, double def,
                                    int *found) {
    return get_param<double>(list, name, def, found,
                             [](const char *v) { return zkit::c_strtod(v, nullptr); });
}

int ZBgetLongListPropCompParameter(const char *list, const char *name, long **array,
                                   int *found) {
    if (array) *array = nullptr;
    char **words = nullptr;
    const char *v = zb11::lookup(list, name, &words);
    if (found) *found = v ? 1 : 0;
    int n = 0;
    char **items = nullptr;
    const unsigned failed_before = zkmem::failed_allocations();
    if (v && strsplit(v, nullptr, &n, &items) && n > 0 && array) {
        *array = static_cast<long *>(ZBmalloc(sizeof(long) * static_cast<size_t>(n)));
        if (*array)
            for (int i = 0; i < n; i++) (*array)[i] = std::strtol(items[i], nullptr, 10);
        else
            n = 0;
    }
    // (numbers that found no room are none, and that is told: error 1)
    if (zkmem::failed_allocations() != failed_before) {
        ZBfree(array ? *array : nullptr);
        if (array) *array = nullptr;
        n = 0;
        ZBerror(nullptr, 1);
    }
    ZBfree(items);
    ZBfree(words);
    return n;
}

int ZBdefinesParameter(const char *list, const char *name) {
    char **words = nullptr;
    const char *v = zb11::lookup(list, name, &words);
    ZBfree(words);
    return v ? 1 : 0;
}

int ZBinsertParam(char **listptr, const char *name, const char *pairtext) try {
    if (!listptr || !name || !pairtext) return 0;
    std::string out = pairtext;
    const char *old = *listptr;
    if (!blank(old)) {
        if (std::strstr(old, name)) {
            int n = 0;
            char **words = nullptr;
            const unsigned failed_before = zkmem::failed_allocations();
            if (!zb11::split_pairs(old, &n, &words)) {
                // (a list that found no room to be split is told: error 1)
                if (zkmem::failed_allocations() != failed_before) ZBerror(nullptr, 1);
                return 0;
            }
            for (int i = 0; i + 1 < n; i += 2) {
                if (std::strcmp(words[i], name) == 0) continue;
                out += ' ';
                zb11::append_value(out, words[i]);
                out += ' ';
                zb11::append_value(out, words[i + 1]);
            }
            ZBfree(words);
        } else {
            out += ' ';
            out += old;
        }
    }
    char *text = zb11::list_text(out.c_str());
    if (!text) return ZBerror(nullptr, 1);
    ZBfree(*listptr);
    *listptr = text;
    zbp::parameters_changed();
    return 1;
} catch (...) {
    zkit::report_exception("ZBinsertParam", nullptr);
    return 0;
}

int ZBsetStringPropCompParameter(char **listptr, const char *name, const char *text) {
    return insert_value(listptr, name, text);
}

int ZBsetLongPropCompParameter(char **listptr, const char *name, long value) {
    return name ? insert_formatted(listptr, name, "%s %ld", name, value) : 0;
}

int ZBsetULongPropCompParameter(char **listptr, const char *name, unsigned long value) {
    return name ? insert_formatted(listptr, name, "%s %lu", name, value) : 0;
}

int ZBsetBooleanPropCompParameter(char **listptr, const char *name, int value) {
    return name ? insert_formatted(listptr, name, "%s %d", name, value) : 0;
}

int ZBsetDoublePropCompParameter(char **listptr, const char *name, double value) {
    return name ? insert_formatted(listptr, name, "%s %g", name, value) : 0;
}

int ZBsetEnumPropCompParameter(char **listptr, const char *name, int value,
                               const char *enumstr) {
    char buf[99];
    ZBencodeEnum(buf, sizeof buf, value, enumstr, nullptr);
    return insert_value(listptr, name, buf);
}

int ZBsetBitsetEnumPropCompParameter(char **listptr, const char *name, int value,
                                     const char *enumstr) {
    char buf[127];
    ZBencodeBitsetEnum(buf, sizeof buf, static_cast<uint32_t>(value), enumstr);
    return insert_value(listptr, name, buf);
}

int ZBsetBitsetEnum64PropCompParameter(char **listptr, const char *name, int64_t value,
                                       const char *enumstr) {
    char buf[255];
    ZBencodeBitsetEnum64(buf, sizeof buf, static_cast<uint64_t>(value), enumstr);
    return insert_value(listptr, name, buf);
}

int ZBsetPropCompParameterList(char **listptr, const char *text, int *newname) {
    if (newname) *newname = 0;
    if (!listptr) return 0;
    if (blank(text)) return 1;
    int n = 0;
    char **words = nullptr;
    if (!zb11::split_pairs(text, &n, &words)) return 0;
    // Work on a copy so that a failure leaves the list as it was.
    char *work = zb11::list_text(*listptr);
    if (*listptr && !work) {
        ZBfree(words);
        return 0;
    }
    int fresh = 0;
    for (int i = 0; i + 1 < n; i += 2) {
        if (!ZBdefinesParameter(work, words[i])) fresh = 1;
        if (!ZBsetStringPropCompParameter(&work, words[i], words[i + 1])) {
            ZBfree(work);
            ZBfree(words);
            return 0;
        }
    }
    ZBfree(words);
    ZBfree(*listptr);
    *listptr = work;
    zbp::parameters_changed();
    if (newname) *newname = fresh;
    return 1;
}

// ---- definition-level lists ------------------------------------------------

char **ZBgetPropParameterFieldPtr(PropArg prop) {
    // (asked by compute functions on every computation: a code's definition
    // is read in place, and the thread's data slot is found inline when it
    // holds one already)
    return zkit::guarded_entry("ZBgetPropParameterFieldPtr", nullptr, static_cast<char **>(nullptr), [prop] {
        PropDefinitionP ps =
            prop < ZB_PROPARG_NAME_MIN ? zb10::code_definition(prop) : ZBgetPropDefinition(prop, 1);
        if (!ps) return static_cast<char **>(nullptr);
        int slot = zb10::thread_data_slot(ps);
        if (slot >= 0) return &ps->ptdata[slot].parameters;
        // (a list the definition cannot own is not handed out to be changed)
        if (!ZBdynamizePropDefinition(ps, PS_PARAMSOWNED)) return static_cast<char **>(nullptr);
        return &ps->parameters;
    });
}

void ZBrestorePropParameters(PropArg prop, char *text, int copy, int reserved) {
    (void)reserved;
    char **field = ZBgetPropParameterFieldPtr(prop);
    if (!field) return;
    char *value = copy ? zb11::list_text(text) : text;
    if (copy && text && !value) return;
    // A thread without a data slot of its own restores the standard list,
    // which other threads copy as they take their slots: it is replaced
    // under the definition's write lock.  (Inside a read hold of its own
    // without a slot to note an upgrade the lock is refused; the list is
    // restored all the same, as the caller's computation expects.)
    PropDefinitionP ps =
        prop < ZB_PROPARG_NAME_MIN ? zb10::code_definition(prop) : ZBgetPropDefinition(prop, 1);
    const int lockres = ps && field == &ps->parameters ? ZBlockPropertyMutex(ps, 1) : ZB_LOCK_REFUSED;
    ZBfree(*field);
    *field = value;
    zbp::parameters_changed();
    if (lockres != ZB_LOCK_REFUSED) ZBunlockPropertyMutex(ps, lockres);
}

int ZBresetPropParameters(PropArg prop) {
    PropDefinitionP ps = ZBgetPropDefinition(prop, 1);
    if (!ps) return 0;
    // The standard list is replaced under the definition's write lock: a
    // thread taking its slot meanwhile copies it under the read lock.  (The
    // calling thread's own slot is taken before, as the thread list setter
    // takes it.)
    const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
    const int lockres = ZBlockPropertyMutex(ps, 1);
    if (lockres == ZB_LOCK_REFUSED) return ZBerror(nullptr, 451, ZB_MAXPROPTHREADS);
    zkit::ScopeExit unlock([&] { ZBunlockPropertyMutex(ps, lockres); });
    if (!ZBdynamizePropDefinition(ps, PS_PARAMSOWNED)) return 0;
    char *std_list = zb11::list_text(ps->default_parameters);
    if (ps->default_parameters && !std_list) return 0;
    ZBfree(ps->parameters);
    ps->parameters = std_list;
    zbp::parameters_changed();
    if (slot >= 0) {
        char *own = zb11::list_text(ps->parameters);
        if (ps->parameters && !own) return 0;
        ZBfree(ps->ptdata[slot].parameters);
        ps->ptdata[slot].parameters = own;
        zbp::parameters_changed();
    }
    return 1;
}

namespace {
constexpr int kMalformedList = 332;

int set_thread_parameter_list(const char *propname, const char *text, ErrorFuncP ef) {
    const unsigned failed_before = zkmem::failed_allocations();
    // A text that is no list of pairs is refused before any list is
    // touched (the list setter refuses it without a word).
    if (!zb11::blank(text)) {
        int n = 0;
        char **words = nullptr;
        if (!zb11::split_pairs(text, &n, &words)) {
            if (zkmem::failed_allocations() != failed_before) return ZBerror(ef, 1), 0;
            return ZBerror(ef, kMalformedList, text), 0;
        }
        ZBfree(words);
    }
    PropDefinitionP ps = nullptr;
    if (!ZBpropertyCheck(nullptr, propname, -1, ef, &ps, nullptr, nullptr, nullptr, nullptr) || !ps)
        return 0;
    // The calling thread's slot is taken before the write lock: taking one
    // takes the read lock through the queue mutex, which a thread waiting
    // for the write lock holds meanwhile, so a thread taking its slot under
    // the write lock and one waiting for it would wait for each other.
    const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
    const int lockres = ZBlockPropertyMutex(ps, 1);
    if (lockres == ZB_LOCK_REFUSED) return ZBerror(ef, 451, ZB_MAXPROPTHREADS);
    int ok = 1;
    if (zb11::writes_standard_list()) {
        if (!ZBdynamizePropDefinition(ps, PS_PARAMSOWNED) ||
            !ZBsetPropCompParameterList(&ps->parameters, text, nullptr))
            ok = 0;
        else
            ZBreparsePropParameters(ps, ef);
    }
    if (slot >= 0 && !ZBsetPropCompParameterList(&ps->ptdata[slot].parameters, text, nullptr))
        ok = 0;
    ZBunlockPropertyMutex(ps, lockres);
    // (a list refused short of memory: the list setter reports nothing)
    if (!ok && zkmem::failed_allocations() != failed_before) ZBerror(ef, 1);
    return ok;
}
}  // namespace

int ZBsetThreadPropertyParameterList(const char *propname, const char *text, ErrorFuncP ef) {
    return zkit::guarded_entry("ZBsetThreadPropertyParameterList", ef, 0,
                               [&] { return set_thread_parameter_list(propname, text, ef); });
}

void ZBsetPropertyTimeout(PropDefinitionP ps, double seconds) {
    if (ps) ps->ptimeout = seconds;
}

void ZBsetPropTimeout(PropArg prop, double seconds) {
    ZBsetPropertyTimeout(ZBgetPropDefinition(prop, 1), seconds);
}

}  // extern "C"
