// Molecule chains whose labels start where the caller says (zkit_link.cpp),
// for readers that keep count of the labels of the molecules they make.
#ifndef ZKIT_MOLCHAIN_INT_H
#define ZKIT_MOLCHAIN_INT_H

#include "zorbek.h"

namespace zklink {

// count new molecules at the end of the ensemble's molecule list, as
// ZBaddMoleculeChain makes them; their labels follow after, the largest
// label of the molecules already there (0 when none is above 0), or, with
// after negative, the largest label found by walking the list.
int add_molecule_chain(int count, zkit_ens *ens, long after, ErrorFuncP errfunc);

}  // namespace zklink

#endif
