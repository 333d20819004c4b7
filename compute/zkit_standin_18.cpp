// Stand-ins for compute functions of the extra property set whose module,
// raster and vector depiction, comes later: each fails with error 24
// ("Function not yet implemented") and goes when its module lands.
// Stand-ins stay inside the library: no caller outside it needs them, and
// the dynamic symbol table names only what is built.
#include "zkit_api.h"
#undef ZB_EXPORT
#define ZB_EXPORT
#include "zkit_core.h"

#define ZB_STANDIN(fn) \
    int fn(PropAccessP pac) { return ZBerror(pac ? pac->errfunc : nullptr, 24); }

extern "C" {
ZB_STANDIN(ZBgetD_PS_PAGES)
ZB_STANDIN(ZBgetE_ASCII_IMAGE)
ZB_STANDIN(ZBgetE_EMF_IMAGE)
ZB_STANDIN(ZBgetE_EPS_IMAGE)
ZB_STANDIN(ZBgetE_MIF_IMAGE)
ZB_STANDIN(ZBgetE_PICT_IMAGE)
ZB_STANDIN(ZBgetE_SVG_IMAGE)
ZB_STANDIN(ZBgetE_VRML)
ZB_STANDIN(ZBgetF_QUERY_GIF)
ZB_STANDIN(ZBgetM_EMF_IMAGE)
ZB_STANDIN(ZBgetM_GIF)
ZB_STANDIN(ZBgetT_QUERY_GIF)
ZB_STANDIN(ZBgetX_GIF)
ZB_STANDIN(ZBgetX_XYEXTENT)
}  // extern "C"
