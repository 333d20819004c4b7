// The coordinate-vector type (internal): what its modules share.
#ifndef ZKIT_COORVEC_INT_H
#define ZKIT_COORVEC_INT_H

#include <cstdint>

#include "types/zkit_types_internal.h"

namespace zbcoor {

// Floats per point.
constexpr uint32_t kPoint = 3;
// The XML schema type of the row, filled with the point count.
constexpr const char *kSchemaType = "xsd:float[%d][3]";

// The point and component (-1: the whole point) a field index selects;
// false when the value has no such point or the point no such component.
bool select(PropValueP v, int64_t idx, uint32_t *point, int *component);

}  // namespace zbcoor

#endif
