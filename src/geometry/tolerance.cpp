/*
 * Widens bounds by a tolerance that grows with each value, and finds the axis a direction lies
 * along.
 */
#include "geometry/tolerance.hpp"

#include "common/constants.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane {

void pad_bounds(double* min, double* max, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        max[i] += coordinate_tolerance(max[i]);
        min[i] -= coordinate_tolerance(min[i]);
    }
}

bool axis_of_direction(const Vec3& v, int& axis) {
    // The floor on the divisor keeps a zero vector finite: it ends on axis 2 and returns false.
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
