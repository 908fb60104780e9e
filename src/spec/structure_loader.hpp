#pragma once

#include "spec/simulation_spec.hpp"

namespace orvane {

// Loads "struct_list" into `spec.structures`; returns 0, or -1 after reporting the entry that
// could not be built.
int load_structures(SimulationSpec& spec);

} // namespace orvane
