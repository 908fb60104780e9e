/*
 * Helpers that prepare input for tests: a temporary directory that lives as long as its object, a
 * text file writer, a minimal JSON specification and an HDF5 writer. H5Writer holds one file
 * handle from construction to destruction, so a test should end the writer's life before it reads
 * the file. The typed methods hand a contiguous buffer to write, which makes a one-dimensional
 * dataset of it.
 */
#include "support/test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace orvane::test {

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and pattern holds the
    // real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

nlohmann::json base_spec() {
    return nlohmann::json::parse(R"({
      "version": "2.7.0", "run_time": 1e-12, "shutoff": 1e-5, "courant": 0.99,
      "courant_scaling": 1.0, "symmetry": [0, 0, 0],
      "subpixel_method": {
        "dielectric": {"type": "PolarizedAveraging"},
        "metal": {"type": "Staircasing"},
        "pec": {"type": "PECConformal", "edge_singularity_correction": false},
        "lossy_metal": {"type": "SurfaceImpedance", "edge_singularity_correction": false},
        "pmc": {"type": "Staircasing"}
      },
      "normalize_index": 0, "time_step": 1e-17, "total_time_steps": 1000,
      "fixed_angle_axis": 2, "fixed_angle_dir": [0, 0, 1], "fixed_angle_center": [0, 0, 0],
      "periodic_boundary": [false, false, false],
      "simulation_bounds": [[-1, -1, -1], [1, 1, 1]],
      "medium_list": [], "struct_list": [], "sources": [], "source_time_list": [],
      "monitor_list": [], "internal_absorbers": []
    })");
}

H5Writer::H5Writer(const std::string& path) {
    // Truncates an existing file. If this throws, the destructor does not run, so H5Fclose never
    // gets a negative handle.
    file_ = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file_ < 0) throw std::runtime_error("cannot create " + path);
}

H5Writer::~H5Writer() {
    H5Fclose(file_);
}

void H5Writer::group(const std::string& path) {
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    // Missing parents are created too: "/a/b/c" also makes /a and /a/b. A group that already
    // exists makes H5Gcreate2 fail, hence the throw.
    H5Pset_create_intermediate_group(lcpl, 1);
    hid_t g = H5Gcreate2(file_, path.c_str(), lcpl, H5P_DEFAULT, H5P_DEFAULT);
    H5Pclose(lcpl);
    if (g < 0) throw std::runtime_error("cannot create group " + path);
    H5Gclose(g);
}

void H5Writer::write(const std::string& path, hid_t type, const void* data, std::size_t count) {
    // Writing a path again replaces its dataset.
    if (H5Lexists(file_, path.c_str(), H5P_DEFAULT) > 0)
        H5Ldelete(file_, path.c_str(), H5P_DEFAULT);
    hsize_t dims[1] = {count};
    hid_t space = H5Screate_simple(1, dims, nullptr);
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    hid_t set = H5Dcreate2(file_, path.c_str(), type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
    H5Pclose(lcpl);
    if (set < 0) throw std::runtime_error("cannot create dataset " + path);
    // An empty list still leaves a dataset of length 0; only the transfer is skipped, since data
    // may then be null.
    if (count > 0) H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    H5Dclose(set);
    H5Sclose(space);
}

void H5Writer::floats(const std::string& path, const std::vector<float>& values) {
    write(path, H5T_NATIVE_FLOAT, values.data(), values.size());
}
void H5Writer::ints(const std::string& path, const std::vector<std::int32_t>& values) {
    write(path, H5T_NATIVE_INT, values.data(), values.size());
}
void H5Writer::uints(const std::string& path, const std::vector<std::uint32_t>& values) {
    write(path, H5T_NATIVE_UINT, values.data(), values.size());
}
void H5Writer::bools(const std::string& path, const std::vector<bool>& values) {
    // vector<bool> packs its bits and has no data(), so the values are copied into a plain array.
    // The extra element keeps that array non-empty for an empty list and is not written.
    auto raw = std::make_unique<hbool_t[]>(values.size() + 1);
    for (std::size_t i = 0; i < values.size(); ++i) raw[i] = values[i];
    write(path, H5T_NATIVE_HBOOL, raw.get(), values.size());
}
void H5Writer::enum_bools(const std::string& path, const std::vector<bool>& values) {
    // The int8 base matches the signed char buffer below, so the elements need no conversion.
    hid_t type = H5Tenum_create(H5T_NATIVE_INT8);
    signed char f = 0, t = 1;
    H5Tenum_insert(type, "FALSE", &f);
    H5Tenum_insert(type, "TRUE", &t);
    std::vector<signed char> raw(values.begin(), values.end());
    write(path, type, raw.data(), raw.size());
    H5Tclose(type);
}

} // namespace orvane::test
