// Internal parts of the value text module: the text operations of a
// definition's type and the output-string helpers of the writers.
#ifndef ZKIT_PROPOUT_INT_H
#define ZKIT_PROPOUT_INT_H

#include <string>

#include "zorbek.h"

extern "C" {
// The StringInput operation for a definition and element index: the type's
// own, else for an element of a compound the field type's input; NULL when
// the type has none.
ZBPvStringInputFunc zb40_input_method(PropDefinitionP def, int64_t index);
// The FileOutput operation of a type, or NULL.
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
