// The ensemble side of stereo perception: the snapshot of atoms, bonds and
// rings the computations work on, and the compute functions of A_STEREOGENIC
// and B_STEREOGENIC.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compute/zkit_picenter_int.h"
#include "compute/zkit_smilesrank_int.h"
#include "compute/zkit_xprops1_int.h"
#include "perception/zkit_aresolv_int.h"
#include "perception/zkit_stereo_int.h"
#include "objects/zkit_codes_int.h"
#include "perception/zkit_terminal_int.h"
#include "properties/zkit_filter_int.h"
#include "runtime/zkit_kept_int.h"
#include "zorbek.h"

namespace zkst {

void derive_values(Graph &g);  // zkit_stereo_derive.cpp

namespace {

// A slot's integer values read (0 outside the slot range) and written as
// cell() and set_cell() do, with the slot and its width settled once for
// the many objects a load reads and a computation writes.
using Cells = zkaro::CellReader;

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }

// A property computed when needed, with errors reported; the definition is
// found by its code after the first time.
bool need_one(zkit_ens *ens, zbrank::NameCache &name, ErrorFuncP ef, PropAccess *pac) {
    ZBinitPac(pac, ef);
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps) return ZBneed(ZBPROP(name.name), major(ens), 0, ef, pac) != 0;
    return ZBneedPS(ps, major(ens), nullptr, 0, ef, pac) != 0;
}

// A property's slot when its values are valid already (nothing computed);
// the definition is found by its code after the first time.
bool valid_one(zkit_ens *ens, zbrank::NameCache &name, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps) return false;
    const bool ok = ZBneedValidPS(ps, major(ens), nullptr, pac) && pac->slot >= 0;
    if (!ok) ZBresetError(-1);
    return ok;
}

// A property asked for by name: computed when needed; false, with the
// error cleared, when it cannot be had (the candidates then go without).
bool need_named(zkit_ens *ens, zbrank::NameCache &name, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps) return false;
    const bool ok = ZBneedPS(ps, major(ens), nullptr, 0, nullptr, pac) && pac->slot >= 0;
    if (!ok) {
        ZBresetError(-1);
        ZBinitPac(pac, nullptr);
    }
    return ok;
}

// A definition whose built-in rule gives its values as they are to every
// atom of type 1: the bound function, no backup, timing or properties to
// compute first, and no filters but built-in ones on A_TYPE that pass type
// 1.  Its values can then be had by the rule itself on a structure of atoms
// of type 1 only.
bool by_rule(PropDefinitionP ps, PropComputeFunc fn) {
    if (!ps || ps->computefunc != fn || (ps->pflags & (AUTOBACKUP | TIMING)) ||
        (ps->pprecompute && *ps->pprecompute))
        return false;
    // The rules start from a zero cell (a count rule adds to the default).
    if (ps->pdefault && *ps->pdefault && std::strcmp(ps->pdefault, "0") != 0) return false;
    PropDefinitionP tps = nullptr;
    for (const PropFilter *f : ps->pfilter) {
        if (!f) continue;
        if (f < filtertab || f >= filtertab + ZB_NBUILTINFILTERS || !zkfilter::read_in_place(f)) return false;
        if (!f->fcode) continue;
        if (!tps) tps = zbrank::definition(ZBNAME("A_TYPE"));
        if (!tps || f->fcode != ZBPROP(ZBgetPropCode(tps)) || f->fmode != FILTER_SIMPLE || f->subfieldidx != -1)
            return false;
        const bool passes = (f->foperator == FILTER_BITSET && (f->fv1.l & 1)) ||
                            (f->foperator == FILTER_EXACT && f->fv1.l == 1);
        if (!passes) return false;
    }
    return true;
}

// The "countenvelopes" switch of ring count definition k (0-2), parsed
// again only when the definition or its parameter text changes (per
// thread).
bool count_envelopes(PropDefinitionP ps, int k) {
    struct Memo {
        PropDefinitionP ps = nullptr;
        std::string text;
        bool value = false;
    };
    static thread_local Memo memo[3];
    char **p = ps ? ZBgetPropParameterFieldPtr(ZBPROP(ZBgetPropCode(ps))) : nullptr;
    const char *text = p && *p ? *p : "";
    Memo &m = memo[k];
    if (m.ps == ps && m.text == text) return m.value;
    m.ps = ps;
    m.text = text;
    m.value = ZBgetBooleanPropCompParameter(text, "countenvelopes", 0, nullptr) != 0;
    return m.value;
}

// The bond of a ring edge as the ring properties take it: the first bond
// of a, in its own order, that joins b and has a type bit of the ring bond
// types (any type when none).
const zkit_chemobj *ring_edge(const zkit_atom *a, const zkit_atom *b, const Cells &btr) {
    const uint32_t mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
    for (uint32_t i = 0; i < a->nabonds; i++) {
        const zkit_bond *bd = a->bonds[i];
        if (!bd) continue;
        bool joins = false;
        for (uint32_t j = 0; j < bd->nbatoms && !joins; j++) joins = bd->atoms[j] == b;
        const auto *o = reinterpret_cast<const zkit_chemobj *>(bd);
        if (joins && (!mask || (static_cast<uint32_t>(btr(o)) & mask))) return o;
    }
    return nullptr;
}

