// The filter table: start-up, lookup by text, conversion of the value
// texts, element filters made on demand, slots, freeing and retiring
// records, property filter lists, the filter query and loading every
// filter file of the search path.
#include <dirent.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/zkit_bio_int.h"
#include "properties/zkit_filter_int.h"
#include "properties/zkit_propdata.h"
#include "runtime/zkit_once_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

extern "C" {
PropFilter filtertab[ZB_NFILTERS];
}

using namespace zkfilter;

namespace {

// Frees the texts of a record that owns them (its authorship aside).
void free_owned_texts(PropFilter *f) {
    for (char *t : {f->filename, f->string_fv1, f->string_fv2, f->string_fv3, f->subfield, f->recog}) ZBfree(t);
}

pthread_mutex_t filtermux = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// (callers hold it across their own code: a child starts it free, see
// zkit::LockFreeInChild)
[[maybe_unused]] const bool filter_fork_steps =
    zkit::add_fork_steps(zkit::kForkFilters, zkit::LockFreeInChild<filtermux>::steps);
bool builtins_installed = false;

// The definition each table record holds a reference to: one reference per
// record, given back to that same definition when the record is cleared,
// also after the definition was replaced under its name or code.
PropDefinitionP held[ZB_NFILTERS];

int record_of(const PropFilter *f) {
    if (f < filtertab || f >= filtertab + ZB_NFILTERS) return -1;
    return static_cast<int>(f - filtertab);
}

// The record's reference moves to ps (none: given back).  Records outside
// the table hold no references.
void hold(PropFilter *f, PropDefinitionP ps) {
    const int i = record_of(f);
    if (i < 0) return;
    TableLock lock;
    PropDefinitionP old = held[i];
    if (old == ps) return;
    if (ps) ZBincrPropRefcount(ps);
    held[i] = ps;
    if (old) ZBdecrPropRefcount(old);
}

bool holds(const PropFilter *f) {
    const int i = record_of(f);
    TableLock lock;
    return i >= 0 && held[i] != nullptr;
}

// The definition whose value type the record's converted values have: the
// one it holds, else the one its code names now.
PropDefinitionP values_def(const PropFilter *f) {
    const int i = record_of(f);
    if (i >= 0 && held[i]) return held[i];
    return filter_def(f);
}

// Names and alias lists of retired filters, kept for the threads that may
// still read them until the table is reset (the shutdown resets it).  A
// plain array of the library's heap: nothing here is destroyed at exit
// before or after the shutdown runs.  Written under the table lock.
struct RetiredTexts {
    char **texts;      // the texts, nused of nalloc
    size_t nused;
    size_t nalloc;
};
RetiredTexts retired = {nullptr, 0, 0};

void retire_text(char *t) {
    if (!t) return;
    if (retired.nused == retired.nalloc) {
        size_t n = retired.nalloc ? 2 * retired.nalloc : 16;
        auto *grown = static_cast<char **>(ZBrealloc(retired.texts, n * sizeof(char *)));
        if (!grown) return;  // kept unfreed: a reader may still hold it
        retired.texts = grown;
        retired.nalloc = n;
    }
    retired.texts[retired.nused++] = t;
}

void free_retired_texts() {
    for (size_t i = 0; i < retired.nused; i++) ZBfree(retired.texts[i]);
    ZBfree(retired.texts);
    retired = {nullptr, 0, 0};
}

constexpr int kA_ELEMENT = 44;

// Each built-in definition whose row names a built-in filter gets it as its
// scope (pfilter[0]); the others keep none and so skip the scope test.  The
// scope walk skips the member-type scopes on lists without members of an
// unusual type, so binding them costs the usual structures nothing.
void bind_builtin_scopes() {
    for (int code = 1; code <= ZB_NBUILTINPROPS; code++) {
        const char *name = zb_propdata_filter_name(static_cast<PropCode>(code));
        if (!name) continue;
        PropFilter *f = nullptr;
        for (int i = 1; i < ZB_NFILTERS && filtertab[i].fcode && !f; i++)
            if ((filtertab[i].flags & FILTER_FLAG_BUILTIN) && filtertab[i].author.itemname &&
                !std::strcmp(filtertab[i].author.itemname, name))
                f = &filtertab[i];
        if (f) propdata[code - 1].pfilter[0] = f;
    }
}

char *dup_text(const char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char *d = static_cast<char *>(ZBmalloc(n));
    if (d) std::memcpy(d, s, n);
    return d;
}

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!std::isspace(static_cast<unsigned char>(*s))) return false;
    return true;
}

