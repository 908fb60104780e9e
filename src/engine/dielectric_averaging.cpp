#include "engine/dielectric_averaging.hpp"

#include "common/constants.hpp"
#include "engine/averaging_drivers.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr int BOX_POINTS[BOX_SIZE] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
// Normal probes of the volume driver: the location, the edge ends and the corners.
constexpr int VOLUME_PROBES = FIRST_MIDPOINT;

} // namespace

void interface_averaging(StencilState& st, const DistinctCodes& codes, const Winners& all,
                         const KernelContext& context, ComponentRecord& rec) {
    const int i = st.axis;
    rec.medium_a = codes.first;
    rec.medium_b = codes.second;
    complete_box(st, context);
    StencilPositions pos;
    place_points(st, context, BOX_SIZE, pos);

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
        const int m1 = stencil_midpoint(first_side ? 0 : 1);
        const int m2 = stencil_midpoint(first_side ? 2 : 3);
        const int sheet[9] = {0,
                              1,
                              m1,
                              2,
                              m2,
                              box_point(STENCIL_LOWER_END, m1),
                              box_point(STENCIL_UPPER_END, m1),
                              box_point(STENCIL_UPPER_END, m2),
                              box_point(STENCIL_LOWER_END, m2)};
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

} // namespace orvane
