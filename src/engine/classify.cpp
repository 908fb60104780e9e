#include "engine/classify.hpp"

#include "common/constants.hpp"
#include "engine/averaging_drivers.hpp"
#include "engine/conformal.hpp"
#include "engine/metal_treatments.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

std::uint16_t stencil_code(const KernelContext& context, std::int32_t s, int axis, bool magnetic) {
    std::uint16_t code = s < 0 ? MEDIUM_BACKGROUND : context.structure(s).code[axis];
    if (magnetic) return code == MEDIUM_PMC ? MEDIUM_PMC : MEDIUM_BACKGROUND;
    return code == MEDIUM_PMC ? MEDIUM_BACKGROUND : code;
}

Vec3 query_position(const KernelContext& context, const LatticePoint& p, Vec3* unclamped) {
    Vec3 x = world_position(context.grid, context.lattice, p);
    if (unclamped) *unclamped = x;
    context.spec.clip_bounds.clamp(x);
    context.spec.wrap_periodic(x);
    return x;
}

Vec3 clip_normal(const ClipBounds& clip, const Vec3& unclamped, Vec3 n) {
    bool changed = false;
    for (int a = 0; a < 3; ++a)
        if (clip.outside_on_axis(unclamped, a)) {
            n[a] = 0.0;
            changed = true;
        }
    if (changed) n = n / std::max(EPS_ZERO, norm(n));
    return n;
}