bool is_name(PropArg a) { return a >= ZB_PROPARG_NAME_MIN; }

const char *filter_name(const PropFilter *f) {
    return f->author.itemname ? f->author.itemname : "";
}

// Copies the built-in rows into the table (once per process, and again
// after a reset has cleared them).
void install_builtins() {
    if (builtins_installed) return;
    for (int i = 0; i < ZB_NBUILTINFILTERS; i++) {
        const BuiltinFilterRow &r = kBuiltinFilters[i];
        PropFilter &f = filtertab[i];
        std::memset(&f, 0, sizeof f);
        f.fcode = r.prop ? reinterpret_cast<PropArg>(r.prop) : 0;
        f.foperator = r.op;
        f.fmode = r.mode;
        f.author.itemname = const_cast<char *>(r.name);
        f.author.comment = const_cast<char *>(r.name);
        f.author.version = const_cast<char *>("1.0");
        f.recog = const_cast<char *>(r.recog);
        f.string_fv1 = const_cast<char *>(r.v1);
        f.string_fv2 = const_cast<char *>(r.v2);
        f.string_fv3 = const_cast<char *>(r.v3);
        f.subfield = const_cast<char *>(r.subfield);
        f.flags = r.flags;
        f.subfieldidx = -1;
    }
    for (int i = ZB_NBUILTINFILTERS; i < ZB_NFILTERS; i++) {
        std::memset(&filtertab[i], 0, sizeof filtertab[i]);
        filtertab[i].subfieldidx = -1;
    }
    builtins_installed = true;
}

// The lookup key: the text up to the first "#" (at most 255 characters),
// letters, digits and "+" only ("+" tells "r8+" from "r8").
std::string lookup_key(const char *text) {
    std::string k;
    for (const char *p = text; *p && *p != '#' && k.size() < 255; p++)
        if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+') k.push_back(*p);
    return k;
}

bool key_matches(const PropFilter &f, const char *key) {
    if (f.author.itemname && *f.author.itemname && strlazycmp(f.author.itemname, key) == 0)
        return true;
    return f.recog && *f.recog && ZBdecodeNocaseEnum(key, f.recog) != ZB_ENUM_NOMATCH;
}

// The first listed filter (name or recognition list) the key finds.
PropFilter *scan_key(const char *key, long regid) {
    for (int i = 0; i < ZB_NFILTERS; i++) {
        PropFilter &f = filtertab[i];
        if (!(f.recog && *f.recog) && !(f.author.itemname && *f.author.itemname)) continue;
        if (regid > 0 && f.author.regid != regid) continue;
        if (key_matches(f, key)) return &f;
    }
    return nullptr;
}

// A text the autoload hook may turn into a file name: a plain name.
bool plain_name(const char *text) {
    if (!text[0] || text[0] == '.') return false;
    for (const char *p = text; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || std::strchr("/\\|~$", c)) return false;
    }
    return true;
}

// A new element filter for element z in a free slot (the mutex is held).
PropFilter *make_element_filter(int z) {
    const ElementData &e = eldata[z];
    if (!e.symbol || !e.name) return nullptr;
    PropDefinitionP ps = ZBgetPropDefinition(static_cast<PropArg>(kA_ELEMENT), 0x2);
    if (!ps) return nullptr;
    PropFilter *f = ZBfindFreeFilterSlot();
    if (!f) return nullptr;
    std::string name = e.name;
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    std::string lower = e.name;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string recog = lower + "," + e.symbol;
    // A third alias, the name without its ending, when no filter has it.
    size_t cut = 0;
    if (lower.size() > 5 && lower.compare(lower.size() - 3, 3, "ium") == 0) cut = 3;
    else if (lower.size() > 4 && lower.compare(lower.size() - 2, 2, "us") == 0) cut = 2;
    if (cut) {
        std::string alias = lower.substr(0, lower.size() - cut);
        if (!scan_key(alias.c_str(), 0)) recog += "," + alias;
    }
    std::string comment = "Classic " + lower + " atom";
    char num[16];
    std::snprintf(num, sizeof num, "%d", z);
    ZBinitAuthorship(&f->author, 0, 0, nullptr);
    f->author.itemname = const_cast<char *>(name.c_str());
    f->author.comment = const_cast<char *>(comment.c_str());
    f->recog = const_cast<char *>(recog.c_str());
    f->string_fv1 = num;
    f->fcode = static_cast<PropArg>(kA_ELEMENT);
    f->foperator = FILTER_EXACT;
    f->fmode = FILTER_SIMPLE;
    f->subfieldidx = -1;
    // Owned copies of every text replace the borrowed ones above; when one
    // cannot be made (error 1), those made go and the slot is free again.
    if (!ZBdynamizeFilterDefinition(f)) {
        ZBfreeAuthorship(&f->author, 1, nullptr);
        free_owned_texts(f);
        ZBinitSingleFilter(f);
        return nullptr;
    }
    f->fv1 = pv_null;
    f->fv1.l = z;
    f->flags |= FILTER_FLAG_CONVERTED;
    hold(f, ps);
    return f;
}

