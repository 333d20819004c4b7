#include "zb_objfree.h"

#include <initializer_list>

extern "C" void zb_unregister_live_object(void *obj);

void zbtest_free_chemobj(zkit_chemobj *obj) {
    if (!obj) return;
    ZBfreeChemobj(obj, nullptr);
}

void zbtest_free_list(zkit_control *list, bool members) {
    if (!list) return;
    if (members) {
        zkit_chemobj *o = list->first;
        while (o) {
            zkit_chemobj *next = o->next;
            zbtest_free_chemobj(o);
            o = next;
        }
    }
    ZBfree(list->propdesc);
    ZBfree(list->array);
    list->propdesc = nullptr;
    list->array = nullptr;
    list->first = list->last = nullptr;
    list->n = 0;
}

void zbtest_free_ens(zkit_ens *ens) {
    if (!ens) return;
    zb_unregister_live_object(ens);
    if (ens->d) ZBunlinkChemobjFromChemobjList(ens->d, reinterpret_cast<zkit_chemobj *>(ens), 0);
    for (zkit_control *l : {&ens->a, &ens->b, &ens->m, &ens->r}) zbtest_free_list(l, true);
    zbtest_free_list(&ens->e, false);
    for (int i = 0; i < ens->nauxctl; i++) {
        zbtest_free_list(ens->auxctl[i], true);
        ZBfree(ens->auxctl[i]);
    }
    ZBfree(ens->auxctl);
    ZBmajorObjMutexDestroy(ens);
    zbtest_free_chemobj(reinterpret_cast<zkit_chemobj *>(ens));
}

void zbtest_free_reaction(zkit_reaction *rx) {
    if (!rx) return;
    zb_unregister_live_object(rx);
    if (rx->d) ZBunlinkChemobjFromChemobjList(rx->d, reinterpret_cast<zkit_chemobj *>(rx), 0);
    zbtest_free_list(&rx->x, false);
    ZBfree(rx->e);
    ZBmajorObjMutexDestroy(rx);
    zbtest_free_chemobj(reinterpret_cast<zkit_chemobj *>(rx));
}

void zbtest_free_dataset(zkit_dataset *ds) {
    if (!ds) return;
    zb_unregister_live_object(ds);
    if (ds->dd) ZBunlinkChemobjFromChemobjList(ds->dd, reinterpret_cast<zkit_chemobj *>(ds), 0);
    while (ds->d.first) ZBunlinkChemobjFromChemobjList(&ds->d, ds->d.first, 0);
    zbtest_free_list(&ds->d, false);
    ZBfreeAuthorship(&ds->author, 1, ds->context);
    ZBfreeRemoteRequestHandler(&ds->netif, ds->context, nullptr);
    pthread_cond_destroy(&ds->cond_insert);
    pthread_cond_destroy(&ds->cond_remove);
    ZBmajorObjMutexDestroy(ds);
    zbtest_free_chemobj(reinterpret_cast<zkit_chemobj *>(ds));
}
