// RXN and RD file writing: a reaction as an RXN block (header, counts and
// one molfile per component), and RD records (a reaction or a molecule
// with its registry line and typed data fields).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "formats/zkit_mdlwrite_int.h"
#include "zorbek.h"

namespace {

constexpr int kErrNotReaction = 186, kErrNotImplemented = 24;
constexpr uint32_t kWriteCompute = 0x400, kWriteRegistryOnly = 0x8000;
constexpr uint32_t kValueOutFlags = 0xE432;

// Role names of RD component data fields (role 0 .. 8).
const char *const kRoleNames[] = {"UNDEFINED", "REAGENT",  "PRODUCT",   "SOLVENT", "CATALYST",
                                  "INTERMEDIATE", "IMPURITY", "BYPRODUCT", "AGENT"};

int class_of(const void *object) {
    const auto *o = static_cast<const zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o && o->control ? o->control->typedata : nullptr;
    return cls ? static_cast<int>(cls->pobjclass) : -1;
}

zkit_majorobj *major(void *o) { return static_cast<zkit_majorobj *>(o); }

using zbmdlw::listed;

// The text of a valid property of an object (at most 255 characters), or
// "" when it is not valid or empty.
std::string prop_text(void *object, const char *name) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    if (!ps) return std::string();
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValidPS(ps, major(object), nullptr, &pac)) return std::string();
    char buf[256];
    size_t n = 0;
    buf[0] = 0;
    // Field index -1: the whole value (field 0 of a text is its first word).
    if (!ZBpropValueToString(buf, sizeof buf, &pac, static_cast<zkit_chemobj *>(object), 0, 0, 0, -1, -1, &n))
        return std::string();
    char tb[256];
    return zbmdlw::trimmed(buf, tb, sizeof tb);
}

// The first element of a string vector (or a string) property.
std::string first_text(void *object, const char *name) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    if (!ps) return std::string();
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValidPS(ps, major(object), nullptr, &pac)) return std::string();
    const PropValue *v = zbmdlw::cell(pac, object);
    if (!v) return std::string();
    if (ps->pvtype == P_STRINGVEC)
        return v->zv.size > 0 && v->zv.elements && v->zv.elements[0] ? v->zv.elements[0] : "";
    if (ps->pvtype == P_STRING) return v->S.s ? v->S.s : "";
    return std::string();
}

// A molfile of a component with no record terminator; the file's end mode
// comes back also when the write fails.
bool component(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) {
    const WriteEndMode saved = fi->writehint.write_end;
    fi->writehint.write_end = WRITE_NO_END;
    const int ok = ZBwriteMolfile(fi, reinterpret_cast<zkit_chemobj *>(ens), ef);
    fi->writehint.write_end = saved;
    return ok != 0;
}

int role_of(const zkit_ens *e) { return e->reaction; }

