/*
 * Checks an octree over small boxes against plain scans of the same boxes. A point set keeps
 * boxes, reference points and item numbers side by side, derives the root cube from them and
 * builds the tree. The tests then read the node array to check how splitting distributes items,
 * where it stops and what the node boxes and radii cover. Others run the nearest search and the
 * leaf walk through callbacks that share running state, such as the best distance so far. Random
 * inputs come from fixed seeds, so a failure repeats.
 */
#include "geometry/spatial/octree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace {

// Items as small boxes around points; the reference point is the box centre.
struct PointSet {
    // The three vectors stay parallel: item i has box boxes[i] and reference point references[i].
    // The tests index them by item number, so entries must go in through add().
    std::vector<Bounds3> boxes;
    std::vector<Vec3> references;
    std::vector<Octree::Item> items;

    // With the default half size of 0 the box shrinks to the point itself. The new item's number
    // is the count before insertion, so items runs 0, 1, 2 and is already sorted.
    void add(const Vec3& p, double half = 0.0) {
        boxes.push_back(Bounds3::from(p - Vec3{half, half, half}, p + Vec3{half, half, half}));
        references.push_back(p);
        items.push_back(static_cast<Octree::Item>(items.size()));
    }

    // The root cube is centred on the union of the boxes. The factor 0.505 instead of 0.5 makes it
    // 1% larger than the largest extent needs, so boxes on the border lie strictly inside: an
    // extent of 2 gives a half size of 1.01.
    Octree build(const OctreeRules& rules = {}) const {
        Bounds3 all;
        for (const Bounds3& b : boxes) all.include(b);
        Octree tree;
        tree.build(all.centre(), 0.505 * all.largest_extent(), boxes, references, items, rules);
        return tree;
    }
};

// Coordinates span 3, 1.5 and 6 to either side of zero, so the set is not a cube. Braces evaluate
// the three draws left to right, which keeps the points the same for a given seed.
PointSet random_points(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    PointSet s;
    for (std::size_t k = 0; k < n; ++k) s.add({u(engine), 0.5 * u(engine), 2 * u(engine)}, 0.01);
    return s;
}

// Inner nodes are skipped because their items are a sample that the leaves below hold again.
// Repeats within leaves are kept, so comparing the sorted result with the full item list catches
// lost and doubled items alike.
std::vector<Octree::Item> leaf_items(const Octree& tree) {
    std::vector<Octree::Item> all;
    for (const OctreeNode& node : tree.nodes())
        if (node.is_leaf())
            for (const Octree::Item i : tree.items_of(node)) all.push_back(i);
    return all;
}

TEST(Octree, EveryItemLivesInExactlyOneLeafOfBoundedSize) {
    const PointSet s = random_points(1000, 1);
    const Octree tree = s.build();
    std::vector<Octree::Item> all = leaf_items(tree);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, s.items);
    for (const OctreeNode& node : tree.nodes()) {
        if (node.is_leaf()) {
            EXPECT_LE(node.items_count, 20u);
        } else {
            EXPECT_GE(node.items_count, 2u); // the thinned sample
            EXPECT_LE(node.items_count, 3u);
        }
        // A node's box holds the boxes of everything below it.
        for (int k = 0; k < node.child_node_count; ++k) {
            const Bounds3& c = tree.nodes()[node.child_nodes[k]].items_bounds;
            for (int a = 0; a < 3; ++a) {
                EXPECT_LE(node.items_bounds.min[a], c.min[a]);
                EXPECT_GE(node.items_bounds.max[a], c.max[a]);
            }
            EXPECT_EQ(tree.nodes()[node.child_nodes[k]].depth, node.depth + 1);
        }
    }
}

