// Test teardown of heap-allocated objects: frees a minor object or a list
// one piece at a time, and an ensemble, reaction or dataset through its
// destructor.
#ifndef ZB_OBJFREE_H
#define ZB_OBJFREE_H

#include "zorbek.h"

void zbtest_free_chemobj(zkit_chemobj *obj);
void zbtest_free_list(zkit_control *list, bool members);
void zbtest_free_ens(zkit_ens *ens);
void zbtest_free_reaction(zkit_reaction *rx);
void zbtest_free_dataset(zkit_dataset *ds);

#endif
