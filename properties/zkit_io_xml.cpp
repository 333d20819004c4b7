// Property definitions in XML form: the reader over expat and the writer.
#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_global_int.h"
#include "properties/zkit_io_int.h"
#include "properties/zkit_xml_parse_int.h"

#include <expat.h>

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "properties/zkit_propdata.h"
#include "types/zkit_output_int.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_malloc_int.h"

using zbp::blank;
using zbp::dup;

namespace {

// Shared by write_authorship and the license branch of start(). The decoded number is cast
// straight to LicenseType, so the entries have to stay in step with that enum; commas separate
// spellings of one entry, colons separate entries.
constexpr const char *kLicenses =
    "morvanta:gpl2,gplv2:gpl3,gplv3,gpl:lgpl:bsd:apache:cc,creativecommons:pd,publicdomain:"
    "proprietary,private";
// Written by write_authorship and read back in start(), where the decoded number becomes a
// RefCategory. A missing or unknown class is read as 0, the first entry.
constexpr const char *kRefClasses = "none:general:child:parent:uses";
// A bit set's names: entry k names bit k - 1, entry 0 standing for no bit. "expert" is entry 4 and
// so bit 3, value 8. Inserting an entry in the middle would change the meaning of each later bit.
constexpr const char *kParamConstraints =
    "^none:panel,stationpanel,panelobj:factorypanel,factoryobj:groupwithnext,group:expert:"
    "notempty,nonempty:existing,exists:notexisting,notexists:readable:writable:file:directory:"
    "list:property:propertylist:integerlist:filtername:filterlist:emptycolor";
// Used for writing only; the reader decodes the element through the OUTMODE aliases of the keyword
// table.
constexpr const char *kOutModes = "P_OUT_NO:P_OUT_STD:P_OUT_YES";

// The enumeration strings of the keyword table, so both forms agree.
const IODescriptor *row(const char *kw) {
    // The table ends with a row whose keyword is NULL, which is what stops the scan.
    for (const IODescriptor *r = io_property; r->keyword; ++r)
        if (!std::strcmp(r->keyword, kw)) return r;
    // names_of and aliases_of use the result without a test, so they may be given only keywords
    // that are in io_property.
    return nullptr;
}
// Names serve the writer and aliases the reader, which accepts more spellings; FUNCTYPE is the
// exception, being written from its aliases as well.
const char *names_of(const char *kw) { return row(kw)->enumnames; }
const char *aliases_of(const char *kw) { return row(kw)->enumaliases; }

// ---- writing ----------------------------------------------------------------------


std::string lower(const char *s) {
    // NULL gives an empty string, so callers can pass an unset name.
    std::string o = s ? s : "";
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // plain char can yield for bytes above 127.
    for (char &c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
}

// Output sink for the element writers. A failure is remembered in ok and not returned, so the
// writers can run straight through and the public functions test ok once at the end.
struct XOut {
    FILE *fp;
    bool ok = true;
    // A short write clears ok for good; nothing sets it to true again, so a later write that
    // succeeds cannot hide an earlier loss.
    void raw(const std::string &s) {
        if (std::fwrite(s.data(), 1, s.size(), fp) != s.size()) ok = false;
    }
    // The text is escaped here, but tag and attrs go out as given: attrs has to be built with
    // attr(), which escapes its value. For example item(1, "unit", "a<b") writes
    // <unit>a&lt;b</unit> after the indentation.
    void item(int level, const char *tag, const char *text, const std::string &attrs = "") {
        raw(std::string(tabs(level)) + "<" + tag + attrs + ">" + zbio::xml_escaped(text) + "</" + tag + ">\n");
    }
    // A blank text leaves the element out altogether, and the reader then leaves the matching
    // field as it was.
    void opt(int level, const char *tag, const char *text) {
        if (!blank(text)) item(level, tag, text);
    }
    void num(int level, const char *tag, long v) { item(level, tag, std::to_string(v).c_str()); }
};

// The leading blank lets results be joined directly to each other and to the tag name. The value
// is escaped, the name is not.
std::string attr(const char *name, const char *value) {
    return std::string(" ") + name + "=\"" + zbio::xml_escaped(value) + "\"";
}

// An unset date (0) is written as the current time, so two writes of one undated record can
// differ. The text is local time to the minute, without a zone, as in "2024-03-05 09:07".
std::string date_text(time_t t) {
    if (t == 0) t = std::time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min);
    return buf;
}

const char *type_display(int t) {
    // The range test comes first since t indexes pvtab; a number outside the table, or a type
    // without a name, is shown as "string".
    return t >= 0 && t < ZB_MAX_VALUE_TYPES && pvtab[t].author.itemname ? pvtab[t].author.itemname : "string";
}

// Writes the authorship fields as sibling elements at one level, with no element around them. The
// caller supplies the enclosing element, and withname is off where the name is already given
// elsewhere, as on <property>.
void write_authorship(XOut &o, const Authorship *a, int level, int withname) {
    if (withname) o.opt(level, "name", a->itemname);
    // The version, date and license elements are written whatever the record holds; the other
    // elements here appear only when they have content.
    o.item(level, "version", blank(a->version) ? "1.0" : a->version);
    o.item(level, "date", date_text(a->date).c_str());
    // The person's details hang on the author's name: without one, a stored affiliation, URL or
    // email is not written.
    if (!blank(a->author)) {
        o.item(level, "author", a->author);
        Authorship sys;
        // The structure is zeroed before ZBsetSystemAuthor fills it, so that members left unset
        // are NULL when compared and freed below.
        std::memset(&sys, 0, sizeof sys);
        ZBsetSystemAuthor(&sys, nullptr);
        // The ORCID is left out when it equals that of the system author, and written when the
        // system author has none or a different one.
        if (!blank(a->orcid) && (blank(sys.orcid) || std::strcmp(a->orcid, sys.orcid)))
            o.item(level, "orcid", a->orcid);
        ZBfreeAuthorship(&sys, 1, nullptr);
        o.opt(level, "affiliation", a->affiliation);
        o.opt(level, "authorurl", a->author_url);
        o.opt(level, "email", a->email);
    }
    o.opt(level, "infourl", a->info_url);
    o.opt(level, "comment", a->comment);
    o.opt(level, "keywords", a->keywords);
    o.opt(level, "literature", a->literature);
    o.opt(level, "doi", a->doi);
    o.opt(level, "category", a->category);
    o.opt(level, "path", a->repopath);
    if (a->nxrefs > 0 && a->xrefs) {
        o.raw(std::string(tabs(level)) + "<references count=\"" + std::to_string(a->nxrefs) + "\">\n");
        for (int i = 0; i < a->nxrefs; ++i) {
            // The buffer is declared inside the loop, but attr() copies its text into a string at
            // once, so nothing refers to it after the iteration.
            char cls[64];
            int failed = 0;
            ZBencodeEnum(cls, sizeof cls, a->xrefs[i].refcat, kRefClasses, &failed);
            o.raw(std::string(tabs(level + 1)) + "<reference" + attr("class", cls) +
                  attr("uuid", a->xrefs[i].uuid) + "/>\n");
        }
        o.raw(std::string(tabs(level)) + "</references>\n");
    }
    char lic[64];
    int failed = 0;
    ZBencodeEnum(lic, sizeof lic, a->license, kLicenses, &failed);
    std::string la = attr("class", lic);
    if (!blank(a->license_url)) la += attr("url", a->license_url);
    o.raw(std::string(tabs(level)) + "<license" + la + "/>\n");
}

void write_parameters(XOut &o, int count, const PropParam *params, int level, int usedefault) {
    // Entries without a name are skipped by the writing loop too, so the count attribute has to be
    // taken over the named ones: with 5 entries of which 2 are nameless it says 3.
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (params[i].name) n++;
    if (n == 0) {
        // An empty list still gets its element, with a count of 0, so a reader can tell that there
        // are no parameters.
        o.raw(std::string(tabs(level)) + "<parameters count=\"0\"/>\n");
        return;
    }
    o.raw(std::string(tabs(level)) + "<parameters count=\"" + std::to_string(n) + "\">\n");
    for (int i = 0; i < count; ++i) {
        const PropParam &p = params[i];
        if (!p.name) continue;
        std::string a = attr("name", p.name);
        // A negative type means none is known and no attribute is written; the reader's Param
        // starts at -1, so this state survives a round trip.
        if (p.pt >= 0) a += attr("datatype", type_display(p.pt));
        if (!blank(p.enumeration)) a += attr("enumeration", p.enumeration);
        o.raw(std::string(tabs(level + 1)) + "<parameter" + a + ">\n");
        // With val "5" and defaultval "3", usedefault gives value 3 and default 3, otherwise value
        // 5 and default 3. Without a defaultval both elements carry 5.
        const char *value = usedefault && p.defaultval ? p.defaultval : p.val;
        o.item(level + 2, "value", value ? value : "");
        o.item(level + 2, "default", p.defaultval ? p.defaultval : (p.val ? p.val : ""));
        o.opt(level + 2, "min", p.minval);
        o.opt(level + 2, "max", p.maxval);
        o.opt(level + 2, "regexp", p.regexp);
        o.opt(level + 2, "xname", p.xname);
        // The set is 64 bits wide, hence the final true. encode_bits falls back to a number when a
        // set bit has no name.
        if (p.constraints) {
            char buf[1024];
            o.item(level + 2, "constraints", zbio::encode_bits(buf, sizeof buf, p.constraints, kParamConstraints, true));
        }
        o.opt(level + 2, "label", p.label);
        o.opt(level + 2, "description", p.description);
        o.raw(std::string(tabs(level + 1)) + "</parameter>\n");
    }
    o.raw(std::string(tabs(level)) + "</parameters>\n");
}

// Appends the file of a datafile element; false when the output fails.
void write_datafile(XOut &o, int level, const char *cls, const char *path) {
    char first[4097];
    // The path field may hold further words or options after the file name; only its first word,
    // ended by a blank, comma, tab, colon or semicolon, is opened.
    strcpyword(first, sizeof first, path, 1, ", \t:;", 0);
    FILE *in = std::fopen(first, "rb");
    if (!in) return;
    struct stat st;
    std::string data;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.append(buf, n);
    // The status is taken from the open descriptor, so it belongs to the very file that was read,
    // and it has to be taken before fclose.
    bool statted = fstat(fileno(in), &st) == 0;
    std::fclose(in);
    char perm[8];
    // Only the nine permission bits are kept, in octal: a mode of 0100644 becomes "644". The same
    // value is used when the status cannot be had.
    std::snprintf(perm, sizeof perm, "%03o", statted ? static_cast<unsigned>(st.st_mode & 0777) : 0644u);
    // The embedded-file codec decides between verbatim and uuencoded data.
    FILE *tmp = std::tmpfile();
    if (!tmp) return;
    int lines = 0;
    // The codec writes to a stream, so its output goes through a temporary file and is read back.
    // The keyword "X" is a filler: the header line it starts is cut off below and does not reach
    // the XML.
    zbio::write_embedded(tmp, "X", first, 0, &lines, nullptr, true);
    std::rewind(tmp);
    std::string body;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) body.append(buf, n);
    std::fclose(tmp);
    size_t nl = body.find('\n');
    std::string head = nl == std::string::npos ? body : body.substr(0, nl);
    // A line count of -1 in the codec's header line marks uuencoded data. A header such as "X 644
    // -1 120" therefore means uuencoded, and "X 644 3 20" means the text follows verbatim.
    bool plain = head.find(" -1 ") == std::string::npos;
    body = nl == std::string::npos ? "" : body.substr(nl + 1);
    std::string a = attr("class", cls);
    // A temporary file's name has no meaning after this process, so it is not recorded.
    if (!ZBfileIsTmpFile(first)) a += attr("name", first);
    // The size is that of the file's own bytes, not of the encoded body; the reader checks a
    // uuencoded body against it after decoding.
    a += attr("size", std::to_string(data.size()).c_str());
    a += attr("permissions", perm);
    a += attr("encoding", plain ? "plain" : "uuencoded");
    // A CDATA section cannot hold its own end marker: the data go on in a
    // further section after its "]]" (the reader joins the sections' texts).
    std::string sections;
    // For the body a]]>b the first pass copies a]] and starts a new section, the second finds no
    // more markers and copies >b. The output is a]]]]><![CDATA[>b, which a parser joins to the
    // original text. at moves on by at least 2 each time, so the loop ends.
    for (size_t at = 0;;) {
        const size_t m = body.find("]]>", at);
        if (m == std::string::npos) {
            sections.append(body, at, std::string::npos);
            break;
        }
        sections.append(body, at, m + 2 - at);
        sections += "]]><![CDATA[";
        at = m + 2;
    }
    o.raw(std::string(tabs(level)) + "<datafile" + a + "><![CDATA[" + sections + "]]></datafile>\n");
}

