// The native text format: a line-oriented, brace-nested dump of
// ensembles, their molecules, bonds, ring-like objects and property
// values.  Check, skip and read hooks of its registry row; the writer is
// ZBwriteAsciiFile (zkit_zascii_write.cpp).
//
// Every number read from a file is range-checked before it is used: bond
// and object groups name atoms of the current molecule only, object numbers
// of value lines name objects of the current target list only.
//
// Counts of molecules and atoms are claims, not listings.  Molecules are
// made as their headers come (announced ones in batches ahead of the
// listing: 16, or as many as were made so far when that is more), a
// molecule's atoms when a group or an atom value block names them and the
// rest when the molecule ends, and the molecules an ensemble announced but
// did not list when the record has been read.  What is made without being
// listed is bounded by the bytes read: a record may hold kSpareObjects
// objects plus one per byte, so memory follows the input and not a claimed
// count.  Molecules made after their header keep the labels the header gave
// them: the largest label of the list then, plus their place among the
// molecules it announced.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/zkit_zascii_int.h"
#include "objects/zkit_molchain_int.h"
#include "runtime/zkit_global_int.h"
#include "zkit_filefmt.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kErrSyntax = 42;
constexpr int kErrUnknownProp = 44;
constexpr uint32_t kTraceFileio = 0x40u;
// No block may create more objects than this.
constexpr long kMaxCount = 16777215;
constexpr size_t kMaxName = 30;
// Molecules and atoms a record may hold beyond one per byte read.
constexpr long kSpareObjects = 4096;
// The smallest batch of announced molecules made at once.
constexpr long kMoleculeBatch = 16;

bool blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

bool group_sep(unsigned char c) { return blank(c) || c == ',' || c == ':' || c == ';'; }

std::string trim(const char *s) {
    const char *b = s;
    while (*b && blank(static_cast<unsigned char>(*b))) b++;
    const char *e = b + std::strlen(b);
    while (e > b && blank(static_cast<unsigned char>(e[-1]))) e--;
    return std::string(b, static_cast<size_t>(e - b));
}

// The letters of a line, lower case.
std::string letters(const std::string &s) {
    std::string out;
    for (unsigned char c : s)
        if (std::isalpha(c)) out.push_back(static_cast<char>(std::tolower(c)));
    return out;
}

std::string alnum(const std::string &s) {
    std::string out;
    for (unsigned char c : s)
        if (std::isalnum(c)) out.push_back(static_cast<char>(std::tolower(c)));
    return out;
}

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

// The words of a header line before its "{".
std::vector<std::string> header_words(const std::string &line) {
    std::vector<std::string> w;
    const size_t brace = line.rfind('{');
    const std::string head = line.substr(0, brace == std::string::npos ? line.size() : brace);
    size_t i = 0;
    while (i < head.size()) {
        while (i < head.size() && blank(static_cast<unsigned char>(head[i]))) i++;
        size_t b = i;
        while (i < head.size() && !blank(static_cast<unsigned char>(head[i]))) i++;
        if (i > b) w.push_back(head.substr(b, i - b));
    }
    return w;
}

bool read_count(const std::vector<std::string> &w, long *n) {
    if (w.size() < 2) return false;
    const std::string &t = w[1];
    if (t.empty() || t.size() > 9) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    *n = std::strtol(t.c_str(), nullptr, 10);
    return *n <= kMaxCount;
}

// Reading state of one record.
struct Reader {
    Reader(zkit_fileinfo *f, zkit_ens *e, ErrorFuncP err) : fi(f), ens(e), ef(err) {}
    zkit_fileinfo *fi;
    zkit_ens *ens;
    ErrorFuncP ef;
    bool molread = false;     // a molecule header was read
    bool molopen = false;
    zkit_chemobj *mol = nullptr;
    std::vector<zkit_atom *> atoms;        // atoms of the current molecule made so far
    long natoms = 0;                       // atoms its header announced
    long bytes = 0;                        // bytes of the record read so far
    long made = 0;                         // molecules and atoms made by this read
    long mols_made = 0;                    // molecules made by this read
    long pending = 0;                      // molecules announced and not made yet
    long molindex = 0;                     // position of the next molecule in the list
    zkit_chemobj *cursor = nullptr;        // the molecule at molindex, or NULL past the end
    uint32_t mols_seen = 0;                // the list's modcount cursor was taken at
    // The molecules of one ensemble header not made yet: their labels
    // follow base in order.
    struct Announced {
        long base;
        long count;
        long made;
    };
    std::vector<Announced> announced;      // oldest header first, from
    size_t first_announced = 0;            // this one on
    std::map<int32_t, long> labels;        // labels of the list's molecules, counted
    bool labels_known = false;
    std::vector<zkit_chemobj *> bonds;     // bonds of the latest bonds block
    zkit_control *classlist = nullptr;     // list of the latest object block
    std::vector<zkit_chemobj *> classobjs; // its objects

