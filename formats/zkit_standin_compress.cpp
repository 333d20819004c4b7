// Stand-in for the compressing side of the compression module, which
// replaces it: every call fails with error 24 ("Function not yet
// implemented").
#include "zorbek.h"

extern "C" void *ZBcompressBuffer(const void *, size_t, int, int, int, size_t, ContextP,
                                  ErrorFuncP ef, size_t *outlen) {
    if (outlen) *outlen = 0;
    ZBerror(ef, 24, "ZBcompressBuffer");
    return nullptr;
}
