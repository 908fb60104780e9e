#pragma once

#include "engine/kernel_context.hpp"
#include "engine/records.hpp"
#include "engine/stencil_state.hpp"

namespace orvane {

// Averaging of an interface between the two media `codes` (the stencil's first and second
// distinct codes) whose highest-priority structures are `winners`: the fill fraction and normal
// from the box (or a sheet's rectangle), and the contour share along the edge.
void interface_averaging(StencilState& stencil, const std::int64_t cell[3],
                         const DistinctCodes& codes, const Winners& winners,
                         const KernelContext& context, ComponentRecord& rec);

// A stencil with a fully anisotropic medium and no conductor: the edge ends' pair, or the medium
// at the location.
void anisotropic_pair(const StencilState& stencil, const KernelContext& context,
                      ComponentRecord& rec);

} // namespace orvane