    int syntax() {
        return ZBerror(ef, kErrSyntax, fi->status.lc, static_cast<long>(fi->status.rc));
    }
    std::string raw;  // the latest line as read, for pushing back
    // The next line (its copy), or false at the end of input.
    bool next(std::string &out) {
        int len = 0;
        char *l = ZBgetFileLine(&len, fi);
        if (!l) return false;
        raw.assign(l, len > 0 ? static_cast<size_t>(len) : 0);
        bytes += static_cast<long>(raw.size()) + 1;
        out = raw;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return true;
    }

    // The slot of the molecules' labels, -1 when they have none.
    PropDefinitionP label_def = nullptr;
    int label_cached = -1;
    int label_slot() {
        zkit_control *list = &ens->m;
        if (!list->propdesc) return -1;
        const int nslots = static_cast<int>(list->status.pvslot_alloc);
        if (label_cached >= 0 && label_cached < nslots && label_def && list->propdesc[label_cached].ps == label_def)
            return label_cached;
        if (!label_def) label_def = ZBgetPropDefinition(ZBPROP("M_LABEL"), 0x2);
        label_cached = -1;
        for (int k = 0; label_def && k < nslots; k++)
            if (list->propdesc[k].ps == label_def) label_cached = k;
        return label_cached;
    }
    static int32_t label_of(const zkit_chemobj *m, int slot) {
        return m && slot >= 0 && slot < m->pvslot_alloc && m->pval ? m->pval[slot].l : 0;
    }
    static void set_label(zkit_chemobj *m, int slot, int32_t v) {
        if (!m || slot < 0 || slot >= m->pvslot_alloc || !m->pval) return;
        m->pval[slot] = pv_null;
        m->pval[slot].l = v;
    }

    // The labels of the list's molecules are counted from here on.
    void know_labels() {
        if (labels_known) return;
        const int slot = label_slot();
        for (zkit_chemobj *m = ens->m.first; m; m = m->next) labels[label_of(m, slot)]++;
        labels_known = true;
    }
    void drop_label(int32_t v) {
        auto it = labels.find(v);
        if (it != labels.end() && --it->second == 0) labels.erase(it);
    }
    // The largest label of the list's molecules and of those announced and
    // not made yet (0 when there is none above 0).
    long largest_label() const {
        long max = labels.empty() ? 0 : labels.rbegin()->first;
        for (size_t k = first_announced; k < announced.size(); k++)
            if (announced[k].base + announced[k].count > max) max = announced[k].base + announced[k].count;
        return max > 0 ? max : 0;
    }

    // An ensemble header announcing n molecules.
    void announce(long n) {
        if (n <= 0) return;
        know_labels();
        announced.push_back({largest_label(), n, 0});
        pending += n;
    }

    // The molecules from first on, just made, take the labels their headers
    // gave them, oldest first; counted unless no header can follow.
    void label_announced(zkit_chemobj *first, bool count = true) {
        const int slot = label_slot();
        if (slot < 0) return;
        long top = 0;
        for (zkit_chemobj *m = first; m && first_announced < announced.size(); m = m->next) {
            Announced &a = announced[first_announced];
            const int32_t v = static_cast<int32_t>(a.base + ++a.made);
            set_label(m, slot, v);
            if (count) labels[v]++;
            if (v > top) top = v;
            if (a.made == a.count) first_announced++;
        }
        zkit_propdesc &d = ens->m.propdesc[slot];
        d.maxv = pv_null;
        const long max = largest_label();
        d.maxv.l = static_cast<int32_t>(max > top ? max : top);
        d.status.maxvalid = 1;
    }

    // Room for more objects made without being listed.
    bool room(long more) const { return more <= kSpareObjects + bytes - made; }

    // The first k atoms of the current molecule exist (k at most natoms);
    // 0 on failure, error 42 when the record has no room for them.
    int make_atoms(long k) {
        if (k <= static_cast<long>(atoms.size())) return 1;
        if (!room(k - static_cast<long>(atoms.size()))) return syntax();
        // One by one: a chain of new atoms would drop the molecule list, and
        // with it the molecule being read.
        ZBmajorObjMutexLock(ens);
        while (static_cast<long>(atoms.size()) < k) {
            zkit_atom *a = ZBcreateLinkedAtom(ens, 4, ef);
            if (!a) {
                ZBmajorObjMutexUnlock(ens);
                return 0;
            }
            atoms.push_back(a);
            made++;
        }
        ZBmajorObjMutexUnlock(ens);
        return 1;
    }

