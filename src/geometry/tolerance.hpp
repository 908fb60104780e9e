#pragma once

#include "geometry/vec.hpp"

#include <cstddef>

namespace orvane {

// max(2^-23, twice the single-precision spacing just above x): the tolerance of every coordinate
// comparison in geometry and engine.
double coordinate_tolerance(double x);

// Widens n-dimensional bounds in place by the tolerance of each bound.
void pad_bounds(double* min, double* max, std::size_t n);

// Dominant axis of a direction (ties go to the higher index); true when the direction is aligned
// with that axis.
bool axis_of_direction(const Vec3& v, int& axis);

} // namespace orvane
