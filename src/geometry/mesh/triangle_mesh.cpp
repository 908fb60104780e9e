#include "geometry/mesh/triangle_mesh.hpp"

#include "geometry/mesh/ray_crossing.hpp"

#include <bit>
#include <cstdint>

namespace orvane {

namespace {

// The lists of the octree's ray search, kept per thread so that a query reuses their storage.
RayCandidates& thread_candidates() {
    thread_local RayCandidates candidates;
    return candidates;
}

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// The ray directions of one containment query, drawn from a generator seeded by the bit patterns
// of the query point and tolerance: every query draws the same directions whichever thread asks
// and whatever was asked before, so that an answer that depends on the direction (an open mesh,
// a last attempt) is still the same in every run.
class QueryDirections {
public:
    QueryDirections(const Vec3& q, double t) {
        for (const double x : {q.x, q.y, q.z, t})
            state_ = mix(state_ ^ std::bit_cast<std::uint64_t>(x));
    }

    Vec3 next() {
        for (;;) {
            const Vec3 r{uniform(), uniform(), uniform()};
            const double length = norm(r);
            if (length > 0) return r / length;
        }
    }

private:
    std::uint64_t state_ = 0x9e3779b97f4a7c15u;

    // Uniform in [-1, 1), 53 bits.
    double uniform() {
        state_ += 0x9e3779b97f4a7c15u;
        return -1.0 + static_cast<double>(mix(state_) >> 11) * 0x1p-52;
    }
};

Bounds3 world_box(const std::vector<Triangle>& triangles, const Mat4& to_world) {
    Bounds3 box;
    for (const Triangle& tri : triangles) box.include(transform_bounds(to_world, tri.box));
    return box;
}

// The traits asked for, without fast queries from `SLOW_QUERY_TRIANGLES` triangles on.
SolidTraits counted_traits(SolidTraits traits, std::size_t triangle_count) {
    if (triangle_count >= TriangleMesh::SLOW_QUERY_TRIANGLES) traits.fast_queries = false;
    return traits;
}

} // namespace

// The base is built before `triangles` takes the list, so the list still counts them.
TriangleMesh::TriangleMesh(std::vector<Triangle> list, const Transform& placement,
                           const SolidTraits& traits)
    : Geometry(placement, false, counted_traits(traits, list.size())), triangles(std::move(list)),
      octree(triangles), world_box_(world_box(triangles, to_world.matrix)) {}

bool TriangleMesh::contains_local(const Vec3& q, bool, double t) const {
    return mesh_contains(q, t);
}

bool TriangleMesh::mesh_contains(const Vec3& q, double t) const {
    if (max_ray_attempts <= 0) return false;
    RayCandidates& candidates = thread_candidates();
    QueryDirections directions(q, t);
    for (std::int64_t attempt = 0;; ++attempt) {
        const Vec3 d = directions.next();
        octree.ray_candidates(q, d, t, candidates);
        const bool last = attempt + 1 >= max_ray_attempts;
        const RayCount count = count_crossings(triangles, candidates.triangles, q, d, t,
                                               last ? NearEdge::skip : NearEdge::abandon);
        if (count.on_surface) return true;
        if (!count.abandoned) return count.sum > 0;
    }
}

Surface TriangleMesh::normal_local(const Vec3& q, bool, double t) const {
    const NearestTriangle nearest = octree.nearest(q);
    if (nearest.triangle < 0) return {{}, 1e20, true};
    const Triangle& tri = triangles[static_cast<std::size_t>(nearest.triangle)];
    // The nearest triangle's plane tells the side only where the nearest point is the foot of
    // the perpendicular on its face. At an edge or corner (a dihedral angle under 90 degrees
    // would mislead it) the ray test decides.
    const bool inside =
        fast_queries() && nearest.on_face ? plane_distance(tri, q) > 0 : mesh_contains(q, t);
    const double distance = inside ? -nearest.distance : nearest.distance;
    // Off the face the nearest point is an edge or corner that two or more triangles share
    // equally; the direction from it is the one normal they agree on.
    if (nearest.on_face || nearest.distance <= t) return {tri.unit_normal, distance, true};
    const Vec3 away = (q - nearest.point) / nearest.distance;
    return {inside ? -away : away, distance, true};
}

} // namespace orvane
