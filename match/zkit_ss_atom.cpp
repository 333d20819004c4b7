// Atom comparison of the substructure matcher: whether a query atom may be
// mapped onto a structure atom, given the match record's accesses and
// switch words.  Everything is read through the slots the record holds;
// the few properties needed only by rare tests are computed on first use.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "match/zkit_compact_int.h"
#include "match/zkit_ss_int.h"

using namespace zkss;

namespace {

// A property of one side computed on first use: 1 held, -1 failed.
bool lazy(zkit_ens *ens, PropArg prop, PropAccess *pac, int32_t *state, ErrorFuncP ef) {
    // State 0 means not yet tried. A failure is stored as well, so a property the ensemble can't
    // supply is requested once and later atoms get false straight away.
    if (*state == 0) {
        // The access is initialised before the ensemble is tested, because a null ens skips ZBneed
        // and would otherwise leave the record unset.
        ZBinitPac(pac, ef);
        *state = ens && ZBneed(prop, major(ens), NEED_QUIET, ef, pac) && pac->slot >= 0 ? 1 : -1;
    }
    return *state > 0;
}

// Takes the side's record by non-const reference because the access and its state are kept there.
// Read cd.apicenter after this has returned true, since otherwise it has no usable slot.
bool picenter(MatchP r, CoreMatchData &cd) {
    return lazy(cd.ep, ZBPROP(zkcodes::kA_PICENTER), &cd.apicenter, &cd.has_apicenter, r->errfunc);
}

int element(const CoreMatchData &cd, const zkit_atom *a) { return iv(cd.element, a); }
int atype(const CoreMatchData &cd, const zkit_atom *a) { return iv(cd.atype, a); }
int btype(const CoreMatchData &cd, const zkit_bond *b) { return iv(cd.btype, b); }

// The range test comes first because z indexes eldata directly; 0, a negative number or one above
// ZB_MAXELEMENT is simply no metal, and group_of gives group 0 for the same inputs.
bool is_metal(int z) { return z >= 1 && z <= ZB_MAXELEMENT && eldata[z].ismetal; }
int group_of(int z) { return z >= 1 && z <= ZB_MAXELEMENT ? eldata[z].group : 0; }

bool normal_h(const CoreMatchData &cd, const zkit_atom *a) {
    return element(cd, a) == 1 && atype(cd, a) == kTypeNormal;
}

// The insulator (13) and terminator (14) tests.
bool insulating(MatchP r, const CoreMatchData &cd, const zkit_atom *x, bool terminator) {
    // Starts from an uncharged carbon or hydrogen and walks its normal bonds, failing at the first
    // neighbour or bond that breaks the rule. The terminator flag relaxes the treatment of
    // aromatic bonds and drops the final bond order sum.
    const int e = element(cd, x);
    if ((e != 1 && e != 6) || iv(cd.chrg, x) != 0) return false;
    int orders = 0;
    for (uint32_t i = 0; i < x->nabonds; i++) {
        zkit_bond *b = x->bonds[i];
        // Bonds of another type are passed over completely: they neither bring their neighbour
        // into the test nor add to the order sum.
        if (btype(cd, b) != kBondNormal) continue;
        zkit_atom *n = other(b, const_cast<zkit_atom *>(x));
        if (!n) continue;
        const int ne = element(cd, n);
        // Bit 0x2000000 lifts the limit to carbon and hydrogen neighbours; ligand_constraints uses
        // the same bit for the neighbours of a neighbour carbon.
        if (ne != 1 && ne != 6 && !(r->cmpflags & 0x2000000)) return false;
        const int o = iv(cd.border, b);
        const bool aro = iv(cd.bisaromatic, b) != 0;
        // A terminator accepts aromatic bonds whatever the flags are, while an insulator needs
        // 0x1000000 for them. Other multiple bonds need 0x800000 in both tests.
        if (terminator) {
            if (!aro && o >= 2 && !(r->cmpflags & 0x800000)) return false;
        } else if (aro) {
            if (!(r->cmpflags & 0x1000000)) return false;
        } else if (o >= 2 && !(r->cmpflags & 0x800000)) {
            return false;
        }
        // An aromatic bond that got this far adds its stored order like any other bond.
        orders += o;
    }
    // An insulating carbon must show all four orders as listed bonds: 1+1+1+1 passes, while a
    // carbon with three single bonds gives 3 and fails. Hydrogen and the terminator test are
    // exempt.
    return !(e == 6 && !terminator && orders != 4);
}

// Element list rule: an element named by a negative entry fails, one named
// by a positive entry passes; any other element passes only when the list
// holds exclusions and nothing else.
bool list_allows(const IntVec *list, int e) {
    // A missing list admits nothing here, the reverse of excllist_allows, where a missing list
    // excludes nothing.
    if (!list || !list->elements) return false;
    bool positive = false, negative = false;
    for (uint32_t i = 0; i < list->size; i++) {
        const int v = list->elements[i];
        // Negating the smallest int would overflow, hence 64 bits. Entries are taken in order and
        // the first one naming e decides, so {-6, 6} rejects carbon and {6, -6} accepts it.
        if (int64_t{v} == -int64_t{e}) return false;  // (e and v any ints)
        if (v == e) return true;
        if (v > 0) positive = true;
        if (v < 0) negative = true;
    }
    // For element 8, the list {-1, -6} passes, {7, -6} fails because of its positive entry, and a
    // list of size 0 fails because it holds no exclusion.
    return negative && !positive;
}

// Exclusion list: an element named by a positive entry fails.
bool excllist_allows(const IntVec *list, int e) {
    if (!list || !list->elements) return true;
    for (uint32_t i = 0; i < list->size; i++)
        if (list->elements[i] == e) return false;
    return true;
}

}  // namespace