    // The molecule of the next molecule header: the next one of the list,
    // else a new one, made with a batch of those announced when some are.
    zkit_chemobj *next_molecule() {
        zkit_control *list = &ens->m;
        if (list->modcount != mols_seen) {
            // The list changed behind the reader: find the position anew.
            cursor = list->first;
            for (long k = 0; cursor && k < molindex; k++) cursor = cursor->next;
        }
        zkit_chemobj *m = cursor;
        if (!m) {
            long batch = 1;
            if (pending > 0) {
                batch = mols_made > kMoleculeBatch ? mols_made : kMoleculeBatch;
                if (batch > pending) batch = pending;
                const long spare = kSpareObjects + bytes - made;
                if (batch > spare) batch = spare > 1 ? spare : 1;
                pending -= batch;
            }
            const bool from_header = pending > 0 || first_announced < announced.size();
            zkit_chemobj *last = list->last;
            // One more than announced follows the largest label counted,
            // without a walk over the list.
            if (!from_header) know_labels();
            if (!zklink::add_molecule_chain(static_cast<int>(batch), ens, from_header ? -1 : largest_label(), ef))
                return nullptr;
            made += batch;
            mols_made += batch;
            m = last ? last->next : list->first;
            if (!m) return nullptr;
            if (from_header) {
                label_announced(m);
            } else {
                labels[label_of(m, label_slot())]++;
            }
        }
        cursor = m->next;
        mols_seen = list->modcount;
        molindex++;
        return m;
    }

    // The molecules announced and not listed, at the end of the record; 0
    // on failure, error 42 when the record has no room for them.
    int make_pending() {
        if (pending <= 0) return 1;
        if (!room(pending)) return syntax();
        while (pending > 0) {
            const long batch = pending < kMaxCount ? pending : kMaxCount;
            zkit_chemobj *last = ens->m.last;
            if (!ZBaddMoleculeChain(static_cast<int>(batch), ens, ef)) return 0;
            made += batch;
            pending -= batch;
            label_announced(last ? last->next : ens->m.first, false);
        }
        return 1;
    }
};

