// Stand-in for the file statistics thread: until it is built, starting it
// fails cleanly and the register fills as records are read.
#include "io/zkit_file_int.h"

extern "C" int ZBstartFileStatisticsThread(zkit_fileinfo *, ErrorFuncP ef) {
    ZBerror(ef, 24);
    return 0;
}
