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

// coordinate_tolerance(norm(p)), bit for bit, mostly without the root. The tolerance depends on
// the binade of float(norm(p)) alone, 2^e with 2^(2e) <= |p|^2 < 2^(2e+2), which the exponent of
// |p|^2 gives: 2^(e-22), or 2^-23 below |p| = 1/2. Just under an even power of two the roundings
// of the root to double and to float may carry norm(p) into the next binade, and far out of the
// normal range the float is not normal: there the root is taken.
inline double tolerance_at(const Vec3& p) {
    const double s = dot(p, p);
    if (s < 0.25) return EPS_ZERO;
    const auto bits = std::bit_cast<std::uint64_t>(s);
    const int exponent = static_cast<int>(bits >> 52) - 1023; // s in [2^E, 2^(E+1)); NaN: 1024
    constexpr std::uint64_t FRACTION = (std::uint64_t{1} << 52) - 1;
    // For an odd E, s within a relative 2^-21 of 2^(E+1), an even power of two: far wider than
    // the half units in the last place by which the two roundings can carry the root across.
    constexpr std::uint64_t NEAR_TOP = FRACTION - (std::uint64_t{1} << 32);
    if (exponent <= 250 && ((exponent & 1) == 0 || (bits & FRACTION) < NEAR_TOP)) {
        const int e = exponent >> 1; // floor(E / 2): s >= 1/4, so e >= -1
        return std::bit_cast<double>(static_cast<std::uint64_t>(e - 22 + 1023) << 52);
    }
    return coordinate_tolerance(std::sqrt(s));
}

// Widens n-dimensional bounds in place by the tolerance of each bound.
void pad_bounds(double* min, double* max, std::size_t n);

// Dominant axis of a direction (ties go to the higher index); true when the direction is aligned
// with that axis.
bool axis_of_direction(const Vec3& v, int& axis);

} // namespace orvane
