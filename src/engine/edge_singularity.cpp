/*
 * Finds the grid nodes that a straight, sharp metal edge runs through and packs the edge's axis,
 * its kind and two singularity values into one word per node. Each node is judged on its own from
 * its six half-step neighbours, then from the four diagonal positions around the edge, and a
 * failed test gives 0, meaning no edge. The face computation reads these words at the corners of a
 * face, so this pass has to run before it.
 */
#include "engine/edge_singularity.hpp"

#include "common/constants.hpp"
#include "engine/material.hpp"
#include "engine/parallel.hpp"
#include "engine/stencil_state.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

std::uint16_t raw_code(const KernelContext& context, std::int32_t s) {
    return s < 0 ? MEDIUM_BACKGROUND : context.structure(s).code[0];
}

bool is_metal_code(std::uint16_t code, const KernelContext& context) {
    return code == MEDIUM_PEC || context.flags(code).lossy_metal;
}

// Lattice coordinates count half cells from the window's start, so nodes are even: node 7 in a
// window from 5 becomes 4.
LatticePoint node_point(const OccupancyLattice& lattice, const std::int64_t node[3]) {
    return {{2 * (node[0] - lattice.window[0]), 2 * (node[1] - lattice.window[2]),
             2 * (node[2] - lattice.window[4])}};
}

// Real permittivity of an open code along axis j at a cell.
float real_permittivity(const KernelContext& context, std::uint16_t code, int j, float omega,
                        const CellIndex& cell) {
    if (const MediumSpec* m = context.medium(code))
        return medium_permittivity(*m, j, omega, cell).real();
    return 1.0f;
}

// A flat surface has c = 1 and gives 1 - 1 * 1 = 0; a smaller c, from a sharper edge, gives a
// larger value.
float singularity_of(float c) {
    return 1.0f - std::pow(2.0f, 1.0f - c) * c;
}

