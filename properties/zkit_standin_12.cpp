// The calls of the compute driver into 2D layout, which has not landed yet
// (its stand-in fails with error 24 and is replaced by its owner), and into
// the script interpreters that are not built in (their computations fail at
// once, and the driver tells of the failed computation).
#include "zkit_core.h"
#include "zkit_mol.h"

extern "C" {

// 2D layout.
int ZBtreeCoordinates(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }
void ZBresetA_XY(void) {}
// Script interpreters that are not built in.
int ZBcomputePropWithPythonScript(PropAccessP) { return 0; }
int ZBcomputePropWithJavaScript(PropAccessP) { return 0; }

}  // extern "C"
