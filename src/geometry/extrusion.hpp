#pragma once

#include "geometry/geometry.hpp"

namespace orvane {

// A cross-section in local (u, v) swept along local w. The section at w = 0 is translated by
// (dx, dy) at w = L, so every slice has the same shape. Derived classes supply the section
// through `contains_section` and the in-plane `sheet_normal` (taken at w = 0; it ignores q.z).
class StraightExtrusion : public Geometry {
public:
    Vec3 extrusion; // (dx, dy, L)

    StraightExtrusion(const Transform& placement, const Vec3& extrusion, bool edges,
                      const SolidTraits& traits);

    int local_axis() const override { return 2; }
    bool within_sheet_extent(const Vec3& q, double t) const override;
    bool contains_local(const Vec3& q, bool exact, double t) const override;
    Surface normal_local(const Vec3& q, bool allow_sheet, double t) const override;
    // Between the caps, farther than d from both, where the section says s is deep enough.
    bool inside_beyond_local(const Vec3& q, double d) const override;

    // s lies inside the cross-section or within t of it.
    virtual bool contains_section(const Vec2& s, double t) const = 0;
    // True only where s lies inside the cross-section, farther than d from every edge, whose
    // outward directions are all at least 2^-23 long; false where the section cannot tell.
    virtual bool section_inside_beyond(const Vec2&, double) const { return false; }
};

// A cross-section whose outline moves inward by w * tan(alpha) as w grows (outward for a
// negative angle). Local w = 0 is the reference plane: the top, middle or bottom of the length.
// Derived classes supply `contains_at_height` and a `sheet_normal` that evaluates the section at
// the height of its query point.
class SlantedExtrusion : public Geometry {
public:
    enum ReferencePlane { TOP = 0, MIDDLE = 1, BOTTOM = 2 };

    double length;
    double sidewall_angle;
    double tan_angle;
    std::int32_t reference_plane;
    double w_max;
    double w_min;
    double w_mid;

    // Any reference plane but the three above is an internal error.
    SlantedExtrusion(const Transform& placement, double length, double angle, int reference_plane,
                     const SolidTraits& traits);

    int local_axis() const override { return 2; }
    bool within_sheet_extent(const Vec3& q, double t) const override;
    bool contains_local(const Vec3& q, bool exact, double t) const override;
    // Inside, the nearer of the wall and the cap planes. Outside, the nearest of three features:
    // the wall where its perpendicular foot falls between the caps, and the two caps, each
    // measured through the section at its own height.
    Surface normal_local(const Vec3& q, bool allow_sheet, double t) const override;

    // (q.x, q.y) lies inside the section at height q.z, or within t of it.
    virtual bool contains_at_height(const Vec3& q, bool exact, double t) const = 0;

protected:
    // Where the solid ends along w: [w_min, w_max], unless the section vanishes before a cap
    // (a cone's apex), in which case a derived class narrows it with `end_at`.
    double solid_min;
    double solid_max;
    void end_at(double lo, double hi) { solid_min = lo, solid_max = hi; }
};

} // namespace orvane
