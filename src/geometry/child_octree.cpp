#include "geometry/child_octree.hpp"

namespace orvane {

ChildOctree::ChildOctree(std::span<const std::shared_ptr<Geometry>> children,
                         std::span<const Bounds3> boxes)
    : children_(children), boxes_(boxes) {
    std::vector<Octree::Item> items;
    std::vector<Vec3> centres(boxes.size());
    Bounds3 all;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].is_empty()) continue;
        items.push_back(static_cast<Octree::Item>(i));
        centres[i] = boxes[i].centre();
        all.include(boxes[i]);
    }
    // The root cube holds every box, with a margin; its edge is the largest of the three extents.
    const double half = items.empty() ? 0.0 : 1.01 * 0.5 * all.largest_extent();
    tree_.build(all.centre(), half, boxes, centres, items, RULES);
}

bool ChildOctree::contains(const Vec3& p, bool exact, double t) const {
    return tree_.visit([&](const OctreeNode& node) { return node.items_bounds.contains(p, t); },
                       [&](const OctreeNode& node) {
                           for (const Octree::Item i : tree_.items_of(node))
                               if (children_[i]->contains(p, exact, t)) return true;
                           return false;
                       });
}

void ChildOctree::nearest_normal(const Vec3& p, bool allow_sheet, double t,
                                 NearestAnswer<Vec3>& nearest) const {
    struct Search {
        const ChildOctree& index;
        const Vec3& p;
        bool allow_sheet;
        double t;
        NearestAnswer<Vec3>& nearest;

        void visit_items(const OctreeNode& node) {
            for (const Octree::Item i : index.tree_.items_of(node)) {
                SideAnswer<Vec3> a;
                a.n = index.children_[i]->normal(p, a.distance, a.unambiguous, allow_sheet, t);
                nearest.offer(i, a);
            }
        }
        // No child in a node is nearer than the node's box: a solid lies within its box, so
        // its signed distance is never below the box's.
        double lower_bound(const OctreeNode& node) const {
            return node.items_bounds.signed_distance(p);
        }
        double cutoff() const { return nearest.cutoff(t); }
    } search{*this, p, allow_sheet, t, nearest};
    tree_.nearest(search);
}

} // namespace orvane
