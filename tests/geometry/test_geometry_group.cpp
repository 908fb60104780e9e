#include "geometry/clip_operation.hpp"
#include "geometry/composite_fixtures.hpp"
#include "geometry/geometry_group.hpp"
#include "geometry/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using test::ball;
using test::box;
using test::cube;
using test::text;

constexpr double TOL = 1e-6;
constexpr double PI_HALF = 1.5707963267948966;

using Children = std::vector<std::shared_ptr<Geometry>>;

TEST(GeometryGroup, SlicingAxisScan) {
    struct Case {
        const char* what;
        std::vector<int> axes; // per child; -1: needs no slicing
        bool sliced, always_exact;
        int axis;
    };
    const Case cases[] = {
        {"none sliced", {-1, -1}, false, false, 2},
        {"one along x", {-1, 0, -1}, true, false, 0},
        {"two along y", {1, -1, 1}, true, false, 1},
        {"y then z", {-1, 1, 1, 2, 0}, false, true, 1},
    };
    for (const Case& c : cases) {
        Children children;
        for (const int a : c.axes) {
            if (a < 0)
                children.push_back(cube({0, 0, 0}, 1));
            else
                children.push_back(std::make_shared<test::SlicedBall>(a));
        }
        GeometryGroup group(children);
        EXPECT_EQ(group.needs_slice(), c.sliced) << c.what;
        EXPECT_EQ(group.always_exact, c.always_exact) << c.what;
        EXPECT_EQ(group.axis(), c.axis) << c.what;
        const auto section = group.prepare({0, 0, 0});
        EXPECT_EQ(section != nullptr, c.sliced) << c.what;
        group.contains({0, 0, 0.5}, TOL, section.get());
        for (const auto& child : children)
            if (auto* s = dynamic_cast<test::SlicedBall*>(child.get())) {
                EXPECT_EQ(s->prepared, c.sliced ? 1 : 0) << c.what;
                if (s->contains_calls > 0) {
                    EXPECT_EQ(s->last_exact, c.always_exact) << c.what;
                }
            }
    }
}

TEST(GeometryGroup, NearestChildAnswers) {
    const GeometryGroup group({cube({0, 0, 0}, 1), ball({3, 0, 0}, 1), cube({3, 0, 0}, 0.5)});
    struct Case {
        Vec3 p;
        Vec3 n;
        double distance;
        bool unambiguous;
    };
    const Case cases[] = {
        {{-1.5, 0, 0}, {-1, 0, 0}, 0.5, true},
        {{3, 0, 1.2}, {0, 0, 1}, 0.2, true},
        {{3, 0, 0.6}, {0, 0, 1}, -0.4, true}, // inside the ball, which is deeper than the cube
        {{1.5, 0, 0}, {1, 0, 0}, 0.5, false}, // as far from the cube as from the ball
    };
    for (const Case& c : cases) {
        const Surface r = group.normal(c.p, false, TOL);
        EXPECT_LT(norm(r.normal - c.n), 1e-12) << text(c.p) << ": " << text(r.normal);
        EXPECT_NEAR(r.distance, c.distance, 1e-12) << text(c.p);
        EXPECT_EQ(r.unambiguous, c.unambiguous) << text(c.p);
    }
    EXPECT_EQ(group.bounds().lower(), (Vec3{-1, -1, -1}));
    EXPECT_EQ(group.bounds().upper(), (Vec3{4, 1, 1}));
}

TEST(GeometryGroup, WithoutChildren) {
    GeometryGroup group({});
    EXPECT_TRUE(group.bounds().is_empty());
    EXPECT_FALSE(group.contains({0, 0, 0}, true, TOL));
    const Surface r = group.normal_local({0, 0, 0}, false, TOL);
    EXPECT_EQ(r.normal, (Vec3{0, 0, 0}));
    EXPECT_EQ(r.distance, std::numeric_limits<double>::max());
    EXPECT_FALSE(group.within_sheet_extent({0, 0, 0}, TOL));
    double angle = 0;
    int axis = 0;
    EXPECT_FALSE(group.edge_at({0, 0, 0}, angle, axis));
}

