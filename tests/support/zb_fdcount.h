// The count of descriptors the test process has open (with the one that
// reads the count): tests compare it before and after a call.
#ifndef ZB_FDCOUNT_H
#define ZB_FDCOUNT_H

#include <dirent.h>

inline int open_descriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

#endif  // ZB_FDCOUNT_H
