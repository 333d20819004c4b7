// The SMARTS parser's recursive mutex: the SMILES and SMARTS grammar runs
// under it.  Created once by start-up.
#ifndef ZKIT_SMARTS_MUTEX_H
#define ZKIT_SMARTS_MUTEX_H

#include <pthread.h>

#include "zkit_api.h"

#ifdef __cplusplus
extern "C" {
#endif

extern pthread_mutex_t smarts_mux;
ZB_EXPORT void ZBinitSmartsMutex(void);

#ifdef __cplusplus
}
#endif

#endif
