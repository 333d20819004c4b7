// Coordinate access shared by the geometry, group and Voronoi properties
// (internal).
#ifndef ZKIT_GEO_INT_H
#define ZKIT_GEO_INT_H

#include "zorbek.h"

namespace zkgeo {

// The magic value of an unset 2D coordinate.
constexpr double kMagicXY = 123456.0;
// The row of the group class in the class table.
constexpr int kGroupClassRow = 7;

// Whether an object's value at a coordinate slot is not the magic value
// (the slot's non-magic marks must be current: need_xy and need_xyz make
// them so).
inline bool has_coords(const PropAccess &pac, const void *o) {
    const auto *c = static_cast<const zkit_chemobj *>(o);
    return c && pac.slot >= 0 && pac.slot < c->pvslot_alloc && c->ok &&
           (c->ok[pac.slot] & FILTERSTAT_NONMAGIC);
}
// A group bracket coordinate that holds the magic value (or lies within a
// relative 1e-5 of it).
bool unset_coordinate(double v);
// A_XY and A_XYZ of an ensemble with current non-magic marks.
bool need_xy(zkit_ens *ens, PropAccess *xy, ErrorFuncP ef);
bool need_xyz(zkit_ens *ens, PropAccess *xyz, ErrorFuncP ef);

}  // namespace zkgeo

#endif
