// The native text format's writer: a reaction, an ensemble or the
// ensemble of a molecule as brace-nested blocks of molecules, bonds,
// ring-like objects and property values.
//
// Atoms are numbered 1..n within their molecule in the order the molecule
// lists them, whatever their places in the ensemble's atom list, so that
// molecules whose atoms interleave come back as written.  A bond or
// ring-like object belongs to the molecule of its first atom.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/zkit_zascii_int.h"
#include "types/zkit_types_internal.h"
#include "properties/zkit_propout_int.h"
#include "zkit_filefmt.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kErrWrite = 39;

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

int class_of(const void *object) {
    auto *o = static_cast<const zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o && o->control ? o->control->typedata : nullptr;
    return cls ? static_cast<int>(cls->pobjclass) : -1;
}

struct Writer {
    Writer(zkit_fileinfo *f, ErrorFuncP e) : fi(f), ef(e) {}
    zkit_fileinfo *fi;
    ErrorFuncP ef;
    std::string out;
    int indent = 0;
    int compact = 0;
    std::string eol = "\n";

    void tabs() {
        if (compact < 2) out.append(static_cast<size_t>(indent > 0 ? indent : 0), '\t');
    }
    void head(const char *name, long count) {
        tabs();
        out += name;
        out += ' ';
        if (count >= 0) {
            out += std::to_string(count);
            out += ' ';
        }
        out += '{';
        out += eol;
        indent++;
    }
    void tail(const char *name) {
        indent--;
        tabs();
        out += "} ";
        out += name;
        out += '\n';
    }
};

// The characters the reader trims from the ends of lines and values.
bool blank_byte(char ch) { return zb_isblank_char(static_cast<unsigned char>(ch)); }

// Whether a text value must travel in double quotes to come back as it
// is: an empty text, one with blanks, line breaks, quotes or braces, one
// that starts with "}" (a closing line) and the word "undefined" (which
// reads as no value).
bool needs_quotes(const std::string &t) {
    if (t.empty() || t.find_first_of(" \t\n\r\v\f\"{") != std::string::npos || t[0] == '}') return true;
    if (blank_byte(t.front()) || blank_byte(t.back())) return true;
    if (t.size() != 9) return false;
    static const char kUndefined[] = "undefined";
    for (size_t i = 0; i < 9; i++)
        if ((t[i] | 0x20) != kUndefined[i]) return false;
    return true;
}

// A text between double quotes as the text input reads it back: a
// backslash and a double quote inside are escaped, and so are a carriage
// return (line ends lose it) and a line feed.  The value stays on one
// line: a line of the text that reads as a record's end or head (such as
// "} ensemble") would end or start a record for the readers that skip or
// count records line by line without following quotes.
std::string quoted(const std::string &t) {
    std::string q;
    q.reserve(t.size() + 2);
    q += '"';
    for (const char c : t) {
        if (c == '\r' || c == '\n') {
            q += c == '\r' ? "\\r" : "\\n";
            continue;
        }
        if (c == '\\' || c == '"') q += '\\';
        q += c;
    }
    q += '"';
    return q;
}

// A group "<a,b,...>" of atom numbers (scratch.l of each atom).
template <typename It>
void group(Writer &w, It begin, It end) {
    w.out += '<';
    bool first = true;
    for (It i = begin; i != end; ++i) {
        if (!*i) continue;
        if (!first) w.out += ',';
        w.out += std::to_string((*i)->scratch.l);
        first = false;
    }
    w.out += '>';
}

