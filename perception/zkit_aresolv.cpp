// Kekulé resolution of aromatic bonds on an ensemble: the property access
// around the resolver of zkit_aresolv_core.cpp, and the double-bond count of
// an atom.
#include <algorithm>
#include <cstring>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_standin_19.h"
#include "perception/zkit_aresolv_int.h"
#include "perception/zkit_terminal_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_perthread_int.h"
#include "zorbek.h"

namespace zkaro {
namespace {

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }
zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }

using namespace zkcodes;

bool need_one(zkit_ens *ens, int code, ErrorFuncP ef, PropAccess *pac) {
    ZBinitPac(pac, ef);
    return ZBneed(ZBPROP(code), major(ens), 0, ef, pac) != 0;
}

}  // namespace

bool rings(zkit_ens *ens, ErrorFuncP ef, PropAccess *rtype) {
    ZBinitPac(rtype, ef);
    if (!ZBconstructRings(ens, ef)) return false;
    return ZBneed(ZBPROP(kR_TYPE), major(ens), 0, ef, rtype) && rtype->slot >= 0;
}

// The resolver rewrote this slot's values: its statistics go and whatever
// was computed from it is purged (with dependants false, the caller purges
// what it knows to depend on it).  The slot itself stays valid; marking it
// tainted would let the next purge throw the new bond orders away.
void taint(PropAccess *pac, bool dependants) {
    if (!pac || !pac->ctl || pac->slot < 0 || !pac->ctl->propdesc) return;
    zkit_propdesc *d = &pac->ctl->propdesc[pac->slot];
    d->status.nondefvalid = d->status.nonmagicvalid = d->status.xfiltervalid = 0;
    // The extremes of the slot's run go as ZBpurgeMinMax lets them go; most
    // descriptors hold none, and those are passed over here.
    const int w = pac->ps ? zb10::run_width(pac->ctl, pac->slot, pac->ps)
                          : (pac->slot < zb10::nslots(pac->ctl) ? 1 : 0);
    for (int i = 0; i < w; i++) {
        zkit_propdesc &r = pac->ctl->propdesc[pac->slot + i];
        if (r.status.maxvalid || r.status.minvalid) ZBpurgeMinMaxPropdesc(&r, zb10::father_context(pac->ctl));
    }
    if (!d->ps || !pac->ctl->father) return;
    if (dependants) ZBtaintedPropPS(pac->ctl->father, d->ps, 0, pac->errfunc);
    else if (d->ps->pflags & IMAGEUPDATE) reinterpret_cast<zkit_ens *>(pac->ctl->father)->gflags |= GFLAGS_CHANGED;
}

bool need(zkit_ens *ens, ErrorFuncP ef, bool fe, Access &acc) {
    return need_values(ens, ef, fe, acc) && rings(ens, ef, &acc.rtype);
}

namespace {

// The values a resolution reads, each answered as the request's fast path
// answers a valid one of the ensemble's own atom or bond list in place (the
// record filled as the request fills it); false, the records left to the
// requests, when one of them is not.  The fast path changes nothing, so
// taking all of them this way gives what the requests in turn give.  The
// checks of the ensemble and its two lists are made once, and so are the
// list's facts that each record takes (nothing here changes them).
bool values_in_place(zkit_ens *ens, ErrorFuncP ef, bool fe, Access &acc) {
    zkit_majorobj *const mo = major(ens);
    if (mo->failure_memory.nused || !zb10::is_ensemble(mo)) return false;
    auto usable = [mo](const zkit_control *ctl, int cls) {
        return ctl->status.setup && ctl->propdesc && ctl->typedata &&
               static_cast<int>(ctl->typedata->pobjclass) == cls && ctl->father == mo;
    };
    zkit_control *const alist = &ens->a, *const blist = &ens->b;
    if (!usable(alist, P_ATOM) || !usable(blist, P_BOND)) return false;
    // What a found record takes from its list, and the list's descriptor
    // count (as fill_found_pac and zb10::nslots read them).
    struct List {
        zkit_control *ctl;
        int cls, n;
        zkit_chemobj *first;
        uint32_t modcount, globmodcount;
        // The last first filter entry found to let the scope wait on the
        // list (several definitions share one).
        const PropFilter *waits = nullptr;
        explicit List(zkit_control *c, int k)
            : ctl(c), cls(k), n(zb10::nslots(c)), first(c->first), modcount(c->modcount),
              globmodcount(c->typedata->pobjclass_major == c->typedata->pobjclass && c->father
                               ? c->father->globmodcount
                               : 0) {}
    };
    List atoms(alist, P_ATOM), bonds(blist, P_BOND);
    const int limit = globcontrol.plookuplimit;
    // The code array as code_definition reads it, read once for the asks.
    const uint32_t maxcode = __atomic_load_n(&globcontrol.propdb.maxcode, __ATOMIC_ACQUIRE);
    const uint32_t codealloc = __atomic_load_n(&globcontrol.propdb.codealloc, __ATOMIC_ACQUIRE);
    PropDefinitionP *const codes = __atomic_load_n(&globcontrol.propdb.codes, __ATOMIC_ACQUIRE);
    if (!codes) return false;
    // (the first ask's code is the highest: when it is in the array's
    // bounds and below the limit, so is every other one)
    static_assert(kB_ORDER > kB_TYPE && kB_ORDER > kA_TYPE && kB_ORDER > kA_FORMAL_CHARGE &&
                  kB_ORDER > kA_ELEMENT && kB_ORDER > kA_LABEL && kB_ORDER > kA_FREE_ELECTRONS && kA_TYPE > 0 &&
                  kA_ELEMENT > 0 && kA_LABEL > 0 && kA_FORMAL_CHARGE > 0 && kA_FREE_ELECTRONS > 0 && kB_TYPE > 0);
    if (kB_ORDER >= limit || static_cast<uint32_t>(kB_ORDER) > maxcode || static_cast<uint32_t>(kB_ORDER) >= codealloc)
        return false;
    auto ask = [&](int code, List &l, PropAccess *pac) __attribute__((always_inline)) {
        PropDefinitionP ps = __atomic_load_n(&codes[code], __ATOMIC_ACQUIRE);
        if (!ps || ps->instance > 1 || ps->pid == 0 || static_cast<int64_t>(ps->pid) >= limit ||
            static_cast<int>(ps->pobjclass) != l.cls)
            return false;
        const int e = ens->plookup[ps->pid];
        if (e <= 0 || e > l.n) return false;
        const zkit_propdesc &d = l.ctl->propdesc[e - 1];
        if (d.ps != ps || !d.status.valid || (d.status.underway && (d.tid || d.underwayuntil))) return false;
        if (!d.status.scopevalid) {
            // (zb10::scope_can_wait, the first entry's answer kept for the
            // list: the filter records do not change meanwhile)
            if (__builtin_expect(zb10::later_filter_entries(ps) != 0, 0)) {
                if (!zb10::filters_can_wait(ps, l.ctl)) return false;
            } else if (const PropFilter *f = ps->pfilter[0]; f && f != l.waits) {
                if (!zb10::first_filter_can_wait(f, l.ctl)) return false;
                l.waits = f;
            }
        }
        // (fill_found_pac's record, each member stored)
        pac->slot = e - 1;
        pac->ctl = l.ctl;
        pac->ps = ps;
        pac->baseps = nullptr;
        pac->errfunc = ef;
        pac->modcount = l.modcount;
        pac->globmodcount = l.globmodcount;
        pac->flags = 0;
        pac->localcp = nullptr;
        pac->iteratorcp = l.first;
        return true;
    };
    return ask(kB_ORDER, bonds, &acc.order) && ask(kB_TYPE, bonds, &acc.type) && ask(kA_TYPE, atoms, &acc.atype) &&
           ask(kA_FORMAL_CHARGE, atoms, &acc.charge) && ask(kA_ELEMENT, atoms, &acc.element) &&
           ask(kA_LABEL, atoms, &acc.label) && (!fe || ask(kA_FREE_ELECTRONS, atoms, &acc.fe));
}

}  // namespace

bool need_values(zkit_ens *ens, ErrorFuncP ef, bool fe, Access &acc) {
    acc.ens = ens;
    acc.ef = ef;
    if (!ens) return false;
    if (values_in_place(ens, ef, fe, acc)) {
        if (!fe) ZBinitPac(&acc.fe, ef);
        ZBinitPac(&acc.rtype, ef);
        return true;
    }
    if (!need_one(ens, kB_ORDER, ef, &acc.order) || !need_one(ens, kB_TYPE, ef, &acc.type) ||
        !need_one(ens, kA_TYPE, ef, &acc.atype) || !need_one(ens, kA_FORMAL_CHARGE, ef, &acc.charge) ||
        !need_one(ens, kA_ELEMENT, ef, &acc.element) || !need_one(ens, kA_LABEL, ef, &acc.label))
        return false;
    if (fe && !need_one(ens, kA_FREE_ELECTRONS, ef, &acc.fe)) return false;
    if (!fe) ZBinitPac(&acc.fe, ef);
    ZBinitPac(&acc.rtype, ef);
    return true;
}

namespace {

// The reading of the atom and bond values a snapshot takes, with the slots
// and widths settled once.
struct Reading {
    const CellReader element, charge, fe, atype, label, btype, order, marks;
    const bool marked;
    // The highest slot of the atom (bond) values read: an object holding it
    // holds them all.
    const int atomrow, bondrow;
    // Usually every value read is a 32-bit one held by the object's row:
    // then read straight from the row.
    const bool narrow, bnarrow;
    const int markslot;

