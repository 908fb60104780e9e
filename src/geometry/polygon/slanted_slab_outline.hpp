#pragma once

#include "geometry/polygon/polygon.hpp"

#include <string>

namespace orvane {

// Why `outline` (vertex i moved from vertex i of `reference`) cannot bound a slab: an edge the
// offset has turned round, or two edges that cross. Empty when it can.
std::string outline_fault(const Polygon& reference, const Polygon& outline, const char* which);

} // namespace orvane
