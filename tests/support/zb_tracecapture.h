// The trace lines of an area mask written while a capture lives, for tests
// that read what a step traced.
#ifndef ZB_TRACECAPTURE_H
#define ZB_TRACECAPTURE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "zorbek.h"

namespace zbtest {

class TraceCapture {
public:
    explicit TraceCapture(uint64_t mask)
        : fp_(std::tmpfile()), oldfp_(globcontrol.tracefp), oldmask_(globcontrol.tracemask) {
        globcontrol.tracefp = fp_;
        globcontrol.tracemask = mask;
    }
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;
    ~TraceCapture() {
        globcontrol.tracefp = oldfp_;
        globcontrol.tracemask = oldmask_;
        std::fclose(fp_);
    }
    // Everything traced so far.
    std::string text() {
        std::fflush(fp_);
        std::rewind(fp_);
        std::string s;
        char buf[512];
        while (std::fgets(buf, sizeof buf, fp_)) s += buf;
        return s;
    }

private:
    FILE *fp_;
    FILE *oldfp_;
    uint64_t oldmask_;
};

}  // namespace zbtest

#endif  // ZB_TRACECAPTURE_H
