#pragma once

#include "geometry/mesh/triangle.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// The edges of the listed triangles, sorted so that equal edges (the same two ends, compared by
// value, in either direction) lie next to each other. An edge takes 16 bytes: a hash of its
// ends' bits, its triangle and the corners at its lesser and greater end; ends are compared
// exactly only where the hashes agree, so a collision never joins two different edges.
//
// No corner may be NaN (the exact order would not be one); infinities are ordered.
class MeshEdges {
public:
    struct Edge {
        std::uint64_t key;
        std::int32_t triangle;
        std::int8_t low, high; // the corners at the lesser and the greater end
        std::int8_t direction; // +1 where the triangle runs from the lesser end to the greater
    };

    MeshEdges(std::span<const Triangle> triangles, std::span<const std::int32_t> listed);

    // Calls visit(group) for each run of equal edges, in the sorted order.
    template <class Visit>
    void for_each_group(Visit&& visit) const {
        for (std::size_t i = 0; i < edges_.size();) {
            std::size_t k = i + 1;
            while (k < edges_.size() && same(edges_[i], edges_[k])) ++k;
            visit(std::span<const Edge>(edges_.data() + i, k - i));
            i = k;
        }
    }

private:
    bool same(const Edge& e, const Edge& f) const;

    std::span<const Triangle> triangles_;
    std::vector<Edge> edges_;
};

// Any corner of a triangle is NaN.
bool has_nan_corner(std::span<const Triangle> triangles);

} // namespace orvane
