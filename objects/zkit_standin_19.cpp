// Stand-ins for calls into modules that are being built elsewhere; each
// group names the module that replaces it.  They are weak, so the owner's
// definition wins as soon as it is linked in, and until then they fail
// cleanly with error 24 ("Function not yet implemented").
#include "objects/zkit_edit_int.h"
#include "objects/zkit_standin_19.h"

#define ZB_WEAK __attribute__((weak))

extern "C" {

// ---- layout (replaced by 2D and 3D geometry): nothing is placed, and the
// failure is each call's own (-1 for 2D, 0 for 3D), never the count 0 of
// "nothing was missing".
ZB_WEAK int ZBaddMissing2DCoordinates(zkit_ens *, ErrorFuncP ef) { return ZBerror(ef, 24), -1; }
ZB_WEAK int ZBaddMissing3DCoordinates(zkit_ens *, ErrorFuncP ef) { return ZBerror(ef, 24), 0; }

}  // extern "C"
