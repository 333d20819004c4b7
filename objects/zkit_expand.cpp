// Superatoms: identifying abbreviation labels by the dictionary, and the
// dictionary's decoded fragments and search patterns.
//
// A fragment is decoded once per process, under the dictionary's lock, and
// its cell then keeps it; readers load the cell with acquire order, so a
// thread that sees the pointer sees the finished ensemble.
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_expand_int.h"
#include "objects/zkit_merge_int.h"
#include "objects/zkit_objects_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

using namespace zkcodes;

constexpr int kNotImplemented = 24;
constexpr int kNoMemory = 1;
// Query type codes of A_QUERY's "type" field.
constexpr int kQueryAny = 1;
constexpr int kQueryList = 2;
// Longest code compared.
constexpr size_t kMaxCode = 64;

std::mutex dictionary_lock;

bool is_ws(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0;
}

// Calls f(code, hidden) for every code of a row until f returns true.
template <typename F>
bool for_each_code(const char *codes, F f) {
    if (!codes) return false;
    char buf[kMaxCode];
    const unsigned char *p = reinterpret_cast<const unsigned char *>(codes);
    while (*p) {
        while (*p && is_ws(*p)) p++;
        if (!*p) break;
        const unsigned char *s = p;
        while (*p && !is_ws(*p)) p++;
        bool hidden = *s == '!';
        if (hidden) s++;
        const size_t n = static_cast<size_t>(p - s);
        if (n == 0 || n >= sizeof buf) continue;
        std::memcpy(buf, s, n);
        buf[n] = 0;
        if (f(buf, hidden)) return true;
    }
    return false;
}

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

std::atomic_ref<zkit_ens *> cell_of(zkit_ens *&p) { return std::atomic_ref<zkit_ens *>(p); }

// Where a bracketed element list ("[Li,Na,K]") stands in a fragment text:
// the ordinal of its atom among the text's atoms and its elements.
struct ListAtom {
    int ordinal;
    std::vector<int> elements;
};

int element_of(const std::string &sym) {
    int type = 0, element = 0, iso = 0;
    if (!ZBdecodeAtomSymbol(sym.c_str(), 0, 0, &type, &element, &iso, nullptr) || type != 1)
        return 0;
    return element;
}

// Rewrites element lists as "[*]" and records them.  The atoms of a SMILES
// text are counted as the decoder makes them: bracketed atoms, organic
// symbols ("Cl" and "Br" as one) and "*".
bool split_lists(const char *smiles, std::string &out, std::vector<ListAtom> &lists) {
    int ordinal = 0;
    for (const char *p = smiles; *p;) {
        const char c = *p;
        if (c == '[') {
            const char *e = std::strchr(p, ']');
            if (!e) return false;
            std::string inside(p + 1, e);
            if (inside.find(',') != std::string::npos) {
                ListAtom la{ordinal, {}};
                size_t start = 0;
                while (start <= inside.size()) {
                    size_t comma = inside.find(',', start);
                    if (comma == std::string::npos) comma = inside.size();
                    const int z = element_of(inside.substr(start, comma - start));
                    if (z <= 0) return false;
                    la.elements.push_back(z);
                    start = comma + 1;
                }
                lists.push_back(std::move(la));
                out += "[*]";
            } else {
                out.append(p, e + 1);
            }
            ordinal++;
            p = e + 1;
            continue;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*') {
            if ((c == 'C' && p[1] == 'l') || (c == 'B' && p[1] == 'r')) {
                out.append(p, 2);
                p += 2;
            } else {
                out += c;
                p++;
            }
            ordinal++;
            continue;
        }
        out += c;
        p++;
    }
    return true;
}

