#pragma once

#include "geometry/bounds.hpp"
#include "geometry/vec.hpp"

#include <array>
#include <optional>

namespace orvane {

// 4x4 matrix, row-major, acting on row vectors (x, y, z, 1): the translation is the fourth row.
using Mat4 = std::array<std::array<double, 4>, 4>;

Mat4 identity_matrix();
// Plain product, entry [i][k] = sum_j a[i][j] * b[j][k].
Mat4 multiply(const Mat4& a, const Mat4& b);

struct Transform {
    Mat4 matrix = identity_matrix();
    Mat4 inverse = identity_matrix();

    static Transform identity() { return {}; }
    static Transform translation(const Vec3& c);
    // The pair with its two matrices swapped.
    Transform swapped() const { return {inverse, matrix}; }
};

// The transform that applies `inner` first and `outer` second.
Transform compose(const Transform& outer, const Transform& inner);

// (p, 1) x m, divided by w when w != 1 (also when w is not a number).
Vec3 transform_point(const Mat4& m, const Vec3& p);
// A direction mapped by the upper-left 3x3 block of m.
Vec3 transform_direction(const Mat4& m, const Vec3& d);
// n x L^T with L the upper-left 3x3 block of m: where m maps world to local, the world image of a
// local normal (a gradient), unnormalised.
Vec3 transform_normal(const Mat4& m, const Vec3& n);
// Smallest box containing the images of the eight corners of b.
Bounds3 transform_bounds(const Mat4& m, const Bounds3& b);
// The factor s when m is affine and its 3x3 block a turn (or reflection) times s, so that it
// multiplies every length by s, to within a relative 1e-12; empty otherwise.
std::optional<double> similarity_scale(const Mat4& m);

} // namespace orvane