TEST(GeometryGroup, EmptyChildrenStayOutOfTheIndex) {
    Children children;
    for (int k = 0; k < 22; ++k) children.push_back(cube({2.0 * k, 0, 0}, 0.5));
    children.insert(children.begin() + 3, std::make_shared<GeometryGroup>(Children{}));
    const GeometryGroup group(children);
    ASSERT_TRUE(group.index);
    EXPECT_EQ(group.bounds().lower(), (Vec3{-0.5, -0.5, -0.5}));
    const OctreeNode& root = group.index->tree().nodes()[0];
    EXPECT_EQ(root.items_bounds.lower(), (Vec3{-0.5, -0.5, -0.5}));
    EXPECT_EQ(root.half_size, 1.01 * 0.5 * 43);
    std::size_t indexed = 0;
    for (const OctreeNode& node : group.index->tree().nodes())
        if (node.is_leaf())
            for (const Octree::Item i : group.index->tree().items_of(node)) {
                EXPECT_NE(i, 3u);
                ++indexed;
            }
    EXPECT_EQ(indexed, 22u);
    EXPECT_TRUE(group.contains({42, 0, 0.4}, true, TOL));
    const Surface r = group.normal({42, 0, 0.6}, false, TOL);
    EXPECT_EQ(r.normal, (Vec3{0, 0, 1}));
    EXPECT_NEAR(r.distance, 0.1, 1e-12);
}

// Unit tiles side by side in x and y: one slab [0, n] x [0, n] x [0, 1].
Children tiles(int n) {
    Children children;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            children.push_back(box({1.0 * i, 1.0 * j, 0}, {i + 1.0, j + 1.0, 1}));
    return children;
}

TEST(GeometryGroup, TilesShowOnlyTheEdgesOfTheirSlab) {
    struct Case {
        const char* what;
        Vec3 p;
        bool edge;
        int axis;
    };
    const Case cases[] = {
        {"seam inside the slab", {1, 1, 0.5}, false, 0},
        {"seam on a side face", {1, 0, 0.5}, false, 0},
        {"seam on the top face", {1, 0.5, 1}, false, 0},
        {"seam meeting on the top face", {1, 1, 1}, false, 0},
        {"top edge, inside a tile", {0.5, 0, 1}, true, 0},
        {"top edge, at a seam", {1, 0, 1}, true, 0},
        {"vertical edge", {0, 0, 0.5}, true, 2},
        {"corner", {0, 0, 1}, false, 0},
    };
    // Below and above the threshold of the index.
    for (const int n : {2, 6}) {
        const GeometryGroup group(tiles(n));
        EXPECT_EQ(static_cast<bool>(group.index), n * n > 20);
        for (const Case& c : cases) {
            double angle = -1;
            int axis = -1;
            EXPECT_EQ(group.edge_at(c.p, angle, axis), c.edge) << n << ": " << c.what;
            if (c.edge) {
                EXPECT_EQ(axis, c.axis) << n << ": " << c.what;
                EXPECT_DOUBLE_EQ(angle, PI_HALF) << n << ": " << c.what;
            }
        }
    }
}

TEST(GeometryGroup, OctreeSplitsAlongTheLongestAxis) {
    // 200 boxes in a row along y, each twice as tall (z) as wide (x).
    Children row;
    for (int k = 0; k < 200; ++k) row.push_back(box({0, 1.0 * k, 0}, {1, k + 1.0, 2}));
    const GeometryGroup group(row);
    ASSERT_TRUE(group.index);
    const Octree& tree = group.index->tree();
    EXPECT_DOUBLE_EQ(tree.nodes()[0].half_size, 1.01 * 100);
    std::uint32_t largest = 0, leaves = 0;
    for (const OctreeNode& node : tree.nodes())
        if (node.is_leaf()) {
            largest = std::max(largest, node.items_count);
            ++leaves;
        }
    EXPECT_LE(largest, 20u);
    EXPECT_GE(leaves, 10u);
}

