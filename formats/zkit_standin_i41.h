// Declarations of the native binary structure and property encodings the
// swap store writes through; their stand-ins live in zkit_standin_i41.cpp
// and go when the binary formats land.
#ifndef ZKIT_STANDIN_I41_H
#define ZKIT_STANDIN_I41_H

#include "zkit_mol.h"

extern "C" {

// An ensemble's atoms and bonds; 1 or 0.  Reading fills an ensemble head
// whose content was freed.
int ZBwriteBinConnectivity(void *xdrs, zkit_ens *ens);
int ZBreadBinConnectivity(void *xdrs, zkit_ens *ens, ErrorFuncP ef);
// Property data written in the remote-transfer encoding read back into the
// object's slots, allocating from pool.
int ZBreadBinProps(void *xdrs, void *object, int flags, int mode, void *reserved, ContextP pool,
                   ErrorFuncP ef);

}  // extern "C"

// The slot directory of a reaction's own list, written before its property
// data so that the reader knows which definition each slot held (an
// ensemble's directory travels with its connectivity).
int zb_write_slot_directory(void *xdrs, zkit_control *list);
int zb_read_slot_directory(void *xdrs, zkit_majorobj *major);

#endif  // ZKIT_STANDIN_I41_H
