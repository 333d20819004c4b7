// Voronoi cells of the atoms of a 2D drawing: the region of the plane
// closer to an atom than to any other, by a sweep line over the sites
// (the atoms and a frame of dummy sites that closes the outer cells), a
// bucketed queue of circle events and a hashed list of half-edges.  Every
// site, vertex and edge knows the atoms it belongs to, so that the cells
// can be put together from the finished edges.
#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <vector>

#include "compute/zkit_geo_int.h"
#include "compute/zkit_prop_int.h"

using namespace zkprop;

namespace {

constexpr uint32_t kTracePcalc = 1u << 1;
constexpr int kMaxCellEdges = 50;

// Serves both as an input site and as a Voronoi vertex. An input site has its rank in sweep order
// in nbr and at most one atom, in atom[0]; a dummy has none. A vertex keeps nbr at -1 until its
// circle event is handled, and names up to three atoms whose cells meet there.
struct Site {
    double x = 0, y = 0;
    int nbr = -1;
    zkit_chemobj *atom[3] = {nullptr, nullptr, nullptr};
};

// The bisector a*x + b*y = c of the sites reg[0] and reg[1], scaled so that the larger of the two
// coefficients is 1. reg[1] is never below reg[0], which intersect and right_of rely on. ep[0] and
// ep[1] stay null until the sweep finds that end of the edge.
struct Edge {
    double a = 0, b = 0, c = 0;
    Site *ep[2] = {nullptr, nullptr};
    Site *reg[2] = {nullptr, nullptr};
    int nbr = 0;
};

// Marks a half-edge that has left the list. A hash bucket may still point at it, so the half-edge
// stays allocated and get_hash recognises it by this address.
Edge kDeleted;

// One side of a bisector in the list of boundaries along the sweep line, ordered left to right.
// While it waits in the event queue, vertex is the point where it meets its right neighbour and
// ystar the height at which the sweep line reaches that event. The queue's bucket heads are of
// this type too, and use only pqnext.
struct HalfEdge {
    HalfEdge *left = nullptr, *right = nullptr;
    Edge *edge = nullptr;
    int pm = 0;  // 0 left, 1 right
    Site *vertex = nullptr;
    double ystar = 0;
    HalfEdge *pqnext = nullptr;
};

// A finished edge with both ends known. Index k of x, y and vnum is an end of the edge, but index
// k of atom is one of the two sites beside it (null for a dummy), so the two have nothing to do
// with each other.
struct OutEdge {
    double x[2], y[2];
    zkit_chemobj *atom[2];
    int vnum[2];
};

// Relative comparison measured against b: 100.0005 and 100 are the same (5e-6), 100.002 and 100
// are not (2e-5). The test of b keeps the division off zero, so zero matches only zero.
bool same(double a, double b) {
    return a == b || (b != 0 && std::fabs((a - b) / b) < 1e-5);
}

long label_of(const PropAccess &label, const zkit_chemobj *a) { return a ? geti(label, a) : -1; }

// The sites must be sorted by y, then x, be free of duplicates and number at least one. They are
// held by reference, and edges point into them, so the vector must neither change nor go away
// while the sweep lives.
class Sweep {
public:
    Sweep(std::vector<Site> &sites, double xmin, double xmax, double ymin, double ymax, bool debug,
          const PropAccess &label)
        : sites_(sites), xmin_(xmin), ymin_(ymin), debug_(debug), label_(label) {
        dx_ = xmax - xmin;
        dy_ = ymax - ymin;
        // Both spans are divisors in the bucket formulas, so a flat or single-point drawing gets 1
        // instead of 0.
        if (!(dx_ > 0)) dx_ = 1.0;
        if (!(dy_ > 0)) dy_ = 1.0;
        // Bucket counts grow with the square root of the site count: 20 sites give r = 4, hence 16
        // queue buckets and 8 hash buckets. The added 4 keeps r at 2 or more, so that the first
        // and last hash buckets are distinct even for one site.
        const int r = static_cast<int>(std::sqrt(static_cast<double>(sites.size() + 4)));
        pqsize_ = 4 * r;
        elsize_ = 2 * r;
        pq_.assign(static_cast<size_t>(pqsize_), HalfEdge{});
        hash_.assign(static_cast<size_t>(elsize_), nullptr);
        leftend_ = make_he(nullptr, 0);
        rightend_ = make_he(nullptr, 0);
        leftend_->right = rightend_;
        rightend_->left = leftend_;
        // The two list ends have no edge and are never removed, and left_bound writes only to the
        // buckets between them. Its outward search therefore always meets an entry.
        hash_[0] = leftend_;
        hash_[static_cast<size_t>(elsize_ - 1)] = rightend_;
    }

