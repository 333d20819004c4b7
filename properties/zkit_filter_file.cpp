// Filter definition files: reading keyword and XML records into free slots
// of the filter table, writing both forms, the file test, and the XDR
// encoding of one filter.
#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/zkit_global_int.h"
#include "properties/zkit_filter_int.h"
#include "properties/zkit_io_int.h"
#include "properties/zkit_xml_parse_int.h"
#include "properties/zkit_xdr_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkfilter;

namespace {

constexpr const char *kMagic = "Filter Definition";
constexpr const char *kXMLDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
// Largest XML record read from a file.
constexpr size_t kMaxRecord = size_t(16) << 20;
// Flags a file may set: the others describe the table record itself.
constexpr uint32_t kFileFlags = FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOTAVAIL_PASS |
                                FILTER_FLAG_NOCOMPUTE | FILTER_FLAG_RECOMPUTE;

bool is_ws(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!is_ws(static_cast<unsigned char>(*s))) return false;
    return true;
}

std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && is_ws(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && is_ws(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

// A text into its slot; false when the copy cannot be made (the slot keeps
// what it had).
bool set_text(char *&slot, const std::string &v) {
    char *copy = v.empty() ? nullptr : ZBdupString(v.c_str(), nullptr);
    if (!v.empty() && !copy) return false;
    ZBfree(slot);
    slot = copy;
    return true;
}

const IODescriptor &io_row(const char *keyword) {
    for (const IODescriptor *r = io_filter; r->keyword; ++r)
        if (!std::strcmp(r->keyword, keyword)) return *r;
    return io_filter[0];
}


// ---- the XML record parser --------------------------------------------------------

struct ParseState {
    PropFilter *f;
    std::string state;     // element last opened, "" for none
    std::string text;      // character data of that element
    std::string field;     // subfield name of the property element
    int valueindex = -1;
    XML_Parser parser = nullptr;
    bool failed = false;   // short of memory: the parse was stopped
};

// Stops the parse of a record that ran short of memory (error 1 at its end).
void stop(ParseState &st) {
    if (st.failed) return;
    st.failed = true;
    XML_StopParser(st.parser, XML_FALSE);
}

// A text into its slot of the record being parsed; when the copy cannot be
// made the parse stops.
void put_text(ParseState &st, char *&slot, const std::string &v) {
    if (!st.failed && !set_text(slot, v)) stop(st);
}

bool known_element(const std::string &e) {
    static const char *const names[] = {
        "filter", "author", "version", "email", "affiliation", "authorurl", "orcid", "infourl",
        "doi", "literature", "keywords", "category", "path", "date", "comment", "license",
        "aliases", "alias", "values", "value", "property", "operator", "mode", "flags"};
    for (const char *n : names)
        if (e == n) return true;
    return false;
}

const char *attribute(const XML_Char **atts, const char *name) {
    for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2)
        if (!std::strcmp(atts[i], name)) return atts[i + 1];
    return nullptr;
}

void copy_uuid(char *dst, const char *src) {
    std::snprintf(dst, ZB_UUID_SIZE, "%s", src ? src : "");
}

}  // namespace