// Element z whose name (case-blind) or symbol (exact) is the key.
int find_element(const char *key) {
    for (int z = 1; z <= ZB_MAXELEMENT; z++) {
        const ElementData &e = eldata[z];
        if (!e.symbol) break;
        if (std::strcmp(e.symbol, key) == 0 || (e.name && strcasecmp(e.name, key) == 0)) return z;
    }
    return 0;
}

}  // namespace

namespace zkfilter {

PropFilter snapshot(const PropFilter *f) {
    if (read_in_place(f)) return *f;
    TableLock lock;
    return *f;
}

PropDefinitionP filter_def(const PropFilter *f) {
    if (!f || !f->fcode) return nullptr;
    return ZBgetPropDefinition(f->fcode, 0x2);
}

int filter_type(const PropFilter *f, PropDefinitionP ps) {
    if (!ps) return -1;
    if (f->subfieldidx == -1) return ps->pvtype;
    return ZBgetSubfieldType(ps, ps->pvtype, static_cast<int>(f->subfieldidx & 0xffffffff),
                             static_cast<int>(f->subfieldidx >> 32));
}

}  // namespace zkfilter

extern "C" {

int ZBlockFilterMutex(void) {
    if (__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED)) return -1;
    return ZBmutexLock(&filtermux);
}

int ZBunlockFilterMutex(void) {
    if (__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED)) return -1;
    return ZBmutexUnlock(&filtermux);
}

void ZBinitSingleFilter(PropFilter *f) {
    if (!f) return;
    hold(f, nullptr);
    f->fcode = 0;
    f->foperator = FILTER_NONE;
    f->fmode = FILTER_SIMPLE;
    f->recog = nullptr;
    f->filename = nullptr;
    f->flags = 0;
    f->string_fv1 = f->string_fv2 = f->string_fv3 = nullptr;
    f->subfield = nullptr;
    f->fv1 = f->fv2 = f->fv3 = pv_null;
    f->subfieldidx = -1;
    std::memset(&f->author, 0, sizeof f->author);
    ZBinitAuthorship(&f->author, 0, 0, nullptr);
}

PropFilter *ZBfindFreeFilterSlot(void) {
    TableLock lock;
    install_builtins();
    for (int i = 1; i < ZB_NFILTERS; i++) {
        PropFilter *f = &filtertab[i];
        if (f->foperator != FILTER_NONE || f->fcode || f->recog || f->author.itemname) continue;
        ZBinitSingleFilter(f);
        return f;
    }
    return nullptr;
}

int ZBdynamizeFilterDefinition(PropFilter *f) {
    if (!f) return 0;
    if (f->flags & FILTER_FLAG_DYNAMIZED) return 1;
    bool ok = zbbio::dynamize_authorship(&f->author, nullptr);
    char **texts[] = {&f->filename, &f->string_fv1, &f->string_fv2, &f->string_fv3,
                      &f->subfield, &f->recog};
    for (char **t : texts) {
        if (!*t) continue;
        char *c = dup_text(*t);
        if (!c) ok = false;
        *t = c;
    }
    f->flags |= FILTER_FLAG_DYNAMIZED;
    if (!ok) return ZBerror(nullptr, 1);
    return 1;
}

int ZBfreeConvertedFilterValues(PropFilter *f) {
    if (!f || !(f->flags & FILTER_FLAG_CONVERTED)) return 0;
    PropDefinitionP ps = values_def(f);
    int type = filter_type(f, ps);
    if (type >= 0) {
        ZBfreePropValue(&f->fv1, static_cast<PropValueType>(type), nullptr, nullptr);
        ZBfreePropValue(&f->fv2, static_cast<PropValueType>(type), nullptr, nullptr);
        ZBfreePropValue(&f->fv3, static_cast<PropValueType>(type), nullptr, nullptr);
    }
    f->fv1 = f->fv2 = f->fv3 = pv_null;
    f->flags &= ~FILTER_FLAG_CONVERTED;
    return 1;
}