// A_RING_COUNT, A_ARORING_COUNT and B_ARORING_COUNT (those asked for) by
// the rules of their computation, from the snapshot's rings, which are all
// the rings of the ensemble in their order: an atom counts the rings that
// are counted (smallest-set rings, envelopes with "countenvelopes") and
// hold it; the aromatic counts take aromatic rings that are counted (for
// atoms also an aromatic ring that holds a whole non-aromatic one, without
// "countenvelopes") and, for the normal bonds, non-aromatic rings other
// than envelopes that lie in a larger aromatic ring.
bool ring_counts(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, const Cells &btr, bool rc, bool arc,
                 bool barc) {
    Graph &g = snap.g;
    constexpr uint32_t kSmallest = 1u | 2u, kEnvelope = 8u;
    if (rc) {
        const bool env = count_envelopes(zbrank::definition(ZBNAME("A_RING_COUNT")), 0);
        for (Atom &a : g.atoms) a.ringcount = 0;
        for (const Ring &r : g.rings)
            if ((r.rtype & kSmallest) || (env && (r.rtype & kEnvelope)))
                for (int x : r.atoms) g.atoms[static_cast<size_t>(x)].ringcount++;
    }
    if (!arc && !barc) return true;
    PropAccess ar;
    if (!need_one(ens, ZBNAME("R_AROMATIC"), ef, &ar)) return false;
    std::vector<int> &aro = g.work;
    aro.clear();
    const Cells arr(&ar);
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) aro.push_back(arr(o) == 1 ? 1 : 0);
    if (aro.size() != g.rings.size()) return false;
    if (arc) {
        const bool env = count_envelopes(zbrank::definition(ZBNAME("A_ARORING_COUNT")), 1);
        for (Atom &a : g.atoms) a.aroringcount = 0;
        for (size_t k = 0; k < g.rings.size(); k++) {
            const Ring &r = g.rings[k];
            if (!aro[k]) continue;
            bool count = (r.rtype & kSmallest) || (env && (r.rtype & kEnvelope));
            for (size_t in = 0; in < g.rings.size() && !count && !env; in++) {
                const Ring &s = g.rings[in];
                if (in == k || aro[in] || r.atoms.size() <= s.atoms.size()) continue;
                bool all = true;
                for (int x : s.atoms)
                    all = all && std::find(r.atoms.begin(), r.atoms.end(), x) != r.atoms.end();
                count = all;
            }
            if (count)
                for (int x : r.atoms) g.atoms[static_cast<size_t>(x)].aroringcount++;
        }
    }
    if (barc) {
        const bool env = count_envelopes(zbrank::definition(ZBNAME("B_ARORING_COUNT")), 2);
        for (Bond &b : g.bonds) b.aroringcount = 0;
        size_t k = 0;
        for (zkit_chemobj *o = ens->r.first; o; o = o->next, k++) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            const Ring &r = g.rings[k];
            const uint32_t t = r.rtype;
            const bool take = aro[k] ? (t & kSmallest) || (env && (t & kEnvelope))
                                     : !(t & kEnvelope) && ZBringIsInAromaticEnvelope(&ens->r, c, &ar);
            if (!take) continue;
            for (uint32_t i = 0; i < c->nobjs; i++) {
                const uint32_t j = (i + 1) % c->nobjs;
                const zkit_chemobj *b = ring_edge(reinterpret_cast<const zkit_atom *>(c->objs[i]),
                                                  reinterpret_cast<const zkit_atom *>(c->objs[j]), btr);
                if (!b || btr(b) != kTypeNormal) continue;
                // A bond of the snapshot that joins the edge's second atom
                // is one of that atom's bonds in the snapshot (every ring
                // atom is one, the rings being read whole).
                for (int bi : g.atoms[static_cast<size_t>(r.atoms[j])].bonds)
                    if (reinterpret_cast<const zkit_chemobj *>(snap.bonds[static_cast<size_t>(bi)]) == b) {
                        g.bonds[static_cast<size_t>(bi)].aroringcount++;
                        break;
                    }
            }
        }
    }
    return true;
}

// Whether A_GEOMETRY has to be computed for the square-planar atoms (10),
// the only geometry stereo reads: not when its built-in rule can give no
// atom 10 (its group, free electrons and vertex degree, the degree bounded
// by the atom's bonds while its built-in rule has not run).
bool geometry_needed(zkit_ens *ens, const Snapshot &snap, bool havefe, bool bytable) {
    PropDefinitionP ps = zbrank::definition(ZBNAME("A_GEOMETRY"));
    if (!ps || ps->computefunc != ZBgetA_GEOMETRY || !havefe) return true;
    PropAccess grp, vd;
    // The group from the element table, as its rule gives it to atoms of
    // type 1, when it is not valid.
    bool table = false;
    if (!valid_one(ens, ZBNAME("A_IUPAC_GROUP"), &grp)) {
        table = bytable && by_rule(zbrank::definition(ZBNAME("A_IUPAC_GROUP")), ZBgetTableProp);
        if (!table && !need_named(ens, ZBNAME("A_IUPAC_GROUP"), &grp)) return true;
    }
    const bool vdvalid = valid_one(ens, ZBNAME("A_VERTEX_DEGREE"), &vd);
    if (!vdvalid) {
        PropDefinitionP vps = zbrank::definition(ZBNAME("A_VERTEX_DEGREE"));
        if (!vps || vps->computefunc != ZBgetA_VERTEX_DEGREE) return true;
    }
    const Cells vdr(&vd), grpr(&grp);
    for (size_t i = 0; i < snap.atoms.size(); i++) {
        const auto *o = reinterpret_cast<const zkit_chemobj *>(snap.atoms[i]);
        const Atom &a = snap.g.atoms[i];
        const int degree = vdvalid ? static_cast<int>(vdr(o)) : a.nbonds;
        const int group = table ? (a.element >= 1 && a.element <= ZB_MAXELEMENT ? eldata[a.element].group : 0)
                                : static_cast<int>(grpr(o));
        if (zb18::may_be_square_planar(a.element, group, a.fe, degree)) return true;
    }
    return false;
}

void read_geometry(zkit_ens *ens, Snapshot &snap, bool havefe, bool bytable) {
    PropAccess geo;
    if (!valid_one(ens, ZBNAME("A_GEOMETRY"), &geo) &&
        (!geometry_needed(ens, snap, havefe, bytable) || !need_named(ens, ZBNAME("A_GEOMETRY"), &geo)))
        return;
    const Cells geor(&geo);
    for (size_t i = 0; i < snap.atoms.size(); i++)
        snap.g.atoms[i].geometry = static_cast<int>(geor(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i])));
}

