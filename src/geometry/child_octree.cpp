#include "geometry/child_octree.hpp"

#include "geometry/tolerance.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeindex>
#include <unordered_map>

namespace orvane {

namespace {

// A bound computed in world coordinates may come out a few units in the last place above the
// distance a child computes in its own frame; the bounds give way by this much, relative to the
// lengths involved, so that they stay bounds.
constexpr double ROUNDING_ALLOWANCE = 1e-12;
// Coordinates and radii below this keep the bounds' sums and squares finite.
constexpr double FINITE_LIMIT = 1e100;
// The most children one cell of the grid may list.
constexpr std::uint32_t MAX_CELL_ITEMS = 64;

std::uint64_t definition_hash(const std::type_index& type, const std::vector<double>& numbers) {
    std::uint64_t h = type.hash_code();
    for (const double x : numbers) {
        h ^= std::bit_cast<std::uint64_t>(x);
        h *= 0x100000001b3u;
    }
    return h;
}

bool same_numbers(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

ChildOctree::ChildOctree(std::span<const std::shared_ptr<Geometry>> children,
                         std::span<const Bounds3> boxes)
    : children_(children), boxes_(boxes), copies_(children.size(), 0), twin_(children.size(), 0) {
    // The first of each set of exact duplicates stands for the set.
    std::unordered_multimap<std::uint64_t, std::uint32_t> defined;
    std::vector<Octree::Item> items;
    std::vector<Vec3> centres(boxes.size());
    std::vector<Ball> balls(boxes.size());
    Bounds3 all;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].is_empty()) continue;
        const Geometry& child = *children[i];
        const std::type_index type(typeid(child));
        const std::vector<double> numbers = child.definition();
        if (!numbers.empty()) {
            const std::uint64_t h = definition_hash(type, numbers);
            const auto [lo, hi] = defined.equal_range(h);
            bool duplicate = false;
            for (auto it = lo; it != hi && !duplicate; ++it) {
                const Geometry& first = *children[it->second];
                if (std::type_index(typeid(first)) != type ||
                    !same_numbers(first.definition(), numbers))
                    continue;
                if (copies_[it->second]++ == 1) twin_[it->second] = static_cast<std::uint32_t>(i);
                duplicate = true;
            }
            if (duplicate) continue;
            defined.insert({h, static_cast<std::uint32_t>(i)});
        }
        copies_[i] = 1;
        if (!child.answers_within_bounds()) {
            loose_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        items.push_back(static_cast<Octree::Item>(i));
        centres[i] = boxes[i].centre();
        balls[i] = child.bounding_ball();
        all.include(boxes[i]);
    }
    // The root cube holds every box, with a margin; its edge is the largest of the three extents.
    const double half = items.empty() ? 0.0 : 1.01 * 0.5 * all.largest_extent();
    const auto radius_hook = [&balls](OctreeNode& node, std::span<const Octree::Item> held) {
        double radius = 0.0;
        for (const Octree::Item i : held)
            radius = std::max(radius, norm(balls[i].centre - node.centre) + balls[i].radius);
        node.bounding_radius = radius;
    };
    tree_.build(all.centre(), half, boxes, centres, items, RULES, radius_hook);
    search_.build(all.centre(), half, boxes, centres, items, SEARCH_RULES, radius_hook);

