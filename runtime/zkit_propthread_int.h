// Hooks of the asynchronous computation module for the object destructors.
#ifndef ZKIT_PROPTHREAD_INT_H
#define ZKIT_PROPTHREAD_INT_H

#include "zkit_mol.h"

// Joins every worker still computing a slot of the major object and settles
// its result; called before an object is destroyed or reset.
void zb_wait_for_object_threads(zkit_majorobj *major);

#endif
