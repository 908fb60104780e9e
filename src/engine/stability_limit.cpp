/*
 * Adjusts the open areas of conformal face records for stability and makes neighbouring faces
 * agree on the edges they share. Both functions edit the records in place: the first treats one
 * record at a time and may zero its edge shares, the second combines shares across records. Zeros
 * set by the first reach the neighbouring faces only if the second runs after it.
 */
#include "engine/stability_limit.hpp"

#include "common/constants.hpp"

#include <algorithm>

namespace orvane {

void apply_stability_limit(const KernelContext& context, ConformalData& data) {
    const SimulationSpec& spec = context.spec;
    // A scaling of 0.5 gives a = 2 and divides the bound below by 4; a scaling of 1 or more leaves
    // a at 1.
    const double a = std::max(1.0 / static_cast<double>(spec.courant_scaling), 1.0);
    const double b = 1.9;
    for (ConformalRecord& r : data.records) {
        if (r.open_area < EPS_OPEN) r.open_area = 0.0f;
        const bool lossy = r.impedance_weight > 0.0f && context.flags(r.medium).lossy_metal;
        if (!lossy && r.open_area < EPS_ZERO) continue;
        double ratio = 0.0;
        bool unbacked = false;
        for (int k = 0; k < 4; ++k) {
            // The faces cap edge_ratio at 1, so it needs no cap of its own here.
            const double A = r.edge_ratio[k];
            const double e = r.edge_open[k];
            // An open edge that no open area backs asks for the whole face: the bound
            // saturates without a division.
            if (e > 0.0) {
                if (A > 0.0)
                    ratio = std::max(ratio, e / A);
                else
                    unbacked = true;
            }
        }
        // With a = 1, an edge share of 0.4 over a ratio of 0.8 gives C = 0.5 / 1.9 = 0.263 and D =
        // 0.00263. A lossless face with open area 0.001 is then closed, while one with 0.1 is
        // raised to 0.263.
        double C = unbacked ? 1.0 : std::min(1.0, ratio / (a * a) / b);
        const double D = 0.01 * C;
        bool closed = false;
        if (lossy) {
            const double d = r.impedance_weight * context.medium(r.medium)->surface_z0;
            // The surface term d counts towards the bound together with the open area, so a lossy
            // face closes only when their sum misses D; otherwise it needs just C - d of open
            // area.
            if (D > r.open_area + d) {
                r.open_area = 0.0f;
                r.impedance_weight = 0.0f;
                closed = true;
            } else {
                C -= d;
            }
        } else if (r.open_area < D) {
            r.open_area = 0.0f;
            closed = true;
        }
        // Without the closed flag, a face just set to 0 would be raised straight back to C.
        if (!closed && r.open_area < C) r.open_area = static_cast<float>(C);
        if (!lossy && r.open_area < EPS_ZERO)
            for (float& e : r.edge_open) e = 0.0f;
    }
}

void unify_edge_values(const KernelContext& context, ConformalData& data) {
    if (!data.has_records) return;
    std::int64_t lo[3], hi[3];
    conformal_box(context, data, lo, hi, 0);
    for (std::int64_t x = lo[0]; x < hi[0]; ++x)
        for (std::int64_t y = lo[1]; y < hi[1]; ++y)
            for (std::int64_t z = lo[2]; z < hi[2]; ++z) {
                const std::int64_t c[3] = {x, y, z};
                const std::size_t at = data.cell_at(c);
                for (int j = 0; j < 3; ++j) {
                    ConformalRecord* around[4];
                    int count = 0;
                    for (int k = 0; k < 4; ++k) {
                        around[k] = nullptr;
                        if (!data.edge_faces[at][j][k]) continue;
                        std::int64_t cell[3];
                        int normal = 0;
                        face_around_edge(c, j, k, cell, normal);
                        around[k] = data.face_record(cell, normal);
                        if (around[k] != nullptr) ++count;
                    }
                    if (count < 2) continue;
                    float value = 0.0f;
                    bool closed = false;
                    for (int k = 0; k < 4; ++k)
                        if (around[k]) {
                            closed = closed || around[k]->edge_open[k] < EPS_OPEN;
                            // The same k selects the face around the edge and the edge's slot in
                            // that face, so face_around_edge and edge_open must keep one
                            // numbering. Shares 0.3 and 0.7 both become 0.7, but 0.3 and 0 both
                            // become 0.
                            value = std::max(value, around[k]->edge_open[k]);
                        }
                    if (closed) value = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        if (around[k]) around[k]->edge_open[k] = value;
                }
            }
}

} // namespace orvane
