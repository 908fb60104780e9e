#include "geometry/mesh/ray_crossing.hpp"
#include "geometry/mesh/triangle_mesh.hpp"
#include "geometry/parser.hpp"
#include "support/mesh_fixtures.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using test::Corners;

constexpr double T = 1e-6;

std::string show(const Vec3& v) {
    std::ostringstream out;
    out.precision(17);
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

TriangleMesh make_mesh(const std::vector<Corners>& list) {
    return TriangleMesh(test::to_triangles(list), Transform::identity());
}

std::vector<Corners> unit_cube() {
    return test::box_corners({0, 0, 0}, {1, 1, 1});
}

TEST(TriangleMesh, ContainmentOfTheUnitCubeAndOfItsReversal) {
    struct Case {
        Vec3 q;
        double t;
        bool inside, inside_reversed;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.5}, 0, true, false},
        {{0.999, 0.001, 0.5}, 0, true, false},
        {{2, 2, 2}, 0, false, false},
        {{-1e-3, 0.5, 0.5}, 0, false, false},
        {{0.5, 0.5, 1}, T, true, true}, // on the surface: the surface test, whatever the faces say
        {{0.5, 0.5, 1 + 5e-7}, T, true, true},
        {{0.5, 0.5, 1 + 2e-6}, T, false, false},
        {{1, 1, 1}, 0, true, true},   // a corner
        {{1, 0.5, 1}, 0, true, true}, // an edge
    };
    const TriangleMesh mesh = make_mesh(unit_cube());
    const TriangleMesh inward = make_mesh(test::reversed(unit_cube()));
    for (const Case& c : cases) {
        // Many queries draw many directions; the answer never depends on them.
        for (int repeat = 0; repeat < 100; ++repeat) {
            ASSERT_EQ(mesh.mesh_contains(c.q, c.t), c.inside) << show(c.q);
            ASSERT_EQ(inward.mesh_contains(c.q, c.t), c.inside_reversed) << show(c.q);
        }
        EXPECT_EQ(mesh.contains(c.q, true, c.t), c.inside) << show(c.q);
    }
}

TEST(TriangleMesh, NormalsOfTheUnitCubeWithBothSignRules) {
    struct Case {
        Vec3 q;
        Vec3 normal;
        double distance;
    };
    const double r2 = std::sqrt(0.5), r3 = std::sqrt(1.0 / 3.0);
    const Case cases[] = {
        {{0.5, 0.5, 0.9}, {0, 0, 1}, -0.1},
        {{0.5, 0.5, 1.2}, {0, 0, 1}, 0.2},
        {{0.3, 0.05, 0.6}, {0, -1, 0}, -0.05},
        // Beyond an edge and beyond a corner: the direction from the nearest edge or corner point.
        {{1.5, 0.4, 1.5}, {r2, 0, r2}, std::sqrt(0.5)},
        {{-0.5, -0.5, -0.5}, {-r3, -r3, -r3}, std::sqrt(0.75)},
    };
    for (const bool fast : {true, false}) {
        const TriangleMesh mesh(test::to_triangles(unit_cube()), Transform::identity(),
                                {2, false, fast});
        ASSERT_EQ(mesh.fast_queries(), fast);
        for (const Case& c : cases) {
            const Surface r = mesh.normal_local(c.q, false, T);
            EXPECT_NEAR(r.distance, c.distance, 1e-12) << show(c.q) << " fast " << int{fast};
            EXPECT_LT(norm(r.normal - c.normal), 1e-12) << show(c.q) << ": " << show(r.normal);
            EXPECT_TRUE(r.unambiguous);
        }
    }
}

