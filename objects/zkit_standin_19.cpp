// Stand-ins for calls into modules that are being built elsewhere; each
// group names the module that replaces it.  They are weak, so the owner's
// definition wins as soon as it is linked in, and they do the least their
// callers need or nothing at all.
#include "objects/zkit_edit_int.h"
#include "objects/zkit_standin_19.h"

#define ZB_WEAK __attribute__((weak))

extern "C" {

// ---- layout (replaced by 2D and 3D geometry): nothing is placed.
ZB_WEAK int ZBaddMissing2DCoordinates(zkit_ens *, ErrorFuncP) { return 0; }
ZB_WEAK int ZBaddMissing3DCoordinates(zkit_ens *, ErrorFuncP) { return 0; }

}  // extern "C"
