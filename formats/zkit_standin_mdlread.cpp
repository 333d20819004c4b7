// Stand-in for the molfile reader's isotope offset (the reader builds it):
// it reports error 24 and gives no mass difference, so that the writer's
// isotope lines still carry the absolute mass.
#include "zorbek.h"

extern "C" {

int ZBisotopeOffset(PropAccessP, PropAccessP, zkit_atom *) {
    ZBerror(nullptr, 24, "ZBisotopeOffset");
    return 0;
}

}  // extern "C"
