// Stand-ins for the calls of the compute driver into modules that have not
// landed yet; each fails cleanly (error 24 where a failure is reported) and
// is replaced by its owner: 2D layout and script interpreters.
#include "zkit_core.h"
#include "zkit_mol.h"

extern "C" {

// 2D layout.
int ZBtreeCoordinates(PropAccessP) { return 0; }
void ZBresetA_XY(void) {}
// Script interpreters that are not built in.
int ZBcomputePropWithPythonScript(PropAccessP) { return 0; }
int ZBcomputePropWithJavaScript(PropAccessP) { return 0; }

}  // extern "C"
