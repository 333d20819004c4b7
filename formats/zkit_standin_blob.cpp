// Stand-ins for the native binary records of objects (the binary
// structure format builds them): each fails cleanly with error 24.
#include "formats/zkit_standin_blob.h"

extern "C" {

char *ZBcreateReactionBlob(zkit_reaction *, size_t *len, void *, void *, int, int, ContextP, int,
                           ErrorFuncP ef) {
    if (len) *len = 0;
    ZBerror(ef, 24, "ZBcreateReactionBlob");
    return nullptr;
}

char *ZBcreateDatasetBlob(zkit_dataset *, size_t *len, void *, void *, int, int, ContextP, int,
                          ErrorFuncP ef) {
    if (len) *len = 0;
    ZBerror(ef, 24, "ZBcreateDatasetBlob");
    return nullptr;
}

zkit_reaction *ZBdecodeReactionBlob(zkit_reaction *, const char *, int, int, int, ContextP) {
    ZBerror(nullptr, 24, "ZBdecodeReactionBlob");
    return nullptr;
}

}  // extern "C"
