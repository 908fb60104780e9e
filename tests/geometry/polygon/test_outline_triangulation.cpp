/*
 * Checks triangulate_outline by properties of its result instead of by a stored list of triangles,
 * so a different but equally valid triangulation still passes. The small helpers supply
 * independent references: the outline's shoelace area, a point's distance to an edge, and an
 * even-odd containment test. Triangles index into the returned vertices, which begin with the
 * outline's own in order and may continue with added points. Further tests bound the running time
 * on large outlines and separate the two ways of getting no triangles: an outline without area
 * succeeds with an empty error, while crossing edges give a reason.
 */
#include "geometry/polygon/outline_triangulation.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace {

// Shoelace sum over each vertex and its predecessor, positive for a counter-clockwise outline.
// Adding the size before subtracting 1 keeps the unsigned index from wrapping at i = 0; an empty
// outline skips the loop and gives 0.
double signed_area(const std::vector<Vec2>& outline) {
    double a = 0;
    for (std::size_t i = 0; i < outline.size(); ++i)
        a += cross(outline[(i + outline.size() - 1) % outline.size()], outline[i]);
    return a / 2;
}

// Projects p onto the line through a and b, then clamps the parameter to [0, 1] so that points
// past an end measure to that end. If a equals b the quotient is NaN, which fmin and fmax discard,
// leaving the distance to that point.
double segment_distance(const Vec2& p, const Vec2& a, const Vec2& b) {
    const Vec2 e = b - a;
    const double s = std::fmax(0.0, std::fmin(1.0, dot(p - a, e) / dot(e, e)));
    return norm(p - (a + s * e));
}

// Even-odd test against the outline's edges.
bool inside(const std::vector<Vec2>& outline, const Vec2& p) {
    bool in = false;
    for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const Vec2 &a = outline[i], &b = outline[j];
        // The strict comparisons put a vertex level with p on one side only, so a ray passing
        // through it is not counted twice. They also reject horizontal edges before the division
        // by b.y - a.y.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            in = !in;
    }
    return in;
}

TEST(OutlineTriangulation, CoversTheOutlineExactly) {
    std::vector<std::pair<std::string, std::vector<Vec2>>> cases = {
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"L shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
        {"collinear vertices", {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}}},
        {"thin spike", {{0, 0}, {10, 0.2}, {10, 0.3}, {0, 1}}},
        // Two squares touching at (1, 1), the vertex listed twice.
        {"pinched", {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}},
    };
    // A comb: long teeth whose narrow gaps force the triangulation to add points on the edges.
    std::vector<Vec2> comb{{0, 0}, {9, 0}};
    for (int k = 4; k >= 0; --k) {
        comb.push_back({2.0 * k + 1, 5});
        comb.push_back({2.0 * k + 0.9, 5});
        comb.push_back({2.0 * k + 0.9, 0.5});
        comb.push_back({2.0 * k, 0.5});
    }
    // The k = 0 pass ended with (0.9, 0.5) and (0, 0.5). Replacing both with (0, 5) lets the
    // outline close straight down the left side to (0, 0), and leaves (0.9, 5) as a collinear
    // vertex between (1, 5) and (0, 5).
    comb.pop_back();
    comb.pop_back();
    comb.push_back({0, 5});
    cases.push_back({"comb", comb});

    for (const auto& [name, outline] : cases) {
        ASSERT_GT(signed_area(outline), 0) << name;
        const OutlineTriangulation r = triangulate_outline(outline);
        ASSERT_TRUE(r.error.empty()) << name << ": " << r.error;
        // Fatal, because the loop below reads r.vertices at every outline index.
        ASSERT_GE(r.vertices.size(), outline.size());
        for (std::size_t i = 0; i < outline.size(); ++i)
            EXPECT_EQ(r.vertices[i], outline[i]) << name;
        // Added points lie on the outline's edges.
        for (std::size_t i = outline.size(); i < r.vertices.size(); ++i) {
            double nearest = 1e300;
            for (std::size_t e = 0; e < outline.size(); ++e)
                nearest = std::fmin(nearest, segment_distance(r.vertices[i], outline[e],
                                                              outline[(e + 1) % outline.size()]));
            EXPECT_LT(nearest, 1e-12) << name << ": added point " << i;
        }
        double area = 0;
        // Keyed by (from, to). Neighbouring counter-clockwise triangles run along their shared
        // edge in opposite directions, so a count of 2 would mean that triangles overlap.
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
        for (const auto& t : r.triangles) {
            const Vec2 &a = r.vertices[t[0]], &b = r.vertices[t[1]], &c = r.vertices[t[2]];
            const double twice = cross(b - a, c - a);
            EXPECT_GT(twice, 0) << name << ": not counter-clockwise";
            area += twice / 2;
            EXPECT_TRUE(inside(outline, (a + b + c) / 3.0)) << name << ": triangle outside";
            for (int k = 0; k < 3; ++k) ++edges[{t[k], t[(k + 1) % 3]}];
        }
        EXPECT_NEAR(area, signed_area(outline), 1e-12 * std::fabs(signed_area(outline))) << name;
        // Every directed edge is used once; an edge without its reverse lies on the outline.
        double boundary = 0, perimeter = 0;
        for (const auto& [e, count] : edges) {
            EXPECT_EQ(count, 1) << name;
            if (!edges.count({e.second, e.first}))
                boundary += norm(r.vertices[e.second] - r.vertices[e.first]);
        }
        for (std::size_t i = 0; i < outline.size(); ++i)
            perimeter += norm(outline[(i + 1) % outline.size()] - outline[i]);
        // Lengths are compared, not edge counts, since an added point splits an outline edge into
        // several. For the unit square cut by one diagonal, the diagonal appears in both
        // directions and drops out, leaving four sides of total length 4.
        EXPECT_NEAR(boundary, perimeter, 1e-9) << name;
    }
}

