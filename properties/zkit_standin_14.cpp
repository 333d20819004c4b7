// Stand-ins for services of other modules that the definition-file reader
// calls; each goes when its module lands.
#include "zkit_core.h"

extern "C" {

// Replaced by the filter module: no filter is attached until then, which
// the reader traces and passes over.
int ZBdecodePropertyFilterList(const char *, PropDefinitionP) { return 0; }

}  // extern "C"
