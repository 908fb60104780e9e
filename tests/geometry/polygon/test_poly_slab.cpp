#include "geometry/polygon/poly_slab.hpp"
#include "geometry/polygon/polygon_fixtures.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace orvane {
namespace {

using test::show;

constexpr double T = 1e-6;
constexpr double HALF_PI = 1.5707963267948966;

const std::vector<Vec2> SQUARE{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const std::vector<Vec2> L_SHAPE{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
const std::vector<Vec2> PENTAGON{{0, 0}, {1, 0}, {1, 0.9}, {0.9, 1}, {0, 1}};

std::string show3(const Vec3& p) {
    std::ostringstream s;
    s << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return s.str();
}

PolySlab straight(const std::vector<Vec2>& v, double length = 2, double dilation = 0,
                  std::vector<double> bulges = {}) {
    if (bulges.empty()) bulges.assign(v.size(), 0.0);
    return PolySlab(v, {0, 0, length}, dilation, bulges, Transform::identity());
}

SlantedPolySlab slanted(const std::vector<Vec2>& v, double length, double tan_angle,
                        double dilation = 0) {
    return SlantedPolySlab(v, length, dilation, std::atan(tan_angle), Transform::identity());
}

void expect_square(const Polygon& p, double lo, double hi) {
    ASSERT_EQ(p.size(), 4u);
    const Vec2 corners[] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(p.vertices[i].x, corners[i].x, 1e-12) << i;
        EXPECT_NEAR(p.vertices[i].y, corners[i].y, 1e-12) << i;
    }
}

TEST(PolySlab, UnitSquareQueries) {
    const std::vector<Vec2> clockwise(SQUARE.rbegin(), SQUARE.rend());
    for (const auto* v : {&SQUARE, &clockwise}) {
        const PolySlab slab = straight(*v);
        EXPECT_EQ(slab.has_edges(), 1);
        EXPECT_TRUE(slab.indexed);
        EXPECT_TRUE(slab.contains_local({0.5, 0.5, 1}, true, T));
        EXPECT_FALSE(slab.contains_local({1.5, 0.5, 1}, true, T));
        EXPECT_FALSE(slab.contains_local({0.5, 0.5, 2.1}, true, T));

        struct Case {
            Vec3 q;
            bool edge;
            double angle;
            int edge_axis;
        };
        const Case cases[] = {
            {{0.5, 0, 0}, true, HALF_PI, 0}, // bottom cap edge along u
            {{0, 0.5, 2}, true, HALF_PI, 1}, // top cap edge along v
            {{0, 0, 1}, true, HALF_PI, 2},   // corner between the caps
            {{1, 1 + 5e-7, 0.3}, true, HALF_PI, 2},
            {{0.5, 0.5, 1}, false, 0, -1},
            {{0.5, 0, 1}, false, 0, -1},   // on a wall, not at a corner
            {{0.5, 0.5, 0}, false, 0, -1}, // inside a cap
            {{0.5, 0, 2.5}, false, 0, -1}, // beyond the top
        };
        for (const Case& c : cases) {
            double angle = 0;
            int edge_axis = -1;
            ASSERT_EQ(slab.edge_local(c.q, T, angle, edge_axis), c.edge) << show3(c.q);
            if (!c.edge) continue;
            EXPECT_EQ(angle, c.angle) << show3(c.q);
            EXPECT_EQ(edge_axis, c.edge_axis) << show3(c.q);
        }
    }
}

TEST(PolySlab, CornerEdgesFollowTheInteriorAngles) {
    // At the reflex corner of the L the edge is 3pi/2; at a vertex between collinear edges there
    // is none.
    const PolySlab l = straight(L_SHAPE);
    double angle = 0;
    int edge_axis = -1;
    ASSERT_TRUE(l.edge_local({1, 1, 1}, T, angle, edge_axis));
    EXPECT_NEAR(angle, 3 * HALF_PI, 1e-15);
    const PolySlab collinear = straight({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}});
    EXPECT_FALSE(collinear.edge_local({1, 0, 1}, T, angle, edge_axis));
    EXPECT_TRUE(collinear.edge_local({2, 0, 1}, T, angle, edge_axis));
    // With an arc the scan is used, and a corner next to an arc is no edge.
    const PolySlab moon = straight(SQUARE, 2, 0, {1, 0, 0, 0});
    EXPECT_FALSE(moon.indexed);
    EXPECT_FALSE(moon.edge_local({0, 0, 1}, T, angle, edge_axis));
    EXPECT_TRUE(moon.edge_local({1, 1, 1}, T, angle, edge_axis));
    EXPECT_TRUE(moon.edge_local({1, 0.5, 0}, T, angle, edge_axis));
    EXPECT_EQ(edge_axis, 1);
    EXPECT_FALSE(moon.edge_local({0.5, -0.5, 0}, T, angle, edge_axis)); // the arc's own cap edge
}

TEST(PolySlab, DilationAndBounds) {
    expect_square(straight(SQUARE, 2, 0.1).polygon, -0.1, 1.1);
    expect_square(straight(SQUARE, 2, -0.1).polygon, 0.1, 0.9);
    // A bulge below 2^-23 is a straight edge, so the dilation applies.
    expect_square(straight(SQUARE, 2, 0.1, {1e-9, 0, 0, 0}).polygon, -0.1, 1.1);

    const PolySlab moon(SQUARE, {0.5, -0.25, 3}, 0, {1, 0, 0, 0},
                        Transform::translation({5, 0, 0}));
    const Bounds3 b = moon.bounds();
    EXPECT_NEAR(b.min[0], 5, 1e-12);
    EXPECT_NEAR(b.max[0], 6.5, 1e-12);
    EXPECT_NEAR(b.min[1], -0.75, 1e-12); // the half circle reaches v = -0.5, sheared by -0.25
    EXPECT_NEAR(b.max[1], 1, 1e-12);
    EXPECT_EQ(b.min[2], 0);
    EXPECT_EQ(b.max[2], 3);

    // Shrunk past its width, a thin rectangle's short edges turn round: it cannot be built.
    const PolySlab thin = straight({{0, 0}, {1, 0}, {1, 0.1}, {0, 0.1}}, 1, -0.06);
    EXPECT_NE(thin.load_error.find("dilation turns edge 1"), std::string::npos) << thin.load_error;
    EXPECT_TRUE(straight(SQUARE, 1, -0.4).load_error.empty());
}

TEST(PolySlabDeath, ArcsCannotBeDilated) {
    EXPECT_INTERNAL_ERROR(straight(SQUARE, 2, 0.1, {0.5, 0, 0, 0}));
}

// Two vertices joined by two half circles make a disc.
TEST(PolySlab, TwoVerticesWithArcs) {
    const PolySlab disc = straight({{0, 0}, {2, 0}}, 1, 0, {1, 1});
    EXPECT_TRUE(disc.load_error.empty());
    EXPECT_TRUE(disc.contains_local({1, 0.9, 0.5}, true, T));
    EXPECT_TRUE(disc.contains_local({1, -0.9, 0.5}, true, T));
    EXPECT_FALSE(disc.contains_local({1, 1.1, 0.5}, true, T));
    EXPECT_NEAR(disc.normal_local({1.5, 0, 0.5}, false, T).distance, -0.5, 1e-12);
}

TEST(PolySlab, SheetNormalOfTheSection) {
    const PolySlab slab = straight(SQUARE, 0); // a sheet
    const SheetSurface edge = slab.sheet_normal({0.5, 0.9, 0}, T);
    EXPECT_NEAR(edge.distance, -0.1, 1e-15);
    EXPECT_EQ(edge.normal, (Vec2{0, 1}));
    EXPECT_TRUE(edge.unambiguous);
    EXPECT_TRUE(slab.within_sheet_extent({0.5, 0.5, 5e-7}, T));
    EXPECT_FALSE(slab.within_sheet_extent({0.5, 0.5, 2e-6}, T));
}

TEST(PolySlab, SignedDistanceAgreesWithContainmentAroundArcOutlines) {
    std::mt19937 engine(47);
    std::uniform_real_distribution<double> uv(-1.6, 1.6), w(-0.5, 2);
    int checked = 0, inside = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const Polygon outline = test::random_arc_polygon(5 + trial % 7, engine);
        std::vector<double> bulges;
        for (const ArcEdge& arc : outline.arcs) bulges.push_back(arc.is_arc ? arc.bulge : 0.0);
        const PolySlab slab = straight(outline.vertices, 1.5, 0, bulges);
        for (int k = 0; k < 300; ++k) {
            const Vec3 q{uv(engine), uv(engine), w(engine)};
            const double distance = slab.normal_local(q, false, 0.0).distance;
            if (std::fabs(distance) < 1e-9) continue;
            const bool in = slab.contains_local(q, true, 0.0);
            ASSERT_EQ(distance < 0, in) << "trial " << trial << " at " << show3(q);
            ++checked;
            inside += in;
        }
    }
    EXPECT_GT(inside, checked / 10);
}

