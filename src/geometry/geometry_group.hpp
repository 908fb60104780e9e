#pragma once

#include "geometry/child_octree.hpp"
#include "geometry/composite.hpp"
#include "geometry/geometry.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// The union of any number of solids, each with its complete placement; the group itself has the
// identity placement. Above `INDEX_THRESHOLD` children the queries go through a `ChildOctree`.
class GeometryGroup final : public Geometry {
public:
    static constexpr std::size_t INDEX_THRESHOLD = 20;

    const std::vector<std::shared_ptr<Geometry>> children;
    const std::uint8_t always_exact; // two children need slicing along different axes
    const std::uint8_t sliced;
    std::unique_ptr<const ChildOctree> index;

    // Swept along the slicing rule's axis (z by default), or a 2D material normal to
    // `sheet_axis` when there is one.
    explicit GeometryGroup(std::vector<std::shared_ptr<Geometry>> children,
                           std::optional<int> sheet_axis = std::nullopt);

    // The box of every child's box; empty without children.
    Bounds3 compute_bounds() const override { return box_; }
    bool contains_local(const Vec3& p, bool exact, double t) const override;
    bool edge_local(const Vec3& p, double t, double& angle, int& edge_axis) const override;
    // The sections of every child.
    std::unique_ptr<const PlaneSection> section_local(const Vec3& p) const override;
    bool contains_in_section(const Vec3& p, double t, const PlaneSection& section) const override;
    // Whether any child's sheet extent holds p.
    bool within_sheet_extent(const Vec3& p, double t) const override;
    SheetSurface sheet_normal(const Vec3& p, double t) const override;
    // The nearest child's answer (the first of equally near ones), ambiguous when another child
    // is as near within t.
    Surface normal_local(const Vec3& p, bool allow_sheet, double t) const override;
    bool needs_slice() const override { return sliced != 0; }
    // When every child's is.
    bool answers_within_bounds() const override;

    // The world boxes of the children, in order.
    const std::vector<Bounds3>& child_bounds() const { return child_bounds_; }

private:
    // `list` is taken by reference so that the rule is found before the children move in.
    GeometryGroup(std::vector<std::shared_ptr<Geometry>>&& list, const SlicingRule& rule,
                  std::optional<int> sheet_axis);

    std::vector<Bounds3> child_bounds_;
    Bounds3 box_;
};

} // namespace orvane