    Reading(const Access &acc, const PropAccess *marker, const PropAccess *atommark)
        : element(&acc.element), charge(&acc.charge), fe(&acc.fe), atype(&acc.atype), label(&acc.label),
          btype(&acc.type), order(&acc.order), marks(marker), marked(marker && marker->slot >= 0),
          atomrow(std::max({element.slot(), charge.slot(), fe.slot(), atype.slot(), label.slot()})),
          bondrow(std::max({btype.slot(), order.slot(), marks.slot()})),
          narrow(element.slot() >= 0 && charge.slot() >= 0 && fe.slot() >= 0 && atype.slot() >= 0 &&
                 label.slot() >= 0 && !is_64bit(&acc.element) && !is_64bit(&acc.charge) && !is_64bit(&acc.fe) &&
                 !is_64bit(&acc.atype) && !is_64bit(&acc.label)),
          bnarrow(btype.slot() >= 0 && order.slot() >= 0 && !is_64bit(&acc.type) && !is_64bit(&acc.order) &&
                  (!marked || !is_64bit(marker))),
          markslot(atommark && atommark->slot >= 0 ? atommark->slot : -1) {}

    // A hydrogen no step can tell from a count of its atom's bonds.
    [[gnu::always_inline]] bool countable(const zkit_chemobj *o) const {
        const auto *h = reinterpret_cast<const zkit_atom *>(o);
        if (h->nabonds != 1 || element(o) != 1 || fe(o) != 0) return false;
        const zkit_bond *hb = zkterm::sole_bond(h);
        if (!hb) return false;
        const auto *bo = reinterpret_cast<const zkit_chemobj *>(hb);
        if (btype(bo) != kTypeNormal || order(bo) != 1 || (marked && marks(bo) != 0)) return false;
        if (markslot >= 0 && markslot < o->pvslot_alloc && o->pval) {
            // (the cell's bytes all zero, read as two words: a call to
            // memcmp costs more than the compare)
            static_assert(sizeof(PropValue) == 2 * sizeof(uint64_t));
            uint64_t w[2];
            std::memcpy(w, &o->pval[markslot], sizeof w);
            if ((w[0] | w[1]) != 0) return false;
        }
        return true;
    }

    // An atom's values, its ranks and ring fields reset.
    [[gnu::always_inline]] void atom(Atom &a, const zkit_chemobj *o, long rank) const {
        if (narrow && o->pval && atomrow < o->pvslot_alloc) {
            const PropValue *row = o->pval;
            a.element = row[element.slot()].l;
            a.charge = row[charge.slot()].l;
            a.fe = row[fe.slot()].l;
            a.type = row[atype.slot()].l;
            a.label = row[label.slot()].l;
        } else if (o->pval && atomrow < o->pvslot_alloc) {
            a.element = static_cast<int>(element.in_row(o));
            a.charge = static_cast<int>(charge.in_row(o));
            a.fe = static_cast<int>(fe.in_row(o));
            a.type = static_cast<int>(atype.in_row(o));
            a.label = label.in_row(o);
        } else {
            a.element = static_cast<int>(element(o));
            a.charge = static_cast<int>(charge(o));
            a.fe = static_cast<int>(fe(o));
            a.type = static_cast<int>(atype(o));
            a.label = label(o);
        }
        a.fe0 = a.fe;
        a.nbonds = static_cast<int>(reinterpret_cast<const zkit_atom *>(o)->nabonds);
        a.hbonds = 0;
        a.rank = rank;
        a.ringcount = 0;
        a.sizebits = 0;
        a.bonds.clear();
    }

    // A bond's type and order, and its mark from the marker.
    [[gnu::always_inline]] void bond(Bond &b, const zkit_chemobj *o) const {
        if (bnarrow && o->pval && bondrow < o->pvslot_alloc) {
            const PropValue *row = o->pval;
            b.type = row[btype.slot()].l;
            b.order = row[order.slot()].l;
            b.marked = marked && row[marks.slot()].l != 0;
        } else if (o->pval && bondrow < o->pvslot_alloc) {
            b.type = static_cast<int>(btype.in_row(o));
            b.order = static_cast<int>(order.in_row(o));
            b.marked = marked && marks.in_row(o) != 0;
        } else {
            b.type = static_cast<int>(btype(o));
            b.order = static_cast<int>(order(o));
            b.marked = marked && marks(o) != 0;
        }
        b.order0 = b.order;
    }
};

// Whether a bond is one of the list's two-atom bonds.
bool two_atom(const zkit_bond *b, const zkit_control *bonds) {
    return b && b->control == bonds && b->nbatoms == 2 && b->atoms[0] && b->atoms[1];
}

}  // namespace

void load(Access &acc, const PropAccess *marker, const PropAccess *rank, int ketobit,
          Snapshot &snap, bool heavy, const PropAccess *atommark, const char *listmarks) {
    zkit_ens *ens = acc.ens;
    Graph &g = snap.g;
    g.model = globcontrol.aromaticitymodel;
    g.rings_known = true;
    g.whole = nullptr;
    // The atom records of the last use are filled again in place (their
    // bond lists keep their room), new ones added only for the atoms
    // loaded (not for the hydrogens left out); the count is settled after
    // the walk.
    g.atoms.reserve(ens->a.n);
    g.bonds.clear();
    snap.atoms.clear();
    snap.bonds.clear();
    snap.rings.clear();
    // The loaded atoms' work cells hold their indices (index + 1) while the
    // snapshot is filled; the callers' values are given back afterwards.
    // A hydrogen left out keeps its cell: no loaded atom is at its index.
    std::vector<PropValue> &saved = snap.saved;
    saved.clear();
    saved.reserve(ens->a.n);
    snap.atoms.reserve(ens->a.n);
    g.bonds.reserve(ens->b.n);
    snap.bonds.reserve(ens->b.n);
    auto index_of = [&](const zkit_chemobj *o) -> int {
        if (!o || o->control != &ens->a) return -1;
        const int64_t i = o->scratch.ll - 1;
        return (i >= 0 && i < static_cast<int64_t>(snap.atoms.size()) && snap.atoms[static_cast<size_t>(i)] ==
                reinterpret_cast<const zkit_atom *>(o)) ? static_cast<int>(i) : -1;
    };
    const Reading rd(acc, marker, atommark);
    const CellReader ranks(rank), rtype(&acc.rtype);
    const bool ranked = rank && rank->slot >= 0;
    heavy = heavy && !ranked;
    long pos = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *atom = reinterpret_cast<zkit_atom *>(o);
        if (heavy && rd.countable(o) && !(listmarks && listmarks[pos])) {
            pos++;
            continue;
        }
        const size_t k = snap.atoms.size();
        if (k == g.atoms.size()) g.atoms.emplace_back();
        rd.atom(g.atoms[k], o, ranked ? ranks(o) : pos);
        pos++;
        saved.push_back(o->scratch);
        o->scratch = PropValue{};
        o->scratch.ll = static_cast<int64_t>(k + 1);
        snap.atoms.push_back(atom);
    }
    g.atoms.resize(snap.atoms.size());
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *bond = reinterpret_cast<zkit_bond *>(o);
        if (bond->nbatoms != 2 || !bond->atoms[0] || !bond->atoms[1]) continue;
        const int ia = index_of(as_obj(bond->atoms[0])), ib = index_of(as_obj(bond->atoms[1]));
        if (ia < 0 || ib < 0) {
            // The bond of a hydrogen left out (the only atoms of the list
            // not loaded): counted at its other atom.
            if (heavy && (ia >= 0 || ib >= 0)) {
                const zkit_chemobj *h = as_obj(bond->atoms[ia >= 0 ? 1 : 0]);
                if (h->control == &ens->a) g.atoms[ia >= 0 ? ia : ib].hbonds++;
            }
            continue;
        }
        const int bi = static_cast<int>(g.bonds.size());
        Bond &b = g.bonds.emplace_back();
        b.a = ia;
        b.b = ib;
        rd.bond(b, o);
        g.atoms[static_cast<size_t>(ia)].bonds.push_back(bi);
        g.atoms[static_cast<size_t>(ib)].bonds.push_back(bi);
        snap.bonds.push_back(bond);
    }
    read_rings(ens, rtype, ketobit, snap);
    for (size_t k = 0; k < snap.atoms.size(); k++) as_obj(snap.atoms[k])->scratch = saved[k];
    prepare(g);
}

