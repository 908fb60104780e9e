#include "driver/hdf5_io.hpp"

#include "hdf5/hdf5_read.hpp"

#include "common/internal_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace orvane {

namespace {

hid_t make_complex_type(hid_t part) {
    const std::size_t part_size = H5Tget_size(part);
    hid_t type = H5Tcreate(H5T_COMPOUND, 2 * part_size);
    H5Tinsert(type, "r", 0, part);
    H5Tinsert(type, "i", part_size, part);
    return type;
}

} // namespace

H5Plist untimed_creation(hid_t property_class) {
    H5Plist list(H5Pcreate(property_class));
    // No timestamps in object headers, so that equal runs give byte-identical files.
    if (list) H5Pset_obj_track_times(list.get(), 0);
    return list;
}

hid_t complex_float_type() {
    // Lives for the whole process; the library releases it when it shuts down.
    static const hid_t type = make_complex_type(H5T_NATIVE_FLOAT);
    return type;
}

hid_t complex_double_type() {
    static const hid_t type = make_complex_type(H5T_NATIVE_DOUBLE);
    return type;
}

std::vector<Subdomain> read_subdomains(const char* path) {
    H5File file = open_read_only(path);
    if (!file) internal_error();
    H5Group table(H5Gopen2(file.get(), "/subdomains", H5P_DEFAULT));
    if (!table) internal_error();
    H5G_info_t info;
    if (H5Gget_info(table.get(), &info) < 0) internal_error();

    std::vector<Subdomain> subdomains;
    for (hsize_t i = 0; i < info.nlinks; ++i) {
        const ssize_t length = H5Lget_name_by_idx(table.get(), ".", H5_INDEX_NAME, H5_ITER_INC, i,
                                                  nullptr, 0, H5P_DEFAULT);
        if (length < 0) internal_error();
        std::string name(static_cast<std::size_t>(length), '\0');
        H5Lget_name_by_idx(table.get(), ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(),
                           name.size() + 1, H5P_DEFAULT);
        {
            H5Object member(H5Oopen(table.get(), name.c_str(), H5P_DEFAULT));
            if (!member || H5Iget_type(member.get()) != H5I_GROUP) continue;
        }
        H5Group group(H5Gopen2(table.get(), name.c_str(), H5P_DEFAULT));
        if (!group) internal_error();
        {
            H5Dataset span_set(H5Dopen2(group.get(), "span_inds", H5P_DEFAULT));
            if (!span_set) internal_error();
            H5Type type(H5Dget_type(span_set.get()));
            if (!type || H5Tget_class(type.get()) != H5T_INTEGER) internal_error();
        }
        const std::vector<std::int32_t> span = read_int_prefix(group.get(), "span_inds", 6);
        if (span.size() < 6) internal_error();
        Subdomain subdomain;
        subdomain.name = std::move(name);
        for (int k = 0; k < 6; ++k) subdomain.span[k] = span[k];
        subdomains.push_back(std::move(subdomain));
    }
    return subdomains;
}

std::optional<std::vector<float>> read_frequencies(const char* path, std::uint64_t copies,
                                                   double memory) {
    H5File file = open_read_only(path);
    if (!file) return std::nullopt;
    H5Group group(H5Gopen2(file.get(), "frequency", H5P_DEFAULT));
    if (!group) return std::nullopt;
    const ReadLimit limit{MOST_LIST_VALUES, "a frequency list", memory, copies * sizeof(float)};
    return read_float_dataset(group.get(), "freqs", limit);
}

std::optional<std::array<std::vector<float>, 3>> read_grid(const char* path, double memory) {
    H5File file = open_read_only(path);
    if (!file) return std::nullopt;
    H5Group group(H5Gopen2(file.get(), "grid", H5P_DEFAULT));
    if (!group) return std::nullopt;
    // Each boundary is kept as read and in the grid's four arrays (boundaries, dual coordinates
    // and both steps).
    const ReadLimit limit{MOST_LIST_VALUES, "a grid axis", memory, 5 * sizeof(float)};
    std::array<std::vector<float>, 3> axes;
    for (int a = 0; a < 3; ++a) {
        const char name[2] = {"xyz"[a], '\0'};
        std::optional<std::vector<float>> values = read_float_dataset(group.get(), name, limit);
        if (!values) return std::nullopt;
        axes[static_cast<std::size_t>(a)] = std::move(*values);
    }
    return axes;
}

