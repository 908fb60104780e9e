#pragma once

#include "common/constants.hpp"
#include "geometry/vec.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace orvane {

// max(2^-23, twice the single-precision spacing just above x): the tolerance of every coordinate
// comparison in geometry and engine. Inline: the samplers and ray searches ask it for every point
// and box they test.
inline double coordinate_tolerance(double x) {
    const float f = static_cast<float>(x);
    const float inf = std::numeric_limits<float>::infinity();
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    float s;
    // The next number towards +infinity: one bit pattern up for a positive value, one down (a
    // smaller magnitude) for a negative one.
    if (f > 0.0f && f < inf)
        s = std::bit_cast<float>(bits + 1u) - f;
    else if (f < 0.0f && f > -inf)
        s = std::bit_cast<float>(bits - 1u) - f;
    else
        s = std::nextafter(f, inf) - f;
    return std::max(EPS_ZERO, 2.0 * static_cast<double>(s));
}

// Widens n-dimensional bounds in place by the tolerance of each bound.
void pad_bounds(double* min, double* max, std::size_t n);

// Dominant axis of a direction (ties go to the higher index); true when the direction is aligned
// with that axis.
bool axis_of_direction(const Vec3& v, int& axis);

} // namespace orvane
