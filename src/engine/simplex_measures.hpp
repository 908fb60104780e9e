#pragma once

#include "geometry/vec.hpp"

namespace orvane {

// Signed volume of the tetrahedron (a, b, c, d): ((b - a) . ((c - a) x (d - a))) / 6.
inline double signed_volume(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
    return dot(b - a, cross(c - a, d - a)) / 6.0;
}

// Area of the triangle (a, b, c).
inline double triangle_area(const Vec3& a, const Vec3& b, const Vec3& c) {
    return 0.5 * norm(cross(b - a, c - a));
}

// Length of the segment (a, b).
inline double segment_length(const Vec3& a, const Vec3& b) {
    return norm(b - a);
}

} // namespace orvane
