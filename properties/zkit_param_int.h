// Shared helpers of the parameter-list modules.
#pragma once

#include <string>

#include "zorbek.h"

namespace zb11 {

// NULL or nothing but whitespace.
bool blank(const char *s);
// Splits a list into words; false (nothing delivered) when it does not split
// or holds an odd number of words.
bool split_pairs(const char *list, int *count, char ***words);
// Appends a value as a list element: "{}" for a blank value, braced when it
// holds a brace, bracket, double quote, blank, tab, CR or LF.
void append_value(std::string &out, const char *v);
char *dup_text(const char *s);
// A copy of a parameter list for a definition's or thread's field (may be a
// shared text: released with ZBfree, never written in place).
char *list_text(const char *s);
// The value of the first pair with the name (case-blind) or NULL; *words is
// freed by the caller.
const char *lookup(const char *list, const char *name, char ***words);
// The calling thread owns computation slot 0 or no slot at all: it is the
// one that writes a definition's standard list.
inline bool writes_standard_list() { return ZBgetCurrentThreadComputationSlot(0, 0) <= 0; }

}  // namespace zb11
