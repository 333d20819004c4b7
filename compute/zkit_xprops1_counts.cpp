// Stand-ins for the chirality and counter functions of the extra set until
// their module is built: each fails with error 30 naming itself.
#include "zkit_core.h"

#define ZB_STANDIN(fn) \
    int fn(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 30, #fn, 0); }

extern "C" {
ZB_STANDIN(ZBgetM_CHIRALITY)
ZB_STANDIN(ZBgetE_CHIRALITY)
ZB_STANDIN(ZBgetR_PI_ELECTRON_COUNT)
ZB_STANDIN(ZBgetA_IMPLICIT)
ZB_STANDIN(ZBgetA_IMPLICIT_HCOUNT)
ZB_STANDIN(ZBgetM_NRINGS)
ZB_STANDIN(ZBgetE_ARORING_COUNT)
ZB_STANDIN(ZBgetA_RING_SIZE_BITS)
ZB_STANDIN(ZBgetA_AROBOND_COUNT)
ZB_STANDIN(ZBgetE_SMARTS)
ZB_STANDIN(ZBgetM_HEAVY_ATOM_COUNT)
}  // extern "C"
