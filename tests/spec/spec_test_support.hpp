#pragma once

#include "spec/simulation_spec.hpp"
#include "spec/spec_loader.hpp"
#include "support/test_support.hpp"

#include <string>

namespace orvane::test {

// Loads a specification document through a file, optionally with an input HDF5 file.
struct LoadResult {
    int status = 0;
    std::string error_output;
};

inline LoadResult load_document(SimulationSpec& spec, const nlohmann::json& doc,
                                const char* hdf5_path = nullptr) {
    TempDir dir;
    const std::string path = dir.path("spec.json");
    write_text(path, doc.dump());
    ::testing::internal::CaptureStderr();
    LoadResult r;
    r.status = load_specification(spec, path.c_str(), hdf5_path);
    r.error_output = ::testing::internal::GetCapturedStderr();
    return r;
}

// Loads and expects success.
inline void load_ok(SimulationSpec& spec, const nlohmann::json& doc,
                    const char* hdf5_path = nullptr) {
    const LoadResult r = load_document(spec, doc, hdf5_path);
    ASSERT_EQ(r.status, 0) << r.error_output;
    EXPECT_EQ(r.error_output, "");
}

// Loads in this process and ends it the way the loader does (for death tests).
inline void load_or_exit(const nlohmann::json& doc, const char* hdf5_path = nullptr) {
    SimulationSpec spec;
    TempDir dir;
    const std::string path = dir.path("spec.json");
    write_text(path, doc.dump());
    std::exit(load_specification(spec, path.c_str(), hdf5_path) == 0 ? 0 : 3);
}

} // namespace orvane::test
