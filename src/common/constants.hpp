#pragma once

#include <cstdint>

namespace orvane {

// A length, fraction or angle below this is treated as zero.
inline constexpr double EPS_ZERO = 1.1920928955078125e-7; // 2^-23
// A fraction above this is treated as one.
inline constexpr double FRACTION_ONE = 0.9999999;
// Tolerance of angle comparisons.
inline constexpr double EPS_ANGLE = 9.5367431640625e-7; // 2^-20
// Open shares below this are closed.
inline constexpr double EPS_OPEN = 4.8828125e-4; // 2^-11
// Squared normal component above which a component counts as normal to an interface.
inline constexpr double NORMAL_DOMINANT = 0.25;

inline constexpr double PI = 3.141592653589793;
inline constexpr double TWO_PI = 6.283185307179586;
// Vacuum permittivity in farads per micrometre.
inline constexpr double EPSILON_0 = 8.854187812800384e-18;

} // namespace orvane
