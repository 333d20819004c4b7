// Setting and copying property values: values given from outside (marked
// "File"), copies or moves of one property into another of the same class,
// field by field when asked, and backups before recomputation.
#include <cstdio>
#include <cstring>

#include "properties/zkit_pbase_int.h"
#include "properties/zkit_pstatus_int.h"
#include "zkit_core.h"
#include "zkit_mol.h"
#include "zkit_file.h"

extern "C" {
// Purging a property's run (objects/zkit_purge.cpp).
int ZBpurgePropertyInPac(PropAccessP pac);
}

namespace {

using zbp::is_code;
using zbp::resolve;

// Error 377 for an argument that names no definition.
int unknown(PropArg prop, ErrorFuncP ef) {
    // A PropArg carries either a code or the address of a name. Only a value well above the
    // highest code is read as text, since following a small number as a pointer would crash: with
    // maxcode 500, an argument of 1200 is reported as "(none)".
    uint32_t max = __atomic_load_n(&globcontrol.propdb.maxcode, __ATOMIC_ACQUIRE);
    const char *text = prop > static_cast<PropArg>(max) + 1000 && !is_code(prop)
                           ? reinterpret_cast<const char *>(prop)
                           : "(none)";
    return ZBerror(ef, 377, static_cast<int>(prop), text);
}

zkit_majorobj *as_major(void *p) { return static_cast<zkit_majorobj *>(p); }

// Stores value into the slot of ps on the own list `ctl` of `target`.
int store(PropDefinitionP ps, zkit_majorobj *target, zkit_control *ctl, PropValueP value, int dup,
          ErrorFuncP ef, PropAccessP pac) {
    PropAccess local;
    // Callers may pass no pac; the local one lets the steps below use it without further tests.
    if (!pac) pac = &local;
    if (!ZBfindPropertyOnChemobjList(ps, ctl, 1, ef, pac)) {
        if (!ZBattachPropPS(ps, target, ATTACH_NEWRUN, ef, pac)) return 0;
        // A new run on a list of several objects would leave the others without a value, so they
        // get the default before the target's own cell is replaced.
        if (pac->ctl && pac->ctl->n > 1 && !ZBsetPropDefault(pac, 0)) return 0;
    }
    zkit_chemobj *obj = reinterpret_cast<zkit_chemobj *>(target);
    if (!ZBreplacePacValue(pac, obj, value, dup)) return 0;
    ZBpacSetPropStatus(pac, 1, PROPORIGIN_FILE, -1);
    const zkit_valuetypedesc *row = zb10::row(ps->pvtype);
    // These types have no order to take a minimum or maximum from, so the stored value and its
    // status complete the work.
    if (row && (row->flags & (PVT_VECTOR | PVT_UNORDERED))) return 1;
    // Read back after the replacement, so that the statistics are set from the stored cell and not
    // from the caller's value.
    PropValue *cell = zb10::cell(obj, pac->slot);
    if (!cell) return 0;
    if (!ZBsetMaximum(pac, cell, 1) || !ZBsetMinimum(pac, cell, 1)) return 0;
    return 1;
}

// The target of an ensemble-level setter: the ensemble's own list, or the
// list of the reaction the ensemble belongs to.  0 with error 208 for other
// classes, 0 without message for a reaction property without reaction.
int ens_target(PropDefinitionP ps, zkit_ens *ens, ErrorFuncP ef, zkit_majorobj **target,
               zkit_control **ctl) {
    if (ps->pobjclass == P_ENS) {
        *target = as_major(ens);
        *ctl = &ens->e;
        return 1;
    }
    if (ps->pobjclass == P_REACTION) {
        if (!ens->x || !ens->x->father) return 0;
        auto *rx = reinterpret_cast<zkit_reaction *>(ens->x->father);
        *target = as_major(rx);
        *ctl = &rx->x;
        return 1;
    }
    return ZBerror(ef, 208, zb10::name(ps));
}

}  // namespace

