// The SMARTS macro table as a store of (name, pattern, set) rows until table
// objects land; the calls are those of the table.
#ifndef ZKIT_SMARTS_MACROS_H
#define ZKIT_SMARTS_MACROS_H

#include <cstddef>
#include <string>

// True once start-up has built the table.
bool zb_smarts_macro_table_exists();
// The pattern of the first row named by the len bytes at name; rows of
// another set are passed over when set is not empty.  false when none.
bool zb_smarts_macro_lookup(const char *set, const char *name, size_t len, std::string *pattern);

#endif
