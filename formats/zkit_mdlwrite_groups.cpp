// The group section of a molfile connection table: named groups and typed
// groups as Sgroups ("M  STY" and its companion lines), and groups holding
// 3D query constraints as the "M  $3D" feature table.  Only values that
// are already valid are written; nothing here computes a property.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/zkit_cnumeric_int.h"
#include "compute/zkit_smilesrank_int.h"
#include "formats/zkit_mdlwrite_int.h"
#include "zorbek.h"

namespace zbmdlw {

namespace {

PropAccess valid_pac(zkit_ens *ens, zbrank::NameCache &name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps || !ZBneedValidPS(ps, reinterpret_cast<zkit_majorobj *>(ens), nullptr, &pac))
        ZBinitPac(&pac, nullptr);
    return pac;
}

bool is_atom(zkit_ens *ens, const zkit_chemobj *o) { return o && o->control == &ens->a; }

// Member atom numbers of a group (written atoms only), as "%4ld" entries.
struct Entries {
    std::string text;
    int n = 0;
    void add(long v) {
        char b[16];
        std::snprintf(b, sizeof b, "%4ld", v);
        text += b;
        n++;
    }
};

// Lines "head index count entries", per entries of 15 (per = 0: one line).
bool entry_lines(Out &out, const char *head, long index, const std::vector<long> &values,
                 size_t per) {
    if (values.empty()) return true;
    if (per == 0) per = values.size();
    for (size_t k = 0; k < values.size(); k += per) {
        Entries e;
        for (size_t j = k; j < values.size() && j < k + per; j++) e.add(values[j]);
        if (!out.line("M  %s %3ld%3d%s", head, index, e.n, e.text.c_str())) return false;
    }
    return true;
}

struct GroupProps {
    PropAccess name, type, sgroup, aflags, btype;
    int64_t subtype = -1, connectivity = -1, label = -1, text = -1, bracket1 = -1, bracket2 = -1,
            fname = -1, fieldtype = -1, units = -1, data = -1, coords = -1, cls = -1,
            minmult = -1, maxmult = -1;
};

bool member_of(const zkit_chemobj_container *g, const zkit_chemobj *o) {
    return ZBfindObjectInContainer(g, o) >= 0;
}

// Written member atoms; and the written normal bonds from a member atom to
// an atom outside the group.
void members(zkit_ens *ens, const zkit_chemobj_container *g, const GroupProps &p,
             std::vector<long> &atoms, std::vector<long> &crossing) {
    atoms.clear();
    crossing.clear();
    for (uint32_t i = 0; i < g->nobjs; i++) {
        zkit_chemobj *o = g->objs[i];
        if (!is_atom(ens, o) || o->scratch.l <= 0) continue;
        atoms.push_back(o->scratch.l);
    }
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        if (o->scratch.l <= 0 || !(ival(p.btype, o) & 0x2)) continue;
        zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
        if (b->nbatoms != 2) continue;
        const bool in0 = member_of(g, reinterpret_cast<zkit_chemobj *>(b->atoms[0]));
        const bool in1 = member_of(g, reinterpret_cast<zkit_chemobj *>(b->atoms[1]));
        if (in0 != in1) crossing.push_back(o->scratch.l);
    }
}

bool integer_text(const char *s) {
    if (!s || !*s) return false;
    char *end = nullptr;
    std::strtol(s, &end, 10);
    return end && end != s && !*end;
}

