// Property result sets: for one object and a list of properties, the values
// of each property on every object associated with the given one (the
// object itself, its major object, the members of a list, the bonds or
// rings of an atom, the atoms of a bond).
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/zkit_global_int.h"
#include "zkit_net.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

// Builds, frees and prints tables of property values. For each requested property,
// ZBgetPropertyResultSet obtains an accessor on the major object, asks
// ZBgetPacAssociatedChemobjArray which objects of the property's class belong to the given object,
// and copies their values into the set. The small class helpers answer -1 where the type data is
// missing, and the association rules compare these classes. A set keeps the pool it was allocated
// from, so freeing needs only the set, and the freeing routine also clears up a set that failed
// half-way.
int class_of(const zkit_chemobj *o) {
    return o && o->control && o->control->typedata ? static_cast<int>(o->control->typedata->pobjclass)
                                                   : -1;
}

bool is_major_class(int c) { return c == P_ENS || c == P_REACTION || c == P_DATASET; }

int list_class(const zkit_control *ctl) {
    return ctl && ctl->typedata ? static_cast<int>(ctl->typedata->pobjclass) : -1;
}

int major_class(const zkit_chemobj *o) {
    return o && o->control && o->control->typedata
               ? static_cast<int>(o->control->typedata->pobjclass_major)
               : -1;
}

}  // namespace

