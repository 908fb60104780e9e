#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace orvane {

// What becomes of the running best when the search comes back from a sub-node. The two indices
// differ here: the octree's searches keep one running best (KEEP), the edge quadtree's walk keeps
// the smaller per node (KEEP_SMALLER); the choice only shows where a sub-node's walk comes back
// with a larger value than it started from.
enum class AfterSubNode {
    // Whatever the sub-node's walk left stays (the search keeps one running best).
    KEEP,
    // The smaller of the value before the descent and the one after it: the search behaves as if
    // every node held its own copy of the running best, started from its parent's, and the parent
    // kept the sub-node's result only when it is below its own. A search that squares its
    // running best on entry and takes the root on the way out may otherwise come back with a
    // larger value (where the square underflows). Needs `set_cutoff(double)`.
    KEEP_SMALLER,
};

// Best-first search for the nearest item in a tree whose nodes, stored in `nodes` with the root
// first, name their sub-nodes by position: `child_nodes[k]` for k below `child_node_count`
// (creation order). `search` provides
//   void visit_items(const Node&): evaluates the node's own items (a leaf's items, an inner
//       node's sample) and records the best;
//   double lower_bound(const Node&): no item below the node is nearer than this;
//   double cutoff(): a node whose lower bound is not below this cannot matter any more;
//   void set_cutoff(double): only for AfterSubNode::KEEP_SMALLER.
// Every node entered has its items visited first. Then its sub-nodes whose bound is below the
// cutoff (`bound < cutoff()`, so a bound that is not a number never is) are opened by increasing
// bound, creation order among equal bounds (a stable insertion sort), and the walk over them
// stops at the first whose bound is no longer below the cutoff as it stands after its elder
// siblings' walks. Ties between equally near items are the search's: with a strict comparison
// in `visit_items` the first strictly nearest item in this order wins.
//
// Allocates nothing; the tree is only read.
template <AfterSubNode after = AfterSubNode::KEEP, class Node, class Search>
void best_first_nearest(std::span<const Node> nodes, Search& search);

namespace detail {

template <AfterSubNode after, class Node, class Search>
void best_first_from(std::span<const Node> nodes, std::int32_t index, Search& search) {
    constexpr std::size_t FAN_OUT = std::extent_v<decltype(Node::child_nodes)>;
    const Node& node = nodes[static_cast<std::size_t>(index)];
    search.visit_items(node);
    std::int32_t order[FAN_OUT];
    double bound[FAN_OUT];
    int kept = 0;
    for (int k = 0; k < node.child_node_count; ++k) {
        const std::int32_t c = node.child_nodes[k];
        const double g = search.lower_bound(nodes[static_cast<std::size_t>(c)]);
        if (!(g < search.cutoff())) continue;
        int at = kept++;
        while (at > 0 && bound[at - 1] > g) {
            bound[at] = bound[at - 1];
            order[at] = order[at - 1];
            --at;
        }
        bound[at] = g;
        order[at] = c;
    }
    for (int k = 0; k < kept; ++k) {
        const double before = search.cutoff();
        if (!(bound[k] < before)) break;
        best_first_from<after>(nodes, order[k], search);
        if constexpr (after == AfterSubNode::KEEP_SMALLER) {
            if (!(search.cutoff() < before)) search.set_cutoff(before);
        }
    }
}

} // namespace detail

template <AfterSubNode after, class Node, class Search>
void best_first_nearest(std::span<const Node> nodes, Search& search) {
    if (!nodes.empty()) detail::best_first_from<after>(nodes, 0, search);
}

} // namespace orvane
