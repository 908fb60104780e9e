#pragma once

// The input of the HDF5 fuzz target: a byte string that describes an input HDF5 file, written
// with the library's C interface so that every dataset the readers open can take any type, rank
// and length. The bytes are a sequence of records
//
//   slot:u8  type:u8  shape:u8  dim:u8 x rank  element bytes...
//
// - slot (modulo the slot count) names the dataset: one of the grid axes, the frequencies, the
//   "span_inds" of the subdomains "a" and "b", a dataset "c" directly in "/subdomains", the
//   "istr_ind" list, or one of the datasets of a custom-medium group (custom_0000, custom_0001,
//   custom_0007 or custom_12345); its parent groups are created as needed, and a record whose
//   name is taken already (or whose parent is a dataset) is skipped;
// - type (modulo the type count): the file type, from DATASET_TYPES below, or an empty group
//   in place of the dataset;
// - shape: bits 0-1 the rank 0 to 3 (0: a scalar), bit 2 the null dataspace, bit 3 chunked
//   storage, bit 4 a declared extent of 2^(dim mod 34) per axis with no data written (only with
//   `large_extents`; otherwise ignored);
// - one byte per axis: the extent 0 to 255; the extents are halved, largest first, until the
//   dataset holds at most MAX_ELEMENTS values;
// - the element bytes in the file type's own layout (a variable-length string takes three bytes),
//   zero where the input has ended.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::fuzz {

inline constexpr std::size_t MAX_ELEMENTS = 4096;

struct Hdf5Encoding {
    // Whether bit 4 of the shape byte may declare extents far beyond the input.
    bool large_extents = false;
};

// Writes the file that `data` describes to `path`. Returns false when the library could not
// create the file itself.
bool write_encoded_file(const std::string& path, const std::uint8_t* data, std::size_t size,
                        const Hdf5Encoding& encoding);

} // namespace orvane::fuzz
