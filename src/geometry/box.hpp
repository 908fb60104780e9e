#pragma once

#include "geometry/geometry.hpp"

namespace orvane {

// The axis-aligned box [-h, h] about the local origin. The only primitive with sharp edges and
// the only one that answers the 2D-material sheet queries.
class Box final : public Geometry {
public:
    Vec3 half_size;

    Box(const Transform& placement, const Vec3& half_size, const SolidTraits& traits = {});

    Bounds3 compute_bounds() const override;
    bool contains_local(const Vec3& q, bool exact, double t) const override;
    Certainty certainty_local(const Vec3& q, double t, double slack) const override;
    bool tells_certainty() const override { return true; }
    // True within t of exactly two faces; the edge runs along the third axis, angle pi/2.
    bool edge_local(const Vec3& q, double t, double& angle, int& edge_axis) const override;
    bool within_sheet_extent(const Vec3& q, double t) const override;
    SheetSurface sheet_normal(const Vec3& q, double t) const override;
    Surface normal_local(const Vec3& q, bool allow_sheet, double t) const override;

protected:
    bool append_definition(std::vector<double>& out) const override;
};

} // namespace orvane
