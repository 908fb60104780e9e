#pragma once

#include <cstdint>
#include <random>

namespace orvane {

// A uniform double in [lo, hi) from two consecutive 32-bit draws a, b of the engine (53 bits):
// u = (b * 2^21 + floor(a / 2^11)) * 2^-53.
inline double uniform_in(double lo, double hi, std::mt19937& engine) {
    const std::uint32_t a = static_cast<std::uint32_t>(engine());
    const std::uint32_t b = static_cast<std::uint32_t>(engine());
    const double u = (static_cast<double>(b) * 0x1p21 + static_cast<double>(a >> 11)) * 0x1p-53;
    return (hi - lo) * u + lo;
}

} // namespace orvane
