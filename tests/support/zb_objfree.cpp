#include "zb_objfree.h"

#include <gtest/gtest.h>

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

// The major objects go through their destructors, which also take them out
// of the registry that handle decoding consults.  A reaction keeps its
// ensembles and a dataset its members: a test frees those by itself.
void zbtest_free_ens(zkit_ens *ens) {
    if (!ens) return;
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
}

void zbtest_free_reaction(zkit_reaction *rx) {
    if (!rx) return;
    EXPECT_EQ(ZBdestroyReactionEx(rx, 1, nullptr), 1);
}

void zbtest_free_dataset(zkit_dataset *ds) {
    if (!ds) return;
    while (ds->d.first) ZBunlinkChemobjFromChemobjList(&ds->d, ds->d.first, 0);
    EXPECT_EQ(ZBdestroyDataset(ds, nullptr), 1);
}
