#pragma once

#include "geometry/vec.hpp"

namespace orvane {

// The surface of a solid nearest a point: the outward direction there, the signed distance to
// it (negative inside) and whether it is the only surface that near (no other one comes within
// the query's tolerance of the same distance). `Surface` is the answer in space, `SheetSurface`
// the in-plane answer of a section or a 2D sheet. A local answer's direction may have any length;
// a world answer's is of unit length, or zero.
template <class V>
struct SurfaceAnswer {
    V normal;
    double distance = 0.0;
    bool unambiguous = true;
};

using Surface = SurfaceAnswer<Vec3>;
using SheetSurface = SurfaceAnswer<Vec2>;

} // namespace orvane