// The <reference> lines of a definition: its resolved dependencies and the
// names of its other property lists that name definitions (an indirect
// property is written whatever it names).
std::string references(PropDefinitionP def) {
    const int L = 1;  // the level of the definition's fields
    std::vector<PropCode> deps;
    // copies, classes and lists are parallel arrays: the index ties a property list to the class
    // name it is written under, so all three must be changed together.
    std::string copies[5];
    const char *classes[5] = {"required", "helpful", "precompute", "windfall", "indirect"};
    {
        int tok = ZBlockPropertyMutex(def, 0);
        // The lock is released at the end of this block, before the first lookup below. Everything
        // needed later has to be copied inside it, since the lists can change once it is gone.
        zkit::ScopeExit held([def, tok] { ZBunlockPropertyMutex(def, tok); });
        deps.assign(def->depend_props, def->depend_props + def->ndep);
        const char *lists[5] = {def->prequired, def->phelpful, def->pprecompute, def->pwindfall,
                                def->pindirect};
        for (int i = 0; i < 5; ++i)
            if (!blank(lists[i])) copies[i] = lists[i];
    }
    std::string refs;
    // A dependency that no longer resolves, or whose definition has no name, is silently left out.
    for (PropCode code : deps) {
        PropDefinitionP d = ZBgetPropDefinitionFromID(code, 2);
        if (d && d->author.itemname)
            refs += std::string(tabs(L + 1)) + "<reference class=\"input\">" + zbio::xml_escaped(d->author.itemname) +
                    "</reference>\n";
    }
    for (int l = 0; l < 5; ++l) {
        if (copies[l].empty()) continue;
        int n = 0;
        char **words = nullptr;
        if (!strsplit(copies[l].c_str(), ", \t", &n, &words)) continue;
        for (int i = 0; i < n; ++i) {
            bool indirect = !std::strcmp(classes[l], "indirect");
            if (!indirect && !ZBgetPropDefinition(reinterpret_cast<PropArg>(words[i]), 2)) continue;
            refs += std::string(tabs(L + 1)) + "<reference class=\"" + classes[l] + "\">" + zbio::xml_escaped(words[i]) +
                    "</reference>\n";
        }
        // The word array is released with a single call; the words are used above only while it is
        // alive.
        ZBfree(words);
    }
    return refs;
}

}  // namespace

