// Stand-in for the web lookup of structure names, until the web lookup
// module lands (it replaces this file): finds nothing and sends nothing.
#include "zorbek.h"

extern "C" int ZBlookupCompoundName(struct zkit_ens *, ErrorFuncP ef) { return ZBerror(ef, 24); }