bool sgroup(Out &out, zkit_ens *ens, zkit_chemobj_container *g, const GroupProps &p,
            double scale, long index) {
    static const char *const kTypes[] = {"NON", "SUP", "MUL", "SRU", "MON", "MER", "COP",
                                         "CRO", "MOD", "GRA", "COM", "MIX", "FOR", "DAT",
                                         "ANY", "GEN", "STE", "QUE", "MAT", "FG"};
    const int type = ival(p.type, g);
    if (!out.line("M  STY  1 %3ld %3s", index, kTypes[type])) return false;
    const int subtype = lfield(p.sgroup, g, p.subtype);
    static const char *const kSub[] = {"ALT", "RAN", "BLO"};
    if (subtype >= 1 && subtype <= 3 && !out.line("M  SST  1 %3ld %3s", index, kSub[subtype - 1]))
        return false;
    const long label = lfield(p.sgroup, g, p.label);
    if (!out.line("M  SLB  1 %3ld %3ld", index, label ? label : index)) return false;
    const int conn = lfield(p.sgroup, g, p.connectivity);
    static const char *const kConn[] = {"HH", "HT", "EU"};
    if (conn >= 1 && conn <= 3 && !out.line("M  SCN  1 %3ld %-3s", index, kConn[conn - 1]))
        return false;
    std::vector<long> atoms, crossing;
    members(ens, g, p, atoms, crossing);
    if (!entry_lines(out, "SAL", index, atoms, 15)) return false;
    if (!entry_lines(out, "SBL", index, crossing, 15)) return false;
    if (type == 2) {
        std::vector<long> visible;
        for (uint32_t i = 0; i < g->nobjs; i++) {
            zkit_chemobj *o = g->objs[i];
            if (!is_atom(ens, o) || o->scratch.l <= 0) continue;
            const PropValue *f = valid(p.aflags) ? cell(p.aflags, o) : nullptr;
            if (f && (f->u & 0x20)) continue;
            visible.push_back(o->scratch.l);
        }
        if (!entry_lines(out, "SPA", index, visible, 15)) return false;
    }
    const PropValue *b1 = field(p.sgroup, g, p.bracket1);
    if (b1 && b1->xy.size > 0 && b1->xy.elements) {
        for (const PropValue *br : {b1, field(p.sgroup, g, p.bracket2)}) {
            if (!br || br->xy.size == 0 || !br->xy.elements) continue;
            std::string t;
            char buf[64];
            std::snprintf(buf, sizeof buf, "M  SDI %3ld%3ld", index, 2L * br->xy.size);
            t = buf;
            for (uint32_t k = 0; k < br->xy.size; k++) {
                zkit::c_snprintf(buf, sizeof buf, "%10.4f%10.4f", br->xy.elements[k].x * scale,
                              br->xy.elements[k].y * scale);
                t += buf;
            }
            if (!out.text(t.c_str())) return false;
        }
    }
    const PropValue *data = field(p.sgroup, g, p.data);
    if (data && data->zv.size > 0 && data->zv.elements) {
        static const char kFieldTypes[] = "FNT";
        const int ft = lfield(p.sgroup, g, p.fieldtype);
        const char ftext[2] = {ft >= 0 && ft <= 2 ? kFieldTypes[ft] : '\0', '\0'};
        if (!out.line("M  SDT %3ld %-30s%-2s%-20s", index, sfield(p.sgroup, g, p.fname), ftext,
                      sfield(p.sgroup, g, p.units)))
            return false;
        const PropValue *co = field(p.sgroup, g, p.coords);
        const double cx = co ? co->fp.fp_x : 0.0, cy = co ? co->fp.fp_y : 0.0;
        if (!out.line("M  SDD %3ld %10.4f%10.4f    DA    ALL  1       5", index, cx, cy))
            return false;
        for (uint32_t k = 0; k < data->zv.size; k++) {
            const char *s = data->zv.elements[k] ? data->zv.elements[k] : "";
            // (a line holds a text up to its first line break)
            size_t n = line_length(s);
            while (n >= 69) {
                if (!out.line("M  SCD %3ld %.69s", index, s)) return false;
                s += 69;
                n -= 69;
            }
            if (!out.line("M  SED %3ld %.*s", index, static_cast<int>(n), s)) return false;
        }
    }
    const int minm = lfield(p.sgroup, g, p.minmult), maxm = lfield(p.sgroup, g, p.maxmult);
    if (minm >= 1) {
        if (maxm >= 1 && maxm != minm) {
            if (!out.line("M  SMT %3ld %d-%d", index, minm, maxm)) return false;
        } else if (!out.line("M  SMT %3ld %d", index, minm)) {
            return false;
        }
    } else {
        const char *text = valid(p.name) ? (cell(p.name, g) && cell(p.name, g)->S.s ? cell(p.name, g)->S.s : "")
                                         : sfield(p.sgroup, g, p.text);
        std::string buf(std::strlen(text) + 1, '\0');
        text = trimmed(text, buf.data(), buf.size());
        if (type == 2 && !valid(p.name) && !integer_text(text)) text = "";
        if (*text && !out.line("M  SMT %3ld %s", index, text)) return false;
    }
    const char *cls = sfield(p.sgroup, g, p.cls);
    std::string cbuf(std::strlen(cls) + 1, '\0');
    cls = trimmed(cls, cbuf.data(), cbuf.size());
    if (*cls && !out.line("M  SCL %3ld %s", index, cls)) return false;
    return true;
}

