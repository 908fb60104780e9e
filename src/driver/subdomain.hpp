#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// One entry of the subdomain table: cells x0 <= i < x1, y0 <= j < y1, z0 <= k < z1.
struct Subdomain {
    std::string name;
    std::array<std::int32_t, 6> span = {0, 0, 0, 0, 0, 0};
    std::vector<float> frequencies;
};

} // namespace orvane
