#pragma once

#include "geometry/composite.hpp"
#include "geometry/geometry.hpp"
#include "geometry/spatial/octree.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvane {

// The spatial index of a large group: an octree over the children's world boxes, split by the
// boxes' centres, each node bounded by the box and a ball about its centre of what lies below
// it. It answers the group's containment, nearest-normal and edge queries as a scan of every
// child in order would, without asking every child. Children with an empty box are left out:
// they hold no point.
//
// A child whose answers may reach past its bounds (`answers_within_bounds`) stays out of the
// tree and is asked by every query. What would defeat the split: exact duplicates (children of one
// class with the same definition) are indexed once, the first standing for the others; children
// that cannot be told apart by position (nested, concentric) are split by size; and every
// sub-node's cube is fitted to its own children, so that a crowd in one corner still splits.
class ChildOctree {
public:
    // `children` and `boxes` (the children's world boxes, in the same order) must outlive the
    // index; the group that owns it keeps both.
    ChildOctree(std::span<const std::shared_ptr<Geometry>> children,
                std::span<const Bounds3> boxes);

    // Whether a child holds p: `inside`(i) says whether child i does.
    template <class Inside>
    bool any_holds(const Vec3& p, double t, const Inside& inside) const {
        return tree_.visit([&](const OctreeNode& node) { return may_hold(node, p, t); },
                           [&](const OctreeNode& node) {
                               const auto items = tree_.items_of(node);
                               return std::any_of(items.begin(), items.end(), inside);
                           }) ||
               std::any_of(loose_.begin(), loose_.end(), inside);
    }
    // Offers to `nearest` every child that may be within its cutoff of p, nearest bounds first,
    // and a duplicate of each one that has duplicates.
    void nearest_normal(const Vec3& p, bool allow_sheet, double t,
                        NearestAnswer<Vec3>& nearest) const;
    // Runs `visit`(child, copies) on the children whose boxes hold p within t (those of the
    // tree in leaf order, then the others) until it returns true; `copies` is the number of
    // children the one visited stands for (1 unless it has exact duplicates).
    template <class Visit>
    bool visit_near(const Vec3& p, double t, Visit&& visit) const {
        auto near = [&](std::uint32_t i) {
            return boxes_[i].contains(p, t) && visit(*children_[i], copies_[i]);
        };
        return tree_.visit([&](const OctreeNode& node) { return may_hold(node, p, t); },
                           [&](const OctreeNode& node) {
                               for (const Octree::Item i : tree_.items_of(node))
                                   if (near(i)) return true;
                               return false;
                           }) ||
               std::any_of(loose_.begin(), loose_.end(), near);
    }

    const Octree& tree() const { return tree_; }

    // No more than 20 children per leaf, unless the depth limit is reached; cubes fitted to the
    // children, and a split by size where their positions cannot separate them.
    static constexpr OctreeRules RULES{20, 29, OctantNumbering::X_HIGH, true, true};

private:
    std::span<const std::shared_ptr<Geometry>> children_;
    std::span<const Bounds3> boxes_;
    std::vector<std::uint32_t> copies_; // how many children each stands for: 0 for a duplicate
    std::vector<std::uint32_t> twin_;   // of a child with copies: the first of its duplicates
    // Children whose answers may reach past their bounds: asked by every query, in order.
    std::vector<std::uint32_t> loose_;
    Octree tree_;

    // Whether a child below `node` may hold p within t: p lies in the node's box and ball, both
    // widened by t.
    static bool may_hold(const OctreeNode& node, const Vec3& p, double t);
};

} // namespace orvane
