// Calls into the table layer, which is being built elsewhere; their
// stand-ins live in zkit_standin_11.cpp and go when the owner lands.
#ifndef ZKIT_STANDIN_11_H
#define ZKIT_STANDIN_11_H

#include "zorbek.h"

// The table codec of a value cell.
int zb_standin_xdr_table(struct __rpc_xdr *xdrs, PropValueP v, void *aux);

// The DatabaseInput member of table columns (form of the registry's slot).
int zb_standin_table_dbinput(PropValueP out, const char *text, PropValueP defval, ContextP ctx);

#endif