extern "C" {

// The exception handler is attached to the whole body, so running out of memory gives 0 and an
// error report instead of an exception passing through the C interface.
int ZBwriteXMLAuthorship(FILE *fp, const Authorship *author, int level, int withname, int) try {
    if (!fp || !author) return 0;
    // The elements are made in memory (the system author is read under the
    // toolkit's lock) and written whole under the stream's lock.
    zb_whole_item item;
    // ZBerror is called for its report; multiplying by 0 makes the function return 0 whatever
    // ZBerror answers.
    if (!item.stream()) return ZBerror(nullptr, 1) * 0;
    XOut o{item.stream()};
    write_authorship(o, author, level, withname);
    // Success needs both the copy to fp and each earlier write into memory to have worked. Nothing
    // reaches fp before this line, so an earlier exception leaves it untouched.
    return item.write_to(fp) && o.ok ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBwriteXMLAuthorship", nullptr);
    return 0;
}

// A NULL params is treated as an empty list whatever count says, which writes the element with a
// count of 0.
int ZBwriteXMLParameters(FILE *fp, int count, const PropParam *params, int level, int usedefault, int) try {
    if (!fp) return 0;
    // The elements are made in memory and written whole, as one item.
    zb_whole_item item;
    if (!item.stream()) return ZBerror(nullptr, 1) * 0;
    XOut o{item.stream()};
    write_parameters(o, params ? count : 0, params, level, usedefault);
    return item.write_to(fp) && o.ok ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBwriteXMLParameters", nullptr);
    return 0;
}

int ZBwriteXMLPropertyDefinition(PropDefinitionP def, FILE *fp, int) try {
    // (a caller's pipe or socket whose reader has gone fails the write, not
    // the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(fp ? fp : stdout), fp ? fp : stdout);
    // The quiet pipe object is made before this test, so it has to allow for an fp of NULL,
    // meaning standard output, by itself.
    if (!def) return 0;
    if (!fp) fp = stdout;
    // The references name other definitions, looked up under the database
    // lock: their lists are copied under the definition's lock first and
    // resolved after it is let go (the database lock comes before a
    // definition's lock, never after).
    const std::string refs = references(def);
    // The lock is held from here to the end, as the fields are read directly while being written.
    // The finished reference text in refs is why no database lookup is needed under it.
    int tok = ZBlockPropertyMutex(def, 0);
    zkit::ScopeExit held([def, tok] { ZBunlockPropertyMutex(def, tok); });
    // Unlike the two smaller writers this one writes to the stream directly, so a failure can
    // leave part of a document behind.
    XOut o{fp};
    char now[64];
    {
        // This is the time of writing, put in a comment of the document; it is not the record's
        // own date.
        time_t t = std::time(nullptr);
        struct tm tm;
        localtime_r(&t, &tm);
        std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &tm);
    }
    o.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
    o.raw(std::string("<!-- Property Definition for Zorbek written ") + now + " -->\n");
    std::string pa = attr("name", def->author.itemname ? def->author.itemname : "");
    // A class without a name is written as "ens". Class and data type names are lowered in case
    // for the file.
    const char *cls = zb_objclass_name(def->pobjclass);
    pa += attr("objclass", lower(cls ? cls : "ens").c_str());
    pa += attr("datatype", lower(type_display(def->pvtype)).c_str());
    pa += attr("classuuid", def->author.base_uuid);
    pa += attr("versionuuid", def->author.version_uuid);
    // Only positive registration ids are written; a record without one has no regid attribute.
    if (def->author.regid > 0) pa += attr("regid", std::to_string(def->author.regid).c_str());
    o.raw("<property" + pa + ">\n");
    const int L = 1;
    // withname is 0 because the name is already an attribute of <property>.
    write_authorship(o, &def->author, L, 0);
    o.opt(L, "enumeration", def->penum);
    o.opt(L, "format", def->pformat);
    o.opt(L, "description", def->pdescription);
    o.opt(L, "urn", def->purn);
    if (!blank(def->psoftware)) {
        std::string a;
        if (!blank(def->psoftwareversion)) a += attr("version", def->psoftwareversion);
        if (def->psoftwarereleasedate) a += attr("releasedate", date_text(def->psoftwarereleasedate).c_str());
        o.item(L, "software", def->psoftware, a);
    }
    o.opt(L, "unit", def->punit);
    // A scale within 0.00001 of 1 counts as the default and is omitted. With "%g" six significant
    // digits are kept, so 0.123456789 is written as 0.123457.
    if (std::fabs(def->pscale - 1.0) > 0.00001) {
        char buf[64];
        zkit::c_snprintf(buf, sizeof buf, "%g", def->pscale);
        o.item(L, "scale", buf);
    }
    if (def->cpdinfo.nfields > 0 && def->cpdinfo.fields) {
        o.raw(std::string(tabs(L)) + "<fields count=\"" + std::to_string(def->cpdinfo.nfields) + "\">\n");
        for (int i = 0; i < def->cpdinfo.nfields; ++i) {
            const CompoundFieldInfo &f = def->cpdinfo.fields[i];
            std::string a = attr("name", f.primaryname ? f.primaryname : "");
            if (!blank(f.aliases)) a += attr("aliases", f.aliases);
            a += attr("datatype", type_display(f.pt));
            // Both attributes are written when the field refers to a definition; on reading, the
            // property name wins over the data type.
            if (f.ps && f.ps->author.itemname) a += attr("property", f.ps->author.itemname);
            o.raw(std::string(tabs(L + 1)) + "<field" + a + "/>\n");
        }
        o.raw(std::string(tabs(L)) + "</fields>\n");
    }
    o.opt(L, "default", def->pdefault);
    o.opt(L, "magic", def->pmagic);
    o.opt(L, "null1", def->pnull[0]);
    o.opt(L, "null2", def->pnull[1]);
    o.opt(L, "null3", def->pnull[2]);
    o.opt(L, "nullrangelow", def->pnullrange[0]);
    o.opt(L, "nullrangehigh", def->pnullrange[1]);
    o.opt(L, "min", def->pmin);
    o.opt(L, "max", def->pmax);
    if (!blank(def->pregexp)) {
        std::string a;
        // The flags are an attribute of the expression, so they are written only when there is an
        // expression to carry them.
        if (def->pregflags) {
            char buf[2048];
            a = attr("flags", zbio::encode_bits(buf, sizeof buf, def->pregflags, names_of("REGEXPFLAGS"), true));
        }
        o.item(L, "regexp", def->pregexp, a);
    }
    // One buffer serves each call of bitset below, so a result has to be written out before the
    // next call overwrites it. The final false selects 32-bit sets.
    char bits[4096];
    auto bitset = [&](uint32_t v, const char *kw) { return zbio::encode_bits(bits, sizeof bits, v, names_of(kw), false); };
    if (def->pconstraints) o.item(L, "constraints", bitset(def->pconstraints, "CONSTRAINTS"));
    if (def->ptraits) o.item(L, "traits", bitset(def->ptraits, "TRAITS"));
    if (def->pflags) o.item(L, "flags", bitset(def->pflags, "FLAGS"));
    // Written even when no bit is set, unlike the three sets above, so the file states the mode
    // explicitly.
    o.item(L, "invalidation", bitset(def->pinvalmode, "INVALIDATION"));
    // The <names> element exists only when at least one of the two names does; the class attribute
    // tells the reader which field a name belongs to.
    if (!blank(def->poriginalname) || !blank(def->pnativename)) {
        o.raw(std::string(tabs(L)) + "<names>\n");
        if (!blank(def->poriginalname)) o.item(L + 1, "name", def->poriginalname, attr("class", "original"));
        if (!blank(def->pnativename)) o.item(L + 1, "name", def->pnativename, attr("class", "native"));
        o.raw(std::string(tabs(L)) + "</names>\n");
    }
    o.opt(L, "charset", def->pcharset);
    o.opt(L, "separator", def->pseparator);
    if (!refs.empty()) o.raw(std::string(tabs(L)) + "<propertyreferences>\n" + refs + tabs(L) + "</propertyreferences>\n");

    o.opt(L, "menugroup", def->pmenugroup);
    o.opt(L, "menuname", def->pmenuname);
    // From here on a number that has its usual value is left out: one slot, no width or length, a
    // cost of 1.
    if (def->pslotwidth > 1) o.num(L, "slots", def->pslotwidth);
    if (def->displaywidth > 0) o.num(L, "displaywidth", def->displaywidth);
    if (def->pfieldlength > 0) o.num(L, "fieldlength", def->pfieldlength);
    if (def->pcost != 1) o.num(L, "cost", def->pcost);
    // The range test protects the pvtab index. Precision is written for floating point types only,
    // also when it is 0.
    if (static_cast<int>(def->pvtype) >= 0 && static_cast<int>(def->pvtype) < ZB_MAX_VALUE_TYPES && (pvtab[def->pvtype].flags & PVT_FLOAT))
        o.num(L, "precision", def->precision);
    // A timeout nearer to 0 than 1e-7 counts as not set; negative values are written.
    if (std::fabs(def->ptimeout) >= 1e-7) {
        char buf[64];
        zkit::c_snprintf(buf, sizeof buf, "%g", def->ptimeout);
        o.item(L, "timeout", buf);
    }
    if (def->altpvtypes) {
        o.raw(std::string(tabs(L)) + "<altdatatypes>\n");
        // The mask has 64 bits, which bounds the loop besides the table size. The definition's own
        // type is added to the list: with pvtype 3 and only bit 5 set, types 3 and 5 are written,
        // and both bits are set after reading.
        for (int t = 0; t < 64 && t < ZB_MAX_VALUE_TYPES; ++t)
            if ((def->altpvtypes & (uint64_t(1) << t)) || t == def->pvtype) o.item(L + 1, "datatype", type_display(t));
        o.raw(std::string(tabs(L)) + "</altdatatypes>\n");
    }
    // The port is joined to the host after a colon, and the reader splits at the last colon for
    // this reason.
    if (!blank(def->host)) o.item(L, "host", (std::string(def->host) + ":" + std::to_string(def->port)).c_str());
    if (def->paccess != PA_NONE) {
        char buf[64];
        int failed = 0;
        ZBencodeEnum(buf, sizeof buf, def->paccess, names_of("ACCESS"), &failed);
        o.item(L, "access", buf);  // the password stays in the record
    }
    {
        char buf[64];
        int failed = 0;
        ZBencodeEnum(buf, sizeof buf, def->outputmode, kOutModes, &failed);
        o.item(L, "outputmode", buf);
        ZBencodeEnum(buf, sizeof buf, def->plogmode, names_of("LOGMODE"), &failed);
        o.item(L, "logmode", buf, blank(def->plogfile) ? "" : attr("logfile", def->plogfile));
    }
    if (def->nfiletags > 0) {
        o.raw(std::string(tabs(L)) + "<filetags count=\"" + std::to_string(def->nfiletags) + "\">\n");
        for (int i = 0; i < def->nfiletags; ++i)
            o.item(L + 1, "tag", def->filetags[i].tag, attr("format", def->filetags[i].fmtname ? def->filetags[i].fmtname : ""));
        o.raw(std::string(tabs(L)) + "</filetags>\n");
    }
    {
        // The filter slots may have gaps, so the used ones are counted first. The reader fills its
        // slots without gaps, so positions can differ after a round trip.
        int n = 0;
        for (PropFilter *f : def->pfilter) n += f != nullptr;
        if (n) {
            o.raw(std::string(tabs(L)) + "<filters count=\"" + std::to_string(n) + "\">\n");
            for (PropFilter *f : def->pfilter)
                if (f) o.raw(std::string(tabs(L + 1)) + "<filter" + attr("name", f->author.itemname ? f->author.itemname : "") + "/>\n");
            o.raw(std::string(tabs(L)) + "</filters>\n");
        }
    }
    // Either file is enough for the element: the object file is its text and the source file an
    // attribute, so a definition with a source alone gets an element with empty text.
    if (!blank(def->computefuncobjectfile) || !blank(def->computefuncsourcefile))
        o.item(L, "module", def->computefuncobjectfile,
               blank(def->computefuncsourcefile) ? "" : attr("source", def->computefuncsourcefile));
    {
        const char *ftypes = aliases_of("FUNCTYPE");
        auto first_alias = [&](int t) {
            char buf[64];
            int failed = 0;
            ZBencodeEnum(buf, sizeof buf, t, ftypes, &failed);
            return std::string(buf);
        };
        // The order matters: the loop below treats the first two entries, compute and merge, as
        // functions of the definition's own function type and the remaining four differently.
        struct {
            const char *cls;
            const char *name;
        } fns[] = {{"compute", def->computefuncname}, {"merge", def->mergefuncname},
                   {"verify", def->verifyfuncname},   {"configure", def->configfuncname},
                   {"delete", def->deletefuncname},   {"access", def->accessfuncname}};
        int n = 0;
        for (auto &f : fns) n += !blank(f.name);
        if (n) {
            o.raw(std::string(tabs(L)) + "<functions count=\"" + std::to_string(n) + "\">\n");
            for (int i = 0; i < 6; ++i) {
                if (blank(fns[i].name)) continue;
                std::string a = attr("class", fns[i].cls) + attr("name", fns[i].name);
                bool script = def->pftype == PF_TCLSCRIPT || def->pftype == PF_PYTHONSCRIPT ||
                              def->pftype == PF_JAVASCRIPT;
                // Compute and merge functions that are not scripts need only a name and a type, so
                // their element is empty and has no count attribute.
                if (i < 2 && !script) {
                    o.raw(std::string(tabs(L + 1)) + "<function" + a + attr("type", first_alias(def->pftype).c_str()) + "/>\n");
                } else if (i < 2) {
                    o.raw(std::string(tabs(L + 1)) + "<function" + a + attr("type", first_alias(def->pftype).c_str()) +
                          attr("count", i == 0 ? "0" : "1") + "></function>\n");
                } else {
                    o.raw(std::string(tabs(L + 1)) + "<function" + a + attr("type", "tclscript") +
                          attr("count", "1") + "></function>\n");
                }
            }
            o.raw(std::string(tabs(L)) + "</functions>\n");
        }
    }
    if (!blank(def->pauxdata) || !blank(def->ptestdata)) {
        // Each negated blank() is 0 or 1, so the sum is the number of data fields set, 1 or 2
        // here.
        int n = !blank(def->pauxdata) + !blank(def->ptestdata);
        o.raw(std::string(tabs(L)) + "<data count=\"" + std::to_string(n) + "\">\n");
        if (!blank(def->pauxdata)) write_datafile(o, L + 1, "compute", def->pauxdata);
        if (!blank(def->ptestdata)) write_datafile(o, L + 1, "verify", def->ptestdata);
        o.raw(std::string(tabs(L)) + "</data>\n");
    }
    // usedefault is 0, so the values in force are written along with the defaults.
    write_parameters(o, def->nparams, def->params, L, 0);
    o.raw("</property>\n");
    // Buffered output may fail only when it is flushed, so this comes before ok is read for the
    // result.
    if (std::fflush(fp) != 0) o.ok = false;
    return o.ok ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBwriteXMLPropertyDefinition", nullptr);
    return 0;
}

}  // extern "C"

