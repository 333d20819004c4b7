// Calls into the tree layer, which is being built elsewhere; their
// stand-ins live in zkit_standin_11.cpp and go when the owner lands.
#ifndef ZKIT_STANDIN_11_H
#define ZKIT_STANDIN_11_H

#include "zorbek.h"

// A copy of the tree value in src into dst; 1 or 0.
int zb_standin_dup_tree(PropValueP src, PropValueP dst, ContextP ctx, ErrorFuncP ef);
// Merges the tree value in src into dst (installed when dst has none) and
// resets src; 1 or 0 (the unlinked tree is then released).
int zb_standin_merge_tree(PropValueP dst, PropValueP src, ContextP ctx, ErrorFuncP ef);
// The table codec of a value cell.
int zb_standin_xdr_table(struct __rpc_xdr *xdrs, PropValueP v, void *aux);

// The DatabaseInput member of table columns (form of the registry's slot).
int zb_standin_table_dbinput(PropValueP out, const char *text, PropValueP defval, ContextP ctx);

#endif
