// Stand-ins for calls into modules that are being built elsewhere.  Each
// group names the module that replaces it; until then the calls either do
// the least their callers need or fail cleanly with error 24 ("Function not
// yet implemented").
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "objects/zkit_objects_int.h"
#include "objects/zkit_standin_7.h"

namespace {
constexpr int kNotImplemented = 24;
}  // namespace

extern "C" {

// Files and tables: replaced by io/ and tables/.
// (there is nothing to destroy without a table: that succeeds)
int ZBdestroyTable(void *table, ErrorFuncP ef) { return table ? ZBerror(ef, kNotImplemented) : 1; }

// Copies of tables: replaced by tables/.
void *ZBdupTable(void *, ContextP, ErrorFuncP ef) {
    ZBerror(ef, kNotImplemented);
    return nullptr;
}

}  // extern "C"
