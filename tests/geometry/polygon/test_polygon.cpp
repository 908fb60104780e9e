#include "geometry/polygon/polygon.hpp"
#include "geometry/polygon/polygon_fixtures.hpp"
#include "geometry/polygon/polygon_queries.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvane {
namespace {

using test::l_shape;
using test::show;
using test::unit_square;

constexpr double PI_ = 3.141592653589793;

void expect_vertices(const Polygon& p, const std::vector<Vec2>& expected, double tol = 0.0) {
    ASSERT_EQ(p.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(p.vertices[i].x, expected[i].x, tol) << "vertex " << i;
        EXPECT_NEAR(p.vertices[i].y, expected[i].y, tol) << "vertex " << i;
    }
}

TEST(ArcEdge, HalfCircleFromABulgeOfOne) {
    const ArcEdge down = arc_from_bulge({0, 0}, {2, 0}, 1.0);
    EXPECT_TRUE(down.is_arc);
    EXPECT_NEAR(down.centre.x, 1, 1e-15);
    EXPECT_NEAR(down.centre.y, 0, 1e-15);
    EXPECT_NEAR(down.radius, 1, 1e-15);
    EXPECT_NEAR(down.start_angle, PI_, 1e-15);
    EXPECT_NEAR(down.end_angle, 0, 1e-15);
    ASSERT_EQ(down.piece_count, 2);
    EXPECT_NEAR(down.pieces[0].end.x, 1, 1e-15);
    EXPECT_NEAR(down.pieces[0].end.y, -1, 1e-15);
    EXPECT_FALSE(down.pieces[0].right_half);
    EXPECT_TRUE(down.pieces[1].right_half);
    EXPECT_EQ(down.pieces[1].end, (Vec2{2, 0}));
    EXPECT_NEAR(arc_segment_area(down), PI_ / 2, 1e-15);

    // The opposite bulge runs clockwise over the top.
    const ArcEdge up = arc_from_bulge({0, 0}, {2, 0}, -1.0);
    ASSERT_EQ(up.piece_count, 2);
    EXPECT_NEAR(up.pieces[0].end.y, 1, 1e-15);
    EXPECT_NEAR(arc_segment_area(up), -PI_ / 2, 1e-15);
    const Bounds2 box = arc_bounds(up);
    EXPECT_NEAR(box.min[1], 0, 1e-15);
    EXPECT_NEAR(box.max[1], 1, 1e-15);
}

// Every arc is cut into pieces that chain from start to end, lie on its circle and each stay on
// one side of the vertical through the centre, so that v is monotone along each.
TEST(ArcEdge, PiecesChainAlongTheCircle) {
    struct Case {
        Vec2 p, q;
        double bulge;
        int pieces;
    };
    const Case cases[] = {
        {{0, 0}, {2, 0}, 0.3, 2}, {{0, 0}, {2, 0}, -0.3, 2},   {{0, 0}, {2, 2}, 0.1, 1},
        {{0, 0}, {2, 0}, 2.0, 2}, {{0, 0}, {0, 2}, 2.0, 3},    {{0, 0}, {0, 2}, -2.0, 3},
        {{0, 2}, {0, 0}, 5.0, 3}, {{1, 1}, {-1, 0.5}, 0.9, 2}, {{0, 0}, {0, 2}, 0.2, 1},
        {{0, 0}, {0, 2}, 1.0, 1},
    };
    for (const Case& c : cases) {
        const ArcEdge arc = arc_from_bulge(c.p, c.q, c.bulge);
        ASSERT_EQ(arc.piece_count, c.pieces) << show(c.p) << show(c.q) << " b " << c.bulge;
        Vec2 at = c.p;
        for (int k = 0; k < arc.piece_count; ++k) {
            const ArcPiece& piece = arc.pieces[static_cast<std::size_t>(k)];
            EXPECT_EQ(piece.start, at);
            for (const Vec2& end : {piece.start, piece.end}) {
                EXPECT_NEAR(norm(end - arc.centre), arc.radius, 1e-12);
                if (piece.right_half)
                    EXPECT_GE(end.x, arc.centre.x - 1e-12);
                else
                    EXPECT_LE(end.x, arc.centre.x + 1e-12);
            }
            at = piece.end;
        }
        EXPECT_EQ(at, c.q);
        // The middle of the arc lies on the right of the chord for a positive bulge.
        const double middle = arc.start_angle + 2 * std::atan(c.bulge);
        const Vec2 m = arc_point(arc, middle);
        EXPECT_EQ(cross(c.q - c.p, m - c.p) < 0, c.bulge > 0) << c.bulge;
        EXPECT_NEAR(arc_nearest_angle(arc, arc.centre), std::fmod(middle + 2 * PI_, 2 * PI_),
                    1e-12);
    }
}

TEST(Polygon, ArcsOnlyWhereABulgeIsLargeEnough) {
    const std::vector<Vec2> v{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    EXPECT_FALSE(Polygon(v, {1e-9, 0, 0, 0}).has_arcs()); // below 2^-23: straight
    const Polygon p(v, {1, 0, 0, 0});
    ASSERT_TRUE(p.has_arcs());
    EXPECT_TRUE(p.is_arc(0));
    EXPECT_FALSE(p.is_arc(1));
    // A short bulge list leaves the remaining edges straight.
    const Polygon short_list(v, {0, 0.5});
    ASSERT_EQ(short_list.arcs.size(), 4u);
    EXPECT_TRUE(short_list.is_arc(1));
    EXPECT_FALSE(short_list.is_arc(3));

    const Bounds2 box = polygon_bounds(p);
    EXPECT_NEAR(box.min[0], 0, 1e-15);
    EXPECT_NEAR(box.min[1], -1, 1e-15);
    EXPECT_NEAR(box.max[0], 2, 1e-15);
    EXPECT_NEAR(box.max[1], 2, 1e-15);
}

TEST(Polygon, RemoveDuplicateVertices) {
    struct Case {
        const char* what;
        std::vector<Vec2> in, out;
    };
    const Case cases[] = {
        {"near and closing duplicates",
         {{0, 0}, {1, 0}, {1, 1e-8}, {1, 1}, {0, 1}, {0, 0}},
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"a run of three", {{0, 0}, {1, 0}, {1, 0}, {1, 5e-8}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}},
        {"all coincident", {{3, 3}, {3, 3}, {3, 3 + 1e-9}, {3, 3}}, {{3, 3}}},
        {"single", {{1, 2}}, {{1, 2}}},
        {"none", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        Polygon p(c.in);
        remove_duplicate_vertices(p);
        SCOPED_TRACE(c.what);
        expect_vertices(p, c.out);
    }

    // Arc records follow: the emptied edge takes the record of the edge after the dropped vertex.
    Polygon arcs({{0, 0}, {2, 0}, {2, 1e-9}, {2, 2}, {0, 2}}, {0, 0, 0.5, 0, 0});
    remove_duplicate_vertices(arcs);
    ASSERT_EQ(arcs.size(), 4u);
    ASSERT_EQ(arcs.arcs.size(), 4u);
    EXPECT_TRUE(arcs.is_arc(1));
    EXPECT_FALSE(arcs.is_arc(2));
}

TEST(Polygon, OrientationCountsTheArcSegments) {
    // Listed clockwise with the arc bulging outward: reversed into the counter-clockwise outline
    // with the bulge negated, which retraces the same half circle.
    Polygon cw({{0, 2}, {2, 2}, {2, 0}, {0, 0}}, {0, 0, -1, 0});
    EXPECT_TRUE(make_counterclockwise(cw));
    expect_vertices(cw, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    ASSERT_TRUE(cw.has_arcs());
    EXPECT_EQ(cw.arcs[0].bulge, 1.0);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(cw.is_arc(i));
    EXPECT_NEAR(signed_area(cw), 4 + PI_ / 2, 1e-12);

    // The crescent's chords run clockwise (area -0.15), but the half circle under them makes the
    // outline counter-clockwise: 0.5^2 / 2 * pi - 0.15 = 0.2427. It must stay as it is.
    Polygon crescent({{-0.5, 0}, {0.5, 0}, {0, -0.3}}, {1, 0, 0});
    EXPECT_NEAR(signed_area(crescent), 0.125 * PI_ - 0.15, 1e-12);
    EXPECT_FALSE(make_counterclockwise(crescent));
    EXPECT_EQ(crescent.vertices[0], (Vec2{-0.5, 0}));
    EXPECT_EQ(crescent.arcs[0].bulge, 1.0);
    // Normals then agree with containment: inside the crescent the distance is negative.
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> u(-0.6, 0.6), v(-0.6, 0.1);
    int inside = 0;
    for (int k = 0; k < 2000; ++k) {
        const Vec2 s{u(engine), v(engine)};
        const double distance = nearest_edge(crescent, s, 0.0).distance;
        if (std::fabs(distance) < 1e-9) continue;
        const bool in = contains_point(crescent, s, 0.0);
        inside += in;
        ASSERT_EQ(distance < 0, in) << show(s) << " distance " << distance;
    }
    EXPECT_GT(inside, 100);

    // Listed the other way round it is clockwise and gets reversed.
    Polygon reversed_crescent({{0, -0.3}, {0.5, 0}, {-0.5, 0}}, {0, -1, 0});
    EXPECT_TRUE(make_counterclockwise(reversed_crescent));
    expect_vertices(reversed_crescent, {{-0.5, 0}, {0.5, 0}, {0, -0.3}});
    EXPECT_EQ(reversed_crescent.arcs[0].bulge, 1.0);
}

TEST(Polygon, ConvexityAndInteriorAngles) {
    Polygon cw({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    const Polygon collinear({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}});
    EXPECT_TRUE(is_convex_ccw(unit_square()));
    EXPECT_FALSE(is_convex_ccw(cw));
    EXPECT_FALSE(is_convex_ccw(l_shape()));
    EXPECT_TRUE(is_convex_ccw(collinear));

    const double h = PI_ / 2;
    const std::vector<double> l = interior_angles(l_shape());
    const double expected[] = {h, h, h, 3 * h, h, h};
    ASSERT_EQ(l.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(l[i], expected[i], 1e-15) << i;
    EXPECT_NEAR(interior_angles(collinear)[1], PI_, 1e-15);

    // Collinear vertices at coordinates that do not round evenly: the cosine can come out just
    // below -1; the angle must still be pi, not a NaN.
    for (int k = 1; k < 200; ++k) {
        const double a = 0.1 * k, b = 0.3 * k;
        const Polygon p({{0, 0}, {a, a / 3}, {b, b / 3}, {b, 5}});
        const double angle = interior_angles(p)[1];
        ASSERT_FALSE(std::isnan(angle)) << k;
        EXPECT_NEAR(angle, PI_, 1e-7) << k;
    }
}

TEST(Polygon, MiterDirectionsAndOffsets) {
    const Polygon square = unit_square();
    const std::vector<Vec2> d = miter_directions(square);
    const std::vector<Vec2> expected{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    ASSERT_EQ(d.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(d[i].x, expected[i].x, 1e-15) << i;
        EXPECT_NEAR(d[i].y, expected[i].y, 1e-15) << i;
    }
    expect_vertices(offset_polygon(square, d, 0.5),
                    {{-0.5, -0.5}, {1.5, -0.5}, {1.5, 1.5}, {-0.5, 1.5}}, 1e-15);
    // At a straight-on vertex the direction is the edge normal.
    const std::vector<Vec2> straight = miter_directions(Polygon({{0, 0}, {1, 0}, {2, 0}, {1, 1}}));
    EXPECT_NEAR(straight[1].x, 0, 1e-15);
    EXPECT_NEAR(straight[1].y, -1, 1e-15);

    // Every straight edge moves parallel to itself by delta: its line keeps its direction and
    // its distance from the old one is delta.
    std::mt19937 engine(3);
    for (int trial = 0; trial < 20; ++trial) {
        const Polygon p = test::random_star(7, engine);
        const std::vector<Vec2> dirs = miter_directions(p);
        const double delta = 0.01 * (trial - 10);
        const Polygon moved = offset_polygon(p, dirs, delta);
        for (std::ptrdiff_t i = 0; i < 7; ++i) {
            const Vec2 e = p.vertex(i + 1) - p.vertex(i);
            const Vec2 outward = Vec2{e.y, -e.x} / norm(e);
            for (const Vec2& q : {moved.vertex(i), moved.vertex(i + 1)})
                EXPECT_NEAR(dot(q - p.vertex(i), outward), delta, 1e-12);
        }
    }
}

// The pentagon's short corner edge shrinks to nothing at an offset of -0.1 / (2 tan(pi/8)),
// about -0.1207, and would turn round past it.
Polygon pentagon() {
    return Polygon({{0, 0}, {1, 0}, {1, 0.9}, {0.9, 1}, {0, 1}});
}

TEST(Polygon, ConvexOffsetDropsEdgesThatVanish) {
    const Polygon p = pentagon();
    const std::vector<Vec2> d = miter_directions(p);
    // Before the corner edge vanishes the miter offset is exact.
    const Polygon early = convex_offset(p, d, -0.1);
    EXPECT_EQ(early.vertices, offset_polygon(p, d, -0.1).vertices);
    EXPECT_EQ(first_reversed_edge(p, early), -1);

    // Past it, the miter offset turns the corner edge round; the exact one is the square.
    const Polygon late = offset_polygon(p, d, -0.2);
    EXPECT_EQ(first_reversed_edge(p, late), 2);
    expect_vertices(convex_offset(p, d, -0.2), {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}},
                    1e-12);

    // Growing never turns an edge of a convex outline round.
    EXPECT_EQ(convex_offset(p, d, 0.3).vertices, offset_polygon(p, d, 0.3).vertices);
    // Shrunk onto its centre, the square keeps four coincident vertices; shrunk further it is
    // gone, and so is a thin rectangle shrunk past half its width.
    const Polygon square = unit_square();
    const Polygon point = convex_offset(square, miter_directions(square), -0.5);
    ASSERT_EQ(point.size(), 4u);
    for (const Vec2& v : point.vertices) EXPECT_NEAR(norm(v - Vec2{0.5, 0.5}), 0, 1e-15);
    EXPECT_TRUE(convex_offset(square, miter_directions(square), -0.6).empty());
    const Polygon thin({{0, 0}, {1, 0}, {1, 0.1}, {0, 0.1}});
    EXPECT_TRUE(convex_offset(thin, miter_directions(thin), -0.06).empty());
    EXPECT_EQ(convex_offset(thin, miter_directions(thin), -0.04).size(), 4u);
}

// Convex outlines shrunk past the collapse of some edges: the exact offset is the intersection
// of the moved half-planes.
TEST(Polygon, ConvexOffsetIsTheIntersectionOfTheMovedHalfPlanes) {
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = 3 + trial % 12;
        std::vector<Vec2> v;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = 6.283185307179586 * (i + 0.8 * unit(engine)) / n;
            v.push_back({std::cos(a), 0.6 * std::sin(a)});
        }
        const Polygon p(v);
        ASSERT_TRUE(is_convex_ccw(p));
        const double delta = -0.45 * unit(engine);
        const Polygon exact = convex_offset(p, miter_directions(p), delta);
        for (int k = 0; k < 300; ++k) {
            const Vec2 s{2.4 * unit(engine) - 1.2, 1.6 * unit(engine) - 0.8};
            double worst = -1e300;
            for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(n); ++i) {
                const Vec2 e = p.vertex(i + 1) - p.vertex(i);
                worst = std::max(worst, cross(s - p.vertex(i), e) / norm(e) - delta);
            }
            if (std::fabs(worst) < 1e-9) continue;
            ASSERT_EQ(!exact.empty() && contains_point(exact, s, 0.0), worst < 0)
                << "trial " << trial << " at " << show(s);
        }
    }
}

TEST(Polygon, SnapCoincidentVertices) {
    struct Case {
        const char* what;
        std::vector<Vec2> in, out;
    };
    const double e = 5e-8;
    const Case cases[] = {
        {"a near pair", {{0, 0}, {1, 0}, {1, e}, {1, 1}}, {{0, 0}, {1, 0}, {1, 0}, {1, 1}}},
        {"a chain",
         {{0, 0}, {1, 0}, {1 + e, 0}, {1 + 2 * e, 0}, {1, 1}},
         {{0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}}},
        // The first vertex follows the last, and those after it follow in turn.
        {"across the closing edge",
         {{e, 0}, {2 * e, 0}, {1, 0}, {0, 1}, {0, 0}},
         {{0, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 0}}},
        // The last vertex moves after the first was compared with it: a second pass follows.
        {"after the last moved",
         {{1e-7, 0}, {1, 0}, {0.5, 1}, {0, 0}, {-1e-7, 0}},
         {{0, 0}, {1, 0}, {0.5, 1}, {0, 0}, {0, 0}}},
        {"nothing near", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        Polygon p(c.in);
        snap_coincident_vertices(p);
        SCOPED_TRACE(c.what);
        expect_vertices(p, c.out);
    }
}

} // namespace
} // namespace orvane
