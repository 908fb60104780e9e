/*
 * Decides whether a medium is indistinguishable from vacuum and maps grid cells to positions in a
 * custom medium's data.
 */
#include "spec/medium_spec.hpp"

#include "common/internal_error.hpp"

#include <algorithm>

namespace orvane {

bool MediumSpec::is_vacuum() const {
    if (!all_kinds(KIND_MEDIUM) || eps_inf.size() < 3 || sigma.size() < 3) return false;
    for (int j = 0; j < 3; ++j)
        if (eps_inf[j] != 1.0f || sigma[j] != 0.0f || !poles[j].empty()) return false;
    return nonlinear[NL_NUMITERS] == 0.0f;
}

std::int32_t CustomMediumSpec::cell_position(std::int64_t i, std::int64_t j, std::int64_t k) const {
    // Data of a single cell serves the whole grid, whatever the origin and the clamp flags.
    if (extent[0] == 1 && extent[1] == 1 && extent[2] == 1) return 0;
    std::int64_t idx[3] = {i, j, k};
    for (int a = 0; a < 3; ++a) {
        if (clamp[2 * a]) idx[a] = std::max<std::int64_t>(idx[a], origin[a]);
        if (clamp[2 * a + 1])
            idx[a] = std::min<std::int64_t>(idx[a], std::int64_t{origin[a]} + extent[a] - 1);
    }
    const std::int64_t a = idx[0] - origin[0], b = idx[1] - origin[1], c = idx[2] - origin[2];
    if (a < 0 || a >= extent[0] || b < 0 || b >= extent[1] || c < 0 || c >= extent[2])
        internal_error();
    // The z index runs fastest: with extent 3, 4, 5 the offsets 1, 2, 3 give (1 * 4 + 2) * 5 + 3 =
    // 33.
    return static_cast<std::int32_t>((a * extent[1] + b) * extent[2] + c);
}

} // namespace orvane