    // Handles site and circle events in order of height until both run out. Edges that never got a
    // second end are not in the result. The result is moved out, so a Sweep is good for one run.
    std::vector<OutEdge> run() {
        size_t next = 0;
        // The lowest site makes no event of its own: it is the region beside the two list ends,
        // which left_reg and right_reg return for a half-edge without an edge.
        bottom_ = &sites_[next++];
        trace_site(bottom_);
        Site *newsite = next < sites_.size() ? &sites_[next++] : nullptr;
        for (;;) {
            double ix = 0, iy = 0;
            if (pqcount_) pq_min(ix, iy);
            // The lower event goes first, and at equal height the one further left. A circle event
            // counts at the top of its circle (ystar), not at the height of its vertex.
            if (newsite && (!pqcount_ || newsite->y < iy || (same(newsite->y, iy) && newsite->x < ix))) {
                trace_site(newsite);
                // The new site falls into the region between lbnd and rbnd, which belongs to bot.
                // Its bisector with bot enters the list as two half-edges side by side, left one
                // first, and the region of the new site lies between them.
                HalfEdge *lbnd = left_bound(newsite->x, newsite->y);
                HalfEdge *rbnd = lbnd->right;
                Site *bot = right_reg(lbnd);
                Edge *e = bisect(bot, newsite);
                HalfEdge *bis = make_he(e, 0);
                insert(lbnd, bis);
                if (Site *p = intersect(lbnd, bis)) {
                    // lbnd now has a new right neighbour, so the event queued for its old one no
                    // longer holds and has to leave the queue before the new one is entered.
                    pq_delete(lbnd);
                    pq_insert(lbnd, p, dist(p, newsite));
                }
                lbnd = bis;
                bis = make_he(e, 1);
                insert(lbnd, bis);
                if (Site *p = intersect(bis, rbnd)) pq_insert(bis, p, dist(p, newsite));
                newsite = next < sites_.size() ? &sites_[next++] : nullptr;
            } else if (pqcount_) {
                HalfEdge *lbnd = pq_extract_min();
                // The neighbours are read before the two half-edges are unlinked. The region
                // between lbnd and rbnd shrinks to nothing at the vertex, which leaves its
                // neighbours bot and top adjacent.
                HalfEdge *llbnd = lbnd->left, *rbnd = lbnd->right, *rrbnd = rbnd->right;
                Site *bot = left_reg(lbnd), *top = right_reg(rbnd);
                Site *v = lbnd->vertex;
                // Vertices get their numbers only here, so candidates dropped from the queue never
                // have one. cell_polygon joins edges by these numbers and not by coordinates.
                v->nbr = nvertices_++;
                if (debug_)
                    ZBtrace(kTracePcalc, 0, "v %f %f (atom %ld %ld %ld)\n", v->x, v->y,
                            label_of(label_, v->atom[0]), label_of(label_, v->atom[1]),
                            label_of(label_, v->atom[2]));
                endpoint(lbnd->edge, lbnd->pm, v);
                endpoint(rbnd->edge, rbnd->pm, v);
                remove(lbnd);
                // rbnd may have an event of its own waiting with its right neighbour, which ends
                // with it. This has to come while rbnd still holds the ystar that names its
                // bucket.
                pq_delete(rbnd);
                remove(rbnd);
                int pm = 0;
                // Puts the higher site into reg[1] again. The swap turns the edge round, so the
                // half that goes on upwards is then the right one (pm 1), and the vertex just
                // found becomes the opposite end, 1 - pm.
                if (bot->y > top->y) {
                    std::swap(bot, top);
                    pm = 1;
                }
                Edge *e = bisect(bot, top);
                HalfEdge *bis = make_he(e, pm);
                insert(llbnd, bis);
                endpoint(e, 1 - pm, v);
                if (Site *p = intersect(llbnd, bis)) {
                    pq_delete(llbnd);
                    // The vertex is equally far from the three sites around it, so the distance to
                    // bot gives the circle's radius.
                    pq_insert(llbnd, p, dist(p, bot));
                }
                if (Site *p = intersect(bis, rrbnd)) pq_insert(bis, p, dist(p, bot));
            } else {
                break;
            }
        }
        return std::move(out_);
    }

private:
    HalfEdge *make_he(Edge *e, int pm) {
        hes_.emplace_back();
        HalfEdge *h = &hes_.back();
        h->edge = e;
        h->pm = pm;
        return h;
    }
    static void insert(HalfEdge *lb, HalfEdge *h) {
        h->left = lb;
        h->right = lb->right;
        lb->right->left = h;
        lb->right = h;
    }
    static void remove(HalfEdge *h) {
        h->left->right = h->right;
        h->right->left = h->left;
        h->edge = &kDeleted;
    }
    Site *left_reg(HalfEdge *h) const {
        if (!h->edge) return bottom_;
        return h->pm == 0 ? h->edge->reg[0] : h->edge->reg[1];
    }
    Site *right_reg(HalfEdge *h) const {
        if (!h->edge) return bottom_;
        return h->pm == 0 ? h->edge->reg[1] : h->edge->reg[0];
    }
    static double dist(const Site *s, const Site *t) { return std::hypot(s->x - t->x, s->y - t->y); }

