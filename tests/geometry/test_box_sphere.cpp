#include "geometry/box.hpp"
#include "geometry/cylinder.hpp"
#include "geometry/matrix_inverse.hpp"
#include "geometry/sphere.hpp"
#include "geometry/tolerance.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

namespace orvane {
namespace {

constexpr double T = 1e-6;
constexpr double HALF_PI = 1.5707963267948966;

std::string show(const Vec3& v) {
    std::ostringstream out;
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

Box unit_box() {
    return Box(Transform::identity(), {1, 1, 1});
}

TEST(Box, EdgeQueries) {
    struct Case {
        Vec3 q;
        bool edge;
        int edge_axis;
    };
    const Case cases[] = {
        {{1, 1, 0}, true, 2},           // x and y faces
        {{1, 0, 1}, true, 1},           // x and z faces
        {{0, -1, 1}, true, 0},          // y and z faces
        {{-1, 1 + 5e-7, 0.3}, true, 2}, // within the tolerance of both faces
        {{1, 1, 1}, false, 0},          // corner
        {{1, 0, 0}, false, 1},          // one face
        {{0.5, 0, 0}, false, 0},        // no face
        {{0, 1, -1}, true, 0},
    };
    const Box box = unit_box();
    for (const Case& c : cases) {
        double angle = -1;
        int edge_axis = -1;
        EXPECT_EQ(box.edge_local(c.q, T, angle, edge_axis), c.edge) << show(c.q);
        // Both outputs are written once the point is inside, whatever the answer.
        EXPECT_EQ(edge_axis, c.edge_axis) << show(c.q);
        EXPECT_EQ(angle, HALF_PI) << show(c.q);
    }
    double angle = -1;
    int edge_axis = -1;
    EXPECT_FALSE(box.edge_local({1.1, 1, 0}, T, angle, edge_axis)); // outside: nothing written
    EXPECT_EQ(angle, -1);
    EXPECT_EQ(edge_axis, -1);
}

TEST(Box, ContainsWithinTheTolerance) {
    const Box box(Transform::identity(), {1, 2, 3});
    EXPECT_TRUE(box.contains_local({1 + 5e-7, -2 - 5e-7, 3}, false, T));
    EXPECT_TRUE(box.contains_local({0, 0, -3}, true, 0));
    EXPECT_FALSE(box.contains_local({0, 2 + 2e-6, 0}, false, T));
    EXPECT_FALSE(box.contains_local({0, 0, NAN}, false, T));
}

TEST(Box, Normals) {
    struct Case {
        Vec3 half_size, q, n;
        double distance;
        bool unambiguous;
    };
    const double sqrt2 = std::sqrt(2.0);
    const Case cases[] = {
        {{1, 1, 1}, {0.9, 0, 0}, {1, 0, 0}, 0.9 - 1, true},
        {{1, 1, 1}, {-0.95, 0.1, 0}, {-1, 0, 0}, 0.95 - 1, true},
        // Centre: all three faces tie, z wins, and sign(0) leaves the normal zero.
        {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, -1, false},
        // x and y faces tie: y wins.
        {{1, 1, 1}, {0.5, 0.5, 0}, {0, 1, 0}, -0.5, false},
        {{1, 2, 3}, {0.5, -1.8, 0}, {0, -1, 0}, 1.8 - 2, true},
        {{1, 2, 3}, {0, 0, 2.5}, {0, 0, 1}, -0.5, true},
        {{1, 1, 1}, {1, 1 - 5e-7, 0}, {1, 0, 0}, 0, false}, // two faces within t
        // Outside: the vector to the nearest box point, unambiguous.
        {{1, 1, 1}, {2, 2, 0}, {1, 1, 0}, sqrt2, true},
        {{1, 1, 1}, {1.5, -0.2, 0.7}, {0.5, 0, 0}, 0.5, true},
        {{1, 1, 1}, {-2, -3, 4}, {-1, -2, 3}, std::sqrt(14.0), true},
    };
    for (const Case& c : cases) {
        const Box box(Transform::identity(), c.half_size);
        const Surface r = box.normal_local(c.q, true, T);
        EXPECT_EQ(r.normal, c.n) << show(c.q) << " -> " << show(r.normal);
        EXPECT_NEAR(r.distance, c.distance, 1e-15) << show(c.q);
        EXPECT_EQ(r.unambiguous, c.unambiguous) << show(c.q);
    }
}

TEST(Box, SheetQueries) {
    struct Case {
        int axis;
        Vec3 q;
        Vec2 n;
        double distance;
        bool unambiguous;
    };
    const Case cases[] = {
        // Inside the rectangle: the nearer edge, the other axis on a tie.
        {2, {0.5, 0.9, 40}, {0, 1}, 0.9 - 1, true},
        {2, {-0.9, 0.5, 0}, {-1, 0}, 0.9 - 1, true},
        {0, {5, 0.5, -0.9}, {0, -1}, 0.9 - 1, true},
        {1, {0.95, 7, 0.2}, {1, 0}, 0.95 - 1, true},
        {2, {0.5, 0.5, 0}, {0, 1}, -0.5, true},
        {2, {1, 1 - 5e-7, 0}, {1, 0}, 0, false}, // within t of the corner
        {2, {0, 0, 0}, {0, 0}, -1, true},        // sign(0): no direction
        // Outside the rectangle.
        {2, {2, -3, 0}, {1, -2}, std::sqrt(5.0), true},
        {2, {0.5, 1.5, 100}, {0, 0.5}, 0.5, true},
    };
    for (const Case& c : cases) {
        const Box box(Transform::identity(), {1, 1, 1}, {c.axis, true, true});
        const SheetSurface r = box.sheet_normal(c.q, T);
        EXPECT_EQ(r.normal, c.n) << c.axis << " " << show(c.q) << " -> " << r.normal.x << ", "
                                 << r.normal.y;
        EXPECT_NEAR(r.distance, c.distance, 1e-15) << show(c.q);
        EXPECT_EQ(r.unambiguous, c.unambiguous) << show(c.q);
    }

    const Box sheet(Transform::identity(), {100, 100, 0.5}, {2, true, true});
    EXPECT_TRUE(sheet.within_sheet_extent({1e3, -1e3, 0.5 + 5e-7}, T)); // only the normal axis
    EXPECT_TRUE(sheet.within_sheet_extent({0, 0, -0.5}, 0));
    EXPECT_FALSE(sheet.within_sheet_extent({0, 0, 0.6}, T));
    const Box across(Transform::identity(), {100, 100, 0.5}, {0, true, true});
    EXPECT_FALSE(across.within_sheet_extent({100.1, 0, 0}, T));
}

TEST(Box, WorldQueriesThroughThePlacement) {
    Box box(Transform::translation({1, 2, 3}), {1, 2, 3});
    EXPECT_EQ(box.has_edges(), 1);
    const Bounds3& b = box.bounds();
    EXPECT_EQ(b.min[0], 0);
    EXPECT_EQ(b.min[2], 0);
    EXPECT_EQ(b.max[1], 4);
    EXPECT_EQ(b.max[2], 6);

    double angle = 0;
    int world_axis = -1;
    EXPECT_TRUE(box.edge_at({2, 4, 3}, angle, world_axis));
    EXPECT_EQ(world_axis, 2);
    EXPECT_EQ(angle, HALF_PI);

    const Surface r = box.normal({1, 2, 5.5}, false, T);
    EXPECT_EQ(r.normal, (Vec3{0, 0, 1}));
    EXPECT_DOUBLE_EQ(r.distance, -0.5);
    EXPECT_TRUE(r.unambiguous);
}

TEST(Sphere, ContainsAndNormals) {
    const Sphere ball(Transform::identity(), 1);
    EXPECT_EQ(ball.has_edges(), 0);
    EXPECT_TRUE(ball.contains_local({1.0000005, 0, 0}, false, T));
    EXPECT_TRUE(ball.contains_local({0.6, 0.8, 0}, true, 0));
    EXPECT_FALSE(ball.contains_local({0.6, 0.8 + 2e-6, 0}, false, T));

    struct Case {
        Vec3 q, n;
        double distance;
        bool unambiguous;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, -1, false},
        {{5e-7, 0, 0}, {5e-7, 0, 0}, 5e-7 - 1, false}, // within t of the centre
        {{0, 2, 0}, {0, 2, 0}, 1, true},               // not normalised
        {{0.3, 0, -0.4}, {0.3, 0, -0.4}, -0.5, true},
    };
    for (const Case& c : cases) {
        const Surface r = ball.normal_local(c.q, true, T);
        EXPECT_EQ(r.normal, c.n) << show(c.q);
        EXPECT_NEAR(r.distance, c.distance, 1e-15) << show(c.q);
        EXPECT_EQ(r.unambiguous, c.unambiguous) << show(c.q);
    }

    double angle = 0;
    int edge_axis = 0;
    EXPECT_FALSE(ball.edge_local({1, 0, 0}, T, angle, edge_axis));

    Sphere placed(Transform::translation({-1, 0, 2}), 0.5);
    const Bounds3& b = placed.bounds();
    EXPECT_EQ(b.min[0], -1.5);
    EXPECT_EQ(b.max[0], -0.5);
    EXPECT_EQ(b.min[2], 1.5);
    EXPECT_EQ(b.max[2], 2.5);
}

TEST(SphereDeath, SheetQueriesAreUnsupported) {
    const Sphere ball(Transform::identity(), 1);
    EXPECT_INTERNAL_ERROR(ball.within_sheet_extent({0, 0, 0}, T));
    EXPECT_INTERNAL_ERROR(ball.sheet_normal({0.5, 0, 0}, T));
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// A turn about z and x, a scaling by 1.7 and a shift far from the origin.
Transform turned_placement() {
    const double a = 0.37, b = -1.1, k = 1.7;
    const Mat4 z = {{{std::cos(a), std::sin(a), 0, 0},
                     {-std::sin(a), std::cos(a), 0, 0},
                     {0, 0, 1, 0},
                     {0, 0, 0, 1}}};
    const Mat4 x = {{{1, 0, 0, 0},
                     {0, std::cos(b), std::sin(b), 0},
                     {0, -std::sin(b), std::cos(b), 0},
                     {0, 0, 0, 1}}};
    Mat4 m = multiply(multiply(z, x), {{{k, 0, 0, 0}, {0, k, 0, 0}, {0, 0, k, 0}, {0, 0, 0, 1}}});
    m[3] = {312.25, -41.5, 7.125, 1};
    return {m, invert_full_pivot(m)};
}

// Along world lines through a solid, on points spread over the line and on points a hair (down to
// a few units in the last place) off where the line crosses the surface: a sure answer is the
// answer `contains` gives with no tolerance and with the largest one of the line, and farther
// from the surface than the tolerance and the slack the solid is sure.
void expect_certainty_agrees(const Geometry& solid, const Vec3& centre, double size) {
    int sure = 0, unsure_far = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int row = 0; row < 49; ++row) {
            Vec3 p = centre;
            p[(axis + 1) % 3] += size * (row % 7 - 3) / 2.9;
            p[(axis + 2) % 3] += size * (row / 7 - 3) / 3.1;
            const double reach = std::fabs(centre[axis]) + 2 * size;
            const std::optional<LocalLine> line = solid.local_line(p, axis, reach);
            ASSERT_TRUE(line.has_value());
            const double far = std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]) + reach;
            const double most = coordinate_tolerance(far) * solid.local_scale();
            std::vector<double> along;
            for (int k = 0; k <= 400; ++k) along.push_back(centre[axis] + size * (k / 100.0 - 2));
            // The crossings, found by bisection, and points just beside them.
            for (std::size_t k = 1; k < 401; ++k) {
                Vec3 a = p, b = p;
                a[axis] = along[k - 1];
                b[axis] = along[k];
                if (solid.contains(a, false, 0.0) == solid.contains(b, false, 0.0)) continue;
                double lo = along[k - 1], hi = along[k];
                for (int i = 0; i < 200 && std::nextafter(lo, hi) != hi; ++i) {
                    const double mid = 0.5 * (lo + hi);
                    Vec3 m = p;
                    m[axis] = mid;
                    (solid.contains(m, false, 0.0) == solid.contains(a, false, 0.0) ? lo : hi) =
                        mid;
                }
                for (const double d : {0.0, 1e-15, 1e-13, 1e-11, 1e-9, 1e-7, 1e-5})
                    for (const double s : {lo - d * size, hi + d * size}) along.push_back(s);
            }
            for (const double s : along) {
                Vec3 x = p;
                x[axis] = s;
                const Certainty c =
                    solid.certainty_local(line->origin + s * line->direction, most, line->slack);
                const double tol = coordinate_tolerance(norm(x));
                if (c == Certainty::unsure) {
                    const Surface n = solid.normal(x, false, tol);
                    // Unsure within the tolerance and the slack (both local lengths, at least a
                    // world length at scales of 1 and 1.7).
                    if (std::fabs(n.distance) > 4 * (most + line->slack) + 1e-7 * size)
                        ++unsure_far;
                    continue;
                }
                ++sure;
                const bool inside = c == Certainty::inside;
                EXPECT_EQ(solid.contains(x, false, tol), inside) << show(x) << " axis " << axis;
                EXPECT_EQ(solid.contains(x, false, 0.0), inside) << show(x) << " axis " << axis;
            }
        }
    EXPECT_GT(sure, 40000);
    EXPECT_EQ(unsure_far, 0);
}