// The RXN block of a reaction.
bool rxn_block(zkit_fileinfo *fi, zkit_reaction *rx, ErrorFuncP ef) {
    zbmdlw::Out out;
    out.fi = fi;
    out.ef = ef;
    if (!out.text("$RXN")) return false;
    std::string name = prop_text(rx, "X_NAME");
    name.resize(zbmdlw::line_length(name.c_str()));
    if (!out.text(name.c_str())) return false;
    // The program line holds a registry number of up to seven characters;
    // a longer one would be cut when read (RD files carry it whole in the
    // registry line).
    std::string ident = prop_text(rx, "X_IDENT");
    if (ident.size() > 7) ident.clear();
    char when[32] = "";
    bool history = false;
    PropAccess hp;
    ZBinitPac(&hp, nullptr);
    if (ZBneedValid(ZBPROP("X_HISTORY"), major(rx), nullptr, &hp)) {
        const PropValue *h = zbmdlw::cell(hp, rx);
        if (h && h->c.fdata && h->c.fields && h->c.fdata->nvec >= 1) {
            history = true;
            auto field = [&](const char *f) -> const PropValue * {
                const int64_t k = ZBgetNamedCompoundFieldIndex(hp.ps, f);
                return k >= 0 && k < h->c.fdata->nfields ? &h->c.fields[k] : nullptr;
            };
            const PropValue *user = field("user"), *prog = field("program"), *date = field("date");
            if (date && date->tsp.ti) {
                const time_t t = static_cast<time_t>(date->tsp.ti);
                struct tm tmv;
                localtime_r(&t, &tmv);
                std::strftime(when, sizeof when, "%m%d%Y%H%M", &tmv);
            }
            if (!out.line("%6.6s%-9.9s%12s%7s", user && user->S.s ? user->S.s : "",
                          prog && prog->S.s ? prog->S.s : "", when, ident.c_str()))
                return false;
        }
    }
    if (!history) {
        const time_t now = time(nullptr);
        struct tm tmv;
        localtime_r(&now, &tmv);
        std::strftime(when, sizeof when, "%m%d%Y%H%M", &tmv);
        const char i0 = globcontrol.userinitials[0] ? globcontrol.userinitials[0] : ' ';
        const char i1 = globcontrol.userinitials[1] ? globcontrol.userinitials[1] : ' ';
        const char *prog = globcontrol.pgminfo.appname ? globcontrol.pgminfo.appname : "";
        if (!out.line("%c%c    %-9.9s%12s%7s", i0, i1, prog, when, ident.c_str())) return false;
    }
    std::string comment = first_text(rx, "X_COMMENT");
    comment.resize(zbmdlw::line_length(comment.c_str()));
    if (!out.text(comment.c_str())) return false;
    int reagents = 0, products = 0, agents = 0;
    for (uint32_t i = 0; i < rx->nens; i++) {
        const int r = role_of(rx->e[i]);
        reagents += r == 1;
        products += r == 2;
        agents += r == 8;
    }
    // Agents go along as the third count (read back as such).
    const bool ok = agents ? out.line("%3d%3d%3d", reagents, products, agents)
                           : out.line("%3d%3d", reagents, products);
    if (!ok) return false;
    for (int role : {1, 2, 8})
        for (uint32_t i = 0; i < rx->nens; i++) {
            if (role_of(rx->e[i]) != role) continue;
            if (!out.text("$MOL") || !component(fi, rx->e[i], ef)) return false;
        }
    return true;
}

// Whether the line of n bytes at p would read as the start of a "$" line
// ("$" and a capital letter): such a line is written with a leading blank.
bool reads_as_dollar_line(const char *p, size_t n) { return n >= 2 && p[0] == '$' && p[1] >= 'A' && p[1] <= 'Z'; }

