#pragma once

#include "hdf5/hdf5_handle.hpp"

#include <cstdint>
#include <vector>

namespace orvane {

// The file opened read-only, or an empty handle (the library reports why).
H5File open_read_only(const char* path);

// Whether `name` (one path component) exists in `location`, asked without any diagnostic.
bool member_exists(hid_t location, const char* name);

// Read a whole dataset converted to the memory type; a dataset that cannot be read gives no values
// (the library reports why).
std::vector<float> read_float_dataset(hid_t group, const char* name);
std::vector<std::int32_t> read_int_dataset(hid_t group, const char* name);
std::vector<std::uint32_t> read_uint_dataset(hid_t group, const char* name);
std::vector<bool> read_bool_dataset(hid_t group, const char* name);

} // namespace orvane
