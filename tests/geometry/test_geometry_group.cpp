#include "geometry/clip_operation.hpp"
#include "geometry/composite_fixtures.hpp"
#include "geometry/geometry_group.hpp"
#include "geometry/parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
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
        EXPECT_EQ(group.axis, c.axis) << c.what;
        group.prepare({0, 0, 0});
        group.contains({0, 0, 0.5}, false, TOL);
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
        std::uint8_t unambiguous;
    };
    const Case cases[] = {
        {{-1.5, 0, 0}, {-1, 0, 0}, 0.5, 1},
        {{3, 0, 1.2}, {0, 0, 1}, 0.2, 1},
        {{3, 0, 0.6}, {0, 0, 1}, -0.4, 1}, // inside the ball, which is deeper than the cube
        {{1.5, 0, 0}, {1, 0, 0}, 0.5, 0},  // as far from the cube as from the ball
    };
    for (const Case& c : cases) {
        double d = 0;
        std::uint8_t f = 1;
        const Vec3 n = group.normal(c.p, d, f, false, TOL);
        EXPECT_LT(norm(n - c.n), 1e-12) << text(c.p) << ": " << text(n);
        EXPECT_NEAR(d, c.distance, 1e-12) << text(c.p);
        EXPECT_EQ(f, c.unambiguous) << text(c.p);
    }
    EXPECT_EQ(group.bounds().lower(), (Vec3{-1, -1, -1}));
    EXPECT_EQ(group.bounds().upper(), (Vec3{4, 1, 1}));
}

TEST(GeometryGroup, WithoutChildren) {
    GeometryGroup group({});
    EXPECT_TRUE(group.bounds().is_empty());
    EXPECT_FALSE(group.contains({0, 0, 0}, true, TOL));
    double d = 0;
    std::uint8_t f = 1;
    EXPECT_EQ(group.normal_local({0, 0, 0}, d, f, false, TOL), (Vec3{0, 0, 0}));
    EXPECT_EQ(d, std::numeric_limits<double>::max());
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
    double d = 0;
    std::uint8_t f = 1;
    EXPECT_EQ(group.normal({42, 0, 0.6}, d, f, false, TOL), (Vec3{0, 0, 1}));
    EXPECT_NEAR(d, 0.1, 1e-12);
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
            double d = 0, ds = 0;
            std::uint8_t f = 1, fs = 1;
            const Vec3 nrm = group.normal(p, d, f, false, TOL);
            const Vec3 ns = scan.normal(p, ds, fs, false, TOL);
            ASSERT_EQ(d, ds) << n << " at " << text(p);
            ASSERT_EQ(f, fs) << n << " at " << text(p);
            if (f) {
                ASSERT_EQ(nrm, ns) << n << " at " << text(p);
            }
        }
        EXPECT_GT(inside, 300) << n;
    }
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
        double d = 0;
        std::uint8_t f = 1;
        // In the sheet's plane: the right box's edge at x = 6.
        Vec3 n = sheet->normal({6.5, 0.5, 0}, d, f, true, TOL);
        EXPECT_EQ(n, (Vec3{1, 0, 0})) << object["type"];
        EXPECT_DOUBLE_EQ(d, 0.5) << object["type"];
        n = sheet->normal({-4.5, 0.8, 0.01}, d, f, true, TOL);
        EXPECT_EQ(n, (Vec3{0, 1, 0})) << object["type"];
        EXPECT_NEAR(d, -0.2, 1e-12) << object["type"];
    }
}

} // namespace
} // namespace orvane
