/*
 * Makes property definitions on demand, adds objects to an ensemble's lists, and takes lists apart
 * slot by slot. zbtest_def starts the database itself, so callers need no set-up call first.
 * Teardown runs from zbtest_release_ens through zbtest_release_slots for each list and only then
 * frees the records. The status-bit loop and the slot holders serve tests with several threads.
 */
#include "zb_propslots.h"

#include <cstring>
#include <initializer_list>

#include "zb_objfree.h"

void zbtest_init_propdb() {
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    // A non-null codes table marks the database as started, so later calls leave its definitions
    // alone.
    if (globcontrol.propdb.codes) return;
    ZBinitPropertyDatabase(&globcontrol.propdb, nullptr, nullptr);
    ZBinitPropertyAliasList(&globcontrol.aliaslist);
}

PropDefinitionP zbtest_def(const char *full, PropObjectClass cls, PropValueType type,
                           const char *dflt) {
    zbtest_init_propdb();
    PropDefinitionP d = ZBgetPropDefinition(ZBPROP(full), 2);
    // An existing definition is returned as it stands; cls, type and dflt count only for a new
    // one.
    if (d) return d;
    d = ZBcreatePropDefinition(ZBPROP(full), 1, 1, nullptr);
    if (!d) return nullptr;
    ZBdynamizePropDefinition(d, 0);
    d->pobjclass = cls;
    d->pvtype = type;
    if (dflt) {
        // The definition gets its own copy of dflt, so the caller's text need not outlive the
        // call.
        ZBfree(d->pdefault);
        d->pdefault = ZBdupString(dflt, nullptr);
    }
    ZBfreeDecodedPropValues(d);
    return d;
}

void zbtest_ens_defaults() {
    zbtest_def("A_TYPE", P_ATOM, P_INT);
    zbtest_def("A_LABEL", P_ATOM, P_INT);
    zbtest_def("B_TYPE", P_BOND, P_INT);
    zbtest_def("B_ORDER", P_BOND, P_INT);
    zbtest_def("B_LABEL", P_BOND, P_INT);
    zbtest_def("M_LABEL", P_MOL, P_INT);
}

zkit_chemobj *zbtest_add_object(zkit_control *list, zkit_chemobj *obj) {
    if (!obj) return nullptr;
    if (!ZBaddDefaultProperties(list, obj, nullptr) || !ZBappendChemobjList(list, obj, 0, nullptr))
        return nullptr;
    return obj;
}

zkit_chemobj *zbtest_add_atom(zkit_ens *ens) {
    return zbtest_add_object(&ens->a, ZBcreateAtom(0, ens->context, nullptr));
}

void zbtest_release_slots(zkit_control *list) {
    if (!list || !list->propdesc) return;
    ZBresetChemobjListLocks(list);
    for (int i = 0; i < list->status.pvslot_alloc; i++) {
        list->propdesc[i].status.locked = 0;
        ZBfreePropSlot(list, i, list->father ? list->father->context : nullptr);
    }
}

void zbtest_release_ens(zkit_ens *ens) {
    if (!ens) return;
    // Slots go before the ensemble because freeing one reads the context through the list's
    // father.
    for (zkit_control *l : {&ens->a, &ens->b, &ens->e, &ens->m, &ens->r}) zbtest_release_slots(l);
    for (int i = 0; i < ens->nauxctl; i++) zbtest_release_slots(ens->auxctl[i]);
    zbtest_free_ens(ens);
}

int zbtest_last_error(char *text, size_t size) {
    char buf[512];
    int code = ZBgetLastError(1, buf, sizeof buf);
    if (text && size) {
        // At most size - 1 characters are copied and the end is written by hand: size 4 turns
        // "error" into "err".
        std::strncpy(text, buf, size - 1);
        text[size - 1] = '\0';
    }
    return code;
}

int zbtest_lost_status_bit(PropDefinitionP d, uint32_t bit, std::chrono::milliseconds run) {
    int lost = 0;
    const auto end = std::chrono::steady_clock::now() + run;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 1000; i++) {
            // The atomic update touches this bit alone, so a miss means that another thread wrote
            // back a stale word.
            __atomic_or_fetch(&d->pstatus, bit, __ATOMIC_RELEASE);
            if (!(__atomic_load_n(&d->pstatus, __ATOMIC_ACQUIRE) & bit)) lost++;
            __atomic_and_fetch(&d->pstatus, ~bit, __ATOMIC_RELEASE);
            if (__atomic_load_n(&d->pstatus, __ATOMIC_ACQUIRE) & bit) lost++;
        }
    }
    return lost;
}

SlotHolders::SlotHolders(PropDefinitionP d) {
    for (int i = 0; i < ZB_MAXPROPTHREADS; ++i)
        threads_.emplace_back([this, d] {
            ZBgetCurrentPropertyThreadDataSlot(d);
            holding_.fetch_add(1);
            while (!release_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    while (holding_.load() < ZB_MAXPROPTHREADS) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SlotHolders::let_go() {
    // The flag must be set before joining, since the threads loop until they see it; joinable()
    // lets the destructor call this again.
    release_ = true;
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
}