// The head of a value block that carries its definition: a definition
// without registration id cannot be found by name in another process, so
// its keyword form goes inline, "NAME n is {", the keyword lines and "}",
// then " {" opens the values.
bool inline_head(Writer &w, const char *qname, long count, PropDefinitionP ps) {
    char *text = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&text, &size);
    if (!mem) {
        ZBerror(w.ef, 1);
        return false;
    }
    const int tok = ZBlockPropertyMutex(ps, 0);
    const int ok = ZBwriteWithIOTable(mem, io_property, ps, w.compact >= 2 ? 0 : w.indent + 1, 0, nullptr,
                                      nullptr);
    ZBunlockPropertyMutex(ps, tok);
    const bool closed = std::fclose(mem) == 0;
    if (ok != 1 || !closed) {
        std::free(text);
        ZBerror(w.ef, kErrWrite, 0L, 0L);
        return false;
    }
    w.tabs();
    w.out += qname;
    w.out += ' ';
    w.out += std::to_string(count);
    w.out += " is {\n";
    w.out.append(text, size);
    std::free(text);
    w.tabs();
    w.out += "}  {";
    w.out += w.eol;
    w.indent++;
    return true;
}

// The value blocks of a list for the objects given (in order).
bool write_values(Writer &w, zkit_control *list, const std::vector<zkit_chemobj *> &objs) {
    if (!list || !list->propdesc || objs.empty() || !list->status.setup) return true;
    std::vector<int> pick;
    for (int s = 0; s < static_cast<int>(list->status.pvslot_alloc); s++) {
        zkit_propdesc &d = list->propdesc[s];
        PropDefinitionP ps = d.ps;
        if (!ps || !d.status.valid || d.status.nthofset || !d.status.filewrite) continue;
        PropAccess pac;
        ZBinitPac(&pac, w.ef);
        pac.ctl = list;
        pac.slot = s;
        pac.ps = ps;
        pick.clear();
        if (w.compact >= 1) {
            if (!(d.status.nondefvalid && d.status.nonmagicvalid)) ZBpacGetMagicBits(&pac);
            for (size_t i = 0; i < objs.size(); i++) {
                zkit_chemobj *o = objs[i];
                if (o->ok && s < o->pvslot_alloc && (o->ok[s] & 7) == 7) pick.push_back(static_cast<int>(i));
            }
            // A property whose values are all the default still goes, as a
            // block of no values, so that a reader does not compute it anew.
        } else {
            for (size_t i = 0; i < objs.size(); i++) pick.push_back(static_cast<int>(i));
        }
        char qname[ZB_QUALIFIED_NAME_SIZE];
        if (!ZBgetQualifiedName(qname, &ps->author)) continue;
        const bool numbered = pick.size() != objs.size();
        if (ps->author.regid == 0) {
            if (!inline_head(w, qname, static_cast<long>(pick.size()), ps)) return false;
        } else {
            w.head(qname, static_cast<long>(pick.size()));
        }
        for (int i : pick) {
            zkit_chemobj *o = objs[static_cast<size_t>(i)];
            std::string text;
            if (ps->pvtype == P_STRING) {
                // The text itself: an absent text is an empty one, not NULL.
                const PropValue *cell = s < o->pvslot_alloc ? &o->pval[s] : nullptr;
                if (cell && cell->S.s) text.assign(cell->S.s, std::strlen(cell->S.s));
            } else {
                // The whole value (field 0 is its first word or element),
                // however long; one without a text form is written empty.
                zbout::whole_text(&pac, o, &text);
            }
            w.tabs();
            if (numbered) {
                w.out += std::to_string(i + 1);
                w.out += ' ';
            }
            if (ps->pvtype == P_STRING && needs_quotes(text)) text = quoted(text);
            w.out += text;
            w.out += '\n';
        }
        w.tail(qname);
    }
    return true;
}

// The first atom among a container's members, or NULL.
zkit_chemobj *first_atom(zkit_ens *ens, zkit_chemobj *o) {
    auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
    for (uint32_t k = 0; k < c->nobjs; k++)
        if (c->objs[k] && c->objs[k]->control == &ens->a) return c->objs[k];
    return nullptr;
}

