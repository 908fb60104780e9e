#pragma once

#include "geometry/bounds.hpp"
#include "geometry/spatial/best_first.hpp"
#include "geometry/vec.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace orvane {

// One cube of an octree. Nodes refer to each other by position in the tree's node list.
struct OctreeNode {
    Vec3 centre;                   // centre of the cube
    double half_size = 0.0;        // half the edge of the cube; only used to place sub-nodes
    double bounding_radius = 0.0;  // left to the owner (see Octree::build)
    Bounds3 items_bounds;          // union of the boxes of the items the node held when built
    std::uint32_t items_begin = 0; // a leaf: its items; an inner node: its thinned sample
    std::uint32_t items_count = 0;
    std::int32_t child_nodes[8] = {};
    std::uint8_t child_node_count = 0;
    std::int32_t depth = 0;

    bool is_leaf() const { return child_node_count == 0; }
};

// How the eight octants of a node are numbered, which is also the order in which sub-nodes are
// created: X_HIGH is 4 (x above) + 2 (y above) + 1 (z above); X_LOW is 1 (x) + 2 (y) + 4 (z).
enum class OctantNumbering { X_HIGH, X_LOW };

struct OctreeRules {
    std::size_t leaf_items = 20; // a node with this many items or fewer stays a leaf
    std::int32_t max_depth = 29; // a node deeper than this stays a leaf
    OctantNumbering numbering = OctantNumbering::X_HIGH;
    // A sub-node's cube: false, the octant of its parent's cube; true, the cube about the boxes of
    // its own items (centred on their box, edge 1.01 times its largest extent), so that items
    // crowded into one corner of the parent still split.
    bool fit_cubes = false;
    // A node whose items all fall into one octant: false, it stays a leaf; true, it is split by
    // the size of the items' boxes instead (largest extents first, into up to eight groups of
    // equal count), which separates nested and coincident items into nodes of similar sizes.
    bool split_by_size = false;
};

// A generic octree over items 0..n-1, each given by a box and a reference point. The owner keeps
// the items themselves; the tree only holds their numbers.
//
// Build: starting from the root cube the owner chooses, a node with more than `leaf_items` items
// is split by the octant of each item's reference point, unless it is deeper than `max_depth` or
// every item falls into the same octant (the split would separate nothing: the node stays a leaf,
// or is split by size, see OctreeRules). A split node keeps a thinned sample of its items
// (positions 0, s, 2s, ... with s = max(1, n / 2)), which seeds a nearest-item search before any
// sub-node is opened. Every item lives in exactly one leaf.
//
// Queries are const, allocate nothing and may run concurrently.
class Octree {
public:
    using Item = std::uint32_t;

    // `hook`(node, items) is called once per node, with every item the node holds when it is
    // built (before thinning) and `items_bounds` already set, so that the owner can widen the
    // box or compute `bounding_radius`.
    // `boxes`[i] and `references`[i] give item i's box and point (a span, or a view that
    // computes them).
    template <class Boxes, class References, class NodeHook>
    void build(const Vec3& centre, double half_size, const Boxes& boxes,
               const References& references, std::span<const Item> items, const OctreeRules& rules,
               NodeHook&& hook);
    template <class Boxes, class References>
    void build(const Vec3& centre, double half_size, const Boxes& boxes,
               const References& references, std::span<const Item> items,
               const OctreeRules& rules) {
        build(centre, half_size, boxes, references, items, rules,
              [](OctreeNode&, std::span<const Item>) {});
    }

    bool empty() const { return nodes_.empty(); }
    const std::vector<OctreeNode>& nodes() const { return nodes_; }
    std::span<const Item> items_of(const OctreeNode& node) const {
        return {items_.data() + node.items_begin, node.items_count};
    }

    // Depth-first walk from the root in creation order: a node is entered when `enter`(node)
    // holds; an entered leaf is handed to `leaf`(node). Returns true as soon as `leaf` does.
    template <class Enter, class Leaf>
    bool visit(Enter&& enter, Leaf&& leaf) const {
        return !nodes_.empty() && visit_from(0, enter, leaf);
    }

    // Best-first search for the nearest item. `search` provides
    //   void visit_items(const OctreeNode&): evaluates the node's own items (a leaf's items, an
    //       inner node's sample) and records the best;
    //   double lower_bound(const OctreeNode&): no item below the node is nearer than this;
    //   double cutoff(): a node whose lower bound is not below this cannot matter any more.
    // Sub-nodes are opened by increasing lower bound (creation order among equal bounds), and
    // the walk stops as soon as the cutoff is not above the next bound; the search keeps one
    // running best throughout (see best_first_nearest).
    template <class Search>
    void nearest(Search& search) const {
        best_first_nearest<AfterSubNode::KEEP>(std::span<const OctreeNode>(nodes_), search);
    }

    // Offset direction (+1 or -1 per axis) of octant `bucket`.
    static Vec3 octant_direction(int bucket, OctantNumbering numbering);
    // Octant of `p` relative to `centre`: an axis counts as "above" when p is strictly greater.
    static int octant_of(const Vec3& p, const Vec3& centre, OctantNumbering numbering);

private:
    std::vector<OctreeNode> nodes_;
    std::vector<Item> items_;

    // A node's items and its ranges of the build's scratch lists.
    struct Scratch {
        std::span<Item> items;
        std::span<Item> through;
        std::span<std::uint8_t> octants;
    };

    template <class Boxes, class References, class NodeHook>
    void subdivide(std::int32_t index, Scratch range, const Boxes& boxes,
                   const References& references, const OctreeRules& rules, NodeHook& hook);
    std::uint32_t store(std::span<const Item> items);