TEST(Octree, SplitKeepsASampleAndNumbersTheOctants) {
    // 21 points, one per octant of the root and the rest in the upper-x, lower-y, lower-z one.
    PointSet s;
    // The bits of b give the signs, 4 for x, 2 for y and 1 for z, so the item number names its
    // corner: item 4 is (1, -1, -1).
    for (int b = 0; b < 8; ++b) s.add({b & 4 ? 1.0 : -1.0, b & 2 ? 1.0 : -1.0, b & 1 ? 1.0 : -1.0});
    // Items 8 to 20 join item 4 in its octant. They bring the total to 21, one above the leaf
    // limit of 20, so the root splits once and its fullest child holds 14.
    for (int k = 0; k < 13; ++k) s.add({0.5 + 0.01 * k, -0.5, -0.5});

    for (const OctantNumbering numbering : {OctantNumbering::X_HIGH, OctantNumbering::X_LOW}) {
        const Octree tree = s.build({20, 29, numbering});
        const OctreeNode& root = tree.nodes()[0];
        ASSERT_EQ(root.child_node_count, 8);
        const auto sample = tree.items_of(root);
        EXPECT_EQ(std::vector<Octree::Item>(sample.begin(), sample.end()),
                  (std::vector<Octree::Item>{0, 10, 20}));
        for (int k = 0; k < 8; ++k) {
            const OctreeNode& child = tree.nodes()[root.child_nodes[k]];
            EXPECT_EQ(child.half_size, root.half_size / 2);
            const Vec3 d = Octree::octant_direction(k, numbering);
            EXPECT_EQ(child.centre, root.centre + d * (root.half_size / 2)) << k;
            // Octant k holds the corner point whose signs are those of its direction.
            int corner = (d.x > 0 ? 4 : 0) + (d.y > 0 ? 2 : 0) + (d.z > 0 ? 1 : 0);
            const auto held = tree.items_of(child);
            // The corner points have the lowest numbers in their octants, so finding one in front,
            // item 4 ahead of 8 to 20 in particular, also checks that splitting keeps item order.
            EXPECT_EQ(held.front(), static_cast<Octree::Item>(corner)) << k;
            EXPECT_EQ(held.size(), corner == 4 ? 14u : 1u) << k;
        }
    }
    // X_HIGH weighs x, y, z as 4, 2, 1 and X_LOW as 1, 2, 4. This point gives 4 + 1 and 1 + 4, the
    // same number; the next one tells them apart with 4 + 2 = 6 against 1 + 2 = 3.
    EXPECT_EQ(Octree::octant_of({1, -1, 1}, {0, 0, 0}, OctantNumbering::X_HIGH), 5);
    EXPECT_EQ(Octree::octant_of({1, -1, 1}, {0, 0, 0}, OctantNumbering::X_LOW), 5);
    EXPECT_EQ(Octree::octant_of({1, 1, -1}, {0, 0, 0}, OctantNumbering::X_HIGH), 6);
    EXPECT_EQ(Octree::octant_of({1, 1, -1}, {0, 0, 0}, OctantNumbering::X_LOW), 3);
    // On the centre plane a point counts as below.
    EXPECT_EQ(Octree::octant_of({0, 0, 0}, {0, 0, 0}, OctantNumbering::X_HIGH), 0);
}

TEST(Octree, SplittingStopsWhereItCannotSeparate) {
    struct Case {
        const char* what;
        PointSet set;
        // Zero means the node count is not checked.
        std::size_t nodes;
        std::int32_t deepest;
        // Zero means the largest leaf is expected to stay above 20 rather than to match a number.
        std::uint32_t largest_leaf;
    };
    PointSet few, same, converging;
    for (int k = 0; k < 20; ++k) few.add({double(k), 0, 0});
    // One item too many for a leaf, yet no split helps. The half size of 0.5 gives the root cube a
    // real extent even though the centres coincide.
    for (int k = 0; k < 21; ++k) same.add({1, 2, 3}, 0.5); // one octant holds them all
    // Points crowding towards x = 0: every level splits off only the outermost one, so only
    // the depth limit ends the descent.
    for (int k = 0; k < 60; ++k) converging.add({std::ldexp(1.0, -k), 0, 0});
    // This point puts the root centre at x = 0 with half size 1.01. The first split leaves 60
    // points on the positive side; the next centres, 0.505 and 0.2525, cut off 1 and then 0.5. One
    // point goes per level, so 31 are still together at depth 30.
    converging.add({-1, 0, 0});
    const Case cases[] = {
        {"twenty items", few, 1, 0, 20},
        {"coincident items", same, 1, 0, 21},
        {"depth limit", converging, 0, 30, 0},
    };
    for (const Case& c : cases) {
        const Octree tree = c.set.build();
        std::int32_t deepest = 0;
        std::uint32_t largest = 0;
        for (const OctreeNode& node : tree.nodes()) {
            deepest = std::max(deepest, node.depth);
            if (node.is_leaf()) largest = std::max(largest, node.items_count);
        }
        if (c.nodes) {
            EXPECT_EQ(tree.nodes().size(), c.nodes) << c.what;
        }
        EXPECT_EQ(deepest, c.deepest) << c.what;
        if (c.largest_leaf) {
            EXPECT_EQ(largest, c.largest_leaf) << c.what;
        } else {
            EXPECT_GT(largest, 20u) << c.what;
        }
        std::vector<Octree::Item> all = leaf_items(tree);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, c.set.items) << c.what;
    }
}

