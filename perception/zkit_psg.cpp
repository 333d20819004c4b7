// Possible stereocentres: which atoms and double bonds can carry stereo
// (A_STEREOGENIC, B_STEREOGENIC, always computed together).  Quick rules pick
// candidates, stereo trees decide them in passes until a pass decides
// nothing, and rules of thumb settle what is left.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "perception/zkit_stereo_bounds_int.h"
#include "perception/zkit_stereo_int.h"
#include "runtime/zkit_sort_int.h"
#include "zorbek.h"

namespace zkst {
namespace {

constexpr uint32_t kAreaStereo = 1u << 7;
#define ST_TRACE(...)                                                                  \
    do {                                                                               \
        if (globcontrol.tracemask & kAreaStereo) ZBtrace(kAreaStereo, 0, __VA_ARGS__); \
    } while (0)

enum : int { kNo = 0, kMaybe = 1, kCheckNo = 2, kYes = 3, kRingCt = 4 };

bool is_het(int z) { return z == kN || z == kO || z == kS || z == kSe; }

struct MultiRecord {
    int element = 0, ringcount = 0, h = 0, c = 0, aroc = 0;
};

// The quick rejections of atom_candidate, in line where the atoms are
// walked (most atoms end here, the methylenes and the carbons and nitrogens
// of too few bonds among them); the rest of the rules out of line.
bool atom_candidate_rest(const Graph &g, int x);
[[gnu::always_inline]] inline bool atom_candidate(const Graph &g, int x) {
    const Atom &a = g.atoms[x];
    if (a.terminal == 0 || a.nostereo || a.aroringcount != 0) return false;
    if (a.geometry != kSquarePlanar) {
        // Only these elements are candidates other than square-planar
        // centres (oxygen, the commonest other atom, ends here).
        switch (a.element) {
        case kC: case kN: case kSi: case kP: case kS: case kGe: case kAs: case kSe: case kSb: break;
        default: return false;
        }
        // Carbon (not an allene centre) and nitrogen (not a bridgehead) are
        // candidates only with four normal bonds, their counted hydrogens
        // among them; carbon neutral with at most one hydrogen, nitrogen
        // with none.  Atoms that cannot have that are passed over here,
        // without the bond walk of atom_candidate_rest.
        const size_t most = static_cast<size_t>(a.nh) + a.bonds.size();
        if (a.element == kC && a.allene != 2 && (a.charge != 0 || a.nh >= 2 || most < 4)) return false;
        if (a.element == kN && !a.bridgehead && (a.nh != 0 || most < 4)) return false;
    }
    return atom_candidate_rest(g, x);
}
bool atom_candidate_rest(const Graph &g, int x) {
    const Atom &a = g.atoms[x];
    // (the elements other than square-planar centres were sorted out by
    // atom_candidate)
    int n = a.nh;  // counted hydrogens: plain, by normal single bonds
    if (a.geometry == kSquarePlanar) {
        for (int bi : a.bonds)
            if (g.bonds[bi].type & kTypeNormal) n++;
        return n == 4;
    }
    // (carbon and nitrogen that cannot have four normal bonds were passed
    // over by atom_candidate)
    int h1 = a.nh, h2 = 0, h3 = 0, multi = 0, het = 0, ncarb = 0, naroc = 0, oh = 0, sh = 0, nh = 0;
    MultiRecord rec[2];
    for (int bi : a.bonds) {
        const Bond &b = g.bonds[bi];
        if (!(b.type & kTypeNormal)) continue;
        n++;  // every normal bond, whatever atom it reaches
        const int y = other(b, x);
        const Atom &ya = g.atoms[y];
        if (ya.type != 1) continue;
        if (ya.element == kH) {
            const int iso = g.isotopes ? ya.isotope : 0;
            if (iso == 0 || iso == 1) h1++;
            else if (iso == 2) h2++;
            else if (iso == 3) h3++;
        }
        if (b.order > 1) {
            if (multi < 2) {
                MultiRecord &r = rec[multi];
                r.element = ya.element;
                r.ringcount = ya.ringcount;
                r.h = ya.nh;
                for (int bj : ya.bonds) {
                    const Bond &c = g.bonds[bj];
                    if (!(c.type & kTypeNormal)) continue;
                    const Atom &z = g.atoms[other(c, y)];
                    if (z.element == kH) r.h++;
                    if (z.element == kC) {
                        r.c++;
                        if (z.aroringcount) r.aroc++;
                    }
                }
            }
            multi++;
        }
        if (is_het(ya.element)) {
            het++;
            if (ya.element == kO) oh += ya.nh;
            else if (ya.element == kS) sh += ya.nh;
            else if (ya.element == kN && ya.ringcount == 0) nh += ya.nh;
            for (int bj : ya.bonds) {
                const Bond &c = g.bonds[bj];
                if (!(c.type & kTypeNormal)) continue;
                const int z = other(c, y);
                const Atom &za = g.atoms[z];
                if (ya.element == kN && za.element == kC) {
                    ncarb++;
                    if (za.aroringcount) naroc++;
                }
                if (za.element == kH && c.order < 2) {
                    if (ya.element == kO) oh++;
                    else if (ya.element == kS) sh++;
                    else if (ya.element == kN && ya.ringcount == 0) nh++;
                }
            }
        }
    }
    if (h1 >= 2 || h2 >= 2 || h3 >= 2) return false;
    if ((n != 3 && n != 4) && a.allene != 2) return false;
    if (multi > 2 || n - h1 < 2) return false;
    // A proton that can move from a single-bonded O, S or N neighbour to a
    // multiple-bonded one makes the two equal.  Both recorded multiple-bonded
    // neighbours are looked at, so the answer does not depend on which of
    // them comes first in the bond list (S(=O)(=N)OH).
    for (int k = 0; k < multi && k < 2; k++) {
        const MultiRecord &r = rec[k];
        if (r.element == kO && oh) return false;
        if (r.element == kS && sh) return false;
        if (r.element == kN && nh && r.ringcount == 0 && r.h + 1 == nh && 2 * r.c == ncarb &&
            2 * r.aroc == naroc)
            return false;
    }
    const int h = h1 + h2 + h3;
    switch (a.element) {
    case kC:
        if (a.charge == 0 && n == 4) return true;
        if (a.allene == 2) return allene_walk(g, x).centre_atom == x;
        return false;
    case kSi: case kGe:
        return n == 4 && a.charge == 0 && multi == 0;
    case kP: case kAs: case kSb:
        if (a.bridgehead || n == 4) return true;
        return n == 3 && multi == 0 && h <= 1 && a.charge == 0;
    case kS: case kSe:
        if (h == 0 && n == 3 && multi == 0) return a.charge == 1 || het != 0;
        if (multi == 1 && n >= 3) return is_het(rec[0].element) && rec[0].element != kSe;
        if (multi == 2 && n >= 3) return rec[0].element + rec[1].element == 15;
        return multi == 0 && n == 4 && h == 0;
    case kN:
        if (a.bridgehead) return true;
        if (multi == 1 && n == 4 && (rec[0].element == kN || rec[0].element == kO || rec[0].element == kS))
            return h1 == 0;
        if (multi == 0 && n == 4) return h == 0;
        return false;
    default:
        return false;
    }
}

// The normal-bond ligands of an end, other than the excluded atom (the
// first kMaxLigands of them), into out; their number.
constexpr size_t kMaxLigands = 30;
size_t ligands(const Graph &g, int x, int excluded, int (&out)[kMaxLigands]) {
    size_t n = 0;
    for (int bi : g.atoms[x].bonds) {
        const Bond &b = g.bonds[bi];
        const int y = other(b, x);
        if ((b.type & kTypeNormal) && y != excluded && n < kMaxLigands) out[n++] = y;
    }
    return n;
}

bool linked_to_single_bond_xh(const Graph &g, int x) {
    for (int bi : g.atoms[x].bonds) {
        const Bond &b = g.bonds[bi];
        if (!(b.type & kTypeNormal) || b.order >= 2) continue;
        const int y = other(b, x);
        if (g.atoms[y].element == kH || g.atoms[y].element == kC) continue;
        if (g.atoms[y].nh > 0) return true;
        for (int bj : g.atoms[y].bonds) {
            const Bond &c = g.bonds[bj];
            if (bj == bi || !(c.type & kTypeNormal) || c.order >= 2) continue;
            const int z = other(c, y);
            if (z != x && g.atoms[z].element == kH) return true;
        }
    }
    return false;
}

// The same for bond_candidate: only normal double bonds outside aromatic
// rings go on.
bool bond_candidate_rest(const Graph &g, int bi, const StereoParams &p);
[[gnu::always_inline]] inline bool bond_candidate(const Graph &g, int bi, const StereoParams &p) {
    const Bond &b = g.bonds[bi];
    if (b.aroringcount != 0 || b.type != kTypeNormal || b.order != 2) return false;
    return bond_candidate_rest(g, bi, p);
}
bool bond_candidate_rest(const Graph &g, int bi, const StereoParams &p) {
    const Bond &b = g.bonds[bi];
    const int a1 = b.a, a2 = b.b;
    const bool cumulene = g.atoms[a1].allene == 3 && g.atoms[a2].allene == 3;
    bool nocentre = false, thiscentre = false;
    if (cumulene) {
        const AlleneWalk w = allene_walk(g, a1);
        if (w.centre_bond >= 0 && w.centre_bond != bi) return false;
        nocentre = w.centre_bond < 0;
        thiscentre = w.centre_bond == bi;
    }
    if (p.ringsizecheck && !b.rings.empty()) {
        int medium = 0;
        for (int r : b.rings) {
            const Ring &ring = g.rings[r];
            if (ring.rtype & 8u) continue;
            if (ring.atoms.size() < 8) return false;
            if (ring.atoms.size() <= 12 && ring.rtype == 1) medium++;
        }
        if (medium > 1) return false;
    }
    for (int e = 0; e < 2; e++) {
        const int end = e ? a2 : a1, oth = e ? a1 : a2;
        // The atom ligands, then the counted hydrogens (plain, terminal,
        // singly bonded).
        int l[kMaxLigands];
        const size_t ln = ligands(g, end, oth, l);
        const Atom &ea = g.atoms[end];
        const size_t nl = ln + static_cast<size_t>(ea.nh);
        if (ea.allene == 3) {
            if (nocentre && nl != 2) return false;
            if (thiscentre && nl != 1) return false;
            if (!nocentre && !thiscentre) return false;
        } else if (nl != 1 && nl != 2) {
            return false;
        }
        if (nl == 1 && ea.allene != 3) {
            const int lz = ln == 0 ? kH : g.atoms[l[0]].element;
            if (p.electronegativitycheck && !p.simple && lz != kO && lz != kN) return false;
            const int lb = ln == 0 ? -1 : find_bond(g, end, l[0]);
            if (lb >= 0 && g.bonds[lb].order > 1) return false;
            if (lz == kH && linked_to_single_bond_xh(g, oth)) return false;
        }
        if (nl == 2 && ln < 2) {
            // Two counted hydrogens are alike; one beside an atom ligand
            // only matters on a positive end.
            if (ln == 0) return false;
            if (!p.simple && ea.charge > 0) return false;
        } else if (nl == 2) {
            const Atom &l0 = g.atoms[l[0]], &l1 = g.atoms[l[1]];
            if (l0.element == l1.element && l0.terminal == 0 && l1.terminal == 0 &&
                (!g.isotopes || (l0.isotope == l1.isotope && l0.isotope >= 0)))
                return false;
            if (!p.simple && ea.charge > 0 && (l0.element == kH || l1.element == kH)) return false;
        }
    }
    return true;
}

// Two ligands of a centre that are alike terminal groups: atoms of type 1
// bonded to the centre alone (besides their counted hydrogens), by normal
// bonds of the same order up to 1 (one tree node each), with equal
// signatures and no possibly-stereogenic flag, the same charge and
// hydrogens.  The centre's atom tree finds the two fully identical once the
// groups are grown (their whole-molecule equivalence agrees at the size
// limit), so it decides "no centre"; this answers without the tree.  Not
// for square-planar centres, whose trees count identities, nor for atoms
// whose ligands could pass the successor limit of a node.
bool twin_terminal_groups(const Graph &g, int x) {
    constexpr size_t kMaxBonds = kTreeMaxBonds;
    const Atom &a = g.atoms[x];
    if (a.geometry == kSquarePlanar || a.bonds.size() > kMaxBonds) return false;
    struct Group {
        uint32_t sig;
        int order, charge, nh;
    } seen[kMaxBonds];
    size_t n = 0;
    for (int bi : a.bonds) {
        const Bond &b = g.bonds[bi];
        const int y = other(b, x);
        const Atom &ya = g.atoms[y];
        if (!(b.type & kTypeNormal) || y == x || ya.type != 1 || ya.bonds.size() != 1 ||
            ya.nbonds != 1 + ya.nh || tree_order(g, b) > 1)
            continue;
        const uint32_t sig = node_signature(g, false, y, bi);
        if (sig & 0xC000u) continue;
        const Group grp{sig, tree_order(g, b), ya.charge, ya.nh};
        for (size_t i = 0; i < n; i++)
            if (seen[i].sig == grp.sig && seen[i].order == grp.order && seen[i].charge == grp.charge &&
                seen[i].nh == grp.nh)
                return true;
        seen[n++] = grp;
    }
    return false;
}

// Two ligands of a centre that head alike acyclic branches: each ligand
// bonded to the centre by a normal single bond, and the two branches beyond
// it, walked in step bond by bond in their atoms' bond order (the bond back
// to the parent passed over where it adds nothing to the tree), trees of
// normal bonds that meet neither the centre, a ring nor each other, with
// atoms of type 1 and of at most kMaxBonds bonds alike in element, isotope,
// charge, free electrons and counted hydrogens, bonds alike in order and
// aromatic mark, and no possibly-stereogenic flag on any atom or bond of
// them.  The centre's atom tree then grows the two as the same subtree in
// every sphere (the same successors in the same order, sorted alike), so
// the pair is equal at every level and never undecidable; every level up
// to a branch's depth meets its new atoms, so the tree counts the pair
// fully identical (both stopped growing) within two levels more, or
// reaches its sphere or size limit first, where the whole-molecule
// equivalence agrees (the swap of the branches maps the structure onto
// itself).  Either way it decides "no centre"; this answers without the
// tree.  Not for square-planar centres, whose trees count identities.  The
// walk marks the atoms it meets with a stamp of its own.
bool twin_acyclic_branches(const Graph &g, TreeMarks &tm, int x) {
    constexpr size_t kMaxBonds = kTreeMaxBonds, kMaxStack = 64;
    const Atom &a = g.atoms[static_cast<size_t>(x)];
    if (a.geometry == kSquarePlanar || a.bonds.size() > kMaxBonds) return false;
    auto alike_atoms = [&g](int u, int v) {
        const Atom &p = g.atoms[static_cast<size_t>(u)], &q = g.atoms[static_cast<size_t>(v)];
        return p.type == 1 && q.type == 1 && p.element == q.element &&
               (!g.isotopes || p.isotope == q.isotope) && p.charge == q.charge && p.fe == q.fe &&
               p.nh == q.nh && p.bonds.size() == q.bonds.size() && p.bonds.size() <= kMaxBonds &&
               !possibly_stereogenic(p.stereo) && !possibly_stereogenic(q.stereo);
    };
    auto alike_bonds = [&g](int c, int d) {
        const Bond &p = g.bonds[static_cast<size_t>(c)], &q = g.bonds[static_cast<size_t>(d)];
        return p.type == kTypeNormal && q.type == kTypeNormal && p.order == q.order &&
               aromatic_single(g, p) == aromatic_single(g, q) && !possibly_stereogenic(p.stereo) &&
               !possibly_stereogenic(q.stereo);
    };
    struct Step {
        int u, v, bu, bv;  // atoms met in step and the bonds they were reached by
    } stack[kMaxStack];
    const Span &lig = a.bonds;
    for (size_t i = 0; i < lig.size(); i++) {
        const int bi = lig[i];
        const Bond &b = g.bonds[static_cast<size_t>(bi)];
        const int y = other(b, x);
        if (y == x || b.type != kTypeNormal || tree_order(g, b) != 1 || g.atoms[static_cast<size_t>(y)].type != 1)
            continue;
        for (size_t j = i + 1; j < lig.size(); j++) {
            const int bj = lig[j];
            const int z = other(g.bonds[static_cast<size_t>(bj)], x);
            if (z == x || z == y || !alike_bonds(bi, bj) || tree_order(g, g.bonds[static_cast<size_t>(bj)]) != 1 ||
                !alike_atoms(y, z))
                continue;
            const int stamp = ++tm.stamp;
            tm.mark[static_cast<size_t>(x)] = stamp;
            tm.mark[static_cast<size_t>(y)] = stamp;
            tm.mark[static_cast<size_t>(z)] = stamp;
            size_t n = 0;
            stack[n++] = {y, z, bi, bj};
            bool twins = true;
            while (n > 0 && twins) {
                const Step s = stack[--n];
                const Span &bu = g.atoms[static_cast<size_t>(s.u)].bonds, &bv = g.atoms[static_cast<size_t>(s.v)].bonds;
                // The bond back to the parent adds successors (copies of the
                // parent) only when multiple: then it must stand at the same
                // place in both atoms' bonds; the others pair up in order.
                size_t pu = 0, pv = 0;
                while (bu[pu] != s.bu) pu++;
                while (bv[pv] != s.bv) pv++;
                if (pu != pv && tree_order(g, g.bonds[static_cast<size_t>(s.bu)]) > 1) twins = false;
                for (size_t k = 0, l = 0; k < bu.size() && twins; k++, l++) {
                    if (k == pu) k++;
                    if (l == pv) l++;
                    if (k == bu.size()) break;
                    const int cu = bu[k], cv = bv[l];
                    const int wu = other(g.bonds[static_cast<size_t>(cu)], s.u);
                    const int wv = other(g.bonds[static_cast<size_t>(cv)], s.v);
                    if (!alike_bonds(cu, cv) || tm.mark[static_cast<size_t>(wu)] == stamp ||
                        tm.mark[static_cast<size_t>(wv)] == stamp || wu == wv || !alike_atoms(wu, wv) ||
                        n == kMaxStack) {
                        twins = false;
                        continue;
                    }
                    tm.mark[static_cast<size_t>(wu)] = stamp;
                    tm.mark[static_cast<size_t>(wv)] = stamp;
                    stack[n++] = {wu, wv, cu, cv};
                }
            }
            if (twins) return true;
        }
    }
    return false;
}

// Whether an atom's tree tells every pair of its ligands apart by its
// second or third sphere: the tree's first spheres are laid out here as its
// expansion lays them out (copies for multiple bonds, copies back of the
// node above on a copied node, counted hydrogens, the root excluded), each
// node's successors ordered as the tree orders them, and every pair of
// ligands compared as the tree compares them at that depth (mode 1, no
// descriptors).  When the second sphere sets every pair apart, the tree
// decides the atom a centre by then.  Otherwise the third sphere is looked
// at only when the tree surely grows it: no pair still alike may have
// stopped growing or have grown without meeting a new atom (either counts
// the pair as identical); then all pairs apart there is the same decision.
// Anything else leaves the atom to its tree.  The end of a double bond is
// laid out the same way for the bond's tree (see end_apart).  Not for
// square-planar centres, nor for atoms with more bonds than the arrays hold
// (the successor limit of a node is then never reached).
class SphereLayout {
public:
    SphereLayout(const Graph &g, int x)
        : g_(g), x_(x), atoms_(g.atoms.data()), bonds_(g.bonds.data()), isotopes_(g.isotopes),
          arsingle_(g.aromaticsingle) {}
    bool decided_centre() {
        const Atom &a = g_.atoms[static_cast<size_t>(x_)];
        if (a.geometry == kSquarePlanar || !first_sphere() || !second_sphere()) return false;
        bool alike = false;
        for (size_t i = 0; i < nl_; i++)
            for (size_t j = i + 1; j < nl_; j++) {
                if (apart_at_two(lig_[i], lig_[j])) continue;
                alike = true;
                // (a pair alike that stopped growing, or that grew without
                // a new atom, may count as identical at this sphere)
                if (lig_[i].n + lig_[i].nh == 0 || (!meets_new(lig_[i]) && !meets_new(lig_[j]))) return false;
            }
        return !alike || apart_by_three();
    }

