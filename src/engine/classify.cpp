/*
 * Decides, for each field component of a cell, which medium record it gets. The component's
 * stencil is read once and then passes through a chain of steps, in which the first one that
 * settles the record returns it. Stencils still holding several codes after that go to plain
 * staircasing, the anisotropic pair or the main averaging. The order matters, because the steps
 * share one stencil and later ones read the codes that earlier ones left.
 */
#include "engine/classify.hpp"

#include "engine/dielectric_averaging.hpp"
#include "engine/exact_averaging.hpp"
#include "engine/metal_treatments.hpp"
#include "engine/stencil_state.hpp"

namespace orvane {

namespace {

constexpr int ALL_POINTS[STENCIL_SIZE] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

} // namespace

ComponentRecord classify_component(int component, const std::int64_t cell[3],
                                   const KernelContext& context) {
    const SimulationSpec& spec = context.spec;
    StencilState st = read_stencil(component, cell, context);
    const bool any_full = st.any_full;

    ComponentRecord rec;
    // Tried before the uniform test, so that a stencil of a single medium can still take the
    // conformal branch.
    if (spec.needs_conformal && !any_full && conformal_branch(st, cell, context, rec)) return rec;

    if (st.uniform) {
        if (spec.exact_geometry && exact_crossing(st, cell, context, rec)) return rec;
        rec.medium_a = surface_impedance_code(st.code[0], context);
        return rec;
    }

    if (spec.has_subpixel_identifiers) unify_identifiers(st, context);

    bool any_lossy = false, any_pec = false;
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        any_lossy = any_lossy || context.flags(st.code[k]).lossy_metal;
        any_pec = any_pec || st.code[k] == MEDIUM_PEC;
    }
    if (!any_full && conformal_exclusion(st, any_lossy, any_pec, context, rec)) return rec;

    // Counted after the exclusion, which may have changed codes: a stencil that began with two can
    // be down to one here and needs no averaging.
    const DistinctCodes codes = distinct_codes(st.code, ALL_POINTS, STENCIL_SIZE);
    if (codes.count < 2) {
        rec.medium_a = codes.first;
        return rec;
    }
    const Winners winners = find_winners(st, ALL_POINTS, STENCIL_SIZE, codes.first);

    // The treatment depends on the PEC and PMC codes the exclusion left: it may have replaced
    // every PEC code of the stencil by MEDIUM_NONE, so `any_pec` no longer tells.
    bool pec_left = false, pmc_left = false;
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        pec_left = pec_left || st.code[k] == MEDIUM_PEC;
        pmc_left = pmc_left || st.code[k] == MEDIUM_PMC;
    }

    enum class Treatment { MAIN, PAIR, PLAIN };
    Treatment treatment;
    const bool pmc_heuristic = spec.pmc_method == METHOD_HEURISTIC_STAIRCASING;
    // For example, with PEC left, no `any_full` and the heuristic PEC method, a remaining PMC code
    // still forces PLAIN unless PMC is heuristic as well.
    if (!pec_left) {
        if (pmc_left && !pmc_heuristic)
            treatment = Treatment::PLAIN;
        else
            treatment = any_full ? Treatment::PAIR : Treatment::MAIN;
    } else if (any_full || spec.pec_method != METHOD_HEURISTIC_STAIRCASING) {
        treatment = Treatment::PLAIN;
    } else {
        treatment = (!pmc_left || pmc_heuristic) ? Treatment::MAIN : Treatment::PLAIN;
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
        // Three or more codes take the code of the component's own location (point 0), even when
        // PEC or PMC is among them; so both calls below see exactly two codes.
        if ((all_staircased && !pec_left && !pmc_left) || codes.count >= 3) {
            rec.medium_a = st.code[0];
        } else if (!pec_left && !pmc_left) {
            interface_averaging(st, cell, codes, winners, context, rec);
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
    // Without PMC or conformal treatment, components 3 to 5 keep their default records.
    if (context.spec.has_pmc || context.spec.needs_conformal)
        for (int c = 3; c < 6; ++c) record.components[c] = classify_component(c, cell, context);
    return record;
}

} // namespace orvane
