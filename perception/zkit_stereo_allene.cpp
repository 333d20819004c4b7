// Allenes: chains of cumulated double bonds and their ring-skip relatives (an
// even ring in place of a double bond, with mirror-equal paths to its apex).
// A_ALLENE tells every atom whether it belongs to such a system, whose end
// cannot carry stereo (1), or whose atom count is odd (2) or even (3);
// ZBgetAlleneAtoms walks a system from any of its atoms to its ends and
// centre.
#include <algorithm>

#include "perception/zkit_stereo_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace zkst {
namespace {

constexpr uint32_t kAreaStereo = 1u << 7;
#define ST_TRACE(...)                                                       \
    do {                                                                    \
        if (globcontrol.tracemask & kAreaStereo) ZBtrace(kAreaStereo, 0, __VA_ARGS__); \
    } while (0)

enum : int { kCentre = 4, kGoodEnd = 5, kBadEnd = 6 };

// An atom's hydrogen neighbours (its counted hydrogens among them) and its
// carbon neighbours, atoms of type 1 by normal bonds, in one walk of its
// bonds.
struct HCCount {
    int h = 0, c = 0;
    bool operator==(const HCCount &) const = default;
};
HCCount h_and_c_neighbours(const Graph &g, int x) {
    HCCount n{g.atoms[x].nh, 0};
    for (int bi : g.atoms[x].bonds) {
        const Bond &b = g.bonds[bi];
        if (!(b.type & kTypeNormal)) continue;
        const Atom &y = g.atoms[other(b, x)];
        if (y.type != 1) continue;
        if (y.element == kH) n.h++;
        else if (y.element == kC) n.c++;
    }
    return n;
}

// Environment codes of the atoms: element, isotope, type, counted
// hydrogens and number of normal bonds to start with, then refined by the
// neighbours over normal bonds until no class of equal codes falls apart
// (the coarsest partition in which atoms of one class have equally many
// neighbours in every class).  Atoms in equivalent positions keep equal
// codes; charges and bond orders are left out, so that the codes do not
// tell apart the atoms of one charged or alternating system that differ
// only by the form it is written in.  A class splits the others by the
// counts of neighbours in it; of the parts of a split class all but the
// largest split again, so that a long chain costs no more than its bonds
// times the logarithm of its length.
uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

void environment_codes(const Graph &g) {
    const size_t n = g.atoms.size();
    std::vector<uint64_t> &h = g.hashes;
    h.resize(n);
    for (size_t i = 0; i < n; i++) {
        const Atom &a = g.atoms[i];
        int normal = 0;
        for (int bi : a.bonds) normal += (g.bonds[bi].type & kTypeNormal) != 0;
        h[i] = mix(static_cast<uint64_t>(a.element) << 40 ^ static_cast<uint64_t>(a.isotope) << 24 ^
                   static_cast<uint64_t>(a.type) << 16 ^ static_cast<uint64_t>(a.nh) << 8 ^
                   static_cast<uint64_t>(normal));
    }
    // The atoms in class order (each class one range of it), each atom's
    // place there and its class.
    std::vector<int> order(n), place(n), cls(n), start, size;
    for (size_t i = 0; i < n; i++) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return h[static_cast<size_t>(x)] < h[static_cast<size_t>(y)]; });
    for (size_t k = 0; k < n; k++) {
        const int x = order[k];
        if (k == 0 || h[static_cast<size_t>(x)] != h[static_cast<size_t>(order[k - 1])]) {
            start.push_back(static_cast<int>(k));
            size.push_back(0);
        }
        cls[static_cast<size_t>(x)] = static_cast<int>(start.size()) - 1;
        size.back()++;
        place[static_cast<size_t>(x)] = static_cast<int>(k);
    }
    std::vector<int> queue, count(n, 0), touched, members, classes, parts;
    std::vector<char> queued(start.size(), 1);
    for (size_t c = start.size(); c-- > 0;) queue.push_back(static_cast<int>(c));
    std::vector<std::vector<int>> hit;  // per class: its touched atoms
    while (!queue.empty()) {
        const int s = queue.back();
        queue.pop_back();
        queued[static_cast<size_t>(s)] = 0;
        members.assign(order.begin() + start[static_cast<size_t>(s)],
                       order.begin() + start[static_cast<size_t>(s)] + size[static_cast<size_t>(s)]);
        if (hit.size() < start.size()) hit.resize(start.size());
        for (int x : members)
            for (int bi : g.atoms[static_cast<size_t>(x)].bonds) {
                const Bond &b = g.bonds[static_cast<size_t>(bi)];
                if (!(b.type & kTypeNormal)) continue;
                const int y = other(b, x);
                if (count[static_cast<size_t>(y)]++ == 0) {
                    touched.push_back(y);
                    std::vector<int> &t = hit[static_cast<size_t>(cls[static_cast<size_t>(y)])];
                    if (t.empty()) classes.push_back(cls[static_cast<size_t>(y)]);
                    t.push_back(y);
                }
            }
        for (int c : classes) {
            std::vector<int> &t = hit[static_cast<size_t>(c)];
            const int cstart = start[static_cast<size_t>(c)], csize = size[static_cast<size_t>(c)];
            const int first = count[static_cast<size_t>(t[0])];
            bool alike = static_cast<int>(t.size()) == csize;
            for (int y : t) alike = alike && count[static_cast<size_t>(y)] == first;
            if (alike) {
                t.clear();
                continue;
            }
            // The touched atoms go to the end of the range, by count.
            std::sort(t.begin(), t.end(), [&](int x, int y) {
                return count[static_cast<size_t>(x)] < count[static_cast<size_t>(y)];
            });
            int end = cstart + csize;
            for (size_t j = t.size(); j-- > 0;) {
                const int y = t[j], from = place[static_cast<size_t>(y)], to = --end;
                const int z = order[static_cast<size_t>(to)];
                order[static_cast<size_t>(to)] = y;
                order[static_cast<size_t>(from)] = z;
                place[static_cast<size_t>(y)] = to;
                place[static_cast<size_t>(z)] = from;
            }
            // [cstart, end) keeps the class (untouched atoms); each run of
            // one count after it becomes a class, the first of them the
            // class itself when no atom was untouched.
            parts.clear();
            int k = end;
            if (end > cstart) {
                size[static_cast<size_t>(c)] = end - cstart;
                parts.push_back(c);
            }
            while (k < cstart + csize) {
                int e = k + 1;
                const int v = count[static_cast<size_t>(order[static_cast<size_t>(k)])];
                while (e < cstart + csize && count[static_cast<size_t>(order[static_cast<size_t>(e)])] == v) e++;
                int id = c;
                if (!parts.empty()) {
                    id = static_cast<int>(start.size());
                    start.push_back(k);
                    size.push_back(e - k);
                    queued.push_back(0);
                } else {
                    start[static_cast<size_t>(c)] = k;
                    size[static_cast<size_t>(c)] = e - k;
                }
                for (int q = k; q < e; q++) cls[static_cast<size_t>(order[static_cast<size_t>(q)])] = id;
                parts.push_back(id);
                k = e;
            }
            if (queued[static_cast<size_t>(c)]) {
                for (int id : parts)
                    if (!queued[static_cast<size_t>(id)]) {
                        queued[static_cast<size_t>(id)] = 1;
                        queue.push_back(id);
                    }
            } else {
                size_t big = 0;
                for (size_t q = 1; q < parts.size(); q++)
                    if (size[static_cast<size_t>(parts[q])] > size[static_cast<size_t>(parts[big])]) big = q;
                for (size_t q = 0; q < parts.size(); q++)
                    if (q != big) {
                        queued[static_cast<size_t>(parts[q])] = 1;
                        queue.push_back(parts[q]);
                    }
            }
            t.clear();
        }
        classes.clear();
        for (int y : touched) count[static_cast<size_t>(y)] = 0;
        touched.clear();
    }
    for (size_t i = 0; i < n; i++) h[i] = static_cast<uint64_t>(cls[i]);
    g.hashed = true;
}

