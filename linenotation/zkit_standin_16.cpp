// The SMARTS macro table until table objects land: rows of (name, pattern,
// set) behind the table's calls, under a reader-writer lock.
#include "linenotation/zkit_standin_16.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// Keeps an in-memory list of named SMARTS patterns that stays closed to lookups and additions
// until the build call sets a flag. Additions hold the lock exclusively and lookups share it, so a
// reader never meets a half-written row.
struct Row {
    std::string name, pattern, set;
};

struct Store {
    std::shared_mutex lock;
    std::vector<Row> rows;
};
Store &store() {
    static Store s;
    return s;
}
std::atomic<bool> built{false};

}  // namespace

bool zb_smarts_macro_table_exists() { return built.load(std::memory_order_acquire); }

bool zb_smarts_macro_lookup(const char *set, const char *name, size_t len, std::string *pattern) {
    if (!built.load(std::memory_order_acquire)) return false;
    Store &s = store();
    std::shared_lock<std::shared_mutex> hold(s.lock);
    const bool anyset = !set || !*set;
    for (const Row &r : s.rows) {
        // Without a set, the earliest added row of that name wins, whatever its set.
        if (!anyset && r.set != set) continue;
        // The length is compared first because name need not end in a zero byte.
        if (r.name.size() == len && std::memcmp(r.name.data(), name, len) == 0) {
            *pattern = r.pattern;
            return true;
        }
    }
    return false;
}

extern "C" {

int ZBbuildSMARTSMacroTable(ErrorFuncP) {
    // Built once; empty at start.
    built.store(true, std::memory_order_release);
    return 1;
}

int ZBaddSMARTSMacro(const char *set, const char *name, const char *pattern, ErrorFuncP) {
    if (!built.load(std::memory_order_acquire) || !name || !pattern) return 0;
    const std::string s = set ? set : "";
    Store &st = store();
    std::unique_lock<std::shared_mutex> hold(st.lock);
    // Set and name together form the key: adding a known pair replaces its pattern in place, so no
    // duplicate rows arise.
    for (Row &r : st.rows)
        if (r.set == s && r.name == name) {
            r.pattern = pattern;
            return 1;
        }
    st.rows.push_back({name, pattern, s});
    return 1;
}

}  // extern "C"
