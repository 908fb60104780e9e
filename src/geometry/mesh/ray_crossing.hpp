#pragma once

#include "geometry/mesh/triangle.hpp"
#include "geometry/vec.hpp"

#include <cstdint>
#include <span>

namespace orvane {

// What to do with a ray that crosses a triangle within the barycentric band of an edge or corner,
// where rounding may count the crossing twice or not at all.
enum class NearEdge { abandon, skip };

struct RayCount {
    int sum = 0;             // +1 per crossing leaving along a normal, -1 per crossing entering
    bool on_surface = false; // q lies within t of one of the triangles
    bool abandoned = false;  // a crossing fell near an edge (NearEdge::abandon only)
};

// Half the width of the band around a triangle's edges in which a crossing is near an edge.
inline constexpr double EDGE_BAND = 1.1920928955078125e-7; // 2^-23

// The signed crossings of the ray from q along the unit direction d with the listed triangles,
// in list order. Stops at the first triangle within t of q, or at the first near-edge crossing
// when asked to abandon.
RayCount count_crossings(std::span<const Triangle> triangles,
                         std::span<const std::int32_t> candidates, const Vec3& q, const Vec3& d,
                         double t, NearEdge near_edge);

} // namespace orvane