// The expat handlers of one record.
static void ZBstartFilterElementHandler(void *ud, const XML_Char *name, const XML_Char **atts) {
    ParseState &st = *static_cast<ParseState *>(ud);
    if (st.failed) return;
    const std::string e = name;
    if (!known_element(e)) return;
    st.state = e;
    st.text.clear();
    PropFilter *f = st.f;
    if (e == "filter") {
        if (const char *n = attribute(atts, "name")) put_text(st, f->author.itemname, n);
        if (const char *u = attribute(atts, "classuuid")) copy_uuid(f->author.base_uuid, u);
        if (const char *u = attribute(atts, "versionuuid")) {
            copy_uuid(f->author.version_uuid, u);
            copy_uuid(f->author.instance_uuid, u);
        }
    } else if (e == "license") {
        if (const char *c = attribute(atts, "class")) {
            static const char *const kLicenses =
                "morvanta:gpl2,gplv2:gpl3,gplv3,gpl:lgpl:bsd:apache:cc,creativecommons:pd,"
                "publicdomain:proprietary,private";
            f->author.license = static_cast<LicenseType>(ZBdecodeIntOrEnum(c, kLicenses));
            put_text(st, f->author.license_url, "");
        }
        if (const char *u = attribute(atts, "url")) put_text(st, f->author.license_url, u);
    } else if (e == "values") {
        st.valueindex = -1;
    } else if (e == "value") {
        const char *idx = attribute(atts, "index");
        // (an index beyond the integers names no value, nor does the one
        // after it: kept far out of the three, never cut to its low bits)
        constexpr long kFar = INT_MAX / 2;
        st.valueindex = idx ? static_cast<int>(std::clamp(std::strtol(idx, nullptr, 10), -kFar, kFar))
                            : st.valueindex + 1;
    } else if (e == "property") {
        const char *field = attribute(atts, "field");
        st.field = field ? std::string(field).substr(0, 63) : "";
    }
}

static void ZBcharacterFilterDataHandler(void *ud, const XML_Char *s, int len) {
    ParseState &st = *static_cast<ParseState *>(ud);
    if (st.failed) return;
    if (!st.state.empty() && len > 0) st.text.append(s, static_cast<size_t>(len));
}

static void ZBendFilterElementHandler(void *ud, const XML_Char *name) {
    ParseState &st = *static_cast<ParseState *>(ud);
    if (st.failed) return;
    const std::string e = name;
    PropFilter *f = st.f;
    Authorship &au = f->author;
    if (e == st.state) {
        const std::string v = trimmed(st.text);
        struct {
            const char *element;
            char **slot;
        } texts[] = {{"author", &au.author},         {"version", &au.version},
                     {"email", &au.email},           {"affiliation", &au.affiliation},
                     {"authorurl", &au.author_url},  {"orcid", &au.orcid},
                     {"infourl", &au.info_url},      {"doi", &au.doi},
                     {"literature", &au.literature}, {"keywords", &au.keywords},
                     {"category", &au.category},     {"path", &au.repopath}};
        bool done = false;
        for (auto &t : texts)
            if (e == t.element) {
                put_text(st, *t.slot, v);
                done = true;
            }
        if (done) {
        } else if (e == "date") {
            ZBdecodeTime(v.c_str(), &au.date);
        } else if (e == "comment") {
            put_text(st, au.comment, std::string(au.comment ? au.comment : "") + st.text);
        } else if (e == "alias") {
            if (!v.empty()) put_text(st, f->recog, f->recog && *f->recog ? std::string(f->recog) + "," + v : v);
        } else if (e == "value") {
            char **slots[] = {&f->string_fv1, &f->string_fv2, &f->string_fv3};
            if (st.valueindex >= 0 && st.valueindex < 3) put_text(st, *slots[st.valueindex], v);
        } else if (e == "property") {
            PropDefinitionP ps = v.empty() ? nullptr : ZBgetPropDefinition(ZBPROP(v.c_str()), 0x2);
            f->fcode = ps ? static_cast<PropArg>(ZBgetPropCode(ps)) : 0;
            if (!st.field.empty()) {
                put_text(st, f->subfield, st.field);
                f->subfieldidx = ps ? ZBgetNamedCompoundFieldIndex(ps, st.field.c_str()) : -1;
            }
        } else if (e == "operator") {
            f->foperator = static_cast<PropFilterOperator>(
                ZBdecodeNocaseEnum(v.c_str(), io_row("OPERATOR").enumaliases));
        } else if (e == "mode") {
            const int m = ZBdecodeNocaseEnum(v.c_str(), io_row("MODE").enumaliases);
            if (m != ZB_ENUM_NOMATCH) f->fmode = static_cast<PropFilterMode>(m);
        } else if (e == "flags") {
            const int bits = ZBdecodeBitsetEnum(v.c_str(), ZB_FILTER_FLAGS_ENUM);
            if (bits > 0) f->flags |= static_cast<uint32_t>(bits) & kFileFlags;
        }
    }
    st.state = e == "value" ? "values" : e == "alias" ? "aliases" : "";
    st.text.clear();
}

