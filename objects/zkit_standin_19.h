// Calls into modules that are being built elsewhere (stand-ins in
// zkit_standin_19.cpp, weak so that the owners' definitions win when they
// land); their owners declare them in the public headers.
#ifndef ZKIT_STANDIN_19_H
#define ZKIT_STANDIN_19_H

#include "zorbek.h"

extern "C" {
// Layout (2D and 3D geometry): completion of coordinates.  2D: the number
// of atoms placed (0 when none was missing), -1 on failure; 3D: 1, or 0 on
// failure.
int ZBaddMissing2DCoordinates(zkit_ens *ens, ErrorFuncP ef);
int ZBaddMissing3DCoordinates(zkit_ens *ens, ErrorFuncP ef);
}

#endif  // ZKIT_STANDIN_19_H