// Whether two atoms stand in equivalent positions by their environment
// codes (made once per load, when the first mirror test needs them).
bool equal_hashes(const Graph &g, int u, int v) {
    if (!g.hashed) environment_codes(g);
    return g.hashes[static_cast<size_t>(u)] == g.hashes[static_cast<size_t>(v)];
}

bool rings_intersect(const Graph &g, int r1, int r2) {
    int shared = 0;
    for (int x : g.rings[r1].atoms)
        if (std::find(g.rings[r2].atoms.begin(), g.rings[r2].atoms.end(), x) !=
            g.rings[r2].atoms.end())
            shared++;
    return shared > 1;
}

}  // namespace

int find_bond(const Graph &g, int x, int y, int typemask) {
    for (int bi : g.atoms[x].bonds) {
        const Bond &b = g.bonds[bi];
        if ((!typemask || (b.type & typemask)) && other(b, x) == y) return bi;
    }
    return -1;
}

int continuation(const Graph &g, int x, int excluded, bool required, int *via1, int *via2,
                 int *ringout) {
    if (via1) *via1 = -1;
    if (via2) *via2 = -1;
    if (ringout) *ringout = -1;
    for (int bi : g.atoms[x].bonds) {
        const Bond &b = g.bonds[bi];
        if (!(b.type & kTypeNormal)) continue;
        const int y = other(b, x);
        if (y == excluded) continue;
        if (b.type == kTypeNormal && b.order == 2 && (!required || g.atoms[y].allene != 0)) {
            if (via1) *via1 = x;
            if (via2) *via2 = x;
            return y;
        }
    }
    if (!g.atoms[x].evenrings) return -1;  // the ring apices below are of even rings through x
    for (size_t r = 0; r < g.rings.size(); r++) {
        const Ring &ring = g.rings[r];
        const int n = static_cast<int>(ring.atoms.size());
        if (!(ring.rtype & 3u) || n % 2) continue;
        const auto pos = std::find(ring.atoms.begin(), ring.atoms.end(), x);
        if (pos == ring.atoms.end()) continue;
        if (excluded >= 0 &&
            std::find(ring.atoms.begin(), ring.atoms.end(), excluded) != ring.atoms.end())
            continue;
        const int p = static_cast<int>(pos - ring.atoms.begin());
        const int apex = (p + n / 2) % n;
        bool mirror = true;
        for (int i = 1; i < n / 2 && mirror; i++) {
            const Atom &u = g.atoms[ring.atoms[(p + i) % n]];
            const Atom &v = g.atoms[ring.atoms[(p - i + n) % n]];
            const int ui = ring.atoms[(p + i) % n], vi = ring.atoms[(p - i + n) % n];
            mirror = u.type == 1 && v.type == 1 && u.element == v.element &&
                     u.valence == v.valence && h_and_c_neighbours(g, ui) == h_and_c_neighbours(g, vi);
        }
        // (atoms of one hash code have equal counts: the codes are asked
        // for only where the counts match)
        for (int i = 1; i < n / 2 && mirror; i++)
            mirror = equal_hashes(g, ring.atoms[(p + i) % n], ring.atoms[(p - i + n) % n]);
        if (!mirror) continue;
        const int ap = ring.atoms[apex];
        if (via1) *via1 = ring.atoms[(apex + 1) % n];
        if (via2) *via2 = ring.atoms[(apex - 1 + n) % n];
        if (ringout) *ringout = static_cast<int>(r);
        ST_TRACE("continue with ring apex %ld reached via left/right path atoms %ld and %ld",
                 g.atoms[ap].label, g.atoms[ring.atoms[(apex + 1) % n]].label,
                 g.atoms[ring.atoms[(apex - 1 + n) % n]].label);
        return ap;
    }
    return -1;
}

