// Bonds from 3D coordinates: the bond list of an ensemble read with atom
// coordinates only.  Atoms closer than their scaled covalent radii are
// joined by single bonds; full hydrogen sets, flat aromatic rings (their
// alternating bonds placed by the Kekule resolver) and short distances
// between suitable element pairs then raise bond orders, and a few repairs
// settle carbonyl, amide and ring-nitrogen forms.  Free electrons
// (A_FREE_ELECTRONS) are kept in step with every bond made or raised.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "perception/zkit_ring_int.h"
#include "runtime/zkit_trace_int.h"

using namespace zkprop;

namespace {

constexpr uint32_t kTraceConnectivity = 1u << 10;
constexpr int kNoAromaticResolution = 171;

__attribute__((format(printf, 1, 2))) void trace(const char *fmt, ...) {
    if (!zkdiag::traced(kTraceConnectivity)) return;
    va_list ap;
    va_start(ap, fmt);
    zkdiag::vtrace(kTraceConnectivity, fmt, ap);
    va_end(ap);
}

enum : int { kH = 1, kC = 6, kN = 7, kO = 8, kF = 9, kSi = 14, kP = 15, kS = 16, kCl = 17,
             kBr = 35, kI = 53 };

constexpr double kVdwFactor = 1.18;
constexpr double kHydrogenFactor = 1.15;
constexpr double kTooClose = 0.95;
constexpr double kMagicCoordinate = 123456.0;
constexpr size_t kMaxPartners = 20;
constexpr int kGridAbove = 300;
constexpr long kMaxWalkSteps = 1000000;

// A row of the multiple-bond table: the element pair (higher atomic number
// first), the distance range, the order formed, the extra free electrons
// granted to each end, and whether both atoms must lie in an aromatic ring.
struct MultiBondLimit {
    int higher, lower;
    double min, max;
    int order;
    int allow_lower, allow_higher;
    bool aro;
};
constexpr MultiBondLimit mb_limits[] = {
    {6, 6, 0.0, 1.24, 3, 0, 0, false},    {6, 6, 1.24, 1.41, 2, 0, 0, true},
    {6, 6, 1.18, 1.385, 2, 0, 0, false},  {7, 6, 0.0, 1.22, 3, 0, 0, false},
    {7, 6, 1.22, 1.37, 2, 0, 0, false},   {7, 7, 0.0, 1.12, 3, 0, 0, false},
    {7, 7, 1.12, 1.289, 2, 0, 0, false},  {8, 6, 0.0, 1.146, 3, 1, 0, false},
    {8, 6, 1.146, 1.34, 2, 1, 0, false},  {8, 7, 0.0, 1.42, 2, 1, 0, false},
    {8, 8, 0.0, 1.28, 2, 0, 0, false},    {15, 6, 0.0, 1.6, 3, 0, 0, false},
    {15, 6, 1.6, 1.75, 2, 0, 0, false},   {15, 8, 0.0, 1.615, 2, 0, 1, false},
    {15, 15, 0.0, 2.115, 2, 0, 0, false}, {16, 6, 0.0, 1.65, 2, 0, 0, false},
    {16, 7, 0.0, 1.6, 2, 0, 0, false},    {16, 8, 0.0, 1.59, 2, 0, 1, false},
    {16, 15, 0.0, 1.96, 2, 0, 0, false},
};

// A bond between these two elements at least this long is certainly single.
struct SingleBondLimit {
    int higher, lower;
    double min;
};
constexpr SingleBondLimit sb_certain[] = {{7, 6, 1.352}, {8, 6, 1.4}, {6, 6, 1.43}};

bool is_metal(int z) { return ZBelementIsMetal(z) != 0; }
bool special_element(int z) {
    switch (z) {
        case kH: case kC: case kN: case kO: case kF: case kP: case kS: case kCl: case kBr: case kI:
            return false;
        default: return true;
    }
}

// The B_TYPE access the exported closeness order reads, set while a run
// sorts its partners.
thread_local const PropAccess *closeness_types = nullptr;

int normal_bonds_of(const zkit_atom *a) {
    if (!closeness_types) return static_cast<int>(a->nabonds);
    int n = 0;
    for (uint32_t i = 0; i < a->nabonds; i++)
        if (a->bonds[i] && geti(*closeness_types, a->bonds[i]) == kBondNormal) n++;
    return n;
}

// One usable atom: coordinates, covalent radius and element.
using Rec = CloseAtom;

struct Run {
    zkit_ens *ens;
    zkit_majorobj *major;
    ErrorFuncP ef;
    PropAccess bt{}, bo{}, el{}, xyz{}, fe{}, at{}, lab{}, aro{}, rc{}, rsize{}, ch{};
    std::vector<Rec> recs;
    std::vector<int> widx;           // work index of an atom (by its scratch), -1 unusable
    std::vector<char> sp3, sp2;      // certainly sp3 / sp2, by work index
    int hydrogens = 0, special = 0, n = 0;
    int balance = 0;                 // charge balance of the run
    int groupbit = -1;               // status bit bonded atoms agree on, or -1
    bool failed = false;             // a bond could not be added
    bool unresolved = false;         // the Kekule resolution failed
    // Residue records (A_RESIDUE): partners must share their group, atoms
    // of hetero groups always (level 1) or every atom (level 2).
    PropAccess res{};
    int64_t groupfield = -1, hetfield = -1;
    int reslevel = 0;
    std::vector<int> electrons0;     // free electrons at the census, for a restart
    std::unordered_set<const zkit_bond *> raised;  // bonds raised by the multiple-bond passes

    Run(zkit_ens *e, ErrorFuncP f) : ens(e), major(reinterpret_cast<zkit_majorobj *>(e)), ef(f) {
        ZBinitPacs(ef, &bt, &bo, &el, &xyz, &fe, &at, &lab, &aro, &rc, &rsize, &ch, nullptr);
    }

    int work(const zkit_atom *a) const {
        const int32_t s = a->scratch.l;
        return s > 0 ? s - 1 : -1;
    }
    int z(const zkit_atom *a) const { return geti(el, a); }
    int electrons(const zkit_atom *a) const { return geti(fe, a); }
    void add_electrons(zkit_atom *a, int k) { seti(fe, a, geti(fe, a) + k); }
    int type(const zkit_bond *b) const { return geti(bt, b); }
    int order(const zkit_bond *b) const { return geti(bo, b); }
    bool normal_bit(const zkit_bond *b) const { return b && (type(b) & kBondNormal); }
    bool exactly_normal(const zkit_bond *b) const { return b && type(b) == kBondNormal; }
    long label(const zkit_atom *a) const { return geti(lab, a); }
    bool certain_sp3(const zkit_atom *a) const {
        const int w = work(a);
        return w >= 0 && sp3[static_cast<size_t>(w)];
    }
    bool in_ring(const zkit_atom *a) const { return geti(rc, a) != 0; }
    zkit_atom *other(zkit_bond *b, zkit_atom *a) const { return ZBfindOtherBondAtom(b, a); }
    double distance(const zkit_atom *a, const zkit_atom *b) const {
        const int i = work(a), j = work(b);
        if (i < 0 || j < 0) return 1e30;
        const Rec &p = recs[static_cast<size_t>(i)], &q = recs[static_cast<size_t>(j)];
        return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                         (p.z - q.z) * (p.z - q.z));
    }
    void raise(zkit_bond *b, int by) {
        seti(bo, b, order(b) + by);
        for (uint32_t i = 0; i < b->nbatoms; i++)
            if (b->atoms[i]) add_electrons(b->atoms[i], -by);
    }

    // ---- census and partner search ------------------------------------------