namespace {

// The distinct codes of the stencil other than MEDIUM_NONE, in stencil order.
struct DistinctCodes {
    int count = 0; // 0, 1, 2, or 3 for three and more
    std::uint16_t first = MEDIUM_NONE;
    std::uint16_t second = MEDIUM_NONE;
};

DistinctCodes distinct_codes(const std::uint16_t* codes, const int* points, int n) {
    DistinctCodes d;
    for (int k = 0; k < n; ++k) {
        const std::uint16_t c = codes[points[k]];
        if (c == MEDIUM_NONE) continue;
        if (d.count == 0) {
            d.first = c;
            d.count = 1;
        } else if (c != d.first) {
            if (d.count == 1) {
                d.second = c;
                d.count = 2;
            } else if (c != d.second) {
                d.count = 3;
                break;
            }
        }
    }
    return d;
}

// Highest-priority structures of a set of stencil points. Points whose code is MEDIUM_NONE
// (conformal metal left out of the averaging) take no part.
struct Winners {
    std::int32_t a = -1; // largest index among the points with the first code (from point 0)
    std::int32_t b = -1; // largest among the points with another code
    int top = 0;         // the point with the largest index (the first on a tie)
    std::int32_t winner() const { return a < b ? b : a; }
};

Winners find_winners(const StencilState& st, const int* points, int n, std::uint16_t first) {
    Winners w;
    w.a = st.structure[points[0]];
    bool seen = false;
    std::int32_t best = 0;
    for (int k = 0; k < n; ++k) {
        const int p = points[k];
        const std::uint16_t c = st.code[p];
        if (c == MEDIUM_NONE) continue;
        const std::int32_t s = st.structure[p];
        if (c == first)
            w.a = std::max(w.a, s);
        else
            w.b = std::max(w.b, s);
        if (!seen || s > best) {
            seen = true;
            best = s;
            w.top = k;
        }
    }
    return w;
}

constexpr int ALL_POINTS[STENCIL_SIZE] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int BOX_POINTS[BOX_SIZE] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
// Normal probes of the volume driver: the location, the edge ends and the corners.
constexpr int VOLUME_PROBES = 7;

// Averaging of an interface between two media (the first and second distinct codes).
void interface_averaging(StencilState& st, const DistinctCodes& codes, const Winners& all,
                         const KernelContext& context, ComponentRecord& rec) {
    const int i = st.axis;
    rec.medium_a = codes.first;
    rec.medium_b = codes.second;
    complete_box(st, context);

    StencilPositions pos;
    for (int k = 0; k < BOX_SIZE; ++k)
        pos.query[k] = query_position(context, st.points[k], &pos.unclamped[k]);

    // A 2D-material winner whose sheet is not normal to the component uses the sheet driver.
    int sheet_axis = -1;
    for (const std::int32_t s : {all.b, all.a}) {
        if (s < 0) continue;
        const StructureInfo& info = context.structure(s);
        if (info.is_2d_material && info.axis != i) {
            sheet_axis = info.axis;
            break;
        }
    }

    Winners w = all;
    RegionAverage avg;
    if (sheet_axis >= 0) {
        // The rectangle in the sheet's plane: its centre, the edge midpoints 1, m1, 2, m2 around
        // it (m1, m2 the side midpoints in the plane), then the corners between them.
        const bool first_side = sheet_axis == (i + 1) % 3;
        const int m1 = first_side ? 7 : 8, m2 = first_side ? 9 : 10;
        const int sheet[9] = {0,
                              1,
                              m1,
                              2,
                              m2,
                              box_point(1, m1),
                              box_point(2, m1),
                              box_point(2, m2),
                              box_point(1, m2)};
        const DistinctCodes d = distinct_codes(st.code, sheet, 5);
        if (d.count < 2) {
            rec.medium_b = MEDIUM_NONE;
            rec.fill_fraction = 0.0f;
            return;
        }
        rec.medium_b = d.first == codes.first ? d.second : d.first;
        w = find_winners(st, sheet, 5, codes.first);
        avg = run_averaging_driver(context.samplers.sheet, st, pos, {sheet, 9, 5}, w.top,
                                   w.winner(), context);
    } else {
        avg = run_averaging_driver(context.samplers.volume, st, pos,
                                   {BOX_POINTS, BOX_SIZE, VOLUME_PROBES}, all.top, all.winner(),
                                   context);
    }

    Vec3 n = avg.normal / std::max(EPS_ZERO, norm(avg.normal));
    if (norm(n) <= EPS_ZERO) n = {1.0, 0.0, 0.0};
    double f = avg.fraction;
    if (w.a >= w.b) { // the winner holds the first medium
        f = 1.0 - f;
        n = -n;
    }
    rec.fill_fraction = static_cast<float>(f);
    rec.normal = {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};

    if (context.spec.dielectric_method == METHOD_CONTOUR_PATH) {
        const std::uint16_t c0 = st.code[0];
        const auto along = [&](int p) { return st.code[p] == c0 || st.code[p] == MEDIUM_NONE; };
        if (along(1) && along(2)) {
            rec.contour_fraction = 0.0f;
            return;
        }
        constexpr int edge[3] = {0, 1, 2};
        std::int32_t own = -1, other = -1;
        int top = 0;
        for (const int p : edge) {
            if (st.code[p] == MEDIUM_NONE) continue;
            if (st.code[p] == c0)
                own = std::max(own, st.structure[p]);
            else
                other = std::max(other, st.structure[p]);
            if (st.structure[p] > st.structure[edge[top]]) top = p;
        }
        const std::int32_t winner = own < other ? other : own;
        const RegionAverage seg = run_averaging_driver(context.samplers.segment, st, pos,
                                                       {edge, 3, 3}, top, winner, context);
        rec.contour_fraction = static_cast<float>(own >= other ? 1.0 - seg.fraction : seg.fraction);
    }
}

// The code that the stencil's identifier unification gave the media of `code`'s identifier, or
// `code` itself.
std::uint16_t identifier_code(const StencilState& st, std::uint16_t code,
                              const KernelContext& context) {
    const MediumSpec* m = context.medium(code);
    if (m == nullptr || m->subpixel_identifier == 0) return code;
    for (int q = 0; q < STENCIL_SIZE; ++q) {
        const MediumSpec* other = context.medium(st.code[q]);
        if (other != nullptr && other->subpixel_identifier == m->subpixel_identifier)
            return st.code[q];
    }
    return code;
}

// Codes of custom media sharing a subpixel identifier become that of the point with the largest
// structure index.
void unify_identifiers(StencilState& st, const KernelContext& context) {
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        const MediumSpec* m = context.medium(st.code[k]);
        if (m == nullptr || m->subpixel_identifier == 0) continue;
        int best = k;
        for (int q = 0; q < STENCIL_SIZE; ++q) {
            const MediumSpec* other = context.medium(st.code[q]);
            if (other != nullptr && other->subpixel_identifier == m->subpixel_identifier &&
                st.structure[q] > st.structure[best])
                best = q;
        }
        // Only the winning code is copied, so the first point of each group settles it.
        const std::uint16_t code = st.code[best];
        for (int q = 0; q < STENCIL_SIZE; ++q) {
            const MediumSpec* other = context.medium(st.code[q]);
            if (other != nullptr && other->subpixel_identifier == m->subpixel_identifier)
                st.code[q] = code;
        }
    }
}

void anisotropic_pair(const StencilState& st, const KernelContext& context, ComponentRecord& rec) {
    const auto full = [&](std::uint16_t c) { return context.flags(c).fully_anisotropic; };
    if (full(st.code[1]) || full(st.code[2])) {
        rec.medium_a = st.code[1];
        rec.medium_b = st.code[2];
        rec.fill_fraction = 0.5f;
    } else {
        rec.medium_a = full(st.code[0]) ? st.code[1] : st.code[0];
        rec.medium_b = MEDIUM_NONE;
        rec.fill_fraction = 0.0f;
    }
}

} // namespace