namespace {

// Whether x can have two continuations (compute_allene): two double bonds,
// or one and an even ring through x that does not hold the bond's other
// atom, or two even rings; the second continuation never comes from a ring
// that holds the first.  false only where the walk finds no second one.
bool two_continuations(const Graph &g, int x) {
    const Atom &a = g.atoms[x];
    if (a.evenrings >= 2 || a.doubles >= 2) return true;
    if (a.doubles == 0 || a.evenrings == 0) return false;
    int first = -1;
    for (int bi : a.bonds) {
        const Bond &b = g.bonds[bi];
        if (b.type == kTypeNormal && b.order == 2) {
            first = bi;
            break;
        }
    }
    // One double bond and one even ring: the ring may not hold the bond.
    for (int r : g.bonds[first].rings) {
        const Ring &ring = g.rings[r];
        if ((ring.rtype & 3u) && ring.atoms.size() % 2 == 0) return false;
    }
    return true;
}

// Whether x, with no double bond and in two even rings, has a bond in both
// of them: its continuations can then only be the apices of those two
// rings, which share the atoms of that bond, so compute_allene turns x down
// (intersecting rings) whatever the walks find.
bool fused_even_rings(const Graph &g, int x) {
    const Atom &a = g.atoms[x];
    if (a.doubles != 0 || a.evenrings != 2) return false;
    for (int bi : a.bonds) {
        int even = 0;  // (a bond's rings are distinct rings)
        for (int r : g.bonds[bi].rings) {
            const Ring &ring = g.rings[r];
            if ((ring.rtype & 3u) && ring.atoms.size() % 2 == 0) even++;
        }
        if (even >= 2) return true;
    }
    return false;
}

}  // namespace

