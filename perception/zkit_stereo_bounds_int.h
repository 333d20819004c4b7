// Values the possible-stereocentre computation decides by, shared with the
// callers that tell its answer beforehand for plain cases (the
// line-notation writer), so that the two cannot drift apart.
#ifndef ZKIT_STEREO_BOUNDS_INT_H
#define ZKIT_STEREO_BOUNDS_INT_H

#include <cstddef>
#include <cstdint>

namespace zkst {

// The A_FLAGS bit that keeps an atom from being a stereocentre.
inline constexpr uint64_t kNoStereo = 0x10000000;
// The A_GEOMETRY of a square-planar centre.
inline constexpr int kSquarePlanar = 10;
// The atom trees' bounds: the bonds of one node, and the successors of a
// centre's ligands together; an atom past them is decided otherwise.
inline constexpr size_t kTreeMaxBonds = 12, kTreeMaxSuccessors = 96;

}  // namespace zkst

#endif  // ZKIT_STEREO_BOUNDS_INT_H
