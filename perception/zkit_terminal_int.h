// The terminal atoms a count of hydrogens can stand for: the tests the
// resolver, the stereo loader and the ring builder share before each adds
// its own conditions on the values.
#ifndef ZKIT_TERMINAL_INT_H
#define ZKIT_TERMINAL_INT_H

#include "zorbek.h"

namespace zkterm {

// The only bond of `a`, when it has one and that bond joins two atoms
// (null otherwise).
inline const zkit_bond *sole_bond(const zkit_atom *a) {
    if (a->nabonds != 1) return nullptr;
    const zkit_bond *b = a->bonds[0];
    return b && b->nbatoms == 2 && b->atoms[0] && b->atoms[1] ? b : nullptr;
}

// The other end of a's sole bond b, when it is another atom of the list
// that holds `a` (null otherwise).
inline const zkit_atom *partner_on_list(const zkit_bond *b, const zkit_atom *a) {
    const zkit_atom *x = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
    return x != a && x->control == a->control ? x : nullptr;
}

}  // namespace zkterm

#endif
