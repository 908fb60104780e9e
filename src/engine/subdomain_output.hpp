#pragma once

#include "engine/records.hpp"

#include <cstdint>
#include <vector>

namespace orvane {

// Coefficients of one subdomain at one frequency; cell (x, y, z) of the window sits at
// ((x - x0) * sy + (y - y0)) * sz + (z - z0).
struct OutputBlock {
    std::uint64_t sx = 0, sy = 0, sz = 0;
    std::vector<CellCoefficients> cells;
};

// One block per frequency, in the order of the subdomain's frequency list.
using SubdomainOutput = std::vector<OutputBlock>;

} // namespace orvane
