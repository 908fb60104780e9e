#pragma once

namespace orvane {

// The message of every inconsistency that ends the run.
inline constexpr const char* INTERNAL_ERROR_MESSAGE =
    "An internal error has occured. Please contact Brevandt support.";

// Writes the internal-error message (no line end) to standard error and ends the process with
// status 1 without running exit handlers or static destructors, so it is safe from any thread.
// In a fuzzing build (ORVANE_INTERNAL_ERROR_THROWS) it throws InternalErrorExit after the message
// instead, so that the fuzz target can count the exit as an outcome and go on.
[[noreturn]] void internal_error();

// Thrown by internal_error in fuzzing builds only. It is no std::exception, so that no handler
// of the engine's own takes it for a failure it knows.
struct InternalErrorExit {};

} // namespace orvane