// A handler left by an exception (short of memory) stops the parse.
static void stop_parse(void *ud) { stop(*static_cast<ParseState *>(ud)); }

namespace {

// ---- reading files ----------------------------------------------------------------

// One line of the stream with its line end; false at the end of the input.
bool read_line(FILE *fp, std::string &line) {
    line.clear();
    char buf[4096];
    while (std::fgets(buf, sizeof buf, fp)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') return true;
        if (line.size() > kMaxRecord) return true;
    }
    return !line.empty();
}

// Everything up to and including the first line with "</filter>"; empty at
// the end of the file.  false when the record is too long to be one.
bool collect_record(FILE *fp, std::string &record) {
    record.clear();
    record.reserve(4096);
    std::string line;
    while (read_line(fp, line)) {
        record += line;
        if (record.size() > kMaxRecord) return false;
        if (line.find("</filter>") != std::string::npos) break;
    }
    return true;
}

std::string lower(const char *s) {
    std::string o = s ? s : "";
    for (char &c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
}

// The filter other than f that f's name finds, NULL for none.
PropFilter *namesake(PropFilter *f) {
    if (blank(f->author.itemname)) return nullptr;
    char *name = f->author.itemname, *recog = f->recog;
    std::string key = name;
    f->author.itemname = nullptr;
    f->recog = nullptr;
    PropFilter *other = ZBdecodeFilter(key.c_str(), 0);
    f->author.itemname = name;
    f->recog = recog;
    return other == f ? nullptr : other;
}

// Gives up a table record that is being replaced.  Other threads may still
// use it (lookups hand out table records), so its texts and values are not
// freed: a copy keeps them for the rest of the process.  Its reference to
// its definition is given back.  The table lock is held.
void retire_contents(PropFilter *old) {
    static auto *kept = new std::vector<PropFilter *>;
    auto *copy = static_cast<PropFilter *>(ZBmalloc(sizeof *old));
    if (copy) {
        *copy = *old;
        kept->push_back(copy);
    }
    PropDefinitionP ps = filter_def(old);
    if (!release_reference(old) && ps && !(old->flags & FILTER_FLAG_BUILTIN)) ZBdecrPropRefcount(ps);
}

// Stores a read record; false when it was dropped.  The table lock is held.
// The record holds its reference to the definition its code names now, and
// gives it back to that one (the code may name another one by then).
PropFilter *store(PropFilter *f, const char *path) {
    set_text(f->filename, path ? path : "");
    if (blank(f->recog)) set_text(f->recog, lower(f->author.itemname));
    PropDefinitionP ps = filter_def(f);
    hold_reference(f, ps);
    PropFilter *old = namesake(f);
    if (!old) return f;
    if (old->flags & FILTER_FLAG_BUILTIN) {
        ZBtrace(kTraceFilter, 0, "filter `%s' from file `%s' is built in: not replaced",
                f->author.itemname, path ? path : "");
        ZBfreeFilter(f);
        return nullptr;
    }
    // The new record takes the old one's slot; the slot it was read into is free again.
    retire_contents(old);
    *old = *f;
    hold_reference(old, ps);
    ZBinitSingleFilter(f);
    return old;
}

// Frees a record that was read but is not stored.  ZBfreeFilter gives back
// the reference a record holds; a record on its way in has taken none yet
// (store takes it), so one is taken here for ZBfreeFilter to give back to
// the same definition.  The table lock is held.
void drop(PropFilter *f) {
    if (PropDefinitionP ps = filter_def(f); ps && !(f->flags & FILTER_FLAG_BUILTIN))
        hold_reference(f, ps);
    ZBfreeFilter(f);
}

int read_records(FILE *fp, const char *path, ErrorFuncP ef, PropFilter **first) {
    bool xml = false, keyword = false;
    std::string line;
    while (!xml && !keyword && read_line(fp, line)) {
        if (line.find("<?xml") != std::string::npos) xml = true;
        else if (line[0] == '#' && line.find(kMagic) != std::string::npos) keyword = true;
    }
    if (!xml && !keyword) return ZBerror(ef, 109), -1;
    const char *name = path ? path : "";
    int count = 0;
    TableLock lock;
    long lc = 0;
    for (;;) {
        std::string record;
        if (xml) {
            if (!collect_record(fp, record)) {
                ZBerror(ef, 375, static_cast<int>(kMaxRecord));
                break;
            }
            if (blank(record.c_str())) break;
            ZBtrace(kTraceFilter | kTraceInit, 0, "read XML filter definition record from file `%s'",
                    name);
        }
        PropFilter *f = ZBfindFreeFilterSlot();
        if (!f) {
            ZBerror(ef, 433, ZB_NFILTERS);
            break;
        }
        ZBdynamizeFilterDefinition(f);
        if (xml) {
            if (!ZBparseXMLFilterDefinition(f, record.c_str(), static_cast<long>(record.size()), ef)) {
                char text[512];
                ZBgetLastError(0, text, sizeof text);
                ZBtrace(kTraceFilter | kTraceInit, 0,
                        "input of filter definition record from file `%s' FAILED: %s", name, text);
                drop(f);
                break;
            }
            // A record without a name is no filter: stored, it would be a
            // free slot that still held the file's name.
            if (blank(f->author.itemname)) {
                ZBtrace(kTraceFilter | kTraceInit, 0,
                        "filter definition record from file `%s' has no name", name);
                drop(f);
                break;
            }
        } else {
            const long before = lc;
            const int res = ZBreadWithIOTable(fp, io_filter, f, &lc, name, nullptr, ef);
            if (res < 0 || lc == before || blank(f->author.itemname)) {
                drop(f);
                break;
            }
        }
        if (!ZBconvertFilter(f, ef)) {
            drop(f);
            break;
        }
        PropFilter *stored = store(f, path);
        if (!stored) continue;
        if (!count && first) *first = stored;
        count++;
    }
    return count;
}

// "# <application> Filter Definition by <user> <time> <host> >>>>" and the
// same line with "<<<<" as the trailer.
bool write_banner(FILE *fp, const char *arrows) {
    char now[128];
    ZBgetCurrentTime(now, sizeof now, nullptr);
    return std::fprintf(fp, "%c %s %s by %s %s %s %s\n", '#',
                        globcontrol.pgminfo.appname ? globcontrol.pgminfo.appname : "ZORBEK", kMagic,
                        globcontrol.usercopy ? globcontrol.usercopy : "unknown", now,
                        globcontrol.hostname ? globcontrol.hostname : "localhost", arrows) > 0;
}

}  // namespace

extern "C" {

int ZBreadFilterFile(FILE *stream, const char *path, ErrorFuncP ef, PropFilter **first) {
    if (first) *first = nullptr;
    if (stream) return read_records(stream, path, ef, first);
    if (!path) return ZBerror(ef, 2, "", "read", std::strerror(ENOENT)), -1;
    const char *p = strncasecmp(path, "file://", 7) == 0 ? path + 7 : path;
    char native[4097];
    std::snprintf(native, sizeof native, "%s", p);
    ZBnativePath(native, native);
    FILE *fp = std::fopen(native, "r");
    if (!fp) return ZBerror(ef, 2, native, "read", std::strerror(errno)), -1;
    const int n = read_records(fp, path, ef, first);
    std::fclose(fp);
    return n;
}

int ZBparseXMLFilterDefinition(PropFilter *filter, const char *text, long length, ErrorFuncP ef) try {
    if (!filter || !text) return 0;
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    const char *p = text;
    std::string input;
    if (n < 5 || std::strncmp(p, "<?xml", 5) != 0) {
        input = kXMLDeclaration;
        input.push_back('\n');
    }
    input.append(p, n);
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return ZBerror(ef, 1);
    ParseState st{filter, {}, {}, {}, -1};
    st.parser = parser;
    XML_SetUserData(parser, &st);
    zbio::set_guarded_handlers<ZBstartFilterElementHandler, ZBcharacterFilterDataHandler, ZBendFilterElementHandler,
                               stop_parse>(parser);
    int result = 1;
    const bool parsed = input.size() <= static_cast<size_t>(INT32_MAX) &&
                        XML_Parse(parser, input.data(), static_cast<int>(input.size()), XML_TRUE) == XML_STATUS_OK;
    if (st.failed) {
        ZBerror(ef, 1);
        result = 0;
    } else if (!parsed) {
        ZBerror(ef, 335, zbio::parse_error_text(parser),
                static_cast<int>(XML_GetCurrentLineNumber(parser)),
                static_cast<int>(XML_GetCurrentColumnNumber(parser)));
        result = 0;
    }
    XML_ParserFree(parser);
    return result;
} catch (...) {
    zkit::report_exception("ZBparseXMLFilterDefinition", ef);
    return 0;
}

int ZBwriteFilterToFile(PropFilter *filter, FILE *stream) {
    // (a caller's pipe or socket whose reader has gone fails the write, not
    // the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(stream ? stream : stdout), stream ? stream : stdout);
    if (!filter) return 1;
    // A copy taken under the table lock: a record replaced meanwhile is
    // written whole as it was or whole as it is.
    const PropFilter copy = snapshot(filter);
    FILE *fp = stream ? stream : stdout;
    // Records of one file are kept apart by a separator line.
    const long pos = std::ftell(fp);
    if (pos > 0 && std::fputs("-----\n", fp) < 0) return 0;
    if (!write_banner(fp, ">>>>")) return 0;
    const int ok = ZBwriteWithIOTable(fp, io_filter, &copy, 0, 0, nullptr, nullptr);
    if (!write_banner(fp, "<<<<") || std::fflush(fp) != 0) return 0;
    return ok;
}

int ZBwriteXMLFilterDefinition(PropFilter *live, FILE *stream, int authorshipflags) try {
    // (a caller's pipe or socket whose reader has gone fails the write, not
    // the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(stream ? stream : stdout), stream ? stream : stdout);
    if (!live) return 0;
    // Everything below reads one consistent copy of the record (taken under
    // the table lock), never the live one another thread may replace.
    PropFilter copy = snapshot(live);
    PropFilter *filter = &copy;
    FILE *out = stream ? stream : stdout;
    PropDefinitionP ps = filter->fcode ? ZBgetPropDefinition(filter->fcode, 0x2) : nullptr;
    if (!ps) return 0;
    if (ps->cpdinfo.nfields == 0 && ps->subfields) ZBparsePropDefinitionCompoundFields(ps, nullptr);
    int64_t field = -1;
    if (!blank(filter->subfield)) {
        field = filter->subfieldidx >= 0 ? filter->subfieldidx
                                         : ZBgetNamedCompoundFieldIndex(ps, filter->subfield);
        if (field < 0) return 0;
    } else if (filter->subfieldidx >= 0) {
        field = filter->subfieldidx;
    }
    if (field >= 0 && (field >= ps->cpdinfo.nfields || !ps->cpdinfo.fields)) return 0;
    std::string o;
    bool ok = true;
    {
        // The definition's read lock only: the record is a private copy.
        const int tok = ZBlockPropertyMutex(ps, 0);
        zkit::ScopeExit held([ps, tok] { ZBunlockPropertyMutex(ps, tok); });
        char when[64];
        const time_t now = std::time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        o += std::string(kXMLDeclaration) + "\n";
        o += std::string("<!-- Filter Definition for Zorbek written ") + when + " -->\n";
        o += "<filter name=\"" + zbio::xml_escaped(filter->author.itemname) + "\" classuuid=\"" +
             zbio::xml_escaped(ps->author.base_uuid) + "\" versionuuid=\"" +
             zbio::xml_escaped(ps->author.version_uuid) + "\">\n";
        // The authorship elements through the definition writer's own code.
        char *buf = nullptr;
        size_t len = 0;
        FILE *mem = open_memstream(&buf, &len);
        if (!mem) {
            ok = false;
        } else {
            ok = ZBwriteXMLAuthorship(mem, &filter->author, 1, 0, authorshipflags) == 1;
            ok = std::fclose(mem) == 0 && ok;
            if (buf) o.append(buf, len);
            std::free(buf);
        }
        if (!blank(filter->recog)) {
            std::string words;
            int n = 0;
            const char *p = filter->recog;
            while (*p) {
                p += std::strspn(p, ",:;");
                const size_t k = std::strcspn(p, ",:;");
                if (k) {
                    words += "\t\t<alias>" + zbio::xml_escaped(std::string(p, k).c_str()) + "</alias>\n";
                    n++;
                }
                p += k;
            }
            o += "\t<aliases count=\"" + std::to_string(n) + "\">\n" + words + "\t</aliases>\n";
        }
        o += "\t<property";
        if (field >= 0 && ps->cpdinfo.fields[field].primaryname)
            o += " field=\"" + zbio::xml_escaped(ps->cpdinfo.fields[field].primaryname) + "\"";
        o += ">" + zbio::xml_escaped(ps->author.itemname) + "</property>\n";
        char name[128];
        int failed = 0;
        ZBencodeEnum(name, sizeof name, filter->foperator, io_row("OPERATOR").enumaliases, &failed);
        o += "\t<operator>" + zbio::xml_escaped(name) + "</operator>\n";
        ZBencodeEnum(name, sizeof name, filter->fmode, io_row("MODE").enumaliases, &failed);
        o += "\t<mode>" + zbio::xml_escaped(name) + "</mode>\n";
        const char *texts[] = {filter->string_fv1, filter->string_fv2, filter->string_fv3};
        int nvalues = 0;
        for (const char *t : texts) nvalues += t && *t ? 1 : 0;
        o += "\t<values count=\"" + std::to_string(nvalues) + "\">\n";
        for (int i = 0; i < 3; i++)
            if (texts[i] && *texts[i])
                o += "\t\t<value index=\"" + std::to_string(i) + "\">" + zbio::xml_escaped(texts[i]) +
                     "</value>\n";
        o += "\t</values>\n";
        if (filter->flags & kFileFlags) {
            char flags[256];
            ZBencodeBitsetEnum(flags, sizeof flags, filter->flags & kFileFlags, ZB_FILTER_FLAGS_ENUM);
            o += std::string("\t<flags>") + flags + "</flags>\n";
        }
        o += "</filter>\n";
    }
    if (!ok) return 0;
    return std::fwrite(o.data(), 1, o.size(), out) == o.size() && std::fflush(out) == 0 ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBwriteXMLFilterDefinition", nullptr);
    return 0;
}

int ZBfileIsFilter(const char *path) {
    if (!path) return 0;
    return ZBcheckFileMagicString(strncasecmp(path, "file://", 7) == 0 ? path + 7 : path, kMagic);
}

int xdr_filter(void *xdrs, PropFilter **filterp) {
    ZBXdr *x = zb_xdr(xdrs);
    if (!x || !filterp) return 0;
    if (x->x_op == XDR_FREE) return 1;
    if (x->x_op == XDR_ENCODE) {
        if (!*filterp) return 0;
        // The encoded record is a copy taken under the table lock, so that
        // a replacement meanwhile never sends a mixture of two records.
        PropFilter copy = snapshot(*filterp);
        PropFilter *f = &copy;
        PropDefinitionP ps = filter_def(f);
        uint32_t code = ps ? static_cast<uint32_t>(ZBgetPropCode(ps)) : 0;
        int32_t op = f->foperator, mode = f->fmode;
        return xdr_bio(zb_xdr(xdrs), &f->author) && zbxdr::u32(x, &code) && zbxdr::i32(x, &op) &&
               zbxdr::i32(x, &mode) && zbxdr::text(x, &f->recog) && zbxdr::text(x, &f->subfield) &&
               zbxdr::text(x, &f->string_fv1) && zbxdr::text(x, &f->string_fv2) &&
               zbxdr::text(x, &f->string_fv3);
    }
    char *qname = nullptr;
    if (!zbxdr::plain_text(x, &qname)) return 0;
    std::string name = qname;
    ZBfree(qname);
    const long regid = ZBextractRegid(name.c_str());
    const size_t hash = name.find('#');
    if (hash != std::string::npos) name.erase(hash);
    if (blank(name.c_str())) return 0;
    // A peer cannot redefine the built-in filters (names or aliases): asked
    // before the record is read and again when it is published.
    auto built_in = [&name](const PropFilter *known) {
        if (!known || !(known->flags & FILTER_FLAG_BUILTIN)) return false;
        ZBtrace(kTraceFilter, 0, "received filter `%s' is built in: refused", name.c_str());
        return true;
    };
    if (built_in(ZBdecodeFilter(name.c_str(), 0))) return 0;
    // The record is decoded into a private one, without the table lock (the
    // stream may wait on a peer); only a complete record is published, so a
    // broken stream leaves a filter of that name as it was.
    PropFilter rec;
    ZBinitSingleFilter(&rec);
    ZBdynamizeFilterDefinition(&rec);
    rec.author.regid = regid > 0 ? static_cast<int>(regid) : 0;
    set_text(rec.author.itemname, name);
    // The received record replaces these texts: the fresh record's own go.
    for (char **t : {&rec.author.author, &rec.author.email, &rec.author.version, &rec.author.comment,
                     &rec.author.pubkey, &rec.author.signature, &rec.author.md5}) {
        ZBfree(*t);
        *t = nullptr;
    }
    uint32_t code = 0;
    int32_t op = 0, mode = 0;
    if (!xdr_bio(zb_xdr(xdrs), &rec.author) || !zbxdr::u32(x, &code) || !zbxdr::i32(x, &op) ||
        !zbxdr::i32(x, &mode) || !zbxdr::text(x, &rec.recog) || !zbxdr::text(x, &rec.subfield) ||
        !zbxdr::text(x, &rec.string_fv1) || !zbxdr::text(x, &rec.string_fv2) ||
        !zbxdr::text(x, &rec.string_fv3) || op <= FILTER_NONE || op > FILTER_GE ||
        mode < FILTER_SIMPLE || mode > FILTER_NEIGHBORS_DIFF || blank(rec.author.itemname)) {
        ZBfreeFilter(&rec);
        return 0;
    }
    rec.foperator = static_cast<PropFilterOperator>(op);
    rec.fmode = static_cast<PropFilterMode>(mode);
    // Only a property code is looked up: a larger word would be taken for
    // the address of a name, and a peer's word is no address in this process.
    PropDefinitionP ps = code && code < ZB_PROPARG_NAME_MIN
                             ? ZBgetPropDefinition(static_cast<PropArg>(code), 0x2)
                             : nullptr;
    TableLock lock;
    PropFilter *f = ZBdecodeFilter(name.c_str(), 0);
    if (built_in(f)) {
        ZBfreeFilter(&rec);
        return 0;
    }
    if (f) retire_contents(f);
    else f = ZBfindFreeFilterSlot();
    if (!f) {
        ZBfreeFilter(&rec);
        return 0;
    }
    // Readers copy records under this lock: they see the old filter or the
    // new one, never a mixture.  The table record holds its reference to
    // the definition found above, given back to that one when it goes.
    rec.fcode = ps ? static_cast<PropArg>(code) : 0;
    *f = rec;
    hold_reference(f, ps);
    *filterp = f;
    return 1;
}

}  // extern "C"
