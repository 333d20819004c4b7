// Stand-in for the file-list service (zkit_futil replaces it): releases the
// list text; temporary files named in it are not deleted here.
#include "zorbek.h"

extern "C" void ZBclearFileList(char **list, int release) {
    if (!list) return;
    if (release) ZBfree(*list);
    *list = nullptr;
}
