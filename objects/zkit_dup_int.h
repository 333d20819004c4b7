// Internal helpers of copying and merging: the copy plan of one list's
// values, made once per list so that copying an object walks only the
// slots that hold valid values, with each slot's duplication operation
// looked up once.
#ifndef ZKIT_DUP_INT_H
#define ZKIT_DUP_INT_H

#include <vector>

#include "zkit_mol.h"

namespace zkdup {

// The valid slots of a destination list whose descriptors are a copy of
// the source list's, with what copying their values takes.
struct SlotPlan {
    struct Slot {
        int slot;               // descriptor number
        PropValueType type;     // value type of the definition
        PropDefinitionP ps;     // the definition
        ZBPvDuplicationFunc dup; // duplication of the type; NULL: the cell as it stands
    };
    std::vector<Slot> slots;    // ascending slot numbers
    int nslots = 0;             // cells written per object

    // Plans the copy from src's objects into dst's (dst's descriptors
    // decide which slots are valid).
    void build(const zkit_control *dst, const zkit_control *src);
    // Copies one object's values: valid slots duplicated with their filter
    // byte, every other cell of the planned range null and byte 0.  A value
    // that cannot be duplicated fails the copy (error 1) with every cell of
    // the range null again, the duplicates made before it freed.
    int copy(zkit_chemobj *dst, const zkit_chemobj *src, ContextP ctx, ErrorFuncP ef) const;

private:
    // Frees the duplicates of the slots before upto and empties the n cells
    // of the range.
    void discard(zkit_chemobj *dst, const Slot *upto, int n, ContextP ctx, ErrorFuncP ef) const;
};

}  // namespace zkdup

#endif  // ZKIT_DUP_INT_H
