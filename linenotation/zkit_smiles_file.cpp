// The SMILES file format: one structure a line, the SMILES (or SMARTS, or
// reaction SMILES) first, then an optional name and "<name>value" pairs;
// "#F" and "#E" lines set properties of the file object and of the next
// record, "--" ends the data.  Detection, initialisation, skipping, reading
// and writing are the hooks of the registry row of the format.
//
// Values from the file reach only plain properties: a "#F" line sets only
// properties of the file object's class, "#E" lines and tags only those of
// the record's own class (ensemble or reaction), and never one whose value
// names a file, a file list, a blob or a URL, nor one computed by a server,
// by mail or through a key.  Any other name is skipped like an unknown tag.
#include "io/zkit_frecord_int.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <vector>

namespace {

using zbrec::row_name;

constexpr int kErrReadError = 29;
constexpr int kErrSyntax = 42;
// Longest piece of a SMILES that may continue on the next line. Detection and the reader give up
// on a first word above 80 characters that fails its check, and on a continuation above 80,
// instead of joining the two.
constexpr size_t kMaxJoinWord = 80;
// A word of up to 14 characters is weak evidence for the format. Once detection has seen one, it
// no longer settles after two lines.
constexpr size_t kShortWord = 14;
// Names on "#F" and "#E" lines are cut to this length before the lookup. Tag names in "<...>" are
// not cut.
constexpr size_t kMaxPropName = 30;
// Limits the "#F" lines kept during detection, not the lines examined; later "#F" lines are passed
// over there.
constexpr int kMaxCheckFileLines = 10;
constexpr uint64_t kStrict = 0x4;
constexpr uint64_t kSmarts = 0x4000;
constexpr uint32_t kWriteAromatic = 0x4;
constexpr uint32_t kWriteName = 0x8;
constexpr uint32_t kWriteEachMolecule = 0x40;

bool white(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The line without its end-of-line characters.
std::string chomp(const char *line, int len) {
    // A negative len means that line ends at its null byte. A len of 0 or more is taken as it is,
    // so the text need not be terminated.
    size_t n = len >= 0 ? static_cast<size_t>(len) : std::strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
    return std::string(line, n);
}

// True for the empty string too. Callers skip such lines first, which is why they may then read
// line[0] without a length check.
bool all_white(const std::string &s) {
    for (unsigned char c : s)
        if (!white(c)) return false;
    return true;
}

std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && white(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && white(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

// Leading white space is skipped, so an indented record "\tCCO ethanol" gives "CCO". A blank line
// gives an empty string.
std::string first_word(const std::string &s) {
    size_t b = 0;
    while (b < s.size() && white(static_cast<unsigned char>(s[b]))) b++;
    size_t e = b;
    while (e < s.size() && !white(static_cast<unsigned char>(s[e]))) e++;
    return s.substr(b, e - b);
}

// The third character must be a separator, so "#F_NAME x" and "#F NAME x" are property lines while
// "#FNAME x" is a plain comment. Because the size is tested first, s[2] exists.
bool property_line(const std::string &s, char kind) {
    return s.size() > 2 && s[0] == '#' && s[1] == kind && (s[2] == '_' || s[2] == ' ' || s[2] == '\t');
}

int count_char(const std::string &s, char c) {
    int n = 0;
    for (char x : s) n += x == c;
    return n;
}

// ---- which properties file content may set ---------------------------------

bool settable(PropDefinitionP ps, PropObjectClass cls) {
    // A null ps is refused here, so lookup can pass on the result of a failed search without
    // testing it.
    if (!ps || ps->pobjclass != cls) return false;
    switch (ps->pvtype) {
    case P_DISKFILE: case P_MAPFILE: case P_BLOB: case P_URL: return false;
    default: break;
    }
    // A text that names disk files is a file list.
    if (ps->pconstraints & 0x3e0u) return false;
    switch (ps->pftype) {
    case PF_SYNCSERVER: case PF_ASYNCSERVER: case PF_MAIL: case PF_SOAP: return false;
    default: break;
    }
    if ((ps->host && *ps->host) || ps->keyps || (ps->keyprop && *ps->keyprop)) return false;
    return true;
}

// Data item names as property names: upper case, runs of characters other
// than letters and digits become one "_".
std::string normalized(const std::string &name) {
    // A separator is written when the next kept character arrives, so none appears at either end:
    // "mol weight (calc)" becomes "MOL_WEIGHT_CALC". A "*" is kept and acts as a wildcard if the
    // name reaches fnmatch; "?" and "[" count as separators.
    std::string out;
    bool sep = false;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '*') {
            if (sep && !out.empty() && out.back() != '_') out.push_back('_');
            sep = false;
            out.push_back(static_cast<char>(std::toupper(c)));
        } else {
            sep = true;
        }
    }
    return out;
}

// An existing definition of exactly this name (no definition is made).
PropDefinitionP existing(const std::string &name) {
    if (name.empty()) return nullptr;
    return ZBgetPropDefinition(ZBPROP(name.c_str()), 0x2);
}

// The first settable definition of the class whose name matches pattern.
PropDefinitionP wildcard(const std::string &pattern, PropObjectClass cls) {
    PropDatabase *db = &globcontrol.propdb;
    // The scan stops at the first hit, so the order of the database list decides when several
    // names match the pattern. The list is walked under the property database lock, and every path
    // after the lock was obtained passes the unlock below.
    PropDefinitionP hit = nullptr;
    // (a lock refused: error 1 is recorded, and no name stands for it)
    if (!ZBlockPropertyDB(db, 0)) return nullptr;
    for (PropDefinitionP d = db->first; d && !hit; d = d->next)
        if (d->pvalid && d->author.itemname && settable(d, cls) &&
            fnmatch(pattern.c_str(), d->author.itemname, 0) == 0)
            hit = d;
    ZBunlockPropertyDB(db, 0);
    return hit;
}

// The definition a name from the file stands for: the name, the name
// without instance suffix, the prefixed normalised name, or the wildcard
// form, each only when file content may set it.
PropDefinitionP lookup(const std::string &given, char prefix, PropObjectClass cls, bool tag) {
    // For a tag "weight" with prefix E the order is: "weight" as given, the same name through the
    // original definition, "E_WEIGHT", then the pattern "E_*WEIGHT*". The name on a "#" line has
    // already lost its prefix, so it starts at the third form.
    if (tag) {
        PropDefinitionP ps = existing(given);
        if (settable(ps, cls)) return ps;
        ps = ZBgetPropDefinitionOriginal(given.c_str());
        if (settable(ps, cls)) return ps;
    }
    std::string base = normalized(given);
    // A name without letters, digits or "*" ends here. Going on would build the pattern "E_**",
    // which matches the first settable property whose name starts with "E_".
    if (base.empty()) return nullptr;
    const std::string full = std::string(1, prefix) + "_" + base;
    PropDefinitionP ps = existing(full);
    if (settable(ps, cls)) return ps;
    return wildcard(std::string(1, prefix) + "_*" + base + "*", cls);
}

// ---- storing values ------------------------------------------------------------

bool decode_value(PropDefinitionP ps, const std::string &text, void *owner, ErrorFuncP ef,
                  PropValue *out) {
    *out = pv_null;
    return ZBdecodePropString(text.c_str(), ps, -1, owner, ef, out) != 0;
}

// 1 stored, 0 skipped (undecodable), -1 failure to store.
int store_on_ens(zkit_ens *ens, PropDefinitionP ps, const std::string &text, ErrorFuncP ef) {
    void *owner = ens;
    // A reaction property belongs to the reaction the ensemble is part of, which is also the owner
    // passed to the decoder. An ensemble outside a reaction has nowhere to put it, so the value
    // counts as skipped.
    if (ps->pobjclass == P_REACTION) {
        if (!ens->x || !ens->x->father) return 0;
        owner = ens->x->father;
    }
    PropValue v;
    if (!decode_value(ps, text, owner, ef, &v)) {
        // An undecodable value is skipped and the record goes on, so the error state is reset
        // before 0 is returned. A failure to store gives -1 and keeps its error.
        ZBresetError(-1);
        return 0;
    }
    const int ok = ps->pobjclass == P_REACTION
                       ? ZBreactionProp(ZBPROP(ps->pid), static_cast<zkit_reaction *>(owner), &v, 0,
                                        ef, nullptr)
                       : ZBensProp(ZBPROP(ps->pid), ens, &v, 0, ef, nullptr);
    return ok ? 1 : -1;
}

// Same result codes as store_on_ens: 1 stored, 0 undecodable and skipped, -1 failed.
int store_on_file(zkit_molfile *mf, PropDefinitionP ps, const std::string &text, ErrorFuncP ef) {
    PropValue v;
    if (!decode_value(ps, text, mf, ef, &v)) {
        ZBresetError(-1);
        return 0;
    }
    PropAccess pac;
    ZBinitPac(&pac, ef);
    auto *major = reinterpret_cast<zkit_majorobj *>(mf);
    // The search comes before the attachment, so a property set twice has its value replaced. This
    // happens in normal use: detection and initialisation can both apply the same "#F" line.
    if (!ZBfindPropertyOnChemobjList(ps, &mf->f, 1, ef, &pac) &&
        !ZBattachPropPS(ps, major, 0, ef, &pac))
        return -1;
    if (!ZBreplacePacValue(&pac, reinterpret_cast<zkit_chemobj *>(mf), &v, 0)) return -1;
    // The status is set after the value is in place and marks it as coming from the file.
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    return 1;
}

// Gives -1 for a null object or one without type data, which the writer then rejects like any
// other class it cannot write.
int class_of(void *object) {
    auto *o = static_cast<zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o && o->control ? o->control->typedata : nullptr;
    return cls ? static_cast<int>(cls->pobjclass) : -1;
}

// Detection switches the scope to reactions when every record it accepted was one. The reader uses
// it to choose between X_ and E_ properties and between the two decoders.
bool reaction_scope(const zkit_fileinfo *fi) { return fi->readhint.readscope == READ_REACTION; }

zkit_reaction *reaction_of(zkit_ens *ens) {
    return ens && ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
}

bool store_string(zkit_ens *ens, bool reaction, const char *ensprop, const char *rxnprop,
                  const std::string &text, ErrorFuncP ef) {
    // v points into the caller's string and owns nothing, so text must stay alive during the call.
    // With reaction set, ens must already be linked to a reaction, because reaction_of gives null
    // otherwise.
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(text.c_str());
    v.S.len = static_cast<uint32_t>(text.size());
    if (reaction) return ZBreactionProp(ZBPROP(rxnprop), reaction_of(ens), &v, 1, ef, nullptr) != 0;
    return ZBensProp(ZBPROP(ensprop), ens, &v, 1, ef, nullptr) != 0;
}

bool store_int(zkit_ens *ens, bool reaction, const char *ensprop, const char *rxnprop, int value,
               ErrorFuncP ef) {
    PropValue v = pv_null;
    v.l = value;
    if (reaction) return ZBreactionProp(ZBPROP(rxnprop), reaction_of(ens), &v, 1, ef, nullptr) != 0;
    return ZBensProp(ZBPROP(ensprop), ens, &v, 1, ef, nullptr) != 0;
}

// Tagged values "<name>value" of a record line's remainder; false when a
// decoded value cannot be stored.
bool read_tags(zkit_ens *ens, bool reaction, const std::string &rest, ErrorFuncP ef) {
    // In " ethanol <MP>-114 <BP>78" the pairs are MP with "-114" and BP with "78": a value runs to
    // the next "<" and is trimmed, so it cannot contain that character. Text before the first "<"
    // is left to the caller, which takes it as the name.
    const char prefix = reaction ? 'X' : 'E';
    const PropObjectClass cls = reaction ? P_REACTION : P_ENS;
    size_t p = rest.find('<');
    while (p != std::string::npos) {
        const size_t close = rest.find('>', p + 1);
        // A "<" that is not closed ends the scan without an error; pairs already stored stay.
        if (close == std::string::npos) break;
        const std::string name = trim(rest.substr(p + 1, close - p - 1));
        size_t next = rest.find('<', close + 1);
        const std::string value =
            trim(rest.substr(close + 1, next == std::string::npos ? std::string::npos : next - close - 1));
        if (PropDefinitionP ps = lookup(name, prefix, cls, true))
            if (store_on_ens(ens, ps, value, ef) < 0) return false;
        p = next;
    }
    return true;
}

// The reader raises the record count before it decodes, so the count less one is the zero-based
// number of the failing record.
void syntax_error(zkit_fileinfo *fi, ErrorFuncP ef, long line) {
    ZBerror(ef, kErrSyntax, line, static_cast<long>(fi->status.rc) - 1);
}

// The next line, chomped (raw: as read); false at the end of the input.
bool next_line(zkit_fileinfo *fi, std::string *out, std::string *raw = nullptr) {
    int len = 0;
    char *l = ZBgetFileLine(&len, fi);
    if (!l) return false;
    *out = chomp(l, len);
    // The raw copy keeps the end-of-line characters that chomp removes, so push_back can return
    // the line unchanged and a skip can copy it byte for byte.
    if (raw) raw->assign(l, static_cast<size_t>(len));
    return true;
}

// A line given back as it was read; the next read returns it again.
void push_back(zkit_fileinfo *fi, const std::string &raw, ErrorFuncP ef) {
    ZBpushFileLine(raw.c_str(), fi, ef, -1);
}

}  // namespace

extern "C" {

// The function try block keeps a failed string allocation from crossing the C interface: it is
// reported and the result is 0. The other hooks that build strings do the same.
int ZBaddSmilesFileProperty(const char *line, zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) try {
    if (!line) return 0;
    std::string s = chomp(line, -1);
    const bool file = property_line(s, 'F');
    if (!file && !property_line(s, 'E')) return 0;
    // Index 3 is just behind "#F_" or "#E_". "#F_COMMENT my text" gives the name "COMMENT" and the
    // value "my text", and the lookup then tries "F_COMMENT".
    size_t p = 3;
    while (p < s.size() && white(static_cast<unsigned char>(s[p]))) p++;
    size_t e = p;
    while (e < s.size() && !white(static_cast<unsigned char>(s[e]))) e++;
    std::string name = s.substr(p, e - p);
    if (name.empty()) return 0;
    if (name.size() > kMaxPropName) name.resize(kMaxPropName);
    // The value may be empty; it still goes to the decoder, which decides whether the property
    // accepts it.
    const std::string value = trim(s.substr(e));
    if (file) {
        if (!fi || !fi->mfp) return 0;
        PropDefinitionP ps = lookup(name, 'F', P_MOLFILE, false);
        return ps && store_on_file(fi->mfp, ps, value, ef) > 0 ? 1 : 0;
    }
    if (!ens) return 0;
    // X_ properties are chosen only when the scope is reactions and the ensemble is already linked
    // to one. In any other case the line sets a property of the ensemble.
    const bool reaction = fi && reaction_scope(fi) && reaction_of(ens);
    PropDefinitionP ps = lookup(name, reaction ? 'X' : 'E', reaction ? P_REACTION : P_ENS, false);
    return ps && store_on_ens(ens, ps, value, ef) > 0 ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBaddSmilesFileProperty", ef);
    return 0;
}

int ZBcheckSmilesFile(zkit_fileinfo *fi) try {
    if (!fi) return 0;
    std::vector<std::string> flines;
    // examined counts lines, accepted counts records: a SMILES broken over two lines adds two to
    // the first and one to the second.
    int examined = 0, accepted = 0, reactions = 0;
    bool shortword = false, ok = false, decided = false;
    std::string line;
    int len = 0;
    while (!decided) {
        char *l = ZBgetFileCheckLine(&len, fi);
        if (!l) {
            // A short input that ends before the limits below is accepted if it held at least one
            // valid record and no bad one.
            ok = accepted > 0;
            break;
        }
        line = chomp(l, len);
        if (all_white(line)) continue;
        if (line[0] == '#') {
            if (property_line(line, 'F') && static_cast<int>(flines.size()) < kMaxCheckFileLines)
                flines.push_back(line);
            continue;
        }
        if (line.compare(0, 2, "--") == 0) {
            ok = accepted > 0;
            break;
        }
        examined++;
        std::string word = first_word(line);
        // Two ">" in the first word mark a reaction SMILES. The count is taken before any
        // continuation line is joined.
        const bool reaction = count_char(word, '>') == 2;
        if (!ZBcheckSmilesCompatibility(word.c_str(), 1, 1)) {
            // Leaving the loop here keeps ok false, so a single bad record rejects the file even
            // after good ones. In non-strict mode a word of up to 80 characters gets one more
            // chance, joined with the first word of the next line.
            if ((fi->readhint.rflags & kStrict) || word.size() > kMaxJoinWord) break;
            char *n = ZBgetFileCheckLine(&len, fi);
            if (!n) break;
            std::string next = first_word(chomp(n, len));
            examined++;
            if (next.size() > kMaxJoinWord) break;
            word += next;
            if (!ZBcheckSmilesCompatibility(word.c_str(), 1, 0)) break;
        }
        accepted++;
        if (reaction) reactions++;
        if (word.size() <= kShortWord) shortword = true;
        // Five examined lines settle the matter. Two are enough if no accepted word was short and
        // maildata.returnfmt is set.
        if (examined >= 5 || (examined >= 2 && !shortword && fi->maildata.returnfmt)) {
            ok = true;
            decided = true;
        }
    }
    if (ok) {
        // ok implies at least one accepted record, so the comparison cannot hold as zero equals
        // zero. One plain structure among the reactions leaves the scope as it was.
        if (reactions == accepted) fi->readhint.readscope = READ_REACTION;
        // The kept lines are applied after acceptance, so a file that is rejected leaves no
        // properties on the file object. The null ensemble is no problem, as only "#F" lines were
        // kept.
        for (const std::string &f : flines) ZBaddSmilesFileProperty(f.c_str(), fi, nullptr, nullptr);
    }
    return ok ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBcheckSmilesFile", nullptr);
    return 0;
}

int ZBinitSmilesFile(zkit_fileinfo *fi, ErrorFuncP ef) try {
    if (!fi) return 0;
    if (fi->flags & FI_READ) {
        // The loop consumes the header up to the first line that belongs to a record and gives
        // that line back, so the first read or skip starts with it.
        std::string line, raw;
        while (next_line(fi, &line, &raw)) {
            if (all_white(line)) continue;
            if (property_line(line, 'F')) {
                ZBaddSmilesFileProperty(line.c_str(), fi, nullptr, ef);
                continue;
            }
            // An "#E" line describes the next record, and no ensemble exists yet to take it. It
            // therefore ends the header like a structure line, while other "#" lines are dropped.
            if (line[0] == '#' && !property_line(line, 'E')) continue;
            push_back(fi, raw, ef);
            break;
        }
        // Looking ahead in an input that holds nothing but header lines reaches its end. The mark
        // is cleared so that the file opens normally and the next read or skip finds the end
        // itself.
        fi->status.eof = 0;
    }
    fi->status.eor = EOR_DATASET;
    return 1;
} catch (...) {
    zkit::report_exception("ZBinitSmilesFile", ef);
    return 0;
}

int ZBskipSmilesFile(zkit_fileinfo *fi, ErrorFuncP ef, int, zkit_fileinfo *copyfile) try {
    if (!fi) return 0;
    bool first = true;
    std::string line, raw;
    for (;;) {
        if (!next_line(fi, &line, &raw)) {
            // next_line fails alike at the end of the data and on a read error; the eof mark tells
            // them apart.
            if (fi->status.eof) {
                fi->status.eor = EOR_DATASET;
                fi->status.error = 0;
                return 0;
            }
            fi->status.error = 1;
            return ZBerror(ef, kErrReadError, fi->status.lc, static_cast<long>(fi->status.rc) - 1);
        }
        if (all_white(line)) continue;
        if (line.compare(0, 2, "--") == 0) {
            fi->status.eof = 1;
            fi->status.eor = EOR_DATASET;
            fi->status.error = 0;
            return 0;
        }
        // Copied before the test for "#", so property and comment lines travel with the record
        // they precede. Blank lines and the end mark are not copied.
        if (copyfile) ZBwriteFileLine(raw.c_str(), copyfile, 0, ef);
        if (line[0] == '#') continue;
        if (copyfile) copyfile->status.rc++;
        // A first line that does not check as a complete SMILES is taken as the first half of a
        // broken record, and one more line is consumed. That second line is not checked, so a skip
        // passes at most two structure lines.
        if (first) {
            first = false;
            if (!ZBcheckSmilesCompatibility(first_word(line).c_str(), 1, 0)) continue;
        }
        break;
    }
    fi->status.eor = EOR_ENS;
    fi->status.rc++;
    fi->status.error = 0;
    return 1;
} catch (...) {
    zkit::report_exception("ZBskipSmilesFile", ef);
    return 0;
}

int ZBreadSmilesFile(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) try {
    if (!fi || !ens) return 0;
    std::string line, raw;
    for (;;) {
        if (!next_line(fi, &line, &raw)) return 0;
        if (all_white(line)) continue;
        if (line.compare(0, 2, "--") == 0) {
            // The end mark stays in front of the reader: the data ends
            // here for every later call too.
            push_back(fi, raw, ef);
            fi->status.eof = 1;
            fi->status.eor = EOR_ENS;
            return 0;
        }
        if (line[0] == '#') {
            if (property_line(line, 'E') || property_line(line, 'F'))
                ZBaddSmilesFileProperty(line.c_str(), fi, ens, ef);
            continue;
        }
        break;
    }
    const bool rscope = reaction_scope(fi);
    // Indentation carries the level: two leading tabs before "CCO" give level 2. The writer puts
    // out one tab per level, so the value survives a round trip.
    size_t level = 0;
    while (level < line.size() && white(static_cast<unsigned char>(line[level]))) level++;
    // The link must exist before anything below runs: storing X_ properties goes through
    // reaction_of, and decode dereferences its result.
    if (rscope && !reaction_of(ens) && !ZBlinkEnsToReaction(ens, nullptr, ens->context, ef))
        return 0;
    // The level is kept where the build defines a property for it.
    if (ZBgetPropDefinition(ZBPROP(rscope ? "X_LEVEL" : "E_LEVEL"), 0x2) &&
        !store_int(ens, rscope, "E_LEVEL", "X_LEVEL", static_cast<int>(level), ef))
        return 0;
    size_t end = level;
    while (end < line.size() && !white(static_cast<unsigned char>(line[end]))) end++;
    std::string text = line.substr(level, end - level);
    std::string rest = end < line.size() ? line.substr(end) : std::string();
    const EorType end_kind = rscope ? EOR_REACTION : EOR_ENS;
    fi->status.eor = end_kind;
    // Counted before the text is checked, so a record that fails still takes a number and
    // syntax_error can subtract one.
    fi->status.rc++;

    unsigned flags = 0x28;
    const uint64_t rf = fi->readhint.rflags;
    // For an ensemble read as SMARTS the flags end as 0x10fa, or 0x8fa in strict mode. For a
    // reaction 0x8da already contains 0x800, so the strict line changes nothing there. Plain
    // SMILES gives 0x1028, or 0x28 when strict.
    if (rf & kSmarts) {
        flags |= rscope ? 0x8da : 0xda;
        if (rf & kStrict) flags |= 0x800;
    }
    if (rf & kStrict)
        flags &= ~0x1000u;
    else
        flags |= 0x1000;

    auto passes = [&](const std::string &t) {
        return rscope ? ZBcheckSmilesCompatibility(t.c_str(), 1, 1) != 0
                      : ZBcheckSmilesCompatibility(t.c_str(), 1, 0) != 0;
    };
    auto decode = [&](const std::string &t) {
        if (rscope)
            return ZBdecodeReactionSmiles(reaction_of(ens), t.c_str(), flags, nullptr,
                                          reaction_of(ens)->context, ef) != nullptr;
        return ZBdecodeSmilesString(ens, t.c_str(), flags, nullptr, nullptr, ef) != nullptr;
    };
    if (!passes(text)) {
        // Strict mode allows no continuation, and an overlong word is not treated as a broken
        // line. In both cases only the current line has been consumed.
        if ((rf & kStrict) || text.size() > kMaxJoinWord) {
            syntax_error(fi, ef, fi->status.lc);
            return 0;
        }
        std::string nextline, nextraw;
        const bool more = next_line(fi, &nextline, &nextraw);
        // Set again because reading ahead for the continuation may have changed the end-of-record
        // status.
        fi->status.eor = end_kind;
        if (!more) {
            syntax_error(fi, ef, fi->status.lc);
            return 0;
        }
        // If "CC(" fails the check and the next line is "C)C  isobutane", joined is "CC(C)C". A
        // blank next line adds nothing, so joined fails just as text did and the line is given
        // back.
        const std::string joined = text + first_word(nextline);
        if (!passes(joined) || first_word(nextline).size() > kMaxJoinWord) {
            // The next line starts the next record: it is read again, and
            // the record that failed ends here.
            push_back(fi, nextraw, ef);
            fi->status.eor = end_kind;
            ZBregisterFile(fi, ef);
            syntax_error(fi, ef, fi->status.lc);
            return 0;
        }
        if (!decode(joined)) {
            // A joined text can pass the check and still fail to decode. The second line is
            // returned in this case too, and the next read starts with it.
            push_back(fi, nextraw, ef);
            fi->status.eor = end_kind;
            ZBregisterFile(fi, ef);
            return 0;
        }
        text = joined;
        // What follows the first word of the second line becomes the remainder: "  isobutane" in
        // the example, which yields the name "isobutane". The remainder of the first line is
        // replaced.
        rest = nextline.substr(nextline.find(first_word(nextline)) + first_word(nextline).size());
    } else if (!decode(text)) {
        return 0;
    }
    // Reached only after a successful decode, so the property holds text that the decoder
    // accepted, in joined form if it was broken. SMARTS input is kept under the same property.
    if (!store_string(ens, rscope, "E_SMILES", "X_SMILES", text, ef)) return 0;
    if (!all_white(rest)) {
        const int lt = count_char(rest, '<'), gt = count_char(rest, '>');
        const size_t firstlt = rest.find('<'), firstgt = rest.find('>');
        std::string name = rest;
        // The remainder is read as tags only if the brackets balance and "<" comes first. "ethanol
        // <MP>-114" gives the name "ethanol" and one tag, while "a > b" and "x>y<z" are names as a
        // whole. The lt test also keeps npos out of the comparison.
        if (lt > 0 && lt == gt && firstlt < firstgt) {
            if (!read_tags(ens, rscope, rest, ef)) return 0;
            name = rest.substr(0, firstlt);
        }
        name = trim(name);
        if (!name.empty() && !store_string(ens, rscope, "E_NAME", "X_NAME", name, ef)) return 0;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBreadSmilesFile", ef);
    return 0;
}

int ZBwriteSmilesFileEx(zkit_fileinfo *fi, void *object, int smarts, int usehcount,
                        ErrorFuncP ef) try {
    if (!fi || !object) return 0;
    const int cls = class_of(object);
    const bool reaction = cls == P_REACTION;
    if (!reaction && cls != P_ENS) return ZBerror(ef, 424), 0;
    // A reaction has one text property for both forms; for it the SMARTS choice travels in the
    // parameter string below.
    const char *propname = reaction ? "X_SMILES" : smarts ? "E_SMARTS" : "E_SMILES";
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(propname), 0);
    if (!ps) return 0;
    // SMARTS output uses aromatic notation whatever the write flags say.
    const int aro = smarts ? 1 : (fi->writehint.wflags & kWriteAromatic) ? 1 : 0;
    char params[96];
    // A negative usehcount leaves the parameter out of the string altogether, so the caller
    // expresses no wish about it.
    if (usehcount >= 0)
        std::snprintf(params, sizeof params, "usearo %d smarts %d usehcount %d", aro, smarts ? 1 : 0,
                      usehcount);
    else
        std::snprintf(params, sizeof params, "usearo %d smarts %d", aro, smarts ? 1 : 0);
    auto *major = static_cast<zkit_majorobj *>(object);
    // The parameters are stored with the property definition, not with this object, so changing
    // them affects later users of the property. The old string is copied first and restored below,
    // and no return lies between, whether or not the value could be computed.
    char **field = ZBgetPropParameterFieldPtr(ZBPROP(ps->pid));
    char *kept = field && *field ? zb_strdup(*field) : nullptr;
    const int check = ZBcheckParameterSet(ps, major, params, 0, ef, nullptr);
    bool ok = check >= 0;
    // A result of 0 leads to a purge, so that ZBneed computes the text with the requested
    // parameters and does not return a value made with others.
    if (ok && check == 0) ZBpurgePropertyPS(major, ps, 0, ef);
    PropAccess pac;
    ZBinitPac(&pac, ef);
    ok = ok && ZBneed(ZBPROP(ps->pid), major, 0, ef, &pac);
    std::string value;
    if (ok) {
        PropValue *cell = nullptr;
        if (pac.ctl && pac.ctl->propdesc && pac.slot >= 0) {
            zkit_chemobj *self = reinterpret_cast<zkit_chemobj *>(object);
            cell = &self->pval[pac.slot];
        }
        // The text is copied out before the parameters are restored and before further properties
        // are requested, so later changes to the object's values cannot affect it. A missing
        // string leaves value empty.
        if (cell && cell->S.s) value = cell->S.s;
    }
    ZBrestorePropParameters(ZBPROP(ps->pid), kept, 0, 0);
    if (!ok) return 0;

    if (reaction) {
        auto *rx = static_cast<zkit_reaction *>(object);
        // The level is optional. The access record is set up without an error function, and an
        // object without a valid level is written without indentation.
        PropAccess lp;
        ZBinitPac(&lp, nullptr);
        int level = 0;
        if (ZBneedValid(ZBPROP("X_LEVEL"), major, nullptr, &lp) && lp.slot >= 0)
            level = reinterpret_cast<zkit_chemobj *>(rx)->pval[lp.slot].l;
        std::string name;
        if (fi->writehint.wflags & kWriteName) {
            PropAccess np;
            ZBinitPac(&np, nullptr);
            // For a reaction a missing name is tolerated: the line then ends with the tab and an
            // empty name.
            if (ZBneedValid(ZBPROP("X_NAME"), major, nullptr, &np) && np.slot >= 0) {
                const char *s = reinterpret_cast<zkit_chemobj *>(rx)->pval[np.slot].S.s;
                if (s) name = s;
            }
        }
        if (level > 0 && !ZBoutputChars(fi, '\t', level)) return 0;
        // Value and name are passed as arguments, not as the format, because SMILES writes ring
        // closures from 10 up with a percent sign, as in "%10".
        const bool w = (fi->writehint.wflags & kWriteName)
                           ? ZBoutputMultiLine(fi, 0, "%s\t%s", value.c_str(), name.c_str())
                           : ZBoutputMultiLine(fi, 0, "%s", value.c_str());
        if (!w) return 0;
        fi->status.rc++;
        return 1;
    }
    auto *ens = static_cast<zkit_ens *>(object);
    int level = 0;
    {
        PropAccess lp;
        ZBinitPac(&lp, nullptr);
        if (ZBneedValid(ZBPROP("E_LEVEL"), major, nullptr, &lp) && lp.slot >= 0)
            level = reinterpret_cast<zkit_chemobj *>(ens)->pval[lp.slot].l;
    }
    std::string name;
    if (fi->writehint.wflags & kWriteName) {
        PropAccess np;
        ZBinitPac(&np, ef);
        // Unlike the reaction branch, this one asks for the name to be computed if necessary and
        // gives up before any output when that fails.
        if (!ZBneed(ZBPROP("E_NAME"), major, 0, ef, &np)) return 0;
        const char *s = np.slot >= 0 ? reinterpret_cast<zkit_chemobj *>(ens)->pval[np.slot].S.s : nullptr;
        if (s) name = s;
    }
    // Writes one complete output line with the level and name of the whole ensemble, so in the
    // mode below every molecule repeats both.
    auto line = [&](const std::string &v) {
        if (level > 0 && !ZBoutputChars(fi, '\t', level)) return false;
        return (fi->writehint.wflags & kWriteName)
                   ? ZBoutputMultiLine(fi, 0, "%s\t%s", v.c_str(), name.c_str()) != 0
                   : ZBoutputMultiLine(fi, 0, "%s", v.c_str()) != 0;
    };
    // A dot separates molecules in SMILES: "[Na+].[Cl-]" goes out as two lines and raises the
    // record count by 2. An empty value writes no line here but still returns 1.
    if (fi->writehint.wflags & kWriteEachMolecule) {
        size_t b = 0;
        while (b < value.size()) {
            size_t e = value.find('.', b);
            if (e == std::string::npos) e = value.size();
            // Empty pieces, as from two dots in a row, produce no line and no record.
            if (e > b) {
                // A failure stops the output; the lines already written stay in the file and
                // remain counted.
                if (!line(value.substr(b, e - b))) return 0;
                fi->status.rc++;
                ZBregisterFile(fi, ef);
            }
            b = e + 1;
        }
        return 1;
    }
    if (!line(value)) return 0;
    fi->status.rc++;
    return 1;
} catch (...) {
    zkit::report_exception("ZBwriteSmilesFileEx", ef);
    return 0;
}

int ZBwriteSmilesFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    // Plain SMILES: smarts is 0, and -1 keeps usehcount out of the parameter string.
    return ZBwriteSmilesFileEx(fi, object, 0, -1, ef);
}

}  // extern "C"
