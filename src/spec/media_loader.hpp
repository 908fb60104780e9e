#pragma once

#include "common/json_values.hpp"
#include "spec/medium_spec.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

// One "medium_list" entry.
std::shared_ptr<MediumSpec> load_medium(const Json& entry);

struct CustomMedia {
    std::vector<std::shared_ptr<CustomMediumSpec>> media; // in "istr_ind" order
    std::vector<std::int32_t> structure_indices;          // "istr_ind"
};

// The custom media of the input file's "custom_medium" group (none without the group). Each
// medium's cell box ("inds_range") is read and checked first, and every other dataset is checked
// against it (and against the available `memory` in bytes; not above zero: not checked) before it
// is read. Data that does not fit its box, or that would be read out of range, takes the
// internal-error exit.
CustomMedia load_custom_media(const char* hdf5_path, double memory = 0.0);

} // namespace orvane
