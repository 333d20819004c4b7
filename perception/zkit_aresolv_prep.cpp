// Preparation of aromatic input for the Kekulé resolver: chain atoms written
// aromatic, keto and group 1, 2 and 13 ring atoms taken out of aromatic
// systems, the redo of a resolution after a transformation, and the side on
// which a ring double bond's second line is drawn.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "perception/zkit_aresolv_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kAreaAresolv = 1u << 8;

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }
zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// The ensemble of an atom-mark access record, or NULL.
zkit_ens *mark_ens(PropAccessP mark) {
    if (!mark || !mark->ctl || !mark->ctl->father) return nullptr;
    auto *ens = reinterpret_cast<zkit_ens *>(mark->ctl->father);
    return mark->ctl == &ens->a ? ens : nullptr;
}

}  // namespace

namespace zkaro {

namespace {

// Per atom of the snapshot, whether the ensemble holds its mark, into
// marked (its room kept when it is read again).
[[gnu::always_inline]] inline void read_marks(const Snapshot &snap, const AtomMarks &mark, std::vector<char> &marked) {
    marked.resize(snap.g.atoms.size());
    for (size_t i = 0; i < marked.size(); i++) marked[i] = mark.get(snap, i);
}

}  // namespace

int keto_step(Access &acc, Snapshot &snap, const AtomMarks &mark, bool table_groups) {
    zkit_ens *ens = acc.ens;
    PropAccess group;
    ZBinitPac(&group, acc.ef);
    // Until the element-table properties are computed on demand, the group
    // comes from the element data directly.
    // Groups that could not be had are taken from the table too, unless
    // memory ran short (error 1): then the step fails with the error.
    const bool groupvalues = !table_groups && ZBneed(ZBPROP("A_IUPAC_GROUP"), major(ens), 0, nullptr, &group) != 0;
    if (!groupvalues && !table_groups) {
        if (ZBgetLastErrorPtr(0, nullptr) == 1) return -1;
        ZBresetError(-1);
    }
    const int bit = ZBreserveBitSlot(&ens->r, nullptr);
    if (bit < 0) return -1;
    Graph &g = snap.g;
    std::vector<char> marked;
    read_marks(snap, mark, marked);
    // per atom: the index of the first ring holding it, or -1 (made when
    // the first atom that takes its ring out is found)
    std::vector<int> firstring;
    for (size_t x = 0; x < g.atoms.size(); x++) {
        const Atom &a = g.atoms[x];
        // Only atoms written aromatic take their ring out.
        if (a.ringcount != 1 || a.fe != 0 || !marked[x]) continue;
        bool keto = false;
        for (int bi : a.bonds) {
            const Bond &b = g.bonds[bi];
            const int y = b.a == static_cast<int>(x) ? b.b : b.a;
            if ((b.type & kTypeNormal) && b.order > 1 && g.atoms[y].ringcount == 0) {
                keto = true;
                break;
            }
        }
        // (the table as the groups' computation reads it: no group below 1)
        const int lowest = table_groups ? 1 : 0;
        const long grp = groupvalues ? cell(as_obj(snap.atoms[x]), &group)
                         : (a.element >= lowest && a.element <= ZB_MAXELEMENT ? eldata[a.element].group
                                                                              : 0);
        const bool lowgroup = grp == 13 || (grp >= 1 && grp <= 2);
        if (!keto && !lowgroup) continue;
        // The atom's ring is the first one in the list that holds it.
        if (firstring.empty()) {
            firstring.assign(g.atoms.size(), -1);
            for (size_t r = g.rings.size(); r-- > 0;)
                for (int y : g.rings[r].atoms) firstring[static_cast<size_t>(y)] = static_cast<int>(r);
        }
        if (firstring[x] >= 0) {
            const size_t r = static_cast<size_t>(firstring[x]);
            const Ring &ring = g.rings[r];
            // The atom and the other ring atoms that cannot give pi electrons
            // lose their mark; atoms with free electrons keep it.
            for (int y : ring.atoms) {
                if (g.atoms[y].ringcount > 1 || g.atoms[y].fe != 0 || !marked[y]) continue;
                marked[y] = 0;
                mark.clear(snap, static_cast<size_t>(y));
                if (globcontrol.tracemask & kAreaAresolv)
                    ZBtrace(kAreaAresolv, 0,
                            keto ? "eliminate keto or fully resolved ring atom %ld from aromatic "
                                   "system"
                                 : "reset group 3 aro ring atom %ld",
                            g.atoms[y].label);
            }
            // (a ring list found from the structure has no ring objects:
            // the snapshot's ring holds the bit)
            if (r < snap.rings.size()) snap.rings[r]->bits |= 1u << bit;
            else g.rings[r].keto = true;
        }
    }
    return bit;
}

void chain_step(Access &acc, Snapshot &snap, const AtomMarks &mark, PropAccessP bondprop, RankFill rankfill,
                void *rankctx) {
    Graph &g = snap.g;
    std::vector<char> marked, done(g.atoms.size(), 0);
    read_marks(snap, mark, marked);
    std::vector<int> raised;
    auto raise = [&](size_t bi) {
        Bond &b = g.bonds[bi];
        b.order++;
        g.atoms[b.a].fe--;
        g.atoms[b.b].fe--;
        marked[b.a] = marked[b.b] = 0;
        done[b.a] = done[b.b] = 1;
        raised.push_back(static_cast<int>(bi));
    };
    auto chain_pair = [&](const Bond &b) {
        return g.atoms[b.a].ringcount == 0 && g.atoms[b.b].ringcount == 0 &&
               g.atoms[b.a].fe > 0 && g.atoms[b.b].fe > 0;
    };
    // The two passes over the bonds, in list order or in that of ranks.
    auto pair = [&](const std::vector<int> *order) {
        const size_t n = order ? order->size() : g.bonds.size();
        auto at = [&](size_t k) { return order ? static_cast<size_t>((*order)[k]) : k; };
        for (size_t k = 0; k < n; k++) {
            const Bond &b = g.bonds[at(k)];
            if (chain_pair(b) && marked[b.a] && marked[b.b]) raise(at(k));
        }
        for (size_t k = 0; k < n; k++) {
            const Bond &b = g.bonds[at(k)];
            if (done[b.a] == done[b.b] || !chain_pair(b)) continue;
            const int other = done[b.a] ? b.b : b.a;
            if (marked[other]) raise(at(k));
        }
    };
    pair(nullptr);
    // A marked chain atom left with free electrons beside a chain atom that
    // was marked: which atoms were paired followed the list order.
    bool open = false;
    auto left = [&](int x) {
        return marked[static_cast<size_t>(x)] && g.atoms[static_cast<size_t>(x)].ringcount == 0 &&
               g.atoms[static_cast<size_t>(x)].fe > 0;
    };
    auto chain_marked = [&](int x) {
        return g.atoms[static_cast<size_t>(x)].ringcount == 0 && mark.get(snap, static_cast<size_t>(x));
    };
    for (const Bond &b : g.bonds)
        open = open || (left(b.a) && chain_marked(b.b)) || (left(b.b) && chain_marked(b.a));
    std::vector<long> ranks;
    if (open && rankfill && rankfill(rankctx, snap.atoms, ranks) && ranks.size() == g.atoms.size()) {
        for (int bi : raised) {
            Bond &b = g.bonds[static_cast<size_t>(bi)];
            b.order--;
            g.atoms[b.a].fe++;
            g.atoms[b.b].fe++;
        }
        raised.clear();
        read_marks(snap, mark, marked);
        std::fill(done.begin(), done.end(), 0);
        // (a pair with an atom that has no other to pair with first, then
        // by the ranks of the atoms)
        std::vector<int> partners(g.atoms.size(), 0);
        for (const Bond &b : g.bonds)
            if (chain_pair(b) && marked[b.a] && marked[b.b]) partners[b.a]++, partners[b.b]++;
        auto key = [&](const Bond &b) {
            const long ra = ranks[static_cast<size_t>(b.a)], rb = ranks[static_cast<size_t>(b.b)];
            const bool end = partners[b.a] == 1 || partners[b.b] == 1;
            return std::make_tuple(!end, std::min(ra, rb), std::max(ra, rb));
        };
        std::vector<int> order(g.bonds.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](int x, int y) { return key(g.bonds[static_cast<size_t>(x)]) < key(g.bonds[static_cast<size_t>(y)]); });
        pair(&order);
    }
    if (bondprop)
        for (int bi : raised) set_cell(as_obj(snap.bonds[static_cast<size_t>(bi)]), bondprop, 0);
    for (size_t i = 0; i < g.atoms.size(); i++)
        if (!marked[i]) mark.clear(snap, i);
    store(acc, snap, nullptr);
}

}  // namespace zkaro

