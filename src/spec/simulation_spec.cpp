#include "spec/simulation_spec.hpp"

namespace orvane {

Vec3 SimulationSpec::wrap_periodic(Vec3& p) const {
    Vec3 shift;
    for (int a = 0; a < 3; ++a) {
        if (!periodic[a]) continue;
        const double t = domain_tolerance;
        const double length = size[a];
        if (p[a] >= bounds_max[a] - t) {
            p[a] -= length;
            shift[a] = -length;
        } else if (p[a] < bounds_min[a] - t) {
            p[a] += length;
            shift[a] = length;
        }
    }
    return shift;
}

std::uint16_t SimulationSpec::structure_code(std::int64_t s, int j) const {
    if (s < 0) return MEDIUM_BACKGROUND;
    const std::int32_t m = structures[static_cast<std::size_t>(s)]->medium;
    if (m == MEDIUM_PEC) return MEDIUM_PEC;
    if (m >= 0 && m < MEDIUM_BACKGROUND && media[static_cast<std::size_t>(m)]->kind[j] == KIND_PEC)
        return MEDIUM_PEC;
    return static_cast<std::uint16_t>(m);
}

} // namespace orvane
