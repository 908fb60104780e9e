#pragma once

#include "geometry/surface.hpp"
#include "geometry/vec.hpp"

#include <cstdint>
#include <vector>

namespace orvane {

// The surface answers one thread has asked of the structures, remembered by the exact bits of
// the placed point, the structure and whether the structure's sheet answers (what the component
// axis decides). Neighbouring averaging regions, and the components of one cell, share many of
// their half-step points, so the same question comes back often; the answer is a pure function
// of the three, and a remembered one is the fresh one, bit for bit. A fixed table of slots, each
// keeping the last question that fell into it: lookups and stores allocate nothing.
class ProbeCache {
public:
    static constexpr std::size_t SLOTS = 16384; // a power of two

    ProbeCache() : slots_(SLOTS) {}

    // Whether the answer is remembered; if so, it is copied into `answer`.
    bool find(std::int32_t structure, const Vec3& p, bool sheet, Surface& answer) const {
        const Slot& s = slots_[slot_of(structure, p, sheet)];
        if (!(s.structure == structure && s.sheet == sheet && same_bits(s.point, p))) return false;
        answer = {s.normal, s.distance, s.unambiguous != 0};
        return true;
    }
    void store(std::int32_t structure, const Vec3& p, bool sheet, const Surface& answer) {
        Slot& s = slots_[slot_of(structure, p, sheet)];
        s.point = p;
        s.normal = answer.normal;
        s.distance = answer.distance;
        s.structure = structure;
        s.sheet = sheet;
        s.unambiguous = answer.unambiguous ? 1 : 0;
    }

    // What the lookups met, for measurements.
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;

private:
    // One cache line.
    struct Slot {
        Vec3 point;
        Vec3 normal;
        double distance = 0.0;
        std::int32_t structure = -1; // -1: empty (no structure has a negative index)
        bool sheet = false;
        std::uint8_t unambiguous = 1;
    };
    static_assert(sizeof(Slot) == 64);
    std::vector<Slot> slots_;

    static bool same_bits(const Vec3& a, const Vec3& b);
    static std::size_t slot_of(std::int32_t structure, const Vec3& p, bool sheet);
};

} // namespace orvane
