#include "geometry/mesh/ray_crossing.hpp"

#include "geometry/mesh/ray_box.hpp"

#include <cmath>

namespace orvane {

namespace {

constexpr double BEHIND = 1.1754943508222875e-38; // 2^-126: crossings this far behind q count

} // namespace

RayCount count_crossings(std::span<const Triangle> triangles,
                         std::span<const std::int32_t> candidates, const Vec3& q, const Vec3& d,
                         double t, NearEdge near_edge) {
    const Vec3 inv{1.0 / d.x, 1.0 / d.y, 1.0 / d.z};
    RayCount count;
    for (std::int32_t j : candidates) {
        const Triangle& tri = triangles[static_cast<std::size_t>(j)];
        if (t >= std::fabs(plane_distance(tri, q))) {
            const TrianglePoint c =
                closest_point_on_triangle(q, tri.corners[0], tri.corners[1], tri.corners[2]);
            if (c.squared_distance <= t * t) {
                count.on_surface = true;
                return count;
            }
        }
        if (!ray_hits_box(q, inv, tri.box, false)) continue;
        const Vec3 n = tri.area_normal();
        const double facing = dot(d, n);
        if (facing == 0) continue;
        const Vec3 p = q - tri.corners[0];
        const Vec3 pd = cross(p, d);
        // Barycentric weights of corners b and c at the crossing, and its distance along the ray.
        // Every comparison with a weight that is not a number fails.
        const double beta = dot(pd, tri.edge_vector(2)) / facing;
        const double gamma = dot(pd, tri.edge_vector(0)) / facing;
        const double along = -dot(p, n) / facing;
        if (!(beta >= -EDGE_BAND && gamma >= -EDGE_BAND && beta + gamma <= 1 + EDGE_BAND &&
              along >= -BEHIND))
            continue;
        // The same band on all three edges: a crossing just outside one triangle is just inside
        // its neighbour, so one of the two always sees it.
        if (beta < EDGE_BAND || gamma < EDGE_BAND || beta + gamma > 1 - EDGE_BAND) {
            if (near_edge == NearEdge::abandon) {
                count.abandoned = true;
                return count;
            }
            continue;
        }
        count.sum += facing > 0 ? 1 : -1; // leaving along the normal, or entering against it
    }
    return count;
}

} // namespace orvane
