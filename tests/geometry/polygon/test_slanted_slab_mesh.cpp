#include "geometry/mesh/triangle_mesh.hpp"
#include "geometry/parser.hpp"
#include "geometry/polygon/polygon.hpp"
#include "geometry/polygon/polygon_fixtures.hpp"
#include "geometry/polygon/polygon_queries.hpp"
#include "geometry/polygon/slanted_slab_mesh.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>

namespace orvane {
namespace {

struct Slab {
    std::string name;
    std::vector<Vec2> vertices;
    double length, dilation, tan_angle;
};

// The section of the slab at height w, straight from the polygon operations.
Polygon section(const Slab& s, double w) {
    Polygon p(s.vertices);
    remove_duplicate_vertices(p);
    make_counterclockwise(p);
    const std::vector<Vec2> d = miter_directions(p);
    return offset_polygon(p, d, s.dilation - w * s.tan_angle);
}

// The sections' area is quadratic in w, so Simpson's rule gives the volume exactly.
double frustum_volume(const Slab& s) {
    const double h = s.length / 2;
    return s.length / 6 *
           (std::fabs(signed_area(section(s, -h))) + 4 * signed_area(section(s, 0)) +
            std::fabs(signed_area(section(s, h))));
}

bool inside_slab(const Slab& s, const Vec3& p) {
    return std::fabs(p.z) <= s.length / 2 && contains_point(section(s, p.z), {p.x, p.y}, 0);
}

// Directed edges that do not have exactly one reverse, or that occur more than once: zero for a
// closed surface whose triangles agree on their orientation.
int unmatched_edges(const std::vector<Triangle>& triangles) {
    using Key = std::tuple<double, double, double, double, double, double>;
    std::map<Key, int> edges;
    for (const Triangle& t : triangles)
        for (int k = 0; k < 3; ++k) {
            const Vec3 &a = t.corners[k], &b = t.corners[(k + 1) % 3];
            ++edges[{a.x, a.y, a.z, b.x, b.y, b.z}];
        }
    int bad = 0;
    for (const auto& [e, count] : edges) {
        const auto& [ax, ay, az, bx, by, bz] = e;
        const auto back = edges.find({bx, by, bz, ax, ay, az});
        if (count != 1 || back == edges.end() || back->second != 1) ++bad;
    }
    return bad;
}

double enclosed_volume(const std::vector<Triangle>& triangles) {
    double v = 0;
    for (const Triangle& t : triangles)
        v += dot(t.corners[0], cross(t.corners[1], t.corners[2])) / 6;
    return v;
}

std::vector<Vec2> vertices_of(const Polygon& p) {
    return p.vertices;
}

// A comb whose narrow teeth make the cap triangulation add points on the outline.
std::vector<Vec2> comb() {
    std::vector<Vec2> v{{0, 0}, {9, 0}};
    for (int k = 4; k >= 0; --k) {
        v.push_back({2.0 * k + 1, 5});
        v.push_back({2.0 * k + 0.9, 5});
        v.push_back({2.0 * k + 0.9, 0.5});
        v.push_back({2.0 * k, 0.5});
    }
    v.resize(v.size() - 2);
    v.push_back({0, 5});
    return v;
}

// Twelve points alternating between radius 1 and 0.5.
std::vector<Vec2> star() {
    std::vector<Vec2> v;
    for (int k = 0; k < 24; ++k) {
        const double a = 0.2617993877991494 * k, r = k % 2 ? 0.5 : 1.0;
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

// n vertices about the circle of radius 3, at jittered angles and radii: irregular walls whose
// strips do not line up with their neighbours'.
std::vector<Vec2> wobbly(int n, std::mt19937& engine) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Vec2> v;
    for (int k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * (k + 0.3 * u(engine)) / n,
                     r = 3 * (0.7 + 0.3 * u(engine));
        v.push_back({0.5 + r * std::cos(a), r * std::sin(a) - 2});
    }
    return v;
}

// n vertices on the curve of radius 3 + 0.3 sin(5a): a fine outline whose walls are long and
// narrow.
std::vector<Vec2> wavy(int n) {
    std::vector<Vec2> v;
    for (int k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * k / n, r = 3 + 0.3 * std::sin(5 * a);
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

std::vector<Slab> slabs() {
    std::mt19937 engine(4);
    const std::vector<Vec2> square = vertices_of(test::unit_square());
    return {
        {"square tan 0.1", square, 2, 0, 0.1},
        {"square tan 0.5 (the top is a point)", square, 2, 0, 0.5},
        {"square given clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 2, 0, 0.3},
        {"L shape", vertices_of(test::l_shape()), 2, 0, 0.1},
        {"L shape, dilated, thin", vertices_of(test::l_shape()), 0.4, 0.05, 0.6},
        {"rectangle whose top is a line", {{0, 0}, {1, 0}, {1, 2}, {0, 2}}, 1, 0, 1},
        {"outward lean", vertices_of(test::l_shape()), 1, 0, -0.4},
        {"comb", comb(), 1, 0, 0.04},
        {"thick star", star(), 3, 0, 0.03},
        {"wobbly outline", wobbly(60, engine), 0.5, 0.01, 0.04},
    };
}

TEST(SlantedSlabSurface, ClosedOutwardAndOfTheFrustumsVolume) {
    for (const Slab& s : slabs()) {
        const SlantedSlabSurface surface =
            slanted_slab_surface(s.vertices, s.length, s.dilation, s.tan_angle);
        ASSERT_TRUE(surface.error.empty()) << s.name << ": " << surface.error;
        ASSERT_FALSE(surface.triangles.empty()) << s.name;
        EXPECT_EQ(unmatched_edges(surface.triangles), 0) << s.name;
        const double volume = frustum_volume(s);
        EXPECT_NEAR(enclosed_volume(surface.triangles), volume, 1e-12 * volume) << s.name;
        int degenerate = 0, inward = 0;
        for (const Triangle& t : surface.triangles) {
            degenerate += t.degenerate;
            const Vec3 c = (t.corners[0] + t.corners[1] + t.corners[2]) / 3.0;
            const double step = 1e-7;
            if (inside_slab(s, c + step * t.unit_normal) ||
                !inside_slab(s, c - step * t.unit_normal))
                ++inward;
        }
        EXPECT_EQ(degenerate, 0) << s.name;
        EXPECT_EQ(inward, 0) << s.name;
    }
}

TEST(SlantedSlabSurface, TheSquaresOfTheSlantedSlab) {
    // tan 0.1: each wall has bottom side 1.2, top side 0.8 and slanted sides of 2.0199; one strip
    // up to mid-height and the rest give four triangles a wall, and each cap two.
    const SlantedSlabSurface lean =
        slanted_slab_surface(vertices_of(test::unit_square()), 2, 0, 0.1);
    EXPECT_EQ(lean.triangles.size(), 4u * 4 + 2 + 2);
    Bounds3 bottom;
    for (const Triangle& t : lean.triangles)
        for (const Vec3& p : t.corners)
            if (p.z == -1) bottom.include(p);
    for (int a = 0; a < 2; ++a) {
        EXPECT_NEAR(bottom.min[a], -0.1, 1e-15);
        EXPECT_NEAR(bottom.max[a], 1.1, 1e-15);
    }
    int at_top = 0;
    for (const Triangle& t : lean.triangles)
        if (t.corners[0].z == 1 && t.corners[1].z == 1 && t.corners[2].z == 1) {
            ++at_top;
            for (const Vec3& p : t.corners) {
                EXPECT_TRUE(p.x == 0.1 || p.x == 0.9) << p.x;
                EXPECT_TRUE(p.y == 0.1 || p.y == 0.9) << p.y;
            }
        }
    EXPECT_EQ(at_top, 2);

    // tan 0.02 over a length of 1: the walls are near squares, split along a diagonal; both are
    // equally long, so the split runs from the bottom's second corner to the top's first.
    const SlantedSlabSurface square =
        slanted_slab_surface(vertices_of(test::unit_square()), 1, 0, 0.02);
    EXPECT_EQ(square.triangles.size(), 4u * 2 + 2 + 2);
    const Vec3 from{1.01, -0.01, -0.5}, to{0.01, 0.01, 0.5}; // the wall along v = 0
    int on_diagonal = 0;
    for (const Triangle& t : square.triangles)
        for (int k = 0; k < 3; ++k)
            on_diagonal += (t.corners[k] == from && t.corners[(k + 1) % 3] == to) ||
                           (t.corners[k] == to && t.corners[(k + 1) % 3] == from);
    EXPECT_EQ(on_diagonal, 2);

    // tan 0.5: the top is the point (0.5, 0.5, 1) and each wall is one triangle.
    const SlantedSlabSurface apex =
        slanted_slab_surface(vertices_of(test::unit_square()), 2, 0, 0.5);
    EXPECT_EQ(apex.triangles.size(), 4u + 2);
    int reaching_apex = 0;
    for (const Triangle& t : apex.triangles)
        for (const Vec3& p : t.corners) reaching_apex += p == Vec3{0.5, 0.5, 1};
    EXPECT_EQ(reaching_apex, 4);
}

// As a mesh, the slab contains what its sections contain, and the sign of the fast signed
// distance agrees with the ray test, also about the sharp edges of the narrow caps.
TEST(SlantedSlabSurface, AsAMeshItAnswersLikeItsSections) {
    std::vector<Slab> cases = slabs();
    cases.push_back({"square tan 0.9", vertices_of(test::unit_square()), 1, 0, 0.9});
    std::mt19937 engine(9);
    for (const Slab& s : cases) {
        const SlantedSlabSurface surface =
            slanted_slab_surface(s.vertices, s.length, s.dilation, s.tan_angle);
        const TriangleMesh mesh(surface.triangles, Transform::identity());
        ASSERT_TRUE(mesh.fast_queries());
        const Bounds3 region = mesh.bounds().padded(0.2 * mesh.bounds().largest_extent());
        int contained = 0, wrong_side = 0, wrong_sign = 0;
        for (int k = 0; k < 3000; ++k) {
            Vec3 q;
            for (int a = 0; a < 3; ++a)
                q[a] = std::uniform_real_distribution<double>(region.min[a], region.max[a])(engine);
            const double distance = mesh.normal_local(q, false, 1e-9).distance;
            if (std::fabs(distance) < 1e-9) continue;
            const bool inside = mesh.mesh_contains(q, 1e-9);
            contained += inside;
            wrong_side += inside != inside_slab(s, q);
            wrong_sign += inside != (distance < 0);
        }
        EXPECT_EQ(wrong_side, 0) << s.name;
        EXPECT_EQ(wrong_sign, 0) << s.name;
        EXPECT_GT(contained, 100) << s.name;
    }
    // Below the bottom cap of the steep square, nearest to the cap's edge, where the wall's
    // plane would call it inside.
    const SlantedSlabSurface steep =
        slanted_slab_surface(vertices_of(test::unit_square()), 1, 0, 0.9);
    const TriangleMesh mesh(steep.triangles, Transform::identity());
    EXPECT_NEAR(mesh.normal_local({-0.5, 0.5, -0.6}, false, 1e-9).distance, std::hypot(0.05, 0.1),
                1e-12);
}

// A fine outline has walls far longer than wide. Cut into strips about twice as long as wide,
// their triangles would grow as the square of the vertex count; the walls together take a bounded
// number of strips, so the surface grows as the outline. It stays closed and of the right volume,
// and answers like its sections.
TEST(SlantedSlabSurface, AFineOutlineGivesASurfaceOfLinearSize) {
    std::mt19937 engine(5);
    for (const int n : {300, 3000}) {
        const Slab s{"wavy outline of " + std::to_string(n) + " vertices", wavy(n), 1, 0, 0.1};
        const SlantedSlabSurface surface =
            slanted_slab_surface(s.vertices, s.length, s.dilation, s.tan_angle);
        ASSERT_TRUE(surface.error.empty()) << s.name << ": " << surface.error;
        EXPECT_LT(surface.triangles.size(), 40u * n) << s.name;
        EXPECT_EQ(unmatched_edges(surface.triangles), 0) << s.name;
        const double volume = frustum_volume(s);
        EXPECT_NEAR(enclosed_volume(surface.triangles), volume, 1e-12 * volume) << s.name;

        const TriangleMesh mesh(surface.triangles, Transform::identity());
        const Bounds3 region = mesh.bounds();
        int contained = 0, wrong_side = 0;
        for (int k = 0; k < 2000; ++k) {
            Vec3 q;
            for (int a = 0; a < 3; ++a)
                q[a] = std::uniform_real_distribution<double>(region.min[a], region.max[a])(engine);
            const bool inside = mesh.mesh_contains(q, 1e-9);
            contained += inside;
            wrong_side += inside != inside_slab(s, q);
        }
        EXPECT_EQ(wrong_side, 0) << s.name;
        EXPECT_GT(contained, 500) << s.name;
    }
}

// A "PolySlab" with a sidewall angle of 0.1 about the z axis through the origin, tilted by a turn
// of 0.3 about x: the parser makes it a mesh of its surface.
nlohmann::json tilted_slab(const std::vector<Vec2>& vertices, double thickness) {
    nlohmann::json v = nlohmann::json::array();
    for (const Vec2& p : vertices) v.push_back({p.x, p.y});
    const double c = std::cos(0.3), s = std::sin(0.3);
    return {{"type", "Transformed"},
            {"transform", {{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}, {0, 0, 0, 1}}},
            {"geometry",
             {{"type", "PolySlab"},
              {"axis", "z"},
              {"z_cent", 0},
              {"z_size", thickness},
              {"vertices", v},
              {"bulges", std::vector<double>(vertices.size(), 0.0)},
              {"sidewall_angle", 0.1}}}};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A slab thinner than its walls are long is a sheet. Its walls are not cut into strips narrower
// than the coordinate tolerance (or into more than a wall may take), so its caps keep few points
// and it loads at once: thinner than the tolerance, as the two caps and the walls between them,
// which hold what lies within the tolerance of the sheet and nothing farther.
TEST(SlantedSlabSurface, ThinTiltedSlabsLoadAtOnceAsTheSheetsTheyAre) {
    const std::vector<Vec2> square{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    for (const double thickness : {1e-4, 1e-8, 1e-12, 0.0}) {
        const std::string name = "thickness " + std::to_string(thickness);
        const auto start = std::chrono::steady_clock::now();
        const auto g = parse_geometry(tilted_slab(square, thickness), Transform::identity(), {});
        EXPECT_LT(seconds_since(start), 0.5 * test::time_allowance) << name;
        const auto* mesh = dynamic_cast<const TriangleMesh*>(g.get());
        ASSERT_NE(mesh, nullptr) << name;
        EXPECT_LT(mesh->triangles.size(), 2000u) << name;
        if (thickness > 0) {
            EXPECT_EQ(unmatched_edges(mesh->triangles), 0) << name;
        }
        // After the turn local v runs along (0, cos 0.3, sin 0.3) and w along (0, -sin 0.3,
        // cos 0.3); the point (0.2, 0.1) of the middle plane:
        const Vec3 up{0, -std::sin(0.3), std::cos(0.3)};
        const Vec3 at = Vec3{0.2, 0, 0} + 0.1 * Vec3{0, std::cos(0.3), std::sin(0.3)};
        const double t = 1e-6;
        for (const double w : {0.0, 0.4 * t, -0.4 * t})
            EXPECT_TRUE(g->contains(at + w * up, true, t)) << name << " at " << w;
        for (const double w : {1e-3, -1e-3})
            EXPECT_FALSE(g->contains(at + w * up, true, t)) << name << " at " << w;
        EXPECT_FALSE(g->contains({0.7, 0, 0}, true, t)) << name;
    }
}

// Loads `object` and exits with status 0 when its mesh has fewer than `max_triangles` triangles
// and the load took less than `max_seconds` and `max_mb` of peak memory; the figures go to
// standard error. Meant for a child process: it caps the address space first, so that a runaway
// load fails instead of exhausting the machine. Under AddressSanitizer, whose shadow memory and
// quarantine neither fit such a cap nor say anything of the load's own needs, only the triangle
// count is held.
[[noreturn]] void load_within(const nlohmann::json& object, std::size_t max_triangles,
                              double max_seconds, double max_mb) {
    if (!test::address_sanitizer) {
        const rlim_t cap = rlim_t{4} << 30;
        const rlimit limit{cap, cap};
        setrlimit(RLIMIT_AS, &limit);
    }
    const auto start = std::chrono::steady_clock::now();
    const auto g = parse_geometry(object, Transform::identity(), {});
    const double seconds = seconds_since(start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024;
    const auto* mesh = dynamic_cast<const TriangleMesh*>(g.get());
    const std::size_t triangles = mesh ? mesh->triangles.size() : 0;
    std::fprintf(stderr, "%zu triangles, %.2f s, peak %.0f MB\n", triangles, seconds, peak_mb);
    const bool bounded = test::address_sanitizer || (seconds < max_seconds && peak_mb < max_mb);
    const bool ok = mesh && triangles < max_triangles && bounded;
    std::exit(ok ? 0 : 1);
}

// 10^5 vertices about a circle, tilted: loaded in a child process, whose peak memory and time
// stay bounded.
TEST(SlantedSlabSurface, ATiltedSlabOfAHundredThousandVerticesLoadsInBoundedMemoryAndTime) {
    constexpr std::size_t n = 100000;
    std::vector<Vec2> circle;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * static_cast<double>(k) / n;
        circle.push_back({std::cos(a), std::sin(a)});
    }
    const nlohmann::json object = tilted_slab(circle, 0.5);
    // About 400 000 triangles, 1.6 s and 200 MB; walls cut into strips twice as long as wide
    // took 21 GB.
    EXPECT_EXIT(load_within(object, 8 * n, 10.0, 1024.0), ::testing::ExitedWithCode(0),
                "triangles");
}

TEST(SlantedSlabSurface, OutlinesThatCrossThemselvesAreRejected) {
    struct Case {
        Slab slab;
        std::string error;
    };
    const Case cases[] = {
        // The short corner edge vanishes at w = 0.854 and is turned round at the top cap.
        {{"pentagon", {{0, 0}, {1, 0}, {1, 0.9}, {0.9, 1}, {0, 1}}, 2, 0, 0.2},
         "the top cap's outline turns edge 2 round (the edge shrinks past zero "
         "length)"},
        // The same edge, turned round at the bottom by an outward lean.
        {{"pentagon leaning out", {{0, 0}, {1, 0}, {1, 0.9}, {0.9, 1}, {0, 1}}, 2, 0, -0.2},
         "the bottom cap's outline turns edge 2 round (the edge shrinks past "
         "zero length)"},
        // A square shrunk past its centre by the dilation.
        {{"square shrunk away", vertices_of(test::unit_square()), 1, -0.6, 0.1},
         "the outline turns edge 0 round (the edge shrinks past zero length)"},
        {{"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 1, 0, 0.1},
         "the outline crosses itself (edges 0 and 2)"},
        // A ring cut open on the right: the bottom cap grows its two tips into each other.
        {{"ring grown shut",
          {{0, 0},
           {4, 0},
           {4, 1.9},
           {3, 1.9},
           {3, 1},
           {1, 1},
           {1, 3},
           {3, 3},
           {3, 2.1},
           {4, 2.1},
           {4, 4},
           {0, 4}},
          2,
          0,
          0.15},
         "the bottom cap's outline crosses itself"},
    };
    for (const Case& c : cases) {
        const Slab& s = c.slab;
        const SlantedSlabSurface surface =
            slanted_slab_surface(s.vertices, s.length, s.dilation, s.tan_angle);
        EXPECT_EQ(surface.error.substr(0, c.error.size()), c.error) << s.name;
        EXPECT_TRUE(surface.triangles.empty()) << s.name;
    }
}

} // namespace
} // namespace orvane
