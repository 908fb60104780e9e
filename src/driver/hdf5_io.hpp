#pragma once

#include "driver/subdomain.hpp"
#include "engine/subdomain_output.hpp"
#include "hdf5/hdf5_handle.hpp"
#include "hdf5/hdf5_read.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The 8-byte compound {"r": float, "i": float} of every complex dataset; created once.
hid_t complex_float_type();
// The 16-byte double variant; no file operation uses it.
hid_t complex_double_type();

// Creation properties of the given class that keep no timestamps.
H5Plist untimed_creation(hid_t property_class);

// The member groups of "/subdomains" in increasing name order; internal-error exit when the table
// cannot be read or a "span_inds" is missing, not of integer class or shorter than six values.
std::vector<Subdomain> read_subdomains(const char* path);
// "frequency/freqs"; empty when the group cannot be opened.
std::optional<std::vector<float>> read_frequencies(const char* path);
// "grid/x", "grid/y", "grid/z"; empty when the group cannot be opened.
std::optional<std::array<std::vector<float>, 3>> read_grid(const char* path);

// Writes "eps" (first) or "mu" (second) of a subdomain: Nf x sx x sy x sz x 9 complex values.
bool write_complex_dataset(hid_t group, const char* name, const Subdomain& subdomain,
                           const SubdomainOutput& output);

} // namespace orvane
