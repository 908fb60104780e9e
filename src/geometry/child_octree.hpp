#pragma once

#include "geometry/composite.hpp"
#include "geometry/geometry.hpp"
#include "geometry/mesh/octree.hpp"

#include <memory>
#include <span>
#include <vector>

namespace orvane {

// The spatial index of a large group: an octree over the children's world boxes, split by the
// boxes' centres. It answers the group's containment, nearest-normal and edge queries without
// scanning every child. Children with an empty box are left out: they hold no point.
class ChildOctree {
public:
    // `children` and `boxes` (the children's world boxes, in the same order) must outlive the
    // index; the group that owns it keeps both.
    ChildOctree(std::span<const std::shared_ptr<Geometry>> children,
                std::span<const Bounds3> boxes);

    bool contains(const Vec3& p, bool exact, double t) const;
    // Offers to `nearest` every child that may be within its cutoff of p, nearest boxes first.
    void nearest_normal(const Vec3& p, bool allow_sheet, double t,
                        NearestAnswer<Vec3>& nearest) const;
    // Runs `visit`(child) on the children whose boxes hold p within t, in leaf order, until it
    // returns true.
    template <class Visit>
    bool visit_near(const Vec3& p, double t, Visit&& visit) const {
        return tree_.visit([&](const OctreeNode& node) { return node.items_bounds.contains(p, t); },
                           [&](const OctreeNode& node) {
                               for (const Octree::Item i : tree_.items_of(node))
                                   if (boxes_[i].contains(p, t) && visit(*children_[i]))
                                       return true;
                               return false;
                           });
    }

    const Octree& tree() const { return tree_; }

    // The children split as an octree: no more than this many per leaf, unless they cannot be
    // separated or the depth limit is reached.
    static constexpr OctreeRules RULES{20, 29, OctantNumbering::X_HIGH};

private:
    std::span<const std::shared_ptr<Geometry>> children_;
    std::span<const Bounds3> boxes_;
    Octree tree_;
};

} // namespace orvane
