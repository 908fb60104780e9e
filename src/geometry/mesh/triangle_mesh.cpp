#include "geometry/mesh/triangle_mesh.hpp"

#include "geometry/mesh/mesh_edges.hpp"
#include "geometry/mesh/ray_crossing.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

namespace orvane {

namespace {

// What a thread remembers of one mesh, named by the mesh's identity (expired once the mesh is
// gone). Only a change of mesh touches the shared count of the weak reference.
struct OfMesh {
    std::weak_ptr<const char> owner;

    bool same_owner(const std::shared_ptr<const char>& identity) const {
        return !owner.owner_before(identity) && !identity.owner_before(owner);
    }
    void own(const std::shared_ptr<const char>& identity) {
        if (!same_owner(identity)) owner = identity;
    }
};

// A thread's last `contains_local` answer. The sampler asks a point's containment and then, at
// the same point and tolerance, its surface: the sign of the surface is that same answer, since
// containment is a function of the mesh, the point's bits and the tolerance's bits alone.
struct LastAnswer : OfMesh {
    std::uint64_t bits[4] = {}; // q.x, q.y, q.z, t
    bool inside = false;
};

// The nearest triangle a thread found last: neighbouring points ask one after the other, so it
// is a near hint for the next search of the same mesh.
struct LastNearest : OfMesh {
    std::int32_t triangle = -1;
};

// Per-thread storage of the queries: the lists of the octree's ray search, reused by every
// query, the last answer and the last nearest triangle.
struct QueryScratch {
    RayCandidates candidates;
    LastAnswer last;
    LastNearest nearest;
};

QueryScratch& thread_scratch() {
    thread_local QueryScratch scratch;
    return scratch;
}

void bits_of(const Vec3& q, double t, std::uint64_t (&bits)[4]) {
    bits[0] = std::bit_cast<std::uint64_t>(q.x);
    bits[1] = std::bit_cast<std::uint64_t>(q.y);
    bits[2] = std::bit_cast<std::uint64_t>(q.z);
    bits[3] = std::bit_cast<std::uint64_t>(t);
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

// The largest difference of unit normals, up to `limit`, between two triangles with an area that
// share an edge, one along it and one against it.
double smooth_facet_turn(const std::vector<Triangle>& triangles, const MeshEdges& edges,
                         double limit) {
    double turn = 0;
    edges.for_each_group([&](std::span<const MeshEdges::Edge> group) {
        // Only an edge of exactly two triangles that run it in opposite directions.
        if (group.size() != 2 || group[0].direction == group[1].direction) return;
        const double d = norm(triangles[static_cast<std::size_t>(group[0].triangle)].unit_normal -
                              triangles[static_cast<std::size_t>(group[1].triangle)].unit_normal);
        if (d <= limit) turn = std::max(turn, d);
    });
    return turn;
}

// The column index and the facet turn (when `turn` asks for it), which share one sorted list
// of the edges (none where a corner is NaN), dropped before the columns are built.
TriangleMesh::Indexes make_indexes(const std::vector<Triangle>& triangles, bool turn,
                                   std::uint64_t threads) {
    bool balanced = false;
    double facet_turn = 0.0;
    if (!has_nan_corner(triangles)) {
        std::vector<std::int32_t> listed;
        for (std::size_t j = 0; j < triangles.size(); ++j)
            if (!triangles[j].degenerate) listed.push_back(static_cast<std::int32_t>(j));
        const MeshEdges edges(triangles, listed, threads);
        balanced = edges.balanced();
        if (turn) facet_turn = smooth_facet_turn(triangles, edges, TriangleMesh::SMOOTH_TURN);
    }
    return {ColumnIndex(triangles, balanced), facet_turn};
}

} // namespace

// What the constructor moves into the members. The octree and the column index view the list's
// storage, which moving the list keeps.
struct TriangleMesh::Built {
    std::vector<Triangle> triangles;
    TriangleOctree octree;
    Indexes indexes;
};

TriangleMesh::Built TriangleMesh::build(std::vector<Triangle> list, const Transform& placement,
                                        const SolidTraits& traits, std::uint64_t threads) {
    const bool turn =
        counted_traits(traits, list.size()).fast_queries && similarity_scale(placement.matrix);
    if (threads < 2) {
        TriangleOctree octree(list);
        Indexes indexes = make_indexes(list, turn, 1);
        return {std::move(list), std::move(octree), std::move(indexes)};
    }
    // The octree on a thread of its own while this one builds the indexes on the others. The
    // indexes' parallel loops run on this thread's team, which is kept between runs; a team of
    // the other thread would be made afresh at every load, which cost more than its loops gained
    // (9 680 triangles: edges in 9.5 ms on 7 threads there, 2.7 ms on one). The thread is joined
    // before the list can go, also when the indexes throw.
    std::optional<Indexes> indexes;
    std::exception_ptr failure;
    std::optional<TriangleOctree> octree;
    {
        const std::jthread other([&] {
            try {
                octree.emplace(list);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        indexes.emplace(make_indexes(list, turn, threads - 1));
    }
    if (failure) std::rethrow_exception(failure);
    return {std::move(list), std::move(*octree), std::move(*indexes)};
}

TriangleMesh::TriangleMesh(std::vector<Triangle> list, const Transform& placement,
                           const SolidTraits& traits, std::uint64_t threads)
    : TriangleMesh(build(std::move(list), placement, traits, threads), placement, traits) {}

TriangleMesh::TriangleMesh(Built&& built, const Transform& placement, const SolidTraits& traits)
    : Geometry(placement, false, counted_traits(traits, built.triangles.size())),
      triangles(std::move(built.triangles)), octree(std::move(built.octree)),
      columns(std::move(built.indexes.columns)), facet_turn(built.indexes.facet_turn),
      world_box_(world_box(triangles, to_world.matrix)) {}

bool TriangleMesh::contains_local(const Vec3& q, bool, double t) const {
    const bool inside = mesh_contains(q, t);
    LastAnswer& last = thread_scratch().last;
    last.own(identity_);
    bits_of(q, t, last.bits);
    last.inside = inside;
    return inside;
}

bool TriangleMesh::mesh_contains(const Vec3& q, double t) const {
    if (max_ray_attempts <= 0) return false;
    const ColumnIndex::Answer answer = columns.contains(triangles, q, t);
    if (answer != ColumnIndex::Answer::undecided) return answer == ColumnIndex::Answer::inside;
    return ray_contains(q, t);
}

bool TriangleMesh::ray_contains(const Vec3& q, double t) const {
    if (max_ray_attempts <= 0) return false;
    RayCandidates& candidates = thread_scratch().candidates;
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

bool TriangleMesh::remembered_contains(const Vec3& q, double t) const {
    const LastAnswer& last = thread_scratch().last;
    std::uint64_t bits[4];
    bits_of(q, t, bits);
    if (last.same_owner(identity_) && std::equal(bits, bits + 4, last.bits)) return last.inside;
    return mesh_contains(q, t);
}

Surface TriangleMesh::normal_local(const Vec3& q, bool, double t) const {
    LastNearest& last = thread_scratch().nearest;
    const NearestTriangle nearest =
        octree.nearest(q, last.same_owner(identity_) ? last.triangle : -1);
    if (nearest.triangle < 0) return {{}, 1e20, true};
    last.own(identity_);
    last.triangle = nearest.triangle;
    const Triangle& tri = triangles[static_cast<std::size_t>(nearest.triangle)];
    // The nearest triangle's plane tells the side only where the nearest point is the foot of
    // the perpendicular on its face. At an edge or corner (a dihedral angle under 90 degrees
    // would mislead it) the ray test decides.
    const bool inside =
        fast_queries() && nearest.on_face ? plane_distance(tri, q) > 0 : remembered_contains(q, t);
    const double distance = inside ? -nearest.distance : nearest.distance;
    // Off the face the nearest point is an edge or corner that two or more triangles share
    // equally; the direction from it is the one normal they agree on.
    if (nearest.on_face || nearest.distance <= t) return {tri.unit_normal, distance, true};
    const Vec3 away = (q - nearest.point) / nearest.distance;
    return {inside ? -away : away, distance, true};
}

} // namespace orvane
