/*
 * Inverts a 3x3 complex tensor in single precision through its cofactors; the output is written
 * only once the determinant has passed.
 */
#include "engine/complex_math.hpp"

#include "common/constants.hpp"

namespace orvane {

bool invert_tensor(const Tensor3& m, Tensor3& inverse) {
    using C = std::complex<float>;
    // The cyclic indices carry the sign: cofactor (0, 1) is m12 * m20 - m10 * m22.
    auto cofactor = [&](int r, int c) {
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
        return multiply(m[r1][c1], m[r2][c2]) - multiply(m[r1][c2], m[r2][c1]);
    };
    Tensor3 adj{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) adj[c][r] = cofactor(r, c);
    C det(0.0f, 0.0f);
    for (int c = 0; c < 3; ++c) det += multiply(m[0][c], adj[c][0]);
    // Negated so that a not-a-number determinant fails too.
    if (!(std::abs(det) >= EPS_ZERO)) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inverse[r][c] = smith_divide(adj[r][c], det);
    return true;
}

} // namespace orvane