extern "C" {

// The rules are tried in order and the first that fits decides. Returns the number of objects
// stored, at most max, so a longer list is cut without notice. 0 means the relation is known but
// empty; -1 means bad arguments or no rule for this pair of classes.
int ZBgetPacAssociatedChemobjArray(PropAccessP pac, zkit_chemobj *object, int max,
                                   zkit_chemobj **array) {
    if (!pac || !pac->ctl || !object || max < 0) return -1;
    const int pclass = list_class(pac->ctl);
    const int oclass = class_of(object);
    int n = 0;
    auto put = [&](zkit_chemobj *o) {
        // With a null array the objects are only counted, still up to max.
        if (n < max && array) array[n] = o;
        if (n < max) n++;
    };
    // 1. the object itself
    if (oclass == pclass) {
        put(object);
        return n;
    }
    // 2. the major object owning the property's list
    if (reinterpret_cast<zkit_majorobj *>(object) == pac->ctl->father) {
        for (zkit_chemobj *o = pac->ctl->first; o && n < max; o = o->next) {
            put(o);
            // For ensemble properties only the first object of the list is reported.
            if (pclass == P_ENS) break;
        }
        return n;
    }
    // 3. a minor object of the property's major class
    if (!is_major_class(oclass) && major_class(object) == pclass) {
        // For example, an object whose list has major class P_ENS, asked for a P_ENS property,
        // yields the father of its list.
        put(reinterpret_cast<zkit_chemobj *>(object->control->father));
        return n;
    }
    // 4. an atom: its bonds or its rings
    if (oclass == P_ATOM) {
        auto *a = reinterpret_cast<zkit_atom *>(object);
        if (pclass == P_BOND) {
            for (uint32_t i = 0; i < a->nabonds && n < max; i++)
                put(reinterpret_cast<zkit_chemobj *>(a->bonds[i]));
            return n;
        }
        if (pclass == P_RING) {
            // Atoms are not asked for their rings here, so every ring of the list is searched for
            // the atom. The scan goes on after a hit, as an atom can lie in several rings.
            for (zkit_chemobj *o = pac->ctl->first; o && n < max; o = o->next) {
                auto *r = reinterpret_cast<zkit_chemobj_container *>(o);
                for (uint32_t i = 0; i < r->nobjs; i++)
                    if (r->objs[i] == object) {
                        put(o);
                        // Leaves only the member loop, so a ring is listed once.
                        break;
                    }
            }
            return n;
        }
    }
    // 5. a bond and an atom property: its atoms
    if (oclass == P_BOND && pclass == P_ATOM) {
        auto *b = reinterpret_cast<zkit_bond *>(object);
        for (uint32_t i = 0; i < b->nbatoms && n < max; i++)
            put(reinterpret_cast<zkit_chemobj *>(b->atoms[i]));
        return n;
    }
    return -1;
}

// It is all or nothing: one property that cannot be obtained or related to the object discards the
// whole set. On success the caller owns the set and releases it with ZBfreePropertyResultSet.
PropResultSet *ZBgetPropertyResultSet(zkit_chemobj *object, int count, const PropArg *props,
                                      const int *flags, ContextP pool, ErrorFuncP err) try {
    if (!object || count < 0 || (count && !props)) return nullptr;
    const int oclass = class_of(object);
    // A minor object is represented by the father of its list; without one there is nothing to ask
    // for properties.
    zkit_majorobj *major = is_major_class(oclass) ? reinterpret_cast<zkit_majorobj *>(object)
                                                  : object->control ? object->control->father
                                                                    : nullptr;
    if (!major) return nullptr;
    // Header and entries share one block, with the entries right behind the header, so they are
    // never freed separately.
    const size_t size = sizeof(PropResultSet) + static_cast<size_t>(count) * sizeof(PropResultEntry);
    auto *set = static_cast<PropResultSet *>(ZBcontextMalloc(size, pool));
    if (!set) {
        ZBerror(err, 1);
        return nullptr;
    }
    // Zeroed entries have null arrays and n = 0, which lets the failure path free entries that
    // were only partly filled.
    std::memset(set, 0, size);
    set->count = count;
    set->major = major;
    set->object = object;
    set->pool = pool;
    set->entries = reinterpret_cast<PropResultEntry *>(set + 1);
    std::vector<zkit_chemobj *> found;
    for (int i = 0; i < count; i++) {
        PropResultEntry &e = set->entries[i];
        auto fail = [&]() -> PropResultSet * {
            // Limits the freeing to the entries reached: a failure at i = 2 of 5 frees entries 0
            // to 2.
            set->count = i + 1;
            ZBfreePropertyResultSet(set, err);
            return nullptr;
        };
        if (!ZBneed(props[i], major, flags ? flags[i] : 0, err, &e.pac) || !e.pac.ctl || !e.pac.ps)
            return fail();
        const uint32_t cap1 = e.pac.ctl->n, cap2 = object->control ? object->control->n : 1;
        // Room for the larger of the two lists plus one: with 7 atoms and 6 bonds, cap is 8.
        const uint32_t cap = (cap1 > cap2 ? cap1 : cap2) + 1;
        found.assign(cap, nullptr);
        const int n = ZBgetPacAssociatedChemobjArray(&e.pac, object, static_cast<int>(cap),
                                                     found.data());
        if (n < 0) return fail();
        if (n > 0) {
            e.values = static_cast<PropValue *>(ZBcontextMalloc(n * sizeof(PropValue), pool));
            e.objects = static_cast<zkit_chemobj **>(
                ZBcontextMalloc(n * sizeof(zkit_chemobj *), pool));
            if (!e.values || !e.objects) {
                ZBerror(err, 1);
                return fail();
            }
            for (int k = 0; k < n; k++) {
                e.objects[k] = found[static_cast<size_t>(k)];
                // An object without a value array keeps this null value, so values and objects
                // stay parallel.
                e.values[k] = pv_null;
                e.n = k + 1;
                PropValue *cell = found[static_cast<size_t>(k)]->pval
                                      ? &found[static_cast<size_t>(k)]->pval[e.pac.slot]
                                      : nullptr;
                if (cell)
                    e.values[k] = ZBdupPropValue(cell, e.pac.ps->pvtype, e.pac.ps, pool, err);
            }
        }
        e.n = n;
    }
    return set;
} catch (...) {
    zkit::report_exception("ZBgetPropertyResultSet", err);
    return nullptr;
}

// Accepts null and returns 1 in every case. The chemical objects themselves are left alone; only
// the array of pointers to them is freed.
int ZBfreePropertyResultSet(PropResultSet *set, ErrorFuncP err) {
    if (!set) return 1;
    for (int i = 0; i < set->count; i++) {
        PropResultEntry &e = set->entries[i];
        // With bit 0x10 set, the contents of the values are not released, but the arrays still
        // are. The property definition is needed for the value type.
        if (e.values && !(set->flags & 0x10u) && e.pac.ps)
            for (int k = 0; k < e.n; k++)
                ZBfreePropValue(&e.values[k], e.pac.ps->pvtype, set->pool, err);
        if (e.values) ZBcontextFree(e.values, set->pool);
        if (e.objects) ZBcontextFree(e.objects, set->pool);
    }
    ZBcontextFree(set, set->pool);
    return 1;
}

// Writes one line per property: its name, a tab, then the values separated by commas. Returns 0
// without output if the stream or the set is null.
int ZBprintPropertyResultSet(FILE *stream, const PropResultSet *set) {
    // (a caller's pipe or socket whose reader has gone fails the write, not
    // the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(stream ? stream : stdout), stream ? stream : stdout);
    if (!stream || !set) return 0;
    for (int i = 0; i < set->count; i++) {
        const PropResultEntry &e = set->entries[i];
        // A local copy, because the set is const and the output call takes the accessor by
        // pointer.
        PropAccess pac = e.pac;
        std::fprintf(stream, "%s\t", e.pac.ps && e.pac.ps->author.itemname ? e.pac.ps->author.itemname
                                                                          : "");
        // The call is given the accessor and the object, not the copy held in e.values.
        for (int k = 0; k < e.n; k++)
            ZBpropValueToFp(stream, &pac, e.objects[k], k + 1 < e.n ? "," : "", 0, 64, nullptr,
                            0, -1, 0, nullptr, nullptr);  // field -1: the whole value
        // an entry without objects still ends its line
        std::fputc('\n', stream);
    }
    return 1;
}

}  // extern "C"