// A string value as "$DATUM" lines: a line that would read as the start
// of a "$" line gets a leading blank (the reader trims it).
bool string_datum(zbmdlw::Out &out, const char *text) {
    std::string s = text ? text : "";
    size_t p = 0;
    bool first = true;
    for (;;) {
        size_t e = s.find('\n', p);
        std::string part = s.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (first) {
            std::string l = "$DATUM " + part;
            if (!out.text(l.c_str())) return false;
            first = false;
        } else {
            if (reads_as_dollar_line(part.data(), part.size())) part.insert(0, " ");
            if (!out.text(part.c_str())) return false;
        }
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return true;
}

// A value of another type after its "$DATUM ": its file form (a vector
// one element a line) made aside first, so that a line of it that would
// read as the start of a "$" line gets a leading blank, as a text's line
// does.  1; 0 short of memory (error reported); -1 when the value or the
// file failed.
int other_datum(zkit_fileinfo *fi, PropAccess &pac, zkit_chemobj *owner, const char *eol, ErrorFuncP ef) {
    std::string text;
    long lines = 0;
    if (fi->fp) {
        char *buf = nullptr;
        size_t len = 0;
        FILE *ms = open_memstream(&buf, &len);
        if (!ms) return ZBerror(ef, 1), 0;
        const int n = ZBpropValueToFp(ms, &pac, owner, eol, kValueOutFlags, 0, &lines, 0, -1, 0, nullptr, fi);
        const bool closed = std::fclose(ms) == 0;
        if (buf && closed && n >= 0) text.assign(buf, len);
        std::free(buf);
        if (n < 0) return -1;
        if (!closed) return ZBerror(ef, 1), 0;
    } else {
        zkit_fileinfo scratch{};
        const int n = ZBpropValueToFile(&scratch, &pac, owner, eol, kValueOutFlags, 0, nullptr, 0, -1, 0, nullptr);
        if (n >= 0 && scratch.stringout) text.assign(scratch.stringout, scratch.stringoutlen);
        lines = static_cast<long>(scratch.status.lc);
        ZBfree(scratch.stringout);
        if (n < 0) return -1;
    }
    // (the blanks are put in one pass, so many such lines cost no more
    // than one)
    std::string out;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        if (reads_as_dollar_line(text.data() + at + 1, text.size() - at - 1)) {
            out.append(text, from, at + 1 - from);
            out += ' ';
            from = at + 1;
        }
    if (from) {
        out.append(text, from, std::string::npos);
        text.swap(out);
    }
    if (!ZBoutputBytes(fi, text.data(), static_cast<ssize_t>(text.size()))) return -1;
    fi->status.lc += lines;
    return 1;
}

// Data fields of a record from the file's positive list.
int data_fields(zkit_fileinfo *fi, void *object, bool reaction, const std::vector<std::string> &written,
                ErrorFuncP ef) {
    const std::vector<std::string> positive = zbmdlw::list_names(fi->writehint.positive_list);
    if (positive.empty()) return 1;
    const std::vector<std::string> negative = zbmdlw::list_names(fi->writehint.negative_list);
    const char *eol = fi->writehint.eolchars ? fi->writehint.eolchars : "\n";
    zbmdlw::Out out;
    out.fi = fi;
    out.ef = ef;
    int result = 1;
    for (const std::string &entry : positive) {
        if (listed(negative, entry.c_str())) continue;
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(entry.c_str()), 2);
        if (!ps) ps = ZBgetPropDefinitionOriginal(entry.c_str());
        if (!ps || listed(negative, ps->author.itemname)) continue;
        if (ps->pvtype == P_COMPOUND || listed(written, ps->author.itemname)) continue;
        // Reaction records carry reaction data; a molecule record its own
        // and that of the reaction its ensemble belongs to.
        void *owner = object;
        if (ps->pobjclass == P_REACTION && !reaction) {
            zkit_ens *ens = static_cast<zkit_ens *>(object);
            owner = ens->x ? ens->x->father : nullptr;
            if (!owner) continue;
        } else if (ps->pobjclass != (reaction ? P_REACTION : P_ENS)) {
            continue;
        }
        PropAccess pac;
        ZBinitPac(&pac, ef);
        bool ok = false;
        if (fi->writehint.wflags & kWriteCompute) {
            ok = ZBneedPS(ps, major(owner), nullptr, 0, nullptr, &pac) != 0;
            if (!ok) ZBresetError(-1);
        }
        if (!ok) ok = ZBneedValidPS(ps, major(owner), nullptr, &pac) != 0;
        if (!ok || !pac.ps) continue;
        ps = pac.ps;
        if (ps->pvtype == P_TABLEDATA) {
            // Table values are written cell by cell once tables exist.
            ZBerror(ef, kErrNotImplemented);
            return 0;
        }
        const char *oname = !zbmdlw::blank_text(ps->poriginalname) ? ps->poriginalname : ps->author.itemname;
        if (!out.line("$DTYPE %s", oname)) return 0;
        const PropValue *v = zbmdlw::cell(pac, owner);
        if (ps->pvtype == P_STRUCTURE) {
            if (!out.text("$DATUM $MFMT")) return 0;
            if (!v || !v->ep) {
                result = 0;
                continue;
            }
            char *saved = fi->writehint.positive_list;
            if (ps->pobjclass == P_ENS) fi->writehint.positive_list = nullptr;
            const bool wok = component(fi, v->ep, ef);
            fi->writehint.positive_list = saved;
            if (!wok) return 0;
            continue;
        }
        if (ps->pvtype == P_STRING) {
            if (!string_datum(out, v ? v->S.s : nullptr)) return 0;
            continue;
        }
        if (!ZBoutputBytes(fi, "$DATUM ", 7)) return out.fail() ? 1 : 0;
        const int vok = other_datum(fi, pac, static_cast<zkit_chemobj *>(owner), eol, ef);
        if (vok < 0) return out.fail() ? 1 : 0;
        if (!vok) return 0;
    }
    return result;
}