extern "C" {

int ZBmatchCCSDAtomType(int code, int z) {
    // Rejecting numbers outside the element table here lets the cases below compare z and its
    // group without further checks.
    if (z < 1 || z > ZB_MAXELEMENT) return 0;
    const int g = group_of(z);
    switch (code) {
        // Hydrogen is left out by number, here and in code 75, so that a group 1 entry for it in
        // eldata can't make it match.
        case 56: return g == 1 && z != 1;
        case 57: return g == 2;
        // The six codes map in step to groups 13 to 18; code 61, for example, asks for group 13 +
        // 3 = 16. Codes 66 to 70 map to groups 3 to 7 in the same way.
        case 58: case 59: case 60: case 61: case 62: case 63: return g == 13 + (code - 58);
        case 64: return g == 11;
        case 65: return g == 12;
        case 66: case 67: case 68: case 69: case 70: return g == 3 + (code - 66);
        case 71: return g >= 8 && g <= 10;
        case 72: return g == 8;
        case 73: return g == 9;
        case 74: return g == 10;
        case 75: return (g == 1 || g == 2) && z != 1;
        case 76:
            return z == 13 || z == 31 || z == 32 || z == 49 || z == 50 || z == 51 || z == 81 ||
                   z == 82 || z == 83 || z == 84;
        // Union codes call back into this function. The recursion ends at once because 75 and 76
        // are decided directly; 81 goes one level deeper, through 77.
        case 77: return ZBmatchCCSDAtomType(75, z) || ZBmatchCCSDAtomType(76, z);
        case 78: return g >= 3 && g <= 10;
        case 79: return g == 19;
        case 80: return g == 20;
        case 81: return g == 19 || g == 20 || (g >= 3 && g <= 10) || ZBmatchCCSDAtomType(77, z);
        case 82:
            return z == 1 || (z >= 5 && z <= 8) || (z >= 14 && z <= 16) || z == 33 || z == 34 ||
                   z == 52 || g == 17 || g == 18;
        default: return 0;
    }
}

int ZBmatchQueryAtomTypes(MatchP r, CoreMatchData *ps, zkit_atom *x, CoreMatchData *ts,
                          zkit_atom *t) {
    // The atom x is the one judged, through ps, and t supplies the type code, through ts.
    // ZBmatchAtom uses both directions: a structure atom against a query atom, and a query atom
    // against a structure atom that carries query data.
    if (!r || !ps || !x || !ts || !t) return 0;
    const Compound *q = aquery(*ts, t);
    const int code = int_field(q, r->pfcache.aquery_type_idx);
    const int e = element(*ps, x);
    const int R = iv(ps->aringcnt, x), A = iv(ps->aisaromatic, x);
    const bool h = e == 1;
    switch (code) {
        case 1: case 15: return 1;
        case 2: return list_allows(list_field(q, r->pfcache.aquery_list_idx), e);
        case 3: return excllist_allows(list_field(q, r->pfcache.aquery_list_idx), e);
        case 4: return e != 1 && e != 6;
        case 5: return e == 9 || e == 17 || e == 35 || e == 53;
        case 6: return e != 1;
        case 7: return e != 6;
        case 8: return is_metal(e);
        case 9: return e == 7 || e == 8 || e == 17 || e == 35;
        case 10: return e == 7 || e == 8 || e == 9 || e == 16 || e == 17 || e == 35 || e == 53;
        // Code 11 judges the neighbours: one normally bonded neighbour with value 1 or 2 is
        // enough, and the atom's own value is not looked at. Code 12 judges the atom's own value
        // instead. Both fail when the property can't be obtained.
        case 11: {
            if (!lazy(ps->ep, ZBPROP("A_HYDROGEN_BONDING"), &ps->hbonding, &ps->got_hbonds,
                      r->errfunc))
                return 0;
            for (uint32_t i = 0; i < x->nabonds; i++) {
                if (btype(*ps, x->bonds[i]) != kBondNormal) continue;
                const int v = iv(ps->hbonding, other(x->bonds[i], x));
                if (v == 1 || v == 2) return 1;
            }
            return 0;
        }
        case 12: {
            if (!lazy(ps->ep, ZBPROP("A_HYDROGEN_BONDING"), &ps->hbonding, &ps->got_hbonds,
                      r->errfunc))
                return 0;
            const int v = iv(ps->hbonding, x);
            return v == 3 || v == 4;
        }
        case 13: return insulating(r, *ps, x, false);
        case 14: return insulating(r, *ps, x, true);
        case 16: return is_metal(e) || h;
        case 17: return h || e == 9 || e == 17 || e == 35 || e == 53;
        // From 18 to 55 the codes run in pairs: an odd code accepts what the even code before it
        // accepts, and hydrogen as well. Code 34, for instance, is a chain oxygen, and 35 is a
        // chain oxygen or any hydrogen.
        case 18: case 20: case 40: return !h;
        case 19: case 21: case 41: return 1;
        case 22: return !h && R == 0;
        case 23: return h || R == 0;
        case 24: case 26: case 28: case 30: return R == 0 && e == 6;
        case 25: case 27: case 29: case 31: return h || (R == 0 && e == 6);
        case 32: return R == 0;
        case 33: return h || R == 0;
        case 34: return R == 0 && e == 8;
        case 35: return h || (R == 0 && e == 8);
        case 36: return R == 0 && e == 7;
        case 37: return h || (R == 0 && e == 7);
        case 38: return R == 0 && (e == 7 || e == 8);
        case 39: return h || (R == 0 && (e == 7 || e == 8));
        case 42: return R != 0 && e == 6;
        case 43: return h || (R != 0 && e == 6);
        case 44: return R != 0 && A != 0 && e == 6;
        case 45: return h || (R != 0 && A != 0 && e == 6);
        case 46: case 48: return R != 0 && A == 0 && e == 6;
        case 47: case 49: return h || (R != 0 && A == 0 && e == 6);
        case 50: return R != 0;
        case 51: return h || R != 0;
        case 52: return A != 0 && R != 0;
        case 53: return h || (A != 0 && R != 0);
        case 54: return R != 0 && e != 6;
        case 55: return h || (R != 0 && e != 6);
        // Codes 56 to 82 are decided by element number and group. A code outside the known range,
        // 0 included, matches nothing.
        default: return code >= 56 && code <= 82 ? ZBmatchCCSDAtomType(code, e) : 0;
    }
}

// ---- atom lists ---------------------------------------------------------------

}  // extern "C"

namespace {

// The list form of a type code into buf (room for ZB_MAXELEMENT + 1
// entries): the entry count, or -1 when the code has none.
int list_form(int code, const IntVec *in, int32_t *buf) {
    // Entries follow the sign convention of list_allows, negative for exclusion. Nothing is
    // allocated, so the result lives as long as the caller's buffer.
    int n = 0;
    auto put = [&](std::initializer_list<int> v) {
        for (int x : v) buf[n++] = x;
    };
    switch (code) {
        case 3: {
            // Builds the complement: an input of {6, 7} yields 1 to 5 and then 8 upwards, in
            // ascending order. Signs are ignored, and a missing list names nothing, so every
            // element is written.
            bool named[ZB_MAXELEMENT + 1] = {};
            for (uint32_t i = 0; in && in->elements && i < in->size; i++) {
                // (an entry holds any int: its magnitude taken in 64 bits)
                const int64_t e = std::llabs(int64_t{in->elements[i]});
                // An entry of 0 marks slot 0, which exists for that reason but isn't read, as the
                // output loop starts at 1. Larger magnitudes than the table holds are dropped,
                // which keeps the index in range.
                if (e <= ZB_MAXELEMENT) named[e] = true;
            }
            for (int e = 1; e <= ZB_MAXELEMENT; e++)
                if (!named[e]) buf[n++] = e;
            break;
        }
        case 4: put({-1, -6}); break;
        case 5: put({9, 17, 35, 53}); break;
        case 6: put({-1}); break;
        case 7: put({-6}); break;
        case 8:
            for (int e = 1; e <= ZB_MAXELEMENT; e++)
                if (is_metal(e)) buf[n++] = e;
            break;
        case 9: put({7, 8, 17, 35}); break;
        case 10: put({7, 8, 9, 16, 17, 35, 53}); break;
        // The list carries just the elements of code 13. Its conditions on charge, bonds and
        // neighbours can't be expressed as a list and are tested in insulating.
        case 13: put({1, 6}); break;
        case 16:
            // Hydrogen is written ahead of the metals, so the count can reach one more than the
            // number of metals; the extra entry in the buffer size covers this.
            buf[n++] = 1;
            for (int e = 1; e <= ZB_MAXELEMENT; e++)
                if (is_metal(e)) buf[n++] = e;
            break;
        case 17: put({9, 17, 35, 53, 1}); break;
        // A negative count keeps a code without a list form apart from a valid but empty list,
        // which code 3 gives when each element is named.
        default: return -1;
    }
    return n;
}

}  // namespace