// Outlines that clean up to nothing: no crash, nothing inside, no bounds.
// Where a slab says a point lies inside beyond d, its normal's distance there is below -d:
// under shear, a stretching placement, a turn and a translation, for points at world depths
// around d off every wall and cap. The answer is true deep inside, and false on outlines that it
// cannot read (arcs).
TEST(PolySlab, InsideBeyondOnlyWhereTheNormalSaysSo) {
    Transform stretched;
    const double c = std::cos(0.3), s = std::sin(0.3);
    stretched.matrix = {
        {{2 * c, 2 * s, 0, 0}, {-0.5 * s, 0.5 * c, 0, 0}, {0, 0, 1.5, 0}, {0.3, -7, 2, 1}}};
    stretched.inverse = {
        {{c / 2, -2 * s, 0, 0}, {s / 2, 2 * c, 0, 0}, {0, 0, 1 / 1.5, 0}, {0, 0, 0, 1}}};
    stretched.inverse[3] = {0, 0, 0, 1};
    const Vec3 shift = transform_direction(stretched.inverse, {0.3, -7, 2});
    stretched.inverse[3] = {-shift.x, -shift.y, -shift.z, 1};
    struct Case {
        const char* what;
        PolySlab slab;
    };
    const std::vector<double> none(L_SHAPE.size(), 0.0);
    const Case cases[] = {
        {"L-shape", PolySlab(L_SHAPE, {0, 0, 2}, 0, none, Transform::identity())},
        {"sheared", PolySlab(L_SHAPE, {0.4, -0.3, 1.2}, 0, none, Transform::identity())},
        {"placed", PolySlab(L_SHAPE, {0.4, -0.3, 1.2}, 0.01, none, stretched)},
    };
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Case& k : cases) {
        const Bounds3 box = k.slab.bounds();
        int deep = 0;
        for (int i = 0; i < 20000; ++i) {
            Vec3 p;
            for (int a = 0; a < 3; ++a) p[a] = box.min[a] + box.extent(a) * unit(engine);
            const Surface near = k.slab.normal(p, false, T);
            // Half the points are moved to a depth of 0.5 to 4 times d under the nearest face.
            const double d = i % 3 == 0 ? 0.0 : T * (i % 3);
            if (i % 2 == 0)
                p = p - near.normal * (near.distance + d * 0.5 * (1 + 7 * unit(engine)));
            const double distance = k.slab.normal(p, false, T).distance;
            if (!k.slab.inside_beyond(p, d)) continue;
            ++deep;
            EXPECT_LT(distance, -d) << k.what << " at " << show3(p) << " d " << d;
        }
        EXPECT_GT(deep, 2000) << k.what;
    }
    const PolySlab arcs = straight(SQUARE, 2, 0, {0.5, 0, 0, 0});
    EXPECT_FALSE(arcs.inside_beyond({0.5, 0.5, 1}, T));
    EXPECT_TRUE(straight(SQUARE).inside_beyond({0.5, 0.5, 1}, T));
}