bool write_ens(Writer &w, zkit_ens *ens) {
    if (!ens->m.status.setup || (ens->m.n == 0 && ens->a.n > 0))
        if (!ZBconstructMolecules(ens, w.ef)) return false;
    PropAccess al, ml;
    ZBinitPac(&al, w.ef);
    ZBinitPac(&ml, w.ef);
    // Computed when missing: an ensemble read from a file has molecules
    // but not yet their labels.
    const bool labels = ens->a.n == 0 || (ZBneed(ZBPROP("A_MOL_LABEL"), major(ens), 0, w.ef, &al) &&
                                          ZBneed(ZBPROP("M_LABEL"), major(ens), 0, w.ef, &ml));
    if (!labels) return false;
    // Molecule positions by label.
    std::vector<zkit_chemobj *> mols;
    std::vector<long> labelpos;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next) {
        const long label = ml.slot >= 0 && ml.slot < m->pvslot_alloc ? m->pval[ml.slot].l : 0;
        if (label >= 0 && label < 0x1000000) {
            if (static_cast<size_t>(label) >= labelpos.size()) labelpos.resize(static_cast<size_t>(label) + 1, -1);
            labelpos[static_cast<size_t>(label)] = static_cast<long>(mols.size());
        }
        mols.push_back(m);
    }
    const size_t nm = mols.size();
    std::vector<std::vector<zkit_chemobj *>> atoms(nm), bonds(nm);
    auto mol_of = [&](const zkit_chemobj *a) -> long {
        if (!a || al.slot < 0 || al.slot >= a->pvslot_alloc) return -1;
        const long label = a->pval[al.slot].l;
        return label >= 0 && static_cast<size_t>(label) < labelpos.size() ? labelpos[static_cast<size_t>(label)] : -1;
    };
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) {
        const long k = mol_of(a);
        a->scratch.l = 0;
        if (k < 0) continue;
        atoms[static_cast<size_t>(k)].push_back(a);
        a->scratch.l = static_cast<int32_t>(atoms[static_cast<size_t>(k)].size());
    }
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        const long k = b->nbatoms ? mol_of(reinterpret_cast<zkit_chemobj *>(b->atoms[0])) : -1;
        if (k >= 0) bonds[static_cast<size_t>(k)].push_back(o);
    }
    // The set-up container lists after bonds.
    std::vector<zkit_control *> classes;
    if (ens->r.status.setup) classes.push_back(&ens->r);
    for (int q = 0; ens->auxctl && q < ens->nauxctl; q++) {
        zkit_control *l = ens->auxctl[q];
        if (l && l->status.setup && l->typedata && (l->typedata->flags & OBJCLASS_CONTAINER))
            classes.push_back(l);
    }
    w.head("Ensemble", static_cast<long>(nm));
    for (size_t k = 0; k < nm; k++) {
        w.head("Molecule", static_cast<long>(atoms[k].size()));
        if (!bonds[k].empty()) {
            w.head("Bonds", static_cast<long>(bonds[k].size()));
            if (w.compact >= 2) w.tabs();
            long running = 0;
            for (zkit_chemobj *o : bonds[k]) {
                auto *b = reinterpret_cast<zkit_bond *>(o);
                if (w.compact < 2) w.tabs();
                zkit_chemobj **members = reinterpret_cast<zkit_chemobj **>(b->atoms);
                group(w, members, members + b->nbatoms);
                w.out += w.compact >= 2 ? " " : "\n";
                o->scratch.l = static_cast<int32_t>(++running);
            }
            if (w.compact >= 2) w.out += '\n';
            w.tail("Bonds");
        }
        std::vector<std::vector<zkit_chemobj *>> ringlike(classes.size());
        for (size_t c = 0; c < classes.size(); c++) {
            for (zkit_chemobj *o = classes[c]->first; o; o = o->next)
                if (mol_of(first_atom(ens, o)) == static_cast<long>(k)) ringlike[c].push_back(o);
            if (ringlike[c].empty()) continue;
            const char *name = classes[c]->typedata->author.itemname;
            w.head(name, static_cast<long>(ringlike[c].size()));
            long running = 0;
            for (zkit_chemobj *o : ringlike[c]) {
                auto *cont = reinterpret_cast<zkit_chemobj_container *>(o);
                w.tabs();
                group(w, cont->objs, cont->objs + cont->nobjs);
                w.out += '\n';
                o->scratch.l = static_cast<int32_t>(++running);
            }
            w.tail(name);
            if (!write_values(w, classes[c], ringlike[c])) return false;
        }
        if (!write_values(w, &ens->a, atoms[k]) || !write_values(w, &ens->b, bonds[k]) ||
            !write_values(w, &ens->m, std::vector<zkit_chemobj *>{mols[k]}))
            return false;
        w.tail("Molecule");
    }
    if (!write_values(w, &ens->e, std::vector<zkit_chemobj *>{reinterpret_cast<zkit_chemobj *>(ens)}))
        return false;
    w.tail("Ensemble");
    return true;
}

}  // namespace