extern "C" {

// On success the caller owns out->elements, allocated with ZBmalloc. The old contents of out are
// overwritten without being released, and out must not be the same object as in, because it is
// emptied before in is read.
int ZBconvertToAtomList(IntVec *out, int code, const IntVec *in) {
    if (!out) return 0;
    // Clearing out first means that each failing return below leaves an empty list with a null
    // pointer.
    out->size = 0;
    out->elements = nullptr;
    int32_t buf[ZB_MAXELEMENT + 1];
    const int n = list_form(code, in, buf);
    if (n < 0) return 0;
    // An empty list still gets room for one entry, so its pointer is non-null and the list is told
    // apart from a missing one, which list_allows and excllist_allows recognise by the null
    // pointer.
    out->elements = static_cast<int32_t *>(ZBmalloc(sizeof(int32_t) * (n ? n : 1)));
    // (0 as for a type without a list, the error number telling them apart)
    if (!out->elements) return ZBerror(nullptr, 1);
    std::memcpy(out->elements, buf, sizeof(int32_t) * static_cast<size_t>(n));
    out->size = static_cast<uint32_t>(n);
    return 1;
}

// In each mode 0 is the positive answer: equal lists for mode 0, a shared element for mode 1, and
// for other modes every entry of a present in b. Mode 0 also gives an ordering by its sign, length
// first and then entries.
int ZBintersectAtomList(const IntVec *a, const IntVec *b, int mode) {
    // A null list, or one without elements, counts as length 0. Two such lists are equal in mode 0
    // and share nothing in mode 1, and an empty a is contained in anything in the remaining modes.
    const uint32_t na = a && a->elements ? a->size : 0, nb = b && b->elements ? b->size : 0;
    if (mode == 0) {
        if (na != nb) return na < nb ? -1 : 1;
        for (uint32_t i = 0; i < na; i++)
            if (a->elements[i] != b->elements[i]) return a->elements[i] < b->elements[i] ? -1 : 1;
        return 0;
    }
    // Walks both lists together and needs them ascending by magnitude. With {6, 8} and {7, 8}, 6
    // is below 7 so i advances, 8 is above 7 so j advances, and 8 meets 8. On an unsorted list a
    // shared element can be stepped over.
    if (mode == 1) {
        for (uint32_t i = 0, j = 0; i < na && j < nb;) {
            // Signs are dropped, so -6 meets 6. The magnitude is taken in 64 bits because that of
            // the smallest int doesn't fit in 32.
            const int64_t x = std::llabs(int64_t{a->elements[i]}), y = std::llabs(int64_t{b->elements[j]});
            if (x == y) return 0;
            if (x < y) i++;
            else j++;
        }
        return -1;
    }
    // Compares values with their signs and needs no sorting: {7} against {7, 8} gives 0, and {7,
    // 9} gives 1 because 9 isn't found.
    for (uint32_t i = 0; i < na; i++) {
        bool found = false;
        for (uint32_t j = 0; j < nb && !found; j++) found = a->elements[i] == b->elements[j];
        if (!found) return 1;
    }
    return 0;
}

// Sorts the stored lists in place through the comparator, which changes the property values
// themselves, to give ZBintersectAtomList the order its merge needs. Having nothing to sort is a
// success too.
int ZBnormalizeAtomLists(MatchP r, PropAccessP pac) {
    if (!r || !pac || pac->slot < 0 || !pac->ctl) return 1;
    // The field positions come from the match record's cache, so the cache must already describe
    // the property that pac reads.
    const int64_t ft = r->pfcache.aquery_type_idx, fl = r->pfcache.aquery_list_idx;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        const Compound *c = compound(*pac, o);
        const int t = int_field(c, ft);
        // Only codes 2 and 3 are taken to own an element list; atoms of other types keep their
        // list field as it is.
        if (t != 2 && t != 3) continue;
        const PropValue *v = field(c, fl);
        if (v && v->iv.elements && v->iv.size > 1)
            qsort(v->iv.elements, v->iv.size, sizeof(int32_t), ZBqsortCompareAbsInt);
    }
    return 1;
}

}  // extern "C"

// ---- ring sizes ----------------------------------------------------------------

namespace {

// Whether a ring of a wanted size (bit n of wanted for size n; bit 0: in
// no ring at all) holds what in(ring members, count) finds, among the rings
// rtype marks.
template <class In>
int ring_size_wanted(const PropAccess &rtype, uint64_t wanted, In in) {
    // Remembers that some marked ring held the atom or bond, even if its size was not wanted; bit
    // 0 may be honoured only when there was none.
    bool found = false;
    for (zkit_chemobj *o = rtype.ctl->first; o; o = o->next) {
        if (!uv(rtype, o)) continue;
        auto *ring = reinterpret_cast<zkit_chemobj_container *>(o);
        const uint32_t n = ring->nobjs;
        // Sizes of 64 and above are dropped before the shift below, which would be undefined for
        // them. Such a ring doesn't set found either.
        if (!in(ring->objs, n) || n >= 64) continue;
        found = true;
        // With wanted 0x60, bits 5 and 6, membership in a six-membered ring tests 0x40 and
        // succeeds; a lone seven-membered ring tests 0x80 and the search goes on.
        if (wanted & (1ull << n)) return 1;
    }
    return !found && (wanted & 1);
}

}  // namespace

extern "C" {

int ZBcheckAtomRingSize(PropAccessP rtype, zkit_atom *a, uint64_t wanted) {
    // Without ring data the atom is treated as being in no ring, so just bit 0 can satisfy the
    // request.
    if (!rtype || !a || !rtype->ctl) return (wanted & 1) != 0;
    if (traced()) ZBtrace(ZB_TRACE_SS, "check ring pattern %lu on structure atom %ld",
                          static_cast<unsigned long>(wanted), static_cast<long>(a->idx) + 1);
    return ring_size_wanted(*rtype, wanted, [a](zkit_chemobj **objs, uint32_t n) {
        bool in = false;
        for (uint32_t i = 0; i < n && !in; i++) in = objs[i] == obj(a);
        return in;
    });
}

int ZBcheckBondRingSize(zkit_ens *, PropAccessP rtype, zkit_bond *b, uint64_t wanted) {
    // A bond that doesn't join exactly two atoms can't be a ring edge and is answered like a bond
    // outside all rings.
    if (!rtype || !b || !rtype->ctl || b->nbatoms != 2) return (wanted & 1) != 0;
    return ring_size_wanted(*rtype, wanted, [b](zkit_chemobj **objs, uint32_t n) {
        bool in = false;
        for (uint32_t i = 0; i < n && !in; i++) {
            // Looks for the bond's atoms as consecutive members, in either direction, so the
            // members must be stored in ring order. The modulo closes the ring: with n = 6, member
            // 5 is paired with member 0. A bond between two members that aren't neighbours in the
            // ring is not counted.
            zkit_chemobj *p = objs[i], *q = objs[(i + 1) % n];
            in = (p == obj(b->atoms[0]) && q == obj(b->atoms[1])) || (p == obj(b->atoms[1]) && q == obj(b->atoms[0]));
        }
        return in;
    });
}

// ---- ligand constraints -----------------------------------------------------------

}  // extern "C"

