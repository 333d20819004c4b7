// Property aliases: second names that stand for existing definitions.  Every
// name lookup passes through the alias list first.
#include "properties/zkit_pbase_int.h"

#include <cstdio>

namespace {

uint32_t alias_hash(const char *s) { return strhash(s, 1, ZB_MAXPROPNAME); }

// The database's write lock and then the list's; false (error 1 recorded
// by the refusing lock) with neither held when one is refused.
bool lock_both(PropDatabase *db, PropAliasList *list) {
    if (!ZBlockPropertyDB(db, 1)) return false;
    if (ZBurwmutexLock(&list->lock, 1)) return true;
    ZBunlockPropertyDB(db, 1);
    return false;
}

}  // namespace

extern "C" {

void ZBinitPropertyAliasList(PropAliasList *list) {
    if (!list) return;
    list->nalloc = 0;
    list->nused = 0;
    list->entries = nullptr;
    ZBurwmutexInit(&list->lock);
}

int ZBfindPropertyAlias(PropDatabase *, PropAliasList *list, PropArg prop) {
    if (!list || __atomic_load_n(&list->nused, __ATOMIC_ACQUIRE) <= 0 || zbp::is_code(prop)) return -1;
    const char *s = reinterpret_cast<const char *>(prop);
    uint32_t h = alias_hash(s);
    for (int i = 0; i < list->nalloc; ++i) {
        const PropAlias &e = list->entries[i];
        if (e.name && e.hash == h && !std::strncmp(e.name, s, ZB_MAXPROPNAME)) return i;
    }
    return -1;
}

PropArg ZBresolvePropertyAlias(PropDatabase *db, PropAliasList *list, PropArg prop) {
    // The count is read before the lock: a lookup with no aliases defined
    // (the usual case) takes no lock at all.
    if (!list || zbp::is_code(prop) || __atomic_load_n(&list->nused, __ATOMIC_ACQUIRE) <= 0)
        return prop;
    // A refused lock (error 1 recorded by the lock) gives no answer: the
    // list is never walked without it.
    if (!ZBurwmutexLock(&list->lock, 0)) return 0;
    for (;;) {
        int i = ZBfindPropertyAlias(db, list, prop);
        if (i < 0) break;
        prop = list->entries[i].target;
        if (zbp::is_code(prop)) break;
    }
    ZBurwmutexUnlock(&list->lock, 0);
    return prop;
}

void ZBfreePropertyAlias(PropAliasList *list, PropAlias *e) {
    if (!e) return;
    bool used = e->name != nullptr;
    ZBfree(e->name);
    ZBfree(e->targetname);
    e->name = e->targetname = nullptr;
    e->hash = 0;
    if (used && list && list->nused > 0)
        __atomic_store_n(&list->nused, list->nused - 1, __ATOMIC_RELEASE);
}

int ZBdeletePropertyAlias(PropDatabase *db, PropAliasList *list, const char *alias) {
    if (!list || !alias || !lock_both(db, list)) return 0;
    int i = ZBfindPropertyAlias(db, list, reinterpret_cast<PropArg>(alias));
    if (i >= 0) {
        ZBremoveFromPropertyCache(db, list->entries[i].name, nullptr);
        ZBfreePropertyAlias(list, &list->entries[i]);
    }
    ZBurwmutexUnlock(&list->lock, 1);
    ZBunlockPropertyDB(db, 1);
    return i >= 0;
}

int ZBdeletePropertyAliasTo(PropDatabase *db, PropAliasList *list, PropCode code) {
    if (!list || !lock_both(db, list)) return 0;
    int n = 0;
    for (int i = 0; i < list->nalloc; ++i) {
        PropAlias &e = list->entries[i];
        if (e.name && e.target == code) {
            ZBremoveFromPropertyCache(db, e.name, nullptr);
            ZBfreePropertyAlias(list, &e);
            ++n;
        }
    }
    ZBurwmutexUnlock(&list->lock, 1);
    ZBunlockPropertyDB(db, 1);
    return n;
}

int ZBcreatePropertyAlias(PropDatabase *db, PropAliasList *list, const char *alias, PropArg target,
                          ErrorFuncP ef) {
    if (!list || !ZBlooksLikeProperty(alias)) return 0;
    if (!ZBlockPropertyDB(db, 1)) return ZBerror(ef, 1);
    PropDefinitionP def = ZBgetPropDefinition(target, 1);
    if (!def) {
        ZBunlockPropertyDB(db, 1);
        char code[32];
        if (zbp::is_code(target)) std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(target));
        ZBtrace(ZB_TR_INIT, "failed to create alias %s to property %s", alias,
                zbp::is_code(target) ? code : reinterpret_cast<const char *>(target));
        return 0;
    }
    ZBtrace(ZB_TR_INIT, "make alias %s to property %s", alias, zbp::name(def));
    if (!ZBcheckPropnameVsObjectClass(alias, def->pobjclass)) {
        ZBunlockPropertyDB(db, 1);
        return 0;
    }
    if (!ZBurwmutexLock(&list->lock, 1)) {
        ZBunlockPropertyDB(db, 1);
        return ZBerror(ef, 1);
    }
    ZBdeletePropertyAlias(db, list, alias);
    PropAlias *e = nullptr;
    if (list->nused < list->nalloc) {
        for (int i = 0; i < list->nalloc && !e; ++i)
            if (!list->entries[i].name) e = &list->entries[i];
    }
    if (!e) {
        int n = list->nalloc + 20;
        auto *a = static_cast<PropAlias *>(ZBrealloc(list->entries, sizeof(PropAlias) * n));
        if (!a) {
            ZBurwmutexUnlock(&list->lock, 1);
            ZBunlockPropertyDB(db, 1);
            return ZBerror(ef, 1);
        }
        std::memset(a + list->nalloc, 0, sizeof(PropAlias) * 20);
        e = &a[list->nalloc];
        list->entries = a;
        list->nalloc = n;
    }
    char *nm = zbp::dup(alias), *tn = zbp::dup(def->author.itemname);
    if (!nm || (def->author.itemname && !tn)) {
        ZBfree(nm), ZBfree(tn);
        ZBurwmutexUnlock(&list->lock, 1);
        ZBunlockPropertyDB(db, 1);
        return ZBerror(ef, 1);
    }
    e->name = nm;
    e->hash = alias_hash(alias);
    e->targetname = tn;
    e->target = def->pid;
    e->targethash = def->namehash;
    __atomic_store_n(&list->nused, list->nused + 1, __ATOMIC_RELEASE);
    // Neither the alias name nor the target may keep a stale cache answer.
    ZBremoveFromPropertyCache(db, alias, nullptr);
    ZBremoveFromPropertyCache(db, nullptr, def);
    ZBurwmutexUnlock(&list->lock, 1);
    ZBunlockPropertyDB(db, 1);
    return 1;
}

}  // extern "C"

// Start-up: an empty alias list.
void zb_hook_init_alias_list(void) { ZBinitPropertyAliasList(&globcontrol.aliaslist); }
