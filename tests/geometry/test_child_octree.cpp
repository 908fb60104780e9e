// The child octree of a large group against a scan of every child in order: which child is
// nearest, the ties and the duplicates, the ambiguity, containment, at tolerances below and
// above the padding of its grid of cells.
#include "geometry/composite_fixtures.hpp"
#include "geometry/cylinder.hpp"
#include "geometry/geometry_group.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Children = std::vector<std::shared_ptr<Geometry>>;
using test::ball;
using test::cube;
using test::text;

constexpr double PITCH = 0.5;

std::shared_ptr<Geometry> pillar(double x, double y, double radius) {
    return std::make_shared<Cylinder>(Transform::translation({x, y, 0}), Vec3{0, 0, 0.5}, radius);
}

// n x n pillars of equal radius on a lattice of PITCH: the point midway between two neighbours is
// exactly as near to both.
Children pillars(int n) {
    Children c;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) c.push_back(pillar(0.25 + PITCH * i, 0.25 + PITCH * j, 0.15));
    return c;
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Points where the index could go wrong: midway between neighbours (ties), on the lattice's and
// the children's box faces (walls of cells), inside and around children, and far outside.
std::vector<Vec3> hard_points(const GeometryGroup& group, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Vec3> out;
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j)
            for (const double z : {-0.1, 0.0, 0.25, 0.5, 0.7})
                out.push_back({PITCH * i, PITCH * j + (j % 3) * 0.125, z});
    const Bounds3 all = group.bounds().padded(0.5);
    for (int k = 0; k < 6000; ++k) {
        const Bounds3 b =
            k % 3 ? group.child_bounds()[engine() % group.children.size()].padded(0.1) : all;
        Vec3 p;
        for (int a = 0; a < 3; ++a) p[a] = b.min[a] + u(engine) * b.extent(a);
        if (k % 5 == 0) p[k % 3] = k % 2 ? b.min[k % 3] + 0.1 : b.max[k % 3] - 0.1;
        out.push_back(p);
    }
    for (const double far : {-40.0, 60.0, 1e6}) out.push_back({far, 2.0, 0.25});
    return out;
}

TEST(ChildOctree, AnswersAsTheScanOfEveryChild) {
    const Children lattice = pillars(12);
    // Every fourth pillar twice, the copy at the end of the list.
    Children doubled = lattice;
    for (std::size_t k = 0; k < lattice.size(); k += 4)
        doubled.push_back(pillar(0.25 + PITCH * static_cast<double>(k / 12),
                                 0.25 + PITCH * static_cast<double>(k % 12), 0.15));
    // Concentric pillars and balls of many sizes amid the lattice.
    Children nested = lattice;
    for (int k = 0; k < 40; ++k) {
        nested.push_back(pillar(3.25, 3.25, 0.05 + 0.01 * k));
        nested.push_back(ball({1.5, 4.0, 0.25}, 0.02 + 0.02 * k));
    }
    // Children of very different sizes, and cubes that share faces.
    Children mixed = lattice;
    mixed.push_back(cube({3, 3, 0.25}, 2.6));
    for (int k = 0; k < 30; ++k) mixed.push_back(cube({0.2 * k, -1.0, 0.25}, 0.1));
    struct Case {
        std::string name;
        const Children& children;
    };
    const Case cases[] = {{"pillars", lattice},
                          {"pillars with copies", doubled},
                          {"nested", nested},
                          {"mixed", mixed}};
    for (const Case& c : cases) {
        const GeometryGroup group(c.children);
        ASSERT_TRUE(group.index) << c.name;
        GeometryGroup scan(c.children);
        scan.index.reset();
        int ties = 0, ambiguous = 0, inside = 0;
        // Tolerances of the engine's size, none, and one far above the grid's padding.
        for (const double t : {1e-6, 0.0, 0.03}) {
            for (const Vec3& p : hard_points(group, 3)) {
                const std::string at = c.name + " at " + text(p) + ", t " + std::to_string(t);
                for (const bool exact : {false, true}) {
                    const bool in = group.contains(p, exact, t);
                    ASSERT_EQ(in, scan.contains(p, exact, t)) << at;
                    inside += in;
                }
                const Surface r = group.normal(p, false, t);
                const Surface s = scan.normal(p, false, t);
                ASSERT_TRUE(same_bits(r.distance, s.distance)) << at;
                ASSERT_EQ(r.unambiguous, s.unambiguous) << at;
                for (int a = 0; a < 3; ++a) ASSERT_TRUE(same_bits(r.normal[a], s.normal[a])) << at;
                ambiguous += !r.unambiguous;
                // Two children exactly as near, told apart by number.
                int nearest = 0;
                for (const auto& child : c.children)
                    nearest += child->normal(p, false, t).distance == s.distance;
                ties += nearest > 1;
            }
        }
        EXPECT_GT(inside, 1000) << c.name;
        EXPECT_GT(ambiguous, 100) << c.name;
        EXPECT_GT(ties, 100) << c.name;
    }
}

} // namespace
} // namespace orvane
