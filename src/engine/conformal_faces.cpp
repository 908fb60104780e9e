#include "engine/conformal_faces.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "engine/averaging_drivers.hpp"
#include "engine/parallel.hpp"
#include "engine/planar_cut.hpp"
#include "engine/region_tilings.hpp"
#include "engine/simplex_measures.hpp"
#include "engine/stencil_state.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

// Position among `points` of the metal point with the largest structure index, or -1.
int top_metal(const StencilState& st, const int* points, int n, const bool* metal) {
    int best = -1;
    for (int k = 0; k < n; ++k)
        if (metal[points[k]] && (best < 0 || st.structure[points[k]] > st.structure[points[best]]))
            best = k;
    return best;
}

// The region of a face (its nine points or one edge's three) set up for the share of its metal:
// the metal structure of highest priority is the target, with its code as the target code, so
// that every open medium, whichever structure holds it, counts as open.
RegionInput metal_region(const StencilState& st, const StencilPositions& pos, const int* points,
                         int n, int metal_top, const KernelContext& context) {
    const int p = points[metal_top];
    return prepare_region(st, pos, {points, n, n}, metal_top, st.structure[p], context, st.code[p]);
}

// Open share of a region of the face: one minus the share of its metal.
double open_share(const RegionSampler& sampler, const StencilState& st, const StencilPositions& pos,
                  const int* points, int n, const bool* metal, const KernelContext& context) {
    bool any_metal = false, any_open = false;
    for (int k = 0; k < n; ++k) (metal[points[k]] ? any_metal : any_open) = true;
    if (!any_metal) return 1.0;
    if (!any_open) return 0.0;
    const RegionInput in =
        metal_region(st, pos, points, n, top_metal(st, points, n, metal), context);
    return 1.0 - sampler.average_region(in.records, in.context(context.query)).fraction;
}

// Length of the planar metal surface inside a triangle of vertex records (0 when it misses it).
// Vertices on the surface count as outside, so that metal merely touching the triangle's sides
// adds no surface.
double surface_chord(const ProbeRecord& a, const ProbeRecord& b, const ProbeRecord& c) {
    const ProbeRecord* v[3] = {&a, &b, &c};
    Vec3 cuts[2];
    int found = 0;
    for (int i = 0; i < 3 && found < 2; ++i) {
        const ProbeRecord& p = *v[i];
        const ProbeRecord& q = *v[(i + 1) % 3];
        const bool pin = p.distance < 0.0, qin = q.distance < 0.0;
        if (pin == qin) continue;
        const ProbeRecord& in = pin ? p : q;
        const ProbeRecord& out = pin ? q : p;
        cuts[found++] = in.position + (out.position - in.position) * crossing_fraction(in, out);
    }
    return found == 2 ? norm(cuts[0] - cuts[1]) : 0.0;
}

// One edge of a face, as the edge references of the conformal data index it: the cell that owns
// the edge, the edge's axis and its position k around the face.
struct EdgeReference {
    std::int64_t cell[3];
    int axis;
    int k;
};

// The four edges of the face with normal n of cell c.
void face_edges(const std::int64_t c[3], int n, EdgeReference out[4]) {
    const int a = (n + 1) % 3, b = (n + 2) % 3;
    for (int k = 0; k < 4; ++k) {
        EdgeReference& f = out[k];
        f.cell[0] = c[0], f.cell[1] = c[1], f.cell[2] = c[2];
        f.k = k;
        f.axis = (k == 0 || k == 2) ? a : b;
    }
    out[2].cell[b] += 1; // the edge along a at the upper b side
    out[1].cell[a] += 1; // the edge along b at the upper a side
}

// The nine points of a face: their structures and codes in `st`, which of them are conformal
// metal, and whether any or all are.
struct FacePoints {
    StencilState st;
    bool metal[STENCIL_SIZE] = {};
    bool any_metal = false;
    bool all_metal = true;
};

