#include "geometry/composite.hpp"

#include "common/constants.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

SlicingRule slicing_rule(std::span<const std::shared_ptr<Geometry>> children, int default_axis) {
    SlicingRule rule{default_axis, false, false};
    for (const auto& c : children) {
        if (!c->needs_slice()) continue;
        if (!rule.sliced) {
            rule = {c->axis(), true, false};
        } else if (c->axis() != rule.axis) {
            return {rule.axis, false, true};
        }
    }
    return rule;
}

SolidTraits composite_traits(const SlicingRule& rule, std::optional<int> sheet_axis) {
    if (sheet_axis) return {*sheet_axis, true, true};
    return {rule.axis, false, true};
}

bool any_has_edges(std::span<const std::shared_ptr<Geometry>> children) {
    for (const auto& c : children)
        if (c->has_edges()) return true;
    return false;
}

bool child_within_sheet_extent(const Geometry& child, const Vec3& p, double t) {
    return child.within_sheet_extent(child.local_point(p), t * child.local_scale());
}

SheetSurface child_sheet_normal(const Geometry& child, const Vec3& p, double t, int sheet_axis) {
    const Vec3 q = child.local_point(p);
    const SheetSurface in_plane = child.sheet_normal(q, t * child.local_scale());
    // The child's in-plane answer as a local 3D direction, then as a world one.
    const int a = child.local_axis();
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    Surface local{{}, in_plane.distance, in_plane.unambiguous};
    local.normal[std::min(b, c)] = in_plane.normal.x;
    local.normal[std::max(b, c)] = in_plane.normal.y;
    const Surface world = child.world_surface(local);
    const int i = sheet_axis == 0 ? 1 : 0;
    const int j = sheet_axis == 2 ? 1 : 2;
    return {{world.normal[i], world.normal[j]}, world.distance, world.unambiguous};
}

bool CompositeEdgeTest::on_surface() const {
    return !(t_ < std::fabs(composite_.normal_local(p_, false, t_).distance));
}

bool CompositeEdgeTest::visit(const Geometry& child, std::uint32_t copies) {
    const Surface surface = child.normal(p_, false, t_);
    if (std::fabs(surface.distance) > t_) return false; // not on this child's surface
    // A copy visited right after its original finds what the original found and adds only
    // itself to the children that touch p.
    touching_ += static_cast<int>(copies);
    int k = 0;
    const bool aligned = axis_of_direction(surface.normal, k);
    all_aligned_ = all_aligned_ && aligned;

    double own_angle = 0.0;
    int own_axis = 0;
    if (child.edge_at(p_, own_angle, own_axis)) {
        // The child's own edge, unless the composite covers it.
        switch (corner_along(own_axis, p_)) {
        case Corner::NONE:
            return false;
        case Corner::REENTRANT:
            angle = own_angle < PI ? 2.0 * PI - own_angle : own_angle;
            break;
        case Corner::CONVEX:
            angle = own_angle > PI ? 2.0 * PI - own_angle : own_angle;
            break;
        case Corner::UNKNOWN:
            angle = own_angle;
            break;
        }
        edge_axis = own_axis;
        return true;
    }

    if (!aligned) return false; // the child's face is not axis-aligned
    if (first_axis_ == -1) {
        first_axis_ = k;
        return false;
    }
    if (k == first_axis_) return false;
    // Two children meet at p with faces normal to different axes.
    const int along = 3 - first_axis_ - k;
    switch (corner_along(along, p_)) {
    case Corner::CONVEX:
        angle = PI / 2;
        break;
    case Corner::REENTRANT:
        angle = 1.5 * PI;
        break;
    default:
        return false;
    }
    edge_axis = along;
    return true;
}

bool CompositeEdgeTest::across_seam() {
    if (touching_ < 2 || !all_aligned_) return false;
    // An edge along k keeps its cross-section a little way along k on both sides; at a corner
    // it changes.
    int found = 0;
    for (int k = 0; k < 3; ++k) {
        const Corner c = corner_along(k, p_);
        if (c != Corner::CONVEX && c != Corner::REENTRANT) continue;
        Vec3 step;
        step[k] = 4.0 * t_;
        if (corner_along(k, p_ + step) != c || corner_along(k, p_ - step) != c) continue;
        angle = c == Corner::CONVEX ? PI / 2 : 1.5 * PI;
        edge_axis = k;
        ++found;
    }
    return found == 1;
}

CompositeEdgeTest::Corner CompositeEdgeTest::corner_along(int axis, const Vec3& centre) const {
    const int i = axis == 0 ? 1 : 0;
    const int j = axis == 2 ? 1 : 2;
    // The four quadrants in turn around the edge, 4t off it on both axes.
    const double s = 4.0 * t_;
    const double offsets[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
    bool inside[4];
    int count = 0;
    for (int k = 0; k < 4; ++k) {
        Vec3 x = centre;
        x[i] += offsets[k][0];
        x[j] += offsets[k][1];
        inside[k] = composite_.contains_local(x, true, t_);
        count += inside[k] ? 1 : 0;
    }
    switch (count) {
    case 1:
        return Corner::CONVEX;
    case 2:
        // Two neighbouring quadrants: a flat face. Two opposite ones: two wedges touching.
        return inside[0] == inside[2] ? Corner::CONVEX : Corner::NONE;
    case 3:
        return Corner::REENTRANT;
    case 4:
        return Corner::NONE;
    default:
        // No quadrant is inside: a wedge sharper than a right angle, or nothing at all.
        return composite_.contains_local(centre, true, t_) ? Corner::UNKNOWN : Corner::NONE;
    }
}

} // namespace orvane
