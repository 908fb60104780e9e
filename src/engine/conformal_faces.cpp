#include "engine/conformal_faces.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "engine/averaging_drivers.hpp"
#include "engine/parallel.hpp"
#include "engine/planar_cut.hpp"
#include "engine/stencil_state.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr int FACE_POINTS[9] = {STENCIL_CENTRE,      stencil_corner(0),   stencil_corner(1),
                                stencil_corner(2),   stencil_corner(3),   stencil_midpoint(0),
                                stencil_midpoint(1), stencil_midpoint(2), stencil_midpoint(3)};

// Stencil numbers of edge k of a face: its midpoint and its two corners.
void edge_points(int k, int out[3]) {
    out[0] = stencil_midpoint(k);
    out[1] = stencil_corner(k);
    out[2] = stencil_corner((k + 1) % SQUARE_SIDES);
}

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
double open_share(const SimplexSampler& sampler, const StencilState& st,
                  const StencilPositions& pos, const int* points, int n, const bool* metal,
                  const KernelContext& context) {
    bool any_metal = false, any_open = false;
    for (int k = 0; k < n; ++k) (metal[points[k]] ? any_metal : any_open) = true;
    if (!any_metal) return 1.0;
    if (!any_open) return 0.0;
    const RegionInput in =
        metal_region(st, pos, points, n, top_metal(st, points, n, metal), context);
    return 1.0 - sampler.average_region(in.records, in.context(context.query)).fraction;
}

