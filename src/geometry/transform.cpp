/*
 * Builds, chains and applies 4x4 transforms to points, directions, normals and boxes. Nothing here
 * inverts a matrix: a Transform carries its inverse along, so whatever builds or combines one must
 * keep both halves in step.
 */
#include "geometry/transform.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

Mat4 identity_matrix() {
    Mat4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
    return m;
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) {
            double s = 0.0;
            for (int j = 0; j < 4; ++j) s += a[i][j] * b[j][k];
            r[i][k] = s;
        }
    return r;
}

Transform Transform::translation(const Vec3& c) {
    Transform t;
    t.matrix[3] = {c.x, c.y, c.z, 1.0};
    t.inverse[3] = {-c.x, -c.y, -c.z, 1.0};
    return t;
}

Transform compose(const Transform& outer, const Transform& inner) {
    // Row vectors meet the leftmost factor first, so inner leads. The inverse has to undo outer
    // first, which reverses the order.
    return {multiply(inner.matrix, outer.matrix), multiply(outer.inverse, inner.inverse)};
}

Vec3 transform_point(const Mat4& m, const Vec3& p) {
    double r[4];
    for (int k = 0; k < 4; ++k) r[k] = p.x * m[0][k] + p.y * m[1][k] + p.z * m[2][k] + m[3][k];
    // The negated equality sends a NaN w into the division, which spreads it to all three
    // coordinates.
    if (!(r[3] == 1.0)) return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    return {r[0], r[1], r[2]};
}

Vec3 transform_direction(const Mat4& m, const Vec3& d) {
    return {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0],
            d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
            d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]};
}

Vec3 transform_normal(const Mat4& m, const Vec3& n) {
    return {m[0][0] * n.x + m[0][1] * n.y + m[0][2] * n.z,
            m[1][0] * n.x + m[1][1] * n.y + m[1][2] * n.z,
            m[2][0] * n.x + m[2][1] * n.y + m[2][2] * n.z};
}

Bounds3 transform_bounds(const Mat4& m, const Bounds3& b) {
    Bounds3 r;
    for (int c = 0; c < 8; ++c) {
        // The bits of c pick the faces: c = 5 takes max x, min y and max z.
        Vec3 corner{(c & 1) ? b.max[0] : b.min[0], (c & 2) ? b.max[1] : b.min[1],
                    (c & 4) ? b.max[2] : b.min[2]};
        Vec3 q = transform_point(m, corner);
        double p[3] = {q.x, q.y, q.z};
        r.include(p);
    }
    return r;
}

std::optional<double> similarity_scale(const Mat4& m) {
    if (!(m[0][3] == 0 && m[1][3] == 0 && m[2][3] == 0 && m[3][3] == 1)) return {};
    // The rows of the block are the images of the three axes: of one length and at right angles.
    const Vec3 row[3] = {
        {m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
    const double s = std::max({norm(row[0]), norm(row[1]), norm(row[2])});
    constexpr double close = 1e-12;
    // Each row is checked for length and against the next one, giving the pairs 0-1, 1-2 and 2-0.
    // The negated comparisons reject NaN entries too.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(norm(row[i]) - s) <= close * s) ||
            !(std::fabs(dot(row[i], row[(i + 1) % 3])) <= close * s * s))
            return {};
    return s;
}

} // namespace orvane
