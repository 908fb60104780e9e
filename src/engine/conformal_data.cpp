/*
 * Builds and addresses the storage that the conformal passes share: one index word per face, flags
 * linking each edge to its four surrounding faces, and one descriptor per node. The constructor
 * sizes these arrays before the node pass fills descriptors; the face pass then reads them,
 * appends records and sets the edge flags. Later lookups go from an edge through its flags to a
 * neighbouring face and its record.
 */
#include "engine/conformal_data.hpp"

#include "common/constants.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

bool near_angle(double a, double b) {
    return std::fabs(a - b) < EPS_ANGLE;
}
bool takes_edge(double angle) {
    return near_angle(angle, 0.0) || near_angle(angle, PI / 2);
}

// Pass extra = 1 to visit nodes, which number one more than cells along each axis, and 0 to visit
// cells.
void conformal_box(const KernelContext& context, const ConformalData& data, std::int64_t lo[3],
                   std::int64_t hi[3], std::int64_t extra) {
    const std::int64_t upper[3] = {data.hi[0] + extra, data.hi[1] + extra, data.hi[2] + extra};
    context.lattice.touched_box(data.lo, upper, lo, hi);
}

// Inverts the numbering used when a face flags its edges, so k means the same position on both
// sides. For j = 0, k = 1 the face has normal 1 and sits one cell lower along axis 2.
void face_around_edge(const std::int64_t c[3], int j, int k, std::int64_t cell[3], int& normal) {
    cell[0] = c[0], cell[1] = c[1], cell[2] = c[2];
    const int p = (j + 1) % 3, q = (j + 2) % 3;
    switch (k) {
    case 0:
        normal = q;
        break;
    case 1:
        normal = p;
        cell[q] -= 1;
        break;
    case 2:
        normal = q;
        cell[p] -= 1;
        break;
    default:
        normal = p;
        break;
    }
}

std::uint32_t encode_node_edge(int axis, bool right_angle, float s1, float s2) {
    auto bits = [](float s) {
        const long v = std::lround(1024.0 * static_cast<double>(s));
        // Each factor has ten bits, so 0.25 is stored as 256, while 1.0 would need 1024 and
        // becomes 0.
        return (v < 0 || v >= 1024) ? 0u : static_cast<std::uint32_t>(v);
    };
    return NODE_EDGE | (right_angle ? NODE_RIGHT_ANGLE : 0u) |
           (static_cast<std::uint32_t>(axis & 3) << 2) | (bits(s1) << 4) | (bits(s2) << 14);
}

bool is_conformal_metal(std::uint16_t code, const KernelContext& context) {
    const SimulationSpec& spec = context.spec;
    return (code == MEDIUM_PEC && spec.pec_method == METHOD_PEC_CONFORMAL) ||
           (spec.lossy_metal_method == METHOD_SURFACE_IMPEDANCE && context.flags(code).lossy_metal);
}

ConformalData::ConformalData(const std::int64_t window[6], const MemoryProbe& probe) {
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max<std::int64_t>(0, window[2 * a] - 1);
        // An empty window gives zero cells instead of a negative extent that would wrap when cast
        // to unsigned.
        hi[a] = std::max(lo[a], window[2 * a + 1]);
    }
    const std::uint64_t cells =
        static_cast<std::uint64_t>((hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]));
    const std::uint64_t nodes =
        static_cast<std::uint64_t>((hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1));
    memory_guard(cells, 12, probe);
    face_index.assign(cells, {0u, 0u, 0u});
    memory_guard(cells, 12, probe);
    edge_faces.assign(cells, {});
    memory_guard(nodes, 4, probe);
    node_edges.assign(nodes, 0u);
}

const ConformalRecord* ConformalData::face_record(const std::int64_t c[3], int axis) const {
    if (!covers_cell(c)) return nullptr;
    const std::uint32_t f = face_index[cell_at(c)][axis];
    if (!(f & FACE_HAS_RECORD)) return nullptr;
    // The pointer goes into a growing vector, so appending a record can invalidate it.
    return &records[f & FACE_POSITION];
}

void conformal_lattice_window(const std::int64_t window[6], const YeeGrid& grid,
                              std::int64_t out[6]) {
    for (int a = 0; a < 3; ++a) {
        out[2 * a] = std::max<std::int64_t>(0, window[2 * a] - 1);
        out[2 * a + 1] =
            std::min<std::int64_t>(static_cast<std::int64_t>(grid.n[a]), window[2 * a + 1] + 1);
    }
}

} // namespace orvane