    bool census() {
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            zkit_atom *a = atom_of(o);
            a->scratch = pv_null;
            widx.push_back(-1);
            const PropValue *c = cell(xyz, a);
            const int e = geti(el, a);
            if (geti(at, a) != kAtomNormal || !c || c->fv.size < 3 || !c->fv.elements) continue;
            if (c->fv.elements[0] == static_cast<float>(kMagicCoordinate)) continue;
            if (e < 1 || e > ZB_MAXELEMENT || std::fabs(eldata[e].covradius) < 1e-7) continue;
            const float *v = c->fv.elements;
            recs.push_back({v[0], v[1], v[2], eldata[e].covradius, e, a});
            a->scratch.l = static_cast<int32_t>(recs.size());
            if (e == kH) hydrogens++;
            if (special_element(e)) special++;
        }
        n = static_cast<int>(recs.size());
        for (const Rec &r : recs) electrons0.push_back(electrons(r.atom));
        sp3.assign(recs.size(), 0);
        sp2.assign(recs.size(), 0);
        trace("special atoms %d, h atoms %d, real atoms %d", special, hydrogens, n);
        return true;
    }

    double charge_factor() const {
        return balance != 0 && n > 0 ? std::fabs(static_cast<double>(balance)) / 2.5 / n + 1.0 : 1.0;
    }
    // The bonding limit of a pair: a hydrogen (on either side, so that the
    // answer does not depend on which atom searches) gets a longer one.
    double limit(const Rec &a, const Rec &b) const {
        double l = (a.r + b.r) * kVdwFactor;
        if (a.el == kH || b.el == kH) l *= kHydrogenFactor;
        return l * charge_factor();
    }

    using Partner = ClosePartner;

    bool residues() const { return groupfield >= 0 && hetfield >= 0; }
    int32_t residue_field(const zkit_atom *a, int64_t idx) const {
        const PropValue *c = cell(res, a);
        if (!c || !c->c.fields || !c->c.fdata || idx >= c->c.fdata->nfields) return 0;
        return c->c.fields[idx].l;
    }
    void find_residues() {
        ZBinitPac(&res, nullptr);
        if (!ZBneedValid(ZBPROP("A_RESIDUE"), major, nullptr, &res) || !res.ps) {
            ZBresetError(-1);
            res.slot = -1;
            return;
        }
        groupfield = ZBgetNamedCompoundFieldIndex(res.ps, "groupindex");
        hetfield = ZBgetNamedCompoundFieldIndex(res.ps, "hetatm");
    }

    // Whether j is a partner of i; d receives the distance.
    bool partner(int i, int j, double *d) const {
        if (i == j) return false;
        const Rec &a = recs[static_cast<size_t>(i)], &b = recs[static_cast<size_t>(j)];
        if (b.el == kH && b.atom->nabonds > 0) return false;
        if (groupbit >= 0) {
            // Only atoms that agree on the bit are bonded, and two that both
            // have it not to a metal.
            const uint32_t ga = (a.atom->bits >> groupbit) & 1u, gb = (b.atom->bits >> groupbit) & 1u;
            if (ga != gb || (ga && (is_metal(a.el) || is_metal(b.el)))) return false;
        }
        if (reslevel > 0 && residues()) {
            const bool het = residue_field(a.atom, hetfield) != 0 || residue_field(b.atom, hetfield) != 0;
            if ((reslevel >= 2 || het) && residue_field(a.atom, groupfield) != residue_field(b.atom, groupfield))
                return false;
        }
        const double dx = a.x - b.x, dy = a.y - b.y;
        if (std::fabs(dx) > 10.0 || std::fabs(dy) > 10.0) return false;
        const double dz = a.z - b.z;
        *d = std::sqrt(dx * dx + dy * dy + dz * dz);
        return *d < limit(a, b);
    }

    // Uniform grid of cells at least as wide as the longest bonding limit:
    // an atom's partners lie in its own cell and the 26 around it, so the
    // search costs the same per atom however large the ensemble.  The cells
    // are held in one array ordered by x, y and z cell number (z running
    // fastest), each with its atoms in record order; a box of cells no
    // larger than a few times the atom count is indexed directly, a sparser
    // one is searched by cell number.  An atom with a coordinate that is
    // not a finite number has no partner and is in no cell.
    double edge = 1.0, x0 = 0, y0 = 0, z0 = 0;
    struct Cell {
        int64_t x, y, z;
        bool operator<(const Cell &o) const {
            return x != o.x ? x < o.x : y != o.y ? y < o.y : z < o.z;
        }
        bool operator==(const Cell &o) const { return x == o.x && y == o.y && z == o.z; }
    };
    bool gridded = false;
    std::vector<Cell> cells;          // occupied cells in order (sparse grid)
    std::vector<int> cell_start;      // first member of each cell; one more at the end
    std::vector<int> members;         // record indices, cell after cell
    // A bonded hydrogen is no partner of any atom: its place in members is
    // passed over from then on (the next place that may still count, with
    // the paths shortened as they are walked).
    mutable std::vector<int> ahead;
    std::vector<char> placed;         // by record: in a cell
    bool dense = false;
    Cell lo{0, 0, 0};
    int64_t ny = 0, nz = 0, nx = 0;

    // (a cell number is held within +-2^40: atoms within one cell of each
    // other stay so, and a far atom has no partner anyway)
    static int64_t cell_of(double v, double origin, double edge) {
        constexpr double kLimit = 1099511627776.0;
        const double c = std::floor((v - origin) / edge);
        return static_cast<int64_t>(c >= -kLimit ? (c <= kLimit ? c : kLimit) : -kLimit);
    }
    Cell cell_of(const Rec &r) const { return {cell_of(r.x, x0, edge), cell_of(r.y, y0, edge), cell_of(r.z, z0, edge)}; }
    static bool finite(const Rec &r) { return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z); }

    void build_grid() {
        double rmax = 0;
        x0 = y0 = z0 = 1e300;
        // (the origin from the atoms with finite positions only: one
        // infinite coordinate would put every other atom in one cell)
        for (const Rec &r : recs) {
            rmax = std::max(rmax, r.r);
            if (std::isfinite(r.x)) x0 = std::min(x0, r.x);
            if (std::isfinite(r.y)) y0 = std::min(y0, r.y);
            if (std::isfinite(r.z)) z0 = std::min(z0, r.z);
        }
        edge = std::max(2 * rmax * kVdwFactor * kHydrogenFactor * charge_factor(), 0.5);
        gridded = true;
        std::vector<std::pair<Cell, int>> order;
        order.reserve(recs.size());
        placed.assign(recs.size(), 0);
        for (size_t i = 0; i < recs.size(); i++)
            if (finite(recs[i])) {
                order.push_back({cell_of(recs[i]), static_cast<int>(i)});
                placed[i] = 1;
            }
        std::sort(order.begin(), order.end(), [](const std::pair<Cell, int> &p, const std::pair<Cell, int> &q) {
            return p.first == q.first ? p.second < q.second : p.first < q.first;
        });
        members.clear();
        members.reserve(order.size());
        for (const auto &p : order) {
            if (cells.empty() || !(cells.back() == p.first)) {
                cells.push_back(p.first);
                cell_start.push_back(static_cast<int>(members.size()));
            }
            members.push_back(p.second);
        }
        cell_start.push_back(static_cast<int>(members.size()));
        reset_ahead();
        if (cells.empty()) return;
        // The box of occupied cells, indexed directly when it is small.
        Cell hi = cells.front();
        lo = hi;
        for (const Cell &c : cells) {
            lo.y = std::min(lo.y, c.y), lo.z = std::min(lo.z, c.z);
            hi.y = std::max(hi.y, c.y), hi.z = std::max(hi.z, c.z);
        }
        hi.x = cells.back().x;
        const double box = (static_cast<double>(hi.x - lo.x) + 1) * (static_cast<double>(hi.y - lo.y) + 1) *
                           (static_cast<double>(hi.z - lo.z) + 1);
        if (box > 4.0 * static_cast<double>(cells.size()) + 4096) return;
        dense = true;
        nx = hi.x - lo.x + 1, ny = hi.y - lo.y + 1, nz = hi.z - lo.z + 1;
        std::vector<int> start(static_cast<size_t>(nx * ny * nz) + 1, 0);
        // start[k]..start[k+1] are the members of box cell k.
        for (size_t c = 0; c < cells.size(); c++)
            start[static_cast<size_t>(box_index(cells[c]) + 1)] = cell_start[c + 1] - cell_start[c];
        for (size_t k = 1; k < start.size(); k++) start[k] += start[k - 1];
        cell_start.swap(start);
        cells.clear();
    }
    void reset_ahead() {
        ahead.resize(members.size() + 1);
        for (size_t k = 0; k < ahead.size(); k++) ahead[k] = static_cast<int>(k);
    }
    bool passed_over(int j) const {
        const Rec &b = recs[static_cast<size_t>(j)];
        return b.el == kH && b.atom->nabonds > 0;
    }
    // The first place from k on that is not passed over.
    int live(int k) const {
        int r = k;
        while (ahead[static_cast<size_t>(r)] != r) r = ahead[static_cast<size_t>(r)];
        while (ahead[static_cast<size_t>(k)] != r) {
            const int next = ahead[static_cast<size_t>(k)];
            ahead[static_cast<size_t>(k)] = r;
            k = next;
        }
        return r;
    }
    int64_t box_index(const Cell &c) const { return ((c.x - lo.x) * ny + (c.y - lo.y)) * nz + (c.z - lo.z); }

    // The partners of i among the records after it (after_only) or all.
    void search(int i, bool after_only, std::vector<Partner> &out) const {
        out.clear();
        // (the first kMaxPartners found are kept: the search ends there)
        auto consider = [&](int j) {
            double d;
            if (!partner(i, j, &d)) return;
            out.push_back({d, j, recs[static_cast<size_t>(j)].atom});
        };
        if (!gridded) {
            for (int j = after_only ? i + 1 : 0; j < n && out.size() < kMaxPartners; j++) consider(j);
            return;
        }
        if (!placed[static_cast<size_t>(i)]) return;
        // The members of one cell, from the first after i when only those count.
        auto scan = [&](int from, int to) {
            if (after_only)
                from = static_cast<int>(std::upper_bound(members.data() + from, members.data() + to, i) -
                                        members.data());
            for (int k = live(from); k < to && out.size() < kMaxPartners; k = live(k + 1)) {
                const int j = members[static_cast<size_t>(k)];
                if (passed_over(j)) {
                    ahead[static_cast<size_t>(k)] = k + 1;
                    continue;
                }
                consider(j);
            }
        };
        const Cell c = cell_of(recs[static_cast<size_t>(i)]);
        for (int64_t a = -1; a <= 1 && out.size() < kMaxPartners; a++)
            for (int64_t b = -1; b <= 1 && out.size() < kMaxPartners; b++) {
                const int64_t x = c.x + a, y = c.y + b;
                if (dense) {
                    if (x < lo.x || x >= lo.x + nx || y < lo.y || y >= lo.y + ny) continue;
                    const int64_t zl = std::max(c.z - 1, lo.z), zh = std::min(c.z + 1, lo.z + nz - 1);
                    for (int64_t z = zl; z <= zh && out.size() < kMaxPartners; z++) {
                        const size_t k = static_cast<size_t>(box_index({x, y, z}));
                        scan(cell_start[k], cell_start[k + 1]);
                    }
                    continue;
                }
                auto it = std::lower_bound(cells.begin(), cells.end(), Cell{x, y, c.z - 1});
                for (; it != cells.end() && it->x == x && it->y == y && it->z <= c.z + 1 &&
                       out.size() < kMaxPartners;
                     ++it) {
                    const size_t k = static_cast<size_t>(it - cells.begin());
                    scan(cell_start[k], cell_start[k + 1]);
                }
            }
        // The same order as a search over the list.
        std::sort(out.begin(), out.end(), [](const Partner &p, const Partner &q) { return p.index < q.index; });
    }

    // ---- bonding ------------------------------------------------------------

    bool bonded(zkit_atom *a, zkit_atom *b) const {
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *u = a->bonds[i];
            if (u && (type(u) & (kBondLink | kBondNormal | kBondComplex)) && other(u, a) == b) return true;
        }
        return false;
    }

    // Bonds the centre to its partners, closest first.
    bool make_close_bonds(std::vector<Partner> &partners, int centre) {
        return ZBmakeCloseBonds(partners.data(), static_cast<int>(partners.size()), centre, &balance,
                                recs.data(), &fe, &bt, &bo, &lab, ef) != 0;
    }

    bool connect() {
        const int passes = (special == 0 || n > 999) ? 1 : 2;
        trace("use %d passes", passes);
        if (n > kGridAbove) {
            trace("using octree algorithm");
            build_grid();
        }
        const int balance0 = balance;
        std::vector<Partner> partners;
        for (;;) {
            bool restart = false;
            for (int pass = 1; pass <= passes && !restart; pass++) {
                trace("entering pass %d", pass);
                const bool last = pass == passes;
                for (int i = 0; i < n && !restart; i++) {
                    const Rec &r = recs[static_cast<size_t>(i)];
                    if (!last && r.el != kH) continue;
                    if (electrons(r.atom) == 0) continue;
                    search(i, last, partners);
                    if (partners.empty()) continue;
                    if (residues() && reslevel < 2) {
                        for (const Partner &p : partners)
                            if (p.distance < 0.5) {
                                trace("very close atoms %ld and %ld, attempt to redo resolution with residue "
                                      "check level %d",
                                      label(r.atom), label(p.atom), reslevel + 1);
                                restart = true;
                                break;
                            }
                        if (restart) break;
                    }
                    if (!make_close_bonds(partners, i)) return false;
                }
            }
            if (!restart) return true;
            // Every bond made so far goes; the atoms get their electrons back.
            while (ens->b.first)
                if (!ZBdeleteBond(bond_of(ens->b.first), 0, 0, ef)) return false;
            reset_ahead();
            for (size_t w = 0; w < recs.size(); w++) seti(fe, recs[w].atom, electrons0[w]);
            balance = balance0;
            reslevel++;
        }
    }

    // ---- hybridisation and hydrogen status ---------------------------------

    int special_bonds(const zkit_atom *a) const { return ZBspecialBondCount(const_cast<zkit_atom *>(a), const_cast<PropAccess *>(&bt)); }

    void hybridisation() {
        for (size_t w = 0; w < recs.size(); w++) {
            zkit_atom *a = recs[w].atom;
            const int e = recs[w].el, nb = static_cast<int>(a->nabonds);
            if (e == kO && nb == 3 && special_bonds(a) < 2) {
                sp3[w] = 1;
                trace("atom %ld element %ld with 3 bonds certain sp3", label(a), static_cast<long>(e));
            } else if (e == kO && nb == 2 && special_bonds(a) == 0) {
                sp3[w] = 1;
                trace("atom %ld element %ld with 2 bonds certain sp3", label(a), static_cast<long>(e));
            } else if ((e == kC || e == kN) && nb == 3) {
                Vec3 v[3];
                bool placed = true;
                for (int k = 0; k < 3 && placed; k++) {
                    zkit_atom *o = a->bonds[k] ? other(a->bonds[k], a) : nullptr;
                    const int j = o ? work(o) : -1;
                    placed = j >= 0;
                    if (!placed) break;
                    v[k].x = recs[static_cast<size_t>(j)].x - recs[w].x;
                    v[k].y = recs[static_cast<size_t>(j)].y - recs[w].y;
                    v[k].z = recs[static_cast<size_t>(j)].z - recs[w].z;
                }
                if (!placed) continue;
                const double t = std::fabs(ZBmultiplyVec3Vec3Vec3(&v[0], &v[1], &v[2]));
                if (t > 2.0) sp3[w] = 1;
                else if (t < 0.25) sp2[w] = 1;
                trace("atom %ld element %ld with 3 bonds triple product %.2f", label(a),
                      static_cast<long>(e), t);
            } else if ((e == kC || e == kSi || e == kN) && nb == 4) {
                sp3[w] = 1;
            }
        }
    }

    // The one heavy neighbour of a and its bond, when a has exactly one.
    zkit_bond *single_heavy_bond(zkit_atom *a, int *heavy, int *hcount) const {
        zkit_bond *found = nullptr;
        *heavy = *hcount = 0;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            zkit_atom *o = b ? other(b, a) : nullptr;
            if (!o) continue;
            if (z(o) == kH) {
                (*hcount)++;
            } else {
                (*heavy)++;
                found = b;
            }
        }
        return *heavy == 1 ? found : nullptr;
    }

    void full_hydrogen_status() {
        if (n / 6 > hydrogens) return;
        trace("final full H status level: %d", 1);
        for (Rec &r : recs) {
            zkit_atom *a = r.atom;
            if (r.el == kH || electrons(a) <= 0) continue;
            int heavy, hc;
            zkit_bond *b = single_heavy_bond(a, &heavy, &hc);
            if (b && exactly_normal(b) && order(b) == 1) {
                zkit_atom *y = other(b, a);
                if (electrons(y) <= 0) continue;
                int raise_by = 0;
                if ((r.el == kO || r.el == kS) && a->nabonds == 1) raise_by = 1;
                else if (r.el == kN && hc == 1 && a->nabonds == 2) raise_by = 1;
                else if (r.el == kN && a->nabonds == 1) raise_by = 2;
                raise_by = std::min(raise_by, std::min(electrons(a), electrons(y)));
                if (raise_by <= 0) continue;
                trace(raise_by == 1 ? "full h set dictates double bond on %ld to %ld"
                                    : "full h set dictates triple bond on %ld to %ld",
                      label(a), label(y));
                raise(b, raise_by);
            } else if (r.el == kN && heavy == 2 && hc == 0) {
                for (uint32_t i = 0; i < a->nabonds; i++) {
                    zkit_bond *u = a->bonds[i];
                    zkit_atom *y = u ? other(u, a) : nullptr;
                    if (!y || !exactly_normal(u) || order(u) != 1 || electrons(y) <= 0 || electrons(a) <= 0)
                        continue;
                    if (ZBcertainSingleBond(&xyz, &el, &lab, &bt, a, y)) continue;
                    trace("full h set dictates double bond on %ld to %ld", label(a), label(y));
                    raise(u, 1);
                    break;
                }
            }
        }
    }

    // ---- aromatic rings ----------------------------------------------------

    zkit_bond *ring_bond(zkit_chemobj_container *r, uint32_t i) const {
        return zkring::bond_between(zkring::ring_atom(r, i), zkring::ring_atom(r, (i + 1) % r->nobjs),
                                    bt, static_cast<uint32_t>(globcontrol.ringbondtypes));
    }
    bool in_any_ring_of(const zkit_atom *a) const { return in_ring(a); }

    int aromatic_rings() {
        trace("start aromatic ring identification");
        if (!ZBneed(ZBPROP(zkring::kR_SIZE), major, 0, ef, &rsize)) return -1;
        if (!ZBattachProp(ZBPROP(kB_ISAROMATIC), ens, ATTACH_SETDEFAULT, ef, &aro)) return -1;
        if (!ZBneed(ZBPROP(kA_RING_COUNT), major, 0, ef, &rc)) return -1;
        trace("basic input info computed");
        stamp();
        int found = 0;
        unsigned long total = 0;
        for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
            total++;
            auto *ring = reinterpret_cast<zkit_chemobj_container *>(o);
            const uint32_t sz = ring->nobjs;
            if (sz < 5 || sz > 7) continue;
            bool excluded = false;
            for (uint32_t i = 0; i < sz && !excluded; i++) {
                zkit_atom *a = zkring::ring_atom(ring, i);
                if (certain_sp3(a)) {
                    trace("ring of size %d contains certain sp3 atom and therefore is not aromatic",
                          static_cast<int>(sz));
                    excluded = true;
                } else if (sz == 6 && z(a) == kN && a->nabonds == 2) {
                    for (uint32_t k : {(i + 1) % sz, (i + sz - 1) % sz})
                        if (exocyclic_short_oxygen(zkring::ring_atom(ring, k))) {
                            trace("aro check aborted due to short-bond exocyclic oxygen");
                            excluded = true;
                        }
                }
            }
            if (excluded || !ZBringIsFlatLikeAromat(ring, &xyz, &el, &lab, 4.0, 6.7)) continue;
            trace("found flat aromatic ring of size %d", static_cast<int>(sz));
            found++;
            for (uint32_t i = 0; i < sz; i++)
                if (zkit_bond *b = ring_bond(ring, i)) seti(aro, b, 1);
            for (uint32_t i = 0; i < sz; i++) charge_ring_nitrogen(ring, i);
        }
        trace("%d aromatic rings found among %lu rings total.", found, total);
        return found;
    }
    bool exocyclic_short_oxygen(zkit_atom *c) const {
        if (z(c) != kC) return false;
        for (uint32_t i = 0; i < c->nabonds; i++) {
            zkit_atom *o = c->bonds[i] ? other(c->bonds[i], c) : nullptr;
            if (o && z(o) == kO && o->nabonds == 1 && distance(c, o) <= 1.26) return true;
        }
        return false;
    }
    // A three-bonded ring nitrogen with a lone pair and a bond out of the
    // rings gives up an electron to the ring in even-membered rings or with
    // a chalcogen two positions away.
    void charge_ring_nitrogen(zkit_chemobj_container *ring, uint32_t i) {
        zkit_atom *a = zkring::ring_atom(ring, i);
        const uint32_t sz = ring->nobjs;
        if (z(a) != kN || a->nabonds != 3 || electrons(a) != 2) return;
        bool chalcogen = false;
        for (uint32_t k : {(i + 2) % sz, (i + sz - 2) % sz}) {
            const int e = z(zkring::ring_atom(ring, k));
            chalcogen = chalcogen || e == kO || e == kS;
        }
        if (sz % 2 != 0 && !chalcogen) return;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_atom *o = a->bonds[k] ? other(a->bonds[k], a) : nullptr;
            if (o && z(o) != kH && !in_ring(o)) {
                trace("force N atom %ld in aro ring with exocylic bond to be charged", label(a));
                add_electrons(a, -1);
                return;
            }
        }
    }

    // ---- Kekule structure and ring corrections -----------------------------

    void kekule(int found) {
        ZBpurgeProperty(major, ZBPROP(kA_FORMAL_CHARGE), 0, ef);
        if (found > 0 && !ZBresolveArobonds(&aro, 0, 3, 1, -1)) {
            trace("resolution of aromatic systems FAILED");
            // The bonds found stay; the failure is the run's result.
            unresolved = true;
            ZBsetPropDefault(&aro, 0);
        }
        ZBpurgeProperty(major, ZBPROP(kA_FORMAL_CHARGE), 0, ef);
        ZBpurgeProperty(major, ZBPROP(kA_VALENCE), 0, ef);
        trace("aromatic ring identification finished");
        two_ring_double_bonds();
        multi_hetero();
        six_ring_alternation();
    }

    // A ring atom with two double bonds to ring atoms gives one of them up
    // to a ring neighbour beyond that still has an electron pair.
    void two_ring_double_bonds() {
        for (Rec &r : recs) {
            zkit_atom *x = r.atom;
            if (!in_ring(x)) continue;
            zkit_bond *xa = nullptr, *xb = nullptr;
            for (uint32_t i = 0; i < x->nabonds && !xb; i++) {
                zkit_bond *u = x->bonds[i];
                zkit_atom *y = normal_bit(u) && order(u) == 2 ? other(u, x) : nullptr;
                if (y && in_ring(y)) (xa ? xb : xa) = u;
            }
            if (!xb) continue;
            zkit_atom *a = other(xa, x), *b = other(xb, x);
            if (!shift_double_bond(x, xa, a, b)) shift_double_bond(x, xb, b, a);
        }
    }
    bool shift_double_bond(zkit_atom *x, zkit_bond *xa, zkit_atom *a, zkit_atom *skip) {
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *u = a->bonds[i];
            zkit_atom *p = normal_bit(u) ? other(u, a) : nullptr;
            if (!p || p == skip || p == x || !in_ring(p) || order(u) > 1) continue;
            if (electrons(p) <= 1) continue;
            add_electrons(x, 1);
            add_electrons(p, -1);
            seti(bo, xa, 1);
            seti(bo, u, order(u) + 1);
            return true;
        }
        return false;
    }

    // A ring heteroatom between a radical carbon (single bond) and a
    // heteroatom (double bond) of an aromatic system moves the double bond
    // to the carbon.
    void multi_hetero() {
        for (Rec &r : recs) {
            zkit_atom *x = r.atom;
            if (!in_ring(x) || geti(at, x) != kAtomNormal || r.el == kC || electrons(x) % 2 != 0) continue;
            zkit_bond *xc = nullptr, *xy = nullptr;
            for (uint32_t i = 0; i < x->nabonds; i++) {
                zkit_bond *u = x->bonds[i];
                zkit_atom *y = normal_bit(u) && geti(aro, u) ? other(u, x) : nullptr;
                if (!y || geti(at, y) != kAtomNormal) continue;
                if (!xc && z(y) == kC && electrons(y) % 2 != 0 && order(u) == 1) xc = u;
                else if (!xy && z(y) != kC && electrons(y) % 2 == 0 && order(u) == 2) xy = u;
            }
            if (!xc || !xy) continue;
            zkit_atom *c = other(xc, x), *y = other(xy, x);
            trace("aro multi-hetero correction for atoms %ld %ld %ld", label(x), label(c), label(y));
            add_electrons(c, -1);
            add_electrons(y, 1);
            seti(bo, xc, 2);
            seti(bo, xy, 1);
        }
    }

    void six_ring_alternation() {
        for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
            auto *ring = reinterpret_cast<zkit_chemobj_container *>(o);
            if (ring->nobjs != 6) continue;
            zkit_bond *b[6];
            bool alternate = true;
            for (uint32_t i = 0; i < 6 && alternate; i++) {
                b[i] = ring_bond(ring, i);
                alternate = b[i] && exactly_normal(b[i]) && (order(b[i]) == 1 || order(b[i]) == 2) &&
                            (i == 0 || order(b[i]) != order(b[i - 1]));
            }
            if (!alternate) continue;
            for (zkit_bond *x : b) seti(aro, x, 1);
        }
    }

    // ---- multiple bonds from short distances -------------------------------

    int valence(zkit_atom *a) const { return ZBgetAtomValence(a, const_cast<PropAccess *>(&bt), const_cast<PropAccess *>(&bo)); }

    bool oxygen_within(zkit_atom *a, double d) const {
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_atom *o = a->bonds[i] ? other(a->bonds[i], a) : nullptr;
            if (o && z(o) == kO && geti(at, o) == kAtomNormal && distance(a, o) < d) return true;
        }
        return false;
    }
    zkit_atom *first_non_oxygen_neighbour(zkit_atom *o) const {
        for (uint32_t i = 0; i < o->nabonds; i++) {
            zkit_bond *b = o->bonds[i];
            zkit_atom *y = normal_bit(b) ? other(b, o) : nullptr;
            if (y && z(y) != kO) return y;
        }
        return nullptr;
    }
    // The first ring of the list with fewer than 9 atoms that holds a.
    zkit_chemobj_container *small_ring_of(zkit_atom *a) const {
        for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
            auto *r = reinterpret_cast<zkit_chemobj_container *>(o);
            if (r->nobjs < 9 && ZBfindObjectInContainer(r, a) >= 0) return r;
        }
        return nullptr;
    }
    bool multiple_ring_bond(zkit_atom *a) const {
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            zkit_atom *y = b ? other(b, a) : nullptr;
            if (y && order(b) > 1 && in_ring(y)) return true;
        }
        return false;
    }
    bool other_hetero_neighbour(zkit_atom *nitrogen, zkit_atom *oxygen) const {
        for (uint32_t i = 0; i < nitrogen->nabonds; i++) {
            zkit_atom *y = nitrogen->bonds[i] ? other(nitrogen->bonds[i], nitrogen) : nullptr;
            if (y && y != oxygen && z(y) != kC && z(y) != kH) return true;
        }
        return false;
    }

    // Whether an applying row is refused by the local checks.
    bool refused(const MultiBondLimit &row, zkit_atom *a, zkit_atom *b, int pass) const {
        const int za = z(a), zb = z(b);
        if ((za == kO || zb == kO) && !(za == kO && zb == kO)) {
            if ((za == kO && valence(a) > 1) || (zb == kO && valence(b) > 1)) return true;
        }
        for (zkit_atom *x : {a, b}) {
            const int e = z(x), v = valence(x);
            if ((e == kS && v > 5) || (e == kP && v > 4) || (e == kC && v > 3)) return true;
        }
        for (zkit_atom *x : {a, b})
            if (in_ring(x) && small_ring_of(x) && multiple_ring_bond(x)) {
                trace("no allene bond in small ring on atom %ld", label(x));
                return true;
            }
        if (row.higher == kO && row.lower == kN && !other_hetero_neighbour(b, a)) return true;
        if (row.higher == kN && row.lower == kC && pass < 2 && electrons(a) == 1) return true;
        return false;
    }

    void multiple_bonds() {
        std::vector<zkit_bond *> bonds;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) bonds.push_back(bond_of(o));
        for (int pass = 0; pass <= 2; pass++) {
            trace("start multi bond pass %d", pass);
            for (zkit_bond *&slot : bonds) {
                zkit_bond *const u = slot;
                if (!exactly_normal(u) || geti(aro, u) || u->nbatoms != 2) continue;
                if (pass > 0 && order(u) > 1) continue;
                zkit_atom *a = u->atoms[0], *b = u->atoms[1];
                if (!a || !b) continue;
                if (z(a) < z(b)) std::swap(a, b);
                const int za = z(a), zb = z(b);
                if (za == kH || zb == kH || work(a) < 0 || work(b) < 0) continue;
                const double d = distance(a, b);
                if (za == kS && zb == kN && oxygen_within(a, 1.6)) continue;
                if (za == kN && zb == kC && oxygen_within(b, 1.35)) continue;
                if (za == kO && zb == kO) {
                    zkit_atom *x = first_non_oxygen_neighbour(a);
                    if (x && x == first_non_oxygen_neighbour(b)) {
                        zkit_bond *ax = ZBfindBond(a, x, nullptr, 0);
                        if (!ZBdeleteBond(u, 0, 0, ef)) continue;
                        // (its record is gone: the later passes pass over it)
                        slot = nullptr;
                        if (ax) raise(ax, 1);
                        continue;
                    }
                }
                if (za < kC) continue;
                apply_table(u, a, b, d, pass);
            }
        }
    }

    void apply_table(zkit_bond *u, zkit_atom *a, zkit_atom *b, double d, int pass) {
        const int za = z(a), zb = z(b);
        for (const MultiBondLimit &row : mb_limits) {
            if (row.higher > za) break;
            if (row.higher != za || row.lower != zb) continue;
            if (electrons(a) + row.allow_higher + 1 < row.order) continue;
            if (electrons(b) + row.allow_lower + 1 < row.order) continue;
            if (d > row.max || (pass == 0 && row.max - d < 0.05)) continue;
            if (row.aro && (!in_ring(a) || !in_ring(b))) continue;
            if (certain_sp3(a) || certain_sp3(b)) continue;
            const bool co_triple = row.higher == kO && row.lower == kC && row.order == 3;
            if (co_triple && b->nabonds >= 2) continue;
            if (refused(row, a, b, pass)) return;
            trace("form short multiple bond (order %d) in pass %d between atoms %ld and %ld "
                  "(distance %.2f, expected range %.2f - %.2f)",
                  row.order, pass, label(a), label(b), d, row.min, row.max);
            // A row raises the bond to its own order, never above it and
            // never above a triple bond.
            const int target = std::min(row.order, 3);
            if (order(u) >= target) return;
            if (electrons(b) <= 0) {
                add_electrons(a, 1);
                return;
            }
            if (electrons(a) <= 0) {
                add_electrons(b, 1);
                return;
            }
            raise(u, target - order(u));
            raised.insert(u);
            if (co_triple) {
                add_electrons(a, -1);
                add_electrons(b, 1);
            }
            return;
        }
    }

    // ---- path walks -----------------------------------------------------------

    // The simple paths from s to t of minlen to maxlen bonds over bonds of
    // the connection types, through atoms that pass, depth first without
    // recursion; visit(atoms, bonds, length) gets atoms 0..length and the
    // bonds leading to them (bonds[k] to atoms[k]) and returns false to
    // stop.  A walk takes at most kMaxWalkSteps steps, so that densely
    // fused systems cannot hold a run for long.
    template <class Pass, class Visit>
    void walk(zkit_atom *s, zkit_atom *t, int minlen, int maxlen, Pass passes, Visit visit) {
        const uint32_t mask = static_cast<uint32_t>(globcontrol.connbondtypes);
        std::vector<zkit_atom *> ap{s};
        std::vector<zkit_bond *> bp{nullptr};
        std::vector<uint32_t> next{0};
        std::unordered_set<const zkit_atom *> on{s};
        long steps = 0;
        while (!next.empty()) {
            zkit_atom *cur = ap.back();
            const int depth = static_cast<int>(ap.size()) - 1;
            if (next.back() >= cur->nabonds || depth >= maxlen) {
                if (ap.size() > 1) on.erase(cur);
                ap.pop_back();
                bp.pop_back();
                next.pop_back();
                continue;
            }
            zkit_bond *b = cur->bonds[next.back()++];
            if (!b || !ZBbondPassesMask(b, mask, &bt)) continue;
            zkit_atom *x = other(b, cur);
            if (!x || on.count(x) || !passes(x)) continue;
            if (++steps > kMaxWalkSteps) return;
            ap.push_back(x);
            bp.push_back(b);
            if (x == t) {
                const int len = depth + 1;
                const bool go_on = len < minlen || visit(ap, bp, len);
                ap.pop_back();
                bp.pop_back();
                if (!go_on) return;
                continue;
            }
            on.insert(x);
            next.push_back(0);
        }
    }

    // ---- heme check ---------------------------------------------------------

    // Large aromatic macrocycles (porphyrins and the like): a path of at
    // least 18 bonds through fused rings, closed by a bond that is not
    // flagged yet, is flagged aromatic throughout when most of it is.
    // False where the bonds' ring sizes could not be had.
    bool heme_check() {
        PropAccess brs;
        ZBinitPac(&brs, ef);
        if (!ZBneed(ZBPROP(zkring::kB_RINGSIZE), major, 0, ef, &brs)) return false;
        stamp();
        std::vector<zkit_bond *> bonds;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) bonds.push_back(bond_of(o));
        auto nonmetal = [&](const zkit_atom *a) { return !is_metal(z(a)); };
        for (zkit_bond *u : bonds) {
            if (!exactly_normal(u) || !geti(aro, u) || (geti(brs, u) & 0xf) || u->nbatoms != 2) continue;
            zkit_atom *a1 = u->atoms[0], *a2 = u->atoms[1];
            if (!a1 || !a2 || z(a1) > 8 || z(a2) > 8) continue;
            const int r1 = geti(rc, a1), r2 = geti(rc, a2);
            if (r1 < 2 && r2 < 2) continue;
            zkit_atom *start = r2 > r1 ? a2 : a1, *partner = start == a1 ? a2 : a1;
            zkit_atom *target = nullptr;
            bool outside = false;
            for (uint32_t i = 0; i < start->nabonds && !outside; i++) {
                zkit_bond *v = start->bonds[i];
                zkit_atom *y = normal_bit(v) ? other(v, start) : nullptr;
                if (!y) continue;
                if (!in_ring(y)) outside = true;
                else if (!geti(aro, v)) target = y;
            }
            if (outside || !target || z(target) > 8) continue;
            trace("heme check for atom triple %ld %ld %ld", label(start), label(partner), label(target));
            zkit_bond *closing = ZBfindBond(target, start, nullptr, 0);
            walk(start, target, 18, 20, nonmetal,
                 [&](const std::vector<zkit_atom *> &ap, const std::vector<zkit_bond *> &bp, int len) {
                     for (int k = 0; k <= len; k++)
                         if (certain_sp3(ap[static_cast<size_t>(k)])) return true;
                     int flagged = closing && geti(aro, closing) ? 1 : 0;
                     for (int k = 1; k <= len; k++)
                         if (geti(aro, bp[static_cast<size_t>(k)])) flagged++;
                     if (flagged > 5 && flagged >= (2 * len) / 3) {
                         for (int k = 1; k <= len; k++) seti(aro, bp[static_cast<size_t>(k)], 1);
                         if (closing) seti(aro, closing, 1);
                     }
                     return true;
                 });
        }
        return true;
    }

    // ---- radical equilibrator -------------------------------------------------

    PropAccess charge{}, hcount{};

    bool radical(const zkit_atom *a) const { return electrons(a) % 2 != 0; }
    bool normal_atom(const zkit_atom *a) const { return geti(at, a) == kAtomNormal; }
    bool certain_single(zkit_atom *a, zkit_atom *b) {
        return ZBcertainSingleBond(&xyz, &el, &lab, &bt, a, b) != 0;
    }
    bool has_aro_bond(const zkit_atom *a) const {
        for (uint32_t i = 0; i < a->nabonds; i++)
            if (a->bonds[i] && geti(aro, a->bonds[i])) return true;
        return false;
    }
    // The only bond of a one-bonded atom leads over a certainly single bond.
    bool only_bond_certainly_single(zkit_atom *a) {
        if (a->nabonds != 1 || !a->bonds[0]) return false;
        zkit_atom *o = other(a->bonds[0], a);
        return o && certain_single(a, o);
    }
    zkit_atom *only_neighbour(zkit_atom *a) const {
        return a->nabonds == 1 && a->bonds[0] ? other(a->bonds[0], a) : nullptr;
    }

    // A path from a radical S to E: the path's bonds change their orders by
    // one alternately so that the radical (or the charge at E) moves along.
    bool equilibrate(const std::vector<zkit_atom *> &ap, const std::vector<zkit_bond *> &bp, int e) {
        zkit_atom *s = ap[0], *end = ap[static_cast<size_t>(e)];
        const int first = order(bp[1]), last = order(bp[static_cast<size_t>(e)]);
        if (first != 2) {
            for (uint32_t i = 0; i < s->nabonds; i++) {
                zkit_bond *b = s->bonds[i];
                if (b && exactly_normal(b) && order(b) > 1) return true;
            }
        }
        for (int k = 1; k < e; k++)
            if (order(bp[static_cast<size_t>(k)]) == 1 && order(bp[static_cast<size_t>(k + 1)]) == 1) {
                trace("path unsuited, (two single bonds in row) but continue");
                return true;
            }
        if (last == 1 && z(end) == kN && electrons(end) == 1) {
            trace("path unsuited, (form pentavalent nitrogen) but continue");
            return true;
        }
        add_electrons(s, first == 2 ? 1 : -1);
        if (last == 2) {
            if (geti(charge, end) >= 0) add_electrons(end, 1);
        } else if (last == 1) {
            if (geti(charge, end) < 0) {
                seti(charge, end, geti(charge, end) + 1);
                add_electrons(end, -2);
            } else {
                add_electrons(end, -1);
            }
        }
        for (int k = 1; k <= e; k++) {
            zkit_bond *b = bp[static_cast<size_t>(k)];
            if (order(b) == 1) {
                seti(bo, b, 2);
                continue;
            }
            if (order(b) == 2 && k < e && order(bp[static_cast<size_t>(k + 1)]) == 2 && geti(charge, end) == 0)
                add_electrons(ap[static_cast<size_t>(k)], 2);
            seti(bo, b, order(b) - 1);
        }
        trace("abort path walking - equilibration successful");
        return false;
    }

    // False where the charges or hydrogen counts it needs could not be had.
    bool radical_equilibrator() {
        int normal = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            if (normal_atom(atom_of(o))) normal++;
        if (!((hydrogens != 0 && normal / 10 < hydrogens) || normal <= 59)) return true;
        trace("start radical equilibrator");
        // Without a radical there is nothing to move.
        bool any_radical = false;
        for (const Rec &r : recs) any_radical = any_radical || radical(r.atom);
        if (!any_radical) return true;
        ZBinitPacs(ef, &charge, &hcount, nullptr);
        if (!ZBneed(ZBPROP(kA_FORMAL_CHARGE), major, 0, ef, &charge) ||
            !ZBneed(ZBPROP(kA_HCOUNT), major, 0, ef, &hcount))
            return false;
        stamp();
        const int depth = n <= 100 ? 10 : 6;
        auto any = [](const zkit_atom *) { return true; };
        auto walk_to = [&](zkit_atom *r, zkit_atom *q) {
            walk(r, q, 1, depth, any,
                 [&](const std::vector<zkit_atom *> &ap, const std::vector<zkit_bond *> &bp, int e) {
                     return equilibrate(ap, bp, e);
                 });
        };
        std::vector<zkit_atom *> atoms;
        for (const Rec &r : recs) atoms.push_back(r.atom);
        // Only atoms a walk can reach are tried: those within the walk's
        // depth of the radical (the others would give no path anyway), so
        // that a large structure is not tried pair by pair.
        const uint32_t mask = static_cast<uint32_t>(globcontrol.connbondtypes);
        std::unordered_set<const zkit_atom *> near;
        auto reach = [&](zkit_atom *r) {
            near.clear();
            near.insert(r);
            std::vector<zkit_atom *> layer{r}, nextlayer;
            for (int d = 0; d < depth && !layer.empty(); d++) {
                nextlayer.clear();
                for (zkit_atom *a : layer)
                    for (uint32_t i = 0; i < a->nabonds; i++) {
                        zkit_bond *b = a->bonds[i];
                        zkit_atom *x = b && ZBbondPassesMask(b, mask, &bt) ? other(b, a) : nullptr;
                        if (x && near.insert(x).second) nextlayer.push_back(x);
                    }
                layer.swap(nextlayer);
            }
        };
        // The atoms reached, in record order (atoms[w] has work index w):
        // they are tried as the atoms in order would be, the others passed
        // over without a look.
        std::vector<size_t> reached;
        auto reached_in_order = [&]() -> const std::vector<size_t> & {
            reached.clear();
            for (const zkit_atom *x : near) {
                const int w = work(x);
                if (w >= 0 && static_cast<size_t>(w) < atoms.size() && atoms[static_cast<size_t>(w)] == x)
                    reached.push_back(static_cast<size_t>(w));
            }
            std::sort(reached.begin(), reached.end());
            return reached;
        };
        // Radicals next to a negative charge.
        for (zkit_atom *r : atoms) {
            if (!radical(r) || !normal_atom(r) || certain_sp3(r) || only_bond_certainly_single(r)) continue;
            reach(r);
            for (size_t w : reached_in_order()) {
                zkit_atom *q = atoms[w];
                if (q == r || !near.count(q) || !normal_atom(q) || certain_sp3(q) || !radical(q) || geti(charge, q) >= 0 ||
                    q->nabonds != 1 || certain_single(r, q))
                    continue;
                trace("try equilibration of radical/charge between %ld (radical) and %ld (charged)", label(r),
                      label(q));
                walk_to(r, q);
                if (!radical(r)) {
                    trace("equilibration of radical/charge between %ld (radical) and %ld (charged) successful",
                          label(r), label(q));
                    break;
                }
            }
        }
        // Pairs of radicals: first of like elements, then any.
        for (int round = 0; round < 2; round++) {
            for (size_t i = 0; i < atoms.size(); i++) {
                zkit_atom *r = atoms[i];
                if (!radical(r) || !normal_atom(r) || certain_sp3(r) || r->nabonds > 3 || has_aro_bond(r))
                    continue;
                if (only_bond_certainly_single(r)) continue;
                if (zkit_atom *o = only_neighbour(r); o && has_aro_bond(o)) continue;
                reach(r);
                for (size_t j : reached_in_order()) {
                    if (j <= i) continue;
                    if (!radical(r)) break;
                    zkit_atom *q = atoms[j];
                    if (!near.count(q) || !normal_atom(q) || certain_sp3(q) || has_aro_bond(q)) continue;
                    zkit_bond *rq = ZBfindBond(r, q, nullptr, 0);
                    if (geti(hcount, r) == 0 && geti(hcount, q) == 0 && certain_single(r, q)) continue;
                    if (zkit_atom *o = only_neighbour(q); o && has_aro_bond(o)) continue;
                    if (rq && raised.count(rq)) continue;
                    if (electrons(q) % 2 == 0) {
                        const int doubles =
                            ZBgetAtomDoublebondCount(q, &bt, &bo, nullptr, nullptr);
                        if (!(doubles >= 2 && electrons(q) >= 1)) continue;
                    }
                    if (round == 0 && (z(r) == kC) != (z(q) == kC)) continue;
                    trace("try equilibration of radicals between %ld and %ld", label(r), label(q));
                    walk_to(r, q);
                    if (!radical(r))
                        trace("equilibration of radicals between %ld and %ld successful", label(r), label(q));
                }
            }
        }
        ZBpurgeProperty(major, ZBPROP(kA_VALENCE), 0, ef);
        return true;
    }

    // ---- repairs -----------------------------------------------------------

    // A link bond from X to P goes to an atom Q like P, bonded to P, closer
    // to X and not bonded to it yet.  False where the new link could not be
    // made (short of memory): the run then fails, with the old link already
    // deleted.
    bool move_link_bonds() {
        for (size_t w = 0; w < recs.size(); w++) {
            zkit_atom *x = recs[w].atom;
            if (x->nabonds < 2) continue;
            zkit_bond *link = nullptr;
            for (uint32_t i = 0; i < x->nabonds && !link; i++)
                if (x->bonds[i] && type(x->bonds[i]) == kBondLink) link = x->bonds[i];
            zkit_atom *p = link ? other(link, x) : nullptr;
            if (!p || work(p) < 0) continue;
            const double dp = distance(x, p);
            zkit_atom *q = nullptr;
            for (uint32_t i = 0; i < p->nabonds && !q; i++) {
                zkit_bond *u = p->bonds[i];
                zkit_atom *c = u && (type(u) == kBondLink || type(u) == kBondNormal) ? other(u, p) : nullptr;
                if (!c || c == x || work(c) < 0 || geti(at, c) != geti(at, p) || z(c) != z(p)) continue;
                zkit_bond *xc = ZBfindBond(x, c, nullptr, 0);
                if ((xc && type(xc) == kBondNormal) || distance(x, c) >= dp) continue;
                q = c;
            }
            if (!q) continue;
            trace("move link bond from atom %ld %ld to %ld %ld", label(x), label(p), label(x), label(q));
            const int wq = work(q);
            if (!ZBdeleteBond(link, 0, 0, ef)) continue;
            zkit_atom *a1 = recs[w].atom, *a2 = recs[static_cast<size_t>(wq)].atom;
            if (!ZBaddBond(&a1, &a2, kBondLink, 1, 0, ef, &bt, &bo)) return false;
            recs[w].atom = a1;
            recs[static_cast<size_t>(wq)].atom = a2;
        }
        return true;
    }

    // A terminal oxygen on a single bond out of the rings, and its neighbour.
    zkit_atom *terminal_oxygen(zkit_atom *o) const {
        if (z(o) != kO || geti(at, o) != kAtomNormal || o->nabonds != 1 || !o->bonds[0]) return nullptr;
        if (order(o->bonds[0]) > 1 || in_ring(o)) return nullptr;
        zkit_atom *x = other(o->bonds[0], o);
        return x && !in_ring(x) ? x : nullptr;
    }

    bool repairs() {
        for (Rec &r : recs) {
            zkit_atom *o = r.atom, *x = terminal_oxygen(o);
            if (!x || electrons(x) <= 0) continue;
            for (uint32_t i = 0; i < x->nabonds; i++) {
                zkit_bond *b = x->bonds[i];
                zkit_atom *y = normal_bit(b) && order(b) < 2 ? other(b, x) : nullptr;
                if (!y || y == o || z(y) != kO || geti(at, y) != kAtomNormal) continue;
                trace("force C=O double bond between %ld and %ld", label(o), label(x));
                raise(o->bonds[0], 1);
                break;
            }
        }
        for (Rec &r : recs) {
            zkit_atom *o = r.atom, *x = terminal_oxygen(o);
            if (!x || geti(at, x) != kAtomNormal || (z(x) != kC && z(x) != kP)) continue;
            const int want = z(x) == kC ? kN : kC;
            for (uint32_t i = 0; i < x->nabonds; i++) {
                zkit_bond *b = x->bonds[i];
                zkit_atom *y = normal_bit(b) && order(b) != 1 ? other(b, x) : nullptr;
                if (!y || z(y) != want || geti(at, y) != kAtomNormal || in_ring(y)) continue;
                if (z(x) == kC) trace("fix amide at carbon atom %ld", label(x));
                else trace("fix P-O at phosphorus atom %ld", label(x));
                add_electrons(o, -1);
                add_electrons(y, 1);
                seti(bo, o->bonds[0], order(o->bonds[0]) + 1);
                seti(bo, b, order(b) - 1);
                break;
            }
        }
        if (!move_link_bonds()) return false;
        for (Rec &r : recs) {
            zkit_atom *a = r.atom;
            if (z(a) != kN || geti(at, a) != kAtomNormal || !in_ring(a) || electrons(a) > 1 ||
                a->nabonds != 3)
                continue;
            int outside = 0, arosingle = 0, ringdouble = 0;
            for (uint32_t i = 0; i < 3; i++) {
                zkit_bond *b = a->bonds[i];
                zkit_atom *y = normal_bit(b) ? other(b, a) : nullptr;
                if (!y) continue;
                if (!in_ring(y)) outside++;
                else if (order(b) == 2) ringdouble++;
                else if (geti(aro, b) && order(b) < 2) arosingle++;
            }
            const bool flat = sp2[static_cast<size_t>(work(a))] || (outside == 1 && arosingle == 2);
            if (flat && electrons(a) > 0 && ringdouble == 0) {
                seti(fe, a, 2);
                trace("reset spurious N charge on atom %ld", label(a));
            }
        }
        return true;
    }

    // Perception run on the way (rings, the Kekule resolver) keeps its own
    // state in the atoms' work cells: the work indices are written back.
    void stamp() {
        for (size_t w = 0; w < recs.size(); w++) {
            recs[w].atom->scratch = pv_null;
            recs[w].atom->scratch.l = static_cast<int32_t>(w + 1);
        }
    }

    void release() {
        for (Rec &r : recs) r.atom->scratch = pv_null;
    }

    // After a run that failed: its bonds go and the atoms get their free
    // electrons back; false where a bond could not be taken away.
    bool undo() {
        while (ens->b.first)
            if (!ZBdeleteBond(bond_of(ens->b.first), 0, 0, ef)) return false;
        for (size_t w = 0; w < recs.size() && w < electrons0.size(); w++) seti(fe, recs[w].atom, electrons0[w]);
        return true;
    }
};

}  // namespace