// The slab of the unit square over w in [-0.5, 0.5] whose walls lean in by tan = 0.9: the top
// cap is the square [0.45, 0.55]^2, and its edges have dihedral angles of about 48 degrees.
TEST(TriangleMesh, FastSignIsRightBeyondASharpEdge) {
    const TriangleMesh slab = make_mesh(test::square_frustum(1.0, 0.9));
    ASSERT_TRUE(slab.fast_queries());
    struct Case {
        Vec3 q;
        double distance; // signed
    };
    const Case cases[] = {
        // Below the bottom cap, nearest to its edge at u = -0.45: the wall's plane has q behind
        // it, although q is outside.
        {{-0.5, 0.5, -0.6}, std::sqrt(0.05 * 0.05 + 0.1 * 0.1)},
        // Above the narrow top cap, beyond its edge.
        {{0.5, 0.3, 0.7}, 0.25},
        // Inside, nearest to the bottom cap's face.
        {{0.5, 0.5, -0.45}, -0.05},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(slab.normal_local(c.q, false, T).distance, c.distance, 1e-12) << show(c.q);
        EXPECT_EQ(slab.mesh_contains(c.q, T), c.distance < 0) << show(c.q);
    }
}

// Random points about leaning slabs (the narrow cap's edges are sharp) and a non-convex prism:
// wherever the point is farther than t from the surface, the sign of the fast distance is the
// answer of the ray test.
TEST(TriangleMesh, FastSignAgreesWithTheRayTestAroundSharpEdges) {
    const std::vector<std::pair<std::string, std::vector<Corners>>> shapes = {
        {"tan 0.9", test::square_frustum(1.0, 0.9)},
        {"tan 0.5", test::square_frustum(2.0, 0.5)}, // the top cap narrows to a point
        {"tan 0.1", test::square_frustum(2.0, 0.1)},
        {"L prism", test::l_prism()},
    };
    std::mt19937 engine(11);
    for (const auto& [name, corners] : shapes) {
        const TriangleMesh mesh = make_mesh(corners);
        ASSERT_TRUE(mesh.fast_queries());
        const Bounds3 region = mesh.bounds().padded(0.3);
        int wrong = 0, inside = 0;
        std::string first;
        for (int k = 0; k < 6000; ++k) {
            Vec3 q;
            for (int a = 0; a < 3; ++a)
                q[a] = std::uniform_real_distribution<double>(region.min[a], region.max[a])(engine);
            const double distance = mesh.normal_local(q, false, T).distance;
            if (std::fabs(distance) <= T) continue;
            const bool contained = mesh.mesh_contains(q, T);
            inside += contained;
            if (contained != (distance < 0) && wrong++ == 0) first = show(q);
        }
        EXPECT_EQ(wrong, 0) << name << ", first at " << first;
        EXPECT_GT(inside, 300) << name;
    }
}

TEST(TriangleMesh, QueriesCountAsSlowFromFiftyThousandTriangles) {
    // A strip of small triangles; only the count matters here.
    auto strip = [](std::size_t count) {
        std::vector<Triangle> list;
        list.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            const double x = static_cast<double>(k);
            list.emplace_back(Vec3{x, 0, 0}, Vec3{x + 1, 0, 0}, Vec3{x, 1, 0});
        }
        return list;
    };
    EXPECT_EQ(TriangleMesh(strip(50000), Transform::identity()).fast_queries(), 0);
    EXPECT_EQ(TriangleMesh(strip(49999), Transform::identity()).fast_queries(), 1);
    // Traits without fast queries keep a small mesh slow.
    EXPECT_EQ(TriangleMesh(strip(10), Transform::identity(), {2, false, false}).fast_queries(), 0);

    GeometryParseOptions slow;
    slow.keep_fast_queries = 0;
    const auto parsed = parse_geometry(test::mesh_json(unit_cube()), Transform::identity(), slow);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->fast_queries(), 0);
}

TEST(TriangleMesh, MeshesWithoutAreaContainNothing) {
    const std::vector<std::pair<std::string, std::vector<Corners>>> cases = {
        {"no triangles", {}},
        {"degenerate only",
         {{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{2, 0, 0}},   // collinear
          {Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0, 1, 0}},   // a repeated corner
          {Vec3{1, 1, 1}, Vec3{1, 1, 1}, Vec3{1, 1, 1}}}}, // a point
    };
    for (const auto& [name, corners] : cases) {
        const auto g =
            parse_geometry(test::mesh_json(corners), Transform::identity(), GeometryParseOptions{});
        ASSERT_TRUE(g) << name;
        for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0.5, 0.3, 0.2}, Vec3{-3, 2, 1}}) {
            EXPECT_FALSE(g->contains(p, true, T)) << name << " at " << show(p);
            const Surface r = g->normal(p, false, T);
            EXPECT_EQ(r.normal, Vec3{}) << name;
            EXPECT_EQ(r.distance, 1e20) << name;
        }
        double angle = 0;
        int edge_axis = 0;
        EXPECT_FALSE(g->edge_at({0, 0, 0}, angle, edge_axis));
    }
    EXPECT_TRUE(make_mesh({}).bounds().is_empty());
}