bool load_listed(Access &acc, const std::vector<zkit_bond *> &marked, Snapshot &snap,
                 const PropAccess *atommark) {
    zkit_ens *ens = acc.ens;
    const zkit_control *alist = &ens->a, *blist = &ens->b;
    Graph &g = snap.g;
    g.model = globcontrol.aromaticitymodel;
    g.rings_known = false;
    g.whole = nullptr;
    g.bonds.clear();
    snap.shelve_rings(0);
    snap.atoms.clear();
    snap.bonds.clear();
    snap.rings.clear();
    // While the snapshot is filled, the work cells of the atoms found hold
    // their places in the order found (place + 1), those of the listed
    // bonds their places in the list (place + 1); the callers' values are
    // given back afterwards (the bonds' last first, so that a bond listed
    // twice gets its own).
    std::vector<zkit_atom *> &found = snap.touched;
    std::vector<PropValue> &saved = snap.saved, &bsaved = snap.bsaved;
    found.clear();
    saved.clear();
    bsaved.clear();
    auto found_at = [&](const zkit_atom *a) -> int {
        const int64_t i = as_obj(const_cast<zkit_atom *>(a))->scratch.ll - 1;
        return i >= 0 && i < static_cast<int64_t>(found.size()) && found[static_cast<size_t>(i)] == a
                   ? static_cast<int>(i) : -1;
    };
    auto take = [&](zkit_atom *a) {
        zkit_chemobj *o = as_obj(a);
        saved.push_back(o->scratch);
        o->scratch = PropValue{};
        o->scratch.ll = static_cast<int64_t>(found.size() + 1);
        found.push_back(a);
    };
    auto give_back = [&](bool ok) {
        for (size_t i = 0; i < found.size(); i++) as_obj(found[i])->scratch = saved[i];
        for (size_t i = bsaved.size(); i-- > 0;)
            if (marked[i]) as_obj(marked[i])->scratch = bsaved[i];
        if (!ok) {
            g.bonds.clear();
            snap.atoms.clear();
            snap.bonds.clear();
        }
        return ok;
    };
    // The listed bonds' atoms first.
    for (size_t i = 0; i < marked.size(); i++) {
        zkit_bond *b = marked[i];
        if (!b) {
            bsaved.emplace_back();
            continue;
        }
        zkit_chemobj *o = as_obj(b);
        bsaved.push_back(o->scratch);
        o->scratch = PropValue{};
        o->scratch.ll = static_cast<int64_t>(i + 1);
        if (!two_atom(b, blist) || b->atoms[0] == b->atoms[1]) return give_back(false);
        for (zkit_atom *x : {b->atoms[0], b->atoms[1]}) {
            // (a hydrogen of one bond the heavy load might leave out)
            if (as_obj(x)->control != alist || x->nabonds < 2) return give_back(false);
            if (found_at(x) < 0) take(x);
        }
    }
    // Then the atoms bonded to them, but for the hydrogens the heavy load
    // leaves out, and the bonds of the listed bonds' atoms, each once (from
    // its first atom in the order found where both are listed bonds'
    // atoms), between places in the order found for now.  (hbonds: per
    // atom found, its bonds to hydrogens left out; last: per atom found,
    // the atom whose bonds were read when a bond to it was taken last)
    const Reading rd(acc, nullptr, atommark);
    const size_t ncore = found.size();
    std::vector<int> &hbonds = snap.hbonds, &last = snap.last;
    hbonds.assign(ncore, 0);
    last.assign(ncore, -1);
    for (size_t t = 0; t < ncore; t++) {
        const zkit_atom *x = found[t];
        const int tx = static_cast<int>(t);
        for (uint32_t j = 0; j < x->nabonds; j++) {
            zkit_bond *b = x->bonds[j];
            if (!two_atom(b, blist)) continue;
            if (b->atoms[0] == b->atoms[1]) return give_back(false);
            const bool first = b->atoms[0] == x;
            zkit_atom *y = first ? b->atoms[1] : b->atoms[0];
            if (as_obj(y)->control != alist) continue;
            int ty = found_at(y);
            if (ty < 0) {
                if (rd.countable(as_obj(y))) {
                    hbonds[t]++;
                    continue;
                }
                ty = static_cast<int>(found.size());
                take(y);
                hbonds.push_back(0);
                last.push_back(-1);
            } else if (ty < tx) {
                continue;
            }
            if (last[static_cast<size_t>(ty)] == tx) return give_back(false);
            last[static_cast<size_t>(ty)] = tx;
            Bond &bd = g.bonds.emplace_back();
            bd.a = first ? tx : ty;
            bd.b = first ? ty : tx;
            const zkit_chemobj *o = as_obj(b);
            rd.bond(bd, o);
            const int64_t i = o->scratch.ll - 1;
            bd.marked = i >= 0 && i < static_cast<int64_t>(marked.size()) && marked[static_cast<size_t>(i)] == b;
            snap.bonds.push_back(b);
        }
    }
    // The atoms in list order, ranked by their positions there.
    std::vector<int> &place = snap.place;
    place.assign(found.size(), -1);
    g.atoms.reserve(found.size());
    size_t left = found.size();
    long pos = 0;
    for (zkit_chemobj *o = ens->a.first; o && left; o = o->next, pos++) {
        auto *atom = reinterpret_cast<zkit_atom *>(o);
        const int t = found_at(atom);
        if (t < 0) continue;
        left--;
        const size_t k = snap.atoms.size();
        place[static_cast<size_t>(t)] = static_cast<int>(k);
        if (k == g.atoms.size()) g.atoms.emplace_back();
        Atom &a = g.atoms[k];
        rd.atom(a, o, pos);
        a.hbonds = hbonds[static_cast<size_t>(t)];
        snap.atoms.push_back(atom);
    }
    if (left) return give_back(false);
    g.atoms.resize(snap.atoms.size());
    for (size_t bi = 0; bi < g.bonds.size(); bi++) {
        Bond &b = g.bonds[bi];
        b.a = place[static_cast<size_t>(b.a)];
        b.b = place[static_cast<size_t>(b.b)];
        const long ra = g.atoms[static_cast<size_t>(b.a)].rank, rb = g.atoms[static_cast<size_t>(b.b)].rank;
        b.key1 = std::min(ra, rb);
        b.key2 = std::max(ra, rb);
        g.atoms[static_cast<size_t>(b.a)].bonds.push_back(static_cast<int>(bi));
        g.atoms[static_cast<size_t>(b.b)].bonds.push_back(static_cast<int>(bi));
    }
    give_back(true);
    g.whole = snap.atoms.data();
    // (what prepare does but for the rings: none, and the ring counts the
    // load left at 0)
    order_bonds(g);
    return true;
}

// The ring list into a snapshot whose atoms' work cells hold their
// indices (index + 1).
void read_rings(zkit_ens *ens, const CellReader &rtype, int ketobit, Snapshot &snap) {
    Graph &g = snap.g;
    snap.rings.clear();
    auto index_of = [&](const zkit_chemobj *o) -> int {
        if (!o || o->control != &ens->a) return -1;
        const int64_t i = o->scratch.ll - 1;
        return (i >= 0 && i < static_cast<int64_t>(snap.atoms.size()) && snap.atoms[static_cast<size_t>(i)] ==
                reinterpret_cast<const zkit_atom *>(o)) ? static_cast<int>(i) : -1;
    };
    // Rings left from an earlier use are filled again in place (their atom
    // lists keep their room).
    size_t nrings = 0;
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        if (nrings == g.rings.size()) snap.add_ring();
        Ring &r = g.rings[nrings];
        r.atoms.clear();
        r.rtype = static_cast<uint32_t>(rtype(o));
        r.keto = ketobit >= 0 && ketobit < 32 && (o->bits & (1u << ketobit));
        bool ok = c->nobjs >= 3;
        r.atoms.reserve(c->nobjs);
        for (uint32_t i = 0; i < c->nobjs && ok; i++) {
            const int x = index_of(c->objs[i]);
            if (x < 0) ok = false;
            else r.atoms.push_back(x);
        }
        if (!ok) continue;
        nrings++;
        snap.rings.push_back(c);
    }
    snap.shelve_rings(nrings);
}

void load_rings(Access &acc, Snapshot &snap) {
    Graph &g = snap.g;
    std::vector<PropValue> &saved = snap.saved;
    saved.clear();
    for (size_t k = 0; k < snap.atoms.size(); k++) {
        zkit_chemobj *o = as_obj(snap.atoms[k]);
        saved.push_back(o->scratch);
        o->scratch = PropValue{};
        o->scratch.ll = static_cast<int64_t>(k + 1);
    }
    read_rings(acc.ens, CellReader(&acc.rtype), -1, snap);
    for (size_t k = 0; k < snap.atoms.size(); k++) as_obj(snap.atoms[k])->scratch = saved[k];
    for (Atom &a : g.atoms) a.fe = a.fe0;
    for (Bond &b : g.bonds) b.order = b.order0;
    g.rings_known = true;
    prepare(g);
}

// Only values changed since the load (or the last store) are written: the
// cells hold the loaded ones.
void store(Access &acc, Snapshot &snap, const PropAccess *marker) {
    Graph &g = snap.g;
    for (size_t i = 0; i < g.bonds.size(); i++) {
        Bond &b = g.bonds[i];
        if (b.order != b.order0) {
            set_cell(as_obj(snap.bonds[i]), &acc.order, b.order);
            b.order0 = b.order;
        }
        if (b.unmarked_now && marker) set_cell(as_obj(snap.bonds[i]), marker, 0);
    }
    if (acc.fe.slot >= 0)
        for (size_t i = 0; i < g.atoms.size(); i++) {
            Atom &a = g.atoms[i];
            if (a.fe == a.fe0) continue;
            set_cell(as_obj(snap.atoms[i]), &acc.fe, a.fe);
            a.fe0 = a.fe;
        }
}

namespace {

constexpr size_t kKeptAtoms = 1u << 16;
constinit zkit::PerThread<Snapshot> kept_snapshot;
thread_local bool kept_busy = false;

}  // namespace

KeptSnapshot::KeptSnapshot()
    : own_(kept_busy ? std::make_unique<Snapshot>() : nullptr), snap_(own_ ? own_.get() : &kept_snapshot.get()) {
    if (!own_) kept_busy = true;
}

KeptSnapshot::~KeptSnapshot() {
    if (own_) return;
    if (snap_->g.atoms.capacity() > kKeptAtoms || snap_->g.bonds.capacity() > kKeptAtoms ||
        snap_->g.rings.size() + snap_->spare.size() > kKeptAtoms)
        *snap_ = Snapshot{};
    kept_busy = false;
}

int resolve_step(Access &acc, Snapshot &snap, PropAccessP marker, int purge, int ultimate, int sixring,
                 bool dependants, bool *changed) {
    const Outcome out = resolve(snap.g, ultimate, sixring != 0);
    finish(acc, snap, marker, purge, out, dependants, changed);
    return out.result;
}

void finish(Access &acc, Snapshot &snap, PropAccessP marker, int purge, const Outcome &out, bool dependants,
            bool *changed) {
    zkit_ens *ens = acc.ens;
    store(acc, snap, marker);
    if (purge) {
        ZBfreePropSlot(marker->ctl, marker->slot, ens->context);
        ZBinitPac(marker, marker->errfunc);
    }
    if (out.changed) {
        taint(&acc.fe, dependants);
        taint(&acc.order, dependants);
    }
    if (changed) *changed = out.changed;
}

int resolve_marked(PropAccessP marker, int purge, int ultimate, int sixring, int ketobit, PropAccessP rank,
                   bool dependants, bool *changed) {
    if (changed) *changed = false;
    if (!marker || !marker->ctl || !marker->ctl->father) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(marker->ctl->father);
    if (marker->ctl != &ens->b) return 0;
    Access acc;
    if (!need(ens, marker->errfunc, true, acc)) return 0;
    if (rank && rank->ctl != &ens->a) rank = nullptr;
    KeptSnapshot kept;
    Snapshot &snap = kept.get();
    load(acc, marker, rank, ketobit, snap, true);
    return resolve_step(acc, snap, marker, purge, ultimate, sixring, dependants, changed);
}

