#pragma once

#include "engine/conformal_data.hpp"
#include "engine/kernel_context.hpp"

#include <cstdint>

namespace orvane {

// Sharp metal edges through the nodes of the processing box, with their singularity factors at
// `frequency`.
void compute_edge_singularity(const KernelContext& context, ConformalData& data,
                              std::uint64_t thread_count, float frequency);

} // namespace orvane