    // The bounds of the fine search only where every box and ball is finite and far from
    // overflowing; elsewhere the nearest search keeps to the coarse tree and its own bounds.
    bounded_ = true;
    const auto extent_of = [this](const Bounds3& box, const Vec3& centre, double radius) {
        Extent e;
        for (int a = 0; a < 3; ++a) {
            e.box_centre[a] = 0.5 * (box.min[a] + box.max[a]);
            e.box_half[a] = 0.5 * (box.max[a] - box.min[a]);
            e.span += e.box_half[a];
            if (!(std::fabs(box.min[a]) < FINITE_LIMIT && std::fabs(box.max[a]) < FINITE_LIMIT &&
                  std::fabs(centre[a]) < FINITE_LIMIT))
                bounded_ = false;
        }
        e.ball_centre = centre;
        e.ball_radius = radius;
        if (!(radius < FINITE_LIMIT)) bounded_ = false;
        return e;
    };
    child_extents_.resize(boxes.size());
    for (const Octree::Item i : items)
        child_extents_[i] = extent_of(boxes[i], balls[i].centre, balls[i].radius);
    node_extents_.reserve(search_.nodes().size());
    for (const OctreeNode& node : search_.nodes())
        node_extents_.push_back(extent_of(node.items_bounds, node.centre, node.bounding_radius));
    if (bounded_) build_grid(items);
}

void ChildOctree::build_grid(std::span<const Octree::Item> items) {
    if (items.empty()) return;
    // Cells about the size of a typical child, no more than a few per child in all.
    std::vector<double> sizes;
    Bounds3 all;
    for (const Octree::Item i : items) {
        sizes.push_back(boxes_[i].largest_extent());
        all.include(boxes_[i]);
    }
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2),
                     sizes.end());
    double size = std::max(sizes[sizes.size() / 2], 1e-3 * all.largest_extent());
    const double limit = 8.0 * static_cast<double>(items.size()) + 64.0;
    for (;;) {
        double cells = 1.0;
        for (int a = 0; a < 3; ++a) cells *= std::floor(all.extent(a) / size) + 1.0;
        if (cells <= limit) break;
        size *= 1.25;
    }
    if (!(size > 0.0)) return;
    // The padding is far above the tolerances the engine passes near the group and above the
    // rounding of the cell arithmetic.
    double reach = 0.0;
    for (int a = 0; a < 3; ++a)
        reach = std::max({reach, std::fabs(all.min[a]), std::fabs(all.max[a])});
    cell_padding_ = std::max(1e-9 * (reach + size), 1e3 * coordinate_tolerance(reach + size));
    cell_size_ = size;
    cell_inverse_ = 1.0 / size;
    for (int a = 0; a < 3; ++a) {
        cell_origin_[a] = all.min[a] - 2.0 * cell_padding_;
        cell_count_[a] = static_cast<std::int64_t>(
            std::floor((all.max[a] + 2.0 * cell_padding_ - cell_origin_[a]) * cell_inverse_) + 1.0);
        cell_limit_[a] = static_cast<double>(cell_count_[a]);
    }
    const std::size_t total =
        static_cast<std::size_t>(cell_count_[0] * cell_count_[1] * cell_count_[2]);
    // Each child in every cell its widened box meets; counted first, then placed in order.
    std::vector<std::uint32_t> starts(total + 1, 0);
    const auto span_of = [&](const Octree::Item i, std::int64_t lo[3], std::int64_t hi[3]) {
        for (int a = 0; a < 3; ++a) {
            const double l =
                std::floor((boxes_[i].min[a] - cell_padding_ - cell_origin_[a]) * cell_inverse_);
            const double h =
                std::floor((boxes_[i].max[a] + cell_padding_ - cell_origin_[a]) * cell_inverse_);
            lo[a] = std::clamp<std::int64_t>(static_cast<std::int64_t>(l), 0, cell_count_[a] - 1);
            hi[a] = std::clamp<std::int64_t>(static_cast<std::int64_t>(h), 0, cell_count_[a] - 1);
        }
    };
    const auto each_cell = [&](const Octree::Item i, auto&& f) {
        std::int64_t lo[3], hi[3];
        span_of(i, lo, hi);
        for (std::int64_t z = lo[2]; z <= hi[2]; ++z)
            for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int64_t x = lo[0]; x <= hi[0]; ++x) f(flat_cell(x, y, z));
    };
    double entries = 0.0;
    for (const Octree::Item i : items) {
        std::int64_t lo[3], hi[3];
        span_of(i, lo, hi);
        entries +=
            static_cast<double>((hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1));
    }
    // Nested or very large children would fill every cell: the tree serves them better.
    if (entries > 16.0 * static_cast<double>(items.size()) + static_cast<double>(total)) {
        cell_padding_ = 0.0;
        return;
    }
    for (const Octree::Item i : items) each_cell(i, [&](std::size_t c) { ++starts[c + 1]; });
    // Nor where a crowd shares a cell (nested or concentric children), which the tree splits.
    if (*std::max_element(starts.begin(), starts.end()) > MAX_CELL_ITEMS) {
        cell_padding_ = 0.0;
        return;
    }
    for (std::size_t c = 0; c < total; ++c) starts[c + 1] += starts[c];
    cell_items_.resize(starts[total]);
    std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
    for (const Octree::Item i : items)
        each_cell(i, [&](std::size_t c) { cell_items_[fill[c]++] = i; });
    cell_starts_ = std::move(starts);
    for (const Octree::Item i : items)
        largest_radius_ = std::max(largest_radius_, child_extents_[i].ball_radius);
}

