// The factor table of the structure hash codes.
#ifndef ZKIT_HASH_H
#define ZKIT_HASH_H

#include "zkit_api.h"

#define ZB_NPRIMES 1155

#ifdef __cplusplus
extern "C" {
#endif

extern const int prime[ZB_NPRIMES];
int zb_prime_entry(int index); /* 0 outside the table */

#ifdef __cplusplus
}
#endif

#endif
