#pragma once

#include "common/large_array.hpp"

#include <atomic>
#include <cstdint>
#include <limits>

namespace orvane {

// The storage of a lattice handed from subdomain to subdomain of a run: every entry from `used`
// on is zero bits.
struct LatticeStorage {
    // Only storage up to this size is kept: zeroing it costs less than the page faults of a fresh
    // mapping (with 4 kB pages, which threads fault in concurrently under one lock), and a larger
    // lattice gets huge pages.
    static constexpr std::size_t KEPT_ENTRIES = std::size_t{1} << 21;

    LargeArray<std::int32_t> entries;
    std::size_t used = 0;
};

// Structure index (-1: none) of every Yee location of a subdomain window, addressed by lattice
// coordinates 2 * (location index - window lower) + (0 primal, 1 dual), z fastest. An entry
// holds the index plus one, so that a new lattice is zero pages that cost nothing until a
// structure writes them.
class OccupancyLattice {
public:
    std::int64_t window[6] = {0, 0, 0, 0, 0, 0}; // x0, x1, y0, y1, z0, z1
    std::uint64_t size[3] = {0, 0, 0};           // 2 * cells + 4 per axis
    // Smallest lower and largest upper location index of every rasterized structure range.
    std::uint64_t touched_lo[3];
    std::uint64_t touched_hi[3];

    explicit OccupancyLattice(const std::int64_t span[6]);
    // The same in `storage` where it is large enough (zeroing what an earlier lattice wrote),
    // else in a mapping of its own; either way the storage comes back to `storage` when the
    // lattice is done, if it is small enough to keep.
    OccupancyLattice(const std::int64_t span[6], LatticeStorage& storage);
    OccupancyLattice(OccupancyLattice&& other) noexcept;
    OccupancyLattice& operator=(OccupancyLattice&&) = delete;
    ~OccupancyLattice();

    std::size_t entry_count() const { return count_; }
    std::size_t flat_index(std::uint64_t cx, std::uint64_t cy, std::uint64_t cz) const {
        return static_cast<std::size_t>((cx * size[1] + cy) * size[2] + cz);
    }
    std::int32_t at(std::size_t flat) const { return entries_[flat] - 1; }
    std::int32_t at(std::uint64_t cx, std::uint64_t cy, std::uint64_t cz) const {
        return at(flat_index(cx, cy, cz));
    }
    void set(std::size_t flat, std::int32_t structure) { entries_[flat] = structure + 1; }
    // The same, for an entry that other threads may read or write meanwhile.
    std::int32_t at_shared(std::size_t flat) {
        return std::atomic_ref<std::int32_t>(entries_[flat]).load(std::memory_order_relaxed) - 1;
    }
    void set_shared(std::size_t flat, std::int32_t structure) {
        std::atomic_ref<std::int32_t>(entries_[flat])
            .store(structure + 1, std::memory_order_relaxed);
    }
    void set(std::uint64_t cx, std::uint64_t cy, std::uint64_t cz, std::int32_t structure) {
        set(flat_index(cx, cy, cz), structure);
    }
    // Takes the per-axis minimum of the lower and maximum of the upper ends.
    void extend_touched(const std::int64_t lo[3], const std::int64_t hi[3]);
    void reset_touched();
    // The box [max(lower, touched lower), min(upper, touched upper)) of cells or nodes.
    void touched_box(const std::int64_t lower[3], const std::int64_t upper[3], std::int64_t lo[3],
                     std::int64_t hi[3]) const;

private:
    void shape(const std::int64_t span[6]);

    std::size_t count_ = 0;
    LargeArray<std::int32_t> entries_;
    LatticeStorage* storage_ = nullptr;
};

} // namespace orvane