// n bracket groups of atom numbers from the following lines; each group
// gives the atoms (offset + number) or fails.
bool read_groups(Reader &r, const std::string &rest0, long n, bool check,
                 std::vector<std::vector<int>> *out) {
    std::string buf = rest0;
    size_t pos = 0;
    long done = 0;
    std::vector<int> cur;
    bool in = false;
    while (done < n) {
        if (pos >= buf.size()) {
            if (!r.next(buf)) return false;
            pos = 0;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(buf[pos]);
        if (!in) {
            if (c == '<') {
                in = true;
                cur.clear();
            } else if (c == '}') {
                return false;  // the block closed early
            }
            pos++;
            continue;
        }
        if (c == '>') {
            in = false;
            done++;
            if (out) out->push_back(cur);
            pos++;
            continue;
        }
        if (group_sep(c)) {
            pos++;
            continue;
        }
        if (!std::isdigit(c)) return false;
        long v = 0;
        while (pos < buf.size() && std::isdigit(static_cast<unsigned char>(buf[pos])) && v <= kMaxCount)
            v = v * 10 + (buf[pos++] - '0');
        if (check && (v < 1 || v > r.natoms)) return false;
        cur.push_back(static_cast<int>(v));
        if (cur.size() > 65535) return false;
    }
    return true;
}

// The largest atom number of the groups (0 for none).
long largest(const std::vector<std::vector<int>> &groups) {
    long k = 0;
    for (const auto &g : groups)
        for (int p : g)
            if (p > k) k = p;
    return k;
}

// Passes lines up to the closing line of the property name; false at the
// end of input.
bool skip_to_end(Reader &r, const std::string &name) {
    std::string l;
    const std::string want = alnum(name);
    while (r.next(l)) {
        const std::string t = trim(l.c_str());
        if (t.empty() || t[0] != '}') continue;
        size_t i = 1;
        while (i < t.size() && (group_sep(static_cast<unsigned char>(t[i])))) i++;
        const std::string w = alnum(t.substr(i));
        if (!want.empty() && w.compare(0, want.size(), want) == 0) return true;
    }
    return false;
}

// One value text: the rest of the line, continued over the following lines
// while a double quote or a brace opened on it is not closed (the value
// type's text input takes the quotes).
bool value_text(Reader &r, std::string first, std::string &out) {
    out = trim(first.c_str());
    if (out.empty()) return true;
    // The brace depth is counted over each line as it comes, and only the
    // end of the text is trimmed again (its start stays as it was): a value
    // of many lines costs its length, not its length squared.
    const char open = out[0];
    long depth = 0;
    auto count = [&depth](const char *s, size_t n) {
        for (size_t i = 0; i < n; i++) depth += s[i] == '{' ? 1 : s[i] == '}' ? -1 : 0;
    };
    if (open == '{') count(out.data(), out.size());
    auto balanced = [&]() {
        if (open == '"') return out.size() >= 2 && out.back() == '"';
        return open != '{' || depth <= 0;
    };
    std::string more;
    while (!balanced()) {
        if (!r.next(more)) return false;
        // (the text ends at a NUL byte, as it always has)
        const size_t n = std::strlen(more.c_str());
        out += '\n';
        out.append(more, 0, n);
        if (open == '{') count(more.data(), n);
        while (!out.empty() && blank(static_cast<unsigned char>(out.back()))) out.pop_back();
    }
    return true;
}

// Keywords an inline definition may not carry: they name compute
// functions, modules, scripts, files, hosts, ports or key sources (whose
// references hold hosts and passwords).  A definition read from a data file
// describes data only.
constexpr const char *kNotInline[] = {
    "ALTMODULE", "FUNCTYPE",  "FUNCNAME", "CFUNCNAME", "MFUNCNAME", "VFUNCNAME",
    "AFUNCNAME", "OBJECT",    "SOURCE",   "AUXDATA",   "TESTDATA",  "LOGFILE",
    "HOST",      "PORT",      "KEYREFERENCE", "DOCUMENTATION",
};

bool not_inline(const std::string &kw) {
    for (const char *k : kNotInline)
        if (kw == k) return true;
    return false;
}

// Passes over the lines of embedded file data whose header value is
// "permissions lines size" (a negative line count: uuencoded lines up to a
// short one).
bool skip_embedded(Reader &r, const std::string &value) {
    const char *p = value.c_str();
    char *end = nullptr;
    std::strtoul(p, &end, 8);
    if (end == p) return true;
    p = end;
    const long nlines = std::strtol(p, &end, 10);
    if (end == p) return true;
    p = end;
    const long size = std::strtol(p, &end, 10);
    if (end == p || size <= 0) return true;
    std::string l;
    if (nlines >= 0) {
        for (long i = 0; i < nlines; i++)
            if (!r.next(l)) return false;
        return true;
    }
    for (;;) {
        if (!r.next(l)) return false;
        const int count = l.empty() ? 0 : ((static_cast<unsigned char>(l[0]) - 32) & 63);
        if (count < 45) return true;
    }
}

// Passes over n brace-balanced script procedures.
bool skip_procedures(Reader &r, long n) {
    std::string l;
    for (long i = 0; i < n; i++) {
        long depth = 0;
        bool opened = false;
        while (!opened || depth > 0) {
            if (!r.next(l)) return false;
            for (char c : l) {
                if (c == '{') {
                    depth++;
                    opened = true;
                } else if (c == '}') {
                    depth--;
                }
            }
        }
    }
    return true;
}

// Passes over a nested block opened on the line before, embedded data of
// its "CONTENTS" lines included, up to its closing "}" line.
bool skip_nested(Reader &r) {
    std::string l;
    int depth = 1;
    while (depth > 0) {
        if (!r.next(l)) return false;
        const std::string t = trim(l.c_str());
        if (t.compare(0, 8, "CONTENTS") == 0) {
            if (!skip_embedded(r, trim(t.c_str() + 8))) return false;
        } else if (!t.empty() && t[0] == '}') {
            depth--;
        } else if (!t.empty() && t.back() == '{') {
            depth++;
        }
    }
    return true;
}

// The keyword lines of an inline definition up to its closing "}" line,
// less the lines of keywords an inline definition may not carry (each named
// in a trace line) and what belongs to them.  *classgiven tells whether the
// definition names its object class.
bool read_inline_definition(Reader &r, std::string &text, bool *classgiven) {
    std::string l;
    for (;;) {
        if (!r.next(l)) return false;
        const std::string t = trim(l.c_str());
        if (!t.empty() && t[0] == '}') return true;
        if (t.empty() || t[0] == '#') continue;
        size_t e = 0;
        while (e < t.size() && !blank(static_cast<unsigned char>(t[e]))) e++;
        const std::string kw = t.substr(0, e);
        const std::string value = trim(t.c_str() + e);
        const bool nested = t.size() > 1 && t.back() == '{';
        if (not_inline(kw)) {
            ZBtrace(kTraceFileio, 0, "inline definition: keyword %s ignored", kw.c_str());
            bool ok = true;
            if (kw == "AUXDATA" || kw == "TESTDATA") {
                ok = skip_embedded(r, value);
            } else if (nested) {
                ok = skip_nested(r);
            } else if (kw.find("FUNCNAME") != std::string::npos) {
                // "name count": count script procedures follow.
                size_t b = 0;
                while (b < value.size() && !blank(static_cast<unsigned char>(value[b]))) b++;
                const std::string c = trim(value.c_str() + b);
                long n = 0;
                if (!c.empty() && c.size() < 7 && c.find_first_not_of("0123456789") == std::string::npos)
                    n = std::strtol(c.c_str(), nullptr, 10);
                ok = skip_procedures(r, n);
            }
            if (!ok) return false;
            continue;
        }
        if (nested) {
            // No keyword an inline definition keeps opens a block.
            ZBtrace(kTraceFileio, 0, "inline definition: block %s ignored", kw.c_str());
            if (!skip_nested(r)) return false;
            continue;
        }
        if (kw == "ATTACHMENT") *classgiven = true;
        text += t;
        text += '\n';
    }
}

// Applies an inline definition of the property name.  A definition of that
// name that exists is never replaced or changed: the block's values use it,
// unless the inline one gives another value type (error 44, the block is
// passed over).  Otherwise the definition is created as a data-only one and
// registered.  1 with *ps set, 2 to pass the block over, 0 on failure.
int apply_inline_definition(Reader &r, const std::string &name, const std::string &text,
                            bool classgiven, PropDefinitionP *ps) {
    PropDefinitionP d = ZBparsePropDefinitionBlob(text.c_str(), static_cast<long>(text.size()), 1,
                                                  nullptr, nullptr, nullptr, r.ef);
    if (!d) return r.syntax();
    char *n = static_cast<char *>(ZBmalloc(name.size() + 1));
    if (!n) {
        ZBfreePropDefinition(d);
        return ZBerror(r.ef, 1);
    }
    std::memcpy(n, name.c_str(), name.size() + 1);
    ZBfree(d->author.itemname);
    d->author.itemname = n;
    d->author.regid = 0;
    d->pftype = PF_NONE;
    if (!classgiven) {
        const int cls = ZBgetObjectClassFromName(n);
        if (cls >= 0) d->pobjclass = static_cast<PropObjectClass>(cls);
    }
    ZBupdatePropDescription(d);
    if (d->subfields && !ZBparsePropDefinitionCompoundFields(d, r.ef)) {
        ZBfreePropDefinition(d);
        return r.syntax();
    }
    PropDatabase *db = &globcontrol.propdb;
    if (!ZBlockPropertyDB(db, 1)) {
        ZBfreePropDefinition(d);
        return ZBerror(r.ef, 1);
    }
    PropDefinitionP old = ZBgetPropDefinition(ZBPROP(name.c_str()), 0x2);
    if (old) {
        const bool differs = old->pvtype != d->pvtype;
        ZBunlockPropertyDB(db, 1);
        ZBfreePropDefinition(d);
        if (differs) {
            ZBerror(r.ef, kErrUnknownProp, name.c_str());
            return 2;
        }
        ZBtrace(kTraceFileio, 0, "inline definition of %s: the existing one is used", name.c_str());
        *ps = old;
        return 1;
    }
    d->pid = db->maxcode + 1;
    if (!ZBlinkPropertyDefinition(d, db, 0, r.ef)) {
        ZBunlockPropertyDB(db, 1);
        ZBfreePropDefinition(d);
        return 0;
    }
    ZBpropDefault(d, r.ef, nullptr);
    ZBpropMagic(d, r.ef, nullptr);
    ZBsetupParsedPropParameters(d, r.ef);
    ZBunlockPropertyDB(db, 1);
    ZBremoveFromPropertyCache(db, name.c_str(), nullptr);
    ZBtrace(kTraceFileio, 0, "inline definition of %s created (data only)", name.c_str());
    *ps = d;
    return 1;
}

// A property block; 1 done, 0 failed, 2 passed over (reading goes on).
int read_property(Reader &r, const std::vector<std::string> &w) {
    std::string name = w[0];
    const size_t hash = name.find('#');
    if (hash != std::string::npos && hash > 0) name.resize(hash);
    long n = 0;
    if (name.size() > kMaxName || !read_count(w, &n)) return r.syntax();
    const bool inline_def = w.size() >= 3 && letters(w[2]) == "is";
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name.c_str()), 0x2);
    if (inline_def) {
        std::string text;
        bool classgiven = false;
        if (!read_inline_definition(r, text, &classgiven)) return r.syntax();
        const int got = apply_inline_definition(r, name, text, classgiven, &ps);
        if (got == 0) return 0;
        if (got == 2) return skip_to_end(r, name) ? 2 : 0;
    }
    if (!ps) {
        ZBerror(r.ef, kErrUnknownProp, name.c_str());
        return skip_to_end(r, name) ? 2 : 0;
    }
    // The target objects by the definition's class.
    std::vector<zkit_chemobj *> targets;
    switch (ps->pobjclass) {
    case P_ENS:
        targets.push_back(reinterpret_cast<zkit_chemobj *>(r.ens));
        break;
    case P_REACTION:
        if (r.ens->x && r.ens->x->father) targets.push_back(reinterpret_cast<zkit_chemobj *>(r.ens->x->father));
        break;
    case P_MOL:
        if (r.mol) targets.push_back(r.mol);
        break;
    case P_ATOM:
        if (!r.make_atoms(r.natoms)) return 0;
        for (zkit_atom *a : r.atoms) targets.push_back(reinterpret_cast<zkit_chemobj *>(a));
        break;
    case P_BOND:
        targets = r.bonds;
        break;
    default:
        if (r.classlist && r.classlist->typedata && r.classlist->typedata->pobjclass == ps->pobjclass)
            targets = r.classobjs;
        break;
    }
    if (targets.empty()) return skip_to_end(r, name) ? 2 : 0;
    PropAccess pac;
    ZBinitPac(&pac, r.ef);
    zkit_majorobj *owner = ps->pobjclass == P_REACTION ? major(targets[0]) : major(r.ens);
    if (!ZBattachPropPS(ps, owner, 0, r.ef, &pac) || pac.slot < 0) {
        ZBtrace(kTraceFileio, 0, "property %s cannot be attached: block passed over", name.c_str());
        return skip_to_end(r, name) ? 2 : 0;
    }
    const bool numbered = static_cast<long>(targets.size()) != n;
    if (numbered && ps->pvtype != P_STRING) {
        // Objects the block does not list hold the default value.
        for (zkit_chemobj *o : targets) {
            PropValue v = pv_null;
            if (ZBdecodePropString("", ps, -1, r.ens, r.ef, &v)) ZBreplacePacValue(&pac, o, &v, 0);
        }
    }
    long next = 0;
    std::string l, text;
    for (long k = 0; k < n; k++) {
        if (!r.next(l)) return r.syntax();
        std::string t = trim(l.c_str());
        if (!t.empty() && t[0] == '}') return r.syntax();
        long index = next++;
        if (numbered) {
            size_t i = 0;
            long v = 0;
            while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && v <= kMaxCount)
                v = v * 10 + (t[i++] - '0');
            if (i == 0 || v < 1 || v > static_cast<long>(targets.size())) return r.syntax();
            index = v - 1;
            t = t.substr(i);
        }
        if (!value_text(r, t, text)) return r.syntax();
        if (letters(text) == "undefined" && text.size() == 9) continue;
        PropValue v = pv_null;
        if (!ZBdecodePropString(text.c_str(), ps, -1, r.ens, r.ef, &v)) return r.syntax();
        if (!ZBreplacePacValue(&pac, targets[static_cast<size_t>(index)], &v, 0)) {
            ZBtrace(kTraceFileio, 0, "value of %s not stored", name.c_str());
        }
    }
    // The closing line.
    if (!r.next(l)) return r.syntax();
    return 1;
}

}  // namespace