void complete_box(StencilState& st, const KernelContext& context) {
    box_points(st.axis, st.points);
    const bool magnetic = st.component >= 3;
    for (int k = STENCIL_SIZE; k < BOX_SIZE; ++k) {
        st.structure[k] = lattice_entry(context.lattice, st.points[k]);
        std::uint16_t code = stencil_code(context, st.structure[k], st.axis, magnetic);
        if (context.spec.has_subpixel_identifiers) code = identifier_code(st, code, context);
        if (st.excluded && is_conformal_metal(code, context)) code = MEDIUM_NONE;
        st.code[k] = code;
    }
}

ComponentRecord classify_component(int component, const std::int64_t cell[3],
                                   const KernelContext& context) {
    const SimulationSpec& spec = context.spec;
    const bool magnetic = component >= 3;
    StencilState st;
    st.component = component;
    st.axis = component % 3;
    const std::int64_t local[3] = {cell[0] - context.lattice.window[0],
                                   cell[1] - context.lattice.window[2],
                                   cell[2] - context.lattice.window[4]};
    stencil_points(st.axis, component_location(component, local), st.points);

    bool uniform = true;
    bool any_full = false;
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        st.structure[k] = lattice_entry(context.lattice, st.points[k]);
        st.code[k] = stencil_code(context, st.structure[k], st.axis, magnetic);
        uniform = uniform && st.structure[k] == st.structure[0];
        any_full = any_full || context.flags(st.code[k]).fully_anisotropic;
    }

    ComponentRecord rec;
    if (spec.needs_conformal && !any_full && conformal_branch(st, cell, context, rec)) return rec;

    if (uniform) {
        rec.medium_a = surface_impedance_code(st.code[0], context);
        return rec;
    }

    if (spec.has_subpixel_identifiers) unify_identifiers(st, context);

    bool any_lossy = false, any_pec = false, any_pmc = false;
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        any_lossy = any_lossy || context.flags(st.code[k]).lossy_metal;
        any_pec = any_pec || st.code[k] == MEDIUM_PEC;
        any_pmc = any_pmc || st.code[k] == MEDIUM_PMC;
    }
    if (!any_full && conformal_exclusion(st, any_lossy, any_pec, context, rec)) return rec;

    const DistinctCodes codes = distinct_codes(st.code, ALL_POINTS, STENCIL_SIZE);
    if (codes.count < 2) {
        rec.medium_a = codes.first;
        return rec;
    }
    const Winners winners = find_winners(st, ALL_POINTS, STENCIL_SIZE, codes.first);

    bool pec = false, pmc = false;
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        pec = pec || st.code[k] == MEDIUM_PEC;
        pmc = pmc || st.code[k] == MEDIUM_PMC;
    }

    enum class Treatment { MAIN, PAIR, PLAIN };
    Treatment treatment;
    const bool pmc_heuristic = spec.pmc_method == METHOD_HEURISTIC_STAIRCASING;
    if (!pec) {
        if (pmc && !pmc_heuristic)
            treatment = Treatment::PLAIN;
        else
            treatment = any_full ? Treatment::PAIR : Treatment::MAIN;
    } else if (any_full || spec.pec_method != METHOD_HEURISTIC_STAIRCASING) {
        treatment = Treatment::PLAIN;
    } else {
        treatment = (!pmc || pmc_heuristic) ? Treatment::MAIN : Treatment::PLAIN;
    }

    switch (treatment) {
    case Treatment::PLAIN:
        plain_staircasing(st, codes.first, codes.second, rec);
        break;
    case Treatment::PAIR:
        anisotropic_pair(st, context, rec);
        break;
    case Treatment::MAIN: {
        const bool all_staircased = spec.dielectric_method == METHOD_STAIRCASING &&
                                    spec.metal_method == METHOD_STAIRCASING &&
                                    spec.lossy_metal_method == METHOD_STAIRCASING;
        if ((all_staircased && !pec && !pmc) || codes.count >= 3) {
            rec.medium_a = st.code[0];
        } else if (!pec && !pmc) {
            interface_averaging(st, codes, winners, context, rec);
        } else {
            heuristic_staircasing(st, context, rec);
        }
        break;
    }
    }
    return rec;
}

CellRecord classify_cell(const std::int64_t cell[3], const KernelContext& context) {
    CellRecord record;
    for (int c = 0; c < 3; ++c) record.components[c] = classify_component(c, cell, context);
    if (context.spec.has_pmc || context.spec.needs_conformal)
        for (int c = 3; c < 6; ++c) record.components[c] = classify_component(c, cell, context);
    return record;
}

} // namespace orvane
