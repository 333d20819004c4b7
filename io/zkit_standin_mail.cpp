// Stand-in for the mail and HTTP header reader: until it is built, input
// is taken to carry no header and nothing is read.
#include "io/zkit_file_int.h"

extern "C" int ZBskipMailHeader(zkit_fileinfo *, ErrorFuncP) { return 1; }
