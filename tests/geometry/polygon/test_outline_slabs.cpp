#include "geometry/polygon/outline_slabs.hpp"
#include "geometry/polygon/polygon.hpp"
#include "geometry/polygon/polygon_fixtures.hpp"
#include "geometry/polygon/polygon_queries.hpp"
#include "geometry/spatial/edge_quadtree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::show;
using Use = OutlineSlabs::Use;

constexpr double TWO_PI = 6.283185307179586;

Polygon regular(std::size_t n, double radius, Vec2 centre = {0, 0}) {
    std::vector<Vec2> v;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = TWO_PI * static_cast<double>(i) / static_cast<double>(n);
        v.push_back(centre + radius * Vec2{std::cos(a), std::sin(a)});
    }
    return Polygon(std::move(v));
}

// Teeth along u: many edges at the same two heights, which slabs across v would pile up.
Polygon comb(int teeth) {
    std::vector<Vec2> v{{0, 0}, {2.0 * teeth, 0}};
    for (int i = teeth; i > 0; --i) {
        const double x = 2.0 * i;
        v.push_back({x, 3});
        v.push_back({x - 1, 3});
        v.push_back({x - 1, 1});
        v.push_back({x - 2, 1});
    }
    return Polygon(std::move(v));
}

// A non-convex outline with smooth waves: sided, and its offsets too.
Polygon wavy(std::size_t n, std::mt19937& engine) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vec2> v;
    for (std::size_t i = 0; i < n; ++i) {
        const double a =
            TWO_PI * (static_cast<double>(i) + 0.2 * unit(engine)) / static_cast<double>(n);
        const double r = 1.0 + 0.3 * std::sin(5.0 * a) + 0.01 * unit(engine);
        v.push_back(r * Vec2{std::cos(a), std::sin(a)});
    }
    return Polygon(std::move(v));
}

// The probes of an outline: random points over its box and beyond, its vertices, points along
// its edges (their ends' interpolation, so that many lie exactly on them), and points at
// multiples of `t` off the edges and off the vertices, around the band where the answer depends
// on the tolerance.
std::vector<Vec2> probes(const Polygon& p, double t, std::mt19937& engine) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Bounds2 box = polygon_bounds(p);
    const double grow = 0.3 * std::max(box.extent(0), box.extent(1));
    std::vector<Vec2> out;
    for (int i = 0; i < 2000; ++i)
        out.push_back({box.min[0] - grow + (box.extent(0) + 2 * grow) * unit(engine),
                       box.min[1] - grow + (box.extent(1) + 2 * grow) * unit(engine)});
    const double offsets[] = {0.0, 0.5, 1.0, 2.0, 2.5, 1e3};
    const double band = t + 0x1p-24 * 4.0; // about the band of the outlines below
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec2& a = p.vertices[i];
        const Vec2 e = p.vertex(static_cast<std::ptrdiff_t>(i) + 1) - a;
        const Vec2 along = e / norm(e), n{along.y, -along.x};
        for (const double k : offsets)
            for (const double side : {1.0, -1.0}) {
                for (const double tau : {unit(engine), 1e-9})
                    out.push_back(a + tau * e + side * k * band * n);
                out.push_back(a - k * band * along + side * k * band * n); // about the corner
            }
    }
    return out;
}