extern "C" {

int ZBmakeCloseBonds(ClosePartner *partners, int count, int centre, int *balance, CloseAtom *records,
                     PropAccessP freeelectrons, PropAccessP btype, PropAccessP border, PropAccessP label,
                     ErrorFuncP ef) {
    if (!records || !freeelectrons || !btype || !border || centre < 0 || count < 0 || (count && !partners))
        return 0;
    int dummy = 0;
    int &bal = balance ? *balance : dummy;
    const PropAccess &fe = *freeelectrons, &bt = *btype;
    auto electrons = [&](const zkit_atom *a) { return geti(fe, a); };
    auto add_electrons = [&](zkit_atom *a, int k) { seti(fe, a, geti(fe, a) + k); };
    auto lab = [&](const zkit_atom *a) { return label ? static_cast<long>(geti(*label, a)) : 0L; };
    closeness_types = btype;
    std::stable_sort(partners, partners + count, [](const ClosePartner &p, const ClosePartner &q) {
        return ZBcompareAtomCloseness(&p, &q) < 0;
    });
    closeness_types = nullptr;
    CloseAtom &c = records[centre];
    for (int k = 0; k < count; k++) {
        const ClosePartner &p = partners[k];
        CloseAtom &o = records[p.index];
        zkit_atom *x = c.atom, *y = o.atom;
        const int zx = c.el, zy = o.el;
        if (p.distance < kTooClose) {
            trace("refuse to create spurious extremely short bond between atoms %ld and %ld (dist %.2f)", lab(x),
                  lab(y), p.distance);
            continue;
        }
        // Each partner starts from a valence bond: the type chosen for one
        // partner does not carry over to the next.
        int type = kBondNormal;
        if (electrons(x) <= 0) {
            if (bal < 0) {
                bal++;
                add_electrons(x, 1);
            } else {
                type = kBondLink;
            }
        }
        if ((is_metal(zx) && (zy == kN || zy == kO)) || (is_metal(zy) && (zx == kN || zx == kO)) ||
            (is_metal(zx) && is_metal(zy)))
            type = kBondComplex;
        bool bonded = false;
        for (uint32_t i = 0; i < x->nabonds && !bonded; i++) {
            zkit_bond *u = x->bonds[i];
            bonded = u && (geti(bt, u) & (kBondLink | kBondNormal | kBondComplex)) && ZBfindOtherBondAtom(u, x) == y;
        }
        if (bonded) continue;
        if (type == kBondNormal && electrons(y) <= 0) {
            if (bal < 0) {
                trace("artificially inflate electron count on atom %ld to allow bonding with %ld", lab(y), lab(x));
                add_electrons(y, 1);
            } else if (zx == kH && zy == kH) {
                continue;
            } else {
                type = kBondLink;
            }
        }
        zkit_atom *a1 = x, *a2 = y;
        zkit_bond *b = ZBaddBond(&a1, &a2, type, 1, 0, ef, btype, border);
        if (!b) return 0;
        // Atom records move when their bond cells grow.
        c.atom = a1;
        o.atom = a2;
        trace("create %s bond %ld -> %ld length %.2f",
              type == kBondNormal ? "vb" : type == kBondComplex ? "complex" : "link", lab(a1), lab(a2), p.distance);
        if (type == kBondNormal) {
            add_electrons(a1, -1);
            add_electrons(a2, -1);
        }
    }
    return 1;
}

int ZBcompareAtomCloseness(const void *pa, const void *pb) {
    const auto *a = static_cast<const ClosePartner *>(pa), *b = static_cast<const ClosePartner *>(pb);
    const double tol = 1e-5 * std::fabs(b->distance);
    if (a->distance != b->distance && std::fabs(a->distance - b->distance) >= tol)
        return a->distance < b->distance ? -1 : 1;
    if (a->atom && b->atom && a->atom->nabonds != b->atom->nabonds)
        return a->atom->nabonds < b->atom->nabonds ? -1 : 1;
    const int na = a->atom ? normal_bonds_of(a->atom) : 0, nb = b->atom ? normal_bonds_of(b->atom) : 0;
    return na < nb ? -1 : na > nb ? 1 : 0;
}

int ZBgetAtomValence(zkit_atom *atom, PropAccessP btype, PropAccessP border) {
    if (!atom || !btype || !border) return 0;
    int v = 0;
    for (uint32_t i = 0; i < atom->nabonds; i++)
        if (atom->bonds[i] && geti(*btype, atom->bonds[i]) == kBondNormal) v += geti(*border, atom->bonds[i]);
    return v;
}

int ZBgetAtomArobondCount(zkit_atom *atom, PropAccessP btype, PropAccessP flag) {
    if (!atom || !btype || !flag) return 0;
    int n = 0;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (b && geti(*btype, b) == kBondNormal && geti(*flag, b)) n++;
    }
    return n;
}

