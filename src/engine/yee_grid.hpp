#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// Half-open ranges [lo, hi) of location indices per axis.
struct IndexRange {
    std::int64_t lo[3] = {0, 0, 0};
    std::int64_t hi[3] = {0, 0, 0};
};

// The rectilinear grid of one run. A location index i names the primal boundary b[i] and the dual
// coordinate d[i] (the centre of cell i - 1; d[0] is a ghost centre in front of the grid).
class YeeGrid {
public:
    std::uint64_t n[3] = {0, 0, 0};
    std::array<std::vector<float>, 3> bounds; // b[0..n]
    std::array<std::vector<float>, 3> dual;   // d[0..n]
    std::array<std::vector<float>, 3> step;   // b[j+1] - b[j]
    std::array<std::vector<float>, 3> dual_step;

    // Takes the internal-error exit for an axis with fewer than two boundaries or with
    // boundaries that are not finite and strictly increasing.
    YeeGrid(std::uint64_t nx, std::uint64_t ny, std::uint64_t nz, const float* x_bounds,
            const float* y_bounds, const float* z_bounds);

    std::uint64_t nx() const { return n[0]; }
    std::uint64_t ny() const { return n[1]; }
    std::uint64_t nz() const { return n[2]; }

    std::vector<float> bounds_copy(int axis) const { return bounds[axis]; }
    std::vector<float> dual_copy(int axis) const { return dual[axis]; }

    // Location indices covering the box [box_min, box_max]; per axis lo = first d[i] >= min,
    // stepped back one when b[lo-1] >= min, and hi = first d[i] > max.
    IndexRange cell_index_range(const double box_min[3], const double box_max[3]) const;
};

} // namespace orvane