bool compute_allene(Graph &g) {
    const int n = static_cast<int>(g.atoms.size());
    // The graph's scratch array, kept between calls, holds each atom's code.
    std::vector<int> &code = g.work;
    code.assign(static_cast<size_t>(n), 0);
    auto multiple_bonds = [&](int x) {
        int k = 0;
        for (int bi : g.atoms[x].bonds)
            if (g.bonds[bi].type == kTypeNormal && g.bonds[bi].order > 1) k++;
        return k;
    };
    bool any = false;
    bool held = false;  // an atom's code other than 0 before this
    for (int x = 0; x < n; x++) {
        held = held || g.atoms[x].allene != 0;
        if (g.atoms[x].valence != 4) continue;
        ST_TRACE("examine prospective allene atom %ld", g.atoms[x].label);
        // Traces show the continuations looked for.
        if (!(globcontrol.tracemask & kAreaStereo) && (!two_continuations(g, x) || fused_even_rings(g, x)))
            continue;
        int r1 = -1, r2 = -1;
        const int c1 = continuation(g, x, -1, false, nullptr, nullptr, &r1);
        if (c1 < 0) continue;
        const int c2 = continuation(g, x, c1, false, nullptr, nullptr, &r2);
        if (c2 < 0) continue;
        bool ok = true;
        for (int c : {c1, c2}) {
            const int k = multiple_bonds(c);
            if (k > 2 || (k > 1 && g.atoms[c].valence != 4)) ok = false;
        }
        if (!ok) continue;
        if (r1 >= 0 && r2 >= 0 && rings_intersect(g, r1, r2)) {
            ST_TRACE("reject potential ring-skip allene system because of intersecting rings");
            continue;
        }
        code[x] = kCentre;
        any = true;
        ST_TRACE("allenic center at %ld with continuation atoms %ld and %ld", g.atoms[x].label,
                 g.atoms[c1].label, g.atoms[c2].label);
        for (int c : {c1, c2}) {
            if (code[c] != 0) continue;
            const bool bad = g.atoms[c].valence <= 3 || g.atoms[c].aroringcount != 0;
            code[c] = bad ? kBadEnd : kGoodEnd;
        }
    }
    if (any) {
        std::vector<int> path, onpath(n, 0);
        int stamp = 0;
        for (int s = 0; s < n; s++) {
            if (code[s] != kGoodEnd && code[s] != kBadEnd) continue;
            ST_TRACE("resolve system starting with %ld", g.atoms[s].label);
            path.assign(1, s);
            onpath[s] = ++stamp;
            int prev = -1, cur = s;
            for (;;) {
                const int next = continuation(g, cur, prev, false, nullptr, nullptr, nullptr);
                if (next < 0 || code[next] == 0) break;
                const int c = code[next];
                if (next != s && onpath[next] == stamp) {
                    // the chain closes on itself: no system
                    for (int p : path) code[p] = 0;
                    break;
                }
                path.push_back(next);
                onpath[next] = stamp;
                if (c == 2 || c == 3 || c == kCentre) {
                    prev = cur;
                    cur = next;
                    continue;
                }
                int value;
                if (c == 1 || c == kBadEnd) value = 1;
                else if (next == s) value = 0;
                else if (code[s] == kBadEnd) value = 1;
                else value = path.size() % 2 ? 2 : 3;
                for (int p : path) code[p] = value;
                break;
            }
        }
        // Atoms whose walk stopped early are in no system.
        for (int &c : code)
            if (c > 3) c = 0;
    }
    // (without a centre every code is 0: written only over other ones)
    if (any || held)
        for (int x = 0; x < n; x++) g.atoms[x].allene = code[x];
    return true;
}