// An open surface has no inside: its answers depend on the ray directions. They are still a
// function of the query alone: the same in any order, on any thread, however often asked.
TEST(TriangleMesh, AnOpenMeshAnswersEveryQueryTheSameWay) {
    std::vector<Corners> open_box = unit_cube();
    open_box.resize(open_box.size() - 2); // without one face
    const std::vector<std::pair<std::string, std::vector<Corners>>> cases = {
        {"a box without a face", open_box},
        {"one large triangle", {{Vec3{-5, -5, 0.5}, Vec3{5, -5, 0.5}, Vec3{0, 5, 0.5}}}},
    };
    std::vector<Vec3> points;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            for (int k = 0; k < 9; ++k) points.push_back(Vec3{i + 0.5, j + 0.5, k + 0.5} / 9.0);
    for (const auto& [name, corners] : cases) {
        const TriangleMesh mesh = make_mesh(corners);
        auto answers = [&](bool backwards) {
            std::vector<char> inside(points.size());
            for (std::size_t n = 0; n < points.size(); ++n) {
                const std::size_t k = backwards ? points.size() - 1 - n : n;
                inside[k] = mesh.mesh_contains(points[k], T);
            }
            return inside;
        };
        const std::vector<char> forwards = answers(false);
        std::vector<char> elsewhere;
        std::thread([&] { elsewhere = answers(true); }).join();
        auto differences = [&](const std::vector<char>& other) {
            std::size_t count = 0;
            for (std::size_t k = 0; k < points.size(); ++k) count += other[k] != forwards[k];
            return count;
        };
        EXPECT_EQ(differences(answers(true)), 0u) << name << ", asked backwards";
        EXPECT_EQ(differences(elsewhere), 0u) << name << ", asked on another thread";
        // The answers do depend on the directions: both occur among the points.
        const auto count = std::count(forwards.begin(), forwards.end(), 1);
        EXPECT_GT(count, 0) << name;
        EXPECT_LT(count, static_cast<std::ptrdiff_t>(points.size())) << name;
    }
}