// A_BRIDGEHEAD decides candidates of nitrogen, phosphorus, arsenic and
// antimony only; its built-in rule gives 1 to atoms in more than two rings
// (A_RING_COUNT) alone, so without such an atom it is not computed.
void read_bridgeheads(zkit_ens *ens, Snapshot &snap) {
    PropAccess bh;
    if (!valid_one(ens, ZBNAME("A_BRIDGEHEAD"), &bh)) {
        PropDefinitionP ps = zbrank::definition(ZBNAME("A_BRIDGEHEAD"));
        bool needed = !ps || ps->computefunc != ZBgetA_BRIDGEHEAD;
        for (size_t i = 0; i < snap.atoms.size() && !needed; i++) {
            const Atom &a = snap.g.atoms[i];
            needed = a.ringcount > 2 && (a.element == kN || a.element == kP || a.element == kAs ||
                                         a.element == kSb);
        }
        if (!needed || !need_named(ens, ZBNAME("A_BRIDGEHEAD"), &bh)) return;
    }
    const Cells bhr(&bh);
    for (size_t i = 0; i < snap.atoms.size(); i++)
        snap.g.atoms[i].bridgehead = bhr(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i])) != 0;
}

}  // namespace

void Graph::clear() {
    atoms.clear();
    bonds.clear();
    rings.clear();
    adj.clear();
    bondrings.clear();
    ringatoms.clear();
    isotopes = aromaticsingle = false;
}

void Snapshot::clear() {
    g.clear();
    atoms.clear();
    bonds.clear();
    counted.clear();
    countedatoms = 0;
    saved.clear();
}

