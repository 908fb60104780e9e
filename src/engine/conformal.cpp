#include "engine/conformal.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "engine/averaging_drivers.hpp"
#include "engine/material.hpp"
#include "engine/parallel.hpp"
#include "engine/periodic_images.hpp"
#include "engine/planar_cut.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr float PI_F = 3.14159265358979f;
constexpr float HALF_PI_F = 1.57079632679490f;

bool near_angle(double a, double b) {
    return std::fabs(a - b) < EPS_ANGLE;
}
bool takes_edge(double angle) {
    return near_angle(angle, 0.0) || near_angle(angle, PI / 2);
}

std::uint16_t raw_code(const KernelContext& context, std::int32_t s) {
    return s < 0 ? MEDIUM_BACKGROUND : context.structure(s).code[0];
}

bool is_metal_code(std::uint16_t code, const KernelContext& context) {
    return code == MEDIUM_PEC || context.flags(code).lossy_metal;
}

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

float singularity_of(float c) {
    return 1.0f - std::pow(2.0f, 1.0f - c) * c;
}

// Descriptor of one node, or 0.
std::uint32_t node_descriptor(const KernelContext& context, const std::int64_t node[3],
                              float omega) {
    const SimulationSpec& spec = context.spec;
    const OccupancyLattice& lattice = context.lattice;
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
    const Geometry& geometry = *context.structure(metal).geometry;

    // Points within the tolerance of the metal surface count as metal, unless a structure of
    // higher priority holds them.
    bool is_metal[7];
    Vec3 q[7];
    for (int k = 0; k < 7; ++k) {
        is_metal[k] = is_metal_code(code[k], context);
        if (!present[k]) continue;
        q[k] = query_position(context, points[k]);
        if (is_metal[k]) continue;
        const double tol = coordinate_tolerance(norm(q[k]));
        double d = 0.0;
        std::uint8_t unambiguous = 1;
        nearest_image_normal(geometry, spec, q[k], d, unambiguous, false);
        if (!(std::fabs(d) <= tol)) continue;
        if (s[k] > metal) {
            double own = 0.0;
            nearest_image_normal(*context.structure(s[k]).geometry, spec, q[k], own, unambiguous,
                                 false);
            if (own < -tol) continue;
        }
        is_metal[k] = true;
    }

    // The edge runs through the two neighbours along one axis and misses the four others.
    bool hit[7] = {};
    double angle[7] = {};
    int axis[7] = {};
    int hits = 0;
    for (int k = 1; k < 7; ++k) {
        hit[k] = present[k] && geometry.edge_at(q[k], angle[k], axis[k]);
        hits += hit[k] ? 1 : 0;
    }
    if (hits != 2) return 0;
    int e = -1;
    for (int a = 0; a < 3; ++a)
        if (hit[1 + 2 * a] && hit[2 + 2 * a]) e = a;
    if (e < 0 || axis[1 + 2 * e] != e || axis[2 + 2 * e] != e) return 0;
    if (!near_angle(angle[1 + 2 * e], angle[2 + 2 * e])) return 0;
    double alpha = angle[1 + 2 * e];

    const int t1 = (e + 1) % 3, t2 = (e + 2) % 3;
    for (const int t : {t1, t2})
        if (spec.periodic[t] && is_metal[1 + 2 * t] && is_metal[2 + 2 * t]) return 0;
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
    if (std::fabs(e1 - e2) > EPS_ZERO)
        beta = (near_angle(a, 0.0) && open_count[0] == 2 && open_count[1] == 2) ? PI_F : HALF_PI_F;
    float s1 = 0.0f, s2 = 0.0f;
    if (a < PI_F - static_cast<float>(EPS_ANGLE)) {
        const float c = PI_F / (2.0f * PI_F - a);
        const float s = singularity_of(c);
        s2 = s;
        const bool beta_set = std::fabs(beta) >= static_cast<float>(EPS_ANGLE);
        if (beta_set && near_angle(a, PI / 2)) {
            const float g = 1.0f - 0.5f * e2 / (e2 + e1);
            s1 = singularity_of(std::asin(std::sqrt(g)) * (2.0f / PI_F));
        } else if (beta_set && near_angle(a, 0.0) && near_angle(beta, PI / 2)) {
            s1 = singularity_of(std::acos(0.5f * (e2 - e1) / (e2 + e1)) / PI_F);
        } else {
            s1 = s;
        }
    }
    if (!(near_angle(a, 0.0) || right_angle)) return 0;
    return encode_node_edge(e, right_angle, s1, s2);
}

// --- faces ----------------------------------------------------------------------------------

constexpr int FACE_POINTS[9] = {0, 3, 4, 5, 6, 7, 8, 9, 10};

