/*
 * Prepares each mesh triangle once, caching its unit normal and padded box, and answers two
 * distance queries from a point. The plane distance is a cheap signed test on the cached normal,
 * while the closest-point search works from bare corners and clamps to an edge or corner when the
 * point projects outside the face.
 */
#include "geometry/mesh/triangle.hpp"

#include "geometry/tolerance.hpp"

#include <cmath>

namespace orvane {

Triangle::Triangle(const Vec3& a, const Vec3& b, const Vec3& c) : corners{a, b, c} {
    const Vec3 n = area_normal();
    const double length = norm(n);
    // A length that is not a number counts as non-zero: the corners are not finite.
    if (length != 0.0)
        unit_normal = n / length;
    else
        degenerate = true;
    for (const Vec3& p : corners) box.include(p);
    pad_bounds(box.min, box.max, 3);
}

double plane_distance(const Triangle& tri, const Vec3& q) {
    const Vec3 to_corner = tri.corners[0] - q;
    // The zero normal of a degenerate triangle would give 0 for every q, as if q lay on the plane.
    return tri.degenerate ? norm(to_corner) : dot(to_corner, tri.unit_normal);
}

TrianglePoint closest_point_on_triangle(const Vec3& q, const Vec3& p0, const Vec3& p1,
                                        const Vec3& p2) {
    const Vec3 p = q - p0, e1 = p1 - p0, e2 = p2 - p0;
    const Vec3 n = cross(e1, e2);
    const double nn = dot(n, n);
    // Barycentric weights of p1, p2 and p0, scaled by |n|^2.
    const double beta = dot(cross(p, e2), n);
    const double gamma = dot(cross(e1, p), n);
    const double alpha = nn - beta - gamma;
    TrianglePoint r;
    if (alpha >= 0 && beta >= 0 && gamma >= 0) {
        // n is not normalised, so h carries a factor |n|: with n = (0,0,4) and q 3 above the
        // plane, h = 12 and h * h / nn = 144 / 16 = 9.
        const double h = dot(p, n);
        r.point = q - (h / nn) * n;
        r.squared_distance = h * h / nn;
        r.on_face = true;
        return r;
    }
    // The nearest point lies on the edge facing the most negative region.
    Vec3 start = p0, edge = e1;
    double along = dot(p, e1);
    if (alpha <= 0) {
        const Vec3 e12 = p2 - p1;
        const double j = dot(q - p1, e12);
        // Before p1 the nearest point may still lie inside edge p0-p1, so that edge is searched
        // instead.
        if (j <= 0) {
            along = dot(p, e1);
        } else if (j <= dot(e12, e12)) {
            start = p1, edge = e12, along = j;
        } else {
            edge = e2, along = dot(p, e2);
        }
    } else if (beta <= 0 && dot(p, e2) > 0) {
        edge = e2, along = dot(p, e2);
    }
    if (along <= 0) {
        r.point = start;
    } else {
        const double ee = dot(edge, edge);
        r.point = along >= ee ? start + edge : start + (along / ee) * edge;
    }
    const Vec3 d = q - r.point;
    r.squared_distance = dot(d, d);
    return r;
}

} // namespace orvane