namespace zkss {

// The ligand constraints of the flags f on the atom x of the side cd (the
// structure side unless queryside); sphere non-NULL inside a sphere.
int ligand_constraints(MatchP r, CoreMatchData &cd, bool queryside, void *sphere, zkit_atom *x,
                       uint64_t f) {
    // Flags that forbid something fail at the first offending neighbour, while flags that require
    // something are recorded during the walk and judged after it. Three masks drive this: all for
    // the plain conditions, unmatched for neighbours not yet mapped, and always for the carbon
    // rule.
    uint64_t all = 0, unmatched = 0;
    if (!sphere) {
        all = f & 0x3f00;
    } else {
        // Shifting by 6 moves bits 14 to 19 onto bits 8 to 13, so 0x4000 becomes 0x100 and the
        // tests below serve both variants. The plain bits themselves are therefore not tested
        // inside a sphere.
        all = (f >> 6) & 0x3f00;  // the "_unmatched" variants in the plain places
        unmatched = f & (kAqNoExtraH | kAqNoExtraC | kAqNoExtraX | kAqNoExtraRings);
    }
    const bool carbon = element(cd, x) == 6 && atype(cd, x) == kTypeNormal;
    // With 0x400000 set, a normal carbon has its no-extra carbon and hetero flags applied outside
    // a sphere too, and to neighbours that are already mapped.
    uint64_t always = (r->cmpflags & 0x400000) && carbon ? f & (kAqNoExtraC | kAqNoExtraX) : 0;
    const uint64_t wanted = all | unmatched | always;
    // Leaving here when nothing is asked also avoids computing the pi centre property for atoms
    // that don't need it.
    if (!wanted) return 1;
    // If the property can't be obtained, usepi is false and the neighbours are judged by the
    // ordinary aromatic property.
    const bool usepi = (r->cmpflags & 0x80000) && picenter(r, cd);
    bool aro = false, subst = false, fg = false;
    for (uint32_t i = 0; i < x->nabonds; i++) {
        zkit_bond *b = x->bonds[i];
        if (btype(cd, b) != kBondNormal) continue;
        zkit_atom *n = other(b, x);
        if (!n || atype(cd, n) != kTypeNormal) continue;
        // A neighbour that already has a partner in the mapping isn't extra. Outside a sphere, on
        // the query side or without match data, the neighbour counts as free.
        bool free = true;
        if (sphere && !queryside && r->st.amatch) free = !r->st.amatch[n->idx].amatched;
        const uint64_t extra = (free ? unmatched : 0) | always;
        const int e = element(cd, n);
        const bool naro = usepi ? iv(cd.apicenter, n) && iv(cd.aringcnt, n)
                                : iv(cd.aisaromatic, n) != 0;
        if (naro) {
            if (all & kAqNoAroNeighbor) return 0;
            aro = true;
        }
        if ((extra & kAqNoExtraRings) && iv(cd.aringcnt, n)) return 0;
        if ((extra & kAqNoExtraH) && e == 1) return 0;
        if ((extra & kAqNoExtraC) && e == 6) return 0;
        if ((extra & kAqNoExtraX) && e != 1 && e != 6) return 0;
        // Tells whether this neighbour counts as a functional group: a hetero atom, a charged
        // atom, or a carbon whose own bonds don't pass the test below.
        bool counts = false;
        if (e != 1 && e != 6) {
            if (all & (kAqUnsubstituted | kAqNoFgNeighbor)) return 0;
            subst = true;
            counts = true;
        }
        if (iv(cd.chrg, n)) counts = true;
        if (e == 6 && !counts) {
            // The order of the bond back to x is the starting value, which is why the loop skips
            // that bond. A methyl neighbour gives 1 + 3 = 4 and stays plain; a carbonyl carbon
            // loses plain at its double bond, or at the oxygen if 0x800000 permits the bond.
            int orders = iv(cd.border, b);
            bool plain = true;
            for (uint32_t k = 0; k < n->nabonds && plain; k++) {
                zkit_bond *c = n->bonds[k];
                if (c == b || btype(cd, c) != kBondNormal) continue;
                const int o = iv(cd.border, c);
                orders += o;
                // This assignment can only lower plain in effect, because the loop stops as soon
                // as it is false.
                if (iv(cd.bisaromatic, c)) plain = (r->cmpflags & 0x1000000) != 0;
                else if (o >= 2) plain = (r->cmpflags & 0x800000) != 0;
                zkit_atom *m = other(c, n);
                if (plain && m && m != x && atype(cd, m) == kTypeNormal &&
                    !(r->cmpflags & 0x2000000)) {
                    const int me = element(cd, m);
                    plain = me == 1 || me == 6;
                }
            }
            // Both conditions are needed: a carbon with harmless bonds whose listed orders add up
            // to 2 or 3 counts as a group just as a carbonyl carbon does.
            counts = !(plain && orders == 4);
        }
        if (counts) {
            if (all & kAqNoFgNeighbor) return 0;
            fg = true;
        }
    }
    // Absence can be decided only after all neighbours have been seen, so the required properties
    // are checked here. An atom without neighbours fails each of them.
    if ((all & kAqAroNeighbor) && !aro) return 0;
    if ((all & kAqSubstituted) && !subst) return 0;
    if ((all & kAqFgNeighbor) && !fg) return 0;
    return 1;
}

}  // namespace zkss

extern "C" {

int ZBcheckLigandConstraints(MatchP r, void *sphere, zkit_atom *x, uint32_t lo, uint32_t hi) {
    if (!r || !x) return 0;
    // The 64-bit flag word arrives in two halves; lo = 0 with hi = 1 sets bit 32. The cast before
    // the shift matters, as shifting a 32-bit value by 32 is undefined.
    const uint64_t f = static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32);
    return ligand_constraints(r, r->st.cd, false, sphere, x, f);
}

// Applies the flags of the query atom ss to the neighbours of the structure atom st. Inside a
// sphere the answer depends on the amatched marks, so those must reflect the current mapping when
// this is called.
int ZBphase2AtomMatch(MatchP r, void *sphere, zkit_atom *st, zkit_atom *ss) {
    if (!r || !st || !ss) return 0;
    if (r->ss.cd.has_aquery) {
        const uint64_t f = bits_field(aquery(r->ss.cd, ss), r->pfcache.aquery_flags_idx);
        return ligand_constraints(r, r->st.cd, false, sphere, st, f);
    }
    if (r->cmpflags & 0x400000) return ligand_constraints(r, r->st.cd, false, sphere, st, 0);
    return 1;
}

}  // extern "C"

// ---- the atom test ------------------------------------------------------------------