namespace {

// The bonds ring perception takes of a loaded snapshot, per atom as a flat
// table: atom x's neighbours over them in nbr[off[x]] .. nbr[off[x + 1]]
// and the bonds to them in via[..], in the order of the atom's bond list.
struct CycleBonds {
    const int *deg = nullptr;     // per atom, its bonds on a cycle
    const int *oncycle = nullptr; // per bond, whether it lies on a cycle
    const int *off = nullptr, *nbr = nullptr, *via = nullptr;
};

// Per atom of a loaded snapshot whose bonds are all of the normal type (a
// ring bond type), its bonds on a cycle of the bonds ring perception takes:
// those between different atoms, one bond for a pair of atoms (the
// hydrogens left out of a heavy load have one bond and lie on none).  An
// atom lies on a ring of the ring list where it lies on such a bond.  False
// where a second bond joins a pair of atoms.  The bonds on a cycle are
// those no bridge (an iterative low-link search).  The tables live in
// snap.walk.
bool cycle_degrees(Snapshot &snap, CycleBonds &out) {
    Graph &g = snap.g;
    const size_t n = g.atoms.size();
    size_t entries = 0;
    for (const Atom &a : g.atoms) entries += a.bonds.size();
    std::vector<int> &w = snap.walk;
    w.assign(7 * n + 1 + 2 * entries + g.bonds.size(), -1);
    // per atom: discovery time, low link, the bond it was reached by, its
    // next neighbour to look at, its bonds on a cycle; then the search's
    // stack; then per bond whether it lies on a cycle; then the neighbour
    // table
    int *const disc = w.data(), *const low = disc + n, *const reached = low + n, *const next = reached + n,
              *const cdeg = next + n, *const stack = cdeg + n, *const cb = stack + n,
              *const off = cb + g.bonds.size(), *const nbr = off + n + 1, *const nbb = nbr + entries;
    // (a second bond to one neighbour: the neighbours of x marked x in the
    // degree cells, which are cleared after)
    int k = 0;
    for (size_t x = 0; x < n; x++) {
        off[x] = k;
        const int xi = static_cast<int>(x);
        for (int bi : g.atoms[x].bonds) {
            const Bond &b = g.bonds[static_cast<size_t>(bi)];
            if (b.a == b.b) continue;
            const int y = b.a == xi ? b.b : b.a;
            if (cdeg[y] == xi) return false;
            cdeg[y] = xi;
            nbr[k] = y;
            nbb[k++] = bi;
        }
    }
    off[n] = k;
    for (size_t x = 0; x < n; x++) cdeg[x] = 0;
    int timer = 0;
    for (size_t root = 0; root < n; root++) {
        if (disc[root] >= 0) continue;
        size_t depth = 0;
        stack[depth++] = static_cast<int>(root);
        disc[root] = low[root] = timer++;
        next[root] = off[root];
        while (depth > 0) {
            const int x = stack[depth - 1];
            if (next[x] < off[x + 1]) {
                const int j = next[x]++;
                const int bi = nbb[j];
                if (bi == reached[x]) continue;
                const int y = nbr[j];
                if (disc[y] < 0) {
                    reached[y] = bi;
                    disc[y] = low[y] = timer++;
                    next[y] = off[y];
                    stack[depth++] = y;
                } else if (disc[y] < disc[x]) {
                    low[x] = std::min(low[x], disc[y]);
                    cdeg[x]++;
                    cdeg[y]++;
                    cb[bi] = 1;
                }
                continue;
            }
            depth--;
            if (reached[x] < 0) continue;
            const Bond &b = g.bonds[static_cast<size_t>(reached[x])];
            const int p = b.a == x ? b.b : b.a;
            low[p] = std::min(low[p], low[x]);
            if (low[x] <= disc[p]) {
                cdeg[x]++;
                cdeg[p]++;
                cb[reached[x]] = 1;
            }
        }
    }
    out.deg = cdeg;
    out.oncycle = cb;
    out.off = off;
    out.nbr = nbr;
    out.via = nbb;
    return true;
}

// The ring list of a loaded snapshot found from the structure, where ring
// perception's list follows from it alone and its order decides nothing
// the steps and the resolution read.  The bonds on cycles form blocks, each
// a cycle (the one ring of its block), two cycles fused (three paths
// between two atoms, a < b <= c bonds long: the
// smallest-set rings are a+b and a+c and, under ring-set mode 1, the ring
// b+c is added, an envelope when a is one bond, else counted with the
// smallest set's extension) or a larger block that fused_block settles
// (blocks meeting at an atom of four cycle bonds among them).  No hydrogen
// lies on a ring and every bond is
// of the normal type.  Perception lists the smallest-set rings by size and
// the added ones after them, each ring's atoms the lowest-labelled first,
// then its lower-labelled neighbour (their labels leaving no tie).  Rings
// of one size come in an order none of the readers takes: the resolution
// orders the rings by size and their atoms' places (two rings of one size
// never hold the same atoms), and the keto step takes the one
// smallest-set ring of an atom.  False, the rings left empty, otherwise
// (other ring-set modes, a < b, more rings than perception keeps).
bool own_cycles(Snapshot &snap) {
    Graph &g = snap.g;
    snap.shelve_rings(0);
    const int mode = globcontrol.ringsetmode;
    if (mode != 0 && mode != 1) return false;
    if (!(static_cast<uint32_t>(globcontrol.ringbondtypes) & kTypeNormal)) return false;
    for (const Bond &b : g.bonds)
        if (b.type != kTypeNormal) return false;
    CycleBonds cb;
    if (!cycle_degrees(snap, cb)) return false;
    const int *const deg = cb.deg, *const oncycle = cb.oncycle;
    const size_t n = g.atoms.size();
    bool any = false;
    for (size_t x = 0; x < n; x++) {
        if (deg[x] == 0) continue;
        if (deg[x] > 4 || g.atoms[x].element == 1) return false;
        any = true;
    }
    if (!any) return false;
    const size_t maxrings = globcontrol.maxrings > 0 ? static_cast<size_t>(globcontrol.maxrings) : 0;
    // (an atom's neighbours on cycles, and the bonds to them)
    auto cycle_neighbours = [&](int x, int *out, int *via) {
        int k = 0;
        for (int j = cb.off[x], e = cb.off[x + 1]; j < e; j++) {
            const int bi = cb.via[j];
            if (oncycle[bi] != 1) continue;
            if (k < 4) {
                out[k] = cb.nbr[j];
                via[k] = bi;
            }
            k++;
        }
        return k;
    };
    // The walk from x over its neighbour y (by bond yb) along atoms of two
    // cycle bonds, up to an atom of three (or round to x), the atoms on the
    // way (seen marked) and the bonds between them (bonds[i] from atoms[i]
    // to the next, round to x the last), into arrays with room for the
    // longest walk (n + 1 atoms).
    int *const seen = snap.walk.data();  // (the search's discovery cells)
    for (size_t x = 0; x < n; x++) seen[x] = 0;
    struct Path {
        int *atoms, *bonds;
        size_t size, nbonds;
    };
    Path path[3];
    for (int k = 0; k < 3; k++) {
        if (snap.paths[k].size() < n + 2) {
            snap.paths[k].resize(n + 2);
            snap.pathbonds[k].resize(n + 2);
        }
        path[k] = Path{snap.paths[k].data(), snap.pathbonds[k].data(), 0, 0};
    }
    auto walk = [&](int x, int y, int yb, Path &p) {
        int *const out = p.atoms, *const bonds = p.bonds;
        size_t na = 0, nb = 0;
        out[na++] = x;
        bonds[nb++] = yb;
        seen[x] = 1;
        int prev = x, cur = y;
        while (na <= n && cur != x) {
            out[na++] = cur;
            seen[cur] = 1;
            if (deg[cur] != 2) break;
            int next[4], via[4];
            cycle_neighbours(cur, next, via);
            const int k = next[0] == prev ? 1 : 0;
            bonds[nb++] = via[k];
            prev = cur;
            cur = next[k];
        }
        p.size = na;
        p.nbonds = nb;
    };
    size_t nring = 0;
    // A ring of the list from a cycle of m atoms and its bonds (cycb[i]
    // from cyc[i] to the next), in perception's order.
    auto add = [&](const int *cyc, const int *cycb, size_t m, uint32_t rtype) {
        if (m < 3) return false;
        size_t lo = 0;
        bool tie = false;
        for (size_t i = 1; i < m; i++) {
            const long li = g.atoms[static_cast<size_t>(cyc[i])].label,
                       ll = g.atoms[static_cast<size_t>(cyc[lo])].label;
            if (li < ll) {
                lo = i;
                tie = false;
            } else if (li == ll) {
                tie = true;
            }
        }
        const long after = g.atoms[static_cast<size_t>(cyc[(lo + 1) % m])].label,
                   before = g.atoms[static_cast<size_t>(cyc[(lo + m - 1) % m])].label;
        if (tie || after == before) return false;
        if (++nring > maxrings) return false;
        Ring &r = snap.add_ring();
        const bool forward = after < before;
        r.atoms.resize(m);
        r.bonds.resize(m);
        int *const ra = r.atoms.data(), *const rb = r.bonds.data();
        if (forward) {
            for (size_t k = 0; k < m; k++) {
                const size_t i = lo + k < m ? lo + k : lo + k - m;
                ra[k] = cyc[i];
                rb[k] = cycb[i];
            }
        } else {
            for (size_t k = 0; k < m; k++) {
                const size_t i = lo >= k ? lo - k : lo + m - k;
                ra[k] = cyc[i];
                rb[k] = cycb[i > 0 ? i - 1 : m - 1];
            }
        }
        r.rtype = rtype;
        r.keto = false;
        return true;
    };
    // (a cycle of two paths: at most 2n atoms and bonds)
    if (snap.cycleatoms.size() < 2 * n + 2) {
        snap.cycleatoms.resize(2 * n + 2);
        snap.cyclebonds.resize(2 * n + 2);
    }
    int *const cyc = snap.cycleatoms.data(), *const cycb = snap.cyclebonds.data();
    constexpr uint32_t kSmallest = 1u | 2u, kEnvelopeType = 8u, kAdded = 2u;
    bool ok = true;
    // A block of fused cycles from its atom s of three or four cycle bonds
    // (its nodes: the atoms of three or four, with the blocks that meet at
    // one of four).  Where every node has three and the cycle bonds are one
    // boundary cycle through every atom of the
    // block and chords across it that share no atom and do not cross (rings
    // fused in a chain or a tree, each two neighbours sharing one bond).
    // Every cycle but the faces the chords cut the boundary into encloses
    // two or more of them and is longer than each (a face has at least
    // three atoms, and the cycle around m faces is their sizes less
    // 2(m - 1) long), so the faces are the one smallest set.  The ring
    // through an atom of a chord and its two boundary bonds is the cycle
    // around the chord's two faces: a path between the two neighbours that
    // avoids the atom passes the chord's other atom, and along each face it
    // is shorter than any way round a further face.  That ring holds a face
    // (perception adds it as an envelope), one for each chord.  Any other
    // shape is settled by general() below where it can be.  False, the
    // block left to perception, where neither holds, or for one of more than
    // kMaxNodes nodes.
    constexpr int kMaxNodes = 24, kMaxTries = 64;
    bool anyfused = false;
    auto fused_block = [&](int s) -> bool {
        const size_t nbonds = g.bonds.size();
        if (snap.fused.size() < 3 * n + nbonds) snap.fused.assign(3 * n + nbonds, -1);
        // per atom its node and its place on the boundary, per bond its
        // path: -1 where there is none (so left for the next block)
        int *const nodeof = snap.fused.data(), *const placeof = nodeof + n, *const pathof = placeof + n;
        const size_t room = 2 * n + 2 * kMaxNodes + 2;
        if (snap.fusedatoms.size() < room) {
            snap.fusedatoms.resize(room);
            snap.fusedbonds.resize(room);
        }
        int *const pa = snap.fusedatoms.data(), *const pb = snap.fusedbonds.data();
        // The nodes, the paths between them (their ends, their first atom
        // and bond in pa and pb, their bond count) and each node's paths.
        struct Link {
            int u, v, off, nb;
        };
        int nodes[kMaxNodes], nodepaths[4 * kMaxNodes];
        Link links[2 * kMaxNodes];
        int nn = 0, nl = 0, used = 0;
        bool anyfour = false;
        size_t blen = 0, bstart = 0;
        auto done = [&](bool r) {
            for (int i = 0; i < nn; i++) nodeof[nodes[i]] = -1;
            for (size_t i = 0; i < blen; i++) placeof[pa[bstart + i]] = -1;
            for (int l = 0; l < nl; l++)
                for (int k = 0; k < links[l].nb; k++) pathof[pb[links[l].off + k]] = -1;
            return r;
        };
        nodeof[s] = 0;
        nodes[nn++] = s;
        for (int q = 0; q < nn; q++) {
            const int x = nodes[q];
            int nbr[4], via[4];
            cycle_neighbours(x, nbr, via);
            if (deg[x] == 4) anyfour = true;
            for (int k = 0; k < deg[x]; k++) {
                if (pathof[via[k]] >= 0) {
                    nodepaths[4 * q + k] = pathof[via[k]];
                    continue;
                }
                Path &p = path[0];
                walk(x, nbr[k], via[k], p);
                // (a path back to x, round a cycle that x alone joins to
                // the rest of the block, ends with x again)
                const bool loop = p.nbonds == p.size;
                if (loop) p.atoms[p.size++] = x;
                const int end = p.atoms[p.size - 1];
                if ((loop ? deg[x] != 4 : end == x || deg[end] < 3) || p.nbonds + 1 != p.size ||
                    static_cast<size_t>(used) + p.size > n + 2 * kMaxNodes)
                    return done(false);
                if (nodeof[end] < 0) {
                    if (nn == kMaxNodes) return done(false);
                    nodeof[end] = nn;
                    nodes[nn++] = end;
                }
                links[nl] = Link{q, nodeof[end], used, static_cast<int>(p.nbonds)};
                for (size_t i = 0; i < p.size; i++) pa[used + static_cast<int>(i)] = p.atoms[i];
                for (size_t i = 0; i < p.nbonds; i++) {
                    pb[used + static_cast<int>(i)] = p.bonds[i];
                    pathof[p.bonds[i]] = nl;
                }
                used += static_cast<int>(p.size);
                nodepaths[4 * q + k] = nl++;
            }
        }
        // Any other block whose cycles have one smallest set that none can
        // be swapped for (rings fused about an atom, cages), from its nodes
        // and paths: the block's cycles are those of the graph of its nodes
        // over its paths (a path weighing its bonds), each known by its set
        // of paths.  Of every cycle of at most a bound of bonds (raised from
        // 6 to 20 while those within it are too few), taken by weight, one
        // that is the sum of those taken before is refused.
        // Where the block's mu = paths - nodes + 1 are taken before any is
        // refused and no refused one weighs what the mu-th does, every
        // other cycle weighs more than each of the taken and is their sum,
        // so each of them must be in any smallest set (one left out could
        // be swapped in for a heavier cycle of the set): the taken are the
        // one smallest set, whatever order perception meets them in.  (A
        // path from a node back to it, round a cycle that the node alone
        // joins to the rest, is a cycle of its own, and no way from it
        // leads on but to the node.)
        // Perception then looks at each node c and each two of its paths
        // that no ring of the smallest set takes both of, from c's
        // neighbours a and b on them: a shortest path from a to b avoiding
        // c, which goes on along both paths and from the one's far node
        // to the other's over paths avoiding c.  Where that shortest way
        // is the only one, perception's search finds it with keys of any
        // order, and its ring is taken where it has at most the sizes of
        // the largest rings of the two paths plus one atoms (kept here to
        // the smallest set's sizes, which are the least the search bound
        // can be, so the search here goes no farther).  Its ring holds the triple (a, c, b); it is passed over
        // where an earlier ring holds the triple, so every triple that a
        // ring holds must have that ring as its own, and then no order of
        // the search changes the rings found.  A ring is an envelope where
        // it holds every atom of a smaller ring: of the smallest set, or
        // else (order again deciding) the block is left to perception.
        // False, the block left to perception, where any of this fails.
        auto general = [&]() -> bool {
            constexpr int kMaxCycles = 96, kMaxSteps = 4096;
            if (nl > 64) return false;
            const int mu = nl - nn + 1;
            auto other = [&](int l, int x) { return links[l].u == x ? links[l].v : links[l].u; };
            uint64_t masks[kMaxCycles];
            int weights[kMaxCycles], ncyc = 0, steps = 0, taken = 0;
            // (the cycles of at most bound bonds whose lowest node is low: a
            // walk over nodes above it, each cycle met both ways and kept the
            // way its first path is the lower; false where there are too
            // many to tell)
            // (each node's paths as the node they lead to and their
            // weight, and the lightest of a node's paths to nodes above it:
            // a walk that cannot come back to its first node within the
            // bound over it goes no further)
            int vstack[kMaxNodes + 1], came[kMaxNodes + 1], slotat[kMaxNodes + 1], firstl = -1;
            int adjl[4 * kMaxNodes], adjy[4 * kMaxNodes], adjw[4 * kMaxNodes], nd[kMaxNodes], back[kMaxNodes];
            for (int q = 0; q < nn; q++) {
                nd[q] = deg[nodes[q]];
                back[q] = 1 << 20;
                for (int k = 0; k < nd[q]; k++) {
                    const int l = nodepaths[4 * q + k];
                    adjl[4 * q + k] = l;
                    adjy[4 * q + k] = other(l, q);
                    adjw[4 * q + k] = links[l].nb;
                    if (adjy[4 * q + k] > q) back[q] = std::min(back[q], links[l].nb);
                }
            }
            auto cycles_within = [&](int bound) -> bool {
                ncyc = 0;
                // (a path from a node back to it is a cycle of its own)
                for (int l = 0; l < nl; l++)
                    if (links[l].u == links[l].v && links[l].nb <= bound) {
                        masks[ncyc] = uint64_t{1} << l;
                        weights[ncyc++] = links[l].nb;
                    }
                for (int low = 0; low < nn; low++) {
                    int top = 0, weight = 0;
                    uint64_t walked = 0;
                    vstack[0] = low;
                    came[0] = -1;
                    slotat[0] = 0;
                    uint32_t onpath = 1u << low;
                    const int far = bound - back[low];  // (the most a walk on may weigh)
                    while (top >= 0) {
                        if (++steps > kMaxSteps) return false;
                        const int x = vstack[top];
                        const int k = slotat[top]++;
                        if (k == nd[x]) {
                            onpath &= ~(1u << x);
                            if (top > 0) {
                                weight -= links[came[top]].nb;
                                walked &= ~(uint64_t{1} << came[top]);
                            }
                            top--;
                            continue;
                        }
                        const int l = adjl[4 * x + k];
                        if (l == came[top]) continue;
                        const int y = adjy[4 * x + k], w = weight + adjw[4 * x + k];
                        if (y <= low) {
                            if (y < low || top == 0 || w > bound || firstl > l) continue;
                            if (ncyc == kMaxCycles) return false;
                            masks[ncyc] = walked | (uint64_t{1} << l);
                            weights[ncyc++] = w;
                            continue;
                        }
                        if (w > far || y == x || (onpath & (1u << y))) continue;
                        if (top == 0) firstl = l;
                        onpath |= 1u << y;
                        walked |= uint64_t{1} << l;
                        weight = w;
                        top++;
                        vstack[top] = y;
                        came[top] = l;
                        slotat[top] = 0;
                    }
                }
                return true;
            };
            // (by weight, a stable insertion sort; then taken while
            // independent of those before, by elimination on the lowest
            // path: 1 where the smallest set is found, 0 where a cycle is
            // refused too soon, -1 where the cycles within the bound do not
            // reach mu)
            auto take = [&]() -> int {
                for (int i = 1; i < ncyc; i++)
                    for (int j = i; j > 0 && weights[j] < weights[j - 1]; j--) {
                        std::swap(weights[j], weights[j - 1]);
                        std::swap(masks[j], masks[j - 1]);
                    }
                uint64_t pivot[64];
                bool has[64] = {};
                taken = 0;
                for (int i = 0; i < ncyc && (taken < mu || weights[i] == weights[taken - 1]); i++) {
                    uint64_t m = masks[i];
                    while (m) {
                        const int low = __builtin_ctzll(m);
                        if (!has[low]) break;
                        m ^= pivot[low];
                    }
                    if (!m || taken == mu) return 0;
                    const int low = __builtin_ctzll(m);
                    has[low] = true;
                    pivot[low] = m;
                    masks[taken] = masks[i];
                    weights[taken++] = weights[i];
                }
                return taken == mu ? 1 : -1;
            };
            // (the bound raised while the cycles within it are too few: a
            // cycle refused within one bound is refused within any higher)
            int found = -1;
            for (int bound : {6, 8, 12, 20}) {
                if (!cycles_within(bound)) return false;
                found = take();
                if (found >= 0) break;
            }
            if (found != 1) return false;
            // (a cycle's nodes, and whether it holds every atom of cycle
            // inner: each path of inner is in it, or is one bond between two
            // of its nodes)
            auto nodes_of = [&](uint64_t m) {
                uint32_t r = 0;
                for (uint64_t t = m; t; t &= t - 1) {
                    const Link &ln = links[__builtin_ctzll(t)];
                    r |= (1u << ln.u) | (1u << ln.v);
                }
                return r;
            };
            auto holds = [&](uint64_t outer, uint64_t inner) {
                const uint32_t on = nodes_of(outer);
                for (uint64_t t = inner & ~outer; t; t &= t - 1) {
                    const Link &ln = links[__builtin_ctzll(t)];
                    if (ln.nb != 1 || !(on & (1u << ln.u)) || !(on & (1u << ln.v))) return false;
                }
                return true;
            };
            // The added rings: each unheld triple's (node, two paths, ring).
            struct Extra {
                uint64_t mask;
                int weight;
                bool envelope;
            };
            Extra extra[6 * kMaxNodes];
            int nextra = 0;
            struct Held {
                int l1, l2, ring;
            };
            Held triples[6 * kMaxNodes];
            int ntriples = 0;
            if (mode == 1) {
                int largest[64];
                for (int l = 0; l < nl; l++) largest[l] = 0;
                for (int i = 0; i < taken; i++)
                    for (uint64_t t = masks[i]; t; t &= t - 1)
                        largest[__builtin_ctzll(t)] = std::max(largest[__builtin_ctzll(t)], weights[i]);
                for (int q = 0; q < nn; q++)
                    for (int i = 0; i < deg[nodes[q]]; i++)
                        for (int j = i + 1; j < deg[nodes[q]]; j++) {
                            const int l1 = nodepaths[4 * q + i], l2 = nodepaths[4 * q + j];
                            // (from a path back to q no way leads on
                            // but to q: no ring, and none asked for where
                            // both are that path)
                            if (links[l1].u == links[l1].v || links[l2].u == links[l2].v) continue;
                            const uint64_t both = (uint64_t{1} << l1) | (uint64_t{1} << l2);
                            bool held = false;
                            for (int r = 0; r < taken && !held; r++) held = (masks[r] & both) == both;
                            if (held) continue;
                            // (the lightest way between the far nodes avoiding
                            // q, and whether it is the only one: a plain
                            // search over few nodes)
                            const int from = other(l1, q), to = other(l2, q);
                            int dist[kMaxNodes], ways[kMaxNodes], by[kMaxNodes];
                            bool fixed[kMaxNodes];
                            for (int x = 0; x < nn; x++) {
                                dist[x] = -1;
                                ways[x] = 0;
                                by[x] = -1;
                                fixed[x] = false;
                            }
                            // (no farther than a ring within the bound reaches:
                            // past that the block is left to perception)
                            const int reach = largest[l1] + largest[l2] + 1 - links[l1].nb - links[l2].nb;
                            dist[from] = 0;
                            ways[from] = 1;
                            for (;;) {
                                int u = -1;
                                for (int x = 0; x < nn; x++)
                                    if (!fixed[x] && dist[x] >= 0 && (u < 0 || dist[x] < dist[u])) u = x;
                                if (u < 0) break;
                                if (dist[u] > reach) return false;
                                if (u == to) break;
                                fixed[u] = true;
                                for (int k = 0; k < deg[nodes[u]]; k++) {
                                    const int l = nodepaths[4 * u + k], y = other(l, u);
                                    if (y == q || fixed[y]) continue;
                                    const int d = dist[u] + links[l].nb;
                                    if (dist[y] < 0 || d < dist[y]) {
                                        dist[y] = d;
                                        ways[y] = ways[u];
                                        by[y] = l;
                                    } else if (d == dist[y]) {
                                        ways[y] = std::min(2, ways[y] + ways[u]);
                                    }
                                }
                            }
                            // (no way at all where c alone joins the two
                            // paths' sides: no ring)
                            if (dist[to] < 0) continue;
                            if (ways[to] != 1) return false;
                            uint64_t m = both;
                            for (int x = to; x != from; x = other(by[x], x)) m |= uint64_t{1} << by[x];
                            const int w = links[l1].nb + links[l2].nb + dist[to];
                            int r = 0;
                            while (r < nextra && extra[r].mask != m) r++;
                            if (r == nextra) {
                                bool env = false;
                                for (int s = 0; s < taken && !env; s++)
                                    env = weights[s] < w && holds(m, masks[s]);
                                extra[nextra++] = Extra{m, w, env};
                            }
                            triples[ntriples++] = Held{l1, l2, r};
                        }
                for (int t = 0; t < ntriples; t++) {
                    const uint64_t both = (uint64_t{1} << triples[t].l1) | (uint64_t{1} << triples[t].l2);
                    for (int r = 0; r < nextra; r++)
                        if (r != triples[t].ring && (extra[r].mask & both) == both) return false;
                }
                for (int r = 0; r < nextra; r++)
                    for (int s = 0; s < nextra && !extra[r].envelope; s++)
                        if (extra[s].weight < extra[r].weight && holds(extra[r].mask, extra[s].mask)) return false;
            }
            // (perception keeps no more rings than three an atom; and two
            // rings of one size must not hold the same atoms, as the
            // readers tell rings of one size apart by their atoms)
            if (nring + static_cast<size_t>(taken + nextra) > 3 * n) return false;
            const int all = taken + nextra;
            auto ring_mask = [&](int i) { return i < taken ? masks[i] : extra[i - taken].mask; };
            auto ring_weight = [&](int i) { return i < taken ? weights[i] : extra[i - taken].weight; };
            for (int i = 0; i < all; i++)
                for (int j = i + 1; j < all; j++)
                    if (ring_weight(i) == ring_weight(j) && holds(ring_mask(i), ring_mask(j))) return false;
            // (a cycle's atoms and bonds from its paths, into f)
            Path &f = path[1];
            auto spell = [&](uint64_t m) -> size_t {
                const int l0 = __builtin_ctzll(m);
                const int start = links[l0].u;
                int x = start, l = l0;
                size_t len = 0;
                for (;;) {
                    const Link &ln = links[l];
                    const bool fwd = ln.u == x;
                    if (len + static_cast<size_t>(ln.nb) > n) return 0;
                    for (int i = 0; i < ln.nb; i++) {
                        f.atoms[len] = pa[ln.off + (fwd ? i : ln.nb - i)];
                        f.bonds[len++] = pb[ln.off + (fwd ? i : ln.nb - 1 - i)];
                    }
                    x = fwd ? ln.v : ln.u;
                    if (x == start) return len;
                    int next = -1;
                    for (int k = 0; k < deg[nodes[x]] && next < 0; k++) {
                        const int c = nodepaths[4 * x + k];
                        if (c != l && (m >> c & 1)) next = c;
                    }
                    if (next < 0) return 0;
                    l = next;
                }
            };
            for (int i = 0; i < taken; i++) {
                const size_t len = spell(masks[i]);
                if (len < 3 || !add(f.atoms, f.bonds, len, kSmallest)) return false;
            }
            for (int pass = 0; pass < 2; pass++)
                for (int r = 0; r < nextra; r++) {
                    if (extra[r].envelope != (pass == 1)) continue;
                    const size_t len = spell(extra[r].mask);
                    if (len < 3 || !add(f.atoms, f.bonds, len, extra[r].envelope ? kEnvelopeType : kAdded)) return false;
                }
            return true;
        };
        if (anyfour) {
            if (!general()) return done(false);
            anyfused = true;
            return done(true);
        }
        if (nn < 4 || (nn & 1) || 2 * nl != 3 * nn) return done(false);
        bstart = static_cast<size_t>(used);
        // The chords: a path of one bond at each node, tried in turn until
        // the other paths make one cycle through every node (the boundary:
        // its atoms and bonds after the paths, bond i from atom i to the
        // next) on which no two chords cross.
        int chord[kMaxNodes], level[kMaxNodes / 2 + 1], slot[kMaxNodes / 2 + 1];
        for (int i = 0; i < nn; i++) chord[i] = -1;
        auto boundary = [&]() -> bool {
            int x = 0, came = -1, met = 0;
            size_t len = 0;
            do {
                int next = -1;
                for (int k = 0; k < 3 && next < 0; k++) {
                    const int l = nodepaths[4 * x + k];
                    if (l != chord[x] && l != came) next = l;
                }
                if (next < 0 || ++met > nn) return false;
                const Link &ln = links[next];
                const bool fwd = ln.u == x;
                if (len + static_cast<size_t>(ln.nb) > n) return false;
                for (int i = 0; i < ln.nb; i++) {
                    pa[bstart + len] = pa[ln.off + (fwd ? i : ln.nb - i)];
                    pb[bstart + len] = pb[ln.off + (fwd ? i : ln.nb - 1 - i)];
                    len++;
                }
                came = next;
                x = fwd ? ln.v : ln.u;
            } while (x != 0);
            if (met != nn) return false;
            // (along the boundary each chord's second end closes the last
            // one opened)
            for (size_t i = 0; i < len; i++) placeof[pa[bstart + i]] = static_cast<int>(i);
            blen = len;
            int open[kMaxNodes], nopen = 0;
            for (size_t i = 0; i < len; i++) {
                const int a = pa[bstart + i];
                if (deg[a] != 3) continue;
                const Link &c = links[chord[nodeof[a]]];
                const int other = pa[c.off] == a ? pa[c.off + 1] : pa[c.off];
                const int j = placeof[other];
                if (j > static_cast<int>(i)) open[nopen++] = j;
                else if (nopen == 0 || open[--nopen] != static_cast<int>(i)) return false;
            }
            return true;
        };
        int depth = 0, tries = 0;
        bool found = false;
        level[0] = 0;
        slot[0] = 0;
        while (depth >= 0 && !found && tries < kMaxTries) {
            const int x = level[depth];
            if (slot[depth] == 3) {
                if (--depth >= 0) {
                    const Link &ln = links[nodepaths[4 * level[depth] + slot[depth] - 1]];
                    chord[ln.u] = chord[ln.v] = -1;
                }
                continue;
            }
            const int l = nodepaths[4 * x + slot[depth]++];
            const Link &ln = links[l];
            const int y = ln.u == x ? ln.v : ln.u;
            if (ln.nb != 1 || chord[y] >= 0) continue;
            chord[x] = chord[y] = l;
            int free = -1;
            for (int i = 0; i < nn && free < 0; i++)
                if (chord[i] < 0) free = i;
            if (free >= 0) {
                level[++depth] = free;
                slot[depth] = 0;
                continue;
            }
            tries++;
            found = boundary();
            if (!found) {
                for (size_t i = 0; i < blen; i++) placeof[pa[bstart + i]] = -1;
                blen = 0;
                chord[x] = chord[y] = -1;
            }
        }
        if (!found) {
            if (!general()) return done(false);
            anyfused = true;
            return done(true);
        }
        // The cycle from boundary bond `start` turning into every chord it
        // meets but the one at places skip1 and skip2, into p.
        auto chord_place = [&](size_t q, int &bond) {
            const int a = pa[bstart + q];
            if (deg[a] != 3) return -1;
            const Link &c = links[chord[nodeof[a]]];
            bond = pb[c.off];
            return placeof[pa[c.off] == a ? pa[c.off + 1] : pa[c.off]];
        };
        auto trace = [&](size_t start, int skip1, int skip2, Path &p) {
            size_t pl = start, m = 0;
            do {
                if (m > n) return static_cast<size_t>(0);
                p.atoms[m] = pa[bstart + pl];
                p.bonds[m++] = pb[bstart + pl];
                const size_t q = pl + 1 < blen ? pl + 1 : 0;
                int bond = -1;
                const int cq = static_cast<int>(q) == skip1 || static_cast<int>(q) == skip2 ? -1 : chord_place(q, bond);
                if (cq >= 0) {
                    p.atoms[m] = pa[bstart + q];
                    p.bonds[m++] = bond;
                    pl = static_cast<size_t>(cq);
                } else {
                    pl = q;
                }
            } while (pl != start);
            return m;
        };
        // (a boundary bond's face: the faces met from each bond not yet in
        // one; the bonds' marks are their paths' cells, cleared by done)
        Path &f = path[1];
        size_t faces = 0;
        bool ok2 = true;
        for (size_t i = 0; i < blen && ok2; i++) {
            if (pathof[pb[bstart + i]] == -2) continue;
            const size_t m = trace(i, -1, -1, f);
            if (m < 3) return done(false);
            for (size_t k = 0; k < m; k++) pathof[f.bonds[k]] = -2;
            faces++;
            ok2 = add(f.atoms, f.bonds, m, kSmallest);
        }
        if (!ok2 || faces != static_cast<size_t>(nn / 2 + 1)) return done(false);
        if (mode == 1)
            for (size_t i = 0; i < blen; i++) {
                int bond = -1;
                const int j = chord_place(i, bond);
                if (j < static_cast<int>(i)) continue;
                const size_t m = trace(i, static_cast<int>(i), j, f);
                if (m < 3 || !add(f.atoms, f.bonds, m, kEnvelopeType)) return done(false);
            }
        anyfused = true;
        return done(true);
    };
    // Cycles first: the atoms of two cycle bonds not reached from an atom
    // of three below are those of blocks that are one cycle.
    for (size_t s = 0; s < n && ok; s++) {
        if (deg[s] < 3 || seen[s]) continue;
        if (deg[s] == 4) {
            ok = fused_block(static_cast<int>(s));
            continue;
        }
        int nb[4], via[4];
        cycle_neighbours(static_cast<int>(s), nb, via);
        for (int k = 0; k < 3; k++) walk(static_cast<int>(s), nb[k], via[k], path[k]);
        const int end = path[0].atoms[path[0].size - 1];
        bool two = true;  // (two fused cycles: three paths between s and end)
        for (int k = 0; k < 3 && two; k++)
            two = path[k].size >= 2 && path[k].atoms[path[k].size - 1] == end && end != static_cast<int>(s) &&
                  deg[end] == 3;
        if (!two) {
            ok = fused_block(static_cast<int>(s));
            continue;
        }
        // (the paths by length)
        int by[3] = {0, 1, 2};
        std::sort(by, by + 3, [&](int p, int q) { return path[p].size < path[q].size; });
        const Path *const ps[3] = {&path[by[0]], &path[by[1]], &path[by[2]]};
        const size_t la = ps[0]->size - 1, lb = ps[1]->size - 1;
        if (la == lb) {
            ok = false;
            break;
        }
        // (path i from s to the end, then path j back to s: its atoms'
        // count)
        auto cycle = [&](int i, int j) {
            const Path &pi = *ps[i], &pj = *ps[j];
            size_t m = 0;
            for (size_t k = 0; k < pi.size; k++) cyc[m++] = pi.atoms[k];
            for (size_t k = pj.size - 1; k-- > 1;) cyc[m++] = pj.atoms[k];
            size_t mb = 0;
            for (size_t k = 0; k < pi.nbonds; k++) cycb[mb++] = pi.bonds[k];
            for (size_t k = pj.nbonds; k-- > 0;) cycb[mb++] = pj.bonds[k];
            return m;
        };
        ok = add(cyc, cycb, cycle(0, 1), kSmallest) && add(cyc, cycb, cycle(0, 2), kSmallest) &&
             (mode != 1 || add(cyc, cycb, cycle(1, 2), la == 1 ? kEnvelopeType : kAdded));
    }
    for (size_t s = 0; s < n && ok; s++) {
        if (deg[s] != 2 || seen[s]) continue;
        int nb[4], via[4];
        cycle_neighbours(static_cast<int>(s), nb, via);
        Path &p = path[0];
        walk(static_cast<int>(s), nb[0], via[0], p);
        // (round to s over atoms of two cycle bonds alone: the walk's last
        // bond the one back to s)
        const int last = p.atoms[p.size - 1];
        ok = p.size >= 3 && deg[last] == 2 && p.nbonds == p.size;
        if (ok) {
            int lastnb[4], lastvia[4];
            cycle_neighbours(last, lastnb, lastvia);
            ok = lastnb[0] == static_cast<int>(s) || lastnb[1] == static_cast<int>(s);
        }
        ok = ok && add(p.atoms, p.bonds, p.size, kSmallest);
    }
    if (ok && anyfused) {
        // (with more than half as many smallest-set rings as perception
        // keeps, it lists them another way first)
        size_t smallest = 0;
        for (size_t r = 0; r < nring; r++) smallest += g.rings[r].rtype == kSmallest;
        ok = 2 * smallest <= maxrings;
    }
    if (!ok) {
        snap.shelve_rings(0);
        return false;
    }
    // (the smallest-set rings by size, the added ones after them: a stable
    // insertion sort, few rings)
    auto before = [](const Ring &p, const Ring &q) {
        const bool pa = p.rtype != kSmallest, qa = q.rtype != kSmallest;
        if (pa != qa) return qa;
        return !pa && p.atoms.size() < q.atoms.size();
    };
    for (size_t i = 1; i < nring; i++)
        for (size_t j = i; j > 0 && before(g.rings[j], g.rings[j - 1]); j--) std::swap(g.rings[j], g.rings[j - 1]);
    snap.rings.clear();
    prepare_rings(g);
    return true;
}

}  // namespace