// A named group as a superatom Sgroup.  A group whose first member atom
// has no bond leaving the group is not written.
bool named_group_written(zkit_ens *ens, const zkit_chemobj_container *g, const GroupProps &p) {
    const PropValue *nv = cell(p.name, g);
    if (!nv || blank_text(nv->S.s) || g->nobjs == 0 || !is_atom(ens, g->objs[0])) return false;
    zkit_atom *first = reinterpret_cast<zkit_atom *>(g->objs[0]);
    for (uint32_t k = 0; k < first->nabonds; k++) {
        zkit_bond *b = first->bonds[k];
        if (!b || !(ival(p.btype, b) & 0x2)) continue;
        for (uint32_t j = 0; j < b->nbatoms; j++)
            if (b->atoms[j] != first && !member_of(g, reinterpret_cast<zkit_chemobj *>(b->atoms[j])))
                return true;
    }
    return false;
}

bool named_group(Out &out, zkit_ens *ens, zkit_chemobj_container *g, const GroupProps &p,
                 long index) {
    if (!named_group_written(ens, g, p)) return true;
    const PropValue *nv = cell(p.name, g);
    std::string buf(std::strlen(nv->S.s) + 1, '\0');
    const char *name = trimmed(nv->S.s, buf.data(), buf.size());
    std::vector<long> atoms, crossing;
    members(ens, g, p, atoms, crossing);
    return out.line("M  STY  1 %3ld SUP", index) && out.line("M  SLB  1 %3ld %3ld", index, index) &&
           entry_lines(out, "SAL", index, atoms, 15) &&
           entry_lines(out, "SBL", index, crossing, 15) && out.line("M  SMT %3ld %s", index, name);
}

// Sgroup indices: a group's label; a group without a label of its own
// (below 1, or one an earlier group already has) takes the next number
// above the highest label, so that every index is one the reader can
// tell apart.
struct Indices {
    std::unordered_set<long> used;
    long next = 1;
    explicit Indices(zkit_control *groups) {
        for (zkit_chemobj *o = groups->first; o; o = o->next) {
            const long l = ZBgetObjectLabel(o);
            if (l >= next) next = l + 1;
        }
    }
    long of(zkit_chemobj *g) {
        long l = ZBgetObjectLabel(g);
        if (l < 1 || !used.insert(l).second) {
            l = next++;
            used.insert(l);
        }
        return l;
    }
};

