// The entry of the SMILES decoder: no C++ exception of the decoder (a failed
// allocation of its records) leaves it; such a failure is error 1.
#include "linenotation/zkit_smiles_int.h"
#include "runtime/zkit_entry_int.h"
#include "zorbek.h"

extern "C" {

zkit_ens *ZBdecodeSmilesString(zkit_ens *ens, const char *text, unsigned int flags,
                               const char *macroset, ContextP pool, ErrorFuncP errfunc) {
    return zkit::guarded_entry("ZBdecodeSmilesString", errfunc, nullptr, [&] {
        return zbsmi::decode_smiles_string(ens, text, flags, macroset, pool, errfunc);
    });
}

}  // extern "C"