// ---- reading ---------------------------------------------------------------------------

namespace {

struct Param {
    std::string name, enumeration, value, dflt, min, max, regexp, xname, label, description;
    int type = -1;
    uint64_t constraints = 0;
    // Tells an empty <value> from one that is absent, which the string alone cannot show.
    bool hasvalue = false;
};

// State of one parse, passed to the handlers as expat's user data. stack, text and attrs hold one
// entry per open element and are pushed in start() and popped in end() together, so their last
// entries belong to the same element.
struct XState {
    PropDefinitionP def = nullptr;
    ErrorFuncP ef = nullptr;
    XML_Parser parser = nullptr;
    std::vector<std::string> stack;
    std::vector<std::string> text;
    std::vector<std::vector<std::string>> attrs;  // name, value, name, value...
    Param param;
    int nfilters = 0;  // the filters of the filter elements so far
    long lineoffset = 0;  // (error lines count from lineoffset + 1)
    // Set between the start and end tags of a parameter; end() then sends child elements to param
    // and not to the definition.
    bool inparam = false;
    // Once set, the handlers and the setters return at once, so the first error is the one that is
    // reported.
    bool failed = false;
};

const char *get_attr(const std::vector<std::string> &a, const char *name) {
    // Names sit at even positions with their values after them. Testing i + 1 keeps the value
    // access inside the vector.
    for (size_t i = 0; i + 1 < a.size(); i += 2)
        if (a[i] == name) return a[i + 1].c_str();
    // NULL means the attribute is absent, which differs from one with an empty value. A pointer
    // found above belongs to the vector's string and is valid only as long as the vector is
    // unchanged.
    return nullptr;
}

std::string trimmed(const std::string &s) {
    // White space inside the text is kept; a text of white space alone gives an empty string, as b
    // then reaches e.
    size_t b = 0, e = s.size();
    while (b < e && zbp::is_white(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && zbp::is_white(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

// Stops the parse, once; report: with error 1 (short of memory).
void stop(XState &st, bool report = true) {
    if (st.failed) return;
    if (report) ZBerror(st.ef, 1);
    st.failed = true;
    // XML_FALSE makes the stop final. Expat may still deliver a few calls after it, which is why
    // the handlers test failed first.
    XML_StopParser(st.parser, XML_FALSE);
}

// A text value into its slot; when the copy cannot be made the slot keeps
// what it had and the parse stops with error 1.
void set_text(XState &st, char *&slot, const std::string &v) {
    if (st.failed) return;
    // An empty text is stored as NULL and so clears the slot.
    char *copy = v.empty() ? nullptr : dup(v.c_str());
    if (!v.empty() && !copy) return stop(st);
    // The old text is freed only when the new one exists, which keeps the slot valid on failure. v
    // may have been built from the old text, as in append_word, but is a string of its own.
    ZBfree(slot);
    slot = copy;
}

// A call into the definition made during the parse: one that was refused
// memory on its way stops the parse with error 1, whatever it answered (a
// name it does not know is passed over, as before).
template <class Call>
void served(XState &st, Call call) {
    if (st.failed) return;
    // The called functions are judged by the count of failed allocations, not by their result, so
    // an unknown name is not mistaken for lack of memory.
    const unsigned before = zkmem::failed_allocations();
    call();
    if (zkmem::failed_allocations() != before) stop(st);
}

// A whole number for a 32-bit field: an optional sign and decimal digits,
// white space around them allowed.  Anything else, or a number the field cannot hold, leaves the field as it
// was and stops the parse with error 335 at the current position.
void set_number(XState &st, int &field, const char *what, const std::string &v) {
    if (st.failed) return;
    const std::string t = trimmed(v);
    const char *p = t.c_str();
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older value would
    // look like an error here.
    errno = 0;
    const long long x = std::strtoll(p, &end, 10);
    const bool digits = end != p && std::isdigit(static_cast<unsigned char>(end[-1]));
    // "12x" fails because text is left after the number, an empty text because nothing was
    // converted, and 2147483648 because it is one above the 32-bit maximum. " -7 " passes, as the
    // blanks were trimmed before.
    if (digits && !*end && errno != ERANGE && x >= INT32_MIN && x <= INT32_MAX) {
        field = static_cast<int>(x);
        return;
    }
    // The quoted text is cut to 40 characters, so a huge element cannot flood the message.
    const std::string shown = t.size() > 40 ? t.substr(0, 40) + "..." : t;
    const std::string why = "in " + std::string(what) + " `" + shown + "' (not a 32-bit whole number)";
    // Expat counts lines from 1 and columns from 0, hence the 1 added to the column only;
    // lineoffset moves the line to its place in the whole stream.
    ZBerror(st.ef, 335, why.c_str(), static_cast<int>(XML_GetCurrentLineNumber(st.parser) + st.lineoffset),
            static_cast<int>(XML_GetCurrentColumnNumber(st.parser) + 1));
    // The error has just been raised, so the parse is stopped without a second one.
    stop(st, false);
}

void append_word(XState &st, char *&slot, const std::string &w) {
    // An empty word would only add a separator, so it is ignored.
    if (w.empty()) return;
    // Builds a list separated by blanks: "A" followed by the word "B" gives "A B". The first word
    // into an empty slot gets no separator.
    std::string s = slot ? std::string(slot) + " " + w : w;
    set_text(st, slot, s);
}

int decode_class(const char *text) {
    if (!text) return -1;
    // Class names are compared without regard to case, up to and including P_AUTO. Names not found
    // there are tried as ATTACHMENT aliases; -1 means neither knew it.
    for (int c = 0; c <= P_AUTO; ++c) {
        const char *n = zb_objclass_name(c);
        if (n && !strcasecmp(n, text)) return c;
    }
    int v = ZBdecodeIntOrEnum(text, aliases_of("ATTACHMENT"));
    return v == ZB_ENUM_NOMATCH ? -1 : v;
}

void start(void *ud, const XML_Char *name, const XML_Char **atts) {
    XState &st = *static_cast<XState *>(ud);
    if (st.failed) return;
    // The three stacks are pushed before the element is examined, so unknown elements are tracked
    // too and their end tags pop the right entries.
    st.stack.emplace_back(name);
    st.text.emplace_back();
    std::vector<std::string> a;
    for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
        a.emplace_back(atts[i]);
        a.emplace_back(atts[i + 1]);
    }
    st.attrs.push_back(a);
    PropDefinitionP def = st.def;
    std::string e = name;
    // The element itself is already on the stack, so its parent is the entry before the last; the
    // outermost element has an empty parent.
    std::string parent = st.stack.size() >= 2 ? st.stack[st.stack.size() - 2] : "";
    if (e == "property") {
        if (const char *v = get_attr(a, "name")) {
            set_text(st, def->author.itemname, v);
            // The class that the name implies is set first. An objclass attribute is examined
            // afterwards and overrides it, so these two steps must keep their order.
            int c = ZBgetObjectClassFromName(v);
            if (c >= 0) def->pobjclass = static_cast<PropObjectClass>(c);
        }
        if (const char *v = get_attr(a, "objclass")) {
            int c = decode_class(v);
            if (c >= 0) def->pobjclass = static_cast<PropObjectClass>(c);
        }
        if (const char *v = get_attr(a, "regid")) set_number(st, def->author.regid, "regid", v);
        if (const char *v = get_attr(a, "datatype")) {
            // An unknown type name decodes to a negative number and leaves the record's type as it
            // was.
            int t = ZBdecodeValueType(v, 0);
            if (t >= 0) def->pvtype = static_cast<PropValueType>(t);
        }
        if (const char *v = get_attr(a, "classuuid")) strnzcpy(def->author.base_uuid, v, ZB_UUID_SIZE);
        if (const char *v = get_attr(a, "versionuuid")) {
            strnzcpy(def->author.version_uuid, v, ZB_UUID_SIZE);
            // The file has no separate instance id, so the record takes the version's id for both.
            strnzcpy(def->author.instance_uuid, v, ZB_UUID_SIZE);
        }
    } else if (e == "parameter") {
        // Starting from a fresh Param keeps values of the previous parameter from leaking into one
        // that leaves some elements out.
        st.inparam = true;
        st.param = Param();
        if (const char *v = get_attr(a, "name")) st.param.name = v;
        if (const char *v = get_attr(a, "datatype")) st.param.type = ZBdecodeValueType(v, 0);
        if (const char *v = get_attr(a, "enumeration")) st.param.enumeration = v;
    } else if (e == "license") {
        if (const char *v = get_attr(a, "class")) {
            int l = ZBdecodeIntOrEnum(v, kLicenses);
            if (l != ZB_ENUM_NOMATCH && l >= 0) def->author.license = static_cast<LicenseType>(l);
        }
        if (const char *v = get_attr(a, "url")) set_text(st, def->author.license_url, v);
    } else if (e == "reference" && parent == "references") {
        // References under <references> carry their data in attributes and are taken at the start
        // tag. Those under <propertyreferences> have it as text and wait for end().
        const char *cls = get_attr(a, "class");
        const char *uuid = get_attr(a, "uuid");
        // The result goes to a separate variable, so the existing array and its count stay valid
        // when the request fails.
        auto *x = static_cast<Reference *>(ZBrealloc(def->author.xrefs, sizeof(Reference) * (def->author.nxrefs + 1)));
        if (x) {
            def->author.xrefs = x;
            Reference &r = x[def->author.nxrefs++];
            // The new entry is raw memory and is cleared before its two known members are filled.
            // Without a uuid attribute it gets the null one.
            std::memset(&r, 0, sizeof r);
            strnzcpy(r.uuid, uuid ? uuid : ZB_NULL_UUID, ZB_UUID_SIZE);
            int c = cls ? ZBdecodeIntOrEnum(cls, kRefClasses) : 0;
            r.refcat = static_cast<RefCategory>(c == ZB_ENUM_NOMATCH || c < 0 ? 0 : c);
        } else {
            stop(st);
        }
    } else if (e == "filters") {
        // A <filters> element replaces the filters the record had, even when it is empty; without
        // the element they stay.
        for (PropFilter *&f : def->pfilter) f = nullptr;
        st.nfilters = 0;
    } else if (e == "filter" && parent == "filters") {
        // One filter per element, found by its whole name (which may hold
        // blanks); a name that stands for no filter is passed over.
        if (const char *v = get_attr(a, "name")) {
            served(st, [&] {
                PropFilter *f = ZBdecodeFilter(v, 1);
                // Filters beyond ZB_MAXPROPFILTERS are dropped without an error, which keeps the
                // writes inside the array.
                if (f && st.nfilters < ZB_MAXPROPFILTERS) def->pfilter[st.nfilters++] = f;
            });
        }
    } else if (e == "field" && parent == "fields") {
        const char *n = get_attr(a, "name");
        const char *al = get_attr(a, "aliases");
        const char *p = get_attr(a, "property");
        const char *t = get_attr(a, "datatype");
        // Turns the element into the "names:type" form of the keyword list, which the
        // post-processing parses. A field "mass" with property "P_X" gives "mass:P_X"; the next
        // field is appended after a blank. Aliases are preferred to the name.
        std::string w = !blank(al) ? al : (n ? n : "");
        w += ":";
        if (!blank(p)) {
            w += p;
        } else {
            // Without a property the type is named by the first of its aliases. A type that is not
            // known is passed on as written, and with no datatype attribute at all "string" is
            // used.
            int ty = t ? ZBdecodeValueType(t, 0) : -1;
            const char *alias = ty >= 0 ? pvtab[ty].aliases : nullptr;
            std::string first = alias ? alias : (t ? t : "string");
            // The aliases are one string separated by commas or semicolons, and only the part
            // before the first separator is wanted.
            size_t cut = first.find_first_of(",;");
            if (cut != std::string::npos) first.resize(cut);
            w += first;
        }
        append_word(st, def->subfields, w);
    } else if (e == "datatype" && parent == "altdatatypes") {
        // handled at the end tag
    }
}

void chars(void *ud, const XML_Char *s, int len) {
    XState &st = *static_cast<XState *>(ud);
    if (st.failed) return;
    // Expat may deliver one text in several pieces, at line ends or between CDATA sections for
    // example, so it is appended. s is not terminated; len is its only bound.
    if (!st.text.empty()) st.text.back().append(s, static_cast<size_t>(len));
}

// A datafile's content into a fresh temporary file.
void read_datafile(XState &st, const std::vector<std::string> &a, const std::string &body) {
    const char *cls = get_attr(a, "class");
    const char *perm = get_attr(a, "permissions");
    const char *size = get_attr(a, "size");
    const char *enc = get_attr(a, "encoding");
    // No encoding attribute means plain.
    bool plain = !enc || !std::strcmp(enc, "plain");
    std::string text = body;
    // A line break between the CDATA opening and uuencoded data is no part of the encoding and is
    // dropped. In a plain file it would be data, so it stays.
    if (!text.empty() && text[0] == '\n' && !plain) text.erase(0, 1);
    long lines = 0;
    // The line count is taken from the text received, as the element has no attribute for it.
    for (char c : text) lines += c == '\n';
    // Rebuilds the values that read_embedded expects after a keyword. A plain text of two lines
    // and 4 bytes without attributes gives "644 2 4"; an encoded one with size 120 gives "644 -1
    // 120".
    std::string header = std::string(perm ? perm : "644") + " " + (plain ? std::to_string(lines) : "-1") + " " +
                         (size ? size : std::to_string(text.size()));
    // (a size that is no number fails in the reader below)
    if (size && isinteger(size, 0) && std::strtol(size, nullptr, 10) == 0)
        header = std::string(perm ? perm : "644") + " 0 0";
    // The source advances through this pointer, so cursor and text have to outlive the call of
    // read_embedded.
    const char *cursor = text.c_str();
    zbio::LineSource src;
    src.cursor = &cursor;
    long lc = 0;
    // Without a size attribute the decoded length cannot be checked, which the last argument tells
    // the reader.
    char *name = zbio::read_embedded(src, header.c_str(), &lc, st.ef, size != nullptr);
    if (!name) return stop(st, false);  // (the reader has reported)
    // Only the class "verify" goes to the test data; any other class, or none, goes to the
    // auxiliary data.
    char *&slot = cls && !std::strcmp(cls, "verify") ? st.def->ptestdata : st.def->pauxdata;
    // The old entry is cleared after the new file has been made, so a failed read leaves the field
    // as it was.
    ZBclearFileList(&slot, 1);
    slot = name;
}

void end(void *ud, const XML_Char *name) {
    XState &st = *static_cast<XState *>(ud);
    if (st.failed) return;
    if (st.stack.empty()) return;
    std::string e = name;
    // Text and attributes are copied before the pops below destroy the originals.
    std::string raw = st.text.back();
    std::vector<std::string> a = st.attrs.back();
    st.stack.pop_back();
    st.text.pop_back();
    st.attrs.pop_back();
    // Taken after the pop, so the last entry left is now the parent.
    std::string parent = st.stack.empty() ? "" : st.stack.back();
    // Most elements use the trimmed text. raw is kept for the separator and for data files, where
    // white space carries meaning.
    std::string v = trimmed(raw);
    PropDefinitionP def = st.def;
    Authorship &au = def->author;
    // Names such as "description", "min" and "regexp" also exist for the definition itself. This
    // branch, with its return, keeps a parameter's children from overwriting those fields.
    if (st.inparam && e != "parameter") {
        Param &p = st.param;
        if (e == "value") p.value = v, p.hasvalue = true;
        else if (e == "default") p.dflt = v;
        else if (e == "min") p.min = v;
        else if (e == "max") p.max = v;
        else if (e == "regexp") p.regexp = v;
        else if (e == "xname") p.xname = v;
        else if (e == "label") p.label = v;
        else if (e == "description") p.description = v;
        else if (e == "constraints") {
            int64_t c = ZBdecodeBitsetEnum64(v.c_str(), kParamConstraints);
            // -1 reports a text that could not be decoded and leaves the constraints at 0.
            if (c != -1) p.constraints = static_cast<uint64_t>(c);
        }
        return;
    }
    auto bitset = [&](const char *kw, uint32_t &field) {
        // As for parameters, -1 leaves the field unchanged; otherwise the low 32 bits are stored.
        int64_t x = ZBdecodeBitsetEnum64(v.c_str(), aliases_of(kw));
        if (x != -1) field = static_cast<uint32_t>(x);
    };
    if (e == "parameter") {
        st.inparam = false;
        Param &p = st.param;
        // A parameter without a name is dropped, the counterpart of the writer's skipping nameless
        // entries.
        if (p.name.empty()) return;
        // A missing or empty default is replaced by the value: value "5" alone gives default "5".
        // With neither, NULL is passed.
        const char *dv = p.dflt.empty() ? (p.hasvalue ? p.value.c_str() : nullptr) : p.dflt.c_str();
        auto opt = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
        served(st, [&] {
            // The 64-bit constraints travel as two halves, low first: bit 33 alone gives 0 and 2.
            ZBaddPropertyParameter(def, p.name.c_str(), p.type, dv, opt(p.min), opt(p.max), opt(p.regexp),
                                   opt(p.enumeration), opt(p.description), opt(p.label),
                                   static_cast<uint32_t>(p.constraints), static_cast<uint32_t>(p.constraints >> 32),
                                   opt(p.xname), 0, nullptr);
        });
        // The call above was given the default only, so a differing value is set in a second step.
        // The name test makes sure that the last entry is the parameter just read before its value
        // is compared.
        if (!st.failed && p.hasvalue && def->nparams > 0) {
            PropParam &entry = def->params[def->nparams - 1];
            if (entry.name && p.name == entry.name && xstrcmp(entry.val, p.value.c_str()))
                served(st, [&] { ZBsetPropertyParameter(def, p.name.c_str(), p.value.c_str(), 0, nullptr); });
        }
        return;
    }
    if (e == "version") set_text(st, au.version, v);
    else if (e == "date") ZBdecodeTime(v.c_str(), &au.date);
    else if (e == "author") set_text(st, au.author, v);
    else if (e == "orcid") set_text(st, au.orcid, v);
    else if (e == "affiliation") set_text(st, au.affiliation, v);
    else if (e == "authorurl") set_text(st, au.author_url, v);
    else if (e == "email") set_text(st, au.email, v);
    else if (e == "infourl") set_text(st, au.info_url, v);
    else if (e == "comment") set_text(st, au.comment, v);
    else if (e == "keywords") set_text(st, au.keywords, v);
    else if (e == "literature") set_text(st, au.literature, v);
    else if (e == "doi") set_text(st, au.doi, v);
    else if (e == "category") set_text(st, au.category, v);
    else if (e == "path") set_text(st, au.repopath, v);
    else if (e == "enumeration") set_text(st, def->penum, v);
    else if (e == "format") set_text(st, def->pformat, v);
    else if (e == "description") set_text(st, def->pdescription, v);
    else if (e == "urn") set_text(st, def->purn, v);
    else if (e == "software") {
        set_text(st, def->psoftware, v);
        // Attributes are applied only when present, so a software element without a version keeps
        // the earlier one.
        if (const char *x = get_attr(a, "version")) set_text(st, def->psoftwareversion, x);
        if (const char *x = get_attr(a, "releasedate")) ZBdecodeTime(x, &def->psoftwarereleasedate);
    } else if (e == "unit") set_text(st, def->punit, v);
    else if (e == "scale") def->pscale = zkit::c_strtod(v.c_str(), nullptr);
    else if (e == "default") set_text(st, def->pdefault, v);
    else if (e == "magic") set_text(st, def->pmagic, v);
    else if (e == "null1") set_text(st, def->pnull[0], v);
    else if (e == "null2") set_text(st, def->pnull[1], v);
    else if (e == "null3") set_text(st, def->pnull[2], v);
    else if (e == "nullrangelow") set_text(st, def->pnullrange[0], v);
    else if (e == "nullrangehigh") set_text(st, def->pnullrange[1], v);
    else if (e == "min") set_text(st, def->pmin, v);
    else if (e == "max") set_text(st, def->pmax, v);
    else if (e == "regexp") {
        set_text(st, def->pregexp, v);
        if (const char *f = get_attr(a, "flags")) {
            int64_t x = ZBdecodeBitsetEnum64(f, aliases_of("REGEXPFLAGS"));
            // An undecodable flags text leaves the flags as they were while the expression is
            // still stored.
            if (x != -1) def->pregflags = static_cast<uint64_t>(x);
        }
    } else if (e == "constraints") bitset("CONSTRAINTS", def->pconstraints);
    else if (e == "traits") bitset("TRAITS", def->ptraits);
    else if (e == "flags") bitset("FLAGS", def->pflags);
    else if (e == "invalidation") bitset("INVALIDATION", def->pinvalmode);
    else if (e == "name" && parent == "names") {
        const char *cls = get_attr(a, "class");
        // A name of any other class, or without one, is ignored.
        if (cls && !std::strcmp(cls, "original")) set_text(st, def->poriginalname, v);
        else if (cls && !std::strcmp(cls, "native")) set_text(st, def->pnativename, v);
    } else if (e == "charset") set_text(st, def->pcharset, v);
    else if (e == "separator") set_text(st, def->pseparator, raw);
    else if (e == "reference" && parent == "propertyreferences") {
        const char *cls = get_attr(a, "class");
        // References without a class count as inputs. Each class has its own list, and a word of
        // an unknown class is passed over.
        std::string c = cls ? cls : "input";
        if (c == "input" || c == "none") append_word(st, def->pdepend, v);
        else if (c == "required") append_word(st, def->prequired, v);
        else if (c == "helpful") append_word(st, def->phelpful, v);
        else if (c == "windfall") append_word(st, def->pwindfall, v);
        else if (c == "indirect") append_word(st, def->pindirect, v);
        else if (c == "precompute") append_word(st, def->pprecompute, v);
    } else if (e == "menugroup") set_text(st, def->pmenugroup, v);
    else if (e == "menuname") set_text(st, def->pmenuname, v);
    else if (e == "slots") set_number(st, def->pslotwidth, "slots", v);
    else if (e == "displaywidth") set_number(st, def->displaywidth, "displaywidth", v);
    else if (e == "fieldlength") set_number(st, def->pfieldlength, "fieldlength", v);
    else if (e == "cost") set_number(st, def->pcost, "cost", v);
    else if (e == "precision") set_number(st, def->precision, "precision", v);
    else if (e == "timeout") def->ptimeout = zkit::c_strtod(v.c_str(), nullptr);
    else if (e == "datatype" && parent == "altdatatypes") {
        int t = ZBdecodeValueType(v.c_str(), 0);
        // Each element adds its bit to the mask, and the test against 64 keeps the shift defined.
        // Bits already in the record are not cleared.
        if (t >= 0 && t < 64) def->altpvtypes |= uint64_t(1) << t;
    } else if (e == "host") {
        // The last colon is the separator, so a host may contain colons itself: "::1:80" gives
        // host "::1" and port 80. Without a colon the whole text is the host and the port stays.
        size_t c = v.rfind(':');
        set_text(st, def->host, c == std::string::npos ? v : v.substr(0, c));
        if (c != std::string::npos) set_number(st, def->port, "host port", v.substr(c + 1));
    } else if (e == "access") {
        int x = ZBdecodeIntOrEnum(v.c_str(), aliases_of("ACCESS"));
        // An unknown word leaves the field as it was, here and for the two modes below.
        if (x != ZB_ENUM_NOMATCH && x >= 0) def->paccess = static_cast<PropAccessLimit>(x);
        // The writer leaves the password out, but one given in a file is accepted.
        if (const char *pw = get_attr(a, "password")) set_text(st, def->passwd, pw);
    } else if (e == "outputmode") {
        int x = ZBdecodeIntOrEnum(v.c_str(), aliases_of("OUTMODE"));
        if (x != ZB_ENUM_NOMATCH && x >= 0) def->outputmode = static_cast<PropOutput>(x);
    } else if (e == "logmode") {
        int x = ZBdecodeIntOrEnum(v.c_str(), aliases_of("LOGMODE"));
        if (x != ZB_ENUM_NOMATCH && x >= 0) def->plogmode = static_cast<PropLogMode>(x);
        if (const char *f = get_attr(a, "logfile")) set_text(st, def->plogfile, f);
    } else if (e == "tag" && parent == "filetags") {
        const char *f = get_attr(a, "format");
        // A tag needs both a format and a text; with either missing it is skipped.
        if (f && !v.empty()) served(st, [&] { ZBaddPropertyFileTag(def, f, v.c_str(), st.ef); });
    } else if (e == "module") {
        set_text(st, def->computefuncobjectfile, v);
        if (const char *s = get_attr(a, "source")) set_text(st, def->computefuncsourcefile, s);
    } else if (e == "function") {
        const char *cls = get_attr(a, "class");
        const char *fn = get_attr(a, "name");
        const char *ty = get_attr(a, "type");
        // A function without a class is taken as the compute function.
        std::string c = cls ? cls : "compute";
        int t = ty ? ZBdecodeIntOrEnum(ty, aliases_of("FUNCTYPE")) : ZB_ENUM_NOMATCH;
        if (c == "compute") {
            if (fn) set_text(st, def->computefuncname, fn);
            // Only the compute element sets the function type; the type the writer puts on the
            // others is not used.
            if (t != ZB_ENUM_NOMATCH && t >= 0) def->pftype = static_cast<PropFunctionType>(t);
        } else if (c == "merge" && fn) set_text(st, def->mergefuncname, fn);
        else if (c == "verify" && fn) set_text(st, def->verifyfuncname, fn);
        else if (c == "configure" && fn) set_text(st, def->configfuncname, fn);
        else if (c == "delete" && fn) set_text(st, def->deletefuncname, fn);
        else if (c == "access" && fn) set_text(st, def->accessfuncname, fn);
        // Script procedures in the element text have no interpreter here.
    } else if (e == "datafile") {
        // The untrimmed text is passed, since leading and trailing white space belongs to the
        // file's content.
        read_datafile(st, a, raw);
    }
}

}  // namespace

namespace zbio {

// The toolkit's one XML escaping of content and attribute values.
std::string xml_escaped(const char *s) {
    std::string o;
    if (!s || !*s) return o;
    {
        // The stream lives in a block of its own, so it has been destroyed before o is returned.
        zbvout::Stream out(&o);
        zbvout::put_xml_content(out, s, std::strlen(s));
    }
    return o;
}

int parse_xml(PropDefinitionP def, const char *text, long length, ErrorFuncP ef, long lineoffset);

// One XML record from a stream: lines up to and including the first that
// holds "</property>", with the pending text of the declaration line first.
PropDefinitionP read_xml_record(FILE *fp, const char *path, PropDefinitionP def, long *lc,
                                const std::string &pending, ErrorFuncP ef, bool *failed) {
    *failed = false;
    ZBtrace(ZB_TR_PCALC, "read XML property definition record from %s", path ? path : "(stream)");
    std::string text = pending;
    // The line end was removed from the declaration's line and is put back, so that line numbers
    // in errors stay right.
    if (!text.empty()) text.push_back('\n');
    // The first line of the text: the declaration's line when it carried
    // more, else the next one.
    long first = (lc ? *lc : 0) + (pending.empty() ? 1 : 0);
    text.reserve(4096);
    // The whole record may stand on the declaration's line; then no further line is read from the
    // stream.
    bool complete = text.find("</property>") != std::string::npos;
    LineSource src;
    src.fp = fp;
    while (!complete && src.next()) {
        if (lc) (*lc)++;
        // LineSource gives lines without their ends, so a newline is added back to keep words and
        // line numbers apart.
        text += src.line;
        text.push_back('\n');
        if (src.line.find("</property>") != std::string::npos) complete = true;
    }
    // Nothing but white space up to the end of the stream is no error: the result is NULL with
    // *failed still false, which lets a caller tell the end of input from a bad record.
    if (blank(text.c_str())) return nullptr;
    // Has to be noted before begin_read, which puts a new definition into def when there was none.
    bool allocated = def == nullptr;
    // A caller's record is not read into when its derived data would be
    // refused at the end (see ZBreadPropDefinitionRecord): error 451, and
    // the record stays as it was.  (It is read into a copy, moved in at
    // the end.)
    zbp::ReadCopy copy;
    PropDefinitionP into = zbio::begin_read(def, copy, true, ef);
    if (!into) {
        *failed = true;
        return nullptr;
    }
    if (!parse_xml(into, text.c_str(), static_cast<long>(text.size()), ef, first - 1)) {
        const char *msg = nullptr;
        ZBgetLastErrorPtr(0, &msg);
        ZBtrace(ZB_TR_PCALC, "read property definition from %s FAILED: %s", path ? path : "(stream)",
                msg ? msg : "");
        // Only a definition made here is freed. A caller's record was not touched, as the parse
        // went into the copy.
        if (allocated) ZBfreePropDefinition(def);
        zbp::drop_read_copy(copy);
        *failed = true;
        return nullptr;
    }
    // A record read from a file is neither built in nor merely referred to. The bits are cleared
    // in one atomic step, leaving concurrent changes to other status bits intact.
    __atomic_and_fetch(&into->pstatus, ~(PS_VIAREFERENCE | PS_BUILTIN), __ATOMIC_RELEASE);
    // (a caller's record: the first slot is given its parameters in the
    // copy, under the lock)
    if (!zbio::end_xml_read(def, into, allocated, copy, path, !allocated, ef)) {
        *failed = true;
        return nullptr;
    }
    return def;
}

}  // namespace zbio

extern "C" {

PropDefinitionP ZBreadXMLPropDefinitionRecord(FILE *fp, const char *path, PropDefinitionP def,
                                              long *linecount, ErrorFuncP ef) try {
    if (!fp) return nullptr;
    bool failed = false;
    // No text is pending here, and the failed flag is not passed on: a caller sees NULL both at
    // the end of input and on failure, and has only the error raised to tell them apart.
    return zbio::read_xml_record(fp, path, def, linecount, std::string(), ef, &failed);
} catch (...) {
    zkit::report_exception("ZBreadXMLPropDefinitionRecord", ef);
    return nullptr;
}

}  // extern "C"

namespace {

// A handler left by an exception (short of memory) stops the parse with
// error 1.
void stop_on_exception(void *ud) { stop(*static_cast<XState *>(ud)); }

}  // namespace

namespace zbio {

// Parses an XML definition; error positions count lines from lineoffset + 1
// and columns from 1.
int parse_xml(PropDefinitionP def, const char *text, long length, ErrorFuncP ef, long lineoffset) {
    if (!def || !text) return 0;
    // A negative length means that the text is terminated and is to be measured.
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    const char *p = text;
    while (n && zbp::is_white(static_cast<unsigned char>(*p))) p++, n--;
    // Line numbers count from the text given: a declaration put in front
    // stays on the first line.
    std::string input;
    // The declaration is added without a newline, which would shift each reported line by one. It
    // names UTF-8 as the encoding of a text that does not state one.
    if (n < 5 || std::strncmp(p, "<?xml", 5) != 0) input = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
    input.append(p, n);
    // (a record whose texts are borrowed is given copies of its own before
    // any is replaced)
    if (!ZBdynamizePropDefinition(def, 0)) return ZBerror(ef, 451, ZB_MAXPROPTHREADS);
    XState st;
    st.def = def;
    st.ef = ef;
    st.lineoffset = lineoffset;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return ZBerror(ef, 1);
    st.parser = parser;
    XML_SetUserData(parser, &st);
    // The handlers run inside expat, which is C code that an exception must not cross; the guard
    // turns one into a call of stop_on_exception.
    zbio::set_guarded_handlers<start, chars, end, stop_on_exception>(parser);
    // (a text longer than the parser takes in one piece would be cut short)
    XML_Status s = input.size() > static_cast<size_t>(INT32_MAX)
                       ? XML_STATUS_ERROR
                       : XML_Parse(parser, input.data(), static_cast<int>(input.size()), XML_TRUE);
    int result = 1;
    // Tested first because a stopped parser also returns an error status. The handler that stopped
    // it has already reported, and the branch below would raise a second, misleading error.
    if (st.failed) {
        result = 0;
    } else if (s != XML_STATUS_OK) {
        // The text and position come from the parser, so they have to be read before it is freed.
        ZBerror(ef, 335, zbio::parse_error_text(parser),
                static_cast<int>(XML_GetCurrentLineNumber(parser) + lineoffset),
                static_cast<int>(XML_GetCurrentColumnNumber(parser) + 1));
        result = 0;
    }
    XML_ParserFree(parser);
    // Set only after a complete parse, so a record that failed halfway is not marked as read from
    // XML.
    if (result) __atomic_or_fetch(&def->pstatus, zbio::kXMLRead, __ATOMIC_RELEASE);
    return result;
}

}  // namespace zbio

extern "C" {

int ZBparseXMLPropertyDefinition(PropDefinitionP def, const char *text, long length, ErrorFuncP ef) try {
    // The text stands by itself here, so its lines are counted from 1.
    return zbio::parse_xml(def, text, length, ef, 0);
} catch (...) {
    zkit::report_exception("ZBparseXMLPropertyDefinition", ef);
    return 0;
}

int ZBpostprocessXMLPropertyDefinitionRead(PropDefinitionP def, ErrorFuncP ef) {
    if (!def) return 0;
    // Failure to rebuild the older parameter text is only a warning; the parsed parameters remain
    // and the function goes on.
    if (def->nparams > 0 && !ZBrestoreSimplePropParameters(def, ef))
        std::printf("WARNING: could not restore legacy parameter format from parsed parameters for property %s\n",
                    zbp::name(def));
    // The first slot gets a copy of its own of the parameter text just rebuilt, so this must
    // follow the call above.
    ZBfree(def->ptdata[0].parameters);
    def->ptdata[0].parameters = dup(def->parameters);
    zbp::parameters_changed();
    // The <field> elements only collected text in subfields; this turns it into field
    // descriptions. A record that already has fields is left alone.
    if (def->subfields && def->cpdinfo.nfields == 0) ZBparsePropDefinitionCompoundFields(def, ef);
    return 1;
}

}  // extern "C"