// Gives every query atom of a decoded fragment its A_QUERY type: "any" for
// "[*]", "list" with its elements for an element list.
bool mark_query_atoms(zkit_ens *ens, const std::vector<ListAtom> &lists, ErrorFuncP ef) {
    PropAccess type, query;
    ZBinitPacs(ef, &type, &query, nullptr);
    if (!ZBneedValid(ZBPROP(kA_TYPE), major(ens), ef, &type)) return false;
    if (!ZBattachProp(ZBPROP(kA_QUERY), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, ef, &query) ||
        query.slot < 0)
        return false;
    ZBpacSetPropStatus(&query, 1, PROPORIGIN_CALC, -1);
    const int64_t ftype = ZBgetNamedCompoundFieldIndex(query.ps, "type");
    const int64_t flist = ZBgetNamedCompoundFieldIndex(query.ps, "list");
    if (ftype < 0 || flist < 0) return false;
    size_t next = 0;
    int ordinal = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, ordinal++) {
        if (o->pval[type.slot].l != kAtomQuery) continue;
        PropValue v = pv_null;
        const bool list = next < lists.size() && lists[next].ordinal == ordinal;
        v.l = list ? kQueryList : kQueryAny;
        if (!ZBreplaceCompoundField(&query, o, ftype, &v, 0)) return false;
        if (!list) continue;
        const std::vector<int> &els = lists[next++].elements;
        if (!ZBresizeCompoundField(&query, o, flist, static_cast<int>(els.size()))) return false;
        IntVec &iv = o->pval[query.slot].c.fields[flist].iv;
        for (size_t k = 0; k < els.size() && k < iv.size; k++) iv.elements[k] = els[k];
    }
    return true;
}

bool valid_row(int row) { return row >= 0 && row < ZB_SUPERATOM_ROWS; }

// The cached ensemble of a row, decoded under the dictionary's lock when
// the cell is still empty.
zkit_ens *cached(int row, bool pattern, ErrorFuncP ef) {
    if (!valid_row(row)) return nullptr;
    zkit_superatom &r = supertab[row];
    zkit_ens *&slot = pattern ? r.substructure : r.structure;
    if (zkit_ens *e = cell_of(slot).load(std::memory_order_acquire)) return e;
    if (!r.smiles || !*r.smiles) return nullptr;
    zkit::FirstUse first_use;  // (a fork waits for the holder of the lock)
    std::lock_guard<std::mutex> hold(dictionary_lock);
    if (zkit_ens *e = cell_of(slot).load(std::memory_order_relaxed)) return e;
    zkit_ens *e = zkexpand::decode_fragment(
        r.smiles, pattern ? zkexpand::kPatternFlags : zkexpand::kFragmentFlags, ef);
    if (!e) return nullptr;
    // Everything a copy or a match reads is computed now, while the
    // ensemble is still private to this thread.
    // A_FLAGS takes its default where it cannot be computed.
    const int defaults = 2 | NEED_DEFAULTONFAIL | NEED_QUIET;
    if (!ZBneed(ZBPROP(kA_FLAGS), major(e), defaults, ef, nullptr) ||
        !ZBneedMulti(major(e), ef, ZBPROP(kA_FORMAL_CHARGE), 0, nullptr, ZBPROP(kA_ELEMENT), 0,
                     nullptr, ZBPROP(kB_ORDER), 0, nullptr, ZBPROP(kB_TYPE), 0, nullptr,
                     ZBPROP(0))) {
        ZBdestroyEns(e, nullptr);
        return nullptr;
    }
    cell_of(slot).store(e, std::memory_order_release);
    return e;
}

}  // namespace

namespace zkexpand {

zkit_ens *decode_fragment(const char *smiles, unsigned flags, ErrorFuncP ef) {
    if (!smiles) return nullptr;
    std::string text;
    std::vector<ListAtom> lists;
    if (!split_lists(smiles, text, lists)) {
        ZBerror(ef, 283);
        return nullptr;
    }
    zkit_ens *e = ZBdecodeSmilesString(nullptr, text.c_str(), flags, nullptr, nullptr, ef);
    if (!e) return nullptr;
    if (!mark_query_atoms(e, lists, ef)) {
        ZBdestroyEns(e, nullptr);
        ZBerror(ef, kNoMemory);
        return nullptr;
    }
    return e;
}

zkit_ens *row_structure(int row, ErrorFuncP ef) { return cached(row, false, ef); }
zkit_ens *row_pattern(int row, ErrorFuncP ef) { return cached(row, true, ef); }

}  // namespace zkexpand

