#include "geometry/box.hpp"
#include "geometry/sphere.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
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
