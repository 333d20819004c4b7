// Shared pieces of the native text format's reader and writer.
#ifndef ZKIT_ZASCII_INT_H
#define ZKIT_ZASCII_INT_H

#include "zkit_file.h"

namespace zbascii {

// The record writer in the file layer's write-hook convention.
int write_record(zkit_fileinfo *fi, void *object, ErrorFuncP ef);

// The record-end level of a closing line ("} Molecule" 1, "} Ensemble" 2,
// "} Reaction" 3, "} Dataset" 4), 0 for any other line.
int line_eor(const char *line);
// A line that opens a record: longer than four characters, ending in a
// "{" after white space, its letters one of ens, ensemble, mol, molecule,
// reaction, dataset.
bool record_header(const char *line);

}  // namespace zbascii

#endif  // ZKIT_ZASCII_INT_H