namespace {

// The match memory of a query atom: "known" and "result" bits per
// structure atom index.
bool memory_get(const SSAtomMatchData &m, int i, int *result) {
    // Each structure atom has two bits, 16 atoms to a word: atom 18 sits in word 1 at shift 4,
    // known in bit 4 and result in bit 5. False means no answer is held and leaves *result
    // untouched. The upper bound of i is left to the caller.
    if (!m.prematch || i < 0) return false;
    const uint32_t w = m.prematch[i / 16] >> (2 * (i % 16));
    if (!(w & 1)) return false;
    *result = (w >> 1) & 1;
    return true;
}

// Counts the atoms from the ensemble when there is one, otherwise from the header of the compact
// form; with neither the count is 0, which makes memory_put store nothing.
int structure_atoms(MatchP r) {
    if (r->st.cd.ep) return static_cast<int>(r->st.cd.ep->a.n);
    if (!r->st.mm.ce) return 0;
    return zkcompact::header_of(reinterpret_cast<const unsigned char *>(r->st.mm.ce)).na;
}

// The memory is sized for the structure of a run: outside a run, with no
// structure side set up, there is none (and the setters store nothing).
bool memory_alloc(SSAtomMatchData &m, MatchP r) {
    if (!r->st.amatch) return false;
    // Existing memory is taken as it is, without comparing its size with the present structure, so
    // it has to belong to that structure.
    if (m.prematch) return true;
    // The extra word covers the remainder and an empty structure: 15 atoms take one word and 16
    // take two. Zeroed memory reads as unknown for each atom.
    const size_t words = static_cast<size_t>(structure_atoms(r)) / 16 + 1;
    m.prematch = static_cast<uint32_t *>(ZBcalloc(words * sizeof(uint32_t)));
    return m.prematch != nullptr;
}

// The index is checked before allocation, so a bad index doesn't create memory. A failed
// allocation merely loses the result; the match goes on and computes it again.
void memory_put(SSAtomMatchData &m, MatchP r, int i, int result) {
    // (outside a run the structure side may be stale: not asked for its
    // atom count then)
    if (!r->st.amatch || i < 0 || i >= structure_atoms(r) || !memory_alloc(m, r)) return;
    uint32_t &w = m.prematch[i / 16];
    const int sh = 2 * (i % 16);
    // The first answer stored for a pair stays; later ones are ignored even if they differ.
    if (w & (1u << sh)) return;
    w |= 1u << sh;
    // For atom 18 a positive result sets 0x10 and 0x20 in word 1; a negative one sets 0x10 alone,
    // which reads as a known failure.
    if (result) w |= 2u << sh;
}

// Gives null when the query has no match data or the index lies outside the query ensemble.
// Callers take that as having no memory for this atom.
SSAtomMatchData *ss_data(MatchP r, const zkit_atom *q) {
    return r->ss.amatch && r->ss.cd.ep && q->idx < r->ss.cd.ep->a.n ? &r->ss.amatch[q->idx]
                                                                      : nullptr;
}

// A count field of a query admits a value (or shares a bit with the
// other side's set of the same field).
bool admits(uint64_t set, int value, uint64_t otherset) {
    // An empty set is no constraint. A non-empty set on the other side replaces the value: 0x6
    // against 0xc passes on the shared bit 2, whatever value is.
    if (!set) return true;
    if (otherset) return (set & otherset) != 0;
    // Bit n stands for the count n, so 0x6 admits 1 and 2. Counts outside 0 to 63 are refused
    // first, since shifting by them is undefined.
    return value >= 0 && value < 64 && (set & (1ull << value));
}

// "ringsize" of a query on an atom in (ringcount r) or out of a ring.
bool ring_size_ok(MatchP r, PropAccess &rtype, zkit_atom *a, int rings, uint64_t rs) {
    // Bits 1 and 2 are removed first, so a set holding nothing else becomes 0 and puts no
    // constraint on the atom.
    rs &= ~6ull;
    if (!rs) return true;
    // With bit 0 alone the query wants a chain atom, which the ring count answers without walking
    // the rings.
    if (rs == 1) {
        if (rings) {
            if (traced()) ZBtrace(ZB_TRACE_SS, "expected chain atom %ld in a ring",
                                  static_cast<long>(a->idx) + 1);
            return false;
        }
        return true;
    }
    // Bits 3 to 63 all set ask for a ring of any size, again decided by the ring count alone.
    if ((rs & ~7ull) == ~7ull) {
        if (!rings) {
            if (traced()) ZBtrace(ZB_TRACE_SS, "expected ring atom %ld not in a ring",
                                  static_cast<long>(a->idx) + 1);
            return false;
        }
        return true;
    }
    (void)r;
    return ZBcheckAtomRingSize(&rtype, a, rs) != 0;
}

// A script procedure named by a query compound: no interpreter is attached
// to the library, so a named procedure is never run and the item fails.
bool script_ok(MatchP r, const Compound *c, int64_t idx, zkit_chemobj *own, zkit_chemobj *oth,
               const char *what, long sslabel, long stlabel) {
    const PropValue *v = field(c, idx);
    const char *name = v ? v->S.s : nullptr;
    // An absent or empty name, or the word NULL in any case, means that no procedure is set, and
    // the item passes.
    if (!name || !*name || strcasecmp(name, "NULL") == 0) return true;
    if (traced())
        ZBtrace(ZB_TRACE_SS, "calling %s atom Tcl callback %s for ss atom %ld st atom %ld", what,
                name, sslabel, stlabel);
    const int res = ZBcallTclCallback2Minor(nullptr, name, own, oth);
    if (res == 0) {
        if (traced()) ZBtrace(ZB_TRACE_SS, "atom callback returned TRUE");
        return true;
    }
    if (traced()) ZBtrace(ZB_TRACE_SS, "atom callback failure");
    // Result 6 ends the whole match through r->abort and is reported; other non-zero results fail
    // this atom pair alone.
    if (res == 6) {
        r->abort = 1;
        zkss::report_script_failure(r, name, own, oth);
    }
    return false;
}

int aro_structure(MatchP r, zkit_atom *s) {
    // The product is non-zero only for a pi centre in a ring, and it can exceed 1: two rings give
    // 2. ZBextendedAtomCheck compares it numerically with the query's aromatic value.
    if ((r->cmpflags & 0x80000) && picenter(r, r->st.cd))
        return iv(r->st.cd.aringcnt, s) * iv(r->st.cd.apicenter, s);
    return iv(r->st.cd.aisaromatic, s);
}

// The flag tests of step 10 with the flags f of one side on the atom x of
// the other (x's properties through cd and the given counts).
bool flag_tests(MatchP r, CoreMatchData &cd, bool queryside, zkit_atom *x, int arox, uint64_t f,
                int valence, int neighbours, int ownbonds, bool tree, long sl, long tl) {
    // Under this flag, an atom that says nothing about aromaticity is treated as demanding an
    // aliphatic partner.
    if ((r->cmpflags & 0x200000000ull) && !(f & (kAqAromatic | kAqAliphatic))) f |= kAqAliphatic;
    (void)queryside;
    // With a matched query tree the stereo and aromaticity tests are left out. A side without the
    // stereo property fails the flag.
    if (!tree && (f & kAqStereo)) {
        if (!cd.has_astereo || !iv(cd.astereo, x)) return false;
    }
    // Valence is the sum of bond orders, so it exceeds the neighbour count once there is a
    // multiple bond: 4 against 3 neighbours is unsaturated, 4 against 4 is saturated.
    if ((f & kAqInsat) && !(valence > neighbours)) return false;
    if ((f & kAqSaturated) && valence != neighbours) return false;
    // Here ownbonds belongs to the atom carrying the flags and neighbours to its partner. A
    // flagged atom with 2 bonds on a partner with 3 neighbours has unfilled valence; with 3 bonds
    // it is filled.
    if ((f & kAqFilledValence) && neighbours != ownbonds) return false;
    if ((f & kAqUnfilledValence) && !(neighbours > ownbonds)) return false;
    if (!tree && !(r->ignoreflags & 0x1)) {
        // With both flags set, ar equals neither of them alone and no test is made.
        const uint64_t ar = f & (kAqAromatic | kAqAliphatic);
        if (ar == kAqAromatic && arox == 0) {
            if (traced())
                ZBtrace(ZB_TRACE_SS,
                        "failed extended atom check for ss atom %ld st atom %ld (aromatic ss on "
                        "aliphatic st)",
                        sl, tl);
            return false;
        }
        if (ar == kAqAliphatic && arox != 0) {
            if (traced())
                ZBtrace(ZB_TRACE_SS,
                        "failed extended atom check for ss atom %ld st atom %ld (aliphatic ss on "
                        "aromatic st)",
                        sl, tl);
            return false;
        }
    }
    if (f & kAqPicenter) {
        if (!picenter(r, cd) || !iv(cd.apicenter, x)) return false;
    }
    return true;
}

// Returns false in all cases, so a caller can trace and fail in one return statement.
bool charge_trace(long sl, long tl) {
    if (traced())
        ZBtrace(ZB_TRACE_SS,
                "failed extended atom check for ss atom %ld st atom %ld (charge difference)", sl,
                tl);
    return false;
}

// A query tree of one side's atom evaluated on the other side's atom.
bool tree_match(MatchP r, const Tree *t, zkit_atom *own, zkit_atom *other) {
    // A tree record with no top node fails the pair rather than passing it unconstrained.
    auto *top = static_cast<FeatureTreeP>(t->tr);
    return top && ZBmatchQueryTree(top, obj(own), obj(other), top->flags, 0, 0, r) != 0;
}

}  // namespace

