#pragma once

#include "engine/conformal_data.hpp"
#include "engine/kernel_context.hpp"

namespace orvane {

// Raises the open area of every face record to what the conformal update needs to stay stable
// at the run's Courant scaling, closing faces far below it.
void apply_stability_limit(const KernelContext& context, ConformalData& data);

// Gives every edge shared by two or more face records one open share: the largest of theirs,
// or 0 as soon as one of them is closed.
void unify_edge_values(const KernelContext& context, ConformalData& data);

} // namespace orvane