bool Steps::ready() {
    if (state_ == 0 && cycles_) {
        // The ring list found from the structure where it can be (the
        // conditions of resolve_without_rings first, and no list set up,
        // which a construction could take as it is); else the ring list is
        // added to the load.
        if (!ens_->r.first && !ens_->r.n && !ens_->r.status.setup && !globcontrol.tracemask &&
            globcontrol.maxrings >= 0 &&
            ens_->b.n <= static_cast<uint32_t>(globcontrol.maxrings)) {
            state_ = -1;
            if (!need_values(ens_, ef_, true, acc_)) return false;
            load(acc_, nullptr, nullptr, -1, snapshot(), true, mark_, inlist_);
            state_ = 2;
            if (own_cycles(snapshot())) {
                state_ = 1;
                structure_rings_ = true;
                return true;
            }
        }
    }
    if (state_ == 2) {
        // Loaded without the rings: they are added.
        state_ = -1;
        if (rings(ens_, ef_, &acc_.rtype)) {
            load_rings(acc_, snapshot());
            state_ = 1;
        }
    }
    if (state_ == 0) {
        state_ = -1;
        if (need(ens_, ef_, true, acc_)) {
            load(acc_, nullptr, nullptr, -1, snapshot(), true, mark_, inlist_);
            state_ = 1;
        }
    }
    return state_ > 0;
}

