// Bond properties: the bond numbering of connection tables (each bond's
// position in the atom-by-atom bond listing, seen from both of its atoms),
// the atom numbers of a bond, the bond range of an atom, running bond
// labels, the ring / side-chain / linker class of bonds, class flags by the
// elements a bond joins, and the colour pair a bond is drawn with.
#include <algorithm>
#include <cstring>

#include "compute/zkit_prop_int.h"

using namespace zkprop;

namespace {

int unserved(ErrorFuncP ef, const char *fn) { return ZBerror(ef, 30, fn, 1); }

// One entry of the bond listing: the sequence numbers of the atom the bond
// is listed under and of its partner, and the bond.
struct SequenceEntry {
    int32_t first;   // A_SEQUENCE_NUMBER of the atom the bond is listed under
    int32_t second;  // A_SEQUENCE_NUMBER of the other atom
    uint32_t order;  // position of the bond in its list, which breaks ties
    zkit_bond *bond;
};

// A bond takes part in the listing when both of its atoms are normal or query atoms; otherwise it
// gets no position.
bool listed_atom(const PropAccess &type, const zkit_atom *a) {
    const int t = geti(type, a);
    return t == kAtomNormal || t == kAtomQuery;
}

// Enters a listed bond twice, once under either atom, sorts the entries and stores the rank in
// cell 0 for the view from atoms[0] and in cell 1 for atoms[1]. For a chain stored as 1-2, 2-3 the
// entries sort as (1,2), (2,1), (2,3), (3,2), so the first bond gets 1 and 2 and the second 3 and
// 4.
int bond_sequence(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess seq, bm, at;
    ZBinitPacs(ef, &seq, &bm, &at, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_SEQUENCE_NUMBER), 0, &seq, ZBPROP(kB_MOL_NUMBER), 0, &bm,
                     ZBPROP(kA_TYPE), 0, &at, ZBPROP(0)))
        return 0;
    ensure_scope(pac);
    HeapArray<SequenceEntry> entries(2 * static_cast<size_t>(pac->ctl->n));
    if (!entries.ok()) return ZBerror(ef, 1);
    size_t n = 0;
    uint32_t order = 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next, order++) {
        if (!in_scope(*pac, o)) continue;
        zkit_bond *b = bond_of(o);
        // Both cells start at 0, which stands for a bond without a position; atom_bond_range skips
        // that value.
        seti(*pac, b, 0);
        if (PropValue *c = cell_n(*pac, b, 1)) c->l = 0;
        if (b->nbatoms < 2 || !listed_atom(at, b->atoms[0]) || !listed_atom(at, b->atoms[1]))
            continue;
        if (n + 2 > entries.size()) break;  // the list grew under us: number what fits
        const int32_t s1 = geti(seq, b->atoms[0]), s2 = geti(seq, b->atoms[1]);
        entries[n++] = {s1, s2, order, b};
        entries[n++] = {s2, s1, order, b};
    }
    // The last key ranks parallel bonds between the same two atoms by list position, so their
    // numbers do not depend on how std::sort places equal elements.
    std::sort(entries.data(), entries.data() + n, [](const SequenceEntry &x, const SequenceEntry &y) {
        if (x.first != y.first) return x.first < y.first;
        if (x.second != y.second) return x.second < y.second;
        return x.order < y.order;
    });
    for (size_t k = 0; k < n; k++) {
        zkit_bond *b = entries[k].bond;
        // The entry's first number tells which atom it was listed under, and so which of the two
        // cells takes the rank.
        const int value = geti(seq, b->atoms[0]) == entries[k].first ? 0 : 1;
        if (PropValue *c = cell_n(*pac, b, value)) c->l = static_cast<int32_t>(k + 1);
    }
    return 1;
}

