#pragma once

#include "geometry/vec.hpp"

#include <cstdint>
#include <limits>

namespace orvane {

// Extrusion clipping planes. Sides are ordered x-min, x-max, y-min, y-max, z-min, z-max.
struct ClipBounds {
    double min[3] = {-std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()};
    double max[3] = {std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity()};
    std::uint8_t apply[6] = {0, 0, 0, 0, 0, 0};
    double tolerance[6] = {};

    ClipBounds() { update_tolerances(); }

    bool applies_min(int axis) const { return apply[2 * axis] != 0; }
    bool applies_max(int axis) const { return apply[2 * axis + 1] != 0; }
    double tolerance_min(int axis) const { return tolerance[2 * axis]; }
    double tolerance_max(int axis) const { return tolerance[2 * axis + 1]; }

    // Side tolerance: coordinate_tolerance(max(1, |bound|)).
    void update_tolerances();
    // Moves every coordinate beyond an applied side (and its tolerance) onto that side.
    void clamp(Vec3& p) const;
    // Whether p lies beyond an applied side on the given axis, or on any axis.
    bool outside_on_axis(const Vec3& p, int axis) const;
    bool outside(const Vec3& p) const;
    // A box reaching an applied side extends to the grid's edge (`lower` the ghost dual
    // coordinate, `upper` the last primal boundary) on that side.
    void extend_box(double box_min[3], double box_max[3], const double lower[3],
                    const double upper[3]) const;
};

} // namespace orvane
