// Value cells: the null cell shared by every reset.
#include "zkit_typeunion.h"

extern "C" {

const PropValue pv_null = {};

}  // extern "C"

static_assert(sizeof(PropValue) == 16, "the value cell is two machine words");
static_assert(sizeof(wchar_t) == 4, "wide texts are 32-bit characters");
