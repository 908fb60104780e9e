/*
 * Works out how much of the region around one field component each of two media fills, and which
 * way their interface faces. With exact geometry enabled, each region is measured exactly first,
 * and a sampling driver takes over if that fails. Both report the share of the winning structure,
 * which is then turned into the share of the record's second medium. Stencils with a fully
 * anisotropic medium take a separate route that measures nothing.
 */
#include "engine/dielectric_averaging.hpp"

#include "common/constants.hpp"
#include "engine/averaging_drivers.hpp"
#include "engine/exact_averaging.hpp"
#include "engine/region_tilings.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

// The identity list, so a position within the box region is also the number of the stencil point.
constexpr int BOX_POINTS[BOX_SIZE] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
// Normal probes of the volume driver: the location, the edge ends and the corners.
constexpr int VOLUME_PROBES = FIRST_MIDPOINT;

} // namespace

void interface_averaging(StencilState& st, const std::int64_t cell[3], const DistinctCodes& codes,
                         const Winners& all, const KernelContext& context, ComponentRecord& rec) {
    const int i = st.axis;
    rec.medium_a = codes.first;
    rec.medium_b = codes.second;
    complete_box(st, context);
    StencilPositions pos;
    place_points(st, context, BOX_SIZE, pos);

    // A 2D-material winner whose sheet is not normal to the component uses the sheet driver.
    int sheet_axis = -1;
    // The second medium's structure is tried first, so its sheet axis is used when both winners
    // qualify. A negative index means no structure.
    for (const std::int32_t s : {all.b, all.a}) {
        if (s < 0) continue;
        const StructureInfo& info = context.structure(s);
        if (info.is_2d_material && info.axis != i) {
            sheet_axis = info.axis;
            break;
        }
    }

    // A sheet's rectangle can have other winners than the box, and the inversion by w.a and w.b
    // below must match the region that was averaged.
    Winners w = all;
    RegionAverage avg;
    if (sheet_axis >= 0) {
        // The rectangle in the sheet's plane, whose side midpoints are m1 and m2.
        const bool first_side = sheet_axis == (i + 1) % 3;
        const int m1 = stencil_midpoint(first_side ? 0 : 1);
        const int m2 = stencil_midpoint(first_side ? 2 : 3);
        const std::array<int, SHEET_RECORDS> sheet = sheet_box_points(m1, m2);
        // On the exact geometry the whole rectangle counts: its edge may cross it between the
        // stencil's points.
        const bool exact = context.spec.exact_geometry;
        const int seen = exact ? SHEET_RECORDS : SHEET_STENCIL_RECORDS;
        const DistinctCodes d = distinct_codes(st.code, sheet.data(), seen);
        if (d.count < 2) {
            if (exact && exact_sheet_crossing(st, cell, sheet.data(), SHEET_RECORDS, context, rec))
                return;
            rec.medium_b = MEDIUM_NONE;
            rec.fill_fraction = 0.0f;
            return;
        }
        // medium_a stays the stencil's first code, so medium_b takes the rectangle's other code,
        // which need not be codes.second.
        rec.medium_b = d.first == codes.first ? d.second : d.first;
        w = find_winners(st, sheet.data(), seen, codes.first);
        if (!(exact &&
              exact_sheet_average(st, sheet.data(), SHEET_RECORDS, w.winner(), context, avg))) {
            // The driver gets only the first SHEET_STENCIL_RECORDS as probes, so winners seen only
            // at the further points must be dropped before sampling.
            w = find_winners(st, sheet.data(), SHEET_STENCIL_RECORDS, codes.first);
            avg = run_averaging_driver(context.samplers.sheet, st, pos,
                                       {sheet.data(), SHEET_RECORDS, SHEET_STENCIL_RECORDS}, w.top,
                                       w.winner(), context);
        }
    } else if (!(context.spec.exact_geometry &&
                 exact_region_average(st, all.winner(), context, avg))) {
        avg = run_averaging_driver(context.samplers.volume, st, pos,
                                   {BOX_POINTS, BOX_SIZE, VOLUME_PROBES}, all.top, all.winner(),
                                   context);
    }

    // The lower bound on the divisor avoids a division by zero when the normals cancel, and the x
    // axis then stands in as the direction.
    Vec3 n = avg.normal / std::max(EPS_ZERO, norm(avg.normal));
    if (norm(n) <= EPS_ZERO) n = {1.0, 0.0, 0.0};
    double f = avg.fraction;
    // A winner share of 0.3 becomes a fill fraction of 0.7 here, with the normal turned round to
    // match.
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
        // The segment region along the component: its location, then the edge ends.
        constexpr int edge[SEGMENT_RECORDS] = {STENCIL_CENTRE, STENCIL_LOWER_END,
                                               STENCIL_UPPER_END};
        std::int32_t own = -1, other = -1;
        int top = 0;
        for (const int p : edge) {
            if (st.code[p] == MEDIUM_NONE) continue;
            if (st.code[p] == c0)
                own = std::max(own, st.structure[p]);
            else
                other = std::max(other, st.structure[p]);
            // top is set to a point number but read as a position in edge, so edge must list
            // points 0, 1 and 2 in that order.
            if (st.structure[p] > st.structure[edge[top]]) top = p;
        }
        const std::int32_t winner = own < other ? other : own;
        double share = 0.0;
        if (!(context.spec.exact_geometry && exact_segment_share(st, winner, context, share)))
            share =
                run_averaging_driver(context.samplers.segment, st, pos,
                                     {edge, SEGMENT_RECORDS, SEGMENT_RECORDS}, top, winner, context)
                    .fraction;
        // This share is measured against the medium at the location, not against medium_a: with
        // own = 4, other = 2 and a share of 0.75, the result is 0.25.
        rec.contour_fraction = static_cast<float>(own >= other ? 1.0 - share : share);
    }
}

void anisotropic_pair(const StencilState& st, const KernelContext& context, ComponentRecord& rec) {
    const auto full = [&](std::uint16_t c) { return context.flags(c).fully_anisotropic; };
    if (full(st.code[1]) || full(st.code[2])) {
        rec.medium_a = st.code[1];
        rec.medium_b = st.code[2];
        rec.fill_fraction = 0.5f;
    } else {
        // Neither end is fully anisotropic here, so if the location is, the medium of the first
        // end replaces it.
        rec.medium_a = full(st.code[0]) ? st.code[1] : st.code[0];
        rec.medium_b = MEDIUM_NONE;
        rec.fill_fraction = 0.0f;
    }
}

} // namespace orvane
