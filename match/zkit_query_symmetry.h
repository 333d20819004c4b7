// Symmetry of a query in the search: when a run keeps one match per set of
// structure atoms, mappings that differ only by a symmetry of the query
// (a ring query laid on a ring in each of its rotations and reflections)
// give the same set.  The search then tries only the mappings that put the
// images of symmetric query atoms in increasing structure-atom order.
#ifndef ZKIT_QUERY_SYMMETRY_H
#define ZKIT_QUERY_SYMMETRY_H

#include <cstdint>
#include <memory>
#include <vector>

#include "zkit_ss.h"

namespace zkss {

// The order rules of a search order: for each level (the query atom
// order[k], reached from level parent[k], -1 for the first) the earlier
// levels whose image must have a lower structure-atom index than the image
// of this level.  Empty when the run's mode, switches or query leave no
// symmetry to use (then every mapping is tried).  Proven symmetries only:
// a rule is added only for a symmetry of the query that was found.  The
// rules are shared with the thread's cache of recent queries.
using OrderRules = std::shared_ptr<const std::vector<std::vector<uint32_t>>>;
OrderRules query_order_rules(MatchP r, const std::vector<int> &order,
                             const std::vector<int> &parent);

}  // namespace zkss

#endif