// Cell 0 holds the pair in stored order and cell 1 the reversed pair, the same two views as in
// bond_sequence. A missing atom is written as 0, so a bond with the single atom 5 gives (5,0) and
// (0,5).
int bond_atoms(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess seq;
    ZBinitPac(&seq, ef);
    if (!ZBneed(ZBPROP(kA_SEQUENCE_NUMBER), major, 0, ef, &seq)) return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        zkit_bond *b = bond_of(o);
        const int32_t s1 = b->nbatoms > 0 ? geti(seq, b->atoms[0]) : 0;
        const int32_t s2 = b->nbatoms > 1 ? geti(seq, b->atoms[1]) : 0;
        if (PropValue *c = cell_n(*pac, b, 0)) c->ip = {s1, s2};
        if (PropValue *c = cell_n(*pac, b, 1)) c->ip = {s2, s1};
    }
    return 1;
}

// Reduces the positions of an atom's bonds to the lowest and highest. The listing is sorted by
// atom, so these two bound the atom's block: in the chain 1-2-3, atom 2 sees positions 2 and 3 and
// gets (2,3).
int atom_bond_range(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess bs;
    ZBinitPac(&bs, ef);
    if (!ZBneed(ZBPROP(kB_SEQUENCE_NUMBER), major, 0, ef, &bs)) return 0;
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (!in_scope(*pac, o)) continue;
        zkit_atom *a = atom_of(o);
        int32_t lo = 0, hi = 0;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b || !b->nbatoms) continue;
            // The atom's own view of the bond is needed, cell 0 if it is stored first and cell 1
            // otherwise. The other cell holds a position in the neighbour's block.
            const PropValue *c = cell_n(bs, b, b->atoms[0] == a ? 0 : 1);
            const int32_t v = c ? c->l : 0;
            if (!v) continue;
            // A lo of 0 means unset, so the first position found replaces it. An atom without
            // listed bonds keeps (0,0).
            if (!lo || v < lo) lo = v;
            if (v > hi) hi = v;
        }
        if (PropValue *c = cell(*pac, o)) c->ip = {lo, hi};
    }
    return 1;
}

// Labels run from 1 in list order over the whole list, without a scope test.
int bond_label(PropAccessP pac) {
    int32_t n = 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) seti(*pac, o, ++n);
    pac->ctl->modcount++;
    return 1;
}

int bond_framework(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess fw, rc;
    ZBinitPacs(ef, &fw, &rc, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_FRAMEWORK), 0, &fw, ZBPROP(kB_RING_COUNT), 0, &rc,
                     ZBPROP(0)))
        return 0;
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (!in_scope(*pac, o)) continue;
        zkit_bond *b = bond_of(o);
        // One side-chain atom (1) decides ahead of a linker atom (2), so a bond between the two
        // gets 1. With neither, the ring count decides: 0 for a ring bond, 2 for one outside
        // rings.
        bool side = false, linker = false;
        for (uint32_t i = 0; i < b->nbatoms; i++) {
            const int v = geti(fw, b->atoms[i]);
            side = side || v == 1;
            linker = linker || v == 2;
        }
        // A chain bond between two ring atoms links the rings.
        seti(*pac, o, side ? 1 : linker ? 2 : geti(rc, o) ? 0 : 2);
    }
    return 1;
}

// ---- bond classes --------------------------------------------------------------

enum : uint32_t {
    kClassCC = 1, kClassCH = 2, kClassCX = 4, kClassHH = 8, kClassHX = 16, kClassXX = 32,
    kClassCPnic = 64, kClassCChal = 128, kClassCHal = 256, kClassHPnic = 512,
    kClassHChal = 1024, kClassHHal = 2048, kClassSpecial = 4096, kClassMulti = 8192,
    kClassMetal = 16384,
};

