// Nitro-type groups brought into one style: pentavalent (a double bond
// from the centre to every terminal chalcogen) or ionic (charge-separated
// single bonds), by heterolytic bond edits that keep charges and electrons
// consistent.
#include "objects/zkit_edit_int.h"
#include "objects/zkit_standin_19.h"
#include "objects/zkit_walk_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkedit;

namespace {

bool chalcogen(int z) { return z == 8 || z == 16 || z == 34 || z == 52; }
bool centre_element(int z) { return z == 7 || z == 15 || z == 16 || z == 34 || z == 52; }

struct Pacs {
    PropAccess el, charge, fe, order, bt;
};

// (from the last atom: a forward walk over the atoms just before, as the
// neutralisation's in a cleanup, ended there, among records still in the
// caches; Far: a long list, walked asking behind)  The bond order slot is
// looked up at the first terminal chalcogen on a centre, which most
// structures lack; order is -2 until then.
template <bool Far>
bool no_terminal_chalcogen(zkit_ens *ens, int el) {
    int order = -2;
    for (const zkit_chemobj *o = ens->a.last; o; o = o->prev) {
        if constexpr (Far) zkwalk::ask_behind(o);
        const auto *a = reinterpret_cast<const zkit_atom *>(o);
        if (a->nabonds < 2) continue;
        // (the element cell read after one bound test, as slot_iv reads it)
        const int z = el < o->pvslot_alloc && o->pval ? o->pval[el].l : 0;
        if (!centre_element(z)) continue;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            zkit_atom *x = other(b, a);
            if (!x || x->nabonds != 1 || !chalcogen(slot_iv(x, el))) continue;
            if (order == -2) order = valid_own_slot(ens, ZBPROP(kB_ORDER), &ens->b);
            if (order < 0 || slot_iv(b, order) == 1) return false;
        }
    }
    return true;
}

// Whether the pentavalent recoding (not the extended one) is sure to change
// nothing, told from valid element and bond order values without any
// request: it changes only a centre atom with two bonds or more that has a
// chalcogen neighbour with no other bond, bound by a single bond.  An atom
// whose element is undefined is taken by the value in its cell, which only
// lets more atoms through.  False (the full walk decides) when the values
// cannot be read so.
bool surely_no_terminal_chalcogen(zkit_ens *ens) {
    const int el = valid_own_slot(ens, ZBPROP(kA_ELEMENT), &ens->a);
    if (el < 0) return false;
    return zkwalk::long_list(&ens->a) ? no_terminal_chalcogen<true>(ens, el)
                                      : no_terminal_chalcogen<false>(ens, el);
}

