#include "engine/plane_share.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// A side whose reach is below this share of the largest is taken at its midpoint: the error is
// of the order of the square of the ratio, and the inclusion-exclusion sum keeps its digits.
constexpr double THIN_SIDE = 1e-5;

// P(sum of reach[k] * U_k <= c) for independent uniform U_k on [0, 1], reach[k] >= 0.
template <int D>
double share_of_sum(double (&reach)[D], double c) {
    double largest = 0.0, total = 0.0;
    for (const double a : reach) {
        largest = std::max(largest, a);
        total += a;
    }
    if (!(largest > 0.0)) return c >= 0.0 ? 1.0 : 0.0;
    if (c <= 0.0) return 0.0;
    if (c >= total) return 1.0;
    double kept[D];
    int d = 0;
    for (const double a : reach) {
        if (a > THIN_SIDE * largest)
            kept[d++] = a;
        else
            c -= 0.5 * a;
    }
    // The nearer half of the range keeps the terms small.
    double kept_total = 0.0;
    for (int k = 0; k < d; ++k) kept_total += kept[k];
    const bool complement = c > 0.5 * kept_total;
    if (complement) c = kept_total - c;
    double sum = 0.0;
    for (int subset = 0; subset < (1 << d); ++subset) {
        double r = c;
        int size = 0;
        for (int k = 0; k < d; ++k)
            if (subset & (1 << k)) {
                r -= kept[k];
                ++size;
            }
        if (r <= 0.0) continue;
        const double term = d == 1 ? r : d == 2 ? r * r : r * r * r;
        sum += (size % 2 == 0) ? term : -term;
    }
    double denominator = 1.0;
    for (int k = 0; k < d; ++k) denominator *= kept[k] * (k + 1);
    const double share = std::clamp(sum / denominator, 0.0, 1.0);
    return complement ? 1.0 - share : share;
}

// The plane n . x <= c over [lo, hi] as a sum of uniforms: a side with a negative normal
// component is mirrored.
template <int D, class V>
double share_below(const V& lo, const V& hi, const V& n, double c) {
    double reach[D];
    c -= dot(n, lo);
    for (int k = 0; k < D; ++k) {
        const double a = n[k] * (hi[k] - lo[k]);
        if (a < 0.0) c -= a;
        reach[k] = std::fabs(a);
    }
    return share_of_sum<D>(reach, c);
}

} // namespace

double box_share_below(const Vec3& lo, const Vec3& hi, const Vec3& n, double c) {
    return share_below<3>(lo, hi, n, c);
}

double rectangle_share_below(const Vec2& lo, const Vec2& hi, const Vec2& n, double c) {
    return share_below<2>(lo, hi, n, c);
}

} // namespace orvane
