#pragma once

#include "engine/kernel_context.hpp"
#include "engine/records.hpp"
#include "engine/stencil_state.hpp"

#include <cstdint>

namespace orvane {

// Staircasing of a stencil that holds PEC or PMC: the component becomes the conductor as soon as
// one side midpoint lies in it, else the first open code.
void plain_staircasing(const StencilState& stencil, std::uint16_t first, std::uint16_t second,
                       ComponentRecord& rec);

// Staircasing that looks at the nearest surface's normal: a component facing the conductor
// head-on takes the open medium of an edge end.
void heuristic_staircasing(const StencilState& stencil, const KernelContext& context,
                           ComponentRecord& rec);

// Under surface impedance a lossy metal filling a component is PEC.
std::uint16_t surface_impedance_code(std::uint16_t code, const KernelContext& context);

// Conformally treated metals leave the stencil (their codes become MEDIUM_NONE). Returns true
// with the record complete when the component location itself was metal.
bool conformal_exclusion(StencilState& stencil, bool any_lossy, bool any_pec,
                         const KernelContext& context, ComponentRecord& rec);

// Conformal classification of one component (true when the record is complete). May set the
// record's singularity factor and hand over to the ordinary classification.
bool conformal_branch(const StencilState& stencil, const std::int64_t cell[3],
                      const KernelContext& context, ComponentRecord& rec);

} // namespace orvane