extern "C" {

int ZBidentifySuperatom(const char *label, int allowhidden) {
    if (!label) return -1;
    while (*label && is_ws(static_cast<unsigned char>(*label))) label++;
    if (!*label) return -1;
    for (int row = 0; row < ZB_SUPERATOM_ROWS && supertab[row].name; row++) {
        const bool hit = for_each_code(supertab[row].codes, [&](const char *code, bool hidden) {
            return (!hidden || allowhidden) && strlazycmp(code, label) == 0;
        });
        if (hit) return row;
    }
    return -1;
}

int ZBbuildFragmentTable(ErrorFuncP errfunc) {
    // The fragment table is a table object; until tables exist, the
    // dictionary is read directly.
    return ZBerror(errfunc, kNotImplemented);
}

}  // extern "C"

// ---- replacing superatoms by their fragments --------------------------------------

namespace {

constexpr int kAtomClass = 2;
constexpr int kMolClass = 1;
// "no coordinates" as the default of A_XY holds it.
constexpr float kNoXY = 123456.0f;

zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }

bool has_cell(const PropAccess &p, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    return p.slot >= 0 && c && c->pval && p.slot < c->pvslot_alloc;
}
PropValue *cell(const PropAccess &p, void *o) {
    return has_cell(p, o) ? &as_obj(o)->pval[p.slot] : nullptr;
}
long ival(const PropAccess &p, void *o) {
    const PropValue *c = cell(p, o);
    return c ? c->l : 0;
}

zkit_atom *other_atom(zkit_bond *b, const zkit_atom *a) {
    if (!b || b->nbatoms != 2) return nullptr;
    return b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
}

bool need_valid(zkit_ens *ens, PropArg prop, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    return ZBneedValid(prop, major(ens), nullptr, pac) && pac->slot >= 0;
}

// The A_QUERY type of a query atom (0 when there is none).
long query_type(const PropAccess &query, int64_t ftype, zkit_chemobj *o) {
    const PropValue *c = cell(query, o);
    if (!c || ftype < 0 || !c->c.fdata || !c->c.fields || c->c.fdata->nfields <= ftype) return 0;
    return c->c.fields[ftype].l;
}

bool has_xy(const PropValue *c) { return c && !(c->fp.fp_x == kNoXY && c->fp.fp_y == kNoXY); }

// Keeps the lock state of the slots of some properties across an
// operation that may move slots (a merge aligns them): each is locked
// while it runs and gets its earlier state back afterwards, found again
// by its definition.
class KeptSlots {
  public:
    KeptSlots(zkit_ens *ens, std::initializer_list<int> codes) : ens_(ens) {
        for (int code : codes) {
            PropAccess pac;
            if (!need_valid(ens, ZBPROP(code), &pac)) continue;
            kept_.push_back({pac.ps, ZBsetPacLock(&pac, 1)});
        }
    }
    ~KeptSlots() {
        for (const Kept &k : kept_) {
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            if (ZBneedValidPS(k.ps, major(ens_), nullptr, &pac) && pac.slot >= 0)
                ZBsetPacLock(&pac, k.was);
        }
    }
    KeptSlots(const KeptSlots &) = delete;
    KeptSlots &operator=(const KeptSlots &) = delete;

  private:
    struct Kept {
        PropDefinitionP ps;
        int was;
    };
    zkit_ens *ens_;
    std::vector<Kept> kept_;
};

// The access records of the caller, found again after a merge moved slots.
void refresh(zkit_ens *ens, PropAccessP pac, int code) {
    if (!pac) return;
    ErrorFuncP ef = pac->errfunc;
    ZBinitPac(pac, ef);
    ZBneedValid(ZBPROP(code), major(ens), ef, pac);
}

// The fragment copy: decoded structure copied into the ensemble's pool,
// implicit hydrogens dropped on request.
zkit_ens *fragment_copy(zkit_ens *ens, int row, int stripimplicit, ErrorFuncP ef) {
    zkit_ens *frag = zkexpand::row_structure(row, ef);
    if (!frag) return nullptr;
    zkit_ens *copy = ZBdupEns(frag, nullptr, 0, 0, nullptr, 0, 0, 1, ens->context, ef);
    if (!copy || !stripimplicit) return copy;
    PropAccess imp;
    ZBinitPac(&imp, ef);
    if (!ZBneed(ZBPROP("A_IMPLICIT"), major(copy), NEED_QUIET, ef, &imp) || imp.slot < 0)
        return copy;
    std::vector<zkit_atom *> drop;
    for (zkit_chemobj *o = copy->a.first; o; o = o->next)
        if (ival(imp, o)) drop.push_back(reinterpret_cast<zkit_atom *>(o));
    for (zkit_atom *a : drop) ZBdeleteAtom(a, INVAL_ATOMCHANGE, 0, ef);
    return copy;
}