// The values the group lines are made of; whether the groups are written
// as typed Sgroups (else as named groups).
bool group_props(zkit_ens *ens, GroupProps &p) {
    p.name = valid_pac(ens, ZBNAME("G_NAME"));
    p.type = valid_pac(ens, ZBNAME("G_TYPE"));
    p.sgroup = valid_pac(ens, ZBNAME("G_SGROUP"));
    p.aflags = valid_pac(ens, ZBNAME("A_FLAGS"));
    ZBinitPac(&p.btype, nullptr);
    ZBneedValid(zbrank::arg(ZBNAME("B_TYPE")), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &p.btype);
    const bool sgroups = valid(p.type) && valid(p.sgroup) && p.sgroup.ps->pvtype == P_COMPOUND;
    if (sgroups) {
        PropDefinitionP ps = p.sgroup.ps;
        p.subtype = ZBgetNamedCompoundFieldIndex(ps, "subtype");
        p.connectivity = ZBgetNamedCompoundFieldIndex(ps, "connectivity");
        p.label = ZBgetNamedCompoundFieldIndex(ps, "label");
        p.text = ZBgetNamedCompoundFieldIndex(ps, "text");
        p.bracket1 = ZBgetNamedCompoundFieldIndex(ps, "bracket1");
        p.bracket2 = ZBgetNamedCompoundFieldIndex(ps, "bracket2");
        p.fname = ZBgetNamedCompoundFieldIndex(ps, "name");
        p.fieldtype = ZBgetNamedCompoundFieldIndex(ps, "fieldtype");
        p.units = ZBgetNamedCompoundFieldIndex(ps, "units");
        p.data = ZBgetNamedCompoundFieldIndex(ps, "data");
        p.coords = ZBgetNamedCompoundFieldIndex(ps, "coords");
        p.cls = ZBgetNamedCompoundFieldIndex(ps, "class");
        p.minmult = ZBgetNamedCompoundFieldIndex(ps, "minmultiplier");
        p.maxmult = ZBgetNamedCompoundFieldIndex(ps, "maxmultiplier");
    }
    return sgroups;
}

// Whether a text fits a left-aligned column of the given width (of a text
// with a line break, the part that is written).
bool fits_text(const char *s, size_t width) { return line_length(s) <= width; }

// Whether the lines of a typed Sgroup hold only values that fit their
// columns (its member numbers, below 1000, always do).
bool sgroup_fits(const zkit_chemobj_container *g, const GroupProps &p, double scale, long index) {
    if (!fits_column(index, 3)) return false;
    const long label = lfield(p.sgroup, g, p.label);
    if (!fits_column(label ? label : index, 3)) return false;
    const PropValue *b1 = field(p.sgroup, g, p.bracket1);
    if (b1 && b1->xy.size > 0 && b1->xy.elements) {
        for (const PropValue *br : {b1, field(p.sgroup, g, p.bracket2)}) {
            if (!br || br->xy.size == 0 || !br->xy.elements) continue;
            if (!fits_column(2L * br->xy.size, 3)) return false;
            for (uint32_t k = 0; k < br->xy.size; k++)
                if (!fits_coordinate(br->xy.elements[k].x * scale) ||
                    !fits_coordinate(br->xy.elements[k].y * scale))
                    return false;
        }
    }
    const PropValue *data = field(p.sgroup, g, p.data);
    if (data && data->zv.size > 0 && data->zv.elements) {
        if (!fits_text(sfield(p.sgroup, g, p.fname), 30) || !fits_text(sfield(p.sgroup, g, p.units), 20))
            return false;
        // (the mark of an unset position, wider than its columns, reads
        // back as the same mark and is left as it is written)
        const PropValue *co = field(p.sgroup, g, p.coords);
        if (co && !(co->fp.fp_x == 123456.0f && co->fp.fp_y == 123456.0f) &&
            (!fits_coordinate(co->fp.fp_x) || !fits_coordinate(co->fp.fp_y)))
            return false;
    }
    return true;
}

}  // namespace

namespace {
// Calls fn(g, index) for each group that has lines, in turn, with the index
// its lines give it: the Sgroups of types 1 to 15, or else (where groups
// have string names) the named groups, of those types where groups have
// types.  false as soon as fn is.
template <class Fn>
bool for_each_group(zkit_control *groups, const GroupProps &p, bool sgroups, Fn fn) {
    if (!sgroups && (!valid(p.name) || p.name.ps->pvtype != P_STRING)) return true;
    Indices index(groups);
    for (zkit_chemobj *o = groups->first; o; o = o->next) {
        if (sgroups || valid(p.type)) {
            const int type = ival(p.type, o);
            if (type < 1 || type > 15) continue;
        }
        if (!fn(reinterpret_cast<zkit_chemobj_container *>(o), index.of(o))) return false;
    }
    return true;
}
}  // namespace

