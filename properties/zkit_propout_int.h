// Internal parts of the value text module: the text operations of a
// definition's type and the output-string helpers of the writers.
#ifndef ZKIT_PROPOUT_INT_H
#define ZKIT_PROPOUT_INT_H

#include <string>

#include "zorbek.h"

extern "C" {
// The StringInput operation of a definition's type (which decodes an
// element of the value by index itself); NULL when the type has none.
ZBPvStringInputFunc zb40_input_method(PropDefinitionP def, int64_t index);
// The type's own FileOutput operation; NULL for a type without one (its
// callers report error 75).
ZBPvFileOutputFunc zb40_file_output_method(int type);
}

namespace zbout {
// Room for extra more characters (and the NUL) in the target's output string.
bool reserve(zkit_fileinfo *t, size_t extra);
// Appends n bytes to the target's stream or output string.
bool emit(zkit_fileinfo *t, const char *s, size_t n);
// The whole value of the slot of pac on object as text, however long (up to
// the largest value text; longer ones are error 375). False on failure.
bool whole_text(PropAccessP pac, zkit_chemobj *object, std::string *out);
}  // namespace zbout

#endif
