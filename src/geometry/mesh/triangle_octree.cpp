#include "geometry/mesh/triangle_octree.hpp"

#include "common/constants.hpp"
#include "geometry/mesh/ray_box.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr double FOUR_PI = 12.566370614359172;

// Octants numbered x first (bit 0), as the triangles' leaves are laid out.
constexpr OctreeRules TRIANGLE_RULES{20, 29, OctantNumbering::X_LOW};

struct NearestSearch {
    const Vec3& q;
    std::span<const Triangle> triangles;
    const Octree& tree;
    double slack;
    double best = 1e20;
    NearestTriangle found;
    // Nothing at or beyond this distance can be the answer or tie with it (see `nearest`).
    double reach = 1e20;

    void visit_items(const OctreeNode& node) {
        double b2 = best * best;
        const double reach2 = reach * reach;
        for (const Octree::Item j : tree.items_of(node)) {
            const Triangle& tri = triangles[j];
            if (box_floor(tri.box) >= std::min(b2, reach2)) continue;
            const auto& c = tri.corners;
            const TrianglePoint p = closest_point_on_triangle(q, c[0], c[1], c[2]);
            // A degenerate triangle's distance is not a number and never nearer.
            if (p.squared_distance < b2) {
                b2 = p.squared_distance;
                found.triangle = static_cast<std::int32_t>(j);
                found.point = p.point;
                found.on_face = p.on_face;
            }
        }
        best = std::sqrt(b2);
    }
    // A lower bound on the squared distance that `closest_point_on_triangle` computes, from a
    // box about the corners, each gap shortened by `slack` for the rounding of the computed point
    // and distance.
    double box_floor(const Bounds3& box) const {
        double g2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double gap = std::max(box.min[k] - q[k], q[k] - box.max[k]) - slack;
            if (gap > 0.0) g2 += gap * gap;
        }
        return g2 * (1.0 - 0x1p-40);
    }
    // Both the sphere about the node's centre and the box of its corners hold everything below
    // the node; the box is the tighter bound for a surface that fills only part of its cube.
    double lower_bound(const OctreeNode& node) const {
        return std::max(norm(q - node.centre) - node.bounding_radius,
                        node.items_bounds.signed_distance(q));
    }
    double cutoff() const { return std::min(best, reach); }
};

} // namespace

TriangleOctree::TriangleOctree(std::span<const Triangle> triangles) : triangles_(triangles) {
    if (triangles.empty()) return;

    Vec3 centre;
    const double m = static_cast<double>(3 * triangles.size());
    for (const Triangle& tri : triangles)
        for (const Vec3& p : tri.corners) centre += p / m;
    double reach = 0.0;
    for (const Triangle& tri : triangles)
        for (const Vec3& p : tri.corners)
            for (int k = 0; k < 3; ++k) {
                reach = std::max(reach, std::fabs(p[k] - centre[k]));
                coordinate_scale_ = std::max(coordinate_scale_, std::fabs(p[k]));
            }

    // The triangles' boxes and centroids, computed where the build asks for them.
    struct Boxes {
        std::span<const Triangle> triangles;
        const Bounds3& operator[](Octree::Item j) const { return triangles[j].box; }
    };
    struct Centroids {
        std::span<const Triangle> triangles;
        Vec3 operator[](Octree::Item j) const {
            const auto& c = triangles[j].corners;
            return c[0] / 3.0 + c[1] / 3.0 + c[2] / 3.0;
        }
    };
    std::vector<Octree::Item> items(triangles.size());
    for (std::size_t j = 0; j < items.size(); ++j) items[j] = static_cast<Octree::Item>(j);
    tree_.build(centre, 1.01 * reach, Boxes{triangles}, Centroids{triangles}, items, TRIANGLE_RULES,
                [triangles](OctreeNode& node, std::span<const Octree::Item> held) {
                    double farthest = 0.0;
                    for (const Octree::Item j : held)
                        for (const Vec3& p : triangles[j].corners) {
                            const Vec3 d = p - node.centre;
                            farthest = std::max(farthest, dot(d, d));
                        }
                    node.bounding_radius = std::sqrt(farthest);
                });

    // Rays are tested against whichever bounds have the smaller total surface.
    double spheres = 0.0, boxes_area = 0.0;
    for (const OctreeNode& node : tree_.nodes()) {
        spheres += FOUR_PI * node.bounding_radius * node.bounding_radius;
        double e[3];
        for (int k = 0; k < 3; ++k) e[k] = std::max(0.0, node.items_bounds.extent(k));
        boxes_area += 2.0 * (e[0] * e[1] + e[1] * e[2] + e[0] * e[2]);
    }
    bound_kind_ =
        spheres / std::max(EPS_ZERO, boxes_area) <= 1.1 ? BoundKind::spheres : BoundKind::boxes;
}

NearestTriangle TriangleOctree::nearest(const Vec3& q, std::int32_t hint) const {
    const double scale =
        std::max({coordinate_scale_, std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
    NearestSearch search{q, triangles_, tree_, 0x1p-20 * scale, 1e20, {}};
    // The hint's distance bounds the answer's, so nodes and triangles beyond it, widened by far
    // more than any rounding of a distance or a bound, can be neither the answer nor tie with
    // it: the search passes them by and still meets every nearer triangle in its own order.
    if (hint >= 0 && static_cast<std::size_t>(hint) < triangles_.size()) {
        const auto& c = triangles_[static_cast<std::size_t>(hint)].corners;
        const double d2 = closest_point_on_triangle(q, c[0], c[1], c[2]).squared_distance;
        // Only a finite distance bounds anything (a degenerate hint's is not a number).
        if (d2 >= 0 && d2 < 1e38) search.reach = std::sqrt(d2) * (1 + 0x1p-20) + search.slack;
    }
    tree_.nearest(search);
    search.found.distance = search.best;
    return search.found;
}

void TriangleOctree::ray_candidates(const Vec3& q, const Vec3& d, double t,
                                    RayCandidates& out) const {
    out.leaves.clear();
    out.triangles.clear();
    const OctreeNode* first = tree_.nodes().data();
    auto collect = [&](const OctreeNode& leaf) {
        out.leaves.push_back(static_cast<std::int32_t>(&leaf - first));
        return false; // every leaf the ray reaches
    };
    if (bound_kind_ == BoundKind::boxes) {
        const Vec3 inv{1.0 / d.x, 1.0 / d.y, 1.0 / d.z};
        tree_.visit(
            [&](const OctreeNode& node) {
                return ray_hits_box(q, inv, t > 0 ? node.items_bounds.padded(t) : node.items_bounds,
                                    true);
            },
            collect);
    } else {
        tree_.visit(
            [&](const OctreeNode& node) {
                const double reach = t + node.bounding_radius;
                const Vec3 w = node.centre - q;
                if (dot(w, w) <= reach * reach) return true; // q lies in the widened sphere
                if (dot(d, w) <= -t) return false;           // the sphere lies behind q
                const Vec3 off = cross(d, w);
                return dot(off, off) <= reach * reach; // the ray does not pass beside it
            },
            collect);
    }
    for (const std::int32_t leaf : out.leaves)
        for (const Octree::Item j : tree_.items_of(tree_.nodes()[static_cast<std::size_t>(leaf)]))
            out.triangles.push_back(static_cast<std::int32_t>(j));
}

} // namespace orvane
