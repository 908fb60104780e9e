#pragma once

#include "engine/kernel_context.hpp"
#include "engine/records.hpp"

#include <cstdint>

namespace orvane {

// Classifies the six components of grid cell `cell`, which lies in the lattice's window: reads
// each component's stencil and hands it to the treatment its codes call for.
CellRecord classify_cell(const std::int64_t cell[3], const KernelContext& context);

// Classifies one component (0..5 for Ex..Hz).
ComponentRecord classify_component(int component, const std::int64_t cell[3],
                                   const KernelContext& context);

} // namespace orvane