    void trace_site(const Site *s) const {
        if (debug_) ZBtrace(kTracePcalc, 0, "s %f %f (atom %ld)\n", s->x, s->y, label_of(label_, s->atom[0]));
    }

    // The line starts as dx*x + dy*y = c through the midpoint and is divided by the larger
    // difference. For (1,0) and (3,1), c = 2 + 2.5 = 4.5, which scales to x + 0.5y = 2.25, and the
    // midpoint (2, 0.5) satisfies it. Two sites on one position would divide by zero, which is why
    // voronoi drops duplicates first.
    Edge *bisect(Site *s1, Site *s2) {
        edges_.emplace_back();
        Edge *e = &edges_.back();
        e->reg[0] = s1;
        e->reg[1] = s2;
        const double dx = s2->x - s1->x, dy = s2->y - s1->y;
        e->c = s1->x * dx + s1->y * dy + (dx * dx + dy * dy) * 0.5;
        if (std::fabs(dx) > std::fabs(dy)) {
            e->a = 1.0;
            e->b = dy / dx;
            e->c /= dx;
        } else {
            e->b = 1.0;
            e->a = dx / dy;
            e->c /= dy;
        }
        e->nbr = nedges_++;
        if (debug_)
            ZBtrace(kTracePcalc, 0, "l %f %f %f (atoms %ld %ld)\n", e->a, e->b, e->c,
                    label_of(label_, s1->atom[0]), label_of(label_, s2->atom[0]));
        return e;
    }

    // Gives a new vertex where two half-edges meet, or null when they do not: at a list end, for
    // edges with the same upper site, for nearly parallel lines, or when the lines cross on a part
    // that the half-edge does not cover.
    Site *intersect(HalfEdge *el1, HalfEdge *el2) {
        Edge *e1 = el1->edge, *e2 = el2->edge;
        if (!e1 || !e2 || e1 == &kDeleted || e2 == &kDeleted) return nullptr;
        if (e1->reg[1] == e2->reg[1]) return nullptr;
        const double d = e1->a * e2->b - e1->b * e2->a;
        if (-1.0e-10 < d && d < 1.0e-10) return nullptr;
        const double xi = (e1->c * e2->b - e2->c * e1->b) / d;
        const double yi = (e2->c * e1->a - e1->c * e2->a) / d;
        HalfEdge *el;
        Edge *e;
        // The edge with the lower upper site decides. Its left half covers only points left of
        // that site and its right half those at or beyond it, so a crossing on the other side
        // belongs to the other half.
        if (e1->reg[1]->y < e2->reg[1]->y || (e1->reg[1]->y == e2->reg[1]->y && e1->reg[1]->x < e2->reg[1]->x)) {
            el = el1;
            e = e1;
        } else {
            el = el2;
            e = e2;
        }
        const bool right_of_site = xi >= e->reg[1]->x;
        if ((right_of_site && el->pm == 0) || (!right_of_site && el->pm == 1)) return nullptr;
        vertices_.emplace_back();
        Site *v = &vertices_.back();
        v->x = xi;
        v->y = yi;
        // The atoms of the first half-edge's sites, then the one of the
        // second's that is not among them yet.
        int k = 0;
        auto add = [&](zkit_chemobj *a) {
            if (!a || k >= 3) return;
            for (int i = 0; i < k; i++)
                if (v->atom[i] == a) return;
            v->atom[k++] = a;
        };
        add(e1->reg[0]->atom[0]);
        add(e1->reg[1]->atom[0]);
        add(e2->reg[0]->atom[0]);
        add(e2->reg[1]->atom[0]);
        return v;
    }