Children random_children(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double side = std::cbrt(static_cast<double>(n)) * 2.0;
    Children children;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3 c{side * u(engine), side * u(engine), side * u(engine)};
        if (k % 2)
            children.push_back(ball(c, 0.2 + 0.8 * u(engine)));
        else
            children.push_back(box(c, c + Vec3{0.2 + u(engine), 0.2 + u(engine), 0.2 + u(engine)}));
    }
    return children;
}

TEST(GeometryGroup, OctreeAnswersAsTheScanDoes) {
    for (const std::size_t n : {21u, 500u}) {
        const Children children = random_children(n, static_cast<unsigned>(n));
        const GeometryGroup group(children);
        ASSERT_TRUE(group.index);
        // The same group scanning its children one by one.
        GeometryGroup scan(children);
        scan.index.reset();
        const Bounds3 b = group.bounds().padded(1.0);
        std::mt19937 engine(99);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        int inside = 0;
        for (int k = 0; k < 4000; ++k) {
            // Half the points anywhere around the group, half near one of its children.
            Vec3 p;
            if (k % 2) {
                for (int a = 0; a < 3; ++a) p[a] = b.min[a] + u(engine) * b.extent(a);
            } else {
                const Bounds3 c = group.child_bounds()[engine() % n].padded(0.3);
                for (int a = 0; a < 3; ++a) p[a] = c.min[a] + u(engine) * c.extent(a);
            }
            const bool in = group.contains(p, true, TOL);
            ASSERT_EQ(in, scan.contains(p, true, TOL)) << n << " at " << text(p);
            inside += in ? 1 : 0;
            const Surface r = group.normal(p, false, TOL);
            const Surface rs = scan.normal(p, false, TOL);
            ASSERT_EQ(r.distance, rs.distance) << n << " at " << text(p);
            ASSERT_EQ(r.unambiguous, rs.unambiguous) << n << " at " << text(p);
            if (r.unambiguous) {
                ASSERT_EQ(r.normal, rs.normal) << n << " at " << text(p);
            }
        }
        EXPECT_GT(inside, 300) << n;
    }
}

// Points about the group's box and near the surfaces of some of its children.
std::vector<Vec3> probe_points(const GeometryGroup& group, int count, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const Bounds3 b = group.bounds().padded(0.3);
    std::vector<Vec3> points;
    for (int k = 0; k < count; ++k) {
        Vec3 p;
        const Bounds3 c = k % 2 ? b : group.child_bounds()[engine() % group.children.size()];
        for (int a = 0; a < 3; ++a) p[a] = c.min[a] + u(engine) * c.extent(a);
        // Some on a face of that box, some on an edge.
        const int a = k / 4 % 3, b2 = (a + 1) % 3;
        const bool high = k / 8 % 2;
        if (k % 4 == 0 || k % 8 == 2) p[a] = high ? c.max[a] : c.min[a];
        if (k % 8 == 2) p[b2] = high ? c.max[b2] : c.min[b2];
        points.push_back(p);
    }
    return points;
}

// How often the probes of `expect_the_answers_of_the_scan` met each kind of answer.
struct AnswerCounts {
    int points = 0, inside = 0, ambiguous = 0, edges = 0;
};

