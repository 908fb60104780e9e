#pragma once

#include "engine/occupancy_lattice.hpp"
#include "engine/yee_grid.hpp"
#include "spec/simulation_spec.hpp"

#include <cstdint>

namespace orvane {

enum class RasterPass { ALL, ALL_BUT_FRAMES, FRAMES_ONLY };

// Labels every Yee location of the lattice's window with the last structure (in list order) that
// contains it, periodic images included, and extends the lattice's touched box. A solid that
// needs slicing prepares the section of each plane before the parallel loop over that plane.
void rasterize(OccupancyLattice& lattice, const YeeGrid& grid, const SimulationSpec& spec,
               std::uint64_t thread_count, RasterPass pass);

} // namespace orvane