double triangle_area(const Vec3& a, const Vec3& b, const Vec3& c) {
    return 0.5 * norm(cross(b - a, c - a));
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

struct FaceFlags {
    std::int64_t cell[3];
    int axis;
    int k;
};

// The four edges of the face with normal n of cell c, as (edge cell, edge axis, position k).
void face_edges(const std::int64_t c[3], int n, FaceFlags out[4]) {
    const int a = (n + 1) % 3, b = (n + 2) % 3;
    for (int k = 0; k < 4; ++k) {
        FaceFlags& f = out[k];
        f.cell[0] = c[0], f.cell[1] = c[1], f.cell[2] = c[2];
        f.k = k;
        f.axis = (k == 0 || k == 2) ? a : b;
    }
    out[2].cell[b] += 1; // the edge along a at the upper b side
    out[1].cell[a] += 1; // the edge along b at the upper a side
}

void compute_face(const KernelContext& context, ConformalData& data, const std::int64_t c[3],
                  int n) {
    const OccupancyLattice& lattice = context.lattice;
    StencilState st;
    st.component = 3 + n;
    st.axis = n;
    const std::int64_t local[3] = {c[0] - lattice.window[0], c[1] - lattice.window[2],
                                   c[2] - lattice.window[4]};
    stencil_points(n, component_location(3 + n, local), st.points);
    bool metal[STENCIL_SIZE] = {};
    bool any_metal = false, all_metal = true;
    for (const int p : FACE_POINTS) {
        st.structure[p] = lattice_entry(lattice, st.points[p]);
        st.code[p] = stencil_code(context, st.structure[p], n, false);
        if (context.flags(st.code[p]).fully_anisotropic) return;
        metal[p] = is_conformal_metal(st.code[p], context);
        any_metal = any_metal || metal[p];
        all_metal = all_metal && metal[p];
    }
    const std::size_t at = data.cell_at(c);
    if (all_metal) {
        data.face_index[at][n] = FACE_IN_METAL;
        return;
    }

    // A sharp edge along one side of the face, from the descriptors of its corners.
    const int a = (n + 1) % 3, b = (n + 2) % 3;
    constexpr int corner_sign[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::uint32_t descriptor[4];
    int carrying = 0;
    for (int k = 0; k < 4; ++k) {
        std::int64_t node[3] = {c[0], c[1], c[2]};
        node[a] += corner_sign[k][0];
        node[b] += corner_sign[k][1];
        descriptor[k] = data.covers_node(node) ? data.node_edges[data.node_at(node)] : 0;
        carrying += (descriptor[k] & NODE_EDGE) ? 1 : 0;
    }
    int edge_corner = -1;
    if (carrying == 2) {
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t d0 = descriptor[k], d1 = descriptor[(k + 1) % 4];
            if (!(d0 & NODE_EDGE) || !(d1 & NODE_EDGE)) continue;
            const int axis0 = static_cast<int>((d0 >> 2) & 3u);
            const int side_axis = (k % 2 == 0) ? a : b; // corners k, k+1 share a side along it
            if (axis0 == static_cast<int>((d1 >> 2) & 3u) &&
                (d0 & NODE_RIGHT_ANGLE) == (d1 & NODE_RIGHT_ANGLE) && axis0 != n &&
                axis0 == side_axis)
                edge_corner = k;
        }
    }
    if (!any_metal && edge_corner < 0) return;

    StencilPositions pos;
    for (const int p : FACE_POINTS) pos.at[p] = place(context, st.points[p]);

    ConformalRecord rec;
    const bool mixed = any_metal && !all_metal;
    const int metal_top = top_metal(st, FACE_POINTS, 9, metal);
    const int metal_point = metal_top >= 0 ? FACE_POINTS[metal_top] : -1;
    RegionInput face_region;
    if (mixed) {
        face_region = metal_region(st, pos, FACE_POINTS, 9, metal_top, context);
        const double f =
            context.samplers.face
                .average_region(face_region.records, face_region.context(context.query))
                .fraction;
        rec.open_area = static_cast<float>(1.0 - f);
    }
    if (metal_point >= 0) rec.medium = st.code[metal_point];

    for (int k = 0; k < 4; ++k) {
        int pts[3];
        edge_points(k, pts);
        StencilState edge = st;
        edge.axis = (k % 2 == 0) ? a : b;
        rec.edge_open[k] = static_cast<float>(
            open_share(context.samplers.segment, edge, pos, pts, 3, metal, context));
        int open_point = -1;
        for (const int p : pts)
            if (!metal[p] && (open_point < 0 || st.structure[p] > st.structure[open_point]))
                open_point = p;
        if (open_point >= 0) rec.edge_medium[k] = st.code[open_point];
    }

    if (edge_corner >= 0 && rec.open_area >= 0.5f) {
        const std::uint32_t d = descriptor[edge_corner];
        rec.edge_axis = static_cast<std::int32_t>((d >> 2) & 3u);
        rec.edge_angle = (d & NODE_RIGHT_ANGLE) ? HALF_PI_F : 0.0f;
        rec.singularity[0] = static_cast<float>((d >> 4) & 1023u) / 1024.0f;
        rec.singularity[1] = static_cast<float>((d >> 14) & 1023u) / 1024.0f;
    }

    // The face's neighbourhood split into eight triangles: the face centre, the midpoint of one
    // edge and one of that edge's corners, so that each edge owns the two triangles along it.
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
    if (mixed) {
        const RegionInput& in = face_region;
        const RegionContext region = in.context(context.query);
        const std::int32_t metal_structure = st.structure[metal_point];
        ProbeRecord surface[9];
        for (int r = 0; r < 9; ++r) {
            const QueryPoint& q = pos.at[FACE_POINTS[r]];
            const Surface metal_surface = context.query.surface(metal_structure, q, n);
            surface[r].normal = metal_surface.normal;
            surface[r].distance = metal_surface.distance;
            surface[r].position = q.grid;
        }
        double area[8], open[8], reference[8], chord[8], face_area = 0.0;
        for (int t = 0; t < 4; ++t)
            for (int u = 0; u < 2; ++u) {
                const int tri = 2 * t + u;
                const int v[3] = {0, 5 + t, 1 + (t + u) % 4}; // record numbers
                const Vec3& p0 = in.records[v[0]].position;
                const Vec3& p1 = in.records[v[1]].position;
                const Vec3& p2 = in.records[v[2]].position;
                area[tri] = triangle_area(p0, p1, p2);
                const double f = clamp_unit(
                    1.0 - context.samplers.face.average_simplex(in.records, v, region).fraction);
                open[tri] = area[tri] * f;
                reference[tri] = norm(p2 - p1);
                chord[tri] = surface_chord(surface[v[0]], surface[v[1]], surface[v[2]]);
                face_area += area[tri];
            }
        const double threshold = 0.001 * face_area;
        for (int k = 0; k < 4; ++k) {
            double open_area = 0.0, total = 0.0;
            for (int u = 0; u < 2; ++u) {
                total += area[2 * k + u];
                if (open[2 * k + u] > threshold) open_area += open[2 * k + u];
            }
            const double e = rec.edge_open[k];
            const double share = total > 0.0 ? open_area / total : 0.0;
            rec.edge_ratio[k] = e > 0.0 ? static_cast<float>(std::min(1.0, share / e)) : 1.0f;
        }
        if (context.flags(rec.medium).lossy_metal &&
            context.spec.lossy_metal_method == METHOD_SURFACE_IMPEDANCE) {
            double length = 0.0, perimeter = 0.0;
            for (int tri = 0; tri < 8; ++tri) {
                perimeter += reference[tri];
                if (open[tri] > threshold && chord[tri] > 0.0) length += chord[tri];
            }
            if (face_area > 0.0)
                rec.impedance_weight = static_cast<float>(length * (perimeter / 4.0) / face_area);
        }
    }

    bool some_edge_open = false, some_edge_cut = false;
    for (const float e : rec.edge_open) {
        some_edge_open = some_edge_open || e >= EPS_ZERO;
        some_edge_cut = some_edge_cut || e <= FRACTION_ONE;
    }
    const float area = rec.open_area;
    const bool keep = rec.impedance_weight > 0.0f || takes_edge(rec.edge_angle) ||
                      (area >= EPS_ZERO && area <= FRACTION_ONE) ||
                      (area < EPS_ZERO && some_edge_open) || (area > FRACTION_ONE && some_edge_cut);
    if (!keep) return;

    std::uint32_t position = 0;
#pragma omp critical(orvane_conformal_records)
    {
        position = static_cast<std::uint32_t>(data.records.size());
        data.records.push_back(rec);
        data.has_records = true;
    }
    if (position > FACE_POSITION) internal_error();
    data.face_index[at][n] = FACE_HAS_RECORD | position;
    FaceFlags edges[4];
    face_edges(c, n, edges);
    for (const FaceFlags& f : edges)
        if (data.covers_cell(f.cell)) data.edge_faces[data.cell_at(f.cell)][f.axis][f.k] = 1;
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
