/*
 * Pins down the starting values of the occupancy lattice, the records and the output blocks, and
 * what must hold when their memory is used again. A lattice built on a LatticeStorage takes its
 * entries and hands them back when it is destroyed, so the inner scopes of the storage test set
 * the order of reuse. The vacuum test runs a series of boxes over one slab, and each step depends
 * on the values the step before left there.
 */
#include "engine/occupancy_lattice.hpp"
#include "engine/pipeline.hpp"
#include "engine/records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvane {
namespace {

TEST(OccupancyLattice, OneCellWindowHasSixCubedEmptyEntries) {
    // Begin and end pairs for x, y and z. One cell spans six entries an axis wherever the window
    // starts, hence 6 * 6 * 6 = 216.
    const std::int64_t span[6] = {3, 4, 0, 1, 7, 8};
    OccupancyLattice lattice(span);
    ASSERT_EQ(lattice.entry_count(), 216u);
    for (std::size_t i = 0; i < lattice.entry_count(); ++i) EXPECT_EQ(lattice.at(i), -1) << i;
    // The empty touched range runs from the largest value to 0, so the first extension replaces
    // both ends by plain minimum and maximum.
    EXPECT_EQ(lattice.touched_lo[0], std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(lattice.touched_hi[2], 0u);
    EXPECT_EQ(lattice.flat_index(1, 2, 3), (1u * 6 + 2) * 6 + 3);
    lattice.set(5, 5, 5, 4);
    EXPECT_EQ(lattice.at(lattice.entry_count() - 1), 4);
    lattice.set(5, 5, 5, -1);
    EXPECT_EQ(lattice.at(5, 5, 5), -1);

    // The second box reaches further up in x but further down in z, so the merged range takes its
    // ends from different calls: x gives [2, 6) and z gives [7, 12).
    const std::int64_t lo[3] = {2, 0, 9}, hi[3] = {5, 1, 12};
    const std::int64_t lo2[3] = {4, 0, 7}, hi2[3] = {6, 3, 8};
    lattice.extend_touched(lo, hi);
    lattice.extend_touched(lo2, hi2);
    EXPECT_EQ(lattice.touched_lo[0], 2u);
    EXPECT_EQ(lattice.touched_hi[0], 6u);
    EXPECT_EQ(lattice.touched_lo[2], 7u);
    EXPECT_EQ(lattice.touched_hi[2], 12u);
}

TEST(OccupancyLattice, StorageHandedOnStartsEmptyWhateverTheLastLatticeWrote) {
    const auto fill = [](OccupancyLattice& lattice) {
        for (std::size_t i = 0; i < lattice.entry_count(); ++i) lattice.set(i, 7);
    };
    const auto empty = [](const OccupancyLattice& lattice) {
        for (std::size_t i = 0; i < lattice.entry_count(); ++i)
            if (lattice.at(i) != -1) return false;
        return true;
    };
    LatticeStorage storage;
    const std::int64_t large[6] = {0, 4, 0, 4, 0, 4}, small[6] = {0, 1, 0, 2, 0, 3};
    const std::int32_t* kept = nullptr;
    {
        OccupancyLattice first(large, storage);
        fill(first);
    }
    // Read only after the scope has closed: while a lattice lives it holds the entries and the
    // storage's pointer is null.
    kept = storage.entries.data();
    ASSERT_NE(kept, nullptr);
    {
        OccupancyLattice second(small, storage); // takes the storage, smaller than it
        EXPECT_TRUE(empty(second));
        fill(second);
    }
    {
        OccupancyLattice third(large, storage); // all of it again: nothing of either is left
        EXPECT_EQ(storage.entries.data(), nullptr);
        EXPECT_TRUE(empty(third));
        fill(third);
    }
    EXPECT_EQ(storage.entries.data(), kept);
    {
        // A lattice too large to keep gets a mapping of its own and leaves none behind.
        const std::int64_t huge[6] = {0, 126, 0, 126, 0, 126};
        OccupancyLattice fourth(huge, storage);
        ASSERT_GT(fourth.entry_count(), LatticeStorage::KEPT_ENTRIES);
        EXPECT_TRUE(empty(fourth));
    }
    EXPECT_EQ(storage.entries.data(), nullptr);
    // The storage is bare again, as it was for the first lattice, so new entries must be obtained
    // and must read as empty too.
    OccupancyLattice fifth(large, storage);
    EXPECT_TRUE(empty(fifth));
}

TEST(Records, InitialStates) {
    const ComponentRecord r;
    EXPECT_EQ(r.medium_a, MEDIUM_BACKGROUND);
    EXPECT_EQ(r.medium_b, MEDIUM_NONE);
    EXPECT_EQ(r.fill_fraction, 0.0f);
    EXPECT_EQ(r.normal[2], 0.0f);

    const CellCoefficients c;
    for (int i = 0; i < 18; ++i) {
        // The 18 values are two 3 x 3 matrices in a row. Index 13 gives 13 % 9 = 4, a diagonal
        // place; index 12 gives 3, which is not.
        const bool diagonal = (i % 9) % 4 == 0;
        EXPECT_EQ(c.values[i], Complex32(diagonal ? 1.0f : 0.0f, 0.0f)) << i;
    }
}

TEST(Records, OutputBlocksStartAsVacuum) {
    const std::int64_t span[6] = {0, 2, 0, 1, 0, 3};
    SubdomainOutput out;
    allocate_output(span, 2, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].sx, 2u);
    EXPECT_EQ(out[1].sz, 3u);
    ASSERT_EQ(out[1].cell_count(), 6u);
    for (std::size_t c = 0; c < 6; ++c)
        EXPECT_EQ(std::memcmp(out[1].cell(c).values.data(), CellCoefficients::vacuum().data(),
                              sizeof(CellCoefficients)),
                  0)
            << c;
}

TEST(Records, VacuumIsFilledOnlyWhereStorageMayHoldOtherValues) {
    // A slab of 4 x 4 x 4 cells whose box of computed cells changes from fill to fill; the
    // cells inside the box are then "computed" (a marker), as the cell loop would.
    const std::int64_t span[6] = {10, 14, 0, 4, 0, 4};
    SubdomainOutput slab;
    reserve_output(span, 1, slab);
    CellCoefficients marker;
    marker.values[0] = Complex32(7.0f, 0.0f);
    // The fill must come before the stores, which overwrite the box. Slab x starts at 10, so cell
    // (11, 1, 1) is stored at (1 * 4 + 1) * 4 + 1 = 21.
    const auto compute = [&](const std::int64_t lo[3], const std::int64_t hi[3]) {
        fill_vacuum(slab, span, lo, hi, 2);
        for (std::int64_t x = lo[0]; x < hi[0]; ++x)
            for (std::int64_t y = lo[1]; y < hi[1]; ++y)
                for (std::int64_t z = lo[2]; z < hi[2]; ++z)
                    slab[0].store(static_cast<std::size_t>(((x - 10) * 4 + y) * 4 + z), marker);
    };
    // Here x counts from the slab's start, hence the + 10 against the box. A failed ASSERT leaves
    // only this lambda, and the test goes on with its next step.
    const auto expect_exactly = [&](const std::int64_t lo[3], const std::int64_t hi[3]) {
        for (std::int64_t x = 0; x < 4; ++x)
            for (std::int64_t y = 0; y < 4; ++y)
                for (std::int64_t z = 0; z < 4; ++z) {
                    const bool inside = x + 10 >= lo[0] && x + 10 < hi[0] && y >= lo[1] &&
                                        y < hi[1] && z >= lo[2] && z < hi[2];
                    const float v = slab[0]
                                        .cell(static_cast<std::size_t>((x * 4 + y) * 4 + z))
                                        .values[0]
                                        .real();
                    ASSERT_EQ(v, inside ? 7.0f : 1.0f) << x << " " << y << " " << z;
                }
    };
    const std::int64_t small_lo[3] = {11, 1, 1}, small_hi[3] = {13, 3, 3};
    const std::int64_t large_lo[3] = {10, 0, 1}, large_hi[3] = {14, 4, 3};
    const std::int64_t shifted_lo[3] = {12, 2, 0}, shifted_hi[3] = {14, 4, 2};
    const std::int64_t none[3] = {0, 0, 0};
    compute(small_lo, small_hi);
    expect_exactly(small_lo, small_hi);
    compute(large_lo, large_hi); // holds the last box: nothing needs filling
    expect_exactly(large_lo, large_hi);
    compute(small_lo, small_hi); // holds the small box, but the last one wrote beyond it
    expect_exactly(small_lo, small_hi);
    // The same box twice in a row: the layers z = 0 and z = 3 outside it must still be vacuum
    // after the second fill.
    compute(large_lo, large_hi);
    compute(large_lo, large_hi);
    expect_exactly(large_lo, large_hi);
    compute(shifted_lo, shifted_hi); // does not: filled again
    expect_exactly(shifted_lo, shifted_hi);
    // An empty box computes nothing, so the eight markers of the shifted box must all turn back
    // into vacuum.
    compute(none, none);
    expect_exactly(none, none);
    // A store outside the box is forgotten only when said so.
    slab[0].store(0, marker);
    // The last box was empty, so the slab still counts as all vacuum although cell 0 now holds a
    // marker. Without this call the next fill could skip that cell.
    slab[0].forget_vacuum();
    compute(none, none);
    expect_exactly(none, none);
}

} // namespace
} // namespace orvane
