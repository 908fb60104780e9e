#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <limits>

namespace orvane {

// a / b in the scaled form, which avoids overflow of |b|^2. A zero or non-finite divisor gives
// not-a-number in both parts.
template <typename T>
std::complex<T> smith_divide(const std::complex<T>& a, const std::complex<T>& b) {
    const T c = b.real(), d = b.imag();
    if (!std::isfinite(c) || !std::isfinite(d) || (c == T(0) && d == T(0)))
        return {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::quiet_NaN()};
    if (std::fabs(c) >= std::fabs(d)) {
        const T r = d / c;
        const T den = c + d * r;
        return {(a.real() + a.imag() * r) / den, (a.imag() - a.real() * r) / den};
    }
    const T r = c / d;
    const T den = c * r + d;
    return {(a.real() * r + a.imag()) / den, (a.imag() * r - a.real()) / den};
}

template <typename T>
std::complex<T> multiply(const std::complex<T>& a, const std::complex<T>& b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

using Tensor3 = std::array<std::array<std::complex<float>, 3>, 3>;

inline Tensor3 identity_tensor() {
    Tensor3 t{};
    for (int i = 0; i < 3; ++i) t[i][i] = {1.0f, 0.0f};
    return t;
}

// Inverse as the adjugate over the determinant; false when |det| < 2^-23.
bool invert_tensor(const Tensor3& m, Tensor3& inverse);

} // namespace orvane