// The index answers exactly as the scan of every child in order does: containment, the nearest
// distance with its flag and normal (the child of the lowest number among equally near ones) and
// the edge test.
AnswerCounts expect_the_answers_of_the_scan(const std::string& name, const Children& children,
                                            int count) {
    const GeometryGroup group(children);
    EXPECT_TRUE(group.index) << name;
    GeometryGroup scan(children);
    scan.index.reset();
    AnswerCounts seen;
    for (const Vec3& p : probe_points(group, count, 7)) {
        const bool in = group.contains(p, true, TOL);
        const auto [n, d, f] = group.normal(p, false, TOL);
        const auto [ns, ds, fs] = scan.normal(p, false, TOL);
        double angle = 0, angle_s = 0;
        int axis = -1, axis_s = -1;
        const bool edge = group.edge_at(p, angle, axis);
        const bool edge_s = scan.edge_at(p, angle_s, axis_s);
        const bool same = in == scan.contains(p, true, TOL) && d == ds && f == fs && n == ns &&
                          edge == edge_s && (!edge || (angle == angle_s && axis == axis_s));
        if (!same) {
            ADD_FAILURE() << name << " at " << text(p) << ": contains " << in << ", distance " << d
                          << " vs " << ds << ", unambiguous " << int(f) << " vs " << int(fs)
                          << ", normal " << text(n) << " vs " << text(ns) << ", edge " << edge
                          << " vs " << edge_s;
            break; // one point tells enough
        }
        ++seen.points;
        seen.inside += in;
        seen.ambiguous += !f;
        seen.edges += edge;
    }
    return seen;
}

TEST(GeometryGroup, OctreeOfIdenticalNestedOrCrowdedChildrenAnswersAsTheScanDoes) {
    constexpr int n = 1000, count = 2000;
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> sizes;
    for (int k = 0; k < n; ++k) sizes.push_back(0.2 + 0.8 * k / n);
    std::shuffle(sizes.begin(), sizes.end(), engine);

    Children same_balls, same_cubes, nested_balls, nested_cubes, crowd;
    for (int k = 0; k < n; ++k) {
        same_balls.push_back(ball({0.3, 0.2, 0.1}, 0.7));
        same_cubes.push_back(cube({0.3, 0.2, 0.1}, 0.7));
        nested_balls.push_back(ball({0.3, 0.2, 0.1}, sizes[k]));
        nested_cubes.push_back(cube({0.3, 0.2, 0.1}, sizes[k]));
        // Small children in one corner of the box that a far one stretches.
        const Vec3 c{5 + u(engine), 5 + u(engine), 5 + u(engine)};
        crowd.push_back(k % 2 ? ball(c, 0.05 + 0.05 * u(engine))
                              : box(c, c + Vec3{0.1, 0.05, 0.08} * (1 + u(engine))));
    }
    crowd.push_back(cube({-5, -5, -5}, 0.5));
    // Distinct children, some of which come several times, the copies anywhere in the list.
    Children repeated = random_children(400, 3);
    for (int k = 0; k < 300; ++k) {
        const std::size_t i = engine() % 40;
        const Bounds3 b = repeated[i]->bounds();
        const auto copy = i % 2 ? ball(b.centre(), 0.5 * b.extent(0)) : box(b.lower(), b.upper());
        repeated.insert(repeated.begin() + static_cast<std::ptrdiff_t>(engine() % repeated.size()),
                        copy);
    }
    // Children whose answers may reach past their bounds (stretched balls, intersections), on a
    // lattice.
    Children loose;
    for (int k = 0; k < 300; ++k) {
        const Vec3 c{1.5 * (k % 7), 1.5 * (k / 7 % 7), 1.5 * (k / 49)};
        Transform stretch = Transform::translation(c);
        stretch.matrix[0][0] = 2, stretch.inverse[0][0] = 0.5, stretch.inverse[3][0] = -0.5 * c.x;
        if (k % 2)
            loose.push_back(std::make_shared<Sphere>(stretch, 0.4));
        else
            loose.push_back(std::make_shared<ClipOperation>(
                ClipOperation::INTERSECTION, cube(c, 0.5), ball(c + Vec3{0.4, 0.3, 0}, 0.6)));
    }
    struct Case {
        std::string name;
        const Children& children;
        bool all_ambiguous; // every child has an exact duplicate
        bool has_edges;
    };
    const Case cases[] = {
        {"identical balls", same_balls, true, false},
        {"identical cubes", same_cubes, true, true},
        {"nested balls", nested_balls, false, false},
        {"nested cubes", nested_cubes, false, false},
        {"a crowd in a corner", crowd, false, true},
        {"distinct children and copies", repeated, false, true},
        {"answers past the bounds", loose, false, true},
    };
    for (const Case& c : cases) {
        const AnswerCounts seen = expect_the_answers_of_the_scan(c.name, c.children, count);
        ASSERT_EQ(seen.points, count) << c.name;
        EXPECT_GT(seen.inside, count / 10) << c.name;
        EXPECT_LT(seen.inside, count) << c.name;
        if (c.all_ambiguous) {
            EXPECT_EQ(seen.ambiguous, count) << c.name;
        } else {
            EXPECT_LT(seen.ambiguous, count / 2) << c.name;
        }
        if (c.has_edges) {
            EXPECT_GT(seen.edges, 0) << c.name;
        }
    }
}

