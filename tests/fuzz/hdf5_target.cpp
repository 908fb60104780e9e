// Fuzz target of the HDF5 readers: the input describes an input HDF5 file (hdf5_encoding.hpp),
// which the subdomain table, frequency, grid and custom-medium readers read in turn. When all of
// them accept it, the run driver takes it (as the input and the frequency file) with a fixed
// specification without structures, up to its output file, which it cannot create: its checks
// of the table against the grid and the scheme run, the per-subdomain computation does not.

#include "fuzz_support.hpp"
#include "hdf5_encoding.hpp"

#include "driver/driver.hpp"
#include "driver/hdf5_io.hpp"
#include "engine/memory_guard.hpp"
#include "spec/media_loader.hpp"
#include "spec/spec_loader.hpp"

#include <cstdio>
#include <cstdlib>

namespace orvane::fuzz {

namespace {

// The smallest specification the loader takes: no media, no structures.
constexpr const char* SPECIFICATION = R"({
  "version": "2.7.0", "run_time": 1e-12, "shutoff": 1e-5, "courant": 0.99,
  "courant_scaling": 1.0, "symmetry": [0, 0, 0],
  "subpixel_method": {
    "dielectric": {"type": "PolarizedAveraging"},
    "metal": {"type": "Staircasing"},
    "pec": {"type": "Staircasing"},
    "lossy_metal": {"type": "Staircasing"},
    "pmc": {"type": "Staircasing"}
  },
  "normalize_index": 0, "time_step": 1e-17, "total_time_steps": 1000, "fixed_angle_axis": 2,
  "fixed_angle_dir": [0, 0, 1], "fixed_angle_center": [0, 0, 0],
  "periodic_boundary": [false, false, false],
  "simulation_bounds": [[0, 0, 0], [3, 3, 3]],
  "medium_list": [], "struct_list": []
})";

struct Paths {
    std::string spec = scratch_path("spec.json");
    std::string input = scratch_path("input.h5");
    // In a directory that does not exist, so that the driver stops before its subdomain loop.
    std::string output = scratch_path("missing/output.h5");
};

const Paths& paths() {
    static const Paths p;
    return p;
}

Hdf5Encoding encoding() {
    // Declared extents beyond the input reach allocations sized by the file before any check;
    // they are off unless asked for.
    const char* large = std::getenv("ORVANE_FUZZ_LARGE_EXTENTS");
    return Hdf5Encoding{large != nullptr && std::string(large) == "1"};
}

[[noreturn]] void harness_fault(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

} // namespace

void hdf5_initialize() {
    quiet_hdf5();
    write_file(paths().spec, SPECIFICATION);
    SimulationSpec spec;
    if (load_specification(spec, paths().spec.c_str(), nullptr) != 0)
        harness_fault("the fixed specification does not load");
}

Outcome run_hdf5_input(const std::uint8_t* data, std::size_t size) {
    static const Hdf5Encoding chosen = encoding();
    const char* input = paths().input.c_str();
    if (!write_encoded_file(paths().input, data, size, chosen))
        harness_fault("cannot write the input file");

    bool rejected = false;
    auto step = [&](auto&& read) {
        const Outcome o = outcome_of([&] {
            read();
            return Outcome::success;
        });
        rejected = rejected || o == Outcome::internal_error;
    };
    // The readers are given the memory the driver would give them.
    const double memory = available_memory();
    step([&] { read_subdomains(input); });
    step([&] { read_frequencies(input, 2, memory); });
    step([&] { read_grid(input, memory); });
    step([&] { load_custom_media(input, memory); });
    if (rejected) return Outcome::internal_error;

    return outcome_of([&] {
        const char* argv[] = {"gencoeffs",           paths().spec.c_str(), input, input,
                              paths().output.c_str(), "0",                 nullptr};
        if (gencoeffs(argv) == 0)
            harness_fault("the driver wrote an output it should not have been able to create");
        return Outcome::success; // accepted up to the output file

    });
}

} // namespace orvane::fuzz
