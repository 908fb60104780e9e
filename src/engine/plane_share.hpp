#pragma once

#include "geometry/vec.hpp"

namespace orvane {

// Closed-form shares of axis-aligned boxes and rectangles on one side of a plane (or line): the
// volume of a box cut by a plane, by inclusion and exclusion over the box's corners.

// Share of the box [lo, hi] where n . x <= c.
double box_share_below(const Vec3& lo, const Vec3& hi, const Vec3& n, double c);

// Share of the rectangle [lo, hi] where n . x <= c.
double rectangle_share_below(const Vec2& lo, const Vec2& hi, const Vec2& n, double c);

} // namespace orvane
