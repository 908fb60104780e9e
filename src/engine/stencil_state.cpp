/*
 * Builds the working state of one field component from the occupancy lattice and sums up which
 * media and structures it meets. read_stencil fills entries 0..10, unify_identifiers may then
 * rewrite their codes, and complete_box derives entries 11..26 from the result, so it has to
 * follow both the unification and any exclusion of metal. distinct_codes and find_winners work on
 * a chosen subset of points. Unification changes codes but not structure indices, so priorities
 * still refer to the structures found in the lattice.
 */
#include "engine/stencil_state.hpp"

#include "engine/conformal_data.hpp"

#include <algorithm>

namespace orvane {

namespace {

// The code that the stencil's identifier unification gave the media of `code`'s identifier, or
// `code` itself.
std::uint16_t identifier_code(const StencilState& st, std::uint16_t code,
                              const KernelContext& context) {
    const MediumSpec* m = context.medium(code);
    if (m == nullptr || m->subpixel_identifier == 0) return code;
    // After unify_identifiers the stencil points of one identifier share a code, so the first
    // match is enough. Only the stencil is searched, which keeps codes already given to box points
    // out of the result.
    for (int q = 0; q < STENCIL_SIZE; ++q) {
        const MediumSpec* other = context.medium(st.code[q]);
        if (other != nullptr && other->subpixel_identifier == m->subpixel_identifier)
            return st.code[q];
    }
    return code;
}

} // namespace

std::uint16_t stencil_code(const KernelContext& context, std::int32_t s, int axis, bool magnetic) {
    std::uint16_t code = s < 0 ? MEDIUM_BACKGROUND : context.structure(s).code[axis];
    if (magnetic) return code == MEDIUM_PMC ? MEDIUM_PMC : MEDIUM_BACKGROUND;
    return code == MEDIUM_PMC ? MEDIUM_BACKGROUND : code;
}

StencilState read_stencil(int component, const std::int64_t cell[3], const KernelContext& context) {
    const bool magnetic = component >= 3;
    StencilState st;
    st.component = component;
    st.axis = component % 3;
    // The lattice counts cells from the lower corner of its window, while `cell` is a grid index.
    const std::int64_t local[3] = {cell[0] - context.lattice.window[0],
                                   cell[1] - context.lattice.window[2],
                                   cell[2] - context.lattice.window[4]};
    stencil_points(st.axis, component_location(component, local), st.points);
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        st.structure[k] = lattice_entry(context.lattice, st.points[k]);
        st.code[k] = stencil_code(context, st.structure[k], st.axis, magnetic);
        // Uniformity compares structures, not codes: two touching structures of the same medium
        // make the stencil non-uniform.
        st.uniform = st.uniform && st.structure[k] == st.structure[0];
        st.any_full = st.any_full || context.flags(st.code[k]).fully_anisotropic;
    }
    // Entries 11..26 of the arrays are still uninitialised here and must not be read before
    // complete_box.
    return st;
}

// The flags `uniform` and `any_full` are not updated, so they keep describing the 11 stencil
// points alone.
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

void unify_identifiers(StencilState& st, const KernelContext& context) {
    for (int k = 0; k < STENCIL_SIZE; ++k) {
        const MediumSpec* m = context.medium(st.code[k]);
        if (m == nullptr || m->subpixel_identifier == 0) continue;
        int best = k;
        // Structures 2, 7 and 4 sharing an identifier all end up with the code of structure 7. The
        // strict comparison keeps the earlier candidate on a tie.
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

QueryPoint place(const KernelContext& context, const LatticePoint& p) {
    return context.query.place(world_position(context.grid, context.lattice, p));
}

// A count above STENCIL_SIZE needs complete_box first, since the later lattice points are set
// there. Positions from `count` on are left untouched.
void place_points(const StencilState& st, const KernelContext& context, int count,
                  StencilPositions& positions) {
    for (int k = 0; k < count; ++k) positions.at[k] = place(context, st.points[k]);
}

// Codes 5, NONE, 5, 9, 7 give first = 5, second = 9 and count = 3. The scan stops at the third
// distinct code, so a count of 3 does not tell how many more there are.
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

// Needs at least one point, because points[0] is read before the loop.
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
        // The background has a negative structure index, which would never beat the initial best
        // of 0; `seen` lets the first point that takes part win regardless.
        if (!seen || s > best) {
            seen = true;
            best = s;
            // `top` is a position in `points`, not a stencil number: for points {1, 2, 5}, top = 2
            // means stencil point 5.
            w.top = k;
        }
    }
    return w;
}

} // namespace orvane
