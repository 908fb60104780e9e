#pragma once

#include "geometry/transform.hpp"

namespace orvane {

// Inverse of m by Gauss-Jordan elimination with full pivoting. Among pivot candidates of equal
// magnitude the last one scanned (row-major) wins. There is no singularity check: a singular
// matrix yields infinities or NaNs, never a crash.
Mat4 invert_full_pivot(const Mat4& m);

} // namespace orvane
