#pragma once

#include "engine/kernel_context.hpp"
#include "engine/region_input.hpp"
#include "engine/region_sampler.hpp"
#include "engine/stencil_state.hpp"

namespace orvane {

// Structure-count check, normal probes and records of `region` for the structure `winner`,
// whose geometry gives the records' normals and distances. The share is that of the top
// structure's medium, or of `target` when given.
RegionInput prepare_region(const StencilState& stencil, const StencilPositions& positions,
                           const RegionPoints& region, int k_star, std::int32_t winner,
                           const KernelContext& context, std::uint16_t target = MEDIUM_NONE);

// Share of `region` that belongs to the medium of structure `winner`, and the interface normal
// out of it. `k_star` is the position in the region of the highest-priority point.
RegionAverage run_averaging_driver(const RegionSampler& sampler, const StencilState& stencil,
                                   const StencilPositions& positions, const RegionPoints& region,
                                   int k_star, std::int32_t winner, const KernelContext& context);

} // namespace orvane