int Steps::resolve(PropAccessP marker, int ultimate, int sixring, int ketobit, bool dependants, bool *changed) {
    if (changed) *changed = false;
    if (!marker || marker->ctl != &ens_->b || !ready()) return 0;
    // The marks and keto rings as a fresh load would read them.
    Snapshot &snap = snapshot();
    const CellReader marks(marker);
    for (size_t i = 0; i < snap.bonds.size(); i++) {
        Bond &b = snap.g.bonds[i];
        b.marked = marker->slot >= 0 && marks(as_obj(snap.bonds[i])) != 0;
        b.unmarked_now = false;
    }
    for (size_t r = 0; r < snap.rings.size(); r++)
        snap.g.rings[r].keto = ketobit >= 0 && ketobit < 32 && (as_obj(snap.rings[r])->bits & (1u << ketobit));
    const Outcome out = solve(ultimate, sixring);
    finish(acc_, snap, marker, 0, out, dependants, changed);
    return out.result;
}

int Steps::resolve(const std::vector<zkit_bond *> &marked, int ultimate, int sixring, int ketobit, bool *changed) {
    if (changed) *changed = false;
    if (!ready()) return 0;
    mark_listed(marked, ketobit);
    const Outcome out = solve(ultimate, sixring);
    finish(acc_, snapshot(), nullptr, 0, out, false, changed);
    return out.result;
}

