#pragma once

#include "engine/subdomain_output.hpp"

#include <cstddef>
#include <cstdint>

namespace orvane {

// One block per frequency with vacuum in every cell of the window.
void allocate_output(const std::int64_t span[6], std::size_t frequency_count,
                     SubdomainOutput& output);

} // namespace orvane