AlleneWalk allene_walk(const Graph &g, int x) {
    AlleneWalk w;
    const int code = g.atoms[x].allene;
    if (code < 1 || code > 3) return w;
    struct Step {
        int atom, via1, via2;
    };
    auto walk = [&](int first_excluded, std::vector<Step> &out) -> bool {
        int prev = first_excluded, cur = x;
        for (;;) {
            int v1, v2;
            const int next = continuation(g, cur, prev, true, &v1, &v2, nullptr);
            if (next < 0 || g.atoms[next].allene != code) return true;
            if (next == x) return false;
            for (const Step &s : out)
                if (s.atom == next) return false;  // a closed chain
            out.push_back({next, v1, v2});
            prev = cur;
            cur = next;
        }
    };
    std::vector<Step> left, right;
    if (!walk(-1, left)) return w;
    if (!walk(left.empty() ? -1 : left[0].atom, right)) return w;
    if (left.empty() && right.empty()) return w;
    std::vector<Step> seq(left.rbegin(), left.rend());
    seq.push_back({x, -1, -1});
    seq.insert(seq.end(), right.begin(), right.end());
    const int cnt = static_cast<int>(seq.size());
    // The start atom as an end: its via atoms as reached from its neighbour.
    auto vias_of_end = [&](int idx, int nb_idx, int beyond_idx) {
        if (seq[idx].atom != x) return;
        int v1, v2;
        const int back = continuation(g, seq[nb_idx].atom,
                                      beyond_idx >= 0 ? seq[beyond_idx].atom : -1, true, &v1, &v2,
                                      nullptr);
        if (back == x) {
            seq[idx].via1 = v1;
            seq[idx].via2 = v2;
        }
    };
    vias_of_end(0, 1, cnt > 2 ? 2 : -1);
    vias_of_end(cnt - 1, cnt - 2, cnt > 2 ? cnt - 3 : -1);
    w.count = cnt;
    w.end1 = seq[0].atom;
    w.via1a = seq[0].via1;
    w.via1b = seq[0].via2;
    w.end2 = seq[cnt - 1].atom;
    w.via2a = seq[cnt - 1].via1;
    w.via2b = seq[cnt - 1].via2;
    ST_TRACE("allene terminal atoms %ld and %ld", g.atoms[w.end1].label, g.atoms[w.end2].label);
    const int mid = (cnt - 1) / 2;
    if (cnt % 2) {
        w.centre_atom = seq[mid].atom;
        ST_TRACE("allene central atom (odd) %ld", g.atoms[w.centre_atom].label);
    } else {
        w.centre_bond = find_bond(g, seq[mid].atom, seq[mid + 1].atom);
        ST_TRACE("allene central bond (even) between %ld and %ld", g.atoms[seq[mid].atom].label,
                 g.atoms[seq[mid + 1].atom].label);
    }
    return w;
}

}  // namespace zkst