namespace {

constexpr uint32_t kAreaStereo = 1u << 7;
// Atoms with more bonds than this keep their hydrogens as atoms: the
// successor limit of a tree node is then never reached with counts.
constexpr uint32_t kCountedMaxBonds = 12;

// kRings: the load without constructed rings cannot give the values (the
// aromaticity of rings it found itself not by the rule it follows).
enum class Loaded { kFailed, kDone, kAgain, kRings };

// Whether no bond of the snapshot can be a ring bond: the bonds of the ring
// bond types join the atoms as a forest (a second bond between two atoms
// already joined closes a cycle, or is a second bond of a pair, which adds
// no ring but is taken as one here).
bool no_ring_bond(Graph &g) {
    const uint32_t mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
    std::vector<int> &uf = g.work;
    uf.resize(g.atoms.size());
    for (size_t i = 0; i < uf.size(); i++) uf[i] = static_cast<int>(i);
    auto root = [&](int x) {
        while (uf[static_cast<size_t>(x)] != x) {
            int &up = uf[static_cast<size_t>(x)];
            up = uf[static_cast<size_t>(up)];  // halving the path
            x = up;
        }
        return x;
    };
    for (const Bond &b : g.bonds) {
        if (!(static_cast<uint32_t>(b.type) & mask)) continue;
        const int x = root(b.a), y = root(b.b);
        if (x == y) return false;
        uf[static_cast<size_t>(x)] = y;
    }
    return true;
}

// Whether the snapshot's rings share no atom (each ring bond lies in one
// cycle, no atom in two), found by one walk of the bonds; those rings are
// then all the rings of the structure, each the smallest-set ring the ring
// builder gives it (types kSSSR and kESSSR under ring-set modes 0 and 1,
// which add no ring to a lone cycle), and go into g.rings with their atoms
// in the builder's order: the lowest-labelled atom first, then its
// lower-labelled neighbour.  Each ring atom's ring count is then 1.  Not for
// bonds of other than the normal type, two bonds joining the same atoms, a
// hydrogen in a ring, labels that leave that order open, or more rings than
// the builder keeps.
bool own_rings(Snapshot &snap) {
    Graph &g = snap.g;
    const int mode = globcontrol.ringsetmode;
    if (mode != 0 && mode != 1) return false;
    constexpr uint32_t kSmallest = 1u | 2u;
    for (const Bond &b : g.bonds)
        if (b.type != kTypeNormal) return false;
    const size_t n = g.atoms.size();
    std::vector<int> &w = snap.ringwork;
    w.assign(4 * n, -1);
    // per atom: the bond to its parent in the walk, its depth, its next bond
    // to look at, and its ring
    int *parent = w.data(), *depth = parent + n, *next = depth + n, *ring = next + n;
    std::vector<int> &stack = g.work;
    stack.clear();
    g.rings.clear();
    g.ringatoms.clear();
    const size_t maxrings = globcontrol.maxrings > 0 ? static_cast<size_t>(globcontrol.maxrings) : 0;
    for (size_t s = 0; s < n; s++) {
        if (depth[s] >= 0) continue;
        depth[s] = 0;
        next[s] = 0;
        stack.push_back(static_cast<int>(s));
        while (!stack.empty()) {
            const int x = stack.back();
            const Atom &a = g.atoms[static_cast<size_t>(x)];
            if (next[x] == a.bonds.n) {
                stack.pop_back();
                continue;
            }
            const int bi = a.bonds[static_cast<size_t>(next[x]++)];
            if (bi == parent[x]) continue;
            const int y = other(g.bonds[static_cast<size_t>(bi)], x);
            if (depth[y] < 0) {
                parent[y] = bi;
                depth[y] = depth[x] + 1;
                next[y] = 0;
                stack.push_back(y);
                continue;
            }
            if (depth[y] > depth[x]) continue;  // (the ring, met from its other end)
            if (depth[y] == depth[x]) return false;
            // The ring closed by bi: from x up to y, an atom of its path.
            const size_t start = g.ringatoms.size();
            const int id = static_cast<int>(g.rings.size());
            for (int z = x;; z = other(g.bonds[static_cast<size_t>(parent[z])], z)) {
                if (ring[z] >= 0 || g.atoms[static_cast<size_t>(z)].element == kH) return false;
                ring[z] = id;
                g.ringatoms.push_back(z);
                if (z == y) break;
            }
            const size_t len = g.ringatoms.size() - start;
            if (len < 3 || g.rings.size() >= maxrings) return false;
            int *cyc = g.ringatoms.data() + start;
            auto label = [&](size_t i) { return g.atoms[static_cast<size_t>(cyc[i])].label; };
            size_t m = 0;
            bool tie = false;
            for (size_t i = 1; i < len; i++) {
                if (label(i) < label(m)) {
                    m = i;
                    tie = false;
                } else if (label(i) == label(m)) {
                    tie = true;
                }
            }
            if (tie) return false;
            std::rotate(cyc, cyc + m, cyc + len);
            if (label(len - 1) == label(1)) return false;
            if (label(len - 1) < label(1)) std::reverse(cyc + 1, cyc + len);
            Ring r;
            r.rtype = kSmallest;
            r.atoms.n = static_cast<int>(len);
            g.rings.push_back(r);
        }
    }
    int off = 0;
    for (Ring &r : g.rings) {
        r.atoms.p = g.ringatoms.data() + off;
        off += r.atoms.n;
    }
    for (size_t x = 0; x < n; x++) g.atoms[x].ringcount = ring[x] >= 0 ? 1 : 0;
    return true;
}

// A boolean parameter of a definition's list, parsed again only when the
// definition or the text changes (per thread and name).
struct SwitchMemo {
    PropDefinitionP ps = nullptr;
    std::string text;
    bool value = false, read = false;
};
bool switch_of(PropDefinitionP ps, const char *name, SwitchMemo &m) {
    char **p = ps ? ZBgetPropParameterFieldPtr(ZBPROP(ZBgetPropCode(ps))) : nullptr;
    const char *text = p && *p ? *p : "";
    if (m.read && m.ps == ps && m.text == text) return m.value;
    m.ps = ps;
    m.text = text;
    m.value = ZBgetBooleanPropCompParameter(text, name, 0, nullptr) != 0;
    m.read = true;
    return m.value;
}

// The aromatic ring counts of atoms and bonds (A_ARORING_COUNT and
// B_ARORING_COUNT by their rules) for the rings of own_rings, whose
// aromaticity (R_AROMATIC) follows the rule of its computation for a ring
// that shares no atom with another: no mark of another ring reaches its
// atoms, so its atoms' contributions are counted once, the same in both
// stages, and it is aromatic when every atom contributes and the count is
// 4k + 2 (below 11 atoms) or, under model 1, 7 or 8 with a pair in a ring
// of five or six.  false where the rule reads what is not at hand here (a
// pi centre not by its rule, ring bond counts held or of another rule, a
// computation of aromaticity not by its rule).
bool own_aromaticity(zkit_ens *ens, Snapshot &snap, const Cells &btr, const Cells &bor) {
    Graph &g = snap.g;
    if (g.rings.empty()) return true;
    PropDefinitionP aps = zbrank::definition(ZBNAME("R_AROMATIC"));
    if (!by_rule(aps, ZBgetRingProperties)) return false;
    PropAccess v;
    if (valid_one(ens, ZBNAME("B_RING_COUNT"), &v)) return false;
    PropDefinitionP rps = zbrank::definition(ZBNAME("B_RING_COUNT"));
    if (!rps || rps->pftype != PF_C || rps->computefunc != ZBgetRingProperties) return false;
    PropAccess pi, row;
    const bool piheld = valid_one(ens, ZBNAME("A_PICENTER"), &pi);
    bool rowheld = false;
    if (!piheld) {
        rowheld = valid_one(ens, ZBNAME("A_PSE_ROW"), &row);
        if (!zkprop::plain_rule(zkcodes::kA_PICENTER, ZBgetA_PICENTER, &ens->a) ||
            (!rowheld && !zkprop::plain_rule(zkcodes::kA_PSE_ROW, ZBgetTableProp, &ens->a)))
            return false;
    }
    const Cells pir(&pi), rowr(&row);
    const int model = globcontrol.aromaticitymodel;
    static thread_local SwitchMemo strictmemo, exomemo;
    // Every bond of a ring atom is a bond of the snapshot or of a counted
    // hydrogen (single): its bonds are read from the snapshot.
    for (const Ring &r : g.rings)
        for (int x : r.atoms) {
            const Atom &a = g.atoms[static_cast<size_t>(x)];
            if (snap.atoms[static_cast<size_t>(x)]->nabonds != static_cast<uint32_t>(a.bonds.n + a.nh)) return false;
        }
    auto picenter = [&](int x) {
        const zkit_atom *atom = snap.atoms[static_cast<size_t>(x)];
        const Atom &a = g.atoms[static_cast<size_t>(x)];
        if (piheld) return static_cast<int>(pir(reinterpret_cast<const zkit_chemobj *>(atom)));
        return zkprop::picenter_value(
            a.fe, a.charge, a.element, atom,
            [&](const zkit_bond *b) {
                const auto *o = reinterpret_cast<const zkit_chemobj *>(b);
                return btr(o) == kTypeNormal ? static_cast<int>(bor(o)) : -1;
            },
            [&]() {
                return rowheld ? static_cast<int>(rowr(reinterpret_cast<const zkit_chemobj *>(atom)))
                               : zkprop::pse_row(a.element);
            });
    };
    auto edge = [&](int x, int y) {
        for (int bi : g.atoms[static_cast<size_t>(x)].bonds)
            if (other(g.bonds[static_cast<size_t>(bi)], x) == y) return bi;
        return -1;
    };
    for (const Ring &r : g.rings) {
        const int n = r.atoms.n;
        bool contributes = true;
        for (int x : r.atoms) contributes = contributes && picenter(x) != 0;
        int e = 0, p = 0, heavy = 0;
        for (int i = 0; i < n && contributes; i++) {
            const int x = r.atoms[static_cast<size_t>(i)];
            const Atom &a = g.atoms[static_cast<size_t>(x)];
            const int Z = a.element, C = a.charge, F = a.fe;
            const int G = Z >= 0 && Z <= ZB_MAXELEMENT ? eldata[Z].group : 0;
            // (an atom that is excluded, or whose contribution is left
            // open, makes no aromatic ring of it in either stage)
            if (G > 16 || ZBelementIsMetal(Z) || (Z > 10 && ++heavy >= 3)) {
                contributes = false;
                break;
            }
            int doubles = 0, exob = 0, exoe = 0;
            for (int bi : a.bonds) {
                const Bond &b = g.bonds[static_cast<size_t>(bi)];
                if (b.order <= 1) continue;
                doubles++;
                if (!b.rings.empty()) continue;
                exob++;
                if (g.atoms[static_cast<size_t>(other(b, x))].element == kC) exoe++;
                else if (model == 1 && switch_of(aps, "exodb1pe", exomemo)) exoe++;
            }
            if (Z > 10 && doubles > 1 && switch_of(aps, "strict", strictmemo)) {
                contributes = false;
                break;
            }
            const int prev = r.atoms[static_cast<size_t>((i + n - 1) % n)], nxt = r.atoms[static_cast<size_t>((i + 1) % n)];
            const bool ringdb = g.bonds[static_cast<size_t>(edge(x, nxt))].order >= 2 ||
                                g.bonds[static_cast<size_t>(edge(prev, x))].order >= 2;
            if (ringdb && C >= 0) {
                if (Z == kS && C == 0) contributes = false;
                else e++;
                continue;
            }
            if (C == 0) {
                if (model != 2 && F > 0 && Z != kC && Z != kSi && Z != 5 && Z != kGe) {
                    const int c = std::min(F, 2);
                    e += c;
                    if (c == 2) p++;
                    continue;
                }
                // (a ring double bond of the atom is one of this ring: none
                // here, the atom having no ring double bond)
                if (model == 1 && Z == kC && exob == 1) {
                    e += exoe;
                    continue;
                }
                contributes = false;
                continue;
            }
            if ((Z == kN && C > 0) || (Z == kC && C < 0 && ringdb) || (Z == kS && C > 0 && !ringdb)) {
                contributes = false;
                continue;
            }
            const int c = std::min(F, 2);
            if (c <= 0) {
                if (C > 0) continue;
                contributes = false;
                continue;
            }
            e += c;
            if (c == 2) p++;
        }
        const bool aromatic = contributes && ((e % 4 == 2 && n < 11) ||
                                              (model == 1 && (n == 5 || n == 6) && p >= 1 && (e == 7 || e == 8)));
        if (!aromatic) continue;
        for (int i = 0; i < n; i++) {
            const int x = r.atoms[static_cast<size_t>(i)], y = r.atoms[static_cast<size_t>((i + 1) % n)];
            g.atoms[static_cast<size_t>(x)].aroringcount++;
            g.bonds[static_cast<size_t>(edge(x, y))].aroringcount++;
        }
    }
    return true;
}

Loaded load_once(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, bool hcounts, bool ringfree) {
    PropAccess el, ty, ch, fe, la, bt, bo, bl, rt, iso, fl;
    if (!need_one(ens, ZBNAME("A_ELEMENT"), ef, &el) || !need_one(ens, ZBNAME("A_TYPE"), ef, &ty) ||
        !need_one(ens, ZBNAME("A_FORMAL_CHARGE"), ef, &ch) ||
        !need_one(ens, ZBNAME("A_LABEL"), ef, &la) || !need_one(ens, ZBNAME("B_TYPE"), ef, &bt) ||
        !need_one(ens, ZBNAME("B_ORDER"), ef, &bo) || !need_one(ens, ZBNAME("B_LABEL"), ef, &bl) ||
        (!ringfree && !zkaro::rings(ens, ef, &rt)))
        return Loaded::kFailed;
    snap.clear();
    Graph &g = snap.g;
    g.isotopes = valid_one(ens, ZBNAME("A_ISOTOPE"), &iso);
    const bool flags = valid_one(ens, ZBNAME("A_FLAGS"), &fl);
    // The atoms' work cells hold their indices (index + 1) while the atoms,
    // bonds and rings are read; the callers' values are given back after.
    std::vector<PropValue> &saved = snap.saved;
    saved.reserve(ens->a.n);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) saved.push_back(o->scratch);
    g.atoms.reserve(ens->a.n);
    snap.atoms.reserve(ens->a.n);
    g.bonds.reserve(ens->b.n);
    snap.bonds.reserve(ens->b.n);
    // Every atom of the ensemble's list has its work cell set by then.
    auto index_of = [&](const zkit_chemobj *o) -> int {
        if (!o || o->control != &ens->a) return -1;
        const int64_t i = o->scratch.ll - 1;
        return i >= 0 && i < static_cast<int64_t>(snap.atoms.size()) ? static_cast<int>(i) : -1;
    };
    const Cells elr(&el), tyr(&ty), chr(&ch), lar(&la), isor(&iso), flr(&fl);
    bool alltype1 = true;  // every atom of the snapshot of type 1
    const Cells btr(&bt), bor(&bo), blr(&bl);
    // A plain hydrogen, held as a count of its atom: neutral, no isotope,
    // with one normal single bond to an atom other than hydrogen.  Counts
    // are used only when every hydrogen of type 1 is plain and every other
    // atom of type 1 has an element above hydrogen (its tree nodes then sort
    // before the hydrogens) and at most kCountedMaxBonds bonds.
    enum : int64_t { kCounted = -1 };
    // An atom's values read from its row when it holds every slot read
    // (their values as read one by one otherwise).
    const int arow = std::max({elr.row_end(), tyr.row_end(), chr.row_end(), lar.row_end(),
                               g.isotopes ? isor.row_end() : 0, flags ? flr.row_end() : 0});
    const PropValue *row = nullptr;
    const zkit_chemobj *rowobj = nullptr;
    auto rd = [&](const Cells &c) { return row ? c.in_row(row) : c(rowobj); };
    auto plain_h = [&](const zkit_atom *atom) {
        if (rd(tyr) != 1 || rd(chr) != 0 || (g.isotopes && rd(isor) != 0)) return false;
        const zkit_bond *b = zkterm::sole_bond(atom);
        if (!b) return false;
        const auto *bo_ = reinterpret_cast<const zkit_chemobj *>(b);
        if (btr(bo_) != kTypeNormal || bor(bo_) != 1) return false;
        const auto *y = reinterpret_cast<const zkit_chemobj *>(zkterm::partner_on_list(b, atom));
        return y && elr(y) != kH;
    };
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *atom = reinterpret_cast<zkit_atom *>(o);
        row = o->pval && o->pvslot_alloc >= arow ? o->pval : nullptr;
        rowobj = o;
        const int element = static_cast<int>(rd(elr));
        if (hcounts) {
            if (element == kH && plain_h(atom)) {
                o->scratch = PropValue{};
                o->scratch.ll = kCounted;
                snap.counted.push_back(o);
                continue;
            }
            if (atom->nabonds > kCountedMaxBonds || (rd(tyr) == 1 && (element & 0xff) <= kH)) {
                size_t k = 0;
                for (zkit_chemobj *q = ens->a.first; q; q = q->next) q->scratch = saved[k++];
                return Loaded::kAgain;
            }
        }
        // Counted hydrogens above are no atoms of the snapshot.
        o->scratch = PropValue{};
        o->scratch.ll = static_cast<int64_t>(g.atoms.size()) + 1;
        Atom &a = g.atoms.emplace_back();
        a.element = element;
        a.type = static_cast<int>(rd(tyr));
        alltype1 = alltype1 && a.type == 1;
        a.charge = static_cast<int>(rd(chr));
        a.label = rd(lar);
        a.nbonds = static_cast<int>(atom->nabonds);
        if (g.isotopes) a.isotope = static_cast<int>(rd(isor));
        if (flags) a.nostereo = (static_cast<unsigned long>(rd(flr)) & 0x10000000ul) != 0;
        snap.atoms.push_back(atom);
    }
    snap.countedatoms = snap.counted.size();
    const int brow = std::max({btr.row_end(), bor.row_end(), blr.row_end()});
    bool whole = true;  // every bond in the snapshot or one of a counted hydrogen
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *bond = reinterpret_cast<zkit_bond *>(o);
        if (bond->nbatoms != 2 || !bond->atoms[0] || !bond->atoms[1]) {
            whole = false;
            continue;
        }
        const int ia = index_of(reinterpret_cast<zkit_chemobj *>(bond->atoms[0]));
        const int ib = index_of(reinterpret_cast<zkit_chemobj *>(bond->atoms[1]));
        if (hcounts && (ia < 0) != (ib < 0)) {
            // The bond of a counted hydrogen: one more on its atom.
            const auto *h = reinterpret_cast<const zkit_chemobj *>(ia < 0 ? bond->atoms[0] : bond->atoms[1]);
            if (h->control == &ens->a && h->scratch.ll == kCounted) {
                Atom &x = g.atoms[static_cast<size_t>(ia < 0 ? ib : ia)];
                if (x.nh++ == 0) x.hpos = x.bonds.n;
                snap.counted.push_back(o);
                continue;
            }
        }
        if (ia < 0 || ib < 0) {
            whole = false;
            continue;
        }
        Bond &b = g.bonds.emplace_back();
        b.a = ia;
        b.b = ib;
        if (o->pval && o->pvslot_alloc >= brow) {
            b.type = static_cast<int>(btr.in_row(o->pval));
            b.order = static_cast<int>(bor.in_row(o->pval));
            b.label = blr.in_row(o->pval);
        } else {
            b.type = static_cast<int>(btr(o));
            b.order = static_cast<int>(bor(o));
            b.label = blr(o);
        }
        g.atoms[b.a].bonds.n++;
        g.atoms[b.b].bonds.n++;
        snap.bonds.push_back(bond);
    }
    // Each atom's bonds in bond order, one run of adj per atom.
    g.adj.resize(2 * g.bonds.size());
    {
        std::vector<int> &pos = g.work;
        pos.resize(g.atoms.size());
        int off = 0;
        for (size_t i = 0; i < g.atoms.size(); i++) {
            pos[i] = off;
            g.atoms[i].bonds.p = g.adj.data() + off;
            off += g.atoms[i].bonds.n;
        }
        for (size_t bi = 0; bi < g.bonds.size(); bi++) {
            g.adj[static_cast<size_t>(pos[static_cast<size_t>(g.bonds[bi].a)]++)] = static_cast<int>(bi);
            g.adj[static_cast<size_t>(pos[static_cast<size_t>(g.bonds[bi].b)]++)] = static_cast<int>(bi);
        }
    }
    // Without constructed rings the ring counts are those of their rules (0
    // without rings): not where they are valid or computed otherwise, nor
    // for rings other than those own_rings finds.  Otherwise the rings are
    // constructed now.
    const bool byrule = hcounts && !globcontrol.tracemask && alltype1;
    bool ownrings = false;  // rings found here (see own_rings)
    if (ringfree) {
        PropAccess v;
        for (zbrank::NameCache *name : {&ZBNAME("A_RING_COUNT"), &ZBNAME("A_ARORING_COUNT"), &ZBNAME("B_ARORING_COUNT")})
            if (!byrule || valid_one(ens, *name, &v) || !by_rule(zbrank::definition(*name), ZBgetRingProperties))
                ringfree = false;
        if (ringfree && !no_ring_bond(g)) {
            ownrings = whole && !ens->r.status.setup && own_rings(snap);
            ringfree = ownrings;
        }
        if (!ringfree) {
            g.rings.clear();
            g.ringatoms.clear();
            const bool built = zkaro::rings(ens, ef, &rt);
            // (the builder empties the atoms' work cells: their indices again)
            for (size_t i = 0; i < snap.atoms.size(); i++) {
                auto *o = reinterpret_cast<zkit_chemobj *>(snap.atoms[i]);
                o->scratch = PropValue{};
                o->scratch.ll = static_cast<int64_t>(i) + 1;
            }
            if (!built) {
                size_t k = 0;
                for (zkit_chemobj *q = ens->a.first; q; q = q->next) q->scratch = saved[k++];
                return Loaded::kFailed;
            }
        }
    }
    // The rings' atoms one run after the other in ringatoms; the runs are
    // pointed at once the array is complete.
    bool allrings = true;  // every ring of the ensemble in the snapshot
    for (zkit_chemobj *o = ringfree ? nullptr : ens->r.first; o; o = o->next) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        const size_t start = g.ringatoms.size();
        bool ok = c->nobjs >= 3;
        for (uint32_t i = 0; i < c->nobjs && ok; i++) {
            const int x = index_of(c->objs[i]);
            if (x < 0) ok = false;
            else g.ringatoms.push_back(x);
        }
        if (!ok) {
            g.ringatoms.resize(start);
            allrings = false;
            continue;
        }
        Ring r;
        r.rtype = static_cast<uint32_t>(cell(o, &rt));
        r.atoms.n = static_cast<int>(g.ringatoms.size() - start);
        g.rings.push_back(r);
    }
    {
        int off = 0;
        for (Ring &r : g.rings) {
            r.atoms.p = g.ringatoms.data() + off;
            off += r.atoms.n;
        }
    }
    {
        size_t k = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = saved[k++];
    }
    // Valence and free electrons as their rules give them, where they are
    // not valid and the rules can be followed here (no trace, atoms of type
    // 1 only, built-in definitions): the valence is the sum of the orders of
    // an atom's normal bonds, its free electrons the shell electrons less
    // valence and charge.  Otherwise both as computed, the free electrons
    // (should they fail) from the same rule.
    PropAccess va, rc, arc, barc;
    bool vavalid = byrule && valid_one(ens, ZBNAME("A_VALENCE"), &va);
    bool vabyrule = byrule && !vavalid && by_rule(zbrank::definition(ZBNAME("A_VALENCE")), ZBgetAtomProperties);
    bool havefe = byrule && valid_one(ens, ZBNAME("A_FREE_ELECTRONS"), &fe);
    const bool febyrule = byrule && !havefe && (vavalid || vabyrule) &&
                          by_rule(zbrank::definition(ZBNAME("A_FREE_ELECTRONS")), ZBgetA_FREE_ELECTRONS) &&
                          by_rule(zbrank::definition(ZBNAME("A_SHELL_ELECTRONS")), ZBgetTableProp);
    if (!havefe && !febyrule) {
        havefe = need_one(ens, ZBNAME("A_FREE_ELECTRONS"), nullptr, &fe);
        if (!havefe) ZBresetError(-1);
    }
    if (vabyrule) {
        for (size_t i = 0; i < snap.atoms.size() && vabyrule; i++) {
            const zkit_atom *atom = snap.atoms[i];
            Atom &x = g.atoms[i];
            int v = 0;
            if (atom->nabonds == static_cast<uint32_t>(x.bonds.n + x.nh)) {
                // Every bond of the atom is a bond of the snapshot or of a
                // counted hydrogen (normal, single): their values as read.
                v = x.nh;
                for (int bi : x.bonds) {
                    const Bond &b = g.bonds[static_cast<size_t>(bi)];
                    if (b.type == kTypeNormal) v += b.order;
                }
            } else {
                for (uint32_t k = 0; k < atom->nabonds; k++) {
                    const auto *b = reinterpret_cast<const zkit_chemobj *>(atom->bonds[k]);
                    if (b && btr(b) == kTypeNormal) v += static_cast<int>(bor(b));
                }
            }
            vabyrule = v >= 0 && v <= 127;  // within the property's byte
            x.valence = v;
        }
    }
    if (!vavalid && !vabyrule && !need_one(ens, ZBNAME("A_VALENCE"), ef, &va)) return Loaded::kFailed;
    // Ring counts as read, by the ring properties' rules (see ring_counts),
    // or computed.
    const bool ringrule = byrule && allrings;
    auto counts = [&](zbrank::NameCache &name, PropAccess *pac, bool &rule) {
        rule = false;
        if (ringrule && valid_one(ens, name, pac)) return true;
        rule = ringrule && by_rule(zbrank::definition(name), ZBgetRingProperties);
        return rule || need_one(ens, name, ef, pac);
    };
    // (without constructed rings: no ring, every ring count 0)
    bool rcrule = ringfree, arcrule = ringfree, barcrule = ringfree;
    if (ringfree) ZBinitPacs(nullptr, &rc, &arc, &barc, nullptr);
    if (!ringfree &&
        (!counts(ZBNAME("A_RING_COUNT"), &rc, rcrule) || !counts(ZBNAME("A_ARORING_COUNT"), &arc, arcrule) ||
         !counts(ZBNAME("B_ARORING_COUNT"), &barc, barcrule)))
        return Loaded::kFailed;
    if (!ringfree && (rcrule || arcrule || barcrule) &&
        !ring_counts(ens, ef, snap, btr, rcrule, arcrule, barcrule))
        return Loaded::kFailed;
    const Cells var(&va), fer(&fe), rcr(&rc), arcr(&arc), barcr(&barc);
    for (size_t i = 0; i < snap.atoms.size(); i++) {
        const zkit_chemobj *o = reinterpret_cast<const zkit_chemobj *>(snap.atoms[i]);
        Atom &a = g.atoms[i];
        if (!vabyrule) a.valence = static_cast<int>(var(o));
        if (!rcrule) a.ringcount = static_cast<int>(rcr(o));
        if (!arcrule) a.aroringcount = static_cast<int>(arcr(o));
    }
    // Free electrons as read, else by their rule (also when computing them
    // failed).
    if (havefe)
        for (size_t i = 0; i < snap.atoms.size(); i++)
            g.atoms[i].fe = static_cast<int>(fer(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i])));
    if (!barcrule)
        for (size_t i = 0; i < snap.bonds.size(); i++)
            g.bonds[i].aroringcount = static_cast<int>(barcr(reinterpret_cast<const zkit_chemobj *>(snap.bonds[i])));
    derive_values(g);
    if (!havefe)
        for (Atom &a : g.atoms)
            a.fe = (a.element >= 0 && a.element <= ZB_MAXELEMENT ? eldata[a.element].shellelectrons : 0) -
                   a.valence - a.charge;
    // The aromatic ring counts of rings found here, from the free electrons
    // aromaticity would read (computed or by their rule).
    if (ownrings && (!(havefe || febyrule) || !own_aromaticity(ens, snap, btr, bor))) return Loaded::kRings;
    read_geometry(ens, snap, havefe || febyrule, byrule);
    // A square-planar centre compares its hydrogens pairwise: they stay atoms.
    if (hcounts)
        for (const Atom &a : g.atoms)
            if (a.geometry == 10 && a.nh >= 2) return Loaded::kAgain;
    read_bridgeheads(ens, snap);
    PropAccess v;
    if (valid_one(ens, ZBNAME("A_TERMINAL_DISTANCE"), &v)) {
        const Cells tr(&v);
        for (size_t i = 0; i < snap.atoms.size(); i++)
            g.atoms[i].terminal = static_cast<int>(tr(reinterpret_cast<zkit_chemobj *>(snap.atoms[i])));
    }
    return Loaded::kDone;
}

}  // namespace

