#pragma once

// The set-up of the kernel tests: a cube of unit cells from the origin.

#include "engine/occupancy_lattice.hpp"
#include "engine/yee_grid.hpp"
#include "spec/simulation_spec.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::test {

// n unit cells per axis: the grid, the domain bounds of `spec` and a lattice over the whole
// window (empty until structures are written into it).
inline void unit_cube(int n, std::unique_ptr<YeeGrid>& grid, SimulationSpec& spec,
                      std::unique_ptr<OccupancyLattice>& lattice) {
    std::vector<float> b;
    for (int i = 0; i <= n; ++i) b.push_back(static_cast<float>(i));
    grid = std::make_unique<YeeGrid>(n, n, n, b.data(), b.data(), b.data());
    for (int a = 0; a < 3; ++a) {
        spec.bounds_min[a] = 0.0;
        spec.bounds_max[a] = static_cast<double>(n);
    }
    spec.update_domain();
    const std::int64_t window[6] = {0, n, 0, n, 0, n};
    lattice = std::make_unique<OccupancyLattice>(window);
}

} // namespace orvane::test
