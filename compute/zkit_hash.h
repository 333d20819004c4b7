// The factor table of the structure hash codes.
#ifndef ZKIT_HASH_H
#define ZKIT_HASH_H

#include "zkit_api.h"

#define ZB_NPRIMES 1155

#ifdef __cplusplus
extern "C" {
#endif

extern const int prime[ZB_NPRIMES];
/* Entry `index`; beyond the table the following primes (9323, 9337, ...);
 * 0 for a negative index. */
int zb_prime_entry(int index);
/* The first `count` entries past the table, in one run that stays valid
 * (entry ZB_NPRIMES first); NULL when they cannot be had. */
const int *zb_prime_tail(int count);

#ifdef __cplusplus
}
#endif

#endif
