#pragma once

#include "common/json_values.hpp"
#include "spec/simulation_spec.hpp"

#include <cstdint>
#include <memory>

namespace orvane {

// One "struct_list" entry as read, before its medium is resolved.
struct LoadedStructure {
    std::shared_ptr<StructureSpec> structure; // empty when the geometry could not be built
    std::int32_t str_index = 0;
};

// Reads one entry: its geometry, its "mat_index" as the medium and the modal-PEC-frame flag.
// Throws the JSON library's error for a missing or malformed value. A mesh may build its indexes
// on up to `threads` threads.
LoadedStructure load_structure(const Json& entry, std::uint64_t threads = 1);

// Loads "struct_list" into `spec.structures` and `spec.public_str_index`, resolving the medium
// codes against `spec.media`. Returns 0, or -1 after reporting the entry that was rejected; the
// entries after it are not read.
int load_structures(SimulationSpec& spec, std::uint64_t threads = 1);

} // namespace orvane