// Reads the face's points from the lattice; false when one of them is fully anisotropic (such
// faces get no conformal treatment).
bool read_face_points(const KernelContext& context, const std::int64_t c[3], int n,
                      FacePoints& face) {
    const OccupancyLattice& lattice = context.lattice;
    StencilState& st = face.st;
    st.component = HX + n;
    st.axis = n;
    const std::int64_t local[3] = {c[0] - lattice.window[0], c[1] - lattice.window[2],
                                   c[2] - lattice.window[4]};
    stencil_points(n, component_location(HX + n, local), st.points);
    for (const int p : FACE_STENCIL_POINTS) {
        st.structure[p] = lattice_entry(lattice, st.points[p]);
        st.code[p] = stencil_code(context, st.structure[p], n, false);
        if (context.flags(st.code[p]).fully_anisotropic) return false;
        face.metal[p] = is_conformal_metal(st.code[p], context);
        face.any_metal = face.any_metal || face.metal[p];
        face.all_metal = face.all_metal && face.metal[p];
    }
    return true;
}

// A sharp metal edge along one side of the face, from the edge descriptors of its four corners:
// the corner k whose side (k, k+1) it follows, or -1. `descriptor` receives the corners'
// descriptors.
int sharp_edge_corner(const ConformalData& data, const std::int64_t c[3], int n,
                      std::uint32_t descriptor[4]) {
    const int a = (n + 1) % 3, b = (n + 2) % 3;
    constexpr int corner_sign[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int carrying = 0;
    for (int k = 0; k < 4; ++k) {
        std::int64_t node[3] = {c[0], c[1], c[2]};
        node[a] += corner_sign[k][0];
        node[b] += corner_sign[k][1];
        descriptor[k] = data.covers_node(node) ? data.node_edges[data.node_at(node)] : 0;
        carrying += (descriptor[k] & NODE_EDGE) ? 1 : 0;
    }
    int edge_corner = -1;
    if (carrying != 2) return edge_corner;
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t d0 = descriptor[k], d1 = descriptor[(k + 1) % 4];
        if (!(d0 & NODE_EDGE) || !(d1 & NODE_EDGE)) continue;
        const int axis0 = static_cast<int>((d0 >> 2) & 3u);
        const int side_axis = (k % 2 == 0) ? a : b; // corners k, k+1 share a side along it
        if (axis0 == static_cast<int>((d1 >> 2) & 3u) &&
            (d0 & NODE_RIGHT_ANGLE) == (d1 & NODE_RIGHT_ANGLE) && axis0 != n && axis0 == side_axis)
            edge_corner = k;
    }
    return edge_corner;
}

// The open share of each of the face's four edges, and the open medium of highest priority on it.
void edge_shares(const KernelContext& context, const FacePoints& face, const StencilPositions& pos,
                 int n, ConformalRecord& rec) {
    const int a = (n + 1) % 3, b = (n + 2) % 3;
    const StencilState& st = face.st;
    for (int k = 0; k < SQUARE_SIDES; ++k) {
        const std::array<int, SEGMENT_RECORDS> pts = face_edge_points(k);
        StencilState edge = st;
        edge.axis = (k % 2 == 0) ? a : b;
        rec.edge_open[k] = static_cast<float>(open_share(
            context.samplers.segment, edge, pos, pts.data(), SEGMENT_RECORDS, face.metal, context));
        int open_point = -1;
        for (const int p : pts)
            if (!face.metal[p] && (open_point < 0 || st.structure[p] > st.structure[open_point]))
                open_point = p;
        if (open_point >= 0) rec.edge_medium[k] = st.code[open_point];
    }
}

// The sharp edge's axis, angle and singularity coordinates, from its corner's descriptor.
void take_sharp_edge(std::uint32_t d, ConformalRecord& rec) {
    rec.edge_axis = static_cast<std::int32_t>((d >> 2) & 3u);
    rec.edge_angle = (d & NODE_RIGHT_ANGLE) ? HALF_PI_F : 0.0f;
    rec.singularity[0] = static_cast<float>((d >> 4) & 1023u) / 1024.0f;
    rec.singularity[1] = static_cast<float>((d >> 14) & 1023u) / 1024.0f;
}