    template <class Enter, class Leaf>
    bool visit_from(std::int32_t index, Enter& enter, Leaf& leaf) const {
        const OctreeNode& node = nodes_[static_cast<std::size_t>(index)];
        if (!enter(node)) return false;
        if (node.is_leaf()) return leaf(node);
        for (int k = 0; k < node.child_node_count; ++k)
            if (visit_from(node.child_nodes[k], enter, leaf)) return true;
        return false;
    }
};

template <class Boxes, class References, class NodeHook>
void Octree::build(const Vec3& centre, double half_size, const Boxes& boxes,
                   const References& references, std::span<const Item> items,
                   const OctreeRules& rules, NodeHook&& hook) {
    nodes_.clear();
    items_.clear();
    OctreeNode root;
    root.centre = centre;
    root.half_size = half_size;
    nodes_.push_back(root);
    // One list of the items, which each node reorders in its own range (its sub-nodes' items
    // one after the other), a list to reorder through and the items' octants: a split
    // allocates nothing.
    std::vector<Item> held(items.begin(), items.end()), through(items.size());
    std::vector<std::uint8_t> octants(items.size());
    subdivide(0, Scratch{held, through, octants}, boxes, references, rules, hook);
}

template <class Boxes, class References, class NodeHook>
void Octree::subdivide(std::int32_t index, Scratch range, const Boxes& boxes,
                       const References& references, const OctreeRules& rules, NodeHook& hook) {
    const std::span<Item> items = range.items;
    {
        OctreeNode& node = nodes_[static_cast<std::size_t>(index)];
        node.items_bounds = Bounds3::empty();
        for (const Item i : items) node.items_bounds.include(boxes[i]);
        hook(node, std::span<const Item>(items));
    }
    const OctreeNode node = nodes_[static_cast<std::size_t>(index)];
    auto make_leaf = [&] {
        OctreeNode& n = nodes_[static_cast<std::size_t>(index)];
        n.items_begin = store(items);
        n.items_count = static_cast<std::uint32_t>(items.size());
    };
    if (items.size() <= rules.leaf_items || node.depth > rules.max_depth) return make_leaf();

    // The thinned sample, of the items in the order the node got them.
    Item sample[3];
    std::size_t sampled = 0;
    const std::size_t step = std::max<std::size_t>(1, items.size() / 2);
    for (std::size_t k = 0; k < items.size() && sampled < 3; k += step)
        sample[sampled++] = items[k];

    // The sub-nodes' items, in creation order, as consecutive ranges of `items` (each in the
    // order the node got them), with the octant each one comes from (-1: a size group, in the
    // node's own cube).
    std::size_t ends[8];
    int octants[8];
    std::size_t groups = 0;
    {
        std::size_t count[8] = {};
        for (std::size_t k = 0; k < items.size(); ++k) {
            const int b = octant_of(references[items[k]], node.centre, rules.numbering);
            range.octants[k] = static_cast<std::uint8_t>(b);
            ++count[b];
        }
        bool separated = true;
        for (const std::size_t c : count)
            if (c == items.size()) separated = false;
        if (separated) {
            std::size_t at[8], end = 0;
            for (int b = 0; b < 8; ++b) {
                at[b] = end;
                end += count[b];
                if (count[b] != 0) {
                    ends[groups] = end;
                    octants[groups++] = b;
                }
            }
            for (std::size_t k = 0; k < items.size(); ++k)
                range.through[at[range.octants[k]]++] = items[k];
            std::copy(range.through.begin(), range.through.end(), items.begin());
        } else if (rules.split_by_size) {
            std::stable_sort(items.begin(), items.end(), [&](Item a, Item b) {
                return boxes[a].largest_extent() > boxes[b].largest_extent();
            });
            const std::size_t n = items.size();
            const std::size_t count_of =
                std::min<std::size_t>(8, (n + rules.leaf_items - 1) / rules.leaf_items);
            for (std::size_t g = 0; g < count_of; ++g) {
                ends[groups] = (g + 1) * n / count_of;
                octants[groups++] = -1;
            }
        } else {
            return make_leaf();
        }
    }

    {
        OctreeNode& n = nodes_[static_cast<std::size_t>(index)];
        n.items_begin = store(std::span<const Item>(sample, sampled));
        n.items_count = static_cast<std::uint32_t>(sampled);
    }

    const auto group = [&](std::size_t g) {
        const std::size_t begin = g == 0 ? 0 : ends[g - 1];
        return Scratch{range.items.subspan(begin, ends[g] - begin),
                       range.through.subspan(begin, ends[g] - begin),
                       range.octants.subspan(begin, ends[g] - begin)};
    };
    for (std::size_t g = 0; g < groups; ++g) {
        OctreeNode child;
        if (rules.fit_cubes) {
            Bounds3 box;
            for (const Item i : group(g).items) box.include(boxes[i]);
            child.centre = box.centre();
            child.half_size = 1.01 * 0.5 * box.largest_extent();
        } else if (octants[g] >= 0) {
            child.half_size = node.half_size / 2;
            child.centre =
                node.centre + octant_direction(octants[g], rules.numbering) * (node.half_size / 2);
        } else {
            child.half_size = node.half_size;
            child.centre = node.centre;
        }
        child.depth = node.depth + 1;
        const auto at = static_cast<std::int32_t>(nodes_.size());
        nodes_.push_back(child);
        OctreeNode& parent = nodes_[static_cast<std::size_t>(index)];
        parent.child_nodes[parent.child_node_count++] = at;
    }
    const std::int32_t first = nodes_[static_cast<std::size_t>(index)].child_nodes[0];
    for (std::size_t g = 0; g < groups; ++g)
        subdivide(first + static_cast<std::int32_t>(g), group(g), boxes, references, rules, hook);
}

} // namespace orvane
