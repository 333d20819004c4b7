// Test helpers for property slots: definitions made on demand, objects
// added to an ensemble's lists with their defaults, and teardown that frees
// every slot's values before the records.
#ifndef ZB_PROPSLOTS_H
#define ZB_PROPSLOTS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "zorbek.h"

// Starts the property database once (idempotent).
void zbtest_init_propdb();
// The definition of full (such as "A_TESTX"), created with class, type and
// default text when it does not exist yet.
PropDefinitionP zbtest_def(const char *full, PropObjectClass cls, PropValueType type,
                           const char *dflt = nullptr);
// The six definitions every new ensemble attaches.
void zbtest_ens_defaults();
// Appends a new atom (or other object) to a list with the list's defaults.
zkit_chemobj *zbtest_add_atom(zkit_ens *ens);
zkit_chemobj *zbtest_add_object(zkit_control *list, zkit_chemobj *obj);
// Frees every slot of every list of ens, then ens itself.
void zbtest_release_ens(zkit_ens *ens);
void zbtest_release_slots(zkit_control *list);
// The calling thread's last error code (and text), then reset.
int zbtest_last_error(char *text = nullptr, size_t size = 0);
// Sets, checks, clears and checks again bit of d's status word for the given
// time, while other threads may change the word; the number of times the
// bit was not as just left.
int zbtest_lost_status_bit(PropDefinitionP d, uint32_t bit, std::chrono::milliseconds run);

// Threads that take every per-thread data slot of d and keep them until
// let go (at the latest when the holder goes), so that no other thread
// finds a slot of d.
class SlotHolders {
public:
    explicit SlotHolders(PropDefinitionP d);
    ~SlotHolders() { let_go(); }
    void let_go();

private:
    std::atomic<int> holding_{0};
    std::atomic<bool> release_{false};
    std::vector<std::thread> threads_;
};

#endif
