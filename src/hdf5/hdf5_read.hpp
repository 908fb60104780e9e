#pragma once

#include "hdf5/hdf5_handle.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The file opened read-only, or an empty handle (the library reports why).
H5File open_read_only(const char* path);

// Whether `name` (one path component) exists in `location`, asked without any diagnostic.
bool member_exists(hid_t location, const char* name);

// What a whole read may take, checked on the dataset's dataspace and datatype before any value is
// read: a dataset larger than its caller can use, or than the memory left for the run, is
// refused, so that a small file cannot make the run allocate what its header claims.
struct ReadLimit {
    // The most values the caller can use, and what needs them, for the message ("a grid axis").
    std::uint64_t most_values = std::numeric_limits<std::uint64_t>::max();
    std::string need = "the run";
    // The available memory in bytes (the memory guard's figure); not above zero: no such check.
    double memory = 0.0;
    // Bytes the run holds per value, the value read included; zero: the size of the memory type.
    std::uint64_t bytes_per_value = 0;
};

// The number of values of a dataset, from its dataspace, with nothing read; nothing when it
// cannot be opened (the library reports why).
std::optional<std::uint64_t> dataset_count(hid_t group, const char* name);

// Read a whole dataset converted to the memory type. Nothing when it is refused before anything is
// read (its datatype converts to no number, or it breaks the limit; a line on standard error says
// which); no values when it cannot be read (the library reports why).
std::optional<std::vector<float>> read_float_dataset(hid_t group, const char* name,
                                                     const ReadLimit& limit);
std::optional<std::vector<std::int32_t>> read_int_dataset(hid_t group, const char* name,
                                                          const ReadLimit& limit);
std::optional<std::vector<std::uint32_t>> read_uint_dataset(hid_t group, const char* name,
                                                            const ReadLimit& limit);
std::optional<std::vector<bool>> read_bool_dataset(hid_t group, const char* name,
                                                   const ReadLimit& limit);

// The first `count` values of a dataset in the order of a whole read (fewer when it has fewer),
// without reading the rest; no values when it cannot be read or its datatype converts to no
// number (a line on standard error says so).
std::vector<float> read_float_prefix(hid_t group, const char* name, std::size_t count);
std::vector<std::int32_t> read_int_prefix(hid_t group, const char* name, std::size_t count);
std::vector<std::uint32_t> read_uint_prefix(hid_t group, const char* name, std::size_t count);
std::vector<bool> read_bool_prefix(hid_t group, const char* name, std::size_t count);

} // namespace orvane
