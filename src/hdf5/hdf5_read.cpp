#include "hdf5/hdf5_read.hpp"

#include <memory>

namespace orvane {

namespace {

template <typename T>
std::vector<T> read_dataset(hid_t group, const char* name, hid_t memory_type) {
    H5Dataset dataset(H5Dopen2(group, name, H5P_DEFAULT));
    if (!dataset) return {};
    H5Space space(H5Dget_space(dataset.get()));
    if (!space) return {};
    const hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count <= 0) return {};
    std::vector<T> values(static_cast<std::size_t>(count));
    if (H5Dread(dataset.get(), memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        return {};
    return values;
}

} // namespace

H5File open_read_only(const char* path) {
    return H5File(H5Fopen(path, H5F_ACC_RDONLY, H5P_DEFAULT));
}

bool member_exists(hid_t location, const char* name) {
    htri_t exists = 0;
    H5E_BEGIN_TRY {
        exists = H5Lexists(location, name, H5P_DEFAULT);
    }
    H5E_END_TRY;
    return exists > 0;
}

std::vector<float> read_float_dataset(hid_t group, const char* name) {
    return read_dataset<float>(group, name, H5T_NATIVE_FLOAT);
}

std::vector<std::int32_t> read_int_dataset(hid_t group, const char* name) {
    return read_dataset<std::int32_t>(group, name, H5T_NATIVE_INT);
}

std::vector<std::uint32_t> read_uint_dataset(hid_t group, const char* name) {
    return read_dataset<std::uint32_t>(group, name, H5T_NATIVE_UINT);
}

std::vector<bool> read_bool_dataset(hid_t group, const char* name) {
    H5Dataset dataset(H5Dopen2(group, name, H5P_DEFAULT));
    if (!dataset) return {};
    H5Space space(H5Dget_space(dataset.get()));
    H5Type file_type(H5Dget_type(dataset.get()));
    if (!space || !file_type) return {};
    const hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count <= 0) return {};
    // Enumerated booleans (as many tools write them) cannot be converted to an integer type, so
    // they are read in their own native form and every non-zero value counts as true.
    H5Type enum_type;
    hid_t memory_type = H5T_NATIVE_HBOOL;
    if (H5Tget_class(file_type.get()) == H5T_ENUM) {
        enum_type = H5Type(H5Tget_native_type(file_type.get(), H5T_DIR_ASCEND));
        if (!enum_type) return {};
        memory_type = enum_type.get();
    }
    const std::size_t element = H5Tget_size(memory_type);
    if (element == 0) return {};
    auto buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(count) * element);
    if (H5Dread(dataset.get(), memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.get()) < 0)
        return {};
    std::vector<bool> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) {
        bool set = false;
        for (std::size_t b = 0; b < element; ++b) set = set || buffer[i * element + b] != 0;
        values[i] = set;
    }
    return values;
}

} // namespace orvane