int ZBspecialBondCount(zkit_atom *atom, PropAccessP btype) {
    if (!atom || !btype) return 0;
    int n = 0;
    for (uint32_t i = 0; i < atom->nabonds; i++)
        if (atom->bonds[i] && geti(*btype, atom->bonds[i]) != kBondNormal) n++;
    return n;
}

int ZBcertainSingleBond(PropAccessP xyz, PropAccessP element, PropAccessP label, PropAccessP btype,
                        zkit_atom *a, zkit_atom *b) {
    if (!xyz || !element || !a || !b || !ZBfindBond(a, b, btype, 0)) return 0;
    const PropValue *ca = cell(*xyz, a), *cb = cell(*xyz, b);
    if (!ca || !cb || ca->fv.size < 3 || cb->fv.size < 3 || !ca->fv.elements || !cb->fv.elements) return 0;
    double d2 = 0;
    for (int k = 0; k < 3; k++) {
        const double t = static_cast<double>(ca->fv.elements[k]) - cb->fv.elements[k];
        d2 += t * t;
    }
    const double d = std::sqrt(d2);
    if (d > 3.0) return 0;
    int hi = geti(*element, a), lo = geti(*element, b);
    if (hi < lo) std::swap(hi, lo);
    for (const SingleBondLimit &s : sb_certain) {
        if (s.higher != hi || s.lower != lo || d < s.min) continue;
        trace("certain single bond between %ld and %ld len %.2f min %.2f",
              label ? static_cast<long>(geti(*label, a)) : 0L,
              label ? static_cast<long>(geti(*label, b)) : 0L, d, s.min);
        return 1;
    }
    return 0;
}