TEST(TriangleMesh, FacetTurnIsTheLargestGentleTurnBetweenNeighbours) {
    // A gentle roof: two triangles whose normals differ by 0.05 at their ridge, the other edges
    // open.
    const double s = std::sin(0.025), c = std::cos(0.025);
    const Vec3 p0{0, 0, 0}, p1{c, 0, s}, p2{c, 1, s}, p3{2 * c, 0, 0};
    const std::vector<Corners> roof = {{p0, p1, p2}, {p1, p3, p2}};
    Transform stretch;
    stretch.matrix = {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    stretch.inverse = {{{0.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    SolidTraits slow;
    slow.fast_queries = false;
    const std::vector<Corners> sphere = test::icosphere(3);
    const TriangleMesh round = make_mesh(sphere);
    // Every neighbour pair of the sphere turns by about the same small amount.
    EXPECT_GT(round.facet_turn, 0.05);
    EXPECT_LE(round.facet_turn, TriangleMesh::SMOOTH_TURN);
    // Sharp cube edges do not count and coplanar halves of a face turn by nothing.
    EXPECT_EQ(make_mesh(unit_cube()).facet_turn, 0);
    EXPECT_GT(make_mesh(roof).facet_turn, 0.0499);
    EXPECT_LT(make_mesh(roof).facet_turn, 0.0501);
    EXPECT_EQ(TriangleMesh(test::to_triangles(roof), stretch).facet_turn, 0);
    EXPECT_EQ(TriangleMesh(test::to_triangles(roof), Transform::identity(), slow).facet_turn, 0);
}

TEST(TriangleMesh, BuildingOnTwoThreadsGivesTheSameMesh) {
    // Closed and open meshes, the second with a gap, so that both kinds of column index occur.
    std::vector<Corners> open = test::icosphere(2);
    open.pop_back();
    for (const std::vector<Corners>& list : {test::icosphere(3), open, test::l_prism()}) {
        const TriangleMesh one(test::to_triangles(list), Transform::identity(), {}, 1);
        const TriangleMesh two(test::to_triangles(list), Transform::identity(), {}, 2);
        EXPECT_EQ(one.facet_turn, two.facet_turn);
        EXPECT_EQ(one.columns.closed(), two.columns.closed());
        EXPECT_EQ(one.octree.tree().nodes().size(), two.octree.tree().nodes().size());
        std::mt19937 engine(3);
        std::uniform_real_distribution<double> u(-1.2, 1.2);
        for (int k = 0; k < 2000; ++k) {
            const Vec3 q{u(engine), u(engine), u(engine)};
            ASSERT_EQ(one.mesh_contains(q, 1e-12), two.mesh_contains(q, 1e-12));
            const Surface a = one.normal_local(q, false, 1e-12),
                          b = two.normal_local(q, false, 1e-12);
            ASSERT_EQ(a.distance, b.distance);
        }
    }
}

TEST(TriangleMesh, SheetQueriesAreUnsupported) {
    const TriangleMesh mesh = make_mesh(unit_cube());
    EXPECT_INTERNAL_ERROR(mesh.within_sheet_extent({0.5, 0.5, 0.5}, T));
    EXPECT_INTERNAL_ERROR(mesh.sheet_normal({0.5, 0.5, 0.5}, T));
}

TEST(TriangleMesh, BoundsFollowThePlacement) {
    // A quarter turn about z followed by a shift: the cube [0,1]^3 goes to [-1,0] x [0,1] x [2,3].
    Transform placement;
    placement.matrix = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 1}}};
    placement.inverse = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, -2, 1}}};
    const TriangleMesh mesh(test::to_triangles(unit_cube()), placement);
    const Bounds3 b = mesh.bounds();
    const double lo[3] = {-1, 0, 2}, hi[3] = {0, 1, 3};
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(b.min[a], lo[a], 1e-6);
        EXPECT_NEAR(b.max[a], hi[a], 1e-6);
        EXPECT_LE(b.min[a], lo[a]);
        EXPECT_GE(b.max[a], hi[a]);
    }
    EXPECT_TRUE(mesh.contains({-0.5, 0.5, 2.5}, true, T));
    EXPECT_FALSE(mesh.contains({0.5, 0.5, 2.5}, true, T));
}

// --- the signed crossings of one ray
// --------------------------------------------------------------

std::vector<std::int32_t> every_triangle(std::size_t count) {
    std::vector<std::int32_t> all(count);
    for (std::size_t k = 0; k < count; ++k) all[k] = static_cast<std::int32_t>(k);
    return all;
}

TEST(RayCrossings, RaysNearEdgesAreAbandoned) {
    const auto cube = test::to_triangles(unit_cube());
    const auto all = every_triangle(cube.size());
    const Vec3 centre{0.5, 0.5, 0.5};
    auto towards = [](const Vec3& from, const Vec3& to) { return (to - from) / norm(to - from); };
    struct Case {
        std::string what;
        Vec3 q, d;
        double t;
        int sum;
        bool abandoned, on_surface;
    };
    const Case cases[] = {
        {"clean exit", centre, towards(centre, {0.3, 0.6, 1}), 0, 1, false, false},
        {"through the diagonal shared by a face's two triangles",
         centre,
         {0, 0, 1},
         0,
         0,
         true,
         false},
        {"through an edge of the cube", centre, towards(centre, {1, 0.5, 1}), 0, 0, true, false},
        {"through a corner", centre, towards(centre, {1, 1, 1}), 0, 0, true, false},
        {"in and out again",
         {2, 0.5, 0.5},
         towards({2, 0.5, 0.5}, {1, 0.3, 0.6}),
         0,
         0,
         false,
         false},
        {"away from the cube", {2, 0.5, 0.5}, {1, 0, 0}, 0, 0, false, false},
        {"on the surface", {0.5, 0.5, 1}, {0, 0.6, 0.8}, T, 0, false, true},
    };
    for (const Case& c : cases) {
        const RayCount r = count_crossings(cube, all, c.q, c.d, c.t, NearEdge::abandon);
        EXPECT_EQ(r.sum, c.sum) << c.what;
        EXPECT_EQ(r.abandoned, c.abandoned) << c.what;
        EXPECT_EQ(r.on_surface, c.on_surface) << c.what;
    }
    // On the last attempt the near-edge crossings are skipped, on both sides of the diagonal.
    EXPECT_EQ(count_crossings(cube, all, centre, {0, 0, 1}, 0, NearEdge::skip).sum, 0);
}

