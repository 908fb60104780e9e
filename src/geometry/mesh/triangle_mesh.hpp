#pragma once

#include "geometry/geometry.hpp"
#include "geometry/mesh/column_index.hpp"
#include "geometry/mesh/triangle.hpp"
#include "geometry/mesh/triangle_octree.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

// A solid bounded by a closed surface of outward-facing triangles. Containment casts random rays
// and sums the signed crossings; normals come from the nearest triangle. Both go through the
// octree. For a closed mesh, away from the surface, the axis ray of the column index gives the
// same containment first and the random rays are cast only where it stays undecided.
//
// The ray directions of a containment query are a function of the query alone (its point and
// tolerance), so that every answer, also one that depends on the direction (an open mesh), is the
// same at any thread count and in every run.
//
// Threading: the ray search fills lists per thread, and each thread keeps the last answer of
// `contains_local` for a `normal_local` at the same point right after it, so concurrent queries
// share nothing but the immutable mesh and octree.
class TriangleMesh final : public Geometry {
public:
    // From this many triangles on, queries count as slow (no `fast_queries`, whatever the traits
    // ask) and the sign of `normal_local` always comes from the ray test.
    static constexpr std::size_t SLOW_QUERY_TRIANGLES = 50000;

    const std::vector<Triangle> triangles;
    const std::int64_t max_ray_attempts = 50; // ray directions one containment query may try
    const TriangleOctree octree;
    const ColumnIndex columns;
    // The largest difference of unit normals, at most SMOOTH_TURN, between two triangles that
    // share an edge: how far the facets of a smooth tessellated surface turn from one to the
    // next. Zero without fast queries (none of the engine's quick answers use it then) and under
    // a placement that does not keep angles.
    static constexpr double SMOOTH_TURN = 0.1;
    const double facet_turn;

    // With `threads` of 2 or more, the octree and the column index are built at once.
    TriangleMesh(std::vector<Triangle> triangles, const Transform& placement,
                 const SolidTraits& traits = {}, std::uint64_t threads = 1);

    // What the sorted edges give: the column index and the facet turn.
    struct Indexes {
        ColumnIndex columns;
        double facet_turn = 0;
    };

    Bounds3 compute_bounds() const override { return world_box_; }
    bool contains_local(const Vec3& q, bool exact, double t) const override;
    // The signed distance to the nearest triangle, and its unit normal where the nearest point
    // lies on its face (or within t), otherwise the outward direction from that edge or corner
    // point. A mesh without a triangle of non-zero area has no surface: zero vector, distance
    // 1e20 (outside).
    Surface normal_local(const Vec3& q, bool allow_sheet, double t) const override;

    // q lies inside, or within t of the surface.
    bool mesh_contains(const Vec3& q, double t) const;
    // The same by the random rays alone.
    bool ray_contains(const Vec3& q, double t) const;

private:
    struct Built;
    static Built build(std::vector<Triangle> list, const Transform& placement,
                       const SolidTraits& traits, std::uint64_t threads);
    TriangleMesh(Built&& built, const Transform& placement, const SolidTraits& traits);

    // `mesh_contains`, or the answer this thread's last `contains_local` gave at the same point
    // and tolerance.
    bool remembered_contains(const Vec3& q, double t) const;

    Bounds3 world_box_;
    // Owned by this mesh alone: a thread's last answer names its owner through it, weakly, so
    // that an answer of a mesh since destroyed never passes for one built at the same address.
    const std::shared_ptr<const char> identity_ = std::make_shared<const char>('\0');
};

} // namespace orvane
