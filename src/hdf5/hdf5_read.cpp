/*
 * Reads numeric and boolean HDF5 datasets into vectors, either whole under a ReadLimit or as a
 * prefix of a given length. A read opens the dataset, checks its datatype and, under a limit, its
 * size, and only then allocates and transfers the values. The two modes share one code path: a
 * null limit selects the prefix mode. Inside, an empty optional means refused and an empty vector
 * means unreadable or without values; the prefix functions merge the two.
 */
#include "hdf5/hdf5_read.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace orvane {

namespace {

// A dataset opened with its dataspace, its datatype and its number of values.
struct OpenDataset {
    // Members are destroyed in reverse order, so the type and the space close before the dataset
    // they came from.
    H5Dataset dataset;
    H5Space space;
    H5Type type;
    std::uint64_t count = 0;
};

// The handles close whatever was opened before an early return. A scalar dataspace counts as one
// value.
std::optional<OpenDataset> open_dataset(hid_t group, const char* name) {
    OpenDataset d;
    d.dataset = H5Dataset(H5Dopen2(group, name, H5P_DEFAULT));
    if (!d.dataset) return std::nullopt;
    d.space = H5Space(H5Dget_space(d.dataset.get()));
    d.type = H5Type(H5Dget_type(d.dataset.get()));
    if (!d.space || !d.type) return std::nullopt;
    const hssize_t count = H5Sget_simple_extent_npoints(d.space.get());
    if (count < 0) return std::nullopt;
    d.count = static_cast<std::uint64_t>(count);
    return d;
}

std::string path_of(const OpenDataset& d) {
    // The first call only asks for the length, which excludes the terminator.
    const ssize_t length = H5Iget_name(d.dataset.get(), nullptr, 0);
    if (length <= 0) return "?";
    std::string path(static_cast<std::size_t>(length), '\0');
    // The extra byte lets the library write its terminator onto the one the string already keeps
    // after its last character.
    H5Iget_name(d.dataset.get(), path.data(), path.size() + 1);
    return path;
}

void refuse(const OpenDataset& d, const std::string& why) {
    const std::string line = "Error: dataset '" + path_of(d) + "' " + why + "; it is not read.\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// What a datatype holds, for a datatype that converts to no number.
const char* class_name(H5T_class_t type_class) {
    switch (type_class) {
    case H5T_STRING:
        return "strings";
    case H5T_COMPOUND:
        return "compound values";
    case H5T_ENUM:
        return "enumerated values";
    case H5T_ARRAY:
        return "arrays";
    case H5T_VLEN:
        return "variable-length values";
    case H5T_REFERENCE:
        return "references";
    case H5T_BITFIELD:
        return "bit fields";
    case H5T_OPAQUE:
        return "opaque values";
    default:
        return "values of no numeric class";
    }
}

// Numbers convert from integers and floating values; booleans also from enumerations (as many
// tools write them).
bool converts(const OpenDataset& d, bool boolean) {
    const H5T_class_t type_class = H5Tget_class(d.type.get());
    if (type_class == H5T_INTEGER || type_class == H5T_FLOAT) return true;
    if (boolean && type_class == H5T_ENUM) return true;
    refuse(d, std::string("holds ") + class_name(type_class) + ", not numbers");
    return false;
}

bool admits(const OpenDataset& d, bool boolean, std::size_t element, const ReadLimit& limit) {
    // The datatype is judged first and prints its own message, so a refused dataset gets one line,
    // not two.
    if (!converts(d, boolean)) return false;
    const std::string count = std::to_string(d.count);
    // A dataset of exactly most_values values still passes.
    if (d.count > limit.most_values) {
        refuse(d, "holds " + count + " values, more than " + limit.need + " can use (" +
                      std::to_string(limit.most_values) + ")");
        return false;
    }
    // The product is taken in double because a 64-bit integer could wrap: 2^62 values of 8 bytes
    // are 2^65 bytes, which would wrap to 0 and pass the check.
    const double per_value =
        static_cast<double>(limit.bytes_per_value > 0 ? limit.bytes_per_value : element);
    const double bytes = static_cast<double>(d.count) * per_value;
    // Needing exactly the available memory is still accepted.
    if (limit.memory > 0.0 && bytes > limit.memory) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "holds %s values, which need %.0f bytes of memory, more than the %.0f bytes "
                      "available",
                      count.c_str(), bytes, limit.memory);
        refuse(d, text);
        return false;
    }
    return true;
}

