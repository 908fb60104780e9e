#pragma once

// What the fuzz targets share: the three ways a run may end, a scratch directory for the files
// the engine reads, and the entry points that both the libFuzzer driver and the replay driver
// call.

#include "common/internal_error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::fuzz {

// The accepted ends of one input. Anything else (a sanitizer report, a signal, a time or memory
// limit) is a finding.
enum class Outcome {
    success = 0,
    load_failure = 1,
    internal_error = 2, // the internal-error exit, thrown back to the target in fuzzing builds
};

const char* outcome_name(Outcome outcome);

// A directory of this process for the files of one input (created on first use, under TMPDIR).
const std::string& scratch_directory();
std::string scratch_path(const char* name);

// Writes the bytes to `path`, replacing it; aborts when that fails (a harness fault).
void write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
void write_file(const std::string& path, const std::string& text);

// Runs `f` (which returns an Outcome) and maps the internal-error exit of a fuzzing build onto
// Outcome::internal_error. In other builds the exit ends the process, as in production.
template <typename F>
Outcome outcome_of(F&& f) {
    try {
        return f();
    } catch (const InternalErrorExit&) {
        return Outcome::internal_error;
    }
}

// Quiets the HDF5 library's automatic error printing and its file locking and keeps its freed
// blocks for reuse, once per process.
void quiet_hdf5();

// The entry of each target: `*_initialize` once per process, then `run_*_input` per input.
void spec_initialize();
Outcome run_spec_input(const std::uint8_t* data, std::size_t size);
void hdf5_initialize();
Outcome run_hdf5_input(const std::uint8_t* data, std::size_t size);

} // namespace orvane::fuzz