template <class Ask>
bool ChildOctree::near_cells(const Vec3& p, double scale, double t, NearestAnswer<Vec3>& nearest,
                             const Ask& ask) const {
    std::int64_t c[3];
    if (!cell_of(p, c)) return false;
    // The children asked so far, not to ask one twice (asking again would change nothing).
    constexpr int REMEMBERED = 32;
    std::uint32_t asked[REMEMBERED];
    int asked_count = 0;
    const auto consider = [&](std::uint32_t i) {
        if (std::find(asked, asked + asked_count, i) != asked + asked_count) return;
        if (!(lower_bound(child_extents_[i], p, scale) < nearest.cutoff(t))) return;
        ask(i);
        if (asked_count < REMEMBERED) asked[asked_count++] = i;
    };
    // Whether the cells [lo, hi] searched so far settle the search: a child not met in them has
    // its box beyond the padding outside them, and they end short of the grid's sides by `wall`
    // from p.
    const auto settled = [&](const std::int64_t lo[3], const std::int64_t hi[3]) {
        double wall = std::numeric_limits<double>::infinity();
        for (int a = 0; a < 3; ++a) {
            if (lo[a] > 0)
                wall = std::min(wall,
                                p[a] - (cell_origin_[a] + static_cast<double>(lo[a]) * cell_size_));
            if (hi[a] < cell_count_[a] - 1)
                wall = std::min(wall, cell_origin_[a] +
                                          static_cast<double>(hi[a] + 1) * cell_size_ - p[a]);
        }
        if (wall == std::numeric_limits<double>::infinity()) return true;
        const double bound = wall - 2.0 * cell_padding_ - 1e-9 * (wall + scale + largest_radius_);
        return nearest.cutoff(t) <= bound;
    };
    // The point's own cell, which mostly settles it.
    const std::size_t own = flat_cell(c[0], c[1], c[2]);
    for (std::uint32_t k = cell_starts_[own]; k < cell_starts_[own + 1]; ++k)
        consider(cell_items_[k]);
    if (settled(c, c)) return true;
    // Then the shell of cells around it.
    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max<std::int64_t>(c[a] - 1, 0);
        hi[a] = std::min<std::int64_t>(c[a] + 1, cell_count_[a] - 1);
    }
    for (std::int64_t z = lo[2]; z <= hi[2]; ++z)
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
            for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
                if (x == c[0] && y == c[1] && z == c[2]) continue;
                const std::size_t cell = flat_cell(x, y, z);
                for (std::uint32_t k = cell_starts_[cell]; k < cell_starts_[cell + 1]; ++k)
                    consider(cell_items_[k]);
            }
    return settled(lo, hi);
}

bool ChildOctree::may_hold(const OctreeNode& node, const Vec3& p, double t) {
    if (!node.items_bounds.contains(p, t)) return false;
    const double r = node.bounding_radius + t;
    const double d = norm(p - node.centre);
    return d <= r + ROUNDING_ALLOWANCE * (d + r);
}

double ChildOctree::lower_bound(const Extent& e, const Vec3& p, double scale) {
    double outside = 0.0, largest = -std::numeric_limits<double>::max();
    for (int a = 0; a < 3; ++a) {
        const double s = std::fabs(p[a] - e.box_centre[a]) - e.box_half[a];
        if (s > 0.0) outside += s * s;
        largest = std::max(largest, s);
    }
    const double box = std::sqrt(outside) + std::min(largest, 0.0);
    const double d = norm(p - e.ball_centre);
    return std::max(box, d - e.ball_radius) - ROUNDING_ALLOWANCE * (d + e.ball_radius + scale);
}

