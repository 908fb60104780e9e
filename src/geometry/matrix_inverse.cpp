#include "geometry/matrix_inverse.hpp"

#include <cmath>
#include <utility>

namespace orvane {

Mat4 invert_full_pivot(const Mat4& m) {
    constexpr int n = 4;
    Mat4 a = m;
    int pivot_row[n] = {};
    int pivot_col[n] = {};
    int used[n] = {};
    // Kept across steps: when every candidate is NaN no entry qualifies, and the previous pivot
    // position is reused, which keeps every index in range.
    int row = 0, col = 0;
    for (int step = 0; step < n; ++step) {
        double best = 0.0;
        for (int j = 0; j < n; ++j) {
            if (used[j] == 1) continue;
            for (int k = 0; k < n; ++k) {
                if (used[k] != 0) continue;
                const double v = std::fabs(a[j][k]);
                if (v >= best) {
                    best = v;
                    row = j;
                    col = k;
                }
            }
        }
        ++used[col];
        if (row != col) std::swap(a[row], a[col]);
        pivot_row[step] = row;
        pivot_col[step] = col;
        const double inv = 1.0 / a[col][col];
        a[col][col] = 1.0;
        for (int l = 0; l < n; ++l) a[col][l] *= inv;
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            a[r][col] = 0.0;
            for (int l = 0; l < n; ++l) a[r][l] -= a[col][l] * f;
        }
    }
    // Undo the row interchanges as column swaps, last first.
    for (int step = n - 1; step >= 0; --step) {
        if (pivot_row[step] == pivot_col[step]) continue;
        for (int r = 0; r < n; ++r) std::swap(a[r][pivot_row[step]], a[r][pivot_col[step]]);
    }
    return a;
}

} // namespace orvane