// Descriptor of one node, or 0.
std::uint32_t node_descriptor(const KernelContext& context, const std::int64_t node[3],
                              float omega) {
    const SimulationSpec& spec = context.spec;
    const OccupancyLattice& lattice = context.lattice;
    // Point 0 is the node, 1 + 2a its lower and 2 + 2a its upper neighbour along axis a, so axis 1
    // has points 3 and 4.
    LatticePoint points[7];
    points[0] = node_point(lattice, node);
    for (int a = 0; a < 3; ++a) {
        points[1 + 2 * a] = points[0];
        points[1 + 2 * a].c[a] = half_step(points[0].c[a], false);
        points[2 + 2 * a] = points[0];
        points[2 + 2 * a].c[a] = half_step(points[0].c[a], true);
    }
    // A neighbour beyond the grid's last location does not exist: it counts as open space.
    bool present[7];
    for (int k = 0; k < 7; ++k) {
        present[k] = true;
        for (int a = 0; a < 3; ++a)
            present[k] = present[k] && lattice.window[2 * a] + points[k].c[a] / 2 <=
                                           static_cast<std::int64_t>(context.grid.n[a]);
    }
    std::int32_t s[7];
    std::uint16_t code[7];
    bool all_equal = true;
    for (int k = 0; k < 7; ++k) {
        s[k] = present[k] ? lattice_entry(lattice, points[k]) : -1;
        code[k] = raw_code(context, s[k]);
        all_equal = all_equal && code[k] == code[0];
    }
    if (all_equal) return 0;

    std::int32_t metal = -1;
    bool metal_seen = false;
    for (int k = 0; k < 7; ++k) {
        if (s[k] >= 0 && context.structure(s[k]).is_2d_material && code[k] != MEDIUM_PEC) return 0;
        if (!is_metal_code(code[k], context)) continue;
        if (metal_seen && s[k] != metal) return 0; // metal of more than one structure
        metal = s[k];
        metal_seen = true;
    }
    if (!metal_seen) return 0;
    const std::uint16_t metal_code = context.structure(metal).code[0];
    const bool corrected =
        metal_code == MEDIUM_PEC ? spec.pec_edge_correction : spec.lossy_metal_edge_correction;
    if (!corrected) return 0;

    // Points within the tolerance of the metal surface count as metal, unless a structure of
    // higher priority holds them.
    const StructureQuery& query = context.query;
    bool is_metal[7];
    QueryPoint q[7];
    for (int k = 0; k < 7; ++k) {
        is_metal[k] = is_metal_code(code[k], context);
        // The placement of an absent neighbour is left unset, so later uses of q must test present
        // first.
        if (!present[k]) continue;
        q[k] = place(context, points[k]);
        if (is_metal[k]) continue;
        // On a right-angled wedge in line with the grid, the transverse neighbours on the metal
        // side lie on its surface. Were they left open, the check on alpha below would take the
        // wedge for a thin sheet.
        const double tol = tolerance_at(q[k].position);
        if (!(std::fabs(query.surface(metal, q[k], NO_SHEET).distance) <= tol)) continue;
        if (s[k] > metal && query.surface(s[k], q[k], NO_SHEET).distance < -tol) continue;
        is_metal[k] = true;
    }

    // The edge runs through the two neighbours along one axis and misses the four others.
    bool hit[7] = {};
    double angle[7] = {};
    int axis[7] = {};
    int hits = 0;
    for (int k = 1; k < 7; ++k) {
        hit[k] = present[k] && query.edge_at_placed_point(metal, q[k], angle[k], axis[k]);
        hits += hit[k] ? 1 : 0;
    }
    if (hits != 2) return 0;
    // The two hits must face each other across the node: hits on points 1 and 4, where the edge
    // turns, leave e at -1.
    int e = -1;
    for (int a = 0; a < 3; ++a)
        if (hit[1 + 2 * a] && hit[2 + 2 * a]) e = a;
    if (e < 0 || axis[1 + 2 * e] != e || axis[2 + 2 * e] != e) return 0;
    if (!near_angle(angle[1 + 2 * e], angle[2 + 2 * e])) return 0;
    double alpha = angle[1 + 2 * e];

    const int t1 = (e + 1) % 3, t2 = (e + 2) % 3;
    for (const int t : {t1, t2})
        if (spec.periodic[t] && is_metal[1 + 2 * t] && is_metal[2 + 2 * t]) return 0;
    // Metal that reaches neither neighbour along a transverse axis is too thin there for the
    // lattice to resolve, so its edge is handled as that of a thin sheet.
    if (std::fabs(alpha) >= EPS_ANGLE)
        for (const int t : {t1, t2})
            if (!is_metal[1 + 2 * t] && !is_metal[2 + 2 * t]) alpha = 0.0;

    // The four positions around the edge in its cross-section.
    constexpr int signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::uint16_t open[2] = {MEDIUM_NONE, MEDIUM_NONE};
    int open_count[2] = {0, 0};
    CellIndex open_cell[2] = {};
    int metal_positions = 0;
    for (const auto& sg : signs) {
        LatticePoint p = points[0];
        p.c[t1] = half_step(p.c[t1], sg[0] > 0);
        p.c[t2] = half_step(p.c[t2], sg[1] > 0);
        const std::int32_t sp = lattice_entry(lattice, p);
        const std::uint16_t c = stencil_code(context, sp, e, false);
        if (is_metal_code(c, context)) {
            ++metal_positions;
            continue;
        }
        // The cell at this position, where the permittivity is read if the medium is new. Lower
        // sides lie one cell back, so node 0 would give -1 and is raised to 0.
        std::int64_t cell[3] = {node[0], node[1], node[2]};
        cell[e] = std::min<std::int64_t>(cell[e], static_cast<std::int64_t>(context.grid.n[e]) - 1);
        if (sg[0] < 0) cell[t1] -= 1;
        if (sg[1] < 0) cell[t2] -= 1;
        for (int a = 0; a < 3; ++a) cell[a] = std::max<std::int64_t>(cell[a], 0);
        int slot = -1;
        for (int o = 0; o < 2; ++o)
            if (open[o] == c) slot = o;
        if (slot < 0) {
            if (open[0] == MEDIUM_NONE)
                slot = 0;
            else if (open[1] == MEDIUM_NONE)
                slot = 1;
            else
                return 0; // more than two open media
            open[slot] = c;
            open_cell[slot] = {cell[0], cell[1], cell[2]};
        }
        ++open_count[slot];
    }
    const bool right_angle = near_angle(alpha, PI / 2);
    // A right-angled wedge may fill one of the four quadrants and a thin sheet none.
    if (metal_positions > 1 || (metal_positions == 1 && !right_angle)) return 0;
    if (open[0] == MEDIUM_NONE) return 0;
    float eps[2];
    eps[0] = real_permittivity(context, open[0], e, omega, open_cell[0]);
    eps[1] = open[1] == MEDIUM_NONE ? eps[0]
                                    : real_permittivity(context, open[1], e, omega, open_cell[1]);
    if (!(eps[0] >= FRACTION_ONE)) return 0;
    if (open[1] != MEDIUM_NONE && !(eps[1] >= 1.0f)) return 0;

    // The medium on fewer positions is the first (the first seen on a tie).
    const int fewer = (open[1] != MEDIUM_NONE && open_count[1] < open_count[0]) ? 1 : 0;
    const float e1 = eps[fewer], e2 = eps[1 - fewer];
    const float a = static_cast<float>(alpha);
    float beta = 0.0f;
    // beta is the angle given to the first medium, and stays 0 when the permittivities agree. A
    // thin sheet with two positions for each medium gets pi, which selects neither special formula
    // below, so s1 then equals s2.
    if (std::fabs(e1 - e2) > EPS_ZERO)
        beta = (near_angle(a, 0.0) && open_count[0] == 2 && open_count[1] == 2) ? PI_F : HALF_PI_F;
    float s1 = 0.0f, s2 = 0.0f;
    if (a < PI_F - static_cast<float>(EPS_ANGLE)) {
        // c is 2/3 for a right angle and 1/2 for a thin sheet, giving s of about 0.160 and 0.293.
        const float c = PI_F / (2.0f * PI_F - a);
        const float s = singularity_of(c);
        s2 = s;
        const bool beta_set = std::fabs(beta) >= static_cast<float>(EPS_ANGLE);
        if (beta_set && near_angle(a, PI / 2)) {
            // As a check, equal permittivities would give g = 0.75 and an argument of 2/3, the
            // same c as without an interface. The thin-sheet formula likewise gives acos(0) / pi =
            // 1/2.
            const float g = 1.0f - 0.5f * e2 / (e2 + e1);
            s1 = singularity_of(std::asin(std::sqrt(g)) * (2.0f / PI_F));
        } else if (beta_set && near_angle(a, 0.0) && near_angle(beta, PI / 2)) {
            s1 = singularity_of(std::acos(0.5f * (e2 - e1) / (e2 + e1)) / PI_F);
        } else {
            s1 = s;
        }
    }
    if (!(near_angle(a, 0.0) || right_angle)) return 0;
    // The face computation reads s1 and s2 back as ten-bit fractions of 1024, so both must be at
    // least 0 and below 1.
    return encode_node_edge(e, right_angle, s1, s2);
}

} // namespace

void compute_edge_singularity(const KernelContext& context, ConformalData& data,
                              std::uint64_t thread_count, float frequency) {
    std::int64_t lo[3], hi[3];
    // Nodes run to hi inclusive, one more per axis than cells, hence the extra 1.
    conformal_box(context, data, lo, hi, 1);
    const float omega = angular_frequency(frequency);
    for_each_in_box(lo, hi, thread_count, true, [&](const std::int64_t node[3]) {
        // Each node writes only its own slot, so the threads need no lock.
        data.node_edges[data.node_at(node)] = node_descriptor(context, node, omega);
    });
}

} // namespace orvane
