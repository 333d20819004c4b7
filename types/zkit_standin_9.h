// Calls into the network layer, which is being built elsewhere; their
// stand-ins live in zkit_standin_9.cpp and go when the owner lands.
#ifndef ZKIT_STANDIN_9_H
#define ZKIT_STANDIN_9_H

#include "zorbek.h"

extern "C" {

// Currency conversion (the network layer's rate service).
int ZBconvertCurrency(Currency *out, const Currency *in, const char *target, ErrorFuncP ef);

}  // extern "C"

#endif  // ZKIT_STANDIN_9_H