// Moves the fragment's atoms (from the connecting atom on) to the
// superatom's place, turned so that the fragment's attachment bond lies
// along the superatom's first bond.
void place(zkit_ens *ens, zkit_atom *super, const std::vector<zkit_atom *> &frag) {
    PropAccess xy;
    if (!need_valid(ens, ZBPROP(kA_XY), &xy)) return;
    const PropValue *s = cell(xy, super);
    if (!has_xy(s) || frag.size() < 2) return;
    const PropValue *star = cell(xy, frag[0]), *conn = cell(xy, frag[1]);
    if (!has_xy(conn) || !has_xy(star)) {
        // A fragment without coordinates: its connecting atom takes the
        // superatom's place, the others keep "no coordinates".
        if (PropValue *c = cell(xy, frag[1])) c->fp = s->fp;
        return;
    }
    const double a1 = std::atan2(conn->fp.fp_y - star->fp.fp_y, conn->fp.fp_x - star->fp.fp_x);
    double a2 = 0.0;
    bool bonded = false;
    for (uint32_t i = 0; i < super->nabonds && !bonded; i++) {
        const PropValue *n = cell(xy, other_atom(super->bonds[i], super));
        if (!has_xy(n)) continue;
        a2 = std::atan2(s->fp.fp_y - n->fp.fp_y, s->fp.fp_x - n->fp.fp_x);
        bonded = true;
    }
    const double r = bonded ? a1 - a2 : 0.0;
    const double cr = std::cos(r), sr = std::sin(r);
    const double cx = conn->fp.fp_x, cy = conn->fp.fp_y;
    const double sx = s->fp.fp_x, sy = s->fp.fp_y;
    for (size_t i = 1; i < frag.size(); i++) {
        PropValue *c = cell(xy, frag[i]);
        if (!has_xy(c)) continue;
        const double dx = c->fp.fp_x - cx, dy = c->fp.fp_y - cy;
        c->fp.fp_x = static_cast<float>(sx + dx * cr + dy * sr);
        c->fp.fp_y = static_cast<float>(sy - dx * sr + dy * cr);
    }
}

// Moves every atom-list value that a fragment's connecting atom decides
// (definitions with EXPANDPRIORITY) from the connecting atom to the
// superatom.
void take_priority_values(zkit_ens *ens, zkit_atom *super, zkit_atom *conn, ErrorFuncP ef) {
    zkit_control *list = &ens->a;
    if (!list->propdesc) return;
    for (int i = 0; i < static_cast<int>(list->status.pvslot_alloc); i++) {
        const zkit_propdesc &d = list->propdesc[i];
        if (!d.ps || !d.status.valid || !(d.ps->pflags & EXPANDPRIORITY)) continue;
        zkit_chemobj *s = as_obj(super), *c = as_obj(conn);
        if (i >= s->pvslot_alloc || i >= c->pvslot_alloc) continue;
        ZBreplacePropValue(&s->pval[i], &c->pval[i], d.ps, -1, 0, 0, ens->context, ef);
        c->pval[i] = pv_null;
    }
}