namespace {

// Whether a resolution left a system unsolved, or an atom of a bond marked
// when it began with an odd number of free electrons.
bool left_open(const Graph &g, const Outcome &out) {
    if (!out.result) return true;
    for (const Bond &b : g.bonds)
        if ((b.marked || b.unmarked_now) && ((g.atoms[static_cast<size_t>(b.a)].fe | g.atoms[static_cast<size_t>(b.b)].fe) & 1))
            return true;
    return false;
}

}  // namespace

Outcome Steps::solve(int ultimate, int sixring) {
    Snapshot &snap = snapshot();
    Graph &g = snap.g;
    const Outcome out = zkaro::resolve(g, ultimate, sixring != 0);
    if (!rankfill_ || out.uncertain || !left_open(g, out)) return out;
    std::vector<long> ranks;
    if (!rankfill_(rankctx_, snap.atoms, ranks) || ranks.size() != g.atoms.size()) return out;
    // The values as loaded (nothing is stored yet), the marks as at the
    // start, the atoms in rank order.
    for (size_t i = 0; i < g.atoms.size(); i++) {
        g.atoms[i].fe = g.atoms[i].fe0;
        std::swap(g.atoms[i].rank, ranks[i]);
    }
    for (Bond &b : g.bonds) {
        b.order = b.order0;
        b.marked = b.marked || b.unmarked_now;
        b.unmarked_now = false;
    }
    key_bonds(g);
    g.uncertain = false;
    Outcome again = zkaro::resolve(g, ultimate, sixring != 0);
    again.changed = again.changed || out.changed;
    if (again.uncertain) {
        // The snapshot may be kept for a resolution with the rings: its
        // atoms go back to the order they were loaded in.
        for (size_t i = 0; i < g.atoms.size(); i++) g.atoms[i].rank = ranks[i];
        key_bonds(g);
    }
    return again;
}

