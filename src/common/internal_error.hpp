#pragma once

namespace orvane {

// The message of every inconsistency that ends the run.
inline constexpr const char* INTERNAL_ERROR_MESSAGE =
    "An internal error has occured. Please contact Brevandt support.";

// Writes the internal-error message (no line end) to standard error and ends the process with
// status 1 without running exit handlers or static destructors, so it is safe from any thread.
[[noreturn]] void internal_error();

} // namespace orvane
