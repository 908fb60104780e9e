/*
 * Creates groups and small one-dimensional datasets for the fuzz inputs. ensure_group walks a path
 * and yields the group in which a dataset can then be placed. The typed writers choose the native
 * HDF5 type that matches their C++ values and all pass through write_values.
 */
#include "hdf5_writer.hpp"

#include "hdf5/hdf5_read.hpp"

#include <algorithm>
#include <memory>

namespace orvane::fuzz {

H5Group ensure_group(hid_t location, const std::string& path) {
    // Opening "." gives a separate handle to the starting group, which is also the result for an
    // empty path.
    H5Group group(H5Gopen2(location, ".", H5P_DEFAULT));
    std::size_t start = 0;
    // For "subdomains/a" the parts are [0, 10) and [11, 12), then start = 13 ends the loop. A
    // failed open or create empties the handle, which also ends it.
    while (group && start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (member_exists(group.get(), part.c_str())) {
            // An existing name may be a dataset, so the object's type is checked before it is
            // opened as a group.
            H5Object member(H5Oopen(group.get(), part.c_str(), H5P_DEFAULT));
            if (!member || H5Iget_type(member.get()) != H5I_GROUP) return H5Group();
            group = H5Group(H5Gopen2(group.get(), part.c_str(), H5P_DEFAULT));
        } else {
            group = H5Group(H5Gcreate2(group.get(), part.c_str(), H5P_DEFAULT, H5P_DEFAULT,
                                       H5P_DEFAULT));
        }
    }
    return group;
}

void write_values(hid_t location, const char* name, hid_t type, const void* values,
                  std::size_t count) {
    const hsize_t dims[1] = {count};
    H5Space space(H5Screate_simple(1, dims, nullptr));
    H5Dataset dataset(
        H5Dcreate2(location, name, type, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    // With no values the dataset still exists, with extent 0, and values is not read.
    if (count > 0) H5Dwrite(dataset.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
}

void write_floats(hid_t location, const char* name, std::initializer_list<float> values) {
    write_values(location, name, H5T_NATIVE_FLOAT, values.begin(), values.size());
}

void write_ints(hid_t location, const char* name, std::initializer_list<std::int32_t> values) {
    write_values(location, name, H5T_NATIVE_INT, values.begin(), values.size());
}

void write_uints(hid_t location, const char* name, std::initializer_list<std::uint32_t> values) {
    write_values(location, name, H5T_NATIVE_UINT, values.begin(), values.size());
}

void write_bools(hid_t location, const char* name, std::initializer_list<bool> values) {
    // hbool_t may be bool, whose vector has no contiguous storage.
    std::unique_ptr<hbool_t[]> stored(new hbool_t[values.size()]);
    std::copy(values.begin(), values.end(), stored.get());
    write_values(location, name, H5T_NATIVE_HBOOL, stored.get(), values.size());
}

} // namespace orvane::fuzz