namespace {
zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }
}

extern "C" {

int ZBgetA_ALLENE(PropAccess *pac) try {
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    ErrorFuncP ef = pac->errfunc;
    zkst::Snapshot snap;
    // Plain hydrogens held as counts, and rings constructed only where the
    // loader cannot find them itself (see load): no hydrogen belongs to a
    // system (a continuation is a double bond or an even ring's apex), and
    // the codes of the other atoms read their hydrogens as counts alike.
    if (!zkst::load(ens, ef, snap, true, true)) return 0;
    if (!zkst::compute_allene(snap.g)) return 0;
    for (size_t i = 0; i < snap.atoms.size(); i++)
        zkst::set_cell(as_obj(snap.atoms[i]), pac, snap.g.atoms[i].allene);
    for (size_t i = 0; i < snap.countedatoms; i++) zkst::set_cell(snap.counted[i], pac, 0);
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetA_ALLENE", pac ? pac->errfunc : nullptr);
    return 0;
}

int ZBgetAlleneAtoms(zkit_atom *atom, PropAccessP allene, PropAccessP btype, PropAccessP border,
                     zkit_chemobj **centre, zkit_atom **end1, zkit_atom **via1a,
                     zkit_atom **via1b, zkit_atom **end2, zkit_atom **via2a, zkit_atom **via2b) try {
    for (zkit_atom **p : {end1, via1a, via1b, end2, via2a, via2b})
        if (p) *p = nullptr;
    if (centre) *centre = nullptr;
    (void)btype;
    (void)border;
    if (!atom || !as_obj(atom)->control || !as_obj(atom)->control->father) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(as_obj(atom)->control->father);
    if (as_obj(atom)->control != &ens->a) return 0;
    PropAccess own;
    if (!allene) {
        ZBinitPac(&own, nullptr);
        if (!ZBneed(ZBPROP("A_ALLENE"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &own))
            return 0;
        allene = &own;
    }
    const long code = zkst::cell(as_obj(atom), allene);
    if (code < 1 || code > 3) return 0;
    zkst::Snapshot snap;
    if (!zkst::load(ens, nullptr, snap)) return 0;
    int start = -1;
    for (size_t i = 0; i < snap.atoms.size(); i++) {
        snap.g.atoms[i].allene = static_cast<int>(zkst::cell(as_obj(snap.atoms[i]), allene));
        if (snap.atoms[i] == atom) start = static_cast<int>(i);
    }
    if (start < 0) return 0;
    const zkst::AlleneWalk w = zkst::allene_walk(snap.g, start);
    if (!w.count) return 0;
    auto at = [&](int i) { return i >= 0 ? snap.atoms[i] : nullptr; };
    if (end1) *end1 = at(w.end1);
    if (via1a) *via1a = at(w.via1a);
    if (via1b) *via1b = at(w.via1b);
    if (end2) *end2 = at(w.end2);
    if (via2a) *via2a = at(w.via2a);
    if (via2b) *via2b = at(w.via2b);
    if (centre) {
        if (w.centre_atom >= 0) *centre = as_obj(snap.atoms[w.centre_atom]);
        else if (w.centre_bond >= 0) *centre = as_obj(snap.bonds[w.centre_bond]);
    }
    return w.count;
} catch (...) {
    zkit::report_exception("ZBgetAlleneAtoms", nullptr);
    return 0;
}

}  // extern "C"