int ZBfreeFilter(PropFilter *f) {
    if (!f) return 0;
    TableLock lock;
    ZBfreeConvertedFilterValues(f);
    const bool dyn = (f->flags & FILTER_FLAG_DYNAMIZED) != 0;
    ZBtrace(kTraceFilter, 0, "free filter %s dynamic %d", filter_name(f), dyn ? 1 : 0);
    ZBfreeAuthorship(&f->author, dyn ? 1 : 0, nullptr);
    // The record's reference to its property definition goes with it: to
    // the definition it holds, else (a record its maker filled in) to the
    // one its code names.
    if (holds(f)) {
        hold(f, nullptr);
    } else if (PropDefinitionP ps = filter_def(f); ps && !(f->flags & FILTER_FLAG_BUILTIN)) {
        ZBdecrPropRefcount(ps);
    }
    if (dyn) free_owned_texts(f);
    ZBinitSingleFilter(f);
    return 1;
}

int ZBconvertFilter(PropFilter *f, ErrorFuncP ef) {
    if (!f) return 0;
    // Under the lock throughout: a table record may be replaced by a
    // filter file read or received in another thread.
    TableLock lock;
    if (f->flags & FILTER_FLAG_CONVERTED) return 1;
    // The flag is published last (and atomically): a converted built-in row
    // is read without the lock.
    auto publish = [f] {
        __atomic_store_n(&f->flags, f->flags | FILTER_FLAG_CONVERTED, __ATOMIC_RELEASE);
    };
    if (!f->fcode) {
        publish();
        return 1;
    }
    PropDefinitionP ps = filter_def(f);
    if (!ps) return 0;
    int64_t idx = -1;
    if (!blank(f->subfield)) {
        if (ps->pvtype != P_COMPOUND) return 0;
        idx = ZBgetNamedCompoundFieldIndex(ps, f->subfield);
        if (idx < 0) return 0;
    }
    f->subfieldidx = idx;
    const char *texts[3] = {f->string_fv1, f->string_fv2, f->string_fv3};
    PropValue *vals[3] = {&f->fv1, &f->fv2, &f->fv3};
    const int type = filter_type(f, ps);
    for (int i = 0; i < 3; i++) {
        *vals[i] = pv_null;
        if (!texts[i]) continue;
        int ok = idx == -1 ? ZBdecodeDefaultValue(texts[i], ps, nullptr, ef, vals[i])
                           : ZBdecodePropString(texts[i], ps, idx, nullptr, ef, vals[i]);
        if (!ok) {
            for (int j = 0; j < i; j++)
                if (type >= 0) ZBfreePropValue(vals[j], static_cast<PropValueType>(type), nullptr, ef);
            for (PropValue *v : vals) *v = pv_null;
            return 0;
        }
    }
    publish();
    return 1;
}

PropFilter *ZBdecodeFilter(const char *text, int create) try {
    if (blank(text) || strcasecmp(text, "none") == 0) return nullptr;
    if (std::strspn(text, " 0") == std::strlen(text)) return nullptr;
    TableLock lock;
    install_builtins();
    const char *t = text[0] == '!' ? text + 1 : text;
    if (!*t) return nullptr;
    long regid = ZBextractRegid(t);
    if (regid > 0 && t[0] == '#') {
        for (PropFilter &f : filtertab)
            if (f.recog && *f.recog && f.author.regid == regid) return &f;
        return nullptr;
    }
    std::string key = lookup_key(t);
    if (key.empty()) return nullptr;
    if (PropFilter *f = scan_key(key.c_str(), regid > 0 ? regid : 0)) return f;
    char *end = nullptr;
    long n = std::strtol(key.c_str(), &end, 10);
    if (end && !*end && n >= 1 && n < ZB_NFILTERS && filtertab[n].recog && *filtertab[n].recog)
        return &filtertab[n];
    if (!create) return nullptr;
    if (int z = find_element(key.c_str())) return make_element_filter(z);
    if (!globcontrol.filterautoloadhook || !plain_name(t)) return nullptr;
    return static_cast<PropFilter *>(globcontrol.filterautoloadhook(t));
} catch (...) {
    zkit::report_exception("ZBdecodeFilter", nullptr);
    return nullptr;
}

