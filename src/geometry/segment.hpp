#pragma once

#include "geometry/vec.hpp"

#include <cmath>

namespace orvane {

// Parameter of the point of the segment a -> b nearest to s: 0 when s projects before a, 1 when
// it projects past b or the parameter is not a number (a zero-length segment).
inline double clamped_projection(const Vec2& s, const Vec2& a, const Vec2& b) {
    const Vec2 e = b - a;
    const double tau = dot(s - a, e) / dot(e, e);
    if (tau < 0.0) return 0.0;
    if (!(tau <= 1.0)) return 1.0;
    return tau;
}

// The point of parameter tau on a -> b; the end points themselves at 0 and 1.
inline Vec2 segment_point(const Vec2& a, const Vec2& b, double tau) {
    if (tau == 0.0) return a;
    if (tau == 1.0) return b;
    return a + tau * (b - a);
}

inline Vec2 closest_point_on_segment(const Vec2& s, const Vec2& a, const Vec2& b) {
    return segment_point(a, b, clamped_projection(s, a, b));
}

inline double segment_distance_squared(const Vec2& s, const Vec2& a, const Vec2& b) {
    const Vec2 d = s - closest_point_on_segment(s, a, b);
    return dot(d, d);
}

inline double segment_distance(const Vec2& s, const Vec2& a, const Vec2& b) {
    return std::sqrt(segment_distance_squared(s, a, b));
}

} // namespace orvane
