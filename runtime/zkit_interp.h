// Registry of live major objects (ensembles, reactions, datasets, files,
// tables).  Creators register an object before handing it out and
// destructors unregister it before freeing it, so that a handle text (the
// address printed with "%p") is only ever turned back into a pointer when it
// names an object that exists.  The registry is the library's own: its
// functions are not exported.
#ifndef ZKIT_INTERP_H
#define ZKIT_INTERP_H

#include "zkit_api.h"

#ifdef __cplusplus
extern "C" {
#endif

void zb_register_live_object(void *obj);
void zb_unregister_live_object(void *obj);
int zb_is_live_object(const void *obj);

#ifdef __cplusplus
}
#endif

#endif
