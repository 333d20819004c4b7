// Merging ensembles with a merge function chosen for one call: fragment
// replacement places its copy with the coordinate merge whatever the
// shared definition holds, without changing the definition other threads
// read.
#ifndef ZKIT_MERGE_INT_H
#define ZKIT_MERGE_INT_H

#include "zorbek.h"

namespace zkmerge {

// One definition whose merge function is replaced for one merge.
struct MergeOverride {
    PropDefinitionP ps;   // the definition
    PropMergeFunc func;   // the merge function used in its place
};

// ZBmergeEns with an optional override (NULL: the definitions' own).
zkit_ens *merge_ens(zkit_ens *ens, zkit_ens *other, int keeplocked, const MergeOverride *ov,
                    ErrorFuncP ef);

}  // namespace zkmerge

#endif  // ZKIT_MERGE_INT_H