bool load(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, bool hcounts, bool ringfree) {
    if (!ens) return false;
    // Traces name every atom met, hydrogens included.
    if (globcontrol.tracemask & kAreaStereo) hcounts = false;
    // (a forest has fewer bonds than atoms: with more, and rings already
    // constructed, those are read)
    ringfree = ringfree && hcounts && (ens->b.n < ens->a.n || !ens->r.status.setup);
    Loaded r = load_once(ens, ef, snap, hcounts, ringfree);
    if (r == Loaded::kRings) r = load_once(ens, ef, snap, hcounts, false);
    if (r == Loaded::kAgain) r = load_once(ens, ef, snap, false, false);
    return r == Loaded::kDone;
}

}  // namespace zkst

namespace {

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }

// What one computation of possible stereocentres works in.
struct Work {
    zkst::Snapshot snap;
    zkst::TreeMarks tm;
};
constexpr size_t kKeptAtoms = 4096;
bool too_big(const Work &w) { return w.snap.g.atoms.capacity() > kKeptAtoms || w.tm.nodes.capacity() > 8 * kKeptAtoms; }

// The parameters in force for the calling thread, read again only when the
// text of the list changed.
zkst::StereoParams params() {
    static thread_local std::string lasttext;
    static thread_local zkst::StereoParams last;
    static thread_local bool read = false;
    char **list = ZBgetPropParameterFieldPtr(zbrank::arg(ZBNAME("B_STEREOGENIC")));
    const char *text = list && *list ? *list : "";
    if (read && lasttext == text) return last;
    zkst::StereoParams p;
    p.simple = ZBgetBooleanPropCompParameter(text, "simple", 0, nullptr) != 0;
    p.ringsizecheck = ZBgetBooleanPropCompParameter(text, "ringsizecheck", 1, nullptr) != 0;
    p.electronegativitycheck = ZBgetBooleanPropCompParameter(text, "electronegativitycheck", 1, nullptr) != 0;
    lasttext = text;
    last = p;
    read = true;
    return p;
}

