#include "geometry/sphere.hpp"

#include <cmath>
#include <optional>

namespace orvane {

Sphere::Sphere(const Transform& placement, double r, const SolidTraits& traits)
    : Geometry(placement, false, traits), radius(r) {}

Bounds3 Sphere::compute_bounds() const {
    return transform_bounds(to_world.matrix,
                            Bounds3::from(-radius, -radius, -radius, radius, radius, radius));
}

bool Sphere::contains_local(const Vec3& q, bool, double t) const {
    const double reach = t + radius;
    return reach * reach >= dot(q, q);
}

Certainty Sphere::certainty_local(const Vec3& q, double t, double slack) const {
    return radial_certainty(norm(q), radius, t, slack);
}

Surface Sphere::normal_local(const Vec3& q, bool, double t) const {
    const double r = norm(q);
    return {q, r - radius, !(t >= r)};
}

Ball Sphere::bounding_ball() const {
    // A placement that keeps lengths in proportion maps the sphere onto a sphere; any other onto
    // an ellipsoid, held by the ball about its box. The radius gives way a little for the
    // rounding of the placement.
    const std::optional<double> s = similarity_scale(to_world.matrix);
    if (!s) return Geometry::bounding_ball();
    return {transform_point(to_world.matrix, {}), std::fabs(radius) * *s * (1 + 1e-11)};
}

bool Sphere::append_definition(std::vector<double>& out) const {
    out.push_back(radius);
    return true;
}

} // namespace orvane