TEST(PolySlab, OutlineWithoutVertices) {
    const std::vector<Vec2> point(5, Vec2{0.3, 0.3});
    const PolySlab slab = straight(point);
    ASSERT_EQ(slab.polygon.size(), 1u);
    EXPECT_EQ(slab.load_error, "PolySlab outline has 1 distinct vertices; it needs at least three");
    EXPECT_FALSE(slanted({{0, 0}, {1, 0}, {1, 1e-9}}, 2, 0.1).load_error.empty());
    EXPECT_FALSE(slab.contains_local({0.5, 0.5, 1}, true, T));
    EXPECT_GT(slab.normal_local({0.5, 0.5, 1}, false, T).distance, 0);
    // Dilated onto its centre, the square is a line along w; slanted, a pyramid below w = 0.
    const PolySlab line = straight(SQUARE, 2, -0.5);
    EXPECT_TRUE(line.load_error.empty());
    EXPECT_TRUE(line.contains_local({0.5, 0.5, 1}, true, T));
    EXPECT_FALSE(line.contains_local({0.6, 0.5, 1}, true, T));
    double angle = 0;
    int edge_axis = -1;
    line.edge_local({0.5, 0.5, 1}, T, angle, edge_axis);
    EXPECT_NEAR(line.normal_local({0.6, 0.5, 1}, false, T).distance, 0.1, 1e-12);
    const SlantedPolySlab pyramid = slanted(SQUARE, 2, 0.5, -0.5);
    EXPECT_TRUE(pyramid.contains_local({0.5, 0.5, -0.5}, true, T));
    EXPECT_TRUE(pyramid.contains_local({0.2, 0.5, -0.9}, true, T));
    EXPECT_FALSE(pyramid.contains_local({0.5, 0.5, 0.5}, true, T));
    EXPECT_NEAR(pyramid.bounds().max[2], 0, 1e-12);
    EXPECT_NEAR(pyramid.normal_local({0.5, 0.5, 0.5}, false, T).distance, 0.5, 1e-9);

    const PolySlab empty = straight({});
    EXPECT_TRUE(empty.bounds().is_empty());
    EXPECT_FALSE(empty.contains_local({0, 0, 1}, true, T));
    empty.normal_local({0, 0, 1}, false, T);
    const SlantedPolySlab none = slanted({}, 2, 0.1);
    EXPECT_FALSE(none.contains_local({0, 0, 0}, true, T));
    EXPECT_FALSE(none.contains_local({0, 0, 0}, false, T));
    none.normal_local({0, 0, 0.5}, false, T);
    EXPECT_TRUE(none.bounds().is_empty());
}

