/*
 * Reads the environment into a run's settings before any input is opened, and writes the progress
 * and timing lines to the descriptors chosen there. Both kinds of variable go through the same
 * strict number parser, then a range check of their own. The first bad value ends the reading with
 * an error text, so a caller gets either complete settings or none.
 */
#include "driver/run_settings.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>
#include <utility>

namespace orvane {

namespace {

// A whole number written with decimal digits only; nothing for any other text or an overflow.
std::optional<std::uint64_t> parse_count(const std::string& text) {
    // Eighteen digits at most reach 10^18 - 1, well below 2^64, so the loop needs no overflow
    // check. Leading zeros count towards the limit.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

} // namespace

std::optional<RunSettings> read_run_settings(std::string& error) {
    RunSettings settings;
    if (const char* text = std::getenv(THREADS_VARIABLE); text != nullptr && *text != '\0') {
        const std::optional<std::uint64_t> n = parse_count(text);
        if (!n || *n > MAX_THREADS) {
            error = std::string("Error: ") + THREADS_VARIABLE +
                    " must be a whole number of threads from 0 (one per core) to " +
                    std::to_string(MAX_THREADS) + ", not '" + text + "'.\n";
            return std::nullopt;
        }
        settings.threads = *n == 0 ? static_cast<std::uint64_t>(omp_get_num_procs()) : *n;
    }
    for (const auto& [variable, fd] : {std::pair{PROGRESS_VARIABLE, &settings.progress_fd},
                                       std::pair{STAGE_TIMES_VARIABLE, &settings.stage_times_fd}}) {
        const char* text = std::getenv(variable);
        if (text == nullptr || *text == '\0') continue;
        const std::optional<std::uint64_t> n = parse_count(text);
        // The bound is tested first so that the cast to int keeps the value; `fcntl` then fails
        // with -1 for a number that is not an open descriptor.
        if (!n || *n > 1u << 30 || ::fcntl(static_cast<int>(*n), F_GETFD) == -1) {
            error = std::string("Error: ") + variable +
                    " must name an open file descriptor, not '" + text + "'.\n";
            return std::nullopt;
        }
        *fd = static_cast<int>(*n);
    }
    return settings;
}

void report_line(int fd, const std::string& line) {
    if (fd < 0) return;
    const std::string text = line + "\n";
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A write may take only part of the text: if 5 of 12 bytes go, the next round offers the
        // other 7. An interrupted call is repeated, while any other error or a zero count drops
        // the rest of the line.
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace orvane