    // The ligands of a double bond's end as the bond's tree tells them
    // apart (the end a root, the other end among its ligands, both ends
    // marked from the start; seen holds the atoms marked before this end
    // grows, and takes its first sphere): by the first sphere, by the
    // second where the end grows it (it met a new atom or its hydrogens), or
    // by the third where it surely grows that too (see grows_third).  other
    // is the bond's other end, second whether this end grows after it.
    bool end_apart(int *seen, size_t &nseen, size_t maxseen, int other, bool second) {
        if (!first_sphere()) return false;
        const int nh = g_.atoms[static_cast<size_t>(x_)].nh;
        bool metnew = nh > 0;
        for (size_t i = 0; i < nl_; i++) {
            if (lig_[i].dup) continue;
            const int *from = seen, *end = seen + nseen;
            if (std::find(from, end, lig_[i].atom) != end) continue;
            metnew = true;
            if (nseen == maxseen) return false;
            seen[nseen++] = lig_[i].atom;
        }
        if (static_cast<int>(nl_) + nh < 2) return true;
        if (nh >= 2) return false;
        bool apart = true;
        for (size_t i = 0; i < nl_ && apart; i++)
            for (size_t j = i + 1; j < nl_ && apart; j++) apart = lig_[i].sig != lig_[j].sig;
        if (apart) return true;
        if (!metnew || !second_sphere()) return false;
        bool alike = false;
        for (size_t i = 0; i < nl_ && !alike; i++)
            for (size_t j = i + 1; j < nl_ && !alike; j++) alike = !apart_at_two(lig_[i], lig_[j]);
        return !alike || (grows_third(other, second) && apart_by_three());
    }

private:
    // Whether the bond's tree surely grows this end's third sphere: its
    // second sphere meets an atom or counted hydrogens no growth before it
    // met.  Before that growth the tree has met the roots, both first
    // spheres and, for the second end, the first end's second sphere; all
    // these are within one bond of either root or (second end) within two
    // of the other root, which counts as met here whether grown or not.
    bool grows_third(int other, bool second) const {
        auto bonded = [&](int u, int v) { return find_bond(g_, u, v, 0) >= 0; };  // (any type)
        auto met = [&](int z, bool hydrogens) {
            if (z == x_ || z == other || bonded(z, other)) return true;
            if (hydrogens) return false;  // (the first spheres grew the roots' hydrogens only)
            if (bonded(z, x_)) return true;
            if (second)
                for (int bi : g_.atoms[static_cast<size_t>(other)].bonds)
                    if (bonded(z, zkst::other(g_.bonds[static_cast<size_t>(bi)], other))) return true;
            return false;
        };
        for (size_t i = 0; i < nl_; i++) {
            const Node &l = lig_[i];
            if (l.dup) continue;
            if (l.nh > 0 && !met(l.atom, true)) return true;
            for (int c = l.off; c < l.off + l.n; c++)
                if (!child_[c].dup && !met(child_[c].atom, false)) return true;
        }
        return false;
    }
    // Every pair of ligands apart by the third sphere: each second-sphere
    // node's successors, then each ligand's successors ordered again by
    // their subtrees.
    bool apart_by_three() {
        size_t ng = 0;
        for (size_t i = 0; i < nl_; i++) {
            const Node &l = lig_[i];
            for (int c = l.off; c < l.off + l.n; c++) {
                Node &k = child_[c];
                k.off = static_cast<int>(ng);
                if (k.dup) continue;
                if (!expand(k.atom, l.atom, k.backdup, [&](uint32_t s, int, bool, bool) {
                        if (ng == kMaxGrand) return false;
                        grand_[ng++] = s;
                        return true;
                    }))
                    return false;
                k.n = static_cast<int>(ng) - k.off;
                k.nh = g_.atoms[static_cast<size_t>(k.atom)].nh;
                descending(grand_ + k.off, grand_ + ng, [](uint32_t v) { return v; });
            }
            bubble(child_ + l.off, l.n);
        }
        for (size_t i = 0; i < nl_; i++)
            for (size_t j = i + 1; j < nl_; j++)
                if (!apart_at_three(lig_[i], lig_[j])) return false;
        return true;
    }
    // The first sphere: the root's expansion (no parent).
    bool first_sphere() {
        size_t nl = 0;
        const bool ok = expand(x_, -1, false, [&](uint32_t s, int z, bool dup, bool backdup) {
            if (nl == kMaxLig) return false;
            lig_[nl++] = {s, z, dup, backdup, 0, 0, 0};
            return true;
        });
        nl_ = nl;
        return ok;
    }
    // The second sphere: each ligand's successors (copies are not
    // expanded), ordered by signature, earlier ones first among equals.
    bool second_sphere() {
        size_t nc = 0;
        for (size_t i = 0; i < nl_; i++) {
            Node &l = lig_[i];
            l.off = static_cast<int>(nc);
            if (l.dup) continue;
            if (!expand(l.atom, x_, l.backdup, [&](uint32_t s, int z, bool dup, bool backdup) {
                    if (nc == kMaxChild) return false;
                    child_[nc++] = {s, z, dup, backdup, 0, 0, 0};
                    return true;
                }))
                return false;
            l.n = static_cast<int>(nc) - l.off;
            l.nh = g_.atoms[static_cast<size_t>(l.atom)].nh;
            descending(child_ + l.off, child_ + nc, [](const Node &c) { return c.sig; });
        }
        return true;
    }
    static constexpr size_t kMaxBonds = kTreeMaxBonds, kMaxLig = 3 * kMaxBonds, kMaxChild = kTreeMaxSuccessors,
                            kMaxGrand = 256;
    struct Node {
        uint32_t sig;
        int atom;
        bool dup, backdup;
        int off, n, nh;  // successors in the next sphere's array
    };
    const Graph &g_;
    int x_;
    // (the graph's arrays and switches, read once per layout rather than
    // through the graph at every node)
    const Atom *atoms_;
    const Bond *bonds_;
    bool isotopes_, arsingle_;
    size_t nl_ = 0;
    Node lig_[kMaxLig], child_[kMaxChild];
    uint32_t grand_[kMaxGrand];