TEST(SlantedPolySlab, ConvexSquare) {
    const SlantedPolySlab slab = slanted(SQUARE, 2, 0.1);
    EXPECT_FALSE(slab.needs_slice());
    EXPECT_EQ(slab.has_edges(), 0);
    expect_square(slab.bottom_polygon, -0.1, 1.1);
    expect_square(slab.top_polygon, 0.1, 0.9);
    EXPECT_FALSE(slab.contains_local({0.05, 0.5, 0.9}, false, T)); // the section starts at 0.09
    EXPECT_TRUE(slab.contains_local({0.05, 0.5, -0.9}, false, T));
    EXPECT_TRUE(slab.contains_local({0.0900005, 0.5, 0.9}, true, T));
    const Bounds3 b = slab.bounds();
    EXPECT_NEAR(b.min[0], -0.1, 1e-12);
    EXPECT_NEAR(b.max[1], 1.1, 1e-12);
    EXPECT_EQ(b.min[2], -1);
    EXPECT_EQ(b.max[2], 1);

    // The wall leans inward: its outward normal tilts towards +w.
    const Surface wall = slab.normal_local({0.2, 0.5, 0}, false, T);
    const Vec3& n = wall.normal;
    EXPECT_NEAR(wall.distance, -0.2 * std::cos(std::atan(0.1)), 1e-12);
    EXPECT_NEAR(n.y / n.x, 0, 1e-12);
    EXPECT_NEAR(n.z / -n.x, 0.1, 1e-12);
}

