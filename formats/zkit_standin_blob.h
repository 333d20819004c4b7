// The native binary records of structures, reactions and datasets, which
// come with the binary structure format; their stand-ins live in
// zkit_standin_blob.cpp and go when that format lands.
#ifndef ZKIT_STANDIN_BLOB_H
#define ZKIT_STANDIN_BLOB_H

#include <cstddef>

#include "zorbek.h"

extern "C" {

// The object's record (property lists plist and nlist: which slots go
// along) compressed by method and encoded by encoding: an allocated text,
// or NULL after reporting the error.  The ensemble's is in zkit_file.h.
char *ZBcreateReactionBlob(zkit_reaction *x, size_t *len, void *plist, void *nlist, int encoding,
                           int method, ContextP pool, int withens, ErrorFuncP ef);
char *ZBcreateDatasetBlob(zkit_dataset *d, size_t *len, void *plist, void *nlist, int encoding,
                          int method, ContextP pool, int withmembers, ErrorFuncP ef);
// A reaction from a printable blob (encoding -1 detects the form).
zkit_reaction *ZBdecodeReactionBlob(zkit_reaction *x, const char *text, int encoding, int method,
                                    int withhandle, ContextP pool);

}  // extern "C"

#endif  // ZKIT_STANDIN_BLOB_H