// Long runs of collinear vertices (points on a cap's edges) and of nearly cocircular ones (a
// finely sampled curve) are where inserting the vertices in outline order makes every insertion
// flip the triangles of the earlier ones.
TEST(OutlineTriangulation, LongRunsOfCollinearOrCocircularVerticesTriangulateQuickly) {
    std::vector<std::pair<std::string, std::vector<Vec2>>> cases;
    std::vector<Vec2> square;
    const Vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Each side stops one step short of the next corner, so no corner is repeated: 32768 vertices
    // in all. The fractions k / 8192 are exact in binary, which keeps the points exactly
    // collinear.
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 8192; ++k)
            square.push_back(corners[side] +
                             (k / 8192.0) * (corners[(side + 1) % 4] - corners[side]));
    cases.push_back({"a square with 8192 vertices a side", square});
    std::vector<Vec2> wavy;
    for (int k = 0; k < 200000; ++k) {
        const double a = 6.283185307179586 * k / 200000, r = 1 + 0.05 * std::sin(200 * a);
        wavy.push_back({r * std::cos(a), r * std::sin(a)});
    }
    cases.push_back({"a wavy curve of 200000 vertices", wavy});
    for (const auto& [name, outline] : cases) {
        const auto start = std::chrono::steady_clock::now();
        const OutlineTriangulation r = triangulate_outline(outline);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // In outline order 8.7 s and 7.7 s; now 0.04 s and 0.6 s.
        EXPECT_LT(seconds, 3.0 * test::time_allowance) << name;
        ASSERT_TRUE(r.error.empty()) << name << ": " << r.error;
        // No point needs adding: m - 2 triangles, counter-clockwise, of the outline's area.
        EXPECT_EQ(r.triangles.size(), outline.size() - 2) << name;
        double area = 0;
        for (const auto& t : r.triangles) {
            const Vec2 &a = r.vertices[t[0]], &b = r.vertices[t[1]], &c = r.vertices[t[2]];
            EXPECT_GT(cross(b - a, c - a), 0) << name;
            area += cross(b - a, c - a) / 2;
        }
        EXPECT_NEAR(area, signed_area(outline), 1e-9) << name;
    }
}

TEST(OutlineTriangulation, OutlinesWithoutAreaGiveNoTriangles) {
    // The last outline has four vertices, but its shoelace terms are all zero.
    const std::vector<std::pair<std::string, std::vector<Vec2>>> cases = {
        {"nothing", {}},
        {"a point", {{1, 1}}},
        {"a segment", {{0, 0}, {1, 0}}},
        {"a point three times", {{1, 1}, {1, 1}, {1, 1}}},
        {"a line there and back", {{0, 0}, {1, 0}, {2, 0}, {1, 0}}},
    };
    for (const auto& [name, outline] : cases) {
        const OutlineTriangulation r = triangulate_outline(outline);
        EXPECT_TRUE(r.error.empty()) << name << ": " << r.error;
        EXPECT_TRUE(r.triangles.empty()) << name;
    }
}

TEST(OutlineTriangulation, CrossingEdgesFailWithAReason) {
    // The bow tie's two lobes cancel to a signed area of 0, yet it must be reported as an error,
    // unlike the outlines without area above. In the second outline, the edges into and out of (1,
    // -1) cross the bottom edge at (2, 0) and (1, 0).
    const std::vector<std::vector<Vec2>> cases = {
        {{0, 0}, {1, 1}, {1, 0}, {0, 1}},                  // a bow tie
        {{0, 0}, {4, 0}, {4, 2}, {1, -1}, {1, 3}, {0, 3}}, // an edge cutting through
    };
    for (const auto& outline : cases) {
        const OutlineTriangulation r = triangulate_outline(outline);
        // The whole message is compared, so rewording it in the triangulation means changing it
        // here too.
        EXPECT_EQ(r.error, "edges of the outline cross");
        EXPECT_TRUE(r.triangles.empty());
    }
}

} // namespace
} // namespace orvane