int recode_ens(zkit_ens *ens, NitroStyle style, int extended, ErrorFuncP ef) {
    // (most structures have no such group: then nothing is asked for)
    if (style == NITROSTYLE_PENTA && !extended && surely_no_terminal_chalcogen(ens)) return 1;
    Pacs p;
    ZBinitPacs(ef, &p.el, &p.charge, &p.fe, &p.order, &p.bt, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_ELEMENT), 0, &p.el, ZBPROP(kA_FORMAL_CHARGE), 0,
                     &p.charge, ZBPROP(kA_FREE_ELECTRONS), 0, &p.fe, ZBPROP(kB_ORDER), 0,
                     &p.order, ZBPROP(kB_TYPE), 0, &p.bt, PropArg(0)))
        return 0;
    // 3D coordinates and stereo marks survive the bond edits; every lock
    // comes back as it was on every way out.
    SlotLock xyz, astereo, bstereo;
    xyz.take_if_valid(ens, ZBPROP(kA_XYZ));
    astereo.take_if_valid(ens, ZBPROP(kA_LABEL_STEREO));
    bstereo.take_if_valid(ens, ZBPROP(kB_LABEL_STEREO));
    if (!p.el.ctl->propdesc[p.el.slot].status.scopevalid) ZBpacGetScopeBits(&p.el);

    // (a centre has two bonds or more: the count, in the record's head, is
    // read first, the scope byte only of such atoms)
    const bool far = zkwalk::long_list(&ens->a);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        if (far) zkwalk::ask_ahead(o);
        if (a->nabonds < 2) continue;
        if (!o->ok || o->pvslot_alloc <= p.el.slot || !(o->ok[p.el.slot] & 1)) continue;
        const int z = iv(p.el, a);
        if (!centre_element(z)) continue;
        // Survey of the normal bonds.
        zkit_bond *c1 = nullptr, *nn = nullptr, *m = nullptr, *mx = nullptr;
        int s = 0;
        int singles = 0;  // terminal singly bonded chalcogens
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b || !(iv(p.bt, b) & kBondNormal)) continue;
            zkit_atom *x = other(b, a);
            if (!x) continue;
            const int o = iv(p.order, b);
            const int zx = iv(p.el, x);
            if (chalcogen(zx)) {
                if (!c1) c1 = b;
                if (o == 1 && x->nabonds == 1) singles++;
            } else if (zx == 7) {
                nn = b;
                if (o == 2) m = b;
            } else if (o > 1) {
                m = b;
                mx = b;
            }
            s += o;
        }
        auto edit = [&](zkit_bond *b, int mode) {
            zkit_atom *centre = a, *x = other(b, a);
            return ZBeditBond(&centre, &x, mode, 0, 1, kBondNormal, ef) != 0;
        };
        const bool heavy = z == 16 || z == 34 || z == 52;
        if (c1 && style == NITROSTYLE_IONIC) {
            if (heavy || s < 5) continue;
            // The first doubly bonded chalcogen takes the negative charge.
            zkit_bond *target = nullptr;
            for (uint32_t i = 0; i < a->nabonds && !target; i++) {
                zkit_bond *b = a->bonds[i];
                if (b && (iv(p.bt, b) & kBondNormal) && chalcogen(iv(p.el, other(b, a))) &&
                    iv(p.order, b) >= 2)
                    target = b;
            }
            if (!target) target = m;
            if (target && !edit(target, 2)) return 0;
        } else if (c1 && style == NITROSTYLE_PENTA) {
            const int limit = heavy ? 6 : 5;
            const int threshold = heavy ? 4 : 3;
            if (s >= limit) continue;
            auto terminal_single = [&](zkit_bond *b) {
                zkit_atom *x = b ? other(b, a) : nullptr;
                return x && iv(p.order, b) == 1 && x->nabonds == 1;
            };
            // Two terminal singly bonded chalcogens on a sulphur-type centre
            // stay unless the extended recoding is asked for: counted by the
            // survey over all its chalcogens, so that the bond order does not
            // matter (with three or more, the first and the last need not be
            // the two).
            if (heavy && !extended && singles >= 2) continue;
            // Every terminal singly bonded chalcogen, in bond order, so that
            // the result does not depend on how the bonds were written.
            for (uint32_t i = 0; i < a->nabonds && s < limit; i++) {
                zkit_bond *b = a->bonds[i];
                if (!b || !(iv(p.bt, b) & kBondNormal) || !chalcogen(iv(p.el, other(b, a))) ||
                    !terminal_single(b))
                    continue;
                if (s == threshold && iv(p.charge, a) == 0) break;
                if (!edit(b, 3)) return 0;
                s++;
            }
        } else if (!c1 && extended && z == 7 && nn && mx) {
            const int on = iv(p.order, nn);
            if (style == NITROSTYLE_IONIC && on == 3 && s > 4) {
                if (!edit(nn, 2)) return 0;
            } else if (style == NITROSTYLE_PENTA && on == 2 && s < 5 &&
                       iv(p.fe, other(nn, a)) > 1) {
                if (!edit(nn, 3)) return 0;
            }
        }
    }
    return 1;
}

int class_of(void *o) {
    zkit_chemobj *c = obj(o);
    if (!c || !c->control || !c->control->typedata) return -1;
    return static_cast<int>(c->control->typedata->pobjclass);
}

}  // namespace

extern "C" {

int ZBrecodeNitro(void *object, NitroStyle style, int extended, ErrorFuncP ef) {
    return zkit::guarded_entry("ZBrecodeNitro", ef, 0, [&]() -> int {
        if (style == NITROSTYLE_ASIS) return 1;
        if (!object) return 0;
        switch (class_of(object)) {
            case P_REACTION: {
                auto *rx = static_cast<zkit_reaction *>(object);
                for (uint32_t i = 0; i < rx->nens; i++)
                    if (!ZBrecodeNitro(rx->e[i], style, extended, ef)) return 0;
                return 1;
            }
            case P_DATASET: {
                auto *ds = static_cast<zkit_dataset *>(object);
                for (zkit_chemobj *m = ds->d.first; m; m = m->next)
                    if (!ZBrecodeNitro(m, style, extended, ef)) return 0;
                return 1;
            }
            case P_ENS:
                if (style != NITROSTYLE_IONIC && style != NITROSTYLE_PENTA) return 1;
                return recode_ens(static_cast<zkit_ens *>(object), style, extended, ef);
            default:
                // Only ensembles have atoms to recode; anything else is refused
                // rather than read as one.
                return 0;
        }
    });
}

}  // extern "C"