extern "C" {

int ZBresetDaylightKetoAroRings(PropAccessP mark) try {
    zkit_ens *ens = mark_ens(mark);
    if (!ens) return -1;
    zkaro::Access acc;
    if (!zkaro::need(ens, mark->errfunc, true, acc)) return -1;
    zkaro::KeptSnapshot kept;
    zkaro::Snapshot &snap = kept.get();
    zkaro::load(acc, nullptr, nullptr, -1, snap, true);
    return zkaro::keto_step(acc, snap, zkaro::AtomMarks{mark, nullptr});
} catch (...) {
    zkit::report_exception("ZBresetDaylightKetoAroRings", nullptr);
    return -1;
}

int ZBresetChainSP2Atoms(PropAccessP mark) try {
    zkit_ens *ens = mark_ens(mark);
    if (!ens) return 0;
    zkaro::Access acc;
    if (!zkaro::need(ens, mark->errfunc, false, acc)) return 0;
    zkaro::KeptSnapshot kept;
    zkaro::Snapshot &snap = kept.get();
    zkaro::load(acc, nullptr, nullptr, -1, snap);
    for (size_t i = 0; i < snap.g.atoms.size(); i++)
        if (snap.g.atoms[i].ringcount == 0) zkaro::set_cell(as_obj(snap.atoms[i]), mark, 0);
    return 1;
} catch (...) {
    zkit::report_exception("ZBresetChainSP2Atoms", nullptr);
    return 0;
}

int ZBresolveChainSP2Atoms(PropAccessP mark, PropAccessP bondprop) try {
    zkit_ens *ens = mark_ens(mark);
    if (!ens) return 0;
    zkaro::Access acc;
    if (!zkaro::need(ens, mark->errfunc, true, acc)) return 0;
    zkaro::KeptSnapshot kept;
    zkaro::Snapshot &snap = kept.get();
    zkaro::load(acc, nullptr, nullptr, -1, snap, true, mark);
    zkaro::chain_step(acc, snap, zkaro::AtomMarks{mark, nullptr}, bondprop);
    return 1;
} catch (...) {
    zkit::report_exception("ZBresolveChainSP2Atoms", nullptr);
    return 0;
}

int ZBredoArobonds(zkit_ens *ens, int sixring, ErrorFuncP ef) try {
    if (!ens) return 0;
    PropAccess barom, fe, type, order, amark;
    ZBinitPacs(ef, &barom, &fe, &type, &order, &amark, nullptr);
    if (!ZBneed(ZBPROP("B_ISAROMATIC"), major(ens), 0, ef, &barom) ||
        !ZBneed(ZBPROP("A_FREE_ELECTRONS"), major(ens), 0, ef, &fe) ||
        !ZBneed(ZBPROP("B_TYPE"), major(ens), 0, ef, &type) ||
        !ZBneed(ZBPROP("B_ORDER"), major(ens), 0, ef, &order))
        return 0;
    if (!ZBattachProp(ZBPROP("A_ISAROMATIC"), ens, ATTACH_SETDEFAULT, ef, &amark)) return 0;
    int any = 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *bond = reinterpret_cast<zkit_bond *>(o);
        if (bond->nbatoms != 2 || zkaro::cell(o, &type) != zkaro::kTypeNormal ||
            !zkaro::cell(o, &barom))
            continue;
        any = 1;
        if (zkaro::cell(o, &order) == 2) {
            for (int k = 0; k < 2; k++)
                zkaro::set_cell(as_obj(bond->atoms[k]), &fe,
                                zkaro::cell(as_obj(bond->atoms[k]), &fe) + 1);
            zkaro::set_cell(o, &order, 1);
        }
        for (int k = 0; k < 2; k++) zkaro::set_cell(as_obj(bond->atoms[k]), &amark, 1);
    }
    if (!any) {
        ZBfreePropSlot(amark.ctl, amark.slot, ens->context);
        return 1;
    }
    ZBsetPacLock(&barom, 1);
    zkit::ScopeExit held([&barom] { ZBsetPacLock(&barom, 0); });
    ZBresolveChainSP2Atoms(&amark, &barom);
    int res = ZBresolveArobonds(&barom, 0, 0, sixring, -1);
    if (!res) res = ZBresolveArobonds(&barom, 0, 3, sixring, -1);
    held.run();
    // Both flags are computed afresh from the new bonds when asked for.
    ZBfreePropSlot(amark.ctl, amark.slot, ens->context);
    ZBfreePropSlot(barom.ctl, barom.slot, ens->context);
    return res;
} catch (...) {
    zkit::report_exception("ZBredoArobonds", ef);
    return 0;
}

