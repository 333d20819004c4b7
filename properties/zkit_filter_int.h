// Internal parts of the filter module: the built-in rows, the table lock
// held for a scope, and helpers shared by lookup and application.
#ifndef ZKIT_FILTER_INT_H
#define ZKIT_FILTER_INT_H

#include "zorbek.h"

namespace zkfilter {

struct BuiltinFilterRow {
    const char *name;
    const char *recog;
    const char *prop;      // property name, NULL for none
    const char *subfield;  // compound field, NULL for the whole value
    PropFilterOperator op;
    PropFilterMode mode;
    const char *v1, *v2, *v3;
    uint32_t flags;
};

extern const BuiltinFilterRow kBuiltinFilters[ZB_NBUILTINFILTERS];

// Holds the filter mutex for a scope.
struct TableLock {
    TableLock() { ZBlockFilterMutex(); }
    ~TableLock() { ZBunlockFilterMutex(); }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;
};

// The definition a filter tests, NULL when none is known.
PropDefinitionP filter_def(const PropFilter *f);
// The value type a filter compares: the field's type with a subfield.
int filter_type(const PropFilter *f, PropDefinitionP ps);

// Whether a filter may be read in place: a record outside the table, or a
// converted built-in row (built-in rows are never replaced, and change only
// at start-up and with a table reset).
inline bool read_in_place(const PropFilter *f) {
    // (asked for every filter entry a request or a scope walk looks at)
    if (f < filtertab || f >= filtertab + ZB_NFILTERS) return true;
    // The built-in rows hold the first positions (free slots come after
    // them, and neither files nor peers replace them); only the flags of a
    // built-in row are read here, never those of a record being replaced.
    if (f - filtertab >= ZB_NBUILTINFILTERS) return false;
    return (__atomic_load_n(&f->flags, __ATOMIC_ACQUIRE) & FILTER_FLAG_CONVERTED) != 0;
}

// A consistent copy of a filter, taken under the table lock, so that a
// record replaced by another thread meanwhile is seen either whole before
// or whole after.  A replaced record's texts and values are kept for the
// rest of the process, so the copy's pointers stay good.  Records read in
// place are copied as they are, without the lock.
PropFilter snapshot(const PropFilter *f);

// Gives back the reference a table record holds to its definition; false
// when it holds none.
bool release_reference(PropFilter *f);

// A table record's reference moves to ps (NULL: given back); it is given
// back to ps whatever the record's code names by then.
void hold_reference(PropFilter *f, PropDefinitionP ps);

enum : uint32_t { kTraceInit = 0x4u, kTraceFilter = 0x10u };

// Whether every filter entry of ps is a built-in one on A_TYPE (tps, its
// definition) that passes atoms of type 1, so that every atom of type 1 is in
// the definition's scope.
inline bool only_type1_filters(const zkit_propdef *ps, const zkit_propdef *tps) {
    for (const PropFilter *f : ps->pfilter) {
        if (!f) continue;
        if (f < filtertab || f >= filtertab + ZB_NBUILTINFILTERS || !read_in_place(f)) return false;
        if (!f->fcode) continue;
        if (!tps || f->fcode != ZBPROP(ZBgetPropCode(const_cast<zkit_propdef *>(tps))) || f->fmode != FILTER_SIMPLE ||
            f->subfieldidx != -1)
            return false;
        const bool passes = (f->foperator == FILTER_BITSET && (f->fv1.l & 1)) ||
                            (f->foperator == FILTER_EXACT && f->fv1.l == 1);
        if (!passes) return false;
    }
    return true;
}

}  // namespace zkfilter

#endif  // ZKIT_FILTER_INT_H