// The face's neighbourhood split into the eight triangles of the face region's tiling (the
// face centre, the midpoint of one edge and one of that edge's corners, so that each edge
// owns the two triangles along it), the same that the face sampler averages over.
// For each triangle: its area, its open area (the sampler's estimate of the triangle), its
// side on the edge (the reference length) and the length of the metal surface inside it
// (the chord of the planar surface through the metal's signed distances at its corners).
//  - edge_ratio[k]: the open area share of edge k's two triangles per open share of the
//    edge, at most 1. It is 1 for an uncut face and for straight cuts through the edge's
//    triangles, so the stability limit then asks for the plain bound of the conformal
//    update, open area >= open edge share / 1.9; when the open part of the edge is backed by
//    less open area it is smaller, and the bound on the face's open area rises.
//  - impedance_weight: the length of the metal surface inside the face per face area, in
//    units of the face's mean edge length: the surface-impedance term enters the face's
//    update as surface length times impedance, next to the open area times permeability.
//  Triangles count only when their open area exceeds 0.001 of the face's area, and for the
//  weight also only when the surface passes through them.
void triangle_shares(const KernelContext& context, const RegionInput& in,
                     const StencilPositions& pos, std::int32_t metal_structure, int n,
                     ConformalRecord& rec) {
    const RegionContext region = in.context(context.query);
    ProbeRecord surface[FACE_RECORDS];
    for (int r = 0; r < FACE_RECORDS; ++r) {
        const QueryPoint& q = pos.at[FACE_STENCIL_POINTS[r]];
        const Surface metal_surface = context.query.surface(metal_structure, q, n);
        surface[r].normal = metal_surface.normal;
        surface[r].distance = metal_surface.distance;
        surface[r].position = q.grid;
    }
    const RegionSampler& sampler = context.samplers.face;
    double area[FACE_TRIANGLES], open[FACE_TRIANGLES], reference[FACE_TRIANGLES],
        chord[FACE_TRIANGLES], face_area = 0.0;
    for (int tri = 0; tri < FACE_TRIANGLES; ++tri) {
        const RegionSimplex& triangle = sampler.tiling().simplices[tri];
        const int* v = triangle.vertex; // record numbers: centre, edge midpoint, corner
        area[tri] = simplex_measure(sampler.tiling(), triangle, in.records);
        const double f = clamp_unit(1.0 - sampler.average_simplex(in.records, v, region).fraction);
        open[tri] = area[tri] * f;
        reference[tri] = segment_length(in.records[v[1]].position, in.records[v[2]].position);
        chord[tri] = surface_chord(surface[v[0]], surface[v[1]], surface[v[2]]);
        face_area += area[tri];
    }
    const double threshold = 0.001 * face_area;
    for (int k = 0; k < SQUARE_SIDES; ++k) {
        double open_area = 0.0, total = 0.0;
        for (int u = 0; u < FACE_TRIANGLES_PER_EDGE; ++u) {
            const int tri = FACE_TRIANGLES_PER_EDGE * k + u;
            total += area[tri];
            if (open[tri] > threshold) open_area += open[tri];
        }
        const double e = rec.edge_open[k];
        const double share = total > 0.0 ? open_area / total : 0.0;
        rec.edge_ratio[k] = e > 0.0 ? static_cast<float>(std::min(1.0, share / e)) : 1.0f;
    }
    if (context.flags(rec.medium).lossy_metal &&
        context.spec.lossy_metal_method == METHOD_SURFACE_IMPEDANCE) {
        double length = 0.0, perimeter = 0.0;
        for (int tri = 0; tri < FACE_TRIANGLES; ++tri) {
            perimeter += reference[tri];
            if (open[tri] > threshold && chord[tri] > 0.0) length += chord[tri];
        }
        if (face_area > 0.0)
            rec.impedance_weight = static_cast<float>(length * (perimeter / 4.0) / face_area);
    }
}