namespace zbascii {

int line_eor(const char *line) {
    if (!line) return 0;
    const std::string t = trim(line);
    if (t.empty() || t[0] != '}' || t.size() < 2 || !blank(static_cast<unsigned char>(t[1]))) return 0;
    const std::string w = alnum(t.substr(1));
    if (w == "mol" || w == "molecule") return EOR_MOL;
    if (w == "ens" || w == "ensemble") return EOR_ENS;
    if (w == "reaction") return EOR_REACTION;
    if (w == "dataset") return EOR_DATASET;
    return 0;
}

bool record_header(const char *line) {
    std::string t = line ? line : "";
    while (!t.empty() && blank(static_cast<unsigned char>(t.back()))) t.pop_back();
    if (t.size() <= 4 || t.back() != '{' || !blank(static_cast<unsigned char>(t[t.size() - 2])))
        return false;
    const std::string w = letters(t);
    return w == "ens" || w == "ensemble" || w == "mol" || w == "molecule" || w == "reaction" ||
           w == "dataset";
}

}  // namespace zbascii

extern "C" {

int file_line_eor(const char *line) { return zbascii::line_eor(line); }

int ZBescalateAsciiEOR(zkit_fileinfo *fi, zkit_fileinfo *copy, ErrorFuncP ef) try {
    if (!fi) return 0;
    bool copying = copy != nullptr;
    // Line reads reset the file's record state: keep it here.
    int level = fi->status.eor;
    for (;;) {
        int len = 0;
        char *l = ZBgetFileLine(&len, fi);
        if (!l) break;
        std::string line(l, len > 0 ? static_cast<size_t>(len) : 0);
        if (zbascii::record_header(line.c_str())) {
            ZBpushFileLine(line.c_str(), fi, ef, -1);
            break;
        }
        if (copying && !ZBwriteFileLine(line.c_str(), copy, 0, ef)) copying = false;
        const int b = zbascii::line_eor(line.c_str());
        if (b > level) level = b;
    }
    fi->status.eor = static_cast<EorType>(level);
    return 1;
} catch (...) {
    zkit::report_exception("ZBescalateAsciiEOR", ef);
    return 0;
}

int ZBskipBrackets(zkit_fileinfo *fi, int n) try {
    if (!fi || n < 0) return 0;
    Reader r(fi, nullptr, nullptr);
    return read_groups(r, "", n, false, nullptr) ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBskipBrackets", nullptr);
    return 0;
}

int ZBskipToPropertyEnd(zkit_fileinfo *fi, const char *name) try {
    if (!fi || !name) return 0;
    Reader r(fi, nullptr, nullptr);
    return skip_to_end(r, name) ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBskipToPropertyEnd", nullptr);
    return 0;
}

int ZBcheckAsciiFile(zkit_fileinfo *fi) try {
    if (!fi) return 0;
    for (int i = 0; i < 64; i++) {
        int len = 0;
        char *l = ZBgetFileCheckLine(&len, fi);
        if (!l) return 0;
        const std::string line(l, len > 0 ? static_cast<size_t>(len) : 0);
        const std::string t = trim(line.c_str());
        if (t.empty()) continue;
        if (t[0] == '#') {
            if (t.find("ZKITAscii") != std::string::npos) return 1;
            continue;
        }
        const size_t brace = t.find('{');
        if (brace == std::string::npos || brace == 0) return 0;
        if (!blank(static_cast<unsigned char>(t[brace - 1]))) return 0;
        if (brace + 1 < t.size() && !blank(static_cast<unsigned char>(t[brace + 1]))) return 0;
        const std::string w = alnum(t);
        return w == "ens" || w == "mol" || w == "reaction" ? 1 : 0;
    }
    return 0;
} catch (...) {
    zkit::report_exception("ZBcheckAsciiFile", nullptr);
    return 0;
}

int ZBreadAsciiFile(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) try {
    if (!fi || !ens) return 0;
    Reader r(fi, ens, ef);
    const bool molscope = fi->readhint.readscope == READ_MOL;
    std::string line;
    bool ended = false, tail = false;
    int eor = EOR_NOT;  // line reads reset the file's state: kept here
    while (!ended && r.next(line)) {
        const std::string t = trim(line.c_str());
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '}') {
            const int b = zbascii::line_eor(t.c_str());
            if (b == EOR_MOL) {
                eor = EOR_MOL;
                r.molopen = false;
                if (r.mol && !r.make_atoms(r.natoms)) return 0;
                if (molscope) {
                    fi->status.eor = EOR_MOL;
                    ZBescalateAsciiEOR(fi, nullptr, ef);
                    eor = fi->status.eor;
                    ended = true;
                }
            } else if (b == EOR_ENS && fi->readhint.readscope == READ_REACTION && ens->x && !tail) {
                // The reaction's own values may follow its last member.
                eor = EOR_ENS;
                tail = true;
            } else if (b == EOR_ENS || b == EOR_REACTION) {
                if (b > eor) eor = b;
                if (!tail) {
                    fi->status.eor = static_cast<EorType>(eor);
                    ZBescalateAsciiEOR(fi, nullptr, ef);
                    eor = fi->status.eor;
                }
                ended = true;
            }
            continue;
        }
        if (tail && zbascii::record_header(t.c_str())) {
            ZBpushFileLine(r.raw.c_str(), fi, ef, -1);
            break;
        }
        if (t.find('{') == std::string::npos) continue;
        const std::vector<std::string> w = header_words(t);
        if (w.empty()) continue;
        const std::string kind = letters(w[0]);
        long n = 0;
        if (kind == "ensemble" || kind == "ens") {
            if (!read_count(w, &n)) return r.syntax();
            // The molecules listed next take the list's from its start, then
            // the announced ones; those not listed are made at the end.
            if (!molscope) r.announce(n);
            r.molindex = 0;
            r.cursor = ens->m.first;
            r.mols_seen = ens->m.modcount;
            continue;
        }
        if (kind == "molecule" || kind == "mol") {
            if (!read_count(w, &n)) return r.syntax();
            // The atoms of the molecule before are all made first.
            if (r.mol && !r.make_atoms(r.natoms)) return 0;
            if (molscope) {
                if (!ZBaddMoleculeChain(1, ens, ef)) return 0;
                r.mol = ens->m.last;
                r.made++;
            } else {
                // The molecules of the ensemble header, in order; one more
                // when the file lists more than it announced.
                r.mol = r.next_molecule();
                if (!r.mol) return 0;
            }
            r.atoms.clear();
            r.natoms = n;
            r.bonds.clear();
            r.classlist = nullptr;
            r.classobjs.clear();
            ens->a.status.setup = ens->b.status.setup = ens->e.status.setup = 1;
            ens->m.status.setup = 1;
            r.molread = r.molopen = true;
            continue;
        }
        if (kind == "bonds") {
            if (!read_count(w, &n)) return r.syntax();
            const bool build = !molscope || r.molopen;
            std::vector<std::vector<int>> groups;
            const size_t brace = t.find('{');
            if (!read_groups(r, t.substr(brace + 1), n, build, build ? &groups : nullptr))
                return r.syntax();
            if (!r.make_atoms(largest(groups))) return 0;
            r.bonds.clear();
            for (const auto &g : groups) {
                auto *b = reinterpret_cast<zkit_bond *>(
                    ZBcreateBond(g.empty() ? 1 : static_cast<int>(g.size()), ens->context, ef));
                if (!b) return 0;
                if (!ZBappendChemobjList(&ens->b, reinterpret_cast<zkit_chemobj *>(b), 1, ef)) {
                    ZBfreeChemobj(reinterpret_cast<zkit_chemobj *>(b), ens->context);
                    return 0;
                }
                for (int p : g) {
                    zkit_atom *a = ZBaddBondToAtom(r.atoms[static_cast<size_t>(p - 1)], b, ef, 0);
                    if (!a) return 0;
                    r.atoms[static_cast<size_t>(p - 1)] = a;
                    zkit_bond *nb = ZBaddAtomToBond(b, a, ef, 0);
                    if (!nb) return 0;
                    b = nb;
                }
                r.bonds.push_back(reinterpret_cast<zkit_chemobj *>(b));
            }
            continue;
        }
        if (kind == "reaction" || kind == "dataset") continue;
        if (t.find('_') == std::string::npos) {
            // An object class of the ensemble (only classes the toolkit
            // knows make lists).
            zkit_control *list = ZBdecodeObjectClass(w[0].c_str(), 0) >= 0
                                     ? ZBfindNamedChemobjList(w[0].c_str(), major(ens), 1, nullptr)
                                     : nullptr;
            if (!list || list == &ens->a || list == &ens->b || list == &ens->m || list == &ens->e) {
                if (w.size() >= 2 && !read_count(w, &n)) return r.syntax();
                continue;
            }
            if (!read_count(w, &n)) return r.syntax();
            const bool build = !molscope || r.molopen;
            std::vector<std::vector<int>> groups;
            const size_t brace = t.find('{');
            if (!read_groups(r, t.substr(brace + 1), n, build, build ? &groups : nullptr))
                return r.syntax();
            if (!r.make_atoms(largest(groups))) return 0;
            r.classlist = list;
            r.classobjs.clear();
            const bool container = list->typedata && (list->typedata->flags & OBJCLASS_CONTAINER);
            for (const auto &g : groups) {
                const int m = static_cast<int>(g.size());
                zkit_chemobj *o = ZBlinkChemobj(list, m ? m : 1, 0, 0, ef);
                if (!o) return 0;
                if (container) {
                    auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
                    for (int k = 0; k < m && static_cast<uint32_t>(k) < c->nobjs_alloc; k++)
                        c->objs[k] = reinterpret_cast<zkit_chemobj *>(r.atoms[static_cast<size_t>(g[static_cast<size_t>(k)] - 1)]);
                    c->nobjs = static_cast<uint32_t>(m) < c->nobjs_alloc ? static_cast<uint32_t>(m) : c->nobjs_alloc;
                }
                r.classobjs.push_back(o);
            }
            list->status.setup = 1;
            continue;
        }
        // A value block may give the current molecule another label.
        const int slot = r.labels_known && r.mol ? r.label_slot() : -1;
        const int32_t label = slot >= 0 ? Reader::label_of(r.mol, slot) : 0;
        const int got = read_property(r, w);
        if (!got) return 0;
        if (slot >= 0 && Reader::label_of(r.mol, slot) != label) {
            r.drop_label(label);
            r.labels[Reader::label_of(r.mol, slot)]++;
        }
    }
    fi->status.eor = static_cast<EorType>(eor);
    if (!r.molread) return 0;
    if (!r.make_atoms(r.natoms) || !r.make_pending()) return 0;
    ZBsetEnsPropsValid(ens);
    fi->status.rc++;
    return 1;
} catch (...) {
    zkit::report_exception("ZBreadAsciiFile", ef);
    return 0;
}

