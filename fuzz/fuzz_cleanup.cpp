// Fuzz target of the cleanup: every input goes the way Nexula.cleanup takes
// it (the class Nexula: begin, canonical form, end).  Failures are answers;
// only a crash, a sanitizer report or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "python/nexula.h"

// The toolkit's lines for undecodable input go to standard error: runs
// close it with -close_fd_mask=3 (the fuzzer's and the sanitizers' reports
// still come through).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The module takes a str: text with a NUL in it never reaches the C path.
    if (std::memchr(data, 0, size)) return 0;
    std::string smiles(reinterpret_cast<const char *>(data), size);
    try {
        Nexula n;
        n.beginSmiles(smiles);
        std::string out = n.getCanForm();
        (void)out;
    } catch (const std::exception &) {
    }
    return 0;
}
