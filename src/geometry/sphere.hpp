#pragma once

#include "geometry/geometry.hpp"

namespace orvane {

// The ball of `radius` about the local origin. Keeps the base sheet queries (internal error).
class Sphere final : public Geometry {
public:
    double radius;

    Sphere(const Transform& placement, double radius, const SolidTraits& traits = {});

    Bounds3 compute_bounds() const override;
    bool contains_local(const Vec3& q, bool exact, double t) const override;
    Certainty certainty_local(const Vec3& q, double t, double slack) const override;
    bool tells_certainty() const override { return true; }
    // The unnormalised radial direction; ambiguous at the centre.
    Surface normal_local(const Vec3& q, bool allow_sheet, double t) const override;
    // The sphere itself where the placement turns and scales alike along every axis.
    Ball bounding_ball() const override;

protected:
    bool append_definition(std::vector<double>& out) const override;
};

} // namespace orvane