// The registry line of a record; written names the properties whose text
// it carries.
bool registry_line(zkit_fileinfo *fi, void *object, bool reaction, std::vector<std::string> &written,
                   ErrorFuncP ef) {
    zbmdlw::Out out;
    out.fi = fi;
    out.ef = ef;
    const char *ireg = reaction ? "X_RIREG" : "E_MIREG";
    const char *ereg = reaction ? "X_REREG" : "E_MEREG";
    const char *ident = reaction ? "X_IDENT" : "E_IDENT";
    const char *iword = reaction ? "$RIREG" : "$MIREG";
    const char *eword = reaction ? "$REREG" : "$MEREG";
    const std::string i = prop_text(object, ireg), e = prop_text(object, ereg), id = prop_text(object, ident);
    const long rc = static_cast<long>(fi->status.rc);
    if (fi->writehint.wflags & kWriteRegistryOnly) {
        if (!i.empty()) return written.push_back(ireg), out.line("%s %s", iword, i.c_str());
        if (!e.empty()) return written.push_back(ereg), out.line("%s %s", eword, e.c_str());
        if (!id.empty()) return out.line("%s %s", iword, id.c_str());
        return out.line("%s %ld", iword, rc);
    }
    std::string first, second;
    char num[32];
    if (!i.empty()) {
        first = std::string(" ") + iword + " " + i;
        written.push_back(ireg);
    } else if (!id.empty()) {
        first = std::string(" ") + iword + " " + id;
    } else {
        std::snprintf(num, sizeof num, " %s %ld", iword, rc);
        first = num;
    }
    if (!e.empty()) {
        second = std::string(" ") + eword + " " + e;
        written.push_back(ereg);
    }
    return out.line("%s%s%s", reaction ? "$RFMT" : "$MFMT", first.c_str(), second.c_str());
}

int write_rd(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    const int cls = class_of(object);
    if (cls != P_REACTION && cls != P_ENS) return ZBerror(ef, kErrNotReaction), 0;
    const bool reaction = cls == P_REACTION;
    const unsigned long rc = fi->status.rc;
    zbmdlw::Out out;
    out.fi = fi;
    out.ef = ef;
    if (rc == 1) {
        const time_t now = time(nullptr);
        struct tm tmv;
        localtime_r(&now, &tmv);
        if (!out.text("$RDFILE 1") ||
            !out.line("$DATM    %02d/%02d/%02d %02d:%02d", tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_year % 100,
                      tmv.tm_hour, tmv.tm_min))
            return 0;
    }
    std::vector<std::string> written;
    if (!registry_line(fi, object, reaction, written, ef)) return 0;
    if (fi->writehint.wflags & kWriteRegistryOnly) {
        fi->status.rc = rc + 1;
        return 1;
    }
    int result = 1;
    if (reaction) {
        auto *rx = static_cast<zkit_reaction *>(object);
        const bool ok = rxn_block(fi, rx, ef);
        if (ok) {
            // Components of other roles as structure data fields.
            int counts[20] = {0};
            for (uint32_t i = 0; i < rx->nens && result; i++) {
                const int role = role_of(rx->e[i]);
                if (role == 1 || role == 2 || role == 8) continue;
                int n = 1;
                if (role >= 0 && role < 20) n = ++counts[role];
                const char *rname = role >= 0 && role <= 8 ? kRoleNames[role] : kRoleNames[0];
                if (!out.line("$DTYPE RXN:%s(%d):MOL(%d):MOLSTRUCTURE", rname, n, n) ||
                    !out.text("$DATUM $MFMT") || !component(fi, rx->e[i], ef))
                    result = 0;
            }
        }
        fi->status.rc = rc;
        if (!ok || !result) return 0;
    } else {
        if (!component(fi, static_cast<zkit_ens *>(object), ef)) {
            fi->status.rc = rc;
            return 0;
        }
        fi->status.rc = rc;
    }
    result = data_fields(fi, object, reaction, written, ef);
    fi->status.rc = rc + (result ? 1 : 0);
    return result;
}

}  // namespace

extern "C" {

int ZBwriteRXNFile(zkit_fileinfo *fi, void *obj, ErrorFuncP ef) {
    if (!fi || class_of(obj) != P_REACTION) return ZBerror(ef, kErrNotReaction), 0;
    const unsigned long rc = fi->status.rc;
    const bool ok = rxn_block(fi, static_cast<zkit_reaction *>(obj), ef);
    fi->status.rc = rc + (ok ? 1 : 0);
    return ok ? 1 : 0;
}

int ZBwriteRDFile(zkit_fileinfo *fi, void *obj, ErrorFuncP ef) {
    if (!fi || !obj) return ZBerror(ef, kErrNotReaction), 0;
    return write_rd(fi, obj, ef);
}

}  // extern "C"
