#include "engine/probe_cache.hpp"

#include <bit>

namespace orvane {

bool ProbeCache::same_bits(const double a[3], const Vec3& b) {
    return std::bit_cast<std::uint64_t>(a[0]) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a[1]) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a[2]) == std::bit_cast<std::uint64_t>(b.z);
}

std::size_t ProbeCache::slot_of(std::int32_t structure, const Vec3& p, bool sheet) {
    // Grid coordinates often differ only in their sign, exponent and leading mantissa bits (all
    // of them on a grid of power-of-two steps): each word is mixed in whole, its high bits
    // folded down before the multiplication, so that every bit of every coordinate moves the slot.
    std::uint64_t h =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(structure)) * 3u + (sheet ? 1u : 2u);
    for (const double x : {p.x, p.y, p.z}) {
        h ^= std::bit_cast<std::uint64_t>(x);
        h ^= h >> 32;
        h *= 0x9e3779b97f4a7c15u;
    }
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9u;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebu;
    h ^= h >> 31;
    return static_cast<std::size_t>(h & (SLOTS - 1));
}

} // namespace orvane