    // node_signature(g_, false, z, bi) & ~0xFC00 (no codes, no flags) of
    // atom a reached through bond bi (aromatic: aromatic_single of it):
    // element, isotope and the aromatic-bond mark, read without the masked
    // flags.
    uint32_t sig(const Atom &a, bool aromatic) const {
        uint32_t s = static_cast<uint32_t>(a.element & 0xff) << 24;
        if (isotopes_) s |= static_cast<uint32_t>((a.isotope > 0 ? a.isotope : 0) & 0xff) << 16;
        if (aromatic) s |= kAromaticBond;
        return s;
    }
    // A few entries in descending order of their signatures, earlier ones
    // first among equals (as the tree's neighbour swaps leave them).
    template <class T, class K>
    static void descending(T *b, T *e, K key) {
        zkit::stable_sort(b, e, [key](const T &x, const T &y) { return key(x) > key(y); });
    }
    // The successors of a node of atom u below parent atom p (-1 for the
    // root) with its back-copy mark, in the expansion's order, each given
    // to out with its signature; false when the arrays or the bonds exceed
    // their bounds.
    template <class F>
    bool expand(int u, int p, bool backdup, F out) const {
        const Atom *const atoms = atoms_;
        const Bond *const bonds = bonds_;
        const int root = x_;
        const bool arsingle = arsingle_;
        const Atom &ua = atoms[u];
        if (ua.bonds.size() > kMaxBonds) return false;
        // The node's successor count decides whether a multiple bond is
        // copied; it is counted at the first multiple bond that asks.
        int k = -1;
        auto successors = [&] {
            if (k < 0) {
                k = ua.nh;
                for (int bi : ua.bonds) {
                    const Bond &b = bonds[bi];
                    if ((b.type & kTypeNormal) && other(b, u) != root) k++;
                }
            }
            return k;
        };
        for (int bi : ua.bonds) {
            const Bond &b = bonds[bi];
            if (!(b.type & kTypeNormal)) continue;
            const int z = other(b, u);
            const Atom &za = atoms[z];
            // (tree_order and the aromatic mark of the signature)
            const bool aromatic = arsingle && b.aroringcount;
            const int order = aromatic ? 1 : b.order;
            if (order > 3) return false;
            if ((z == p && backdup && za.type == 1) || (z == p && z != root && za.type == 1)) {
                for (int d = 1; d < order; d++)
                    if (!out(sig(za, aromatic), z, true, false)) return false;
                continue;
            }
            if (z == root || za.type != 1) continue;
            const int copies = order > 1 && ua.fe <= 0 && successors() < 4 ? order : 1;
            const uint32_t s = sig(za, aromatic);
            for (int d = 0; d < copies; d++)
                if (!out(s, z, d > 0, d == 0 && copies > 1)) return false;
        }
        return true;
    }
    // A ligand that meets a new atom or its own hydrogens when it grows its
    // second sphere: a successor that is neither the root nor a ligand.
    bool meets_new(const Node &l) const {
        if (l.nh > 0) return true;
        for (int c = l.off; c < l.off + l.n; c++) {
            const Node &k = child_[c];
            if (k.dup || k.atom == x_) continue;
            bool ligand = false;
            for (size_t i = 0; i < nl_ && !ligand; i++) ligand = lig_[i].atom == k.atom;
            if (!ligand) return true;
        }
        return false;
    }
    // Two nodes whose successors are leaves (their signatures at ps and qs,
    // stride apart): apart (+1/-1) by signature, successor signatures in
    // order, heavy successors against counted hydrogens or successor
    // counts; 0 when alike (or undecidable).
    template <class S>
    static int leaf_order(const Node &p, S ps, const Node &q, S qs) {
        if (p.sig != q.sig) return p.sig > q.sig ? 1 : -1;
        const int n = std::min(p.n, q.n);
        for (int s = 0; s < n; s++)
            if (ps(s) != qs(s)) return ps(s) > qs(s) ? 1 : -1;
        const int na = p.n + p.nh, nb = q.n + q.nh;
        if (p.n != q.n && n < std::min(na, nb)) return p.n > q.n ? 1 : -1;
        if (na != nb) return na > nb ? 1 : -1;
        return 0;
    }
    bool apart_at_two(const Node &p, const Node &q) const {
        const Node *cp = child_ + p.off, *cq = child_ + q.off;
        auto at = [](const Node *c) { return [c](int s) { return c[s].sig; }; };
        return leaf_order(p, at(cp), q, at(cq)) != 0;
    }
    int child_order(const Node &p, const Node &q) const {
        const uint32_t *gp = grand_ + p.off, *gq = grand_ + q.off;
        auto at = [](const uint32_t *c) { return [c](int s) { return c[s]; }; };
        return leaf_order(p, at(gp), q, at(gq));
    }
    // A ligand's successors ordered as the tree's sort leaves them: passes of
    // neighbour swaps until none, from the order of the sphere before.
    void bubble(Node *c, int n) const {
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (int i = 0; i + 1 < n; i++)
                if (child_order(c[i], c[i + 1]) == -1) {
                    std::swap(c[i], c[i + 1]);
                    swapped = true;
                }
        }
    }
    // Apart by the second sphere, else by the successors' own successors.
    bool apart_at_three(const Node &p, const Node &q) const {
        if (apart_at_two(p, q)) return true;
        const int n = std::min(p.n, q.n);
        for (int s = 0; s < n; s++)
            if (child_order(child_[p.off + s], child_[q.off + s]) != 0) return true;
        return false;
    }
};

}  // namespace

