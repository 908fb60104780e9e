#include "geometry/mesh/ray_box.hpp"
#include "geometry/mesh/triangle_octree.hpp"
#include "support/mesh_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

namespace orvane {
namespace {

using test::Corners;

Vec3 random_point(std::mt19937& engine, double lo, double hi) {
    std::uniform_real_distribution<double> u(lo, hi);
    const double x = u(engine), y = u(engine), z = u(engine);
    return {x, y, z};
}

double segment_distance(const Vec3& q, const Vec3& a, const Vec3& b) {
    const Vec3 e = b - a;
    const double s = std::clamp(dot(q - a, e) / dot(e, e), 0.0, 1.0);
    return norm(q - (a + s * e));
}

// The distance from q to a triangle the slow way: the foot of the perpendicular when the three
// edge planes all have it inside, otherwise the nearest of the three edges.
double reference_distance(const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c,
                          bool& on_face) {
    const Vec3 n = cross(b - a, c - a) / norm(cross(b - a, c - a));
    const Vec3 foot = q - dot(q - a, n) * n;
    on_face = dot(cross(b - a, foot - a), n) >= 0 && dot(cross(c - b, foot - b), n) >= 0 &&
              dot(cross(a - c, foot - c), n) >= 0;
    if (on_face) return std::fabs(dot(q - a, n));
    return std::min(
        {segment_distance(q, a, b), segment_distance(q, b, c), segment_distance(q, c, a)});
}

TEST(ClosestPointOnTriangle, AgreesWithEdgesAndFaceTakenApart) {
    std::mt19937 engine(1);
    int on_face = 0;
    for (int k = 0; k < 20000; ++k) {
        // Triangles of every shape, points in every region around them.
        const Vec3 a = random_point(engine, -1, 1), b = random_point(engine, -1, 1),
                   c = random_point(engine, -1, 1);
        const Vec3 q = random_point(engine, -2, 2);
        bool face = false;
        const double expected = reference_distance(q, a, b, c, face);
        const TrianglePoint p = closest_point_on_triangle(q, a, b, c);
        ASSERT_NEAR(std::sqrt(p.squared_distance), expected, 1e-9) << "case " << k;
        ASSERT_NEAR(norm(q - p.point), expected, 1e-9) << "case " << k;
        if (std::fabs(expected - segment_distance(q, a, b)) > 1e-9 &&
            std::fabs(expected - segment_distance(q, b, c)) > 1e-9 &&
            std::fabs(expected - segment_distance(q, c, a)) > 1e-9) {
            ASSERT_EQ(p.on_face, face) << "case " << k;
        }
        on_face += p.on_face;
    }
    EXPECT_GT(on_face, 500);

    // No area: no distance, so that such a triangle never counts as nearest.
    const TrianglePoint flat =
        closest_point_on_triangle({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    EXPECT_TRUE(std::isnan(flat.squared_distance));
}

TEST(TriangleOctree, OneTriangleIsOneLeaf) {
    const Triangle tri({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    const TriangleOctree octree(std::span<const Triangle>(&tri, 1));
    ASSERT_EQ(octree.tree().nodes().size(), 1u);
    EXPECT_TRUE(octree.tree().nodes()[0].is_leaf());
    struct Case {
        Vec3 q;
        double distance;
        Vec3 point;
        bool on_face;
    };
    const Case cases[] = {
        {{0.5, 0.5, 3}, 3, {0.5, 0.5, 0}, true},         // above the interior
        {{0.5, 0.5, -0.25}, 0.25, {0.5, 0.5, 0}, true},  // below it
        {{-1, -1, 0}, std::sqrt(2.0), {0, 0, 0}, false}, // beyond a corner
        {{4, -1, 1}, std::sqrt(6.0), {2, 0, 0}, false},  // beyond the far corner
        {{1, -1, 0}, 1, {1, 0, 0}, false},               // beyond an edge
        {{2, 2, 0}, std::sqrt(2.0), {1, 1, 0}, false},   // beyond the long edge
    };
    for (const Case& c : cases) {
        const NearestTriangle n = octree.nearest(c.q);
        EXPECT_EQ(n.triangle, 0);
        EXPECT_NEAR(n.distance, c.distance, 1e-12);
        EXPECT_LT(norm(n.point - c.point), 1e-12);
        EXPECT_EQ(n.on_face, c.on_face);
    }
    RayCandidates out;
    octree.ray_candidates({0.5, 0.5, 1}, {0, 0, -1}, 0, out);
    EXPECT_EQ(out.triangles, std::vector<std::int32_t>{0});
    octree.ray_candidates({0.5, 0.5, 1}, {0, 0, 1}, 0, out); // pointing away
    EXPECT_TRUE(out.triangles.empty());
}

TEST(TriangleOctree, EmptyAndInseparableTriangleSets) {
    const TriangleOctree none(std::span<const Triangle>{});
    EXPECT_EQ(none.nearest({0, 0, 0}).triangle, -1);
    RayCandidates out;
    none.ray_candidates({0, 0, 0}, {1, 0, 0}, 1e-6, out);
    EXPECT_TRUE(out.triangles.empty());

    // 21 copies of one triangle: no split separates them, so they stay in one leaf.
    const std::vector<Triangle> same(21, Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    const TriangleOctree octree(same);
    ASSERT_EQ(octree.tree().nodes().size(), 1u);
    EXPECT_EQ(octree.tree().nodes()[0].items_count, 21u);
    EXPECT_EQ(octree.nearest({0.2, 0.2, 1}).triangle, 0); // ties keep the first
}

// Eight octahedra about the corners of a cube: node spheres fit them more tightly than boxes.
std::vector<Corners> octahedra() {
    std::vector<Corners> out;
    for (int b = 0; b < 8; ++b) {
        const Vec3 c{b & 1 ? 1.0 : -1.0, b & 2 ? 1.0 : -1.0, b & 4 ? 1.0 : -1.0};
        for (int s = 0; s < 8; ++s) {
            const Vec3 x{s & 1 ? 0.9 : -0.9, 0, 0}, y{0, s & 2 ? 0.9 : -0.9, 0},
                z{0, 0, s & 4 ? 0.9 : -0.9};
            // Outward when the three signs multiply to +1; otherwise swap two corners.
            const bool even = (x.x > 0) == ((y.y > 0) == (z.z > 0));
            out.push_back(even ? Corners{c + x, c + y, c + z} : Corners{c + x, c + z, c + y});
        }
    }
    return out;
}

// Meshes whose nodes' ray bounds come out as boxes (the first three) or spheres (the last).
std::vector<std::pair<std::string, std::vector<Corners>>> test_meshes() {
    std::mt19937 engine(7);
    std::vector<Corners> scatter, sheet;
    for (int k = 0; k < 3000; ++k) {
        const Vec3 c = random_point(engine, -5, 5);
        scatter.push_back(
            {c, c + random_point(engine, -0.3, 0.3), c + random_point(engine, -0.3, 0.3)});
    }
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 4; ++j) {
            const Vec3 a{0.1 * i, 0.1 * j, 0.001 * i}, b = a + Vec3{0.1, 0, 0},
                                                       c = a + Vec3{0, 0.1, 0};
            sheet.push_back({a, b, c});
            sheet.push_back({b, b + Vec3{0, 0.1, 0}, c});
        }
    // Slivers: fans of triangles whose third corner lies 1e-7 off the opposite side.
    std::vector<Corners> slivers;
    for (int k = 0; k < 600; ++k) {
        const Vec3 a = random_point(engine, -3, 3), b = a + random_point(engine, -0.5, 0.5);
        slivers.push_back({a, b, 0.5 * (a + b) + random_point(engine, -1e-7, 1e-7)});
    }
    return {{"sphere", test::icosphere(4, 2.0, {0.3, -0.2, 0.1})},
            {"sheet", sheet},
            {"scatter", scatter},
            {"octahedra", octahedra()},
            {"slivers", slivers}};
}

TEST(TriangleOctree, NearestAgreesWithAScan) {
    std::mt19937 engine(2);
    for (const auto& [name, corners] : test_meshes()) {
        const auto triangles = test::to_triangles(corners);
        const TriangleOctree octree(triangles);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int k = 0; k < 800; ++k) {
            // Half the points anywhere, half at 1e-12 to 1e-2 off a point of a triangle, where
            // many triangles are about as near.
            Vec3 q = random_point(engine, -6, 6);
            if (k % 2 == 1) {
                const Corners& c = corners[static_cast<std::size_t>(engine() % corners.size())];
                const double u = unit(engine), v = unit(engine) * (1 - u);
                q = c[0] + u * (c[1] - c[0]) + v * (c[2] - c[0]) +
                    std::pow(10.0, -12 + 10 * unit(engine)) * random_point(engine, -1, 1);
            }
            double best = std::numeric_limits<double>::max();
            for (const Corners& c : corners)
                best = std::min(
                    best,
                    std::sqrt(closest_point_on_triangle(q, c[0], c[1], c[2]).squared_distance));
            const NearestTriangle n = octree.nearest(q);
            ASSERT_GE(n.triangle, 0);
            ASSERT_EQ(n.distance, best) << name << " query " << k;
            const Corners& c = corners[static_cast<std::size_t>(n.triangle)];
            EXPECT_EQ(std::sqrt(closest_point_on_triangle(q, c[0], c[1], c[2]).squared_distance),
                      best);
        }
    }
}

// A hint only shortens the search: with the answer itself, a neighbour, a far triangle, a
// degenerate one or a name out of range as the hint, the answer is the one without a hint, bit for
// bit, ties included (the first of equally near triangles wins, as without a hint).
TEST(TriangleOctree, NearestWithAHintIsTheAnswerWithout) {
    auto meshes = test_meshes();
    meshes.push_back(
        {"copies", std::vector<Corners>(21, Corners{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}})});
    std::vector<Corners> with_degenerate = test::icosphere(2, 1.0, {0, 0, 0});
    with_degenerate.push_back(Corners{Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0, 0, 0}});
    meshes.push_back({"degenerate", with_degenerate});
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const auto& [name, corners] : meshes) {
        const auto triangles = test::to_triangles(corners);
        const TriangleOctree octree(triangles);
        const auto count = static_cast<std::int32_t>(triangles.size());
        for (int k = 0; k < 400; ++k) {
            Vec3 q = random_point(engine, -6, 6);
            if (k % 2 == 1) { // near a point of a triangle, where many are about as near
                const Corners& c = corners[static_cast<std::size_t>(engine() % corners.size())];
                const double u = unit(engine), v = unit(engine) * (1 - u);
                q = c[0] + u * (c[1] - c[0]) + v * (c[2] - c[0]) +
                    std::pow(10.0, -12 + 10 * unit(engine)) * random_point(engine, -1, 1);
            }
            const NearestTriangle plain = octree.nearest(q);
            const std::int32_t hints[] = {
                plain.triangle, (plain.triangle + 1) % count,
                count - 1,      static_cast<std::int32_t>(engine() % count),
                count,          -1};
            for (const std::int32_t hint : hints) {
                const NearestTriangle hinted = octree.nearest(q, hint);
                ASSERT_EQ(hinted.triangle, plain.triangle)
                    << name << " query " << k << " hint " << hint;
                EXPECT_EQ(hinted.distance, plain.distance);
                EXPECT_EQ(hinted.on_face, plain.on_face);
                EXPECT_EQ(hinted.point.x, plain.point.x);
                EXPECT_EQ(hinted.point.y, plain.point.y);
                EXPECT_EQ(hinted.point.z, plain.point.z);
            }
        }
    }
}

// Every triangle the ray crosses, or that lies within t of its origin, is a candidate, once.
TEST(TriangleOctree, RayCandidatesHoldEveryTriangleTheRayMeets) {
    std::mt19937 engine(3);
    std::set<TriangleOctree::BoundKind> kinds;
    for (const auto& [name, corners] : test_meshes()) {
        const auto triangles = test::to_triangles(corners);
        const TriangleOctree octree(triangles);
        kinds.insert(octree.bound_kind());
        RayCandidates out;
        std::size_t listed = 0;
        for (int k = 0; k < 300; ++k) {
            const Vec3 q = random_point(engine, -6, 6);
            Vec3 d = random_point(engine, -1, 1);
            d = d / norm(d);
            const double t = k % 2 ? 0.05 : 0.0;
            octree.ray_candidates(q, d, t, out);
            listed += out.triangles.size();
            const std::set<std::int32_t> got(out.triangles.begin(), out.triangles.end());
            ASSERT_EQ(got.size(), out.triangles.size()) << name << ": a triangle listed twice";
            for (std::size_t j = 0; j < triangles.size(); ++j) {
                const Triangle& tri = triangles[j];
                const auto& c = tri.corners;
                bool meets =
                    closest_point_on_triangle(q, c[0], c[1], c[2]).squared_distance <= t * t;
                const double facing = dot(d, tri.area_normal());
                if (!meets && facing != 0) {
                    const double along = -dot(q - c[0], tri.area_normal()) / facing;
                    const Vec3 x = q + along * d;
                    bool face = false;
                    meets = along >= 0 && reference_distance(x, c[0], c[1], c[2], face) < 1e-12;
                }
                if (meets) {
                    ASSERT_TRUE(got.count(static_cast<std::int32_t>(j)))
                        << name << ": triangle " << j << " missing for query " << k;
                }
            }
        }
        // The search prunes: far fewer candidates than triangles.
        EXPECT_LT(listed, 300 * triangles.size() / 4) << name;
    }
    EXPECT_EQ(kinds.size(), 2u) << "both kinds of ray bounds are exercised";
}

TEST(RayHitsBox, Cases) {
    const Bounds3 box = Bounds3::from(1, 1, 1, 2, 2, 2);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Vec3 q, inv;
        bool forward, hits;
    };
    const Case cases[] = {
        {"ahead", {0, 1.5, 1.5}, {1, inf, inf}, true, true},
        {"behind, forward only", {3, 1.5, 1.5}, {1, inf, inf}, true, false},
        {"behind, whole line", {3, 1.5, 1.5}, {1, inf, inf}, false, true},
        {"from inside", {1.5, 1.5, 1.5}, {-1, inf, inf}, true, true},
        {"dx = 0, x outside the slab", {0, 0, 1.5}, {inf, 1, inf}, true, false},
        {"dx = 0, x strictly inside: y and z decide", {1.5, 0, 1.5}, {inf, 1, inf}, true, true},
        {"dx = 0, x inside but z beside", {1.5, 0, 3}, {inf, 1, inf}, true, false},
        {"diagonal past a corner", {0, 0, 0}, {1, 1 / 0.3, 1}, true, false},
        {"diagonal through", {0, 0, 0}, {1 / 0.577, 1 / 0.577, 1 / 0.577}, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ray_hits_box(c.q, c.inv, box, c.forward), c.hits) << c.what;
}

} // namespace
} // namespace orvane
