// Stand-ins for the compute functions that the built-in property table
// binds, until the modules that compute them land: each fails with error
// 24.  The computed-property, perception, line-notation, layout and
// depiction modules replace their group (and delete it here) when they
// land.
// Stand-ins stay inside the library: no caller outside it needs them, and
// the dynamic symbol table names only what is built.
#include "zkit_api.h"
#undef ZB_EXPORT
#define ZB_EXPORT
#include "properties/zkit_propdata.h"

extern "C" {

int ZBget3DProperties(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }
int ZBgetA_SUBSTITUENT_VECTOR(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }
int ZBgetA_XY(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }
int ZBgetB_ANGLE(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }
int ZBgetB_TORSION_ANGLE(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }
int ZBgetE_GIF(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }

int ZBgetE_SCREEN(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }
int ZBgetE_NO_HYDROGEN_SCREEN(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }

}  // extern "C"