// The distance of an intersection (the larger of its operands') can lie below that of its box:
// at p = (-0.5, 2, 0) the cube [-1, 1]^3 and the ball of radius 1.2 about (1.5, 1.5, 0) are 1 and
// 0.86 away, the box of their overlap 1.28. The index still asks it, although a ball 1.1 away
// from p, in another octant of the root, lies nearer than that box.
TEST(GeometryGroup, OctreeAsksChildrenWhoseDistanceFallsBelowTheirBox) {
    const Vec3 p{-0.5, 2, 0};
    const auto overlap = std::make_shared<ClipOperation>(
        ClipOperation::INTERSECTION, cube({0, 0, 0}, 1), ball({1.5, 1.5, 0}, 1.2));
    ASSERT_FALSE(overlap->answers_within_bounds());
    ASSERT_NEAR(overlap->bounds().signed_distance(p), 1.28, 0.01);
    // Cubes far out on both sides put the root's centre at x = -1, between the two.
    Children children{cube({-41, 0, 0}, 1), ball(p - Vec3{1.2, 0, 0}, 0.1), overlap};
    for (int k = 0; k < 13; ++k) {
        if (k > 0) children.push_back(cube({-41.0 - k, 0, 0}, 1));
        children.push_back(cube({39.0 + k, 0, 0}, 1));
    }
    const GeometryGroup group(children);
    ASSERT_TRUE(group.index);
    EXPECT_NEAR(group.normal(p, false, TOL).distance, 1.0, 1e-12);
}

TEST(GeometryGroup, SheetQueriesMapIntoEachChild) {
    // Two thin boxes as one 2D material in the plane z = 0, centred away from the origin so that
    // their local frames differ from the world's.
    const nlohmann::json left = {{"type", "Box"}, {"x_cent", -5}, {"y_cent", 0},  {"z_cent", 0},
                                 {"x_span", 2},   {"y_span", 2},  {"z_span", 0.1}};
    nlohmann::json right = left;
    right["x_cent"] = 5;
    const nlohmann::json objects[] = {
        {{"type", "GeometryGroup"}, {"geometries", {left, right}}},
        {{"type", "ClipOperation"}, {"operand_a", left}, {"operand_b", right}},
    };
    for (nlohmann::json object : objects) {
        object["2dmaterial"] = true;
        object["normal_axis"] = 2;
        const auto sheet = parse_geometry(object, Transform::identity(), {});
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->within_sheet_extent({6.5, 0, 0.04}, TOL));
        EXPECT_FALSE(sheet->within_sheet_extent({6.5, 0, 0.2}, TOL));
        // In the sheet's plane: the right box's edge at x = 6.
        const Surface right_edge = sheet->normal({6.5, 0.5, 0}, true, TOL);
        EXPECT_EQ(right_edge.normal, (Vec3{1, 0, 0})) << object["type"];
        EXPECT_DOUBLE_EQ(right_edge.distance, 0.5) << object["type"];
        const Surface left_edge = sheet->normal({-4.5, 0.8, 0.01}, true, TOL);
        EXPECT_EQ(left_edge.normal, (Vec3{0, 1, 0})) << object["type"];
        EXPECT_NEAR(left_edge.distance, -0.2, 1e-12) << object["type"];
    }
}

} // namespace
} // namespace orvane
