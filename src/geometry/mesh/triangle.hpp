#pragma once

#include "geometry/bounds.hpp"
#include "geometry/vec.hpp"

#include <array>

namespace orvane {

// One face of a triangle mesh. The corner order gives the outward side by the right-hand rule.
// Derived vectors that the queries need only now and then are computed where they are asked,
// which keeps a large mesh small.
struct Triangle {
    std::array<Vec3, 3> corners; // a, b, c as given
    Vec3 unit_normal;            // zero when the triangle is degenerate
    Bounds3 box;                 // the corners' box, padded by the coordinate tolerance
    bool degenerate = false;     // the area normal has zero length

    Triangle(const Vec3& a, const Vec3& b, const Vec3& c);

    // Edge k: b - a, c - b, a - c.
    Vec3 edge_vector(int k) const { return corners[(k + 1) % 3] - corners[k]; }
    // (b - a) x (c - a): twice the area long.
    Vec3 area_normal() const { return cross(corners[1] - corners[0], corners[2] - corners[0]); }
};

// Distance from q to the triangle's plane, positive when q lies behind it (against the normal).
// Against the usual sign of a signed distance, it is positive on the inner side of a closed mesh
// whose normals point out: the depth of q below the face, not its height above it. A degenerate
// triangle has no plane: the distance to its first corner (never negative).
double plane_distance(const Triangle& tri, const Vec3& q);

// The point of the triangle (p0, p1, p2) nearest to q.
struct TrianglePoint {
    Vec3 point;
    double squared_distance = 0;
    bool on_face = false; // q projects into the face: `point` is the foot of the perpendicular
};

// Exact point-triangle distance. For a degenerate triangle the squared distance is not a number,
// so that it never compares as nearer.
TrianglePoint closest_point_on_triangle(const Vec3& q, const Vec3& p0, const Vec3& p1,
                                        const Vec3& p2);

} // namespace orvane
