// Stand-in for the coordinate choice of structure writers (the record
// writing layer builds it): it fails cleanly with error 24.
#include "zorbek.h"

extern "C" {

int ZBgetFileCoordinates(WriteHint *, FileSubType, void *, int, int, ErrorFuncP ef,
                         PropAccessP pac) {
    if (pac) ZBinitPac(pac, ef);
    return ZBerror(ef, 24, "ZBgetFileCoordinates");
}

}  // extern "C"
