// Stand-ins for the copying of major objects (ensembles, reactions and
// datasets) until the object-copying module lands and replaces this file:
// each reports error 24 and copies nothing, so the copying of structure,
// reaction and dataset values fails and says so.
#include "zorbek.h"

extern "C" {

struct zkit_ens *ZBdupEnsSimple(struct zkit_ens *, ContextP, ErrorFuncP ef) {
    ZBerror(ef, 24);
    return nullptr;
}
struct zkit_reaction *ZBdupReaction(struct zkit_reaction *, ContextP, ErrorFuncP ef) {
    ZBerror(ef, 24);
    return nullptr;
}
struct zkit_dataset *ZBdupDatasetEx(struct zkit_dataset *, struct zkit_dataset *, ContextP,
                                    ErrorFuncP ef) {
    ZBerror(ef, 24);
    return nullptr;
}

}  // extern "C"