int ZBinitFilters(int stage) {
    TableLock lock;
    install_builtins();
    for (int i = 0; i < ZB_NFILTERS; i++) {
        PropFilter &f = filtertab[i];
        if (i > 0 && !f.fcode) break;
        if (!f.fcode) {
            f.flags |= FILTER_FLAG_CONVERTED;
            continue;
        }
        PropDefinitionP ps = nullptr;
        if (is_name(f.fcode)) {
            // A property named by text: a built-in definition takes its code,
            // any other waits until it is defined.
            ps = ZBgetPropDefinition(f.fcode, 0x2);
            if (ps && (f.flags & FILTER_FLAG_BUILTIN) && stage == 0) {
                PropCode code = ZBgetPropCode(ps);
                if (code > 0 && code < ZB_PROPARG_NAME_MIN) f.fcode = static_cast<PropArg>(code);
            }
        } else {
            ps = ZBgetPropDefinition(f.fcode, 0x2);
        }
        if (stage == 1 && ps) hold(&f, ps);
        if (f.flags & FILTER_FLAG_CONVERTED) continue;
        if (!ps || (stage == 0 && is_name(f.fcode))) {
            ZBtrace(kTraceInit, 0, "skip initialization of autoload filter `%s' in stage %d",
                    filter_name(&f), stage);
            continue;
        }
        if (ZBconvertFilter(&f, nullptr)) {
            f.author.regid = i;
            ZBtrace(kTraceInit, 0, "init filter `%s' position %d", filter_name(&f), i);
        } else {
            ZBtrace(kTraceInit, 0, "failed to init filter `%s' in stage %d", filter_name(&f),
                    stage);
        }
    }
    if (stage == 0) {
        int i = 1;
        while (i < ZB_NFILTERS && filtertab[i].fcode) i++;
        for (; i < ZB_NFILTERS; i++) ZBinitSingleFilter(&filtertab[i]);
        static const char *const elements[] = {"H", "B", "C", "N", "O", "F",
                                               "Si", "P", "S", "Cl", "Br", "I"};
        for (const char *sym : elements) {
            PropFilter *f = ZBdecodeFilter(sym, 1);
            if (!f) {
                ZBtrace(kTraceInit, 0, "failed to init filter `%s' in stage %d", sym, stage);
                return 0;
            }
        }
    }
    if (stage == 0) bind_builtin_scopes();
    ZBtrace(kTraceInit, 0, "filter init stage %d complete", stage);
    return 1;
}

int ZBdeleteFilter(const char *text) {
    TableLock lock;
    PropFilter *f = ZBdecodeFilter(text, 0);
    if (!f || f == &filtertab[0]) return 0;
    // Other threads may still hold the record: it is retired, not freed.
    // Lookups no longer find it, its slot is not handed out again (its
    // operator stays) and its values stay until the table is reset.
    ZBtrace(kTraceFilter, 0, "retire filter %s", filter_name(f));
    if (f->flags & FILTER_FLAG_DYNAMIZED) {
        // The owned texts are freed with the table reset.
        retire_text(f->author.itemname);
        retire_text(f->recog);
    }
    f->author.itemname = nullptr;
    f->recog = nullptr;
    if (f->foperator == FILTER_NONE) f->foperator = FILTER_EXACT;
    return 1;
}

int ZBresetAllFilters(void) {
    TableLock lock;
    install_builtins();
    ZBtrace(kTraceFilter, 0, "start to reset all filters");
    for (int i = 0; i < ZB_NFILTERS; i++) {
        PropFilter &f = filtertab[i];
        if ((f.flags & FILTER_FLAG_BUILTIN) && (f.flags & FILTER_FLAG_DYNAMIZED)) {
            // A built-in row given texts of its own: they go with it, and
            // the row is installed afresh below.
            ZBfreeFilter(&f);
            continue;
        }
        if (f.flags & FILTER_FLAG_BUILTIN) {
            ZBfreeConvertedFilterValues(&f);
            hold(&f, nullptr);
            continue;
        }
        if (f.foperator == FILTER_NONE && !f.fcode && !f.recog && !f.author.itemname) continue;
        if (f.flags & FILTER_FLAG_DYNAMIZED) {
            // A retired record forgot its name and aliases: nothing to free there.
            ZBfreeFilter(&f);
        } else {
            ZBfreeConvertedFilterValues(&f);
            ZBinitSingleFilter(&f);
        }
    }
    free_retired_texts();
    // The built-in rows get their property names back for the next start.
    builtins_installed = false;
    install_builtins();
    ZBtrace(kTraceFilter, 0, "filter reset complete");
    return 1;
}