// Reads the first `count` values in the order of a whole read (all of them when `count` is the
// dataset's number of values) into `buffer`, converted to `memory_type`.
bool read_values(const OpenDataset& d, hid_t memory_type, std::uint64_t count, void* buffer) {
    // Returns before any library call, since the buffer of an empty vector may be null.
    if (count == 0) return true;
    if (count == d.count)
        return H5Dread(d.dataset.get(), memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer) >= 0;
    // Fewer values than the dataset holds: the points of the first `count` positions in C order.
    const int rank = H5Sget_simple_extent_ndims(d.space.get());
    // A scalar has rank 0 but does not get this far: its count is either 0 or the full 1, and both
    // returned above.
    if (rank <= 0) return false;
    const auto r = static_cast<std::size_t>(rank);
    std::vector<hsize_t> dims(r);
    if (H5Sget_simple_extent_dims(d.space.get(), dims.data(), nullptr) < 0) return false;
    // One coordinate tuple of r entries for each value, laid end to end.
    std::vector<hsize_t> points(static_cast<std::size_t>(count) * r);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t rest = i;
        // Splits the flat position into coordinates, last dimension first because it varies
        // fastest. With dims {2, 3}, i = 4 gives 4 % 3 = 1, then 1 % 2 = 1, so the point is (1,
        // 1). No dimension is zero here, as the dataset holds more than count values.
        for (std::size_t k = r; k-- > 0;) {
            points[i * r + k] = rest % dims[k];
            rest /= dims[k];
        }
    }
    // Points are transferred in the order listed, which keeps the values in the order of a whole
    // read. The selection stays set on d.space.
    if (H5Sselect_elements(d.space.get(), H5S_SELECT_SET, static_cast<std::size_t>(count),
                           points.data()) < 0)
        return false;
    // The memory side is a flat run of count values, matching the number of points selected in the
    // file.
    const hsize_t memory_dims[1] = {count};
    H5Space memory(H5Screate_simple(1, memory_dims, nullptr));
    return memory && H5Dread(d.dataset.get(), memory_type, memory.get(), d.space.get(), H5P_DEFAULT,
                             buffer) >= 0;
}

// Shared body of the numeric readers. T and memory_type must describe the same C type, because the
// library writes straight into the vector's storage. With a limit the prefix is ignored.
template <typename T>
std::optional<std::vector<T>> read_numbers(hid_t group, const char* name, hid_t memory_type,
                                           const ReadLimit* limit, std::size_t prefix) {
    std::optional<OpenDataset> d = open_dataset(group, name);
    if (!d) return std::vector<T>{};
    // A prefix read checks the datatype alone; its size is already bounded by the count the caller
    // asks for.
    if (limit != nullptr ? !admits(*d, false, sizeof(T), *limit) : !converts(*d, false))
        return std::nullopt;
    const std::uint64_t count =
        limit != nullptr ? d->count : std::min<std::uint64_t>(prefix, d->count);
    std::vector<T> values(static_cast<std::size_t>(count));
    // A failed transfer may have filled part of the vector, so that vector is dropped for an empty
    // one.
    if (!read_values(*d, memory_type, count, values.data())) return std::vector<T>{};
    return values;
}