    // Whether the point lies right of the half-edge as the sweep line sees it, where each point of
    // the bisector is raised by its distance to the site. The side of the upper site settles two
    // cases at once; otherwise the point is compared with the raised curve, and the answer is
    // turned round for a right half.
    bool right_of(HalfEdge *el, double px, double py) const {
        const Edge *e = el->edge;
        const Site *top = e->reg[1];
        const bool ros = px > top->x;
        if (ros && el->pm == 0) return true;
        if (!ros && el->pm == 1) return false;
        bool above;
        if (std::fabs(e->a - 1.0) < 1e-5) {
            const double dyp = py - top->y, dxp = px - top->x;
            bool fast = false;
            // The comparison with a straight line is tried first, and fast is set when it settles
            // the answer. Only otherwise is the quadratic test against the curve worked out.
            if ((!ros && e->b < 0.0) || (ros && e->b >= 0.0)) {
                above = dyp >= e->b * dxp;
                fast = above;
            } else {
                above = px + py * e->b > e->c;
                if (e->b < 0.0) above = !above;
                if (!above) fast = true;
            }
            if (!fast) {
                const double dxs = top->x - e->reg[0]->x;
                above = e->b * (dxp * dxp - dyp * dyp) < dxs * dyp * (1.0 + 2.0 * dxp / dxs + e->b * e->b);
                if (e->b < 0.0) above = !above;
            }
        } else {
            // yl is the bisector's height at px, and the point is above the curve when it is
            // further above yl than yl is from the site. For sites (0,0) and (0,2) the bisector is
            // y = 1; the point (1,3) gives 4 > 1 + 1, so it is above, and thus not right of the
            // right half, which at that height stands at x = 1.73.
            const double yl = e->c - e->a * px;
            const double t1 = py - yl, t2 = px - top->x, t3 = yl - top->y;
            above = t1 * t1 > t2 * t2 + t3 * t3;
        }
        return el->pm == 0 ? above : !above;
    }

    HalfEdge *get_hash(int b) {
        if (b < 0 || b >= elsize_) return nullptr;
        HalfEdge *h = hash_[static_cast<size_t>(b)];
        // A bucket that points at a removed half-edge is emptied on the way and counts as empty.
        if (!h || h->edge != &kDeleted) return h;
        hash_[static_cast<size_t>(b)] = nullptr;
        return nullptr;
    }

    // Finds the half-edge immediately left of a point. The hash gives only a starting place, as
    // near as the buckets allow; the walk along the list then finds the exact one.
    HalfEdge *left_bound(double px, double py) {
        int bucket = static_cast<int>((px - xmin_) / dx_ * elsize_);
        // The frame sites lie outside the extent the buckets are laid over, so their bucket is
        // clamped to the nearest end.
        bucket = std::clamp(bucket, 0, elsize_ - 1);
        HalfEdge *he = get_hash(bucket);
        for (int i = 1; !he; i++) {
            if ((he = get_hash(bucket - i))) break;
            if ((he = get_hash(bucket + i))) break;
        }
        if (he == leftend_ || (he != rightend_ && right_of(he, px, py))) {
            do {
                he = he->right;
            } while (he != rightend_ && right_of(he, px, py));
            he = he->left;
        } else {
            do {
                he = he->left;
            } while (he != leftend_ && !right_of(he, px, py));
        }
        // The answer is remembered as a starting place for later sites near this one. The end
        // buckets are left alone since they hold the list ends.
        if (bucket > 0 && bucket < elsize_ - 1) hash_[static_cast<size_t>(bucket)] = he;
        return he;
    }