int ZBdecodePropertyFilterList(const char *text, PropDefinitionP ps) try {
    if (!ps) return 0;
    for (auto &p : ps->pfilter) p = nullptr;
    if (blank(text)) return 1;
    int n = 0;
    const char *p = text;
    while (*p) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
        if (!*p) break;
        const char *s = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) p++;
        std::string word(s, static_cast<size_t>(p - s));
        if (strcasecmp(word.c_str(), "none") == 0) continue;
        PropFilter *f = ZBdecodeFilter(word.c_str(), 1);
        if (!f) return 0;
        if (n < ZB_MAXPROPFILTERS) ps->pfilter[n++] = f;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBdecodePropertyFilterList", nullptr);
    return 0;
}

StringTable *ZBqueryFilterDatabase(const char *keyword, int objclass, int matchmode,
                                   int casesensitive) try {
    StringTable *t = ZBcreateStringTable(nullptr);
    if (!t || blank(keyword)) return t;
    const uint64_t flags = zbkeyword::query_flags(matchmode, casesensitive);
    auto m = [&](const char *v) { return v && *v && ZBgenericKeywordMatch(v, keyword, flags); };
    auto exact = [&](const char *v) { return v && *v && ZBgenericKeywordMatch(v, keyword, 0); };
    TableLock lock;
    install_builtins();
    for (PropFilter &f : filtertab) {
        if (!f.recog || !*f.recog) continue;
        PropDefinitionP ps = filter_def(&f);
        if (!ps) continue;
        if (objclass != P_AUTO && static_cast<int>(ps->pobjclass) != objclass) continue;
        const char *pname = ps->author.itemname;
        bool hit = m(f.author.itemname) || m(pname) ||
                   (pname && std::strlen(pname) > 2 && m(pname + 2)) ||
                   exact(f.author.base_uuid) || exact(f.author.version_uuid) ||
                   m(f.author.author) || m(ps->poriginalname) || m(ps->pnativename) ||
                   m(f.author.affiliation) || m(f.author.orcid) || m(f.author.category) ||
                   exact(f.author.doi) ||
                   (casesensitive ? ZBdecodeCaseEnum(keyword, f.recog)
                                  : ZBdecodeNocaseEnum(keyword, f.recog)) != ZB_ENUM_NOMATCH;
        if (!hit && f.author.keywords) {
            std::string kw = f.author.keywords;
            size_t i = 0;
            while (!hit && i < kw.size()) {
                while (i < kw.size() && std::isspace(static_cast<unsigned char>(kw[i]))) i++;
                size_t j = i;
                while (j < kw.size() && !std::isspace(static_cast<unsigned char>(kw[j]))) j++;
                if (j > i) hit = m(kw.substr(i, j - i).c_str());
                i = j;
            }
        }
        if (hit) ZBaddStringTableString(t, filter_name(&f), 1);
    }
    return t;
} catch (...) {
    zkit::report_exception("ZBqueryFilterDatabase", nullptr);
    return nullptr;
}

int ZBloadAllFilters(void) try {
    const char *dirs = globcontrol.filterpath.dirs;
    if (!dirs) return 1;
    std::string all = dirs;
    size_t i = 0;
    while (i <= all.size()) {
        size_t j = all.find('\t', i);
        if (j == std::string::npos) j = all.size();
        std::string dir = all.substr(i, j - i);
        i = j + 1;
        if (dir.empty()) continue;
        DIR *d = opendir(dir.c_str());
        if (!d) continue;
        zkit::ScopeExit closed([d] { closedir(d); });
        while (dirent *e = readdir(d)) {
            const char *dot = std::strrchr(e->d_name, '.');
            if (!dot || std::strcmp(dot + 1, "fil") != 0) continue;
            std::string key;
            for (const char *p = e->d_name; *p && *p != '.' && key.size() < 79; p++)
                key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
            if (!key.empty()) ZBdecodeFilter(key.c_str(), 1);
        }
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBloadAllFilters", nullptr);
    return 0;
}

}  // extern "C"

namespace zkfilter {
bool release_reference(PropFilter *f) {
    if (!holds(f)) return false;
    hold(f, nullptr);
    return true;
}

void hold_reference(PropFilter *f, PropDefinitionP ps) { hold(f, ps); }
}  // namespace zkfilter
