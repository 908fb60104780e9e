#include "geometry/spatial/octree.hpp"

namespace orvane {

namespace {

// Bit of the octant number that stands for "above the centre" on axis a.
constexpr int octant_bit(int a, OctantNumbering numbering) {
    return numbering == OctantNumbering::X_HIGH ? 1 << (2 - a) : 1 << a;
}

} // namespace

Vec3 Octree::octant_direction(int bucket, OctantNumbering numbering) {
    Vec3 d;
    for (int a = 0; a < 3; ++a) d[a] = (bucket & octant_bit(a, numbering)) ? 1.0 : -1.0;
    return d;
}

int Octree::octant_of(const Vec3& p, const Vec3& centre, OctantNumbering numbering) {
    int bucket = 0;
    for (int a = 0; a < 3; ++a)
        if (p[a] > centre[a]) bucket |= octant_bit(a, numbering);
    return bucket;
}

std::uint32_t Octree::store(std::span<const Item> items) {
    const auto begin = static_cast<std::uint32_t>(items_.size());
    items_.insert(items_.end(), items.begin(), items.end());
    return begin;
}

} // namespace orvane