// Joins the fragment's exit (the neighbour of its second attachment) to the
// superatom's other neighbour in place of that neighbour's bond to the
// superatom, at the same position of its bond list.
void rejoin_exit(zkit_ens *ens, zkit_atom *super, const std::vector<zkit_bond *> &before,
                 zkit_atom *exit, const PropAccess &type, PropAccessP btypepac,
                 PropAccessP borderpac, ErrorFuncP ef) {
    if (!exit || super->nabonds <= 1 || before.empty()) return;
    zkit_bond *moved = nullptr;
    for (zkit_bond *b : before) {
        zkit_atom *o = other_atom(b, super);
        if (o && ival(type, o) != kAtomNormal) {
            moved = b;
            break;
        }
    }
    if (!moved) moved = before.back();
    zkit_atom *o = other_atom(moved, super);
    if (!o || o == exit) return;
    uint32_t pos = 0;
    while (pos < o->nabonds && o->bonds[pos] != moved) pos++;
    if (!ZBdeleteBond(moved, 0, 0, ef)) return;
    zkit_bond *nb = ZBaddBond(&o, &exit, kBondNormal, 1, 0, ef, btypepac, borderpac);
    if (!nb) return;
    // The new bond takes the old one's place among o's bonds.
    uint32_t at = o->nabonds - 1;
    if (pos < at && o->bonds[at] == nb) {
        for (uint32_t k = at; k > pos; k--) o->bonds[k] = o->bonds[k - 1];
        o->bonds[pos] = nb;
    }
    (void)ens;
}

}  // namespace

extern "C" {

int ZBglobalChemobjPointerExchange(zkit_ens *ens, int n, zkit_chemobj **oldobjs,
                                   zkit_chemobj **newobjs) {
    if (!ens || n <= 0 || !oldobjs || !newobjs) return 0;
    int count = 0;
    auto exchange = [&](zkit_control *list) {
        if (!list || !list->status.setup || !(zkobj::class_flags(list) & OBJCLASS_CONTAINER)) return;
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            for (uint32_t i = 0; i < c->nobjs; i++)
                for (int k = 0; k < n; k++)
                    if (c->objs[i] == oldobjs[k]) {
                        c->objs[i] = newobjs[k];
                        count++;
                        break;
                    }
        }
    };
    exchange(&ens->r);
    for (int i = 0; i < ens->nauxctl; i++) exchange(ens->auxctl[i]);
    return count;
}

