#include "geometry/mesh/triangle_octree.hpp"

#include "common/constants.hpp"
#include "geometry/mesh/ray_box.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

constexpr double FOUR_PI = 12.566370614359172;

struct Builder {
    const std::vector<Vec3>& corners;
    std::vector<TriangleOctree::Node>& nodes;
    std::vector<std::int32_t>& items;

    Vec3 centroid(std::int32_t j) const {
        const Vec3* c = &corners[3 * static_cast<std::size_t>(j)];
        return c[0] / 3.0 + c[1] / 3.0 + c[2] / 3.0;
    }

    void subdivide(std::size_t at, const std::vector<std::int32_t>& own) {
        TriangleOctree::Node& node = nodes[at];
        double farthest = 0.0;
        for (std::int32_t j : own)
            for (int k = 0; k < 3; ++k) {
                const Vec3& p = corners[3 * static_cast<std::size_t>(j) + k];
                const Vec3 d = p - node.centre;
                farthest = std::max(farthest, dot(d, d));
                node.items_bounds.include(p);
            }
        node.bounding_radius = std::sqrt(farthest);
        if (!own.empty()) pad_bounds(node.items_bounds.min, node.items_bounds.max, 3);

        std::array<std::vector<std::int32_t>, 8> buckets;
        if (own.size() > TriangleOctree::LEAF_SIZE && node.depth < TriangleOctree::MAX_DEPTH) {
            for (std::int32_t j : own) {
                const Vec3 r = centroid(j);
                int b = 0;
                for (int k = 0; k < 3; ++k)
                    if (r[k] - node.centre[k] > 0) b |= 1 << k;
                buckets[b].push_back(j);
            }
        }
        const auto filled =
            std::count_if(buckets.begin(), buckets.end(), [](const auto& b) { return !b.empty(); });
        // A leaf: few triangles, or triangles whose centroids no split separates.
        if (filled < 2) {
            node.first_item = static_cast<std::uint32_t>(items.size());
            node.item_count = static_cast<std::uint32_t>(own.size());
            items.insert(items.end(), own.begin(), own.end());
            return;
        }
        const std::size_t step = std::max<std::size_t>(1, own.size() / 2);
        node.first_item = static_cast<std::uint32_t>(items.size());
        for (std::size_t k = 0; k < own.size(); k += step) items.push_back(own[k]);
        node.item_count = static_cast<std::uint32_t>(items.size()) - node.first_item;

        const Vec3 centre = node.centre;
        const double half = node.half_size;
        const std::int32_t depth = node.depth;
        std::vector<std::size_t> created;
        for (int b = 0; b < 8; ++b) {
            if (buckets[b].empty()) continue;
            TriangleOctree::Node child;
            child.half_size = half / 2;
            for (int k = 0; k < 3; ++k)
                child.centre[k] = centre[k] + ((b >> k) & 1 ? half / 2 : -half / 2);
            child.depth = depth + 1;
            nodes.push_back(child);
            TriangleOctree::Node& parent = nodes[at];
            parent.child_nodes[parent.child_node_count++] =
                static_cast<std::int32_t>(nodes.size() - 1);
            created.push_back(nodes.size() - 1);
        }
        std::size_t next = 0;
        for (int b = 0; b < 8; ++b)
            if (!buckets[b].empty()) subdivide(created[next++], buckets[b]);
    }
};

} // namespace

TriangleOctree::TriangleOctree(std::span<const Triangle> triangles) {
    corners_.reserve(3 * triangles.size());
    for (const Triangle& tri : triangles)
        corners_.insert(corners_.end(), tri.corners.begin(), tri.corners.end());
    if (triangles.empty()) return;

    Node root;
    const double m = static_cast<double>(corners_.size());
    for (const Vec3& p : corners_) root.centre += p / m;
    double reach = 0.0;
    for (const Vec3& p : corners_)
        for (int k = 0; k < 3; ++k) reach = std::max(reach, std::fabs(p[k] - root.centre[k]));
    root.half_size = 1.01 * reach;
    nodes_.push_back(root);
    std::vector<std::int32_t> all(triangles.size());
    for (std::size_t j = 0; j < all.size(); ++j) all[j] = static_cast<std::int32_t>(j);
    items_.reserve(all.size() + all.size() / 4);
    Builder{corners_, nodes_, items_}.subdivide(0, all);

    // Rays are tested against whichever bounds have the smaller total surface.
    double spheres = 0.0, boxes = 0.0;
    for (const Node& node : nodes_) {
        spheres += FOUR_PI * node.bounding_radius * node.bounding_radius;
        double e[3];
        for (int k = 0; k < 3; ++k) e[k] = std::max(0.0, node.items_bounds.extent(k));
        boxes += 2.0 * (e[0] * e[1] + e[1] * e[2] + e[0] * e[2]);
    }
    bound_kind_ =
        spheres / std::max(EPS_ZERO, boxes) <= 1.1 ? BoundKind::spheres : BoundKind::boxes;
}