void possible_stereocentres(Graph &g, const StereoParams &p, TreeMarks &tm) {
    const int na = static_cast<int>(g.atoms.size()), nb = static_cast<int>(g.bonds.size());
    ST_TRACE("identify possible atom and bond stereocenters (A_STEREOGENIC/B_STEREOGENIC)");
    // The atoms and bonds still possibly stereogenic, in their order: the
    // passes below look at these only (a flag once decided stays so).
    std::vector<int> &todo = tm.todoatoms, &todob = tm.todobonds;
    todo.clear();
    todob.clear();
    for (int x = 0; x < na; x++) {
        if (atom_candidate(g, x)) g.atoms[x].stereo = kMaybe;
        if (g.atoms[x].stereo == kMaybe) todo.push_back(x);
    }
    for (int bi = 0; bi < nb; bi++) {
        if (bond_candidate(g, bi, p)) g.bonds[bi].stereo = kMaybe;
        if (g.bonds[bi].stereo == kMaybe) todob.push_back(bi);
    }
    // Without a candidate nothing below changes a flag (and no tree is
    // built): the per-atom arrays of the passes are not set up.
    if (todo.empty() && todob.empty()) {
        ST_TRACE("finished determination of possible stereo centers");
        return;
    }

    tm.prepare(g.atoms.size());
    const bool tracing = (globcontrol.tracemask & kAreaStereo) != 0;  // traces show every tree
    // A tree depends on the structure and on which atoms and bonds are
    // flagged possibly stereogenic (1, 3, 4).  gen counts the changes of
    // those flags; a tree that decided nothing is not built again before one
    // of them changed, since it would decide nothing again.
    int gen = 0;
    std::vector<int> &atomgen = tm.atomgen, &bondgen = tm.bondgen;
    atomgen.assign(g.atoms.size(), -1);
    bondgen.assign(g.bonds.size(), -1);
    auto flagged = [](int v) { return v == kMaybe || v == kYes || v == kRingCt; };
    auto set_atom = [&](int x, int v) {
        if (flagged(g.atoms[x].stereo) != flagged(v)) gen++;
        g.atoms[x].stereo = v;
    };
    auto set_bond = [&](int bi, int v) {
        if (flagged(g.bonds[bi].stereo) != flagged(v)) gen++;
        g.bonds[bi].stereo = v;
    };
    for (bool decided = true; decided;) {
        decided = false;
        for (const int x : todo) {
            Atom &a = g.atoms[x];
            if (a.stereo != kMaybe) continue;
            AlleneWalk w;
            if (a.allene == 2) w = allene_walk(g, x);
            if (a.allene == 2 && w.centre_atom == x && w.end1 != w.end2) {
                int r1 = 0, r2 = 0;
                const int ok = bond_tree(g, tm, w.end1, w.via1a, w.via1b, w.end2, w.via2a, w.via2b,
                                         r1, r2);
                int v = kMaybe;
                const bool d1 = r1 == 1 || r1 == -1, d2 = r2 == 1 || r2 == -1;
                if (ok && d1 && d2) {
                    v = kYes;
                } else if (r1 == 0 || r2 == 0) {
                    bool singlevia = true, acrossyes = false;
                    const int ends[2][3] = {{r1, w.via1a, w.via1b}, {r2, w.via2a, w.via2b}};
                    for (const auto &e : ends) {
                        if (e[0] != 0) continue;
                        if (e[1] != e[2]) {
                            singlevia = false;
                            if ((e[1] >= 0 && g.atoms[e[1]].stereo >= kYes) ||
                                (e[2] >= 0 && g.atoms[e[2]].stereo >= kYes))
                                acrossyes = true;
                        }
                    }
                    if (singlevia) v = kCheckNo;
                    else if (acrossyes) v = kYes;
                }
                if (v != a.stereo) {
                    set_atom(x, v);
                    decided = true;
                    ST_TRACE("decision for atom %ld: %ld", a.label, static_cast<long>(v));
                }
                continue;
            }
            if (atomgen[x] == gen) continue;
            if (!tracing && twin_terminal_groups(g, x)) {
                set_atom(x, kCheckNo);
                decided = true;
                continue;
            }
            if (!tracing && SphereLayout(g, x).decided_centre()) {
                set_atom(x, kYes);
                decided = true;
                continue;
            }
            if (!tracing && twin_acyclic_branches(g, tm, x)) {
                set_atom(x, kCheckNo);
                decided = true;
                continue;
            }
            int unsolved = 0, undecidable = 0;
            const int r = atom_tree(g, tm, x, unsolved, undecidable);
            if (r == 1 && !undecidable) {
                set_atom(x, unsolved ? kCheckNo : kYes);
                decided = true;
                ST_TRACE("decision for atom %ld: %ld", a.label, static_cast<long>(a.stereo));
            } else {
                atomgen[x] = gen;
            }
        }
        std::erase_if(todo, [&](int x) { return g.atoms[x].stereo != kMaybe; });
        for (const int bi : todob) {
            Bond &b = g.bonds[bi];
            if (b.stereo != kMaybe) continue;
            if (g.atoms[b.a].allene == 2 && g.atoms[b.b].allene == 2) {
                set_bond(bi, kCheckNo);
                decided = true;
                continue;
            }
            if (bondgen[bi] == gen) continue;
            int r1 = 0, r2 = 0, ok;
            const AlleneWalk w = g.atoms[b.a].allene == 3 && g.atoms[b.b].allene == 3
                                     ? allene_walk(g, b.a)
                                     : AlleneWalk{};
            if (w.centre_bond == bi) {
                ok = bond_tree(g, tm, w.end1, w.via1a, w.via1b, w.end2, w.via2a, w.via2b, r1, r2);
            } else {
                // (both ends are roots from the start)
                int seen[2 + 36] = {b.a, b.b};
                size_t nseen = 2;
                // An end with twin terminal groups keeps them alike in
                // every sphere of the bond's tree (they meet only their own
                // hydrogens, and the whole-molecule equivalence agrees at the
                // size limit): no stereogenic bond, as the tree finds.
                const bool twin = !tracing && (twin_terminal_groups(g, b.a) || twin_terminal_groups(g, b.b));
                const bool early = !twin && !tracing &&
                                   SphereLayout(g, b.a).end_apart(seen, nseen, std::size(seen), b.b, false) &&
                                   SphereLayout(g, b.b).end_apart(seen, nseen, std::size(seen), b.a, true);
                ok = twin ? 0 : early ? 1 : bond_tree(g, tm, b.a, b.a, b.a, b.b, b.b, b.b, r1, r2);
            }
            if (ok) {
                set_bond(bi, kYes);
            } else if (r1 == 0 || r2 == 0) {
                set_bond(bi, kCheckNo);
            } else {
                bondgen[bi] = gen;
                continue;
            }
            decided = true;
            ST_TRACE("decision for bond %ld %ld: %ld", g.atoms[b.a].label, g.atoms[b.b].label,
                     static_cast<long>(b.stereo));
        }
        std::erase_if(todob, [&](int bi) { return g.bonds[bi].stereo != kMaybe; });
    }

    // Rules of thumb; ring cis/trans pairs stay within one ring system.
    std::vector<int> &first = tm.first;  // first undecided ring atom per ring system
    first.assign(g.atoms.size(), -1);
    for (const int x : todo) {
        Atom &a = g.atoms[x];
        if (a.stereo != kMaybe) continue;
        if (a.ringcount == 0) {
            a.stereo = kYes;
            ST_TRACE("rule-of-thumb decision for atom %ld: yes, not in ring", a.label);
        } else if (a.ringcount <= 2 && a.allene == 0) {
            const int sys = a.ringsys >= 0 ? a.ringsys : x;
            if (first[sys] < 0) {
                first[sys] = x;
                a.stereo = a.ringcount == 1 ? kYes : kCheckNo;
                ST_TRACE("rule-of-thumb decision for atom %ld: first ring atom, assigned %ld",
                         a.label, static_cast<long>(a.stereo));
            } else {
                a.stereo = kRingCt;
                g.atoms[first[sys]].stereo = kRingCt;
                ST_TRACE("rule-of-thumb decision for atom %ld: ring cis/trans configuration with %ld",
                         a.label, g.atoms[first[sys]].label);
            }
        } else if (a.ringcount <= 2) {
            a.stereo = kCheckNo;
        } else {
            a.stereo = kCheckNo;
            ST_TRACE("rule-of-thumb decision for atom %ld: no, bridgehead", a.label);
        }
    }
    for (const int bi : todob)
        if (g.bonds[bi].stereo == kMaybe) {
            g.bonds[bi].stereo = kYes;
            ST_TRACE("stereo potential for bond %ld is dependent on config of other stereocenters",
                     g.bonds[bi].label);
        }
    ST_TRACE("finished determination of possible stereo centers");
}

}  // namespace zkst
