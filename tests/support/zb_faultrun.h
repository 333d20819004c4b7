// Test helpers for searches that a caught fault ends inside a guarded
// computation, told from a death-test child.
#ifndef ZB_FAULTRUN_H
#define ZB_FAULTRUN_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "zb_propslots.h"
#include "zorbek.h"

// Whether the fault tests run here (the sanitizers keep their own heap and
// signal handling); where they do, death tests fork in the thread-safe way.
inline bool fault_tests_run() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return true;
#endif
}

// A computation on ensembles named name (an int), made by compute.
inline void guarded_computation(const char *name, int (*compute)(PropAccessP)) {
    PropDefinitionP d = zbtest_def(name, P_ENS, P_INT, "0");
    d->pftype = PF_C;
    d->computefunc = compute;
}

// Computes name on host afresh: true when it failed (a fault ended it).
inline bool fails_afresh(zkit_ens *host, const char *name) {
    ZBpurgeProperty(host, ZBPROP(name), 0, nullptr);
    return ZBneed(ZBPROP(name), reinterpret_cast<zkit_majorobj *>(host), 0, nullptr, nullptr) == 0;
}

// What a child tells of its faults and of the atom list's slots it holds
// after them (before: what it held at the start).
inline std::string slots_told(bool caught, uint32_t after, uint32_t before) {
    char line[80];
    std::snprintf(line, sizeof line, "faults caught %d, slots held %08x of %08x\n", caught ? 1 : 0,
                  after, before);
    return line;
}

#endif