bool groups_fit(zkit_ens *ens, double scale) {
    zkit_control *groups = group_list(ens);
    if (!groups || !groups->first) return true;
    GroupProps p;
    const bool sgroups = group_props(ens, p);
    return for_each_group(groups, p, sgroups, [&](zkit_chemobj_container *g, long i) {
        return sgroups ? sgroup_fits(g, p, scale, i) : !named_group_written(ens, g, p) || fits_column(i, 3);
    });
}

bool write_groups(Out &out, zkit_ens *ens, double scale) {
    zkit_control *groups = group_list(ens);
    if (!groups || !groups->first) return true;
    GroupProps p;
    const bool sgroups = group_props(ens, p);
    return for_each_group(groups, p, sgroups, [&](zkit_chemobj_container *g, long i) {
        return sgroups ? sgroup(out, ens, g, p, scale, i) : named_group(out, ens, g, p, i);
    });
}

// The feature groups numbered after the natoms written atoms (in their
// scratch cells, as their members give them); their count.
int number_features(zkit_control *groups, const PropAccess &cp, int64_t ftype, int natoms) {
    int k = 0;
    for (zkit_chemobj *o = groups->first; o; o = o->next) {
        const int type = lfield(cp, o, ftype);
        o->scratch.l = type >= 1 && type <= 16 ? natoms + ++k : 0;
    }
    return k;
}

namespace {
// The line of each feature type after its own: the members it names (0:
// all of them, after their count, 8 numbers a line), then the low and high
// ends of its range where they appear.  Type 5 has its flag and a list of
// atoms between its member and the low end.
struct FeatureLayout {
    uint8_t named;
    bool low, high;
};
// The feature groups of an ensemble and the fields of their constraint
// values: false when there is nothing to write.
struct FeatureProps {
    zkit_control *groups = nullptr;
    PropAccess cp;
    int64_t type = -1, range = -1, name = -1, color = -1, comment = -1, flag = -1, alist = -1;
};
bool feature_props(zkit_ens *ens, FeatureProps &p) {
    p.groups = group_list(ens);
    if (!p.groups || !p.groups->first) return false;
    p.cp = valid_pac(ens, ZBNAME("G_CONSTRAINT"));
    if (!valid(p.cp) || p.cp.ps->pvtype != P_COMPOUND) return false;
    auto at = [&](const char *f) { return ZBgetNamedCompoundFieldIndex(p.cp.ps, f); };
    p.type = at("type"), p.range = at("range"), p.name = at("name"), p.color = at("color");
    p.comment = at("comment"), p.flag = at("flag"), p.alist = at("alist");
    return true;
}

const FeatureLayout kLayout[17] = {
    {0, false, false},                                                          // (no type 0)
    {2, true, true},   {3, true, true},   {4, true, true},  {0, false, false},  // 1-4
    {1, true, false},  {2, true, false},  {2, true, false}, {0, true, false},   // 5-8
    {0, true, false},  {2, true, true},   {2, true, true},  {2, true, true},    // 9-12
    {2, true, true},   {2, true, false},  {2, false, false}, {2, false, false}, // 13-16
};
}  // namespace

bool features_fit(zkit_ens *ens, int natoms) {
    FeatureProps p;
    if (!feature_props(ens, p)) return true;
    const PropAccess &cp = p.cp;
    const int64_t ftype = p.type, frange = p.range, falist = p.alist;
    zkit_control *groups = p.groups;
    const int nfeatures = number_features(groups, cp, ftype, natoms);
    if (!nfeatures) return true;
    if (!fits_column(nfeatures, 3)) return false;
    for (zkit_chemobj *o = groups->first; o; o = o->next) {
        const int type = lfield(cp, o, ftype);
        if (type < 1 || type > 16) continue;
        auto *g = reinterpret_cast<zkit_chemobj_container *>(o);
        const FeatureLayout &f = kLayout[type];
        const bool counted = !f.named, low = f.low, high = f.high;
        const uint32_t named = counted ? g->nobjs : f.named;
        if (counted && !fits_column(static_cast<long>(g->nobjs), 3)) return false;
        for (uint32_t i = 0; i < named && i < g->nobjs; i++)
            if (g->objs[i] && !fits_column(g->objs[i]->scratch.l, 3)) return false;
        const PropValue *rv = field(cp, o, frange);
        if (rv && ((low && !fits_coordinate(rv->fp.fp_x)) || (high && !fits_coordinate(rv->fp.fp_y))))
            return false;
        if (type == 5) {
            const PropValue *al = field(cp, o, falist);
            const uint32_t n = al && al->iv.elements ? al->iv.size : 0;
            if (!fits_column(static_cast<long>(n), 3)) return false;
            for (uint32_t j = 0; j < n; j++)
                if (!fits_column(al->iv.elements[j], 3)) return false;
        }
    }
    return true;
}

