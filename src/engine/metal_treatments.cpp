/*
 * Decides what a component record holds when its stencil touches metal. The two staircasing
 * functions always finish the record with a single medium and zero fill. The conformal ones
 * instead return whether they finished it. On false the ordinary classification takes over, with
 * the stencil codes that conformal_exclusion may have cleared and the singularity factor that
 * conformal_branch may have set.
 */
#include "engine/metal_treatments.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "engine/conformal_data.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

void plain_staircasing(const StencilState& st, std::uint16_t first, std::uint16_t second,
                       ComponentRecord& rec) {
    const bool magnetic = st.component >= 3;
    for (int side = 0; side < SQUARE_SIDES; ++side) {
        const std::uint16_t c = st.code[stencil_midpoint(side)];
        if (c == MEDIUM_PEC || c == MEDIUM_PMC) {
            rec.medium_a = magnetic ? MEDIUM_PMC : MEDIUM_PEC;
            rec.medium_b = MEDIUM_NONE;
            rec.fill_fraction = 0.0f;
            return;
        }
    }
    // No midpoint is metal here, so the first of the two codes gives way to the second when it is
    // a conductor: with first PEC and second 5 the record gets 5.
    rec.medium_a = (first == MEDIUM_PEC || first == MEDIUM_PMC) ? second : first;
    rec.medium_b = MEDIUM_NONE;
    rec.fill_fraction = 0.0f;
}

void heuristic_staircasing(const StencilState& st, const KernelContext& context,
                           ComponentRecord& rec) {
    const QueryPoint L = place(context, st.points[0]);
    const bool pec_or_pmc = st.code[0] == MEDIUM_PEC || st.code[0] == MEDIUM_PMC;

    double best = 1e20;
    Vec3 n;
    bool found = false;
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        const std::int32_t s = st.structure[k];
        // Each structure is queried once: the indices 4, 4, -1, 7 lead to queries for 4 and 7
        // only.
        if (s < 0 || std::find(st.structure, st.structure + k, s) != st.structure + k) continue;
        const Surface surface = context.query.surface(s, L, st.axis);
        if (std::fabs(surface.distance) < best) {
            best = std::fabs(surface.distance);
            n = surface.normal;
            found = true;
        }
    }
    std::uint16_t code = st.code[0];
    if (found && pec_or_pmc) {
        n = context.query.clipped(n, L);
        // Clipping can leave a normal too short to give a direction; the x axis then stands in.
        if (norm(n) <= EPS_ZERO) n = {1.0, 0.0, 0.0};
        const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        // Ties go to the later axis: (0.5, 0.5, 0) picks 1, and three equal parts pick 2.
        const int dominant = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
        // If all three codes are conductors, the minimum is still one of them.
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
    // Stays set even when the location itself is open and the function returns false.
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

bool conformal_branch(const StencilState& st, const std::int64_t cell[3],
                      const KernelContext& context, ComponentRecord& rec) {
    const ConformalData* data = context.conformal;
    if (data == nullptr || !data->covers_cell(cell)) return false;
    const int i = st.axis;
    if (st.component >= 3) {
        const std::uint32_t f = data->face_index[data->cell_at(cell)][i];
        if (f & FACE_IN_METAL) {
            rec.medium_a = MEDIUM_PMC;
            rec.fill_fraction = 0.0f;
            return true;
        }
        // Without a record the face leaves the component record untouched for the ordinary
        // classification.
        if (!(f & FACE_HAS_RECORD)) return false;
        const ConformalRecord& r = data->records[f & FACE_POSITION];
        rec.medium_a = r.medium;
        rec.fill_fraction = r.open_area;
        rec.impedance_weight = r.impedance_weight;
        rec.singularity_factor = takes_edge(r.edge_angle) ? r.singularity[1] : 0.0f;
        return true;
    }
    const auto& flags = data->edge_faces[data->cell_at(cell)][i];
    const ConformalRecord* tracked = nullptr;
    bool decided = false;
    // Visits all four faces even after one has settled the media, because a later face may hold a
    // smaller edge angle to track.
    for (int k = 0; k < 4; ++k) {
        if (!flags[k]) continue;
        std::int64_t face_cell[3];
        int normal = 0;
        face_around_edge(cell, i, k, face_cell, normal);
        const ConformalRecord* r = data->face_record(face_cell, normal);
        if (r == nullptr) internal_error();
        if (r->edge_axis != i && (tracked == nullptr || r->edge_angle < tracked->edge_angle))
            tracked = r;
        // The negated comparison also skips a NaN opening; the first face that passes settles the
        // media.
        if (decided || !(r->edge_open[k] <= FRACTION_ONE)) continue;
        decided = true;
        if (r->edge_open[k] >= EPS_OPEN) {
            rec.medium_a = r->edge_medium[k];
            rec.medium_b = MEDIUM_PEC;
            // An opening of 0.75 gives a fill fraction of 0.25, the share covered by PEC.
            rec.fill_fraction = 1.0f - r->edge_open[k];
        } else {
            rec.medium_a = MEDIUM_PEC;
            rec.medium_b = MEDIUM_NONE;
            rec.fill_fraction = 0.0f;
        }
    }
    // Runs even when no face settled the media, so the factor can be set while false is returned.
    if (tracked != nullptr && takes_edge(tracked->edge_angle))
        rec.singularity_factor = tracked->singularity[0];
    return decided;
}

} // namespace orvane
