#include "geometry/mesh/mesh_edges.hpp"

#include "common/large_array.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvane {

namespace {

bool less(const Vec3& a, const Vec3& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

bool equal(const Vec3& a, const Vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9u;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebu;
    return h ^ (h >> 31);
}

// Equal values give equal bits: -0 counts as 0, as it does in `less`.
std::uint64_t bits_of(double v) {
    return std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v);
}

std::uint64_t hash_of(const Vec3& low, const Vec3& high) {
    std::uint64_t h = 0;
    for (const double v : {low.x, low.y, low.z, high.x, high.y, high.z}) h = mix(h ^ bits_of(v));
    return h;
}

// Sorts the edges by key alone, on `threads` threads where they are many: in place, the edges are
// dealt into buckets by the leading bits of their keys (hashes, spread evenly), and the buckets
// are sorted apart. Equal keys may come in any order; no use of the list depends on it.
void sort_by_key(std::vector<MeshEdges::Edge>& edges, std::uint64_t threads) {
    using Edge = MeshEdges::Edge;
    const auto by_key = [](const Edge& e, const Edge& f) { return e.key < f.key; };
    if (threads < 2 || edges.size() < MeshEdges::PARALLEL_SORT) {
        std::sort(edges.begin(), edges.end(), by_key);
        return;
    }
    constexpr int BITS = 6;
    constexpr std::size_t BUCKETS = std::size_t{1} << BITS;
    const auto bucket = [](const Edge& e) {
        return static_cast<std::size_t>(e.key >> (64 - BITS));
    };
    std::size_t begin[BUCKETS + 1] = {}, next[BUCKETS];
    for (const Edge& e : edges) ++begin[bucket(e) + 1];
    for (std::size_t b = 0; b < BUCKETS; ++b) {
        begin[b + 1] += begin[b];
        next[b] = begin[b];
    }
    // Each edge is swapped straight into the next free place of its bucket.
    for (std::size_t b = 0; b < BUCKETS; ++b)
        while (next[b] < begin[b + 1]) {
            const std::size_t d = bucket(edges[next[b]]);
            if (d == b)
                ++next[b];
            else
                std::swap(edges[next[b]], edges[next[d]++]);
        }
    const auto at = [&](std::size_t i) { return edges.begin() + static_cast<std::ptrdiff_t>(i); };
#pragma omp parallel for schedule(dynamic, 1) num_threads(static_cast <int>(threads))
    for (std::size_t b = 0; b < BUCKETS; ++b) std::sort(at(begin[b]), at(begin[b + 1]), by_key);
}

} // namespace

MeshEdges::MeshEdges(std::span<const Triangle> triangles, std::span<const std::int32_t> listed,
                     std::uint64_t threads)
    : triangles_(triangles) {
    edges_.reserve(3 * listed.size());
    advise_huge_pages(edges_.data(), edges_.capacity() * sizeof(Edge));
    edges_.resize(3 * listed.size());
    const auto count = static_cast<std::int64_t>(listed.size());
    const int team = threads > 1 && count >= 4096 ? static_cast<int>(threads) : 1;
#pragma omp parallel for schedule(static) num_threads(team)
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int32_t j = listed[static_cast<std::size_t>(i)];
        const auto& c = triangles[static_cast<std::size_t>(j)].corners;
        Edge* out = edges_.data() + 3 * static_cast<std::size_t>(i);
        for (std::int8_t k = 0; k < 3; ++k) {
            const auto next = static_cast<std::int8_t>((k + 1) % 3);
            const Vec3& a = c[static_cast<std::size_t>(k)];
            const Vec3& b = c[static_cast<std::size_t>(next)];
            out[k] = less(a, b) ? Edge{hash_of(a, b), j, k, next, 1, 0}
                                : Edge{hash_of(b, a), j, next, k, -1, 0};
        }
    }
    // By key alone: no triangle is read while sorting.
    sort_by_key(edges_, threads);
    // Equal keys almost always mean equal edges; where a run of them holds different ones, it is
    // put in the exact order of its ends, so that equal edges lie next to each other. Each edge
    // then records whether it starts a group.
    constexpr std::size_t AHEAD = 16; // edges whose triangles are fetched ahead of the checks
    const auto fetch = [&](std::size_t i) {
        if (i < edges_.size())
            __builtin_prefetch(&triangles_[static_cast<std::size_t>(edges_[i].triangle)]);
    };
    for (std::size_t i = 0; i < AHEAD; ++i) fetch(i);
    for (std::size_t i = 0; i < edges_.size();) {
        std::size_t k = i + 1;
        while (k < edges_.size() && edges_[k].key == edges_[i].key) ++k;
        for (std::size_t j = i; j < k; ++j) fetch(j + AHEAD);
        edges_[i].first = 1;
        if (k - i > 1 && !all_same(i, k)) {
            std::sort(edges_.begin() + static_cast<std::ptrdiff_t>(i),
                      edges_.begin() + static_cast<std::ptrdiff_t>(k),
                      [&](const Edge& e, const Edge& f) {
                          const Vec3 &el = end(e, e.low), &fl = end(f, f.low);
                          if (less(el, fl)) return true;
                          if (less(fl, el)) return false;
                          return less(end(e, e.high), end(f, f.high));
                      });
            for (std::size_t j = i + 1; j < k; ++j)
                edges_[j].first = same(edges_[j - 1], edges_[j]) ? 0 : 1;
        }
        i = k;
    }
}

const Vec3& MeshEdges::end(const Edge& e, std::int8_t corner) const {
    return triangles_[static_cast<std::size_t>(e.triangle)]
        .corners[static_cast<std::size_t>(corner)];
}

bool MeshEdges::all_same(std::size_t from, std::size_t to) const {
    for (std::size_t j = from + 1; j < to; ++j)
        if (!same(edges_[from], edges_[j])) return false;
    return true;
}

bool MeshEdges::same(const Edge& e, const Edge& f) const {
    if (e.key != f.key) return false;
    const auto& ce = triangles_[static_cast<std::size_t>(e.triangle)].corners;
    const auto& cf = triangles_[static_cast<std::size_t>(f.triangle)].corners;
    return equal(ce[static_cast<std::size_t>(e.low)], cf[static_cast<std::size_t>(f.low)]) &&
           equal(ce[static_cast<std::size_t>(e.high)], cf[static_cast<std::size_t>(f.high)]);
}

bool MeshEdges::balanced() const {
    bool balanced = true;
    for_each_group([&](std::span<const Edge> group) {
        int sum = 0;
        for (const Edge& e : group) sum += e.direction;
        if (sum != 0) balanced = false;
    });
    return balanced;
}

bool has_nan_corner(std::span<const Triangle> triangles) {
    for (const Triangle& tri : triangles)
        for (const Vec3& p : tri.corners)
            if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return true;
    return false;
}

} // namespace orvane