int Steps::resolve_without_rings(const std::vector<zkit_bond *> &marked, int ultimate, int sixring, bool *changed,
                                 bool plain_only, size_t numbered, bool plainbonds,
                                 const PlainGiven *given) {
    if (changed) *changed = false;
    plain_ = PlainOutcome{};
    // Only before the first step, on an ensemble without a ring list, and
    // with no trace lines asked for (the ring check writes its own).
    if (state_ != 0 || ens_->r.first || ens_->r.n || globcontrol.tracemask) return -1;
    // Nor with the atom marks in a list, which the partial load does not read.
    if (inlist_) return -1;
    // Nor where ring perception could fail on too many rings (fewer
    // independent rings than bonds), which leaves the systems unsolved.
    if (globcontrol.maxrings < 0 || ens_->b.n > static_cast<uint32_t>(globcontrol.maxrings)) return -1;
    if (!need_values(ens_, ef_, true, acc_)) return -1;
    // Usually the systems are resolved by one pass over their atoms.
    const int plain = resolve_plain(acc_, marked, sixring != 0, changed, numbered, plainbonds, &plain_, nullptr,
                                    false, nullptr, nullptr, plainbonds ? given : nullptr);
    if (plain >= 0) return plain;
    if (plain_only) return kNotPlain;
    Snapshot &snap = snapshot();
    // Usually only the listed bonds' atoms and their neighbours are loaded.
    const bool partial = load_listed(acc_, marked, snap, mark_);
    if (!partial) {
        load(acc_, nullptr, nullptr, -1, snap, true, mark_, inlist_);
        snap.g.rings_known = false;
        mark_listed(marked, -1);
    }
    const Outcome out = solve(ultimate, sixring);
    // Nothing is written before the outcome is known: an open ring question
    // leaves the ensemble as it was, for a resolution with the ring list
    // (which adds the rings to a whole load, or loads again).
    if (out.uncertain) {
        state_ = partial ? 0 : 2;
        return -1;
    }
    snap.g.rings_known = true;
    finish(acc_, snap, nullptr, 0, out, false, changed);
    // (a later step loads again, with the rings)
    return out.result;
}

int Steps::resolve_after_steps(const std::vector<zkit_bond *> &marked, int sixring, int ketobit, bool *changed,
                               size_t numbered) {
    if (changed) *changed = false;
    // Only on the loaded snapshot with its rings, and with no trace lines
    // asked for (the resolution writes its own).
    if (state_ != 1 || globcontrol.tracemask) return -1;
    const Snapshot &snap = snapshot();
    const Graph &g = snap.g;
    // (the keto bits as mark_listed reads them: in the ring objects where
    // the list was built, else in the snapshot's rings)
    for (size_t r = 0; r < g.rings.size(); r++) {
        const bool keto = r < snap.rings.size()
                              ? ketobit >= 0 && ketobit < 32 && (as_obj(snap.rings[r])->bits & (1u << ketobit))
                              : g.rings[r].keto;
        if (keto && !keto_ring_passes(g, g.rings[r])) return -1;
    }
    return resolve_plain(acc_, marked, sixring != 0, changed, numbered, false, nullptr, &g);
}

int Steps::resolve_keto_plain(const std::vector<zkit_bond *> &marked, int sixring, bool *changed, size_t numbered,
                              SixQuestion six, const void *sixctx) {
    if (changed) *changed = false;
    if (state_ != 0 || globcontrol.tracemask) return -1;
    if (!need_values(ens_, ef_, true, acc_)) return -1;
    return resolve_plain(acc_, marked, sixring != 0, changed, numbered, false, nullptr, nullptr, true, six, sixctx);
}

void Steps::mark_listed(const std::vector<zkit_bond *> &marked, int ketobit) {
    Snapshot &snap = snapshot();
    Graph &g = snap.g;
    // The listed bonds' work cells hold their places in the list (place + 1)
    // while the snapshot's bonds are matched; the callers' values are given
    // back afterwards, last first, so that a bond listed twice gets its own.
    std::vector<PropValue> &saved = snap.saved;
    saved.clear();
    for (size_t i = 0; i < marked.size(); i++) {
        if (!marked[i]) {
            saved.emplace_back();
            continue;
        }
        zkit_chemobj *o = as_obj(marked[i]);
        saved.push_back(o->scratch);
        o->scratch = PropValue{};
        o->scratch.ll = static_cast<int64_t>(i + 1);
    }
    for (size_t i = 0; i < g.bonds.size(); i++) {
        Bond &b = g.bonds[i];
        const int64_t k = as_obj(snap.bonds[i])->scratch.ll - 1;
        b.marked = k >= 0 && k < static_cast<int64_t>(marked.size()) && marked[static_cast<size_t>(k)] == snap.bonds[i];
        b.unmarked_now = false;
    }
    for (size_t i = marked.size(); i-- > 0;)
        if (marked[i]) as_obj(marked[i])->scratch = saved[i];
    for (size_t r = 0; r < snap.rings.size(); r++)
        g.rings[r].keto = ketobit >= 0 && ketobit < 32 && (as_obj(snap.rings[r])->bits & (1u << ketobit));
}

}  // namespace zkaro

extern "C" {

int ZBresolveArobondsEx(PropAccessP marker, int purge, int ultimate, int sixring, int ketobit,
                        PropAccessP rank) {
    return zkaro::resolve_marked(marker, purge, ultimate, sixring, ketobit, rank, true, nullptr);
}

int ZBresolveArobonds(PropAccessP marker, int purge, int ultimate, int sixring, int ketobit) {
    return ZBresolveArobondsEx(marker, purge, ultimate, sixring, ketobit, nullptr);
}

int ZBgetAtomDoublebondCount(zkit_atom *atom, PropAccessP typepac, PropAccessP orderpac,
                             PropAccessP filter, int *terminal) {
    if (!atom || !typepac || !orderpac) return 0;
    int n = 0;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b) continue;
        zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(b);
        if (!(zkaro::cell(o, typepac) & zkaro::kTypeNormal) || zkaro::cell(o, orderpac) <= 1)
            continue;
        if (filter && filter->slot >= 0 && zkaro::cell(o, filter) == 0) continue;
        n++;
        if (terminal) {
            zkit_atom *other = ZBfindOtherBondAtom(b, atom);
            if (other && other->nabonds == 1) (*terminal)++;
        }
    }
    return n;
}

}  // extern "C"