extern "C" {

// Runs as a chain of filters that returns 0 at the first failure. A non-zero tree skips the tests
// that a matched query tree replaces, such as charge, isotope and counts; the ring filters at the
// top apply either way.
int ZBextendedAtomCheck(MatchP r, zkit_atom *s, zkit_atom *q, int tree) {
    if (!r || !s || !q) return 0;
    CoreMatchData &sc = r->st.cd, &qc = r->ss.cd;
    const MatchPropFieldCache &pf = r->pfcache;
    const uint64_t cf = r->cmpflags;
    const long sl = label(qc.alabel, q), tl = label(sc.alabel, s);
    const int sring = iv(sc.aringcnt, s), qring = iv(qc.aringcnt, q);
    const int qbonds = static_cast<int>(q->nabonds);
    if ((r->exclflags & 0x1) && sring) return 0;
    if ((cf & 0x20000) && sring != qring) return 0;
    if ((cf & 0x400000000000ull) &&
        ((qring && !sring) || iv(qc.arbcount, q) != iv(sc.arbcount, s)))
        return 0;
    // Ring counts must agree here, except that a query chain atom with at most one bond may still
    // lie on a ring atom.
    if ((cf & 0x10000) && sring != qring && (qring || qbonds > 1)) return 0;
    if ((cf & 0x2000000000000000ull) && !qring && sring) return 0;
    // Rejects a structure atom in a ring smaller than the query atom's smallest one. For a
    // smallest ring of 6 the sizes 3, 4 and 5 give 0x38, so an atom that is also in a
    // five-membered ring fails. Bit 0 isn't set, so a chain atom passes this filter.
    if ((cf & 0x10000000000000ull) && qring) {
        PropAccess sr;
        ZBinitPac(&sr, r->errfunc);
        if (!ZBneed(ZBPROP("A_SMALLEST_RING"), major(qc.ep), NEED_QUIET, r->errfunc, &sr))
            return 0;
        int v = iv(sr, q);
        // The cap limits the forbidden sizes to 3 to 8. A smallest ring of 3 leaves the set empty,
        // and the test is skipped.
        if (v > 9) v = 9;
        uint64_t sizes = 0;
        for (int n = 3; n < v; n++) sizes |= 1ull << n;
        if (sizes && ZBcheckAtomRingSize(&sc.rtype, s, sizes)) return 0;
    }
    const Compound *qq = aquery(qc, q), *sq = aquery(sc, s);
    const uint64_t qf = bits_field(qq, pf.aquery_flags_idx);
    const uint64_t sf = bits_field(sq, pf.aquery_flags_idx);
    const int qch = iv(qc.chrg, q), sch = iv(sc.chrg, s);
    // The charge rule isn't symmetric: an uncharged query atom accepts a charged partner unless
    // its zero is explicit, while a charged query atom refuses an uncharged partner unless
    // kAqNoChargeOk is set. Two charges must be equal.
    if (!tree && (cf & 0x2)) {
        if (qch && sch && qch != sch) return charge_trace(sl, tl);
        if (!qch && sch && (qf & kAqExplicitZeroCharge)) return charge_trace(sl, tl);
        if (qch && !sch && !(qf & kAqNoChargeOk)) return charge_trace(sl, tl);
    }
    if (!tree && (cf & 0x100) && r->st.has_iso) {
        // A query without an isotope sets no condition. A positive value needs the same isotope,
        // and a negative one accepts any labelled atom; an unlabelled atom passes only with
        // kAqIsotopeRelax.
        const int qi = r->ss.has_iso ? iv(r->ss.iso, q) : 0;
        if (qi) {
            const int si = iv(r->st.iso, s);
            if (!si) {
                if (!(qf & kAqIsotopeRelax)) return 0;
            } else if (qi > 0 && si != qi) {
                return 0;
            }
        }
    }
    const int aroS = aro_structure(r, s);
    const int aroQ = iv(qc.aisaromatic, q);
    if ((cf & 0x100000) && !aroQ && aroS && !(qf & (kAqAromatic | kAqAliphatic)) &&
        iv(sc.aisaromatic, s)) {
        if (traced())
            ZBtrace(ZB_TRACE_SS,
                    "failed extended atom check for ss atom %ld st atom %ld (aliphatic on aro)",
                    sl, tl);
        return 0;
    }
    // Query flags take precedence: they are tested on the structure atom when the query side has
    // them. The structure side's flags get their turn on the query atom only when the query has
    // none, and with none on either side just the aromatic comparison remains.
    if (qc.has_aquery) {
        if (!tree && (qf & kAqCharge) && qch != sch) return charge_trace(sl, tl);
        if (!flag_tests(r, sc, false, s, aroS, qf, iv(r->st.nvals, s), iv(r->st.nneigh, s),
                        qbonds, tree != 0, sl, tl))
            return 0;
        if (!ligand_constraints(r, sc, false, nullptr, s, qf)) return 0;
    } else if (!sc.has_aquery) {
        // The number of query atoms allowed to stay unmapped loosens the test: with aroQ 1 and
        // aroS 0 the pair fails for maxssunmapped 0, as 0 < 1, and passes for 1, as 0 < 0 is
        // false.
        if ((cf & 0x8) && !(cf & 0x400) && !(r->ignoreflags & 0x1) &&
            aroS < aroQ - r->maxssunmapped)
            return 0;
    } else {
        // A query structure atom tested against a plain query atom: its
        // flags and counts are tested on the query atom.
        if (!tree && (sf & kAqCharge) && qch != sch) return charge_trace(sl, tl);
        // The ready counts nvals and nneigh belong to the structure side, so the query atom's
        // valence and neighbours are added up from its normal bonds.
        int qval = 0, qneigh = 0;
        for (uint32_t i = 0; i < q->nabonds; i++)
            if (btype(qc, q->bonds[i]) == kBondNormal) {
                qval += iv(qc.border, q->bonds[i]);
                qneigh++;
            }
        if (!flag_tests(r, qc, true, q, aroQ, sf, qval, qneigh, static_cast<int>(s->nabonds),
                        tree != 0, sl, tl))
            return 0;
        if (!ligand_constraints(r, qc, true, nullptr, q, sf)) return 0;
        if (!tree && !(r->ignoreflags & 0x4)) {
            const uint64_t rc = bits_field(sq, pf.aquery_rc_idx);
            if (rc && !admits(rc, qring, 0)) return 0;
            if (!ring_size_ok(r, qc.rtype, q, qring, bits_field(sq, pf.aquery_rs_idx))) return 0;
            const uint64_t rb = bits_field(sq, pf.aquery_rbcount_idx);
            if (rb && !admits(rb, iv(qc.arbcount, q), 0)) return 0;
        }
    }
    if (qc.has_aquery && !tree) {
        if (!(r->ignoreflags & 0x2)) {
            const int hc = iv(r->st.hcount, s), nb = iv(r->st.nneigh, s);
            uint64_t hs = bits_field(qq, pf.aquery_hsearch_idx);
            // Turns a set into a minimum by adding all bits above its lowest one. For 0x4 the
            // lowest bit minus 1 is 0x3, and its complement adds bits 2 to 63, so two or more
            // hydrogens are admitted.
            if ((cf & 0x20000000) && hs) hs |= ~((hs & (~hs + 1)) - 1);
            // The first set is compared with the neighbour count less hydrogens, the third with
            // the full count. Where the structure atom has a set of its own, the two sets need a
            // common bit and the counted value is not used.
            if (!admits(bits_field(qq, pf.aquery_dsearch_idx), nb - hc,
                        bits_field(sq, pf.aquery_dsearch_idx)) ||
                !admits(hs, hc, bits_field(sq, pf.aquery_hsearch_idx)) ||
                !admits(bits_field(qq, pf.aquery_lsearch_idx), nb,
                        bits_field(sq, pf.aquery_lsearch_idx)) ||
                !admits(bits_field(qq, pf.aquery_vsearch_idx), iv(r->st.nvals, s),
                        bits_field(sq, pf.aquery_vsearch_idx)) ||
                !admits(bits_field(qq, pf.aquery_ssearch_idx), iv(r->st.xcount, s),
                        bits_field(sq, pf.aquery_ssearch_idx)))
                return 0;
        }
        if (!(r->ignoreflags & 0x4)) {
            const uint64_t rc = bits_field(qq, pf.aquery_rc_idx);
            if (rc && !admits(rc, sring, 0)) return 0;
            if (!ring_size_ok(r, sc.rtype, s, sring, bits_field(qq, pf.aquery_rs_idx))) return 0;
            const uint64_t rb = bits_field(qq, pf.aquery_rbcount_idx);
            if (rb && !admits(rb, iv(sc.arbcount, s), 0)) return 0;
        }
    }
    if (qc.has_aquery && sc.has_aquery && !tree) {
        const uint64_t both = kAqAromatic | kAqAliphatic;
        // An atom with both aromaticity flags accepts either kind, so a contradiction is possible
        // only if neither side has both.
        if ((qf & both) != both && (sf & both) != both) {
            if (((qf & kAqAromatic) && (sf & kAqAliphatic)) ||
                ((qf & kAqAliphatic) && (sf & kAqAromatic)))
                return 0;
        }
        // Finds opposite demands on the two sides whichever side holds which, so that each pair of
        // flags needs naming once.
        auto clash = [&](uint64_t a, uint64_t b) {
            return ((qf & a) && (sf & b)) || ((qf & b) && (sf & a));
        };
        if (clash(kAqAroNeighbor, kAqNoAroNeighbor) || clash(kAqSubstituted, kAqUnsubstituted) ||
            clash(kAqFgNeighbor, kAqNoFgNeighbor))
            return 0;
        const uint64_t a = bits_field(qq, pf.aquery_rs_idx) & ~6ull,
                       b = bits_field(sq, pf.aquery_rs_idx) & ~6ull;
        // Two ring size demands can hold together only if they share a size; an empty set is no
        // demand.
        if (a && b && !(a & b)) return 0;
    }
    if (qc.has_aquery) {
        const uint64_t st3 = kAqInversion | kAqRetention | kAqChangeOfPresence;
        // If the query names any of the three flags, a structure atom with query data must carry
        // exactly the same ones.
        if ((qf & st3) && sc.has_aquery && (sf & st3) != (qf & st3)) return 0;
        // Script procedures come last, so a pair that already failed a built-in test doesn't reach
        // them.
        if (!(r->ignoreflags & 0x10) &&
            !script_ok(r, qq, pf.aquery_proc_idx, obj(q), obj(s), "substructure-side", sl,
                       tl))
            return 0;
    }
    if (sc.has_aquery && !(r->ignoreflags & 0x30) &&
        !script_ok(r, sq, pf.aquery_proc_idx, obj(s), obj(q), "structure-side", sl, tl))
        return 0;
    return 1;
}

}  // extern "C"