// Follows the steps of read_numbers, but goes through a byte buffer, since vector<bool> offers no
// plain storage to read into and the element size is known only at run time.
std::optional<std::vector<bool>> read_booleans(hid_t group, const char* name,
                                               const ReadLimit* limit, std::size_t prefix) {
    std::optional<OpenDataset> d = open_dataset(group, name);
    if (!d) return std::vector<bool>{};
    // Enumerated booleans cannot be converted to an integer type, so they are read in their own
    // native form and every non-zero value counts as true.
    H5Type enum_type;
    hid_t memory_type = H5T_NATIVE_HBOOL;
    if (H5Tget_class(d->type.get()) == H5T_ENUM) {
        // memory_type only borrows this identifier, so enum_type has to stay alive until the read
        // is done.
        enum_type = H5Type(H5Tget_native_type(d->type.get(), H5T_DIR_ASCEND));
        if (!enum_type) return std::vector<bool>{};
        memory_type = enum_type.get();
    }
    const std::size_t element = H5Tget_size(memory_type);
    // A size of zero is how the library reports failure.
    if (element == 0) return std::vector<bool>{};
    if (limit != nullptr ? !admits(*d, true, element, *limit) : !converts(*d, true))
        return std::nullopt;
    const std::uint64_t count =
        limit != nullptr ? d->count : std::min<std::uint64_t>(prefix, d->count);
    auto buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(count) * element);
    if (!read_values(*d, memory_type, count, buffer.get())) return std::vector<bool>{};
    std::vector<bool> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) {
        bool set = false;
        // Any non-zero byte makes the value true, whatever the width or byte order: a 4-byte 256
        // has one byte set to 1 and counts as true.
        for (std::size_t b = 0; b < element; ++b) set = set || buffer[i * element + b] != 0;
        values[i] = set;
    }
    return values;
}

// Drops the difference between refused and unreadable for the prefix functions, whose result is a
// plain vector.
template <typename T>
std::vector<T> or_none(std::optional<std::vector<T>> values) {
    return values ? std::move(*values) : std::vector<T>{};
}

} // namespace

H5File open_read_only(const char* path) {
    return H5File(H5Fopen(path, H5F_ACC_RDONLY, H5P_DEFAULT));
}

// A negative answer, meaning the query itself failed, also counts as absent. The link is tested,
// not its target, so a dangling soft link is reported as present.
bool member_exists(hid_t location, const char* name) {
    htri_t exists = 0;
    H5E_BEGIN_TRY {
        exists = H5Lexists(location, name, H5P_DEFAULT);
    }
    H5E_END_TRY;
    return exists > 0;
}

// The datatype is not checked, so a dataset of strings is counted as well.
std::optional<std::uint64_t> dataset_count(hid_t group, const char* name) {
    const std::optional<OpenDataset> d = open_dataset(group, name);
    if (!d) return std::nullopt;
    return d->count;
}

std::optional<std::vector<float>> read_float_dataset(hid_t group, const char* name,
                                                     const ReadLimit& limit) {
    return read_numbers<float>(group, name, H5T_NATIVE_FLOAT, &limit, 0);
}

// H5T_NATIVE_INT is the C int, which has to be 32 bits wide to fit the vector's elements.
std::optional<std::vector<std::int32_t>> read_int_dataset(hid_t group, const char* name,
                                                          const ReadLimit& limit) {
    return read_numbers<std::int32_t>(group, name, H5T_NATIVE_INT, &limit, 0);
}

std::optional<std::vector<std::uint32_t>> read_uint_dataset(hid_t group, const char* name,
                                                            const ReadLimit& limit) {
    return read_numbers<std::uint32_t>(group, name, H5T_NATIVE_UINT, &limit, 0);
}

std::optional<std::vector<bool>> read_bool_dataset(hid_t group, const char* name,
                                                   const ReadLimit& limit) {
    return read_booleans(group, name, &limit, 0);
}

// No memory limit applies here, so the caller's count is what bounds the allocation.
std::vector<float> read_float_prefix(hid_t group, const char* name, std::size_t count) {
    return or_none(read_numbers<float>(group, name, H5T_NATIVE_FLOAT, nullptr, count));
}

std::vector<std::int32_t> read_int_prefix(hid_t group, const char* name, std::size_t count) {
    return or_none(read_numbers<std::int32_t>(group, name, H5T_NATIVE_INT, nullptr, count));
}

std::vector<std::uint32_t> read_uint_prefix(hid_t group, const char* name, std::size_t count) {
    return or_none(read_numbers<std::uint32_t>(group, name, H5T_NATIVE_UINT, nullptr, count));
}

std::vector<bool> read_bool_prefix(hid_t group, const char* name, std::size_t count) {
    return or_none(read_booleans(group, name, nullptr, count));
}

} // namespace orvane
