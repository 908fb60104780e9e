/*
 * Expands a wrapped point into its copies on the maximum planes of the periodic axes and puts a
 * geometry query to each copy. The containment query stops at the first hit, while the normal
 * query visits all copies and keeps the one with the smallest absolute distance.
 */
#include "engine/periodic_images.hpp"

#include "geometry/tolerance.hpp"

#include <cmath>

namespace orvane {

PeriodicImages periodic_images(const SimulationSpec& spec, const Vec3& wrapped) {
    PeriodicImages images;
    images.point[0] = wrapped;
    for (int a = 0; a < 3; ++a) {
        // The negated <= also skips an axis whose coordinate is NaN.
        if (!spec.periodic[a] ||
            !(std::fabs(wrapped[a] - spec.bounds_min[a]) <= spec.axis_tolerance[a]))
            continue;
        // Each axis that qualifies doubles the list found so far: a point on the minimum planes of
        // x and y gives 1, 2, then 4 images, and three axes fill the 8 slots exactly.
        const int n = images.count;
        for (int k = 0; k < n; ++k) {
            images.point[n + k] = images.point[k];
            images.point[n + k][a] += spec.size[a];
        }
        images.count = 2 * n;
    }
    return images;
}

bool contains_image(const Geometry& geometry, const SimulationSpec& spec, const Vec3& wrapped,
                    bool exact) {
    const PeriodicImages images = periodic_images(spec, wrapped);
    for (int k = 0; k < images.count; ++k) {
        const Vec3& p = images.point[k];
        if (geometry.contains(p, exact, coordinate_tolerance(norm(p)))) return true;
    }
    return false;
}

Vec3 nearest_image_normal(const Geometry& geometry, const SimulationSpec& spec, const Vec3& wrapped,
                          double& distance, std::uint8_t& unambiguous, bool allow_sheet) {
    const PeriodicImages images = periodic_images(spec, wrapped);
    Vec3 best;
    for (int k = 0; k < images.count; ++k) {
        const Vec3& p = images.point[k];
        double d = 0.0;
        std::uint8_t flag = 1;
        const Vec3 n = geometry.normal(p, d, flag, allow_sheet, coordinate_tolerance(norm(p)));
        if (k == 0 || std::fabs(d) < std::fabs(distance)) {
            best = n;
            distance = d;
            unambiguous = flag;
        }
    }
    return best;
}

} // namespace orvane
