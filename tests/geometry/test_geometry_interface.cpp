/*
 * Exercises the base layer that shapes share: the tolerance of a coordinate or point, matrix
 * transforms with their inverses, and the public world-space queries of `Geometry`. Those queries
 * map a point into the local frame, call a virtual `*_local` method and carry its answer back to
 * world space. `ProbeBall` stands at the local end of that path, recording some arguments and
 * giving simple answers, so the tests can see what the base class adds on the way in and out.
 * Exact or bitwise comparison is used where the arithmetic must match exactly, and near comparison
 * where rounding is expected.
 */
#include "geometry/geometry.hpp"
#include "geometry/tolerance.hpp"
#include "geometry/transform.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace orvane {
namespace {

// A ball of radius 1 about the local origin that records the queries it gets.
class ProbeBall : public Geometry {
public:
    using Geometry::Geometry;
    // The recording fields are mutable because the overrides that write them are const.
    mutable int edge_calls = 0;
    mutable Vec3 last_point;
    mutable double last_tolerance = 0;
    Vec3 local_normal = {1, 0, 0};

    // Bounds are in world space, so the local cube [-1, 1]^3 goes through `to_world`.
    Bounds3 compute_bounds() const override {
        return transform_bounds(to_world.matrix, Bounds3::from(-1, -1, -1, 1, 1, 1));
    }
    // Both the point and the tolerance arrive in local units, which is why they are kept for the
    // tests to compare with the world values passed in.
    bool contains_local(const Vec3& q, bool, double t) const override {
        last_point = q;
        last_tolerance = t;
        return norm(q) <= 1 + t;
    }
    // Claims an edge along local x with angle 1.0 wherever it is asked, so a false result, a zero
    // angle or an unchanged call count must come from `edge_at` itself.
    bool edge_local(const Vec3&, double, double& angle, int& edge_axis) const override {
        ++edge_calls;
        angle = 1.0;
        edge_axis = 0;
        return true;
    }
    // The distance is negative inside the ball. The normal ignores `q`, so a test can set
    // `local_normal` to zero.
    Surface normal_local(const Vec3& q, bool, double) const override {
        return {local_normal, norm(q) - 1, true};
    }
};

// Fills in the matrix and its inverse together, since the transform stores both and nothing here
// derives one from the other; `s` must not be zero.
Transform uniform_scale(double s) {
    Transform t;
    for (int i = 0; i < 3; ++i) {
        t.matrix[i][i] = s;
        t.inverse[i][i] = 1 / s;
    }
    return t;
}

// The floor `eps` is 2^-23. Above it the result is twice the float spacing: 100 lies in [64, 128),
// where floats are 2^-17 apart, giving 2^-16 = 1.52587890625e-5. The sign does not matter at -3,
// as floats in [2, 4) are 2^-22 apart.
TEST(CoordinateTolerance, MatchesTheSinglePrecisionSpacing) {
    const double eps = 1.1920928955078125e-7;
    EXPECT_EQ(coordinate_tolerance(0.0), eps);
    EXPECT_EQ(coordinate_tolerance(0.5), eps);
    EXPECT_EQ(coordinate_tolerance(100.0), 1.52587890625e-5);
    EXPECT_EQ(coordinate_tolerance(-3.0), 4.76837158203125e-7);
    EXPECT_EQ(coordinate_tolerance(1000.0), std::ldexp(1.0, -13));
    EXPECT_EQ(coordinate_tolerance(1e20), 2.0 * (std::nextafter(1e20f, 1e30f) - 1e20f));
}

// Direction matters at negative powers of two: from -4 towards infinity the step is 2^-22, from +4
// it is 2^-21. Random bit patterns reach every size of float.
TEST(CoordinateTolerance, IsTwiceTheSpacingTowardsInfinity) {
    std::mt19937 engine(3);
    std::uniform_int_distribution<std::uint32_t> pattern;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {-0.0f, 0.0f, -1e-45f, 1e-45f, -1.0f, 1.0f, -inf, inf};
    for (int k = 0; k < 100000; ++k) values.push_back(std::bit_cast<float>(pattern(engine)));
    for (const float f : values) {
        if (std::isnan(f)) continue;
        // At +infinity the difference is NaN, and `std::max` then keeps its first argument, so the
        // floor is expected; the order of the arguments matters. At -infinity the expected value
        // is infinite.
        const double expected = std::max(1.1920928955078125e-7, 2.0 * (std::nextafter(f, inf) - f));
        ASSERT_EQ(coordinate_tolerance(f), expected) << f;
    }
}

// The tolerance of a point from the exponent of |p|^2 is that of its norm, bit for bit: at random
// points of every size, at points whose |p|^2 lies a few units in the last place either side of
// every power of two (where the roundings of the root carry the norm into the next binade), and
// at zero, subnormal, huge and non-finite coordinates.
TEST(CoordinateTolerance, OfAPointIsThatOfItsNorm) {
    std::vector<Vec3> points;
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Powers up to 140 go past the largest float, which is just under 2^128.
    std::uniform_int_distribution<int> power(-80, 140);
    for (int k = 0; k < 200000; ++k) {
        const double scale = std::ldexp(1.0, power(engine));
        points.push_back(Vec3{unit(engine), unit(engine), unit(engine)} * scale);
    }
    for (int e = -60; e <= 300; ++e) {
        const double r = std::ldexp(1.0, e);
        double x = r;
        // Starts 8 representable values below 2^e; the 16 steps that follow end 7 above it.
        for (int k = 0; k < 8; ++k) x = std::nextafter(x, 0.0);
        for (int k = 0; k < 16; ++k, x = std::nextafter(x, 2.0 * r)) {
            points.push_back({x, 0, 0});
            points.push_back({0, -x, 0});
            // |p|^2 near 2^(2e+1), an odd power, and its neighbours.
            points.push_back({x, x, 0});
            // The squares 0.5625 + 1 + 0.4375 add up to 2, so this is again near an odd power, now
            // with three unequal coordinates.
            points.push_back({x * 0.75, x, x * std::sqrt(0.4375)});
        }
        // |p|^2 a few units in the last place either side of 4^e, found directly.
        double s = r * r;
        for (int k = 0; k < 4; ++k) s = std::nextafter(s, 0.0);
        for (int k = 0; k < 8; ++k, s = std::nextafter(s, 1e300)) {
            // Two coordinates take a third of `s` each and the last takes what remains, so that
            // the sum lands close to `s`; the max keeps rounding from putting a negative number
            // under the root.
            const double a = std::sqrt(s / 3.0);
            points.push_back({a, a, std::sqrt(std::max(0.0, s - 2.0 * a * a))});
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Squares of the smallest values underflow to zero. 1.3e154 squared still fits in a double,
    // but three such squares together overflow.
    for (const double v : {0.0, -0.0, 4.9e-324, 1e-310, 0.4999999999, 0.5, 0.7071067811865476, 1.0,
                           1e154, 1.3e154, 1e200, 1.7e308, inf, -inf, nan})
        for (const Vec3& p : {Vec3{v, 0, 0}, Vec3{v, v, v}, Vec3{0.5, v, -v}}) points.push_back(p);
    // Compares bits because NaN never equals itself under ==.
    for (const Vec3& p : points)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(tolerance_at(p)),
                  std::bit_cast<std::uint64_t>(coordinate_tolerance(norm(p))))
            << p.x << " " << p.y << " " << p.z;
}

// Each bound moves outwards by the tolerance of its own value, so the two sides of an axis may
// move by different amounts; 0 and 0.5 both get the floor.
TEST(CoordinateTolerance, PadBoundsWidensEachSideByItsOwnTolerance) {
    double lo[2] = {-3.0, 0.0}, hi[2] = {100.0, 0.5};
    pad_bounds(lo, hi, 2);
    EXPECT_EQ(lo[0], -3.0 - 4.76837158203125e-7);
    EXPECT_EQ(hi[0], 100.0 + 1.52587890625e-5);
    EXPECT_EQ(lo[1], -1.1920928955078125e-7);
    EXPECT_EQ(hi[1], 0.5 + 1.1920928955078125e-7);
}

// Ties go to the higher axis: (1, 1, 0) gives 1 and (1, 0, 1) gives 2. The zero vector gives axis
// 2 but is not aligned. A sideways part of 1e-4 still counts as aligned, 2e-3 does not.
TEST(AxisOfDirection, DominantAxisAndAlignment) {
    struct Case {
        Vec3 v;
        int axis;
        bool aligned;
    };
    for (const Case& c :
         {Case{{1, 1, 0}, 1, false}, Case{{0, -2, 0}, 1, true}, Case{{0, 0, 0}, 2, false},
          Case{{3, 0, 0}, 0, true}, Case{{1, 0, 1}, 2, false}, Case{{2e-3, 0, 1}, 2, false},
          Case{{1e-4, 0, 1}, 2, true}}) {
        // The axis is written even when the result is false; -1 would show that it was not.
        int axis = -1;
        EXPECT_EQ(axis_of_direction(c.v, axis), c.aligned) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_EQ(axis, c.axis);
    }
}

TEST(Transforms, PointsDividedByWAndComposedInnerFirst) {
    Mat4 m = identity_matrix();
    m[3][3] = 2.0; // fourth column (0, 0, 0, 2)
    EXPECT_EQ(transform_point(m, {2, 4, -6}), (Vec3{1, 2, -3}));

    const Transform t = Transform::translation({1, 0, 0});
    const Transform s = uniform_scale(2);
    // The second argument acts first: the origin moves to x = 1, then doubles to 2. The other
    // order would give 1.
    const Transform ts = compose(s, t); // translate, then scale
    EXPECT_EQ(transform_point(ts.matrix, {0, 0, 0}), (Vec3{2, 0, 0}));
    EXPECT_EQ(transform_point(ts.inverse, {2, 0, 0}), (Vec3{0, 0, 0}));

    // In x, [-1, 1] shifts to [0, 2] and doubles to [0, 4]; z is only doubled.
    const Bounds3 b = transform_bounds(ts.matrix, Bounds3::from(-1, -1, -1, 1, 1, 1));
    EXPECT_EQ(b.min[0], 0);
    EXPECT_EQ(b.max[0], 4);
    EXPECT_EQ(b.min[2], -2);
}

// The quick local point of a shifting placement is the matrix product, bit for bit: signed zeros
// (also in the shift), subnormal, huge and non-finite coordinates; and other placements keep to
// the product.
TEST(GeometryInterface, LocalPointsAreTheMatrixProductBitForBit) {
    // Sets the local shift directly, so that a chosen signed zero reaches `to_local` as given.
    const auto shift = [](const Vec3& to_local) {
        Transform t = Transform::identity();
        for (int k = 0; k < 3; ++k) {
            t.inverse[3][k] = to_local[k];
            t.matrix[3][k] = -to_local[k];
        }
        return t;
    };
    const Transform placements[] = {Transform::identity(),
                                    Transform::translation({0.25, -3, 0}),
                                    shift({-0.0, 1e-300, 7}),
                                    shift({0.0, -0.0, -0.0}),
                                    shift({1e308, -1e308, 0.5}),
                                    uniform_scale(2),
                                    compose(Transform::translation({1, 2, 3}), uniform_scale(-1))};
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,      -0.0,    1.0,  -2.5,
                             4.9e-324, -1e-310, 0.1,  -1e300,
                             1.7e308,  inf,     -inf, std::numeric_limits<double>::quiet_NaN()};
    // Compares bit patterns because == treats 0.0 and -0.0 as equal and NaN as unequal to itself.
    const auto bits = [](const Vec3& v) {
        return std::array<std::uint64_t, 3>{std::bit_cast<std::uint64_t>(v.x),
                                            std::bit_cast<std::uint64_t>(v.y),
                                            std::bit_cast<std::uint64_t>(v.z)};
    };
    for (const Transform& placement : placements) {
        const ProbeBall ball(placement, false);
        for (const double x : values)
            for (const double y : values)
                for (const double z : values) {
                    const Vec3 p{x, y, z};
                    ASSERT_EQ(bits(ball.local_point(p)),
                              bits(transform_point(ball.to_local.matrix, p)))
                        << x << " " << y << " " << z << " shift " << ball.to_local.matrix[3][0]
                        << " " << ball.to_local.matrix[3][1] << " " << ball.to_local.matrix[3][2];
                }
    }
}

// World x = 6.5 maps to (6.5 - 5) / 2 = 0.75, and the tolerance shrinks by the same factor, 1e-3
// to 5e-4. World 7.1 maps to 1.05, beyond 1 + 5e-4.
TEST(GeometryInterface, UniformScalingOfTwo) {
    ProbeBall ball(compose(Transform::translation({5, 0, 0}), uniform_scale(2)), true);
    EXPECT_DOUBLE_EQ(ball.local_scale(), 0.5);
    EXPECT_EQ(ball.to_local.matrix, ball.to_world.inverse);

    EXPECT_TRUE(ball.contains({6.5, 0, 0}, true, 1e-3));
    EXPECT_DOUBLE_EQ(ball.last_tolerance, 5e-4);
    EXPECT_EQ(ball.last_point, (Vec3{0.75, 0, 0}));
    EXPECT_FALSE(ball.contains({7.1, 0, 0}, true, 1e-3));

    const Surface r = ball.normal({8, 0, 0}, false, 1e-6);
    EXPECT_EQ(r.normal, (Vec3{1, 0, 0}));
    EXPECT_DOUBLE_EQ(r.distance, 1.0); // local distance 0.5 doubled
    EXPECT_TRUE(r.unambiguous);

    const Bounds3 b = ball.bounds();
    EXPECT_EQ(b.min[0], 3);
    EXPECT_EQ(b.max[0], 7);
}

TEST(GeometryInterface, NormalsStayNormalUnderAStretch) {
    // The unit ball stretched to an ellipsoid with semi-axes (2, 1, 1).
    Transform stretch;
    stretch.matrix[0][0] = 2;
    stretch.inverse[0][0] = 0.5;
    struct Radial : ProbeBall {
        using ProbeBall::ProbeBall;
        // Returns the normal unnormalised, so the unit length checked below has to come from
        // `normal`.
        Surface normal_local(const Vec3& q, bool, double) const override {
            return {q, norm(q) - 1, true};
        }
    } radial(stretch, false);
    // 0.01 outside the surface point at 45 degrees, along the surface's true normal there.
    const double c = std::sqrt(0.5);
    const Vec3 surface{2 * c, c, 0};
    // The normal follows the gradient of x^2/4 + y^2, which at (2c, c) is proportional to (c/2,
    // c). Stretching the local normal like a point would give (2c, c) instead.
    const Vec3 normal = Vec3{c / 2, c, 0} / norm(Vec3{c / 2, c, 0});
    const Surface r = radial.normal(surface + 0.01 * normal, false, 1e-6);
    EXPECT_NEAR(norm(r.normal), 1.0, 1e-15);
    EXPECT_LT(std::acos(std::min(1.0, dot(r.normal, normal))),
              0.005); // within 0.3 degrees
    EXPECT_NEAR(r.distance, 0.01, 5e-5);
    // A rotation with a uniform scaling keeps the distance and turns the normal with it.
    Transform turn;
    // Rows are the images of the local axes: x goes to 3y and y to -3x, a quarter turn about z.
    // World (0, 4.5, 0) is local (1.5, 0, 0), 0.5 outside, hence 1.5 in the world.
    turn.matrix[0] = {0, 3, 0, 0};
    turn.matrix[1] = {-3, 0, 0, 0};
    turn.matrix[2] = {0, 0, 3, 0};
    turn.inverse[0] = {0, -1.0 / 3, 0, 0};
    turn.inverse[1] = {1.0 / 3, 0, 0, 0};
    turn.inverse[2] = {0, 0, 1.0 / 3, 0};
    Radial turned(turn, false);
    const Surface m = turned.normal({0, 4.5, 0}, false, 1e-6);
    EXPECT_NEAR(m.distance, 1.5, 1e-15);
    EXPECT_LT(norm(m.normal - Vec3{0, 1, 0}), 1e-15);
}

// A zero normal gives no direction along which to measure the scale, so the local -1 comes back as
// it is, not as -2.
TEST(GeometryInterface, ZeroNormalLeavesTheDistanceUnscaled) {
    ProbeBall ball(uniform_scale(2), false);
    ball.local_normal = {0, 0, 0};
    const Surface r = ball.normal({0, 0, 0}, false, 1e-6);
    EXPECT_EQ(r.normal, (Vec3{0, 0, 0}));
    EXPECT_DOUBLE_EQ(r.distance, -1.0);
}

// With false as the second constructor argument, `edge_at` answers without calling `edge_local`.
// The sheet reports angle 0 in place of the local 1.0.
TEST(GeometryInterface, EdgeQueries) {
    ProbeBall plain(Transform::identity(), false);
    double angle = -1;
    int axis = -1;
    EXPECT_FALSE(plain.edge_at({1, 0, 0}, angle, axis));
    EXPECT_EQ(plain.edge_calls, 0);

    ProbeBall edged(Transform::identity(), true);
    EXPECT_TRUE(edged.edge_at({1, 0, 0}, angle, axis));
    EXPECT_EQ(edged.edge_calls, 1);
    EXPECT_EQ(axis, 0);
    EXPECT_EQ(angle, 1.0);

    ProbeBall sheet(Transform::identity(), true, {2, true, true});
    EXPECT_TRUE(sheet.edge_at({1, 0, 0}, angle, axis));
    EXPECT_EQ(angle, 0.0);

    // A local x edge rotated 45 degrees about z is not along a world axis.
    Transform r;
    const double c = std::sqrt(0.5);
    r.matrix[0] = {c, c, 0, 0};
    r.matrix[1] = {-c, c, 0, 0};
    r.inverse[0] = {c, -c, 0, 0};
    r.inverse[1] = {c, c, 0, 0};
    ProbeBall tilted(r, true);
    EXPECT_FALSE(tilted.edge_at({1, 0, 0}, angle, axis));
}

// `ProbeBall` overrides neither sheet method, so the base versions run and end the process with
// code 1. `EXPECT_EXIT` runs each call in a child process, which lets the test carry on, and
// matches the message on stderr.
TEST(GeometryInterfaceDeath, SheetQueriesAreUnsupportedByDefault) {
    ProbeBall ball(Transform::identity(), false);
    EXPECT_EXIT(ball.within_sheet_extent({0, 0, 0}, 1e-6), ::testing::ExitedWithCode(1),
                "^An internal error has occured\\. Please contact Brevandt support\\.$");
    EXPECT_EXIT(ball.sheet_normal({0, 0, 0}, 1e-6), ::testing::ExitedWithCode(1),
                "^An internal error has occured\\. Please contact Brevandt support\\.$");
}

} // namespace
} // namespace orvane