namespace {

// The query-against-query comparison of two "search" atoms' type codes:
// true when the pair goes on to the extended check.
bool query_types_compatible(MatchP r, const Compound *qq, const Compound *sq) {
    const MatchPropFieldCache &pf = r->pfcache;
    const int tq = int_field(qq, pf.aquery_type_idx), ts = int_field(sq, pf.aquery_type_idx);
    // The mode is passed to ZBintersectAtomList: 0 for equal lists, 2 for the query's list
    // contained in the structure's, 1 for any overlap. If both flags are set, equality wins.
    const int m = (r->cmpflags & 0x2000000000ull) ? 0
                  : (r->cmpflags & 0x40000000000000ull) ? 2 : 1;
    if (tq == 1 || tq == 15 || ts == 1 || ts == 15) return true;
    // Equal codes mean equal classes, except for 2 and 3, whose lists may differ and have to be
    // compared.
    if (tq == ts && tq != 2 && tq != 3) return true;
    auto in = [](int v, std::initializer_list<int> set) {
        for (int x : set)
            if (x == v) return true;
        return false;
    };
    auto range = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    // The table sorts each pair of codes: kList compares element lists, kMode accepts unless
    // equality is asked, and kFail rejects. Pairs that no row names stay at kGo and go on to the
    // extended check.
    enum { kGo, kList, kMode, kFail } what = kGo;
    const bool listrow = in(ts, {2, 3});
    if (in(tq, {2, 3})) {
        if (listrow || range(ts, 4, 10) || in(ts, {13, 16, 17})) what = kList;
    } else if (in(tq, {4, 7})) {
        what = listrow ? kList : (range(ts, 4, 12) || in(ts, {16, 17})) ? kMode
                                 : ts == 13 ? kFail : kGo;
    } else if (in(tq, {5, 17})) {
        what = listrow ? kList : (range(ts, 4, 7) || in(ts, {9, 10, 17})) ? kMode
                                 : in(ts, {8, 11, 12, 13, 16}) ? kFail : kGo;
    } else if (tq == 6) {
        what = listrow ? kList : (range(ts, 4, 13) || in(ts, {16, 17})) ? kMode : kGo;
    } else if (in(tq, {8, 16})) {
        what = listrow ? kList : in(ts, {4, 6, 7, 8, 16}) ? kMode
                                 : (in(ts, {5, 17}) || range(ts, 9, 13)) ? kFail : kGo;
    } else if (in(tq, {9, 10})) {
        what = listrow ? kList : (range(ts, 4, 7) || range(ts, 9, 12) || ts == 17) ? kMode
                                 : in(ts, {8, 13, 16}) ? kFail : kGo;
    } else if (in(tq, {11, 12})) {
        what = (in(ts, {2, 3, 4, 6, 7}) || range(ts, 9, 12)) ? kMode
               : in(ts, {5, 8, 13, 16, 17}) ? kFail : kGo;
    } else if (tq == 13) {
        what = listrow ? kList : in(ts, {6, 7}) ? kMode
                                 : (in(ts, {4, 5, 16, 17}) || range(ts, 8, 12)) ? kFail : kGo;
    }
    if (what == kGo) return true;
    if (what == kFail) return false;
    if (what == kMode) return m != 0;
    int32_t abuf[ZB_MAXELEMENT + 1], bbuf[ZB_MAXELEMENT + 1];
    // Code 2 borrows the stored list; other codes are written into buf, and one without a list
    // form gives an empty list. Nothing is copied to the heap, so there is nothing to release.
    auto as_list = [&](const Compound *c, int t, int32_t *buf) {
        IntVec v{0, nullptr};
        const IntVec *l = list_field(c, pf.aquery_list_idx);
        if (t == 2) {
            if (l) v = *l;
        } else {
            const int n = list_form(t, l, buf);
            if (n > 0) v = IntVec{static_cast<uint32_t>(n), buf};
        }
        return v;
    };
    const IntVec a = as_list(qq, tq, abuf), b = as_list(sq, ts, bbuf);
    // Code 5 on the query against the list {17} gives {9, 17, 35, 53} and {17}: they overlap at 17
    // in mode 1, fail in mode 2 because 9 is missing, and differ in length in mode 0.
    return ZBintersectAtomList(&a, &b, m) == 0;
}

// Hydrogens bonded normally to the neighbour of a hydrogen before it.
int hydrogens_before(const CoreMatchData &cd, zkit_atom *h) {
    // Gives the rank of h among the hydrogens of its neighbour, in the neighbour's bond order:
    // with bonds to C, H1 and H2, H2 gets 1. Without a neighbour the rank is -1.
    if (!h->nabonds) return -1;
    zkit_atom *n = other(h->bonds[0], h);
    if (!n) return -1;
    int k = 0;
    for (uint32_t i = 0; i < n->nabonds; i++) {
        zkit_atom *x = other(n->bonds[i], n);
        if (x == h) return k;
        if (x && normal_h(cd, x) && btype(cd, n->bonds[i]) == kBondNormal) k++;
    }
    return k;
}

}  // namespace

