// The writer of the native binary property sections; its stand-in lives in
// zkit_standin_binprops.cpp and goes when the property-slot encoding lands.
#ifndef ZKIT_STANDIN_BINPROPS_H
#define ZKIT_STANDIN_BINPROPS_H

#include "zorbek.h"

extern "C" {

// The section's slots (1 basic, 2 the others) of every set-up list of the
// ensemble and the section terminator; 1 or 0.
int ZBwriteBinProperties(void *xdrs, zkit_ens *ens, int section, int force, ErrorFuncP ef);

}  // extern "C"

#endif  // ZKIT_STANDIN_BINPROPS_H