    // Events beyond the extent share the first or last bucket: with a height of 10 and 16 buckets,
    // an event 25 above ymin gives 40 and goes into bucket 15. The order within a bucket keeps
    // them right. Lowering pqmin_ here lets pq_min start its search at that mark.
    int pq_bucket(const HalfEdge *h) {
        int b = static_cast<int>((h->ystar - ymin_) / dy_ * pqsize_);
        b = std::clamp(b, 0, pqsize_ - 1);
        if (b < pqmin_) pqmin_ = b;
        return b;
    }
    void pq_insert(HalfEdge *h, Site *v, double offset) {
        h->vertex = v;
        h->ystar = v->y + offset;
        HalfEdge *last = &pq_[static_cast<size_t>(pq_bucket(h))];
        HalfEdge *nx;
        // Keeps each bucket sorted by height and then by x, so that its first entry is its next
        // event.
        while ((nx = last->pqnext) &&
               (h->ystar > nx->ystar || (same(h->ystar, nx->ystar) && v->x > nx->vertex->x)))
            last = nx;
        h->pqnext = last->pqnext;
        last->pqnext = h;
        pqcount_++;
    }
    void pq_delete(HalfEdge *h) {
        // A null vertex means that nothing is queued. The bucket is worked out anew from ystar,
        // which therefore must not change while the half-edge is queued.
        if (!h->vertex) return;
        HalfEdge *last = &pq_[static_cast<size_t>(pq_bucket(h))];
        while (last->pqnext && last->pqnext != h) last = last->pqnext;
        if (last->pqnext == h) {
            last->pqnext = h->pqnext;
            pqcount_--;
        }
        h->vertex = nullptr;
    }
    // Call only with pqcount_ above zero, since the search for a filled bucket has no other end.
    // It leaves pqmin_ on that bucket, and pq_extract_min takes its entry from there without
    // searching.
    void pq_min(double &x, double &y) {
        while (!pq_[static_cast<size_t>(pqmin_)].pqnext) pqmin_++;
        const HalfEdge *h = pq_[static_cast<size_t>(pqmin_)].pqnext;
        x = h->vertex->x;
        y = h->ystar;
    }
    HalfEdge *pq_extract_min() {
        HalfEdge *h = pq_[static_cast<size_t>(pqmin_)].pqnext;
        pq_[static_cast<size_t>(pqmin_)].pqnext = h->pqnext;
        pqcount_--;
        return h;
    }

    // Records one end and hands the edge out once both are known. The vertex must have its number
    // by then, as it is copied here.
    void endpoint(Edge *e, int lr, Site *s) {
        e->ep[lr] = s;
        if (!e->ep[1 - lr]) return;
        OutEdge o;
        for (int k = 0; k < 2; k++) {
            o.x[k] = e->ep[k]->x;
            o.y[k] = e->ep[k]->y;
            o.vnum[k] = e->ep[k]->nbr;
            o.atom[k] = e->reg[k]->atom[0];
        }
        if (debug_) ZBtrace(kTracePcalc, 0, "e %d %d %d\n", e->nbr, o.vnum[0], o.vnum[1]);
        out_.push_back(o);
    }

