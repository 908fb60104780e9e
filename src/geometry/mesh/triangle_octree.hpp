#pragma once

#include "geometry/bounds.hpp"
#include "geometry/mesh/triangle.hpp"
#include "geometry/vec.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// The nearest triangle of a mesh to a point.
struct NearestTriangle {
    std::int32_t triangle = -1; // -1: the mesh has no triangle with an area
    double distance = 1e20;
    Vec3 point;           // the nearest point on that triangle
    bool on_face = false; // `point` is the foot of the perpendicular from the query point
};

// Lists a ray search fills; kept by the caller so that searches reuse their storage.
struct RayCandidates {
    std::vector<std::int32_t> leaves;
    std::vector<std::int32_t> triangles;
};

// Spatial index over the triangles of one mesh: nearest triangle and the triangles a ray may
// cross. Each triangle lives in the one leaf its centroid falls into; a node with more than
// `LEAF_SIZE` triangles is split into octants and keeps a thinned sample of them, which gives the
// nearest search a first distance before any child is opened. Immutable after construction.
class TriangleOctree {
public:
    static constexpr std::size_t LEAF_SIZE = 20;
    // Below this depth a node whose triangles do not separate stays a leaf anyway.
    static constexpr std::int32_t MAX_DEPTH = 64;

    enum class BoundKind : std::int32_t { boxes = 1, spheres = 2 };

    struct Node {
        Vec3 centre;
        double half_size = 0;       // half the cube's edge; places the children
        double bounding_radius = 0; // farthest corner of the node's triangles from `centre`
        Bounds3 items_bounds;       // box of those corners, padded
        std::uint32_t first_item = 0, item_count = 0; // a leaf's triangles, or the sample
        std::int32_t child_nodes[8] = {};
        std::uint8_t child_node_count = 0;
        std::int32_t depth = 0;
    };

    explicit TriangleOctree(std::span<const Triangle> triangles);

    std::size_t triangle_count() const { return corners_.size() / 3; }
    const std::vector<Node>& nodes() const { return nodes_; }
    BoundKind bound_kind() const { return bound_kind_; }
    std::span<const std::int32_t> items(const Node& node) const {
        return {items_.data() + node.first_item, node.item_count};
    }

    NearestTriangle nearest(const Vec3& q) const;
    // Fills `out.triangles` with every triangle that the ray from q along the unit direction d
    // may cross or pass within t of (each once), and `out.leaves` with the leaves visited.
    void ray_candidates(const Vec3& q, const Vec3& d, double t, RayCandidates& out) const;

private:
    std::vector<Vec3> corners_; // corner k of triangle j at 3j + k
    std::vector<Node> nodes_;   // node 0 is the root
    std::vector<std::int32_t> items_;
    BoundKind bound_kind_ = BoundKind::boxes;

    void visit_nearest(const Node& node, const Vec3& q, double& best, NearestTriangle& found) const;
    void visit_boxes(const Node& node, const Vec3& q, const Vec3& inv, double t,
                     RayCandidates& out) const;
    void visit_spheres(const Node& node, const Vec3& q, const Vec3& d, double t,
                       RayCandidates& out) const;
};

} // namespace orvane
