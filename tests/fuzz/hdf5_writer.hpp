#pragma once

// Small helpers that write the HDF5 files of the fuzz targets with the library's C interface.

#include "hdf5/hdf5_handle.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvane::fuzz {

// The group at `path` below `location` (created with its parents when missing), or an empty
// handle when some part of the path names a dataset.
H5Group ensure_group(hid_t location, const std::string& path);

// A one-dimensional dataset of the given memory type (file type the same).
void write_values(hid_t location, const char* name, hid_t type, const void* values,
                  std::size_t count);
void write_floats(hid_t location, const char* name, std::initializer_list<float> values);
void write_ints(hid_t location, const char* name, std::initializer_list<std::int32_t> values);
void write_uints(hid_t location, const char* name, std::initializer_list<std::uint32_t> values);
void write_bools(hid_t location, const char* name, std::initializer_list<bool> values);

} // namespace orvane::fuzz