extern "C" {

int ZBwriteAsciiFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef, int) try {
    if (!fi || !object) return 0;
    Writer w(fi, ef);
    w.compact = fi->writehint.compact;
    w.indent = fi->writehint.indent;
    if (fi->writehint.eolchars && *fi->writehint.eolchars) w.eol = fi->writehint.eolchars;
    if (!fi->fp || ZBtellFile(fi) == 0) {
        char user[64] = "unknown", host[256] = "localhost", when[64] = "";
        if (const char *u = getenv("USER")) std::snprintf(user, sizeof user, "%s", u);
        gethostname(host, sizeof host - 1);
        ZBgetCurrentTime(when, sizeof when, nullptr);
        char line[512];
        std::snprintf(line, sizeof line, "%c %s %s by %s %s %s >>>>%s", '#', "Zorbek", "ZKITAscii",
                      user, when, host, w.eol.c_str());
        w.out += line;
    }
    const int cls = class_of(object);
    bool ok = true;
    if (cls == P_REACTION) {
        auto *rx = static_cast<zkit_reaction *>(object);
        w.head("Reaction", -1);
        for (uint32_t i = 0; ok && i < rx->nens; i++) {
            ZBsetPropOutputStatus(rx->e[i], 0, 1, 1, 0, 0, fi->writehint.positive_list,
                                  fi->writehint.negative_list, nullptr);
            ok = write_ens(w, rx->e[i]);
        }
        ZBsetPropOutputStatus(rx, 0, 1, 1, 0, 0, fi->writehint.positive_list,
                              fi->writehint.negative_list, nullptr);
        ok = ok && write_values(w, &rx->x, std::vector<zkit_chemobj *>{reinterpret_cast<zkit_chemobj *>(rx)});
        w.tail("Reaction");
        fi->status.eor = EOR_REACTION;
    } else {
        zkit_ens *ens = nullptr;
        auto *o = static_cast<zkit_chemobj *>(object);
        if (cls == P_ENS) ens = static_cast<zkit_ens *>(object);
        else if (o->control && o->control->father) ens = reinterpret_cast<zkit_ens *>(o->control->father);
        if (!ens) return 0;
        ZBsetPropOutputStatus(ens, 0, 1, 1, 0, 0, fi->writehint.positive_list,
                              fi->writehint.negative_list, nullptr);
        ok = write_ens(w, ens);
        fi->status.eor = EOR_ENS;
    }
    if (!ok) return 0;
    if (!ZBoutputBytes(fi, w.out.data(), static_cast<ssize_t>(w.out.size())) ||
        (fi->fp && std::ferror(fi->fp)))
        return ZBerror(ef, kErrWrite, fi->status.lc, static_cast<long>(fi->status.rc));
    fi->status.rc++;
    return 1;
} catch (...) {
    zkit::report_exception("ZBwriteAsciiFile", ef);
    return 0;
}

}  // extern "C"

namespace zbascii {

int write_record(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    return ZBwriteAsciiFile(fi, object, ef, 0);
}

}  // namespace zbascii
