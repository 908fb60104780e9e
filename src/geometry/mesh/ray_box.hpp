#pragma once

#include "geometry/bounds.hpp"
#include "geometry/tolerance.hpp"
#include "geometry/vec.hpp"

#include <cmath>

namespace orvane {

// Whether the line q + s*d meets the box, with inv = (1/d.x, 1/d.y, 1/d.z) (infinite where d has
// a zero component). With `forward`, only s >= 0 counts. The far end is widened by the coordinate
// tolerance of its parameter so that a ray grazing a face still counts.
inline bool ray_hits_box(const Vec3& q, const Vec3& inv, const Bounds3& box, bool forward) {
    double near[3], far[3];
    for (int k = 0; k < 3; ++k) {
        const bool reversed = std::signbit(inv[k]);
        near[k] = reversed ? box.max[k] : box.min[k];
        far[k] = reversed ? box.min[k] : box.max[k];
    }
    double tmin = (near[0] - q.x) * inv.x;
    double tmax = (far[0] - q.x) * inv.x;
    for (int k = 1; k < 3; ++k) {
        // (0 * inf) is not a number: an axis along which the ray does not move and whose slab
        // holds q decides nothing.
        const double a = (near[k] - q[k]) * inv[k];
        if (tmin < a || std::isnan(tmin)) tmin = a;
        const double c = (far[k] - q[k]) * inv[k];
        if (tmax > c || std::isnan(tmax)) tmax = c;
    }
    // The widening only matters when the slabs miss or the box lies behind q: a clear hit is
    // decided without it.
    if (tmin <= tmax && (!forward || tmax >= 0)) return true;
    const double reach = tmax + coordinate_tolerance(tmax);
    return forward ? (reach >= 0 && tmin <= reach) : tmin <= reach;
}

} // namespace orvane
