#pragma once

#include "common/large_array.hpp"
#include "geometry/surface.hpp"
#include "geometry/vec.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvane {

// The surface answers one thread has asked of the structures, remembered by the exact bits of
// the placed point, the structure and whether the structure's sheet answers (what the component
// axis decides). Neighbouring averaging regions, and the components of one cell, share many of
// their half-step points, so the same question comes back often; the answer is a pure function
// of the three, and a remembered one is the fresh one, bit for bit. A fixed table of slots, each
// keeping the last question that fell into it: lookups and stores allocate nothing, and a table's
// pages are mapped only once its thread uses them. The tables of all threads share one mapping
// (`ProbeTables`), so that a context maps and unmaps memory once, not once per thread; each starts
// a huge page from the last, so that no two threads map pages under one page table (whose lock
// the first writes of 4 kB pages take: 8% of a small mesh's run on 8 threads waited on it).
class alignas(64) ProbeCache {
public:
    static constexpr std::size_t SLOTS = 4096; // a power of two: 256 kB a thread

    // One cache line; all zero bits is an empty slot.
    struct Slot {
        double point[3];
        double normal[3];
        double distance;
        std::int32_t structure_plus_one; // 0: empty
        std::uint8_t sheet;
        std::uint8_t unambiguous;
    };
    static_assert(sizeof(Slot) == 64);

    // A cache over SLOTS slots of zero bits, which it does not own.
    explicit ProbeCache(Slot* table) : slots_(table) {}

    // Maps the table's pages by writing them, on the first call: a first read would map the
    // shared zero page, and the first write after it would then replace it and flush the other
    // threads' address translations (on every core that runs one).
    void map_pages() {
        if (mapped_) return;
        constexpr std::size_t PER_PAGE = 4096 / sizeof(Slot);
        for (std::size_t k = 0; k < SLOTS; k += PER_PAGE)
            std::memset(static_cast<void*>(&slots_[k]), 0, 1);
        mapped_ = true;
    }

    // The slot that a question falls into: a lookup, and on a miss the store of the fresh
    // answer, find it once.
    Slot& slot(std::int32_t structure, const Vec3& p, bool sheet) const {
        return slots_[slot_of(structure, p, sheet)];
    }
    // Whether `s` holds the answer to the question; if so, it is copied into `answer`.
    static bool answers(const Slot& s, std::int32_t structure, const Vec3& p, bool sheet,
                        Surface& answer) {
        if (!(s.structure_plus_one == structure + 1 && (s.sheet != 0) == sheet &&
              same_bits(s.point, p)))
            return false;
        answer = {{s.normal[0], s.normal[1], s.normal[2]}, s.distance, s.unambiguous != 0};
        return true;
    }
    static void keep(Slot& s, std::int32_t structure, const Vec3& p, bool sheet,
                     const Surface& answer) {
        s.point[0] = p.x;
        s.point[1] = p.y;
        s.point[2] = p.z;
        s.normal[0] = answer.normal.x;
        s.normal[1] = answer.normal.y;
        s.normal[2] = answer.normal.z;
        s.distance = answer.distance;
        s.structure_plus_one = structure + 1;
        s.sheet = sheet ? 1 : 0;
        s.unambiguous = answer.unambiguous ? 1 : 0;
    }

    // Whether the answer is remembered; if so, it is copied into `answer`.
    bool find(std::int32_t structure, const Vec3& p, bool sheet, Surface& answer) const {
        return answers(slot(structure, p, sheet), structure, p, sheet, answer);
    }
    void store(std::int32_t structure, const Vec3& p, bool sheet, const Surface& answer) {
        keep(slot(structure, p, sheet), structure, p, sheet, answer);
    }

    // What the lookups met, for measurements.
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;

private:
    Slot* slots_;
    bool mapped_ = false;

    static bool same_bits(const double a[3], const Vec3& b) {
        return std::bit_cast<std::uint64_t>(a[0]) == std::bit_cast<std::uint64_t>(b.x) &&
               std::bit_cast<std::uint64_t>(a[1]) == std::bit_cast<std::uint64_t>(b.y) &&
               std::bit_cast<std::uint64_t>(a[2]) == std::bit_cast<std::uint64_t>(b.z);
    }

    static std::size_t slot_of(std::int32_t structure, const Vec3& p, bool sheet) {
        // Grid coordinates often differ only in their sign, exponent and leading mantissa bits
        // (all of them on a grid of power-of-two steps): each word is mixed in whole, its high
        // bits folded down before the multiplication, so that every bit of every coordinate
        // moves the slot.
        std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(structure)) * 3u +
                          (sheet ? 1u : 2u);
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
};

// The caches of `count` threads over one mapping, a huge page apart, in small pages.
class ProbeTables {
public:
    static constexpr std::size_t STRIDE = HUGE_PAGE / sizeof(ProbeCache::Slot);
    static_assert(STRIDE >= ProbeCache::SLOTS);

    explicit ProbeTables(std::size_t count)
        : slots_(LargeArray<ProbeCache::Slot>::zeroed_in_small_pages(
              count == 0 ? 0 : (count - 1) * STRIDE + ProbeCache::SLOTS)) {
        caches_.reserve(count);
        for (std::size_t k = 0; k < count; ++k) caches_.emplace_back(slots_.data() + k * STRIDE);
    }
    std::size_t size() const { return caches_.size(); }
    ProbeCache& operator[](std::size_t k) { return caches_[k]; }
    const ProbeCache& operator[](std::size_t k) const { return caches_[k]; }
    auto begin() const { return caches_.begin(); }
    auto end() const { return caches_.end(); }

private:
    LargeArray<ProbeCache::Slot> slots_;
    std::vector<ProbeCache> caches_;
};

} // namespace orvane