// Whether a face's record changes anything: a surface term, a sharp edge, a partly open face, a
// closed face with an open edge, or an open face with a cut edge.
bool keeps_record(const ConformalRecord& rec) {
    bool some_edge_open = false, some_edge_cut = false;
    for (const float e : rec.edge_open) {
        some_edge_open = some_edge_open || e >= EPS_ZERO;
        some_edge_cut = some_edge_cut || e <= FRACTION_ONE;
    }
    const float area = rec.open_area;
    return rec.impedance_weight > 0.0f || takes_edge(rec.edge_angle) ||
           (area >= EPS_ZERO && area <= FRACTION_ONE) || (area < EPS_ZERO && some_edge_open) ||
           (area > FRACTION_ONE && some_edge_cut);
}

// Appends the record, points the face at it and marks the face's four edges as cut by a face.
void store_record(ConformalData& data, std::size_t at, const std::int64_t c[3], int n,
                  const ConformalRecord& rec) {
    std::uint32_t position = 0;
#pragma omp critical(orvane_conformal_records)
    {
        position = static_cast<std::uint32_t>(data.records.size());
        data.records.push_back(rec);
        data.has_records = true;
    }
    if (position > FACE_POSITION) internal_error();
    data.face_index[at][n] = FACE_HAS_RECORD | position;
    EdgeReference edges[4];
    face_edges(c, n, edges);
    for (const EdgeReference& f : edges)
        if (data.covers_cell(f.cell)) data.edge_faces[data.cell_at(f.cell)][f.axis][f.k] = 1;
}

void compute_face(const KernelContext& context, ConformalData& data, const std::int64_t c[3],
                  int n) {
    FacePoints face;
    if (!read_face_points(context, c, n, face)) return;
    const StencilState& st = face.st;
    const std::size_t at = data.cell_at(c);
    if (face.all_metal) {
        data.face_index[at][n] = FACE_IN_METAL;
        return;
    }
    std::uint32_t descriptor[4];
    const int edge_corner = sharp_edge_corner(data, c, n, descriptor);
    if (!face.any_metal && edge_corner < 0) return;

    StencilPositions pos;
    for (const int p : FACE_STENCIL_POINTS) pos.at[p] = place(context, st.points[p]);

    ConformalRecord rec;
    const int metal_top = top_metal(st, FACE_STENCIL_POINTS.data(), FACE_RECORDS, face.metal);
    const int metal_point = metal_top >= 0 ? FACE_STENCIL_POINTS[metal_top] : -1;
    RegionInput face_region;
    if (face.any_metal) { // and not all: some of the face is open
        face_region =
            metal_region(st, pos, FACE_STENCIL_POINTS.data(), FACE_RECORDS, metal_top, context);
        const double f =
            context.samplers.face
                .average_region(face_region.records, face_region.context(context.query))
                .fraction;
        rec.open_area = static_cast<float>(1.0 - f);
    }
    if (metal_point >= 0) rec.medium = st.code[metal_point];
    edge_shares(context, face, pos, n, rec);
    if (edge_corner >= 0 && rec.open_area >= 0.5f) take_sharp_edge(descriptor[edge_corner], rec);
    if (face.any_metal)
        triangle_shares(context, face_region, pos, st.structure[metal_point], n, rec);
    if (keeps_record(rec)) store_record(data, at, c, n, rec);
}

} // namespace

void compute_conformal_faces(const KernelContext& context, ConformalData& data,
                             std::uint64_t thread_count) {
    std::int64_t lo[3], hi[3];
    conformal_box(context, data, lo, hi, 0);
    for_each_in_box(lo, hi, thread_count, thread_count > 1, [&](const std::int64_t cell[3]) {
        for (int n = 0; n < 3; ++n) compute_face(context, data, cell, n);
    });
}

} // namespace orvane
