/*
 * Tests and clamps points against optional limits on each axis, and pushes box faces out past
 * them. The tolerances derive from min and max, so update_tolerances belongs after a change to
 * either.
 */
#include "spec/clip_bounds.hpp"

#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

void ClipBounds::update_tolerances() {
    for (int a = 0; a < 3; ++a) {
        // Even slots serve min, odd slots max. The floor of 1 gives a limit near zero the
        // tolerance of 1.0, which is 2^-22.
        tolerance[2 * a] = coordinate_tolerance(std::max(1.0, std::fabs(min[a])));
        tolerance[2 * a + 1] = coordinate_tolerance(std::max(1.0, std::fabs(max[a])));
    }
}

void ClipBounds::clamp(Vec3& p) const {
    for (int a = 0; a < 3; ++a) {
        // A point beyond the limit but within tolerance keeps its coordinate.
        if (applies_min(a) && p[a] < min[a] - tolerance_min(a)) p[a] = min[a];
        if (applies_max(a) && p[a] > max[a] + tolerance_max(a)) p[a] = max[a];
    }
}

bool ClipBounds::outside_on_axis(const Vec3& p, int a) const {
    return (applies_min(a) && p[a] < min[a] - tolerance_min(a)) ||
           (applies_max(a) && p[a] > max[a] + tolerance_max(a));
}

bool ClipBounds::outside(const Vec3& p) const {
    return outside_on_axis(p, 0) || outside_on_axis(p, 1) || outside_on_axis(p, 2);
}

void ClipBounds::extend_box(double box_min[3], double box_max[3], const double lower[3],
                            const double upper[3]) const {
    for (int a = 0; a < 3; ++a) {
        if (applies_min(a) && box_min[a] <= min[a] + tolerance_min(a)) box_min[a] = lower[a];
        if (applies_max(a) && box_max[a] >= max[a] - tolerance_max(a)) box_max[a] = upper[a];
    }
}

} // namespace orvane
