// Stand-in for the writer of the native binary property sections (it goes
// when the binary property-slot encoding lands): fails with error 24.
#include "formats/zkit_standin_binprops.h"

extern "C" int ZBwriteBinProperties(void *, zkit_ens *, int, int, ErrorFuncP ef) {
    return ZBerror(ef, 24, "ZBwriteBinProperties");
}