// What the default rules leave in one leaf, cubes fitted to the items and a split by size
// separate: items crowded into one corner of a cube that a far item stretches, and boxes about
// one centre. Under the size split every leaf holds boxes of neighbouring sizes, the largest
// first.
TEST(Octree, FittedCubesAndTheSizeSplitSeparateWhatPositionsCannot) {
    constexpr OctreeRules fitted{20, 29, OctantNumbering::X_HIGH, true, true};
    PointSet crowd, nested;
    std::mt19937 engine(6);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The far item at -5 puts the root centre near 0.5 and the upper child's centre near 3.3. The
    // whole crowd lies above 5, in one octant of that child, so the default rules stop there with
    // all 300 in a leaf.
    for (int k = 0; k < 300; ++k) crowd.add({5 + u(engine), 5 + u(engine), 5 + u(engine)}, 0.01);
    crowd.add({-5, -5, -5}, 0.01);
    std::vector<double> sizes(300);
    for (int k = 0; k < 300; ++k) sizes[k] = 0.1 + 0.01 * k;
    // Shuffling separates item number from size, so ordered leaves must come from the split and
    // not from insertion order.
    std::shuffle(sizes.begin(), sizes.end(), engine);
    for (const double h : sizes) nested.add({1, 2, 3}, h);

    for (const auto& [name, set] : {std::pair{"crowd", crowd}, std::pair{"nested", nested}}) {
        std::uint32_t largest_default = 0, largest_fitted = 0;
        const Octree plain = set.build();
        for (const OctreeNode& node : plain.nodes())
            if (node.is_leaf()) largest_default = std::max(largest_default, node.items_count);
        const Octree tree = set.build(fitted);
        std::vector<double> leaf_sizes; // the leaves' largest and smallest half sizes, in order
        for (const OctreeNode& node : tree.nodes()) {
            if (!node.is_leaf()) continue;
            largest_fitted = std::max(largest_fitted, node.items_count);
            double lo = 1e300, hi = 0;
            for (const Octree::Item i : tree.items_of(node)) {
                lo = std::min(lo, 0.5 * set.boxes[i].extent(0));
                hi = std::max(hi, 0.5 * set.boxes[i].extent(0));
            }
            // The half sizes are recovered from the x extents. An empty leaf would add 0 and then
            // 1e300, which would break the order checked below.
            leaf_sizes.insert(leaf_sizes.end(), {hi, lo});
        }
        EXPECT_GT(largest_default, 20u) << name;
        EXPECT_LE(largest_fitted, 20u) << name;
        std::vector<Octree::Item> all = leaf_items(tree);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, set.items) << name;
        // The name is a plain character pointer, so it is turned into a string to compare the text
        // and not the address.
        if (std::string(name) == "nested") {
            // Ascending when read backwards means descending in node order: a leaf's smallest box
            // is at least as large as the next leaf's largest.
            EXPECT_TRUE(std::is_sorted(leaf_sizes.rbegin(), leaf_sizes.rend()));
        }
    }
}

TEST(Octree, NearestSearchAgreesWithAScanAndPrunes) {
    const PointSet s = random_points(2000, 2);
    Octree tree = s.build();
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    long evaluated = 0;
    const int queries = 500;
    for (int k = 0; k < queries; ++k) {
        const Vec3 q{u(engine), u(engine), u(engine)};
        struct Search {
            const Octree& tree;
            const PointSet& set;
            Vec3 q;
            double best = std::numeric_limits<double>::max();
            Octree::Item found = 0;
            long evaluated = 0;
            void visit_items(const OctreeNode& node) {
                for (const Octree::Item i : tree.items_of(node)) {
                    // Sample items of inner nodes count too, so an item can be evaluated more than
                    // once in a query.
                    ++evaluated;
                    const double d = set.boxes[i].signed_distance(q);
                    if (d < best) best = d, found = i;
                }
            }
            double lower_bound(const OctreeNode& node) const {
                // A valid bound because the node's box encloses the boxes below it: no item there
                // can have a smaller signed distance, even when q is inside and the values are
                // negative.
                return node.items_bounds.signed_distance(q);
            }
            double cutoff() const { return best; }
        } search{tree, s, q};
        tree.nearest(search);
        evaluated += search.evaluated;

        double best = std::numeric_limits<double>::max();
        Octree::Item found = 0;
        for (const Octree::Item i : s.items) {
            const double d = s.boxes[i].signed_distance(q);
            if (d < best) best = d, found = i;
        }
        // Exact equality is fair here, since search and scan call the same distance function on
        // the same boxes.
        ASSERT_EQ(search.best, best);
        EXPECT_EQ(search.found, found);
    }
    // The limit is 100000 evaluations over 500 queries, an average below 200 of the 2000 items, so
    // a search that stops pruning fails even with correct answers.
    EXPECT_LT(evaluated, queries * 2000L / 10);
}

