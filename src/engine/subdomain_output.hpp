#pragma once

#include "common/large_array.hpp"
#include "engine/records.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace orvane {

// Coefficients of one subdomain at one frequency. "eps" and "mu" are stored apart, nine complex
// values per cell each (the tensor row-major, a value as its real then its imaginary float), so
// that each dataset is written straight from its array. Cell (x, y, z) of the window sits at
// ((x - x0) * sy + (y - y0)) * sz + (z - z0).
class OutputBlock {
public:
    static constexpr std::size_t FLOATS_PER_CELL = 18; // of each tensor

    std::uint64_t sx = 0, sy = 0, sz = 0;

    OutputBlock() { forget_vacuum(); }

    // Storage for sx * sy * sz cells, left uninitialised: the pages are mapped by whoever writes
    // them first. Storage that holds as many cells already is kept.
    void reserve(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
        sx = x;
        sy = y;
        sz = z;
        forget_vacuum();
        count_ = static_cast<std::size_t>(x * y * z);
        if (eps_.size() >= count_ * FLOATS_PER_CELL) return;
        eps_ = LargeArray<float>::uninitialised(count_ * FLOATS_PER_CELL);
        mu_ = LargeArray<float>::uninitialised(count_ * FLOATS_PER_CELL);
    }
    bool has_shape(std::uint64_t x, std::uint64_t y, std::uint64_t z) const {
        return sx == x && sy == y && sz == z;
    }
    std::size_t cell_count() const { return count_; }

    // What `fill_vacuum` knows of the block: every cell outside the box [lo, hi) (block
    // coordinates) holds vacuum. Unknown (the whole block) after `reserve`; a `store` outside
    // the box must be followed by `forget_vacuum`.
    void mark_vacuum_outside(const std::int64_t lo[3], const std::int64_t hi[3]) {
        std::copy(lo, lo + 3, written_lo_);
        std::copy(hi, hi + 3, written_hi_);
    }
    void forget_vacuum() {
        for (int a = 0; a < 3; ++a) {
            written_lo_[a] = 0;
            written_hi_[a] = std::numeric_limits<std::int64_t>::max();
        }
    }
    // Whether every cell outside [lo, hi) holds vacuum already.
    bool vacuum_outside_of(const std::int64_t lo[3], const std::int64_t hi[3]) const {
        for (int a = 0; a < 3; ++a)
            if (written_lo_[a] >= written_hi_[a]) return true; // nothing but vacuum
        for (int a = 0; a < 3; ++a)
            if (written_lo_[a] < lo[a] || written_hi_[a] > hi[a]) return false;
        return true;
    }

    void store(std::size_t at, const CellCoefficients& c) {
        static_assert(sizeof(CellCoefficients) == 2 * FLOATS_PER_CELL * sizeof(float));
        std::memcpy(eps_.data() + at * FLOATS_PER_CELL, c.values.data(),
                    FLOATS_PER_CELL * sizeof(float));
        std::memcpy(mu_.data() + at * FLOATS_PER_CELL, c.values.data() + 9,
                    FLOATS_PER_CELL * sizeof(float));
    }
    CellCoefficients cell(std::size_t at) const {
        CellCoefficients c;
        const float* e = eps_.data() + at * FLOATS_PER_CELL;
        const float* m = mu_.data() + at * FLOATS_PER_CELL;
        for (std::size_t k = 0; k < 9; ++k) {
            c.values[k] = Complex32(e[2 * k], e[2 * k + 1]);
            c.values[9 + k] = Complex32(m[2 * k], m[2 * k + 1]);
        }
        return c;
    }
    // The values of every cell, in cell order: 18 floats per cell.
    const float* eps() const { return eps_.data(); }
    const float* mu() const { return mu_.data(); }
    // Whether two blocks hold the same cells and bits.
    bool same_bits(const OutputBlock& other) const {
        const std::size_t bytes = count_ * FLOATS_PER_CELL * sizeof(float);
        return count_ == other.count_ && sx == other.sx && sy == other.sy && sz == other.sz &&
               (bytes == 0 || (std::memcmp(eps(), other.eps(), bytes) == 0 &&
                               std::memcmp(mu(), other.mu(), bytes) == 0));
    }

private:
    std::size_t count_ = 0;
    LargeArray<float> eps_, mu_;
    std::int64_t written_lo_[3], written_hi_[3]; // set by the constructor (`forget_vacuum`)
};

// One block per frequency, in the order of the subdomain's frequency list.
using SubdomainOutput = std::vector<OutputBlock>;

} // namespace orvane
