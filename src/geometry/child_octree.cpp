#include "geometry/child_octree.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <typeindex>
#include <unordered_map>

namespace orvane {

namespace {

// A bound computed in world coordinates may come out a few units in the last place above the
// distance a child computes in its own frame; the bounds give way by this much, relative to the
// lengths involved, so that they stay bounds.
constexpr double ROUNDING_ALLOWANCE = 1e-12;

std::uint64_t definition_hash(const std::type_index& type, const std::vector<double>& numbers) {
    std::uint64_t h = type.hash_code();
    for (const double x : numbers) {
        h ^= std::bit_cast<std::uint64_t>(x);
        h *= 0x100000001b3u;
    }
    return h;
}

bool same_numbers(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

ChildOctree::ChildOctree(std::span<const std::shared_ptr<Geometry>> children,
                         std::span<const Bounds3> boxes)
    : children_(children), boxes_(boxes), copies_(children.size(), 0), twin_(children.size(), 0) {
    // The first of each set of exact duplicates stands for the set.
    std::unordered_multimap<std::uint64_t, std::uint32_t> defined;
    std::vector<Octree::Item> items;
    std::vector<Vec3> centres(boxes.size());
    std::vector<Ball> balls(boxes.size());
    Bounds3 all;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].is_empty()) continue;
        const Geometry& child = *children[i];
        const std::type_index type(typeid(child));
        const std::vector<double> numbers = child.definition();
        if (!numbers.empty()) {
            const std::uint64_t h = definition_hash(type, numbers);
            const auto [lo, hi] = defined.equal_range(h);
            bool duplicate = false;
            for (auto it = lo; it != hi && !duplicate; ++it) {
                const Geometry& first = *children[it->second];
                if (std::type_index(typeid(first)) != type ||
                    !same_numbers(first.definition(), numbers))
                    continue;
                if (copies_[it->second]++ == 1) twin_[it->second] = static_cast<std::uint32_t>(i);
                duplicate = true;
            }
            if (duplicate) continue;
            defined.insert({h, static_cast<std::uint32_t>(i)});
        }
        copies_[i] = 1;
        if (!child.answers_within_bounds()) {
            loose_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        items.push_back(static_cast<Octree::Item>(i));
        centres[i] = boxes[i].centre();
        balls[i] = child.bounding_ball();
        all.include(boxes[i]);
    }
    // The root cube holds every box, with a margin; its edge is the largest of the three extents.
    const double half = items.empty() ? 0.0 : 1.01 * 0.5 * all.largest_extent();
    tree_.build(all.centre(), half, boxes, centres, items, RULES,
                [&balls](OctreeNode& node, std::span<const Octree::Item> held) {
                    double radius = 0.0;
                    for (const Octree::Item i : held)
                        radius =
                            std::max(radius, norm(balls[i].centre - node.centre) + balls[i].radius);
                    node.bounding_radius = radius;
                });
}

bool ChildOctree::may_hold(const OctreeNode& node, const Vec3& p, double t) {
    if (!node.items_bounds.contains(p, t)) return false;
    const double r = node.bounding_radius + t;
    const double d = norm(p - node.centre);
    return d <= r + ROUNDING_ALLOWANCE * (d + r);
}

void ChildOctree::nearest_normal(const Vec3& p, bool allow_sheet, double t,
                                 NearestAnswer<Vec3>& nearest) const {
    struct Search {
        const ChildOctree& index;
        const Vec3& p;
        bool allow_sheet;
        double t;
        NearestAnswer<Vec3>& nearest;

        void offer(std::uint32_t i) {
            const Surface a = index.children_[i]->normal(p, allow_sheet, t);
            nearest.offer(i, a);
            // A duplicate answers alike: as near, so the answer is ambiguous.
            if (index.copies_[i] > 1) nearest.offer(index.twin_[i], a);
        }
        void visit_items(const OctreeNode& node) {
            for (const Octree::Item i : index.tree_.items_of(node)) offer(i);
        }
        // No child below a node is nearer than the node's box or ball: the solids of the tree
        // lie within both, and their signed distances are never below theirs.
        double lower_bound(const OctreeNode& node) const {
            const double d = norm(p - node.centre);
            const double bound =
                std::max(node.items_bounds.signed_distance(p), d - node.bounding_radius);
            return bound - ROUNDING_ALLOWANCE * (d + node.bounding_radius);
        }
        double cutoff() const { return nearest.cutoff(t); }
    } search{*this, p, allow_sheet, t, nearest};
    for (const std::uint32_t i : loose_) search.offer(i);
    tree_.nearest(search);
}

} // namespace orvane
