// Stand-ins for memory strings, directories and scratch files, which
// opening hands over to: they fail cleanly until they are built.
#include "io/zkit_file_int.h"

extern "C" {

zkit_fileinfo *ZBopenMemoryString(const char *, size_t, int, const char *, FileFormat,
                                  ErrorFuncP ef) {
    ZBerror(ef, 24);
    return nullptr;
}

zkit_fileinfo *ZBopenDirectory(zkit_fileinfo *, const char *, int, ErrorFuncP ef) {
    ZBerror(ef, 24);
    return nullptr;
}

zkit_fileinfo *ZBscratchFile(int, ErrorFuncP ef) {
    ZBerror(ef, 24);
    return nullptr;
}

}  // extern "C"