TEST(SlantedPolySlab, NonConvexSlicesPerPlane) {
    const SlantedPolySlab slab = slanted(L_SHAPE, 2, 0.1);
    ASSERT_TRUE(slab.load_error.empty()) << slab.load_error;
    EXPECT_TRUE(slab.needs_slice());
    // The right side of the upper arm lies at u = 1 - w * 0.1: at u = 0.97 the point is inside
    // the section at w = -0.5 and outside the one at w = 0.5.
    const Vec3 at_top{0.97, 1.5, 0.5}, at_bottom{0.97, 1.5, -0.5};
    EXPECT_FALSE(slab.contains_local(at_top, true, T));
    EXPECT_TRUE(slab.contains_local(at_bottom, true, T));
    const auto top = slab.section_local({0, 0, 0.5});
    ASSERT_TRUE(top);
    EXPECT_FALSE(slab.contains_in_section(at_top, T, *top));
    EXPECT_FALSE(slab.contains_in_section(at_bottom, T, *top)); // the section at w = 0.5
    const auto bottom = slab.section_local({0, 0, -0.5});
    EXPECT_TRUE(slab.contains_in_section(at_bottom, T, *bottom));
    // Without a section the query is exact; a section leaves the solid as it was.
    EXPECT_TRUE(slab.contains_local(at_bottom, false, T));
    EXPECT_FALSE(slab.contains_local(at_top, false, T));
    EXPECT_GT(slab.normal_local(at_top, false, T).distance, 0);
}

// A non-convex outline whose sections would fold at a cap cannot make a slab; a convex one can,
// since its sections are the exact shrunk outlines at every height.
TEST(SlantedPolySlab, EdgesTurningRoundAtACap) {
    // The L's notch edges are 1 long; shrinking by 0.6 at the top turns the arm ends round.
    const SlantedPolySlab folded = slanted(L_SHAPE, 2, 0.6);
    EXPECT_NE(folded.load_error.find("sidewall angle at the top turns edge"), std::string::npos)
        << folded.load_error;
    const SlantedPolySlab below = slanted(L_SHAPE, 2, -0.6); // now the bottom folds
    EXPECT_NE(below.load_error.find("at the bottom"), std::string::npos) << below.load_error;
    const SlantedPolySlab dilated = slanted(SQUARE, 2, 0.1, -0.6);
    EXPECT_NE(dilated.load_error.find("dilation"), std::string::npos);
    EXPECT_TRUE(slanted(PENTAGON, 2, 0.2).load_error.empty());
}

// The pentagon's corner edge vanishes at w = 0.854 of [-1, 1]; above it the section is the square
// corner, and (1, 1) lies 0.2 outside it along both axes at w = 1.
TEST(SlantedPolySlab, ConvexSectionsPastAnEdgesCollapse) {
    const SlantedPolySlab slab = slanted(PENTAGON, 2, 0.2);
    EXPECT_FALSE(slab.needs_slice());
    EXPECT_FALSE(slab.contains_local({1, 1, 1}, true, T));
    EXPECT_FALSE(slab.contains_local({0.81, 0.81, 1}, true, T));
    EXPECT_TRUE(slab.contains_local({0.79, 0.79, 1}, true, T));
    expect_square(slab.top_polygon, 0.2, 0.8);
    EXPECT_GT(slab.normal_local({1, 1, 0.95}, false, T).distance, 0.2);

    // Thousands of points at heights past the collapse: containment is the intersection of the
    // moved half-planes, and the signed distance has its sign.
    std::mt19937 engine(41);
    std::uniform_real_distribution<double> uv(-0.2, 1.2), w(0.85, 1.0);
    int inside = 0;
    for (int k = 0; k < 4000; ++k) {
        const Vec3 q{uv(engine), uv(engine), w(engine)};
        const double delta = -q.z * 0.2;
        double worst = -1e300;
        for (std::size_t i = 0; i < 5; ++i) {
            const Vec2 a = PENTAGON[i], b = PENTAGON[(i + 1) % 5];
            worst = std::max(worst, cross(Vec2{q.x, q.y} - a, b - a) / norm(b - a) - delta);
        }
        if (std::fabs(worst) < 1e-9) continue;
        const bool in = slab.contains_local(q, true, 0.0);
        ASSERT_EQ(in, worst < 0) << show3(q);
        const double distance = slab.normal_local(q, false, 0.0).distance;
        if (std::fabs(distance) > 1e-9) {
            ASSERT_EQ(distance < 0, in) << show3(q) << " distance " << distance;
        }
        inside += in;
    }
    EXPECT_GT(inside, 500);
}