    std::vector<Site> &sites_;
    double xmin_, ymin_, dx_ = 1, dy_ = 1;
    bool debug_;
    const PropAccess &label_;
    int pqsize_ = 0, elsize_ = 0, pqmin_ = 0, pqcount_ = 0, nedges_ = 0, nvertices_ = 0;
    std::vector<HalfEdge> pq_;
    std::vector<HalfEdge *> hash_;
    // Deques, because half-edges, edges and vertices point at one another and adding at the end of
    // a deque leaves its elements where they are.
    std::deque<HalfEdge> hes_;
    std::deque<Edge> edges_;
    std::deque<Site> vertices_;
    HalfEdge *leftend_ = nullptr, *rightend_ = nullptr;
    Site *bottom_ = nullptr;
    std::vector<OutEdge> out_;
};

// The polygon of one atom from the finished edges that name it; empty when
// the cell has fewer than three edges, or is open and only closed polygons
// are wanted.
std::vector<CoXY> cell_polygon(const std::vector<const OutEdge *> &edges, bool polygonsonly) {
    const int l = static_cast<int>(edges.size());
    std::vector<CoXY> pts;
    if (l < 3) return pts;
    struct Link {
        int n = 0;
        int other[2] = {-1, -1};  // neighbouring edge
        int at[2] = {0, 0};       // own end where it meets it
    };
    std::vector<Link> link(static_cast<size_t>(l));
    for (int i = 0; i < l; i++)
        for (int j = i + 1; j < l; j++)
            for (int ei = 0; ei < 2; ei++)
                for (int ej = 0; ej < 2; ej++) {
                    if (edges[static_cast<size_t>(i)]->vnum[ei] != edges[static_cast<size_t>(j)]->vnum[ej]) continue;
                    Link &a = link[static_cast<size_t>(i)], &b = link[static_cast<size_t>(j)];
                    // An edge has at most two neighbours in a cell, one at each end, so further
                    // matches are ignored.
                    if (a.n < 2 && b.n < 2) {
                        a.other[a.n] = j;
                        a.at[a.n++] = ei;
                        b.other[b.n] = i;
                        b.at[b.n++] = ej;
                    }
                }
    int start = 0, end = 0;
    bool open = false;
    // An edge with fewer than two neighbours shows that the cell is open. The walk then has to
    // start at its free end, or it would miss the part of the chain behind it. If its one link is
    // at end 1, it starts from end 0.
    for (int i = 0; i < l; i++)
        if (link[static_cast<size_t>(i)].n < 2) {
            open = true;
            start = i;
            const Link &s = link[static_cast<size_t>(i)];
            end = s.n == 0 ? 0 : 1 - s.at[0];
            break;
        }
    if (open && polygonsonly) return pts;
    std::vector<char> seen(static_cast<size_t>(l), 0);
    int cur = start, from = end;
    const OutEdge *e = edges[static_cast<size_t>(cur)];
    pts.push_back({e->x[from], e->y[from]});
    // Goes from edge to edge, adding each one's far end, until no unvisited neighbour is left
    // there. A closed cell of four edges gives five points, the last repeating the first.
    for (;;) {
        seen[static_cast<size_t>(cur)] = 1;
        e = edges[static_cast<size_t>(cur)];
        const int far = 1 - from;
        pts.push_back({e->x[far], e->y[far]});
        // The neighbour meeting this edge at its far end.
        const Link &lk = link[static_cast<size_t>(cur)];
        int nxt = -1, nend = 0;
        for (int k = 0; k < lk.n; k++) {
            if (lk.at[k] != far || seen[static_cast<size_t>(lk.other[k])]) continue;
            nxt = lk.other[k];
            const Link &ol = link[static_cast<size_t>(nxt)];
            for (int m = 0; m < ol.n; m++)
                if (ol.other[m] == cur) nend = ol.at[m];
            break;
        }
        if (nxt < 0) break;
        cur = nxt;
        from = nend;
    }
    return pts;
}

// Returns 1 on success, which includes atoms that get no polygon because they lack coordinates or
// a usable cell; their values are left as they were.
int voronoi(zkit_ens *ens, PropAccessP pac, ErrorFuncP ef) {
    PropAccess xy, ext, sb, label;
    if (!zkgeo::need_xy(ens, &xy, ef)) return 0;
    ZBinitPacs(ef, &ext, &sb, &label, static_cast<PropAccessP>(nullptr));
    auto *m = reinterpret_cast<zkit_majorobj *>(ens);
    if (!ZBneedMulti(m, ef, ZBPROP(kE_XYEXTENT), 0, &ext, ZBPROP("E_STDBLE"), 0, &sb, PropArg(0)) ||
        !ZBgetLabelPacOfChemobjList(&ens->a, ef, &label))
        return 0;
    const char *pl = params(pac->ps);
    const char *list = pl ? pl : "";
    const bool polygonsonly = ZBgetBooleanPropCompParameter(list, "polygonsonly", 1, nullptr) != 0;
    const bool adddummies = ZBgetBooleanPropCompParameter(list, "adddummies", 1, nullptr) != 0;
    const bool extradummies = ZBgetBooleanPropCompParameter(list, "extradummies", 1, nullptr) != 0;
    const bool debug = ZBgetBooleanPropCompParameter(list, "debug", 0, nullptr) != 0;
    const PropValue *ev = cell(ext, ens);
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    // The extent is read as xmin, xmax, ymin, ymax; with fewer than four values all of them stay
    // 0.
    if (ev && ev->fv.elements && ev->fv.size >= 4) {
        xmin = ev->fv.elements[0];
        xmax = ev->fv.elements[1];
        ymin = ev->fv.elements[2];
        ymax = ev->fv.elements[3];
    }
    const double f = cell(sb, ens) ? cell(sb, ens)->d : 1.0;
    std::vector<Site> sites;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        if (!zkgeo::has_coords(xy, o)) continue;
        Site s;
        s.x = cell(xy, o)->fp.fp_x;
        s.y = cell(xy, o)->fp.fp_y;
        s.atom[0] = o;
        sites.push_back(s);
    }
    if (sites.empty()) return 1;
    const size_t natoms = sites.size();
    if (adddummies) {
        // The frame stands a distance f outside the extent, and its sites have no atom, so they
        // close the outer cells without getting one. With xmin 0, xmax 7 and f 1, the ten sites
        // along the top and bottom are at x = -1, 0, ... 8.
        const double x0 = xmin - f, y0 = ymin - f, w = xmax - xmin + 2 * f, h = ymax - ymin + 2 * f;
        for (int i = 0; i <= 9; i++) {
            sites.push_back({x0 + i * w / 9, ymax + f});
            sites.push_back({x0 + i * w / 9, ymin - f});
        }
        for (int j = 1; j <= 7; j++) {
            sites.push_back({xmin - f, y0 + j * h / 9});
            sites.push_back({xmax + f, y0 + j * h / 9});
        }
        if (extradummies) {
            // Fills the inside with a grid of up to 169 further dummies, which cut down cells
            // reaching into empty areas. A grid point closer than f to an atom is left out; only
            // the first natoms entries, the atoms, are tested.
            for (int k = 1; k <= 13; k++)
                for (int l = 1; l <= 13; l++) {
                    const double gx = x0 + k * w / 14, gy = y0 + l * h / 14;
                    bool near = false;
                    for (size_t a = 0; a < natoms && !near; a++) {
                        const double dx = sites[a].x - gx, dy = sites[a].y - gy;
                        near = dx * dx + dy * dy < f * f;
                    }
                    if (!near) sites.push_back({gx, gy});
                }
        }
    }
    // The sweep needs this order. The sort is stable so that an atom, entered before the dummies,
    // stays ahead of one on the same position and is the one kept.
    std::stable_sort(sites.begin(), sites.end(), [](const Site &a, const Site &b) {
        return a.y < b.y || (a.y == b.y && a.x < b.x);
    });
    // Of sites on one position only the first takes part (an atom before a
    // dummy, atoms in list order).
    std::vector<Site> kept;
    kept.reserve(sites.size());
    for (const Site &s : sites) {
        bool dup = false;
        // Only kept sites at about the same height can coincide with this one, and they are the
        // last ones, so the search back stops at the first of another height.
        for (size_t k = kept.size(); k-- > 0;) {
            if (!same(kept[k].y, s.y)) break;
            if (same(kept[k].x, s.x)) {
                dup = true;
                break;
            }
        }
        if (!dup) kept.push_back(s);
    }
    for (size_t i = 0; i < kept.size(); i++) kept[i].nbr = static_cast<int>(i);
    Sweep sweep(kept, xmin, xmax, ymin, ymax, debug, label);
    const std::vector<OutEdge> out = sweep.run();
    // The cell edges of every atom, at most 50 each.
    std::vector<zkit_chemobj *> atoms = members_of(&ens->a);
    std::vector<std::vector<const OutEdge *>> cells(atoms.size());
    std::unordered_map<const zkit_chemobj *, size_t> pos;
    for (size_t i = 0; i < atoms.size(); i++) pos[atoms[i]] = i;
    for (const OutEdge &e : out)
        for (zkit_chemobj *a : e.atom) {
            if (!a) continue;
            auto &c = cells[pos[a]];
            // An edge between two atoms goes into both cells. Edges past the limit are dropped,
            // which leaves a gap in that cell's outline.
            if (c.size() < kMaxCellEdges) c.push_back(&e);
        }
    ContextP ctx = pac->ctl->father->context;
    for (size_t i = 0; i < atoms.size(); i++) {
        PropValue *c = cell(*pac, atoms[i]);
        if (!c) continue;
        std::vector<CoXY> poly = cell_polygon(cells[i], polygonsonly);
        if (poly.empty()) continue;
        ZBfreePropValue(c, P_XYVEC, ctx, ef);
        PropValue tmp = pv_null;
        // tmp only borrows the points of poly, which end with this turn of the loop, so the cell
        // is filled through ZBdupPropValue and never from tmp directly.
        tmp.xy.size = static_cast<uint32_t>(poly.size());
        tmp.xy.elements = poly.data();
        *c = ZBdupPropValue(&tmp, P_XYVEC, pac->ps, ctx, ef);
        if (!c->xy.elements) return ZBerror(ef, 1);
    }
    return 1;
}

}  // namespace

extern "C" int ZBgetA_VORONOI_POLYGON(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    zkit_ens *ens = ens_of(pac->ctl);
    return ens ? voronoi(ens, pac, pac->errfunc) : 0;
}
