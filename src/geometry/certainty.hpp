#pragma once

#include <cmath>
#include <cstdint>

namespace orvane {

// What a containment query surely answers near a point, or that it cannot tell.
enum class Certainty : std::uint8_t { outside, inside, unsure };

// The margins below are a billionth of the magnitudes compared, beyond the `slack` of the point:
// far above the rounding of the query they stand for, far below any grid spacing.

// `lo - t <= x && x <= hi + t`, for every tolerance in [0, t] and every x within `slack`.
inline Certainty interval_certainty(double x, double lo, double hi, double t, double slack) {
    const double margin =
        slack + 1e-9 * (std::fmax(std::fabs(lo), std::fabs(hi)) + t + std::fabs(x));
    if (x > hi + t + margin || x < lo - t - margin) return Certainty::outside;
    if (lo + margin < x && x < hi - margin) return Certainty::inside;
    return Certainty::unsure;
}

// `(radius + t)^2 >= r^2` for a distance r from a centre or an axis, for every tolerance in
// [0, t] and every point within `slack`; unsure of a negative radius, whose square misleads.
inline Certainty radial_certainty(double r, double radius, double t, double slack) {
    if (!(radius >= 0.0)) return Certainty::unsure;
    if (r - slack > (radius + t) * (1.0 + 1e-9)) return Certainty::outside;
    if (r + slack < radius * (1.0 - 1e-9)) return Certainty::inside;
    return Certainty::unsure;
}

// Both of two conditions: outside where either is, inside where both are.
inline Certainty both(Certainty a, Certainty b) {
    if (a == Certainty::outside || b == Certainty::outside) return Certainty::outside;
    return a == Certainty::inside && b == Certainty::inside ? Certainty::inside : Certainty::unsure;
}

} // namespace orvane
