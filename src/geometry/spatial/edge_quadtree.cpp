#include "geometry/spatial/edge_quadtree.hpp"

#include "geometry/segment.hpp"
#include "geometry/spatial/best_first.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace orvane {

void EdgeQuadtree::build(const std::vector<Vec2>& vertices) {
    coords_ = vertices;
    nodes_.clear();
    items_.clear();
    item_ends_.clear();
    const std::size_t m = coords_.size();
    if (m == 0) return;

    Node root;
    for (const Vec2& p : coords_) {
        root.centre.x += p.x / static_cast<double>(m);
        root.centre.y += p.y / static_cast<double>(m);
    }
    double largest = 0.0;
    for (const Vec2& p : coords_)
        largest =
            std::max({largest, std::fabs(p.x - root.centre.x), std::fabs(p.y - root.centre.y)});
    root.half_size = 1.01 * largest;
    nodes_.push_back(root);

    std::vector<std::uint32_t> all(m);
    for (std::size_t i = 0; i < m; ++i) all[i] = static_cast<std::uint32_t>(i);
    subdivide(0, std::move(all));
    item_ends_.reserve(items_.size());
    for (const std::uint32_t e : items_) item_ends_.push_back({start(e), end(e)});
    double largest_coordinate = 0.0;
    for (const Vec2& p : coords_)
        largest_coordinate = std::max({largest_coordinate, std::fabs(p.x), std::fabs(p.y)});
    box_slack_ = 0x1p-46 * largest_coordinate;
}

// Splitting stops at LEAF_SIZE edges. Edges whose midpoints coincide can never be told apart by
// the quadrant rule, so a node whose midpoints all coincide is a leaf whatever its size (an
// outline shrunk onto one point has every midpoint there); MAX_DEPTH catches midpoints that
// differ by less than the halving squares can resolve.
void EdgeQuadtree::subdivide(std::size_t k, std::vector<std::uint32_t> items) {
    {
        Node& node = nodes_[k];
        double farthest = 0.0;
        Bounds2 box;
        for (const std::uint32_t e : items)
            for (const Vec2* p : {&start(e), &end(e)}) {
                const Vec2 d = *p - node.centre;
                farthest = std::max(farthest, dot(d, d));
                box.include(*p);
            }
        pad_bounds(box.min, box.max, 2);
        node.bounding_radius = std::sqrt(farthest);
        node.items_bounds = box;
    }

    const Node node = nodes_[k];
    std::vector<std::uint32_t> buckets[4];
    Bounds2 midpoints;
    if (items.size() > LEAF_SIZE && node.depth < MAX_DEPTH) {
        for (const std::uint32_t e : items) {
            const Vec2& a = start(e);
            const Vec2& b = end(e);
            const Vec2 mid{a.x / 2 + b.x / 2, a.y / 2 + b.y / 2};
            midpoints.include(mid);
            const int bucket =
                (mid.x - node.centre.x > 0.0 ? 1 : 0) + (mid.y - node.centre.y > 0.0 ? 2 : 0);
            buckets[bucket].push_back(e);
        }
    }
    const bool separable = midpoints.extent(0) > 0.0 || midpoints.extent(1) > 0.0;
    if (items.size() <= LEAF_SIZE || node.depth >= MAX_DEPTH || !separable) {
        nodes_[k].first_item = static_cast<std::uint32_t>(items_.size());
        nodes_[k].item_count = static_cast<std::uint32_t>(items.size());
        items_.insert(items_.end(), items.begin(), items.end());
        return;
    }

    // The thinned sample: positions 0, s, 2s, ... with s = max(1, count / 2).
    const std::size_t step = std::max<std::size_t>(1, items.size() / 2);
    nodes_[k].first_item = static_cast<std::uint32_t>(items_.size());
    for (std::size_t i = 0; i < items.size(); i += step) items_.push_back(items[i]);
    nodes_[k].item_count = static_cast<std::uint32_t>(items_.size()) - nodes_[k].first_item;

    std::int32_t children[4];
    int count = 0;
    for (int b = 0; b < 4; ++b) {
        if (buckets[b].empty()) continue;
        Node child;
        child.half_size = node.half_size / 2;
        child.centre.x = node.centre.x + ((b & 1) ? node.half_size / 2 : -node.half_size / 2);
        child.centre.y = node.centre.y + ((b & 2) ? node.half_size / 2 : -node.half_size / 2);
        child.depth = node.depth + 1;
        children[count] = static_cast<std::int32_t>(nodes_.size());
        nodes_[k].child_nodes[count] = children[count];
        ++count;
        nodes_.push_back(child);
    }
    nodes_[k].child_node_count = static_cast<std::uint8_t>(count);
    for (int c = 0, b = 0; b < 4; ++b) {
        if (buckets[b].empty()) continue;
        subdivide(static_cast<std::size_t>(children[c++]), std::move(buckets[b]));
    }
}

// The running best is a distance, not its square: each node squares it on entry, takes its edges
// by a strict comparison of squared distances and the root again on the way out, so an edge as
// near as the best so far can still win in a later node when the square of that root comes out
// above the square it was taken from. A node keeps what a sub-node found only when it is below
// its own best (AfterSubNode::KEEP_SMALLER). Sub-nodes are bounded by their circles.
EdgeQuadtree::Nearest EdgeQuadtree::nearest(const Vec2& s) const {
    struct Search {
        const EdgeQuadtree& tree;
        const Vec2& s;
        Nearest found;

        void visit_items(const Node& node) {
            double b2 = found.distance * found.distance;
            for (std::uint32_t i = node.first_item; i < node.first_item + node.item_count; ++i) {
                const Ends& ends = tree.item_ends_[i];
                // Passing over an edge that could not be taken leaves the search as it was.
                if (segment_distance_squared_floor(s, ends.start, ends.end, tree.box_slack_) > b2)
                    continue;
                const double d2 = segment_distance_squared(s, ends.start, ends.end);
                if (d2 < b2) {
                    found.edge = tree.items_[i];
                    b2 = d2;
                }
            }
            found.distance = std::sqrt(b2);
        }
        double lower_bound(const Node& child) const {
            return norm(s - child.centre) - child.bounding_radius;
        }
        double cutoff() const { return found.distance; }
        void set_cutoff(double best) { found.distance = best; }
    } search{*this, s, {}};
    best_first_nearest<AfterSubNode::KEEP_SMALLER>(std::span<const Node>(nodes_), search);
    return search.found;
}

std::vector<std::uint32_t> EdgeQuadtree::node_items(std::size_t k) const {
    const Node& node = nodes_[k];
    return {items_.begin() + node.first_item, items_.begin() + node.first_item + node.item_count};
}

} // namespace orvane