// Every probe gets, through the slabs, the answer of the full queries: the crossing count over
// all edges for `contains_point`, the nearest-edge search for `contains_indexed`.
// `expect_sided` is 1 or 0, or -1 where either may hold.
void expect_same_answers(const std::string& what, const Polygon& p, int expect_sided) {
    std::mt19937 engine(7);
    const OutlineSlabs crossings(p, Use::CROSSINGS);
    const bool straight = !p.has_arcs();
    const OutlineSlabs sides(p, straight ? Use::NEAREST_SIDE : Use::CROSSINGS);
    if (expect_sided >= 0) {
        EXPECT_EQ(sides.sided(), expect_sided == 1) << what;
    }
    EdgeQuadtree index;
    if (straight) index.build(p.vertices);
    int mismatches = 0, deep = 0;
    for (const double t : {0.0, 3e-7, 1e-3}) {
        for (const Vec2& s : probes(p, t, engine)) {
            const bool full = contains_point(p, s, t);
            if (contains_point(p, s, t, crossings) != full && ++mismatches < 5)
                ADD_FAILURE() << what << ": contains_point at " << show(s) << " t " << t;
            if (!straight) continue;
            const bool nearest = contains_indexed(p, s, index, t);
            if (contains_indexed(p, s, index, sides, t) != nearest && ++mismatches < 5)
                ADD_FAILURE() << what << ": contains_indexed at " << show(s) << " t " << t;
            // Deep inside by the slabs, the search's distance is below -d.
            for (const double d : {t, 2.0 * t}) {
                if (!inside_beyond_edges(p, s, sides, d)) continue;
                ++deep;
                if (!(nearest_edge_indexed(p, s, index, t).distance < -d) && ++mismatches < 5)
                    ADD_FAILURE() << what << ": inside_beyond_edges at " << show(s) << " d " << d;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << what;
    // A sided outline finds points deep inside; another one never claims any.
    EXPECT_EQ(deep > 0, straight && sides.sided()) << what;
}

TEST(OutlineSlabs, AnswersAsTheFullQueries) {
    std::mt19937 engine(11);
    struct Case {
        std::string what;
        Polygon polygon;
        int sided;
    };
    std::vector<Case> cases{
        {"square", test::unit_square(), true},
        {"L-shape", test::l_shape(), true},
        {"notch", Polygon({{0, 0}, {4, 0}, {4, 2}, {2.2, 2}, {2, 0.5}, {1.8, 2}, {0, 2}}), true},
        {"triangle", Polygon({{0, 0}, {1, 0}, {0.3, 0.8}}), true},
        {"1000-gon", regular(1000, 1.5), true},
        {"1000-gon off the origin", regular(1000, 1.0, {30, -40}), true},
        // So small for its distance from the origin that the margin spans it: not sided.
        {"small far 1000-gon", regular(1000, 0.01, {250, -40}), false},
        {"comb", comb(40), true},
        // Two teeth 1e-13 apart, and a spike of a 1e-5 radian tip: not sided, the search
        // answers everywhere.
        {"near-touching teeth",
         Polygon({{0, 0},
                  {3, 0},
                  {3, 2},
                  {2, 2},
                  {2, 1},
                  {1.5 + 1e-13, 1},
                  {1.5 + 1e-13, 2},
                  {1.5, 2},
                  {1.5, 1},
                  {1, 1},
                  {1, 2},
                  {0, 2}}),
         false},
        {"needle", Polygon({{0, 0}, {1, 0}, {1, 1}, {3, 1 + 1e-5}, {1, 1.000001}, {0, 1}}), false},
        // A slot 1e-9 wide from the top down to v = 0.5: still sided.
        {"narrow slot",
         Polygon(
             {{0, 0}, {2, 0}, {2, 2}, {1 + 1e-9, 2}, {1 + 1e-9, 0.5}, {1, 0.5}, {1, 2}, {0, 2}}),
         true},
        // A clockwise outline and a crossing one: the nearest edge's side is not the crossing
        // count's there.
        {"clockwise square", Polygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), false},
        {"bow tie", Polygon({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), false},
        {"two vertices", Polygon({{0, 0}, {1, 0}}), false},
        {"half moon", Polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {1, 0, 0, 0}), false},
        {"big arc", Polygon({{0, 0}, {0, 2}}, {2, 0}), false},
    };
    for (int i = 0; i < 4; ++i)
        cases.push_back({"star " + std::to_string(i), test::random_star(40 + 200 * i, engine), -1});
    cases.push_back({"wavy", wavy(500, engine), true});
    for (int i = 0; i < 3; ++i)
        cases.push_back(
            {"arcs " + std::to_string(i), test::random_arc_polygon(8 + 10 * i, engine), false});
    // Sections of a non-convex outline at the offsets a slanted slab's planes take, cleaned
    // as the slab cleans them.
    const Polygon star = wavy(300, engine);
    const std::vector<Vec2> directions = miter_directions(star);
    for (const double delta : {-0.01, 0.002, 0.008}) {
        Polygon section = offset_polygon(star, directions, delta);
        remove_duplicate_vertices(section);
        cases.push_back({"section " + std::to_string(delta), section, true});
    }
    for (const Case& c : cases) expect_same_answers(c.what, c.polygon, c.sided);
}

// The ring's inner outline (the hole a difference removes) is answered alike too, and so is
// that outline given clockwise once the slab has made it counter-clockwise.
TEST(OutlineSlabs, RingOutlinesAndReversedInput) {
    const Polygon inner = regular(1000, 1.0);
    Polygon reversed(std::vector<Vec2>(inner.vertices.rbegin(), inner.vertices.rend()));
    EXPECT_TRUE(make_counterclockwise(reversed));
    expect_same_answers("inner", inner, 1);
    expect_same_answers("reversed", reversed, 1);
}

TEST(OutlineSlabs, SlabsLieAcrossTheAxisThatKeepsThemEmptier) {
    const OutlineSlabs along_u(comb(40), Use::NEAREST_SIDE);
    EXPECT_EQ(along_u.axis(), 0);
    // Crossing counts along +u need slabs across v whatever the outline.
    EXPECT_EQ(OutlineSlabs(comb(40), Use::CROSSINGS).axis(), 1);
    const OutlineSlabs ring(regular(1000, 1.5), Use::NEAREST_SIDE);
    std::size_t most = 0;
    for (double y = -1.6; y <= 1.6; y += 0.001) most = std::max(most, ring.edges_at(y).size());
    EXPECT_LE(most, 40u);
    EXPECT_TRUE(ring.edges_at(2.0).empty());
}

} // namespace
} // namespace orvane
