// Entries of the structure edits whose work is done elsewhere: no C++
// exception of that work (a failed allocation of its containers) leaves
// them; such a failure is error 1.
#include "objects/zkit_edit_int.h"
#include "runtime/zkit_entry_int.h"
#include "zorbek.h"

extern "C" {

int ZBuncharge(zkit_ens *ens, int nfilters, int nrequired, FilterSetEntry *filters, int flags,
               ErrorFuncP ef) {
    return zkit::guarded_entry("ZBuncharge", ef, -1,
                               [&] { return zkedit::uncharge(ens, nfilters, nrequired, filters, flags, ef); });
}

}  // extern "C"