double ChildOctree::node_bound(const Extent& e, const Vec3& p, double scale) {
    // The largest distance along one axis, below the box's signed distance without a root, and
    // the distance from the ball.
    double largest = -std::numeric_limits<double>::max();
    for (int a = 0; a < 3; ++a)
        largest = std::max(largest, std::fabs(p[a] - e.box_centre[a]) - e.box_half[a]);
    const double d = norm(p - e.ball_centre);
    return std::max(largest, d - e.ball_radius) -
           ROUNDING_ALLOWANCE * (std::fabs(largest) + e.span + d + e.ball_radius + scale);
}

void ChildOctree::nearest_normal(const Vec3& p, bool allow_sheet, double t,
                                 NearestAnswer<Vec3>& nearest) const {
    const auto ask = [&](std::uint32_t i) {
        const Surface a = children_[i]->normal(p, allow_sheet, t);
        nearest.offer(i, a);
        // A duplicate answers alike: as near, so the answer is ambiguous.
        if (copies_[i] > 1) nearest.offer(twin_[i], a);
    };
    using Ask = decltype(ask);
    for (const std::uint32_t i : loose_) ask(i);
    const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    if (bounded_ && finite && std::fabs(p.x) < FINITE_LIMIT && std::fabs(p.y) < FINITE_LIMIT &&
        std::fabs(p.z) < FINITE_LIMIT) {
        // The fine tree: only leaves are asked, each child by increasing bound until the bound
        // reaches the cutoff. A child passed over is farther than the nearest one by more than
        // t, which neither the nearest child nor the ambiguity depends on.
        struct Search {
            const ChildOctree& index;
            const Vec3& p;
            double scale; // the point's own size, for the allowance
            double t;
            NearestAnswer<Vec3>& nearest;
            const Ask& ask;

            void visit_items(const OctreeNode& node) {
                if (!node.is_leaf()) return;
                const auto items = index.search_.items_of(node);
                constexpr std::size_t SORTED = 16;
                if (items.size() > SORTED) {
                    for (const Octree::Item i : items)
                        if (ChildOctree::lower_bound(index.child_extents_[i], p, scale) < cutoff())
                            ask(i);
                    return;
                }
                double bound[SORTED];
                Octree::Item order[SORTED];
                std::size_t kept = 0;
                for (const Octree::Item i : items) {
                    const double g = ChildOctree::lower_bound(index.child_extents_[i], p, scale);
                    std::size_t at = kept++;
                    while (at > 0 && bound[at - 1] > g) {
                        bound[at] = bound[at - 1];
                        order[at] = order[at - 1];
                        --at;
                    }
                    bound[at] = g;
                    order[at] = i;
                }
                for (std::size_t k = 0; k < kept && bound[k] < cutoff(); ++k) ask(order[k]);
            }
            double lower_bound(const OctreeNode& node) const {
                const auto at = static_cast<std::size_t>(&node - index.search_.nodes().data());
                return ChildOctree::node_bound(index.node_extents_[at], p, scale);
            }
            double cutoff() const { return nearest.cutoff(t); }
        } search{*this, p, norm(p), t, nearest, ask};
        if (!cell_starts_.empty() && t <= cell_padding_ &&
            near_cells(p, search.scale, t, nearest, ask))
            return;
        search_.nearest(search);
        return;
    }
    struct Search {
        const ChildOctree& index;
        const Vec3& p;
        double t;
        NearestAnswer<Vec3>& nearest;
        const Ask& ask;

        void visit_items(const OctreeNode& node) {
            for (const Octree::Item i : index.tree_.items_of(node)) ask(i);
        }
        // No child below a node is nearer than the node's box or ball: the solids of the tree
        // lie within both, and their signed distances are never below theirs.
        double lower_bound(const OctreeNode& node) const {
            const double d = norm(p - node.centre);
            const double bound =
                std::max(node.items_bounds.signed_distance(p), d - node.bounding_radius);
            return bound - ROUNDING_ALLOWANCE * (d + node.bounding_radius);
        }
        double cutoff() const { return nearest.cutoff(t); }
    } search{*this, p, t, nearest, ask};
    tree_.nearest(search);
}

} // namespace orvane
