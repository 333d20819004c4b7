// Stand-ins for the compute and merge functions that the built-in property
// table binds, until the modules that compute them land: each compute
// stand-in fails with error 24, each merge stand-in merges nothing.  The
// computed-property, perception, line-notation, layout and depiction
// modules replace their group (and delete it here) when they land.
#include "properties/zkit_propdata.h"

extern "C" {

int ZBget3DProperties(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetA_ANNOTATION(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetA_COLOR(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetA_DISTANCE(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetA_FLAGS(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetA_INAMIDE(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetA_RING_SUBSTITUENT_SIZE(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetA_SUBSTITUENT_VECTOR(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetA_TEXTLABEL(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetA_XY(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetAtomDisplayProperties(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetB_ANGLE(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetB_ANNOTATION(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetB_CLASS(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetB_COLOR(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetB_FLAGS(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetB_ISTAUTOMERIC(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetB_TORSION_ANGLE(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetBondHash(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetBondProperties(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetCIPStereo(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetDLCisTransStereo(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetE_GIF(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetEnsHash(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetG_XYZ(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetGeoProperties(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetGroupProperties(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetHashCounts(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetHashGroups(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetHashPopulations(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetHashStereo(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetMolHash(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetMolWeights(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetPiProperties(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetRingsystemProperties(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetSigmaProperties(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetSurfaceProperties(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }

int ZBmergeA_MAPPING(void *, void *) { return 0; }
int ZBmergeA_XY(void *, void *) { return 0; }
int ZBmergeA_XYZ(void *, void *) { return 0; }
int ZBmergeLabel(void *, void *) { return 0; }
int ZBgetE_SCREEN(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }
int ZBgetE_NO_HYDROGEN_SCREEN(void *, void *, ErrorFuncP ef) { return ZBerror(ef, 24); }

}  // extern "C"
