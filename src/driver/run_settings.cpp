#include "driver/run_settings.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

namespace orvane {

namespace {

// A whole number written with decimal digits only; nothing for any other text or an overflow.
std::optional<std::uint64_t> parse_count(const std::string& text) {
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
    if (const char* text = std::getenv(PROGRESS_VARIABLE); text != nullptr && *text != '\0') {
        const std::optional<std::uint64_t> fd = parse_count(text);
        if (!fd || *fd > 1u << 30 || ::fcntl(static_cast<int>(*fd), F_GETFD) == -1) {
            error = std::string("Error: ") + PROGRESS_VARIABLE +
                    " must name an open file descriptor, not '" + text + "'.\n";
            return std::nullopt;
        }
        settings.progress_fd = static_cast<int>(*fd);
    }
    return settings;
}

void report_progress(int fd, const std::string& name) {
    if (fd < 0) return;
    const std::string line = name + "\n";
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace orvane
