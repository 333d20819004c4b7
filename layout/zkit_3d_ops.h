// Operations on 3D coordinates (A_XYZ) that the atom editors use
// (internal: not exported).
#ifndef ZKIT_3D_OPS_H
#define ZKIT_3D_OPS_H

#include "zkit_mol.h"

extern "C" {

// Adds vector to the 3D coordinates of every atom of a molecule (of an
// atom's molecule) or of an ensemble; 1, or 0 when A_XYZ or the molecule
// numbers cannot be had.
int ZBtranslateMol(void *obj, const double *vector, ErrorFuncP ef);
// The unit direction in which a new bond would leave the atom; 1 with the
// vector, 0 (the zero vector) when there is none.
int ZBgetOpen3DBondingVector(zkit_atom *atom, ErrorFuncP ef, double *vector);
// Moves the molecule of atom rigidly so that the atom lands on p and the
// direction (attached to the atom) becomes the direction from p to q.
int ZBalignAtomVec3D(zkit_atom *atom, const double *direction, const double *p,
                     const double *q, ErrorFuncP ef);

}  // extern "C"

#endif  // ZKIT_3D_OPS_H
