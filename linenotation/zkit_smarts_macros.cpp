// The SMARTS macro table until table objects land: rows of (name, pattern,
// set) behind the table's calls, under a reader-writer lock.
#include "linenotation/zkit_smarts_macros.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "runtime/zkit_once_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

struct Row {
    std::string name, pattern, set;
};

struct Store;
std::atomic<Store *> made_store{nullptr};
struct Store {
    std::shared_mutex lock;
    std::vector<Row> rows;
    Store() { made_store.store(this, std::memory_order_release); }
};
Store &store() {
    static Store s;
    return s;
}
std::atomic<bool> built{false};

// A child forked while another thread adds a macro (or reads the table, for
// the child's own additions) would wait for that thread for ever: the fork
// takes the lock (after the wait for first uses and the thread table; the
// table takes no other lock while it holds its own) and the child starts
// with it free.  A table not made yet is left so (the fork holds its first
// use off): making it there would be a first use inside the fork, which
// waits for the C library's exit-handler lock, and a thread that a caught
// fault or timeout jumped out of while it registered an exit handler has
// left that lock held for good.
Store *held_for_fork = nullptr;
void hold_store_for_fork() {
    held_for_fork = made_store.load(std::memory_order_acquire);
    if (held_for_fork) held_for_fork->lock.lock();
}
void open_store_after_fork() {
    if (held_for_fork) held_for_fork->lock.unlock();
}
void open_store_in_child() {
    if (held_for_fork) new (&held_for_fork->lock) std::shared_mutex;
}
[[maybe_unused]] const bool store_forks_held =
    zkit::add_fork_steps(zkit::kForkSmartsMacros, {hold_store_for_fork, open_store_after_fork, open_store_in_child});

}  // namespace

bool zb_smarts_macro_table_exists() { return built.load(std::memory_order_acquire); }

bool zb_smarts_macro_lookup(const char *set, const char *name, size_t len, std::string *pattern) {
    if (!built.load(std::memory_order_acquire)) return false;
    Store &s = store();
    std::shared_lock<std::shared_mutex> hold(s.lock);
    const bool anyset = !set || !*set;
    for (const Row &r : s.rows) {
        if (!anyset && r.set != set) continue;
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

int ZBaddSMARTSMacro(const char *set, const char *name, const char *pattern, ErrorFuncP) try {
    if (!built.load(std::memory_order_acquire) || !name || !pattern) return 0;
    const std::string s = set ? set : "";
    Store &st = store();
    std::unique_lock<std::shared_mutex> hold(st.lock);
    for (Row &r : st.rows)
        if (r.set == s && r.name == name) {
            r.pattern = pattern;
            return 1;
        }
    st.rows.push_back({name, pattern, s});
    return 1;
} catch (...) {
    zkit::report_exception("ZBaddSMARTSMacro", nullptr);
    return 0;
}

}  // extern "C"