// Stencil numbers of edge k of a face: its midpoint and its two corners.
void edge_points(int k, int out[3]) {
    out[0] = 7 + k;
    out[1] = 3 + k;
    out[2] = 3 + (k + 1) % 4;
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
    return 1.0 - sampler.average_region(in.records, in.context(context.spec)).fraction;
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
    for (const int p : FACE_POINTS)
        pos.query[p] = query_position(context, st.points[p], &pos.unclamped[p]);

    ConformalRecord rec;
    const bool mixed = any_metal && !all_metal;
    const int metal_top = top_metal(st, FACE_POINTS, 9, metal);
    const int metal_point = metal_top >= 0 ? FACE_POINTS[metal_top] : -1;
    RegionInput face_region;
    if (mixed) {
        face_region = metal_region(st, pos, FACE_POINTS, 9, metal_top, context);
        const double f = context.samplers.face
                             .average_region(face_region.records, face_region.context(context.spec))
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
        const RegionContext region = in.context(context.spec);
        const StructureInfo& metal_info = context.structure(st.structure[metal_point]);
        const Geometry& metal_geometry = *metal_info.geometry;
        ProbeRecord surface[9];
        for (int r = 0; r < 9; ++r) {
            const int p = FACE_POINTS[r];
            std::uint8_t unambiguous = 1;
            surface[r].normal =
                nearest_image_normal(metal_geometry, context.spec, pos.query[p],
                                     surface[r].distance, unambiguous, metal_info.axis != n);
            surface[r].position = pos.unclamped[p];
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

// Cells of the processing box extended by the data's lower halo.
void conformal_box(const KernelContext& context, const ConformalData& data, std::int64_t lo[3],
                   std::int64_t hi[3], std::int64_t extra) {
    const std::int64_t upper[3] = {data.hi[0] + extra, data.hi[1] + extra, data.hi[2] + extra};
    context.lattice.touched_box(data.lo, upper, lo, hi);
}

// The face with normal (j + 2) or (j + 1) mod 3 around edge j of cell c, at position k.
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

} // namespace

std::uint32_t encode_node_edge(int axis, bool right_angle, float s1, float s2) {
    auto bits = [](float s) {
        const long v = std::lround(1024.0 * static_cast<double>(s));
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

void compute_edge_singularity(const KernelContext& context, ConformalData& data,
                              std::uint64_t thread_count, float frequency) {
    std::int64_t lo[3], hi[3];
    conformal_box(context, data, lo, hi, 1);
    const float omega = angular_frequency(frequency);
    for_each_in_box(lo, hi, thread_count, true, [&](const std::int64_t node[3]) {
        data.node_edges[data.node_at(node)] = node_descriptor(context, node, omega);
    });
}

void compute_conformal_faces(const KernelContext& context, ConformalData& data,
                             std::uint64_t thread_count) {
    std::int64_t lo[3], hi[3];
    conformal_box(context, data, lo, hi, 0);
    for_each_in_box(lo, hi, thread_count, thread_count > 1, [&](const std::int64_t cell[3]) {
        for (int n = 0; n < 3; ++n) compute_face(context, data, cell, n);
    });
}

void apply_stability_limit(const KernelContext& context, ConformalData& data) {
    const SimulationSpec& spec = context.spec;
    const double a = std::max(1.0 / static_cast<double>(spec.courant_scaling), 1.0);
    const double b = 1.9;
    for (ConformalRecord& r : data.records) {
        if (r.open_area < EPS_OPEN) r.open_area = 0.0f;
        const bool lossy = r.impedance_weight > 0.0f && context.flags(r.medium).lossy_metal;
        if (!lossy && r.open_area < EPS_ZERO) continue;
        double ratio = 0.0;
        bool unbacked = false;
        for (int k = 0; k < 4; ++k) {
            const double A = (r.edge_open[k] > FRACTION_ONE && r.edge_ratio[k] > 1.0f)
                                 ? 1.0
                                 : static_cast<double>(r.edge_ratio[k]);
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
        double C = unbacked ? 1.0 : std::min(1.0, ratio / (a * a) / b);
        const double D = 0.01 * C;
        bool closed = false;
        if (lossy) {
            const double d = r.impedance_weight * context.medium(r.medium)->surface_z0;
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
                            value = std::max(value, around[k]->edge_open[k]);
                        }
                    if (closed) value = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        if (around[k]) around[k]->edge_open[k] = value;
                }
            }
}

bool conformal_branch(const StencilState& st, const std::int64_t cell[3],
                      const KernelContext& context, ComponentRecord& rec) {
    const ConformalData* data = context.conformal;
    if (data == nullptr || !data->covers_cell(cell)) return false;
    const int i = st.axis;
    if (st.component >= 3) {
        const std::uint32_t f = data->face_index[data->cell_at(cell)][i];
        if (f & FACE_IN_METAL) {
            rec.medium_a = MEDIUM_PMC;
            rec.fill_fraction = 0.0f;
            return true;
        }
        if (!(f & FACE_HAS_RECORD)) return false;
        const ConformalRecord& r = data->records[f & FACE_POSITION];
        rec.medium_a = r.medium;
        rec.fill_fraction = r.open_area;
        rec.impedance_weight = r.impedance_weight;
        rec.singularity_factor = takes_edge(r.edge_angle) ? r.singularity[1] : 0.0f;
        return true;
    }
    const auto& flags = data->edge_faces[data->cell_at(cell)][i];
    const ConformalRecord* tracked = nullptr;
    bool decided = false;
    for (int k = 0; k < 4; ++k) {
        if (!flags[k]) continue;
        std::int64_t face_cell[3];
        int normal = 0;
        face_around_edge(cell, i, k, face_cell, normal);
        const ConformalRecord* r = data->face_record(face_cell, normal);
        if (r == nullptr) internal_error();
        if (r->edge_axis != i && (tracked == nullptr || r->edge_angle < tracked->edge_angle))
            tracked = r;
        if (decided || !(r->edge_open[k] <= FRACTION_ONE)) continue;
        decided = true;
        if (r->edge_open[k] >= EPS_OPEN) {
            rec.medium_a = r->edge_medium[k];
            rec.medium_b = MEDIUM_PEC;
            rec.fill_fraction = 1.0f - r->edge_open[k];
        } else {
            rec.medium_a = MEDIUM_PEC;
            rec.medium_b = MEDIUM_NONE;
            rec.fill_fraction = 0.0f;
        }
    }
    if (tracked != nullptr && takes_edge(tracked->edge_angle))
        rec.singularity_factor = tracked->singularity[0];
    return decided;
}

} // namespace orvane
