#include "engine/metal_treatments.hpp"

#include "common/constants.hpp"
#include "engine/conformal.hpp"
#include "engine/periodic_images.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

void plain_staircasing(const StencilState& st, std::uint16_t first, std::uint16_t second,
                       ComponentRecord& rec) {
    const bool magnetic = st.component >= 3;
    for (int k = 7; k <= 10; ++k)
        if (st.code[k] == MEDIUM_PEC || st.code[k] == MEDIUM_PMC) {
            rec.medium_a = magnetic ? MEDIUM_PMC : MEDIUM_PEC;
            rec.medium_b = MEDIUM_NONE;
            rec.fill_fraction = 0.0f;
            return;
        }
    rec.medium_a = (first == MEDIUM_PEC || first == MEDIUM_PMC) ? second : first;
    rec.medium_b = MEDIUM_NONE;
    rec.fill_fraction = 0.0f;
}

void heuristic_staircasing(const StencilState& st, const KernelContext& context,
                           ComponentRecord& rec) {
    Vec3 unclamped;
    const Vec3 L = query_position(context, st.points[0], &unclamped);
    const bool pec_or_pmc = st.code[0] == MEDIUM_PEC || st.code[0] == MEDIUM_PMC;

    double best = 1e20;
    Vec3 n;
    bool found = false;
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        const std::int32_t s = st.structure[k];
        if (s < 0 || std::find(st.structure, st.structure + k, s) != st.structure + k) continue;
        const StructureInfo& info = context.structure(s);
        double distance = 0.0;
        std::uint8_t unambiguous = 1;
        const Vec3 normal = nearest_image_normal(*info.geometry, context.spec, L, distance,
                                                 unambiguous, info.axis != st.axis);
        if (std::fabs(distance) < best) {
            best = std::fabs(distance);
            n = normal;
            found = true;
        }
    }
    std::uint16_t code = st.code[0];
    if (found && pec_or_pmc) {
        n = clip_normal(context.spec.clip_bounds, unclamped, n);
        if (norm(n) <= EPS_ZERO) n = {1.0, 0.0, 0.0};
        const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        const int dominant = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
        if (dominant == st.axis) code = std::min({st.code[0], st.code[1], st.code[2]});
    }
    rec.medium_a = code;
    rec.medium_b = MEDIUM_NONE;
    rec.fill_fraction = 0.0f;
}

std::uint16_t surface_impedance_code(std::uint16_t code, const KernelContext& context) {
    if (context.spec.lossy_metal_method == METHOD_SURFACE_IMPEDANCE &&
        context.flags(code).lossy_metal)
        return MEDIUM_PEC;
    return code;
}

bool conformal_exclusion(StencilState& st, bool any_lossy, bool any_pec,
                         const KernelContext& context, ComponentRecord& rec) {
    const SimulationSpec& spec = context.spec;
    const bool impedance = spec.lossy_metal_method == METHOD_SURFACE_IMPEDANCE && any_lossy;
    const bool conformal_pec = spec.pec_method == METHOD_PEC_CONFORMAL && any_pec;
    if (!impedance && !conformal_pec) return false;
    st.excluded = true;
    for (int k = 0; k < STENCIL_SIZE; ++k)
        if (is_conformal_metal(st.code[k], context)) st.code[k] = MEDIUM_NONE;
    if (st.code[0] == MEDIUM_NONE) {
        rec.medium_a = MEDIUM_PEC;
        rec.medium_b = MEDIUM_NONE;
        rec.fill_fraction = 0.0f;
        return true;
    }
    return false;
}

} // namespace orvane
