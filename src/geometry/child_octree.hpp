#pragma once

#include "geometry/composite.hpp"
#include "geometry/geometry.hpp"
#include "geometry/spatial/octree.hpp"

#include <algorithm>
#include <cmath>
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
//
// Two trees are built alike: a coarse one, whose leaf order the edge walk follows, and a finer
// one for the nearest search. A uniform grid of cells, each listing the children whose widened
// box meets it, answers containment and starts the nearest search from p's own cell.
class ChildOctree {
public:
    // `children` and `boxes` (the children's world boxes, in the same order) must outlive the
    // index; the group that owns it keeps both.
    ChildOctree(std::span<const std::shared_ptr<Geometry>> children,
                std::span<const Bounds3> boxes);

    // Whether a child holds p: `inside`(i) says whether child i does. Only children whose box
    // holds p within t are asked: those listed in p's cell of the grid, or where the grid cannot
    // tell (t above its padding), those the tree finds.
    template <class Inside>
    bool any_holds(const Vec3& p, double t, const Inside& inside) const {
        const auto near = [&](std::uint32_t i) { return boxes_[i].contains(p, t) && inside(i); };
        bool held;
        if (std::int64_t c[3]; !cell_starts_.empty() && t <= cell_padding_ && cell_of(p, c)) {
            const std::size_t cell = flat_cell(c[0], c[1], c[2]);
            held = false;
            for (std::uint32_t k = cell_starts_[cell]; k < cell_starts_[cell + 1] && !held; ++k)
                held = near(cell_items_[k]);
        } else if (!cell_starts_.empty() && t <= cell_padding_) {
            held = false; // beyond the grid: farther than its padding from every box
        } else {
            held = search_.visit([&](const OctreeNode& node) { return may_hold(node, p, t); },
                                 [&](const OctreeNode& node) {
                                     const auto items = search_.items_of(node);
                                     return std::any_of(items.begin(), items.end(), near);
                                 });
        }
        return held || std::any_of(loose_.begin(), loose_.end(), inside);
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

    // How many children child i stands for: 0 for a duplicate of an earlier one and for a child
    // with an empty box, which the index leaves out.
    std::uint32_t copies(std::size_t i) const { return copies_[i]; }
    // The children whose answers may reach past their bounds, which every query asks.
    const std::vector<std::uint32_t>& loose() const { return loose_; }

    // The tree whose leaf order `visit_near` follows.
    const Octree& tree() const { return tree_; }
    // The finer tree of the containment and nearest-normal queries.
    const Octree& search_tree() const { return search_; }

    // No more than 20 children per leaf, unless the depth limit is reached; cubes fitted to the
    // children, and a split by size where their positions cannot separate them.
    static constexpr OctreeRules RULES{20, 29, OctantNumbering::X_HIGH, true, true};
    // The same with no more than 4 children per leaf: a nearest search then asks few children
    // beyond the nearest one.
    static constexpr OctreeRules SEARCH_RULES{4, 29, OctantNumbering::X_HIGH, true, true};

private:
    std::span<const std::shared_ptr<Geometry>> children_;
    std::span<const Bounds3> boxes_;
    std::vector<std::uint32_t> copies_; // how many children each stands for: 0 for a duplicate
    std::vector<std::uint32_t> twin_;   // of a child with copies: the first of its duplicates
    // Children whose answers may reach past their bounds: asked by every query, in order.
    std::vector<std::uint32_t> loose_;
    // A box and a ball, with what their distances from a point need computed once.
    struct Extent {
        Vec3 box_centre;
        Vec3 box_half;
        Vec3 ball_centre;
        double ball_radius = 0.0;
        double span = 0.0; // the sum of the box's half extents
    };
    std::vector<Extent> child_extents_; // of every child, by number
    std::vector<Extent> node_extents_;  // of every node of `search_`: its items' box and ball
    Octree tree_;
    Octree search_;
    // A uniform grid over the tree's children for containment: cell (i, j, k) lists, in
    // `cell_items_` from `cell_starts_[i + n0 * (j + n1 * k)]`, the children whose box widened
    // by `cell_padding_` meets it. Empty where it would hold too many entries.
    Vec3 cell_origin_;
    double cell_size_ = 0.0;
    double cell_inverse_ = 0.0; // a cell of p: floor((p - origin) * inverse) on each axis
    std::int64_t cell_count_[3] = {0, 0, 0};
    double cell_limit_[3] = {0, 0, 0}; // the counts as doubles, for `cell_of`
    double cell_padding_ = 0.0;
    std::vector<std::uint32_t> cell_starts_;
    std::vector<std::uint32_t> cell_items_;
    double largest_radius_ = 0.0; // of the children's balls
    bool bounded_ = false;        // every extent is finite: `search_` answers the nearest queries

    // Whether a child below `node` may hold p within t: p lies in the node's box and ball, both
    // widened by t.
    static bool may_hold(const OctreeNode& node, const Vec3& p, double t);
    // The cell of p, false outside the grid. The index is floor((p - origin) * inverse) per
    // axis, which the conversion gives for the non-negative values that are kept.
    bool cell_of(const Vec3& p, std::int64_t c[3]) const {
        for (int a = 0; a < 3; ++a) {
            const double x = (p[a] - cell_origin_[a]) * cell_inverse_;
            if (!(x >= 0.0 && x < cell_limit_[a])) return false;
            c[a] = static_cast<std::int64_t>(x);
        }
        return true;
    }
    std::size_t flat_cell(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return static_cast<std::size_t>(x + cell_count_[0] * (y + cell_count_[1] * z));
    }
    void build_grid(std::span<const Octree::Item> items);
    // Asks the children listed in p's cell of the grid and, unless that settles it, in the cells
    // about it, each once and only where its bound is below the cutoff; true when no other child
    // can be within the cutoff, false when the tree must go on (p beyond the grid, or the nearest
    // child too far).
    template <class Ask>
    bool near_cells(const Vec3& p, double scale, double t, NearestAnswer<Vec3>& nearest,
                    const Ask& ask) const;
    // No solid within the extent has a signed distance from p below this.
    // `scale` is |p|, which the allowance for rounding takes in.
    static double lower_bound(const Extent& e, const Vec3& p, double scale);
    // The same, cheaper and looser for the box: the bound of a node.
    static double node_bound(const Extent& e, const Vec3& p, double scale);
};

} // namespace orvane
