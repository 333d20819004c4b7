// Stand-ins for services of modules that have not landed yet.  Each group
// names the module that replaces it; when that module lands, its group is
// deleted here.
#include "properties/zkit_pbase_int.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <strings.h>
#include <unistd.h>

#include <string>

using zbp::dup;

extern "C" {

// ---- format registry (replaced by the file layer) ----------------------------------
int ZBdecodeFileFormatSpec(const char *, int) { return -1; }

}  // extern "C"
