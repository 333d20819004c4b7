// Possible stereocentres: which atoms and double bonds can carry stereo
// (A_STEREOGENIC, B_STEREOGENIC, always computed together).  Quick rules pick
// candidates, stereo trees decide them in passes until a pass decides
// nothing, and rules of thumb settle what is left.
#include <algorithm>
#include <cstring>

#include "perception/zkit_stereo_int.h"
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

bool atom_candidate(const Graph &g, int x) {
    const Atom &a = g.atoms[x];
    if (a.terminal == 0 || a.nostereo || a.aroringcount != 0) return false;
    if (a.geometry != 10) {
        switch (a.element) {
        case kC: case kN: case kSi: case kP: case kS: case kGe: case kAs: case kSe: case kSb: break;
        default: return false;
        }
    }
    int n = a.nh;  // counted hydrogens: plain, by normal single bonds
    if (a.geometry == 10) {
        for (int bi : a.bonds)
            if (g.bonds[bi].type & kTypeNormal) n++;
        return n == 4;
    }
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

// The normal-bond ligands of an end, other than the excluded atom.
std::vector<int> ligands(const Graph &g, int x, int excluded) {
    std::vector<int> l;
    for (int bi : g.atoms[x].bonds) {
        const Bond &b = g.bonds[bi];
        const int y = other(b, x);
        if ((b.type & kTypeNormal) && y != excluded && l.size() < 30) l.push_back(y);
    }
    return l;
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

bool bond_candidate(const Graph &g, int bi, const StereoParams &p) {
    const Bond &b = g.bonds[bi];
    if (b.aroringcount != 0 || b.type != kTypeNormal || b.order != 2) return false;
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
        const std::vector<int> l = ligands(g, end, oth);
        const Atom &ea = g.atoms[end];
        const size_t nl = l.size() + static_cast<size_t>(ea.nh);
        if (ea.allene == 3) {
            if (nocentre && nl != 2) return false;
            if (thiscentre && nl != 1) return false;
            if (!nocentre && !thiscentre) return false;
        } else if (nl != 1 && nl != 2) {
            return false;
        }
        if (nl == 1 && ea.allene != 3) {
            const int lz = l.empty() ? kH : g.atoms[l[0]].element;
            if (p.electronegativitycheck && !p.simple && lz != kO && lz != kN) return false;
            const int lb = l.empty() ? -1 : find_bond(g, end, l[0]);
            if (lb >= 0 && g.bonds[lb].order > 1) return false;
            if (lz == kH && linked_to_single_bond_xh(g, oth)) return false;
        }
        if (nl == 2 && l.size() < 2) {
            // Two counted hydrogens are alike; one beside an atom ligand
            // only matters on a positive end.
            if (l.empty()) return false;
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
    constexpr size_t kMaxBonds = 12;
    const Atom &a = g.atoms[x];
    if (a.geometry == 10 || a.bonds.size() > kMaxBonds) return false;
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

// Whether an atom's tree tells every pair of its ligands apart by its
// second sphere: the tree's first two spheres are laid out here as its
// expansion lays them out (copies for multiple bonds, the root copied back
// on a copied ligand, counted hydrogens), each ligand's successors sorted,
// and every pair compared as the tree compares them at that depth (mode 1,
// no descriptors).  When this holds, the tree decides the atom a centre
// by its second sphere at the latest; otherwise the tree is built.  Not for
// square-planar centres, nor for atoms with more bonds than the arrays
// hold (the successor limit of a node is then never reached).
bool distinct_by_second_sphere(const Graph &g, int x) {
    constexpr size_t kMaxBonds = 12, kMaxNodes = 3 * kMaxBonds;
    const Atom &a = g.atoms[x];
    if (a.geometry == 10 || a.bonds.size() > kMaxBonds) return false;
    constexpr uint32_t kMask = ~0xFC00u;  // no codes, no flags
    struct Lig {
        uint32_t sig;
        int atom;
        bool dup, backdup;
        int nsucc, nh;
        uint32_t succ[kMaxNodes];
    };
    Lig lig[kMaxNodes];
    size_t nl = 0;
    auto normal_others = [&](const Atom &at, int self, int ex) {
        int k = at.nh;
        for (int bi : at.bonds) {
            const Bond &b = g.bonds[bi];
            const int y = other(b, self);
            if ((b.type & kTypeNormal) && y != ex) k++;
        }
        return k;
    };
    // The first sphere: the root's expansion (no parent, the root excluded).
    const int kroot = normal_others(a, x, x);
    for (int bi : a.bonds) {
        const Bond &b = g.bonds[bi];
        if (!(b.type & kTypeNormal)) continue;
        const int y = other(b, x);
        if (y == x || g.atoms[y].type != 1) continue;
        const int order = tree_order(g, b);
        if (order > 3) return false;
        const int copies = order > 1 && a.fe <= 0 && kroot < 4 ? order : 1;
        const uint32_t sig = node_signature(g, false, y, bi) & kMask;
        for (int d = 0; d < copies; d++) {
            Lig &l = lig[nl++];
            l.sig = sig;
            l.atom = y;
            l.dup = d > 0;
            l.backdup = d == 0 && copies > 1;
            l.nsucc = l.nh = 0;
        }
    }
    // The second sphere: each ligand's expansion with the root as parent
    // and excluded atom; copies are not expanded.
    for (size_t i = 0; i < nl; i++) {
        Lig &l = lig[i];
        if (l.dup) continue;
        const Atom &ya = g.atoms[l.atom];
        if (ya.bonds.size() > kMaxBonds) return false;
        const int k = normal_others(ya, l.atom, x);
        auto add = [&](uint32_t sig) { l.succ[l.nsucc++] = sig; };
        for (int bj : ya.bonds) {
            const Bond &c = g.bonds[bj];
            if (!(c.type & kTypeNormal)) continue;
            const int z = other(c, l.atom);
            const Atom &za = g.atoms[z];
            if (tree_order(g, c) > 3) return false;
            if (z == x && l.backdup && za.type == 1) {
                for (int d = 1; d < tree_order(g, c); d++) add(node_signature(g, false, z, bj) & kMask);
                continue;
            }
            if (z == x || za.type != 1) continue;
            const int order = tree_order(g, c);
            const int copies = order > 1 && ya.fe <= 0 && k < 4 ? order : 1;
            const uint32_t sig = node_signature(g, false, z, bj) & kMask;
            for (int d = 0; d < copies; d++) add(sig);
        }
        l.nh = ya.nh;
        // (the tree sorts successors in descending order of their masked
        // signatures; leaves compare by nothing else)
        std::sort(l.succ, l.succ + l.nsucc, [](uint32_t p, uint32_t q) { return p > q; });
    }
    for (size_t i = 0; i < nl; i++)
        for (size_t j = i + 1; j < nl; j++) {
            const Lig &p = lig[i], &q = lig[j];
            if (p.sig != q.sig) continue;
            const int n = std::min(p.nsucc, q.nsucc);
            bool apart = false;
            for (int s = 0; s < n && !apart; s++) apart = p.succ[s] != q.succ[s];
            if (apart) continue;
            const int na = p.nsucc + p.nh, nb = q.nsucc + q.nh;
            if (p.nsucc != q.nsucc && n < std::min(na, nb)) continue;
            if (na != nb) continue;
            return false;  // equal, or undecidable, by this sphere
        }
    return true;
}

}  // namespace

void possible_stereocentres(Graph &g, const StereoParams &p, TreeMarks &tm) {
    const int na = static_cast<int>(g.atoms.size()), nb = static_cast<int>(g.bonds.size());
    ST_TRACE("identify possible atom and bond stereocenters (A_STEREOGENIC/B_STEREOGENIC)");
    for (int x = 0; x < na; x++)
        if (atom_candidate(g, x)) g.atoms[x].stereo = kMaybe;
    for (int bi = 0; bi < nb; bi++)
        if (bond_candidate(g, bi, p)) g.bonds[bi].stereo = kMaybe;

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
        for (int x = 0; x < na; x++) {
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
            if (!tracing && distinct_by_second_sphere(g, x)) {
                set_atom(x, kYes);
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
        for (int bi = 0; bi < nb; bi++) {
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
            if (w.centre_bond == bi)
                ok = bond_tree(g, tm, w.end1, w.via1a, w.via1b, w.end2, w.via2a, w.via2b, r1, r2);
            else
                ok = bond_tree(g, tm, b.a, b.a, b.a, b.b, b.b, b.b, r1, r2);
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
    }

    // Rules of thumb; ring cis/trans pairs stay within one ring system.
    std::vector<int> &first = tm.first;  // first undecided ring atom per ring system
    first.assign(g.atoms.size(), -1);
    for (int x = 0; x < na; x++) {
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
    for (int bi = 0; bi < nb; bi++)
        if (g.bonds[bi].stereo == kMaybe) {
            g.bonds[bi].stereo = kYes;
            ST_TRACE("stereo potential for bond %ld is dependent on config of other stereocenters",
                     g.bonds[bi].label);
        }
    ST_TRACE("finished determination of possible stereo centers");
}

}  // namespace zkst
