// The keyword query over the property database: the names of the
// definitions whose name, identifiers, provenance or keywords match a text.
#include "properties/zkit_propdata.h"
#include "runtime/zkit_entry_int.h"

#include <fnmatch.h>
#include <regex.h>
#include <strings.h>

#include <string>

namespace {

using namespace zbkeyword;

// Case-insensitive search for needle in hay.
const char *find(const char *hay, const char *needle, bool nocase) {
    return nocase ? strcasestr(hay, needle) : std::strstr(hay, needle);
}

// The first mode bit found decides, in the order regexp, glob, like, left, right, substring; with
// none set the whole strings must be equal. Both pointers must be non-null, since strlen runs
// before the mode is looked at.
bool matches(const char *value, const char *pattern, uint64_t flags) {
    bool nocase = flags & kIgnoreCase;
    size_t lv = std::strlen(value), lp = std::strlen(pattern);
    if (flags & kRegexp) {
        regex_t re;
        // A pattern that does not compile counts as no match, and regfree is then not called. The
        // pattern is compiled afresh for each value.
        if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB | (nocase ? REG_ICASE : 0))) return false;
        bool hit = regexec(&re, value, 0, nullptr, 0) == 0;
        regfree(&re);
        return hit;
    }
    if (flags & kGlob) return fnmatch(pattern, value, nocase ? FNM_CASEFOLD : 0) == 0;
    if (flags & kLike) return strlike(value, pattern, 0, nocase ? 1 : 0) != 0;
    if (flags & kLeft) return lp <= lv && (nocase ? !strncasecmp(value, pattern, lp) : !std::strncmp(value, pattern, lp));
    if (flags & kRight) {
        const char *tail = value + lv - lp;
        return lp <= lv && (nocase ? !strcasecmp(tail, pattern) : !std::strcmp(tail, pattern));
    }
    if (flags & kSubstring) return find(value, pattern, nocase) != nullptr;
    return nocase ? !strcasecmp(value, pattern) : !std::strcmp(value, pattern);
}

}  // namespace

extern "C" {

int ZBgenericKeywordMatch(const char *value, const char *pattern, uint64_t flags) {
    // An empty pattern would be a prefix and a substring of each value, so it is refused here. The
    // null test lets the query below pass optional fields unchecked.
    if (!value || !*value || !pattern || !*pattern) return 0;
    return matches(value, pattern, flags) ? 1 : 0;
}

StringTable *ZBqueryPropertyDatabase(PropDatabase *db, const char *text, int objclass, int mode,
                                     int casesensitive) {
    // (an answer short of a name is no answer: short of memory the query
    // fails with error 1 and hands out no table)
    StringTable *t = ZBcreateStringTable(nullptr);
    if (!t) return ZBerror(nullptr, 1), nullptr;
    // No database or a blank text gives an empty table; a null result means failure.
    if (!db || zbp::blank(text)) return t;
    try {
        const uint64_t flags = query_flags(mode, casesensitive);
        auto m = [&](const char *v) { return ZBgenericKeywordMatch(v, text, flags); };
        if (!ZBlockPropertyDB(db, 0)) {
            ZBfreeStringTable(t);
            return nullptr;
        }
        zkit::ScopeExit held([db] { ZBunlockPropertyDB(db, 0); });
        bool lost = false;
        for (PropDefinitionP d = db->first; d; d = d->next) {
            if (objclass != P_AUTO && static_cast<int>(d->pobjclass) != objclass) continue;
            const Authorship &a = d->author;
            const char *nm = a.itemname;
            // The retry from the third character lets the exact text NATOMS find E_NATOMS. The
            // UUIDs and the DOI are compared with flags 0, so whole and case-sensitively whatever
            // the mode.
            bool hit = m(nm) || (nm && std::strlen(nm) > 2 && m(nm + 2)) ||
                       ZBgenericKeywordMatch(a.base_uuid, text, 0) ||
                       ZBgenericKeywordMatch(a.version_uuid, text, 0) || m(a.author) ||
                       m(d->poriginalname) || m(d->pnativename) || m(a.affiliation) || m(a.orcid) ||
                       m(a.category) || ZBgenericKeywordMatch(a.doi, text, 0);
            // Keywords are matched word by word, so exact and anchored modes apply to one word and
            // not to the whole list.
            for (const char *p = a.keywords; !hit && p && *p;) {
                while (*p && zbp::is_white(static_cast<unsigned char>(*p))) ++p;
                const char *b = p;
                while (*p && !zbp::is_white(static_cast<unsigned char>(*p))) ++p;
                if (p > b) {
                    std::string w(b, p);
                    hit = m(w.c_str());
                }
            }
            if (hit && nm && !ZBaddStringTableString(t, nm, 0)) {
                lost = true;
                break;
            }
        }
        // The lock is given back before the table is returned or the error is reported.
        held.run();
        if (!lost) return t;
        ZBfreeStringTable(t);
        return ZBerror(nullptr, 1), nullptr;
    } catch (...) {
        ZBfreeStringTable(t);
        zkit::report_exception("ZBqueryPropertyDatabase", nullptr);
        return nullptr;
    }
}

}  // extern "C"
