#pragma once

#include "geometry/mesh/triangle.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// The edges of the listed triangles, sorted so that equal edges (the same two ends, compared by
// value, in either direction) lie next to each other. An edge takes 16 bytes: a hash of its
// ends' bits, its triangle and the corners at its lesser and greater end. The list is sorted by
// the hash and the ends are compared exactly only where hashes agree, so a collision never joins
// two different edges; the groups are marked once, when the list is made.
//
// No corner may be NaN (the exact order would not be one); infinities are ordered.
class MeshEdges {
public:
    struct Edge {
        std::uint64_t key;
        std::int32_t triangle;
        std::int8_t low, high; // the corners at the lesser and the greater end
        std::int8_t direction; // +1 where the triangle runs from the lesser end to the greater
        std::int8_t first;     // 1 where a group of equal edges starts
    };
    static_assert(sizeof(Edge) == 16);
    // From this many edges on, several threads sort them, in buckets by their keys' leading
    // bits.
    static constexpr std::size_t PARALLEL_SORT = 8192;

    // Built on up to `threads` threads where the triangles are many, to the same groups.
    MeshEdges(std::span<const Triangle> triangles, std::span<const std::int32_t> listed,
              std::uint64_t threads = 1);

    // Every directed edge is matched by as many reversed ones.
    bool balanced() const;

    // Calls visit(group) for each run of equal edges, in the sorted order.
    template <class Visit>
    void for_each_group(Visit&& visit) const {
        for (std::size_t i = 0; i < edges_.size();) {
            std::size_t k = i + 1;
            while (k < edges_.size() && edges_[k].first == 0) ++k;
            visit(std::span<const Edge>(edges_.data() + i, k - i));
            i = k;
        }
    }

private:
    const Vec3& end(const Edge& e, std::int8_t corner) const;
    bool same(const Edge& e, const Edge& f) const;
    bool all_same(std::size_t from, std::size_t to) const;

    std::span<const Triangle> triangles_;
    std::vector<Edge> edges_;
};

// Any corner of a triangle is NaN.
bool has_nan_corner(std::span<const Triangle> triangles);

} // namespace orvane
