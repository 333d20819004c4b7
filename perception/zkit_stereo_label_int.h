// Internal helpers of label stereo perception.
#ifndef ZKIT_STEREO_LABEL_INT_H
#define ZKIT_STEREO_LABEL_INT_H

// +1 or -1 for the permutation that sorts the n values descending.
int zb_parity_desc(const long *values, int n);

struct zkit_bond;
struct zkit_atom;
struct PropAccess;

// The two ends of a double bond with the atoms each end leaves out of its
// substituents: the bond's atoms, each leaving out the other; for the centre
// bond of a cumulene (both atoms A_ALLENE 3, allene valid) the cumulene's
// ends with the chain atoms next to them.  0 when the cumulene cannot be
// traced.
int zb_double_bond_ends(zkit_bond *bond, PropAccess *allene, PropAccess *btype, PropAccess *border,
                        zkit_atom *end[2], zkit_atom *excl[2][2]);

#endif