namespace {

// An existing regular file of one link at the path is removed before the output is created in its
// place: truncating a large file and writing it anew makes the file system write it all back
// when it is closed, which would cost as much as the writes themselves. A symbolic link, a file
// of several links or a path the run may not unlink is truncated as before. Returns a descriptor
// of the removed file when it can be opened (-1 otherwise): its last close frees the file's
// pages, which takes a while for a large file.
int unlink_existing(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return -1;
    const int kept = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (::unlink(path.c_str()) == 0) return kept;
    if (kept >= 0) ::close(kept);
    return -1;
}

// The replaced file's pages are freed on a thread of its own, while the run goes on.
std::thread release_later(int replaced) {
    if (replaced < 0) return {};
    return std::thread([replaced] { ::close(replaced); });
}

} // namespace

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), release_(release_later(unlink_existing(path_))),
      file_(H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT)) {}

OutputFile::~OutputFile() {
    if (release_.joinable()) release_.join();
    if (kept_ || !file_) return;
    file_.reset();
    std::remove(path_.c_str());
}

bool OutputFile::close() {
    if (!file_.reset()) {
        std::remove(path_.c_str());
        return false;
    }
    kept_ = true;
    return true;
}

namespace {

// Nf x sx x sy x sz x 9 of a subdomain.
void dataset_dims(const Subdomain& subdomain, hsize_t dims[5]) {
    const auto& s = subdomain.span;
    dims[0] = static_cast<hsize_t>(subdomain.frequencies.size());
    dims[1] = static_cast<hsize_t>(s[1] - s[0]);
    dims[2] = static_cast<hsize_t>(s[3] - s[2]);
    dims[3] = static_cast<hsize_t>(s[5] - s[4]);
    dims[4] = 9;
}

} // namespace

H5Dataset create_complex_dataset(hid_t group, const char* name, const Subdomain& subdomain) {
    hsize_t dims[5];
    dataset_dims(subdomain, dims);
    H5Space file_space(H5Screate_simple(5, dims, nullptr));
    if (!file_space) return H5Dataset(-1);
    H5Plist creation = untimed_creation(H5P_DATASET_CREATE);
    return H5Dataset(H5Dcreate2(group, name, complex_float_type(), file_space.get(), H5P_DEFAULT,
                                creation.get(), H5P_DEFAULT));
}

bool write_complex_slab(hid_t dataset, bool mu, const Subdomain& subdomain, std::int64_t x0,
                        std::int64_t x1, const SubdomainOutput& slab) {
    hsize_t dims[5];
    dataset_dims(subdomain, dims);
    if (slab.size() != dims[0] || x0 < 0 || x1 < x0 || static_cast<hsize_t>(x1) > dims[1])
        return false;
    const hsize_t planes = static_cast<hsize_t>(x1 - x0);
    const hsize_t cells = planes * dims[2] * dims[3];
    if (cells == 0) return true;
    H5Space file_space(H5Screate_simple(5, dims, nullptr));
    const hsize_t memory_dims[1] = {cells * 9};
    H5Space memory_space(H5Screate_simple(1, memory_dims, nullptr));
    if (!file_space || !memory_space) return false;
    // Each block keeps "eps" and "mu" apart in the file's order: one write per frequency,
    // straight from the block.
    for (hsize_t f = 0; f < dims[0]; ++f) {
        const OutputBlock& block = slab[f];
        if (block.cell_count() != cells) return false;
        const hsize_t file_start[5] = {f, static_cast<hsize_t>(x0), 0, 0, 0};
        const hsize_t file_count[5] = {1, planes, dims[2], dims[3], 9};
        if (H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, file_start, nullptr, file_count,
                                nullptr) < 0)
            return false;
        if (H5Dwrite(dataset, complex_float_type(), memory_space.get(), file_space.get(),
                     H5P_DEFAULT, mu ? block.mu() : block.eps()) < 0)
            return false;
    }
    return true;
}

bool write_complex_dataset(hid_t group, const char* name, const Subdomain& subdomain,
                           const SubdomainOutput& output) {
    H5Dataset dataset = create_complex_dataset(group, name, subdomain);
    const std::int64_t planes = subdomain.span[1] - subdomain.span[0];
    return dataset &&
           write_complex_slab(dataset.get(), std::string(name) == "mu", subdomain, 0, planes,
                              output) &&
           dataset.reset();
}

} // namespace orvane
