/*
 * Sets up and recycles the entry array of a lattice and tracks the box of locations that
 * structures touched. A lattice built on a LatticeStorage takes over its array if large enough and
 * hands its own back on destruction, so the storage must outlive the lattice. The touched bounds
 * start out empty, grow through extend_touched and are intersected with the caller's box by
 * touched_box.
 */
#include "engine/occupancy_lattice.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane {

OccupancyLattice::OccupancyLattice(const std::int64_t span[6]) {
    shape(span);
    entries_ = LargeArray<std::int32_t>::zeroed(count_);
}

OccupancyLattice::OccupancyLattice(const std::int64_t span[6], LatticeStorage& storage)
    : storage_(&storage) {
    shape(span);
    if (storage.entries.size() >= count_) {
        // Entries from used on are zero already, so only the part an earlier lattice covered is
        // cleared.
        std::memset(storage.entries.data(), 0, storage.used * sizeof(std::int32_t));
        entries_ = std::exchange(storage.entries, LargeArray<std::int32_t>{});
    } else {
        // Frees the array that is too small before the new one is created.
        storage.entries = LargeArray<std::int32_t>{};
        entries_ = LargeArray<std::int32_t>::zeroed(count_);
    }
    storage.used = 0;
}

void OccupancyLattice::shape(const std::int64_t span[6]) {
    std::copy(span, span + 6, window);
    // A window of 10 cells along an axis gives 24 entries there.
    for (int a = 0; a < 3; ++a)
        size[a] = static_cast<std::uint64_t>(2 * (span[2 * a + 1] - span[2 * a]) + 4);
    count_ = static_cast<std::size_t>(size[0] * size[1] * size[2]);
    reset_touched();
}

// Clearing the source's storage pointer keeps its destructor from handing back the array it no
// longer owns.
OccupancyLattice::OccupancyLattice(OccupancyLattice&& other) noexcept
    : count_(other.count_), entries_(std::move(other.entries_)),
      storage_(std::exchange(other.storage_, nullptr)) {
    std::copy(other.window, other.window + 6, window);
    std::copy(other.size, other.size + 3, size);
    std::copy(other.touched_lo, other.touched_lo + 3, touched_lo);
    std::copy(other.touched_hi, other.touched_hi + 3, touched_hi);
}

OccupancyLattice::~OccupancyLattice() {
    if (storage_ == nullptr || entries_.size() > LatticeStorage::KEPT_ENTRIES) return;
    storage_->entries = std::move(entries_);
    // Counts every entry of this lattice as possibly written.
    storage_->used = count_;
}

void OccupancyLattice::reset_touched() {
    for (int a = 0; a < 3; ++a) {
        touched_lo[a] = std::numeric_limits<std::uint64_t>::max();
        touched_hi[a] = 0;
    }
}

void OccupancyLattice::touched_box(const std::int64_t lower[3], const std::int64_t upper[3],
                                   std::int64_t lo[3], std::int64_t hi[3]) const {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (int a = 0; a < 3; ++a) {
        // An untouched lower bound is the largest unsigned value, which would turn into -1 if cast
        // directly; capped first, it keeps the box empty.
        lo[a] = std::max(lower[a], static_cast<std::int64_t>(std::min(touched_lo[a], largest)));
        hi[a] = std::min(upper[a], static_cast<std::int64_t>(std::min(touched_hi[a], largest)));
    }
}

void OccupancyLattice::extend_touched(const std::int64_t lo[3], const std::int64_t hi[3]) {
    for (int a = 0; a < 3; ++a) {
        touched_lo[a] = std::min(touched_lo[a], static_cast<std::uint64_t>(lo[a]));
        touched_hi[a] = std::max(touched_hi[a], static_cast<std::uint64_t>(hi[a]));
    }
}

} // namespace orvane
