#pragma once

#include "engine/conformal_data.hpp"
#include "engine/kernel_context.hpp"

#include <cstdint>

namespace orvane {

// Open shares of the faces and edges around conformal metal, their sharp edges and their
// surface-impedance weights, as records of `data`.
void compute_conformal_faces(const KernelContext& context, ConformalData& data,
                             std::uint64_t thread_count);

} // namespace orvane