extern "C" {

// Vetoes from flags and fragment overlap come first, then the match memory, then query trees, and
// last a switch on the atom types that mostly ends in ZBextendedAtomCheck.
int ZBmatchAtom(zkit_atom *s, zkit_atom *q, zkit_atom *scentre, zkit_atom *, MatchP r,
                int fragment, int usememory) {
    if (!s || !q || !r) return 0;
    CoreMatchData &sc = r->st.cd, &qc = r->ss.cd;
    const MatchPropFieldCache &pf = r->pfcache;
    const uint64_t cf = r->cmpflags;
    const Compound *sq = aquery(sc, s), *qq = aquery(qc, q);
    if (sc.has_aquery) {
        const uint64_t sf = bits_field(sq, pf.aquery_flags_idx);
        if (sf & kAqDontmatch) return 0;
        if ((r->exclflags & 0x10) && int_field(sq, pf.aquery_rgmember_idx)) return 0;
    }
    if (qc.has_aquery && fragment > 0 && r->st.amatch &&
        (bits_field(qq, pf.aquery_flags_idx) & kAqNooverlap)) {
        // Reads marks that change as the mapping grows, so this test has to stay ahead of the
        // memory lookup, whose answers outlast such changes.
        uint64_t fb = r->st.amatch[s->idx].fragbits & ~0x7full;
        // Fragments are numbered from 1, so fragment 5 clears bit 4 and doesn't block itself.
        // Above 64 there is no bit to clear, and the shift would be undefined.
        if (fragment <= 64) fb &= ~(1ull << (fragment - 1));
        if (fb) return 0;
    }
    int qt = atype(qc, q);
    const int st = atype(sc, s);
    SSAtomMatchData *md = usememory ? ss_data(r, q) : nullptr;
    // The answer for a super atom depends on scentre and on which atoms are already mapped, so it
    // must not be remembered for the pair.
    const bool memo = md && qt != kTypeSuper;
    int remembered = 0;
    if (memo && memory_get(*md, s->idx, &remembered)) return remembered;
    if (qc.has_aquery) {
        if ((r->exclflags & 0x20) && int_field(qq, pf.aquery_rgmember_idx)) return 0;
        // A type code turns an atom that isn't normal or super, or whose element is 0, into a
        // search atom; a normal atom with a real element keeps its type and its element
        // comparison.
        if (int_field(qq, pf.aquery_type_idx) &&
            ((qt != kTypeNormal && qt != kTypeSuper) || element(qc, q) == 0))
            qt = kTypeSearch;
    }
    if ((r->exclflags & 0x40) && normal_h(qc, q)) return 0;
    if ((r->exclflags & 0x80) && normal_h(sc, s)) return 0;
    if ((r->exclflags & 0x200) && r->matchcnt > 0 && qc.ep && obj(q) == qc.ep->a.first) return 0;
    const bool keep = memo && (cf & 0x80000000000ull);
    // Hands its argument back, so a return can store the result on the way out; without the keep
    // flag it changes nothing.
    auto stored = [&](int v) {
        if (keep) memory_put(*md, r, s->idx, v);
        return v;
    };
    bool treematched = false;
    int stt = st;
    if (cf & 0x4000000) {
        const Tree *qtree = query_tree(qq, pf.aquery_query_idx);
        const Tree *stree = query_tree(sq, pf.aquery_query_idx);
        if (qtree || stree) {
            // Each tree is evaluated with its own atom first and the partner second, and both must
            // accept. Their success sets treematched, which skips the type code tests below.
            if ((qtree && !tree_match(r, qtree, q, s)) || (stree && !tree_match(r, stree, s, q)))
                return stored(0);
            treematched = true;
            if (qtree) qt = kTypeSearch;
            if (stree) stt = kTypeSearch;
        }
    }
    auto extended = [&]() { return stored(ZBextendedAtomCheck(r, s, q, treematched)); };
    switch (qt) {
        case kType3D: return stt == kType3D;
        case kTypeSuper: {
            if (stt == kTypeSuper) return 1;
            if (stt != kTypeNormal || !scentre) return 0;
            if (element(sc, s) != 1) return 1;
            // A hydrogen may be taken by a super atom only once each normal non-hydrogen neighbour
            // of scentre is mapped. Without match data none counts as mapped.
            for (uint32_t i = 0; i < scentre->nabonds; i++) {
                if (btype(sc, scentre->bonds[i]) != kBondNormal) continue;
                zkit_atom *n = other(scentre->bonds[i], scentre);
                if (!n || atype(sc, n) != kTypeNormal || element(sc, n) == 1) continue;
                if (!r->st.amatch || !r->st.amatch[n->idx].amatched) return 0;
            }
            return (cf & 0x20000000000ull) ? 0 : 1;
        }
        case kTypeOpen:
            if (stt == kTypeNormal || stt == kTypeSearch)
                return (r->exclflags & 0x8) ? 0 : extended();
            return 0;
        case kTypeNormal:
            if (stt == kTypeSearch) {
                if (r->exclflags & 0x8) return 0;
                if (!sc.has_aquery) return 1;
                if (cf & 0x4000000) {
                    if (!ZBextendedAtomCheck(r, s, q, treematched)) return stored(0);
                }
                if (cf & 0x400000000000000ull) {
                    const int t = int_field(sq, pf.aquery_type_idx);
                    const int u = int_field(qq, pf.aquery_type_idx);
                    // A structure atom that accepts anything, code 1 or 15, is then matched only
                    // by a query atom that is equally open.
                    if ((t == 1 || t == 15) && u != 1 && u != 15) return stored(0);
                }
                // The roles are swapped here: the type code comes from the structure atom and is
                // tested on the query atom.
                if (!treematched && !ZBmatchQueryAtomTypes(r, &qc, q, &sc, s)) return stored(0);
                return extended();
            }
            if (stt != kTypeNormal) return 0;
            if (!(cf & 0x200000000000ull)) {
                const int se = element(sc, s), qe = element(qc, q);
                // Under this flag carbon and hydrogen must match exactly while all other elements
                // are interchangeable: 7 on 8 passes, 6 on 7 and 8 on 1 fail.
                if (cf & 0x10000000000ull) {
                    if (se == 1 || se == 6) {
                        if (qe != se) return stored(0);
                    } else if (qe == 1 || qe == 6) {
                        return stored(0);
                    }
                } else if (se != qe) {
                    return stored(0);
                }
            }
            // Requires equal ranks for singly bonded hydrogens, so equivalent hydrogens are paired
            // in one order instead of in each permutation.
            if ((cf & 0x200000000000000ull) && element(sc, s) == 1 && s->nabonds == 1 &&
                q->nabonds == 1 && hydrogens_before(qc, q) != hydrogens_before(sc, s))
                return 0;
            return extended();
        case kTypeSearch:
            if (stt == kTypeSearch) {
                if ((r->exclflags & 0x8) || !qc.has_aquery || !sc.has_aquery) return 0;
                if (!treematched && !query_types_compatible(r, qq, sq)) return stored(0);
                return extended();
            }
            if (stt == kTypeSuper) {
                if (!qc.has_aquery) return 0;
                // A super atom has no element to test, so only the codes that accept anything can
                // match it.
                const int t = int_field(qq, pf.aquery_type_idx);
                return t == 1 || t == 15;
            }
            if (stt == kTypeNormal) {
                if (!qc.has_aquery) return 0;
                if (!treematched && !ZBmatchQueryAtomTypes(r, &sc, s, &qc, q)) return stored(0);
                return extended();
            }
            return 0;
        default: return qt == stt;
    }
}

int ZBsetMatchMemoryBit(zkit_atom *q, zkit_atom *s, MatchP r, int result) {
    if (!q || !s || !r) return 0;
    SSAtomMatchData *md = ss_data(r, q);
    if (!md || !memory_alloc(*md, r)) return 0;
    // A result of -1 asks for the answer to be worked out now. The call passes usememory 0, so it
    // neither reads nor writes the memory being prepared, and fragment 0, which turns the overlap
    // test off.
    if (result == -1) result = ZBmatchAtom(s, q, nullptr, nullptr, r, 0, 0);
    if (traced())
        ZBtrace(ZB_TRACE_SS, "set-up prematch between SS atom %ld and ST atom %ld: %d",
                label(r->ss.cd.alabel, q), label(r->st.cd.alabel, s), result);
    // An answer already held for the pair is kept, and the return value is 1 in that case as well.
    memory_put(*md, r, s->idx, result);
    return 1;
}

int ZBgetAtomTautoSystemID(zkit_chemobj *o, PropAccessP pac) {
    if (!o || !pac || !o->control || !o->control->typedata) return 0;
    // The class must be known before the casts below, since an atom and a bond arrive through the
    // same base pointer.
    const int cls = static_cast<int>(o->control->typedata->pobjclass);
    if (cls == P_ATOM) {
        return atom_tauto_system(reinterpret_cast<zkit_atom *>(o), *pac);
    } else if (cls == P_BOND) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        // A bond takes the first non-zero value among its atoms, so their order decides if they
        // differ; 0 means that none has one.
        for (uint32_t i = 0; i < b->nbatoms; i++)
            if (const int v = iv(*pac, b->atoms[i])) return v;
    }
    return 0;
}

}  // extern "C"

namespace zkss {

// The match memory and the aromatic measure, for the other query kinds.
bool memory_lookup(const SSAtomMatchData &m, int i, int *result) { return memory_get(m, i, result); }
// The workers sit in an unnamed namespace and can't be linked from other source files; these
// forwarders give access under the same rules, such as the first stored answer staying.
void memory_store(SSAtomMatchData &m, MatchP r, int i, int result) { memory_put(m, r, i, result); }
// False means that no run is set up or the allocation failed, so a true result is needed before
// relying on stored answers.
bool memory_prepare(SSAtomMatchData &m, MatchP r) { return memory_alloc(m, r); }
int aromatic_measure(MatchP r, zkit_atom *s) { return aro_structure(r, s); }

}  // namespace zkss
