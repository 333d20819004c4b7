// The double-bond flags a SMILES decode asks for.
#ifndef ZKIT_STEREO_NEED_INT_H
#define ZKIT_STEREO_NEED_INT_H

#include "zorbek.h"

namespace zkst {

// B_STEREOGENIC of the ensemble through the property's request (into pac,
// false when it fails), for the bonds' flags alone where settled_bonds
// gives them when alone is set (A_STEREOGENIC is then left as it was),
// else with the atoms' flags as always.
bool need_bond_flags(zkit_ens *ens, ErrorFuncP ef, PropAccess *pac, bool alone);

}  // namespace zkst

#endif
