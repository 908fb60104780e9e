#pragma once

#include <cstdint>
#include <functional>

namespace orvane {

inline constexpr const char* MEMORY_WARNING =
    "Warning: getting close to exhausting RAM, may crash\n";

// Available physical memory in bytes: whole pages of the kernel's MemAvailable figure, counted as
// a signed 32-bit number, times the page size.
double available_memory();

// Where the guard reads the available memory; tests inject a figure of their own.
using MemoryProbe = std::function<double()>;

// Before allocating `count` elements of `element_size` bytes: warns on standard output when
// 1.5 times their size exceeds the available memory. Never stops the run; returns whether it
// warned.
bool memory_guard(std::uint64_t count, std::uint64_t element_size, const MemoryProbe& probe);

} // namespace orvane