extern "C" {

// Resolves the argument, lets ens_target choose the list and leaves the rest to store. An unknown
// property is reported even when ens or value is null; those nulls themselves return 0 without a
// message.
int ZBensProp(PropArg prop, zkit_ens *ens, PropValueP value, int dup, ErrorFuncP ef,
              PropAccessP pac) {
    PropDefinitionP ps = resolve(prop);
    if (!ps) return unknown(prop, ef);
    if (!ens || !value) return 0;
    zkit_majorobj *target = nullptr;
    zkit_control *ctl = nullptr;
    if (!ens_target(ps, ens, ef, &target, &ctl)) return 0;
    return store(ps, target, ctl, value, dup, ef, pac);
}

// Takes reaction properties alone: an ensemble property is refused with error 208 and not passed
// on to the reaction's ensembles, as ZBassignProperty would do.
int ZBreactionProp(PropArg prop, zkit_reaction *rx, PropValueP value, int dup, ErrorFuncP ef,
                   PropAccessP pac) {
    PropDefinitionP ps = resolve(prop);
    if (!ps) return unknown(prop, ef);
    if (!rx || !value) return 0;
    if (ps->pobjclass != P_REACTION) return ZBerror(ef, 208, zb10::name(ps));
    return store(ps, as_major(rx), &rx->x, value, dup, ef, pac);
}

// Sets a value on the dataset's own list. A property of the members is refused with error 208.
int ZBdatasetProp(PropArg prop, zkit_dataset *ds, PropValueP value, int dup, ErrorFuncP ef,
                  PropAccessP pac) {
    PropDefinitionP ps = resolve(prop);
    if (!ps) return unknown(prop, ef);
    if (!ds || !value) return 0;
    if (ps->pobjclass != P_DATASET) return ZBerror(ef, 208, zb10::name(ps));
    return store(ps, as_major(ds), &ds->d, value, dup, ef, pac);
}

// The target is chosen before the text is decoded, because decoding is given the object that will
// hold the value: the reaction, not the ensemble, for a reaction property.
int ZBensStringProp(PropArg prop, zkit_ens *ens, const char *text, ErrorFuncP ef,
                    PropAccessP pac) {
    PropDefinitionP ps = resolve(prop);
    if (!ps) return unknown(prop, ef);
    if (!ens) return 0;
    zkit_majorobj *target = nullptr;
    zkit_control *ctl = nullptr;
    if (!ens_target(ps, ens, ef, &target, &ctl)) return 0;
    PropValue v = pv_null;
    if (!ZBdecodePropString(text ? text : "", ps, -1, target, ef, &v)) return 0;
    if (!store(ps, target, ctl, &v, 0, ef, pac)) {
        ZBfreePropValue(&v, ps->pvtype, target->context, nullptr);
        return 0;
    }
    return 1;
}

// Brings the source into being, attaches the target, then walks both lists in step and transfers
// each slot of the run, with metadata and origin at the end. An index pair of -1, -1 stands for
// the whole value. There is no rollback: a failure midway returns 0 and leaves the cells already
// written as they are.
int ZBassignProperty(PropArg dst, int dstidxlo, int dstidxhi, PropArg src, int srcidxlo,
                     int srcidxhi, zkit_majorobj *major, int move, ErrorFuncP ef,
                     PropAccessP pac) {
    if (!major || !major->control) return 0;
    PropDefinitionP dps = resolve(dst);
    int majorclass = zb10::class_code(major->control);
    // Datasets and reactions pass an assignment of their members' properties on.
    if (majorclass == P_DATASET && (!dps || dps->pobjclass != P_DATASET)) {
        auto *ds = reinterpret_cast<zkit_dataset *>(major);
        // The first member that fails ends the loop, and those before it keep their new values.
        // The caller's pac is not filled, since there is one target per member; an empty dataset
        // returns 1.
        for (zkit_chemobj *o = ds->d.first; o; o = o->next)
            if (!ZBassignProperty(dst, dstidxlo, dstidxhi, src, srcidxlo, srcidxhi, as_major(o),
                                  move, ef, nullptr))
                return 0;
        return 1;
    }
    if (majorclass == P_REACTION && (!dps || dps->pobjclass != P_REACTION)) {
        auto *rx = reinterpret_cast<zkit_reaction *>(major);
        // Works as for datasets, with the ensembles taken from the reaction's array.
        for (uint32_t i = 0; i < rx->nens; i++)
            if (!ZBassignProperty(dst, dstidxlo, dstidxhi, src, srcidxlo, srcidxhi,
                                  as_major(rx->e[i]), move, ef, nullptr))
                return 0;
        return 1;
    }
    PropAccess srcpac;
    // The source comes first, so that a source that cannot be had does not leave a freshly
    // attached, empty target behind.
    if (!ZBneed(src, major, 2, ef, &srcpac)) return 0;
    if (dst == src) return 1;
    PropAccess local;
    if (!pac) pac = &local;
    // (a name found above is not looked up again)
    int att = dps && !is_code(dst) ? ZBattachPropPS(dps, major, 0, ef, pac)
                                   : ZBattachProp(dst, major, 0, ef, pac);
    if (!att) return 0;
    PropDefinitionP sps = srcpac.ps, tps = pac->ps;
    if (!sps || !tps) return 0;
    // Values are paired object by object along two lists, which makes sense only when both
    // properties belong to the same class.
    if (sps->pobjclass != tps->pobjclass) {
        ZBpurgePropertyInPac(pac);
        return 0;
    }
    bool whole_dst = zb10::is_whole(dstidxlo, dstidxhi);
    bool whole_src = zb10::is_whole(srcidxlo, srcidxhi);
    zkit_control *sctl = srcpac.ctl, *tctl = pac->ctl;
    ContextP pool = zb10::father_context(tctl);
    // (the indices are checked before a valid target's values are let go)
    int srctype = ZBgetSubfieldType(sps, sps->pvtype, srcidxlo, srcidxhi);
    int dsttype = ZBgetSubfieldType(tps, tps->pvtype, dstidxlo, dstidxhi);
    if (srctype < 0 || dsttype < 0) return 0;
    // Old values are let go here only for a whole assignment. When a single field is assigned, the
    // other fields of the target must survive.
    if (att == 2 && whole_dst) {
        const zkit_valuetypedesc *row = zb10::row(tps->pvtype);
        if (row && row->freevalue) ZBfreePropSlotValues(tctl, pac->slot, tps, 0, pool, ef);
    }
    int swidth = zb10::run_width(sctl, srcpac.slot, sps);
    int twidth = zb10::run_width(tctl, pac->slot, tps);
    bool ens = zb10::is_ens_list(tctl);
    // Whole values of one plain storage type (no duplication, nothing to
    // free) are copied cell by cell, without the cast for every object.
    const zkit_valuetypedesc *srow = zb10::row(srctype), *trow = zb10::row(dsttype);
    // A move is kept out because it has to exchange the cells, and a field on either side needs
    // extraction or insertion. Types with a duplication or freeing step would end up sharing
    // storage after a bare assignment.
    const bool plain = whole_src && whole_dst && !move && srow && trow && !srow->duplication &&
                       !trow->freevalue && ZBequivalentInternalDatatype(srctype, dsttype);
    // The ensemble list and lists whose values live in their father hold one cell.
    const bool single = ens || zb10::father_values(tctl) || zb10::father_values(sctl);
    for (int i = 0; i < twidth; i++) {
        // A target run wider than the source repeats the last source slot: with widths 2 and 4 the
        // source offsets are 0, 1, 1, 1. Surplus slots of a wider source are not read.
        int ss = srcpac.slot + (i < swidth ? i : swidth - 1);
        int ts = pac->slot + i;
        // Where the father holds the values, the walk starts at the father itself and not at the
        // list's first object.
        zkit_chemobj *so = zb10::father_values(sctl) ? reinterpret_cast<zkit_chemobj *>(sctl->father)
                                                    : sctl->first;
        zkit_chemobj *to = zb10::father_values(tctl) ? reinterpret_cast<zkit_chemobj *>(tctl->father)
                                                    : tctl->first;
        for (; so && to; so = so->next, to = to->next) {
            PropValue *sc = zb10::cell(so, ss), *tc = zb10::cell(to, ts);
            if (!sc || !tc) return 0;
            if (plain) {
                *tc = *sc;
                // The next link of an ensemble leads to its neighbour in the dataset, so going on
                // would write to objects outside this assignment.
                if (single) break;
                continue;
            }
            PropValue extracted = pv_null, *sv = sc;
            if (!whole_src) {
                int outtype = srctype;
                // The extracted field has to be freed on each way out of this iteration, hence the
                // repeated releases below, both on failure and after success.
                if (!ZBgetIndexedPropValue(sc, sps->pvtype, 0, srcidxlo, srcidxhi, sps, pool, ef,
                                           &extracted, &outtype))
                    return 0;
                sv = &extracted;
            }
            // Exchanging the cells needs no duplication: the target takes over the source's value,
            // and its own old content lies in the source until the purge at the end removes it.
            if (move && whole_src && whole_dst && srctype == dsttype) {
                PropValue t = *tc;
                *tc = *sc;
                *sc = t;
            } else {
                // This branch also serves a copy between equal types that do not qualify as plain,
                // and a move that changes the type or touches a field. The source cell keeps its
                // value here.
                PropValue cast = pv_null;
                if (!ZBcastPropValue(sv, srctype, sps, dsttype, pool, ef, &cast)) {
                    if (!whole_src) ZBfreePropValue(&extracted, static_cast<PropValueType>(srctype), pool, nullptr);
                    return 0;
                }
                if (whole_dst) {
                    // The old content goes only after the cast has succeeded, so a failed cast
                    // does not empty this cell.
                    ZBfreePropValue(tc, static_cast<PropValueType>(dsttype), pool, nullptr);
                    *tc = cast;
                } else if (!ZBreplacePropValue(tc, &cast, tps, zb10::join_index(dstidxlo, dstidxhi),
                                               0, 0, pool, ef)) {
                    if (!whole_src) ZBfreePropValue(&extracted, static_cast<PropValueType>(srctype), pool, nullptr);
                    return 0;
                }
                if (!whole_src) ZBfreePropValue(&extracted, static_cast<PropValueType>(srctype), pool, nullptr);
            }
            if (single) break;
        }
        zkit_propdesc &td = tctl->propdesc[ts];
        ZBfreePropMetadata(&td.metadata, pool);
        // Initialised between the release and the copy, so that the copy starts from an empty
        // record and not from pointers just freed.
        ZBinitPropMetadata(&td.metadata);
        ZBdupPropMetadata(&td.metadata, &sctl->propdesc[ss].metadata, pool);
    }
    // The origin is passed on, so a value given from outside does not become a computed one by
    // being copied. It is read before the purge below, which takes the source away.
    ZBpacSetPropStatus(pac, 1, static_cast<int>(sctl->propdesc[srcpac.slot].status.origin), 0);
    // Reached only when all slots went through; a move that fails earlier does not purge its
    // source. The whole source property goes, even when only one of its fields was addressed.
    if (move) ZBpurgePropertyInPac(&srcpac);
    return 1;
}

// Copies a property to a second one whose name has a percent sign appended, as A_B to A_B%, by way
// of ZBassignProperty. The refusals before the copy initialise the caller's pac, if there is one,
// except when the property itself cannot be had.
int ZBbackupProperty(PropArg prop, zkit_majorobj *major, ErrorFuncP ef, PropAccessP pac) {
    PropDefinitionP ps = resolve(prop);
    if (!ps || !major) {
        if (pac) ZBinitPac(pac, ef);
        return 0;
    }
    const char *name = zb10::name(ps);
    size_t n = std::strlen(name);
    // A name that already ends in the sign is itself a backup; without this test, backups of
    // backups would pile up.
    if (n && name[n - 1] == '%') {
        if (pac) ZBinitPac(pac, ef);
        return 0;
    }
    if (!ZBneedValidPS(ps, major, ef, nullptr)) return 0;
    // NAME%, cut to the room as a formatted print cuts it
    char backup[ZB_MAXPROPNAME + 8];
    size_t k = n < sizeof backup - 1 ? n : sizeof backup - 1;
    std::memcpy(backup, name, k);
    // One byte stays reserved for the terminator, and a name that fills the rest gets no sign. In
    // a buffer of 16, names of up to 14 characters get it, and longer ones are cut to 15 without
    // it.
    if (k < sizeof backup - 1) backup[k++] = '%';
    backup[k] = '\0';
    // The target is given by the address of its name and the source by its code. Move is 0, so the
    // original keeps its values.
    return ZBassignProperty(reinterpret_cast<PropArg>(backup), -1, -1,
                            static_cast<PropArg>(ps->pid), -1, -1, major, 0, ef, pac);
}

}  // extern "C"
