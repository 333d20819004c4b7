// Stand-ins for calls into the network layer, which is being built
// elsewhere: currency conversion copies a value already in the wanted
// currency and fails cleanly (error 24) for any other, without network
// access.
#include <cstdlib>
#include <cstring>
#include <string>

#include "types/zkit_standin_9.h"
#include "types/zkit_types_internal.h"

extern "C" {

int ZBconvertCurrency(Currency *out, const Currency *in, const char *target, ErrorFuncP ef) {
    if (!in) return 0;
    if (!target) target = globcontrol.currency ? globcontrol.currency : globcontrol.currency_default;
    if (target && std::strncmp(in->currency, target, 3) == 0 && std::strlen(target) <= 3) {
        if (out) *out = *in;
        return 1;
    }
    return ZBerror(ef, 24);
}

}  // extern "C"
