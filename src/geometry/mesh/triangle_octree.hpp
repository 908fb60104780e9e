#pragma once

#include "geometry/mesh/triangle.hpp"
#include "geometry/spatial/octree.hpp"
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

// Spatial index over the triangles of one mesh, which it views (they must outlive it): the
// nearest triangle to a point, and the triangles a ray may cross. Each triangle lives in the leaf
// its centroid falls into; every node knows a sphere about its centre and a box around its
// triangles' corners, and the ray search tests whichever of the two kinds has the smaller total
// surface. Immutable after construction.
class TriangleOctree {
public:
    enum class BoundKind : std::int32_t { boxes = 1, spheres = 2 };

    explicit TriangleOctree(std::span<const Triangle> triangles);

    std::size_t triangle_count() const { return triangles_.size(); }
    const Octree& tree() const { return tree_; }
    BoundKind bound_kind() const { return bound_kind_; }

    // `hint`, when not negative, names a triangle that is probably near (the answer is the same
    // with any hint or none; a near one makes the search shorter).
    NearestTriangle nearest(const Vec3& q, std::int32_t hint = -1) const;
    // Fills `out.triangles` with every triangle that the ray from q along the unit direction d
    // may cross or pass within t of (each once), and `out.leaves` with the leaves it reaches.
    void ray_candidates(const Vec3& q, const Vec3& d, double t, RayCandidates& out) const;

private:
    std::span<const Triangle> triangles_;
    Octree tree_;
    BoundKind bound_kind_ = BoundKind::boxes;
    double coordinate_scale_ = 0.0; // the largest corner coordinate, for rounding bounds
};

} // namespace orvane
