#include "geometry/segment.hpp"
#include "geometry/spatial/edge_quadtree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace {

std::string show(const Vec2& p) {
    std::ostringstream s;
    s.precision(17);
    s << "(" << p.x << ", " << p.y << ")";
    return s.str();
}

// A simple outline of n vertices, star-shaped about `centre`.
std::vector<Vec2> random_star(std::size_t n, std::mt19937& engine, Vec2 centre, double radius) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> angles(n);
    for (double& a : angles) a = 6.283185307179586 * unit(engine);
    std::sort(angles.begin(), angles.end());
    std::vector<Vec2> v;
    for (const double a : angles)
        v.push_back(centre +
                    radius * (0.25 + 0.75 * unit(engine)) * Vec2{std::cos(a), std::sin(a)});
    return v;
}

// A regular n-gon of radius 1 about the origin.
std::vector<Vec2> regular(std::size_t n) {
    std::vector<Vec2> v;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
        v.push_back({std::cos(a), std::sin(a)});
    }
    return v;
}

TEST(EdgeQuadtree, SmallOutlinesAreOneLeaf) {
    const EdgeQuadtree square({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    ASSERT_EQ(square.node_count(), 1u);
    EXPECT_EQ(square.nodes()[0].child_node_count, 0);
    EXPECT_EQ(square.node_items(0), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // At (-1, -1) edge 0 and the closing edge are equally near; edge order keeps edge 0.
    const EdgeQuadtree::Nearest n = square.nearest({-1, -1});
    EXPECT_EQ(n.edge, 0u);
    EXPECT_DOUBLE_EQ(n.distance, std::sqrt(2.0));
    EXPECT_EQ(square.nearest({1.5, 0.5}).edge, 1u);

    const EdgeQuadtree twenty(regular(20));
    EXPECT_EQ(twenty.node_count(), 1u);
}

TEST(EdgeQuadtree, LargerOutlinesSplitAndKeepASample) {
    const EdgeQuadtree tree(regular(21));
    const auto& root = tree.nodes()[0];
    EXPECT_EQ(root.child_node_count, 4);
    EXPECT_EQ(tree.node_items(0), (std::vector<std::uint32_t>{0, 10, 20}));
    EXPECT_NEAR(root.centre.x, 0, 1e-15);
    EXPECT_NEAR(root.half_size, 1.01, 1e-15);
    EXPECT_NEAR(root.bounding_radius, 1, 1e-15);
    // Every edge lives in exactly one leaf, the one of its midpoint's quadrant.
    std::vector<int> seen(21, 0);
    for (std::size_t k = 1; k < tree.node_count(); ++k) {
        const auto& node = tree.nodes()[k];
        EXPECT_EQ(node.depth, 1);
        EXPECT_EQ(node.child_node_count, 0);
        for (const std::uint32_t e : tree.node_items(k)) {
            ++seen[e];
            const Vec2 mid = 0.5 * (regular(21)[e] + regular(21)[(e + 1) % 21]);
            EXPECT_EQ(mid.x > 0, node.centre.x > 0) << e;
            EXPECT_EQ(mid.y > 0, node.centre.y > 0) << e;
        }
    }
    for (int s : seen) EXPECT_EQ(s, 1);
}

// Splitting cannot separate edges whose midpoints coincide; the build must still end, and the
// search still find them.
TEST(EdgeQuadtree, CoincidentMidpointsEndTheSplit) {
    struct Case {
        const char* what;
        std::vector<Vec2> vertices;
        Vec2 query;
        double distance;
    };
    std::vector<Vec2> collapsed(30, Vec2{0.5, 0.5}); // an outline shrunk onto one point
    // 24 edges back and forth over one segment share its midpoint, beside a few others.
    std::vector<Vec2> zigzag;
    for (int k = 0; k < 12; ++k) {
        zigzag.push_back({0, 0});
        zigzag.push_back({1, 1});
    }
    for (const Vec2& p : {Vec2{3, 0}, Vec2{3, 3}, Vec2{0, 3}}) zigzag.push_back(p);
    // Midpoints one unit in the last place apart.
    std::vector<Vec2> close;
    for (int k = 0; k < 25; ++k) close.push_back({1 + k * 2.220446049250313e-16, 1});
    const Case cases[] = {
        {"collapsed", collapsed, {1.5, 0.5}, 1.0},
        {"zigzag", zigzag, {1, 0}, std::sqrt(0.5)},
        {"one ulp apart", close, {1, 2}, 1.0},
    };
    for (const Case& c : cases) {
        const EdgeQuadtree tree(c.vertices);
        EXPECT_LE(tree.node_count(), 4u * EdgeQuadtree::MAX_DEPTH + 1) << c.what;
        EXPECT_NEAR(tree.nearest(c.query).distance, c.distance, 1e-12) << c.what;
    }
    EXPECT_EQ(EdgeQuadtree(collapsed).node_count(), 1u);
}

TEST(EdgeQuadtree, NearestMatchesTheFullScan) {
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 30; ++trial) {
        const std::size_t n = 3 + static_cast<std::size_t>(600 * unit(engine));
        const std::vector<Vec2> p = random_star(n, engine, {3, -2}, 1.5);
        EdgeQuadtree tree;
        tree.build(random_star(n + 7, engine, {0, 0}, 1.0)); // rebuilt below
        tree.build(p);
        for (int k = 0; k < 300; ++k) {
            const Vec2 s{3 + 5 * unit(engine) - 2.5, -2 + 5 * unit(engine) - 2.5};
            double best = 1e300;
            for (std::size_t e = 0; e < n; ++e)
                best = std::min(best, segment_distance(s, p[e], p[(e + 1) % n]));
            const EdgeQuadtree::Nearest found = tree.nearest(s);
            ASSERT_EQ(found.distance, best) << n << " vertices at " << show(s);
            ASSERT_EQ(segment_distance(s, p[found.edge], p[(found.edge + 1) % n]), best);
        }
    }
}

// The nearest-edge walk as the index has always done it, over the tree's public nodes: a node's
// edges first, by a strict comparison with the square of the distance it was entered with, then
// the sub-nodes by their circle bound, and a sub-node's result kept only when it is smaller.
double reference_walk(const EdgeQuadtree& tree, const std::vector<Vec2>& p, std::size_t k,
                      const Vec2& s, double best, std::size_t& edge) {
    const EdgeQuadtree::Node& node = tree.nodes()[k];
    double b2 = best * best;
    for (const std::uint32_t e : tree.node_items(k)) {
        const double d2 = segment_distance_squared(s, p[e], p[(e + 1) % p.size()]);
        if (d2 < b2) edge = e, b2 = d2;
    }
    best = std::sqrt(b2);
    std::vector<std::pair<double, std::int32_t>> open;
    for (int c = 0; c < node.child_node_count; ++c) {
        const EdgeQuadtree::Node& child =
            tree.nodes()[static_cast<std::size_t>(node.child_nodes[c])];
        const double g = norm(s - child.centre) - child.bounding_radius;
        if (best > g) open.push_back({g, node.child_nodes[c]});
    }
    std::stable_sort(open.begin(), open.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [g, c] : open) {
        if (best <= g) break;
        best = std::min(best, reference_walk(tree, p, static_cast<std::size_t>(c), s, best, edge));
    }
    return best;
}

// Where the nearest point is a vertex, the two edges meeting there are exactly as near, and which
// one is returned depends on the order of the walk (a sampled edge first, a later node's edge
// when the squared root of the best distance comes out above it). Queries off convex vertices and
// at random must pick the edge the walk above picks, at the distance of a full scan.
TEST(EdgeQuadtree, EquallyNearEdgesResolveInWalkOrder) {
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int ties = 0, later_wins = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = 21 + static_cast<std::size_t>(400 * unit(engine));
        const Vec2 centre{1, 2};
        const std::vector<Vec2> p = random_star(n, engine, centre, 2.0);
        const EdgeQuadtree tree(p);
        for (int k = 0; k < 200; ++k) {
            const std::size_t v = static_cast<std::size_t>(unit(engine) * static_cast<double>(n));
            const Vec2 out = p[v] - centre;
            const Vec2 s = k % 4 == 3 ? centre + 3 * Vec2{unit(engine) - 0.5, unit(engine) - 0.5}
                                      : p[v] + (0.5 * unit(engine) / norm(out)) * out;
            std::size_t want = 0;
            const double want_distance = reference_walk(tree, p, 0, s, 1e20, want);
            const EdgeQuadtree::Nearest found = tree.nearest(s);
            ASSERT_EQ(found.edge, want) << n << " vertices at " << show(s);
            ASSERT_EQ(found.distance, want_distance) << n << " vertices at " << show(s);

            double best = 1e300;
            std::size_t first = 0;
            for (std::size_t e = 0; e < n; ++e) {
                const double d = segment_distance(s, p[e], p[(e + 1) % n]);
                if (d < best) best = d, first = e;
            }
            ASSERT_EQ(found.distance, best) << n << " vertices at " << show(s);
            const std::size_t other = found.edge == first ? (first + 1) % n : first;
            if (segment_distance(s, p[other], p[(other + 1) % n]) == best) {
                ++ties;
                if (found.edge != first) ++later_wins;
            }
        }
    }
    // The fixture does exercise ties, and ones the lowest edge number does not win.
    EXPECT_GT(ties, 1000);
    EXPECT_GT(later_wins, 10);
}

TEST(EdgeQuadtree, EmptyOutline) {
    const EdgeQuadtree tree(std::vector<Vec2>{});
    EXPECT_EQ(tree.node_count(), 0u);
    EXPECT_EQ(tree.nearest({0, 0}).distance, 1e20);
}

} // namespace
} // namespace orvane
