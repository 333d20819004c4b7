// Declarations of calls into modules that are being built elsewhere; their
// stand-ins live in zkit_standin_7.cpp and go when the owners land.
#ifndef ZKIT_STANDIN_7_H
#define ZKIT_STANDIN_7_H

#include "zkit_mol.h"
#include "zkit_file.h"
#include "runtime/zkit_interp.h"
#include "runtime/zkit_standin_6.h"

extern "C" {


// files and tables (io/, tables/)
int ZBdestroyTable(void *table, ErrorFuncP ef);

// copies of tables (tables/)
void *ZBdupTable(void *src, ContextP ctx, ErrorFuncP ef);

}  // extern "C"

#endif  // ZKIT_STANDIN_7_H
