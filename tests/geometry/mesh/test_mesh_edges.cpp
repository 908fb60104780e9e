#include "geometry/mesh/mesh_edges.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using EdgeId = std::pair<std::int32_t, std::int8_t>; // triangle, corner it starts at

bool same_point(const Vec3& a, const Vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The groups by brute force: edges whose ends agree by value, in either direction.
std::set<std::set<EdgeId>> brute_groups(const std::vector<Triangle>& tris) {
    std::vector<EdgeId> all;
    for (std::int32_t j = 0; j < static_cast<std::int32_t>(tris.size()); ++j)
        for (std::int8_t k = 0; k < 3; ++k) all.emplace_back(j, k);
    const auto ends = [&](const EdgeId& e) {
        const auto& c = tris[static_cast<std::size_t>(e.first)].corners;
        return std::pair(c[static_cast<std::size_t>(e.second)],
                         c[static_cast<std::size_t>((e.second + 1) % 3)]);
    };
    std::set<std::set<EdgeId>> groups;
    for (const EdgeId& e : all) {
        const auto [a, b] = ends(e);
        std::set<EdgeId> group;
        for (const EdgeId& f : all) {
            const auto [c, d] = ends(f);
            if ((same_point(a, c) && same_point(b, d)) || (same_point(a, d) && same_point(b, c)))
                group.insert(f);
        }
        groups.insert(group);
    }
    return groups;
}

TEST(MeshEdges, GroupsExactlyTheEdgesWithEqualEnds) {
    // Corners drawn from a few values, so that many edges coincide, some only through -0 = 0,
    // and others differ in a single coordinate by one unit in the last place.
    const double values[] = {0.0, -0.0, 1.0, std::nextafter(1.0, 2.0), -2.5, 1e300};
    std::mt19937 engine(7);
    std::uniform_int_distribution<int> pick(0, 5);
    const auto point = [&] { return Vec3{values[pick(engine)], values[pick(engine)], 0.5}; };
    std::vector<Triangle> tris;
    for (int i = 0; i < 300; ++i) tris.emplace_back(point(), point(), point());
    std::vector<std::int32_t> listed(tris.size());
    for (std::size_t j = 0; j < listed.size(); ++j) listed[j] = static_cast<std::int32_t>(j);

    std::set<std::set<EdgeId>> groups;
    MeshEdges(tris, listed).for_each_group([&](std::span<const MeshEdges::Edge> group) {
        std::set<EdgeId> ids;
        for (const MeshEdges::Edge& e : group) {
            // The edge starts at its lesser end where it runs forward.
            const auto start = e.direction > 0 ? e.low : e.high;
            ASSERT_EQ((start + 1) % 3, e.direction > 0 ? e.high : e.low);
            ids.emplace(e.triangle, start);
        }
        EXPECT_TRUE(groups.insert(ids).second) << "a group is split";
    });
    EXPECT_EQ(groups, brute_groups(tris));
}

// Built on several threads, a long list (sorted in runs, then merged) groups the edges as on one.
TEST(MeshEdges, ThreadsGroupAsOneDoes) {
    // A strip of grid squares, two triangles each, every inner edge shared: balanced until a
    // triangle goes.
    std::vector<Triangle> tris;
    for (int i = 0; i < 120; ++i)
        for (int j = 0; j < 100; ++j) {
            const Vec3 a{0.5 * i, 0.25 * j, 0.0}, b{0.5 * (i + 1), 0.25 * j, 0.0},
                c{0.5 * (i + 1), 0.25 * (j + 1), 0.0}, d{0.5 * i, 0.25 * (j + 1), 0.0};
            tris.emplace_back(a, b, c);
            tris.emplace_back(a, c, d);
            tris.emplace_back(a, c, b); // the other side, so that every edge is matched
            tris.emplace_back(a, d, c);
        }
    const auto groups_of = [&](std::span<const std::int32_t> listed, std::uint64_t threads,
                               bool& balanced) {
        std::set<std::set<EdgeId>> groups;
        const MeshEdges edges(tris, listed, threads);
        edges.for_each_group([&](std::span<const MeshEdges::Edge> group) {
            std::set<EdgeId> ids;
            for (const MeshEdges::Edge& e : group)
                ids.emplace(e.triangle, e.direction > 0 ? e.low : e.high);
            groups.insert(ids);
        });
        balanced = edges.balanced();
        return groups;
    };
    std::vector<std::int32_t> all(tris.size());
    for (std::size_t j = 0; j < all.size(); ++j) all[j] = static_cast<std::int32_t>(j);
    const std::vector<std::int32_t> one_fewer(all.begin() + 1, all.end());
    ASSERT_GE(3 * all.size(), MeshEdges::PARALLEL_SORT); // long enough to be sorted in buckets
    for (const auto& listed : {all, one_fewer}) {
        bool balanced_one = false;
        const auto one = groups_of(listed, 1, balanced_one);
        EXPECT_EQ(balanced_one, listed.size() == all.size());
        for (const std::uint64_t threads : {3u, 16u}) {
            bool balanced = !balanced_one;
            EXPECT_TRUE(groups_of(listed, threads, balanced) == one) << threads << " threads";
            EXPECT_EQ(balanced, balanced_one);
        }
    }
}

} // namespace
} // namespace orvane
