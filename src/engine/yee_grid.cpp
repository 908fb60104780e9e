/*
 * Turns three lists of cell boundaries into per-axis coordinate tables, then finds which location
 * indices a box covers. The constructor checks an axis completely before storing it, and derives
 * the dual coordinates and both sets of steps from its boundaries. The range query is a binary
 * search over those tables, so it relies on the increasing order checked at construction.
 */
#include "engine/yee_grid.hpp"

#include "common/internal_error.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

YeeGrid::YeeGrid(std::uint64_t nx, std::uint64_t ny, std::uint64_t nz, const float* x_bounds,
                 const float* y_bounds, const float* z_bounds) {
    const std::uint64_t counts[3] = {nx, ny, nz};
    const float* input[3] = {x_bounds, y_bounds, z_bounds};
    for (int a = 0; a < 3; ++a) {
        const std::uint64_t cells = counts[a];
        if (cells == 0 || input[a] == nullptr) internal_error();
        for (std::uint64_t j = 0; j <= cells; ++j) {
            if (!std::isfinite(input[a][j])) internal_error();
            if (j > 0 && !(input[a][j] > input[a][j - 1])) internal_error();
        }
        n[a] = cells;
        const float* b = input[a];
        bounds[a].assign(b, b + cells + 1);
        dual[a].resize(cells + 1);
        // The ghost centre lies half the last cell's width in front of b[0], as if the axis
        // repeated: bounds 0, 1, 3 give dual -1, 0.5, 2 and dual steps 1.5, 1.5, which add up to
        // the axis length 3.
        dual[a][0] = static_cast<float>(
            static_cast<double>(b[0]) -
            (0.5 * static_cast<double>(b[cells]) - 0.5 * static_cast<double>(b[cells - 1])));
        for (std::uint64_t j = 0; j < cells; ++j)
            dual[a][j + 1] = static_cast<float>(0.5 * static_cast<double>(b[j]) +
                                                0.5 * static_cast<double>(b[j + 1]));
        step[a].resize(cells);
        dual_step[a].resize(cells);
        for (std::uint64_t j = 0; j < cells; ++j) {
            step[a][j] = b[j + 1] - b[j];
            dual_step[a][j] = dual[a][j + 1] - dual[a][j];
        }
    }
}

IndexRange YeeGrid::cell_index_range(const double box_min[3], const double box_max[3]) const {
    IndexRange r;
    for (int a = 0; a < 3; ++a) {
        const std::vector<float>& d = dual[a];
        const std::vector<float>& b = bounds[a];
        const double lo_value = box_min[a];
        const double hi_value = box_max[a];
        auto lo_it = std::lower_bound(d.begin(), d.end(), lo_value,
                                      [](float v, double x) { return static_cast<double>(v) < x; });
        std::int64_t lo = lo_it - d.begin();
        // A location whose dual coordinate is below the minimum still counts if its boundary is
        // not: with bounds 0, 1, 3 and minimum 0.8 the search gives 2, and b[1] = 1 moves lo back
        // to 1.
        if (lo > 0 && static_cast<double>(b[lo - 1]) >= lo_value) --lo;
        auto hi_it = std::upper_bound(d.begin(), d.end(), hi_value,
                                      [](double x, float v) { return x < static_cast<double>(v); });
        r.lo[a] = lo;
        r.hi[a] = hi_it - d.begin();
    }
    return r;
}

} // namespace orvane
