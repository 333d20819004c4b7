// Test data of independent open-source toolkits, read where it lies beside
// the checkout (ZB_PEER_DATA) and never copied in.  A fresh clone has none:
// tests that need it skip with a message saying so.
#ifndef ZB_TEST_PEERDATA_H
#define ZB_TEST_PEERDATA_H

#include <unistd.h>

#include <string>

// The path of a file of the peer data, or "" when it is absent.
inline std::string peer_data_path(const std::string &relative) {
    std::string path = std::string(ZB_PEER_DATA) + "/" + relative;
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

// Sets `var` to the path of the peer-data file `relative`, or skips the test
// when the file is absent.
#define ZB_PEER_DATA_OR_SKIP(var, relative)                                               \
    const std::string var = peer_data_path(relative);                                    \
    if (var.empty())                                                                      \
    GTEST_SKIP() << "peer data absent (" << ZB_PEER_DATA << "/" << (relative)          \
                 << "): a checkout without ../shared/peer-data beside it skips this test"

#endif
