/*
 * Answers point queries on a union of child solids by asking the children and combining their
 * replies. The constructor caches each child's box and, for larger groups, builds an octree;
 * containment, normal and edge queries use it when present and otherwise loop over the children.
 * The sheet queries and the bounds check loop in either case. Child order is shared state:
 * position i means the same child in the list, the boxes and the prepared sections.
 */
#include "geometry/geometry_group.hpp"

#include "geometry/composite.hpp"

namespace orvane {

GeometryGroup::GeometryGroup(std::vector<std::shared_ptr<Geometry>> list,
                             std::optional<int> sheet_axis)
    : GeometryGroup(std::move(list), slicing_rule(list, 2), sheet_axis) {}

// The base class is initialised before the members, so `any_has_edges` still sees the full list;
// `children` empties it afterwards.
GeometryGroup::GeometryGroup(std::vector<std::shared_ptr<Geometry>>&& list, const SlicingRule& rule,
                             std::optional<int> sheet_axis)
    : Geometry(Transform::identity(), any_has_edges(list), composite_traits(rule, sheet_axis)),
      children(std::move(list)), always_exact(rule.always_exact ? 1 : 0),
      sliced(rule.sliced ? 1 : 0) {
    child_bounds_.reserve(children.size());
    for (const auto& c : children) {
        child_bounds_.push_back(c->bounds());
        box_.include(child_bounds_.back());
    }
    // Comes last because the octree is built from the finished boxes. With 20 children `index`
    // stays null; with 21 it is built.
    if (children.size() > INDEX_THRESHOLD)
        index = std::make_unique<const ChildOctree>(children, child_bounds_);
}

bool GeometryGroup::contains_local(const Vec3& p, bool exact, double t) const {
    // A group marked `always_exact` overrides a caller that asked for the inexact test.
    const bool e = always_exact || exact;
    const auto inside = [&](std::size_t i) { return children[i]->contains(p, e, t); };
    if (index) return index->any_holds(p, t, inside);
    for (std::size_t i = 0; i < children.size(); ++i)
        if (inside(i)) return true;
    return false;
}

std::unique_ptr<const PlaneSection> GeometryGroup::section_local(const Vec3& p) const {
    auto sections = std::make_unique<ChildSections>();
    sections->parts.reserve(children.size());
    // One part per child, in child order, since `contains_in_section` looks parts up by child
    // index.
    for (const auto& c : children) sections->parts.push_back(c->prepare(p));
    return sections;
}

bool GeometryGroup::contains_in_section(const Vec3& p, double t,
                                        const PlaneSection& section) const {
    // The cast is unchecked: `section` must come from `section_local` of this same group.
    const auto& parts = static_cast<const ChildSections&>(section).parts;
    const auto inside = [&](std::size_t i) { return children[i]->contains(p, t, parts[i].get()); };
    if (index) return index->any_holds(p, t, inside);
    for (std::size_t i = 0; i < children.size(); ++i)
        if (inside(i)) return true;
    return false;
}

Surface GeometryGroup::normal_local(const Vec3& p, bool allow_sheet, double t) const {
    NearestAnswer<Vec3> nearest;
    if (index) {
        index->nearest_normal(p, allow_sheet, t, nearest);
    } else {
        for (std::size_t i = 0; i < children.size(); ++i)
            nearest.offer(i, children[i]->normal(p, allow_sheet, t));
    }
    return nearest.result(t);
}

bool GeometryGroup::edge_local(const Vec3& p, double t, double& angle, int& edge_axis) const {
    CompositeEdgeTest test(*this, p, t);
    if (!test.on_surface()) return false;
    bool found = false;
    if (index) {
        found = index->visit_near(
            p, t, [&](const Geometry& c, std::uint32_t copies) { return test.visit(c, copies); });
    } else {
        for (std::size_t i = 0; i < children.size() && !found; ++i)
            found = child_bounds_[i].contains(p, t) && test.visit(*children[i]);
    }
    // Tried only once no single child has reported an edge.
    if (!found) found = test.across_seam();
    // On a false return `angle` and `edge_axis` keep the caller's values.
    if (found) {
        angle = test.angle;
        edge_axis = test.edge_axis;
    }
    return found;
}

bool GeometryGroup::within_sheet_extent(const Vec3& p, double t) const {
    for (const auto& c : children)
        if (child_within_sheet_extent(*c, p, t)) return true;
    return false;
}

SheetSurface GeometryGroup::sheet_normal(const Vec3& p, double t) const {
    NearestAnswer<Vec2> nearest;
    const int sheet_axis = local_axis();
    for (std::size_t i = 0; i < children.size(); ++i)
        nearest.offer(i, child_sheet_normal(*children[i], p, t, sheet_axis));
    return nearest.result(t);
}

bool GeometryGroup::answers_within_bounds() const {
    for (const auto& c : children)
        if (!c->answers_within_bounds()) return false;
    // True for a group without children.
    return true;
}

} // namespace orvane
