#include "geometry/sphere.hpp"

#include <cmath>

namespace orvane {

Sphere::Sphere(const Transform& placement, double r) : Geometry(placement, false), radius(r) {}

Bounds3 Sphere::compute_bounds() const {
    return transform_bounds(to_world.matrix,
                            Bounds3::from(-radius, -radius, -radius, radius, radius, radius));
}

bool Sphere::contains_local(const Vec3& q, bool, double t) const {
    const double reach = t + radius;
    return reach * reach >= dot(q, q);
}

Vec3 Sphere::normal_local(const Vec3& q, double& distance, std::uint8_t& unambiguous, bool,
                          double t) const {
    const double r = norm(q);
    distance = r - radius;
    if (t >= r) unambiguous = 0;
    return q;
}

} // namespace orvane