int ZBputDoubleBondsInside(zkit_ens *ens, int force, ErrorFuncP ef) try {
    if (!ens) return 0;
    zkaro::Access acc;
    PropAccess xy, arom, flags, labelstereo;
    ZBinitPacs(ef, &xy, &arom, &flags, &labelstereo, nullptr);
    if (!zkaro::need(ens, ef, false, acc) ||
        !ZBneed(ZBPROP("A_XY"), major(ens), 0, ef, &xy) ||
        !ZBneed(ZBPROP("R_AROMATIC"), major(ens), 0, ef, &arom))
        return 0;
    // B_FLAGS as it is, or its default; computed only when label stereo is
    // valid and the flags are not.
    if (!ZBneedValid(ZBPROP("B_FLAGS"), major(ens), ef, &flags)) {
        if (ZBneedValid(ZBPROP("A_LABEL_STEREO"), major(ens), ef, &labelstereo)) {
            if (!ZBneed(ZBPROP("B_FLAGS"), major(ens), NEED_DEFAULTONFAIL, ef, &flags)) return 0;
        } else if (!ZBattachProp(ZBPROP("B_FLAGS"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                                 ef, &flags)) {
            return 0;
        }
    }
    constexpr uint64_t kRight = 2048, kLeft = 4096;
    auto getflags = [&](zkit_chemobj *o) -> uint64_t {
        if (flags.slot < 0 || flags.slot >= o->pvslot_alloc) return 0;
        return o->pval[flags.slot].u;
    };
    auto setflags = [&](zkit_chemobj *o, uint64_t v) {
        if (flags.slot >= 0 && flags.slot < o->pvslot_alloc) o->pval[flags.slot].u = v;
    };
    if (!force) {
        if (!ens->r.first) return 1;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next)
            if (getflags(o) & (kRight | kLeft)) return 1;
    }
    zkaro::KeptSnapshot kept;
    zkaro::Snapshot &snap = kept.get();
    zkaro::load(acc, nullptr, nullptr, -1, snap);
    const zkaro::Graph &g = snap.g;
    PropValue missing{};
    ZBpropDefault(xy.ps, ef, &missing);
    auto has_xy = [&](int x) {
        const zkit_chemobj *o = as_obj(snap.atoms[x]);
        if (xy.slot < 0 || xy.slot >= o->pvslot_alloc) return false;
        const FloatPair &p = o->pval[xy.slot].fp;
        return !(p.fp_x == missing.fp.fp_x && p.fp_y == missing.fp.fp_y);
    };
    for (size_t bi = 0; bi < g.bonds.size(); bi++) {
        zkit_chemobj *bo = as_obj(snap.bonds[bi]);
        setflags(bo, getflags(bo) & ~(kRight | kLeft));
        const zkaro::Bond &b = g.bonds[bi];
        if (b.order != 2) continue;
        // the ring to draw towards
        int choice = -1, fallback = -1;
        for (size_t r = 0; r < g.rings.size(); r++) {
            const zkaro::Ring &ring = g.rings[r];
            const size_t n = ring.atoms.size();
            bool holds = false;
            for (size_t i = 0; i < n && !holds; i++) {
                const int x = ring.atoms[i], y = ring.atoms[(i + 1) % n];
                holds = (x == b.a && y == b.b) || (x == b.b && y == b.a);
            }
            if (!holds) continue;
            if (ring.rtype & 8u) {
                if (fallback < 0) fallback = static_cast<int>(r);
                continue;
            }
            const long aro = zkaro::cell(as_obj(snap.rings[r]), &arom);
            if (choice < 0) choice = static_cast<int>(r);
            else if (aro == 1) choice = static_cast<int>(r);
            else if (n == 6 && zkaro::cell(as_obj(snap.rings[choice]), &arom) == 0)
                choice = static_cast<int>(r);
        }
        if (choice < 0) choice = fallback;
        if (choice < 0) continue;
        double cx = 0, cy = 0;
        int cn = 0;
        for (int x : g.rings[choice].atoms)
            if (has_xy(x)) {
                cx += as_obj(snap.atoms[x])->pval[xy.slot].fp.fp_x;
                cy += as_obj(snap.atoms[x])->pval[xy.slot].fp.fp_y;
                cn++;
            }
        if (!cn || !has_xy(b.a) || !has_xy(b.b)) continue;
        cx /= cn;
        cy /= cn;
        const int p = g.atoms[b.a].label <= g.atoms[b.b].label ? b.a : b.b;
        const int q = p == b.a ? b.b : b.a;
        const FloatPair &pp = as_obj(snap.atoms[p])->pval[xy.slot].fp;
        const FloatPair &qq = as_obj(snap.atoms[q])->pval[xy.slot].fp;
        auto angle = [](double dx, double dy) {
            double t = std::atan2(dy, dx);
            return t < 0 ? t + 2 * M_PI : t;
        };
        const double a = angle(qq.fp_x - pp.fp_x, qq.fp_y - pp.fp_y);
        const double c = angle(cx - pp.fp_x, cy - pp.fp_y);
        double d = a - c;
        if (d > M_PI || d < -M_PI) d = c - a;
        setflags(bo, getflags(bo) | (d < 0 ? kLeft : kRight));
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBputDoubleBondsInside", ef);
    return 0;
}

}  // extern "C"