// Random convex outlines whose short edges vanish inside the slab: containment is the
// intersection of the moved half-planes, and the signed distance has its sign.
TEST(SlantedPolySlab, RandomConvexSlabsPastVanishingEdges) {
    std::mt19937 engine(43);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int checked = 0, inside = 0;
    for (int trial = 0; trial < 25; ++trial) {
        const Polygon outline = test::random_cut_convex(3 + trial % 9, engine);
        const double tan_angle = 0.35 * (unit(engine) - 0.3);
        const SlantedPolySlab slab = slanted(outline.vertices, 2, tan_angle);
        ASSERT_TRUE(slab.load_error.empty()) << slab.load_error;
        ASSERT_FALSE(slab.needs_slice());
        for (int k = 0; k < 400; ++k) {
            const Vec3 q{4 * unit(engine) - 2, 3 * unit(engine) - 1.5, 2.4 * unit(engine) - 1.2};
            const double in_plane =
                test::moved_line_distance(outline, {q.x, q.y}, -q.z * tan_angle);
            const double axial = std::fabs(q.z) - 1;
            if (std::fabs(in_plane) < 1e-9 || std::fabs(axial) < 1e-9) continue;
            const bool in = slab.contains_local(q, true, 0.0);
            ASSERT_EQ(in, in_plane < 0 && axial < 0) << "trial " << trial << " at " << show3(q);
            const double distance = slab.normal_local(q, false, 0.0).distance;
            if (std::fabs(distance) > 1e-9) {
                ASSERT_EQ(distance < 0, in) << "trial " << trial << " at " << show3(q);
            }
            ++checked;
            inside += in;
        }
    }
    EXPECT_GT(inside, checked / 10);
}

// A square whose walls lean by 45 degrees shrinks to a point halfway up: above it there is
// nothing, and the apex is the nearest point.
TEST(SlantedPolySlab, ConvexSectionsEndAtTheApex) {
    const SlantedPolySlab pyramid = slanted(SQUARE, 2, 1.0);
    EXPECT_FALSE(pyramid.contains_local({0.5, 0.5, 0.8}, true, T));
    EXPECT_TRUE(pyramid.contains_local({0.5, 0.5, 0.45}, true, T));
    const Surface apex = pyramid.normal_local({0.5, 0.5, 0.8}, false, T);
    const Vec3& n = apex.normal;
    EXPECT_NEAR(apex.distance, 0.3, 1e-9);
    EXPECT_NEAR(n.x, 0, 1e-9);
    EXPECT_GT(n.z, 0);
    const Bounds3 b = pyramid.bounds();
    EXPECT_NEAR(b.min[0], -1, 1e-12);
    EXPECT_NEAR(b.max[2], 0.5, 1e-9);
    // Growing upwards instead, the apex is below.
    const SlantedPolySlab inverted = slanted(SQUARE, 2, -1.0);
    EXPECT_NEAR(inverted.bounds().min[2], -0.5, 1e-9);
    EXPECT_TRUE(inverted.contains_local({0.5, 0.5, -0.45}, true, T));
    EXPECT_FALSE(inverted.contains_local({0.5, 0.5, -0.6}, true, T));
}

} // namespace
} // namespace orvane
