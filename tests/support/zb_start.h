// The start-up and object casts most test programs share: the library is
// started before the program's tests run, and the records of the C
// interface are seen as the object kinds its calls take.
#ifndef ZB_START_H
#define ZB_START_H

#include "zorbek.h"

namespace zbtest {

enum class Net { kOn, kOff };

// Starts the library for a test program; with Net::kOff its calls make no
// network access.  Called once, from a namespace-scope initialiser.
inline bool start_library(Net net = Net::kOn) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    if (net == Net::kOff) globcontrol.netaccess = 0;
    return true;
}

inline zkit_majorobj *M(void *p) { return static_cast<zkit_majorobj *>(p); }
inline zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }

}  // namespace zbtest

#endif