int ZBreplaceFragment(zkit_ens *ens, zkit_atom **atom, int row, PropAccessP typepac,
                      PropAccessP btypepac, PropAccessP borderpac, int stripimplicit,
                      ErrorFuncP ef) try {
    if (!ens || !atom || !*atom || !valid_row(row) || !supertab[row].expandable) return -1;
    zkit_ens *copy = fragment_copy(ens, row, stripimplicit, ef);
    if (!copy) return -1;
    // The copy's attachment atoms, by position: the first atom is the
    // attachment, the second the connecting atom; a second attachment is
    // the first "any" query atom after them.
    const uint32_t ncopy = copy->a.n;
    int second = -1;
    {
        PropAccess type, query;
        if (ncopy < 2 || !need_valid(copy, ZBPROP(kA_TYPE), &type)) {
            ZBdestroyEns(copy, ef);
            return -1;
        }
        const bool hasquery = need_valid(copy, ZBPROP(kA_QUERY), &query);
        const int64_t ftype = hasquery ? ZBgetNamedCompoundFieldIndex(query.ps, "type") : -1;
        int k = 0;
        for (zkit_chemobj *o = copy->a.first; o; o = o->next, k++)
            if (k >= 1 && ival(type, o) == kAtomQuery && hasquery &&
                query_type(query, ftype, o) == kQueryAny) {
                second = k;
                break;
            }
    }
    // The merge keeps the ensemble's coordinates, labels and superatom
    // strings (they cannot be computed for the copy) and places the copy
    // with the coordinate merge of this call.
    const uint32_t n0 = ens->a.n;
    {
        KeptSlots kept(ens, {kA_XY, kA_SUPERATOMSTRING, kA_TEXTLABEL, kA_FLAGS});
        const zkmerge::MergeOverride ov{ZBgetPropDefinition(ZBPROP(kA_XY), 2), ZBmergeA_XY};
        if (!zkmerge::merge_ens(ens, copy, 1, &ov, ef)) {
            ZBdestroyEns(copy, nullptr);
            return -1;
        }
    }
    refresh(ens, typepac, kA_TYPE);
    refresh(ens, btypepac, kB_TYPE);
    refresh(ens, borderpac, kB_ORDER);
    ZBpurgeProperty(ens, ZBPROP(kA_FREE_ELECTRONS), 0, ef);
    std::vector<zkit_atom *> frag;
    {
        uint32_t k = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next, k++)
            if (k >= n0) frag.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    if (frag.size() != ncopy) return -1;
    zkit_atom *super = *atom;
    place(ens, super, frag);
    ZBdestroyMoleculesAndRings(ens, ef);
    ZBdeleteAtom(frag[0], 0, 0, ef);
    int result = static_cast<int>(ncopy) - 1;
    zkit_atom *exit = nullptr;
    if (second > 0) {
        zkit_atom *star2 = frag[static_cast<size_t>(second)];
        if (star2->nabonds) exit = other_atom(star2->bonds[0], star2);
        ZBdeleteAtom(star2, 0, 0, ef);
        result = static_cast<int>(ncopy) - 2;
        ZBpurgeProperty(ens, ZBPROP(kA_XY), 0, ef);
        ZBpurgeProperty(ens, ZBPROP("A_SUBSTITUENT_VECTOR"), 0, ef);
    }
    // The superatom record becomes the connecting atom.
    zkit_atom *conn = frag[1];
    // A second attachment on the connecting atom itself ("[*]S(=O)(=O)[*]"):
    // the superatom, which takes that atom's place, keeps both its bonds as
    // they are (the connecting atom goes below).
    if (exit == conn) exit = nullptr;
    const std::vector<zkit_bond *> before(super->bonds, super->bonds + super->nabonds);
    for (uint32_t i = conn->nabonds; i-- > 0;) {
        zkit_bond *b = conn->bonds[i];
        zkit_atom *grown = ZBaddBondToAtom(super, b, ef, 1);
        if (!grown) return -1;
        // (a growth may move the record: the caller goes on from it)
        super = grown;
        *atom = super;
        for (uint32_t k = 0; k < b->nbatoms; k++)
            if (b->atoms[k] == conn) b->atoms[k] = super;
    }
    conn->nabonds = 0;
    *atom = super;
    PropAccess type, btype;
    need_valid(ens, ZBPROP(kA_TYPE), &type);
    if (need_valid(ens, ZBPROP(kB_TYPE), &btype))
        for (zkit_bond *b : before) {
            zkit_atom *o = other_atom(b, super);
            if (ival(btype, b) == kBondLink && o && ival(type, o) == kAtomNormal)
                cell(btype, b)->l = kBondNormal;
        }
    take_priority_values(ens, super, conn, ef);
    zkit_chemobj *oldp = as_obj(conn), *newp = as_obj(super);
    ZBglobalChemobjPointerExchange(ens, 1, &oldp, &newp);
    ZBdeleteAtom(conn, 0, 1, ef);
    need_valid(ens, ZBPROP(kA_TYPE), &type);
    rejoin_exit(ens, super, before, exit, type, btypepac, borderpac, ef);
    // Atom and bond types were written in place.
    ZBclearFilters(&ens->a);
    ZBclearFilters(&ens->b);
    return result;
} catch (...) {
    zkit::report_exception("ZBreplaceFragment", ef);
    return -1;
}

}  // extern "C"

namespace {

// "SUP" in the enumeration of G_TYPE.
int superatom_group_type() {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("G_TYPE"), 2);
    if (!ps || !ps->penum) return 1;
    const int v = ZBdecodeNocaseEnum("SUP", ps->penum);
    return v < 0 ? 1 : v;
}

// A group of type "SUP" named after the label, holding the superatom and
// the atoms its expansion added.
bool make_group(zkit_ens *ens, zkit_atom *super, int added, const std::string &name,
                ErrorFuncP ef) {
    zkit_control *list = ZBconstructGroups(ens, ef);
    if (!list) return false;
    std::vector<zkit_chemobj *> members{as_obj(super)};
    {
        std::vector<zkit_chemobj *> tail;
        for (zkit_chemobj *o = ens->a.last; o && static_cast<int>(tail.size()) < added; o = o->prev)
            tail.push_back(o);
        members.insert(members.end(), tail.rbegin(), tail.rend());
    }
    // A new container has as many member cells as asked for.
    const int n = static_cast<int>(members.size());
    auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(list, n, 0, 0, ef));
    if (!g || g->nobjs_alloc < static_cast<uint32_t>(n)) return false;
    for (int i = 0; i < n; i++) g->objs[i] = members[static_cast<size_t>(i)];
    g->nobjs = static_cast<uint32_t>(n);
    PropAccess gtype, gname;
    ZBinitPacs(ef, &gtype, &gname, nullptr);
    if (!ZBattachProp(ZBPROP("G_TYPE"), ens, 2, ef, &gtype) || gtype.slot < 0) return false;
    ZBreplaceLongPacValue(&gtype, as_obj(g), superatom_group_type(), ef);
    if (ZBattachProp(ZBPROP("G_NAME"), ens, 2, ef, &gname) && gname.slot >= 0)
        ZBreplaceStringPacValue(&gname, as_obj(g), name.c_str(), ef);
    list->status.setup = 1;
    return true;
}