// Tallies the bond's atoms by element and group, then turns the tallies into flags that add up. A
// C-Cl single bond gets kClassCX and kClassCHal, 4 + 256 = 260; C=O gets 8192 + 4 + 128 = 8324.
int bond_class(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess at, el, bt, bo, grp;
    ZBinitPacs(ef, &at, &el, &bt, &bo, &grp, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_TYPE), 0, &at, ZBPROP(kA_ELEMENT), 0, &el,
                     ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0, &bo, ZBPROP(kA_IUPAC_GROUP), 0,
                     &grp, ZBPROP(0)))
        return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        zkit_bond *b = bond_of(o);
        // Starts from the stored value, so flags already in the cell are kept.
        uint64_t bits = getu(*pac, o);
        if (geti(bt, o) != kBondNormal)
            bits |= kClassSpecial;
        else if (geti(bo, o) > 1)
            bits |= kClassMulti;
        int c = 0, h = 0, x = 0, pnic = 0, chal = 0, hal = 0;
        for (uint32_t i = 0; i < b->nbatoms; i++) {
            zkit_atom *a = b->atoms[i];
            // An atom that is not normal makes the bond special and stays out of the tallies, so
            // the element flags rest on normal atoms.
            if (geti(at, a) != kAtomNormal) {
                bits |= kClassSpecial;
                continue;
            }
            const int z = geti(el, a);
            if (z == 1)
                h++;
            else if (z == 6)
                c++;
            else
                x++;
            // The group tallies come on top of x, which is why a halogen raises both the X flag
            // and the halogen flag.
            switch (geti(grp, a)) {
                case 15: pnic++; break;
                case 16: chal++; break;
                case 17: hal++; break;
                default: break;
            }
            // The range test has to come first because z indexes eldata.
            if (z >= 1 && z <= ZB_MAXELEMENT && eldata[z].ismetal) bits |= kClassMetal;
        }
        if (c) {
            if (c >= 2) bits |= kClassCC;
            if (h) bits |= kClassCH;
            if (x) bits |= kClassCX;
            if (pnic) bits |= kClassCPnic;
            if (chal) bits |= kClassCChal;
            if (hal) bits |= kClassCHal;
        }
        if (h) {
            if (h >= 2) bits |= kClassHH;
            if (x) bits |= kClassHX;
            if (pnic) bits |= kClassHPnic;
            if (chal) bits |= kClassHChal;
            if (hal) bits |= kClassHHal;
        }
        if (x >= 2) bits |= kClassXX;
        setu(*pac, o, bits);
    }
    return 1;
}

// ---- bond colours --------------------------------------------------------------

constexpr uint64_t kBondColorSplit = 16777216;  // B_FLAGS "colorsplit"

// Replaces colour i of a bond's colour vector by a copy of src.
bool put_color(PropValue *vec, uint32_t i, const ZBColor &src, ContextP ctx, ErrorFuncP ef) {
    // The copy is made before the old name is released, so a failed copy leaves the element as it
    // was. A copy without a name, made from a colour that has one, is taken as that failure.
    PropValue from = pv_null;
    from.color = src;
    PropValue copy = ZBcolorDuplication(&from, nullptr, ctx, ef);
    if (src.name && !copy.color.name) return false;
    ZBcontextFree(vec->cov.elements[i].name, ctx);
    vec->cov.elements[i] = copy.color;
    return true;
}

