#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// Settings of a run that come from the environment rather than the argument vector; both are off
// unless the caller asks for them, so a plain call runs as before.
//  - ORVANE_THREADS: the number of threads of the engine's parallel regions; unset or empty
//    means 1, "0" means one per core.
//  - ORVANE_PROGRESS_FD: an open file descriptor that receives the name of every subdomain, and
//    a line end, once its coefficients are written.
//  - ORVANE_STAGE_TIMES_FD: an open file descriptor that receives the wall-clock seconds of the
//    run's stages, for benchmarks: "load S" once the inputs are read, then per subdomain
//    "subdomain NAME allocate S rasterize S conformal S cells S write S".
inline constexpr const char* THREADS_VARIABLE = "ORVANE_THREADS";
inline constexpr const char* PROGRESS_VARIABLE = "ORVANE_PROGRESS_FD";
inline constexpr const char* STAGE_TIMES_VARIABLE = "ORVANE_STAGE_TIMES_FD";
inline constexpr std::uint64_t MAX_THREADS = 1024;

struct RunSettings {
    std::uint64_t threads = 1;
    int progress_fd = -1;    // -1: no progress lines
    int stage_times_fd = -1; // -1: no stage times
};

// Reads the settings from the three variables; on a value that names no setting, returns nothing
// and sets `error` to the line that explains it.
std::optional<RunSettings> read_run_settings(std::string& error);

// Writes "line\n" to a descriptor of the settings (none when fd is -1); a reader that went away
// is not an error.
void report_line(int fd, const std::string& line);

} // namespace orvane