// The LABEL text of an A_TEXTLABEL cell, or NULL.
const char *label_text(const PropAccess &tl, zkit_chemobj *o) {
    const PropValue *c = cell(tl, o);
    if (!c || !c->c.fdata || !c->c.fields || c->c.fdata->nfields < 1) return nullptr;
    return c->c.fields[0].S.s;
}

// The owner ensemble of obj and the positions of the atoms in scope.
zkit_ens *scope_of(void *obj, std::vector<bool> &inscope, ErrorFuncP ef) {
    zkit_chemobj *o = as_obj(obj);
    const int cls = zkobj::class_code(o->control);
    zkit_ens *ens = nullptr;
    if ((cls == kAtomClass || cls == kMolClass) && o->control->father)
        ens = reinterpret_cast<zkit_ens *>(o->control->father);
    else
        ens = static_cast<zkit_ens *>(obj);
    inscope.assign(ens->a.n, cls != kAtomClass && cls != kMolClass);
    if (cls == kAtomClass) {
        uint32_t k = 0;
        for (zkit_chemobj *a = ens->a.first; a; a = a->next, k++)
            if (a == o) inscope[k] = true;
    } else if (cls == kMolClass) {
        PropAccess mnum, key;
        ZBinitPacs(ef, &mnum, &key, nullptr);
        if (!ZBneed(ZBPROP(kA_MOL_NUMBER), major(ens), 0, ef, &mnum) ||
            !ZBneed(ZBPROP(kM_MOL_NUMBER), major(ens), 0, ef, &key))
            return nullptr;
        const long want = ival(key, o);
        uint32_t k = 0;
        for (zkit_chemobj *a = ens->a.first; a; a = a->next, k++) inscope[k] = ival(mnum, a) == want;
    }
    return ens;
}

// The announcements after expansions: structure changed, atom types
// tainted, filter bytes cleared.
void announce(zkit_ens *ens, ErrorFuncP ef) {
    ZBcheckEnsProps(ens, INVAL_ATOMCHANGE | INVAL_BONDCHANGE | INVAL_RING);
    ZBtaintedProp(ens, ZBPROP(kA_TYPE), 0, ef);
    ZBclearFilters(&ens->a);
    ZBclearFilters(&ens->b);
}

}  // namespace

