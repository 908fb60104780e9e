/*
 * Warns on standard output when a planned allocation comes near the memory the kernel reports as
 * available, a figure read afresh from /proc/meminfo on each call unless the caller passes a
 * probe.
 */
#include "engine/memory_guard.hpp"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace orvane {

namespace {

// MemAvailable of /proc/meminfo in bytes (0 when it cannot be read).
double mem_available_bytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    double kib = 0.0;
    while (in >> key) {
        if (key == "MemAvailable:") {
            in >> kib;
            return kib * 1024.0;
        }
        // Skips the rest of a line whose label does not match, so that the next read starts at a
        // label.
        in.ignore(1 << 12, '\n');
    }
    return 0.0;
}

} // namespace

double available_memory() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return 0.0;
    const double pages = mem_available_bytes() / static_cast<double>(page);
    const auto whole = static_cast<std::int32_t>(static_cast<std::uint64_t>(pages));
    return static_cast<double>(whole) * static_cast<double>(page);
}

bool memory_guard(std::uint64_t count, std::uint64_t element_size, const MemoryProbe& probe) {
    const double available = probe ? probe() : available_memory();
    // Converting before multiplying avoids 64-bit wraparound; 1000 elements of 4 bytes count as
    // 6000 bytes.
    const double need = static_cast<double>(count) * static_cast<double>(element_size) * 1.5;
    if (!(need > available)) return false;
    std::fputs(MEMORY_WARNING, stdout);
    std::fflush(stdout);
    return true;
}

} // namespace orvane
