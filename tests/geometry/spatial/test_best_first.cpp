#include "geometry/spatial/best_first.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace orvane {
namespace {

constexpr double NONE = std::numeric_limits<double>::infinity();

// A node of a hand-made tree: the bound the search reports for it, the distance of the one item
// it holds (NONE: no item), and optionally the cutoff it leaves behind whatever it found (as a
// search that squares and takes roots may leave a slightly larger value).
struct TestNode {
    double bound = 0.0;
    double item = NONE;
    double leaves_cutoff = std::numeric_limits<double>::quiet_NaN();
    std::int32_t child_nodes[4] = {};
    std::uint8_t child_node_count = 0;
};

std::vector<TestNode> tree(std::initializer_list<TestNode> nodes) {
    return nodes;
}

TestNode node(double bound, double item, std::initializer_list<std::int32_t> children = {},
              double leaves_cutoff = std::numeric_limits<double>::quiet_NaN()) {
    TestNode n{bound, item, leaves_cutoff, {}, 0};
    for (const std::int32_t c : children) n.child_nodes[n.child_node_count++] = c;
    return n;
}

struct Recorder {
    std::span<const TestNode> nodes;
    double best;
    std::vector<int> entered;
    int winner = -1;

    void visit_items(const TestNode& n) {
        const int k = static_cast<int>(&n - nodes.data());
        entered.push_back(k);
        if (n.item < best) best = n.item, winner = k;
        if (!std::isnan(n.leaves_cutoff)) best = n.leaves_cutoff;
    }
    double lower_bound(const TestNode& n) const { return n.bound; }
    double cutoff() const { return best; }
    void set_cutoff(double c) { best = c; }
};

template <AfterSubNode after>
Recorder run(const std::vector<TestNode>& nodes, double start) {
    Recorder r{nodes, start, {}, -1};
    best_first_nearest<after>(std::span<const TestNode>(nodes), r);
    return r;
}

TEST(BestFirstNearest, OpensSubNodesByBoundAndStopsAtTheCutoff) {
    struct Case {
        const char* what;
        std::vector<TestNode> nodes;
        std::vector<int> entered;
        int winner;
    };
    const Case cases[] = {
        // Equal bounds keep creation order, so of the equally near items of 2 and 3 the one of 2
        // wins; 1's bound equals the cutoff it meets (not opened) and 4's is above the root's.
        {"ties",
         tree({node(0, 2.5, {1, 2, 3, 4}), node(1.5, 1.0), node(1, 1.5), node(1, 1.5),
               node(3, 0.1)}),
         {0, 2, 3},
         2},
        // A sub-node's whole walk comes before its next sibling's, and the cutoff it leaves
        // decides whether the sibling opens: 5 brings it to 1.2, still above 3's bound.
        {"depth first",
         tree({node(0, 2.5, {1, 2, 3}), node(1.5, 1.0), node(1, 1.5, {4}), node(1.1, 1.5),
               node(1.2, NONE, {5}), node(1.2, 1.2)}),
         {0, 2, 4, 5, 3},
         5},
        // The root's own items come first: an item of a sub-node only as near does not win.
        {"own items first", tree({node(0, 1.0, {1}), node(0.5, 1.0)}), {0, 1}, 0},
        // Bounds that are not numbers are never opened.
        {"not a number",
         tree({node(0, 2.0, {1, 2}), node(std::nan(""), 0.5), node(1.0, 1.5)}),
         {0, 2},
         2},
    };
    for (const Case& c : cases) {
        for (const Recorder& r : {run<AfterSubNode::KEEP>(c.nodes, NONE),
                                  run<AfterSubNode::KEEP_SMALLER>(c.nodes, NONE)}) {
            EXPECT_EQ(r.entered, c.entered) << c.what;
            EXPECT_EQ(r.winner, c.winner) << c.what;
        }
    }
    EXPECT_TRUE(run<AfterSubNode::KEEP>({}, NONE).entered.empty());
}

// Node 1 finds 1.0 and its sub-node 2 leaves the cutoff at 1.95. Kept as it is, that opens the
// root's next sub-node 3 (bound 1.9); taking the smaller value at each return restores 1.0 in
// node 1 already (not only the root's 2.0), and 3 stays closed.
TEST(BestFirstNearest, KeepSmallerUndoesARaisedCutoffAtEveryLevel) {
    const std::vector<TestNode> nodes = tree(
        {node(0, 2.0, {1, 3}), node(0.5, 1.0, {2}), node(0.6, NONE, {}, 1.95), node(1.9, NONE)});
    const Recorder keep = run<AfterSubNode::KEEP>(nodes, NONE);
    EXPECT_EQ(keep.entered, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(keep.best, 1.95);
    const Recorder smaller = run<AfterSubNode::KEEP_SMALLER>(nodes, NONE);
    EXPECT_EQ(smaller.entered, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(smaller.best, 1.0);
    EXPECT_EQ(smaller.winner, 1);
}

} // namespace
} // namespace orvane
