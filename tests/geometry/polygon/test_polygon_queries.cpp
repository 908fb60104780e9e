#include "geometry/polygon/polygon.hpp"
#include "geometry/polygon/polygon_fixtures.hpp"
#include "geometry/polygon/polygon_queries.hpp"
#include "geometry/spatial/edge_quadtree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvane {
namespace {

using test::l_shape;
using test::show;
using test::unit_square;

// The square with a half-circle edge 0 bulging to v < 0.
Polygon half_moon_square() {
    return Polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {1, 0, 0, 0});
}

// The chord from (0, 0) up to (0, 2) closed by an arc of bulge 2 to its right: the arc passes the
// circle's lowest and highest points and has three pieces.
Polygon big_arc() {
    return Polygon({{0, 0}, {0, 2}}, {2, 0});
}

// A V-shaped notch from the top edge down to a tip at (2, 0.5) with an interior angle of about
// 345 degrees.
Polygon notched() {
    return Polygon({{0, 0}, {4, 0}, {4, 2}, {2.2, 2}, {2, 0.5}, {1.8, 2}, {0, 2}});
}

TEST(ContainsPoint, Cases) {
    struct Case {
        const char* what;
        Polygon polygon;
        Vec2 s;
        double t;
        bool inside;
    };
    const Case cases[] = {
        {"vertex", unit_square(), {0, 0}, 0, true},
        {"bottom edge", unit_square(), {0.5, 0}, 0, true},
        {"top edge", unit_square(), {0.5, 1}, 0, true},
        {"right edge", unit_square(), {1, 0.3}, 0, true},
        {"ray through two vertices", unit_square(), {-1, 0}, 0, false},
        {"ray along the top edge", unit_square(), {-1, 1}, 0, false},
        {"beyond the top edge", unit_square(), {2, 1}, 0, false},
        {"centre", unit_square(), {0.5, 0.5}, 0, true},
        {"within t outside", unit_square(), {1 + 5e-7, 0.5}, 1e-6, true},
        {"beyond t outside", unit_square(), {1 + 2e-6, 0.5}, 1e-6, false},
        {"L notch", l_shape(), {1.5, 1.5}, 0, false},
        {"L upper arm", l_shape(), {0.5, 1.5}, 0, true},
        {"ray along the reflex edge", l_shape(), {0.5, 1}, 0, true},
        {"under the half circle", half_moon_square(), {1, -0.5}, 0, true},
        {"below the half circle", half_moon_square(), {1, -1.5}, 0, false},
        {"on the half circle", half_moon_square(), {1, -1}, 1e-12, true},
        {"beside the half circle", half_moon_square(), {0.1, -0.9}, 0, false},
        {"big arc, right", big_arc(), {1.9, 1}, 0, true},
        {"big arc, top", big_arc(), {0.75, 2.2}, 0, true},
        {"big arc, bottom", big_arc(), {0.75, -0.2}, 0, true},
        {"big arc, left of the chord", big_arc(), {-0.1, 1}, 0, false},
        {"big arc, beyond", big_arc(), {2.1, 1}, 0, false},
        {"big arc, ray tangent at the bottom", big_arc(), {0.5, -0.25}, 0, false},
        {"notch", notched(), {2, 1}, 0, false},
        {"below the notch tip", notched(), {2, 0.3}, 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(contains_point(c.polygon, c.s, c.t), c.inside) << c.what;
    // An empty outline holds nothing.
    EXPECT_FALSE(contains_point(Polygon(), {0, 0}, 1));
}

// Far from the origin the single-precision spacing of a coordinate is much larger than the
// query's tolerance; a vertex is snapped to the ray only within both.
TEST(ContainsPoint, SnapBandIsBoundedByTheTolerance) {
    const Polygon far({{1000, 1000}, {1001, 1000.00006}, {1001, 1001}, {1000, 1001}});
    // 5e-5 below the slightly tilted bottom edge, whose ends lie within 1.2e-4 (the spacing at
    // 1000) of the ray's height.
    EXPECT_FALSE(contains_point(far, {1000.9999, 1000.00001}, 1e-7));
    EXPECT_TRUE(contains_point(far, {1000.9999, 1000.00007}, 1e-7));
    // With a tolerance as wide as the spacing, the band is the spacing again.
    EXPECT_TRUE(contains_point(far, {1000.9999, 1000.00001}, 1.3e-4));
}

struct NearestCase {
    const char* what;
    Polygon polygon;
    Vec2 s;
    double distance;
    Vec2 direction; // normalised
    bool unambiguous;
};

void check_nearest(const NearestCase& c, const SheetSurface& r) {
    EXPECT_NEAR(r.distance, c.distance, 1e-4) << c.what;
    const Vec2 unit = r.normal / norm(r.normal);
    EXPECT_NEAR(unit.x, c.direction.x, 1e-4) << c.what;
    EXPECT_NEAR(unit.y, c.direction.y, 1e-4) << c.what;
    EXPECT_EQ(r.unambiguous, c.unambiguous) << c.what;
}

const std::vector<NearestCase>& nearest_cases() {
    static const double r2 = std::sqrt(2.0);
    static const std::vector<NearestCase> cases = {
        // All four edges tie: the closing edge, visited first, wins.
        {"square centre", unit_square(), {0.5, 0.5}, -0.5, {-1, 0}, 0},
        // Beyond a corner the distance grows along the line from the vertex: that is outward.
        {"square corner", unit_square(), {-1, -1}, r2, {-1 / r2, -1 / r2}, 0},
        {"square side", unit_square(), {0.5, -0.25}, 0.25, {0, -1}, 1},
        // Beyond the sharp corner at (10, 0) the earlier edge 0 would say inside.
        {"sharp corner",
         Polygon({{0, 0}, {10, 0}, {0, 1}}),
         {10.0995, 0.6950},
         0.702086,
         {0.0995 / 0.702086, 0.6950 / 0.702086},
         0},
        // An offset can leave an edge of no length at a corner; it is passed over on both sides.
        {"sharp corner past a point edge",
         Polygon({{0, 0}, {10, 0}, {10, 0}, {0, 1}}),
         {10.0995, 0.6950},
         0.702086,
         {0.0995 / 0.702086, 0.6950 / 0.702086},
         0},
        {"point edge visited first",
         Polygon({{10, 0}, {0, 1}, {0, 0}, {10, 0}}),
         {10.6, -0.2},
         std::sqrt(0.4),
         {0.6 / std::sqrt(0.4), -0.2 / std::sqrt(0.4)},
         0},
        // Under the notch tip the edge visited first would say outside; outward is toward the tip.
        {"sharp reflex corner",
         notched(),
         {1.9, 0.3},
         -std::sqrt(0.05),
         {0.1 / std::sqrt(0.05), 0.2 / std::sqrt(0.05)},
         0},
        {"inside the half circle", half_moon_square(), {1, -0.5}, -0.5, {0, -1}, 1},
        // Beyond the corner where the chord meets the arc's start: the line from that end.
        {"beyond an arc end", big_arc(), {-0.3, -0.3}, std::sqrt(0.18), {-1 / r2, -1 / r2}, 0},
        {"below the big arc", big_arc(), {0.75, -0.5}, 0.25, {0, -1}, 1},
    };
    return cases;
}

TEST(NearestEdge, Cases) {
    for (const NearestCase& c : nearest_cases()) {
        const SheetSurface r = nearest_edge(c.polygon, c.s, 1e-6);
        check_nearest(c, r);
        EXPECT_EQ(r.distance < 0, contains_point(c.polygon, c.s, 0)) << c.what;
    }
}

TEST(NearestEdge, IndexedCases) {
    for (const NearestCase& c : nearest_cases()) {
        if (c.polygon.has_arcs()) continue;
        const EdgeQuadtree index(c.polygon.vertices);
        const SheetSurface r = nearest_edge_indexed(c.polygon, c.s, index, 1e-6);
        EXPECT_NEAR(r.distance, c.distance, 1e-4) << c.what;
        EXPECT_EQ(r.unambiguous, c.unambiguous) << c.what;
        EXPECT_EQ(contains_indexed(c.polygon, c.s, index, 0), r.distance < 0) << c.what;
        // Beyond a vertex the indexed form points the same way (ties between edges aside, and
        // indexed outlines have no edges of no length).
        const std::string what = c.what;
        if (what == "square corner" || what == "sharp corner" || what == "sharp reflex corner") {
            const Vec2 unit = r.normal / norm(r.normal);
            EXPECT_NEAR(unit.x, c.direction.x, 1e-4) << c.what;
            EXPECT_NEAR(unit.y, c.direction.y, 1e-4) << c.what;
        }
    }
}

// Around polygons with straight and arc edges, the sign of the nearest edge's distance says what
// the crossing count says.
TEST(NearestEdge, SignAgreesWithContainmentAroundArcPolygons) {
    std::mt19937 engine(17);
    std::uniform_real_distribution<double> box(-1.6, 1.6);
    int inside = 0, total = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const Polygon p = test::random_arc_polygon(5 + trial % 8, engine);
        for (int k = 0; k < 400; ++k) {
            const Vec2 s{box(engine), box(engine)};
            const double distance = nearest_edge(p, s, 0.0).distance;
            if (std::fabs(distance) < 1e-9) continue;
            const bool in = contains_point(p, s, 0.0);
            ASSERT_EQ(distance < 0, in) << "trial " << trial << " at " << show(s);
            inside += in;
            ++total;
        }
    }
    EXPECT_GT(inside, total / 5);
    EXPECT_LT(inside, total * 4 / 5);
}

// The index and refinement must find what the full scan finds, on outlines of every size.
TEST(NearestEdge, IndexedFormsAgreeWithTheScans) {
    std::mt19937 engine(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double t = 1e-9;
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t n =
            trial < 10 ? 3 + trial : 3 + static_cast<std::size_t>(297 * unit(engine));
        const Vec2 centre{10 * unit(engine) - 5, 10 * unit(engine) - 5};
        const Polygon p = test::random_star(n, engine, centre, 2.0);
        const EdgeQuadtree index(p.vertices);
        for (int k = 0; k < 200; ++k) {
            const Vec2 s = centre + Vec2{5 * unit(engine) - 2.5, 5 * unit(engine) - 2.5};
            const double scan = nearest_edge(p, s, t).distance;
            const double indexed = nearest_edge_indexed(p, s, index, t).distance;
            ASSERT_NEAR(indexed, scan, 1e-12) << n << " vertices at " << show(s);
            ASSERT_EQ(contains_indexed(p, s, index, t), contains_point(p, s, t))
                << n << " vertices at " << show(s);
        }
    }
}

// The pentagon's corner edge from (1, 0.9) to (0.9, 1) vanishes at an offset of about -0.1207; at
// -0.2 its moved ends have swapped.
TEST(NearestEdgeOffset, EdgeShrunkPastZeroLengthKeepsItsSide) {
    const Polygon p({{0, 0}, {1, 0}, {1, 0.9}, {0.9, 1}, {0, 1}});
    const std::vector<Vec2> d = miter_directions(p);
    const EdgeQuadtree index(p.vertices);
    const SheetSurface r = nearest_edge_offset(p, {1, 1}, index, d, -0.2, 1e-6);
    EXPECT_NEAR(r.distance, 0.2708,
                1e-3); // outside: the section is about [0.2, 0.8]^2
    EXPECT_NEAR(r.normal.x, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(r.normal.y, std::sqrt(0.5), 1e-12);
    EXPECT_LT(nearest_edge_offset(p, {0.79, 0.79}, index, d, -0.2, 1e-6).distance, 0);
}

// Convex outlines offset past the collapse of some of their edges: the side of the offset edge
// agrees with the intersection of the moved half-planes.
TEST(NearestEdgeOffset, SideAgreesWithTheMovedHalfPlanes) {
    std::mt19937 engine(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int collapsed = 0;
    for (int trial = 0; trial < 50; ++trial) {
        const Polygon p = test::random_cut_convex(3 + trial % 10, engine);
        ASSERT_TRUE(is_convex_ccw(p)) << trial;
        const std::vector<Vec2> d = miter_directions(p);
        const EdgeQuadtree index(p.vertices);
        const double delta = 0.2 - 0.8 * unit(engine);
        collapsed += first_reversed_edge(p, offset_polygon(p, d, delta)) >= 0;
        for (int k = 0; k < 300; ++k) {
            const Vec2 s{4 * unit(engine) - 2, 3 * unit(engine) - 1.5};
            const double worst = test::moved_line_distance(p, s, delta);
            if (std::fabs(worst) < 1e-9) continue;
            const double distance = nearest_edge_offset(p, s, index, d, delta, 0.0).distance;
            ASSERT_EQ(distance > 0, worst > 0) << "trial " << trial << " at " << show(s);
        }
    }
    EXPECT_GT(collapsed, 10);
}

// The scan of a moved outline started from an edge that the stored outline's index finds gives
// the plain scan's answer bit for bit: on a regular polygon, whose mirrored edges tie along its
// axes, and on random stars, at vertices, on the axes and at random points, for offsets that
// keep the edges and ones that turn short edges round.
TEST(NearestEdgeOffset, ScanFromTheStoredIndexKeepsTheAnswer) {
    std::mt19937 engine(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Polygon> outlines;
    std::vector<Vec2> regular;
    for (int i = 0; i < 12; ++i)
        regular.push_back({std::cos(0.5235987755982988 * i), std::sin(0.5235987755982988 * i)});
    outlines.emplace_back(regular);
    for (int i = 0; i < 4; ++i) outlines.push_back(test::random_star(20 + 150 * i, engine));
    for (const Polygon& p : outlines) {
        const std::vector<Vec2> d = miter_directions(p);
        const EdgeQuadtree index(p.vertices);
        std::vector<Vec2> points{{0, 0}, {0, 0.5}, {0.5, 0}, {0, -2}, {3, 0}};
        for (const Vec2& v : p.vertices) points.push_back(v);
        for (int k = 0; k < 400; ++k)
            points.push_back({3 * unit(engine) - 1.5, 3 * unit(engine) - 1.5});
        for (const double delta : {0.0, -0.05, 0.1, -0.3}) {
            const OffsetOutline moved{p, d, delta};
            for (const Vec2& s : points) {
                const SheetSurface plain = nearest_edge(moved, s, 1e-6);
                const SheetSurface started = nearest_edge(moved, s, 1e-6, index);
                ASSERT_EQ(started.distance, plain.distance) << p.size() << " at " << show(s);
                ASSERT_EQ(started.normal.x, plain.normal.x) << p.size() << " at " << show(s);
                ASSERT_EQ(started.normal.y, plain.normal.y) << p.size() << " at " << show(s);
                ASSERT_EQ(started.unambiguous, plain.unambiguous) << show(s);
            }
        }
    }
}

TEST(AxisAlignedEdgeHit, Cases) {
    struct Case {
        const char* what;
        Polygon polygon;
        std::size_t edge;
        Vec2 s;
        bool hit;
        int edge_axis; // -1: not written
    };
    const double t = 1e-6;
    const Case cases[] = {
        {"along u", unit_square(), 0, {0.5, 0}, true, 0},
        {"along u within t", unit_square(), 0, {0.5, 5e-7}, true, 0},
        {"off the edge", unit_square(), 0, {0.5, 2e-6}, false, 0},
        {"near its end", unit_square(), 0, {5e-7, 0}, false, 0},
        {"past its end", unit_square(), 0, {1.5, 0}, false, 0},
        {"along v", unit_square(), 1, {1, 0.5}, true, 1},
        {"closing edge", unit_square(), 3, {0, 0.25}, true, 1},
        {"diagonal", Polygon({{0, 0}, {1, 1}, {0, 1}}), 0, {0.5, 0.5}, false, -1},
        {"a point", Polygon({{0, 0}, {0, 0}, {0, 1}}), 0, {0, 0}, false, -1},
        {"arc", Polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {1, 0, 0, 0}), 0, {1, 0}, false, -1},
    };
    for (const Case& c : cases) {
        int edge_axis = -1;
        EXPECT_EQ(axis_aligned_edge_hit(c.polygon, c.edge, c.s, t, edge_axis), c.hit) << c.what;
        EXPECT_EQ(edge_axis, c.edge_axis) << c.what;
    }
}

} // namespace
} // namespace orvane