int ZBskipAsciiFile(zkit_fileinfo *fi, ErrorFuncP ef, int, zkit_fileinfo *copy) try {
    if (!fi) return 0;
    const int scope = fi->readhint.readscope;
    bool copying = copy != nullptr, any = false;
    for (;;) {
        int len = 0;
        char *l = ZBgetFileLine(&len, fi);
        if (!l) break;
        any = true;
        std::string line(l, len > 0 ? static_cast<size_t>(len) : 0);
        if (copying && !ZBwriteFileLine(line.c_str(), copy, 0, ef)) copying = false;
        const int b = zbascii::line_eor(line.c_str());
        const bool end = b == EOR_DATASET || (b >= EOR_REACTION && scope == READ_REACTION) ||
                         (b >= EOR_ENS && scope == READ_ENS) || (b >= EOR_MOL && scope == READ_MOL);
        if (!end) continue;
        fi->status.eor = static_cast<EorType>(b);
        fi->status.error = 0;
        fi->status.rc++;
        ZBescalateAsciiEOR(fi, copying ? copy : nullptr, ef);
        return 1;
    }
    if (any && fi->status.eof) {
        fi->status.rc++;
        fi->status.error = 0;
        fi->status.eor = EOR_DATASET;
        return 1;
    }
    return 0;
} catch (...) {
    zkit::report_exception("ZBskipAsciiFile", ef);
    return 0;
}

}  // extern "C"