NearestTriangle TriangleOctree::nearest(const Vec3& q) const {
    NearestTriangle found;
    if (nodes_.empty()) return found;
    double best = 1e20;
    visit_nearest(nodes_[0], q, best, found);
    found.distance = best;
    return found;
}

void TriangleOctree::visit_nearest(const Node& node, const Vec3& q, double& best,
                                   NearestTriangle& found) const {
    double b2 = best * best;
    for (std::int32_t j : items(node)) {
        const std::size_t at = 3 * static_cast<std::size_t>(j);
        const TrianglePoint c =
            closest_point_on_triangle(q, corners_[at], corners_[at + 1], corners_[at + 2]);
        // A degenerate triangle's distance is not a number and never nearer.
        if (c.squared_distance < b2) {
            b2 = c.squared_distance;
            found.triangle = j;
            found.point = c.point;
            found.on_face = c.on_face;
        }
    }
    best = std::sqrt(b2);

    // Children by increasing lower bound of their distance; at most eight, sorted in place.
    struct Candidate {
        double gap;
        std::int32_t node;
    };
    Candidate kept[8];
    int count = 0;
    for (int c = 0; c < node.child_node_count; ++c) {
        const Node& child = nodes_[static_cast<std::size_t>(node.child_nodes[c])];
        const double gap = norm(q - child.centre) - child.bounding_radius;
        if (!(best > gap)) continue;
        int k = count++;
        for (; k > 0 && kept[k - 1].gap > gap; --k) kept[k] = kept[k - 1];
        kept[k] = {gap, node.child_nodes[c]};
    }
    for (int k = 0; k < count; ++k) {
        if (best <= kept[k].gap) break;
        visit_nearest(nodes_[static_cast<std::size_t>(kept[k].node)], q, best, found);
    }
}

void TriangleOctree::ray_candidates(const Vec3& q, const Vec3& d, double t,
                                    RayCandidates& out) const {
    out.leaves.clear();
    out.triangles.clear();
    if (nodes_.empty()) return;
    if (bound_kind_ == BoundKind::boxes)
        visit_boxes(nodes_[0], q, {1.0 / d.x, 1.0 / d.y, 1.0 / d.z}, t, out);
    else
        visit_spheres(nodes_[0], q, d, t, out);
    for (std::int32_t leaf : out.leaves)
        for (std::int32_t j : items(nodes_[static_cast<std::size_t>(leaf)]))
            out.triangles.push_back(j);
}

void TriangleOctree::visit_boxes(const Node& node, const Vec3& q, const Vec3& inv, double t,
                                 RayCandidates& out) const {
    const Bounds3 box = t > 0 ? node.items_bounds.padded(t) : node.items_bounds;
    if (!ray_hits_box(q, inv, box, true)) return;
    if (node.child_node_count == 0) {
        out.leaves.push_back(static_cast<std::int32_t>(&node - nodes_.data()));
        return;
    }
    for (int c = 0; c < node.child_node_count; ++c)
        visit_boxes(nodes_[static_cast<std::size_t>(node.child_nodes[c])], q, inv, t, out);
}

void TriangleOctree::visit_spheres(const Node& node, const Vec3& q, const Vec3& d, double t,
                                   RayCandidates& out) const {
    const double reach = t + node.bounding_radius;
    const Vec3 w = node.centre - q;
    if (dot(w, w) > reach * reach) {
        if (dot(d, w) <= -t) return; // the sphere lies behind q
        const Vec3 off = cross(d, w);
        if (dot(off, off) > reach * reach) return; // the ray passes beside it
    }
    if (node.child_node_count == 0) {
        out.leaves.push_back(static_cast<std::int32_t>(&node - nodes_.data()));
        return;
    }
    for (int c = 0; c < node.child_node_count; ++c)
        visit_spheres(nodes_[static_cast<std::size_t>(node.child_nodes[c])], q, d, t, out);
}

} // namespace orvane