TEST(Octree, VisitEntersOnlyWhatTheCallerAccepts) {
    const PointSet s = random_points(500, 4);
    const Octree tree = s.build();
    const Vec3 p{0.5, 0.2, -1};
    // All points within 1 of p, found through the node boxes, against a scan.
    std::vector<Octree::Item> found;
    int leaves = 0;
    // The first callback decides whether a node is entered, the second handles a leaf and returns
    // true to end the walk. Reference points lie inside their boxes, so a node box farther than 1
    // from p cannot hide a match.
    const bool stopped = tree.visit(
        [&](const OctreeNode& node) { return node.items_bounds.signed_distance(p) <= 1.0; },
        [&](const OctreeNode& node) {
            ++leaves;
            for (const Octree::Item i : tree.items_of(node))
                if (norm(s.references[i] - p) <= 1.0) found.push_back(i);
            return false;
        });
    EXPECT_FALSE(stopped);
    std::sort(found.begin(), found.end());
    std::vector<Octree::Item> expected;
    for (const Octree::Item i : s.items)
        if (norm(s.references[i] - p) <= 1.0) expected.push_back(i);
    EXPECT_EQ(found, expected);
    // Guards against a query that matches nothing, where two empty lists would agree trivially.
    EXPECT_FALSE(expected.empty());
    // Fewer than a quarter of the leaves may be opened, which shows that rejected nodes cut off
    // their subtrees.
    EXPECT_LT(leaves * 4,
              static_cast<int>(std::count_if(tree.nodes().begin(), tree.nodes().end(),
                                             [](const OctreeNode& n) { return n.is_leaf(); })));

    // The walk ends at the first leaf that answers true.
    int calls = 0;
    EXPECT_TRUE(tree.visit([](const OctreeNode&) { return true; },
                           [&](const OctreeNode&) { return ++calls == 2; }));
    EXPECT_EQ(calls, 2);
    // Both callbacks would answer true, so false shows that an empty tree reaches no leaf.
    EXPECT_FALSE(Octree{}.visit([](const OctreeNode&) { return true; },
                                [](const OctreeNode&) { return true; }));
}

TEST(Octree, NodeHookSeesEveryItemOfTheNode) {
    const PointSet s = random_points(300, 5);
    Bounds3 all;
    for (const Bounds3& b : s.boxes) all.include(b);
    Octree tree;
    // The hook turns the radius into the largest distance from the centre to a reference point
    // of everything the node held.
    tree.build(all.centre(), 0.505 * all.largest_extent(), s.boxes, s.references, s.items, {},
               [&](OctreeNode& node, std::span<const Octree::Item> items) {
                   // The span holds all items of the node, not the thinned sample an inner node
                   // keeps. The maximum starts from the radius already stored, so the exact check
                   // below also requires that value not to exceed the farthest reference point.
                   for (const Octree::Item i : items)
                       node.bounding_radius =
                           std::max(node.bounding_radius, norm(s.references[i] - node.centre));
               });
    for (const OctreeNode& node : tree.nodes()) {
        double radius = 0;
        // Everything below the node, found by walking its leaves.
        std::vector<std::int32_t> stack{static_cast<std::int32_t>(&node - tree.nodes().data())};
        // The start index comes from the node's position in the contiguous array. Visiting order
        // does not matter for a maximum, so a simple stack is enough.
        while (!stack.empty()) {
            const OctreeNode& n = tree.nodes()[stack.back()];
            stack.pop_back();
            if (n.is_leaf())
                for (const Octree::Item i : tree.items_of(n))
                    radius = std::max(radius, norm(s.references[i] - node.centre));
            for (int k = 0; k < n.child_node_count; ++k) stack.push_back(n.child_nodes[k]);
        }
        EXPECT_EQ(node.bounding_radius, radius);
    }
}

} // namespace
} // namespace orvane
