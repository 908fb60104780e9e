#pragma once

#include <complex>

namespace orvane {

// Coefficients and pole terms are single-precision complex numbers.
using Complex32 = std::complex<float>;

} // namespace orvane