int ZBgetConnectivity(zkit_ens *ens, int skipcensus, int groupbit, ErrorFuncP ef) {
    (void)skipcensus;
    if (!ens || groupbit > 31) return 0;
    // A request for the bond list made while the bonds are being built
    // (a property this run needs) finds the list as it is.
    static thread_local zkit_ens *running = nullptr;
    if (running == ens) return 1;
    Run run(ens, ef);
    run.groupbit = groupbit;
    zkit_majorobj *major = run.major;
    // The bond list counts as set up while it is built, so that the
    // properties this run needs do not ask for it again; the bond
    // properties are the run's to write: attached valid.
    const unsigned wassetup = ens->b.status.setup;
    const bool empty = !ens->b.first;
    ens->b.status.setup = 1;
    if (!ZBattachProp(ZBPROP(kB_TYPE), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, ef, &run.bt) ||
        !ZBattachProp(ZBPROP(kB_ORDER), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, ef, &run.bo)) {
        ens->b.status.setup = wassetup;
        return 0;
    }
    trace("basic connectivity generation started, VdW factor is %.2f", kVdwFactor);
    zkit_ens *outer = running;
    running = ens;
    struct Restore {
        zkit_ens *&slot, *value;
        ~Restore() { slot = value; }
    } restore{running, outer};
    if (!ZBneed(ZBPROP(kA_ELEMENT), major, 0, ef, &run.el) ||
        !ZBneed(ZBPROP(kA_XYZ), major, NEED_MAGICSTATS, ef, &run.xyz) ||
        !ZBneed(ZBPROP(kA_FREE_ELECTRONS), major, 0, ef, &run.fe) ||
        !ZBneed(ZBPROP(kA_TYPE), major, 0, ef, &run.at) ||
        !ZBneed(ZBPROP(kA_LABEL), major, 0, ef, &run.lab)) {
        trace("FAILED: required information missing");
        ens->b.status.setup = wassetup;
        return 0;
    }
    PropAccess charge;
    ZBinitPac(&charge, ef);
    const bool haveCharge = ZBneedValid(ZBPROP(kE_CHARGE), major, ef, &charge) != 0;
    if (haveCharge) run.balance = geti(charge, ens);
    ZBsetPacLock(&run.xyz, 1);
    if (haveCharge) ZBsetPacLock(&charge, 1);
    bool ok = false;
    try {
        run.find_residues();
        run.census();
        ok = run.connect();
        if (ok) {
            run.hybridisation();
            run.full_hydrogen_status();
            ens->b.status.setup = 1;
            bool multi = false;
            for (const Rec &r : run.recs)
                if (r.el == kH && r.atom->nabonds > 1) multi = true;
            ok = !multi || ZBresolveMultibondedHydrogen(ens, ef);
            const int found = ok ? run.aromatic_rings() : -1;
            ok = found >= 0 && run.heme_check();
            if (ok) {
                run.stamp();
                run.kekule(found);
                run.stamp();
                run.multiple_bonds();
                ok = run.radical_equilibrator();
            }
            if (ok) {
                ZBpurgeProperty(major, ZBPROP(kA_VALENCE), 0, ef);
                run.stamp();
                ok = run.repairs();
            }
            if (ok) {
                ZBpurgePropertyInPac(&run.aro);
                ZBpurgeProperty(major, ZBPROP(kA_FORMAL_CHARGE), 0, ef);
            }
        }
    } catch (...) {
        ZBerror(ef, 1);
        ok = false;
    }
    run.release();
    ZBsetPacLock(&run.xyz, 0);
    if (haveCharge) ZBsetPacLock(&charge, 0);
    if (!ok) {
        // No part of the bonds stays: the list is built again when next
        // asked for (one that held bonds before the run is left as it is).
        if (empty && run.undo()) ens->b.status.setup = wassetup;
        return 0;
    }
    if (run.unresolved) return ZBerror(ef, kNoAromaticResolution);
    return 1;
}

}  // extern "C"