// Marks the own and the sibling slot valid before computing, so that nested
// requests receive the values being computed.
int compute_pair(zkit_ens *ens, PropAccess *own, const char *sibling, bool ownisatom,
                 ErrorFuncP ef) {
    PropAccess sib;
    ZBinitPac(&sib, ef);
    if (!ens || !own || !ZBattachProp(ZBPROP(sibling), ens, 0, ef, &sib)) return 0;
    ZBpacSetPropStatus(own, 1, PROPORIGIN_CALC, -1);
    ZBpacSetPropStatus(&sib, 1, PROPORIGIN_CALC, -1);
    const int res = ownisatom ? ZBgetPossibleStereoCenters(own, &sib)
                              : ZBgetPossibleStereoCenters(&sib, own);
    if (!res) ZBpacSetPropStatus(&sib, 0, -1, -1);
    return res;
}

}  // namespace

extern "C" {

int ZBgetPossibleStereoCenters(PropAccessP atompac, PropAccessP bondpac) {
    if (!atompac || !bondpac || !atompac->ctl || !atompac->ctl->father) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(atompac->ctl->father);
    // The thread's kept snapshot and tree arrays (own ones for a call inside
    // another, or for a very large structure, whose arrays are not kept).
    static thread_local Work kept;
    static thread_local bool lent = false;
    zkit::Lend<Work> lend(kept, lent, true, too_big);
    Work own;
    Work &w = lend.get() ? *lend.get() : own;
    zkst::Snapshot &snap = w.snap;
    // No rings are constructed for a structure that can have none, nor for
    // one whose rings share no atom.
    if (!zkst::load(ens, atompac->errfunc, snap, true, true)) return 0;
    const zkst::StereoParams p = params();
    zkst::compute_allene(snap.g);
    snap.g.aromaticsingle = true;
    zkst::possible_stereocentres(snap.g, p, w.tm);
    // The whole ensemble is written, whatever object was asked for.
    const zkst::Cells ac(atompac), bc(bondpac);
    {
        zkit_atom *const *atoms = snap.atoms.data();
        const zkst::Atom *ga = snap.g.atoms.data();
        for (size_t i = 0, n = snap.atoms.size(); i < n; i++)
            ac.set(reinterpret_cast<zkit_chemobj *>(atoms[i]), ga[i].stereo);
        zkit_bond *const *bonds = snap.bonds.data();
        const zkst::Bond *gb = snap.g.bonds.data();
        for (size_t i = 0, n = snap.bonds.size(); i < n; i++)
            bc.set(reinterpret_cast<zkit_chemobj *>(bonds[i]), gb[i].stereo);
        // Counted hydrogens and their single bonds carry no stereo.
        zkit_chemobj *const *counted = snap.counted.data();
        const size_t natoms = snap.countedatoms, n = snap.counted.size();
        for (size_t i = 0; i < natoms; i++) ac.set(counted[i], 0);
        for (size_t i = natoms; i < n; i++) bc.set(counted[i], 0);
    }
    (void)major;
    return 1;
}

int ZBgetA_STEREOGENIC(PropAccess *pac) {
    if (!pac || !pac->ctl) return 0;
    return compute_pair(reinterpret_cast<zkit_ens *>(pac->ctl->father), pac, "B_STEREOGENIC", true,
                        pac->errfunc);
}

int ZBgetB_STEREOGENIC(PropAccess *pac) {
    if (!pac || !pac->ctl) return 0;
    return compute_pair(reinterpret_cast<zkit_ens *>(pac->ctl->father), pac, "A_STEREOGENIC", false,
                        pac->errfunc);
}

}  // extern "C"
