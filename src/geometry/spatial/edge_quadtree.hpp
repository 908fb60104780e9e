#pragma once

#include "geometry/bounds.hpp"
#include "geometry/vec.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// A lower bound on the squared distance that `segment_distance_squared` computes from s to the
// segment (a, b), from the box of a and b: the nearest point it computes lies within `slack` of
// that box when slack is at least 2^-46 of the largest coordinate of a and b, and the factor
// taken off covers the rounding of the distance and of the bound. A point whose bound exceeds a
// search's best squared distance cannot win there.
inline double segment_distance_squared_floor(const Vec2& s, const Vec2& a, const Vec2& b,
                                             double slack) {
    const double gu = std::max(std::min(a.x, b.x) - s.x, s.x - std::max(a.x, b.x)) - slack;
    const double gv = std::max(std::min(a.y, b.y) - s.y, s.y - std::max(a.y, b.y)) - slack;
    const double du = std::max(gu, 0.0), dv = std::max(gv, 0.0);
    return (du * du + dv * dv) * (1.0 - 0x1p-44);
}

// Index over the straight edges of one closed outline: edge i runs from vertex i to vertex
// (i + 1) mod n. Built top-down from a square around the vertices' centroid; every edge lives in
// the one leaf its midpoint falls in, and inner nodes keep a thinned sample of their edges that
// gives the nearest-edge search a good first distance. The tree owns a copy of the vertices.
class EdgeQuadtree {
public:
    struct Nearest {
        std::size_t edge = 0;   // start vertex of the nearest edge
        double distance = 1e20; // Euclidean distance to it
    };

    EdgeQuadtree() = default;
    explicit EdgeQuadtree(const std::vector<Vec2>& vertices) { build(vertices); }
    virtual ~EdgeQuadtree() = default;

    // (Re)builds the whole tree, reusing the storage of the previous one.
    void build(const std::vector<Vec2>& vertices);

    // The first edge, in search order, that is strictly nearest to s. Allocates nothing.
    Nearest nearest(const Vec2& s) const;

    std::size_t vertex_count() const { return coords_.size(); }
    std::size_t node_count() const { return nodes_.size(); }

    // A node holding more edges than this is split.
    static constexpr std::size_t LEAF_SIZE = 20;
    // No node is split below this depth (a last resort; see `subdivide`).
    static constexpr int MAX_DEPTH = 48;

    struct Node {
        Vec2 centre;
        double half_size = 0.0;
        double bounding_radius = 0.0; // from `centre` to the farthest end point of its edges
        Bounds2 items_bounds;         // box of those end points, padded by their tolerance
        std::uint32_t first_item = 0; // its edges (a leaf) or its thinned sample, in `items_`
        std::uint32_t item_count = 0;
        std::int32_t child_nodes[4] = {0, 0, 0, 0};
        std::uint8_t child_node_count = 0;
        std::int32_t depth = 0;
    };
    const std::vector<Node>& nodes() const { return nodes_; }
    // Edge numbers held by node k, in order.
    std::vector<std::uint32_t> node_items(std::size_t k) const;

private:
    void subdivide(std::size_t node, std::vector<std::uint32_t> items);
    const Vec2& start(std::uint32_t edge) const { return coords_[edge]; }
    const Vec2& end(std::uint32_t edge) const {
        return coords_[edge + 1 == coords_.size() ? 0 : edge + 1];
    }

    struct Ends {
        Vec2 start, end;
    };

    std::vector<Vec2> coords_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> items_;
    std::vector<Ends> item_ends_; // the ends of edge items_[i], side by side for the search
    // What rounding can move a computed nearest point of an edge out of the box of its ends.
    double box_slack_ = 0.0;
};

} // namespace orvane
