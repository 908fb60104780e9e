#pragma once

#include "common/json_values.hpp"
#include "spec/simulation_spec.hpp"

#include <cstdint>

namespace orvane {

// Loads the specification file (and, when `hdf5_path` is given, the custom media of the input
// file) into `spec`. Returns 0, or -1 after writing the reason to standard error. Inconsistent
// settings take the internal-error exit. `memory` is the available memory in bytes that the
// custom media's data may take (not above zero: not checked). Meshes may build their indexes on
// up to `threads` threads.
int load_specification(SimulationSpec& spec, const char* json_path, const char* hdf5_path,
                       double memory = 0.0, std::uint64_t threads = 1);

// Custom and fully anisotropic media must be so in all three components (internal-error exit).
void check_medium_kinds(const MediumSpec& medium);

} // namespace orvane
