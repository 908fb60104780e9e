#pragma once

#include "geometry/extrusion.hpp"

namespace orvane {

// The disc of `radius` about the local w axis, swept from w = 0 to w = L.
class Cylinder final : public StraightExtrusion {
public:
    double radius;

    Cylinder(const Transform& placement, const Vec3& extrusion, double radius,
             const SolidTraits& traits = {});

    Bounds3 compute_bounds() const override;
    bool contains_section(const Vec2& s, double t) const override;
    // Sure only of an upright cylinder (no sideways extrusion).
    Certainty certainty_local(const Vec3& q, double t, double slack) const override;
    bool tells_certainty() const override { return extrusion.x == 0.0 && extrusion.y == 0.0; }
    // The unnormalised radial direction and the radial distance to the rim; ambiguous on the
    // axis.
    SheetSurface sheet_normal(const Vec3& q, double t) const override;

protected:
    bool append_definition(std::vector<double>& out) const override;
};

// A truncated cone: the radius is `radius` at the reference plane w = 0 and R - w * tan(alpha)
// at height w. Where the radius reaches zero inside the length the solid ends at the apex.
class SlantedCylinder final : public SlantedExtrusion {
public:
    double radius;

    SlantedCylinder(const Transform& placement, double length, double angle, int reference_plane,
                    double radius, const SolidTraits& traits = {});

    Bounds3 compute_bounds() const override;
    bool contains_at_height(const Vec3& q, bool exact, double t) const override;
    SheetSurface sheet_normal(const Vec3& q, double t) const override;

    double radius_at(double w) const { return radius - w * tan_angle; }

protected:
    bool append_definition(std::vector<double>& out) const override;
};

} // namespace orvane
