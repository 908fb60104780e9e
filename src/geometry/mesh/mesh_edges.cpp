#include "geometry/mesh/mesh_edges.hpp"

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

} // namespace

MeshEdges::MeshEdges(std::span<const Triangle> triangles, std::span<const std::int32_t> listed)
    : triangles_(triangles) {
    edges_.reserve(3 * listed.size());
    for (const std::int32_t j : listed) {
        const auto& c = triangles[static_cast<std::size_t>(j)].corners;
        for (std::int8_t k = 0; k < 3; ++k) {
            const auto next = static_cast<std::int8_t>((k + 1) % 3);
            const Vec3& a = c[static_cast<std::size_t>(k)];
            const Vec3& b = c[static_cast<std::size_t>(next)];
            if (less(a, b))
                edges_.push_back({hash_of(a, b), j, k, next, 1});
            else
                edges_.push_back({hash_of(b, a), j, next, k, -1});
        }
    }
    const auto end = [&](const Edge& e, std::int8_t corner) -> const Vec3& {
        return triangles_[static_cast<std::size_t>(e.triangle)]
            .corners[static_cast<std::size_t>(corner)];
    };
    std::sort(edges_.begin(), edges_.end(), [&](const Edge& e, const Edge& f) {
        if (e.key != f.key) return e.key < f.key;
        const Vec3 &el = end(e, e.low), &fl = end(f, f.low);
        if (less(el, fl)) return true;
        if (less(fl, el)) return false;
        return less(end(e, e.high), end(f, f.high));
    });
}

bool MeshEdges::same(const Edge& e, const Edge& f) const {
    if (e.key != f.key) return false;
    const auto& ce = triangles_[static_cast<std::size_t>(e.triangle)].corners;
    const auto& cf = triangles_[static_cast<std::size_t>(f.triangle)].corners;
    return equal(ce[static_cast<std::size_t>(e.low)], cf[static_cast<std::size_t>(f.low)]) &&
           equal(ce[static_cast<std::size_t>(e.high)], cf[static_cast<std::size_t>(f.high)]);
}

bool has_nan_corner(std::span<const Triangle> triangles) {
    for (const Triangle& tri : triangles)
        for (const Vec3& p : tri.corners)
            if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return true;
    return false;
}

} // namespace orvane