TEST(Certainty, SureAnswersAreTheAnswersOfContains) {
    const Transform turned = turned_placement();
    const Vec3 shift = transform_point(turned.matrix, {});
    expect_certainty_agrees(Sphere(Transform::identity(), 0.6), {0.013, -0.021, 0.007}, 0.6);
    expect_certainty_agrees(Sphere(turned, 0.6), shift, 1.0);
    expect_certainty_agrees(Box(Transform::identity(), {0.3, 0.02, 1.5}), {0.01, 0, -0.2}, 1.5);
    expect_certainty_agrees(Box(turned, {0.3, 0.5, 0.2}), shift, 1.0);
    const Vec3 middle = transform_point(turned.matrix, {0, 0, 0.4});
    expect_certainty_agrees(Cylinder(turned, {0, 0, 0.8}, 0.45), middle, 1.0);
    expect_certainty_agrees(Cylinder(Transform::translation({0.01, 0, 0.3}), {0, 0, -1.1}, 0.3),
                            {0.01, 0, -0.25}, 1.1);
    // A sideways extrusion is asked point by point.
    const Cylinder slanted(Transform::identity(), {0.1, 0, 1}, 0.5);
    EXPECT_FALSE(slanted.tells_certainty());
    EXPECT_EQ(slanted.certainty_local({0, 0, 0.5}, 1e-7, 0.0), Certainty::unsure);
    // A sheet: a box of no thickness along z is never surely inside.
    const Box sheet(Transform::translation({0, 0, 0.25}), {1, 1, 0});
    EXPECT_EQ(sheet.certainty_local({0.1, 0.1, 0}, 1e-7, 0.0), Certainty::unsure);
    EXPECT_EQ(sheet.certainty_local({0.1, 0.1, 1e-3}, 1e-7, 0.0), Certainty::outside);
}

// A projective placement bends a world line; the solid is then asked point by point.
TEST(Certainty, NoLineUnderAProjectivePlacement) {
    Mat4 m = identity_matrix();
    m[0][3] = 0.25;
    const Sphere ball({m, invert_full_pivot(m)}, 1.0);
    EXPECT_FALSE(ball.local_line({0, 0.5, 0.5}, 0, 2.0).has_value());
    EXPECT_TRUE(Sphere(Transform::identity(), 1.0).local_line({0, 0.5, 0.5}, 0, 2.0).has_value());
}

} // namespace
} // namespace orvane
