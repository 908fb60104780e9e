#include "geometry/tolerance.hpp"

#include "common/constants.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane {

double coordinate_tolerance(double x) {
    const float f = static_cast<float>(x);
    const float inf = std::numeric_limits<float>::infinity();
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    float s;
    // The next number towards +infinity: one bit pattern up for a positive value, one down (a
    // smaller magnitude) for a negative one. Ray searches ask this for every box they test.
    if (f > 0.0f && f < inf)
        s = std::bit_cast<float>(bits + 1u) - f;
    else if (f < 0.0f && f > -inf)
        s = std::bit_cast<float>(bits - 1u) - f;
    else
        s = std::nextafter(f, inf) - f;
    return std::max(EPS_ZERO, 2.0 * static_cast<double>(s));
}

void pad_bounds(double* min, double* max, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        max[i] += coordinate_tolerance(max[i]);
        min[i] -= coordinate_tolerance(min[i]);
    }
}

bool axis_of_direction(const Vec3& v, int& axis) {
    const Vec3 n = v / std::max(EPS_ZERO, norm(v));
    const double a[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    if (a[0] > a[1] && a[0] > a[2])
        axis = 0;
    else if (a[1] > a[2])
        axis = 1;
    else
        axis = 2;
    return std::fabs(a[axis] - 1.0) < 5.9604644775390625e-7;
}

} // namespace orvane