extern "C" {

int ZBexpandSuperatoms(void *obj, int allowhidden, int makegroups, int stripimplicit,
                       ErrorFuncP ef) try {
    if (!obj) return 0;
    std::vector<bool> inscope;
    zkit_ens *ens = scope_of(obj, inscope, ef);
    if (!ens) return -1;
    PropAccess sstr, tlabel;
    const bool hasstr = need_valid(ens, ZBPROP(kA_SUPERATOMSTRING), &sstr);
    const bool haslabel = need_valid(ens, ZBPROP(kA_TEXTLABEL), &tlabel);
    if (!hasstr && !haslabel) return 0;
    KeptSlots keep(ens, {kA_SUPERATOMSTRING, kA_TEXTLABEL});
    PropAccess type, element, btype, charge, order;
    ZBinitPacs(ef, &type, &element, &btype, &charge, &order, nullptr);
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_TYPE), 0, &type, ZBPROP(kA_ELEMENT), 0, &element,
                     ZBPROP(kB_TYPE), 0, &btype, ZBPROP(kA_FORMAL_CHARGE), 0, &charge,
                     ZBPROP(kB_ORDER), 0, &order, ZBPROP(0)))
        return -1;
    int expanded = 0;
    const uint32_t n = static_cast<uint32_t>(inscope.size());
    // The atoms present at the start, walked by position: expansions append
    // their atoms at the end, and a record that grows is relinked in place.
    zkit_chemobj *o = ens->a.first;
    for (uint32_t k = 0; k < n && o; k++) {
        if (!inscope[k]) {
            o = o->next;
            continue;
        }
        need_valid(ens, ZBPROP(kA_SUPERATOMSTRING), &sstr);
        need_valid(ens, ZBPROP(kA_TEXTLABEL), &tlabel);
        refresh(ens, &type, kA_TYPE);
        refresh(ens, &element, kA_ELEMENT);
        const long t = ival(type, o);
        std::string label;
        bool fromstring = false;
        if (t == kAtomSuper && hasstr) {
            const PropValue *c = cell(sstr, o);
            if (c && c->S.s) label = c->S.s;
            fromstring = true;
        } else if (t == kAtomNormal && haslabel) {
            const char *text = label_text(tlabel, o);
            const long z = ival(element, o);
            // An atom labelled with its own element symbol ("Co", "No")
            // is that element, not an abbreviation.
            if (text && !(z >= 1 && z <= ZB_MAXELEMENT && eldata[z].symbol &&
                          std::strcmp(text, eldata[z].symbol) == 0))
                label = text;
        }
        const int row = label.empty() ? -1 : ZBidentifySuperatom(label.c_str(), allowhidden);
        if (row < 0) {
            o = o->next;
            continue;
        }
        auto *atom = reinterpret_cast<zkit_atom *>(o);
        const uint32_t before = ens->a.n;
        if (ZBreplaceFragment(ens, &atom, row, &type, &btype, &order, stripimplicit, ef) < 0) {
            o = as_obj(atom)->next;
            continue;
        }
        expanded++;
        const int added = static_cast<int>(ens->a.n) - static_cast<int>(before);
        if (added > 0 && makegroups) {
            std::string name = label;
            if (fromstring && name.size() >= 2 && name.front() == '[' && name.back() == ']')
                name = name.substr(1, name.size() - 2);
            make_group(ens, atom, added, name, ef);
        }
        // The atom is no longer an abbreviation.
        if (need_valid(ens, ZBPROP(kA_SUPERATOMSTRING), &sstr))
            if (PropValue *c = cell(sstr, atom))
                ZBreplacePropValue(c, nullptr, sstr.ps, -1, 0, 0, ens->context, ef);
        if (need_valid(ens, ZBPROP(kA_TEXTLABEL), &tlabel))
            if (PropValue *c = cell(tlabel, atom)) {
                ZBfreePropValue(c, tlabel.ps->pvtype, ens->context, ef);
                ZBsetPropValueToDefault(c, tlabel.ps, ens->context, ef);
            }
        o = as_obj(atom)->next;
    }
    if (!expanded) return 0;
    announce(ens, ef);
    // Hydrogen counts repaired: a normal heavy atom with fewer than no free
    // electrons loses as many hydrogen neighbours.
    PropAccess fe;
    ZBinitPac(&fe, ef);
    if (ZBneed(ZBPROP(kA_FREE_ELECTRONS), major(ens), NEED_FORCE, ef, &fe)) {
        refresh(ens, &type, kA_TYPE);
        refresh(ens, &element, kA_ELEMENT);
        std::vector<std::pair<zkit_atom *, int>> excess;
        for (zkit_chemobj *a = ens->a.first; a; a = a->next) {
            const long f = static_cast<int8_t>(cell(fe, a) ? cell(fe, a)->l : 0);
            if (f < 0 && ival(type, a) == kAtomNormal && ival(element, a) != 1)
                excess.emplace_back(reinterpret_cast<zkit_atom *>(a), static_cast<int>(-f));
        }
        for (auto &[a, count] : excess) ZBdeleteHydrogenNeighbors(a, count, ef);
        announce(ens, ef);
    }
    if (need_valid(ens, ZBPROP(kA_SUPERATOMSTRING), &sstr)) ZBpurgeEmptyPropertyInPac(&sstr);
    if (makegroups) ZBcheckEnsProps(ens, INVAL_GROUPCHANGE | INVAL_GROUP);
    return expanded;
} catch (...) {
    zkit::report_exception("ZBexpandSuperatoms", ef);
    return -1;
}

}  // extern "C"