// Rays aimed exactly at points of shared edges of a leaning slab in a general position: rounding
// puts such a crossing just inside or just outside each of the two triangles, independently. The
// band around every edge sees it from at least one side, so the ray is abandoned instead of
// counting the crossing twice or not at all.
TEST(RayCrossings, ExactEdgeHitsAreNeverMiscounted) {
    std::vector<Corners> corners = test::square_frustum(1.3, 0.37);
    // Turn the slab into a general position, so that no coordinate is exact.
    const double c = std::cos(0.61), s = std::sin(0.61);
    for (Corners& tri : corners)
        for (Vec3& x : tri) x = {c * x.x - s * x.z + 0.17, x.y - 0.05, s * x.x + c * x.z + 0.29};
    const auto mesh = test::to_triangles(corners);
    const auto all = every_triangle(mesh.size());
    Vec3 inside;
    for (const Corners& tri : corners)
        for (const Vec3& x : tri) inside += x / static_cast<double>(3 * corners.size());

    std::mt19937 engine(5);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    int abandoned = 0;
    for (int k = 0; k < 3000; ++k) {
        const Corners& tri = corners[static_cast<std::size_t>(k) % corners.size()];
        const int e = k % 3;
        const Vec3 target = tri[e] + u(engine) * (tri[(e + 1) % 3] - tri[e]);
        const Vec3 d = (target - inside) / norm(target - inside);
        const RayCount r = count_crossings(mesh, all, inside, d, 0, NearEdge::abandon);
        if (r.abandoned) {
            ++abandoned;
            continue;
        }
        ASSERT_EQ(r.sum, 1) << "ray towards " << show(target);
    }
    EXPECT_EQ(abandoned, 3000);
}

TEST(TriangleMesh, ANormalTakesOnlyItsOwnMeshsLastAnswer) {
    // Without fast queries the sign of every normal comes from containment, so the thread's last
    // answer decides it whenever it is taken.
    SolidTraits slow;
    slow.fast_queries = false;
    const auto small = [&] {
        return std::make_unique<TriangleMesh>(test::to_triangles(unit_cube()),
                                              Transform::identity(), slow);
    };
    const auto large = [&] {
        return std::make_unique<TriangleMesh>(
            test::to_triangles(test::box_corners({-1, -1, -1}, {2, 2, 2})), Transform::identity(),
            slow);
    };
    const Vec3 q{1.5, 1.5, 1.5}; // outside the small cube, inside the large one
    const auto a = small(), b = large();
    EXPECT_FALSE(a->contains_local(q, true, T));
    EXPECT_LT(b->normal_local(q, false, T).distance, 0);
    EXPECT_GT(a->normal_local(q, false, T).distance, 0);
    EXPECT_TRUE(b->contains_local(q, true, T));
    EXPECT_GT(a->normal_local(q, false, T).distance, 0);
    EXPECT_LT(b->normal_local({0.5, 0.5, 0.5}, false, T).distance, 0);
    // A mesh built where a destroyed one lived does not take the destroyed one's answer.
    for (int k = 0; k < 4; ++k) {
        auto gone = large();
        EXPECT_TRUE(gone->contains_local(q, true, T));
        gone.reset();
        const auto fresh = small();
        EXPECT_GT(fresh->normal_local(q, false, T).distance, 0);
    }
}

} // namespace
} // namespace orvane
