/*
 * Derives sizes and tolerances from the domain bounds and uses them to wrap points on periodic
 * axes; it also resolves structures to medium codes. update_domain must run before the wrap and
 * the tolerance query, which read its results.
 */
#include "spec/simulation_spec.hpp"

#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

Vec3 SimulationSpec::wrap_periodic(Vec3& p) const {
    Vec3 shift;
    for (int a = 0; a < 3; ++a) {
        if (!periodic[a]) continue;
        const double t = axis_tolerance[a];
        const double length = size[a];
        // A point on the upper bound counts as one on the lower: with bounds 0 and 10, p = 10
        // becomes 0 with shift -10. One period at most is applied.
        if (p[a] >= bounds_max[a] - t) {
            p[a] -= length;
            shift[a] = -length;
        } else if (p[a] < bounds_min[a] - t) {
            p[a] += length;
            shift[a] = length;
        }
    }
    return shift;
}

void SimulationSpec::update_domain() {
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
        size[i] = bounds_max[i] - bounds_min[i];
        const double own = std::max(std::fabs(bounds_min[i]), std::fabs(bounds_max[i]));
        axis_tolerance[i] = coordinate_tolerance(own);
        largest = std::max(largest, own);
    }
    domain_tolerance = coordinate_tolerance(largest);
}

double SimulationSpec::periodic_tolerance() const {
    double t = 0.0;
    for (int a = 0; a < 3; ++a)
        if (periodic[a]) t = std::max(t, axis_tolerance[a]);
    return t;
}

std::uint16_t SimulationSpec::structure_code(std::int64_t s, int j) const {
    if (s < 0) return MEDIUM_BACKGROUND;
    const std::int32_t m = structures[static_cast<std::size_t>(s)]->medium;
    if (m == MEDIUM_PEC) return MEDIUM_PEC;
    // A media-list entry whose component j is PEC gets the same code as a structure that is PEC
    // directly.
    if (m >= 0 && static_cast<std::size_t>(m) < media.size() &&
        media[static_cast<std::size_t>(m)]->kind[j] == KIND_PEC)
        return MEDIUM_PEC;
    return static_cast<std::uint16_t>(m);
}

} // namespace orvane
