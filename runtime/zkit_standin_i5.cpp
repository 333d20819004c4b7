// Stand-in for the per-definition lock that the value types take around
// shared compound data, until the definition locks land with the property
// definitions (zkit_pbase).  A write lock on the definition's mutex; a
// thread that already holds it gets 0 and unlocks nothing.
#include "zorbek.h"

extern "C" {

int ZBlockPropertyMutex(PropDefinitionP def, int) {
    if (!def) return 1;
    if (ZBskipMutexLocking()) return -1;
    pthread_t self = pthread_self();
    pthread_mutex_lock(&def->rwmodmux);
    bool held = false;
    for (auto &td : def->ptdata)
        if (td.flags && pthread_equal(td.tid, self)) held = true;
    pthread_mutex_unlock(&def->rwmodmux);
    if (held) return 0;
    pthread_mutex_lock(&def->rwmux);
    pthread_mutex_lock(&def->rwmodmux);
    for (auto &td : def->ptdata)
        if (!td.flags) {
            td.tid = self;
            td.flags = 0x2;
            break;
        }
    pthread_mutex_unlock(&def->rwmodmux);
    return 1;
}

int ZBunlockPropertyMutex(PropDefinitionP def, int token) {
    if (!def) return 1;
    if (token != 1) return 0;
    pthread_t self = pthread_self();
    pthread_mutex_lock(&def->rwmodmux);
    for (auto &td : def->ptdata)
        if (td.flags && pthread_equal(td.tid, self)) td.flags = 0;
    pthread_mutex_unlock(&def->rwmodmux);
    pthread_mutex_unlock(&def->rwmux);
    return 1;
}

}  // extern "C"
