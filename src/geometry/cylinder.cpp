/*
 * Answers bounds, containment and signed surface distance for solids with a circular section,
 * either swept straight or tapered. The extrusion base classes deal with the caps, and for the
 * straight sweep the shear, then pass a section point here; Geometry maps results to world space.
 * The tapered constructor must settle the solid's end heights first, since the bounds and the base
 * class's normals read them.
 */
#include "geometry/cylinder.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

Cylinder::Cylinder(const Transform& placement, const Vec3& extrusion, double r,
                   const SolidTraits& traits)
    : StraightExtrusion(placement, extrusion, false, traits), radius(r) {}

Bounds3 Cylinder::compute_bounds() const {
    // The box spans both end discs: with r = 1 and dx = 3, x runs from -1 to 4.
    const double r = radius, dx = extrusion.x, dy = extrusion.y, L = extrusion.z;
    return transform_bounds(to_world.matrix,
                            Bounds3::from(std::min(-r, -r + dx), std::min(-r, -r + dy),
                                          std::min(0.0, L), std::max(r, r + dx),
                                          std::max(r, r + dy), std::max(0.0, L)));
}

bool Cylinder::contains_section(const Vec2& s, double t) const {
    const double reach = t + radius;
    return reach * reach >= dot(s, s);
}

Certainty Cylinder::certainty_local(const Vec3& q, double t, double slack) const {
    // The radial test measures from the local w axis, which a sheared sweep leaves.
    if (!tells_certainty()) return Certainty::unsure;
    // Between the caps as `within_sheet_extent` asks, and about the axis.
    const double L = extrusion.z;
    return both(interval_certainty(q.z, std::min(0.0, L), std::max(0.0, L), t, slack),
                radial_certainty(std::sqrt(q.x * q.x + q.y * q.y), radius, t, slack));
}

SheetSurface Cylinder::sheet_normal(const Vec3& q, double t) const {
    const double rho = std::sqrt(q.x * q.x + q.y * q.y);
    return {{q.x, q.y}, rho - radius, !(t >= rho)};
}

SlantedCylinder::SlantedCylinder(const Transform& placement, double L, double angle, int k,
                                 double r, const SolidTraits& traits)
    : SlantedExtrusion(placement, L, angle, k, traits), radius(r) {
    // The apex, where the radius reaches zero, ends the solid when it lies within the length.
    if (tan_angle > 0.0)
        end_at(solid_min, std::min(solid_max, radius / tan_angle));
    else if (tan_angle < 0.0)
        end_at(std::max(solid_min, radius / tan_angle), solid_max);
}

Bounds3 SlantedCylinder::compute_bounds() const {
    if (!(solid_min <= solid_max)) return Bounds3::empty();
    // The radius is linear in w, so its maximum lies at an end.
    const double a = std::max(radius_at(solid_min), radius_at(solid_max));
    const double r = std::fabs(a);
    return transform_bounds(to_world.matrix, Bounds3::from(-r, -r, solid_min, r, r, solid_max));
}

bool SlantedCylinder::contains_at_height(const Vec3& q, bool, double t) const {
    const double reach = radius_at(q.z) + t;
    // Heights past the apex still reach here. With radius 1 and slope 0.5, w = 4 gives -1, whose
    // square would admit points near the axis.
    if (reach < 0.0) return false;
    return reach * reach >= q.x * q.x + q.y * q.y;
}

SheetSurface SlantedCylinder::sheet_normal(const Vec3& q, double t) const {
    const double rho = std::sqrt(q.x * q.x + q.y * q.y);
    // Horizontal distance; normal_local scales it by the cosine of the sidewall angle.
    return {{q.x, q.y}, rho - radius_at(q.z), !(t >= rho)};
}

bool Cylinder::append_definition(std::vector<double>& out) const {
    out.insert(out.end(), {extrusion.x, extrusion.y, extrusion.z, radius});
    return true;
}

bool SlantedCylinder::append_definition(std::vector<double>& out) const {
    // The end heights follow from these numbers, so they are not appended.
    out.insert(out.end(), {length, sidewall_angle, static_cast<double>(reference_plane), radius});
    return true;
}

} // namespace orvane