// The color parameter can name a colour property of atoms or bonds, be the word split or
// colorsplit, or give a plain colour. Atom properties and the split words colour the ends of a
// bond from its atoms; the other two choices repeat one colour.
int bond_color(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    char *param = ZBgetStringPropCompParameter(params(pac->ps), "color", "white", nullptr);
    const char *text = param ? param : "white";
    // text points into param, so param is released when the function ends and not after the
    // lookups.
    struct Release {
        char *p;
        ~Release() { ZBfree(p); }
    } release{param};
    PropDefinitionP named = ZBgetPropDefinition(ZBPROP(text), 2);
    const bool atomprop = named && named->pobjclass == P_ATOM && named->pvtype == P_COLOR;
    const bool bondprop = named && named->pobjclass == P_BOND && named->pvtype == P_COLOR;
    const bool split = atomprop || !strcasecmp(text, "split") || !strcasecmp(text, "colorsplit");
    PropAccess color, from, flags;
    ZBinitPacs(ef, &color, &from, &flags, nullptr);
    if (!ZBneed(ZBPROP(kA_COLOR), major, 0, ef, &color)) return 0;
    if ((atomprop || bondprop) && !ZBneed(ZBPROP(named->pid), major, 0, ef, &from)) return 0;
    // With valid flags, kBondColorSplit switches a single bond to atom colours even when the
    // parameter gives a fixed colour or a bond property.
    const bool hasflags = ZBneedValid(ZBPROP(kB_FLAGS), major, ef, &flags) != 0;
    const PropAccess &atomcolor = atomprop ? from : color;
    PropValue fixed = pv_null;
    if (!split && !bondprop && !ZBcolorStringInput(text, nullptr, nullptr, -1, nullptr, ef, &fixed))
        return 0;
    // put_color stores copies, so the decoded fixed colour still owns its name and frees it on the
    // way out.
    struct ReleaseColor {
        PropValue *v;
        ~ReleaseColor() { ZBfree(v->color.name); }
    } releasecolor{&fixed};
    ContextP ctx = major ? major->context : nullptr;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        zkit_bond *b = bond_of(o);
        PropValue *vec = cell(*pac, o);
        if (!vec) continue;
        // The old names go back to the context before the resize, and the pointers are cleared so
        // that put_color does not release them a second time.
        for (uint32_t i = 0; i < vec->cov.size; i++) {
            ZBcontextFree(vec->cov.elements[i].name, ctx);
            vec->cov.elements[i].name = nullptr;
        }
        if (!ZBresizeVector(vec, static_cast<int>(b->nbatoms), P_COLORVEC, ctx, ef)) return 0;
        const bool splitthis = split || (hasflags && (getu(flags, o) & kBondColorSplit));
        for (uint32_t i = 0; i < b->nbatoms; i++) {
            // A split bond takes element i from atom i; otherwise the same source serves both
            // ends. A missing source cell gives the empty colour.
            const PropValue *src = splitthis ? cell(atomcolor, b->atoms[i])
                                   : bondprop ? cell(from, o)
                                              : &fixed;
            ZBColor c = src ? src->color : ZBColor{0, nullptr};
            if (!put_color(vec, i, c, ctx, ef)) return ZBerror(ef, 1);
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int ZBgetBondProperties(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    const int code = code_of(pac);
    // The first switch turns away foreign codes even when the list is empty, and lets a served
    // code with an empty list succeed without asking for its inputs. A new code has to go into
    // both switches, because the second sends whatever is left to bond_framework.
    switch (code) {
        case kB_SEQUENCE_NUMBER:
        case kB_ATOMS:
        case kA_BOND_RANGE:
        case kB_LABEL:
        case kB_FRAMEWORK:
            if (!pac->ctl->first) return 1;
            break;
        default: return unserved(ef, "ZBgetBondProperties");
    }
    switch (code) {
        case kB_SEQUENCE_NUMBER: return bond_sequence(mp, pac, ef);
        case kB_ATOMS: return bond_atoms(mp, pac, ef);
        case kA_BOND_RANGE: return atom_bond_range(mp, pac, ef);
        case kB_LABEL: return bond_label(pac);
        default: return bond_framework(mp, pac, ef);
    }
}

int ZBgetB_CLASS(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (code_of(pac) != kB_CLASS) return unserved(pac->errfunc, "ZBgetB_CLASS");
    return bond_class(pac->ctl->father, pac, pac->errfunc);
}

int ZBgetB_COLOR(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (code_of(pac) != kB_COLOR) return unserved(pac->errfunc, "ZBgetB_COLOR");
    return bond_color(pac->ctl->father, pac, pac->errfunc);
}

}  // extern "C"
