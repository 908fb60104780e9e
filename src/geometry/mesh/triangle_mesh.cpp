#include "geometry/mesh/triangle_mesh.hpp"

#include "common/random.hpp"
#include "geometry/mesh/ray_crossing.hpp"

#include <cstdint>
#include <functional>
#include <random>
#include <thread>

namespace orvane {

namespace {

// What one thread keeps for its containment queries: its own direction generator, whose state
// carries over from query to query, and the lists of the octree's ray search.
struct RayScratch {
    std::mt19937 engine;
    RayCandidates candidates;
};

// 32-bit FNV-1a of the thread's identifier, low byte first: a seed every thread computes for
// itself, without a shared counter or a lock.
std::uint32_t thread_seed() {
    const auto id =
        static_cast<std::uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    std::uint32_t h = 0x84222325u;
    for (int k = 0; k < 4; ++k) h = (h ^ ((id >> (8 * k)) & 0xffu)) * 0x1b3u;
    return h;
}

RayScratch& thread_scratch() {
    thread_local RayScratch scratch{std::mt19937(thread_seed()), {}};
    return scratch;
}

Vec3 random_direction(std::mt19937& engine) {
    for (;;) {
        const double r1 = uniform_in(-1.0, 1.0, engine);
        const double r2 = uniform_in(-1.0, 1.0, engine);
        const double r3 = uniform_in(-1.0, 1.0, engine);
        const double length = norm(Vec3{r1, r2, r3});
        if (length > 0) return Vec3{r3, r2, r1} / length;
    }
}

Bounds3 world_box(const std::vector<Triangle>& triangles, const Mat4& to_world) {
    Bounds3 box;
    for (const Triangle& tri : triangles) box.include(transform_bounds(to_world, tri.box));
    return box;
}

} // namespace

TriangleMesh::TriangleMesh(std::vector<Triangle> list, const Transform& placement)
    : Geometry(placement, false), triangles(std::move(list)), octree(triangles),
      world_box_(world_box(triangles, to_world.matrix)) {
    fast_queries = triangles.size() < SLOW_QUERY_TRIANGLES ? 1 : 0;
}

bool TriangleMesh::contains_local(const Vec3& q, bool, double t) const {
    return mesh_contains(q, t);
}

bool TriangleMesh::mesh_contains(const Vec3& q, double t) const {
    if (max_ray_attempts <= 0) return false;
    RayScratch& scratch = thread_scratch();
    for (std::int64_t attempt = 0;; ++attempt) {
        const Vec3 d = random_direction(scratch.engine);
        octree.ray_candidates(q, d, t, scratch.candidates);
        const bool last = attempt + 1 >= max_ray_attempts;
        const RayCount count = count_crossings(triangles, scratch.candidates.triangles, q, d, t,
                                               last ? NearEdge::skip : NearEdge::abandon);
        if (count.on_surface) return true;
        if (!count.abandoned) return count.sum > 0;
    }
}

Vec3 TriangleMesh::normal_local(const Vec3& q, double& distance, std::uint8_t&, bool,
                                double t) const {
    const NearestTriangle nearest = octree.nearest(q);
    if (nearest.triangle < 0) {
        distance = 1e20;
        return {};
    }
    const Triangle& tri = triangles[static_cast<std::size_t>(nearest.triangle)];
    // The nearest triangle's plane tells the side only where the nearest point is the foot of
    // the perpendicular on its face. At an edge or corner (a dihedral angle under 90 degrees
    // would mislead it) the ray test decides.
    const bool inside =
        fast_queries && nearest.on_face ? plane_distance(tri, q) > 0 : mesh_contains(q, t);
    distance = inside ? -nearest.distance : nearest.distance;
    // Off the face the nearest point is an edge or corner that two or more triangles share
    // equally; the direction from it is the one normal they agree on.
    if (nearest.on_face || nearest.distance <= t) return tri.unit_normal;
    const Vec3 away = (q - nearest.point) / nearest.distance;
    return inside ? -away : away;
}

} // namespace orvane