bool write_features(Out &out, zkit_ens *ens, int natoms) {
    FeatureProps p;
    if (!feature_props(ens, p)) return true;
    const PropAccess &cp = p.cp;
    const int64_t ftype = p.type, frange = p.range, fname = p.name, fcolor = p.color, fcomment = p.comment,
                  fflag = p.flag, falist = p.alist;
    zkit_control *groups = p.groups;
    auto ctype = [&](const zkit_chemobj *o) { return lfield(cp, o, ftype); };
    const int nfeatures = number_features(groups, cp, ftype, natoms);
    if (!nfeatures) return true;
    // The first line counts the features (what a reader takes it for).
    if (!out.line("M  $3D%3d", nfeatures)) return false;
    static const int kCode[17] = {0, -9, -12, -15, -7, -16, -1, -2, -5, -4, -10, -11, -13, -14, -3, -8, -6};
    for (zkit_chemobj *o = groups->first; o; o = o->next) {
        const int type = ctype(o);
        if (type < 1 || type > 16) continue;
        auto *g = reinterpret_cast<zkit_chemobj_container *>(o);
        if (!out.line("M  $3D%3d%3.3s %s %s", kCode[type], sfield(cp, o, fcolor), sfield(cp, o, fname),
                      sfield(cp, o, fcomment)))
            return false;
        auto member = [&](uint32_t i) -> long { return i < g->nobjs && g->objs[i] ? g->objs[i]->scratch.l : 0; };
        const PropValue *rv = field(cp, o, frange);
        const double lo = rv ? rv->fp.fp_x : 0.0, hi = rv ? rv->fp.fp_y : 0.0;
        // Numbers 8 a line, each line starting with "M  $3D".
        auto number_lines = [&](auto &&value, uint32_t n) {
            for (uint32_t i = 0; i < n; i += 8) {
                char buf[64];
                int len = std::snprintf(buf, sizeof buf, "M  $3D");
                for (uint32_t j = i; j < n && j < i + 8; j++)
                    len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), "%3ld", value(j));
                if (!out.text(buf)) return false;
            }
            return true;
        };
        bool ok;
        if (type == 5) {
            const PropValue *al = field(cp, o, falist);
            const uint32_t n = al && al->iv.elements ? al->iv.size : 0;
            ok = out.line("M  $3D%3ld%3d%3d%10.4f", member(0), lfield(cp, o, fflag) ? 1 : 0,
                          static_cast<int>(n), lo) &&
                 number_lines([&](uint32_t j) -> long { return al->iv.elements[j]; }, n);
        } else {
            const FeatureLayout &f = kLayout[type];
            char head[128];
            int len = std::snprintf(head, sizeof head, "M  $3D");
            if (!f.named) len += std::snprintf(head + len, sizeof head - static_cast<size_t>(len), "%3d",
                                               static_cast<int>(g->nobjs));
            for (uint32_t i = 0; i < f.named; i++)
                len += std::snprintf(head + len, sizeof head - static_cast<size_t>(len), "%3ld", member(i));
            ok = f.high  ? out.line("%s%10.4f%10.4f", head, lo, hi)
                 : f.low ? out.line("%s%10.4f", head, lo)
                         : out.line("%s", head);
            if (ok && !f.named) ok = number_lines(member, g->nobjs);
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace zbmdlw
